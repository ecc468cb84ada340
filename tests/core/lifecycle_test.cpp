// Object lifetimes, references, the frame order and error isolation.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/core.h"

namespace gb {
namespace {

// Records every hook it gets into a shared journal.
struct Journal {
  // Kept in the order the hooks ran. Tests clear it after warm-up frames, so that a comparison
  // covers only what follows.
  std::vector<std::string> lines;
  void add(const std::string& s) { lines.push_back(s); }
  // Counts whole-line matches, so "r.start" does not also count "late.start".
  int count(const std::string& s) const {
    int n = 0;
    for (auto& l : lines) n += (l == s);
    return n;
  }
};
// Hooks reach the running test's journal through this. It is null before SetUp and after the
// fixture's destructor, and notes are then dropped.
Journal* g_journal = nullptr;
// Hooks still run while the fixture's engine shuts down, after the journal.
void note(const std::string& s) {
  if (g_journal) g_journal->add(s);
}

// Writes each hook as tagName plus the hook's name. onCreate runs inside addComponent, before the
// caller can change tagName, so a renamed Recorder still notes "r.create".
class Recorder : public Component {
 public:
  std::string tagName = "r";
  void onCreate() override { note(tagName + ".create"); }
  void onStart() override { note(tagName + ".start"); }
  void onEnable() override { note(tagName + ".enable"); }
  void onDisable() override { note(tagName + ".disable"); }
  void onFixedUpdate() override { note(tagName + ".fixed"); }
  void onUpdate() override { note(tagName + ".update"); }
  void onLateUpdate() override { note(tagName + ".late"); }
  void onDestroy() override { note(tagName + ".destroy"); }
};

// Fails on each update with a fixed text, which the log tests look for word for word.
class Thrower : public Component {
 public:
  void onUpdate() override { throw std::out_of_range("index 7 out of range"); }
};

// Fails every frame with a message that changes each time.
class CountingThrower : public Component {
 public:
  void onUpdate() override { throw std::runtime_error("failed at frame " + std::to_string(++n_)); }

