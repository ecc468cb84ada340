// The effects: short mono clips made of sine sweeps, FM bells and filtered
// noise.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "sound_builder.h"

namespace sb {

namespace {

// Computes the effect clips sample by sample from sines, simple waveforms and filtered noise.
// effects() passes a small function per clip to make(), which calls it once for each sample in
// time order and then fades both ends. Oscillator phases, filter memories and noise generators
// live in the captures of these functions, so they depend on that order and start afresh for each
// clip. Levels inside a clip only set the balance of its parts, since buildAll later normalises
// the whole, adding the louderDb that effects() sets at the end.
constexpr double kPi = 3.14159265358979323846;

// A xorshift generator with a fixed seed per clip, so a rebuild draws the same noise. The seed
// must not be 0: shifts and xors keep 0 at 0, and the output would stick at -1.
struct Noise {
  uint32_t s;
  explicit Noise(uint32_t seed) : s(seed) {}
  float next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    // Maps the 32-bit state to -1..1 by dividing by 2^31 and subtracting 1.
    return float(s) / 2147483648.0f - 1.0f;
  }
};

// One-pole filters with a cutoff that may move.
struct LowPass {
  float y = 0;
  float run(float x, double cutoff) {
    // The step is worked out per call so the cutoff can sweep. At 900 Hz it is about 0.12, so y
    // moves 12% of the way to the input each sample; for a positive cutoff it stays between 0 and
    // 1, and y cannot overshoot.
    float a = float(1.0 - std::exp(-2 * kPi * cutoff / kRate));
    y += a * (x - y);
    return y;
  }
};
// Subtracts the low-passed signal from the input, leaving what lies above the cutoff. It holds its
// own filter, so one instance must serve one signal only.
struct HighPass {
  LowPass lp;
  float run(float x, double cutoff) { return x - lp.run(x, cutoff); }
};

Clip make(const std::string& name, const std::string& what, double seconds,
          const std::function<float(double t, size_t i)>& f) {
  Clip c;
  c.name = name;
  c.what = what;
  c.channels = 1;
  size_t n = size_t(seconds * kRate);
  c.samples.resize(n);
  for (size_t i = 0; i < n; ++i) c.samples[i] = f(double(i) / kRate, i);
  // Ends on silence: a short fade out, and a few milliseconds in.
  size_t fade = std::min(n, size_t(0.012 * kRate));
  for (size_t i = 0; i < fade; ++i) c.samples[n - 1 - i] *= float(i) / float(fade);
  size_t in = std::min(n, size_t(0.001 * kRate));
  for (size_t i = 0; i < in; ++i) c.samples[i] *= float(i) / float(in);
  return c;
}

// An FM bell partial.
float bell(double t, double f, double decay, double index) {
  double idx = index * std::exp(-t * 8);
  return float(std::sin(2 * kPi * f * t + idx * std::sin(2 * kPi * f * 2.0 * t)) *
               std::exp(-t * decay));
}

}  // namespace

