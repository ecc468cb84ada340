#pragma once
// A chain of cubic bezier segments: the centre line of a road.
//
// Points are anchors and handles, a0 h h a1 h h a2 ... (3n + 1 points for n
// segments). Roads lie in the y-z plane: z is the race direction, y is up and
// x only places the band across. Sampling walks the chain by arc length and
// always keeps the anchors, so a broken handle (a sharp crest) stays sharp.
#include <string>
#include <vector>

#include "platform/core/math.h"

namespace gb {

struct PathSample {
  Vec3 position{0.0f};
  Vec3 tangent{0, 0, 1};  // unit, along the direction of travel
  float distance = 0;     // arc length from the first sample
  bool anchor = false;    // the sample sits on an anchor
};

class BezierPath {
 public:
  BezierPath() = default;
  // points: 3n + 1 anchors and handles (a single point is a path of no segments).
  explicit BezierPath(std::vector<Vec3> points) : points_(std::move(points)) {}
  // Handles placed automatically through the anchors: each anchor's handles
  // lie along the line between its neighbours, `handleScale` of the distance
  // to the neighbour on that side (end anchors point at their neighbour).
  static BezierPath throughAnchors(const std::vector<Vec3>& anchors, float handleScale = 0.35f);

  // Empty when the point list is valid, else why not (count, non-finite).
  std::string validate() const;
  bool valid() const { return validate().empty(); }

  const std::vector<Vec3>& points() const { return points_; }
  int segmentCount() const;
  int anchorCount() const { return segmentCount() + (points_.empty() ? 0 : 1); }
  Vec3 anchor(int i) const { return points_.at(static_cast<size_t>(3 * i)); }

  // Point and first derivative of segment `seg` at t in [0, 1].
  Vec3 evaluate(int seg, float t) const;
  Vec3 derivative(int seg, float t) const;

  // Samples at most `spacing` apart along the arc (at least one per segment,
  // anchors always included). Tangents are central differences, so the
  // tangent at a sharp anchor is the mean of its two sides. A path of one
  // point gives one sample; an invalid path gives none.
  std::vector<PathSample> sample(float spacing) const;

  // Arc length, measured on a fine polyline.
  float length() const;

 private:
  std::vector<Vec3> points_;
};

}  // namespace gb
