/*
 * Turns a polyline into a flat ribbon of triangles that faces a given eye point. Edits go into the
 * positions list, and access by index throws when outside it. buildRibbon() works from that list
 * in stages: it drops repeated points, finds a direction and a sideways vector per segment, joins
 * segments with mitres or round fans, and adds optional round caps. Vertices, colours and indices
 * are appended to the caller's vectors through one small writer.
 */
#include "platform/render/line_renderer.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace gb {

// Growing repeats the last point, or the origin when the list is empty; shrinking cuts from the
// end, and a negative count acts as 0.
void LineRenderer::setPositionCount(int n) {
  if (n < 0) n = 0;
  Vec3 fill = positions.empty() ? Vec3(0.0f) : positions.back();
  positions.resize(static_cast<size_t>(n), fill);
}

void LineRenderer::setPosition(int index, const Vec3& p) {
  if (index < 0 || index >= positionCount())
    throw std::out_of_range("LineRenderer::setPosition: index " + std::to_string(index) +
                            " outside 0.." + std::to_string(positionCount() - 1));
  positions[static_cast<size_t>(index)] = p;
}

Vec3 LineRenderer::getPosition(int index) const {
  if (index < 0 || index >= positionCount())
    throw std::out_of_range("LineRenderer::getPosition: index " + std::to_string(index) +
                            " outside 0.." + std::to_string(positionCount() - 1));
  return positions[static_cast<size_t>(index)];
}

bool LineRenderer::worldBounds(Bounds& out) const {
  if (positions.size() < 2) return false;
  out = {positions[0], Vec3(0.0f)};
  for (const Vec3& p : positions) out.encapsulate(p);
  float w = std::max(startWidth, endWidth) * 0.5f;
  out.extents += Vec3(w);
  return true;
}

namespace {

// Perpendicular to `d` within the plane facing `view`; never zero.
Vec3 sideOf(const Vec3& d, const Vec3& view) {
  Vec3 s = glm::cross(d, view);
  // A segment pointing straight at the eye gives a zero cross product, so the y axis stands in,
  // and the x axis when the segment itself runs along y.
  if (glm::length(s) < 1e-6f) s = glm::cross(d, Vec3(0, 1, 0));
  if (glm::length(s) < 1e-6f) s = glm::cross(d, Vec3(1, 0, 0));
  return glm::normalize(s);
}

struct Out {
  std::vector<Vec3>& v;
  std::vector<Color>& c;
  std::vector<uint32_t>& t;
  uint32_t add(const Vec3& p, const Color& col) {
    v.push_back(p);
    c.push_back(col);
    // Counts from the start of the whole vector, so a ribbon appended after others still refers to
    // its own vertices.
    return static_cast<uint32_t>(v.size() - 1);
  }
  void tri(uint32_t a, uint32_t b, uint32_t d) { t.insert(t.end(), {a, b, d}); }
};

// A fan around `centre` from direction `a` turning about `axis` by `angle`.
void fan(Out& o, const Vec3& centre, const Vec3& a, const Vec3& axis, float angle, float radius,
         const Color& col, int steps) {
  // Adds steps + 2 vertices and steps triangles: 3 steps give 5 and 3.
  uint32_t c = o.add(centre, col);
  uint32_t prev = o.add(centre + a * radius, col);
  for (int k = 1; k <= steps; ++k) {
    Quat q = glm::angleAxis(angle * k / steps, axis);
    uint32_t cur = o.add(centre + (q * a) * radius, col);
    o.tri(c, prev, cur);
    prev = cur;
  }
}

}  // namespace

