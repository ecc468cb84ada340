// Pauses and taps through the real first scene and content, headless: the
// settings window and the background stop the race, taps on buttons stay on
// the buttons, and the start is no landing.
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/game_launch.h"
#include "foundation/game_pause.h"
#include "platform/android/android_bridge.h"
#include "platform/core/core.h"
#include "platform/input/fingers.h"
#include "platform/render/renderer.h"
#include "race/game.h"
#include "skater/charactor.h"

namespace gb {
namespace {

// Boots the real first scene on level 1 for each test. Tests queue touches by time and then run to
// absolute moments, so their numbers are seconds since launch and not durations.
struct PauseRace : ::testing::Test {
  std::filesystem::path dir;
  std::unique_ptr<Engine> engine;

  void SetUp() override {
    // The process id and test name keep runs side by side out of each other's folder.
    dir = std::filesystem::temp_directory_path() /
          ("gb_pause_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    EngineOptions o;
    o.seed = 3;
    o.dataDir = dir.string();
    engine = std::make_unique<Engine>(o);
    engine->service<Renderer>().visibilityOnly = true;
    engine->scene().loadScene("Scenes/first");
    auto* launch = engine->scene().findObjectOfType<GameLaunch>();
    // Set after the scene has loaded, since the component comes from it, and before the first
    // frame runs.
    launch->TestOpen = true;
    launch->levelId = 1;
  }
  void TearDown() override {
    // The engine was opened on this folder, so it goes first and the folder after it.
    engine.reset();
    std::filesystem::remove_all(dir);
  }

  // Frames until `seconds` of unscaled time have passed since launch.
  void runTo(double seconds) {
    while (engine->time().unscaledTime < seconds - 1e-9) engine->frame(Engine::kHeadlessFrame);
  }
  // Dereferences without a check, so call it only once frames have run and the Game exists.
  Game& game() { return *Game::Existing(); }
  // In player order, with the human player at index 0. Comparing two of these lists is exact, so
  // the smallest drift of one racer fails the test.
  std::vector<Vec3> positions() {
    std::vector<Vec3> out;
    for (auto& p : game().players) out.push_back(p->transform().position());
    return out;
  }
  Charactor& player() { return *game().players.at(0)->getComponent<Charactor>(); }
  void script(const std::string& text) {
    FingerService::of(*engine).loadScriptText(text, "pause.touch");
  }
};

TEST_F(PauseRace, SettingsTappedWhileWaitingNeitherStartsNorPresses) {
  script(
      "0.5 tap setupBtn\n"
      "1.0 tap MusicButton\n"
      "1.5 tap OkButton\n"
      "3.0 down 1000 200\n"
      "3.1 up\n");
  // The clock here is unscaled time. The open window sets the time scale to 0, and a wait on
  // scaled time would never end.
  runTo(0.9);
  ASSERT_NE(engine->scene().find("setup_ui"), nullptr) << "the gear opened no window";
  EXPECT_EQ(engine->time().timeScale, 0.0f);
  runTo(2.5);
  EXPECT_EQ(engine->scene().find("setup_ui"), nullptr) << "OK closed nothing";
  EXPECT_EQ(game().gameStatus, GameStatus::WAITIING);
  EXPECT_FALSE(player().IsPress());
  EXPECT_EQ(engine->time().timeScale, 1.0f);
  runTo(3.5);
  // The touch at 3.0 is the control: it shows that the race could still start, so the earlier taps
  // were really kept from it. The comparison allows for a status already past GAMING.
  EXPECT_GE(game().gameStatus, GameStatus::GAMING) << "a later touch starts the race";
}

TEST_F(PauseRace, NothingMovesWhileTheSettingsWindowIsOpen) {
  script(
      "0.5 down 1000 200\n"
      "0.6 up\n"
      "5.0 tap setupBtn\n"
      "16.0 tap CloseButton\n");
  runTo(6.0);
  ASSERT_EQ(game().gameStatus, GameStatus::GAMING);
  // Taken a second after the gear is tapped at 5.0, when the pause has taken hold. The next
  // sample, at 15.9, comes just before the window closes at 16.0.
  std::vector<Vec3> at6 = positions();
  runTo(15.9);
  EXPECT_EQ(positions(), at6) << "a racer moved behind the settings window";
  EXPECT_FALSE(player().IsPress()) << "the tap on the gear pressed";
  runTo(17.5);
  EXPECT_EQ(engine->time().timeScale, 1.0f);
  EXPECT_NE(positions()[0], at6[0]) << "the race did not go on after closing";
}

// Escape on a keyboard and a phone's back button pause as the gear does,
// and a second press goes on.
TEST_F(PauseRace, EscapeAndBackPauseAndASecondPressResumes) {
  for (const char* key : {"escape", "back"}) {
    SCOPED_TRACE(key);
    // The framework has already called SetUp once. Rebuilding here gives each key a fresh engine,
    // and the teardown comes first because both passes use the same folder name.
    TearDown();
    SetUp();
    script(std::string("0.5 down 1000 200\n0.6 up\n") + "5.0 key " + key + "\n" + "9.0 key " + key +
           "\n");
    // Samples fall 0.1 s either side of each key press, at 4.9 and 5.1 and then at 8.9 and 9.1, so
    // each change is pinned to its press.
    runTo(4.9);
    ASSERT_EQ(game().gameStatus, GameStatus::GAMING);
    runTo(5.1);
    ASSERT_NE(engine->scene().find("setup_ui"), nullptr) << "no settings window";
    EXPECT_EQ(engine->time().timeScale, 0.0f);
    std::vector<Vec3> paused = positions();
    runTo(8.9);
    EXPECT_EQ(positions(), paused) << "a racer moved while paused";
    runTo(9.1);
    EXPECT_EQ(engine->scene().find("setup_ui"), nullptr) << "the second press closed nothing";
    EXPECT_EQ(engine->time().timeScale, 1.0f);
    runTo(10.0);
    EXPECT_NE(positions()[0], paused[0]) << "the race did not go on";
    EXPECT_FALSE(player().IsPress());
  }
}

TEST_F(PauseRace, BackFromTheBackgroundItWaitsForATapThatOnlyResumes) {
  script("0.5 down 1000 200\n0.6 up\n");
  runTo(4.0);
  ASSERT_EQ(game().gameStatus, GameStatus::GAMING);
  engine->setAppPaused(true);
  runTo(4.2);
  std::vector<Vec3> frozen = positions();
  runTo(6.0);
  EXPECT_EQ(positions(), frozen);
  engine->setAppPaused(false);
  runTo(7.0);
  EXPECT_EQ(positions(), frozen) << "it went on without a tap";
  SceneObject* panel = engine->scene().find("PausePanel");
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->activeInHierarchy()) << "no tap-to-continue shown";

