// The camera brain and its virtual cameras: cuts, blends, the live camera
// when cameras are switched every frame, follow offsets and the aim.
#include <gtest/gtest.h>

#include "platform/camera/virtual_camera.h"
#include "platform/core/core.h"
#include "platform/render/camera.h"

namespace gb {
namespace {

class BrainTest : public ::testing::Test {
 protected:
  BrainTest() {
    main.setTag("MainCamera");
    cam = main.addComponent<Camera>();
    brain = main.addComponent<CameraBrain>();
  }
  // A virtual camera standing at `pos`, looking along +z, with its own lens.
  VirtualCamera* standing(const std::string& name, Vec3 pos, float fov) {
    auto& o = engine.scene().createObject(name);
    o.transform().setPosition(pos);
    auto* v = o.addComponent<VirtualCamera>();
    v->fieldOfView = fov;
    return v;
  }
  // Deactivates every camera, then activates one: how the race switches.
  void switchTo(std::initializer_list<VirtualCamera*> all, VirtualCamera* on) {
    for (auto* v : all) v->sceneObject().setActive(false);
    on->sceneObject().setActive(true);
  }
  Vec3 mainPos() const { return main.transform().position(); }

  Engine engine;
  SceneObject& main = engine.scene().createObject("Main Camera");
  Camera* cam = nullptr;
  CameraBrain* brain = nullptr;
};

TEST_F(BrainTest, BlendTimeZeroCuts) {
  auto* a = standing("A", {0, 0, 0}, 40);
  auto* b = standing("B", {10, 0, 0}, 60);
  brain->defaultBlend = 0;
  switchTo({a, b}, a);
  engine.runFrames(1);
  EXPECT_EQ(brain->liveCamera(), a);
  switchTo({a, b}, b);
  engine.runFrames(1);
  EXPECT_EQ(brain->liveCamera(), b);
  EXPECT_EQ(mainPos(), Vec3(10, 0, 0));
  EXPECT_FLOAT_EQ(cam->fieldOfView, 60.0f);
  EXPECT_FALSE(brain->isBlending());
}

TEST_F(BrainTest, OneSecondBlendEasesInAndOut) {
  auto* a = standing("A", {0, 0, 0}, 40);
  auto* b = standing("B", {10, 0, 0}, 60);
  brain->defaultBlend = 0;
  switchTo({a, b}, a);
  engine.runFrames(1);  // the first camera always cuts
  brain->defaultBlend = 1;
  switchTo({a, b}, b);
  struct Row {
    int frames;  // since the switch
    float x;     // smoothstep of the elapsed fraction, times 10
  };
  int done = 0;
  for (Row r : {Row{15, 1.5625f}, Row{30, 5.0f}, Row{45, 8.4375f}, Row{60, 10.0f}}) {
    engine.runFrames(r.frames - done);
    done = r.frames;
    SCOPED_TRACE(r.frames);
    EXPECT_NEAR(mainPos().x, r.x, 1e-3f);
  }
  EXPECT_NEAR(cam->fieldOfView, 60.0f, 1e-4f);
  EXPECT_FALSE(brain->isBlending());
}

TEST_F(BrainTest, MidBlendPoseIncludesRotationAndLens) {
  auto* a = standing("A", {0, 0, 0}, 40);
  auto* b = standing("B", {0, 4, 0}, 80);
  b->transform().setEulerAngles({0, 90, 0});
  brain->defaultBlend = 0;
  switchTo({a, b}, a);
  engine.runFrames(1);
  brain->defaultBlend = 1;
  switchTo({a, b}, b);
  engine.runFrames(30);  // 0.5 s of 1 s
  EXPECT_NEAR(mainPos().y, 2.0f, 1e-3f);
  EXPECT_NEAR(cam->fieldOfView, 60.0f, 1e-2f);
  EXPECT_NEAR(main.transform().eulerAngles().y, 45.0f, 0.05f);
}

TEST_F(BrainTest, LastActivatedIsLiveAndReswitchingDoesNotRestartTheBlend) {
  auto* race = standing("CM vcam1", {0, 0, 0}, 40);
  auto* start = standing("CM vcam2", {0, 0, 20}, 40);
  auto* finish = standing("CM vcam3", {0, 10, 0}, 40);
  engine.runFrames(1);
  EXPECT_EQ(brain->liveCamera(), finish);  // all active: the last enabled wins
  brain->defaultBlend = 0;
  switchTo({race, start, finish}, start);
  engine.runFrames(1);
  EXPECT_EQ(brain->liveCamera(), start);
  brain->defaultBlend = 1;
  // The finish camera asked for again every frame, as after the finish line.
  for (int i = 0; i < 61; ++i) {
    switchTo({race, start, finish}, race);
    engine.runFrames(1);
  }
  EXPECT_EQ(brain->liveCamera(), race);
  EXPECT_FALSE(brain->isBlending());
  EXPECT_NEAR(mainPos().z, 0.0f, 1e-4f);
}

// Moves its object along +z every update, before the brain runs.
struct Mover : Component {
  void onUpdate() override { transform().translate({0, 0, 0.5f}); }
};

TEST_F(BrainTest, FollowOffsetTracksAMovingTargetInTheSameFrame) {
  auto& racer = engine.scene().createObject("racer");
  racer.addComponent<Mover>();
  auto* v = standing("race", {0, 0, 0}, 40);
  v->setFollow(&racer.transform());
  v->followOffset = {15, 10, 0};
  engine.runFrames(10);
  EXPECT_NEAR(glm::length(mainPos() - (racer.transform().position() + Vec3(15, 10, 0))), 0.0f,
              1e-4f);
}

TEST_F(BrainTest, AimHoldsTheLookAtTargetAtTheWantedScreenHeight) {
  auto& target = engine.scene().createObject("target");
  target.transform().setPosition({0, 3, 40});
  auto* v = standing("race", {0, 0, 0}, 40);
  v->setFollow(&target.transform());
  v->setLookAt(&target.transform());
  v->followOffset = {15, 10, 0};
  v->aimDamping = 0.5f;
  for (float want : {0.5f, 0.3f, 0.42f, 0.7f}) {
    SCOPED_TRACE(want);
    v->screenY = want;
    engine.simulate(2.0);  // the aim settles
    Vec3 s = cam->worldToScreenPoint(target.transform().position());
    EXPECT_NEAR(s.y / engine.screenHeight(), want, 0.002f);
    EXPECT_NEAR(s.x / engine.screenWidth(), 0.5f, 0.002f);
    EXPECT_GT(s.z, 0.0f);  // in front of the camera
  }
}

TEST_F(BrainTest, AimDampingLagsBeforeSettling) {
  auto& target = engine.scene().createObject("target");
  target.transform().setPosition({0, 0, 10});
  auto* v = standing("cam", {0, 0, 0}, 40);
  v->setLookAt(&target.transform());
  v->aimDamping = 1.0f;
  engine.runFrames(1);  // the first pose lands on the target at once
  target.transform().setPosition({10, 0, 10});
  engine.runFrames(6);
  Vec3 s = cam->worldToScreenPoint(target.transform().position());
  EXPECT_GT(s.x / engine.screenWidth(), 0.55f);  // still catching up
  engine.simulate(2.0);
  s = cam->worldToScreenPoint(target.transform().position());
  EXPECT_NEAR(s.x / engine.screenWidth(), 0.5f, 0.002f);
}

// A tall screen widens the vertical lens until the view across reaches the
// minimum, also against the lens that keeps the target readable; a screen
// already wide enough keeps its lens.
TEST_F(BrainTest, AMinimumViewAcrossWidensTallScreens) {
  auto& target = engine.scene().createObject("target");
  target.transform().setPosition({0, 0, 18});
  auto* v = standing("race", {0, 0, 0}, 50);
  v->setLookAt(&target.transform());
  v->minHorizontalFov = 58;
  struct Case {
    int width, height;
    float targetHeight;  // the readable-target lens, 0 off
    float vertical;      // the lens shown, degrees
  };
  const Case cases[] = {
      {1280, 720, 0, 50},         // 79 across already
      {960, 720, 0, 50},          // 64 across
      {720, 1280, 0, 89.16f},     // 2 atan(tan 29 * 9 / 16)
      {1080, 2400, 0, 101.86f},   // 9:20
      {720, 1280, 2.2f, 89.16f},  // the minimum wins over the lens
      {1280, 720, 2.2f, 44.33f},  // a wide screen keeps the narrower lens: 72 across
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    engine.setScreenSize(c.width, c.height);
    v->targetHeight = c.targetHeight;
    v->minScreenHeight = 0.15f;
    engine.runFrames(1);
    EXPECT_NEAR(cam->fieldOfView, c.vertical, 0.05f);
    float across = 2.0f *
                   std::atan(std::tan(cam->fieldOfView * kDeg2Rad * 0.5f) * c.width / c.height) *
                   kRad2Deg;
    EXPECT_GE(across, 57.99f);
  }
}

TEST_F(BrainTest, ContentFieldsLoad) {
  const ComponentType* t = ComponentRegistry::instance().find("VirtualCamera");
  ASSERT_NE(t, nullptr);
  for (const char* f : {"follow", "lookAt", "followOffset", "screenY", "fieldOfView"})
    EXPECT_NE(t->field(f), nullptr) << f;
  ASSERT_NE(ComponentRegistry::instance().find("CameraBrain"), nullptr);
  EXPECT_NE(ComponentRegistry::instance().find("CameraBrain")->field("defaultBlend"), nullptr);
}

}  // namespace
}  // namespace gb
