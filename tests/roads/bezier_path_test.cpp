#include "platform/roads/bezier_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace gb {
namespace {

// A crest: up at 45 degrees into a sharp anchor, then down at 45 degrees.
BezierPath sharpCrest() {
  return BezierPath({{0, 0, 0},
                     {0, 2, 2},
                     {0, 4, 4},
                     {0, 6, 6},  // straight up
                     {0, 4, 8},
                     {0, 2, 10},
                     {0, 0, 12}});  // straight down
}

TEST(BezierPath, ValidatesPointCount) {
  EXPECT_FALSE(BezierPath(std::vector<Vec3>{}).valid());
  EXPECT_TRUE(BezierPath({{0, 0, 0}}).valid());
  EXPECT_FALSE(BezierPath({{0, 0, 0}, {0, 0, 1}}).valid());
  EXPECT_TRUE(BezierPath({{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3}}).valid());
  EXPECT_FALSE(BezierPath({{0, 0, 0}, {0, NAN, 1}, {0, 0, 2}, {0, 0, 3}}).valid());
  EXPECT_TRUE(BezierPath({{0, 0, 0}, {0, NAN, 1}}).sample(1).empty());
}

TEST(BezierPath, SamplesKeepAnchorsAndSpacing) {
  BezierPath p = sharpCrest();
  ASSERT_EQ(p.segmentCount(), 2);
  auto s = p.sample(0.5f);
  ASSERT_GE(s.size(), 3u);
  EXPECT_EQ(s.front().position, Vec3(0, 0, 0));
  EXPECT_EQ(s.back().position, Vec3(0, 0, 12));
  int anchors = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i].anchor) ++anchors;
    if (i > 0) {
      float step = glm::length(s[i].position - s[i - 1].position);
      EXPECT_LE(step, 0.5f + 1e-4f) << "sample " << i;
      EXPECT_NEAR(s[i].distance - s[i - 1].distance, step, 1e-4f);
    }
  }
  EXPECT_EQ(anchors, 3);
  // The crest anchor is sampled exactly; its tangent is the mean: level.
  auto crest = std::find_if(s.begin() + 1, s.end() - 1, [](auto& x) { return x.anchor; });
  ASSERT_NE(crest, s.end() - 1);
  EXPECT_EQ(crest->position, Vec3(0, 6, 6));
  EXPECT_NEAR(crest->tangent.y, 0.0f, 1e-5f);
  EXPECT_NEAR(crest->tangent.z, 1.0f, 1e-5f);
  // Either side of it the path keeps its straight 45-degree slopes.
  EXPECT_NEAR((crest - 1)->tangent.y, std::sqrt(0.5f), 1e-4f);
  EXPECT_NEAR((crest + 1)->tangent.y, -std::sqrt(0.5f), 1e-4f);
  EXPECT_NEAR(s.back().distance, 12 * std::sqrt(2.0f), 1e-3f);
  EXPECT_NEAR(p.length(), 12 * std::sqrt(2.0f), 1e-3f);
}

TEST(BezierPath, HandlesThroughAnchorsMakeASmoothCurve) {
  std::vector<Vec3> anchors{{0, 10, 0}, {0, 0, 20}, {0, 5, 40}, {0, -5, 60}};
  BezierPath p = BezierPath::throughAnchors(anchors);
  ASSERT_EQ(p.segmentCount(), 3);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(p.anchor(i), anchors[i]);
  auto s = p.sample(0.25f);
  // Smooth: neighbouring tangents never turn by more than a few degrees.
  for (size_t i = 1; i < s.size(); ++i)
    EXPECT_GT(glm::dot(s[i].tangent, s[i - 1].tangent), std::cos(5 * kDeg2Rad)) << i;
  // The curve passes through each anchor.
  for (const Vec3& a : anchors) {
    float best = 1e9f;
    for (auto& x : s) best = std::min(best, glm::length(x.position - a));
    EXPECT_LT(best, 1e-4f);
  }
}

TEST(BezierPath, DegenerateInputsGiveFewSamples) {
  EXPECT_EQ(BezierPath({{1, 2, 3}}).sample(1).size(), 1u);
  // Coincident points add nothing; a zero or NaN spacing is clamped.
  BezierPath still({{0, 1, 1}, {0, 1, 1}, {0, 1, 1}, {0, 1, 1}});
  EXPECT_EQ(still.sample(1).size(), 1u);
  BezierPath line({{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3}});
  EXPECT_GT(line.sample(0).size(), 10u);
  EXPECT_LT(line.sample(NAN).size(), 5000u);
}

}  // namespace
}  // namespace gb
