// The result screens: win and loss at game over, the panels' timing, the
// payout and its coins, the result buttons and the prize count-up.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>

#include "analytics/collector.h"
#include "foundation/cfg.h"
#include "platform/analytics/uploader.h"
#include "platform/prefs/prefs.h"
#include "screens/hud_fixture.h"
#include "screens/race_markers.h"

namespace {

using gb::CTEventType;
using gb::Vec3;

int coinsIn(gb::MainUI& hud) {
  int n = 0;
  for (gb::Transform* t : hud.transform().children()) n += t->sceneObject().name() == "gold";
  return n;
}

TEST(GameOver, PlaceDecidesThePanelTheRewardAndTheReport) {
  struct Case {
    int ranking;
    bool reachedEnd;
    bool win;
    float reward;
  };
  const Case cases[] = {
      {1, true, true, 50},    // first across the line
      {1, false, false, 50},  // first, but not at the end: a loss, with place 1's reward
      {3, true, false, 20},   // third
      {9, true, false, 20},   // the last place the table holds
      {-1, false, false, 0},  // never crossed the line: a loss panel, nothing to pay
      {0, true, false, 0},   {10, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ranking " << c.ranking << " reached " << c.reachedEnd);
    gbtest::HudWorld w;
    w.data().LevelId(5);
    w.start();
    w.finish(c.ranking, c.reachedEnd);
    EXPECT_EQ(w.data().LevelId(), c.win ? 6 : 5);
    EXPECT_EQ(w.hud().passGold, c.reward);
    EXPECT_EQ(w.text("PrizeText"), gb::FloatText(c.reward));
    EXPECT_EQ(w.sprite("TopImage"), c.win ? "ui_green" : "ui_red");
    std::string banner = c.win ? "ui_level_conpleted" : "ui_you_lost";
    EXPECT_EQ(w.sprite("Flag"), banner);
    const gb::SpritePtr& s = w.on<gb::Image>("Flag").getSprite();
    EXPECT_EQ(w.on<gb::RectTransform>("Flag").sizeDelta(), gb::Vec2(s->width, s->height));
    EXPECT_EQ(w.child("bgPanel").activeSelf(), !c.win);
    EXPECT_EQ(w.child("OneButton").activeSelf(), c.win);
    EXPECT_TRUE(w.child("PrizeBgImage").activeSelf());  // a loss pays too, and says so
    EXPECT_EQ(w.child("ResultText").activeSelf(), !c.win);
    if (!c.win) {
      EXPECT_EQ(w.text("ResultText"), gb::PlaceText(c.ranking));  // never started: no time
    }
    EXPECT_EQ(w.child("AgainButton").activeSelf(), !c.win);
    EXPECT_EQ(w.child("TryImage").activeSelf(), !c.win);
    EXPECT_EQ(w.child("LevelText").activeSelf(), !c.win);
    EXPECT_TRUE(w.child("Flag").activeSelf());

    auto report = nlohmann::json::parse(w.lastFinishedReport());
    EXPECT_EQ(report["completed"], c.win);
    EXPECT_EQ(report["score"].get<float>(), c.reward);
    EXPECT_EQ(report["level"], "5");  // the level just played

    w.engine.runFrames(1);  // the fades apply at the next tween update
    EXPECT_EQ(w.on<gb::CanvasGroup>("LvlProgress").alpha(), 0.0f);
    EXPECT_EQ(w.on<gb::CanvasGroup>("Settle").alpha(), 1.0f);
  }
}

TEST(GameOver, WithoutRacersTheHandlerFails) {
  gbtest::HudWorld w;
  w.start();
  w.allowHudErrors();
  w.game().players.clear();
  EXPECT_FALSE(w.emit(CTEventType::GAME_OVER, {int32_t{1}}));
}

TEST(ResultPanels, WinOpensInStepsAndTheButtonTakesATapOnceItShows) {
  gbtest::HudWorld w;
  w.start();
  float topY = w.child("TopImage").transform().localPosition().y;
  w.finish(1);
  EXPECT_EQ(w.hud().ResultButtonReady(), nullptr);  // still nothing on screen
  auto scale = [&](const char* n) { return w.child(n).transform().localScale().x; };
  w.engine.simulate(0.3);
  EXPECT_LT(w.child("TopImage").transform().localPosition().y, topY - 150);  // bouncing in
  EXPECT_EQ(scale("Flag"), 0.0f);
  w.engine.simulate(0.15);  // 0.45 s
  EXPECT_NEAR(w.child("TopImage").transform().localPosition().y, topY - 226, 1e-3f);
  EXPECT_GT(scale("Flag"), 0.0f);
  w.engine.simulate(0.3);  // 0.75 s: the flag is full size and pulses
  EXPECT_GE(scale("Flag"), 1.0f);
  EXPECT_LT(scale("PrizeBgImage"), 1.0f);
  EXPECT_EQ(w.hud().ResultButtonReady(), nullptr);
  w.engine.simulate(0.35);  // 1.1 s: the button grows
  EXPECT_NEAR(scale("PrizeBgImage"), 1.0f, 1e-3f);
  EXPECT_GT(scale("OneButton"), 0.0f);
  EXPECT_EQ(w.hud().ResultButtonReady(), &w.child("OneButton"));
  EXPECT_FALSE(w.hud().isCanAdd);
  w.engine.simulate(0.25);  // 1.35 s
  EXPECT_TRUE(w.hud().isCanAdd);
  float widest = 0;
  for (int f = 0; f < 150; ++f) {
    w.engine.runFrames(1);
    widest = std::max(widest, scale("OneButton"));
  }
  EXPECT_NEAR(widest, 1.1f, 0.01f);
}

TEST(ResultPanels, LossShowsAtOnceWithThePlaceTheTimeTheRewardAndARetry) {
  gbtest::HudWorld w;
  w.data().LevelId(7);
  w.start();
  float topY = w.child("TopImage").transform().localPosition().y;
  ASSERT_TRUE(w.emit(CTEventType::START_GAME));
  w.engine.simulate(3.0);
  w.player().ranking = 3;  // across the line, still rolling
  w.player().isReachEnd = true;
  w.engine.simulate(1.0);  // the time is the line's, not the game over's
  ASSERT_TRUE(w.emit(CTEventType::GAME_OVER));
  w.engine.runFrames(1);
  EXPECT_EQ(w.child("TopImage").transform().localPosition().y, topY - 226);  // a jump
  w.engine.simulate(0.45);
  for (const char* n :
       {"Flag", "LevelText", "TryImage", "AgainButton", "PrizeBgImage", "ResultText"})
    EXPECT_NEAR(w.child(n).transform().localScale().x, 1.0f, 0.1f) << n;
  EXPECT_EQ(w.text("LevelText"), "LEVEL 7");
  EXPECT_EQ(w.text("PrizeText"), "20");
  // "3rd  3.02 s": the start to the frame the line was crossed.
  std::string line = w.text("ResultText");
  ASSERT_EQ(line.substr(0, 5), "3rd  ");
  EXPECT_NEAR(std::stod(line.substr(5)), 3.0, 0.05);
  EXPECT_EQ(line.substr(line.size() - 2), " s");
  // The prize box stands clear of the picture and the place line.
  gb::Rect prize = w.on<gb::RectTransform>("PrizeBgImage").screenRect();
  for (const char* n : {"TryImage", "ResultText", "AgainButton", "LevelText"}) {
    gb::Rect r = w.on<gb::RectTransform>(n).screenRect();
    EXPECT_TRUE(prize.max.x <= r.min.x || r.max.x <= prize.min.x || prize.max.y <= r.min.y ||
                r.max.y <= prize.min.y)
        << n;
  }
  EXPECT_EQ(w.hud().ResultButtonReady(), &w.child("AgainButton"));
  w.engine.simulate(2);
  EXPECT_FALSE(w.hud().isCanAdd);
}

TEST(Payout, TheCounterClimbsToThePrizeAndNeverPastIt) {
  struct Case {
    int before, paid, landed, shown;
  };
  const Case cases[] = {
      {100, 50, 0, 100},
      {100, 50, 1, 102},  // 2.5 a coin, rounded down on the way
      {100, 50, 17, 142},
      {100, 50, 20, 150},  // the last coin lands on the prize
      {100, 50, 25, 150},  // a stray extra call stays there
      {0, 20, 7, 7},
      {0, 1, 19, 0},
      {0, 1, 20, 1},
      {5, 0, 20, 5},
      {2000000000, 100000000, 19, 2095000000},  // no overflow on the way
  };
  for (const Case& c : cases)
    EXPECT_EQ(gb::CoinCount(c.before, c.paid, c.landed, 20), c.shown)
        << c.before << " + " << c.paid << " after " << c.landed;
  EXPECT_EQ(gb::RaceTimeText(41.034), "41.03 s");
  EXPECT_EQ(gb::RaceTimeText(-1), "0.00 s");
}

TEST(Payout, PaysTheRoundedRewardAtOnceAndCoinsCountUpTheCounter) {
  struct Case {
    float gold;
    int paid;  // into Gold at once, and on the counter once every coin landed
  };
  for (Case c : {Case{50, 50}, Case{20, 20}, Case{0.5f, 1}, Case{0, 0}}) {
    SCOPED_TRACE(c.gold);
    gbtest::HudWorld w;
    w.data().Gold(100);
    w.start();
    w.hud().PlayGoldEffect(c.gold);
    EXPECT_EQ(w.data().Gold(), 100 + c.paid);
    EXPECT_EQ(gb::SaveManager::Instance()->GetGold(), 100 + c.paid);  // stored at once
    EXPECT_EQ(coinsIn(w.hud()), c.gold == 0 ? 0 : 20);
    w.engine.simulate(0.69);
    EXPECT_EQ(w.text("GoldText"), "100");  // the first coin lands after 0.7 s
    int highest = 0;
    for (int f = 0; f < 54; ++f) {  // 1.59 s: the last landed at 1.555 s
      w.engine.runFrames(1);
      highest = std::max(highest, std::stoi(w.text("GoldText")));
    }
    EXPECT_EQ(highest, 100 + c.paid);  // never past the stored gold
    EXPECT_EQ(w.text("GoldText"), std::to_string(100 + c.paid));
    EXPECT_EQ(coinsIn(w.hud()), 0);
  }
}

TEST(Payout, CoinsDrawScaleOffsetAndJitterInThatOrder) {
  gbtest::HudWorld w(77);
  w.start();
  gb::MainUI& hud = w.hud();
  gb::Random replay = w.engine.random();  // the generator as the payout finds it
  hud.PlayGoldEffect(20);
  gb::Vec3 prize = w.child("PrizeBgImage").transform().localPosition();
  std::vector<gb::SceneObject*> coins;
  for (gb::Transform* t : hud.transform().children())
    if (t->sceneObject().name() == "gold") coins.push_back(&t->sceneObject());
  ASSERT_EQ(coins.size(), 20u);
  std::vector<Vec3> jitter;
  for (gb::SceneObject* coin : coins) {
    float s = replay.range(0.0f, 0.1f);
    int dx = replay.range(-80, 80), dy = replay.range(-80, 80);
    float rx = replay.range(-5.0f, 5.0f), ry = replay.range(-5.0f, 5.0f);
    EXPECT_EQ(coin->transform().localScale(), Vec3(s));
    EXPECT_EQ(coin->transform().localPosition(), prize + Vec3(float(dx), float(dy), 0));
    EXPECT_EQ(coin->getComponent<gb::Image>()->getSprite()->name, "ui_Purple");
    jitter.push_back(coin->transform().position() + Vec3(rx, ry, 0));
  }
  // The first coin rests at its jittered point between 0.4 and 0.5 s.
  gb::Ref<gb::SceneObject> first = coins[0];
  w.engine.simulate(0.45);
  ASSERT_TRUE(first);
  EXPECT_NEAR(glm::distance(first->transform().position(), jitter[0]), 0.0f, 1e-3f);
  EXPECT_EQ(first->transform().localScale(), Vec3(1.0f));
  // Then it flies onto the counter's coin and is gone once it lands (0.7 s).
  gb::Vec3 target = w.child("GoldImage").transform().position();
  float path = glm::distance(jitter[0], target);
  w.engine.simulate(0.23);
  ASSERT_TRUE(first);
  EXPECT_LT(glm::distance(first->transform().position(), target), 0.01f * path);
  w.engine.simulate(0.03);
  EXPECT_FALSE(first);
  EXPECT_EQ(w.text("GoldText"), std::to_string(w.data().Gold() - 20 + 1));
}

TEST(ResultButtons, NextPaysOnceThenEntersTheRaisedLevel) {
  gbtest::HudWorld w;
  w.data().Gold(100);
  w.data().LevelId(2);
  w.start();
  w.finish(1);
  w.engine.simulate(1.35);
  gb::Ref<gb::SceneObject> hud = w.game().main_ui;
  ASSERT_TRUE(w.on<gb::Button>("OneButton").click());
  EXPECT_EQ(gb::SaveManager::Instance()->GetGold(), 150);
  EXPECT_FALSE(w.on<gb::Button>("OneButton").click());  // disabled: paid once per race
  EXPECT_EQ(w.data().Gold(), 150);
  EXPECT_EQ(w.hud().ResultButtonReady(), nullptr);
  w.engine.simulate(1.45);
  // 17 of the 20 coins have landed: 17/20 of the payout, never past it.
  EXPECT_EQ(w.text("GoldText"), "142");
  EXPECT_TRUE(hud);
  w.engine.simulate(0.06);
  EXPECT_FALSE(hud);  // 1.5 s after the click, the next race
  EXPECT_EQ(w.game().enteredLevel(), 3);
  w.engine.runFrames(1);
  EXPECT_EQ(w.text("GoldText"), "150");
  EXPECT_EQ(w.text("minLvlText"), "3");
}

// One number: the panel shows, the store keeps and the tap pays the same
// reward, also when the counted prize replaces it.
TEST(ResultButtons, TheTapPaysTheStoredRewardThePanelShows) {
  struct Case {
    const char* what;
    int ranking;
    int mult;  // 0: no SETTEL_MULT
    const char* button;
    int paid;
  };
  const Case cases[] = {
      {"won", 1, 0, "OneButton", 50},
      {"lost", 3, 0, "AgainButton", 20},
      {"won, prize counted up with Mult 2", 1, 2, "OneButton", 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gbtest::HudWorld w;
    w.data().Gold(100);
    w.start();
    w.finish(c.ranking);
    if (c.mult) {
      w.data().Mult(c.mult);
      ASSERT_TRUE(w.emit(CTEventType::SETTEL_MULT));
    }
    EXPECT_EQ(w.data().PendingGold(), c.paid);
    w.engine.simulate(1.35 + 80.0 / 60.0);
    const std::string shown = w.text("PrizeText");
    EXPECT_EQ(shown, c.mult ? "+ " + gb::FloatText(float(c.paid)) : gb::FloatText(float(c.paid)));
    ASSERT_TRUE(w.on<gb::Button>(c.button).click());
    EXPECT_EQ(w.data().Gold(), 100 + c.paid);
    EXPECT_EQ(w.data().PendingGold(), 0);
  }
}

// A stored level the game cannot race no longer stops every launch: the
// launch races level 1 and stores it; a win at the int limit stays there and
// the next race is a random level.
TEST(ResultButtons, AStoredLevelNeverLocksTheGame) {
  struct Case {
    int stored;
    bool win;
    int storedAfter;
  };
  const Case cases[] = {
      {0, false, 1},
      {-5, false, 1},
      {std::numeric_limits<int>::min(), false, 1},
      {std::numeric_limits<int>::max(), true, std::numeric_limits<int>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    gbtest::TempDir data;
    gb::PrefsStore(gb::Prefs::fileIn(data.path())).setInt(gb::SaveManager::kLevelId, c.stored);
    gbtest::HudWorld w(1, data.path());
    w.start();
    ASSERT_NE(w.game().level, nullptr);
    EXPECT_EQ(w.log.count(gb::LogLevel::Error, "required template missing"), 0);
    if (c.stored <= 0) {
      EXPECT_EQ(w.game().enteredLevel(), 1);
    }
    w.finish(c.win ? 1 : 3);
    w.engine.simulate(1.35);
    gb::SceneObject* button = w.hud().ResultButtonReady();
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->getComponent<gb::Button>()->click());
    w.engine.simulate(1.6);
    EXPECT_EQ(w.log.count(gb::LogLevel::Error, "required template missing"), 0);
    EXPECT_GE(w.game().enteredLevel(), 1);
    EXPECT_LE(w.game().enteredLevel(), 8);
    EXPECT_EQ(gb::PrefsStore(gb::Prefs::fileIn(data.path())).getInt(gb::SaveManager::kLevelId),
              c.storedAfter);
  }
}

// Runs `play` in a child process that must end killed by SIGKILL (no
// destructor, no flush), as a player's kill would.
void runKilled(const std::function<void()>& play) {
  fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    play();
    _exit(4);  // not killed where it should have been
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "child exit " << WEXITSTATUS(status);
}

// A game killed on the result screen, before or after the tap: the reward
// is kept with the result and paid exactly once, on the tap or at the next
// launch.
TEST(ResultButtons, AKilledResultScreenLosesNoRewardAndPaysItOnce) {
  struct Case {
    const char* what;
    int ranking;
    bool tapped;
    int levelAfter;
    int goldAfter;
  };
  const Case cases[] = {
      {"won, killed before the tap", 1, false, 6, 150},
      {"lost, killed before the tap", 3, false, 5, 120},
      {"won, killed after the tap", 1, true, 6, 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gbtest::TempDir data;
    {
      gbtest::HudWorld w(1, data.path());
      w.data().Gold(100);
      w.data().LevelId(5);
    }
    runKilled([&] {
      gbtest::HudWorld w(1, data.path());
      w.start();
      w.finish(c.ranking);  // game over: the result screen is up
      if (c.tapped) {
        w.engine.simulate(1.35);
        gb::SceneObject* button = w.hud().ResultButtonReady();
        if (!button || !button->getComponent<gb::Button>()->click()) _exit(3);
      }
      kill(getpid(), SIGKILL);
    });
    if (HasFatalFailure()) return;
    {
      // What the killed run left: the raised level and the reward beside it.
      gb::PrefsStore store(gb::Prefs::fileIn(data.path()));
      EXPECT_EQ(store.getInt(gb::SaveManager::kLevelId), c.levelAfter);
      EXPECT_EQ(store.getInt(gb::SaveManager::kGold), c.tapped ? c.goldAfter : 100);
      EXPECT_EQ(store.getInt(gb::SaveManager::kPendingGold), c.tapped ? 0 : c.goldAfter - 100);
    }
    for (int launch = 0; launch < 2; ++launch) {
      gbtest::HudWorld w(1, data.path());
      EXPECT_EQ(w.data().Gold(), c.goldAfter) << "launch " << launch;
      EXPECT_EQ(w.data().LevelId(), c.levelAfter);
      EXPECT_EQ(w.log.count("paid the last race's reward"), !c.tapped && launch == 0 ? 1 : 0);
    }
  }
}

// A kill right after the result is stored: the race's report is already in
// the outbox (it is written first), so no stored result lacks its report.
TEST(ResultButtons, AKillAfterTheResultIsStoredKeepsTheRacesReport) {
  for (int ranking : {1, 3}) {
    SCOPED_TRACE(ranking);
    gbtest::TempDir data;
    {
      gbtest::HudWorld w(1, data.path());
      w.data().LevelId(5);
    }
    runKilled([&] {
      gbtest::HudWorld w(1, data.path());
      gb::Prefs& prefs = w.engine.service<gb::Prefs>();
      prefs.afterCommit = [&prefs] {
        if (prefs.getInt(gb::SaveManager::kPendingGold) > 0) kill(getpid(), SIGKILL);
      };
      w.start();
      w.finish(ranking);
    });
    if (HasFatalFailure()) return;
    EXPECT_GT(gb::PrefsStore(gb::Prefs::fileIn(data.path())).getInt(gb::SaveManager::kPendingGold),
              0);
    gbtest::HudWorld w(1, data.path());
    auto report = nlohmann::json::parse(w.lastFinishedReport());
    EXPECT_EQ(report["completed"], ranking == 1);
    EXPECT_EQ(report["level"], "5");
  }
}

// A race with sending on: its two reports reach a real local collector, in
// order, with their outbox ids, and leave the outbox.
TEST(GameOver, ARacesReportsReachTheCollector) {
  gbtest::Collector collector;
  gbtest::HudWorld w;
  w.data().LevelId(2);
  w.start();  // the game-started report is in the outbox already
  gb::Analytics& a = gb::Analytics::of(w.engine);
  const int64_t startedId = a.pending().at(0).id;
  gb::UploadSettings s;
  s.endpoint = collector.url();
  a.startUploads(s);
  w.finish(1);
  ASSERT_TRUE(a.uploader()->waitDelivered(10000));
  nlohmann::json got = collector.waitReports(2);
  ASSERT_EQ(got["reports"].size(), 2u);
  EXPECT_EQ(got["reports"][0]["event"], "game_started");
  EXPECT_EQ(got["reports"][0]["id"], startedId);
  EXPECT_EQ(got["reports"][0]["level"], "2");
  EXPECT_EQ(got["reports"][1]["event"], "game_finished");
  EXPECT_EQ(got["reports"][1]["id"], startedId + 1);
  EXPECT_EQ(got["reports"][1]["completed"], true);
  EXPECT_EQ(got["reports"][1]["level"], "2");
  EXPECT_TRUE(a.pending().empty());
}

TEST(ResultButtons, RetryPaysTheLossRewardAndRacesTheSameLevelAfterOneSecond) {
  gbtest::HudWorld w;
  w.data().Gold(10);
  w.data().LevelId(6);
  w.start();
  w.finish(3);
  w.engine.simulate(0.5);
  // The scripted player's way: a tap on the ready button, by name.
  gb::SceneObject* button = w.hud().ResultButtonReady();
  ASSERT_NE(button, nullptr);
  ASSERT_EQ(button->name(), "AgainButton");
  gb::Ref<gb::SceneObject> hud = w.game().main_ui;
  w.fingers().loadScriptText("0 tap AgainButton", "tap");
  w.engine.runFrames(2);
  EXPECT_EQ(w.data().Gold(), 30);
  w.engine.simulate(0.9);
  EXPECT_TRUE(hud);
  w.engine.simulate(0.12);
  EXPECT_FALSE(hud);
  EXPECT_EQ(w.data().LevelId(), 6);
  EXPECT_EQ(w.game().enteredLevel(), 6);
}

TEST(CountUp, SettleMultCountsThePrizeUpOnceTheWinPanelIsOpen) {
  struct Case {
    int mult;
    float target, step;
  };
  for (Case c : {Case{1, 5000, 82}, Case{2, 2000, 32}}) {
    SCOPED_TRACE(c.mult);
    gbtest::HudWorld w;
    w.start();
    w.finish(1);
    w.data().Mult(c.mult);
    ASSERT_TRUE(w.emit(CTEventType::SETTEL_MULT));
    EXPECT_EQ(w.hud().total_gold, c.target);
    EXPECT_EQ(w.hud().passGold, c.target);
    EXPECT_EQ(w.hud().add_step, c.step);
    EXPECT_TRUE(w.log.contains(gb::FloatText(c.step)));
    w.engine.simulate(1.25);  // the panel is still opening: no counting yet
    EXPECT_EQ(w.text("PrizeText"), "50");
    EXPECT_EQ(w.hud().curr_gold, 100.0f);
    w.engine.simulate(0.1);
    ASSERT_TRUE(w.hud().isCanAdd);
    int frames = int(std::lround((w.hud().curr_gold - 100) / c.step));
    EXPECT_EQ(w.text("PrizeText"), "+ " + gb::FloatText(100 + frames * c.step));
    w.engine.runFrames(80);
    EXPECT_EQ(w.text("PrizeText"), "+ " + gb::FloatText(c.target));
    EXPECT_EQ(w.hud().curr_gold, c.target);
  }
}

TEST(CountUp, WithoutSettleMultThePrizeKeepsItsRewardAndABadMultFails) {
  gbtest::HudWorld w;
  w.start();
  w.finish(1);
  w.engine.simulate(2);
  EXPECT_EQ(w.hud().add_step, 0.0f);
  EXPECT_EQ(w.text("PrizeText"), "50");
  w.allowHudErrors();
  EXPECT_EQ(w.data().Mult(), -1);  // nothing sets it in the game
  EXPECT_FALSE(w.emit(CTEventType::SETTEL_MULT));
  EXPECT_EQ(w.text("PrizeText"), "50");
}

}  // namespace
