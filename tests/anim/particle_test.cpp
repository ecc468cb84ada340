// Particle systems: the stop notification after the last particle, stop and
// play, emission, forces and over-life curves, shapes and content fields.
#include <gtest/gtest.h>

#include <vector>

#include "platform/anim/particle_system.h"
#include "platform/core/core.h"

namespace gb {
namespace {

// Notes when the particle system of its object reports that it stopped.
struct StopWatch : Component {
  // One entry per notification, so its size is the number of times the system reported a stop.
  std::vector<int64_t> frames;
  // A start value that no test here reaches, so a count of 0 can only come from a notification.
  size_t particlesThen = 999;
  void onParticleSystemStopped() override {
    frames.push_back(engine().time().frameCount);
    particlesThen = sceneObject().getComponent<ParticleSystem>()->particleCount();
  }
};

class ParticleTest : public ::testing::Test {
 protected:
  static EngineOptions options() {
    EngineOptions o;
    o.contentRoot = std::string(GB_TESTS_DIR) + "/anim/fixtures";
    return o;
  }
  // A one-shot: `count` particles at once, each living exactly `life` seconds.
  ParticleSystem* oneShot(int count, float life) {
    // The rate is 0 and the only burst is at time 0, so nothing is born later. Equal lifetime
    // bounds remove the random spread, which makes the frame of the last death predictable.
    auto* p = fx.addComponent<ParticleSystem>();
    p->looping = false;
    p->duration = 0.2f;
    p->rateOverTime = 0;
    p->bursts = {{0.0f, count}};
    p->startLifetime = {life, life};
    p->stopAction = ParticleStopAction::Callback;
    return p;
  }
  // Must come before `fx` and `watch`, whose initialisers use it in declaration order.
  Engine engine{options()};
  SceneObject& fx = engine.scene().createObject("fx");
  StopWatch* watch = fx.addComponent<StopWatch>();
};

TEST_F(ParticleTest, StopNotificationComesAfterTheLastParticleDied) {
  auto* p = oneShot(5, 0.5f);
  int64_t lastAlive = 0;
  for (int i = 0; i < 90; ++i) {
    engine.runFrames(1);
    // Ends up as the last frame that still had a particle, against which the notification is
    // timed.
    if (p->particleCount() > 0) lastAlive = engine.time().frameCount;
  }
  EXPECT_NEAR(lastAlive, 30, 1);  // born in frame 1, gone after half a second
  ASSERT_EQ(watch->frames.size(), 1u);
  // The notification comes in the first frame without particles, neither sooner nor a frame late.
  EXPECT_EQ(watch->frames[0], lastAlive + 1);
  EXPECT_EQ(watch->particlesThen, 0u);
  EXPECT_FALSE(p->isPlaying());
}

TEST_F(ParticleTest, NoNotificationWithoutTheCallbackStopAction) {
  auto* p = oneShot(5, 0.2f);
  p->stopAction = ParticleStopAction::None;
  engine.simulate(1.0);
  EXPECT_TRUE(watch->frames.empty());
  // The system ends just the same; only the notification is left out.
  EXPECT_FALSE(p->isPlaying());
}

TEST_F(ParticleTest, StopEndsEmissionAndLiveParticlesFinish) {
  auto* p = fx.addComponent<ParticleSystem>();
  p->rateOverTime = 60;
  p->startLifetime = {0.5f, 0.5f};
  p->stopAction = ParticleStopAction::Callback;
  engine.simulate(1.0);
  EXPECT_NEAR(static_cast<double>(p->particleCount()), 30.0, 2.0);  // rate x lifetime
  p->stop();
  size_t before = p->particleCount();
  engine.runFrames(1);
  // At 60 per second a frame would bring about one birth to replace each death, so a falling count
  // shows that emission has ended.
  EXPECT_LT(p->particleCount(), before);  // none born, some died
  EXPECT_TRUE(watch->frames.empty());     // not yet: particles still alive
  // Longer than the 0.5 s lifetime, so even the youngest particle is gone.
  engine.simulate(0.6);
  EXPECT_EQ(p->particleCount(), 0u);
  EXPECT_EQ(watch->frames.size(), 1u);
  // Stop and clear on a fresh play: no particle left to wait for.
  p->play();
  engine.simulate(0.2);
  // Passing true removes the live particles too, so the notification needs one frame and not
  // another half second.
  p->stop(true);
  engine.runFrames(1);
  EXPECT_EQ(watch->frames.size(), 2u);
}

TEST_F(ParticleTest, PlayStartsFromTheBeginningAndNotifiesOncePerPlay) {
  auto* p = oneShot(4, 0.3f);
  engine.simulate(1.0);
  EXPECT_EQ(watch->frames.size(), 1u);
  // The way effects restart: stop, then play again from the start.
  p->stop();
  p->play();
  engine.runFrames(1);
  // The first four died long ago, so these four come from the new play.
  EXPECT_EQ(p->particleCount(), 4u);  // the burst fired again
  engine.simulate(1.0);
  EXPECT_EQ(watch->frames.size(), 2u);
}

TEST_F(ParticleTest, EmissionRateBurstsAndTheParticleCap) {
  struct Row {
    float rate;
    std::vector<ParticleBurst> bursts;
    int cap;
    size_t after1s;
  };
  const Row rows[] = {
      {30, {}, 1000, 30},                     // rate x 1 s
      {0, {{0.0f, 7}, {0.5f, 3}}, 1000, 10},  // two bursts
      {0, {{0.0f, 7}, {1.2f, 3}}, 1000, 7},   // the second is still to come
      {100, {{0.0f, 50}}, 40, 40},            // capped
  };
  for (const Row& r : rows) {
    // The rate serves only as a label; the two rows with rate 0 share it.
    SCOPED_TRACE(r.rate);
    auto& o = engine.scene().createObject("e");
    auto* p = o.addComponent<ParticleSystem>();
    // Longer than the simulated second, so the burst at 1.2 s belongs to the play but has not
    // fired when the particles are counted.
    p->duration = 1.5f;
    p->rateOverTime = r.rate;
    p->bursts = r.bursts;
    p->maxParticles = r.cap;
    // No particle dies within the second, so the count equals everything emitted. The last row
    // would reach about 150 without its cap of 40.
    p->startLifetime = {10, 10};
    engine.simulate(1.0);
    EXPECT_EQ(p->particleCount(), r.after1s);
    // Removes the row's system so that it does not keep running during the next row.
    engine.scene().destroyImmediate(&o);
  }
}

TEST_F(ParticleTest, GravityDragAndOverLifeCurves) {
  auto* p = fx.addComponent<ParticleSystem>();
  p->rateOverTime = 0;
  // With no start speed and a point shape, gravity alone moves the particle.
  p->startSpeed = {0, 0};
  p->startLifetime = {2, 2};
  p->gravityModifier = 1;
  p->shape = ParticleShape::Point;
  p->worldSpace = true;
  p->startColor = {1, 0.5f, 1, 1};
  p->colorOverLifetime = {{1, 1, 1, 1}, {1, 1, 1, 0}};
  p->sizeOverLifetime = {1, 3};
  p->startSize = {0.5f, 0.5f};
  // Emits by hand because the rate is 0, which leaves exactly one particle to follow.
  p->emit(1);
  engine.simulate(1.0);
  std::vector<LiveParticle> live;
  p->liveParticles(live);
  ASSERT_EQ(live.size(), 1u);
  // The exact drop is 4.905; the tolerance leaves room for integrating in frame-sized steps.
  EXPECT_NEAR(live[0].position.y, -0.5f * 9.81f, 0.1f);  // half g t^2
  EXPECT_NEAR(live[0].color.a, 0.5f, 0.01f);             // half its life
  EXPECT_NEAR(live[0].color.g, 0.5f, 1e-5f);             // start colour kept
  EXPECT_NEAR(live[0].size, 1.0f, 0.01f);                // 0.5 x 2

  // Drag: a fast particle slows down.
  auto& o = engine.scene().createObject("drag");
  auto* d = o.addComponent<ParticleSystem>();
  d->rateOverTime = 0;
  d->startSpeed = {10, 10};
  d->drag = 2;
  d->emit(1);
  engine.simulate(0.5);
  // After half a second less than half of the start speed of 10 may remain.
  EXPECT_LT(glm::length(d->particles()[0].velocity), 10.0f * 0.5f);
}

TEST_F(ParticleTest, ShapesEmitWhereTheySay) {
  fx.transform().setPosition({0, 5, 0});
  // The cone opens along the object's local z axis, which this rotation turns to world up.
  fx.transform().setEulerAngles({-90, 0, 0});  // cone opens upwards
  auto* cone = fx.addComponent<ParticleSystem>();
  cone->rateOverTime = 0;
  cone->shape = ParticleShape::Cone;
  cone->coneAngle = 20;
  // With no radius every particle starts at the tip, so its position must equal that of the
  // object.
  cone->radius = 0;
  cone->worldSpace = true;
  cone->startSpeed = {1, 1};
  cone->emit(200);
  for (const Particle& q : cone->particles()) {
    // Rounding can lift the dot product slightly above 1, where acos would give NaN; the clamp
    // prevents that.
    float angle =
        std::acos(std::clamp(glm::dot(glm::normalize(q.velocity), Vec3(0, 1, 0)), -1.f, 1.f));
    ASSERT_LE(angle * kRad2Deg, 20.01f);
    ASSERT_NEAR(glm::length(q.position - Vec3(0, 5, 0)), 0.0f, 1e-4f);
  }

  auto& b = engine.scene().createObject("box");
  auto* box = b.addComponent<ParticleSystem>();
  box->rateOverTime = 0;
  box->shape = ParticleShape::Box;
  // These are full edge lengths, so positions reach half of each: 1, 2 and 3 from the centre.
  box->boxSize = {2, 4, 6};
  box->emit(200);
  for (const Particle& q : box->particles()) {
    ASSERT_LE(std::fabs(q.position.x), 1.0f);
    ASSERT_LE(std::fabs(q.position.y), 2.0f);
    ASSERT_LE(std::fabs(q.position.z), 3.0f);
  }
}

TEST_F(ParticleTest, LocalSpaceParticlesFollowTheirObject) {
  auto* p = fx.addComponent<ParticleSystem>();
  p->rateOverTime = 0;
  p->startSpeed = {0, 0};
  p->shape = ParticleShape::Point;
  p->emit(1);
  // Moved after the emission and with no frame run, so the new position must come from applying
  // the object's transform when the particles are read.
  fx.transform().setPosition({3, 0, 0});
  std::vector<LiveParticle> live;
  p->liveParticles(live);
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].position, Vec3(3, 0, 0));
}

