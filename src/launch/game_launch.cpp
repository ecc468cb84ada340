#include "foundation/game_launch.h"

#include "data/data_manager.h"
#include "data/res_manager.h"
#include "data/save_manager.h"
#include "foundation/event_manager.h"
#include "foundation/game_pause.h"
#include "platform/input/fingers.h"
#include "race/game.h"
#include "screens/ui_manager.h"

// The composition root: what the launch component does on creation (add
// every manager, in the order of initialisation) and on its first frame
// (target 60 fps, enter the first race).
namespace gb {

namespace {

void createManagers(GameLaunch& launch) {
  // The order is the order of initialisation: each onCreate runs inside its
  // addComponent, so the bus exists before the window manager registers on it
  // and the race controller comes last, after every service.
  SceneObject& o = launch.sceneObject();
  o.addComponent<ResManager>();
  o.addComponent<SaveManager>();
  o.addComponent<EventManager>();
  o.addComponent<DataManager>();
  o.addComponent<UIManager>();
  o.addComponent<Game>();
  // Ours, after the managers: windows and the background stop the race.
  o.addComponent<GamePause>();
  // A tap on a button is the button's: it neither starts the race nor presses.
  FingerService::of(launch.engine()).ignoreFingersOverUi = true;
}

void enterFirstRace(GameLaunch& launch) {
  launch.engine().time().targetFrameRate = 60;
  Game::Require().EnterGameScene();
}

// Linked whole into every program that has the game: it installs itself.
[[maybe_unused]] const bool kComposed = [] {
  GameLaunch::composition() = {&createManagers, &enterFirstRace};
  return true;
}();

}  // namespace

}  // namespace gb
