#pragma once
// Tweens and sequences.
//
//   tweenList.push_back(gb::Tweens::localMoveY(model->transform(), 0.02f, 0.5f));
//   gb::Sequence s = gb::Tweens::sequence();
//   s.appendInterval(0.01f)
//       .append(gb::Tweens::scaleTo(finger, 1.4f, 0.5f).setEase(gb::Ease::OutSine))
//       .appendInterval(0.01f)
//       .append(gb::Tweens::scaleTo(finger, 1.0f, 0.5f).setEase(gb::Ease::OutSine))
//       .setLoops(-1);
//   tweenList.push_back(s);
//   ...
//   for (auto& t : tweenList) t.kill();   // without completion: no callbacks
//
// Rules that game code relies on:
// - A tween starts at the next tween update (the tween phase of the frame; a
//   tween made in onUpdate or a finger handler is first updated in the same
//   frame, one made in a routine or a tween callback in the next frame). Its
//   start value is read then, not when it is made. Each update advances it by
//   the scaled frame time.
// - A zero-length tween applies its end value at that first update.
// - Without setEase, the easing is out-quad.
// - Rotations go the shorter way.
// - A tween whose target object (transform owner, component) is destroyed is
//   dropped silently, callbacks and all. So is a sequence holding such a tween.
// - kill() ends a tween without its callbacks; kill(true) jumps it to its end
//   (end values applied, completion callbacks run). A finished or killed
//   tween, and a default-constructed handle, are inert: every call on them is
//   harmless and does nothing.
// - Callbacks run through Engine::guard: a throw is logged and the frame goes on.
// - A tween appended to a sequence belongs to it; it must not have started.
//   A sequence cannot be changed once it has started (logged and ignored).
// - setLoops(n): n plays in all; -1 loops forever; each loop restarts from the
//   start values read when the tween first started.
//
// [SECTION] Ease
// [SECTION] Tween and Sequence handles
// [SECTION] Tweens: the factory functions
// [SECTION] TweenService
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/math.h"
#include "platform/core/scene_object.h"

namespace gb {

// ---------------------------------------------------------------------------
// [SECTION] Ease
// ---------------------------------------------------------------------------
enum class Ease {
  Unset,  // out-quad
  Linear,
  InSine,
  OutSine,
  InOutSine,
  InQuad,
  OutQuad,
  InOutQuad,
  InCubic,
  OutCubic,
  InOutCubic,
  OutBack,
  OutBounce,
};
// The eased fraction for t in [0, 1]; t outside is clamped.
float easeValue(Ease ease, float t);

namespace detail {
struct TweenNode;
}

// ---------------------------------------------------------------------------
// [SECTION] Tween and Sequence handles
// ---------------------------------------------------------------------------
class Tween {
 public:
  Tween() = default;

  // Running or waiting to start (not finished, not killed, not dropped).
  bool isActive() const;
  bool isComplete() const;  // reached its end (not killed)
  // Seconds of this tween's own timeline, one loop; intervals included.
  float duration() const;
  // Seconds played since start (all loops).
  float elapsed() const;

  // Ends the tween. With complete, applies its end values and runs its
  // completion callbacks first (an endless loop completes its current loop).
  void kill(bool complete = false);

  // Setters return a copy of the handle so that calls chain on temporaries.
  Tween setEase(Ease e) const;
  Tween onComplete(std::function<void()> fn) const;
  Tween setLoops(int loops) const;
  Tween setDelay(float seconds) const;
  // The tween is dropped silently when this object is destroyed.
  Tween setTarget(const Object* target) const;
  // Plays in unscaled time, so it runs while the game is paused (time
  // scale 0): windows that open over a paused race.
  Tween setIgnoreTimeScale(bool ignore = true) const;

  bool operator==(const Tween& o) const { return node_ == o.node_; }
  explicit operator bool() const { return isActive(); }

  // Internal: a handle onto a node of the tween service.
  explicit Tween(const std::shared_ptr<detail::TweenNode>& n) : node_(n) {}

 protected:
  friend class Sequence;
  friend class TweenService;
  std::shared_ptr<detail::TweenNode> lock() const { return node_; }
  // A finished node drops its closures at once and keeps only its state.
  std::shared_ptr<detail::TweenNode> node_;
};

class Sequence : public Tween {
 public:
  Sequence() = default;
  // Places a tween after everything appended so far.
  Sequence append(Tween t) const;
  Sequence appendInterval(float seconds) const;
  Sequence appendCallback(std::function<void()> fn) const;

  Sequence setEase(Ease e) const;  // no effect on a sequence's own timeline
  Sequence onComplete(std::function<void()> fn) const;
  Sequence setLoops(int loops) const;
  Sequence setDelay(float seconds) const;

