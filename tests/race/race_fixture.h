#pragma once
// A headless world booted from the game's first scene, over a copy of the
// game's content. Templates the content does not hold (yet) come from the
// small racer, level and HUD stand-ins in tests/race/fixtures. The stored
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
  const fs::path fixtures = fs::path(GB_TESTS_DIR) / "race" / "fixtures";
  fs::copy(GB_CONTENT_SOURCE_DIR, dir.path(), fs::copy_options::recursive);
  fs::copy(fixtures, dir.path(), fs::copy_options::recursive | fs::copy_options::skip_existing);
  registerHudStandIn();
  return dir.path();
}

// One prepared content folder for the whole test run.
inline const std::string& raceContent() {
  static TempDir dir;
  static const std::string root = prepareRaceContent(dir);
  return root;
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
    o.contentRoot = raceContent();
    o.dataDir = data_.path();
    return o;
  }
  gb::LogCapture log_;
  bool allowRaceErrors_ = false;
  TempDir data_;
  gb::Engine engine_;
};

}  // namespace gbtest
