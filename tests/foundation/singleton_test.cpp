// Scene and plain singletons: search, create, duplicates, quit, dispose.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/singleton.h"
#include "platform/core/core.h"

namespace probe {

// A scene singleton that counts OnSingletonInit calls.
class Radio : public gb::SceneSingleton<Radio> {
 public:
  int inits = 0;
  void OnSingletonInit() override { ++inits; }
};

// Sits in the scene without registering (its creation step skips the base),
// as a component does between being built and being created.
class Beacon : public gb::SceneSingleton<Beacon> {
 public:
  // Ends at 1 when Instance() finds the component by search, whereas a Radio added by hand stays
  // at 0, so the counter tells the two paths apart.
  int inits = 0;
  void OnSingletonInit() override { ++inits; }
  void onCreate() override {}
};

// Stands beside a duplicate singleton as a witness: if it dies too, the whole object was destroyed
// and not just the second Radio.
class Tag : public gb::Component {};

// A manager whose setup fails (a part of the scene it needs is missing).
class Broken : public gb::SceneSingleton<Broken> {
 public:
  // The base step runs before the throw, so the failure comes from a manager that has already been
  // through the base's creation step. Throwing first would test a different case.
  void onCreate() override {
    SceneSingleton::onCreate();
    throw gb::MissingObjectError("no \"Main Camera\"");
  }
};

// Asks for a manager every frame, as game code does.
template <class T>
class Asker : public gb::Component {
 public:
  int asked = 0, found = 0;
  void onUpdate() override {
    ++asked;
    // Throws when there is no instance, which leaves the hook before found is raised. The gap
    // between asked and found is the number of frames cut short.
    T::Require();
    ++found;
  }
};

class Catalogue : public gb::Singleton<Catalogue> {
  GB_SINGLETON(Catalogue);

 public:
  int inits = 0;
  void OnSingletonInit() override { ++inits; }

 private:
  // Being private and parameterless is what Instance() demands; the two classes below each break
  // one half of that rule.
  Catalogue() = default;
};

// Breaks the rule by having a public constructor, so reading its instance must throw.
class OpenDoor : public gb::Singleton<OpenDoor> {
 public:
  OpenDoor() = default;
};

class NeedsArgument : public gb::Singleton<NeedsArgument> {
  GB_SINGLETON(NeedsArgument);

 private:
  // Non-public, but it takes an int, so there is still no parameterless constructor to build the
  // object with.
  explicit NeedsArgument(int) {}
};

}  // namespace probe

namespace {

using probe::Beacon;
using probe::Radio;

// Counts root objects only, by exact name. An object nested under another would not be counted.
int objectsNamed(gb::Engine& e, const std::string& name) {
  int n = 0;
  for (gb::SceneObject* r : e.scene().roots())
    if (r->name() == name) ++n;
  return n;
}

TEST(SceneSingleton, FirstReadCreatesOneObjectNamedAfterTheType) {
  gb::Engine engine;
  Radio* a = Radio::Instance();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->sceneObject().name(), "Radio");
  EXPECT_TRUE(a->sceneObject().dontSave());
  EXPECT_TRUE(a->sceneObject().keepAcrossLoads());
  EXPECT_EQ(a->sceneObject().components().size(), 1u);
  EXPECT_EQ(a->inits, 1);
  EXPECT_EQ(Radio::Instance(), a);
  // Frames run between the reads to show that later lifecycle steps neither replace the instance
  // nor initialise it again.
  engine.runFrames(2);
  EXPECT_EQ(Radio::Instance(), a);
  EXPECT_EQ(objectsNamed(engine, "Radio"), 1);
  EXPECT_EQ(a->inits, 1);
}

TEST(SceneSingleton, ComponentAddedByHandRegistersWithoutInit) {
  gb::Engine engine;
  Radio* r = engine.scene().createObject("Managers").addComponent<Radio>();
  // No frame has run yet, so registration must happen inside addComponent itself.
  EXPECT_EQ(Radio::Existing(), r);
  EXPECT_EQ(Radio::Instance(), r);
  EXPECT_EQ(r->inits, 0);  // only the creator initialises
  EXPECT_EQ(objectsNamed(engine, "Radio"), 0);
}

