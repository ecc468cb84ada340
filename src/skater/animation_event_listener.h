#pragma once
// Relays animation events of the object it sits on (an animated model) up the
// hierarchy, as the message `animationListenerMethodName` with the event name.
#include <string>

#include "platform/core/scene_object.h"

namespace gb {

class AnimationEventListener : public Component {
 public:
  std::string animationListenerMethodName = "OnAnimationEventListener";

  // Called by animation clips; nobody is required to receive it.
  void OnAnimationEvent(const std::string& eventName);
  bool onMessage(const std::string& name, const Value& arg) override;
};

}  // namespace gb
