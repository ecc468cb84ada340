// The live race order: finished racers by finishing place, then the running
// ones by how far along z they have come.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "race/race_fixture.h"

namespace {

struct Case {
  const char* what;
  float z[4];       // world z of racers 0..3
  int ranking[4];   // finishing place, -1 while running
  int expected[4];  // live place of racers 0..3
};

TEST(LiveOrder, FinishedFirstByPlaceThenRunningByDistance) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"nobody finished: furthest along z leads", {10, 30, 20, 5}, {-1, -1, -1, -1}, {3, 1, 2, 4}},
      {"an overtake along z moves the lead", {31, 30, 20, 5}, {-1, -1, -1, -1}, {1, 2, 3, 4}},
      {"finished racers stay ahead of faster running ones",
       {10, 300, 200, 5},
       {2, -1, -1, 1},
       {2, 3, 4, 1}},
      {"all finished: the finishing order", {1, 2, 3, 4}, {4, 1, 3, 2}, {4, 1, 3, 2}},
      {"a racer lost to a broken position sorts last",
       {10, nan, 20, 5},
       {-1, -1, -1, -1},
       {2, 4, 1, 3}},
  };
  gbtest::RaceWorld w;
  w.start();
  gb::Game& g = w.game();
  ASSERT_EQ(g.players.size(), 4u);
  for (const Case& c : cases) {
    for (int id = 0; id < 4; ++id) {
      gb::Transform& t = w.racerObject(id).transform();
      t.setPosition({t.position().x, t.position().y, c.z[id]});
      w.racer(id).ranking = c.ranking[id];
      w.racer(id).isReachEnd = c.ranking[id] != -1;
    }
    for (int id = 0; id < 4; ++id)
      EXPECT_EQ(g.GetCurrRanking(id), c.expected[id]) << c.what << ", racer " << id;
  }
  EXPECT_EQ(g.GetCurrRanking(4), -1);
  EXPECT_EQ(g.GetCurrRanking(-1), -1);
}

TEST(LiveOrder, NoRacersNoPlace) {
  gbtest::RaceWorld w;
  w.start();
  w.game().ResetData();
  EXPECT_EQ(w.game().GetCurrRanking(0), -1);
}

}  // namespace
