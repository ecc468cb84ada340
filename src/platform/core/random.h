#pragma once
// The one seedable generator. Its sequence depends only on the seed, so a
// seeded headless run is repeatable to the bit.
#include <cstdint>
#include <random>

namespace gb {

class Random {
 public:
  explicit Random(uint32_t seed = 0) : gen_(seed) {}
  void seed(uint32_t s) { gen_.seed(s); }
  // Uniform in [min, max], both ends included. min when max <= min.
  float range(float min, float max) {
    if (max <= min) return min;
    double u = static_cast<double>(gen_()) / 4294967295.0;
    float r = static_cast<float>(min + (static_cast<double>(max) - min) * u);
    return r > max ? max : r;
  }
  // Uniform in [min, max), max excluded. min when max <= min.
  int range(int min, int max) {
    if (max <= min) return min;
    uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(max) - min);
    return static_cast<int>(min + static_cast<int64_t>((static_cast<uint64_t>(gen_()) * span) >> 32));
  }
  // Uniform in [0, 1].
  float value() { return range(0.0f, 1.0f); }
  uint32_t next() { return gen_(); }

 private:
  std::mt19937 gen_;
};

}  // namespace gb
