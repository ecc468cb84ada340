// Tweens: easing, the nodes the service advances, the handles game code
// holds, the factories, and the service's per-frame update.
//
// [SECTION] Ease          the easing curves
// [SECTION] Nodes         one tween or sequence and how it advances
// [SECTION] Handles       Tween and Sequence: kill, complete, delays, callbacks
// [SECTION] Factories     position, rotation, scale, alpha, fill and float tweens
// [SECTION] TweenService  the tween phase of the frame
#include "platform/tween/tween.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/core/log.h"

namespace gb {

// ---------------------------------------------------------------------------
// [SECTION] Ease
// ---------------------------------------------------------------------------
float easeValue(Ease ease, float t) {
  // Clamping first means a fraction outside 0 to 1 yields the value at the nearer end, so the
  // branches below need no range checks.
  t = std::clamp(t, 0.0f, 1.0f);
  switch (ease) {
    case Ease::Linear:
      return t;
    case Ease::InSine:
      return 1.0f - std::cos(t * kPi * 0.5f);
    case Ease::OutSine:
      return std::sin(t * kPi * 0.5f);
    case Ease::InOutSine:
      return -(std::cos(kPi * t) - 1.0f) * 0.5f;
    case Ease::InQuad:
      return t * t;
    case Ease::Unset:
    case Ease::OutQuad:
      return 1.0f - (1.0f - t) * (1.0f - t);
    case Ease::InOutQuad:
      // The two halves meet at 0.5: at t = 0.5 the second formula gives 1 - 2 * 0.25 = 0.5.
      return t < 0.5f ? 2.0f * t * t : 1.0f - 2.0f * (1.0f - t) * (1.0f - t);
    case Ease::InCubic:
      return t * t * t;
    case Ease::OutCubic: {
      float u = 1.0f - t;
      return 1.0f - u * u * u;
    }
    case Ease::InOutCubic: {
      if (t < 0.5f) return 4.0f * t * t * t;
      float u = -2.0f * t + 2.0f;
      return 1.0f - u * u * u * 0.5f;
    }
    case Ease::OutBack: {
      // The curve passes 1 before it settles: at t = 0.5, u is -0.5 and the result is about 1.09.
      // Setters driven by it must accept values beyond the end value.
      const float c1 = 1.70158f, c3 = c1 + 1.0f;
      float u = t - 1.0f;
      return 1.0f + c3 * u * u * u + c1 * u * u;
    }
    case Ease::OutBounce: {
      // Four parabolas whose joins all lie at 1. The first reaches 1 at t = 1 / 2.75; the later
      // ones dip to 0.75, 0.9375 and 0.984375 in turn, so each bounce is a quarter as deep as the
      // one before.
      const float n1 = 7.5625f, d1 = 2.75f;
      if (t < 1.0f / d1) return n1 * t * t;
      if (t < 2.0f / d1) {
        t -= 1.5f / d1;
        return n1 * t * t + 0.75f;
      }
      if (t < 2.5f / d1) {
        t -= 2.25f / d1;
        return n1 * t * t + 0.9375f;
      }
      t -= 2.625f / d1;
      return n1 * t * t + 0.984375f;
    }
  }
  return t;
}

// ---------------------------------------------------------------------------
// [SECTION] Nodes
// ---------------------------------------------------------------------------
namespace detail {

// Tolerance in seconds for comparing times. Summed frame steps rarely hit a boundary exactly, so a
// step that ends within this distance of it counts as having reached it.
constexpr double kEps = 1e-6;

// One struct serves all four kinds; `kind` decides in seek() what a position on the timeline does.
// step() moves a node from Pending to Running, but its caller sets Complete, so that it can first
// check whether a callback killed the node.
struct TweenNode {
  enum class Kind { Value, Interval, Callback, Seq };
  enum class State { Pending, Running, Complete, Killed };

  Kind kind = Kind::Value;
  State state = State::Pending;
  TweenService* service = nullptr;
  // Set once the node belongs to a sequence. The service then stops playing it, and the sequence's
  // child list keeps it alive.
  bool nested = false;
  bool captured = false;  // start values read (kept across loops)
  bool fired = false;     // callback node: ran in this loop
  // True while step() is working on this node. kill(true) from one of the node's own callbacks
  // sees it and does a plain kill instead of stepping the node again from inside.
  bool inStep = false;

