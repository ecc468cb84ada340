// The event bus: registration, removal, the live-list walk under re-entrant
// On/Off/Emit, shared arguments and the missing-entry log line.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/event_manager.h"
#include "platform/core/core.h"

namespace {

using gb::CallBack;
using gb::CTEventType;
using gb::EventManager;
using gb::Values;

using Trace = std::vector<std::string>;

// A receiver that records its name and then runs an optional action.
struct Listener {
  // The trace is borrowed and must outlive the listener. Handlers made by cb() hold the listener's
  // address, so it must also stay in place while registered.
  Listener(std::string n, Trace* t) : name(std::move(n)), trace(t) {}
  std::string name;
  Trace* trace = nullptr;
  std::function<void(Values&)> action;
  void Handle(Values& args) {
    // The name is recorded before the action runs, so a nested Emit shows up after its caller, and
    // a handler that throws still leaves its name.
    trace->push_back(name);
    if (action) action(args);
  }
  void Other(Values&) { trace->push_back(name + "*"); }
  // Each call builds a new CallBack from the same receiver and operation. Off can still find the
  // registration, because equality compares that pair and not the CallBack object.
  CallBack cb() { return CallBack(this, &Listener::Handle); }
};

// Member order matters: the engine must exist before Instance() is asked for the bus, and the
// trace before the listeners that take its address. Each test gets a new fixture, so registrations
// do not carry over between tests.
struct BusTest : ::testing::Test {
  gb::Engine engine;
  EventManager* em = EventManager::Instance();
  Trace trace;
  Listener a{"A", &trace}, b{"B", &trace}, c{"C", &trace}, d{"D", &trace}, x{"X", &trace};
};

TEST_F(BusTest, ReentrantWalks) {
  const auto T = CTEventType::SETUP;
  const auto U = CTEventType::CHANGE_GOLD;
  struct Case {
    const char* what;
    std::function<void(BusTest&)> setup;
    // The second Emit runs on whatever the first one left behind, so the pair shows both the
    // effect during the walk and the lasting one.
    Trace first, second;  // what two Emits of T run
  };
  const Case cases[] = {
      {"registration order",
       [&](BusTest& t) {
         t.em->On(T, t.a.cb());
         t.em->On(T, t.b.cb());
         t.em->On(T, t.c.cb());
       },
       {"A", "B", "C"},
       {"A", "B", "C"}},
      {"registered twice runs twice",
       [&](BusTest& t) {
         t.em->On(T, t.a.cb());
         t.em->On(T, t.a.cb());
       },
       {"A", "A"},
       {"A", "A"}},
      {"an absent handler is skipped",
       [&](BusTest& t) {
         // An empty CallBack is accepted by On and must not stop the walk from reaching A.
         t.em->On(T, CallBack());
         t.em->On(T, t.a.cb());
       },
       {"A"},
       {"A"}},
      {"added during the walk runs in the same Emit",
       [&](BusTest& t) {
         t.em->On(T, t.a.cb());
         t.em->On(T, t.b.cb());
         // The flag is shared because the action runs after this setup function has returned. It
         // limits D to one registration; without it, the second Emit would add D again and run it
         // twice.
         auto added = std::make_shared<bool>(false);
         t.a.action = [&t, T, added](Values&) {
           if (!*added) t.em->On(T, t.d.cb());
           *added = true;
         };
       },
       {"A", "B", "D"},
       {"A", "B", "D"}},
      {"removing itself skips the next one once",
       [&](BusTest& t) {
         t.em->On(T, t.a.cb());
         t.em->On(T, t.b.cb());
         t.em->On(T, t.c.cb());
         // The walk behaves like an index into the live list. A at position 0 removes itself, B
         // slides into position 0, and the walk goes on at position 1, which is now C. The second
         // Emit starts from B and C.
         t.a.action = [&t, T](Values&) { t.em->Off(T, t.a.cb()); };
       },
       {"A", "C"},
       {"B", "C"}},
      {"removing a later one before it runs",
       [&](BusTest& t) {
         t.em->On(T, t.a.cb());
         t.em->On(T, t.b.cb());
         t.em->On(T, t.c.cb());
         // B is taken out before its turn, C moves up to position 1 and runs next. In the second
         // Emit the same Off finds no match and changes nothing.
         t.a.action = [&t, T](Values&) { t.em->Off(T, t.b.cb()); };
       },
       {"A", "C"},
       {"A", "C"}},
      {"dropping the entry mid-walk finishes the walk",
       [&](BusTest& t) {
         t.em->On(T, t.a.cb());
         t.em->On(T, t.b.cb());
         // Dropping the entry must not pull the list away from the running walk, so B still runs.
         // The next Emit finds no entry and runs nothing.
         t.a.action = [&t, T](Values&) { t.em->Off(T); };
       },
       {"A", "B"},
       {}},
      {"ClearAll mid-walk finishes the walk",
       [&](BusTest& t) {
         t.em->On(T, t.a.cb());
         t.em->On(T, t.b.cb());
         t.a.action = [&t](Values&) { t.em->ClearAll(); };
       },
       {"A", "B"},
       {}},
      {"a nested Emit runs completely first",
       [&](BusTest& t) {
         t.em->On(T, t.a.cb());
         t.em->On(T, t.b.cb());
         t.em->On(U, t.x.cb());
         // X has to appear between A and B: the inner Emit finishes before the outer walk moves
         // on, so a nested dispatch is not queued.
         t.a.action = [&t, U](Values&) { t.em->Emit(U); };
       },
       {"A", "X", "B"},
       {"A", "X", "B"}},
      {"same receiver, other operation is another handler",
       [&](BusTest& t) {
         t.em->On(T, t.a.cb());
         t.em->On(T, CallBack(&t.a, &Listener::Other));
         // Only the operation differs between the two registrations. Had Off compared receivers
         // alone, it would have removed Handle, the earlier one, and left "A*" in the trace.
         t.em->Off(T, CallBack(&t.a, &Listener::Other));
       },
       {"A"},
       {"A"}},
      {"one Off leaves one of two registrations",
       [&](BusTest& t) {
         t.em->On(T, t.a.cb());
         t.em->On(T, t.b.cb());
         t.em->On(T, t.a.cb());
         // From A, B, A this leaves B, A. Removing the last match would leave A, B, and removing
         // both would leave only B.
         t.em->Off(T, t.a.cb());  // the earliest one
       },
       {"B", "A"},
       {"B", "A"}},
  };
  gb::LogCapture quiet;  // cases that drop the entry log its absence
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The cases share one bus and one set of listeners, so registrations, actions and trace are
    // wiped first; a leftover action would change the next case's walk.
    em->ClearAll();
    for (Listener* l : {&a, &b, &c, &d, &x}) l->action = nullptr;
    trace.clear();
    k.setup(*this);
    em->Emit(T);
    EXPECT_EQ(trace, k.first);
    // Only the trace is cleared here. The bus keeps its changed list for the second Emit.
    trace.clear();
    em->Emit(T);
    EXPECT_EQ(trace, k.second);
  }
}

