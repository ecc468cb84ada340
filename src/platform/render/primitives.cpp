/*
 * Builds six unit-scale meshes in code and hands them out by name from a mutex-guarded,
 * process-wide cache. A lookup that misses picks a builder, which appends vertices, adds triangles
 * through a helper that settles the winding from an outward direction, and finishes by deriving
 * bounds and tangents. The sphere and capsule share one surface-of-revolution builder and differ
 * only in their profile and normal functions. Separately, a small function carries a local
 * bounding box through a matrix.
 */
#include "platform/render/primitives.h"

#include <cmath>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace gb {
namespace {

// Appends one vertex; returns its index.
uint32_t vert(Mesh& m, Vec3 p, Vec3 n, Vec2 uv) {
  // Position, normal and UV are pushed together so the three arrays stay the same length and one
  // index serves them all.
  m.vertices.push_back(p);
  m.normals.push_back(n);
  m.uv.push_back(uv);
  return static_cast<uint32_t>(m.vertices.size() - 1);
}

// Adds triangle (a, b, c) wound clockwise as seen from the side `outward`
// points to.
void tri(Mesh& m, uint32_t a, uint32_t b, uint32_t c, Vec3 outward) {
  // The cross product must point along `outward`; if it points away, swapping b and c reverses the
  // winding. Callers may therefore list corners in either direction.
  Vec3 n = glm::cross(m.vertices[b] - m.vertices[a], m.vertices[c] - m.vertices[a]);
  if (glm::dot(n, outward) < 0) std::swap(b, c);
  m.triangles.insert(m.triangles.end(), {a, b, c});
}

// Corners must run around the perimeter, because the quad is split along the a-c diagonal.
void quadFace(Mesh& m, uint32_t a, uint32_t b, uint32_t c, uint32_t d, Vec3 outward) {
  tri(m, a, b, c, outward);
  tri(m, a, c, d, outward);
}

// Call last: both results are derived from the finished geometry.
void finish(Mesh& m) {
  m.recalculateBounds();
  m.recalculateTangents();
}

// Faces share no vertices, so each keeps its own flat normal and full UV square: 6 x 4 = 24
// vertices, 12 triangles.
MeshPtr makeBox() {
  auto m = std::make_shared<Mesh>();
  m->name = "box";
  const Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int a = 0; a < 3; ++a) {
    for (float s : {1.0f, -1.0f}) {
      Vec3 n = axes[a] * s;
      Vec3 u = axes[(a + 1) % 3], v = axes[(a + 2) % 3];
      Vec3 c = n * 0.5f;
      uint32_t i0 = vert(*m, c - u * 0.5f - v * 0.5f, n, {0, 1});
      uint32_t i1 = vert(*m, c + u * 0.5f - v * 0.5f, n, {1, 1});
      uint32_t i2 = vert(*m, c + u * 0.5f + v * 0.5f, n, {1, 0});
      uint32_t i3 = vert(*m, c - u * 0.5f + v * 0.5f, n, {0, 0});
      quadFace(*m, i0, i1, i2, i3, n);
    }
  }
  finish(*m);
  return m;
}

