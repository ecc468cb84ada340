// The player's finger: the first touch starts the race, a finger down presses
// and up releases, and the HUD hears about touches and moves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skater_world.h"

namespace {

using gb::CTEventType;
using gb::Vec3;
using gbtest::SkaterWorld;

// What the bus carried, in order: "START_GAME", "press (x,y)", "release (x,y)",
// "move (x,y)".
std::vector<std::string>* heard = nullptr;

// Writes a position with its fractions cut off: (640.7, 200.2, 0) becomes "(640,200)". A z other
// than 0 adds ",z", so the expected strings also check that z is zero.
std::string at(const gb::Value& v) {
  const Vec3& p = v.as<Vec3>();
  return "(" + std::to_string(static_cast<int>(p.x)) + "," + std::to_string(static_cast<int>(p.y)) +
         (p.z == 0 ? "" : ",z") + ")";
}
void onStart(gb::Values&) {
  heard->push_back("START_GAME");
}
void onPressOrRelease(gb::Values& a) {
  heard->push_back((a.at(0).as<bool>() ? "press " : "release ") + at(a.at(1)));
}
void onMove(gb::Values& a) {
  heard->push_back("move " + at(a.at(0)));
}

// Runs each test on a race waiting for its first touch. The bus callbacks are plain functions that
// hold no state, so they reach this fixture's log through heard, which is set before they are
// registered. They are registered after enterRace, so the log starts with the test's own input.
class SkaterInput : public ::testing::Test {
 protected:
  void SetUp() override {
    heard = &log_;
    w_.enterRace();
    auto* bus = gb::EventManager::Instance();
    bus->On(CTEventType::START_GAME, gb::CallBack(&onStart));
    bus->On(CTEventType::PRESS_OR_RELEASE_SCREEN, gb::CallBack(&onPressOrRelease));
    bus->On(CTEventType::PRESS_SCREEN_MOVE, gb::CallBack(&onMove));
  }
  // Drops the pointer before log_ is destroyed with the fixture.
  void TearDown() override { heard = nullptr; }
  // Touches and moves are heard once per frame: drop the moves.
  std::vector<std::string> heardBut(const std::string& skip) {
    std::vector<std::string> out;
    // rfind from position 0 can match only at the start, so this is a prefix test: "move" drops
    // "move (640,200)".
    for (auto& s : log_)
      if (s.rfind(skip, 0) != 0) out.push_back(s);
    return out;
  }
  void frame() { w_.engine().runFrames(1); }

  SkaterWorld w_;
  std::vector<std::string> log_;
};

using Heard = std::vector<std::string>;

TEST_F(SkaterInput, TheFirstTouchStartsTheRaceAndPresses) {
  gb::PlayerCharactor& p = w_.player();
  w_.fingers().queueDown(1, {640, 200});
  frame();
  EXPECT_EQ(heardBut("move"), (Heard{"START_GAME", "press (640,200)"}));
  EXPECT_EQ(w_.game().gameStatus, gb::GameStatus::GAMING);
  EXPECT_TRUE(p.isCanMove) << "released before the press lands on it";
  EXPECT_TRUE(p.IsPress());
  EXPECT_EQ(log_.back(), "move (640,200)") << "a finger down gets its first update at once";

  // No position is given with this lift, yet the release below is expected at (640,200), where the
  // finger was last seen.
  w_.fingers().queueUp(1);
  frame();
  EXPECT_FALSE(p.IsPress());
  w_.fingers().queueDown(2, {10, 10});
  frame();
  EXPECT_EQ(heardBut("move"),
            (Heard{"START_GAME", "press (640,200)", "release (640,200)", "press (10,10)"}))
      << "the race starts once";
}

TEST_F(SkaterInput, ReleaseCarriesTheLastPositionSeenWhileDown) {
  gb::PlayerCharactor& p = w_.player();
  w_.fingers().queueDown(1, {100, 100});
  frame();
  w_.fingers().queueMove(1, {300, 200});
  frame();
  // The lift comes with a position of its own, (500,400), which must not replace the (300,200) of
  // the last frame with the finger down.
  w_.fingers().queueUp(1, gb::Vec2(500, 400));
  frame();
  EXPECT_EQ(log_.back(), "release (300,200)");
  EXPECT_FALSE(p.IsPress());
  EXPECT_FALSE(p.preIsPress) << "the next press may dive fast again";
}

// The press is one flag for all fingers, not a count of them, so a new touch is needed to press
// again.
TEST_F(SkaterInput, LiftingAnyFingerReleases) {
  gb::PlayerCharactor& p = w_.player();
  w_.fingers().queueDown(1, {100, 100});
  w_.fingers().queueDown(2, {900, 100});
  frame();
  EXPECT_TRUE(p.IsPress());
  w_.fingers().queueUp(2);
  frame();
  EXPECT_FALSE(p.IsPress()) << "although finger 1 is still down";
  w_.fingers().queueDown(3, {500, 500});
  frame();
  EXPECT_TRUE(p.IsPress());
}

TEST_F(SkaterInput, TouchesAfterTheFinishAreIgnoredButLiftsStillRelease) {
  gb::PlayerCharactor& p = w_.player();
  w_.game().SetGameStatus(gb::GameStatus::READY_SETTLE);
  w_.fingers().queueDown(1, {100, 100});
  frame();
  EXPECT_FALSE(p.IsPress());
  EXPECT_EQ(heardBut("move"), Heard{});
  // Set by hand because the touch was ignored; otherwise the racer would already be released and
  // the lift would prove nothing.
  p.IsPress(true);  // held pressed past the end line
  w_.fingers().queueUp(1);
  frame();
  EXPECT_FALSE(p.IsPress());
  EXPECT_EQ(heardBut("move"), (Heard{"release (100,100)"}));
}

TEST_F(SkaterInput, WithoutPressHintsOnlyTheStartIsHeard) {
  w_.launch().isHintPress = false;
  gb::PlayerCharactor& p = w_.player();
  w_.fingers().queueDown(1, {100, 100});
  frame();
  w_.fingers().queueMove(1, {200, 100});
  frame();
  EXPECT_TRUE(p.IsPress());
  w_.fingers().queueUp(1);
  frame();
  EXPECT_FALSE(p.IsPress());
  // Compares the whole log, moves included, because without hints those must not be sent either.
  EXPECT_EQ(log_, (Heard{"START_GAME"}));
}

}  // namespace
