#pragma once
// The camera component: what the renderer draws from. The camera brain
// (platform/camera) moves the main camera and sets its field of view.
// Left-handed view: the camera looks along its +z, with +x to screen right.
#include "platform/core/scene_object.h"

namespace gb {

// A half-line: origin + t * direction, t >= 0 (direction is unit length).
struct Ray {
  Vec3 origin{0.0f};
  Vec3 direction{0.0f, 0.0f, 1.0f};
  Vec3 getPoint(float t) const { return origin + direction * t; }
};

class Camera : public Component {
 public:
  float fieldOfView = 60.0f;  // vertical, degrees
  float nearClip = 0.3f;
  float farClip = 1000.0f;
  Color background{0.5f, 0.7f, 0.95f, 1.0f};
  int depth = 0;         // higher draws later
  int cullingMask = -1;  // bit n set: draws objects on layer n

  // Makes sure the renderer runs: a scene with a camera is drawn (or, headless,
  // culled for visibility) even before anything else of render exists.
  void onCreate() override;

  // The enabled camera of the object tagged "MainCamera", or nullptr.
  static Camera* main();

  // Projection of this camera for a screen of w x h pixels.
  Mat4 projection(float aspect) const;
  // World to camera space (left-handed: camera forward is +z).
  Mat4 view() const;
  // World point to screen pixels (origin lower-left; z = distance along view).
  Vec3 worldToScreenPoint(const Vec3& world) const;
  Vec3 screenToWorldPoint(const Vec3& screen) const;
  // The ray from the near plane through a screen point (pixels from the
  // lower-left corner; z is ignored), for picking what lies under a finger.
  Ray screenPointToRay(const Vec3& screen) const;

 private:
  // view() as of the transform's worldStamp() viewStamp_.
  mutable Mat4 view_{1.0f};
  mutable uint64_t viewStamp_ = 0;
};

}  // namespace gb
