// Skater states: the two animation locks, the states that follow vertical
// motion, the rider's clips and their events, and the stop after the finish.
#include <gtest/gtest.h>

#include "platform/anim/animator.h"
#include "platform/camera/virtual_camera.h"
#include "skater_world.h"

namespace {

using gb::CharactorStatus;
using gbtest::SkaterWorld;

// Reads what the animator was told, which the tests compare with charactorStatus because a request
// may change one and not the other.
int animatorState(gb::Charactor& c) {
  return c.player_animator->getInteger("state");
}

TEST(SkaterStates, LocksHoldOffEveryRequest) {
  struct Case {
    const char* what;
    bool landLock, boostLock;
    CharactorStatus to;
    bool taken;
  } cases[] = {
      {"an unlocked racer takes a new state", false, false, CharactorStatus::DOWN, true},
      {"the current state is not written again", false, false, CharactorStatus::UP, false},
      {"a landing holds off the step-off", true, false, CharactorStatus::LEAVE_SKATE, false},
      {"a landing holds off a result", true, false, CharactorStatus::FAIL, false},
      {"a landing holds off another landing", true, false, CharactorStatus::LAND, false},
      {"a boost holds off a result", false, true, CharactorStatus::VICTORY, false},
      {"a boost holds off another boost", false, true, CharactorStatus::ADD_SPEED, false},
  };
  // One racer serves all the rows, so each row has to undo the locks of the row before it.
  SkaterWorld w;
  w.enterRace();
  gb::Charactor& c = w.racer(1);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Both locks are cleared before UP is requested, as a lock left over from the last row could
    // hold that request off. The row's own locks are set only afterwards.
    c.isLandInAir = c.isAddSpeed = false;
    c.SetStatus(CharactorStatus::UP);
    c.isLandInAir = k.landLock;
    c.isAddSpeed = k.boostLock;
    // A value no state has: a write of the animator shows.
    c.player_animator->setInteger("state", 99);
    c.SetStatus(k.to);
    EXPECT_EQ(c.charactorStatus, k.taken ? k.to : CharactorStatus::UP);
    // For the row that requests UP again the status is UP whether or not the request was taken, so
    // only the 99 left in the animator shows that nothing was written.
    EXPECT_EQ(animatorState(c), k.taken ? static_cast<int>(k.to) : 99);
  }
}

TEST(SkaterStates, StatesSetTheirLocksAndTheAnimator) {
  SkaterWorld w;
  w.enterRace();
  gb::Charactor& c = w.racer(2);
  EXPECT_EQ(c.charactorStatus, CharactorStatus::IDLE) << "set at creation";

  c.SetStatus(CharactorStatus::LAND);
  EXPECT_TRUE(c.isLandInAir);
  EXPECT_EQ(animatorState(c), 5);
  // No frame runs in this test, so no clip event can end the lock. Left set, it could hold off the
  // next request.
  c.isLandInAir = false;

  c.SetStatus(CharactorStatus::ADD_SPEED);
  EXPECT_TRUE(c.isAddSpeed);
  EXPECT_EQ(animatorState(c), 7);
  c.isAddSpeed = false;

  // Switched on first, so that finding it off shows that VICTORY did it.
  c.player_animator->applyRootMotion = true;
  c.SetStatus(CharactorStatus::VICTORY);
  EXPECT_FALSE(c.player_animator->applyRootMotion);
  EXPECT_EQ(animatorState(c), 9);

  c.SetStatus(CharactorStatus::NONE);
  EXPECT_EQ(c.charactorStatus, CharactorStatus::NONE);
  EXPECT_EQ(animatorState(c), 9) << "NONE is recorded only";
}

// The locks end only with their clips' events on a racer that is not running
// (a running one also drops the landing lock every frame): the rider's clips
// must raise them, and at their ends.
TEST(SkaterStates, TheRidersClipsEndTheirLocks) {
  // Each row names its lock by a pointer to member, so one loop can check either flag as
  // c.*k.lock.
  struct Case {
    CharactorStatus status;
    bool gb::Charactor::*lock;
  } cases[] = {{CharactorStatus::LAND, &gb::Charactor::isLandInAir},
               {CharactorStatus::ADD_SPEED, &gb::Charactor::isAddSpeed}};
  SkaterWorld w;
  w.enterRace();
  gb::Charactor& c = w.racer(3);
  for (const Case& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.status));
    c.SetStatus(k.status);
    ASSERT_TRUE(c.*k.lock);
    // The lock must still hold after 0.2 s and be gone within another 1.5 s. An event placed at
    // the start of a clip would fail the first check, and a missing one the second.
    w.engine().simulate(0.2);
    EXPECT_TRUE(c.*k.lock) << "still playing";
    EXPECT_TRUE(w.runUntil([&] { return !(c.*k.lock); }, 1.5));
  }
}

