#pragma once
// The engine: one scene, the frame loop, time, random and the services that
// other engine modules install (physics, tweens, input, rendering ...).
//
// Frame order (Engine::frame):
//   1 poll platform events        (Phase::Poll)
//   2 onStart of new components
//   3 fixed steps, 0.02 s each, at most 10 a frame:
//       every onFixedUpdate, then Phase::FixedStep (physics step and its
//       contact and trigger callbacks)
//   4 finger events               (Phase::Input)
//   5 onUpdate
//   6 tweens                      (Phase::Tween)
//   7 routines (timed waits resume here)
//   8 animators                   (Phase::Animate)
//   9 onLateUpdate, then Phase::LateUpdate (camera brain)
//  10 render                      (Phase::Render)
//  11 deferred destroys, then Phase::EndOfFrame
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/core/errors.h"
#include "platform/core/log.h"
#include "platform/core/project.h"
#include "platform/core/random.h"
#include "platform/core/routine.h"
#include "platform/core/scene.h"

namespace gb {

enum class Phase { Poll, FixedStep, Input, Tween, Animate, LateUpdate, Render, EndOfFrame, Count };

struct Time {
  float deltaTime = 0;  // scaled duration of this frame
  float unscaledDeltaTime = 0;
  float fixedDeltaTime = 0.02f;  // scaled duration of one fixed step
  float timeScale = 1;
  double time = 0;  // scaled seconds since start
  double unscaledTime = 0;
  double fixedTime = 0;  // scaled time of the last fixed step
  int64_t frameCount = 0;
  int targetFrameRate = -1;  // -1: as fast as vsync allows
  bool inFixedStep = false;
  int maxFixedStepsPerFrame = 10;
};

// A service is an engine module's per-engine state, made on first use.
class Service {
 public:
  virtual ~Service() = default;
};

namespace detail {
size_t nextServiceSlot();
// A small number per service type: the engine finds a service by it without
// hashing the type's name on every lookup.
template <class T>
size_t serviceSlot() {
  static const size_t slot = nextServiceSlot();
  return slot;
}
// Marks a callback boundary while it runs, so the engine knows which
// failures a callback's own failure may repeat (those of callbacks inside it).
struct CallbackScope {
  CallbackScope();
  ~CallbackScope();
  CallbackScope(const CallbackScope&) = delete;
  CallbackScope& operator=(const CallbackScope&) = delete;
};
}  // namespace detail

struct EngineOptions {
  bool headless = true;
  uint32_t seed = 0;
  int screenWidth = 1280;
  int screenHeight = 720;
  std::string contentRoot;  // empty: the default content folder
  std::string dataDir;      // empty: the default user data folder
  // Where race reports go, over the environment and project.json; "" sends
  // none. Unset: not given.
  std::optional<std::string> analyticsEndpoint;
};

class Engine {
 public:
  explicit Engine(EngineOptions options = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The engine whose frame is running (the last constructed one alive).
  static Engine& current();
  static Engine* currentOrNull();

  const EngineOptions& options() const { return options_; }
  Scene& scene() { return *scene_; }
  Time& time() { return time_; }
  const Time& time() const { return time_; }
  Random& random() { return random_; }
  const Project& project() const { return project_; }
  Project& project() { return project_; }
  RoutineScheduler& routines() { return *routines_; }

  // Screen in pixels (window drawable size, or the virtual headless screen).
  int screenWidth() const { return screenWidth_; }
  int screenHeight() const { return screenHeight_; }
  void setScreenSize(int w, int h) {
    screenWidth_ = w;
    screenHeight_ = h;
  }
  bool headless() const { return options_.headless; }
  // The app is in the background: its window lost focus or was minimised,
  // or the phone paused it. The window sets it; the game and audio poll it.
  bool appPaused() const { return appPaused_; }
  void setAppPaused(bool paused) { appPaused_ = paused; }
  // The content folder (contains project.json and Scenes/).
  const std::string& contentRoot() const { return contentRoot_; }
  void setContentRoot(const std::string& root);
  // The user data folder for stored progress and the analytics outbox.
  std::string dataDir() const;
  // False once the engine is being torn down: nothing may create objects
  // (scene singletons, say) while the scene is cleared.
  bool isPlaying() const { return !shuttingDown_; }
  // Differs for every engine made in this process (never 0).
  uint64_t serial() const { return serial_; }

  // Runs one frame of `frameSeconds` real seconds (scaled by timeScale).
  void frame(float frameSeconds);
  // Headless fixed frame time.
  static constexpr float kHeadlessFrame = 1.0f / 60.0f;
  // Runs frames of kHeadlessFrame until `seconds` of unscaled time passed.
  void simulate(double seconds);
  void runFrames(int n);

  // Asks the loop to stop after this frame; the quit notification runs once.
  void quit();
  bool quitRequested() const { return quitRequested_; }
  // Runs onApplicationQuit everywhere (once).
  void notifyQuit();
  bool quitting() const { return quitting_; }

  // Phase callbacks run in registration order. Returns a handle for removal.
  using PhaseFn = std::function<void()>;
  int addPhase(Phase phase, PhaseFn fn, int order = 0);
  void removePhase(int handle);

  // The service of type T, created on first use with T(Engine&).
  template <class T>
  T& service();
  template <class T>
  T* findService() const;

  // The one hook dispatcher: skips inactive objects and disabled components
  // (unless `always`), and catches and logs anything the call throws with the
  // object path, component type and hook. Returns false if it threw.
  template <class F>
  bool invoke(Component& c, const char* hook, F&& f, bool always = false);
  // The boundary for a setup hook (onCreate, onStart), which runs whatever
  // the enabled flag says. When it throws, the component is failed (see
  // Component::failed) and the one line says so: a component missing a part
  // it needs is reported once, not again by every hook it would then fail in.
  template <class F>
  bool invokeSetup(Component& c, const char* hook, F&& f);
  // Same boundary for callbacks that are not component hooks (button clicks,
  // tween callbacks, events from content).
  template <class F>
  bool guard(const std::string& where, F&& f);
  // Logs a failure once per engine with its place, hook and message; a
  // failure again at the same place and hook is counted, and the count is
  // logged at 10, 100, 1000, ... repeats and when the engine quits, so that a
  // hook failing every frame never floods the log. Numbers in the message do
  // not make it another failure, and a place has at most a few of its own.
  // One fault is one line: a failure that only follows from a failed setup
  // (`followOn`) gets none once that setup's failure was logged, and one at
  // most otherwise; a callback that fails with the very text a callback
  // inside it failed with is the same fault raised again and gets none.
  static void logException(const std::string& where, const char* hook, const std::string& what,
                           const FollowOnError* followOn = nullptr);

 private:
  void runFixedStep();
  void runComponentHook(void (Component::*hook)(), uint8_t bit, const char* name);
  void runStarts();
  void flushRepeats();
  void failComponent(Component& c, const char* hook, const std::string& what,
                     const FollowOnError* followOn);
  // False when the failure is a consequence of one logged already (see
  // logException).
  bool isOwnFault(const std::string& what, const FollowOnError* followOn);
  // The line, or a count of it when the same place failed the same way before.
  void logCounted(const std::string& where, const char* hook, const std::string& what);

  EngineOptions options_;
  Engine* previous_;
  uint64_t serial_;
  std::string contentRoot_;
  Project project_;
  Time time_;
  Random random_;
  int screenWidth_, screenHeight_;
  double fixedAccumulator_ = 0;
  uint64_t startsCheckedAt_ = 0;  // lookupStamp() at the last pass over pending starts
  bool quitRequested_ = false;
  bool quitting_ = false;
  bool shuttingDown_ = false;
  bool appPaused_ = false;

  struct PhaseEntry {
    int handle;
    int order;
    PhaseFn fn;
  };
  std::array<std::vector<PhaseEntry>, static_cast<size_t>(Phase::Count)> phases_;
  int nextPhaseHandle_ = 1;
  void runPhase(Phase p);

  std::unordered_map<std::type_index, std::unique_ptr<Service>> services_;
  std::vector<std::pair<std::type_index, size_t>> serviceOrder_;  // with each one's slot
  std::vector<Service*> serviceSlots_;                            // by detail::serviceSlot<T>()
  struct Repeat {
    long long count = 0;   // repeats since the line was first logged
    long long logged = 0;  // repeats already reported
    std::string last;      // the latest line, which the count is reported with
  };
  std::unordered_map<std::string, Repeat> repeats_;  // by place, hook and message shape
  std::unordered_map<std::string, int> shapesAt_;    // distinct messages by place and hook
  std::unordered_set<std::string> failedSetups_;     // C++ types of components failed
  std::unordered_set<std::string> followOnsLogged_;  // causes whose consequence had a line
  // Messages logged inside the current outermost callback, with the depth of
  // the callback that failed: a caller failing with one of them is no news.
  uint64_t failuresCall_ = 0;
  std::vector<std::pair<std::string, int>> failuresInCall_;
  std::unique_ptr<RoutineScheduler> routines_;
  std::unique_ptr<Scene> scene_;  // last: destroyed first, while services live
};

template <class T>
T& Engine::service() {
  size_t slot = detail::serviceSlot<T>();
  if (slot < serviceSlots_.size() && serviceSlots_[slot])
    return static_cast<T&>(*serviceSlots_[slot]);
  auto key = std::type_index(typeid(T));
  auto it = services_.find(key);
  if (it != services_.end()) return static_cast<T&>(*it->second);
  auto s = std::make_unique<T>(*this);
  T& ref = *s;
  services_.emplace(key, std::move(s));
  serviceOrder_.emplace_back(key, slot);
  if (slot >= serviceSlots_.size()) serviceSlots_.resize(slot + 1, nullptr);
  serviceSlots_[slot] = &ref;
  return ref;
}

template <class T>
T* Engine::findService() const {
  size_t slot = detail::serviceSlot<T>();
  return slot < serviceSlots_.size() ? static_cast<T*>(serviceSlots_[slot]) : nullptr;
}

namespace detail {
// Runs f; an exception's message goes to `failed` (with the error when it
// only follows from another), and the result is false.
template <class F, class Failed>
bool attempt(F&& f, Failed&& failed) {
  CallbackScope scope;
  try {
    f();
    return true;
  } catch (const FollowOnError& e) {
    failed(e.what(), &e);
  } catch (const std::exception& e) {
    failed(e.what(), nullptr);
  } catch (...) {
    failed("unknown exception", nullptr);
  }
  return false;
}
}  // namespace detail

template <class F>
bool Engine::invoke(Component& c, const char* hook, F&& f, bool always) {
  if (!always && !c.isActiveAndEnabled()) return true;
  return detail::attempt(f, [&](const char* what, const FollowOnError* followOn) {
    logException(c.describe(), hook, what, followOn);
  });
}

template <class F>
bool Engine::invokeSetup(Component& c, const char* hook, F&& f) {
  if (c.failed()) return false;
  return detail::attempt(f, [&](const char* what, const FollowOnError* followOn) {
    failComponent(c, hook, what, followOn);
  });
}

template <class F>
bool Engine::guard(const std::string& where, F&& f) {
  return detail::attempt(f, [&](const char* what, const FollowOnError* followOn) {
    logException(where, nullptr, what, followOn);
  });
}

}  // namespace gb
