#include "foundation/game_launch.h"

#include "data/data_manager.h"
#include "data/res_manager.h"
#include "data/save_manager.h"
#include "foundation/event_manager.h"
#include "foundation/game_pause.h"
#include "platform/core/registry.h"
#include "platform/input/fingers.h"
#include "race/game.h"
#include "screens/ui_manager.h"

namespace gb {

GB_COMPONENT(GameLaunch, "GameLaunch", [](Fields<GameLaunch>& f) {
  f.add("TestOpen", &GameLaunch::TestOpen);
  f.add("levelId", &GameLaunch::levelId);
  f.add("isHintPress", &GameLaunch::isHintPress);
  f.add("camera_disc_factor", &GameLaunch::camera_disc_factor);
  f.add("camera_screen_Y_factor", &GameLaunch::camera_screen_Y_factor);
  f.add("showSpeedLine", &GameLaunch::showSpeedLine);
});

void GameLaunch::onCreate() {
  SceneSingleton::onCreate();
  // The order is the order of initialisation: each onCreate runs inside its
  // addComponent, so the bus exists before the window manager registers on it
  // and the race controller comes last, after every service.
  SceneObject& o = sceneObject();
  o.addComponent<ResManager>();
  o.addComponent<SaveManager>();
  o.addComponent<EventManager>();
  o.addComponent<DataManager>();
  o.addComponent<UIManager>();
  o.addComponent<Game>();
  // Ours, after the managers: windows and the background stop the race.
  o.addComponent<GamePause>();
  // A tap on a button is the button's: it neither starts the race nor presses.
  FingerService::of(engine()).ignoreFingersOverUi = true;
}

void GameLaunch::onStart() {
  engine().time().targetFrameRate = 60;
  Game::Instance()->EnterGameScene();
}

}  // namespace gb
