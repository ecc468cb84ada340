// The motor controller on a real car: drive split, traction control, speed
// cap, down-force, content fields and bad set-ups.
#include <limits>

#include "vehicle/car_fixture.h"

namespace gb::testing {
namespace {

// Checks MotorController on a car simulated by real physics. Each test builds a car and sets the
// motor's fields; what onStart reads, such as the traction share or the centre-of-mass offset, has
// to be in place before the first step. Some tests then call the motor with no step in between, so
// contacts and velocity stay put and exact values can be expected. Others alternate Move, CapSpeed
// and one step, as in a drive, and check where the car ends up.
class MotorTest : public CarTest {};

// onStart takes the traction share off the full torque: 2500 - 1 * 2500 = 0, so the fields are set
// before settle() runs the first frame. From there the torque comes back through Move, as long as
// the driven wheels stay under the slip limit.
TEST_F(MotorTest, StartLeavesTheTractionShareAndEachGrippingWheelWinsItBack) {
  ground();
  makeCar();
  motor->m_CarDriveType = CarDriveType::FrontWheelDrive;
  motor->m_FullTorqueOverAllWheels = 2500;
  motor->m_TractionControl = 1;
  motor->m_SlipLimit = 0.3f;
  settle();  // onStart runs in the first frame; the car comes to rest
  EXPECT_EQ(motor->m_CurrentTorque, 0);
  for (WheelCollider* w : wheels) EXPECT_TRUE(w->isGrounded());

  // Without steps in between the wheels keep their resting (slip-free)
  // contact, so every Move adds 10 for each of the two driven wheels.
  for (int i = 1; i <= 5; ++i) {
    motor->Move(0, 0, 0);
    EXPECT_EQ(motor->m_CurrentTorque, 20.0f * i);
  }
  // 100 is already won back, so 120 more calls reach 2500; the remaining 80 show that the value
  // stops there.
  for (int i = 0; i < 200; ++i) motor->Move(0, 0, 0);
  EXPECT_EQ(motor->m_CurrentTorque, 2500);  // never above the full torque
}

TEST_F(MotorTest, DriveTypeChoosesTheWheelsAndTheFootBrakeCutsThemAll) {
  ground();
  makeCar();
  settle();
  struct Case {
    const char* what;
    CarDriveType type;
    float footbrake;
    float expected[4];
  };
  const Case cases[] = {
      {"front", CarDriveType::FrontWheelDrive, 0, {200, 200, 0, 0}},
      {"rear", CarDriveType::RearWheelDrive, 0, {0, 0, 200, 200}},
      {"four", CarDriveType::FourWheelDrive, 0, {100, 100, 100, 100}},
      {"four, foot brake", CarDriveType::FourWheelDrive, 0.5f, {0, 0, 0, 0}},
      {"rear, foot brake", CarDriveType::RearWheelDrive, 1, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A torque left from the case before would hide which wheels this Move drives: after the front
    // case wheels 0 and 1 still hold 200.
    for (WheelCollider* w : wheels) w->motorTorque = 0;
    motor->m_CarDriveType = c.type;
    // Move also adjusts this value for slip, so each case starts from 400 again: 400 / 2 = 200 for
    // two driven wheels, 400 / 4 = 100 for four.
    motor->m_CurrentTorque = 400;
    motor->Move(1, c.footbrake, 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(motorTorque(i), c.expected[i]) << "wheel " << i;
    for (WheelCollider* w : wheels) EXPECT_EQ(w->brakeTorque, 0);  // never set
  }
}

// No step runs here, so onStart cannot overwrite the torque. It goes down only when the slip is at
// or over the limit and the torque is not negative; otherwise it goes up, no higher than the full
// torque.
TEST_F(MotorTest, AdjustTorqueStepsByTheTractionShare) {
  ground();
  makeCar();
  motor->m_FullTorqueOverAllWheels = 2500;
  motor->m_TractionControl = 0.5f;  // steps of 5
  motor->m_SlipLimit = 0.3f;
  struct Case {
    const char* what;
    float torque, slip, expected;
  };
  // One step is 10 * 0.5 = 5. In the last row 2498 + 5 = 2503 is cut to 2500. The rows at 0 and
  // -50 show that a spinning wheel takes the torque just below zero and then back up.
  const Case cases[] = {
      {"slipping lowers", 100, 0.5f, 95},
      {"at the limit counts as slipping", 100, 0.3f, 95},
      {"slipping at zero still lowers, below zero", 0, 2, -5},
      {"slipping while negative raises instead", -50, 2, -45},
      {"gripping raises", 100, 0.1f, 105},
      {"braking slip grips", 100, -3, 105},
      {"raising stops at the full torque", 2498, 0, 2500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    motor->m_CurrentTorque = c.torque;
    motor->AdjustTorque(c.slip);
    EXPECT_FLOAT_EQ(motor->m_CurrentTorque, c.expected);
  }
}

TEST_F(MotorTest, CapSpeedHoldsTheTopSpeedInItsUnit) {
  makeCar();
  body().useGravity = false;
  // The fixture freezes movement along x, which would spoil the cases whose velocity points that
  // way. With no gravity and no ground, nothing else alters the speed.
  body().constraints = RigidbodyConstraints::None;
  settle(1);
  struct Case {
    const char* what;
    SpeedType unit;
    float top;
    Vec3 velocity, expected;
  };
  const float mph = MotorController::kMphPerMetrePerSecond;
  // The cap scales the whole vector: (0, -30, 40) is 50 m/s and the limit 10 m/s, so each part is
  // multiplied by 10 / 50 = 0.2.
  const Case cases[] = {
      {"km/h: 36 is 10 m/s", SpeedType::KPH, 36, {20, 0, 0}, {10, 0, 0}},
      {"km/h: keeps the direction", SpeedType::KPH, 36, {0, -30, 40}, {0, -6, 8}},
      {"mph", SpeedType::MPH, 10 * mph, {0, 0, 25}, {0, 0, 10}},
      {"under the cap: untouched", SpeedType::KPH, 200, {3, 4, 0}, {3, 4, 0}},
      {"an unknown unit caps nothing", static_cast<SpeedType>(7), 1, {20, 0, 0}, {20, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    motor->m_SpeedType = c.unit;
    motor->m_Topspeed = c.top;
    body().setVelocity(c.velocity);
    motor->CapSpeed();
    Vec3 v = body().velocity();
    EXPECT_NEAR(v.x, c.expected.x, 1e-4f);
    EXPECT_NEAR(v.y, c.expected.y, 1e-4f);
    EXPECT_NEAR(v.z, c.expected.z, 1e-4f);
  }
  // Speed readings: always miles per hour; the top speed as set.
  motor->m_SpeedType = SpeedType::KPH;
  // 10 m/s * 2.2369363 = 22.369363, although the unit is set to km/h.
  body().setVelocity({0, 0, 10});
  EXPECT_NEAR(motor->CurrentSpeed(), 22.369363f, 1e-4f);
  EXPECT_EQ(motor->MaxSpeed(), motor->m_Topspeed);
  motor->Revs(1234);
  EXPECT_EQ(motor->Revs(), 1234);
}

TEST_F(MotorTest, DownForcePressesAlongTheBodysDownInProportionToSpeed) {
  makeCar();
  body().useGravity = false;
  body().constraints = RigidbodyConstraints::None;
  car->transform().setEulerAngles({0, 0, 0});
  settle(1);
  motor->m_Downforce = 100;
  body().setVelocity({0, 0, 10});
  motor->AddDownForce();  // 100 * 10 = 1000 N on 1000 kg for one step
  steps(1);
  // The force takes effect in the physics step: 1000 N / 1000 kg * 0.02 s = 0.02 m/s downwards,
  // with the forward speed left alone.
  EXPECT_NEAR(body().velocity().y, -1000.0f / 1000 * kStep, 1e-4f);
  EXPECT_NEAR(body().velocity().z, 10, 1e-3f);
}

TEST_F(MotorTest, CentreOfMassComesFromTheOffsetOnStart) {
  ground();
  makeCar();
  // Set before the first step, when onStart hands it to the body. The car's box is centred 0.7 up,
  // so a centre worked out from the box would not pass.
  motor->m_CentreOfMassOffset = {0, 0.3f, 0.2f};
  steps(2);
  Vec3 c = body().currentCenterOfMass();
  EXPECT_NEAR(c.y, 0.3f, 1e-5f);
  EXPECT_NEAR(c.z, 0.2f, 1e-5f);
}

// A car that cannot drive, or a driver that feeds garbage: one error line
// naming the car, no torque, and the car stays where it stands.
TEST_F(MotorTest, BadSetUpsAndInputsLogOnceAndLeaveTheCarStill) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    bool body;
    int wheels;
    float accel, footbrake, handbrake;
    const char* says;
  };
  const Case cases[] = {
      {"missing wheel slot", true, 3, 1, 0, 0, "wheel slot 3 is empty"},
      {"no rigid body", false, 4, 1, 0, 0, "no Rigidbody"},
      {"NaN throttle", true, 4, nan, 0, 0, "non-finite input"},
      {"infinite foot brake", true, 4, 1, inf, 0, "non-finite input"},
      {"NaN handbrake", true, 4, 1, 0, nan, "non-finite input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine.scene().clear();
    // These pointers belong to the scene just cleared. makeCar appends, so without this the new
    // motor would be given the first four, which are gone.
    wheels.clear();
    ground();
    // With three slots filled the fourth wheel still exists and holds the car up; only the motor
    // lacks it.
    makeCar(0, 0, c.body, c.wheels);
    motor->m_FullTorqueOverAllWheels = 2500;
    motor->m_CurrentTorque = 2500;
    settle();
    Vec3 before = car->transform().position();
    // Starts after settle(), so it counts just the lines from the 100 rounds below. One line in
    // total means that a fault repeated in every round is reported once.
    LogCapture log;
    for (int i = 0; i < 100; ++i) {
      motor->Move(c.accel, c.footbrake, c.handbrake);
      motor->CapSpeed();
      steps(1);
    }
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].level, LogLevel::Error);
    EXPECT_NE(log.lines()[0].text.find("Car"), std::string::npos) << log.lines()[0].text;
    EXPECT_NE(log.lines()[0].text.find(c.says), std::string::npos) << log.lines()[0].text;
    for (WheelCollider* w : wheels) EXPECT_EQ(w->motorTorque, 0);
    EXPECT_LT(glm::length(car->transform().position() - before), 0.01f);
    if (!c.body) {
      EXPECT_EQ(motor->CurrentSpeed(), 0);
    }
  }
}

TEST_F(MotorTest, ContentNamesDriveTypeAndUnitByNameOrNumber) {
  const char* json = R"({"name": "Car", "components": [
      {"type": "Rigidbody", "mass": 1000},
      {"type": "MotorController", "m_CarDriveType": "RearWheelDrive", "m_SpeedType": 1,
       "m_TractionControl": 0.25, "m_FullTorqueOverAllWheels": 2000, "m_Topspeed": 120,
       "m_SlipLimit": 0.3, "m_Downforce": 50, "m_CentreOfMassOffset": [0, 0.2, 0],
       "m_BrakeTorque": 100, "m_ReverseTorque": 50}]})";
  Template t("Test/car", "car.json", Json::parse(json));
  engine.scene().instantiate(t);
  auto* m = engine.scene().findObjectOfType<MotorController>();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->m_CarDriveType, CarDriveType::RearWheelDrive);
  EXPECT_EQ(m->m_SpeedType, SpeedType::KPH);
  EXPECT_EQ(m->m_TractionControl, 0.25f);
  EXPECT_EQ(m->m_WheelColliders.size(), 4u);
  // Read before any step has run: the motor has its body as soon as instantiate returns.
  EXPECT_EQ(m->m_Rigidbody.get(), engine.scene().find("Car")->getComponent<Rigidbody>());
  steps(1);
  EXPECT_FLOAT_EQ(m->m_CurrentTorque, 1500);  // 2000 less a quarter