TEST_F(BusTest, MissingEntryLogsTheEnumeratorName) {
  gb::LogCapture log;
  em->Emit(CTEventType::SETUP);
  EXPECT_EQ(log.count(gb::LogLevel::Info, "Did not add SETUP in EventManager!"), 1);
  EXPECT_EQ(log.lines().size(), 1u);
  // The whole text is compared, so the enumerator name must appear with nothing added before or
  // after it.
  EXPECT_EQ(log.lines()[0].text, "Did not add SETUP in EventManager!");
}

TEST_F(BusTest, OffOfTheHandlerKeepsTheEntryOffOfTheTypeDropsIt) {
  gb::LogCapture log;
  em->On(CTEventType::GAME_OVER, a.cb());
  // The temporary has the same name and trace as a but another address, so this shows that the
  // receiver's identity decides, not its contents.
  em->Off(CTEventType::GAME_OVER, Listener{"A", &trace}.cb());  // another receiver: no match
  em->Off(CTEventType::GAME_OVER, a.cb());  // built anew from the same pair: matches
  em->Emit(CTEventType::GAME_OVER, {1});
  EXPECT_TRUE(trace.empty());
  // An entry with no handlers and a missing entry are different states: the first is silent on
  // Emit, the second logs. Only Off without a handler leads from one to the other.
  EXPECT_EQ(log.lines().size(), 0u);  // the empty entry stays
  em->Off(CTEventType::GAME_OVER);
  em->Emit(CTEventType::GAME_OVER, {1});
  EXPECT_EQ(log.count("Did not add GAME_OVER in EventManager!"), 1);
  em->Off(CTEventType::SETUP);  // never registered: nothing happens
  // Both forms of Off must accept a type that has no entry.
  em->Off(CTEventType::SETUP, a.cb());
}

TEST_F(BusTest, HandlersShareOneArgumentArray) {
  Values* seenByA = nullptr;
  Values* seenByB = nullptr;
  a.action = [&](Values& args) {
    seenByA = &args;
    // A runs first and overwrites the element in place, so B reads the new text. Registration
    // order decides which handler sees whose changes.
    args[0] = std::string("changed");
  };
  std::string bRead;
  b.action = [&](Values& args) {
    seenByB = &args;
    bRead = args[0].as<std::string>();
    // The element holds a string, and a read as another type throws instead of converting. The
    // exception is caught here, so it does not end the dispatch.
    EXPECT_THROW(args[0].as<int>(), gb::InvalidCastError);
  };
  em->On(CTEventType::SHOW_WINDOW, a.cb());
  em->On(CTEventType::SHOW_WINDOW, b.cb());
  // A named array is needed, so that its address can be compared with what the handlers saw and
  // the change read back after Emit.
  Values args{std::string("setup_ui")};
  em->Emit(CTEventType::SHOW_WINDOW, args);
  EXPECT_EQ(seenByA, &args);
  EXPECT_EQ(seenByB, &args);
  EXPECT_EQ(bRead, "changed");
  EXPECT_EQ(args[0].toString(), "changed");
}