void LineRenderer::buildRibbon(const Vec3& eye, std::vector<Vec3>& verts,
                               std::vector<Color>& colors, std::vector<uint32_t>& tris) const {
  // Drop repeated points: they have no direction.
  std::vector<Vec3> pts;
  pts.reserve(positions.size());
  for (const Vec3& p : positions)
    if (pts.empty() || glm::length(p - pts.back()) > 1e-6f) pts.push_back(p);
  if (pts.size() < 2) return;
  size_t n = pts.size();

  // Width and colour follow distance, not point number: with points at 0, 1 and 4 the middle one
  // is a quarter of the way.
  std::vector<float> along(n, 0.0f);
  for (size_t i = 1; i < n; ++i) along[i] = along[i - 1] + glm::length(pts[i] - pts[i - 1]);
  float total = along.back();
  auto widthAt = [&](size_t i) {
    return glm::mix(startWidth, endWidth, total > 0 ? along[i] / total : 0.0f) * 0.5f;
  };
  auto colorAt = [&](size_t i) {
    return glm::mix(startColor, endColor, total > 0 ? along[i] / total : 0.0f);
  };
  std::vector<Vec3> dir(n - 1), side(n - 1);
  for (size_t k = 0; k + 1 < n; ++k) {
    dir[k] = glm::normalize(pts[k + 1] - pts[k]);
    Vec3 view = eye - (pts[k] + pts[k + 1]) * 0.5f;
    side[k] = sideOf(dir[k], glm::length(view) > 1e-6f ? glm::normalize(view) : Vec3(0, 0, -1));
  }
  Out o{verts, colors, tris};
  const bool round = numCornerVertices > 0;

  // One offset per point: mitred at inner points unless corners are rounded,
  // in which case each segment keeps its own square ends and a fan fills the gap.
  uint32_t prevL = 0, prevR = 0;
  for (size_t i = 0; i < n; ++i) {
    float w = widthAt(i);
    Color col = colorAt(i);
    if (i == 0 || i == n - 1 || round) {
      // End of a segment (and start of the next one when corners are round).
      if (i > 0) {
        Vec3 s = side[i - 1] * w;
        uint32_t l = o.add(pts[i] + s, col), r = o.add(pts[i] - s, col);
        o.tri(prevL, l, r);
        o.tri(prevL, r, prevR);
      }
      if (i + 1 < n) {
        Vec3 s = side[i] * w;
        prevL = o.add(pts[i] + s, col);
        prevR = o.add(pts[i] - s, col);
      }
      if (round && i > 0 && i + 1 < n) {
        // side and dir are perpendicular unit vectors, so the axis has length. atan2 gives the
        // signed turn between the two sides; one fan fills the open outside of the bend and the
        // other overlaps the ribbon on the inside.
        Vec3 axis = glm::normalize(glm::cross(side[i - 1], dir[i - 1]));
        float angle = std::atan2(glm::dot(glm::cross(side[i - 1], side[i]), axis),
                                 glm::dot(side[i - 1], side[i]));
        fan(o, pts[i], side[i - 1], axis, angle, w, col, numCornerVertices + 1);
        fan(o, pts[i], -side[i - 1], axis, angle, w, col, numCornerVertices + 1);
      }
    } else {
      // The sides cancel out when the line doubles back, leaving no mitre direction. Otherwise w
      // is divided by the cosine of half the bend: a 90 degree corner gives 0.707 and an offset of
      // 1.41 w, which keeps the strip's width.
      Vec3 m = side[i - 1] + side[i];
      m = glm::length(m) > 1e-4f ? glm::normalize(m) : side[i];
      float cosHalf = std::max(glm::dot(m, side[i]), 0.25f);  // limits spikes to 4x
      Vec3 s = m * (w / cosHalf);
      uint32_t l = o.add(pts[i] + s, col), r = o.add(pts[i] - s, col);
      o.tri(prevL, l, r);
      o.tri(prevL, r, prevR);
      prevL = l;
      prevR = r;
    }
  }
  if (numCapVertices > 0) {
    int steps = numCapVertices + 1;
    // A quarter turn of side about the axis tells which way the half circle would bulge; the sign
    // is picked so that the start bulges against dir and the end along it.
    Vec3 axis0 = glm::normalize(glm::cross(side[0], dir[0]));
    // Half turns from +side round the back of the start and the front of the end.
    Vec3 s0 =
        glm::dot(glm::angleAxis(kPi * 0.5f, axis0) * side[0], dir[0]) < 0 ? side[0] : -side[0];
    fan(o, pts[0], s0, axis0, kPi, widthAt(0), colorAt(0), steps);
    Vec3 axis1 = glm::normalize(glm::cross(side[n - 2], dir[n - 2]));
    Vec3 s1 = glm::dot(glm::angleAxis(kPi * 0.5f, axis1) * side[n - 2], dir[n - 2]) > 0
                  ? side[n - 2]
                  : -side[n - 2];
    fan(o, pts[n - 1], s1, axis1, kPi, widthAt(n - 1), colorAt(n - 1), steps);
  }
}

}  // namespace gb
