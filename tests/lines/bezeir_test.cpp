#include "lines/bezeir.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace gb {
namespace {

TEST(Bezeir, CombinationNumbersArePascalsTriangle) {
  struct Case {
    int n, k;
    uint64_t want;
  };
  const Case cases[] = {
      {0, 0, 1},  // the empty row still has its 1
      {1, 0, 1},   {1, 1, 1},           {4, 2, 6},
      {5, 2, 10},  {6, 3, 20},          {10, 0, 1},
      {10, 10, 1}, {30, 15, 155117520}, {62, 31, 465428353255261088ull},  // still fits in 64 bits
  };
  for (const Case& c : cases)
    EXPECT_EQ(Bezeir::calc_combination_number(c.n, c.k), c.want) << c.n << " choose " << c.k;
  EXPECT_THROW(Bezeir::calc_combination_number(3, 4), std::out_of_range);
  EXPECT_THROW(Bezeir::calc_combination_number(3, -1), std::out_of_range);
  EXPECT_THROW(Bezeir::calc_combination_number(-1, 0), std::out_of_range);
}

TEST(Bezeir, CurvePointsIgnoreYAndSitAtHalfHeight) {
  std::vector<Vec3> pts{{0, 7, 0}, {1, 7, 1}, {2, 7, 0}};
  // count 0: the empty sum.
  EXPECT_EQ(Bezeir::bezier_interpolation_func(0.3f, pts, 0), Vec3(0, 0.5f, 0));
  // count 1: the first point, whatever t.
  EXPECT_EQ(Bezeir::bezier_interpolation_func(0.7f, pts, 1), Vec3(0, 0.5f, 0));
  // Quadratic: the ends are the end points exactly, the middle is the mean.
  EXPECT_EQ(Bezeir::bezier_interpolation_func(0.0f, pts, 3), Vec3(0, 0.5f, 0));
  EXPECT_EQ(Bezeir::bezier_interpolation_func(1.0f, pts, 3), Vec3(2, 0.5f, 0));
  Vec3 mid = Bezeir::bezier_interpolation_func(0.5f, pts, 3);
  EXPECT_FLOAT_EQ(mid.x, 1.0f);
  EXPECT_FLOAT_EQ(mid.z, 0.5f);
  // Using only the first two points gives their straight line.
  Vec3 line = Bezeir::bezier_interpolation_func(0.25f, pts, 2);
  EXPECT_FLOAT_EQ(line.x, 0.25f);
  EXPECT_FLOAT_EQ(line.z, 0.25f);
  EXPECT_THROW(Bezeir::bezier_interpolation_func(0.5f, pts, 4), std::out_of_range);
}

TEST(Bezeir, SamplingStepsUntilTPassesOne) {
  std::vector<Vec3> pts{{0, 7, 0}, {1, 7, 1}, {2, 7, 0}};
  // 0.5 + 0.5 is exactly 1, so t = 1 is sampled.
  auto half = Bezeir::draw_bezier_curves(pts, 3, 0.5f);
  ASSERT_EQ(half.size(), 3u);
  EXPECT_EQ(half[0], Vec3(0, 0.5f, 0));
  EXPECT_EQ(half[1], Vec3(1, 0.5f, 0.5f));
  EXPECT_EQ(half[2], Vec3(2, 0.5f, 0));

  // A count below two gives one point, the first control point's x and z.
  std::vector<Vec3> one{{3, 9, -4}};
  auto single = Bezeir::draw_bezier_curves(one, 1, 0.1f);
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0], Vec3(3, 0.5f, -4));

  // 0.1 accumulated ten times in float rounds just above 1: t = 1 is missed.
  float t = 0;
  int expected = 0;
  while (t <= 1.0f) {
    ++expected;
    t += 0.1f;
  }
  EXPECT_EQ(Bezeir::draw_bezier_curves(pts, 3, 0.1f).size(), static_cast<size_t>(expected));

  // A step that cannot advance ends the list instead of looping forever.
  EXPECT_EQ(Bezeir::draw_bezier_curves(pts, 3, 0.0f).size(), 1u);
  EXPECT_EQ(Bezeir::draw_bezier_curves(pts, 3, -0.5f).size(), 1u);
}

}  // namespace
}  // namespace gb
