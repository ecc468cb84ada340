#pragma once
// A headless world booted from the game's first scene, over a content folder
// made for the test: the real first scene and project settings, plus the
// small racer, level and HUD templates in tests/race/fixtures. The stored
// progress lives in a fresh temp folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "data/data_manager.h"
#include "foundation/game_launch.h"
#include "platform/core/core.h"
#include "prefs/temp_dir.h"
#include "race/game.h"
#include "skater/charactor.h"

namespace gbtest {

// Stands in for the HUD component until the screens register theirs.
class HudStandIn : public gb::Component {};

inline void registerHudStandIn() {
  if (!gb::ComponentRegistry::instance().find("MainUI"))
    gb::ComponentRegistry::instance().add<HudStandIn>("MainUI");
}

inline std::string prepareRaceContent(const TempDir& dir) {
  namespace fs = std::filesystem;
  const fs::path real = GB_CONTENT_SOURCE_DIR;
  const fs::path fixtures = fs::path(GB_TESTS_DIR) / "race" / "fixtures";
  const fs::path root = dir.path();
  fs::create_directories(root / "Scenes");
  fs::copy_file(real / "project.json", root / "project.json");
  fs::copy_file(real / "Scenes" / "first.json", root / "Scenes" / "first.json");
  fs::copy(fixtures, root, fs::copy_options::recursive);
  registerHudStandIn();
  return dir.path();
}

class RaceWorld {
 public:
  explicit RaceWorld(uint32_t seed = 1) : engine_(options(seed)) {
    engine_.scene().loadScene("Scenes/first");
  }
  // Every test checks that the race code logged no error, unless it said
  // it expects some.
  ~RaceWorld() {
    if (!allowRaceErrors_) EXPECT_EQ(raceErrors(), 0) << firstError();
  }
  void allowRaceErrors() { allowRaceErrors_ = true; }
  std::string firstError() const {
    for (const gb::LogLine& l : log_.lines())
      if (l.level == gb::LogLevel::Error && (l.text.find("(Game") != std::string::npos ||
                                             l.text.find("(AIController)") != std::string::npos))
        return l.text;
    return "";
  }

  gb::Engine& engine() { return engine_; }
  gb::Game& game() { return *gb::Game::Instance(); }
  gb::GameLaunch& launch() { return *gb::GameLaunch::Instance(); }
  gb::DataManager& data() { return *gb::DataManager::Instance(); }
  gb::LogCapture& log() { return log_; }
  // Errors logged from the launch component, the race controller (and its
  // delays) or the AI: the engine names the component type in every line.
  int raceErrors() const {
    return log_.count(gb::LogLevel::Error, "(Game") +
           log_.count(gb::LogLevel::Error, "(AIController)");
  }
  // The first frame: the launch component enters the first race.
  void start() { engine_.runFrames(1); }
  gb::Charactor& racer(int id) { return *gb::RacerCharactor(game().players.at(id)); }
  gb::SceneObject& racerObject(int id) { return *game().players.at(id); }

 private:
  gb::EngineOptions options(uint32_t seed) {
    gb::EngineOptions o;
    o.seed = seed;
    o.contentRoot = prepareRaceContent(content_);
    o.dataDir = data_.path();
    return o;
  }
  gb::LogCapture log_;
  bool allowRaceErrors_ = false;
  TempDir content_;
  TempDir data_;
  gb::Engine engine_;
};

}  // namespace gbtest
