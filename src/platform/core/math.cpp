/*
 * Converts Euler angles, axes and directions to quaternions and back, and steps or blends plain
 * numbers and angles. eulerFromQuat takes apart the exact Y, X, Z product that quatFromEuler
 * builds, so the two must change together.
 */
#include "platform/core/math.h"

#include <cmath>

namespace gb {

Quat angleAxis(float degrees, const Vec3& axis) {
  return glm::angleAxis(degrees * kDeg2Rad, glm::normalize(axis));
}

Quat quatFromEuler(float x, float y, float z) {
  return angleAxis(y, {0, 1, 0}) * angleAxis(x, {1, 0, 0}) * angleAxis(z, {0, 0, 1});
}
Quat quatFromEuler(const Vec3& d) { return quatFromEuler(d.x, d.y, d.z); }

float wrapDegrees(float a) {
  float r = std::fmod(a, 360.0f);
  if (r < 0) r += 360.0f;
  // fmod of a tiny negative number plus 360 can round to exactly 360.
  if (r >= 360.0f) r = 0.0f;
  return r;
}

Vec3 eulerFromQuat(const Quat& qIn) {
  Quat q = glm::normalize(qIn);
  glm::mat3 m = glm::mat3_cast(q);  // column-major: m[col][row]
  // R = Ry * Rx * Rz; with r(row, col): r(1,2) = -sin x.
  auto r = [&](int row, int col) { return m[col][row]; };
  float sx = -r(1, 2);
  // Rounding can push sx slightly past 1, where asin would return NaN.
  sx = std::fmax(-1.0f, std::fmin(1.0f, sx));
  float x = std::asin(sx);
  float y, z;
  if (std::fabs(sx) < 0.99999f) {
    y = std::atan2(r(0, 2), r(2, 2));
    z = std::atan2(r(1, 0), r(1, 1));
  } else {
    // Gimbal lock: put all of the yaw into y.
    z = 0.0f;
    // Here y and z turn about the same axis; with z at 0, the first column is (cos y, 0, -sin y).
    y = std::atan2(-r(2, 0), r(0, 0));
  }
  return {wrapDegrees(x * kRad2Deg), wrapDegrees(y * kRad2Deg), wrapDegrees(z * kRad2Deg)};
}

Quat lookRotation(const Vec3& forwardIn, const Vec3& upIn) {
  if (glm::length(forwardIn) < 1e-6f) return Quat(1, 0, 0, 0);
  Vec3 f = glm::normalize(forwardIn);
  Vec3 r = glm::cross(upIn, f);
  // When up is parallel to forward their cross product vanishes; for forward (0, 1, 0) this
  // substitute gives right (1, 0, 0).
  if (glm::length(r) < 1e-6f) r = glm::cross(Vec3(0, 0, -1), f);
  if (glm::length(r) < 1e-6f) r = Vec3(1, 0, 0);
  r = glm::normalize(r);
  Vec3 u = glm::cross(f, r);
  glm::mat3 m(r, u, f);
  return glm::normalize(glm::quat_cast(m));
}

Quat slerpShortest(const Quat& a, const Quat& bIn, float t) {
  // q and -q are the same rotation; flipping one avoids the long arc.
  Quat b = glm::dot(a, bIn) < 0 ? -bIn : bIn;
  return glm::normalize(glm::slerp(a, b, t));
}

float moveTowards(float current, float target, float maxDelta) {
  if (std::fabs(target - current) <= maxDelta) return target;
  return current + (target > current ? maxDelta : -maxDelta);
}

float deltaAngle(float a, float b) {
  float d = std::fmod(b - a, 360.0f);
  if (d > 180.0f) d -= 360.0f;
  // From 350 to 10, d goes from -340 to 20; exactly -180 becomes 180.
  if (d <= -180.0f) d += 360.0f;
  return d;
}

// The result is not wrapped: halfway from 350 to 10 is 360.
float lerpAngle(float a, float b, float t) { return a + deltaAngle(a, b) * t; }

}  // namespace gb
