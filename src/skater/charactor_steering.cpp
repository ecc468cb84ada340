// Attitude and facing of the racer: set on transforms, never by torques (the
// body's rotations are frozen). Runs inside the fixed step.
#include <cmath>

#include "foundation/extensions.h"
#include "platform/core/engine.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigidbody.h"
#include "skater/charactor.h"

namespace gb {

namespace {

// Frozen: X position and every rotation; with kLockZ also Z position.
constexpr int kFree = RigidbodyConstraints::FreezePositionX | RigidbodyConstraints::FreezeRotation;
constexpr int kLockZ = kFree | RigidbodyConstraints::FreezePositionZ;
static_assert(kFree == 114 && kLockZ == 122);

constexpr float kTurnSeconds = 0.5f;
// Euler angles read back from a quaternion are not exact (a half turn reads
// 180.000015), so "already facing that way" is a compare within this many
// degrees; a turn tween always ends far closer than this.
constexpr float kFacingToleranceDeg = 0.01f;

struct Facing {
  Vec3 rider;  // rider model local Euler angles
  Vec3 board;  // board model local Euler angles
  float riderX;
};
constexpr Facing kFacingForward{{0, 0, 0}, {-90, 0, 0}, -0.076f};
constexpr Facing kFacingBackward{{0, 180, 0}, {-90, 180, 0}, 0.08f};

// The shortest rotation that turns direction `from` onto direction `to`.
Quat fromToRotation(const Vec3& from, const Vec3& to) {
  Vec3 a = glm::normalize(from), b = glm::normalize(to);
  float d = glm::dot(a, b);
  if (d >= 1.0f - 1e-7f) return Quat(1, 0, 0, 0);
  if (d <= -1.0f + 1e-7f) {
    // Opposite: half a turn about any axis square to `a`.
    Vec3 axis = glm::cross(Vec3(1, 0, 0), a);
    if (glm::dot(axis, axis) < 1e-6f) axis = glm::cross(Vec3(0, 1, 0), a);
    return glm::angleAxis(kPi, glm::normalize(axis));
  }
  Vec3 c = glm::cross(a, b);
  return glm::normalize(Quat(1.0f + d, c.x, c.y, c.z));
}

// Normalised linear interpolation the shorter way, t not clamped.
Quat nlerpUnclamped(const Quat& a, Quat b, float t) {
  if (glm::dot(a, b) < 0) b = -b;
  Quat q(a.w + (b.w - a.w) * t, a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t,
         a.z + (b.z - a.z) * t);
  return glm::normalize(q);
}

bool outside(float angle, float min, float max) {
  return angle < min || angle > max;
}

float nearerBound(float angle, float min, float max) {
  return std::fabs(deltaAngle(angle, min)) < std::fabs(deltaAngle(angle, max)) ? min : max;
}

}  // namespace

void Charactor::AlignToSurface() {
  RaycastHit hit;
  bool hitGround =
      m_useRaycast && engine().service<PhysicsWorld>().raycast(
                          transform().position(), Vec3(0, -1, 0), hit, m_rayDistance, groundMask());
  AlignToSurface(hitGround ? &hit : nullptr);
}

void Charactor::AlignToSurface(const RaycastHit* ground) {
  Vec3 n;
  if (m_useRaycast) {
    if (!ground || isLock_z) {
      isRaycast = false;
      return;
    }
    isRaycast = true;
    n = ground->normal;
  } else {
    if (!m_onSurface) return;
    n = m_surfaceNormal;
  }
  Transform& t = transform();
  Quat q = fromToRotation(t.up(), n) * t.rotation();
  Vec3 e = eulerFromQuat(q);
  Quat target = quatFromEuler(e.x, 0, e.z);
  t.setLocalRotation(
      nlerpUnclamped(t.localRotation(), target, m_alignSpeed * engine().time().fixedDeltaTime));
}

bool Charactor::IsJudge() {
  Vec3 pos = transform().position();
  for (auto it = hill_points.begin(); it != hill_points.end(); ++it) {
    if ((*it)->transform().position().z < pos.z) {
      check_point = *it;
      hill_points.erase(it);
      break;
    }
  }
  if (!check_point) return false;
  Vec3 c = check_point->transform().position();
  if (pos.z <= c.z && pos.y >= c.y) {
    Vec3 v = m_rigidbody->velocity();
    m_rigidbody->setVelocity({v.x, v.y, 0});
    m_rigidbody->constraints = kLockZ;
    return true;
  }
  m_rigidbody->constraints = kFree;
  return false;
}

void Charactor::TurnDirection() {
  Vec3 pos = transform().position();
  const Facing* wanted = nullptr;
  if (!isFinishTurn) {
    if (pos.z > prevPosition.z) {
      wanted = &kFacingForward;
    } else if (pos.z < prevPosition.z) {
      wanted = &kFacingBackward;
    } else if (pos.y > prevPosition.y) {
      wanted = &kFacingBackward;  // rising straight up under the Z lock
    } else if (pos.y < prevPosition.y) {
      wanted = &kFacingForward;
    }
  }
  if (!wanted) return;
  Transform& rider = playerModel->transform();
  if (std::fabs(deltaAngle(rider.localEulerAngles().y, wanted->rider.y)) <= kFacingToleranceDeg)
    return;

  isFinishTurn = true;
  maxVelocityMagnitude = 0;
  Delay(this, kTurnSeconds, [this] { isFinishTurn = false; });
  Transform& board = skateboardModel->transform();
  tweenList.push_back(Tweens::localRotateTo(rider, wanted->rider, kTurnSeconds));
  tweenList.push_back(Tweens::localRotateTo(board, wanted->board, kTurnSeconds));
  tweenList.push_back(Tweens::localMoveX(rider, wanted->riderX, kTurnSeconds));
}

void Charactor::FixFwdDirection() {
  Transform& t = transform();
  Vec3 d = t.position() - prevPosition;
  if (!(d.y < 0 && d.z > 0.00001f && !isLock_z && !m_onSurface && !isRaycast)) return;
  float p = eulerFromQuat(lookRotation(d)).x;
  p = ClampAngle(p, -maxAngle, maxAngle);
  t.setLocalRotation(nlerpUnclamped(t.localRotation(), quatFromEuler(p, 0, 0),
                                    angleSpeed * engine().time().fixedDeltaTime));
}

float Charactor::ClampAngle(float angle, float min, float max) {
  if (min < 0 && max > 0 && outside(angle, min, max)) {
    angle -= 360;
    if (outside(angle, min, max)) return nearerBound(angle, min, max);
  } else if (min > 0 && outside(angle, min, max)) {
    angle += 360;
    if (outside(angle, min, max)) return nearerBound(angle, min, max);
  }
  return angle < min ? min : (angle > max ? max : angle);
}

}  // namespace gb
