/*
 * Films each late update through the virtual camera that was enabled last. CameraService calls
 * updateBrain on the brains it finds; the brain has the chosen camera work out a pose from its
 * targets, then copies or blends that pose onto its own transform and Camera. The brain updates
 * only the chosen camera, so one that waits its turn keeps its old pose_, and its damping goes on
 * from there when it is chosen again.
 */
#include "platform/camera/virtual_camera.h"

#include <algorithm>
#include <cmath>

#include "platform/core/registry.h"
#include "platform/core/scene.h"
#include "platform/render/camera.h"

namespace gb {

GB_COMPONENT(VirtualCamera, "VirtualCamera", [](Fields<VirtualCamera>& f) {
  f.add("follow", &VirtualCamera::follow);
  f.add("lookAt", &VirtualCamera::lookAt);
  f.add("followOffset", &VirtualCamera::followOffset);
  f.add("screenX", &VirtualCamera::screenX);
  f.add("screenY", &VirtualCamera::screenY);
  f.add("fieldOfView", &VirtualCamera::fieldOfView);
  f.add("targetHeight", &VirtualCamera::targetHeight);
  f.add("minScreenHeight", &VirtualCamera::minScreenHeight);
  f.add("minHorizontalFov", &VirtualCamera::minHorizontalFov);
  f.add("followDamping", &VirtualCamera::followDamping);
  f.add("aimDamping", &VirtualCamera::aimDamping);
});

GB_COMPONENT(CameraBrain, "CameraBrain",
             [](Fields<CameraBrain>& f) { f.add("defaultBlend", &CameraBrain::defaultBlend); });

namespace {

// Fraction of the remaining gap closed in dt with a damping of `seconds`:
// about 99 % of a step change is made up after `seconds`.
float dampFactor(float dt, float seconds) {
  if (seconds <= 0) return 1.0f;
  // The exponential keeps this independent of the frame rate: for a still target, two steps of dt
  // / 2 close as much of the gap as one of dt. With seconds = 1, a frame of 1/60 s closes about 7
  // %.
  return 1.0f - std::exp(-4.6f * dt / seconds);
}

// The shortest rotation taking unit vector a onto unit vector b.
Quat fromTo(const Vec3& a, const Vec3& b) {
  float d = glm::dot(a, b);
  // Nearly equal vectors have a cross product too short to normalize, so there is no turn to make.
  if (d > 0.999999f) return Quat(1, 0, 0, 0);
  Vec3 axis = glm::cross(a, b);
  // X is perpendicular here because the one caller passes +Z as b.
  if (glm::length(axis) < 1e-6f) axis = Vec3(1, 0, 0);  // opposite: any perpendicular
  return glm::angleAxis(std::acos(std::clamp(d, -1.0f, 1.0f)), glm::normalize(axis));
}

float smoothStep(float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

}  // namespace

// ---------------------------------------------------------------------------
// VirtualCamera
// ---------------------------------------------------------------------------
void VirtualCamera::onEnable() {
  // Activations count from 1, which leaves 0 to mean inactive. The snap keeps a re-enabled camera
  // from gliding in from its old pose.
  activation_ = engine().service<CameraService>().nextActivation();
  snap();
}

void VirtualCamera::onDisable() {
  activation_ = 0;
}

const CameraPose& VirtualCamera::updatePose(float dt, float aspect) {
  Transform& self = transform();
  CameraPose want;
  want.fieldOfView = std::clamp(fieldOfView, 1.0f, 179.0f);

  SceneObject* f = follow.get();
  want.position = f ? f->transform().position() + followOffset : self.position();
  // The lens and the aim below work from this damped position, not from the place the body is
  // heading for.
  Vec3 pos = hasPose_ ? glm::mix(pose_.position, want.position, dampFactor(dt, followDamping))
                      : want.position;

  SceneObject* l = lookAt.get();
  if (l && targetHeight > 0 && minScreenHeight > 0) {
    float d = glm::length(l->transform().position() - pos);
    if (d > 1e-3f) {
      // The angle at which targetHeight fills exactly minScreenHeight of the view at distance d.
      // With 2.2, 0.12 and d = 30 it is about 34 degrees, so a view of 40 narrows to 34; at d = 20
      // it is about 49 and 40 stays.
      float cap = 2.0f * std::atan(targetHeight / (2.0f * d * minScreenHeight)) * kRad2Deg;
      want.fieldOfView = std::clamp(std::min(want.fieldOfView, cap), 1.0f, 179.0f);
    }
  }
  // Comes after the cap, so that its max can undo that min. With 58 degrees across and an aspect
  // of 0.5, the vertical view widens to about 96.
  if (minHorizontalFov > 0 && aspect > 0) {
    float across = std::tan(std::clamp(minHorizontalFov, 1.0f, 179.0f) * kDeg2Rad * 0.5f);
    float upright = 2.0f * std::atan(across / aspect) * kRad2Deg;
    want.fieldOfView = std::clamp(std::max(want.fieldOfView, upright), 1.0f, 179.0f);
  }
  Quat rot = self.rotation();
  if (l) {
    Vec3 dir = l->transform().position() - pos;
    if (glm::length(dir) > 1e-5f) {
      Quat base = lookRotation(dir, Vec3(0, 1, 0));
      // Where the target should sit, as a direction in camera space; turning
      // the camera by the arc from that direction to straight ahead puts the
      // target there.
      float tanHalf = std::tan(want.fieldOfView * kDeg2Rad * 0.5f);
      // Screen fractions become -1..1 and are scaled by the half extents of the final field of
      // view, so the lens must be settled first. A screenY of 0.3 gives -0.4, below the centre
      // line. The clamp lets the target sit somewhat off screen.
      Vec3 local(std::clamp(2.0f * screenX - 1.0f, -1.5f, 1.5f) * tanHalf * aspect,
                 std::clamp(2.0f * screenY - 1.0f, -1.5f, 1.5f) * tanHalf, 1.0f);
      Quat offset = fromTo(glm::normalize(local), Vec3(0, 0, 1));
      Quat target = glm::normalize(base * offset);
      rot = hasPose_ ? slerpShortest(pose_.rotation, target, dampFactor(dt, aimDamping)) : target;
    } else if (hasPose_) {
      // The target is at the camera itself and gives no direction: hold the last aim.
      rot = pose_.rotation;
    }
  }

  pose_.position = pos;
  pose_.rotation = rot;
  pose_.fieldOfView = want.fieldOfView;
  hasPose_ = true;
  // Without a follow or look-at target the next update reads these values back, so the camera
  // holds still.
  self.setPosition(pos);
  self.setRotation(rot);
  return pose_;
}

// ---------------------------------------------------------------------------
// CameraBrain
// ---------------------------------------------------------------------------
void CameraBrain::onCreate() {
  // Asked for only so that the service exists: its constructor registers the phase that calls
  // updateBrain.
  engine().service<CameraService>();
}

void CameraBrain::updateBrain(float dt) {
  Engine& e = engine();
  float aspect = e.screenHeight() > 0
                     ? static_cast<float>(e.screenWidth()) / static_cast<float>(e.screenHeight())
                     : 1.0f;
  VirtualCamera* best = nullptr;
  for (VirtualCamera* v : e.scene().findObjectsOfType<VirtualCamera>())
    if (!best || v->activationOrder() > best->activationOrder()) best = v;
  if (!best) return;  // nothing to film through: the camera stays where it is

  const CameraPose& livePose = best->updatePose(dt, aspect);
  if (best != live_.get()) {
    live_ = best;
    // Starting from the pose on show, even halfway through another blend, avoids a jump. The first
    // camera has no such pose and cuts.
    if (hasOutput_ && defaultBlend > 0) {
      blendFrom_ = out_;
      blendTime_ = 0;
      blendDuration_ = defaultBlend;
    } else {
      blendDuration_ = 0;
    }
  }

  if (isBlending()) {
    blendTime_ += dt;
    // Frame times summed in float fall a hair short of a whole second.
    float w = blendTime_ + 1e-5f >= blendDuration_ ? 1.0f : smoothStep(blendTime_ / blendDuration_);
    // livePose is fresh each frame, so the blend ends on a moving camera without a step.
    out_.position = glm::mix(blendFrom_.position, livePose.position, w);
    out_.rotation = slerpShortest(blendFrom_.rotation, livePose.rotation, w);
    out_.fieldOfView = blendFrom_.fieldOfView + (livePose.fieldOfView - blendFrom_.fieldOfView) * w;
  } else {
    out_ = livePose;
  }
  hasOutput_ = true;

  transform().setPosition(out_.position);
  transform().setRotation(out_.rotation);
  if (auto* cam = sceneObject().getComponent<Camera>()) cam->fieldOfView = out_.fieldOfView;
}

// ---------------------------------------------------------------------------
// CameraService
// ---------------------------------------------------------------------------
CameraService::CameraService(Engine& e) : engine_(e) {
  phase_ = engine_.addPhase(Phase::LateUpdate, [this] { lateUpdate(); });
}

// The phase callback holds this, so it must not outlive the service.
CameraService::~CameraService() {
  engine_.removePhase(phase_);
}

void CameraService::lateUpdate() {
  // Scaled time: at a time scale of 0, blends and damping stand still.
  float dt = engine_.time().deltaTime;
  for (CameraBrain* b : engine_.scene().findObjectsOfType<CameraBrain>())
    engine_.invoke(*b, "camera brain update", [&] { b->updateBrain(dt); });
}

}  // namespace gb