 private:
  friend class Tweens;
  explicit Sequence(const std::shared_ptr<detail::TweenNode>& n) : Tween(n) {}
};

// ---------------------------------------------------------------------------
// [SECTION] Tweens: the factory functions
// ---------------------------------------------------------------------------
// Transform tweens run on the engine of the transform's scene; the rest on
// Engine::current(). Each returns a started tween (it runs from the next
// tween update) and takes its target from the transform or component given.
class Tweens {
 public:
  static Tween moveTo(Transform& t, const Vec3& end, float duration);
  static Tween moveX(Transform& t, float end, float duration);
  static Tween moveY(Transform& t, float end, float duration);
  static Tween moveZ(Transform& t, float end, float duration);
  static Tween localMoveTo(Transform& t, const Vec3& end, float duration);
  static Tween localMoveX(Transform& t, float end, float duration);
  static Tween localMoveY(Transform& t, float end, float duration);
  static Tween localMoveZ(Transform& t, float end, float duration);
  static Tween rotateTo(Transform& t, const Quat& end, float duration);
  static Tween rotateTo(Transform& t, const Vec3& endEulerDegrees, float duration);
  static Tween localRotateTo(Transform& t, const Quat& end, float duration);
  static Tween localRotateTo(Transform& t, const Vec3& endEulerDegrees, float duration);
  static Tween scaleTo(Transform& t, const Vec3& end, float duration);
  static Tween scaleTo(Transform& t, float uniformEnd, float duration);

  // Any float through a getter and setter. `target` (optional) ends the tween
  // when destroyed.
  static Tween to(std::function<float()> get, std::function<void(float)> set, float end,
                  float duration, const Object* target = nullptr);
  static Tween to(std::function<Vec3()> get, std::function<void(const Vec3&)> set, const Vec3& end,
                  float duration, const Object* target = nullptr);

  // Canvas group alpha and image fill amount: `c` is a component with either
  // a float member (`alpha` / `fillAmount`) or the accessors alpha() and
  // setAlpha(float) / fillAmount() and setFillAmount(float).
  template <class G>
  static Tween fadeTo(G& group, float end, float duration);
  template <class I>
  static Tween fillTo(I& image, float end, float duration);

  // An empty sequence, started (it runs from the next tween update).
  static Sequence sequence(Engine& e);
  static Sequence sequence();  // on Engine::current()

  // Kills every top-level tween whose target is `target`; returns how many.
  static int killTweensOf(const Object& target, bool complete = false);
};

template <class G>
Tween Tweens::fadeTo(G& g, float end, float duration) {
  if constexpr (requires {
                  g.setAlpha(1.0f);
                  g.alpha();
                }) {
    return to([&g] { return static_cast<float>(g.alpha()); }, [&g](float v) { g.setAlpha(v); }, end,
              duration, &g);
  } else {
    return to([&g] { return static_cast<float>(g.alpha); }, [&g](float v) { g.alpha = v; }, end,
              duration, &g);
  }
}

template <class I>
Tween Tweens::fillTo(I& img, float end, float duration) {
  if constexpr (requires {
                  img.setFillAmount(1.0f);
                  img.fillAmount();
                }) {
    return to([&img] { return static_cast<float>(img.fillAmount()); },
              [&img](float v) { img.setFillAmount(v); }, end, duration, &img);
  } else {
    return to([&img] { return static_cast<float>(img.fillAmount); },
              [&img](float v) { img.fillAmount = v; }, end, duration, &img);
  }
}

// ---------------------------------------------------------------------------
// [SECTION] TweenService
// ---------------------------------------------------------------------------
class TweenService : public Service {
 public:
  explicit TweenService(Engine& e);
  ~TweenService() override;
  static TweenService& of(Engine& e) { return e.service<TweenService>(); }

  // The tween phase calls this with the scaled frame time and the unscaled
  // one (tweens that ignore the time scale); benchmarks too.
  void update(float dt, float unscaledDt);
  void update(float dt) { update(dt, dt); }
  // Top-level tweens running or waiting to start.
  size_t activeCount() const;
  Engine& engine() const { return engine_; }

  // Internal: registers a new top-level node.
  void add(const std::shared_ptr<detail::TweenNode>& n);
  int killTargets(const Object& target, bool complete);

 private:
  Engine& engine_;
  int phase_ = 0;
  bool updating_ = false;
  std::vector<std::shared_ptr<detail::TweenNode>> running_;
  std::vector<std::shared_ptr<detail::TweenNode>> added_;
};

}  // namespace gb
