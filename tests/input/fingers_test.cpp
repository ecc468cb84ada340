// Fingers and keys: the touch script, taps through the resolver, the SDL
// sources (touch, mouse, space bar), subscriptions tied to components.
#include <gtest/gtest.h>

#include <SDL2/SDL_events.h>
#include <SDL2/SDL_touch.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/core.h"
#include "platform/input/fingers.h"
#include "platform/input/platform_events.h"

namespace gb {
namespace {

// Sends input through FingerService by touch script, by hand-made SDL events and by direct queue
// calls, then checks what the subscribers heard. The fixture subscribes three recorders that
// append to one shared list, each entry holding the event kind, frame number, finger index and
// position. A test supplies input, runs frames and only then reads the list, filtered by kind.
// Later tests add subscribers of their own to check ownership, throwing handlers and the filter
// for fingers that start over the UI.
struct Seen {
  char kind;  // 'd' down, 'u' update, 'x' up
  int64_t frame;
  int index;
  Vec2 pos;
};

class FingerTest : public ::testing::Test {
 protected:
  FingerTest() {
    auto record = [this](char k) {
      // k is captured by value because the handler outlives the call that made it.
      return [this, k](const Finger& f) {
        seen.push_back({k, engine.time().frameCount, f.index, f.screenPosition});
      };
    };
    fingers.onFingerDown(record('d'));
    fingers.onFingerUpdate(record('u'));
    fingers.onFingerUp(record('x'));
  }
  // Returns copies, so a list taken earlier in a test does not grow when more frames run.
  std::vector<Seen> of(char k) const {
    std::vector<Seen> out;
    for (auto& s : seen)
      if (s.kind == k) out.push_back(s);
    return out;
  }
  // Goes through PlatformEvents instead of calling the finger service, so the translation from SDL
  // events is tested as well.
  void sdl(const SDL_Event& e) { engine.service<PlatformEvents>().dispatch(e); }

  Engine engine;
  // Comes from the engine, so engine must be declared above it.
  FingerService& fingers = FingerService::of(engine);
  std::vector<Seen> seen;
};

TEST_F(FingerTest, ScriptDrivesDownUpdateAndUpWithPositions) {
  fingers.loadScriptText(
      "# press, drag, lift\n"
      "0    down 100 200\n"
      "\n"
      "0.5  move 150 250   # half a second later\n"
      "1.0  up\n",
      "drag.touch");
  // Frames last 1/60 s, so the line at 0.5 s takes effect on frame 30 and the one at 1.0 s on
  // frame 60, while time 0 falls on frame 1. The second beyond that shows that nothing follows the
  // lift.
  engine.simulate(2.0);
  auto downs = of('d'), ups = of('x'), updates = of('u');
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(downs[0].frame, 1);
  EXPECT_EQ(downs[0].pos, Vec2(100, 200));
  ASSERT_EQ(ups.size(), 1u);
  EXPECT_EQ(ups[0].frame, 60);
  EXPECT_EQ(ups[0].pos, Vec2(150, 250));  // where it was last
  // One update per frame on the screen, the down frame included, none after.
  ASSERT_EQ(updates.size(), 59u);
  EXPECT_EQ(updates.front().frame, 1);
  EXPECT_EQ(updates.back().frame, 59);
  // Updates start at frame 1, so index i holds frame i + 1.
  EXPECT_EQ(updates[28].pos, Vec2(100, 200));  // frame 29
  EXPECT_EQ(updates[29].pos, Vec2(150, 250));  // frame 30: 0.5 s
  EXPECT_TRUE(fingers.fingers().empty());
  EXPECT_TRUE(fingers.scriptFinished());
}

TEST_F(FingerTest, MalformedScriptLinesNameFileAndLine) {
  struct Row {
    const char* text;
    const char* where;
  };
  const Row rows[] = {
      {"x down 1 2", "bad.touch:1:"},              // time is not a number
      {"-1 down 1 2", "bad.touch:1:"},             // negative time
      {"0 down 1\n", "bad.touch:1:"},              // y missing
      {"0 down 1 2 3", "bad.touch:1:"},            // one number too many
      {"0 down 1 2\n1 down 3 4", "bad.touch:2:"},  // already down
      {"# only a comment\n0 up", "bad.touch:2:"},  // nothing to lift
      {"0 move 5 5", "bad.touch:1:"},              // nothing to move
      {"0 jump", "bad.touch:1:"},                  // unknown action
      {"1 down 1 2\n0.5 up", "bad.touch:2:"},      // time goes backwards
      {"0 tap", "bad.touch:1:"},                   // no name
      {"0 key banana", "bad.touch:1:"},            // unknown key
      {"0", "bad.touch:1:"},                       // no action
  };
  // The same service takes every row, so a rejected script must leave nothing behind. The fifth
  // row fails after a valid down, and the sixth still expects that there is nothing to lift.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    try {
      fingers.loadScriptText(r.text, "bad.touch");
      ADD_FAILURE() << "accepted";
    } catch (const ContentError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(r.where, 0), 0u) << e.what();
    }
  }
  EXPECT_THROW(fingers.loadScript("/nonexistent/dir/x.touch"), ContentError);
}

