#include "skater/animation_event_listener.h"

#include "platform/core/registry.h"

namespace gb {

namespace {
// What the animator sends to the animated object for each clip event.
constexpr const char* kClipEventMessage = "OnAnimationEvent";
}  // namespace

void AnimationEventListener::OnAnimationEvent(const std::string& eventName) {
  sceneObject().sendMessageUpwards(animationListenerMethodName, eventName);
}

bool AnimationEventListener::onMessage(const std::string& name, const Value& arg) {
  // The relayed message passes through this object too; only clip events
  // are ours.
  if (name != kClipEventMessage || name == animationListenerMethodName) return false;
  OnAnimationEvent(arg.as<std::string>());
  return true;
}

GB_COMPONENT(AnimationEventListener, "AnimationEventListener",
             [](Fields<AnimationEventListener>& f) {
               f.add("animationListenerMethodName",
                     &AnimationEventListener::animationListenerMethodName);
             });

}  // namespace gb
