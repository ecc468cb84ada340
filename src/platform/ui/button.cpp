/*
 * Turns a click into a bound operation followed by the subscribers' handlers, and registers the
 * fields that content can set. A click passes the interactable test first, then the operation is
 * looked up and run, then the stream emits if the button still exists. The stream owns the
 * subscription slots and each handle only watches one, so disposing marks a slot dead and a later
 * emit sweeps it out. Operations and handlers both run inside the engine's guard.
 */
#include "platform/ui/button.h"

#include <algorithm>

#include "platform/core/engine.h"
#include "platform/core/registry.h"
#include "platform/ui/canvas.h"
#include "platform/ui/operations.h"

namespace gb {

GB_COMPONENT(Button, "Button", [](Fields<Button>& f) {
  f.add("interactable", &Button::interactable);
  f.add("targetGraphic", &Button::targetGraphic);
  f.add("normalColor", &Button::normalColor);
  f.add("pressedColor", &Button::pressedColor);
  f.add("disabledColor", &Button::disabledColor);
  f.add("onClickTarget", &Button::onClickTarget);
  f.add("onClickOperation", &Button::onClickOperation);
});

// ---------------------------------------------------------------------------
// Click streams
// ---------------------------------------------------------------------------
void Subscription::dispose() {
  if (auto s = slot_.lock()) {
    // The slot is flagged, not erased: an emit in progress shares it through its snapshot, so a
    // handler disposed by an earlier one in the same click is skipped.
    s->disposed = true;
    s->fn = nullptr;  // lets go of whatever the handler captured
  }
  slot_.reset();
}

bool Subscription::active() const {
  auto s = slot_.lock();
  // hasOwner tells "never had an owner" from "owner is gone", since the reference is null in both
  // cases.
  return s && !s->disposed && (!s->hasOwner || s->owner);
}

Subscription ClickStream::subscribe(Handler fn) {
  auto s = std::make_shared<Subscription::Slot>();
  s->fn = std::move(fn);
  slots_.push_back(s);
  return Subscription(s);
}

Subscription ClickStream::subscribe(const Component& owner, Handler fn) {
  auto s = std::make_shared<Subscription::Slot>();
  s->fn = std::move(fn);
  s->owner = Ref<Component>(const_cast<Component*>(&owner));
  s->hasOwner = true;
  slots_.push_back(s);
  return Subscription(s);
}

int ClickStream::subscriberCount() const {
  // Dead slots stay in the list until the next emit, so the count applies the same test as
  // active() instead of using the list's size.
  return int(std::count_if(slots_.begin(), slots_.end(), [](const auto& s) {
    return !s->disposed && (!s->hasOwner || s->owner);
  }));
}

void ClickStream::emit(Engine& engine, const std::string& where) {
  // A handler may subscribe or dispose: run over a snapshot.
  auto snapshot = slots_;
  // The snapshot fixes the membership but shares the slots: a handler subscribed during this click
  // waits for the next one.
  for (auto& s : snapshot) {
    if (s->disposed || !s->fn) continue;
    if (s->hasOwner && (!s->owner || s->owner->destroyed())) continue;
    Handler fn = s->fn;  // the handler may dispose its own slot
    engine.guard(where, fn);
  }
  std::erase_if(slots_, [](const auto& s) { return s->disposed || (s->hasOwner && !s->owner); });
}

// ---------------------------------------------------------------------------
// Button
// ---------------------------------------------------------------------------
RectTransform& Button::rectTransform() {
  return RectTransform::of(sceneObject());
}

void Button::onCreate() {
  RectTransform::of(sceneObject());
}

Graphic* Button::tintTarget() const {
  // An explicit target wins; the result is null when neither exists.
  if (Graphic* g = targetGraphic.get()) return g;
  return sceneObject().getComponent<Graphic>();
}

bool Button::isInteractable() const {
  return interactable && isActiveAndEnabled() && groupsLetThrough(transform());
}

namespace {
// The component that runs a bound operation: on the target, or without one
// the nearest object up from the button (the close control of a window finds
// the window's root).
Component* boundComponent(const Button& b) {
  const Operations& ops = Operations::instance();
  // With a target set, only that object is searched; a miss gives null and does not go on to the
  // parents.
  if (SceneObject* t = b.onClickTarget.get()) return ops.find(*t, b.onClickOperation);
  for (const Transform* t = &b.transform(); t; t = t->parent())
    if (Component* c = ops.find(t->sceneObject(), b.onClickOperation)) return c;
  return nullptr;
}
}  // namespace

std::string Button::bindingProblem() const {
  if (onClickOperation.empty()) return "";
  const Operations& ops = Operations::instance();
  if (!ops.known(onClickOperation))
    return "onClickOperation \"" + onClickOperation + "\" is no known operation";
  // Uses the same lookup as click(), so the check and a real click agree.
  if (!boundComponent(*this)) {
    std::string where =
        onClickTarget ? "'" + onClickTarget->path() + "'" : std::string("this object or a parent");
    return "onClickOperation \"" + onClickOperation + "\": no component on " + where +
           " has that operation";
  }
  return "";
}

void Button::onStart() {
  std::string problem = bindingProblem();
  if (!problem.empty()) logError(describe() + ": " + problem);
}

bool Button::click() {
  if (!isInteractable()) return false;
  Ref<Button> self(this);
  Engine& e = engine();
  std::string where = "click on " + sceneObject().path();
  if (!onClickOperation.empty()) {
    if (Component* c = boundComponent(*this)) {
      Ref<Component> target(c);
      e.guard(where + " -> " + c->describe() + " " + onClickOperation,
              [&] { Operations::instance().run(*target, onClickOperation); });
    } else {
      // A failed lookup does not stop the click: the stream still emits below.
      logError(describe() + ": " + bindingProblem());
    }
  }
  // clicks_ is a member, so it must not be touched once the button is gone; the click still counts
  // as taken.
  if (!self) return true;  // the operation destroyed the button
  clicks_.emit(e, where);
  return true;
}

}  // namespace gb