TEST(SceneSingleton, UnregisteredComponentIsFoundBySearch) {
  gb::Engine engine;
  Beacon* placed = engine.scene().createObject("Tower").addComponent<Beacon>();
  // Existing() reports only a registered instance and does not search, so it is read before
  // Instance() goes looking through the scene.
  EXPECT_EQ(Beacon::Existing(), nullptr);
  EXPECT_EQ(Beacon::Instance(), placed);
  EXPECT_EQ(placed->inits, 1);
  EXPECT_EQ(objectsNamed(engine, "Beacon"), 0);
}

TEST(SceneSingleton, SecondComponentDestroysItsWholeObject) {
  gb::Engine engine;
  Radio* first = engine.scene().createObject("First").addComponent<Radio>();
  gb::SceneObject& other = engine.scene().createObject("Second");
  gb::Ref<probe::Tag> tag = other.addComponent<probe::Tag>();
  // Refs can still be asked whether their target is alive after it is destroyed; a raw pointer
  // would dangle by then.
  gb::Ref<gb::SceneObject> otherRef = &other;
  other.addComponent<Radio>();
  EXPECT_EQ(Radio::Existing(), first);  // the registered one stays
  // Destruction is checked only after a frame has run, not straight after the second component is
  // added.
  engine.runFrames(1);
  EXPECT_FALSE(otherRef.alive());
  EXPECT_FALSE(tag.alive());
  // Destroying the duplicate dropped the registration; the search finds the
  // first one again rather than making a third.
  EXPECT_EQ(Radio::Instance(), first);
  EXPECT_EQ(objectsNamed(engine, "Radio"), 0);
}

TEST(SceneSingleton, DestroyedInstanceIsReplacedOnNextRead) {
  gb::Engine engine;
  gb::Ref<Radio> a = Radio::Instance();
  a->Dispose();
  engine.runFrames(1);
  EXPECT_FALSE(a.alive());
  Radio* b = Radio::Instance();
  ASSERT_NE(b, nullptr);
  // Compares ids rather than addresses, because the new component could be allocated where the old
  // one was.
  EXPECT_NE(gb::Ref<Radio>(b).id(), a.id());
}

TEST(SceneSingleton, AfterQuitInstanceIsNoneAndNothingIsCreated) {
  gb::Engine engine;
  gb::Ref<Radio> a = Radio::Instance();
  engine.notifyQuit();
  EXPECT_TRUE(Radio::IsApplicationQuit());
  EXPECT_EQ(Radio::Instance(), nullptr);
  // Counted after quitting, so the figure already includes whatever the quit left behind; one more
  // read must not change it.
  size_t objects = engine.scene().objectCount();
  EXPECT_EQ(Radio::Instance(), nullptr);
  EXPECT_EQ(engine.scene().objectCount(), objects);
  engine.runFrames(1);
  EXPECT_FALSE(a.alive());
  // The old instance is gone by now, so this shows that having quit, and not the dying object, is
  // what keeps the answer null.
  EXPECT_EQ(Radio::Instance(), nullptr);
}

TEST(SceneSingleton, NewEngineStartsAfresh) {
  {
    // The scope ends the first engine before the second starts. The quit state is asked of the
    // type and not of an engine, so one carried over would make the second engine's reads null.
    gb::Engine first;
    Radio::Instance();
    first.notifyQuit();
    EXPECT_EQ(Radio::Instance(), nullptr);
  }
  gb::Engine second;
  EXPECT_FALSE(Radio::IsApplicationQuit());
  EXPECT_NE(Radio::Instance(), nullptr);
}

// Relies on the other tests keeping their engines as locals, so that none is running here.
TEST(SceneSingleton, NoEngineGivesNone) {
  EXPECT_EQ(Radio::Instance(), nullptr);
}

