/*
 * Rebuilds a mesh's derived data from its vertices, triangles and uv. Nothing here runs by itself
 * when vertices are edited, so the caller picks what to recalculate. Tangents read the normals, so
 * normals must be brought up to date first. Each rebuild ends by raising the version, even when it
 * had nothing to work from.
 */
#include "platform/core/mesh.h"

#include <algorithm>
#include <cmath>

namespace gb {

void Bounds::encapsulate(const Vec3& p) {
  // A default Bounds is a point at the origin, which stays inside: adding (2, 0, 0) gives center x
  // 1 and extent x 1.
  Vec3 mn = glm::min(min(), p), mx = glm::max(max(), p);
  center = (mn + mx) * 0.5f;
  extents = (mx - mn) * 0.5f;
}

void Mesh::clear() {
  vertices.clear();
  normals.clear();
  uv.clear();
  tangents.clear();
  colors.clear();
  triangles.clear();
  bounds_ = {};
  markChanged();
}

void Mesh::recalculateNormals() {
  normals.assign(vertices.size(), Vec3(0.0f));
  for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
    uint32_t a = triangles[t], b = triangles[t + 1], c = triangles[t + 2];
    if (a >= vertices.size() || b >= vertices.size() || c >= vertices.size()) continue;
    // Clockwise winding is the front face (left-handed world).
    Vec3 n = glm::cross(vertices[b] - vertices[a], vertices[c] - vertices[a]);
    // The cross product is left unnormalized: its length is twice the triangle's area, so larger
    // triangles weigh more.
    normals[a] += n;
    normals[b] += n;
    normals[c] += n;
  }
  for (auto& n : normals) {
    float l = glm::length(n);
    // Vertices that no valid triangle uses have a zero sum and get up instead of a division by
    // zero.
    n = l > 1e-12f ? n / l : Vec3(0, 1, 0);
  }
  markChanged();
}

void Mesh::recalculateBounds() {
  if (vertices.empty()) {
    bounds_ = {};
  } else {
    Vec3 mn = vertices[0], mx = vertices[0];
    for (auto& v : vertices) {
      mn = glm::min(mn, v);
      mx = glm::max(mx, v);
    }
    bounds_.center = (mn + mx) * 0.5f;
    bounds_.extents = (mx - mn) * 0.5f;
  }
  markChanged();
}

void Mesh::recalculateTangents() {
  tangents.assign(vertices.size(), Vec4(1, 0, 0, 1));
  if (uv.size() != vertices.size()) {
    markChanged();
    return;
  }
  std::vector<Vec3> tan(vertices.size(), Vec3(0.0f));
  for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
    uint32_t i0 = triangles[t], i1 = triangles[t + 1], i2 = triangles[t + 2];
    if (i0 >= vertices.size() || i1 >= vertices.size() || i2 >= vertices.size()) continue;
    Vec3 e1 = vertices[i1] - vertices[i0], e2 = vertices[i2] - vertices[i0];
    Vec2 d1 = uv[i1] - uv[i0], d2 = uv[i2] - uv[i0];
    float r = d1.x * d2.y - d2.x * d1.y;
    // Zero when the triangle's uv corners lie on one line, which gives no tangent direction.
    if (std::fabs(r) < 1e-12f) continue;
    Vec3 sdir = (e1 * d2.y - e2 * d1.y) / r;
    tan[i0] += sdir;
    tan[i1] += sdir;
    tan[i2] += sdir;
  }
  for (size_t i = 0; i < vertices.size(); ++i) {
    Vec3 n = i < normals.size() ? normals[i] : Vec3(0, 1, 0);
    // Removes the part along the normal, so that the tangent is perpendicular to it.
    Vec3 t = tan[i] - n * glm::dot(n, tan[i]);
    float l = glm::length(t);
    tangents[i] = l > 1e-12f ? Vec4(t / l, 1.0f) : Vec4(1, 0, 0, 1);
  }
  markChanged();
}

}  // namespace gb