// A ring-and-segment body around y: `profile(t)` gives (radius, y) for
// t in 0..1 from bottom to top; each ring is closed by a fan at the poles
// when its radius is 0.
MeshPtr makeLathe(const std::string& name, int segments, int rings,
                  const std::function<Vec2(float)>& profile,
                  const std::function<Vec3(Vec3)>& normalAt) {
  auto m = std::make_shared<Mesh>();
  m->name = name;
  for (int r = 0; r <= rings; ++r) {
    float t = static_cast<float>(r) / rings;
    Vec2 ry = profile(t);
    for (int s = 0; s <= segments; ++s) {
      // The last column (s == segments) repeats the first position with u = 1; sharing the
      // vertices would run the texture backwards across the final segment.
      float a = 2 * kPi * s / segments;
      Vec3 p(std::cos(a) * ry.x, ry.y, std::sin(a) * ry.x);
      vert(*m, p, normalAt(p), {static_cast<float>(s) / segments, 1 - t});
    }
  }
  int stride = segments + 1;
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      uint32_t a = r * stride + s, b = a + 1, c = a + stride + 1, d = a + stride;
      Vec3 mid = (m->vertices[a] + m->vertices[c]) * 0.5f;
      Vec3 out = normalAt(mid);
      // At a pole a whole ring collapses to one point, so one triangle of each cell there has no
      // area and is skipped. The other forms the fan.
      if (glm::length(m->vertices[a] - m->vertices[b]) > 1e-6f) tri(*m, a, b, c, out);
      if (glm::length(m->vertices[c] - m->vertices[d]) > 1e-6f) tri(*m, a, c, d, out);
    }
  finish(*m);
  return m;
}

MeshPtr makeSphere() {
  return makeLathe(
      "sphere", 16, 10,
      [](float t) {
        float phi = kPi * (t - 0.5f);
        return Vec2(0.5f * std::cos(phi), 0.5f * std::sin(phi));
      },
      [](Vec3 p) { return glm::length(p) > 0 ? glm::normalize(p) : Vec3(0, 1, 0); });
}

MeshPtr makeCapsule() {
  // Two hemispheres of radius 0.5 joined by a cylinder of height 1.
  const int cap = 5;
  // Rings 0..5 form the lower cap and 6..11 the upper; the gap between rings 5 and 6, at y -0.5
  // and 0.5, is the cylinder wall.
  const int rings = cap * 2 + 1;
  return makeLathe(
      "capsule", 16, rings,
      [=](float t) {
        // Recovers the ring number from t; rounding is needed because r / 11 * 11 may land just
        // below r in float.
        int r = static_cast<int>(std::lround(t * rings));
        if (r <= cap) {
          float phi = kPi * 0.5f * (static_cast<float>(r) / cap - 1.0f);
          return Vec2(0.5f * std::cos(phi), -0.5f + 0.5f * std::sin(phi));
        }
        float phi = kPi * 0.5f * (static_cast<float>(r - cap - 1) / cap);
        return Vec2(0.5f * std::cos(phi), 0.5f + 0.5f * std::sin(phi));
      },
      [](Vec3 p) {
        // The normal points away from the nearest point on the core segment: horizontal on the
        // wall, radial from a cap's centre beyond it.
        Vec3 c(0, glm::clamp(p.y, -0.5f, 0.5f), 0);
        Vec3 d = p - c;
        return glm::length(d) > 0 ? glm::normalize(d) : Vec3(0, p.y > 0 ? 1 : -1, 0);
      });
}

MeshPtr makeCylinder() {
  auto m = std::make_shared<Mesh>();
  m->name = "cylinder";
  const int seg = 16;
  for (int s = 0; s <= seg; ++s) {
    float a = 2 * kPi * s / seg;
    Vec3 n(std::cos(a), 0, std::sin(a));
    vert(*m, n * 0.5f + Vec3(0, -1, 0), n, {static_cast<float>(s) / seg, 1});
    vert(*m, n * 0.5f + Vec3(0, 1, 0), n, {static_cast<float>(s) / seg, 0});
  }
  for (int s = 0; s < seg; ++s) {
    // Bottom and top vertices alternate, so a and b are this column's pair, d and c the next
    // one's.
    uint32_t a = s * 2, b = a + 1, c = a + 3, d = a + 2;
    Vec3 out = glm::normalize(m->normals[a] + m->normals[d]);
    quadFace(*m, a, b, c, d, out);
  }
  for (float y : {-1.0f, 1.0f}) {
    Vec3 n(0, y, 0);
    // With half height 1, the cap's normal is also its centre position. Rim points are added anew
    // because the wall's copies carry sideways normals.
    uint32_t centre = vert(*m, n, n, {0.5f, 0.5f});
    uint32_t first = static_cast<uint32_t>(m->vertices.size());
    for (int s = 0; s <= seg; ++s) {
      float a = 2 * kPi * s / seg;
      vert(*m, Vec3(std::cos(a) * 0.5f, y, std::sin(a) * 0.5f), n,
           {0.5f + std::cos(a) * 0.5f, 0.5f - std::sin(a) * 0.5f});
    }
    for (int s = 0; s < seg; ++s) tri(*m, centre, first + s, first + s + 1, n);
  }
  finish(*m);
  return m;
}

