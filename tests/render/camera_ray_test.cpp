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

}  // namespace
}  // namespace gb
