// Bodies against closed forms, force modes, constraints, teleports, sleep and
// kinematic bodies.
#include <cmath>

#include "physics/physics_fixture.h"

namespace gb::testing {
namespace {

// Moves bodies through the stepped world and compares them with closed forms or with values saved
// before a change. A typical test makes a ball or crate, sets fields on its Rigidbody, calls
// steps() and reads velocity and position back. Changes to constraints, the transform or the
// centre of mass are checked after a further step, while an impulse, sleep() and wakeUp() are
// checked at once. Tests that run a table of cases in one world destroy each object before the
// next, so cases cannot collide; the slope test makes a new Engine for each angle instead.
TEST_F(PhysicsTest, FreeFallFollowsTheSteppedClosedForm) {
  SceneObject& o = ball("Ball", {0, 100, 0});
  Rigidbody* rb = o.getComponent<Rigidbody>();
  const float g = world.gravity().y;
  EXPECT_FLOAT_EQ(g, engine.project().gravity.y);
  for (int n : {1, 10, 50}) {
    SCOPED_TRACE(n);
    // The counts in the list are totals, so 10 runs 9 more steps and 50 runs 40 more. They must
    // stay in ascending order, or n - done would turn negative.
    int done = static_cast<int>(world.stepCount());
    steps(n - done);
    // Velocity first, then position (semi-implicit Euler): v = g t exactly,
    // y = y0 + g dt^2 n (n + 1) / 2.
    EXPECT_NEAR(rb->velocity().y, g * kStep * n, 1e-4f);
    // After one step the factor n (n + 1) / 2 is 1, a fall of a whole g dt^2 where continuous
    // motion gives half of that. After ten steps it is 55.
    EXPECT_NEAR(o.transform().position().y, 100 + g * kStep * kStep * n * (n + 1) / 2.0f, 1e-3f);
  }
}

TEST_F(PhysicsTest, WorldGravityIsWritableAndUseGravityIsPerBody) {
  world.setGravity({0, -2, 0});
  SceneObject& a = ball("Falls", {0, 50, 0});
  SceneObject& b = ball("Floats", {5, 50, 0});
  b.getComponent<Rigidbody>()->useGravity = false;
  steps(10);
  EXPECT_NEAR(a.getComponent<Rigidbody>()->velocity().y, -2 * 10 * kStep, 1e-4f);
  EXPECT_EQ(b.getComponent<Rigidbody>()->velocity(), Vec3(0));
  // Exact comparison: with gravity off nothing acts on this body, so even a tiny drift is an
  // error.
  EXPECT_EQ(b.transform().position(), Vec3(5, 50, 0));
  // Gravity back on mid-flight.
  b.getComponent<Rigidbody>()->useGravity = true;
  steps(5);
  // Counts the five steps since gravity came back; the ten steps spent floating must add nothing.
  EXPECT_NEAR(b.getComponent<Rigidbody>()->velocity().y, -2 * 5 * kStep, 1e-4f);
}

TEST_F(PhysicsTest, FrictionlessSlopeAcceleratesAtGSinTheta) {
  // Used on both the slab and the block, with zero friction and the Minimum rule, so the pair has
  // no friction to slow the slide.
  const PhysicMaterial ice{0, 0, 0, PhysicMaterialCombine::Minimum, PhysicMaterialCombine::Minimum};
  for (float degrees : {10.0f, 30.0f, 45.0f}) {
    SCOPED_TRACE(degrees);
    Engine e;
    PhysicsWorld& w = e.service<PhysicsWorld>();
    float theta = degrees * kDeg2Rad;
    // A long slab tilted about x, falling towards +z.
    SceneObject& slope = e.scene().createObject("Slope");
    // A positive turn about x tips the slab's +z end down, so the block slides along forward().
    slope.transform().setRotation(angleAxis(degrees, {1, 0, 0}));
    auto* sc = slope.addComponent<BoxCollider>();
    sc->size = {10, 1, 400};
    sc->material = ice;
    // A box resting on the top face, at z = -150 along the slab.
    Vec3 up = slope.transform().up(), along = slope.transform().forward();
    SceneObject& block = e.scene().createObject("Block");
    block.transform().setRotation(slope.transform().rotation());
    // Half the slab's thickness plus half the unit block is 1.0, so the faces just touch. The slab
    // runs from -200 to 200 along its length, which leaves 350 ahead of the block.
    block.transform().setPosition(along * -150.0f + up * 1.0f);
    auto* bc = block.addComponent<BoxCollider>();
    bc->material = ice;
    auto* rb = block.addComponent<Rigidbody>();
    rb->angularDrag = 0;
    Vec3 g = w.gravity();
    // Taking away the part of gravity along the slab's normal leaves the part in its surface,
    // which points down the slope.
    Vec3 downhill = glm::normalize(g - up * glm::dot(g, up));
    for (int i = 0; i < 20; ++i) e.frame(kStep);  // settle into contact
    float v0 = glm::dot(rb->velocity(), downhill);
    for (int i = 0; i < 50; ++i) e.frame(kStep);
    // Works from the gain in speed since settling, so whatever the block picked up in the first 20
    // steps cancels out.
    float a = (glm::dot(rb->velocity(), downhill) - v0) / (50 * kStep);
    // At 30 degrees the sine is 0.5, so half of gravity is expected. The minus sign turns the
    // downward y into a positive size.
    float expected = -w.gravity().y * std::sin(theta);
    EXPECT_NEAR(a, expected, expected * 0.01f);
  }
}

TEST_F(PhysicsTest, ForceModesChangeVelocityAsTheirUnitsSay) {
  struct Case {
    const char* what;
    ForceMode mode;
    float mass;
    float input;
    int steps;       // input applied before each of these steps
    float expected;  // change of velocity along x
  };
  const Case cases[] = {
      {"impulse: J / m", ForceMode::Impulse, 2, 10, 1, 5},
      {"velocity change ignores mass", ForceMode::VelocityChange, 7, 3, 1, 3},
      {"force over one step: F dt / m", ForceMode::Force, 4, 100, 1, 100 * kStep / 4},
      {"acceleration, light body", ForceMode::Acceleration, 1, 5, 10, 5 * 10 * kStep},
      {"acceleration, heavy body: same", ForceMode::Acceleration, 10, 5, 10, 5 * 10 * kStep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SceneObject& o = ball(c.what, {0, 10, 0}, 0.5f, c.mass);
    Rigidbody* rb = o.getComponent<Rigidbody>();
    rb->useGravity = false;
    rb->angularDrag = 0;
    for (int i = 0; i < c.steps; ++i) {
      // Given again before each step because a force lasts for one step; the acceleration cases
      // need all ten to reach 5 * 10 * kStep.
      rb->addForce({c.input, 0, 0}, c.mode);
      steps(1);
    }
    EXPECT_NEAR(rb->velocity().x, c.expected, 1e-4f);
    // The next ball starts at the same place, and one left behind would push it and spoil its
    // velocity.
    engine.scene().destroyImmediate(&o);
  }
}

TEST_F(PhysicsTest, ImpulseActsAtOnceAndForceOnlyOverTheNextStep) {
  SceneObject& o = ball("Ball", {0, 10, 0}, 0.5f, 2);
  Rigidbody* rb = o.getComponent<Rigidbody>();
  rb->useGravity = false;
  rb->addForce({0, 0, 4}, ForceMode::Impulse);
  // Impulse 4 over mass 2 gives 2, readable without a step.
  EXPECT_FLOAT_EQ(rb->velocity().z, 2);  // before any step
  rb->addForce({0, 0, 100}, ForceMode::Force);
  steps(3);  // the force is cleared after its step
  // Three steps have run but the force counts once, adding 100 * kStep / 2 to the 2 from the
  // impulse.
  EXPECT_NEAR(rb->velocity().z, 2 + 100 * kStep / 2, 1e-4f);
}

TEST_F(PhysicsTest, DragDividesVelocityEachStep) {
  SceneObject& o = ball("Ball", {0, 10, 0});
  Rigidbody* rb = o.getComponent<Rigidbody>();
  rb->useGravity = false;
  rb->drag = 2;
  rb->setVelocity({10, 0, 0});
  steps(25);
  // Each step divides the velocity by 1 + drag * dt, so 25 steps divide it by that factor to the
  // power 25. Multiplying by 1 - drag * dt instead would give a different number.
  EXPECT_NEAR(rb->velocity().x, 10 / std::pow(1 + 2 * kStep, 25.0f), 1e-3f);
}

TEST_F(PhysicsTest, ConstraintBitsFreezeExactlyWhatTheyName) {
  struct Case {
    int bits;
    const char* what;
  };
  const Case cases[] = {
      {RigidbodyConstraints::FreezePositionX, "x"},
      {RigidbodyConstraints::FreezePositionY, "y (no fall)"},
      {RigidbodyConstraints::FreezePositionZ, "z"},
      {RigidbodyConstraints::FreezeRotationX, "rot x"},
      {RigidbodyConstraints::FreezeRotationY, "rot y"},
      {RigidbodyConstraints::FreezeRotationZ, "rot z"},
      {114, "a racer: x and every rotation"},
      {122, "a locked racer: x, z and every rotation"},
      {RigidbodyConstraints::FreezeAll, "all"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SceneObject& o = crate(c.what, {1.5f, 20, -3});
    Rigidbody* rb = o.getComponent<Rigidbody>();
    rb->constraints = c.bits;
    rb->angularDrag = 0;
    // Lets the world create the body with its constraints before the velocities are written.
    steps(1);
    // Written after the body exists: velocities set by code respect the bits.
    rb->setVelocity({1, 2, 3});
    // Both velocities are non-zero on every axis, so a frozen axis has something to suppress and a
    // free one has something to show.
    rb->setAngularVelocity({1, 2, 3});
    Vec3 p0 = o.transform().position();
    Quat q0 = o.transform().rotation();
    steps(20);
    Vec3 p = o.transform().position();
    Vec3 w = rb->angularVelocity();
    for (int axis = 0; axis < 3; ++axis) {
      // Position bits are 2, 4 and 8 for x, y and z. For 122 = 2 + 8 + 16 + 32 + 64, x and z are
      // frozen and y is free.
      bool frozen = c.bits & (2 << axis);
      if (frozen) {
        // Equality without tolerance: a frozen axis must not creep at all, even by rounding.
        EXPECT_EQ(p[axis], p0[axis]) << "axis " << axis;
        EXPECT_EQ(rb->velocity()[axis], 0.0f) << "axis " << axis;
      } else {
        EXPECT_NE(p[axis], p0[axis]) << "axis " << axis;
      }
      // Rotation bits are 16, 32 and 64 for x, y and z.
      bool rotFrozen = c.bits & (16 << axis);
      if (rotFrozen) {
        EXPECT_EQ(w[axis], 0.0f) << "rotation axis " << axis;
      } else {
        EXPECT_NE(w[axis], 0.0f) << "rotation axis " << axis;
      }
    }
    // The orientation can be compared as a whole when all three rotation bits are set; with one
    // axis free it does turn.
    if ((c.bits & RigidbodyConstraints::FreezeRotation) == RigidbodyConstraints::FreezeRotation) {
      EXPECT_EQ(o.transform().rotation(), q0);
    }
    engine.scene().destroyImmediate(&o);
  }
}

TEST_F(PhysicsTest, ConstraintsChangedMidFlightApplyFromTheNextStep) {
  SceneObject& o = crate("Racer", {0, 50, 0});
  Rigidbody* rb = o.getComponent<Rigidbody>();
  rb->constraints = 114;
  rb->setVelocity({0, 0, 5});
  steps(10);
  EXPECT_GT(o.transform().position().z, 0.9f);
  // Lock z: the racer only moves vertically from now on.
  rb->constraints = 122;
  float z = o.transform().position().z;
  float y = o.transform().position().y;
  steps(10);
  EXPECT_EQ(o.transform().position().z, z);
  // The speed of 5 the body had along z must be gone, not merely held back while the lock lasts.
  EXPECT_EQ(rb->velocity().z, 0.0f);
  EXPECT_LT(o.transform().position().y, y);
  // Unlock again: z moves under a new velocity.
  rb->constraints = 114;
  // The lock took the old velocity away, so unlocking needs a new one to set the body moving.
  rb->setVelocity({0, 0, 5});
  steps(5);
  EXPECT_GT(o.transform().position().z, z + 0.4f);
}

TEST_F(PhysicsTest, TransformWrittenByCodeTeleportsTheBodyAndKeepsItsVelocity) {
  SceneObject& o = ball("Ball", {0, 10, 0});
  Rigidbody* rb = o.getComponent<Rigidbody>();
  rb->useGravity = false;
  rb->setVelocity({0, 0, 10});
  steps(5);
  o.transform().setPosition({50, 3, 7});
  o.transform().setRotation(angleAxis(30, {1, 0, 0}));
  steps(1);
  EXPECT_NEAR(o.transform().position().x, 50, 1e-4f);
  // The written position is the start of the step, not its result: the kept velocity of 10 then
  // carries the body on by 10 * kStep.
  EXPECT_NEAR(o.transform().position().z, 7 + 10 * kStep, 1e-4f);
  EXPECT_NEAR(rb->velocity().z, 10, 1e-4f);
  // The dot product of two unit quaternions is 1 when they are the same rotation, so this compares
  // all four components at once.
  EXPECT_NEAR(glm::dot(o.transform().rotation(), angleAxis(30, {1, 0, 0})), 1, 1e-5f);
  EXPECT_NEAR(rb->position().x, 50, 1e-4f);
}

TEST_F(PhysicsTest, RotationWrittenEachStepDoesNotStopASlidingBody) {
  ground();
  SceneObject& o = crate("Racer", {0, 0.5f, 0});
  Rigidbody* rb = o.getComponent<Rigidbody>();
  rb->constraints = 114;
  // Without friction on the crate, a loss of speed would have to come from the rotation writes.
  o.getComponent<BoxCollider>()->material = {0, 0, 0, PhysicMaterialCombine::Minimum,
                                             PhysicMaterialCombine::Minimum};
  steps(5);
  rb->setVelocity({0, 0, 8});
  for (int i = 0; i < 30; ++i) {
    // Tilts the crate by 0, 1 and 2 degrees in turn, so the transform keeps changing under a body
    // in contact with the ground. The constraints freeze rotation for the solver, yet code may
    // still write it.
    o.transform().setRotation(angleAxis(static_cast<float>(i % 3), {1, 0, 0}));
    steps(1);
  }
  EXPECT_NEAR(rb->velocity().z, 8, 0.05f);
  EXPECT_NEAR(o.transform().position().y, 0.5f, 0.05f);
}

TEST_F(PhysicsTest, RestingBodyFallsAsleepAndWakesOnDemand) {
  ground();
  SceneObject& o = crate("Crate", {0, 0.5f, 0});
  Rigidbody* rb = o.getComponent<Rigidbody>();
  EXPECT_FALSE(rb->isSleeping());
  // Long enough at rest for the body to be put to sleep by the world itself; the sleep() call
  // further down tests the manual way.
  steps(200);
  EXPECT_TRUE(rb->isSleeping());
  // Exactly zero: a sleeping body must not keep a small leftover velocity.
  EXPECT_EQ(rb->velocity(), Vec3(0));
  rb->wakeUp();
  EXPECT_FALSE(rb->isSleeping());
  rb->sleep();
  EXPECT_TRUE(rb->isSleeping());
  rb->addForce({0, 0, 5}, ForceMode::VelocityChange);  // any force wakes it
  EXPECT_FALSE(rb->isSleeping());
  steps(1);
  EXPECT_GT(o.transform().position().z, 0.05f);
}

TEST_F(PhysicsTest, KinematicBodyFollowsItsTransformAndPushesDynamicOnes) {
  ground();
  SceneObject& pusher = crate("Pusher", {0, 1, -3}, {2, 2, 2});
  Rigidbody* kin = pusher.getComponent<Rigidbody>();
  kin->isKinematic = true;
  SceneObject& box = crate("Box", {0, 0.5f, 0});
  steps(10);
  EXPECT_EQ(pusher.transform().position(), Vec3(0, 1, -3));  // no gravity on it
  for (int i = 0; i < 60; ++i) {
    // Moves 0.05 per step. The pusher's front face goes from z = -2 to z = 1, through the place
    // where the box stood.
    pusher.transform().translate({0, 0, 0.05f});
    steps(1);
  }
  // Nobody sets this velocity; it follows from the distance the transform moved in a step, divided
  // by the step time.
  EXPECT_NEAR(kin->velocity().z, 0.05f / kStep, 1e-3f);
  EXPECT_GT(box.transform().position().z, 0.9f);  // pushed ahead
  EXPECT_NEAR(pusher.transform().position().z, -3 + 60 * 0.05f, 1e-4f);
  // Forces on a kinematic body do nothing.
  kin->addForce({0, 100, 0}, ForceMode::Impulse);
  steps(1);
  EXPECT_NEAR(pusher.transform().position().y, 1, 1e-5f);
  // Dynamic again: it falls onto the ground.
  kin->isKinematic = false;
  steps(100);
  EXPECT_NEAR(pusher.transform().position().y, 1, 0.05f);
  EXPECT_FALSE(kin->isKinematic);
}

TEST_F(PhysicsTest, ChildCollidersFormOneCompoundAndCentreOfMassFollows) {
  SceneObject& car = object("Car", {0, 10, 0});
  auto* rb = car.addComponent<Rigidbody>();
  rb->useGravity = false;
  SceneObject& front = object("Front", {0, 0, 0});
  front.transform().setParent(&car.transform(), false);
  front.transform().setLocalPosition({0, 0, 2});
  front.addComponent<BoxCollider>();
  SceneObject& back = object("Back", {0, 0, 0});
  back.transform().setParent(&car.transform(), false);
  back.transform().setLocalPosition({0, 0, -2});
  back.addComponent<BoxCollider>()->size = {1, 1, 3};  // three times the volume
  // The colliders sit on children without a Rigidbody; this step joins them to the car's body.
  steps(1);
  EXPECT_EQ(front.getComponent<Collider>()->attachedRigidbody(), rb);
  EXPECT_EQ(world.bodyCount(), 1);
  // Volume weighted: (2 * 1 - 2 * 3) / 4 = -1.
  EXPECT_NEAR(rb->currentCenterOfMass().z, -1, 1e-4f);
  // The computed centre is reported by currentCenterOfMass() and never written into this field, so
  // a write by code can be told apart from it.
  EXPECT_EQ(rb->centerOfMass, Vec3(0));  // the chosen one is untouched
  EXPECT_NEAR(rb->worldCenterOfMass().z, -1, 1e-4f);
  rb->centerOfMass = {0, -0.5f, 0.5f};  // a plain write makes it the chosen one
  steps(1);
  EXPECT_FALSE(rb->automaticCenterOfMass);
  // The car's position (0, 10, 0) plus the chosen offset (0, -0.5, 0.5) gives y = 9.5 and z = 0.5.
  EXPECT_NEAR(rb->worldCenterOfMass().y, 9.5f, 1e-4f);
  EXPECT_NEAR(rb->worldCenterOfMass().z, 0.5f, 1e-4f);
  EXPECT_EQ(car.transform().position(), Vec3(0, 10, 0));  // the object did not jump
  // A body spinning about its centre of mass carries its colliders.
  rb->setAngularVelocity({0, 1, 0});
  steps(10);
  Bounds fb = front.getComponent<Collider>()->bounds();
  // The front box sits 1.5 from the chosen centre, so the spin swings it along an arc. Its bounds
  // stay centred on it at any angle, so a gap here would mean that collider and transform have
  // parted.
  EXPECT_NEAR(glm::length(fb.center - front.transform().position()), 0, 1e-3f);
  // Drops the chosen centre and goes back to the volume-weighted one. The value is in the car's
  // own space, so the turn made meanwhile does not change it.
  rb->resetCenterOfMass();
  steps(1);
  EXPECT_NEAR(rb->currentCenterOfMass().z, -1, 1e-4f);
}

}  // namespace
}  // namespace gb::testing
