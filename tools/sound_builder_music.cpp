// The music: scores written as patterns over a chord progression in one key,
// and the instruments that render them.
//
// [SECTION] Keys and scores
// [SECTION] Instruments
// [SECTION] Rendering
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "sound_builder.h"

namespace sb {

// ---------------------------------------------------------------------------
// [SECTION] Keys and scores
// ---------------------------------------------------------------------------
std::vector<int> Key::scale() const {
  // Semitone offsets from the tonic, one per scale degree, so the index into these tables is the
  // degree itself.
  static const int kMajor[7] = {0, 2, 4, 5, 7, 9, 11};
  static const int kMinor[7] = {0, 2, 3, 5, 7, 8, 10};
  std::vector<int> out;
  // The result runs in degree order from the tonic, not in ascending pitch order: A minor gives 9,
  // 11, 0, 2, 4, 5, 7. degreeNote indexes it by degree, so sorting it would break the melody, pads
  // and bass.
  for (int i = 0; i < 7; ++i) out.push_back((tonic + (minor ? kMinor[i] : kMajor[i])) % 12);
  return out;
}

bool Key::contains(int midi) const {
  auto s = scale();
  // The extra +12 and second modulo bring negative notes into 0..11, since % keeps the sign in
  // C++: -1 becomes 11.
  return std::find(s.begin(), s.end(), ((midi % 12) + 12) % 12) != s.end();
}

namespace {

// Scale degree (0 = tonic, may be negative or above 6) to a MIDI note, with
// degree 0 in the octave of `base` (60 = middle C's octave).
int degreeNote(const Key& k, int degree, int base) {
  auto s = k.scale();
  // Division rounded down, so negative degrees fall into the octave below. Degree -1 gives octave
  // -1 and d = 6; degree -7 gives octave -1 and d = 0. Plain / would give 0 for -1 and leave d
  // negative, an invalid index.
  int octave = degree >= 0 ? degree / 7 : -((-degree + 6) / 7);
  int d = degree - octave * 7;
  int pc = s[size_t(d)];
  // Undoes the wrap at 12 so that notes rise within the octave from the tonic. For A minor, degree
  // 2, base 60: pc is 0, rel is 3, and the result is 60 + 9 + 3 = 72. The base must be a multiple
  // of 12, because the tonic is added to it.
  int rel = (pc - k.tonic + 12) % 12;
  return base + k.tonic + rel + 12 * octave;
}

// A small fixed generator: the scores are the same on every build.
struct Lcg {
  uint32_t s;
  explicit Lcg(uint32_t seed) : s(seed) {}
  uint32_t next() {
    // Relies on unsigned wraparound modulo 2^32. The low bits of such a generator repeat with
    // short periods, which is why the returned value drops eight of them.
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  }
  // Both ends are included, and hi must not be below lo: hi = lo - 1 would make the divisor zero.
  int range(int lo, int hi) { return lo + int(next() % uint32_t(hi - lo + 1)); }
};

// Both values are in beats, with at counted from the start of the bar.
struct Rhythm {
  double at, len;
};
// Each pattern fills exactly four beats without gaps. TrackPlan::rhythms refers to these by index,
// so reordering them changes the tunes.
const std::vector<std::vector<Rhythm>> kRhythms = {
    {{0, 1}, {1, 0.5}, {1.5, 0.5}, {2, 1}, {3, 1}},
    {{0, 1.5}, {1.5, 0.5}, {2, 2}},
    {{0, 0.5}, {0.5, 0.5}, {1, 0.5}, {1.5, 0.5}, {2, 1}, {3, 0.5}, {3.5, 0.5}},
    {{0, 3}, {3, 1}},
    {{0, 0.75}, {0.75, 0.75}, {1.5, 0.5}, {2, 1.5}, {3.5, 0.5}},
};

struct TrackPlan {
  std::string name, what;
  Key key;
  double bpm;
  // Degrees count from 0, so {0, 5, 3, 4} is I-vi-IV-V. It must not be empty, as its size is used
  // as a divisor.
  std::vector<int> progression;  // chord degrees, one a bar, repeated
  // Indices into kRhythms, used without a bounds check; this list must not be empty either.
  std::vector<int> rhythms;      // rhythm pattern per bar of a phrase
  uint32_t seed;
  bool drive;  // busier drums and an arpeggio
};

// The melody of one 4-bar phrase: chord tones on strong beats, steps between.
void melody(Score& s, const TrackPlan& p, int phrase, int bars, int lift, uint32_t seed) {
  // The generator starts afresh for each phrase, so equal seeds over equal chords and lift give
  // the same notes. That is how a phrase returns unchanged later in the track.
  Lcg rng(seed);
  const int base = p.key.tonic > 5 ? 60 : 72;  // the tonic between G4 and F#5
  int deg = 2 + lift;                          // start on the third
  for (int b = 0; b < bars; ++b) {
    int bar = phrase * bars + b;
    int chord = p.progression[size_t(bar) % p.progression.size()];
    const auto& rh = kRhythms[size_t(p.rhythms[size_t(b) % p.rhythms.size()])];
    for (const Rhythm& r : rh) {
      // True at beats 0 and 2 of the bar. The exact comparison works because the positions in
      // kRhythms are multiples of a quarter, which a double holds exactly.
      bool strong = std::fmod(r.at, 2.0) == 0.0;
      if (strong) {
        // The chord tone nearest the line so far.
        int best = deg, bestDist = 99;
        // Root, third, fifth and octave, then the fifth and third an octave lower (chord - 3 and
        // chord - 5). A tie goes to the earlier entry: from degree 3 over chord 0, both 2 and 4
        // are one step away and 2 wins.
        for (int t : {chord, chord + 2, chord + 4, chord + 7, chord - 3, chord - 5}) {
          int dist = std::abs(t - deg);
          if (dist < bestDist) best = t, bestDist = dist;
        }
        deg = best;
      } else {
        // One time in four the line drops two degrees; otherwise a second draw picks a step up or
        // down. The number of draws therefore varies, and changing any of them alters the rest of
        // the phrase.
        deg += rng.range(0, 3) == 0 ? -2 : (rng.range(0, 1) ? 1 : -1);
      }
      // Keeps the line within twelve scale steps. The lift moves this window along with the
      // starting degree: a lift of 3 starts on 5 and allows 1 to 12.
      deg = std::clamp(deg, -2 + lift, 9 + lift);
      Note n;
      n.beat = bar * 4 + r.at;
      // Slightly shorter than the slot, so that the release begins before the next note and
      // repeated notes stay distinct.
      n.length = r.len * 0.92;
      n.midi = degreeNote(p.key, deg, base);
      n.velocity = strong ? 0.9f : 0.7f;
      n.voice = Voice::Lead;
      s.notes.push_back(n);
    }
  }
}

Score track(const TrackPlan& p, int bars) {
  Score s;
  s.name = p.name;
  s.what = p.what;
  s.key = p.key;
  s.bpm = p.bpm;
  s.beats = bars * 4;
  s.loop = true;
  const int phraseBars = 4;
  for (int bar = 0; bar < bars; ++bar) {
    int chord = p.progression[size_t(bar) % p.progression.size()];
    // A pitch class from 0 to 11, whereas barChords holds the scale degree of the same chord.
    s.barRoots.push_back(degreeNote(p.key, chord, 36) % 12);
    s.barChords.push_back(chord);
    // Bar start in beats. The pad below lowers chord members above degree 4 by an octave to keep
    // the voicing close: chord 5 in C major would be 69, 72, 76 and becomes 57, 60, 64.
    double b0 = bar * 4.0;
    // Pad: the triad held through the bar.
    for (int t : {chord, chord + 2, chord + 4})
      s.notes.push_back({b0, 4.0, degreeNote(p.key, t, 60) - (t > 4 ? 12 : 0), 0.45f, Voice::Pad});
    // Bass: root, fifth and octave as scale degrees, so that it stays in key.
    const int low = degreeNote(p.key, chord, 36) > 47 ? 24 : 36;
    // Pairs of beat offset and scale degrees above the chord root: 4 is the fifth and 7 the
    // octave.
    const std::vector<std::pair<double, int>> bass =
        p.drive ? std::vector<std::pair<double, int>>{{0, 0}, {0.5, 0}, {1, 7}, {1.5, 0},
                                                      {2, 4}, {2.5, 0}, {3, 7}, {3.5, 4}}
                : std::vector<std::pair<double, int>>{{0, 0}, {1.5, 0}, {2, 4}, {3, 7}};
    for (auto [at, up] : bass)
      s.notes.push_back(
          {b0 + at, p.drive ? 0.45 : 0.9, degreeNote(p.key, chord + up, low), 0.85f, Voice::Bass});
    // Arpeggio bells in the second half of the loop.
    if (p.drive || bar >= bars / 2)
      for (int i = 0; i < 8; ++i) {
        // Root, third, fifth, octave, played twice a bar: i % 4 of 0, 1, 2 gives 0, 2, 4, and 3
        // gives 7.
        int t = chord + (i % 4 == 3 ? 7 : (i % 4) * 2);
        s.notes.push_back({b0 + i * 0.5, 0.5, degreeNote(p.key, t, 72), 0.28f, Voice::Bell});
      }
    // Drums.
    s.hits.push_back({b0, Drum::Kick, 1.0f});
    s.hits.push_back({b0 + 2, Drum::Kick, 0.9f});
    if (p.drive) s.hits.push_back({b0 + 2.5, Drum::Kick, 0.7f});
    s.hits.push_back({b0 + 1, Drum::Snare, 0.9f});
    s.hits.push_back({b0 + 3, Drum::Snare, 0.9f});
    for (int i = 0; i < 8; ++i) s.hits.push_back({b0 + i * 0.5, Drum::Hat, i % 2 ? 0.45f : 0.75f});
    if (bar % phraseBars == phraseBars - 1) {  // a fill into the next phrase
      s.hits.push_back({b0 + 3.5, Drum::Snare, 0.6f});
      s.hits.push_back({b0 + 3.75, Drum::Snare, 0.75f});
    }
    // Placed at the first beat of the whole loop, so it marks each return to the start.
    if (bar == 0) s.hits.push_back({0, Drum::Crash, 0.7f});
  }
  // Melody: phrases A A' B A, the B phrase an octave of the scale higher.
  const int phrases = bars / phraseBars;
  // Bars left over after the last full phrase get accompaniment but no melody.
  for (int ph = 0; ph < phrases; ++ph) {
    // With 16 bars there are four phrases and this picks ph = 2. The seeds are then seed, seed +
    // 1, seed + 77 and seed, so the last phrase repeats the first, since a four-chord progression
    // also lines up with the phrase.
    bool b = ph == phrases - 2;
    uint32_t seed = p.seed + (b ? 77u : (ph == 1 ? 1u : 0u));
    melody(s, p, ph, phraseBars, b ? 3 : 0, seed);
  }
  return s;
}

Score jingle(bool win) {
  Score s;
  s.loop = false;
  if (win) {
    s.name = "jingle_win";
    s.what =
        "win jingle: a rising C major arpeggio to a held high C over the chord, bells, a crash";
    s.key = {0, false, "C major"};
    s.bpm = 150;
    s.beats = 8;
    const int line[] = {67, 72, 76, 79};
    // Four notes half a beat apart lead into beat 2, where the held note, pad, bass, kick and
    // crash enter together.
    for (int i = 0; i < 4; ++i) s.notes.push_back({i * 0.5, 0.45, line[i], 0.9f, Voice::Lead});
    s.notes.push_back({2, 3.5, 84, 1.0f, Voice::Lead});
    for (int m : {60, 64, 67, 72}) s.notes.push_back({2, 5, m, 0.5f, Voice::Pad});
    for (int i = 0; i < 6; ++i)
      s.notes.push_back(
          {2 + i * 0.5, 0.5, (i % 2 ? 79 : 84) + (i >= 4 ? 4 : 0), 0.35f, Voice::Bell});
    s.notes.push_back({2, 3, 36, 0.9f, Voice::Bass});
    s.hits.push_back({2, Drum::Kick, 1.0f});
    s.hits.push_back({2, Drum::Crash, 0.8f});
    // One root per bar of four beats, so two entries cover the 8 beats.
    s.barRoots = {0, 0};
  } else {
    s.name = "jingle_lose";
    s.what = "loss jingle: a slow falling line in C minor onto the tonic, soft pad and bass";
    s.key = {0, true, "C minor"};
    s.bpm = 112;
    s.beats = 8;
    const int line[] = {67, 65, 63, 62};
    // Steps of three quarters of a beat put the fourth note at 2.25, and the tonic lands on beat 3
    // with the pad, bass and kick.
    for (int i = 0; i < 4; ++i) s.notes.push_back({i * 0.75, 0.7, line[i], 0.85f, Voice::Lead});
    s.notes.push_back({3, 3, 60, 0.9f, Voice::Lead});
    for (int m : {55, 60, 63}) s.notes.push_back({3, 4, m, 0.5f, Voice::Pad});
    s.notes.push_back({3, 3, 36, 0.9f, Voice::Bass});
    s.hits.push_back({3, Drum::Kick, 0.8f});
    s.barRoots = {0, 0};
  }
  return s;
}

}  // namespace

std::vector<Score> scores() {
  std::vector<Score> out;
  // Day courses: I-vi-IV-V in C major, easy-going.
  out.push_back(track({"music_day",
                       "race music for the day courses: C major at 120 bpm, I-vi-IV-V, lead over "
                       "pad, bass and drums, bells in the second half; loops every 16 bars",
                       {0, false, "C major"},
                       120,
                       {0, 5, 3, 4},
                       {0, 1, 2, 3},
                       11,
                       false},
                      16));
  // Later courses: i-VI-III-VII in A minor, driving eighth-note bass.
  out.push_back(track({"music_dusk",
                       "race music for the later courses: A minor at 126 bpm, i-VI-III-VII, "
                       "driving bass, arpeggio bells, busier drums; loops every 16 bars",
                       {9, true, "A minor"},
                       126,
                       {0, 5, 2, 6},
                       {4, 0, 2, 3},
                       29,
                       true},
                      16));
  out.push_back(jingle(true));
  out.push_back(jingle(false));
  return out;
}

// ---------------------------------------------------------------------------
// [SECTION] Instruments
// ---------------------------------------------------------------------------
namespace {

constexpr double kPi = 3.14159265358979323846;

double freqOf(int midi) {
  // Equal temperament with note 69 at 440 Hz; 12 notes up doubles the frequency.
  return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

struct Noise {
  // The xorshift state must never be zero, or it would stay zero and next() would return a
  // constant -1.
  uint32_t s = 12345;
  float next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return float(s) / 2147483648.0f - 1.0f;
  }
};

// Attack, decay to sustain, release after `held` seconds.
float adsr(double t, double held, double a, double d, float sus, double r) {
  float v;
  if (t < a)
    v = float(t / a);
  else if (t < a + d)
    v = float(1.0 - (1.0 - sus) * (t - a) / d);
  else
    v = sus;
  // The release scales whichever stage the note has reached, so a note let go during its attack or
  // decay fades from there without a jump. It reaches zero at held + r, so callers must render at
  // least that long to avoid a click.
  if (t > held) v *= float(std::max(0.0, 1.0 - (t - held) / r));
  return v;
}

// Band-limited additive wave: sum of harmonics up to 9 kHz.
float additive(double phase, double f, int kind) {
  float v = 0;
  // The phase is in cycles, not radians, and f must be above zero. Harmonics stop at 9 kHz or at
  // the 14th, whichever comes first: 440 Hz allows 20 and is cut to 14, while 1046.5 Hz gets 8.
  // The lower bound of 1 keeps the fundamental.
  int maxH = std::max(1, int(9000.0 / f));
  for (int h = 1; h <= std::min(maxH, 14); ++h) {
    if (kind == 1 && h % 2 == 0) continue;  // square: odd only
    v += float(std::sin(2 * kPi * h * phase) / h);
  }
  return v * (kind == 1 ? 0.8f : 0.55f);
}

struct Stereo {
  std::vector<float> l, r;
  explicit Stereo(size_t n) : l(n, 0.0f), r(n, 0.0f) {}
  void add(size_t i, float v, float pan) {  // pan -1..1
    // Samples beyond the buffer are dropped, so voices need not check whether their tails fit.
    if (i >= l.size()) return;
    // Panning lowers the far side and leaves the near one at full level: pan 0.3 gives 0.7 on the
    // left and 1.0 on the right.
    l[i] += v * (1.0f - std::max(0.0f, pan));
    r[i] += v * (1.0f + std::min(0.0f, pan));
  }
};

void renderNote(Stereo& dry, Stereo& wet, const Note& n, double beatSec) {
  const double start = n.beat * beatSec;
  const double held = n.length * beatSec;
  const double f = freqOf(n.midi);
  // The release shapes the envelope, while the tail sets how long past the held time samples are
  // computed. For voices that use adsr the tail must be no shorter than the release.
  double release = 0.12, tail = 0.15;
  switch (n.voice) {
    case Voice::Pad:
      release = tail = 0.6;
      break;
    case Voice::Bell:
      tail = 1.2;
      break;
    case Voice::Bass:
      release = tail = 0.08;
      break;
    case Voice::Lead:
      break;
  }
  const size_t first = size_t(std::lround(start * kRate));
  const size_t count = size_t((held + tail) * kRate);
  // Low-pass state carried from sample to sample, so it has to live outside the loop.
  float lp = 0;
  for (size_t k = 0; k < count; ++k) {
    double t = double(k) / kRate;
    float v = 0;
    switch (n.voice) {
      case Voice::Lead: {
        double vib = t > 0.18 ? 0.004 * std::sin(2 * kPi * 5.2 * t) : 0.0;
        // Vibrato is applied to the phase. Dividing by 2 * kPi * 5.2 makes the pitch swing 0.4
        // percent either way, about 1.8 Hz at 440 Hz.
        double ph = f * t + vib * f / (2 * kPi * 5.2);
        float raw = 0.6f * additive(ph, f, 1) + 0.4f * additive(ph * 1.003, f, 0);
        lp += 0.25f * (raw - lp);
        v = lp * adsr(t, held, 0.012, 0.18, 0.6f, release) * 0.30f;
        dry.add(first + k, v * n.velocity, -0.1f);
        wet.add(first + k, v * n.velocity * 0.5f, 0.0f);
        continue;
      }
      case Voice::Pad: {
        float raw = 0;
        // Three slightly detuned copies beat against each other; the unequal offsets keep the two
        // outer ones from beating at the same rate against the middle.
        for (double det : {-0.006, 0.0, 0.0065}) raw += additive(f * (1 + det) * t, f, 0);
        lp += 0.06f * (raw - lp);
        v = lp * adsr(t, held, 0.35, 0.5, 0.8f, release) * 0.09f;
        // The note number picks left, centre or right, spreading a chord across the stereo field.
        // The reverb send goes to the opposite side.
        float pan = (n.midi % 3 - 1) * 0.5f;
        dry.add(first + k, v * n.velocity, pan);
        wet.add(first + k, v * n.velocity * 0.6f, -pan);
        continue;
      }
      case Voice::Bass: {
        double ph = 2 * kPi * f * t;
        float raw = float(std::sin(ph) + 0.35 * std::sin(2 * ph) + 0.12 * std::sin(3 * ph));
        v = raw * adsr(t, held, 0.006, 0.25, 0.7f, release) * 0.34f;
        dry.add(first + k, v * n.velocity, 0.0f);
        continue;
      }
      case Voice::Bell: {
        double env = std::exp(-t * 3.2);
        // Frequency modulation with the modulator at 3.5 times the carrier. The index decays
        // faster than the loudness, so the strike is bright and the ring turns purer. This
        // envelope ignores the held time, which here just lengthens the render.
        double idx = 2.2 * std::exp(-t * 6.0);
        float raw = float(std::sin(2 * kPi * f * t + idx * std::sin(2 * kPi * f * 3.5 * t)));
        float att = float(std::min(1.0, t / 0.003));
        v = raw * float(env) * att * 0.16f;
        float pan = ((n.midi % 5) - 2) * 0.3f;
        dry.add(first + k, v * n.velocity, pan);
        wet.add(first + k, v * n.velocity * 0.8f, -pan);
        continue;
      }
    }
  }
}

void renderHit(Stereo& dry, Stereo& wet, const Hit& h, double beatSec) {
  // Seeded by the drum and its place in the bar: every bar's hat is the same
  // hit, and a score played twice renders the same as its loop.
  Noise noise;
  // The place in the bar is counted in eighths of a beat, so beat 3.75 gives 30. Hits closer
  // together than that could share a seed.
  noise.s = 12345u + uint32_t(h.drum) * 7919u +
            uint32_t(std::lround(std::fmod(h.beat, 4.0) * 8)) * 104729u;
  const size_t first = size_t(std::lround(h.beat * beatSec * kRate));
  double len = h.drum == Drum::Crash ? 1.6 : (h.drum == Drum::Kick ? 0.35 : 0.22);
  size_t count = size_t(len * kRate);
  float hp = 0, prev = 0, bp1 = 0, bp2 = 0;
  double phase = 0;
  for (size_t k = 0; k < count; ++k) {
    double t = double(k) / kRate;
    float v = 0;
    switch (h.drum) {
      case Drum::Kick: {
        double f = 45 + 85 * std::exp(-t * 28);
        // The pitch falls from 130 Hz towards 45 Hz, so the phase is summed step by step;
        // computing it as f * t would bend the pitch wrongly.
        phase += 2 * kPi * f / kRate;
        v = float(std::sin(phase) * std::exp(-t * 9)) * 0.75f;
        if (k < 40) v += noise.next() * 0.15f * (1 - k / 40.0f);
        dry.add(first + k, v * h.velocity, 0);
        continue;
      }
      case Drum::Snare: {
        float n = noise.next();
        bp1 += 0.35f * (n - bp1);
        float band = n - bp1;  // high half of the noise
        // A second low-pass takes the top off the high half, leaving a band of noise.
        bp2 += 0.5f * (band - bp2);
        v = float(bp2 * std::exp(-t * 22) * 0.45 +
                  std::sin(2 * kPi * 190 * t) * std::exp(-t * 30) * 0.3);
        dry.add(first + k, v * h.velocity, 0.05f);
        wet.add(first + k, v * h.velocity * 0.4f, 0);
        continue;
      }
      case Drum::Hat: {
        float n = noise.next();
        // A one-pole high-pass: it passes changes between samples and lets steady levels decay. It
        // needs prev updated after use, not before.
        hp = 0.86f * (hp + n - prev);
        prev = n;
        v = float(hp * std::exp(-t * 70)) * 0.16f;
        dry.add(first + k, v * h.velocity, 0.3f);
        continue;
      }
      case Drum::Crash: {
        float n = noise.next();
        hp = 0.8f * (hp + n - prev);
        prev = n;
        v = float(hp * std::exp(-t * 2.6)) * 0.16f;
        dry.add(first + k, v * h.velocity, -0.25f);
        wet.add(first + k, v * h.velocity * 0.5f, 0.25f);
        continue;
      }
    }
  }
}

// A small stereo room: four damped combs a side and an all-pass.
void reverb(const Stereo& wet, Stereo& out) {
  const size_t n = wet.l.size();
  // Delays in samples. The right side's are each 23 longer, as is its all-pass, so the two sides
  // echo differently and the room sounds wide.
  const int combsL[4] = {1557, 1617, 1491, 1422};
  const int combsR[4] = {1580, 1640, 1514, 1445};
  for (int side = 0; side < 2; ++side) {
    const std::vector<float>& in = side ? wet.r : wet.l;
    std::vector<float>& dst = side ? out.r : out.l;
    std::vector<float> sum(n, 0.0f);
    for (int c = 0; c < 4; ++c) {
      int d = side ? combsR[c] : combsL[c];
      std::vector<float> buf(size_t(d), 0.0f);
      float damp = 0;
      for (size_t i = 0; i < n; ++i) {
        // The slot holds what was written d samples ago, so it must be read before it is
        // overwritten below.
        float y = buf[i % size_t(d)];
        damp = y * 0.6f + damp * 0.4f;
        // The feedback passes through the damping low-pass, so high frequencies die sooner. The
        // gain of 0.78 must stay below 1 or the echoes would grow.
        buf[i % size_t(d)] = in[i] + damp * 0.78f;
        sum[i] += y;
      }
    }
    const int ap = side ? 579 : 556;
    std::vector<float> abuf(size_t(ap), 0.0f);
    for (size_t i = 0; i < n; ++i) {
      float b = abuf[i % size_t(ap)];
      float x = sum[i] * 0.25f;
      float y = -x + b;
      abuf[i % size_t(ap)] = x + b * 0.5f;
      // Adds to what is already there, which lets renderScore pass its dry buffer as the output.
      // Both buffers must have the same length.
      dst[i] += y * 0.55f;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Rendering
// ---------------------------------------------------------------------------
Clip renderScore(const Score& s) {
  const double beatSec = 60.0 / s.bpm;
  // Loop length in frames: 64 beats at 120 bpm last 32 seconds.
  const size_t body = size_t(std::lround(s.beats * beatSec * kRate));
  // Four extra seconds catch note tails and reverb that ring past the last beat.
  const size_t tail = size_t(4.0 * kRate);
  Stereo dry(body + tail), wet(body + tail);
  for (const Note& n : s.notes) renderNote(dry, wet, n, beatSec);
  for (const Hit& h : s.hits) renderHit(dry, wet, h, beatSec);
  // Runs after all notes and hits, since it needs the complete wet signal.
  reverb(wet, dry);

  Clip c;
  c.name = s.name;
  c.what = s.what;
  c.channels = 2;
  c.music = true;
  size_t frames = body + tail;
  if (s.loop) {
    // What rings past the end of the loop sounds over its start the next
    // time round: adding it there makes the loop seamless.
    for (size_t i = body; i < body + tail; ++i) {
      // The body has to be at least as long as the four-second tail for everything folded back to
      // land inside the loop; both tracks last about half a minute.
      dry.l[i - body] += dry.l[i];
      dry.r[i - body] += dry.r[i];
    }
    frames = body;
  } else {
    // A jingle ends when its tail has died away.
    while (frames > body && std::abs(dry.l[frames - 1]) < 1e-4f &&
           std::abs(dry.r[frames - 1]) < 1e-4f)
      --frames;
  }
  c.samples.resize(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    // Samples are interleaved, left then right.
    c.samples[2 * i] = dry.l[i];
    c.samples[2 * i + 1] = dry.r[i];
  }
  if (!s.loop) {  // a short fade so the last sample is silence
    size_t fade = std::min(frames, size_t(0.05 * kRate));
    for (size_t i = 0; i < fade; ++i) {
      // Counts back from the end: i = 0 is the last frame and gets gain 0. Loops skip this,
      // because a fade would leave a dip at the seam.
      float g = float(i) / float(fade);
      c.samples[2 * (frames - 1 - i)] *= g;
      c.samples[2 * (frames - 1 - i) + 1] *= g;
    }
  }
  return c;
}

}  // namespace sb
