// The world-space line renderer's ribbon.
#include "render_fixture.h"

namespace {

using gb::Vec3;

struct Ribbon {
  std::vector<Vec3> v;
  std::vector<gb::Color> c;
  std::vector<uint32_t> t;
};

Ribbon build(const gb::LineRenderer& l, Vec3 eye = {10, 0, 0}) {
  Ribbon r;
  l.buildRibbon(eye, r.v, r.c, r.t);
  return r;
}

TEST(LineRenderer, RibbonShapeByCapsAndCorners) {
  struct Case {
    const char* what;
    std::vector<Vec3> points;
    int caps, corners;
    size_t triangles;
  };
  const std::vector<Vec3> corner = {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}};
  const Case cases[] = {
      {"one point draws nothing", {{0, 0, 0}}, 2, 2, 0},
      {"repeated points collapse", {{0, 0, 0}, {0, 0, 0}}, 0, 0, 0},
      {"one segment", {{0, 0, 0}, {0, 0, 1}}, 0, 0, 2},
      {"mitred corner", corner, 0, 0, 4},
      // Each extra corner vertex adds a triangle to each of the two fans.
      {"round corner", corner, 0, 2, 4 + 2 * 3},
      // Each cap is a half fan of caps + 1 triangles.
      {"round caps", corner, 2, 0, 4 + 2 * 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gb::LineRenderer l;
    l.positions = c.points;
    l.numCapVertices = c.caps;
    l.numCornerVertices = c.corners;
    Ribbon r = build(l);
    EXPECT_EQ(r.t.size() / 3, c.triangles);
    for (uint32_t i : r.t) ASSERT_LT(i, r.v.size());
    EXPECT_EQ(r.c.size(), r.v.size());
  }
}

TEST(LineRenderer, WidthAndColourRunFromStartToEnd) {
  gb::LineRenderer l;
  l.positions = {{0, 0, 0}, {0, 0, 10}};
  l.startWidth = 2;
  l.endWidth = 0.5f;
  l.startColor = {1, 0, 0, 1};
  l.endColor = {0, 0, 1, 1};
  Ribbon r = build(l);
  ASSERT_EQ(r.v.size(), 4u);
  // Seen from +x, the ribbon spreads in y (across the line, facing the eye).
  EXPECT_NEAR(std::fabs(r.v[0].y - r.v[1].y), 2.0f, 1e-4f);
  EXPECT_NEAR(std::fabs(r.v[2].y - r.v[3].y), 0.5f, 1e-4f);
  for (const Vec3& p : r.v) EXPECT_NEAR(p.x, 0.0f, 1e-5f);
  EXPECT_EQ(r.c[0], gb::Color(1, 0, 0, 1));
  EXPECT_EQ(r.c[3], gb::Color(0, 0, 1, 1));
}

TEST(LineRenderer, PositionsApi) {
  gb::LineRenderer l;
  l.setPositionCount(2);
  EXPECT_EQ(l.positionCount(), 2);
  l.setPosition(1, {1, 2, 3});
  l.setPositionCount(3);  // grows with the last point
  EXPECT_EQ(l.getPosition(2), Vec3(1, 2, 3));
  EXPECT_THROW(l.setPosition(3, {}), std::out_of_range);
  EXPECT_THROW(l.getPosition(-1), std::out_of_range);
  l.setPositionCount(-4);
  EXPECT_EQ(l.positionCount(), 0);
  gb::Bounds b;
  EXPECT_FALSE(l.worldBounds(b));
}

}  // namespace
