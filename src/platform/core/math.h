#pragma once
// Math helpers over glm. Rotations are quaternions. Euler angles are degrees
// applied Z, then X, then Y (q = qY * qX * qZ) and read back in [0, 360).
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

namespace gb {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat4 = glm::mat4;

// RGBA, components 0..1.
using Color = glm::vec4;

constexpr float kPi = 3.14159265358979323846f;
constexpr float kDeg2Rad = kPi / 180.0f;
constexpr float kRad2Deg = 180.0f / kPi;

Quat quatFromEuler(const Vec3& degrees);
Quat quatFromEuler(float x, float y, float z);
// Degrees, each in [0, 360).
Vec3 eulerFromQuat(const Quat& q);
// An angle in degrees brought into [0, 360).
float wrapDegrees(float a);
Quat angleAxis(float degrees, const Vec3& axis);
// The rotation whose forward (+z) is `forward` and whose up is as close to
// `up` as possible.
Quat lookRotation(const Vec3& forward, const Vec3& up = Vec3(0, 1, 0));
// Spherical interpolation the shorter way.
Quat slerpShortest(const Quat& a, const Quat& b, float t);

inline Vec3 kForward() {
  return {0, 0, 1};
}
inline Vec3 kUp() {
  return {0, 1, 0};
}
inline Vec3 kRight() {
  return {1, 0, 0};
}

// Moves `current` towards `target` by at most `maxDelta`.
float moveTowards(float current, float target, float maxDelta);
float lerpAngle(float a, float b, float t);
// Signed shortest difference b - a in degrees, in (-180, 180].
float deltaAngle(float a, float b);

}  // namespace gb
