// Animators: clips picked by the "state" parameter, keyframed poses, events
// once per play, disabled animators, root motion and bad controllers.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/anim/animator.h"
#include "platform/core/core.h"

namespace gb {
namespace {

// Counts the animation events that reach the animated object.
struct EventLog : Component {
  std::vector<std::string> names;
  // Runs inside the delivery of an event, after its name is stored, so a test can change the
  // animator from there.
  std::function<void(const std::string&)> react;
  bool onMessage(const std::string& msg, const Value& arg) override {
    if (msg == "OnAnimationEvent" || msg == "OnChainEnd") {
      // The "end:" prefix shows which function delivered the event, as both carry their name in
      // `arg`.
      names.push_back(msg == "OnChainEnd" ? "end:" + arg.as<std::string>() : arg.as<std::string>());
      if (react) react(arg.as<std::string>());
      return true;
    }
    return false;
  }
  int count(const std::string& n) const {
    return static_cast<int>(std::count(names.begin(), names.end(), n));
  }
};

// Builds rider > Body > Arm, the hierarchy that the track paths of the fixture clips refer to. The
// tests choose a clip through the "state" parameter and then advance the engine.
class AnimatorTest : public ::testing::Test {
 protected:
  static EngineOptions options() {
    EngineOptions o;
    o.contentRoot = std::string(GB_TESTS_DIR) + "/anim/fixtures";
    return o;
  }
  AnimatorTest() {
    body = &engine.scene().createObject("Body", &rider.transform());
    arm = &engine.scene().createObject("Arm", &body->transform());
    events = rider.addComponent<EventLog>();
    animator = rider.addComponent<Animator>();
    animator->controller = "Anim/rig";
  }
  // Must be declared before `rider`, whose initialiser creates an object in this engine's scene.
  Engine engine{options()};
  SceneObject& rider = engine.scene().createObject("rider");
  SceneObject* body = nullptr;
  SceneObject* arm = nullptr;
  EventLog* events = nullptr;
  Animator* animator = nullptr;
};

TEST_F(AnimatorTest, EndEventOncePerPlayAndSameValueDoesNotRestart) {
  animator->setInteger("state", 5);
  // Four times the length of the 0.5 s clip, so an event that repeated would be counted more than
  // once.
  engine.simulate(2.0);
  EXPECT_EQ(events->count("land_finish"), 1);
  EXPECT_FALSE(animator->isPlaying());  // held at its end
  animator->setInteger("state", 5);     // the value it has: no restart
  engine.simulate(1.0);
  EXPECT_EQ(events->count("land_finish"), 1);
  animator->setInteger("state", 1);
  // A frame in state 1 makes the next 5 a change of value, and so a new play with its own event.
  engine.runFrames(1);
  animator->setInteger("state", 5);
  engine.simulate(1.0);
  EXPECT_EQ(events->count("land_finish"), 2);
}

TEST_F(AnimatorTest, DisabledAnimatorNeitherMovesNorRaisesEvents) {
  animator->setEnabled(false);
  animator->setInteger("state", 5);
  engine.simulate(1.0);
  EXPECT_TRUE(events->names.empty());
  EXPECT_EQ(arm->transform().localPosition(), Vec3(0.0f));
  // The state set while disabled is kept, and its clip plays in full once the animator is enabled.
  animator->setEnabled(true);
  engine.simulate(1.0);
  EXPECT_EQ(events->count("land_finish"), 1);
  EXPECT_NEAR(arm->transform().localPosition().y, 1.0f, 1e-5f);
  // An inactive object counts as disabled.
  animator->setInteger("state", 1);
  rider.setActive(false);
  engine.simulate(2.0);
  // Idle raises one tick per second, so an active rider would have logged about two.
  EXPECT_EQ(events->count("idle_tick"), 0);
}

TEST_F(AnimatorTest, KeyframesDrivePositionScaleAndRotationTheShortWay) {
  animator->setInteger("state", 5);
  // Frames last 1/60 s. The arm rises from 0 to 1 over the clip, so halfway it is at 0.5.
  engine.runFrames(15);                                          // 0.25 s of the 0.5 s land clip
  EXPECT_NEAR(arm->transform().localPosition().y, 0.5f, 1e-3f);  // "Body/Arm", linear
  EXPECT_FLOAT_EQ(arm->transform().localScale().x, 2.0f);        // "Arm", a step at 0.25
  // Makes 29 of the clip's 30 frames, one short of the end, hence 29/30 below.
  engine.runFrames(14);
  EXPECT_NEAR(arm->transform().localPosition().y, 29.0f / 30.0f, 1e-3f);

  animator->setInteger("state", 1);  // idle: yaw 350 -> 10 over one second
  for (int i = 0; i < 60; ++i) {
    engine.runFrames(1);
    float y = arm->transform().localEulerAngles().y;
    // Checked on every frame because the end pose alone would not show the direction: the short
    // way passes through 0, the long way through 180.
    ASSERT_TRUE(y >= 349.9f || y <= 10.1f) << y;
  }
}

TEST_F(AnimatorTest, LoopingClipRaisesItsEventOncePerLoop) {
  engine.simulate(3.0);  // the default state (1) plays idle
  EXPECT_EQ(animator->currentClip(), "idle");
  // Three one-second loops give three events; the default state is enough to start the clip.
  EXPECT_EQ(events->count("idle_tick"), 3);
}

TEST_F(AnimatorTest, RootTracksMoveTheObjectOnlyWithRootMotion) {
  for (bool root : {false, true}) {
    SCOPED_TRACE(root);
    rider.transform().setLocalPosition(Vec3(0.0f));
    animator->applyRootMotion = root;
    // State 6 is still set from the first pass, so a frame in state 1 is needed to make it a
    // change again.
    animator->setInteger("state", 1);
    engine.runFrames(1);
    animator->setInteger("state", 6);
    engine.simulate(0.5);
    // The same clip moves the rider 2 units along z, or not at all without root motion.
    EXPECT_NEAR(rider.transform().localPosition().z, root ? 2.0f : 0.0f, 0.05f);
  }
}

TEST_F(AnimatorTest, ClipFileEventsWithOwnFunctionAndStartEvent) {
  animator->setInteger("state", 7);
  engine.simulate(1.0);
  // Comparing the whole list also checks the order and that no other event arrived.
  EXPECT_EQ(events->names, (std::vector<std::string>{"chain_start", "end:chain_end"}));
}

TEST_F(AnimatorTest, EventHandlerChangingStateStartsTheNewClip) {
  events->react = [&](const std::string& n) {
    // Sets the state while the animator is still delivering the event of the old clip. The new
    // clip must start once, with its start event neither lost nor doubled.
    if (n == "land_finish") animator->setInteger("state", 7);
  };
  animator->setInteger("state", 5);
  engine.simulate(1.5);
  EXPECT_EQ(animator->currentClip(), "chain");
  EXPECT_EQ(events->count("chain_start"), 1);
}

TEST_F(AnimatorTest, EventWithoutReceiverIsWarnedOnce) {
  LogCapture log;
  // A disabled component receives no messages, so the three ticks of this run find no receiver.
  rider.getComponent<EventLog>()->setEnabled(false);
  engine.simulate(3.0);
  EXPECT_EQ(log.count(LogLevel::Warning, "idle_tick"), 1);
}

TEST_F(AnimatorTest, BadOrMissingControllerIsLoggedOnceWithFileAndObject) {
  struct Row {
    const char* path;
    const char* needle;
  };
  for (Row r : {Row{"Anim/broken", "broken.json"}, Row{"Anim/nowhere", "nowhere"}}) {
    SCOPED_TRACE(r.path);
    LogCapture log;
    animator->controller = r.path;
    // Spans 30 frames, so a count of one shows that the failed load is not logged on each of them.
    engine.simulate(0.5);
    EXPECT_EQ(log.count(LogLevel::Error, r.needle), 1);
    EXPECT_EQ(log.count(LogLevel::Error, "rider"), 1);
    EXPECT_FALSE(animator->isPlaying());
  }
}

// Track targets are remembered per clip: a clip played again after its
// target was renamed, replaced or moved moves the object now at its path.
TEST_F(AnimatorTest, ReplayedClipFindsItsTargetAgainAfterTheHierarchyChanged) {
  enum class Change { Rename, Destroy, MoveOut };
  // A Ref turns empty when its object is destroyed, which the checks on `old` below depend on; a
  // raw pointer would dangle.
  Ref<SceneObject> current(arm);
  for (Change change : {Change::Rename, Change::Destroy, Change::MoveOut}) {
    SCOPED_TRACE(static_cast<int>(change));
    animator->setInteger("state", 1);  // idle turns "Arm"
    engine.simulate(0.25);
    // Leaves idle before the hierarchy changes, so that the later return to state 1 is a replay of
    // a clip that already knew its target.
    animator->setInteger("state", 5);
    engine.runFrames(1);
    Ref<SceneObject> old = current;
    switch (change) {
      case Change::Rename:
        old->setName("OldArm");
        break;
      case Change::Destroy:
        engine.scene().destroyImmediate(old.get());
        break;
      case Change::MoveOut:
        old->transform().setParent(nullptr);
        break;
    }
    SceneObject& fresh = engine.scene().createObject("Arm", &body->transform());
    current = Ref<SceneObject>(&fresh);
    // Taken just before the replay, to show afterwards that the former target was not turned.
    Quat before = old ? old->transform().localRotation() : Quat();
    animator->setInteger("state", 1);
    engine.simulate(0.25);
    // Idle turns 20 degrees in a second from 350, so after 0.25 s the yaw is 355, which is 175
    // away from 180.
    EXPECT_NEAR(std::fabs(fresh.transform().localEulerAngles().y - 180.0f), 175.0f, 1.0f);
    // The renamed and the moved-out arm still exist and must stay untouched; the destroyed one
    // leaves nothing to compare.
    if (old) {
      EXPECT_EQ(old->transform().localRotation(), before);
    }
  }
}

TEST_F(AnimatorTest, MissingTrackTargetIsSkippedWithAWarning) {
  LogCapture log;
  // Destroys the arm along with its parent, so neither fixture pointer may be used from here on.
  engine.scene().destroyImmediate(body);  // "Body/Arm" and "Arm" are gone
  animator->setInteger("state", 5);
  engine.simulate(1.0);
  EXPECT_EQ(log.count(LogLevel::Warning, "Body/Arm"), 1);
  // Events do not depend on the tracks: they fire although no target is left.
  EXPECT_EQ(events->count("land_finish"), 1);
}

}  // namespace
}  // namespace gb