  const char* bad = R"({"name": "Car", "components": [
      {"type": "MotorController", "m_CarDriveType": "SixWheelDrive"}]})";
  Template tb("Test/bad", "bad.json", Json::parse(bad));
  // The drive type is read while the object is built, so making the Template succeeds and
  // instantiate throws. The message has to give the file, the field and the bad value.
  try {
    engine.scene().instantiate(tb);
    FAIL() << "a bad drive type loaded";
  } catch (const ContentError& e) {
    std::string what = e.what();
    EXPECT_NE(what.find("bad.json"), std::string::npos) << what;
    EXPECT_NE(what.find("m_CarDriveType"), std::string::npos) << what;
    EXPECT_NE(what.find("SixWheelDrive"), std::string::npos) << what;
  }
}

// Rear-wheel drive at full throttle from rest: a 30 m run-up, then a 25
// degree climb. Steep enough that tyres spinning past their grip peak cannot
// hold the car; shallow enough that tyres held under the slip limit climb.
TEST_F(MotorTest, TractionControlClimbsWhereSpinningWheelsDoNot) {
  constexpr float kSlope = 25, kRunUp = 30;
  struct Run {
    float height;    // highest point reached on the climb
    float endSpeed;  // along +z after 12 s (negative: sliding back)
    float rampSlip;  // mean rear forward slip while on the climb
  };
  auto run = [&](float tractionControl) {
    engine.scene().clear();
    wheels.clear();
    ground();
    engine.scene().find("Ground")->getComponent<BoxCollider>()->size = {40, 1, 200};
    // The centre lies at z 30 - 100 = -70 and the slab is 200 long, so its top runs from -170 to
    // 30 and ends where the ramp begins.
    engine.scene().find("Ground")->getComponent<BoxCollider>()->center = {0, -0.5f, kRunUp - 100};
    SceneObject& ramp = object("Ramp", {0, 0, kRunUp}, "ground");
    ramp.transform().setEulerAngles({-kSlope, 0, 0});
    auto* box = ramp.addComponent<BoxCollider>();
    box->size = {40, 1, 400};
    // Shifted by half its length, so that the object's origin is at the foot and the tilt turns
    // the slab about that edge.
    box->center = {0, -0.5f, 200};
    makeCar();
    motor->m_CarDriveType = CarDriveType::RearWheelDrive;
    motor->m_FullTorqueOverAllWheels = 2500;
    // At 0 the motor starts with the full 2500 and its steps are 0, so it stays there. At 1 it
    // starts from 0 and wins back at most 20 per Move, so full torque takes at least 125 steps, or
    // 2.5 s.
    motor->m_TractionControl = tractionControl;
    motor->m_SlipLimit = 0.3f;
    motor->m_CentreOfMassOffset = {0, 0.35f, 0.1f};
    settle();
    Run r{0, 0, 0};
    int onRamp = 0;
    for (int i = 0; i < 600; ++i) {
      motor->Move(1, 0, 0);
      motor->CapSpeed();
      steps(1);
      Vec3 p = car->transform().position();
      r.height = std::max(r.height, p.y);
      // 5 m past the foot the rear wheels, 1.3 m behind the origin, are on the slope too. A car
      // sliding back is still sampled until it passes this point.
      if (p.z > kRunUp + 5) {
        WheelHit h2, h3;
        wheels[2]->getGroundHit(h2);
        wheels[3]->getGroundHit(h3);
        r.rampSlip += (h2.forwardSlip + h3.forwardSlip) / 2;
        ++onRamp;
      }
    }
    // A car that never gets this far keeps a slip of 0 instead of dividing by zero.
    if (onRamp) r.rampSlip /= onRamp;
    r.endSpeed = body().velocity().z;
    EXPECT_GT(car->transform().up().y, 0.5f) << "the car turned over";
    return r;
  };
  Run spin = run(0);
  Run grip = run(1);
  std::printf(
      "%.0f degree climb, 12 s at full throttle: without traction control up %.1f m, "
      "ends at %.1f m/s, rear slip %.2f; with it up %.1f m, ends at %.1f m/s, rear slip "
      "%.2f\n",
      kSlope, spin.height, spin.endSpeed, spin.rampSlip, grip.height, grip.endSpeed, grip.rampSlip);
  EXPECT_GT(spin.rampSlip, 50.0f);               // the tyres spin freely
  EXPECT_LT(spin.endSpeed, 0.0f);                // and the car slides back down
  EXPECT_LT(grip.rampSlip, spin.rampSlip / 50);  // held near the slip limit
  EXPECT_GT(grip.endSpeed, 2.0f);                // still climbing
  EXPECT_GT(grip.height, spin.height * 1.3f);
}

}  // namespace
}  // namespace gb::testing
