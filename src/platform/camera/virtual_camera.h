#pragma once
// Virtual cameras and the brain that films through them.
//
// A VirtualCamera computes a pose every late update: its body puts the camera
// at the follow target's world position plus `followOffset` (world space);
// its aim turns the camera so that the look-at target appears at the screen
// point (screenX, screenY), fractions of the screen (0.5, 0.5 is the centre;
// screenY 0.3 holds the target lower on the screen). Without a follow target
// the camera stays where its own transform is; without a look-at target it
// keeps its own transform's rotation. Damping (seconds; 0 is rigid) lags the
// body and the aim behind their targets.
//
// The CameraBrain (on "Main Camera", beside its gb::Camera) shows the live
// virtual camera: the active and enabled one that was activated (enabled)
// last. When the live camera changes, the brain blends from the pose it was
// showing to the new camera over `defaultBlend` seconds with ease-in-out;
// a blend time of 0 cuts. Both run in the late-update phase, after
// onLateUpdate, so the targets have moved. The brain writes the main camera's
// world position and rotation and its Camera's fieldOfView. A virtual camera
// moves its own transform to its pose too, so it must not sit below the main
// camera or below its own targets.
//
// Content:
//   {"type": "VirtualCamera", "follow": {"ref": "..."}, "lookAt": {"ref": "..."},
//    "followOffset": [15, 10, 0], "screenY": 0.5, "fieldOfView": 40,
//    "targetHeight": 2.2, "minScreenHeight": 0.12, "minHorizontalFov": 58}
//   {"type": "CameraBrain", "defaultBlend": 1}
#include "platform/core/engine.h"
#include "platform/core/scene_object.h"

namespace gb {

struct CameraPose {
  Vec3 position{0.0f};
  Quat rotation{1, 0, 0, 0};
  float fieldOfView = 60.0f;
};

class VirtualCamera : public Component {
 public:
  Ref<SceneObject> follow;
  Ref<SceneObject> lookAt;
  Vec3 followOffset{0, 0, -10};
  float screenX = 0.5f;
  float screenY = 0.5f;
  float fieldOfView = 60.0f;  // vertical, degrees
  // A lens that keeps the look-at target readable: when `targetHeight`
  // world units at the target's distance would fill less than
  // `minScreenHeight` of the screen height, the field of view narrows until
  // they do (never wider than fieldOfView). 0 turns it off.
  float targetHeight = 0.0f;
  float minScreenHeight = 0.0f;
  // The narrowest view across, degrees: on a tall screen the vertical field
  // of view widens until the view across is at least this wide, so a
  // portrait phone sees as far along the course as a wide one. It wins over
  // the lens above. 0 turns it off.
  float minHorizontalFov = 0.0f;
  float followDamping = 0.0f;
  float aimDamping = 0.0f;

  void setFollow(Transform* t) { follow = t ? &t->sceneObject() : nullptr; }
  void setLookAt(Transform* t) { lookAt = t ? &t->sceneObject() : nullptr; }

  // Order of the last activation (higher = later); 0 while inactive.
  uint64_t activationOrder() const { return activation_; }
  // The pose of the latest update (the camera's own transform before any).
  const CameraPose& pose() const { return pose_; }
  // Advances the body and aim by dt seconds and returns the new pose.
  // `aspect` is the screen's width / height. Also moves this object's
  // transform to the pose.
  const CameraPose& updatePose(float dt, float aspect);
  // Forgets damping history: the next update lands on the targets at once.
  void snap() { hasPose_ = false; }

  void onEnable() override;
  void onDisable() override;

 private:
  uint64_t activation_ = 0;
  bool hasPose_ = false;
  CameraPose pose_;
};

class CameraBrain : public Component {
 public:
  float defaultBlend = 2.0f;  // seconds; 0 cuts

  // The camera being shown (or blended to), or nullptr.
  VirtualCamera* liveCamera() const { return live_.get(); }
  bool isBlending() const { return blendDuration_ > 0 && blendTime_ + 1e-5f < blendDuration_; }
  // The pose written at the latest update.
  const CameraPose& pose() const { return out_; }

  // Called by the late-update phase.
  void updateBrain(float dt);

  void onCreate() override;

 private:
  Ref<VirtualCamera> live_;
  bool hasOutput_ = false;
  CameraPose out_;
  CameraPose blendFrom_;
  float blendTime_ = 0;
  float blendDuration_ = 0;
};

// Runs every brain in the late-update phase (made by the first brain).
class CameraService : public Service {
 public:
  explicit CameraService(Engine& e);
  ~CameraService() override;
  uint64_t nextActivation() { return ++activations_; }

 private:
  void lateUpdate();
  Engine& engine_;
  int phase_ = 0;
  uint64_t activations_ = 0;
};

}  // namespace gb