TEST(SkaterStates, VerticalMotionPicksTheState) {
  SkaterWorld w;
  w.enterRace();
  gb::Charactor& c = w.racer(1);
  float y = c.transform().position().y;
  // Fakes a vertical move by shifting the previous height instead of the racer: moved(-0.1f) puts
  // it 0.1 above y, which reads as a fall of 0.1. No frame runs, so y stays valid throughout.
  auto moved = [&](float dy) {
    c.prevPosition.y = y - dy;
    c.SetUpOrDown();
    return c.charactorStatus;
  };
  c.IsPress(false);
  EXPECT_EQ(moved(+0.1f), CharactorStatus::UP);
  EXPECT_EQ(moved(0.0f), CharactorStatus::UP) << "level: unchanged";
  EXPECT_EQ(moved(-0.1f), CharactorStatus::DOWN);

  // A press gives FAST_DOWN on its first downward frame only.
  c.SetStatus(CharactorStatus::UP);
  c.IsPress(true);
  EXPECT_EQ(moved(-0.1f), CharactorStatus::FAST_DOWN);
  // The rise takes the racer out of FAST_DOWN, so the next dip has to pick a state again.
  // preIsPress remembers that this press already had its fast dive.
  moved(+0.1f);
  EXPECT_EQ(moved(-0.1f), CharactorStatus::DOWN) << "same press, next dip";
  c.preIsPress = false;  // the finger was lifted
  EXPECT_EQ(moved(-0.1f), CharactorStatus::FAST_DOWN);

  c.isReachEnd = true;
  EXPECT_EQ(moved(+0.1f), CharactorStatus::FAST_DOWN) << "past the end line it stays";
}

// The player wins on the flat: held pressed past the end line, the racer
// stops, steps off its board, and the race moves on to its result.
TEST(SkaterStates, TheWinnerStopsStepsOffAndSettles) {
  SkaterWorld w;
  w.enterRace();
  int gameOvers = 0;
  // The callback is made from a lambda turned into a plain function pointer, which cannot capture,
  // so it reaches the local count through a static pointer.
  static int* counter;
  counter = &gameOvers;
  gb::EventManager::Instance()->On(gb::CTEventType::GAME_OVER,
                                   gb::CallBack(+[](gb::Values&) { ++*counter; }));
  w.game().SetGameStatus(gb::GameStatus::GAMING);
  gb::PlayerCharactor& p = w.player();
  // 10 units before the end line at 8 units a second: a little over a second away, well within the
  // 3 s allowed below.
  w.place(0, {0, 0.024f, 140}, {0, 0, 8});

  ASSERT_TRUE(w.runUntil([&] { return p.isReachEnd; }, 3));
  EXPECT_EQ(p.ranking, 1);
  EXPECT_TRUE(p.isCanMove) << "still rolling";
  w.engine().simulate(0.05);
  EXPECT_TRUE(p.IsPress()) << "held pressed from the next step on";

  ASSERT_TRUE(w.runUntil([&] { return !p.isCanMove; }, 20));
  EXPECT_LT(w.body(0).velocity().z, 0.1f);
  EXPECT_EQ(p.charactorStatus, CharactorStatus::LEAVE_SKATE);
  // The race is checked one frame after the racer stops, which gives the game a frame to respond.
  w.engine().runFrames(1);
  EXPECT_EQ(w.game().gameStatus, gb::GameStatus::READY_SETTLE);
  EXPECT_TRUE(w.game().GetCineCamera(2)->sceneObject().activeSelf()) << "finish camera";

  // Taken while the rider is still on the board; the checks below follow this same object after it
  // has been detached.
  gb::SceneObject& rider = *p.playerModel;
  ASSERT_TRUE(w.runUntil([&] { return p.charactorStatus == CharactorStatus::VICTORY; }, 2));
  EXPECT_EQ(rider.transform().parent(), nullptr) << "the rider stays behind";
  ASSERT_EQ(w.game().charactors.size(), 1u);
  EXPECT_EQ(w.game().charactors[0].get(), &rider);
  // The board was slower than 0.1 when the racer stopped, so this speed must come from a push
  // given at the step-off.
  EXPECT_GT(w.body(0).velocity().z, 3.0f) << "the board rolls away";
  EXPECT_FALSE(p.skateboard_animator->enabled());

  w.engine().simulate(2.6);
  EXPECT_EQ(w.game().gameStatus, gb::GameStatus::SETTLE);
  // Exactly one: a repeated GAME_OVER would fail as well as a missing one.
  EXPECT_EQ(gameOvers, 1);
  EXPECT_EQ(w.skaterErrors(), 0);
}

TEST(SkaterStates, ALoserStepsOffIntoFail) {
  SkaterWorld w;
  w.enterRace();
  gb::Charactor& c = w.racer(1);
  // This racer never crosses the end line, so its ranking is set by hand. It decides the result
  // after the step-off: the winner's 1 led to VICTORY, and 2 must lead to FAIL.
  c.ranking = 2;
  c.SetStatus(CharactorStatus::LEAVE_SKATE);
  ASSERT_TRUE(w.runUntil([&] { return c.charactorStatus == CharactorStatus::FAIL; }, 2));
  EXPECT_EQ(c.playerModel->transform().parent(), nullptr);
}

}  // namespace
