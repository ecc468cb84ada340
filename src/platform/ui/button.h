#pragma once
// Button: a click stream, enabled and interactable switches, a colour tint
// while pressed, and an optional click bound in content to a named operation.
//
// A click is a finger that went down on the button and comes up on it again
// (the button being the topmost thing hit at both moments). A disabled
// component, an inactive object, interactable = false or a non-interactable
// canvas group above emits nothing.
//
//   auto sub = button->clicks().subscribe([this] { ... });
//   sub.dispose();                         // stop listening
//   button->clicks().subscribe(*this, fn)  // ends with this component too
//
// Content: { "type": "Button", "onClickTarget": {"ref": ""},
//            "onClickOperation": "OnClose" }
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/graphic.h"

namespace gb {

class ClickStream;

// A handle to one subscription. Copies share it; dropping it does not
// unsubscribe. dispose() is idempotent and harmless after the button is gone.
class Subscription {
 public:
  Subscription() = default;
  void dispose();
  bool active() const;

 private:
  friend class ClickStream;
  struct Slot;
  explicit Subscription(std::shared_ptr<Slot> s) : slot_(s) {}
  std::weak_ptr<Slot> slot_;
};

class ClickStream {
 public:
  using Handler = std::function<void()>;
  Subscription subscribe(Handler fn);
  // Dropped once `owner` is destroyed, so a handler never outlives it.
  Subscription subscribe(const Component& owner, Handler fn);
  int subscriberCount() const;

  // Runs every live handler, each behind the engine's error boundary.
  void emit(Engine& engine, const std::string& where);

 private:
  std::vector<std::shared_ptr<Subscription::Slot>> slots_;
};

struct Subscription::Slot {
  ClickStream::Handler fn;
  Ref<Component> owner;
  bool hasOwner = false;
  bool disposed = false;
};

class Button : public UiBehaviour {
 public:
  UiKind uiKind() const override { return UiKind::Button; }
  // Content fields.
  bool interactable = true;
  Ref<Graphic> targetGraphic;  // tinted; null: the graphic on this object
  Color normalColor{1.0f};
  Color pressedColor{0.78f, 0.78f, 0.78f, 1.0f};
  Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
  Ref<SceneObject> onClickTarget;  // object whose operation a click runs
  std::string onClickOperation;    // operation name (see operations.h)

  ClickStream& clicks() { return clicks_; }
  // True when a click would be taken now: enabled, active, interactable and
  // no non-interactable canvas group above.
  bool isInteractable() const;
  // Emits a click (the bound operation first, then the stream) when the
  // button takes clicks now; false otherwise.
  bool click();
  bool pressed() const { return pressedBy_ > 0; }

  RectTransform& rectTransform();
  // The graphic the tint goes to (targetGraphic, else this object's).
  Graphic* tintTarget() const;
  // Content check: an empty string, or what is wrong with the bound
  // operation (unknown name, or no such operation on the target).
  std::string bindingProblem() const;

  void onCreate() override;
  void onStart() override;

 private:
  friend class UiSystem;
  ClickStream clicks_;
  int pressedBy_ = 0;  // fingers down on it and still over it
};

}  // namespace gb
