// Whole races through the real first scene and content, headless: scripted
// fingers start them, the autoplayer taps the result button between races.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>

#include "app/autoplay.h"
#include "app/headless.h"
#include "data/data_manager.h"
#include "foundation/game_launch.h"
#include "integration/integration_fixture.h"
#include "platform/core/core.h"
#include "platform/input/fingers.h"
#include "platform/render/renderer.h"
#include "race/game.h"
#include "skater/charactor.h"

namespace gb {
namespace {

using integration::runUntil;
using integration::TempData;

std::unique_ptr<Engine> bootFirstScene(const std::string& dataDir, int level,
                                       const std::string& contentRoot = "") {
  EngineOptions o;
  o.seed = 2;
  o.dataDir = dataDir;
  o.contentRoot = contentRoot;
  auto engine = std::make_unique<Engine>(o);
  engine->service<Renderer>().visibilityOnly = true;
  engine->scene().loadScene("Scenes/first");
  if (level > 0) {
    auto* launch = engine->scene().findObjectOfType<GameLaunch>();
    launch->TestOpen = true;
    launch->levelId = level;
  }
  return engine;
}

TEST(WholeRace, TouchScriptStartsTheRaceAndItEndsWithEveryRacerRanked) {
  TempData data;
  auto engine = bootFirstScene(data.dir.string(), 1);
  // The first touch starts the race; the rider then never presses.
  FingerService::of(*engine).loadScriptText("0.5 down 640 360\n0.6 up\n", "start.touch");
  ASSERT_TRUE(runUntil(*engine, 2, [] {
    Game* g = Game::Existing();
    return g && g->gameStatus == GameStatus::WAITIING;
  }));
  ASSERT_TRUE(
      runUntil(*engine, 2, [] { return Game::Existing()->gameStatus >= GameStatus::GAMING; }));
  Game* game = Game::Existing();
  ASSERT_EQ(game->players.size(), 4u);
  ASSERT_TRUE(runUntil(*engine, 400, [&] { return game->gameStatus == GameStatus::SETTLE; }))
      << "the race never ended";
  std::vector<int> places;
  for (auto& p : game->players) {
    ASSERT_TRUE(p.alive());
    auto* c = p->getComponent<Charactor>();
    ASSERT_NE(c, nullptr);
    places.push_back(c->ranking);
  }
  // The player has a place from 1 to 4; finished racers have distinct places.
  EXPECT_GE(places[0], 1);
  EXPECT_LE(places[0], 4);
  for (size_t i = 0; i < places.size(); ++i) {
    for (size_t j = i + 1; j < places.size(); ++j) {
      if (places[i] > 0 && places[j] > 0) {
        EXPECT_NE(places[i], places[j]);
      }
    }
  }
}

// A sample of the acceptance table's races, run as the game's headless
// command line runs them (`--headless --level 1 --seed S --autoplay P
// --races 1`): every racer's place and finish time to the bit. Work on
// speed must never move these; a change to level 1's course does, and then
// they are pinned again from tools/acceptance.sh and the report lines. The
// web build (under node) ends them the same, to the digit.
TEST(WholeRace, ASampleOfHeadlessRacesEndsExactlyAsPinned) {
  struct Case {
    uint32_t seed;
    app::Autoplay policy;
    std::map<int, int> places;  // racer id -> place
    double playerSeconds;
    const char* racerSeconds;  // as the report writes them
  };
  const Case cases[] = {
      {1,
       app::Autoplay::Descents,
       {{0, 1}, {1, 3}, {2, 2}, {3, 4}},
       30.800001606345177,
       R"({"0":30.8,"1":40.2,"2":37.767,"3":42.233})"},
      {2,
       app::Autoplay::Always,
       {{0, 3}, {1, 1}, {2, 2}, {3, 4}},
       40.95000213570893,
       R"({"0":40.95,"1":37.7,"2":40.5,"3":42.1})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    TempData data;
    EngineOptions o;
    o.seed = c.seed;
    o.dataDir = data.dir.string();
    Engine engine(o);
    app::skipWhatNobodySees(engine);
    engine.scene().loadScene("Scenes/first");
    auto* launch = engine.scene().findObjectOfType<GameLaunch>();
    ASSERT_NE(launch, nullptr);
    launch->TestOpen = true;
    launch->levelId = 1;
    auto& holder = engine.scene().createObject("AutoPlayer");
    engine.scene().keepAcrossLoads(holder);
    auto* ap = holder.addComponent<app::AutoPlayer>();
    ap->policy = c.policy;
    ap->racesWanted = 1;
    ap->seed = c.seed;
    runUntil(engine, 400, [&] { return engine.quitRequested(); });
    ASSERT_EQ(ap->records().size(), 1u);
    const app::RaceRecord& r = ap->records()[0];
    EXPECT_TRUE(r.problems.empty());
    EXPECT_EQ(r.rankings, c.places);
    EXPECT_EQ(r.finishSeconds, c.playerSeconds);
    EXPECT_EQ(r.toJson()["racerSeconds"].dump(), c.racerSeconds);
  }
}

// What one headless race is run from, as the game's command line runs it
// (`--headless --level L --seed S --autoplay P --races 1`).
struct RaceInputs {
  int level = 1;
  uint32_t seed = 1;
  app::Autoplay policy = app::Autoplay::Descents;
  std::string content;  // empty: the game's
  std::string dataDir;
  double seconds = 400;  // of game time, then it is left
};

RaceInputs inputs(int level, uint32_t seed, app::Autoplay policy) {
  RaceInputs in;
  in.level = level;
  in.seed = seed;
  in.policy = policy;
  return in;
}

// The race's record; none when it did not end in time or did not load.
std::optional<app::RaceRecord> headlessRace(const RaceInputs& in) {
  EngineOptions o;
  o.seed = in.seed;
  o.dataDir = in.dataDir;
  o.contentRoot = in.content;
  Engine engine(o);
  app::skipWhatNobodySees(engine);
  engine.scene().loadScene("Scenes/first");
  auto* launch = engine.scene().findObjectOfType<GameLaunch>();
  if (!launch) return std::nullopt;
  launch->TestOpen = true;
  launch->levelId = in.level;
  auto& holder = engine.scene().createObject("AutoPlayer");
  engine.scene().keepAcrossLoads(holder);
  auto* ap = holder.addComponent<app::AutoPlayer>();
  ap->policy = in.policy;
  ap->humanMs = 250;
  ap->racesWanted = 1;
  ap->seed = in.seed;
  runUntil(engine, in.seconds, [&] { return engine.quitRequested(); });
  if (ap->records().size() != 1) return std::nullopt;
  return ap->records()[0];
}

// One headless race of `level` (seed 1, the descents policy) over the
// content in `content` (empty: the game's), as its report line.
std::string raceLine(int level, const std::string& content, const std::string& dataDir) {
  RaceInputs in = inputs(level, 1, app::Autoplay::Descents);
  in.content = content;
  in.dataDir = dataDir;
  auto r = headlessRace(in);
  return r ? r->toJson().dump() : "no record";
}

// One race on a fresh data folder: the player's place and every racer's
// finishing time to the bit (hex).
std::string raceBits(RaceInputs in) {
  TempData data;
  in.dataDir = data.dir.string();
  auto r = headlessRace(in);
  if (!r) return "no record";
  std::string bits = "place " + std::to_string(r->playerRanking);
  char buf[64];
  for (const auto& [id, t] : r->racerSeconds) {
    std::snprintf(buf, sizeof buf, ", racer %d %a", id, t);
    bits += buf;
  }
  return bits;
}

// What `make` gives in a child of this process: the state of a process that
// has run nothing else yet.
std::string inFreshProcess(const std::function<std::string()>& make) {
  const std::filesystem::path out =
      std::filesystem::temp_directory_path() / ("gb_fresh_" + std::to_string(::getpid()));
  std::filesystem::remove(out);
  fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    std::ofstream(out) << make();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream in(out);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(out);
  return text;
}

// A race's result depends on its inputs alone, not on what the process ran
// before: the same race in a new engine after other races (a whole one, one
// left half-way, another scene) ends as in a fresh process, every racer's
// finishing time to the bit.
TEST(WholeRace, ARaceEndsTheSameWhateverRanBeforeItInTheProcess) {
  const RaceInputs cases[] = {
      inputs(2, 1, app::Autoplay::Descents),
      inputs(5, 2, app::Autoplay::Human),
      inputs(8, 3, app::Autoplay::Expert),
  };
  for (const RaceInputs& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + ", seed " + std::to_string(c.seed));
    const std::string fresh = inFreshProcess([&] { return raceBits(c); });
    ASSERT_EQ(fresh.find("place -1"), std::string::npos) << fresh;
    ASSERT_NE(fresh.find("racer 3 "), std::string::npos) << fresh;
    // The same race again, then after others, all in this process.
    EXPECT_EQ(raceBits(c), fresh);
    raceBits(inputs(c.level % 8 + 1, c.seed + 1, app::Autoplay::Always));
    RaceInputs halfWay = c;
    halfWay.seconds = 20;
    raceBits(halfWay);
    {
      TempData data;
      EngineOptions o;
      o.dataDir = data.dir.string();
      Engine drive(o);
      app::skipWhatNobodySees(drive);
      drive.scene().loadScene("Scenes/drive");
      FingerService::of(drive).loadScriptText("0.5 down 1000 360\n", "gas.touch");
      drive.simulate(5);
    }
    EXPECT_EQ(raceBits(c), fresh);
  }
}

// Scenery is never solid: a race over each level ends the same, to the bit,
// with the levels' baked scenery files and with them removed (the scenery
// then read from its source, with one warning a level).
TEST(WholeRace, EveryLevelEndsTheSameWithOrWithoutItsBakedScenery) {
  TempData data;
  const std::filesystem::path bare = data.dir / "content";
  std::filesystem::create_directories(data.dir);
  std::filesystem::copy(std::string(GB_BUILD_DIR) + "/content", bare,
                        std::filesystem::copy_options::recursive);
  int removed = 0;
  for (int level = 1; level <= 8; ++level)
    removed += std::filesystem::remove(bare / ("Maps/level" + std::to_string(level) + ".scenery"));
  ASSERT_EQ(removed, 8);
  // The report line and how many warnings name a scenery file. Each race
  // runs in a child of this test's process, as the first race of a process
  // (a launch of the game) runs it; that a race ends the same after others
  // in one process is ARaceEndsTheSameWhateverRanBeforeItInTheProcess.
  int runs = 0;
  auto race = [&](int level, const std::string& content, int& warnings) {
    const std::string dataDir = (data.dir / ("data" + std::to_string(runs++))).string();
    std::istringstream in(inFreshProcess([&] {
      LogCapture log;
      const std::string line = raceLine(level, content, dataDir);
      return std::to_string(log.count(LogLevel::Warning, ".scenery")) + "\n" + line;
    }));
    std::string line;
    in >> warnings;
    in.ignore(1);
    std::getline(in, line);
    return line;
  };
  for (int level = 1; level <= 8; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    int baked = -1, fromSource = -1;
    const std::string withBake = race(level, "", baked);
    EXPECT_EQ(baked, 0);
    const std::string withoutBake = race(level, bare.string(), fromSource);
    EXPECT_EQ(fromSource, 1);
    EXPECT_NE(withBake.find("\"problems\":[]"), std::string::npos) << withBake;
    EXPECT_EQ(withBake, withoutBake);
  }
}

TEST(WholeRace, ThreeRacesInARowPayAndAdvanceThroughTheResultButtons) {
  TempData data;
  std::vector<app::RaceRecord> records;
  {
    auto engine = bootFirstScene(data.dir.string(), 0);
    auto& holder = engine->scene().createObject("AutoPlayer");
    engine->scene().keepAcrossLoads(holder);
    auto* ap = holder.addComponent<app::AutoPlayer>();
    ap->policy = app::Autoplay::Never;
    ap->racesWanted = 3;
    runUntil(*engine, 3 * 400, [&] { return engine->quitRequested(); });
    records = ap->records();
  }
  ASSERT_EQ(records.size(), 3u);
  int gold = 0, level = 1;
  for (const app::RaceRecord& r : records) {
    SCOPED_TRACE("race " + std::to_string(r.race));
    EXPECT_EQ(r.goldBefore, gold);
    EXPECT_EQ(r.levelIdBefore, level);
    EXPECT_EQ(r.level, level);  // levels 1 to 8 come in order of progress
    EXPECT_GE(r.playerRanking, 1);
    EXPECT_EQ(r.goldAfter, gold + (r.won ? 50 : 20));
    EXPECT_EQ(r.levelIdAfter, level + (r.won ? 1 : 0));
    gold = r.goldAfter;
    level = r.levelIdAfter;
  }
  // A new launch on the same data folder starts from what was stored.
  auto engine = bootFirstScene(data.dir.string(), 0);
  engine->runFrames(2);
  ASSERT_NE(DataManager::Existing(), nullptr);
  EXPECT_EQ(DataManager::Existing()->Gold(), gold);
  EXPECT_EQ(DataManager::Existing()->LevelId(), level);
}

// A no-press zone cancels a held press for good; the autoplayer that always
// presses has to lift and touch again after it, or it rides the rest of the
// course released.
TEST(WholeRace, AlwaysPressingAutoplayerPressesAgainAfterANoPressZone) {
  TempData data;
  auto engine = bootFirstScene(data.dir.string(), 4);  // the first course with no-press zones
  auto& holder = engine->scene().createObject("AutoPlayer");
  engine->scene().keepAcrossLoads(holder);
  auto* ap = holder.addComponent<app::AutoPlayer>();
  ap->policy = app::Autoplay::Always;
  ap->racesWanted = 1;
  Charactor* me = nullptr;
  bool wasInside = false;
  int framesOut = -1;
  ASSERT_TRUE(runUntil(*engine, 120, [&] {
    Game* g = Game::Existing();
    if (!g || g->gameStatus != GameStatus::GAMING || g->players.empty()) return false;
    me = g->players[0]->getComponent<Charactor>();
    if (me->isInUnpressSpace) wasInside = true;
    if (wasInside && !me->isInUnpressSpace) ++framesOut;
    return framesOut >= 5;
  })) << "the player never passed a no-press zone";
  EXPECT_TRUE(me->IsPress());
}

// A racer template without its rider: the racer's setup fails once, that is
// the one line the game logs, and the race still ends with the others ranked.
TEST(WholeRace, ARacerWithoutItsRiderIsOneLineAndTheRaceEnds) {
  namespace fs = std::filesystem;
  TempData data;
  const fs::path content = data.dir / "content";
  fs::create_directories(data.dir);
  fs::copy(fs::path(GB_BUILD_DIR) / "content", content, fs::copy_options::recursive);
  const fs::path racer = content / "Characters" / "PlayerBoard_1.json";
  Json j = Json::parse(std::ifstream(racer));
  auto& kids = j["children"];
  for (size_t i = 0; i < kids.size(); ++i)
    if (kids[i].value("name", "") == "player") kids.erase(i);
  std::ofstream(racer, std::ios::trunc) << j.dump(1);

  LogCapture logs;
  std::vector<app::RaceRecord> records;
  {
    auto engine = bootFirstScene((data.dir / "data").string(), 1, content.string());
    auto& holder = engine->scene().createObject("AutoPlayer");
    engine->scene().keepAcrossLoads(holder);
    auto* ap = holder.addComponent<app::AutoPlayer>();
    ap->policy = app::Autoplay::Descents;
    ap->racesWanted = 1;
    runUntil(*engine, 400, [&] { return engine->quitRequested(); });
    records = ap->records();
  }
  ASSERT_EQ(logs.count(LogLevel::Error), 1);
  std::string line;
  for (const LogLine& l : logs.lines())
    if (l.level == LogLevel::Error) line = l.text;
  for (const char* want : {"PlayerBoard_1.json: ", "AIPlayerBoard_1 (Charactor) onCreate",
                           "\"player\"", "switched off"})
    EXPECT_NE(line.find(want), std::string::npos) << want << " in " << line;
  ASSERT_EQ(records.size(), 1u);
  EXPECT_GE(records[0].playerRanking, 1);
}

}  // namespace
}  // namespace gb
