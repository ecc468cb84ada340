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
  // Later reports overwrite earlier ones, so the last in the pending list wins. The result is
  // empty if no game-started event is pending.
  std::string level;
  for (const auto& r : gb::Analytics::of(e).pending())
    if (r.event == "game_started") level = nlohmann::json::parse(r.payload).at("level");
  return level;
}

TEST(LevelChoice, StoredLevelsOneToEightAreLoadedInOrderAndReported) {
  gbtest::RaceWorld w;
  // A value that no level in this test would leave behind by chance, so the final check can tell
  // whether LastLevelId was written.
  w.data().LastLevelId(4);
  // Must be set before start(), because the first frame already enters the race and chooses the
  // level.
  w.data().LevelId(5);
  w.start();
  EXPECT_EQ(w.levelNumber(), 5);
  EXPECT_EQ(reportedLevel(w.engine()), "5");
  for (int n : {1, 8}) {
    w.data().LevelId(n);
    w.game().EnterLevel();
    EXPECT_EQ(w.game().level->name(), "level" + std::to_string(n));
    EXPECT_EQ(reportedLevel(w.engine()), std::to_string(n));
  }
  // Calls the choice alone, without loading a level, to cover every stored number cheaply.
  for (int n = 1; n <= 8; ++n) {
    w.data().LevelId(n);
    EXPECT_EQ(w.game().ChooseLevel(), n);
  }
  EXPECT_EQ(w.data().LastLevelId(), 4) << "only a random pick writes LastLevelId";
}

TEST(LevelChoice, AboveEightEveryOtherLevelIsPickedAndStored) {
  struct Case {
    int levelId, lastLevelId;
    std::set<int> allowed;
    const char* why;
  };
  const Case cases[] = {
      {12, 4, {1, 2, 3, 5, 6, 7, 8}, "never the previous random pick"},
      {9, 1, {2, 3, 4, 5, 6, 7, 8}, "level 1 excluded, level 8 reachable"},
      {10, 8, {1, 2, 3, 4, 5, 6, 7}, "the last candidate excluded"},
      {11, 0, {1, 2, 3, 4, 5, 6, 7, 8}, "no excluded level: all eight"},
  };
  gbtest::RaceWorld w;
  for (const Case& c : cases) {
    std::map<int, int> seen;
    w.data().LevelId(c.levelId);
    for (int draw = 0; draw < 280; ++draw) {
      // Set again for each draw because ChooseLevel overwrites it with its pick; otherwise the
      // excluded level would change from draw to draw.
      w.data().lastLevelId = c.lastLevelId;  // in memory: no store write per draw
      int n = w.game().ChooseLevel();
      EXPECT_TRUE(c.allowed.count(n)) << c.why << ": picked " << n;
      EXPECT_EQ(w.data().lastLevelId, n) << "the pick is stored";
      ++seen[n];
    }
    // Every pick was in the allowed set, so equal sizes mean that each allowed level came up at
    // least once.
    ASSERT_EQ(seen.size(), c.allowed.size()) << c.why;
    for (auto [level, count] : seen)  // about 280 / 7 (or 8) each
      EXPECT_GT(count, 18) << c.why << ": level " << level << " comes up too rarely";
  }
}

TEST(LevelChoice, TheRandomLevelIsLoadedReportedAndStored) {
  gbtest::RaceWorld w(3);
  w.data().LevelId(12);
  w.data().LastLevelId(4);
  w.start();
  int n = w.levelNumber();
  EXPECT_NE(n, 4);
  EXPECT_EQ(w.data().LastLevelId(), n);
  // The level loaded, the number stored and the number reported must all come from one pick, not
  // from separate draws.
  EXPECT_EQ(reportedLevel(w.engine()), std::to_string(n));
  // The next random race differs again.
  w.game().EnterLevel();
  // The first pick is now the stored one, so the second entry has to exclude it.
  EXPECT_NE(w.levelNumber(), n);
  EXPECT_EQ(w.data().LastLevelId(), w.levelNumber());
}

TEST(LevelChoice, FirstRandomRaceNeverRepeatsLevelOne) {
  // A LastLevelId never written reads as 1.
  std::set<int> seen;
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    // A new world per seed brings a fresh data folder, so LastLevelId is unwritten each time.
    gbtest::RaceWorld w(seed);
    w.data().LevelId(9);
    int n = w.game().ChooseLevel();
    EXPECT_GE(n, 2);
    EXPECT_LE(n, 8);
    seen.insert(n);
  }
  EXPECT_GT(seen.size(), 2u) << "the pick is random";
}

TEST(LevelChoice, TestOpenForcesTheLevelAfterTheRandomPick) {
  gbtest::RaceWorld w;
  w.data().LevelId(5);
  w.data().LastLevelId(3);
  w.launch().TestOpen = true;
  w.launch().levelId = 2;
  w.start();
  EXPECT_EQ(w.game().level->name(), "level2");
  EXPECT_EQ(reportedLevel(w.engine()), "2");
  // Stored level 5 needs no random pick, and the forced level must not be recorded as one.
  EXPECT_EQ(w.data().LastLevelId(), 3);

  // Above 8 the random pick still happens and is stored.
  w.data().LevelId(10);
  w.game().EnterLevel();
  EXPECT_EQ(w.game().level->name(), "level2");
  // The pick excludes the stored 3, so any pick changes the value. This shows that it ran although
  // the forced level 2 was loaded.
  EXPECT_NE(w.data().LastLevelId(), 3);
  EXPECT_GE(w.data().LastLevelId(), 1);
  EXPECT_LE(w.data().LastLevelId(), 8);
}

TEST(LevelChoice, AForcedLevelWithoutATemplateStopsTheEntryWithAClearError) {
  gbtest::RaceWorld w;
  // Without this the fixture's destructor would fail the test for the error expected below.
  w.allowRaceErrors();
  w.launch().TestOpen = true;
  w.launch().levelId = 9;
  w.start();
  EXPECT_EQ(w.log().count(gb::LogLevel::Error, "\"Maps/level9\""), 1) << w.firstRaceError();
  // The entry stopped before a level was set, and the frames that follow have to cope with the
  // empty reference.
  EXPECT_FALSE(w.game().level);
  w.engine().runFrames(5);  // the game goes on
}

}  // namespace
