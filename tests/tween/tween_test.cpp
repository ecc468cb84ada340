// Tweens: easing, sequences and loops, kill, destroyed targets, zero length,
// rotation the shorter way, time scale and callback isolation.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/core/core.h"
#include "platform/tween/tween.h"

namespace gb {
namespace {

// Steps a headless engine frame by frame and compares transforms, handle states and callback
// counts with values worked out by hand. The fixture gives a test its own engine and one object;
// the usual path is to make a tween, run frames, then check. Expected values follow from the frame
// count: 60 frames make one second, so 30 frames are half of a one-second tween. Callbacks capture
// test locals by reference, so those locals must live as long as frames can still run them.
constexpr float kFrame = Engine::kHeadlessFrame;

// The expected numbers come from the curve formulas. For example out-quad at 0.25 is 1 - 0.75 *
// 0.75 = 0.4375, and out-cubic is 1 - 0.75 cubed = 0.578125.
TEST(Ease, ValuesAtQuarterHalfAndEnds) {
  struct Row {
    Ease ease;
    float at25, at50;
  };
  const Row rows[] = {
      {Ease::Linear, 0.25f, 0.5f},
      {Ease::InSine, 0.0761205f, 0.2928932f},
      {Ease::OutSine, 0.3826834f, 0.7071068f},
      {Ease::OutCubic, 0.578125f, 0.875f},
      {Ease::OutQuad, 0.4375f, 0.75f},
      {Ease::Unset, 0.4375f, 0.75f},            // no easing set means out-quad
      {Ease::OutBack, 0.8174097f, 1.0876975f},  // overshoots before settling
      {Ease::OutBounce, 0.4726563f, 0.765625f},
  };
  for (const Row& r : rows) {
    // Names the failing row by the number of its ease, since the checks below are the same for
    // every row.
    SCOPED_TRACE(static_cast<int>(r.ease));
    EXPECT_NEAR(easeValue(r.ease, 0.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(easeValue(r.ease, 0.25f), r.at25, 1e-5f);
    EXPECT_NEAR(easeValue(r.ease, 0.5f), r.at50, 1e-5f);
    EXPECT_NEAR(easeValue(r.ease, 1.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(easeValue(r.ease, 2.0f), 1.0f, 1e-6f);  // clamped
  }
}

class TweenTest : public ::testing::Test {
 protected:
  // Must stay the first member: obj and t are initialised from it in declaration order and refer
  // to objects its scene holds.
  Engine engine;
  SceneObject& obj = engine.scene().createObject("box");
  Transform& t = obj.transform();
};

TEST_F(TweenTest, DefaultEaseAndStartValueReadAtFirstUpdate) {
  Tween tw = Tweens::localMoveY(t, 1.0f, 1.0f);
  t.setLocalPosition({5, 0, 7});  // read when the tween starts, not when it is made
  engine.runFrames(30);
  // 1 - 0.5 * 0.5 = 0.75, where a linear default would give 0.5.
  EXPECT_NEAR(t.localPosition().y, 0.75f, 1e-3f);  // out-quad at half time
  EXPECT_FLOAT_EQ(t.localPosition().x, 5.0f);      // the other axes are left alone
  EXPECT_FLOAT_EQ(t.localPosition().z, 7.0f);
  engine.runFrames(30);
  EXPECT_FLOAT_EQ(t.localPosition().y, 1.0f);
  EXPECT_TRUE(tw.isComplete());
  EXPECT_FALSE(tw.isActive());
}

TEST_F(TweenTest, SequenceWithIntervalsCallbacksAndEndlessLoop) {
  std::vector<int64_t> calls;
  t.setLocalScale(Vec3(1.0f));
  // One loop: 0.25 s wait, callback, 0.5 s scale 1 -> 2 (linear), 0.25 s wait = 1 s.
  Sequence s = Tweens::sequence(engine)
                   .appendInterval(0.25f)
                   .appendCallback([&] { calls.push_back(engine.time().frameCount); })
                   .append(Tweens::scaleTo(t, 2.0f, 0.5f).setEase(Ease::Linear))
                   .appendInterval(0.25f)
                   .setLoops(-1);
  // The duration is that of one loop, 0.25 + 0.5 + 0.25, even though the sequence repeats without
  // end.
  EXPECT_FLOAT_EQ(s.duration(), 1.0f);
  engine.runFrames(30);  // 0.5 s: a quarter second into the scale
  EXPECT_NEAR(t.localScale().x, 1.5f, 1e-3f);
  engine.runFrames(15);  // 0.75 s: scale done
  EXPECT_NEAR(t.localScale().x, 2.0f, 1e-5f);
  engine.runFrames(30);  // 1.25 s: second loop restarted the scale from its start value
  EXPECT_NEAR(t.localScale().x, 1.0f, 1e-3f);
  engine.runFrames(75);                                   // 2.5 s
  // Storing frame numbers shows when the callback ran as well as how often: 0.25 s is frame 15,
  // and each loop adds 60 frames.
  EXPECT_EQ(calls, (std::vector<int64_t>{15, 75, 135}));  // 0.25, 1.25, 2.25 s
  EXPECT_TRUE(s.isActive());
}

TEST_F(TweenTest, FiniteLoopsCompleteOnceAndNestedCallbacksRunInOrder) {
  std::vector<std::string> order;
  Sequence s = Tweens::sequence(engine);
  // The move's own completion callback runs in both loops, while the sequence's runs once after
  // the last. The calls change the sequence behind s, so their result need not be kept.
  s.append(Tweens::localMoveX(t, 1.0f, 0.2f).onComplete([&] { order.push_back("move"); }))
      .appendCallback([&] { order.push_back("cb"); })
      .setLoops(2)
      .onComplete([&] { order.push_back("done"); });
  // Two loops of 0.2 s end at 0.4 s, so the rest of the second would expose a third loop or a
  // repeated "done".
  engine.simulate(1.0);
  EXPECT_EQ(order, (std::vector<std::string>{"move", "cb", "move", "cb", "done"}));
  EXPECT_TRUE(s.isComplete());
}

TEST_F(TweenTest, KillWithAndWithoutCompletion) {
  struct Row {
    bool complete;
    // A negative value means that the object stays where the kill caught it.
    float endX;
    int callbacks;
  };
  for (const Row& r : {Row{false, -1.0f, 0}, Row{true, 4.0f, 1}}) {
    SCOPED_TRACE(r.complete);
    // Both rows move the same object, so the second must not start from where the first ended.
    t.setLocalPosition(Vec3(0.0f));
    int calls = 0;
    Tween tw = Tweens::localMoveX(t, 4.0f, 1.0f).onComplete([&] { ++calls; });
    engine.runFrames(10);
    // Ten of 60 frames with the default ease give about 4 * (1 - (5/6) * (5/6)) = 1.22. A plain
    // kill must leave x there; a completing kill jumps to 4 and calls back once.
    float mid = t.localPosition().x;
    EXPECT_GT(mid, 0.0f);
    tw.kill(r.complete);
    tw.kill(r.complete);  // again: harmless
    // Enough frames for the tween to have finished by itself, so one that survived the kill would
    // move x.
    engine.runFrames(60);
    EXPECT_FLOAT_EQ(t.localPosition().x, r.endX < 0 ? mid : r.endX);
    EXPECT_EQ(calls, r.callbacks);
    EXPECT_FALSE(tw.isActive());
    tw.kill(true);  // a dead tween stays dead: no late completion
    EXPECT_EQ(calls, r.callbacks);
  }
}

TEST_F(TweenTest, FinishedAndEmptyHandlesAreInert) {
  int calls = 0;
  Tween tw = Tweens::localMoveX(t, 1.0f, 0.1f).onComplete([&] { ++calls; });
  engine.simulate(0.5);
  EXPECT_EQ(calls, 1);
  tw.kill(true);
  tw.kill();
  // Changing a finished tween must neither restart it nor attach a callback that still fires;
  // either would raise calls above 1.
  tw.setLoops(3).onComplete([&] { calls += 10; });
  engine.simulate(0.5);
  EXPECT_EQ(calls, 1);
  Tween none;
  none.kill(true);
  EXPECT_FALSE(none.isActive());
  // Finished tweens leave the service's list even while a handle to them exists.
  EXPECT_EQ(engine.service<TweenService>().activeCount(), 0u);
}

TEST_F(TweenTest, KillingAnEndlessSequenceWithCompletionEndsItsLoop) {
  int loops = 0;
  Sequence s = Tweens::sequence(engine)
                   .append(Tweens::localMoveX(t, 3.0f, 1.0f))
                   .appendCallback([&] { ++loops; })
                   .setLoops(-1);
  // Half way through the first loop, so the callback has not run yet.
  engine.simulate(0.5);
  // Completing an endless sequence means finishing the current loop only: x goes to its end value
  // and the callback still ahead runs once.
  s.kill(true);
  EXPECT_FLOAT_EQ(t.localPosition().x, 3.0f);
  EXPECT_EQ(loops, 1);
  EXPECT_TRUE(s.isComplete());
}

TEST_F(TweenTest, DestroyedTargetDropsTweenAndSequenceSilently) {
  LogCapture log;
  SceneObject& other = engine.scene().createObject("other");
  int calls = 0;
  Tween tw = Tweens::scaleTo(t, 3.0f, 1.0f).onComplete([&] { ++calls; });
  // The leading interval keeps the move from starting before 0.5 s. The target is destroyed after
  // 10 frames, so the sequence loses it while the move is still waiting.
  Sequence s = Tweens::sequence(engine)
                   .appendInterval(0.5f)
                   .append(Tweens::localMoveY(t, 1.0f, 0.5f))
                   .appendCallback([&] { ++calls; })
                   .onComplete([&] { ++calls; });
  Tween bystander = Tweens::localMoveX(other.transform(), 2.0f, 1.0f);
  engine.runFrames(10);
  // From here on obj and t must not be used; the checks below go through handles and the other
  // object.
  engine.scene().destroy(&obj);
  engine.simulate(2.0);
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(tw.isActive());
  EXPECT_FALSE(s.isActive());
  EXPECT_TRUE(bystander.isComplete());
  EXPECT_FLOAT_EQ(other.transform().localPosition().x, 2.0f);
  EXPECT_EQ(log.count(LogLevel::Warning), 0);
  EXPECT_EQ(log.count(LogLevel::Error), 0);
}

// Records the scale it sees in late update, after the tween phase.
class ScaleWatcher : public Component {
 public:
  std::function<void()> onUpdateFn;
  // Stays at -1 until the first late update, a value none of the scales here take.
  float seenInLate = -1;
  void onUpdate() override {
    if (onUpdateFn) onUpdateFn();
    // Cleared after the call, so the function runs in one frame only and is not destroyed while it
    // is still running.
    onUpdateFn = nullptr;
  }
  void onLateUpdate() override { seenInLate = transform().localScale().x; }
};

TEST_F(TweenTest, ZeroLengthTweenAppliesAtTheNextTweenUpdate) {
  int calls = 0;
  Tween tw = Tweens::scaleTo(t, 0.0f, 0.0f).setEase(Ease::Linear).onComplete([&] { ++calls; });
  EXPECT_FLOAT_EQ(t.localScale().x, 1.0f);  // not at once
  engine.runFrames(1);
  EXPECT_FLOAT_EQ(t.localScale().x, 0.0f);
  EXPECT_EQ(calls, 1);

  // Made in onUpdate: applied in the same frame's tween phase.
  t.setLocalScale(Vec3(1.0f));
  auto* w = obj.addComponent<ScaleWatcher>();
  engine.runFrames(1);  // onStart
  w->onUpdateFn = [&] { Tweens::scaleTo(t, 5.0f, 0.0f); };
  engine.runFrames(1);
  // Seeing 5 here needs the order update, tween, late update within one frame.
  EXPECT_FLOAT_EQ(w->seenInLate, 5.0f);
}

TEST_F(TweenTest, LocalRotationTakesTheShorterWayAcrossZero) {
  t.setLocalEulerAngles({0, 350, 0});
  Tweens::localRotateTo(t, Vec3(0, 10, 0), 1.0f).setEase(Ease::Linear);
  // From 350 to 10 the short way is 20 degrees through zero. The long way would pass through 180
  // and fail the range check, which allows 0.1 degree of slack at both ends.
  for (int i = 0; i < 60; ++i) {
    engine.runFrames(1);
    float y = t.localEulerAngles().y;
    ASSERT_TRUE(y >= 349.9f || y <= 10.1f) << "frame " << i << " yaw " << y;
  }
  engine.runFrames(30);
  EXPECT_NEAR(deltaAngle(t.localEulerAngles().y, 10.0f), 0.0f, 1e-3f);

  // Half way: straight ahead, not round the back.
  t.setLocalEulerAngles({0, 350, 0});
  Tweens::localRotateTo(t, Vec3(0, 10, 0), 1.0f).setEase(Ease::Linear);
  engine.runFrames(30);
  // Half of the 20 degrees from 350 is 360, the same yaw as 0, so the check takes an angle
  // difference and not the plain numbers. The long way would be at 180.
  EXPECT_NEAR(deltaAngle(t.localEulerAngles().y, 0.0f), 0.0f, 0.05f);
}

TEST_F(TweenTest, TimeIsScaledFrameTime) {
  engine.time().timeScale = 0.5f;
  Tween tw = Tweens::localMoveZ(t, 1.0f, 1.0f);
  // 1.5 s at half speed is 0.75 s of tween time, short of the one second needed. The next 0.6 s
  // bring it to 1.05 s.
  engine.simulate(1.5);
  EXPECT_TRUE(tw.isActive());
  engine.simulate(0.6);
  EXPECT_TRUE(tw.isComplete());
}

// A window over a paused game (time scale 0) still plays its entrance.
TEST_F(TweenTest, TweensThatIgnoreTheTimeScaleRunWhilePaused) {
  engine.time().timeScale = 0.0f;
  Tween paused = Tweens::localMoveZ(t, 1.0f, 0.2f);
  Tween ui = Tweens::localMoveX(t, 1.0f, 0.2f).setIgnoreTimeScale();
  // Longer than both tweens, so only the stopped clock can keep the paused one at its start.
  engine.simulate(0.3);
  EXPECT_TRUE(ui.isComplete());
  EXPECT_FLOAT_EQ(t.localPosition().x, 1.0f);
  EXPECT_TRUE(paused.isActive());
  EXPECT_FLOAT_EQ(t.localPosition().z, 0.0f);
}

TEST_F(TweenTest, ThrowingCallbackIsLoggedAndOthersGoOn) {
  LogCapture log;
  int later = 0;
  // Both tweens have the same length and so end in the same frame; the throw must not keep the
  // second callback from running.
  Tweens::localMoveX(t, 1.0f, 0.1f).onComplete([] { throw std::runtime_error("boom"); });
  Tweens::localMoveY(t, 1.0f, 0.1f).onComplete([&] { ++later; });
  engine.simulate(0.5);
  EXPECT_EQ(later, 1);
  EXPECT_EQ(log.count(LogLevel::Error, "boom"), 1);
}

// Canvas-group and image stand-ins: a plain member and accessors.
struct GroupWithField : Component {
  float alpha = 1;
};
struct ImageWithAccessors : Component {
  float fillAmount() const { return fill_; }
  // Holds the fill within 0 to 1, whatever a tween passes in.
  void setFillAmount(float v) { fill_ = std::clamp(v, 0.0f, 1.0f); }
  float fill_ = 0;
};

TEST_F(TweenTest, FadeAndFillReachTheirComponentsAndStopWithThem) {
  auto* g = obj.addComponent<GroupWithField>();
  auto* img = obj.addComponent<ImageWithAccessors>();
  Tweens::fadeTo(*g, 0.0f, 0.0f);
  Tween fill = Tweens::fillTo(*img, 0.5f, 0.2f).setEase(Ease::Linear);
  // Half of 0.2 s at linear ease gives half of 0.5, so 0.25. The fade has zero length and is done
  // after the first frame.
  engine.simulate(0.1);
  EXPECT_FLOAT_EQ(g->alpha, 0.0f);
  EXPECT_NEAR(img->fillAmount(), 0.25f, 0.01f);
  // Frees the component in mid-tween, so img must not be used after this; only the handle is
  // checked.
  engine.scene().destroyImmediate(img);
  engine.simulate(0.5);  // no write into the freed component
  EXPECT_FALSE(fill.isActive());
}

TEST_F(TweenTest, SequenceRejectsChangesAfterStartAndStartedTweens) {
  LogCapture log;
  Sequence s = Tweens::sequence(engine).appendInterval(1.0f);
  Tween running = Tweens::localMoveX(t, 1.0f, 1.0f);
  // One frame starts both the sequence and the lone tween, after which neither the sequence can
  // grow nor the tween be taken into another.
  engine.runFrames(1);
  s.appendInterval(5.0f);
  EXPECT_FLOAT_EQ(s.duration(), 1.0f);
  Sequence s2 = Tweens::sequence(engine).append(running);
  EXPECT_FLOAT_EQ(s2.duration(), 0.0f);
  // One warning for the late interval and one for the running tween; each refused call leaves its
  // sequence's duration as it was.
  EXPECT_EQ(log.count(LogLevel::Warning), 2);
  EXPECT_TRUE(running.isActive());  // left alone, still running on its own
}

TEST_F(TweenTest, CallbackKillingItsOwnSequenceStopsIt) {
  int after = 0;
  // Declared before it is built, so that the callback can capture it by reference and find the
  // finished handle when it runs.
  Sequence s;
  s = Tweens::sequence(engine)
          .append(Tweens::localMoveX(t, 1.0f, 0.1f))
          .appendCallback([&] { s.kill(); })
          .appendCallback([&] { ++after; })
          .onComplete([&] { ++after; });
  engine.simulate(0.5);
  EXPECT_EQ(after, 0);
  EXPECT_FALSE(s.isActive());
}

TEST_F(TweenTest, HandlesOutliveTheEngine) {
  Tween tw;
  {
    // The inner scope destroys this engine while the tween is still running, leaving the handle
    // with nothing behind it.
    Engine other;
    SceneObject& o = other.scene().createObject("o");
    tw = Tweens::localMoveX(o.transform(), 1.0f, 1.0f);
    other.runFrames(1);
  }
  EXPECT_FALSE(tw.isActive());
  tw.kill(true);
}

}  // namespace
}  // namespace gb
