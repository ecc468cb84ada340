// The fixed step of the racer, the start of its run and the gravity its press
// gives it. A racer has no drive: only the start impulse, gravity, the slopes
// and boost zones move it.
#include <algorithm>

#include "platform/core/engine.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigidbody.h"
#include "skater/charactor.h"
#include "skater/gravity_controller.h"

namespace gb {

namespace {
// The player's pressed gravity multiplier (AI racers use multAcceleration).
constexpr float kPlayerPressMult = 3.5f;
// Past the line a racer brakes this hard (units/s each second) along the
// course: it rests within about a second instead of rolling up the
// run-out, so the result follows the finish without a wait.
constexpr float kFinishBrake = 24.0f;
}  // namespace

void Charactor::onFixedUpdate() {
  // One ray for the touchdown probe and the alignment: same origin,
  // direction and layer, the nearest hit decides both.
  RaycastHit ground;
  float reach = m_useRaycast ? std::max(m_rayDistance, kLandProbe) : kLandProbe;
  bool hit = engine().service<PhysicsWorld>().raycast(transform().position(), Vec3(0, -1, 0),
                                                      ground, reach, groundMask());
  groundSteps_ = hit && ground.distance <= kLandProbe ? groundSteps_ + 1 : 0;
  if (m_rigidbody) preStepVelocity_ = m_rigidbody->velocity();
  AlignToSurface(hit && ground.distance <= m_rayDistance ? &ground : nullptr);
  if (!isCanMove) return;
  isLock_z = IsJudge();
  TurnDirection();
  ProcessForce();
  FixFwdDirection();
  // Before the physics step moves the body: comparisons with prevPosition
  // measure the movement of the latest step.
  prevPosition = transform().position();
}

void Charactor::StartSlip() {
  settledSinceRelease_ = m_onSurface || groundSteps_ > 0;
  isCanMove = true;
  SetStatus(CharactorStatus::GO_UP);
  AddInitSpeed();
  m_rigidbody->useGravity = true;
}

void Charactor::AddInitSpeed() {
  m_rigidbody->addForce(m_InitFwdForce * transform().forward(), ForceMode::Impulse);
}

void Charactor::ProcessForce() {
  float m;
  if (!isPress) {
    curr_mult_acceleration = 1;
    m = 1;
  } else if (isAI) {
    m = engine().random().range(multAcceleration, multAcceleration * 1.1f);
  } else {
    // Latched for the whole press: the first pressed step sets it.
    if (curr_mult_acceleration == 1) curr_mult_acceleration = kPlayerPressMult;
    m = curr_mult_acceleration;
  }
  GravityControlHelper::SetGravity(sceneObject(), engine().service<PhysicsWorld>().gravity() * m);
  // Past the end line the racer is held pressed until it rests.
  if (!isReachEnd) return;
  IsPress(true);
  if (!m_rigidbody) return;
  float along = m_rigidbody->velocity().z;
  float slower = std::min(std::max(along, 0.0f), kFinishBrake * engine().time().fixedDeltaTime);
  if (slower > 0) m_rigidbody->addForce(Vec3(0, 0, -slower), ForceMode::VelocityChange);
}

}  // namespace gb
