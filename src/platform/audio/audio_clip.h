#pragma once
// Decoded sound clips and the music stream's mixer.
//
// Every clip is decoded once, at load, into 16-bit stereo at 44.1 kHz (the
// device format), so that effects need no conversion when they start and the
// music mixer can loop a clip to the sample.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace gb {

struct AudioClip {
  static constexpr int kRate = 44100;
  std::string name;              // the resource path it was loaded by
  std::vector<int16_t> samples;  // interleaved left, right
  // The length from the file's header when the samples were not decoded
  // (a headless run, which plays nothing).
  size_t headerFrames = 0;
  size_t frames() const { return samples.empty() ? headerFrames : samples.size() / 2; }
  double seconds() const { return double(frames()) / kRate; }
};
using AudioClipPtr = std::shared_ptr<const AudioClip>;

// Decodes an Ogg Vorbis file (mono or stereo, 44.1 kHz). nullptr with `error`
// set when the file is missing, not Ogg Vorbis, damaged or empty. Without
// `samples` it reads the header only: the clip has a length and no sound.
AudioClipPtr decodeOgg(const std::string& file, const std::string& name, std::string& error,
                       bool samples = true);

// The music stream: one looping clip, cross-fading into the next one, under
// three gains (the sound switch, the pause, the duck under a jingle). It is
// plain code, so tests render it sample by sample without a device; the
// device's thread calls render() while the main thread changes it, hence the
// lock.
class MusicMixer {
 public:
  // Fade lengths the game relies on.
  static constexpr float kSwitchFade = 0.25f;  // the switch silences within 0.3 s
  static constexpr float kPauseFade = 0.03f;   // short, so pausing makes no click

  // Starts `clip` looping at `volume`, cross-fading over `fadeSeconds` from
  // whatever plays. The clip already playing only changes its volume.
  void play(AudioClipPtr clip, float volume, float fadeSeconds);
  void stop(float fadeSeconds);
  // Sound switch: off fades to silence and then holds the position.
  void setSwitch(bool on);
  // Focus pause: fades out quickly and holds the position until resumed.
  void setPaused(bool paused);
  // The level the music drops to under a jingle (1: none).
  void setDuck(float level, float seconds);

  // Writes `frames` stereo frames of the music into `out`.
  void render(int16_t* out, int frames);

  AudioClipPtr current() const;
  // Whether the stream makes sound now, or is about to.
  bool audible() const;
  bool paused() const;

 private:
  struct Ramp {
    float value = 1, target = 1, step = 0;
    void to(float t, float seconds);
    float next() {
      if (value != target) {
        value += step;
        if ((step > 0 && value >= target) || (step < 0 && value <= target) || step == 0)
          value = target;
      }
      return value;
    }
  };
  struct Track {
    AudioClipPtr clip;
    size_t pos = 0;
    Ramp gain;
    bool leaving = false;
  };
  mutable std::mutex mu_;
  std::vector<Track> tracks_;  // the newest last
  Ramp switch_, pause_, duck_;
  bool paused_ = false;
};

}  // namespace gb