// Each name becomes a file name in buildAll, so names must be unique or one clip would overwrite
// another.
std::vector<Clip> effects() {
  std::vector<Clip> out;
  // The ride's own sounds (press, release, landing, a refused press) are
  // heard over the music: its loudest 100 ms lie about 2 dB under their
  // group's loudness, so these stand this much above it.
  constexpr float kRideDb = 5.0f;

  out.push_back(make("sfx_start",
                     "race start: a rising filtered-noise whoosh under a two-note bell (A5, E6)",
                     0.9, [n = Noise(1), lp = LowPass()](double t, size_t) mutable {
                       float w = lp.run(n.next(), 300 + 5000 * std::min(1.0, t / 0.35));
                       // Half a sine over 0.5 s: loudest at 0.25 s and practically zero from 0.5 s
                       // on, leaving the bells to ring alone.
                       float whoosh = w * float(std::sin(kPi * std::min(1.0, t / 0.5))) * 0.5f;
                       float b = bell(t, 880, 5, 1.2) * 0.4f;
                       if (t > 0.12) b += bell(t - 0.12, 1318.5, 4, 1.0) * 0.45f;
                       return whoosh + b;
                     }));

  out.push_back(make("sfx_press", "press: a soft low thump, a sine falling from 110 to 60 Hz", 0.16,
                     [phase = 0.0](double t, size_t) mutable {
                       double f = 60 + 50 * std::exp(-t * 30);
                       // The phase is summed step by step because the pitch moves; sin(2 * pi * f
                       // * t) with a changing f would give a different pitch from f. Here it
                       // counts radians.
                       phase += 2 * kPi * f / kRate;
                       return float(std::sin(phase) * std::exp(-t * 28));
                     }));

  out.push_back(make("sfx_release", "release: a short airy puff of band-passed noise around 2 kHz",
                     0.14,
                     [n = Noise(2), lp = LowPass(), hp = HighPass()](double t, size_t) mutable {
                       // Low-pass at 3200 Hz, then high-pass at 1200 Hz, leaves the band between
                       // them.
                       float x = hp.run(lp.run(n.next(), 3200), 1200);
                       float env = float(std::min(1.0, t / 0.015) * std::exp(-t * 30));
                       return x * env * 2.0f;
                     }));

  out.push_back(
      make("sfx_land",
           "landing: a board thud (sine 95 to 45 Hz) with a low noise slap and a wheel rattle", 0.4,
           [n = Noise(3), lp = LowPass(), phase = 0.0](double t, size_t i) mutable {
             double f = 45 + 50 * std::exp(-t * 25);
             phase += 2 * kPi * f / kRate;
             float thud = float(std::sin(phase) * std::exp(-t * 14));
             float slap = lp.run(n.next(), 900) * float(std::exp(-t * 35)) * 1.8f;
             float rattle = 0;
             // i / 441 counts 10 ms blocks and every third one sounds, so the rattle is 10 ms on,
             // 20 ms off. Its draws come from the generator the slap uses, so changing this window
             // also changes the slap's later noise.
             if (t > 0.03 && t < 0.25 && (i / 441) % 3 == 0)
               rattle = n.next() * 0.25f * float(std::exp(-t * 12));
             return thud * 0.8f + slap + rattle;
           }));

  out.push_back(make("sfx_boost",
                     "boost zone: a sawtooth sweeping up from 220 to 880 Hz through an opening "
                     "filter, with shimmer",
                     0.6, [lp = LowPass(), phase = 0.0, ph2 = 0.0](double t, size_t) mutable {
                       // The exponent gives each octave the same time: 220 Hz at the start, 440 at
                       // 0.225 s, 880 at 0.45 s, then held.
                       double f = 220 * std::pow(4.0, std::min(1.0, t / 0.45));
                       phase += f / kRate;
                       // 2.01 instead of 2 puts this tone slightly off the saw's second harmonic,
                       // so the two beat: at 880 Hz, 1768.8 against 1760, or 8.8 times a second.
                       ph2 += f * 2.01 / kRate;
                       // The phase counts cycles here; its fraction 0..1 is stretched to -1..1, so
                       // 3.25 gives -0.5.
                       float saw = float(2 * (phase - std::floor(phase)) - 1);
                       float sh = float(std::sin(2 * kPi * ph2)) * 0.3f;
                       float x = lp.run(saw + sh, 400 + 4000 * t);
                       float env = float(std::min(1.0, t / 0.03) *
                                         (t < 0.45 ? 1.0 : std::exp(-(t - 0.45) * 20)));
                       return x * env;
                     }));

  out.push_back(make("sfx_nopress",
                     "no-press zone: two soft falling square tones (E5 then B4), a 'not now'", 0.42,
                     [lp = LowPass(), phase = 0.0](double t, size_t) mutable {
                       double f = t < 0.18 ? 659.3 : 493.9;
                       phase += f / kRate;
                       float sq = (phase - std::floor(phase)) < 0.5 ? 1.0f : -1.0f;
                       // Restarts the envelope for the second tone. The 0.18 here and in the pitch
                       // choice above must change together, or the new pitch and its attack drift
                       // apart.
                       double tt = t < 0.18 ? t : t - 0.18;
                       float env = float(std::min(1.0, tt / 0.01) * std::exp(-tt * 9));
                       return lp.run(sq, 1800) * env;
                     }));

  out.push_back(make("sfx_blocked",
                     "a press refused by a no-press zone: a muted double knock (a low square "
                     "through a closed filter, twice, 70 ms apart)",
                     0.16, [lp = LowPass(), phase = 0.0](double t, size_t) mutable {
                       double tt = t < 0.07 ? t : t - 0.07;
                       double f = t < 0.07 ? 233.1 : 196.0;
                       phase += f / kRate;
                       float sq = (phase - std::floor(phase)) < 0.5 ? 1.0f : -1.0f;
                       // The fast decay takes the first knock down to about 4% by 70 ms, so the
                       // second is heard as a separate strike.
                       float env = float(std::min(1.0, tt / 0.003) * std::exp(-tt * 45));
                       return lp.run(sq, 900) * env;
                     }));

  out.push_back(make(
      "sfx_pass", "passing a racer: a noise whoosh with a band sweeping 500 Hz to 3 kHz and back",
      0.5, [n = Noise(4), lp = LowPass(), hp = HighPass()](double t, size_t) mutable {
        // Position in the clip from 0 to 1; the 0.5 has to match the length given to make().
        double u = t / 0.5;
        double fc = 500 + 2500 * std::sin(kPi * u);
        // The band runs from half to one and a half times fc, so 1500 to 4500 Hz at the middle,
        // where fc peaks at 3000.
        float x = hp.run(lp.run(n.next(), fc * 1.5), fc * 0.5);
        return x * float(std::pow(std::sin(kPi * u), 2)) * 2.2f;
      }));

  out.push_back(make("sfx_finish",
                     "finish line: a C major bell chord (C6, E6, G6) struck in quick succession",
                     1.5, [](double t, size_t) {
                       float v = bell(t, 1046.5, 3, 1.5) * 0.4f;
                       if (t > 0.07) v += bell(t - 0.07, 1318.5, 3, 1.3) * 0.35f;
                       if (t > 0.14) v += bell(t - 0.14, 1568.0, 3, 1.1) * 0.35f;
                       return v;
                     }));

  out.push_back(make("sfx_coin", "payout coin: a bright two-tone ping (B6 then E7)", 0.2,
                     [](double t, size_t) {
                       double f = t < 0.05 ? 1975.5 : 2637.0;
                       double tt = t < 0.05 ? t : t - 0.05;
                       // Only the decay uses tt, so the second tone strikes at full strength again
                       // at 50 ms.
                       return float(std::sin(2 * kPi * f * t) * std::exp(-tt * 22));
                     }));

  out.push_back(make(
      "sfx_count", "prize count-up: a tiny 2.6 kHz tick", 0.04,
      [](double t, size_t) { return float(std::sin(2 * kPi * 2600 * t) * std::exp(-t * 90)); }));

  out.push_back(make("sfx_click", "button click: a 1.4 kHz blip over a noise transient", 0.06,
                     [n = Noise(5), hp = HighPass()](double t, size_t) mutable {
                       float tone = float(std::sin(2 * kPi * 1400 * t) * std::exp(-t * 70));
                       // The noise dies far faster than the tone: at 10 ms it is under 2%, while
                       // the tone still has about half its level.
                       float tick = hp.run(n.next(), 2000) * float(std::exp(-t * 400));
                       return tone + tick;
                     }));

  out.push_back(make("sfx_switch", "settings switch: two clicks 60 ms apart, the second lower",
                     0.14, [](double t, size_t) {
                       float a = float(std::sin(2 * kPi * 1800 * t) * std::exp(-t * 120));
                       double t2 = t - 0.06;
                       // The test is needed, not just tidy: at t = 0 the exponent would be +7.2
                       // and the second click some 1300 times too loud.
                       float b = t2 > 0 ? float(std::sin(2 * kPi * 1200 * t2) * std::exp(-t2 * 120))
                                        : 0.0f;
                       return a + b;
                     }));
  // Matched by name, so a renamed clip must be renamed here too or it loses its lift. With the 5
  // dB, buildAll aims these at -16 dB rather than the -21 dB of the other effects.
  for (Clip& c : out)
    if (c.name == "sfx_press" || c.name == "sfx_release" || c.name == "sfx_land" ||
        c.name == "sfx_blocked")
      c.louderDb = kRideDb;
  return out;
}

}  // namespace sb
