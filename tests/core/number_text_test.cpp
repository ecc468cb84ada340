// Numbers to text and back: the C library's way (the web's) must give exactly
// what the standard library's from_chars/to_chars give.
#include "platform/core/number_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "platform/core/random.h"

namespace gb {
namespace {

TEST(NumberText, TheCLibraryWritesFloatsAsToCharsDoes) {
  // Round numbers, fractions, both exponent forms, the extremes and the
  // boundary where exponent form becomes shorter.
  const float table[] = {0.0f,
                         -0.0f,
                         1.0f,
                         -1.0f,
                         0.1f,
                         0.5f,
                         1.5f,
                         100.0f,
                         1000.0f,
                         12345.0f,
                         1e7f,
                         1e10f,
                         1.25e10f,
                         3e-5f,
                         0.001f,
                         1e-4f,
                         123.456f,
                         2.5e-7f,
                         16777216.0f,
                         1.0f / 3.0f,
                         std::numeric_limits<float>::max(),
                         std::numeric_limits<float>::min(),
                         std::numeric_limits<float>::denorm_min()};
  // to_chars writes no terminating zero, so the string ends at r.ptr. 32 characters are ample:
  // "-1.1754944e-38" takes 14.
  auto viaToChars = [](float v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
  };
  for (float v : table) EXPECT_EQ(detail::shortestTextC(v), viaToChars(v)) << v;
  // And a spread of ordinary values as the game shows them (rewards, steps).
  Random r(7);
  for (int i = 0; i < 2000; ++i) {
    // Every third value is scaled down to within 5 of zero, so 4321 becomes 4.321 and small
    // fractions are covered as well.
    float v = r.range(-5000.0f, 5000.0f) * (i % 3 == 0 ? 1e-3f : 1.0f);
    ASSERT_EQ(detail::shortestTextC(v), viaToChars(v)) << v;
  }
}

TEST(NumberText, TheCLibraryReadsWhatFromCharsReadsAndRefusesTheRest) {
  const char* table[] = {"0",
                         "-0",
                         "1",
                         "1.5",
                         "-2.25",
                         "1e3",
                         "1E-3",
                         "0.1",
                         "123456789012345678901234567890",
                         "2.2250738585072014e-308",
                         "4.9e-324",
                         "1.7976931348623157e308",
                         "3.14159265358979323846",
                         "1e400",
                         "1e-400",
                         "-",
                         "",
                         "1.",
                         ".5",
                         "1e",
                         "+1",
                         "0x10",
                         " 1",
                         "1 ",
                         "1e+5",
                         "--1",
                         "1e5.5"};
  for (const char* t : table) {
    const char* end = t + std::strlen(t);
    // Both start at a value that is not in the table, so a parser that reports success without
    // writing its result fails the comparison.
    double a = -7, b = -7;
    auto r = std::from_chars(t, end, a);
    // from_chars may stop early and still report success: "1 " yields 1 with the space unread.
    // Accepting a text therefore also needs the whole of it consumed. "1e400" is refused through
    // the error code instead, as out of range.
    bool std_ok = r.ec == std::errc() && r.ptr == end;
    bool c_ok = detail::parseDoubleC(t, end, b);
    EXPECT_EQ(c_ok, std_ok) << '"' << t << '"';
    if (std_ok && c_ok) {
      // Compared as bytes so that "-0" must keep its sign.
      EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << t;
    }
  }
}

}  // namespace
}  // namespace gb