 private:
  int n_ = 0;
};

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override { g_journal = &journal; }
  // The engine goes first, while g_journal still points at a live journal, because tearing it down
  // runs component hooks that write notes. Only then is the pointer cleared, so that nothing later
  // writes into the dead journal.
  ~JournalTest() override {
    engineOwner.reset();
    g_journal = nullptr;
  }
  Journal journal;
  std::unique_ptr<Engine> engineOwner = std::make_unique<Engine>();
  // Must stay declared after engineOwner: members are initialised in declaration order, and this
  // one binds to the object engineOwner already holds.
  Engine& engine = *engineOwner;
};

// The references cover the destroyed root, its child, the child's component, and that component
// seen through its base type. Only the root is destroyed, so the others show that the whole tree
// below it goes too.
TEST_F(JournalTest, EveryKindOfReferenceReadsNullAfterDestroy) {
  struct Case {
    const char* what;
    bool immediate;
  };
  for (Case c : {Case{"deferred", false}, Case{"immediate", true}}) {
    SCOPED_TRACE(c.what);
    Scene& s = engine.scene();
    SceneObject& root = s.createObject("root");
    SceneObject& child = s.createObject("child", &root.transform());
    auto* comp = child.addComponent<Recorder>();
    Ref<SceneObject> rootRef(root), childRef(child);
    Ref<Recorder> compRef(comp);
    Ref<Component> baseRef(comp);

    if (c.immediate) {
      s.destroyImmediate(&root);
    } else {
      // Only queued here. The references turn null once the frame run below has ended.
      s.destroy(&root);
      // Still alive until the end of the frame.
      EXPECT_TRUE(rootRef.alive());
      EXPECT_TRUE(compRef.alive());
      engine.runFrames(1);
    }
    EXPECT_TRUE(rootRef == nullptr);
    EXPECT_TRUE(childRef == nullptr);
    EXPECT_TRUE(compRef == nullptr);
    EXPECT_TRUE(baseRef == nullptr);
    EXPECT_FALSE(static_cast<bool>(compRef));
    // Comparing a dead reference with nullptr is harmless, while reaching through it with -> or *
    // throws.
    EXPECT_THROW(compRef->tagName, MissingObjectError);
    EXPECT_THROW(*childRef, MissingObjectError);
    EXPECT_EQ(s.find("child"), nullptr);
    // A new object reusing the freed slot is not reached through old refs.
    SceneObject& fresh = s.createObject("fresh");
    EXPECT_TRUE(childRef == nullptr);
    s.destroyImmediate(&fresh);
  }
}

TEST_F(JournalTest, DestroyRunsDisableThenDestroyOnce) {
  SceneObject& o = engine.scene().createObject("o");
  o.addComponent<Recorder>();
  engine.scene().destroy(&o);
  engine.scene().destroy(&o);  // queued twice: destroyed once
  // The second frame shows that the queue is not worked through again.
  engine.runFrames(2);
  EXPECT_EQ(journal.count("r.disable"), 1);
  EXPECT_EQ(journal.count("r.destroy"), 1);
}

TEST_F(JournalTest, StartNeverRunsInTheFrameOfAdd) {
  class Adder : public Component {
   public:
    void onUpdate() override {
      if (!added) {
        added = sceneObject().addComponent<Recorder>();
        added->tagName = "late";
        note("added");
      }
    }
    Recorder* added = nullptr;
  };
  SceneObject& o = engine.scene().createObject("o");
  o.addComponent<Adder>();
  engine.runFrames(1);                      // Adder starts and updates, adds Recorder
  EXPECT_EQ(journal.count("r.create"), 1);  // named after onCreate ran
  EXPECT_EQ(journal.count("late.start"), 0);
  EXPECT_EQ(journal.count("late.update"), 0);
  engine.runFrames(1);
  EXPECT_EQ(journal.count("late.start"), 1);
  EXPECT_EQ(journal.count("late.update"), 1);
}

TEST_F(JournalTest, FrameOrderIsFixedStepsUpdateRoutinesLate) {
  class RoutineHost : public Component {
   public:
    void onStart() override {
      // The lambda is called at once and captures nothing. A coroutine reaches captures through
      // the lambda object, which is gone at the end of this statement, so a capture would dangle
      // when the routine resumes.
      startRoutine([]() -> Routine {
        for (;;) {
          // Waiting before the note keeps the journal free of an entry from the moment the routine
          // is started.
          co_await NextFrame{};
          note("routine");
        }
      }());
    }
  };
  SceneObject& o = engine.scene().createObject("o");
  o.addComponent<Recorder>();
  o.addComponent<RoutineHost>();
  engine.runFrames(3);  // settle: start, first waits
  journal.lines.clear();
  // The three frames above make 3/60 = 0.05 s: two steps of 0.02 s with about 0.01 s left over.
  // Adding 0.04 s gives 0.05 s again, so two steps run, well clear of rounding at the edge.
  engine.frame(0.04f);  // exactly two fixed steps
  std::vector<std::string> expected = {"r.fixed", "r.fixed", "r.update", "routine", "r.late"};
  EXPECT_EQ(journal.lines, expected);
}

// Six frames of 1/60 s are 0.1 s, which holds five steps of 0.02 s. The time left over in one
// frame has to carry into the next, or no frame of 0.0167 s would ever reach a step.
TEST_F(JournalTest, HeadlessFramesGiveFiveFixedStepsPerSixFrames) {
  SceneObject& o = engine.scene().createObject("o");
  o.addComponent<Recorder>();
  // Gets creation and start out of the way, so that the cleared journal holds only steady frames.
  engine.runFrames(1);
  journal.lines.clear();
  engine.runFrames(60);
  EXPECT_EQ(journal.count("r.fixed"), 50);  // 1 s of 0.02 s steps
  EXPECT_EQ(journal.count("r.update"), 60);
}

TEST_F(JournalTest, TimeScaleScalesFixedStepsAndDeltaTime) {
  SceneObject& o = engine.scene().createObject("o");
  o.addComponent<Recorder>();
  engine.runFrames(1);
  journal.lines.clear();
  engine.time().timeScale = 0.5f;
  engine.runFrames(60);
  // 60 frames at half speed are 0.5 s of scaled time, and 0.5 / 0.02 = 25 steps.
  EXPECT_EQ(journal.count("r.fixed"), 25);
  EXPECT_NEAR(engine.time().deltaTime, 0.5f / 60.0f, 1e-7);
}

// One Recorder sits on the parent and the other shares the thrower's object. Both have to update
// in both frames, so a throw may end neither the frame nor the rest of its own object.
TEST_F(JournalTest, ThrowingComponentIsLoggedOnceAndOthersRun) {
  SceneObject& a = engine.scene().createObject("A");
  SceneObject& b = engine.scene().createObject("B", &a.transform());
  b.addComponent<Thrower>();
  a.addComponent<Recorder>()->tagName = "before";
  b.addComponent<Recorder>()->tagName = "after";
  LogCapture logs;
  engine.runFrames(2);  // it throws in both frames
  EXPECT_EQ(journal.count("before.update"), 2);
  EXPECT_EQ(journal.count("after.update"), 2);
  // The empty text matches errors of any wording, so the second frame's throw must add no line of
  // its own.
  ASSERT_EQ(logs.count(LogLevel::Error, ""), 1);
  const std::string& line = logs.lines()[0].text;
  // The line has to lead a reader to the fault: the object's path from the root, the class, the
  // hook and the exception's own text.
  EXPECT_NE(line.find("A/B"), std::string::npos) << line;
  EXPECT_NE(line.find("Thrower"), std::string::npos) << line;
  EXPECT_NE(line.find("onUpdate"), std::string::npos) << line;
  EXPECT_NE(line.find("index 7 out of range"), std::string::npos) << line;
}

TEST_F(JournalTest, ARepeatedFailureIsLoggedOnceThenCounted) {
  SceneObject& a = engine.scene().createObject("A");
  a.addComponent<Thrower>();
  LogCapture logs;
  engine.runFrames(600);
  // The first time in full, then counts at 10 and 100 repeats.
  ASSERT_EQ(logs.count(LogLevel::Error, "Thrower"), 3);
  // The counting lines repeat the hook and the message, so each can be understood without the
  // first one.
  EXPECT_EQ(logs.count(LogLevel::Error, "Thrower) onUpdate: index 7 out of range"), 3);
  EXPECT_EQ(logs.count("more times"), 2);
  EXPECT_EQ(logs.count("(… 10 more times)"), 1);
  EXPECT_EQ(logs.count("(… 90 more times)"), 1);
  // Quitting reports the rest once.
  engine.notifyQuit();
  // 600 throws less the first, the 10 and the 90 already reported leave 499.
  EXPECT_EQ(logs.count("(… 499 more times)"), 1);
  // One more throw and a second quit add nothing: the total stays at three lines plus the one from
  // the first quit.
  engine.runFrames(1);
  engine.notifyQuit();
  EXPECT_EQ(logs.count(LogLevel::Error, "Thrower"), 4);
  // Another failure still gets its own line.
  a.addComponent<Recorder>();
  SceneObject& b = engine.scene().createObject("B");
  b.addComponent<Thrower>();
  engine.runFrames(2);
  // The class, hook and text are the same as before, but the object is another, so it counts as a
  // new failure and is logged at once.
  EXPECT_EQ(logs.count(LogLevel::Error, "Thrower"), 5);
  // rfind with position 0 matches only at the start of the line, so the line must open with B's
  // path.
  EXPECT_EQ(logs.lines().back().text.rfind("B (", 0), 0u) << logs.lines().back().text;
}

TEST_F(JournalTest, RepeatsAreCountedByPlaceWhateverTheirText) {
  // A changing message: one place, so logged once and then counted.
  SceneObject& a = engine.scene().createObject("A");
  a.addComponent<CountingThrower>();
  LogCapture logs;
  engine.runFrames(600);
  EXPECT_EQ(logs.count(LogLevel::Error, "CountingThrower"), 3);
  EXPECT_EQ(logs.count("failed at frame 1 ("), 0);  // the first line has no count
  EXPECT_EQ(logs.count("failed at frame 11 (… 10 more times)"), 1);
  EXPECT_EQ(logs.count("(… 90 more times)"), 1);
  engine.notifyQuit();
  EXPECT_EQ(logs.count(LogLevel::Error, "CountingThrower"), 4);
  EXPECT_NE(logs.lines().back().text.find("failed at frame 600 (… 499 more times)"),
            std::string::npos)
      << logs.lines().back().text;

  // Different causes at one place: the first few get a line each, the rest
  // one more line and a count (at 10).
  logs.clear();
  for (char c = 'a'; c <= 'z'; ++c)
    engine.guard("one place", [c] { throw std::runtime_error(std::string("cause ") + c); });
  EXPECT_EQ(logs.count(LogLevel::Error, "one place"), 4 + 1 + 1);

  // Places past the bound share one count instead of a line each.
  logs.clear();
  const int places = 5000;
  for (int i = 0; i < places; ++i)
    engine.guard("callback " + std::to_string(i), [] { throw std::runtime_error("no"); });
  EXPECT_LT(logs.count(LogLevel::Error, "callback"), 4096 + 10);
  EXPECT_GE(logs.count(LogLevel::Error, "callback"), 4096 - 10);  // the places above hold a few
}

// Fails its creation with the text it is given.
std::string g_setupFailure;
class FailsSetup : public Component {
 public:
  void onCreate() override { throw MissingObjectError(g_setupFailure); }
};

// One fault, one line: what only follows from a failure already logged gets
// no line of its own, and nothing else is folded away.
TEST_F(JournalTest, AFailureThatFollowsFromAnotherIsNotLoggedAgain) {
  struct Case {
    const char* what;
    std::function<void(Engine&)> fail;
    int lines;
  };
  const Case cases[] = {
      // The part's setup fails; the caller that made it then stops with the
      // same text: the same fault raised again.
      {"a caller repeating the setup that failed inside it",
       [](Engine& e) {
         e.guard("builder", [&] {
           e.scene().createObject("part").addComponent<FailsSetup>();
           throw MissingObjectError(g_setupFailure);
         });
       },
       1},
      // The same text from two callbacks neither of which runs the other:
      // two faults, two lines.
      {"the same text from two separate callbacks",
       [](Engine& e) {
         e.scene().createObject("part").addComponent<FailsSetup>();
         e.guard("other", [] { throw MissingObjectError(g_setupFailure); });
       },
       2},
      {"the same text from two siblings in one callback",
       [](Engine& e) {
         e.guard("builder", [&] {
           e.guard("first", [] { throw MissingObjectError(g_setupFailure); });
           e.guard("second", [] { throw MissingObjectError(g_setupFailure); });
         });
       },
       2},
      // Consequences of a failed setup: none after its own line.
      {"what follows from a failed setup",
       [](Engine& e) {
         e.scene().createObject("part").addComponent<FailsSetup>();
         for (const char* where : {"finger", "update", "tween"})
           e.guard(where, [] {
             throw FollowOnError("FailsSetup is missing: its setup failed", typeName<FailsSetup>());
           });
       },
       1},
      // Its cause never logged here (another engine's, say): one line in all.
      {"what follows from a cause never logged",
       [](Engine& e) {
         for (const char* where : {"finger", "update", "tween"})
           e.guard(where, [] { throw FollowOnError("Lost is missing: its setup failed", "Lost"); });
       },
       1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case a text of its own: a place failing the same way again would
    // only be counted.
    g_setupFailure = "required object missing: \"part " + std::string(1, char('a' + n++)) + "\"";
    LogCapture logs;
    c.fail(engine);
    engine.runFrames(2);
    EXPECT_EQ(logs.count(LogLevel::Error), c.lines);
  }
}

// A component missing a part it needs: in the hook named by g_failIn it
// reads a reference that never pointed anywhere.
std::string g_failIn;
class HalfBuilt : public Component {
 public:
  std::string failIn = g_failIn;  // read on construction, before any hook
  Ref<SceneObject> part;
  // Notes the hook, and if it is the chosen one, starts a routine and then reaches through the
  // unset part. That throws out of the hook, so setActive is never run.
  void maybeFail(const std::string& hook) {
    note("h." + hook);
    if (failIn != hook) return;
    // What it began before failing ends with it.
    startRoutine([]() -> Routine {
      co_await WaitForSeconds{0.1f};
      note("h.routine");
    }());
    part->setActive(true);
  }
  void onCreate() override { maybeFail("create"); }
  void onStart() override { maybeFail("start"); }
  void onEnable() override { note("h.enable"); }
  void onDisable() override { note("h.disable"); }
  void onFixedUpdate() override { note("h.fixed"); }
  void onUpdate() override { note("h.update"); }
  void onLateUpdate() override { note("h.late"); }
  void onDestroy() override { note("h.destroy"); }
  // Answers true to any message, so a single delivery would show both in the journal and in
  // sendMessage's result.
  bool onMessage(const std::string&, const Value&) override {
    note("h.message");
    return true;
  }
};
// The template case names its components by these strings, so both classes must be registered
// under them.
GB_COMPONENT(Recorder, "Recorder");
GB_COMPONENT(HalfBuilt, "HalfBuilt");

// Each case builds the failing component beside a healthy Recorder, tries to wake it, destroys it
// and compares its complete list of hooks.
TEST_F(JournalTest, AComponentWhoseSetupThrowsGetsNoMoreHooksAndOneLine) {
  struct Case {
    const char* what;
    const char* failIn;
    bool fromTemplate;
    std::vector<std::string> hooks;  // every hook it gets, teardown included
  };
  const Case cases[] = {
      {"creation, added in code", "create", false, {"h.create", "h.destroy"}},
      {"creation, built from a template", "create", true, {"h.create", "h.destroy"}},
      // onEnable ran before the failure: onDisable pairs it at teardown.
      {"start", "start", false, {"h.create", "h.enable", "h.start", "h.disable", "h.destroy"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    journal.lines.clear();
    // Must be set before the component is built, because failIn copies it during construction.
    g_failIn = c.failIn;
    LogCapture logs;
    // A rig of its own per case: the same failure again would only be counted.
    const std::string rigName = std::string("rig_") + c.failIn + (c.fromTemplate ? "_t" : "");
    SceneObject& rig = engine.scene().createObject(rigName);
    SceneObject* part = nullptr;
    if (c.fromTemplate) {
      // Lists Recorder first, giving the same pair in the same order as the branch that adds them
      // in code.
      Json node = {{"name", "part"},
                   {"components", {{{"type", "Recorder"}}, {{"type", "HalfBuilt"}}}}};
      part = &engine.scene().instantiate(Template("T/part", "part.json", node), &rig.transform());
    } else {
      part = &engine.scene().createObject("part", &rig.transform());
      part->addComponent<Recorder>();
      part->addComponent<HalfBuilt>();
    }
    auto* h = part->getComponent<HalfBuilt>();
    // 30 frames are 0.5 s, well past the routine's 0.1 s wait, so a routine that survived the
    // failure would have left its note by now.
    engine.runFrames(30);
    // Nothing wakes it again: not enabling, reactivating nor messages.
    h->setEnabled(false);
    h->setEnabled(true);
    rig.setActive(false);
    rig.setActive(true);
    // HalfBuilt would answer true if it were reached, so false means the message passed it by.
    EXPECT_FALSE(part->sendMessage("land_finish"));
    engine.runFrames(30);
    EXPECT_TRUE(h->failed());
    EXPECT_FALSE(h->isActiveAndEnabled());
    EXPECT_EQ(engine.scene().findObjectOfType<HalfBuilt>(), nullptr);
    // The routine was started before the throw, so the failure has to remove it as well.
    EXPECT_EQ(engine.routines().count(), 0u);
    EXPECT_EQ(journal.count("h.routine"), 0);
    // Its sibling on the same object runs on.
    EXPECT_EQ(journal.count("r.update"), 60);

    ASSERT_EQ(logs.count(LogLevel::Error), 1);
    const std::string& line = logs.lines().back().text;
    for (std::string want :
         {rigName + "/part (HalfBuilt) on" +
              (c.failIn == std::string("create") ? "Create" : "Start"),
          std::string("is missing: it was never set"), std::string("switched off")})
      EXPECT_NE(line.find(want), std::string::npos) << want << " in " << line;
    // Built from content, the line names the file first; added in code, no file.
    EXPECT_EQ(line.rfind("part.json: ", 0) == 0, c.fromTemplate) << line;

    // Done before the hooks are compared, since the expected lists include what teardown runs.
    engine.scene().destroyImmediate(&rig);
    std::vector<std::string> hooks;
    // Keeps HalfBuilt's notes and drops its sibling's, which begin with "r.".
    for (const std::string& l : journal.lines)
      if (l.rfind("h.", 0) == 0) hooks.push_back(l);
    EXPECT_EQ(hooks, c.hooks);
    // Checked again after teardown: destroying a failed component must not log a second error.
    EXPECT_EQ(logs.count(LogLevel::Error), 1);
  }
}

// A reference says whether its object was destroyed or it never had one.
TEST_F(JournalTest, AMissingReferenceSaysWhetherItWasDestroyedOrNeverSet) {
  Ref<SceneObject> destroyed = &engine.scene().createObject("gone");
  engine.scene().destroyImmediate(destroyed.get());
  Ref<SceneObject> cleared = &engine.scene().createObject("kept");
  // The object "kept" lives on. Only the reference is emptied, and it must then read like one that
  // was never set.
  cleared.reset();
  struct Case {
    const char* what;
    // Held by copy, so the test also relies on a copied reference keeping the difference between
    // destroyed and never set.
    Ref<SceneObject> ref;
    const char* says;
    const char* never;
  };
  const Case cases[] = {
      {"never set", Ref<SceneObject>(), "is missing: it was never set", "destroyed"},
      {"set to nothing", cleared, "is missing: it was never set", "destroyed"},
      {"destroyed", destroyed, "has been destroyed", "never set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      // Throws on reaching through the reference, before name() can run.
      c.ref->name();
      ADD_FAILURE() << "no error";
    } catch (const MissingObjectError& e) {
      std::string m = e.what();
      EXPECT_NE(m.find(c.says), std::string::npos) << m;
      // The two wordings must exclude each other, as a message holding both would tell the reader
      // nothing.
      EXPECT_EQ(m.find(c.never), std::string::npos) << m;
      EXPECT_NE(m.find("gb::SceneObject"), std::string::npos) << m;
    }
  }
}

TEST_F(JournalTest, DeactivatingRunsDisableAndSkipsUpdates) {
  SceneObject& parent = engine.scene().createObject("p");
  SceneObject& child = engine.scene().createObject("c", &parent.transform());
  child.addComponent<Recorder>();
  engine.runFrames(1);
  // Only the parent's switch is turned, yet the child's component must get onDisable. The count is
  // checked with no frame in between, so the hook runs within this call.
  parent.setActive(false);
  EXPECT_FALSE(child.activeInHierarchy());
  EXPECT_EQ(journal.count("r.disable"), 1);
  EXPECT_EQ(engine.scene().find("c"), nullptr);  // find sees active objects only
  int updates = journal.count("r.update");
  engine.runFrames(3);
  EXPECT_EQ(journal.count("r.update"), updates);
  parent.setActive(true);
  // One enable from when the component was added and one from this reactivation.
  EXPECT_EQ(journal.count("r.enable"), 2);
  engine.runFrames(1);
  EXPECT_EQ(journal.count("r.update"), updates + 1);
}

TEST_F(JournalTest, RoutinesAreDroppedWithTheirHost) {
  struct Case {
    const char* what;
    // The way in which the case takes the host away.
    std::function<void(Scene&, SceneObject&)> end;
  };
  std::vector<Case> cases = {
      {"destroyed", [](Scene& s, SceneObject& o) { s.destroy(&o); }},
      {"destroyed now", [](Scene& s, SceneObject& o) { s.destroyImmediate(&o); }},
      {"deactivated", [](Scene&, SceneObject& o) { o.setActive(false); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    journal.lines.clear();
    SceneObject& o = engine.scene().createObject("host");
    auto* host = o.addComponent<Recorder>();
    host->startRoutine([]() -> Routine {
      co_await WaitForSeconds{0.5f};
      note("fired");
    }());
    // Half of the 0.5 s wait, so the routine is still pending when its host ends.
    engine.simulate(0.25);
    c.end(engine.scene(), o);
    // Far beyond the remaining 0.25 s, so a routine left alive would have fired.
    engine.simulate(1.0);
    EXPECT_EQ(journal.count("fired"), 0);
    // The routine must be gone from the engine, not merely paused, even where the host is only
    // inactive.
    EXPECT_EQ(engine.routines().count(), 0u);
  }
}

TEST_F(JournalTest, TimedWaitCountsScaledTime) {
  SceneObject& o = engine.scene().createObject("host");
  auto* host = o.addComponent<Recorder>();
  double firedAt = -1;
  // Passed as parameters instead of captured, since the coroutine keeps its parameters but not the
  // lambda. firedAt is still held by reference and has to outlive the routine.
  host->startRoutine([](Engine& e, double& at) -> Routine {
    co_await WaitForSeconds{1.0f};
    at = e.time().unscaledTime;
  }(engine, firedAt));
  engine.time().timeScale = 0.5f;
  engine.simulate(1.5);
  EXPECT_LT(firedAt, 0);  // only 0.75 s of scaled time so far
  engine.simulate(1.0);
  // 1 s of scaled time at half speed is 2 s of unscaled time. The margin is one and a half frames,
  // as a wait can only end on a frame.
  EXPECT_NEAR(firedAt, 2.0, 1.5 / 60.0);
}

// b has no listener and is passed over. c handles the message and returns true, yet a gets it too,
// so a handler does not stop the climb.
TEST_F(JournalTest, SendMessageUpwardsReachesAncestors) {
  class Listener : public Component {
   public:
    bool onMessage(const std::string& name, const Value& arg) override {
      if (name != "land_finish") return false;
      note(sceneObject().name() + ":" + arg.toString());
      return true;
    }
  };
  SceneObject& a = engine.scene().createObject("a");
  SceneObject& b = engine.scene().createObject("b", &a.transform());
  SceneObject& c = engine.scene().createObject("c", &b.transform());
  a.addComponent<Listener>();
  c.addComponent<Listener>();
  EXPECT_TRUE(c.sendMessageUpwards("land_finish", 3));
  EXPECT_FALSE(c.sendMessageUpwards("other"));
  std::vector<std::string> expected = {"c:3", "a:3"};
  EXPECT_EQ(journal.lines, expected);
}

TEST(Random, SameSeedSameSequenceAcrossEngines) {
  // Builds a new engine for each call, so equal results can come only from the seed. Floats and
  // integers alternate, to cover both kinds of draw from one sequence.
  auto draw = [](uint32_t seed) {
    EngineOptions o;
    o.seed = seed;
    Engine e(o);
    std::vector<float> out;
    for (int i = 0; i < 100; ++i) {
      out.push_back(e.random().range(-5.0f, 5.0f));
      out.push_back(static_cast<float>(e.random().range(0, 4)));
    }
    return out;
  };
  EXPECT_EQ(draw(7), draw(7));
  EXPECT_NE(draw(7), draw(8));
}

TEST(Random, RangesKeepTheirEnds) {
  Random r(3);
  // Without this, a range that never reached its highest value, 2, would pass the bounds checks.
  bool sawTop = false;
  for (int i = 0; i < 20000; ++i) {
    int n = r.range(0, 3);
    ASSERT_GE(n, 0);
    ASSERT_LT(n, 3);  // upper bound excluded
    sawTop = sawTop || n == 2;
    float f = r.range(1.0f, 2.0f);
    ASSERT_GE(f, 1.0f);
    // The float range may return its upper end, unlike the integer one.
    ASSERT_LE(f, 2.0f);
  }
  EXPECT_TRUE(sawTop);
  // An empty integer range gives back its bound instead of failing, although the upper end is
  // otherwise excluded.
  EXPECT_EQ(r.range(5, 5), 5);
  EXPECT_EQ(r.range(2.0f, 2.0f), 2.0f);
}

}  // namespace
}  // namespace gb
