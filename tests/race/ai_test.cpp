// The AI racers: spawning three of them, and the per-frame press decision by
// speed band.
#include <gtest/gtest.h>

#include <set>

#include "foundation/extensions.h"
#include "race/ai_controller.h"
#include "race/race_fixture.h"
#include "skater/player_charactor.h"

namespace {

// Feeds WantsPress fixed rolls, so the percentages and band edges are checked without any random
// draw.
TEST(AiPress, SpeedBandsAndRepeatedBoosts) {
  struct Case {
    // r is the roll out of 100, v the speed in units per second, t the number of repeated boosts.
    float r, v, t;
    bool press;
    const char* why;
  };
  // Rows sit on both sides of each limit. A stopped racer presses at 29.9 but not at 30.0, so the
  // comparison is strict, while the speeds 1.2 and 6 still belong to the lower band.
  const Case cases[] = {
      {29.9f, 0.0f, 0, true, "stopped: 30 %"},
      {30.0f, 0.0f, 0, false, "stopped: the roll must be below 30"},
      {29.9f, 1.2f, 0, true, "1.2 is still band 0"},
      {39.9f, 1.2f, 0, false, "band 0 is 30 %, not 40"},
      {39.9f, 1.21f, 0, true, "just above 1.2: 40 %"},
      {39.9f, 5.0f, 0, true, "5 units/s: 40 %"},
      {39.9f, 6.0f, 0, true, "6 is still band 1"},
      {39.9f, 6.01f, 0, false, "above 6: 30 %"},
      {29.9f, 8.0f, 0, true, "8 units/s: 30 %"},
      {29.9f, 9.99f, 0, true, "just below 10"},
      {0.0f, 10.0f, 0, false, "10 and faster never press"},
      {0.0f, 40.0f, 0, false, "10 and faster never press"},
      {59.9f, 0.0f, 3, true, "three boosts: a stopped racer 60 %"},
      {60.0f, 0.0f, 3, false, "three boosts: a stopped racer 60 %"},
      {9.9f, 5.0f, 3, true, "three boosts: band 1 10 %"},
      {10.0f, 5.0f, 3, false, "three boosts: band 1 10 %"},
      {0.0f, 8.0f, 3, false, "three boosts: band 2 never (the roll is never below 0)"},
  };
  gb::Engine engine;
  auto* ai = engine.scene().createObject("AI").addComponent<gb::AIController>();
  // The rows without boosts rest on these three percentages, one per speed band, so a different
  // table stops the test here.
  ASSERT_EQ(ai->pressP, (std::vector<float>{30, 40, 30}));
  for (const Case& c : cases)
    EXPECT_EQ(ai->WantsPress(c.r, c.v, c.t), c.press)
        << c.why << " (r " << c.r << ", v " << c.v << ", t " << c.t << ")";
}

// How often a standing AI racer decides to press, over many decisions.
double pressRate(gb::AIController& ai, gb::Charactor& c, int rolls) {
  int presses = 0;
  for (int i = 0; i < rolls; ++i) {
    // The decision sets the flag and never clears it, so without this reset one press would be
    // counted again in all later rolls.
    c.IsPress(false);
    ai.onUpdate();
    if (c.IsPress()) ++presses;
  }
  return static_cast<double>(presses) / rolls;
}

TEST(AiPress, StandingRacersRollEveryFrame) {
  gbtest::RaceWorld w;
  w.start();
  gb::Charactor& c = w.racer(1);  // waiting at the start: not moving
  // Within a few frames of the race being built, the AI is pressing.
  w.engine().runFrames(20);
  // One successful roll is enough because the press stays set. At 30 % a frame, twenty misses in a
  // row have a chance of about 0.0008.
  EXPECT_TRUE(c.IsPress());

  gb::AIController& ai = *w.racerObject(1).getComponent<gb::AIController>();
  // With 4000 rolls at 30 % the standard deviation is about 0.007, so the tolerance of 0.03 is
  // roughly four deviations wide.
  EXPECT_NEAR(pressRate(ai, c, 4000), 0.30, 0.03);
  c.sameAddSpeedTimes = 3;
  EXPECT_NEAR(pressRate(ai, c, 4000), 0.60, 0.03);

  // Inside a no-press zone the decision never presses.
  c.isInUnpressSpace = true;
  // Compared exactly, because a single press in the zone would already be wrong.
  EXPECT_EQ(pressRate(ai, c, 500), 0.0);
  // The decision never releases a press.
  c.isInUnpressSpace = false;
  c.IsPress(true);
  w.engine().runFrames(30);
  EXPECT_TRUE(c.IsPress());
}

TEST(AiSpawn, ThreeRacersAfterThePlayerAtTheirSpawnPoints) {
  std::set<std::string> firstTwo;
  gbtest::RaceWorld w;
  w.start();
  gb::Game& g = w.game();
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    // Seeding right before the entry ties this race's template draw to the seed, so the eight
    // passes can give different line-ups.
    w.engine().random().seed(seed);
    g.EnterLevel();
    ASSERT_EQ(g.players.size(), 4u);
    EXPECT_EQ(g.players[0]->name(), "PlayerBoard_0");
    EXPECT_NE(g.players[0]->getComponent<gb::PlayerCharactor>(), nullptr);
    std::set<std::string> names;
    for (int id = 1; id <= 3; ++id) {
      gb::SceneObject& o = w.racerObject(id);
      gb::Charactor& c = w.racer(id);
      EXPECT_EQ(c.id, id);
      EXPECT_TRUE(c.isAI);
      EXPECT_EQ(c.charactorName, "");
      // AI racers carry the base Charactor, not the subclass that the player's object has.
      EXPECT_EQ(dynamic_cast<gb::PlayerCharactor*>(&c), nullptr);
      EXPECT_NE(o.getComponent<gb::AIController>(), nullptr);
      // Zero scale keeps the AI racers out of sight until the race releases them.
      EXPECT_EQ(o.transform().localScale(), gb::Vec3(0.0f));
      gb::Transform* spawn = gb::GetChildByName(g.bornPos->transform(), "P_" + std::to_string(id));
      ASSERT_NE(spawn, nullptr);
      EXPECT_EQ(o.transform().position(), spawn->position());
      names.insert(o.name());
    }
    // A set leaves the order of AI 1 and 2 open, yet a template used twice would shrink it to two
    // names and fail.
    EXPECT_EQ(names,
              (std::set<std::string>{"AIPlayerBoard_1", "AIPlayerBoard_2", "AIPlayerBoard_3"}));
    EXPECT_EQ(w.racerObject(3).name(), "AIPlayerBoard_3") << "AI 3 always rides template 3";
    firstTwo.insert(w.racerObject(1).name());
  }
  EXPECT_EQ(firstTwo.size(), 2u) << "AI 1 rides template 1 or 2";
}

}  // namespace
