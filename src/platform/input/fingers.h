#pragma once
// Fingers and keys.
//
// Every finger on the screen comes from one of four sources: touch screens
// (several fingers), the left mouse button (one finger), the space bar (one
// finger at the screen centre) and a touch script for headless runs. All of
// them arrive at the same subscribers, in the input phase of the frame:
//
//   auto& fingers = gb::FingerService::of(engine());
//   downSub_ = fingers.onFingerDown([this](const gb::Finger& f) { press(f); }, this);
//   ...
//   fingers.unsubscribe(downSub_);          // in onDisable
//
// Per frame, in order: every down, move and up that arrived since the last
// frame, in arrival order (down handlers, up handlers), then one update for
// every finger still on the screen (a finger that went down this frame gets
// its first update in the same frame). Positions are screen pixels with the
// origin at the lower-left corner.
//
// [SECTION] Finger, Key
// [SECTION] FingerService
// [SECTION] Touch script
//
// The sources are backends beside this core: sdl_fingers.cpp (touch, mouse,
// keys) and touch_script.cpp (the script's parser and player) feed it raw
// input through the queue and keyboard calls below.
//
// Touch script (--touch-script FILE), one action per line, times in seconds
// of unscaled game time since the script was loaded, never decreasing:
//
//   0.5  down 640 360      # the scripted finger touches (x, y) in pixels
//   0.6  move 700 360      # it moves
//   1.0  up                # it lifts
//   2.0  tap setupBtn      # down and, one frame later, up on the centre of a UI object
//   3.0  key A             # the A key goes down (letters, digits, space, escape, return)
//
// Blank lines and text after '#' are ignored. A malformed line is a
// ContentError naming the file and line. A tap whose object the resolver
// cannot find is logged as a warning and skipped.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/math.h"
#include "platform/core/object.h"

namespace gb {

class Component;
class TouchScript;

// ---------------------------------------------------------------------------
// [SECTION] Finger, Key
// ---------------------------------------------------------------------------
enum class FingerSource { Touch, Mouse, Keyboard, Script, Injected };

struct Finger {
  int index = 0;  // unique among the fingers on the screen, reused after up
  FingerSource source = FingerSource::Injected;
  Vec2 screenPosition{0.0f};  // now, pixels from the lower-left
  Vec2 startScreenPosition{0.0f};
  Vec2 lastScreenPosition{0.0f};  // at the previous update
  double downTime = 0;            // unscaled time of the down
  bool up = false;                // true only while the up handlers run
  // It went down on an interactable widget (a button or slider taking input),
  // as the UI judged at the down. The space bar's finger never is.
  bool startedOverUi = false;

  Vec2 screenDelta() const { return screenPosition - lastScreenPosition; }
  double age(const Engine& e) const { return e.time().unscaledTime - downTime; }
};

// Keys the game and tools ask about. Values are stable (scripts name them).
// clang-format off
enum class Key : int {
  Unknown = 0,
  A = 'a', B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Num0 = '0', Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
  Space = ' ',
  Escape = 27,
  Return = 13,
  Backspace = 8,
  Tab = 9,
  Left = 1000, Right, Up, Down,
  F1 = 1100, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Back = 1200,  // a phone's back button (SDL's AC back)
};
// clang-format on
// "A", "a", "space", "escape", "back", "return", "f11" ...; Key::Unknown otherwise
// (the names touch scripts use).
Key keyFromName(const std::string& name);

// ---------------------------------------------------------------------------
// [SECTION] FingerService
// ---------------------------------------------------------------------------
enum class FingerEvent { Down, Update, Up };

// Which fingers a subscription hears. Default follows the service's
// ignoreFingersOverUi switch; Every hears every finger whatever it says (the
// UI itself, and components whose rule is to take every finger).
enum class FingerFilter { Default, Every };

class FingerService : public Service {
 public:
  explicit FingerService(Engine& engine);
  ~FingerService() override;
  static FingerService& of(Engine& e) { return e.service<FingerService>(); }

