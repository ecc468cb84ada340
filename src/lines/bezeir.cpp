/*
 * Evaluates a curve as a sum of control points, each weighted by a binomial coefficient and powers
 * of 1 - t and t. draw_bezier_curves advances t and calls bezier_interpolation_func for each
 * position, which gets one coefficient per control point from calc_combination_number.
 */
#include "lines/bezeir.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace gb {

uint64_t Bezeir::calc_combination_number(int32_t n, int32_t k) {
  if (n < 0)
    throw std::out_of_range("calc_combination_number: n is negative (" + std::to_string(n) + ")");
  std::vector<uint64_t> row(static_cast<size_t>(n) + 1, 0);
  // Entry 0 is 1 in every row, C(0, 0) included.
  row[0] = 1;
  for (int32_t i = 1; i <= n; ++i) {
    row[static_cast<size_t>(i)] = 1;
    // Runs downwards so row[j - 1] still holds the previous row's value when added. For i = 3, {1,
    // 2, 1, 1} becomes {1, 3, 3, 1}.
    for (int32_t j = i - 1; j >= 1; --j)
      row[static_cast<size_t>(j)] += row[static_cast<size_t>(j - 1)];
    row[0] = 1;
  }
  if (k < 0 || k > n)
    throw std::out_of_range("calc_combination_number: k = " + std::to_string(k) +
                            " is outside 0.." + std::to_string(n));
  return row[static_cast<size_t>(k)];
}

Vec3 Bezeir::bezier_interpolation_func(float t, const std::vector<Vec3>& points, int32_t count) {
  if (count < 0 || static_cast<size_t>(count) > points.size())
    throw std::out_of_range("bezier_interpolation_func: count " + std::to_string(count) +
                            " is outside 0.." + std::to_string(points.size()));
  float x = 0, z = 0;
  int32_t d = count - 1;
  for (int32_t i = 0; i <= d; ++i) {
    // Single-precision powers, so 0^0 is 1 and the ends are exact.
    float c = static_cast<float>(calc_combination_number(d, i));
    float a = powf(1.0f - t, static_cast<float>(d - i));
    float b = powf(t, static_cast<float>(i));
    const Vec3& p = points[static_cast<size_t>(i)];
    x += p.x * c * a * b;
    z += p.z * c * a * b;
  }
  return {x, 0.5f, z};
}

std::vector<Vec3> Bezeir::draw_bezier_curves(const std::vector<Vec3>& points, int32_t count,
                                             float step) {
  std::vector<Vec3> out;
  float t = 0;
  for (;;) {
    out.push_back(bezier_interpolation_func(t, points, count));
    if (count < 2) break;
    float next = t + step;
    if (!(next > t)) break;  // the step cannot advance t
    t = next;
    // Tested after the advance, so t = 1 is kept if reached exactly: step 0.5 gives 0, 0.5 and 1,
    // while step 0.4 ends at 0.8.
    if (!(t <= 1.0f)) break;
  }
  return out;
}

}  // namespace gb
