#include "platform/android/android_bridge.h"

#include <SDL.h>

#include <algorithm>
#include <stdexcept>

#include "platform/core/host.h"
#include "platform/core/log.h"

namespace gb {

namespace {
// A stand-in object: its class, and the static field it was read from.
class StandIn : public JavaObject {
 public:
  // An empty field marks an object made by newObject() rather than read from a static field.
  StandIn(std::string className, std::string field)
      : JavaObject(std::move(className)), field(std::move(field)) {}
  std::string field;
};
}  // namespace

// ---------------------------------------------------------------------------
// Recording
// ---------------------------------------------------------------------------
namespace {
// A recording that a long run would grow for ever keeps its latest half.
template <class T>
void keepLatest(std::vector<T>& v) {
  // Runs before each push: at 4096 entries the oldest 2048 go, so the size never passes the limit.
  // Positions in calls() and created() shift when that happens.
  if (v.size() >= RecordingBridge::kMaxKept)
    v.erase(v.begin(), v.begin() + RecordingBridge::kMaxKept / 2);
}
}  // namespace

JavaObjectPtr RecordingBridge::newObject(const std::string& className) {
  keepLatest(created_);
  created_.push_back(className);
  return std::make_shared<StandIn>(className, "");
}

JavaObjectPtr RecordingBridge::getStatic(const std::string& className, const std::string& field) {
  return std::make_shared<StandIn>(className, field);
}

void RecordingBridge::call(const JavaObjectPtr& target, const std::string& method,
                           const JavaObjectPtr& arg, int64_t amount) {
  Call c;
  c.className = target ? target->className() : "";
  c.method = method;
  if (arg) {
    c.argClassName = arg->className();
    if (auto* s = dynamic_cast<StandIn*>(arg.get())) c.argField = s->field;
  }
  c.amount = amount;
  keepLatest(calls_);
  calls_.push_back(std::move(c));
}

// ---------------------------------------------------------------------------
// Desktop
// ---------------------------------------------------------------------------
DesktopBridge::DesktopBridge() = default;

DesktopBridge::~DesktopBridge() {
  // The controller is closed before the subsystem that owns it shuts down.
  if (controller_) SDL_GameControllerClose(static_cast<SDL_GameController*>(controller_));
  if (initialised_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

JavaObjectPtr DesktopBridge::newObject(const std::string& className) {
  return std::make_shared<StandIn>(className, "");
}

JavaObjectPtr DesktopBridge::getStatic(const std::string& className, const std::string& field) {
  return std::make_shared<StandIn>(className, field);
}

bool DesktopBridge::ready() {
  // A failed start is remembered, so later calls neither try again nor repeat the log line.
  if (failed_) return false;
  if (!initialised_) {
    // The game controller part only (no video): it also brings up joysticks
    // and events.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
      logDebug(std::string("vibration: no game controller support: ") + SDL_GetError());
      failed_ = true;
      return false;
    }
    initialised_ = true;
  }
  auto* gc = static_cast<SDL_GameController*>(controller_);
  // An unplugged controller is dropped here, and the search below can pick up another in the same
  // call.
  if (gc && !SDL_GameControllerGetAttached(gc)) {
    SDL_GameControllerClose(gc);
    controller_ = nullptr;
  }
  if (!controller_) {
    SDL_GameControllerUpdate();
    // Stops at the first controller that opens; one that fails to open leaves the pointer null and
    // the search moves on.
    for (int i = 0; i < SDL_NumJoysticks() && !controller_; ++i)
      if (SDL_IsGameController(i)) controller_ = SDL_GameControllerOpen(i);
  }
  return controller_ != nullptr;
}

void DesktopBridge::call(const JavaObjectPtr& target, const std::string& method,
                         const JavaObjectPtr& /*arg*/, int64_t amount) {
  if (!target || target->className() != "com.qeb.vibrate.VibratorTool" || method != "setVibrator")
    return;
  // Keeps a negative amount from wrapping to a huge unsigned length below. An amount of 5 gives 50
  // ms; 250 is cut to 100 and gives 1000 ms.
  if (amount <= 0) return;
  // Clamp before scaling: a huge request must not overflow.
  auto ms = static_cast<Uint32>(std::min<int64_t>(amount, 100) * 10);
#ifdef __EMSCRIPTEN__
  host::vibrate(static_cast<int>(ms));  // in a browser: the phone's own vibration
#else
  if (!ready()) return;  // no controller: nothing to shake
  // The low-frequency motor runs at 0x6000 and the high-frequency one at 0xC000, out of 0xFFFF.
  // SDL lets a new rumble replace one still running.
  SDL_GameControllerRumble(static_cast<SDL_GameController*>(controller_), 0x6000, 0xC000, ms);
#endif
}

// ---------------------------------------------------------------------------
// Service
// ---------------------------------------------------------------------------
Android::Android(Engine& engine) {
#ifdef __ANDROID__
  (void)engine;
  bridge_ = makeJniBridge();
#else
  // Headless runs get the recorder, so they never start SDL's controller support.
  if (engine.headless())
    bridge_ = std::make_unique<RecordingBridge>();
  else
    bridge_ = std::make_unique<DesktopBridge>();
#endif
}

// The reference stays valid only until setBridge() or another record() replaces the bridge, which
// also discards what was recorded.
RecordingBridge& Android::record() {
  auto r = std::make_unique<RecordingBridge>();
  RecordingBridge& ref = *r;
  bridge_ = std::move(r);
  return ref;
}

}  // namespace gb
