#include "platform/roads/road_band.h"

#include <gtest/gtest.h>

#include <cmath>

namespace gb {
namespace {

std::vector<PathSample> hill() {
  // Up, over a rounded top and down: the top's normal turns from
  // back-and-up through straight up to forward-and-up.
  return BezierPath({{0, 0, 0}, {0, 6, 6}, {0, 6, 14}, {0, 0, 20}}).sample(0.5f);
}

// Every triangle's front face (cross(b - a, c - a)) agrees with its vertices' normals.
void expectWindingMatchesNormals(const Mesh& m) {
  for (size_t t = 0; t < m.triangles.size(); t += 3) {
    uint32_t a = m.triangles[t], b = m.triangles[t + 1], c = m.triangles[t + 2];
    Vec3 face = glm::cross(m.vertices[b] - m.vertices[a], m.vertices[c] - m.vertices[a]);
    if (glm::length(face) < 1e-9f) continue;
    Vec3 n = m.normals[a] + m.normals[b] + m.normals[c];
    ASSERT_GT(glm::dot(face, n), 0.0f) << "triangle " << t / 3 << " faces away from its normals";
  }
}

TEST(RoadBand, CountsMatchForEveryOption) {
  struct Case {
    const char* what;
    bool fill, capStart, capEnd;
    float lip;
  };
  const Case cases[] = {
      {"band with both caps", false, true, true, 0},
      {"band without caps (a link of a chain)", false, false, false, 0},
      {"filled ground with a grass lip", true, true, false, 0.6f},
  };
  auto samples = hill();
  size_t n = samples.size();
  for (const Case& c : cases) {
    RoadBandSettings s;
    s.fillToBase = c.fill;
    s.capStart = c.capStart;
    s.capEnd = c.capEnd;
    s.lipDepth = c.lip;
    Mesh m;
    buildRoadBand(samples, s, m);
    RoadBandCounts want = roadBandCounts(n, s);
    EXPECT_EQ(m.vertices.size(), want.vertices) << c.what;
    EXPECT_EQ(m.triangleCount(), want.triangles) << c.what;
    EXPECT_EQ(m.normals.size(), m.vertices.size()) << c.what;
    EXPECT_EQ(m.colors.size(), m.vertices.size()) << c.what;
    EXPECT_EQ(m.uv.size(), m.vertices.size()) << c.what;
    for (uint32_t i : m.triangles) ASSERT_LT(i, m.vertices.size()) << c.what;
    expectWindingMatchesNormals(m);
  }
  // Hand count for the plain band: top 2n + sides 4n + bottom 2n + caps 8.
  EXPECT_EQ(roadBandCounts(n, RoadBandSettings{}).vertices, 8 * n + 8);
  EXPECT_EQ(roadBandCounts(n, RoadBandSettings{}).triangles, 8 * (n - 1) + 4);
  EXPECT_EQ(roadBandCounts(1, RoadBandSettings{}).vertices, 0u);
}

TEST(RoadBand, TopFacesUpWithTheBandsWidthAndThickness) {
  auto samples = hill();
  RoadBandSettings s;
  s.width = 6;
  s.thickness = 1.5f;
  Mesh m;
  buildRoadBand(samples, s, m);
  size_t n = samples.size();
  for (size_t i = 0; i < n; ++i) {
    const Vec3& l = m.vertices[2 * i];
    const Vec3& r = m.vertices[2 * i + 1];
    const Vec3& nrm = m.normals[2 * i];
    EXPECT_GT(nrm.y, 0.5f) << "top normal " << i << " must point up";
    EXPECT_NEAR(glm::dot(nrm, samples[i].tangent), 0.0f, 1e-5f);
    EXPECT_NEAR(r.x - l.x, 6.0f, 1e-5f);
    EXPECT_NEAR(l.y, samples[i].position.y, 1e-5f);
    EXPECT_NEAR(l.z, samples[i].position.z, 1e-5f);
    // The bottom row sits `thickness` under the top along the normal.
    const Vec3& bl = m.vertices[8 * n - 2 * n + 2 * i];  // bottom strip starts at 6n
    EXPECT_NEAR(glm::length(l - bl), 1.5f, 1e-4f);
  }
  // On the climb the top leans back, on the descent forward.
  EXPECT_LT(m.normals[2].z, 0.0f);
  EXPECT_GT(m.normals[2 * (n - 2)].z, 0.0f);
  // Bounds: the band, its thickness below the lowest point at the ends.
  EXPECT_NEAR(m.bounds().min().x, -3.0f, 1e-5f);
  EXPECT_NEAR(m.bounds().max().x, 3.0f, 1e-5f);
  EXPECT_LT(m.bounds().min().y, -1.0f);
}

TEST(RoadBand, FilledGroundReachesTheBaseAndCarriesItsColours) {
  auto samples = hill();
  RoadBandSettings s;
  s.fillToBase = true;
  s.baseY = -30;
  s.lipDepth = 0.5f;
  Mesh m;
  buildRoadBand(samples, s, m);
  EXPECT_NEAR(m.bounds().min().y, -30.0f, 1e-5f);
  size_t n = samples.size();
  // The camera side (+x): lip strip then the side strip, flat shaded.
  size_t right = 2 * n;
  EXPECT_EQ(m.normals[right], Vec3(1, 0, 0));
  EXPECT_EQ(m.colors[right], s.lipColor);
  EXPECT_NEAR(m.vertices[right].y - m.vertices[right + 1].y, 0.5f, 1e-5f);
  size_t sideStrip = right + 2 * n;
  EXPECT_EQ(m.colors[sideStrip], s.sideTopColor);
  EXPECT_EQ(m.colors[sideStrip + 1], s.sideBottomColor);
  EXPECT_NEAR(m.vertices[sideStrip + 1].y, -30.0f, 1e-5f);
  EXPECT_EQ(m.colors[0], s.topColor);
}

TEST(RoadBand, TooFewSamplesGiveAnEmptyMesh) {
  Mesh m;
  m.vertices.push_back({1, 1, 1});
  buildRoadBand({PathSample{}}, RoadBandSettings{}, m);
  EXPECT_TRUE(m.vertices.empty());
  EXPECT_TRUE(m.triangles.empty());
}

}  // namespace
}  // namespace gb
