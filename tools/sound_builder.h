#pragma once
// Synthesises every sound of the game from code: the race music, the win and
// loss jingles and the effects. Output: content/Audio/<name>.ogg (Ogg Vorbis,
// which SDL2_mixer reads), each normalised to one loudness per group and
// kept below the peak limit.
#include <cstdint>
#include <string>
#include <vector>

namespace sb {

constexpr int kRate = 44100;
constexpr float kPeakLimitDb = -1.0f;   // what the files must keep to
constexpr float kPeakTargetDb = -1.6f;  // what we aim for (lossy coding adds a little)
constexpr float kMusicRmsDb = -17.0f;
constexpr float kEffectRmsDb = -21.0f;

// ---------------------------------------------------------------------------
// Scores
// ---------------------------------------------------------------------------
struct Key {
  int tonic = 0;  // pitch class, 0 = C
  bool minor = false;
  std::string name;
  // The seven pitch classes of the key.
  std::vector<int> scale() const;
  bool contains(int midi) const;
};

enum class Voice { Lead, Bass, Pad, Bell };
struct Note {
  double beat = 0;    // start, in beats from the beginning
  double length = 1;  // in beats
  int midi = 60;
  float velocity = 1;
  Voice voice = Voice::Lead;
};
enum class Drum { Kick, Snare, Hat, Crash };
struct Hit {
  double beat = 0;
  Drum drum = Drum::Kick;
  float velocity = 1;
};

struct Score {
  std::string name;  // the clip name
  std::string what;  // one line for the generated-files note
  Key key;
  double bpm = 120;
  int beats = 64;  // the loop length (or the jingle length)
  bool loop = true;
  std::vector<Note> notes;
  std::vector<Hit> hits;
  // The chord root of each bar (pitch class), to check the bass against.
  std::vector<int> barRoots;
  std::vector<int> barChords;  // the chord of each bar as a scale degree
};

// The race tracks and the two jingles.
std::vector<Score> scores();

// ---------------------------------------------------------------------------
// Clips
// ---------------------------------------------------------------------------
struct Clip {
  std::string name;
  std::string what;
  int channels = 1;
  bool music = false;  // loudness group: music or effects
  // dB above the group's loudness: the effects of the ride itself, which
  // must be heard over the music.
  float louderDb = 0;
  std::vector<float> samples;  // interleaved, -1..1
  size_t frames() const { return samples.size() / size_t(channels); }
};

// Renders a score to stereo; a looping score wraps its tails into its start.
Clip renderScore(const Score& s);
// Every effect, mono.
std::vector<Clip> effects();

struct Level {
  double peakDb = -200;
  double rmsDb = -200;
};
Level measure(const std::vector<float>& samples);
// Scales to `rmsDb`, with a soft limiter holding peaks at kPeakTargetDb.
void normalise(Clip& c, float rmsDb);

// Ogg Vorbis: a fixed stream serial, so a rebuild gives the same bytes.
bool writeOgg(const Clip& c, const std::string& file, float quality, std::string& error);
// Decodes an Ogg Vorbis file back (interleaved floats); false on failure.
bool readOgg(const std::string& file, std::vector<float>& out, int& channels, std::string& error);

// One written clip, as measured after decoding it again.
struct Built {
  std::string name, what;
  bool music = false;
  float louderDb = 0;
  Level level;
  double seconds = 0;
  uintmax_t bytes = 0;
};
// Synthesises, normalises, encodes and checks every clip into `dir`.
bool buildAll(const std::string& dir, std::vector<Built>& out, std::string& error);

}  // namespace sb
