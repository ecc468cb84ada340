#pragma once
// A headless world booted from the game's first scene over the game's own
// content, with the stored progress in a fresh temp folder.
#include <gtest/gtest.h>

#include <string>

#include "data/data_manager.h"
#include "foundation/game_launch.h"
#include "platform/core/core.h"
#include "prefs/temp_dir.h"
#include "race/game.h"
#include "skater/charactor.h"

namespace gbtest {

class RaceWorld {
 public:
  explicit RaceWorld(uint32_t seed = 1) : engine_(options(seed)) {
    engine_.scene().loadScene("Scenes/first");
  }
  // Every test checks that the race code logged no error, unless it said
  // it expects some.
  ~RaceWorld() {
    if (!allowRaceErrors_) {
      EXPECT_EQ(raceErrors(), 0) << firstRaceError();
    }
  }
  void allowRaceErrors() { allowRaceErrors_ = true; }

  gb::Engine& engine() { return engine_; }
  gb::Game& game() { return *gb::Game::Instance(); }
  gb::GameLaunch& launch() { return *gb::GameLaunch::Instance(); }
  gb::DataManager& data() { return *gb::DataManager::Instance(); }
  gb::LogCapture& log() { return log_; }
  // The first frame: the launch component enters the first race.
  void start() { engine_.runFrames(1); }
  gb::Charactor& racer(int id) { return *gb::RacerCharactor(game().players.at(id)); }
  gb::SceneObject& racerObject(int id) { return *game().players.at(id); }
  // The number of the level being raced ("level3" gives 3).
  int levelNumber() { return std::stoi(game().level->name().substr(5)); }

  // Errors logged from the launch component, the race controller (and its
  // delays) or the AI: the engine names the component type in every line.
  static bool isRaceError(const gb::LogLine& l) {
    return l.level == gb::LogLevel::Error && (l.text.find("(Game") != std::string::npos ||
                                              l.text.find("(AIController)") != std::string::npos);
  }
  int raceErrors() const {
    int n = 0;
    for (const gb::LogLine& l : log_.lines()) n += isRaceError(l);
    return n;
  }
  std::string firstRaceError() const {
    for (const gb::LogLine& l : log_.lines())
      if (isRaceError(l)) return l.text;
    return "";
  }

 private:
  gb::EngineOptions options(uint32_t seed) {
    gb::EngineOptions o;
    o.seed = seed;
    o.dataDir = data_.path();
    return o;
  }
  gb::LogCapture log_;
  bool allowRaceErrors_ = false;
  TempDir data_;
  gb::Engine engine_;
};

}  // namespace gbtest
