/*
 * Publishes the tuning fields by name and forwards the creation and first-frame hooks to a shared
 * pair of function pointers.
 */
#include "foundation/game_launch.h"

#include "platform/core/registry.h"

namespace gb {

GB_COMPONENT(GameLaunch, "GameLaunch", [](Fields<GameLaunch>& f) {
  f.add("TestOpen", &GameLaunch::TestOpen);
  f.add("levelId", &GameLaunch::levelId);
  f.add("isHintPress", &GameLaunch::isHintPress);
  f.add("camera_disc_factor", &GameLaunch::camera_disc_factor);
  f.add("camera_screen_Y_factor", &GameLaunch::camera_screen_Y_factor);
  f.add("showSpeedLine", &GameLaunch::showSpeedLine);
});

GameLaunch::Composition& GameLaunch::composition() {
  // Built on first call, so a static initialiser in another file can fill it safely before main.
  static Composition c;
  return c;
}

void GameLaunch::onCreate() {
  SceneSingleton::onCreate();
  if (composition().create) composition().create(*this);
}

void GameLaunch::onStart() {
  if (composition().start) composition().start(*this);
}

}  // namespace gb