TEST(SceneSingleton, RequireGivesTheInstanceOrThrowsSayingWhy) {
  using gb::MissingObjectError;
  // Returns the text of the MissingObjectError, or an empty string when nothing was thrown, which
  // then fails the comparison. Other exception types pass through and fail the test.
  auto message = [](auto require) -> std::string {
    try {
      require();
    } catch (const MissingObjectError& e) {
      return e.what();
    }
    return "";
  };
  EXPECT_EQ(message([] { Radio::Require(); }), "Radio is missing: no engine is running");
  {
    gb::Engine engine;
    // The engine is fresh and holds no Radio yet, so Require() has to create one here just as
    // Instance() would.
    Radio& r = Radio::Require();
    EXPECT_EQ(&r, Radio::Instance());
    engine.notifyQuit();
    EXPECT_EQ(message([] { Radio::Require(); }), "Radio is missing: the application is quitting");
  }
  {
    // A manager that failed is not made again: a new one would fail the same way.
    gb::Engine engine;
    // Has to exist before Broken is added, because the error line is logged while addComponent
    // runs.
    gb::LogCapture logs;
    engine.scene().createObject("Managers").addComponent<probe::Broken>();
    // Taken with the failed manager already in the scene, so an object made by either of the two
    // reads below would show up as a difference.
    size_t objects = engine.scene().objectCount();
    EXPECT_EQ(probe::Broken::Instance(), nullptr);
    EXPECT_EQ(message([] { probe::Broken::Require(); }), "Broken is missing: its setup failed");
    EXPECT_EQ(engine.scene().objectCount(), objects);
    // Code that needs it stops its own hook, never a null access; the
    // failed setup's line is the one line of that fault.
    auto* asker = engine.scene().createObject("HUD").addComponent<probe::Asker<probe::Broken>>();
    engine.runFrames(3);
    EXPECT_EQ(logs.count(gb::LogLevel::Error, "Managers (probe::Broken) onCreate"), 1);
    // The total is one as well, so the three exceptions from Asker added no error lines of their
    // own.
    EXPECT_EQ(logs.count(gb::LogLevel::Error), 1);
    // Three calls in three frames: a hook stopped by a missing manager is called again on the next
    // frame, not switched off.
    EXPECT_EQ(asker->asked, 3);
    EXPECT_EQ(asker->found, 0);
  }
}

TEST(PlainSingleton, PrivateConstructorMadeOnceUntilDisposed) {
  std::shared_ptr<probe::Catalogue> a = probe::Catalogue::Instance();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->inits, 1);
  EXPECT_EQ(probe::Catalogue::Instance(), a);
  a->Dispose();
  std::shared_ptr<probe::Catalogue> b = probe::Catalogue::Instance();
  // The pointer a still owns the old object, so the new one cannot share its address and the
  // comparison is reliable.
  EXPECT_NE(b, a);
  EXPECT_EQ(b->inits, 1);
  // A plain singleton is tied to no engine and would outlive this test. Disposing of it leaves the
  // concurrent test a true first read.
  b->Dispose();
}

TEST(PlainSingleton, WithoutNonPublicParameterlessConstructorFails) {
  struct Case {
    const char* what;
    // A callable, since each case reads a different type and the loop needs one signature.
    std::function<void()> read;
    std::string message;
  };
  const Case cases[] = {
      {"public constructor", [] { probe::OpenDoor::Instance(); },
       "Non-Public Constructor() not found! in probe::OpenDoor"},
      {"constructor with a parameter", [] { probe::NeedsArgument::Instance(); },
       "Non-Public Constructor() not found! in probe::NeedsArgument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int attempt = 0; attempt < 2; ++attempt) {  // the lock is released on failure
      try {
        c.read();
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
      }
    }
  }
}

TEST(PlainSingleton, ConcurrentFirstReadsGetOneObject) {
  // Holds the threads back until they have been started, so that their first reads overlap.
  // Without it an early thread could finish before the last one began.
  std::atomic<bool> go{false};
  std::shared_ptr<probe::Catalogue> seen[4];
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      // Each thread writes only its own slot, and the slots are read after the joins, so the array
      // needs no lock.
      seen[i] = probe::Catalogue::Instance();
    });
  go = true;
  for (auto& t : threads) t.join();
  for (auto& s : seen) EXPECT_EQ(s, seen[0]);
  EXPECT_EQ(seen[0]->inits, 1);
  seen[0]->Dispose();
}

}  // namespace