TEST_F(FingerTest, ScriptFileTapsAndKeys) {
  auto dir = std::filesystem::temp_directory_path() / "gb_fingers_test";
  std::filesystem::create_directories(dir);
  auto file = (dir / "taps.touch").string();
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // loadScript reads it.
  std::ofstream(file) << "0.1 tap Main Button\n0.2 tap nothing\n0.3 key A\n";
  // The name reaches the resolver with its space, so it is the rest of the line and not one word.
  // An empty result means that no such target exists.
  fingers.setTapResolver([](const std::string& name) -> std::optional<Vec2> {
    if (name == "Main Button") return Vec2(640, 100);
    return std::nullopt;
  });
  LogCapture log;
  fingers.loadScript(file);
  bool sawA = false;
  int64_t aFrame = -1;
  // Steps one frame at a time because keyDown holds for a single frame, which a single call for 30
  // frames would hide.
  for (int i = 0; i < 30; ++i) {
    engine.runFrames(1);
    if (fingers.keyDown(Key::A)) {
      EXPECT_FALSE(sawA) << "A held over more than one frame";
      sawA = true;
      aFrame = engine.time().frameCount;
    }
  }
  auto downs = of('d'), ups = of('x');
  ASSERT_EQ(downs.size(), 1u);
  ASSERT_EQ(ups.size(), 1u);
  EXPECT_EQ(downs[0].pos, Vec2(640, 100));
  EXPECT_EQ(ups[0].pos, Vec2(640, 100));
  // A tap is a down on one frame and an up on the next, both at the resolved position.
  EXPECT_EQ(ups[0].frame, downs[0].frame + 1);
  EXPECT_EQ(log.count(LogLevel::Warning, "taps.touch:2:"), 1);
  EXPECT_EQ(aFrame, 18);  // 0.3 s
  std::filesystem::remove_all(dir);
}

SDL_Event mouseButton(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT, Uint32 which = 0) {
  SDL_Event e{};
  e.type = type;
  e.button.button = button;
  e.button.which = which;
  e.button.x = x;
  e.button.y = y;
  return e;
}

// SDL gives touch positions as fractions of the window measured from the top left, so x and y run
// from 0 to 1 here, unlike the pixels in mouseButton.
SDL_Event touch(Uint32 type, SDL_FingerID id, float x, float y, SDL_TouchID dev = 7) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.touchId = dev;
  e.tfinger.fingerId = id;
  e.tfinger.x = x;
  e.tfinger.y = y;
  return e;
}

SDL_Event key(Uint32 type, SDL_Keycode k, Uint8 repeat = 0) {
  SDL_Event e{};
  e.type = type;
  e.key.keysym.sym = k;
  e.key.repeat = repeat;
  return e;
}

TEST_F(FingerTest, MouseIsOneFingerFromTheLowerLeft) {
  sdl(mouseButton(SDL_MOUSEBUTTONDOWN, 100, 20));
  sdl(mouseButton(SDL_MOUSEBUTTONDOWN, 5, 5, SDL_BUTTON_RIGHT));                    // not a finger
  sdl(mouseButton(SDL_MOUSEBUTTONDOWN, 9, 9, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID));  // from touch
  engine.runFrames(1);
  SDL_Event move{};
  move.type = SDL_MOUSEMOTION;
  move.motion.state = SDL_BUTTON_LMASK;
  move.motion.x = 300;
  move.motion.y = 700;
  sdl(move);
  engine.runFrames(1);
  sdl(mouseButton(SDL_MOUSEBUTTONUP, 310, 710));
  engine.runFrames(1);
  auto downs = of('d'), ups = of('x'), updates = of('u');
  ASSERT_EQ(downs.size(), 1u);
  // SDL counts y from the top and fingers count it from the bottom of the 720-pixel screen. The
  // move to y 700 therefore becomes 20, and the release at 710 becomes 10.
  EXPECT_EQ(downs[0].pos, Vec2(100, 700));  // 720 - 20
  // One update for the down frame and one for the move; the release frame adds none.
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[1].pos, Vec2(300, 20));
  ASSERT_EQ(ups.size(), 1u);
  EXPECT_EQ(ups[0].pos, Vec2(310, 10));
}

