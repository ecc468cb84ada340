// The game's own float trigonometry (platform/core/float_math.cpp), which
// replaces the C library's so that races are the same on every platform:
// within one unit in the last place of the exact value (the double functions
// of the C library stand in for it), and the C library's special cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/core/random.h"

namespace {

// Units in the last place of float between got and the exact value.
double ulps(float got, double exact) {
  // near is the float closest to the exact value and next the one above it, so their gap is one
  // unit: for 1.0f that is 2^-23. The gap is taken upwards for negative values too, so at -1.0f it
  // is the smaller gap towards zero, 2^-24.
  float near = static_cast<float>(exact);
  float next = std::nextafter(near, std::numeric_limits<float>::infinity());
  double ulp = std::fabs(static_cast<double>(next) - static_cast<double>(near));
  // For the largest float, next is infinity and so is the gap, which would turn every error into 0
  // units. Dividing by the smallest float instead makes a miss there count as huge.
  if (ulp == 0 || !std::isfinite(ulp)) ulp = std::numeric_limits<float>::denorm_min();
  return std::fabs(static_cast<double>(got) - exact) / ulp;
}

// Compares bytes because == calls 0.0f and -0.0f equal, and several special cases differ only in
// that sign.
bool sameBits(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(FloatMath, WithinOneUnitInTheLastPlaceOverTheRangesTheGameUses) {
  struct Case {
    const char* name;
    // std::sin and the others are overloaded; the two pointer types pick the float version to test
    // and the double version to measure it by.
    float (*f)(float);
    double (*exact)(double);
    float lo, hi;
  };
  const Case table[] = {
      {"sinf", std::sin, std::sin, -1000.0f, 1000.0f},  // angles in radians, many turns
      {"cosf", std::cos, std::cos, -1000.0f, 1000.0f},
      {"sinf small", std::sin, std::sin, -1e-3f, 1e-3f},
      {"tanf", std::tan, std::tan, -1.5f, 1.5f},
      {"asinf", std::asin, std::asin, -1.0f, 1.0f},
      {"acosf", std::acos, std::acos, -1.0f, 1.0f},
      {"atanf", std::atan, std::atan, -100.0f, 100.0f},
  };
  // A fixed seed draws the same arguments each run, so a failure can be repeated.
  gb::Random r(11);
  for (const Case& c : table) {
    double worst = 0;
    for (int i = 0; i < 200000; ++i) {
      float x = r.range(c.lo, c.hi);
      worst = std::max(worst, ulps(c.f(x), c.exact(x)));
    }
    EXPECT_LE(worst, 1.0) << c.name;
  }
  double worst = 0;
  for (int i = 0; i < 200000; ++i) {
    // y and x are drawn in separate initialisers, which run in order; drawing them inside the call
    // would leave the order to the compiler.
    float y = r.range(-50.0f, 50.0f), x = r.range(-50.0f, 50.0f);
    worst = std::max(worst, ulps(std::atan2(y, x), std::atan2(double(y), double(x))));
  }
  EXPECT_LE(worst, 1.0) << "atan2f";
}

TEST(FloatMath, SpecialValuesAsTheCLibraryHasThem) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float pi = static_cast<float>(M_PI), halfPi = static_cast<float>(M_PI / 2);
  struct Case {
    const char* what;
    // got is worked out while the table is built; the loop below only compares bits.
    float got, want;
  };
  const Case table[] = {
      {"sin(-0)", std::sin(-0.0f), -0.0f},
      {"tan(-0)", std::tan(-0.0f), -0.0f},
      {"cos(0)", std::cos(0.0f), 1.0f},
      {"asin(1)", std::asin(1.0f), halfPi},
      {"asin(-0)", std::asin(-0.0f), -0.0f},
      {"acos(1)", std::acos(1.0f), 0.0f},
      {"acos(-1)", std::acos(-1.0f), pi},
      {"acos(0)", std::acos(0.0f), halfPi},
      {"atan(inf)", std::atan(inf), halfPi},
      {"atan(-0)", std::atan(-0.0f), -0.0f},
      {"atan2(0, -1)", std::atan2(0.0f, -1.0f), pi},
      {"atan2(-0, -1)", std::atan2(-0.0f, -1.0f), -pi},
      {"atan2(-0, 1)", std::atan2(-0.0f, 1.0f), -0.0f},
      {"atan2(0, -0)", std::atan2(0.0f, -0.0f), pi},
      {"atan2(1, 0)", std::atan2(1.0f, 0.0f), halfPi},
      {"atan2(-1, -0)", std::atan2(-1.0f, -0.0f), -halfPi},
      {"atan2(inf, -inf)", std::atan2(inf, -inf), static_cast<float>(3 * M_PI / 4)},
      {"atan2(-1, inf)", std::atan2(-1.0f, inf), -0.0f},
      {"atan2(1, -inf)", std::atan2(1.0f, -inf), pi},
  };
  for (const Case& c : table) EXPECT_TRUE(sameBits(c.got, c.want)) << c.what << " = " << c.got;
  // NaN has many bit patterns, so these results are tested with isnan and kept out of the bitwise
  // table.
  EXPECT_TRUE(std::isnan(std::sin(inf)));
  EXPECT_TRUE(std::isnan(std::cos(nan)));
  EXPECT_TRUE(std::isnan(std::asin(1.5f)));
  EXPECT_TRUE(std::isnan(std::acos(-1.0001f)));
  EXPECT_TRUE(std::isnan(std::atan2(nan, 1.0f)));
  float s = 0, c = 0;
  // The combined call must match the separate ones bit for bit, or code using either would drift
  // apart.
  sincosf(0.7f, &s, &c);
  EXPECT_TRUE(sameBits(s, std::sin(0.7f)) && sameBits(c, std::cos(0.7f)));
}

}  // namespace