  // For a sequence this is the end of the last child and grows with each append; a callback node
  // keeps 0.
  double duration = 0;  // one loop
  double delay = 0;
  double delayLeft = 0;
  int loops = 1;  // -1: forever
  int loopsDone = 0;
  double pos = 0;     // within the current loop
  // A sequence compares this with a child's local time to find how much the child still has to
  // play, so it must count the delay just as span() does.
  double played = 0;  // total time consumed, delay included
  Ease ease = Ease::Unset;
  bool unscaled = false;  // top level only: a nested node plays in its sequence's time
  ObjectId target;

  std::function<void()> capture;
  std::function<void(float)> apply;
  std::function<void()> callback;
  std::function<void()> onComplete;

  struct Child {
    std::shared_ptr<TweenNode> node;
    double start;
  };
  std::vector<Child> children;

  double span() const {
    // The delay is counted once, ahead of the first loop: delay 0.5, duration 1 and 3 loops give
    // 3.5. Endless loops give infinity, which appendChild() tests for.
    if (loops < 0) return std::numeric_limits<double>::infinity();
    return delay + duration * loops;
  }
  bool live() const { return state == State::Pending || state == State::Running; }
  // Frees the closures (and with them any handles they hold, so that a
  // sequence referring to itself is no cycle); the state stays readable.
  void release() {
    capture = nullptr;
    apply = nullptr;
    callback = nullptr;
    onComplete = nullptr;
    // Children are released too, because game code may still hold handles to them after the
    // sequence has gone.
    for (auto& c : children) c.node->release();
    children.clear();
  }
};

namespace {

// The root being updated: a node whose target died or that was killed makes
// the whole root stop at once.
struct StepContext {
  // One context is shared by all depths of a sequence, so a root killed from a deeply nested
  // callback is noticed at every level on the way out.
  TweenNode* root;
  bool dropped = false;
  bool aborted() const { return dropped || root->state == TweenNode::State::Killed; }
};

// Walks the whole tree, finished and not yet started children included: one dead target anywhere
// condemns the root. A node without a target counts as alive.
bool targetAlive(const TweenNode& n) {
  if (n.target && !Object::resolve(n.target)) return false;
  for (const auto& c : n.children)
    if (!targetAlive(*c.node)) return false;
  return true;
}

void runGuarded(TweenService* svc, const std::function<void()>& fn, const char* what) {
  if (!fn) return;
  svc->engine().guard(what, fn);
}

// Rewinds the position of n and the full state of its children, but not n's own loop count or
// delay, since step() is still counting those. `captured` is left alone, so every loop starts from
// the values read the first time.
void resetForLoop(TweenNode& n) {
  n.pos = 0;
  n.fired = false;
  for (auto& c : n.children) {
    TweenNode& k = *c.node;
    // A child killed on its own stays dead in later loops; its time slot in the sequence remains,
    // empty.
    if (k.state == TweenNode::State::Killed) continue;
    k.state = TweenNode::State::Pending;
    k.loopsDone = 0;
    k.played = 0;
    k.delayLeft = k.delay;
    resetForLoop(k);
  }
}

// Declared ahead because seek() steps the children of a sequence and step() seeks the node: the
// two recurse into each other.
bool step(TweenNode& n, double dt, StepContext& ctx);

// Brings the node's current loop to position p.
void seek(TweenNode& n, double p, StepContext& ctx) {
  switch (n.kind) {
    case TweenNode::Kind::Value: {
      // Checked again here although update() checked before the step: a callback that ran earlier
      // in the same step may have destroyed the target, and the closures below use it.
      if (n.target && !Object::resolve(n.target)) {
        ctx.dropped = true;
        return;
      }
      // Reading the start value at the first seek puts it after any delay and, in a sequence,
      // after the earlier children have applied their end values, so consecutive tweens join up.
      if (!n.captured) {
        n.captured = true;
        if (n.capture) n.capture();
      }
      // A zero-length tween goes straight to 1, which avoids dividing by zero and applies the end
      // value at once.
      float frac = n.duration > kEps ? static_cast<float>(std::min(p / n.duration, 1.0)) : 1.0f;
      if (n.apply) n.apply(easeValue(n.ease, frac));
      break;
    }
    case TweenNode::Kind::Interval:
      break;
    case TweenNode::Kind::Callback:
      // The duration is 0, so the first seek fires it; `fired` blocks a second run until
      // resetForLoop() clears it for the next loop.
      if (!n.fired && p + kEps >= n.duration) {
        n.fired = true;
        runGuarded(n.service, n.callback, "tween callback");
      }
      break;
    case TweenNode::Kind::Seq:
      for (auto& c : n.children) {
        TweenNode& k = *c.node;
        if (k.state == TweenNode::State::Complete || k.state == TweenNode::State::Killed) continue;
        if (p + kEps < c.start) break;  // children are in time order
        // The child gets only the time it has not yet played, capped at its span. With a start of
        // 0.5 and a span of 0.3, moving the sequence to 0.6 steps it by 0.1; moving on to 0.9
        // steps it by 0.2 and finishes it. A next child starting at 0.8 then gets the remaining
        // 0.1 in the same pass.
        double local = std::min(p - c.start, k.span());
        double d = std::max(0.0, local - k.played);
        if (step(k, d, ctx)) {
          k.state = TweenNode::State::Complete;
          runGuarded(n.service, k.onComplete, "tween completion callback");
        }
        // A child's callback may have killed the root, or a target may be gone; the later children
        // must then not run.
        if (ctx.aborted()) return;
      }
      break;
  }
}

// Advances a node by dt; true when it has played all its loops.
bool step(TweenNode& n, double dt, StepContext& ctx) {
  if (n.state == TweenNode::State::Pending) n.state = TweenNode::State::Running;
  n.inStep = true;
  n.played += dt;
  if (n.delayLeft > 0) {
    // While the delay lasts nothing is sought, so neither the start value is read nor anything
    // applied.
    if (dt + kEps < n.delayLeft) {
      n.delayLeft -= dt;
      n.inStep = false;
      return false;
    }
    // Time left over from the delay goes into the first loop: with 0.1 of delay left and a step of
    // 0.15, the tween plays 0.05.
    dt -= n.delayLeft;
    n.delayLeft = 0;
  }
  bool done = false;
  // One step can finish several loops. With duration 0.5, position 0.4 and dt 0.75, the first pass
  // uses 0.1, the second 0.5, and the third leaves the position at 0.15.
  for (;;) {
    double remaining = n.duration - n.pos;
    if (dt + kEps < remaining) {
      n.pos += dt;
      seek(n, n.pos, ctx);
      break;
    }
    dt -= remaining;
    // Landing exactly on the duration makes every loop apply its full end value, however long the
    // frame was.
    n.pos = n.duration;
    seek(n, n.pos, ctx);
    // Leaves before the loop is counted, so a killed or dropped node is not reported as done.
    if (ctx.aborted()) break;
    ++n.loopsDone;
    if (n.loops >= 0 && n.loopsDone >= n.loops) {
      done = true;
      break;
    }
    resetForLoop(n);
    // A loop of no length plays once per update.
    if (n.duration <= kEps) break;
  }
  n.inStep = false;
  return done;
}

}  // namespace
}  // namespace detail

using detail::TweenNode;

// ---------------------------------------------------------------------------
// [SECTION] Handles
// ---------------------------------------------------------------------------
bool Tween::isActive() const {
  auto n = lock();
  return n && n->live();
}

bool Tween::isComplete() const {
  auto n = lock();
  return n && n->state == TweenNode::State::Complete;
}

float Tween::duration() const {
  auto n = lock();
  return n ? static_cast<float>(n->duration) : 0.0f;
}

float Tween::elapsed() const {
  auto n = lock();
  // Waiting counts: 0.2 seconds into a delay of 0.5 this returns 0.2. For a child of a looping
  // sequence it restarts with each loop of the sequence.
  return n ? static_cast<float>(n->played) : 0.0f;
}

void Tween::kill(bool complete) {
  auto n = lock();
  if (!n || !n->live()) return;
  // Completion is possible only from outside the node's own step and with every target alive;
  // otherwise this falls through to the plain kill at the end.
  if (complete && !n->inStep && detail::targetAlive(*n)) {
    // Play out the current loop, then end.
    if (n->loops < 0 || n->loops > n->loopsDone + 1) n->loops = n->loopsDone + 1;
    detail::StepContext ctx{n.get()};
    // An infinite step covers whatever is left of the delay and the loop. Children still get
    // finite times, since a sequence is sought only up to its duration.
    bool done = detail::step(*n, std::numeric_limits<double>::infinity(), ctx);
    if (ctx.aborted() || !done) {
      n->state = TweenNode::State::Killed;
      return;
    }
    // The state changes before the callback runs, so a kill() from inside it finds the node no
    // longer live and does nothing.
    n->state = TweenNode::State::Complete;
    detail::runGuarded(n->service, n->onComplete, "tween completion callback");
    return;
  }
  // Only the state is set. The node stays in the service's list until the next update releases it,
  // so killing from inside a callback does not disturb the lists being walked.
  n->state = TweenNode::State::Killed;
}

Tween Tween::setEase(Ease e) const {
  if (auto n = lock()) n->ease = e;
  return *this;
}

Tween Tween::onComplete(std::function<void()> fn) const {
  if (auto n = lock()) n->onComplete = std::move(fn);
  return *this;
}

Tween Tween::setLoops(int loops) const {
  // Any negative count means forever, and 0 is raised to 1. Set this before appending the tween to
  // a sequence, because appendChild() measures the span only once.
  if (auto n = lock()) n->loops = loops < 0 ? -1 : std::max(loops, 1);
  return *this;
}

Tween Tween::setDelay(float seconds) const {
  if (auto n = lock()) {
    if (n->state != TweenNode::State::Pending) {
      logWarning("tween: a delay was set on a tween that has started; ignored");
    } else {
      // `delayLeft` is counted down while `delay` keeps the full value, from which resetForLoop()
      // restores it when the tween is a child of a looping sequence.
      n->delay = n->delayLeft = std::max(0.0f, seconds);
    }
  }
  return *this;
}

Tween Tween::setIgnoreTimeScale(bool ignore) const {
  if (auto n = lock()) n->unscaled = ignore;
  return *this;
}

Tween Tween::setTarget(const Object* target) const {
  if (auto n = lock()) n->target = target ? target->id() : ObjectId{};
  return *this;
}

namespace {
bool checkOpen(const std::shared_ptr<TweenNode>& s) {
  if (!s) return false;
  // A nested sequence is closed as well: its parent placed the later children by the span it had
  // when it was appended.
  if (s->state != TweenNode::State::Pending || s->nested) {
    logWarning("tween: a sequence cannot be changed once it has started; ignored");
    return false;
  }
  return true;
}

void appendChild(const std::shared_ptr<TweenNode>& s, const std::shared_ptr<TweenNode>& c) {
  // Children lie end to end: an interval of 0.01 followed by a tween of 0.5 start at 0 and 0.01,
  // and the sequence then lasts 0.51. Since no span is negative, the list stays in time order, as
  // seek() requires.
  double start = s->duration;
  double span = c->span();
  // An infinite span would push every later child's start to infinity, where it would never be
  // reached.
  if (!std::isfinite(span)) {
    logWarning("tween: an endlessly looping tween inside a sequence plays once");
    c->loops = 1;
    span = c->span();
  }
  c->nested = true;
  s->children.push_back({c, start});
  s->duration = start + span;
}
}  // namespace

Sequence Sequence::append(Tween t) const {
  auto s = lock();
  auto c = t.lock();
  if (!checkOpen(s) || !c) return *this;
  // Rules out a sequence holding itself and a tween owned by two sequences. Together with
  // checkOpen() refusing nested sequences, this keeps the tree free of cycles.
  if (c == s || c->nested || c->state != TweenNode::State::Pending || c->played > 0) {
    logWarning("tween: only a tween that has not started can join a sequence; ignored");
    return *this;
  }
  appendChild(s, c);
  return *this;
}

Sequence Sequence::appendInterval(float seconds) const {
  auto s = lock();
  if (!checkOpen(s)) return *this;
  // This node is never registered with the service; the sequence's child list is its only owner.
  auto c = std::make_shared<TweenNode>();
  c->kind = TweenNode::Kind::Interval;
  c->service = s->service;
  c->duration = std::max(0.0f, seconds);
  appendChild(s, c);
  return *this;
}

Sequence Sequence::appendCallback(std::function<void()> fn) const {
  auto s = lock();
  if (!checkOpen(s)) return *this;
  auto c = std::make_shared<TweenNode>();
  c->kind = TweenNode::Kind::Callback;
  // Needed because seek() runs the callback through the node's own service pointer.
  c->service = s->service;
  c->callback = std::move(fn);
  appendChild(s, c);
  return *this;
}

Sequence Sequence::setEase(Ease e) const {
  // This and the overrides below repeat the base setters only to return a Sequence, so that
  // append() can still follow in a chain.
  Tween::setEase(e);
  return *this;
}
Sequence Sequence::onComplete(std::function<void()> fn) const {
  Tween::onComplete(std::move(fn));
  return *this;
}
Sequence Sequence::setLoops(int loops) const {
  Tween::setLoops(loops);
  return *this;
}
Sequence Sequence::setDelay(float seconds) const {
  Tween::setDelay(seconds);
  return *this;
}

// ---------------------------------------------------------------------------
// [SECTION] Factories
// ---------------------------------------------------------------------------
namespace {

std::shared_ptr<TweenNode> newValue(TweenService& svc, float duration, const Object* target) {
  auto n = std::make_shared<TweenNode>();
  n->service = &svc;
  n->duration = std::max(0.0f, duration);
  if (target) n->target = target->id();
  return n;
}

Tween started(TweenService& svc, std::shared_ptr<TweenNode> n) {
  // Registration comes before the caller's chained setters, which still take effect in time
  // because the node is first stepped in a later pass of the service.
  svc.add(n);
  return Tween(n);
}

TweenService& serviceOf(Transform& t) {
  return TweenService::of(t.sceneObject().engine());
}

// Tweens one component of a vector read through get and written through set.
template <class Get, class Set>
Tween axisTween(Transform& t, int axis, float end, float duration, Get get, Set set) {
  auto& svc = serviceOf(t);
  auto n = newValue(svc, duration, &t.sceneObject());
  // The start value is shared: `capture` writes it and `apply` reads it, and both closures must
  // see the same float.
  auto from = std::make_shared<float>(0.0f);
  // The closures hold a raw pointer; the node's target is the transform's scene object, which
  // seek() resolves before it runs either of them.
  Transform* tp = &t;
  n->capture = [tp, from, axis, get] { *from = get(*tp)[axis]; };
  n->apply = [tp, from, axis, end, get, set](float e) {
    // The whole vector is read afresh each time and only one component replaced, so moveX and
    // moveY can run together on one transform. Going from 2 to 10 at an eased fraction of 0.25
    // writes 4.
    Vec3 v = get(*tp);
    v[axis] = *from + (end - *from) * e;
    set(*tp, v);
  };
  return started(svc, n);
}

template <class Get, class Set>
Tween vecTween(Transform& t, const Vec3& end, float duration, Get get, Set set) {
  auto& svc = serviceOf(t);
  auto n = newValue(svc, duration, &t.sceneObject());
  auto from = std::make_shared<Vec3>(0.0f);
  Transform* tp = &t;
  n->capture = [tp, from, get] { *from = get(*tp); };
  // Writes all three components, so it overrides any axis tween running on the same property.
  n->apply = [tp, from, end, set](float e) { set(*tp, *from + (end - *from) * e); };
  return started(svc, n);
}

template <class Get, class Set>
Tween quatTween(Transform& t, const Quat& end, float duration, Get get, Set set) {
  auto& svc = serviceOf(t);
  auto n = newValue(svc, duration, &t.sceneObject());
  auto from = std::make_shared<Quat>(1, 0, 0, 0);
  Transform* tp = &t;
  // Normalized once here, since interpolating between rotations needs unit quaternions.
  Quat to = glm::normalize(end);
  n->capture = [tp, from, get] { *from = get(*tp); };
  n->apply = [tp, from, to, set](float e) { set(*tp, slerpShortest(*from, to, e)); };
  return started(svc, n);
}

// These plain functions wrap the Transform accessors so that the templates above can take them as
// arguments, in world or local space.
Vec3 getPos(Transform& t) {
  return t.position();
}
void setPos(Transform& t, const Vec3& v) {
  t.setPosition(v);
}
Vec3 getLocalPos(Transform& t) {
  return t.localPosition();
}
void setLocalPos(Transform& t, const Vec3& v) {
  t.setLocalPosition(v);
}
Vec3 getScale(Transform& t) {
  return t.localScale();
}
void setScale(Transform& t, const Vec3& v) {
  t.setLocalScale(v);
}
Quat getRot(Transform& t) {
  return t.rotation();
}
void setRot(Transform& t, const Quat& q) {
  t.setRotation(q);
}
Quat getLocalRot(Transform& t) {
  return t.localRotation();
}
void setLocalRot(Transform& t, const Quat& q) {
  t.setLocalRotation(q);
}

}  // namespace

Tween Tweens::moveTo(Transform& t, const Vec3& end, float d) {
  return vecTween(t, end, d, getPos, setPos);
}
Tween Tweens::moveX(Transform& t, float end, float d) {
  return axisTween(t, 0, end, d, getPos, setPos);
}
Tween Tweens::moveY(Transform& t, float end, float d) {
  return axisTween(t, 1, end, d, getPos, setPos);
}
Tween Tweens::moveZ(Transform& t, float end, float d) {
  return axisTween(t, 2, end, d, getPos, setPos);
}
Tween Tweens::localMoveTo(Transform& t, const Vec3& end, float d) {
  return vecTween(t, end, d, getLocalPos, setLocalPos);
}
Tween Tweens::localMoveX(Transform& t, float end, float d) {
  return axisTween(t, 0, end, d, getLocalPos, setLocalPos);
}
Tween Tweens::localMoveY(Transform& t, float end, float d) {
  return axisTween(t, 1, end, d, getLocalPos, setLocalPos);
}
Tween Tweens::localMoveZ(Transform& t, float end, float d) {
  return axisTween(t, 2, end, d, getLocalPos, setLocalPos);
}
Tween Tweens::rotateTo(Transform& t, const Quat& end, float d) {
  return quatTween(t, end, d, getRot, setRot);
}
Tween Tweens::rotateTo(Transform& t, const Vec3& e, float d) {
  // Only the final orientation survives the conversion, not the number of degrees turned: from 0,
  // an angle of 350 about one axis turns 10 degrees the other way.
  return quatTween(t, quatFromEuler(e), d, getRot, setRot);
}
Tween Tweens::localRotateTo(Transform& t, const Quat& end, float d) {
  return quatTween(t, end, d, getLocalRot, setLocalRot);
}
Tween Tweens::localRotateTo(Transform& t, const Vec3& e, float d) {
  return quatTween(t, quatFromEuler(e), d, getLocalRot, setLocalRot);
}
Tween Tweens::scaleTo(Transform& t, const Vec3& end, float d) {
  return vecTween(t, end, d, getScale, setScale);
}
Tween Tweens::scaleTo(Transform& t, float end, float d) {
  return vecTween(t, Vec3(end), d, getScale, setScale);
}

Tween Tweens::to(std::function<float()> get, std::function<void(float)> set, float end,
                 float duration, const Object* target) {
  auto& svc = TweenService::of(Engine::current());
  // With a null target nothing ends the tween early, so whatever the getter and setter refer to
  // must outlive it or the caller must kill it.
  auto n = newValue(svc, duration, target);
  auto from = std::make_shared<float>(0.0f);
  n->capture = [from, get = std::move(get)] {
    // Without a getter the start value stays 0.
    if (get) *from = get();
  };
  n->apply = [from, end, set = std::move(set)](float e) {
    if (set) set(*from + (end - *from) * e);
  };
  return started(svc, n);
}

Tween Tweens::to(std::function<Vec3()> get, std::function<void(const Vec3&)> set, const Vec3& end,
                 float duration, const Object* target) {
  auto& svc = TweenService::of(Engine::current());
  auto n = newValue(svc, duration, target);
  auto from = std::make_shared<Vec3>(0.0f);
  n->capture = [from, get = std::move(get)] {
    if (get) *from = get();
  };
  n->apply = [from, end, set = std::move(set)](float e) {
    if (set) set(*from + (end - *from) * e);
  };
  return started(svc, n);
}

Sequence Tweens::sequence(Engine& e) {
  auto& svc = TweenService::of(e);
  auto n = std::make_shared<TweenNode>();
  n->kind = TweenNode::Kind::Seq;
  // A sequence has no target of its own unless setTarget() gives it one; it is dropped through the
  // targets of its children.
  n->service = &svc;
  svc.add(n);
  return Sequence(n);
}

Sequence Tweens::sequence() {
  return sequence(Engine::current());
}

int Tweens::killTweensOf(const Object& target, bool complete) {
  Engine* e = Engine::currentOrNull();
  // Having no engine or no tween service simply means there is nothing to kill.
  if (!e) return 0;
  auto* svc = e->findService<TweenService>();
  return svc ? svc->killTargets(target, complete) : 0;
}

// ---------------------------------------------------------------------------
// [SECTION] TweenService
// ---------------------------------------------------------------------------
TweenService::TweenService(Engine& e) : engine_(e) {
  phase_ = engine_.addPhase(
      Phase::Tween, [this] { update(engine_.time().deltaTime, engine_.time().unscaledDeltaTime); });
}

TweenService::~TweenService() {
  // The phase callback holds `this`, so it is removed before anything else is torn down.
  engine_.removePhase(phase_);
  // Handles outlive the service: they expire with the nodes.
  for (auto* list : {&running_, &added_})
    for (auto& n : *list) {
      // Handles share ownership of the nodes, so the nodes can remain after this; marking them
      // killed makes those handles report inactive.
      if (n->live()) n->state = TweenNode::State::Killed;
      n->release();
    }
}

void TweenService::add(const std::shared_ptr<TweenNode>& n) {
  // New nodes wait in a separate list, so a tween created in a callback cannot grow `running_`
  // while update() is iterating over it.
  added_.push_back(n);
}

void TweenService::update(float dtIn, float unscaledIn) {
  // A callback that calls update() again is ignored, since a nested pass would step nodes already
  // in the middle of a step.
  if (updating_) return;
  updating_ = true;
  for (auto& n : added_) {
    if (n->nested) continue;  // now played by its sequence
    if (n->live())
      running_.push_back(std::move(n));
    else
      n->release();  // killed before it started
  }
  added_.clear();
  const double scaledDt = std::max(0.0f, dtIn), unscaledDt = std::max(0.0f, unscaledIn);
  size_t count = running_.size();
  for (size_t i = 0; i < count; ++i) {
    TweenNode* n = running_[i].get();
    // Checked again at each turn, because an earlier node's callback may have killed this one or
    // appended it to a sequence before its first step.
    if (!n->live() || n->nested) continue;
    if (!detail::targetAlive(*n)) {
      n->state = TweenNode::State::Killed;  // a target is gone: dropped silently
      continue;
    }
    detail::StepContext ctx{n};
    bool done = detail::step(*n, n->unscaled ? unscaledDt : scaledDt, ctx);
    if (ctx.dropped) {
      n->state = TweenNode::State::Killed;
      continue;
    }
    // A callback in the final step may have killed the node; it then keeps that state and its
    // completion callback does not run.
    if (done && n->live()) {
      n->state = TweenNode::State::Complete;
      detail::runGuarded(this, n->onComplete, "tween completion callback");
    }
  }
  // Finished and nested nodes both leave the list, but only finished ones are released: a nested
  // node's closures are still needed by its sequence. Doing this after the loop keeps closures
  // from being destroyed while they run.
  auto gone = std::stable_partition(running_.begin(), running_.end(),
                                    [](const auto& n) { return n->live() && !n->nested; });
  for (auto it = gone; it != running_.end(); ++it)
    if (!(*it)->nested) (*it)->release();
  running_.erase(gone, running_.end());
  updating_ = false;
}

size_t TweenService::activeCount() const {
  size_t c = 0;
  for (auto& n : running_)
    if (n->live() && !n->nested) ++c;
  for (auto& n : added_)
    if (n->live() && !n->nested) ++c;
  return c;
}

int TweenService::killTargets(const Object& target, bool complete) {
  // The matches are collected first because kill(true) runs callbacks, which may add tweens and so
  // invalidate iteration over the lists. Only a node's own target is compared, so a sequence is
  // not found through its children.
  std::vector<std::shared_ptr<TweenNode>> hits;
  for (auto* list : {&running_, &added_})
    for (auto& n : *list)
      if (n->live() && !n->nested && n->target == target.id()) hits.push_back(n);
  for (auto& n : hits) Tween(n).kill(complete);
  return static_cast<int>(hits.size());
}

}  // namespace gb
