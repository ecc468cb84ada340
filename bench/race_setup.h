#pragma once
// The race the whole-race benches run: the first scene straight into a
// level, raced once by the descents player.
#include "app/autoplay.h"
#include "foundation/game_launch.h"
#include "platform/core/core.h"

namespace gb::bench {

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
