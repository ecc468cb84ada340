#pragma once
// The screens' side of GamePause. PauseWhileOpen sits on a window's root and
// holds the race still while the window is open; PauseOverlay sits on an
// always-active HUD object and shows its "panel" child while the game waits
// for the tap that resumes it after the app was in the background.
#include "platform/core/object.h"
#include "platform/core/scene_object.h"

namespace gb {

class PauseWhileOpen : public Component {
 public:
  void onEnable() override;
  void onDisable() override;

 private:
  bool holding_ = false;
};

class PauseOverlay : public Component {
 public:
  Ref<SceneObject> panel;  // shown while waiting for the tap

  void onUpdate() override;
};

}  // namespace gb
