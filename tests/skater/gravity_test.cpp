// Per-body gravity and the press: the compensation a GravityController adds,
// the multipliers a racer chooses, and what a press does on a slope.
#include <gtest/gtest.h>

#include <cmath>

#include "skater/gravity_controller.h"
#include "skater_world.h"

namespace {

using gb::GravityControlHelper;
using gb::GravityController;
using gb::Vec3;
using gbtest::SkaterWorld;

Vec3 worldGravity(gb::Engine& e) {
  return e.service<gb::PhysicsWorld>().gravity();
}

gb::SceneObject& freeBall(gb::Engine& e, float x) {
  gb::SceneObject& o = e.scene().createObject("ball");
  o.transform().setPosition({x, 500, 0});
  o.addComponent<gb::Rigidbody>();
  o.addComponent<gb::SphereCollider>();
  return o;
}

TEST(SkaterGravity, CompensationMakesTheBodyFeelItsOwnGravity) {
  struct Case {
    const char* what;
    float mult;
    bool asleep;
    float feels;  // multiples of world gravity
  } cases[] = {
      {"pressed", 3.5f, false, 3.5f},
      {"released", 1.0f, false, 1.0f},
      {"weightless", 0.0f, false, 0.0f},
      {"asleep: left alone", 3.5f, true, 0.0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    gb::Engine e;
    Vec3 g = worldGravity(e);
    gb::SceneObject& ball = freeBall(e, 0);
    GravityControlHelper::SetGravity(ball, g * k.mult);
    auto* rb = ball.getComponent<gb::Rigidbody>();
    e.runFrames(2);  // the controller finds its body on start
    if (k.asleep) rb->sleep();
    Vec3 v0 = rb->velocity();
    e.simulate(0.5);
    EXPECT_EQ(rb->isSleeping(), k.asleep);
    float a = (rb->velocity().y - v0.y) / 0.5f;
    EXPECT_NEAR(a, g.y * k.feels, std::fabs(g.y) * 0.06f);
  }
}

TEST(SkaterGravity, HelperAddsOneControllerAndReadsWorldGravityWithout) {
  gb::Engine e;
  Vec3 g = worldGravity(e);
  gb::SceneObject& ball = freeBall(e, 0);
  EXPECT_EQ(GravityControlHelper::GetGravity(ball), g);
  EXPECT_EQ(ball.getComponent<GravityController>(), nullptr);
  GravityControlHelper::SetGravity(ball, g * 2.0f);
  GravityControlHelper::SetGravity(ball, g * 3.0f);
  EXPECT_EQ(ball.getComponents<GravityController>().size(), 1u);
  EXPECT_EQ(GravityControlHelper::GetGravity(ball), g * 3.0f);
  EXPECT_NEAR(ball.getComponent<GravityController>()->_compensate.y, g.y * 2.0f, 1e-4f);
}

TEST(SkaterGravity, ThePressChoosesTheMultiplier) {
  SkaterWorld w;
  w.enterRace();
  Vec3 g = worldGravity(w.engine());
  gb::Charactor& player = w.player();
  EXPECT_EQ(player.sceneObject().getComponent<GravityController>(), nullptr)
      << "no gravity of its own before the run";

  // The player: 3.5, latched for the press, back to 1 on release.
  player.IsPress(true);
  player.ProcessForce();
  EXPECT_EQ(player.curr_mult_acceleration, 3.5f);
  EXPECT_EQ(GravityControlHelper::GetGravity(player.sceneObject()), g * 3.5f);
  player.IsPress(false);
  player.ProcessForce();
  EXPECT_EQ(player.curr_mult_acceleration, 1.0f);
  EXPECT_EQ(GravityControlHelper::GetGravity(player.sceneObject()), g);

  // An AI racer: a fresh draw from [3.5, 3.85] every pressed step.
  gb::Charactor& ai = w.racer(1);
  ai.IsPress(true);
  float lo = 10, hi = 0;
  for (int i = 0; i < 200; ++i) {
    ai.ProcessForce();
    float m = GravityControlHelper::GetGravity(ai.sceneObject()).y / g.y;
    lo = std::min(lo, m);
    hi = std::max(hi, m);
  }
  EXPECT_GE(lo, 3.5f);
  EXPECT_LE(hi, 3.85f + 1e-5f);
  EXPECT_GT(hi - lo, 0.2f) << "drawn anew each step";
  EXPECT_EQ(ai.curr_mult_acceleration, 1.0f) << "the AI leaves the player's latch alone";

  // Past the end line the racer presses whatever the finger does.
  player.isReachEnd = true;
  player.IsPress(false);
  player.ProcessForce();
  EXPECT_TRUE(player.IsPress());
}

// What the press is for: rolling down the same slope from rest, a pressed
// racer gains speed about 3.5 times as fast as a released one.
TEST(SkaterGravity, APressedRacerDivesHarder) {
  auto gain = [](bool pressed) {
    SkaterWorld w;
    w.enterRace();
    w.game().SetGameStatus(gb::GameStatus::GAMING);
    gb::Charactor& c = w.player();
    // Near the top of the 20 degree climb, rolling back down it.
    float z = 340, y = 9.4f + (z - 325.4f) * std::tan(20 * gb::kDeg2Rad);
    w.place(0, {0, y + 0.03f, z}, {0, 0, 0});
    w.engine().simulate(0.3);
    float v0 = glm::length(w.body(0).velocity());
    c.IsPress(pressed);
    w.engine().simulate(1.0);
    return glm::length(w.body(0).velocity()) - v0;
  };
  float released = gain(false), pressed = gain(true);
  EXPECT_GT(released, 1.0f);
  EXPECT_GT(pressed / released, 3.0f);
  EXPECT_LT(pressed / released, 3.8f);
}

}  // namespace
