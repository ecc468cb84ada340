// The race state machine: forward-only status changes and their actions,
// the release of the racers, the settle delay and GAME_OVER, and the reset
// at level entry.
#include <gtest/gtest.h>

#include "foundation/event_manager.h"
#include "foundation/extensions.h"
#include "platform/camera/virtual_camera.h"
#include "race/race_fixture.h"

namespace {

using gb::GameStatus;

// Counts GAME_OVER and keeps its payload.
struct GameOverProbe {
  int count = 0;
  gb::Values last;
  void OnGameOver(gb::Values& args) {
    ++count;
    last = args;
  }
};

TEST(RaceStatus, OnlyMovesForwardThroughSetGameStatus) {
  gbtest::RaceWorld w;
  w.start();
  gb::Game& g = w.game();
  ASSERT_EQ(g.gameStatus, GameStatus::WAITIING);

  struct Step {
    GameStatus request;
    GameStatus after;
  };
  // A request that does not advance the status changes nothing.
  const Step steps[] = {
      {GameStatus::NONE, GameStatus::WAITIING},
      {GameStatus::WAITIING, GameStatus::WAITIING},
      {GameStatus::GAMING, GameStatus::GAMING},
      {GameStatus::WAITIING, GameStatus::GAMING},
      {GameStatus::GAMING, GameStatus::GAMING},
      {GameStatus::READY_SETTLE, GameStatus::READY_SETTLE},
      {GameStatus::GAMING, GameStatus::READY_SETTLE},
  };
  for (const Step& s : steps) {
    g.SetGameStatus(s.request);
    EXPECT_EQ(g.gameStatus, s.after) << "after asking for " << gb::GameStatusName(s.request);
  }
}

TEST(RaceStatus, GamingReleasesThePlayerAtOnceAndTheAiTwoSecondsLater) {
  gbtest::RaceWorld w;
  w.start();
  gb::Game& g = w.game();
  ASSERT_EQ(g.players.size(), 4u);
  for (int id = 1; id <= 3; ++id)
    EXPECT_EQ(w.racerObject(id).transform().localScale(), gb::Vec3(0.0f)) << "AI " << id;

  g.SetGameStatus(GameStatus::GAMING);
  EXPECT_EQ(w.racerObject(0).transform().localScale(), gb::Vec3(3.0f));
  EXPECT_TRUE(w.racer(0).isCanMove);
  EXPECT_TRUE(w.racer(0).GetRigidbody()->useGravity);
  for (int id = 1; id <= 3; ++id) {
    EXPECT_EQ(w.racerObject(id).transform().localScale(), gb::Vec3(0.0f));
    EXPECT_FALSE(w.racer(id).isCanMove);
  }

  w.engine().simulate(1.9);
  for (int id = 1; id <= 3; ++id) EXPECT_FALSE(w.racer(id).isCanMove) << "AI " << id;
  w.engine().simulate(0.2);
  for (int id = 1; id <= 3; ++id) {
    EXPECT_EQ(w.racerObject(id).transform().localScale(), gb::Vec3(3.0f)) << "AI " << id;
    EXPECT_TRUE(w.racer(id).isCanMove) << "AI " << id;
  }
}

TEST(RaceStatus, GamingStraightFromNoneStartsTheRaceWithoutTheStartCamera) {
  gbtest::RaceWorld w;
  w.start();
  gb::Game& g = w.game();
  g.gameStatus = GameStatus::NONE;  // as a reset leaves it
  g.SetGameStatus(GameStatus::GAMING);
  EXPECT_EQ(g.gameStatus, GameStatus::GAMING);
  EXPECT_TRUE(w.racer(0).isCanMove);
  EXPECT_TRUE(g.GetCineCamera(0)->sceneObject().activeSelf());
  EXPECT_FALSE(g.GetCineCamera(1)->sceneObject().activeSelf());
}

TEST(RaceStatus, SettleComesTwoAndAHalfSecondsAfterReadySettleWithOneGameOver) {
  gbtest::RaceWorld w;
  w.start();
  gb::Game& g = w.game();
  GameOverProbe probe;
  gb::EventManager::Instance()->On(gb::CTEventType::GAME_OVER,
                                   gb::CallBack(&probe, &GameOverProbe::OnGameOver));
  g.SetGameStatus(GameStatus::GAMING);
  g.SetGameStatus(GameStatus::READY_SETTLE);
  // The player's racer asks again every frame once it rests past the line.
  for (int i = 0; i < 30; ++i) {
    g.SetGameStatus(GameStatus::READY_SETTLE);
    w.engine().runFrames(1);
  }
  w.engine().simulate(2.4 - 0.5);
  EXPECT_EQ(g.gameStatus, GameStatus::READY_SETTLE);
  EXPECT_EQ(probe.count, 0);
  w.engine().simulate(0.15);
  EXPECT_EQ(g.gameStatus, GameStatus::SETTLE);
  ASSERT_EQ(probe.count, 1);
  ASSERT_EQ(probe.last.size(), 1u);
  EXPECT_EQ(probe.last[0].as<int32_t>(), 1);
  w.engine().simulate(1);
  EXPECT_EQ(probe.count, 1);
}

TEST(RaceStatus, LevelEntryResetsToNoneAndDestroysThePreviousRace) {
  gbtest::RaceWorld w;
  w.start();
  gb::Game& g = w.game();
  g.SetGameStatus(GameStatus::GAMING);
  w.engine().simulate(2.5);

  // What the skater adds during a race: an effect and a detached rider.
  gb::SceneObject& fx = w.engine().scene().createObject("DustFly");
  g.effects.emplace_back(&fx);
  gb::SceneObject& rider = w.engine().scene().createObject("player");
  g.charactors.emplace_back(&rider);
  gb::Ref<gb::SceneObject> oldHud = g.main_ui, oldLevel = g.level, fxRef(&fx), riderRef(&rider);
  std::vector<gb::Ref<gb::SceneObject>> oldRacers = g.players;

  g.EnterLevel();
  EXPECT_EQ(g.gameStatus, GameStatus::WAITIING);
  EXPECT_FALSE(oldHud);
  EXPECT_FALSE(oldLevel);
  EXPECT_FALSE(fxRef);
  EXPECT_FALSE(riderRef);
  for (auto& r : oldRacers) EXPECT_FALSE(r);
  EXPECT_TRUE(g.effects.empty());
  EXPECT_TRUE(g.charactors.empty());
  ASSERT_EQ(g.players.size(), 4u);
  EXPECT_TRUE(g.main_ui);
  EXPECT_TRUE(g.level);
  // Only one level's spawn points are in the scene.
  EXPECT_EQ(g.bornPos.get(), w.engine().scene().find("BornPos"));
  EXPECT_TRUE(g.GetCineCamera(1)->sceneObject().activeSelf());
  EXPECT_FALSE(g.GetCineCamera(0)->sceneObject().activeSelf());
}

// The result screen's button starts the next race from a delay hosted by the
// HUD, which the level entry destroys on the way.
TEST(RaceStatus, NextRaceFromADelayHostedByTheHud) {
  gbtest::RaceWorld w;
  w.start();
  gb::Game& g = w.game();
  gb::Ref<gb::SceneObject> oldHud = g.main_ui;
  gb::Component* host = oldHud->components().front().get();
  gb::Delay(host, 1.0f, [] { gb::Game::Instance()->EnterLevel(); });
  w.engine().simulate(1.1);
  EXPECT_FALSE(oldHud);
  ASSERT_TRUE(g.main_ui);
  EXPECT_EQ(g.players.size(), 4u);
  EXPECT_EQ(g.gameStatus, GameStatus::WAITIING);
  w.engine().runFrames(3);
}

TEST(RaceStatus, ResetWritesNoneDirectlyWithoutActions) {
  gbtest::RaceWorld w;
  w.start();
  gb::Game& g = w.game();
  g.SetGameStatus(GameStatus::GAMING);
  g.ResetData();
  EXPECT_EQ(g.gameStatus, GameStatus::NONE);
  EXPECT_TRUE(g.players.empty());
  EXPECT_FALSE(g.level);
  EXPECT_FALSE(g.main_ui);
}

}  // namespace
