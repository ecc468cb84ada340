/*
 * Sweeps a cross-section along path samples to make a road mesh. Four corners are worked out per
 * sample, then the top, right side, left side, bottom and optional caps are appended in turn. Each
 * surface has its own vertices, so normals and colours do not blend across edges. roadBandCounts
 * predicts the totals used to reserve memory and must change together with the surfaces built
 * here.
 */
#include "platform/roads/road_band.h"

#include <algorithm>

namespace gb {

namespace {

// Appends the two triangles of quad a-b-c-d (a loop), wound so that their
// front face (cross(b - a, c - a), see Mesh) points along `outward`.
void quad(Mesh& m, uint32_t a, uint32_t b, uint32_t c, uint32_t d, const Vec3& outward) {
  const auto& v = m.vertices;
  Vec3 n = glm::cross(v[b] - v[a], v[c] - v[a]);
  // Swapping b and d reverses the loop but keeps the diagonal a-c. With a = (-1,0,0), b = (1,0,0),
  // c = (1,0,1) the cross product is (0,-2,0), so an upward quad gets swapped.
  if (glm::dot(n, outward) < 0) std::swap(b, d);
  m.triangles.insert(m.triangles.end(), {a, b, c, a, c, d});
}

// Pushes to all four arrays together, so that one index addresses the same vertex in each.
uint32_t vertex(Mesh& m, const Vec3& p, const Vec3& n, const Vec2& uv, const Color& c) {
  m.vertices.push_back(p);
  m.normals.push_back(n);
  m.uv.push_back(uv);
  m.colors.push_back(c);
  return static_cast<uint32_t>(m.vertices.size() - 1);
}

}  // namespace

RoadBandCounts roadBandCounts(size_t n, const RoadBandSettings& s) {
  if (n < 2) return {};
  size_t sideRows = s.lipDepth > 0 ? 4 : 2;
  size_t sideStrips = s.lipDepth > 0 ? 2 : 1;
  size_t caps = (s.capStart ? 1 : 0) + (s.capEnd ? 1 : 0);
  RoadBandCounts c;
  // Three samples with a lip and both caps: 6 + 24 + 6 + 8 = 44 vertices and 4 + 16 + 4 + 4 = 28
  // triangles.
  c.vertices = 2 * n + 2 * sideRows * n + 2 * n + 4 * caps;
  c.triangles = 2 * (n - 1) + 2 * sideStrips * 2 * (n - 1) + 2 * (n - 1) + 2 * caps;
  return c;
}

void buildRoadBand(const std::vector<PathSample>& samples, const RoadBandSettings& s, Mesh& mesh) {
  mesh.clear();
  size_t n = samples.size();
  if (n < 2) {
    mesh.recalculateBounds();
    return;
  }
  RoadBandCounts counts = roadBandCounts(n, s);
  mesh.vertices.reserve(counts.vertices);
  mesh.normals.reserve(counts.vertices);
  mesh.uv.reserve(counts.vertices);
  mesh.colors.reserve(counts.vertices);
  mesh.triangles.reserve(counts.triangles * 3);

  float hw = s.width * 0.5f;
  // A zero, negative or NaN length falls back to 1, as distances are divided by it.
  float uvLen = s.uvLength > 1e-6f ? s.uvLength : 1.0f;
  std::vector<Vec3> up(n), topL(n), topR(n), botL(n), botR(n);
  for (size_t i = 0; i < n; ++i) {
    const PathSample& p = samples[i];
    up[i] = roadUpNormal(p.tangent);
    // The edges are offset along x alone, so the band never banks.
    topL[i] = p.position - Vec3(hw, 0, 0);
    topR[i] = p.position + Vec3(hw, 0, 0);
    // Filling drops vertical walls to one height; otherwise thickness follows the normal, so on a
    // slope the bottom edge also shifts in z.
    if (s.fillToBase) {
      botL[i] = Vec3(topL[i].x, s.baseY, topL[i].z);
      botR[i] = Vec3(topR[i].x, s.baseY, topR[i].z);
    } else {
      botL[i] = topL[i] - up[i] * s.thickness;
      botR[i] = topR[i] - up[i] * s.thickness;
    }
  }

  // Top surface.
  uint32_t top0 = static_cast<uint32_t>(mesh.vertices.size());
  for (size_t i = 0; i < n; ++i) {
    float v = samples[i].distance / uvLen;
    vertex(mesh, topL[i], up[i], {0, v}, s.topColor);
    vertex(mesh, topR[i], up[i], {1, v}, s.topColor);
  }
  for (uint32_t i = 0; i + 1 < n; ++i) {
    uint32_t a = top0 + 2 * i;
    Vec3 outward = up[i] + up[i + 1];
    // Each row stores left then right, so the far pair is given in reverse to form a loop.
    quad(mesh, a, a + 1, a + 3, a + 2, outward);
  }

  // Sides: rows from the top edge down; with a lip, the lip strip and the
  // side strip have their own vertices so the colour edge stays crisp.
  auto side = [&](const std::vector<Vec3>& top, const std::vector<Vec3>& bottom, float sign) {
    Vec3 normal(sign, 0, 0);
    for (int strip = 0; strip < (s.lipDepth > 0 ? 2 : 1); ++strip) {
      bool lip = s.lipDepth > 0 && strip == 0;
      uint32_t base = static_cast<uint32_t>(mesh.vertices.size());
      for (size_t i = 0; i < n; ++i) {
        Vec3 down = bottom[i] - top[i];
        float depth = glm::length(down);
        Vec3 dir = depth > 1e-9f ? down / depth : Vec3(0, -1, 0);
        // A lip deeper than the side is cut to fit: lipDepth 0.8 on depth 0.5 covers all 0.5, and
        // the strip below collapses to zero height but still emits its vertices, keeping the
        // counts true.
        float lipD = std::min(s.lipDepth, depth);
        Vec3 upper, lower;
        Color cu, cl;
        if (lip) {
          upper = top[i];
          lower = top[i] + dir * lipD;
          cu = cl = s.lipColor;
        } else {
          upper = s.lipDepth > 0 ? top[i] + dir * lipD : top[i];
          lower = bottom[i];
          cu = s.sideTopColor;
          cl = s.sideBottomColor;
        }
        float v = samples[i].distance / uvLen;
        // Here u runs along the road and v across it, the reverse of the top and bottom.
        vertex(mesh, upper, normal, {v, 1}, cu);
        vertex(mesh, lower, normal, {v, 0}, cl);
      }
      for (uint32_t i = 0; i + 1 < n; ++i) {
        uint32_t a = base + 2 * i;
        quad(mesh, a, a + 2, a + 3, a + 1, normal);
      }
    }
  };
  side(topR, botR, 1.0f);
  side(topL, botL, -1.0f);

  // Bottom.
  uint32_t bot0 = static_cast<uint32_t>(mesh.vertices.size());
  for (size_t i = 0; i < n; ++i) {
    Vec3 nrm = s.fillToBase ? Vec3(0, -1, 0) : -up[i];
    float v = samples[i].distance / uvLen;
    vertex(mesh, botL[i], nrm, {0, v}, s.sideBottomColor);
    vertex(mesh, botR[i], nrm, {1, v}, s.sideBottomColor);
  }
  for (uint32_t i = 0; i + 1 < n; ++i) {
    uint32_t a = bot0 + 2 * i;
    Vec3 outward = s.fillToBase ? Vec3(0, -1, 0) : -(up[i] + up[i + 1]);
    quad(mesh, a, a + 1, a + 3, a + 2, outward);
  }

  // End caps: flat quads facing back along the path at the start, forward at the end.
  auto cap = [&](size_t i, const Vec3& outward) {
    // Only the first index is kept; the next three pushes must follow directly, in loop order, for
    // a + 1 to a + 3 to hold.
    uint32_t a = vertex(mesh, topL[i], outward, {0, 1}, s.sideTopColor);
    vertex(mesh, topR[i], outward, {1, 1}, s.sideTopColor);
    vertex(mesh, botR[i], outward, {1, 0}, s.sideBottomColor);
    vertex(mesh, botL[i], outward, {0, 0}, s.sideBottomColor);
    quad(mesh, a, a + 1, a + 2, a + 3, outward);
  };
  if (s.capStart) cap(0, -samples[0].tangent);
  if (s.capEnd) cap(n - 1, samples[n - 1].tangent);

  // Runs after the caps so that bounds and tangents cover the whole mesh.
  mesh.recalculateBounds();
  mesh.recalculateTangents();
}

}  // namespace gb