TEST_F(FingerTest, TouchGivesSeveralFingersAndIgnoresMouseEchoes) {
  sdl(touch(SDL_FINGERDOWN, 1, 0.25f, 0.75f));
  sdl(touch(SDL_FINGERDOWN, 2, 0.5f, 0.5f));
  sdl(touch(SDL_FINGERDOWN, 3, 0.1f, 0.1f, SDL_MOUSE_TOUCHID));  // the mouse seen as touch
  engine.runFrames(1);
  ASSERT_EQ(fingers.fingers().size(), 2u);
  auto downs = of('d');
  ASSERT_EQ(downs.size(), 2u);
  // 0.25 * 1280 is 320, and (1 - 0.75) * 720 is 180.
  EXPECT_EQ(downs[0].pos, Vec2(320, 180));
  EXPECT_EQ(downs[1].pos, Vec2(640, 360));
  EXPECT_NE(downs[0].index, downs[1].index);
  sdl(touch(SDL_FINGERUP, 1, 0.25f, 0.75f));
  engine.runFrames(1);
  ASSERT_EQ(fingers.fingers().size(), 1u);
  // The remaining finger keeps its index although it is now first in the list, so an index is not
  // a list position.
  EXPECT_EQ(fingers.fingers()[0].index, downs[1].index);
  EXPECT_EQ(of('x').size(), 1u);
}

TEST_F(FingerTest, SpaceBarIsAFingerAtTheCentreAndKeysLastOneFrame) {
  sdl(key(SDL_KEYDOWN, SDLK_SPACE));
  sdl(key(SDL_KEYDOWN, SDLK_a));
  engine.runFrames(1);
  EXPECT_TRUE(fingers.keyDown(Key::A));
  EXPECT_TRUE(fingers.keyHeld(Key::A));
  ASSERT_EQ(of('d').size(), 1u);
  // Half of the 1280 x 720 screen in each direction.
  EXPECT_EQ(of('d')[0].pos, Vec2(640, 360));
  sdl(key(SDL_KEYDOWN, SDLK_a, 1));      // auto-repeat: not a new press
  sdl(key(SDL_KEYDOWN, SDLK_SPACE, 1));  // nor a new finger
  engine.runFrames(1);
  EXPECT_FALSE(fingers.keyDown(Key::A));
  EXPECT_TRUE(fingers.keyHeld(Key::A));
  EXPECT_EQ(of('d').size(), 1u);
  sdl(key(SDL_KEYUP, SDLK_SPACE));
  sdl(key(SDL_KEYUP, SDLK_a));
  engine.runFrames(1);
  EXPECT_EQ(of('x').size(), 1u);
  EXPECT_FALSE(fingers.keyHeld(Key::A));
}

// Subscribes on every enable and unsubscribes on every disable, keeping the latest subscription's
// number in sub. It also names itself as the owner, which ties the subscription to its life.
struct Listener : Component {
  int downs = 0;
  int sub = 0;
  void onEnable() override {
    sub = FingerService::of(engine()).onFingerDown([this](const Finger&) { ++downs; }, this);
  }
  void onDisable() override { FingerService::of(engine()).unsubscribe(sub); }
};

TEST_F(FingerTest, OwnedSubscriptionsFollowTheirComponent) {
  auto& o = engine.scene().createObject("listener");
  auto* l = o.addComponent<Listener>();
  // Includes the listener's own subscription, so the count drops to base - 1 once it is inactive.
  int base = fingers.subscriberCount();
  // Running a frame after each half keeps down and up apart and leaves finger 1 lifted, ready for
  // the next tap.
  auto tap = [&] {
    fingers.queueDown(1, {10, 10});
    engine.runFrames(1);
    fingers.queueUp(1);
    engine.runFrames(1);
  };
  tap();
  EXPECT_EQ(l->downs, 1);
  o.setActive(false);  // onDisable unsubscribes
  tap();
  EXPECT_EQ(l->downs, 1);
  EXPECT_EQ(fingers.subscriberCount(), base - 1);
  o.setActive(true);
  tap();
  EXPECT_EQ(l->downs, 2);
  // Destroyed without unsubscribing: the subscription ends with it.
  int orphan = fingers.onFingerDown([](const Finger&) { FAIL() << "called after destroy"; }, l);
  // l and o must not be used from here on, as both objects are gone.
  engine.scene().destroyImmediate(&o);
  tap();
  fingers.unsubscribe(orphan);
  fingers.unsubscribe(orphan);  // twice: harmless
  // 0 is what sub holds before the first subscription, so passing it has to do nothing.
  fingers.unsubscribe(0);
}

