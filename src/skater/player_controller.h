#pragma once
// The player's one control: a finger on the screen presses the racer.
//
// Finger down starts the race (START_GAME while WAITIING) and presses; finger
// up releases. Down, up and every per-frame finger update are also reported on
// the event bus for the HUD's press hint (only while GameLaunch::isHintPress).
// Any finger source counts: touch, mouse, space bar, a touch script, or
// FingerService::queueDown/queueUp from code (an autoplay driver).
#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/scene_object.h"

namespace gb {

class PlayerCharactor;
struct Finger;

class PlayerController : public Component {
 public:
  Ref<PlayerCharactor> charactor;  // on the same object, found on start
  Vec3 screen_pos{0.0f};           // last finger position in pixels; z stays 0

  void FingerDown(const Finger& finger);
  void FingerUpdate(const Finger& finger);
  void FingerUp(const Finger& finger);

  void onEnable() override;
  void onDisable() override;
  void onStart() override;

 private:
  int downSub_ = 0;
  int updateSub_ = 0;
  int upSub_ = 0;
};

}  // namespace gb