  FingerService& f = FingerService::of(*engine);
  // Queued directly and left down, so the check at 7.2 sees a finger still touching the screen
  // that does not count as a press.
  f.queueDown(1, Vec2(1000, 200));
  runTo(7.2);
  EXPECT_FALSE(player().IsPress()) << "the resuming tap pressed";
  EXPECT_FALSE(panel->activeInHierarchy());
  f.queueUp(1);
  runTo(8.0);
  EXPECT_NE(positions()[0], frozen[0]);
}

TEST_F(PauseRace, TheStartIsNoLanding) {
  // Recording starts before the first frame, so calls made during the start are caught.
  RecordingBridge& phone = engine->service<Android>().record();
  script("0.5 down 1000 200\n0.6 up\n");
  bool landed = false;
  // The player from its release, then the AI racers from theirs 2 s later.
  while (engine->time().unscaledTime < 4.0) {
    // Looks after each single frame, since a landing state could come and go between wider
    // samples.
    engine->frame(Engine::kHeadlessFrame);
    // The Game does not exist in the first frames, before the race is set up.
    if (!Game::Existing()) continue;
    for (auto& p : game().players)
      if (p && p->getComponent<Charactor>()->charactorStatus == CharactorStatus::LAND)
        landed = true;
  }
  EXPECT_FALSE(landed);
  EXPECT_TRUE(phone.calls().empty()) << "the start vibrated";
}

}  // namespace
}  // namespace gb
