// Rays from the camera through screen points, the inverse of
// worldToScreenPoint.
#include <gtest/gtest.h>

#include "platform/core/core.h"
#include "platform/render/camera.h"

namespace gb {
namespace {

TEST(CameraRay, ThroughAScreenPointFromTheNearPlane) {
  EngineOptions o;
  o.screenWidth = 1280;
  o.screenHeight = 720;
  Engine engine(o);
  SceneObject& obj = engine.scene().createObject("Main Camera");
  obj.setTag("MainCamera");
  obj.transform().setPosition({3, 2, -10});
  obj.transform().setEulerAngles({10, 20, 0});
  auto* cam = obj.addComponent<Camera>();
  cam->fieldOfView = 50;
  cam->nearClip = 0.5f;
  // The screen centre looks straight ahead.
  Ray centre = cam->screenPointToRay({640, 360, 0});
  EXPECT_NEAR(glm::dot(centre.direction, obj.transform().forward()), 1.0f, 1e-5f);
  for (Vec2 px : {Vec2(0, 0), Vec2(10, 10), Vec2(710, 450), Vec2(1280, 720), Vec2(900, 20)}) {
    Ray r = cam->screenPointToRay({px.x, px.y, 5});  // z is ignored
    EXPECT_NEAR(glm::length(r.direction), 1.0f, 1e-5f);
    // It starts on the near plane and every point on it maps back to px.
    EXPECT_NEAR(glm::dot(r.origin - obj.transform().position(), obj.transform().forward()), 0.5f,
                1e-4f);
    for (float t : {0.0f, 3.0f, 40.0f}) {
      Vec3 s = cam->worldToScreenPoint(r.getPoint(t));
      EXPECT_NEAR(s.x, px.x, 0.01f) << t;
      EXPECT_NEAR(s.y, px.y, 0.01f) << t;
    }
  }
}

// The main camera is remembered between calls: every change that moves the
// answer is seen at once.
TEST(CameraRay, MainCameraFollowsTagsActivityAndDestruction) {
  Engine engine;
  Scene& scene = engine.scene();
  EXPECT_EQ(Camera::main(), nullptr);
  SceneObject& a = scene.createObject("A");
  auto* camA = a.addComponent<Camera>();
  EXPECT_EQ(Camera::main(), nullptr);  // untagged
  a.setTag("MainCamera");
  EXPECT_EQ(Camera::main(), camA);
  SceneObject& b = scene.createObject("B");
  b.setTag("MainCamera");
  auto* camB = b.addComponent<Camera>();
  EXPECT_EQ(Camera::main(), camA);  // the first tagged one
  a.setActive(false);
  EXPECT_EQ(Camera::main(), camB);
  a.setActive(true);
  camA->setEnabled(false);
  EXPECT_EQ(Camera::main(), camB);
  camA->setEnabled(true);
  a.setTag("Untagged");
  EXPECT_EQ(Camera::main(), camB);
  scene.destroyImmediate(&b);
  EXPECT_EQ(Camera::main(), nullptr);
  SceneObject& c = scene.createObject("C");
  c.setTag("MainCamera");
  auto* camC = c.addComponent<Camera>();
  EXPECT_EQ(Camera::main(), camC);
  {
    Engine other;  // another engine's scene has its own main camera
    EXPECT_EQ(Camera::main(), nullptr);
  }
}

}  // namespace
}  // namespace gb
