/*
 * Turns pedal input into motor torque on the wheel colliders. Move checks the setup and the
 * inputs, writes torque from m_CurrentTorque, pushes the body down, and then lets wheel slip
 * adjust m_CurrentTorque, so a slip reading takes effect on the next Move. Until onStart has run
 * m_CurrentTorque is 0 and Move gives no drive. CapSpeed and CurrentSpeed need only the Rigidbody
 * that onCreate looks up.
 */
#include "vehicle/motor_controller.h"

#include <cmath>
#include <string>

#include "platform/core/log.h"

namespace gb {

namespace {
// The index of a name in `names` is the enum value, so 1 and "RearWheelDrive" read the same. A
// fractional number, an unknown name or any other type ends in ctx.fail, which must not return, as
// no value follows it.
template <class E, size_t N>
E readNamedEnum(const Json& j, const char* const (&names)[N], LoadContext& ctx) {
  if (j.is_number_integer()) {
    int64_t v = j.get<int64_t>();
    // Checked before the cast, which would accept any number: three names allow 0 to 2.
    if (v < 0 || v >= static_cast<int64_t>(N))
      ctx.fail("value " + std::to_string(v) + " out of range");
    return static_cast<E>(v);
  }
  if (j.is_string()) {
    for (size_t i = 0; i < N; ++i)
      if (j.get<std::string>() == names[i]) return static_cast<E>(i);
  }
  std::string all;
  for (size_t i = 0; i < N; ++i) all += (i ? ", " : "") + std::string(names[i]);
  ctx.fail("expected one of " + all + ", got " + j.dump());
}

// Both tables must keep the order of their enumerators, because readNamedEnum casts the position.
const char* const kDriveNames[] = {"FrontWheelDrive", "RearWheelDrive", "FourWheelDrive"};
const char* const kSpeedNames[] = {"MPH", "KPH"};
}  // namespace

void FieldIO<CarDriveType>::read(const Json& j, CarDriveType& out, LoadContext& ctx) {
  out = readNamedEnum<CarDriveType>(j, kDriveNames, ctx);
}
void FieldIO<SpeedType>::read(const Json& j, SpeedType& out, LoadContext& ctx) {
  out = readNamedEnum<SpeedType>(j, kSpeedNames, ctx);
}

GB_COMPONENT(MotorController, "MotorController", [](Fields<MotorController>& f) {
  f.add("m_CarDriveType", &MotorController::m_CarDriveType);
  f.add("m_WheelColliders", &MotorController::m_WheelColliders);
  f.add("m_CentreOfMassOffset", &MotorController::m_CentreOfMassOffset);
  f.add("m_TractionControl", &MotorController::m_TractionControl);
  f.add("m_FullTorqueOverAllWheels", &MotorController::m_FullTorqueOverAllWheels);
  f.add("m_Downforce", &MotorController::m_Downforce);
  f.add("m_SpeedType", &MotorController::m_SpeedType);
  f.add("m_Topspeed", &MotorController::m_Topspeed);
  f.add("m_SlipLimit", &MotorController::m_SlipLimit);
  f.add("m_BrakeTorque", &MotorController::m_BrakeTorque);
  f.add("m_ReverseTorque", &MotorController::m_ReverseTorque);
});

// Starts with four empty slots, so a controller without wheel content is reported for slot 0 and
// not for its slot count.
MotorController::MotorController() : m_WheelColliders(4) {}

float MotorController::unitFactor(SpeedType unit) {
  switch (unit) {
    case SpeedType::MPH:
      return kMphPerMetrePerSecond;
    case SpeedType::KPH:
      return kKphPerMetrePerSecond;
  }
  // Reached only by a value outside the enum. CapSpeed divides by the factor, so it returns before
  // asking for such a unit.
  return 0;
}

void MotorController::onCreate() {
  m_Rigidbody = sceneObject().getComponent<Rigidbody>();
}

void MotorController::onStart() {
  if (Rigidbody* rb = m_Rigidbody.get()) rb->setCenterOfMass(m_CentreOfMassOffset);
  // With 2500 full torque and traction control 0.5 the car starts at 1250; with 1 it starts at 0
  // and builds up through AdjustTorque.
  m_CurrentTorque = m_FullTorqueOverAllWheels - m_TractionControl * m_FullTorqueOverAllWheels;
}

bool MotorController::canDrive() {
  std::string problem;
  // The size is tested first because the loop indexes four slots.
  if (m_WheelColliders.size() != 4) {
    problem = "needs 4 wheel slots, has " + std::to_string(m_WheelColliders.size());
  } else {
    for (size_t i = 0; i < 4 && problem.empty(); ++i)
      if (!m_WheelColliders[i]) problem = "wheel slot " + std::to_string(i) + " is empty";
  }
  if (problem.empty() && !m_Rigidbody) problem = "no Rigidbody on its object";
  if (problem.empty()) return true;
  // The flag is not reset, so a different problem that turns up later is not logged either.
  if (!reportedSetup_) {
    reportedSetup_ = true;
    logError(sceneObject().path() + " (MotorController): " + problem + "; the car will not drive");
  }
  return false;
}

std::vector<int> MotorController::drivenWheels() const {
  switch (m_CarDriveType) {
    case CarDriveType::FrontWheelDrive:
      return {0, 1};
    case CarDriveType::RearWheelDrive:
      return {2, 3};
    case CarDriveType::FourWheelDrive:
      return {0, 1, 2, 3};
  }
  return {};
}

// Runs when canDrive has failed, so it accepts any number of slots and skips empty ones.
void MotorController::stopWheels() {
  for (Ref<WheelCollider>& w : m_WheelColliders)
    if (WheelCollider* wc = w.get()) wc->motorTorque = 0;
}

void MotorController::Move(float accel, float footbrake, float handbrake) {
  (void)handbrake;
  if (!canDrive()) {
    stopWheels();
    return;
  }
  // The handbrake drives nothing, yet a non-finite one also stops the drive for this step.
  if (!std::isfinite(accel) || !std::isfinite(footbrake) || !std::isfinite(handbrake)) {
    if (!reportedInput_) {
      reportedInput_ = true;
      logError(sceneObject().path() + " (MotorController): non-finite input (accel " +
               std::to_string(accel) + ", footbrake " + std::to_string(footbrake) + ", handbrake " +
               std::to_string(handbrake) + "); no drive this step");
    }
    stopWheels();
    return;
  }
  ApplyDrive(accel, footbrake);
  AddDownForce();
  TractionControl();
}

void MotorController::ApplyDrive(float accel, float footbrake) {
  if (!canDrive()) return;
  // The torque is shared evenly: with 2000 available and accel 0.5, two driven wheels get 500 each
  // and four get 250 each. A negative accel gives the same shares in reverse.
  switch (m_CarDriveType) {
    case CarDriveType::FrontWheelDrive:
      m_WheelColliders[1]->motorTorque = m_WheelColliders[0]->motorTorque =
          accel * (m_CurrentTorque * 0.5f);
      break;
    case CarDriveType::RearWheelDrive:
      m_WheelColliders[3]->motorTorque = m_WheelColliders[2]->motorTorque =
          accel * (m_CurrentTorque * 0.5f);
      break;
    case CarDriveType::FourWheelDrive:
      for (int i = 0; i < 4; ++i)
        m_WheelColliders[i]->motorTorque = accel * (m_CurrentTorque * 0.25f);
      break;
  }
  // Must follow the switch: any footbrake above 0 cancels the torque just written.
  for (int i = 0; i < 4; ++i)
    if (footbrake > 0) m_WheelColliders[i]->motorTorque = 0;
}

void MotorController::AddDownForce() {
  Rigidbody* rb = m_Rigidbody.get();
  if (!rb) return;
  Vec3 up = glm::normalize(transform().up());
  // Pushes along the body's own down axis, not the world's. At 20 m/s and m_Downforce 100 the
  // force is 2000; at rest it is 0.
  rb->addForce(-up * m_Downforce * glm::length(rb->velocity()), ForceMode::Force);
}

void MotorController::TractionControl() {
  if (!canDrive()) return;
  // Each driven wheel adjusts the one shared torque, so four-wheel drive can change it four times
  // in a step.
  for (int i : drivenWheels()) {
    // An airborne wheel reads an empty hit (no slip), as the wheel reports it.
    WheelHit hit;
    m_WheelColliders[i]->getGroundHit(hit);
    AdjustTorque(hit.forwardSlip);
  }
}

void MotorController::AdjustTorque(float forwardSlip) {
  // Traction control 0.5 moves the torque by 5 per wheel reading; 0 leaves it where it is.
  float a = m_TractionControl * 10;
  // Once the torque has dropped below 0 the other branch raises it again, even while the wheel
  // still slips.
  if (forwardSlip >= m_SlipLimit && m_CurrentTorque >= 0) {
    m_CurrentTorque -= a;
  } else {
    m_CurrentTorque += a;
    if (m_CurrentTorque > m_FullTorqueOverAllWheels) m_CurrentTorque = m_FullTorqueOverAllWheels;
  }
}

void MotorController::CapSpeed() {
  Rigidbody* rb = m_Rigidbody.get();
  if (!rb) return;
  Vec3 v = rb->velocity();
  float s = glm::length(v);
  float k = 0;
  switch (m_SpeedType) {
    case SpeedType::MPH:
    case SpeedType::KPH:
      k = unitFactor(m_SpeedType);
      break;
    default:
      return;
  }
  // Speeds are compared in m_SpeedType units, but the velocity is set in metres per second: at 40
  // m/s with a 120 KPH cap, 144 exceeds 120 and the speed becomes 33.3 m/s in the same direction.
  // The s > 0 test keeps a zero vector out of normalize.
  if (s > 0 && m_Topspeed < s * k) rb->setVelocity(glm::normalize(v) * (m_Topspeed / k));
}

float MotorController::CurrentSpeed() const {
  Rigidbody* rb = m_Rigidbody.get();
  return rb ? glm::length(rb->velocity()) * kMphPerMetrePerSecond : 0;
}

}  // namespace gb
