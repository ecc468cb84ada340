#pragma once
// The race the whole-race benches run: the first scene straight into a
// level, raced once by the descents player.
#include <filesystem>

#include "app/autoplay.h"
#include "foundation/game_launch.h"
#include "platform/core/core.h"

namespace gb::bench {

// A seeded engine's options over an emptied data folder `dir`, as a first
// launch.
inline EngineOptions freshLaunch(const std::filesystem::path& dir) {
  std::filesystem::remove_all(dir);
  EngineOptions o;
  o.seed = 1;
  o.dataDir = dir.string();
  return o;
}

inline app::AutoPlayer& raceOnce(Engine& engine, int level) {
  engine.scene().loadScene("Scenes/first");
  auto* launch = engine.scene().findObjectOfType<GameLaunch>();
  launch->TestOpen = true;
  launch->levelId = level;
  auto* ap = engine.scene().createObject("AutoPlayer").addComponent<app::AutoPlayer>();
  ap->policy = app::Autoplay::Descents;
  ap->racesWanted = 1;
  return *ap;
}

}  // namespace gb::bench
