#pragma once
// A headless game booted from the first scene, over a copy of the game's
// content in which small stand-in courses and racers (tests/screens/fixtures)
// replace the real ones, so that a race builds in a moment. The HUD, its
// template and the "ui" atlas are the real ones. Progress lives in a temp
// folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "data/data_manager.h"
#include "data/save_manager.h"
#include "foundation/event_manager.h"
#include "foundation/extensions.h"
#include "foundation/game_launch.h"
#include "platform/analytics/analytics.h"
#include "platform/core/core.h"
#include "platform/input/fingers.h"
#include "platform/ui/ui.h"
#include "prefs/temp_dir.h"
#include "race/game.h"
#include "screens/main_ui.h"
#include "skater/player_charactor.h"

namespace gbtest {

inline std::string prepareHudContent(const TempDir& dir) {
  namespace fs = std::filesystem;
  fs::copy(GB_CONTENT_SOURCE_DIR, dir.path(), fs::copy_options::recursive);
  fs::copy(fs::path(GB_TESTS_DIR) / "screens" / "fixtures", dir.path(),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  return dir.path();
}

// One prepared content folder for the whole test run.
inline const std::string& hudContent() {
  static TempDir dir;
  static const std::string root = prepareHudContent(dir);
  return root;
}

class HudWorld {
 public:
  // dataDir: where progress is stored (empty: a folder of this world's own).
  explicit HudWorld(uint32_t seed = 1, std::string dataDir = "")
      : dataDir_(std::move(dataDir)), engine(options(seed)) {
    engine.scene().loadScene("Scenes/first");
  }
  // Every test checks that the HUD logged no error, unless it said it
  // expects some.
  ~HudWorld() {
    if (!allowHudErrors_) {
      EXPECT_EQ(hudErrors(), 0) << firstHudError();
    }
  }
  void allowHudErrors() { allowHudErrors_ = true; }
  int hudErrors() const { return log.count(gb::LogLevel::Error, "(MainUI)"); }
  std::string firstHudError() const {
    for (const gb::LogLine& l : log.lines())
      if (l.level == gb::LogLevel::Error && l.text.find("(MainUI)") != std::string::npos)
        return l.text;
    return "";
  }

  // Frame 1 enters the first race and builds the HUD; frame 2 starts it.
  void start() { engine.runFrames(2); }

  gb::Game& game() { return *gb::Game::Instance(); }
  gb::DataManager& data() { return *gb::DataManager::Instance(); }
  gb::EventManager& bus() { return *gb::EventManager::Instance(); }
  gb::FingerService& fingers() { return gb::FingerService::of(engine); }
  gb::MainUI& hud() {
    gb::MainUI* ui = game().main_ui ? game().main_ui->getComponent<gb::MainUI>() : nullptr;
    if (!ui) throw std::runtime_error("no HUD");
    return *ui;
  }
  gb::PlayerCharactor& player() {
    return *game().players.at(0)->getComponent<gb::PlayerCharactor>();
  }
  // A named object of the HUD, active or not.
  gb::SceneObject& child(const std::string& name) {
    gb::Transform* t = gb::GetChildByName(hud().transform(), name);
    if (!t) throw std::runtime_error("no " + name + " in the HUD");
    return t->sceneObject();
  }
  template <class C>
  C& on(const std::string& name) {
    C* c = child(name).getComponent<C>();
    if (!c) throw std::runtime_error(name + " lacks the component");
    return *c;
  }
  std::string text(const std::string& name) { return on<gb::Text>(name).text; }
  std::string sprite(const std::string& name) {
    const gb::SpritePtr& s = on<gb::Image>(name).getSprite();
    return s ? s->name : std::string();
  }
  // Emits behind the engine's boundary, as the game's callers do; false when
  // a handler threw.
  bool emit(gb::CTEventType type, gb::Values args = {}) {
    return engine.guard("test emit", [&] { bus().Emit(type, args); });
  }
  // The player's place and finish, then the race's game over. A racer at
  // the end hands the race to its settle phase, and the race controller
  // raises GAME_OVER 2.5 s later, as in a race; any other state gets the
  // event straight away (a racer can only get there without a finish).
  void finish(int ranking, bool reachedEnd = true) {
    player().ranking = ranking;
    player().isReachEnd = reachedEnd;
    if (!reachedEnd) {
      emit(gb::CTEventType::GAME_OVER, {int32_t{1}});
      return;
    }
    for (int f = 0; f < 200 && game().gameStatus != gb::GameStatus::SETTLE; ++f)
      engine.runFrames(1);
    EXPECT_EQ(game().gameStatus, gb::GameStatus::SETTLE);
  }
  // The last game-finished report of the analytics outbox.
  std::string lastFinishedReport() {
    std::string last;
    for (const auto& r : gb::Analytics::of(engine).pending())
      if (r.event == "game_finished") last = r.payload;
    return last;
  }

  gb::LogCapture log;

 private:
  gb::EngineOptions options(uint32_t seed) {
    gb::EngineOptions o;
    o.seed = seed;
    o.contentRoot = hudContent();
    o.dataDir = dataDir_.empty() ? data_.path() : dataDir_;
    return o;
  }
  bool allowHudErrors_ = false;
  TempDir data_;
  std::string dataDir_;

 public:
  gb::Engine engine;
};

}  // namespace gbtest
