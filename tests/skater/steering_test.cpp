// Attitude and facing: ClampAngle, alignment to the ground, the nose-down in
// a fall, hill markers and the Z lock, and turning around.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/physics/rigidbody.h"
#include "skater_world.h"

namespace {

using gb::Charactor;
using gbtest::SkaterWorld;

TEST(SkaterSteering, ClampAngle) {
  struct Case {
    float angle, min, max, want;
  } cases[] = {
      {60, -55, 55, 55},    // above the range
      {300, -55, 55, -55},  // a pitch read back in [0, 360) that means -60
      {-70, -55, 55, -55},  // below the range
      {30, -55, 55, 30},    // inside
      {-55, -55, 55, -55},  // on a bound
      {180, -90, 90, 90},   // as far from both bounds: max
      {350, -55, 55, -10},  // a small negative pitch read back near 360
      {-30, 10, 80, 10},    // a positive range: -30 is 330, nearer 10
      {-300, 10, 80, 60},   // -300 is 60
      {100, 10, 80, 80},    // plain clamp
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(Charactor::ClampAngle(c.angle, c.min, c.max), c.want)
        << c.angle << " in [" << c.min << ", " << c.max << "]";
}

float pitch(Charactor& c) {
  float x = c.transform().eulerAngles().x;
  return x > 180 ? x - 360 : x;
}

TEST(SkaterSteering, AlignsToTheGroundBelow) {
  SkaterWorld w;
  w.enterRace();
  w.game().SetGameStatus(gb::GameStatus::GAMING);
  Charactor& c = w.player();
  // Resting on the 20 degree climb (its surface normal tilts back). The climb
  // lies past the hill marker at z 200, so no Z lock holds there.
  float rampY = 9.4f + (330 - 325.4f) * std::tan(20 * gb::kDeg2Rad);
  w.place(0, {0, rampY + 0.03f, 330}, {0, 0, 0});
  w.engine().simulate(0.5);
  EXPECT_TRUE(c.isRaycast);
  EXPECT_NEAR(pitch(c), -20, 1.5);
  EXPECT_NEAR(c.transform().eulerAngles().y, 0, 0.01) << "never yawed";

  // Level ground: level again.
  w.place(0, {0, 0.03f, 250}, {0, 0, 5});
  w.engine().simulate(0.5);
  EXPECT_NEAR(pitch(c), 0, 0.5);
}

TEST(SkaterSteering, NosesDownInALongFall) {
  SkaterWorld w;
  w.enterRace();
  w.game().SetGameStatus(gb::GameStatus::GAMING);
  Charactor& c = w.player();
  // High above the ground, flying forward: no ground within the ray.
  w.place(0, {0, 60, 20}, {0, -2, 10});
  w.engine().simulate(0.3);
  EXPECT_FALSE(c.isRaycast);
  float early = pitch(c);
  EXPECT_GT(early, 1) << "the nose follows the path down";
  w.engine().simulate(2.5);
  EXPECT_GT(pitch(c), early);
  EXPECT_LE(pitch(c), 55.5f) << "at most maxAngle";
}

TEST(SkaterSteering, HillMarkerLocksZBehindIt) {
  SkaterWorld w;
  w.enterRace();
  Charactor& c = w.player();
  gb::Rigidbody& rb = w.body(0);
  ASSERT_EQ(c.hill_points.size(), 1u);
  gb::SceneObject& marker = w.levelObject("hill_marker");  // z 200, y 0

  rb.constraints = 126;  // a sentinel: untouched until a marker is passed
  w.place(0, {0, 0.5f, 150});
  EXPECT_FALSE(c.IsJudge());
  EXPECT_EQ(c.check_point.get(), nullptr) << "a marker ahead is never taken";
  EXPECT_EQ(rb.constraints, 126);

  w.place(0, {0, 0.5f, 210}, {0, 1, 4});
  EXPECT_FALSE(c.IsJudge()) << "ahead of the marker";
  EXPECT_EQ(c.check_point.get(), &marker);
  EXPECT_TRUE(c.hill_points.empty());
  EXPECT_EQ(rb.constraints, 114);

  w.place(0, {0, 0.5f, 200}, {0, 1, -4});
  EXPECT_TRUE(c.IsJudge()) << "level with it and above it: only vertical motion";
  EXPECT_EQ(rb.constraints, 122);
  EXPECT_EQ(rb.velocity().z, 0);
  EXPECT_NEAR(rb.velocity().y, 1, 1e-4);

  w.place(0, {0, -0.5f, 199});
  EXPECT_FALSE(c.IsJudge()) << "below the marker";
  EXPECT_EQ(rb.constraints, 114);
}

TEST(SkaterSteering, RollingBackTurnsTheModelsOnce) {
  SkaterWorld w;
  w.enterRace();
  w.game().SetGameStatus(gb::GameStatus::GAMING);
  Charactor& c = w.player();
  gb::Transform& rider = c.playerModel->transform();
  gb::Transform& board = c.skateboardModel->transform();

  // Backwards along the flat, slowly.
  w.place(0, {0, 0.03f, 120}, {0, 0, -3});
  w.engine().simulate(0.1);
  EXPECT_TRUE(c.isFinishTurn);
  // Forwards again within the turn: the turn to backwards runs its course.
  w.body(0).setVelocity({0, 0, 3});
  w.engine().simulate(0.38);
  EXPECT_GT(rider.localEulerAngles().y, 170);
  EXPECT_GT(rider.localPosition().x, 0.07f);
  EXPECT_NEAR(board.localEulerAngles().x, 270, 1);
  EXPECT_GT(board.localEulerAngles().y, 170);
  // Then the models come round to forwards.
  w.engine().simulate(0.7);
  EXPECT_NEAR(std::fmod(rider.localEulerAngles().y + 180, 360) - 180, 0, 0.5);
  EXPECT_NEAR(rider.localPosition().x, -0.076f, 1e-3);
  EXPECT_NEAR(std::fmod(board.localEulerAngles().y + 180, 360) - 180, 0, 0.5);
}

// Euler angles read back from the rider's quaternion are never exactly 180,
// so an exact compare would start the turn again after every lock.
TEST(SkaterSteering, RollingBackForSecondsTurnsOnlyOnce) {
  SkaterWorld w;
  w.enterRace();
  w.game().SetGameStatus(gb::GameStatus::GAMING);
  Charactor& c = w.player();
  w.place(0, {0, 0.03f, 120}, {0, 0, -3});
  int turns = 0;
  bool was = c.isFinishTurn;
  for (int frame = 0; frame < 150; ++frame) {  // 2.5 s, five turn locks long
    w.body(0).setVelocity({0, w.body(0).velocity().y, -3});
    w.engine().runFrames(1);
    if (c.isFinishTurn && !was) ++turns;
    was = c.isFinishTurn;
  }
  EXPECT_EQ(turns, 1);
  EXPECT_NEAR(c.playerModel->transform().localEulerAngles().y, 180, 0.01);
}

}  // namespace
