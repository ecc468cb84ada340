// Raycast wheels: ground hit, suspension, slip and drive.
#include <cmath>

#include "physics/physics_fixture.h"

namespace gb::testing {
namespace {

class WheelTest : public PhysicsTest {
 protected:
  SceneObject* car = nullptr;
  std::vector<WheelCollider*> wheels;

  // A 2 x 0.5 x 4 box car with wheel centres 0.5 above the ground when the
  // car sits at y = 1; wheels 0, 1 at the front (+z), 2, 3 at the rear.
  void makeCar(bool kinematic, float mass = 1000) {
    ground();
    car = &object("Car", {0, 1, 0});
    car->addComponent<BoxCollider>()->size = {2, 0.5f, 4};
    auto* rb = car->addComponent<Rigidbody>();
    rb->mass = mass;
    rb->isKinematic = kinematic;
    const Vec3 at[] = {{-1, -0.5f, 1.5f}, {1, -0.5f, 1.5f}, {-1, -0.5f, -1.5f}, {1, -0.5f, -1.5f}};
    for (const Vec3& p : at) {
      SceneObject& w = object("Wheel", {0, 0, 0});
      w.transform().setParent(&car->transform(), false);
      w.transform().setLocalPosition(p);
      auto* wc = w.addComponent<WheelCollider>();
      wc->radius = 0.4f;
      wc->suspensionDistance = 0.3f;
      wheels.push_back(wc);
    }
  }
};

TEST_F(WheelTest, StaticCarReadsGroundHitAndSlip) {
  makeCar(true);
  steps(5);
  const float load = 35000 * (0.2f - 0.5f * 0.3f);  // spring * (compression - rest)
  for (WheelCollider* w : wheels) {
    WheelHit hit;
    ASSERT_TRUE(w->getGroundHit(hit));
    EXPECT_TRUE(w->isGrounded());
    EXPECT_NEAR(hit.point.y, 0, 1e-3f);
    EXPECT_NEAR(hit.normal.y, 1, 1e-4f);
    EXPECT_NEAR(hit.forwardDir.z, 1, 1e-4f);
    EXPECT_NEAR(hit.sidewaysDir.x, 1, 1e-4f);
    EXPECT_NEAR(w->compression(), 0.2f, 1e-3f);
    EXPECT_NEAR(hit.force, load, 1);
    EXPECT_EQ(hit.collider.get(), engine.scene().find("Ground")->getComponent<Collider>());
    EXPECT_NEAR(hit.forwardSlip, 0, 1e-6f);
    Vec3 pos;
    Quat rot;
    w->getWorldPose(pos, rot);
    EXPECT_NEAR(pos.y, 0.4f, 1e-3f);  // resting on the ground: the radius above it
  }

  struct Case {
    const char* what;
    float motor, brake;
    float slipMin, slipMax;
  };
  // Within grip the slip settles where the curve's linear part carries the
  // torque: slip = torque / (radius * load * extremumValue / extremumSlip).
  const float gripSlip = 100 / (0.4f * load * 1.0f / 0.4f);
  const Case cases[] = {
      {"torque within grip", 100, 0, gripSlip * 0.98f, gripSlip * 1.02f},
      {"torque beyond grip spins the wheel", 2000, 0, 1.0f, 1e9f},
      {"brake stops the spin", 0, 5000, -1e-6f, 1e-6f},
  };
  WheelCollider* w = wheels[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    w->motorTorque = c.motor;
    w->brakeTorque = c.brake;
    steps(100);
    WheelHit hit;
    ASSERT_TRUE(w->getGroundHit(hit));
    EXPECT_GE(hit.forwardSlip, c.slipMin);
    EXPECT_LE(hit.forwardSlip, c.slipMax);
  }
  EXPECT_NEAR(w->rpm(), 0, 1e-3f);
  EXPECT_EQ(car->transform().position(), Vec3(0, 1, 0));  // a kinematic car is never pushed

  // Sliding the car sideways reads as sideways slip on every wheel.
  for (int i = 0; i < 10; ++i) {
    car->transform().translate({0.02f, 0, 0});  // 1 unit/s to the right
    steps(1);
  }
  WheelHit hit;
  ASSERT_TRUE(wheels[3]->getGroundHit(hit));
  EXPECT_NEAR(hit.sidewaysSlip, 1, 0.01f);
}

TEST_F(WheelTest, LiftedCarsWheelsLoseTheGround) {
  makeCar(true);
  steps(2);
  car->transform().setPosition({0, 3, 0});
  wheels[0]->motorTorque = 50;
  steps(10);
  WheelHit hit;
  hit.force = -1;
  EXPECT_FALSE(wheels[0]->getGroundHit(hit));
  EXPECT_EQ(hit.force, -1);  // untouched
  EXPECT_FALSE(wheels[0]->isGrounded());
  EXPECT_GT(wheels[0]->rpm(), 0);  // a free wheel spins up under torque
  EXPECT_EQ(wheels[0]->compression(), 0);
}

TEST_F(WheelTest, DynamicCarSettlesOnItsSpringsAndDrivesStraight) {
  makeCar(false, 1000);
  steps(150);
  // Each spring carries a quarter of the weight above its rest point.
  const float expected = 0.5f * 0.3f + 1000 * -world.gravity().y / (4 * 35000);
  for (WheelCollider* w : wheels) EXPECT_NEAR(w->compression(), expected, 0.005f);
  Rigidbody* rb = car->getComponent<Rigidbody>();
  EXPECT_NEAR(rb->velocity().z, 0, 0.01f);

  for (WheelCollider* w : wheels) w->motorTorque = 200;
  steps(100);
  EXPECT_GT(rb->velocity().z, 1.0f);
  EXPECT_NEAR(rb->velocity().x, 0, 0.05f);
  WheelHit hit;
  ASSERT_TRUE(wheels[2]->getGroundHit(hit));
  EXPECT_GT(hit.forwardSlip, 0);  // driving: the rim runs ahead of the ground

  // Braking hard brings it to rest.
  for (WheelCollider* w : wheels) {
    w->motorTorque = 0;
    w->brakeTorque = 3000;
  }
  steps(150);
  EXPECT_NEAR(rb->velocity().z, 0, 0.05f);
}

}  // namespace
}  // namespace gb::testing
