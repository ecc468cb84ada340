#include "platform/core/engine.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "platform/core/host.h"
#include "platform/core/template.h"

namespace gb {
namespace {
Engine* g_current = nullptr;
std::atomic<uint64_t> g_nextSerial{1};
std::atomic<size_t> g_nextServiceSlot{0};

std::string defaultContentRoot() {
  if (std::string web = host::contentDir(); !web.empty()) return web;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    auto candidate = exe.parent_path() / "content";
    if (std::filesystem::exists(candidate / "project.json", ec)) return candidate.string();
  }
  return GB_CONTENT_SOURCE_DIR;
}
}  // namespace

size_t detail::nextServiceSlot() {
  return g_nextServiceSlot++;
}

namespace {
// How deep in callback boundaries this thread runs, and which outermost
// callback it is in (numbered as they begin).
thread_local int t_callDepth = 0;
thread_local uint64_t t_outerCall = 0;
}  // namespace

detail::CallbackScope::CallbackScope() {
  if (t_callDepth++ == 0) ++t_outerCall;
}
detail::CallbackScope::~CallbackScope() {
  --t_callDepth;
}

Engine::Engine(EngineOptions options)
    : options_(std::move(options)),
      previous_(g_current),
      serial_(g_nextSerial++),
      random_(options_.seed),
      screenWidth_(options_.screenWidth),
      screenHeight_(options_.screenHeight) {
  g_current = this;
  routines_ = std::make_unique<RoutineScheduler>(*this);
  scene_ = std::make_unique<Scene>(*this);
  setContentRoot(options_.contentRoot.empty() ? defaultContentRoot() : options_.contentRoot);
}

Engine::~Engine() {
  // Destroy hooks run below and may ask for the current engine, which could be another one by now.
  g_current = this;
  flushRepeats();
  shuttingDown_ = true;
  scene_->clear();
  scene_.reset();
  routines_.reset();
  // Newest first: a service whose constructor asked for a new one was recorded after it, so it
  // goes while the other still exists. Its slot is nulled before the erase, so findService from
  // its destructor gets nullptr.
  for (auto it = serviceOrder_.rbegin(); it != serviceOrder_.rend(); ++it) {
    serviceSlots_[it->second] = nullptr;
    services_.erase(it->first);
  }
  g_current = previous_;
}

Engine& Engine::current() {
  GB_ASSERT(g_current != nullptr);
  return *g_current;
}
Engine* Engine::currentOrNull() {
  return g_current;
}

void Engine::setContentRoot(const std::string& root) {
  contentRoot_ = root;
  if (auto* cache = findService<TemplateCache>()) cache->clear();
  std::string projectFile = root + "/project.json";
  if (fileExists(projectFile)) project_ = Project::load(projectFile);
}

std::string Engine::dataDir() const {
  if (!options_.dataDir.empty()) return options_.dataDir;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x)
    return std::string(x) + "/gravityboard";
  if (const char* h = std::getenv("HOME"); h && *h)
    return std::string(h) + "/.local/share/gravityboard";
  return ".gravityboard";
}

int Engine::addPhase(Phase phase, PhaseFn fn, int order) {
  auto& v = phases_[static_cast<size_t>(phase)];
  int handle = nextPhaseHandle_++;
  PhaseEntry e{handle, order, std::move(fn)};
  // upper_bound lands after entries of equal order, which keeps registration order: adding order 0
  // to 0, 0, 5 puts it third.
  auto pos = std::upper_bound(v.begin(), v.end(), order,
                              [](int o, const PhaseEntry& x) { return o < x.order; });
  v.insert(pos, std::move(e));
  return handle;
}

void Engine::removePhase(int handle) {
  for (auto& v : phases_)
    v.erase(std::remove_if(v.begin(), v.end(), [&](auto& e) { return e.handle == handle; }),
            v.end());
}

void Engine::runPhase(Phase p) {
  auto& v = phases_[static_cast<size_t>(p)];
  // Index loop: a phase callback may register another one.
  for (size_t i = 0; i < v.size(); ++i) {
    // A copy, because a callback that adds a phase can make the vector reallocate and move the
    // function that is running.
    PhaseFn fn = v[i].fn;
    guard("engine phase", fn);
  }
}