  using Handler = std::function<void(const Finger&)>;
  // Returns a handle (> 0) for unsubscribe. With an owner, the handler runs
  // only while the owner is active and enabled, an exception is logged with
  // the owner's path, and the subscription ends when the owner is destroyed.
  int subscribe(FingerEvent event, Handler handler, Component* owner = nullptr,
                FingerFilter filter = FingerFilter::Default);
  int onFingerDown(Handler h, Component* owner = nullptr,
                   FingerFilter filter = FingerFilter::Default) {
    return subscribe(FingerEvent::Down, std::move(h), owner, filter);
  }
  int onFingerUpdate(Handler h, Component* owner = nullptr,
                     FingerFilter filter = FingerFilter::Default) {
    return subscribe(FingerEvent::Update, std::move(h), owner, filter);
  }
  int onFingerUp(Handler h, Component* owner = nullptr,
                 FingerFilter filter = FingerFilter::Default) {
    return subscribe(FingerEvent::Up, std::move(h), owner, filter);
  }

  // When set, Default subscriptions hear nothing of a finger that went down
  // on an interactable widget (its down, updates and up), so a tap on a
  // button is only the button's. Off by default.
  bool ignoreFingersOverUi = false;
  // Tells whether a screen point lies on an interactable widget; set by the UI.
  using UiQuery = std::function<bool(Vec2)>;
  void setUiQuery(UiQuery q) { uiQuery_ = std::move(q); }
  // Unknown, zero or already removed handles are ignored. A handler removed
  // while events are being delivered gets no further calls.
  void unsubscribe(int handle);
  int subscriberCount() const;

  // The fingers on the screen now.
  const std::vector<Finger>& fingers() const { return fingers_; }

  // True when the key went down in this frame (from the input phase on,
  // until the next frame's input phase). Auto-repeat does not count.
  bool keyDown(Key key) const;
  // True while the key is held (keyboard only).
  bool keyHeld(Key key) const;

  // Raw input from the backends, tests and code: queued now, delivered in the
  // next input phase. `id` names the finger across down/move/up of one source.
  void queueDown(int64_t id, Vec2 screen, FingerSource source = FingerSource::Injected);
  void queueMove(int64_t id, Vec2 screen, FingerSource source = FingerSource::Injected);
  void queueUp(int64_t id, std::optional<Vec2> screen = {},
               FingerSource source = FingerSource::Injected);
  // A key down this frame, as a script presses it (not held).
  void queueKey(Key key);
  // The keyboard's keys: down (no auto-repeats) and up. Held until up, and the
  // space bar is also a finger at the screen centre while spaceBarIsFinger.
  void keyboardDown(Key key);
  void keyboardUp(Key key);

  // -------------------------------------------------------------------------
  // [SECTION] Touch script
  // -------------------------------------------------------------------------
  // Reads a touch script (format at the top). Throws ContentError
  // "FILE:LINE: ..." on the first malformed line or when the file cannot be
  // read; nothing of a bad file is kept.
  void loadScript(const std::string& file);
  // The same from text; `name` stands for the file in messages.
  void loadScriptText(const std::string& text, const std::string& name);
  bool scriptFinished() const;

  // Finds a UI object's screen centre by name for `tap`; set by the UI.
  using TapResolver = std::function<std::optional<Vec2>(const std::string&)>;
  void setTapResolver(TapResolver r) { tapResolver_ = std::move(r); }

  // Lets the space bar act as a finger (on by default).
  bool spaceBarIsFinger = true;

 private:
  struct Raw {
    enum Kind { Down, Move, Up } kind;
    int64_t key;  // source << 32 | id
    FingerSource source;
    Vec2 pos;
    bool hasPos;
  };
  struct Sub {
    int handle;
    FingerEvent event;
    Handler fn;
    bool hasOwner;
    Ref<Component> owner;
    FingerFilter filter = FingerFilter::Default;
    bool removed = false;
  };
  struct Active {
    int64_t key;
    Finger finger;
  };

  void inputPhase();
  void deliver(FingerEvent ev, const Finger& f);
  int freeIndex() const;

  Engine& engine_;
  int phase_ = 0;
  int eventsListener_ = 0;
  int nextHandle_ = 1;
  std::vector<Sub> subs_;
  int delivering_ = 0;
  std::vector<Raw> queue_;
  std::vector<Active> active_;
  std::vector<Finger> fingers_;
  std::vector<int> pendingKeys_;
  std::vector<int> keysDown_;
  std::vector<int> keysHeld_;
  std::unique_ptr<TouchScript> script_;
  TapResolver tapResolver_;
  UiQuery uiQuery_;
};

}  // namespace gb