MeshPtr makePlane() {
  auto m = std::make_shared<Mesh>();
  m->name = "plane";
  const int cells = 10;
  for (int z = 0; z <= cells; ++z)
    for (int x = 0; x <= cells; ++x)
      vert(*m, Vec3(x - cells * 0.5f, 0, z - cells * 0.5f), Vec3(0, 1, 0),
           {static_cast<float>(x) / cells, 1 - static_cast<float>(z) / cells});
  for (int z = 0; z < cells; ++z)
    for (int x = 0; x < cells; ++x) {
      // Rows hold 11 vertices, so the cell at x = 0, z = 1 uses a = 11, b = 12, c = 23, d = 22.
      uint32_t a = z * (cells + 1) + x, b = a + 1, c = a + cells + 2, d = a + cells + 1;
      quadFace(*m, a, b, c, d, Vec3(0, 1, 0));
    }
  finish(*m);
  return m;
}

MeshPtr makeQuad() {
  auto m = std::make_shared<Mesh>();
  m->name = "quad";
  Vec3 n(0, 0, -1);
  uint32_t a = vert(*m, {-0.5f, -0.5f, 0}, n, {0, 1});
  uint32_t b = vert(*m, {0.5f, -0.5f, 0}, n, {1, 1});
  uint32_t c = vert(*m, {0.5f, 0.5f, 0}, n, {1, 0});
  uint32_t d = vert(*m, {-0.5f, 0.5f, 0}, n, {0, 0});
  // Listed this way the corners face +z, so `tri` flips both triangles, storing 0,2,1 and 0,3,2.
  quadFace(*m, a, b, c, d, n);
  finish(*m);
  return m;
}

}  // namespace

// Keep in step with the name checks in `primitiveMesh`.
const std::vector<std::string>& primitiveNames() {
  static const std::vector<std::string> names{"box",      "sphere", "capsule",
                                              "cylinder", "plane",  "quad"};
  return names;
}

// The lock is held while building, so simultaneous first requests still make one mesh.
MeshPtr primitiveMesh(const std::string& name) {
  static std::mutex mu;
  static std::unordered_map<std::string, MeshPtr> cache;
  std::lock_guard<std::mutex> lock(mu);
  if (auto it = cache.find(name); it != cache.end()) return it->second;
  MeshPtr m;
  if (name == "box")
    m = makeBox();
  else if (name == "sphere")
    m = makeSphere();
  else if (name == "capsule")
    m = makeCapsule();
  else if (name == "cylinder")
    m = makeCylinder();
  else if (name == "plane")
    m = makePlane();
  else if (name == "quad")
    m = makeQuad();
  // Unknown names are not cached, so they leave no null entries behind.
  if (m) cache[name] = m;
  return m;
}

Bounds transformBounds(const Bounds& local, const Mat4& m) {
  // Arvo's method: the world extents are the local extents through |M|.
  Vec3 c = Vec3(m * Vec4(local.center, 1.0f));
  // Absolute values add up each axis's largest reach: a unit box turned 45 degrees about y gets x
  // extent 0.5 * 0.707 + 0.5 * 0.707 = 0.707. Translation affects only the centre, and `m` must be
  // affine since w is dropped.
  Vec3 e(0.0f);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) e[i] += std::fabs(m[j][i]) * local.extents[j];
  return {c, e};
}

}  // namespace gb