bool Engine::isOwnFault(const std::string& what, const FollowOnError* followOn) {
  if (followOn) {
    if (failedSetups_.count(followOn->causeType)) return false;  // its cause has its line
    return followOnsLogged_.insert(followOn->causeType).second;
  }
  if (t_callDepth == 0) return true;
  if (failuresCall_ != t_outerCall) {
    failuresCall_ = t_outerCall;
    failuresInCall_.clear();
  }
  for (const auto& [text, depth] : failuresInCall_)
    if (depth > t_callDepth && text == what) return false;  // raised again by a caller
  // A few are enough: a caller repeats what just failed inside it.
  constexpr size_t kKeptPerCall = 16;
  if (failuresInCall_.size() == kKeptPerCall) failuresInCall_.erase(failuresInCall_.begin());
  failuresInCall_.emplace_back(what, t_callDepth);
  return true;
}

void Engine::logException(const std::string& where, const char* hook, const std::string& what,
                          const FollowOnError* followOn) {
  Engine* e = currentOrNull();
  if (!e) {
    logError(where + (hook ? " " + std::string(hook) : "") + ": " + what);
    return;
  }
  if (e->isOwnFault(what, followOn)) e->logCounted(where, hook, what);
}

void Engine::logCounted(const std::string& where, const char* hook, const std::string& what) {
  std::string line = where;
  if (hook) line += " " + std::string(hook);
  line += ": " + what;
  // Repeats are counted by the place that fails (its object and component,
  // or the callback's name, and the hook) and the message's shape, its text
  // with the numbers taken out: a message that carries a changing number is
  // still the same failure. A place gets a line for each of its first few
  // shapes; any further ones share one count.
  std::string place = where;
  place += '\0';
  if (hook) place += hook;
  std::string shape;
  for (char ch : what)
    if (!std::isdigit(static_cast<unsigned char>(ch)))
      shape += ch;
    else if (shape.empty() || shape.back() != '#')
      shape += '#';
  constexpr int kShapesPerPlace = 4;
  std::string key = place + '\0' + shape;
  if (!repeats_.count(key)) {
    int& shapes = shapesAt_[place];
    if (shapes < kShapesPerPlace)
      ++shapes;
    else
      key = place + '\0' + '\1';
  }
  // Bounded, so that places made up on the fly cannot grow it: past the
  // bound they share one count.
  constexpr size_t kMaxKept = 4096;
  if (repeats_.size() >= kMaxKept && !repeats_.count(key)) {
    key = std::string(1, '\1');
    shapesAt_.erase(place);
  }
  auto [it, first] = repeats_.try_emplace(key);
  Repeat& r = it->second;
  r.last = std::move(line);
  if (first) {
    logError(r.last);
    return;
  }
  ++r.count;
  long long mark = 10;
  while (mark < r.count) mark *= 10;
  if (r.count == mark) {
    logError(r.last + " (… " + std::to_string(r.count - r.logged) + " more times)");
    r.logged = r.count;
  }
}

void Engine::flushRepeats() {
  for (auto& [place, r] : repeats_)
    if (r.count > r.logged) {
      logError(r.last + " (… " + std::to_string(r.count - r.logged) + " more times)");
      r.logged = r.count;
    }
}

void Engine::failComponent(Component& c, const char* hook, const std::string& what,
                           const FollowOnError* followOn) {
  c.failed_ = true;
  failedSetups_.insert(demangle(typeid(c).name()));
  noteLookupChange();
  routines_->stopAll(c);
  // Named by the file it or, for one added in code, its object came from:
  // that is where the content maker looks.
  const std::string* file = c.sourceFile();
  for (Transform* t = c.owner_ ? &c.owner_->transform() : nullptr; !file && t; t = t->parent())
    file = t->sceneObject().sourceFile();
  std::string where = c.describe();
  if (file) where = *file + ": " + where;
  if (isOwnFault(what, followOn))
    logCounted(where, hook, what + " (the component is switched off)");
}

void Engine::runStarts() {
  // Nothing added and nothing (de)activated, enabled or destroyed since the
  // last pass: whatever waits still waits for activation.
  if (!scene_->newPendingStarts() && startsCheckedAt_ == lookupStamp()) return;
  // Taken before the hooks run, so a lookup change made by an onStart makes the next pass look
  // again.
  startsCheckedAt_ = lookupStamp();
  auto pending = scene_->takePendingStarts();
  for (Component* c : pending) {
    if (!c || c->destroyed() || c->failed()) continue;
    if (!c->isActiveAndEnabled()) {
      scene_->deferStart(c);  // starts when it first becomes active
      continue;
    }
    c->started_ = true;
    invokeSetup(*c, "onStart", [&] { c->onStart(); });
  }
}