TEST_F(FingerTest, HandlerThatThrowsIsLoggedAndOthersStillRun) {
  LogCapture log;
  // Subscribed before the counting handler below, which would not run if this exception stopped
  // the delivery.
  fingers.onFingerDown([](const Finger&) { throw std::runtime_error("bad handler"); });
  int after = 0;
  int self = 0;
  // self is captured by reference because its value is assigned only after onFingerDown returns.
  self = fingers.onFingerDown([&](const Finger&) {
    ++after;
    fingers.unsubscribe(self);  // removing itself while delivering
  });
  fingers.queueDown(1, {1, 1});
  fingers.queueUp(1);
  fingers.queueDown(2, {2, 2});
  engine.runFrames(1);
  // Two downs arrive in the same frame but only the first is counted, so unsubscribing takes
  // effect for the next event at once, not at the end of the frame.
  EXPECT_EQ(after, 1);
  // The same failure again is counted, not logged again.
  EXPECT_EQ(log.count(LogLevel::Error, "bad handler"), 1);
  EXPECT_EQ(of('d').size(), 2u);
  // Quitting writes out the counts held back for repeated errors. The handler threw twice, so one
  // line was logged and one more is reported here.
  engine.notifyQuit();
  EXPECT_EQ(log.count(LogLevel::Error, "bad handler (… 1 more times)"), 1);
}

// A finger that goes down on a widget is the widget's alone when the switch is
// on: Default subscribers hear none of its events, Every subscribers all.
TEST_F(FingerTest, FingersStartedOverUiReachOnlyEverySubscribersWhenIgnored) {
  fingers.setUiQuery([](Vec2 p) { return p.x > 1000; });  // a "button" on the right
  std::vector<char> every;
  fingers.onFingerDown([&](const Finger&) { every.push_back('d'); }, nullptr, FingerFilter::Every);
  fingers.onFingerUp([&](const Finger&) { every.push_back('x'); }, nullptr, FingerFilter::Every);
  struct Case {
    bool ignore;
    Vec2 at;
    size_t defaultEvents;  // down, update and up seen by the Default subscribers
  };
  // The 3 events are the down and its update on the first frame and the up on the second. With the
  // switch on, only the finger that starts at x 1100, over the pretend button, is withheld.
  for (Case k : {Case{true, {1100, 50}, 0}, Case{true, {500, 50}, 3}, Case{false, {1100, 50}, 3}}) {
    SCOPED_TRACE(std::to_string(k.ignore) + " at " + std::to_string(k.at.x));
    fingers.ignoreFingersOverUi = k.ignore;
    seen.clear();
    every.clear();
    fingers.queueDown(1, k.at);
    engine.runFrames(1);
    // Moving off the widget does not change whose finger it is.
    fingers.queueUp(1, Vec2(500, 50));
    engine.runFrames(1);
    EXPECT_EQ(seen.size(), k.defaultEvents);
    EXPECT_EQ(every, (std::vector<char>{'d', 'x'}));
  }
  // The space bar's finger is never over a widget.
  fingers.ignoreFingersOverUi = true;
  fingers.setUiQuery([](Vec2) { return true; });
  seen.clear();
  // The query now claims every position, so only the Keyboard source can let this down through to
  // the Default subscribers.
  fingers.queueDown(7, {640, 360}, FingerSource::Keyboard);
  engine.runFrames(1);
  EXPECT_EQ(of('d').size(), 1u);
}

TEST(KeyNames, ReadAsScriptsWriteThem) {
  EXPECT_EQ(keyFromName("A"), Key::A);
  EXPECT_EQ(keyFromName("a"), Key::A);
  EXPECT_EQ(keyFromName("7"), Key::Num7);
  EXPECT_EQ(keyFromName("Space"), Key::Space);
  EXPECT_EQ(keyFromName("F11"), Key::F11);
  // An unknown name gives Key::Unknown and does not throw; it is the script loader that turns one
  // into a ContentError.
  EXPECT_EQ(keyFromName("F13"), Key::Unknown);
  EXPECT_EQ(keyFromName("banana"), Key::Unknown);
}

}  // namespace
}  // namespace gb
