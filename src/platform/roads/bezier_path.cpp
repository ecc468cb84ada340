/*
 * Builds, checks and walks a chain of cubic segments. Points come from the caller or from
 * throughAnchors, which places the handles itself; validate is the gate that sample relies on
 * before it indexes them. Sampling measures each segment with a table of arc length against t,
 * inverts that table to space points evenly, then finds tangents in a second pass over the
 * finished positions.
 */
#include "platform/roads/bezier_path.h"

#include <algorithm>
#include <cmath>

namespace gb {

namespace {

constexpr int kLutSteps = 64;  // polyline steps per segment for arc length
// This cap wins over the requested spacing: at spacing 0.01, a segment longer than 40.96 units
// gets samples farther apart than asked.
constexpr int kMaxSamplesPerSegment = 4096;
constexpr float kMaxCoordinate = 1e5f;
constexpr float kMinSpacing = 0.01f;

bool finite(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

BezierPath BezierPath::throughAnchors(const std::vector<Vec3>& anchors, float handleScale) {
  std::vector<Vec3> pts;
  if (anchors.empty()) return BezierPath(pts);
  size_t n = anchors.size();
  // The early return above guarantees n >= 1, so n - 1 cannot wrap.
  pts.reserve(3 * (n - 1) + 1);
  auto direction = [&](size_t i) {
    Vec3 d;
    if (n < 2) return Vec3(0, 0, 1);
    if (i == 0)
      d = anchors[1] - anchors[0];
    else if (i == n - 1)
      d = anchors[n - 1] - anchors[n - 2];
    else
      d = anchors[i + 1] - anchors[i - 1];
    float l = glm::length(d);
    return l > 1e-9f ? d / l : Vec3(0, 0, 1);
  };
  // Both handles of an inner anchor share one direction, which makes the join smooth. Anchors at z
  // = 0, 10, 30 with scale 0.35 give 0, 3.5, 6.5, 10, 17, 23, 30: seven points for two segments.
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) {
      float back = glm::length(anchors[i] - anchors[i - 1]) * handleScale;
      pts.push_back(anchors[i] - direction(i) * back);
    }
    pts.push_back(anchors[i]);
    if (i + 1 < n) {
      float ahead = glm::length(anchors[i + 1] - anchors[i]) * handleScale;
      pts.push_back(anchors[i] + direction(i) * ahead);
    }
  }
  return BezierPath(std::move(pts));
}

std::string BezierPath::validate() const {
  if (points_.empty()) return "the path has no points";
  if ((points_.size() - 1) % 3 != 0)
    return "the path has " + std::to_string(points_.size()) +
           " points; a chain of cubic segments needs 3n + 1 (anchor, handle, handle, anchor, ...)";
  for (size_t i = 0; i < points_.size(); ++i) {
    // Must precede the range test, since NaN compares false there and would pass.
    if (!finite(points_[i])) return "point " + std::to_string(i) + " is not a finite number";
    // Far beyond any course, where samples and meshes would only grow huge.
    if (glm::any(glm::greaterThan(glm::abs(points_[i]), Vec3(kMaxCoordinate))))
      return "point " + std::to_string(i) + " is farther than 100000 units from the origin";
  }
  return {};
}

int BezierPath::segmentCount() const {
  if (points_.size() < 4 || (points_.size() - 1) % 3 != 0) return 0;
  return static_cast<int>((points_.size() - 1) / 3);
}

Vec3 BezierPath::evaluate(int seg, float t) const {
  // Indexing the segment's last point through at() makes a seg past the end throw; stepping back 3
  // then reaches its first anchor. seg must not be negative.
  const Vec3* p = &points_.at(static_cast<size_t>(3 * seg + 3)) - 3;
  float u = 1 - t;
  return u * u * u * p[0] + 3 * u * u * t * p[1] + 3 * u * t * t * p[2] + t * t * t * p[3];
}

Vec3 BezierPath::derivative(int seg, float t) const {
  const Vec3* p = &points_.at(static_cast<size_t>(3 * seg + 3)) - 3;
  float u = 1 - t;
  return 3 * u * u * (p[1] - p[0]) + 6 * u * t * (p[2] - p[1]) + 3 * t * t * (p[3] - p[2]);
}

float BezierPath::length() const {
  float total = 0;
  for (int s = 0; s < segmentCount(); ++s) {
    Vec3 prev = evaluate(s, 0);
    for (int k = 1; k <= kLutSteps; ++k) {
      Vec3 p = evaluate(s, static_cast<float>(k) / kLutSteps);
      total += glm::length(p - prev);
      prev = p;
    }
  }
  return total;
}

std::vector<PathSample> BezierPath::sample(float spacing) const {
  std::vector<PathSample> out;
  if (!valid()) return out;
  if (!(spacing >= kMinSpacing)) spacing = kMinSpacing;  // also catches NaN
  // A one-point path returns just this sample with its +z tangent, as the tangent pass needs two.
  out.push_back({points_[0], {0, 0, 1}, 0, true});
  int segs = segmentCount();
  for (int s = 0; s < segs; ++s) {
    // Cumulative arc length at kLutSteps + 1 parameter values.
    float lut[kLutSteps + 1];
    lut[0] = 0;
    Vec3 prev = evaluate(s, 0);
    for (int k = 1; k <= kLutSteps; ++k) {
      Vec3 p = evaluate(s, static_cast<float>(k) / kLutSteps);
      lut[k] = lut[k - 1] + glm::length(p - prev);
      prev = p;
    }
    float len = lut[kLutSteps];
    // Clamped before the cast: a path across the whole float range has an
    // infinite length, and converting that to int is undefined.
    double want = std::ceil(static_cast<double>(len) / spacing);
    // Length 10 at spacing 3 wants ceil(3.33) = 4 pieces of 2.5 each. The negated test also sends
    // NaN to the cap, and a zero length still gets one piece.
    int n = !(want < kMaxSamplesPerSegment) ? kMaxSamplesPerSegment
                                            : std::max(1, static_cast<int>(want));
    // Targets only grow with j, so k carries on from the previous sample instead of searching
    // again.
    int k = 0;
    for (int j = 1; j <= n; ++j) {
      Vec3 p;
      if (j == n) {
        // The stored anchor is used as is, so rounding in evaluate cannot move it.
        p = points_[static_cast<size_t>(3 * s + 3)];
      } else {
        float target = len * static_cast<float>(j) / n;
        while (k < kLutSteps - 1 && lut[k + 1] < target) ++k;
        float span = lut[k + 1] - lut[k];
        float f = span > 1e-9f ? (target - lut[k]) / span : 0.0f;
        // Linear interpolation inside one table step: k = 10 and f = 0.5 give t = 10.5 / 64, about
        // 0.164.
        p = evaluate(s, (k + std::clamp(f, 0.0f, 1.0f)) / kLutSteps);
      }
      // Zero-length segments (coincident points) add no sample.
      if (glm::length(p - out.back().position) < 1e-6f) {
        // The dropped anchor passes its flag to the sample already there. Dropping near-duplicates
        // also keeps neighbours apart, which the divisions in the tangent pass depend on.
        if (j == n) out.back().anchor = true;
        continue;
      }
      PathSample ps;
      ps.position = p;
      ps.distance = out.back().distance + glm::length(p - out.back().position);
      ps.anchor = j == n;
      out.push_back(ps);
    }
  }
  // Tangents by central differences (one-sided at the ends).
  size_t m = out.size();
  for (size_t i = 0; i < m && m > 1; ++i) {
    Vec3 a = out[i == 0 ? 0 : i - 1].position;
    Vec3 b = out[i + 1 < m ? i + 1 : m - 1].position;
    Vec3 d = b - a;
    if (i > 0 && i + 1 < m) {
      // Mean of the two unit directions, so that uneven spacing around a
      // sharp anchor does not pull the tangent towards the longer side.
      Vec3 d0 = out[i].position - a, d1 = b - out[i].position;
      d = d0 / glm::length(d0) + d1 / glm::length(d1);
    }
    float l = glm::length(d);
    // Opposite directions at a full reversal cancel to zero, so the previous tangent is reused.
    out[i].tangent = l > 1e-9f ? d / l : (i > 0 ? out[i - 1].tangent : Vec3(0, 0, 1));
  }
  return out;
}

}  // namespace gb