void Engine::runComponentHook(void (Component::*hook)(), uint8_t bit, const char* name) {
  scene_->beginIteration();
  int which = bit == Component::kFixedHook ? 0 : bit == Component::kUpdateHook ? 1 : 2;
  const auto& comps = scene_->hookList(which);
  size_t n = comps.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = comps[i];
    if (!c->started_ || !c->isActiveAndEnabled()) continue;
    detail::CallbackScope scope;
    try {
      (c->*hook)();
    } catch (const FollowOnError& e) {
      logException(c->describe(), name, e.what(), &e);
    } catch (const std::exception& e) {
      logException(c->describe(), name, e.what());
    } catch (...) {
      logException(c->describe(), name, "unknown exception");
    }
    // The base hook ran: nothing overrides it, drop it from the list.
    if (!(c->frameHooks_ & bit)) scene_->noteHookDropped();
  }
  scene_->endIteration();
}

void Engine::runFixedStep() {
  float frameDelta = time_.deltaTime;
  time_.inFixedStep = true;
  // Code reading deltaTime inside the step gets the step's length; the frame's value is put back
  // afterwards.
  time_.deltaTime = time_.fixedDeltaTime;
  time_.fixedTime += time_.fixedDeltaTime;
  runComponentHook(&Component::onFixedUpdate, Component::kFixedHook, "onFixedUpdate");
  runPhase(Phase::FixedStep);
  time_.deltaTime = frameDelta;
  time_.inFixedStep = false;
}

void Engine::frame(float frameSeconds) {
  // Engines may take turns within one process; the one running its frame becomes current.
  g_current = this;
  time_.unscaledDeltaTime = frameSeconds;
  time_.deltaTime = frameSeconds * time_.timeScale;
  time_.unscaledTime += frameSeconds;
  time_.time += time_.deltaTime;
  ++time_.frameCount;

  runPhase(Phase::Poll);
  runStarts();

  // Scaled time not used up by whole steps carries over: a 0.05 s frame runs two 0.02 s steps and
  // leaves 0.01 s for the next frame.
  fixedAccumulator_ += time_.deltaTime;
  int steps = 0;
  // The epsilon keeps 3 frames of 1/60 s from missing their 2.5th step to
  // rounding; the step count per frame stays exact.
  while (fixedAccumulator_ + 1e-9 >= time_.fixedDeltaTime && time_.fixedDeltaTime > 0) {
    // At the defaults a 0.5 s frame would need 25 steps; after 10 the remaining 0.3 s is
    // discarded.
    if (steps == time_.maxFixedStepsPerFrame) {
      fixedAccumulator_ = 0;  // too slow: drop the backlog rather than spiral
      break;
    }
    fixedAccumulator_ -= time_.fixedDeltaTime;
    runFixedStep();
    ++steps;
  }

  runPhase(Phase::Input);
  runComponentHook(&Component::onUpdate, Component::kUpdateHook, "onUpdate");
  runPhase(Phase::Tween);
  routines_->update();
  runPhase(Phase::Animate);
  runComponentHook(&Component::onLateUpdate, Component::kLateHook, "onLateUpdate");
  runPhase(Phase::LateUpdate);
  runPhase(Phase::Render);
  scene_->flushDestroyed();
  runPhase(Phase::EndOfFrame);
}

void Engine::runFrames(int n) {
  for (int i = 0; i < n && !quitRequested_; ++i) frame(kHeadlessFrame);
}

void Engine::simulate(double seconds) {
  // Rounded, because kHeadlessFrame as a float is slightly over 1/60: 1 second divides to about
  // 59.999997, and truncating would run 59 frames, not 60.
  runFrames(static_cast<int>(std::lround(seconds / kHeadlessFrame)));
}

void Engine::quit() {
  quitRequested_ = true;
}

void Engine::notifyQuit() {
  if (quitting_) return;
  // Set before the quit hooks run, so a nested call returns at once.
  quitting_ = true;
  scene_->applicationQuit();
  flushRepeats();
}

}  // namespace gb
