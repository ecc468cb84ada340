// Level choice at level entry: the stored level up to 8, then a random level
// from 1 to 8 that is not the previous random pick, the test override, and
// the game-started report.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/analytics/analytics.h"
#include "race/race_fixture.h"

namespace {

// The level of the latest game-started report.
std::string reportedLevel(gb::Engine& e) {
  std::string level;
  for (const auto& r : gb::Analytics::of(e).pending())
    if (r.event == "game_started") level = nlohmann::json::parse(r.payload).at("level");
  return level;
}

struct Stored {
  int levelId;
  int lastLevelId;  // -1: never written
};

// One race entered with this stored progress (and launch test fields).
struct Entered {
  std::string levelName;
  std::string reported;
  int lastLevelId;
};

Entered enter(Stored s, uint32_t seed, bool testOpen = false, int forced = 1) {
  gbtest::RaceWorld w(seed);
  w.data().LevelId(s.levelId);
  if (s.lastLevelId >= 0) w.data().LastLevelId(s.lastLevelId);
  w.launch().TestOpen = testOpen;
  w.launch().levelId = forced;
  w.start();
  return {w.game().level ? w.game().level->name() : "", reportedLevel(w.engine()),
          w.data().LastLevelId()};
}

TEST(LevelChoice, StoredLevelsOneToEightPlayInOrder) {
  gbtest::RaceWorld w;
  w.data().LastLevelId(4);
  w.start();
  for (int n = 1; n <= 8; ++n) {
    w.data().LevelId(n);
    w.game().EnterLevel();
    EXPECT_EQ(w.game().level->name(), "level" + std::to_string(n));
    EXPECT_EQ(reportedLevel(w.engine()), std::to_string(n));
    EXPECT_EQ(w.data().LastLevelId(), 4) << "only a random pick writes LastLevelId";
  }
}

TEST(LevelChoice, AboveEightEveryOtherLevelIsPickedAndStored) {
  struct Case {
    Stored stored;
    std::set<int> allowed;
    const char* why;
  };
  const Case cases[] = {
      {{12, 4}, {1, 2, 3, 5, 6, 7, 8}, "never the previous random pick"},
      {{9, 1}, {2, 3, 4, 5, 6, 7, 8}, "level 1 excluded, level 8 reachable"},
      {{10, 8}, {1, 2, 3, 4, 5, 6, 7}, "the last candidate excluded"},
  };
  gbtest::RaceWorld w;
  w.start();
  for (const Case& c : cases) {
    std::map<int, int> seen;
    w.data().LevelId(c.stored.levelId);
    for (uint32_t seed = 1; seed <= 60; ++seed) {
      w.engine().random().seed(seed);
      w.data().LastLevelId(c.stored.lastLevelId);
      w.game().EnterLevel();
      int n = std::stoi(w.game().level->name().substr(5));
      EXPECT_TRUE(c.allowed.count(n)) << c.why << ": picked " << n;
      EXPECT_EQ(w.data().LastLevelId(), n) << "the pick is stored";
      EXPECT_EQ(reportedLevel(w.engine()), std::to_string(n));
      ++seen[n];
    }
    // Every candidate comes up (7 of them, 60 draws).
    EXPECT_EQ(seen.size(), c.allowed.size()) << c.why;
  }
}

TEST(LevelChoice, FirstRandomRaceNeverRepeatsLevelOne) {
  // A LastLevelId never written reads as 1.
  Entered e = enter({9, -1}, 3);
  int n = std::stoi(e.levelName.substr(5));
  EXPECT_GE(n, 2);
  EXPECT_LE(n, 8);
  EXPECT_EQ(e.lastLevelId, n);
}

TEST(LevelChoice, TestOpenForcesTheLevelAfterTheRandomPick) {
  Entered low = enter({5, 3}, 1, true, 2);
  EXPECT_EQ(low.levelName, "level2");
  EXPECT_EQ(low.reported, "2");
  EXPECT_EQ(low.lastLevelId, 3);

  // Above 8 the random pick still happens and is stored.
  Entered high = enter({10, 3}, 1, true, 2);
  EXPECT_EQ(high.levelName, "level2");
  EXPECT_NE(high.lastLevelId, 3);
  EXPECT_GE(high.lastLevelId, 1);
  EXPECT_LE(high.lastLevelId, 8);
}

TEST(LevelChoice, RandomRacesInARowNeverRepeatTheLevel) {
  gbtest::RaceWorld w(7);
  w.data().LevelId(9);
  w.start();
  int previous = w.data().LastLevelId();
  for (int race = 0; race < 40; ++race) {
    w.game().EnterLevel();
    int now = std::stoi(w.game().level->name().substr(5));
    EXPECT_NE(now, previous) << "race " << race;
    EXPECT_EQ(w.data().LastLevelId(), now);
    previous = now;
  }
}

TEST(LevelChoice, AForcedLevelWithoutATemplateStopsTheEntryWithAClearError) {
  gbtest::RaceWorld w;
  w.allowRaceErrors();
  w.launch().TestOpen = true;
  w.launch().levelId = 9;
  w.start();
  EXPECT_EQ(w.log().count(gb::LogLevel::Error, "\"Maps/level9\""), 1) << w.firstError();
  EXPECT_FALSE(w.game().level);
  w.engine().runFrames(5);  // the game goes on
}

}  // namespace
