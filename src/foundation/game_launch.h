#pragma once
// The launch component: the one component the first scene must hold. On
// creation it adds every manager to its own scene object, in a fixed order;
// on its first frame it sets a 60 fps target and enters the first race.
#include "foundation/singleton.h"

namespace gb {

class GameLaunch : public SceneSingleton<GameLaunch> {
 public:
  // Tuning fields; the scene may override them.
  bool TestOpen = false;  // force `levelId` on every race
  int levelId = 1;
  bool isHintPress = true;  // press hints of the finger input and the HUD
  float camera_disc_factor = 0.6f;
  float camera_screen_Y_factor = 0.02f;
  float showSpeedLine = 25.0f;  // player speed at which speed lines show

  void onCreate() override;
  void onStart() override;

  // What creation and the first frame do beyond the tuning fields (adding
  // every manager, entering the first race) is the composition root's, in
  // src/launch: those managers live in the folders above this one. It fills
  // these in when it is linked; without it the component only holds its
  // fields.
  struct Composition {
    void (*create)(GameLaunch&) = nullptr;
    void (*start)(GameLaunch&) = nullptr;
  };
  static Composition& composition();
};

}  // namespace gb