TEST_F(ParticleTest, ContentEffectWaitsForItsChildSystem) {
  SceneObject* puff = engine.scene().instantiate("Effects/puff");
  ASSERT_NE(puff, nullptr);
  auto* p = puff->getComponent<ParticleSystem>();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->shape, ParticleShape::Cone);
  EXPECT_EQ(p->blend, ParticleBlend::Additive);
  EXPECT_EQ(p->stopAction, ParticleStopAction::Callback);
  EXPECT_EQ(p->texture, "Effects/spark");
  ASSERT_EQ(p->bursts.size(), 2u);
  EXPECT_EQ(p->bursts[1].count, 3);
  auto* w = puff->addComponent<StopWatch>();
  // The child system loops, so it would not end by itself; the parent has to stop it.
  auto* sparks = puff->transform().find("sparks")->sceneObject().getComponent<ParticleSystem>();
  // Long enough for the root to finish and lose its particles, while some of the child's are still
  // alive.
  engine.simulate(0.7);
  EXPECT_FALSE(p->isEmitting());
  EXPECT_FALSE(sparks->isEmitting());  // the root's end stopped the looping child
  EXPECT_EQ(p->particleCount(), 0u);
  EXPECT_GT(sparks->particleCount(), 0u);
  EXPECT_TRUE(w->frames.empty());  // the child's particles still live
  engine.simulate(1.0);
  // The root reports once, and only after the child's last particle has died.
  EXPECT_EQ(w->frames.size(), 1u);
}

TEST_F(ParticleTest, BadShapeNameIsAContentErrorNamingTheFile) {
  try {
    engine.scene().instantiate("Effects/bad_shape");
    // Reached only if the load does not throw; the message checks sit in the handler.
    FAIL() << "accepted";
  } catch (const ContentError& e) {
    std::string m = e.what();
    EXPECT_NE(m.find("bad_shape.json"), std::string::npos) << m;
    // The message must quote the rejected shape name as well as the file.
    EXPECT_NE(m.find("donut"), std::string::npos) << m;
  }
}

TEST_F(ParticleTest, InactiveSystemsPause) {
  auto* p = oneShot(3, 0.2f);
  engine.runFrames(1);
  fx.setActive(false);
  // Five times the particle lifetime: all three survive because their age stands still while the
  // object is inactive.
  engine.simulate(1.0);
  EXPECT_EQ(p->particleCount(), 3u);
  EXPECT_TRUE(watch->frames.empty());
}

}  // namespace
}  // namespace gb
