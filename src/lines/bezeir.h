#pragma once
// Bezier curves of any degree from their control points (Bernstein form).
// Curve points lie in the horizontal plane at height 0.5: the control
// points' y is ignored.
#include <cstdint>
#include <vector>

#include "platform/core/math.h"

namespace gb {

class Bezeir {
 public:
  Bezeir() = delete;

  // The points at t = 0, step, 2 step, ... while the accumulated t stays <= 1.
  // One point when count < 2. A step that cannot advance t (zero, negative,
  // NaN, or too small to change it) ends the list instead of looping forever.
  static std::vector<Vec3> draw_bezier_curves(const std::vector<Vec3>& points, int32_t count,
                                              float step);
  // The curve of the first `count` points at t; (0, 0.5, 0) when count is 0.
  // Throws std::out_of_range when count exceeds the points.
  static Vec3 bezier_interpolation_func(float t, const std::vector<Vec3>& points, int32_t count);
  // C(n, k) from row n of Pascal's triangle (64-bit, wrapping like the
  // unsigned arithmetic it is). Throws std::out_of_range when k is not in 0..n.
  static uint64_t calc_combination_number(int32_t n, int32_t k);
};

}  // namespace gb