TEST_F(BusTest, AThrowingHandlerEndsTheDispatch) {
  a.action = [](Values&) { throw std::out_of_range("index"); };
  em->On(CTEventType::START_GAME, a.cb());
  em->On(CTEventType::START_GAME, b.cb());
  // The exception leaves Emit and reaches the caller. A was traced before it threw, and B, next in
  // the list, is not run.
  EXPECT_THROW(em->Emit(CTEventType::START_GAME), std::out_of_range);
  EXPECT_EQ(trace, Trace{"A"});
}

struct Hud : gb::Component {
  int calls = 0;
  // This handler takes its arguments as const, unlike Listener::Handle, and CallBack accepts both
  // forms.
  void OnPress(const Values&) { ++calls; }
};

TEST_F(BusTest, ComponentReceivers) {
  gb::SceneObject& o = engine.scene().createObject("hud");
  Hud* hud = o.addComponent<Hud>();
  em->On(CTEventType::PRESS_SCREEN_MOVE, CallBack(hud, &Hud::OnPress));
  em->Emit(CTEventType::PRESS_SCREEN_MOVE, {gb::Vec3(1, 2, 0)});
  EXPECT_EQ(hud->calls, 1);
  // A receiver that was destroyed without unregistering fails loudly, not
  // through freed memory.
  engine.scene().destroyImmediate(&o);
  EXPECT_THROW(em->Emit(CTEventType::PRESS_SCREEN_MOVE, {gb::Vec3()}), gb::MissingObjectError);
}

TEST(CallBackEquality, SameReceiverAndOperation) {
  Trace t;
  Listener p{"P", &t}, q{"Q", &t};
  // The unary plus turns the lambda into a plain function pointer, so both CallBacks in the free
  // function case hold the same address and can compare equal.
  auto freeFn = +[](Values&) {};
  struct Case {
    const char* what;
    CallBack x, y;
    bool equal;
  };
  const Case cases[] = {
      {"rebuilt from the same pair", CallBack(&p, &Listener::Handle),
       CallBack(&p, &Listener::Handle), true},
      {"other receiver", CallBack(&p, &Listener::Handle), CallBack(&q, &Listener::Handle), false},
      {"other operation", CallBack(&p, &Listener::Handle), CallBack(&p, &Listener::Other), false},
      {"absent and absent", CallBack(), CallBack(nullptr), true},
      {"absent and present", CallBack(), CallBack(&p, &Listener::Handle), false},
      {"free function", CallBack(freeFn), CallBack(freeFn), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.x == c.y, c.equal);
  }
}

TEST(EventManagerLife, DestroyedBusIsEmptyAndReplaced) {
  gb::Engine engine;
  // The bus is itself a component on a scene object, which is why it can be destroyed like one
  // below.
  gb::Ref<EventManager> first = EventManager::Instance();
  Trace trace;
  Listener a{"A", &trace};
  first->On(CTEventType::SETUP, a.cb());
  // The plain pointer is taken while the bus is alive, because the checks after the destruction
  // read the old object through it.
  EventManager* raw = first.get();
  engine.scene().destroyImmediate(&first->sceneObject());
  EXPECT_TRUE(raw->dicHandler->empty());  // memory lives until the frame ends
  // Existing() only looks and gives null once the bus is destroyed, while Instance() makes a new
  // one. Swapping these two lines would make the null check fail.
  EXPECT_EQ(EventManager::Existing(), nullptr);
  EventManager* second = EventManager::Instance();
  ASSERT_NE(second, nullptr);
  // The old memory is still held at this point, so the new bus cannot happen to get the same
  // address.
  EXPECT_NE(second, raw);
  EXPECT_TRUE(second->dicHandler && second->dicHandler->empty());
  engine.notifyQuit();
  // After the quit notice no bus is handed out, not even the second one made above, so code that
  // runs during shutdown must expect null.
  EXPECT_EQ(EventManager::Instance(), nullptr);
}

TEST(EventManagerLife, EnumeratorNames) {
  EXPECT_EQ(gb::CTEventTypeName(CTEventType::SHOW_WINDOW), "SHOW_WINDOW");
  EXPECT_EQ(gb::CTEventTypeName(CTEventType::SETTEL_MULT), "SETTEL_MULT");
  EXPECT_EQ(gb::CTEventTypeName(CTEventType::PRESS_OR_RELEASE_SCREEN), "PRESS_OR_RELEASE_SCREEN");
  EXPECT_EQ(gb::CTEventTypeName(CTEventType::PLAYER_LAND), "PLAYER_LAND");
  EXPECT_EQ(gb::CTEventTypeName(CTEventType::PRESS_BLOCKED), "PRESS_BLOCKED");
  // A value without a name of its own comes back as its decimal number, so a log line can still
  // tell which type was meant.
  EXPECT_EQ(gb::CTEventTypeName(static_cast<CTEventType>(18)), "18");
}

}  // namespace
