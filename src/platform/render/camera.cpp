/*
 * Describes the view of the scene and converts between world points and screen pixels. The
 * projection and view matrices serve the way to the screen, while the way back is worked out
 * directly from the field of view and the transform, without inverting a matrix. The main camera
 * and the view matrix are cached against stamps, so repeated calls in a frame stay cheap.
 */
#include "platform/render/camera.h"

#include <glm/gtc/matrix_transform.hpp>

#include "platform/core/engine.h"
#include "platform/core/registry.h"
#include "platform/render/renderer.h"

namespace gb {

GB_COMPONENT(Camera, "Camera", [](Fields<Camera>& f) {
  f.add("fieldOfView", &Camera::fieldOfView);
  f.add("nearClip", &Camera::nearClip);
  f.add("farClip", &Camera::farClip);
  f.add("background", &Camera::background);
  f.add("depth", &Camera::depth);
  f.add("cullingMask", &Camera::cullingMask);
});

void Camera::onCreate() {
  engine().service<Renderer>();
}

Camera* Camera::main() {
  Engine* e = Engine::currentOrNull();
  if (!e) return nullptr;
  // Asked several times a frame; the answer changes only with what
  // lookupStamp() follows.
  thread_local struct {
    uint64_t engine = 0, stamp = 0;
    Camera* camera = nullptr;
  } cache;
  // The engine serial is compared as well, so a pointer found in one engine is not returned for
  // another. A null result is cached too.
  if (cache.engine == e->serial() && cache.stamp == lookupStamp()) return cache.camera;
  Camera* found = nullptr;
  for (SceneObject* o : e->scene().findWithTag("MainCamera"))
    if (auto* c = o->getComponent<Camera>(); c && c->isActiveAndEnabled()) {
      found = c;
      break;
    }
  cache = {e->serial(), lookupStamp(), found};
  return found;
}

Mat4 Camera::projection(float aspect) const {
  // Left-handed, depth 0..1 mapped to GL's -1..1.
  return glm::perspectiveLH_NO(fieldOfView * kDeg2Rad, aspect, nearClip, farClip);
}

Mat4 Camera::view() const {
  const Transform& t = transform();
  // Asked by every projection to the screen: built again only when the pose moved.
  uint64_t stamp = t.worldStamp();
  if (stamp != viewStamp_) {
    Vec3 eye = t.position();
    view_ = glm::lookAtLH(eye, eye + t.forward(), t.up());
    viewStamp_ = stamp;
  }
  return view_;
}

Vec3 Camera::worldToScreenPoint(const Vec3& world) const {
  Engine& e = engine();
  float w = static_cast<float>(e.screenWidth()), h = static_cast<float>(e.screenHeight());
  Mat4 v = view();
  Vec4 clip = projection(w / h) * v * Vec4(world, 1.0f);
  Vec3 viewPos = Vec3(v * Vec4(world, 1.0f));
  // With this projection clip.w equals the depth along the view, so zero means a point in the
  // camera's own plane, where the division fails. Behind the camera w is negative and x and y come
  // out mirrored; callers can tell by a negative z.
  if (std::abs(clip.w) < 1e-9f) return {0, 0, viewPos.z};
  Vec3 ndc = Vec3(clip) / clip.w;
  return {(ndc.x * 0.5f + 0.5f) * w, (ndc.y * 0.5f + 0.5f) * h, viewPos.z};
}

Vec3 Camera::screenToWorldPoint(const Vec3& screen) const {
  Engine& e = engine();
  float w = static_cast<float>(e.screenWidth()), h = static_cast<float>(e.screenHeight());
  // A point at distance screen.z along the view direction.
  float ndcX = screen.x / w * 2.0f - 1.0f, ndcY = screen.y / h * 2.0f - 1.0f;
  // Half the view height at distance 1. On an 800 x 600 screen with a 60 degree field, the point
  // (800, 300, 10) has ndc (1, 0), which gives local x = 0.577 * 1.333 * 10, about 7.7, and y = 0.
  float tanHalf = std::tan(fieldOfView * kDeg2Rad * 0.5f);
  Vec3 local(ndcX * tanHalf * (w / h) * screen.z, ndcY * tanHalf * screen.z, screen.z);
  const Transform& t = transform();
  return t.position() + t.rotation() * local;
}

Ray Camera::screenPointToRay(const Vec3& screen) const {
  Vec3 eye = transform().position();
  Vec3 onFar = screenToWorldPoint({screen.x, screen.y, 1.0f});
  Ray r;
  r.direction = glm::normalize(onFar - eye);
  // Starts where drawing starts: nothing closer than the near plane is seen.
  float alongView = glm::dot(r.direction, transform().forward());
  r.origin = eye + r.direction * (alongView > 1e-6f ? nearClip / alongView : 0.0f);
  return r;
}

}  // namespace gb
