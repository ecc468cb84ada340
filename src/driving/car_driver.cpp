/*
 * Gathers fingers, keys and gamepad triggers into one DriveInput at each physics step and hands it
 * to the MotorController. Before that, CarDriver sets the wheels' brake torques itself, with an
 * automatic parking brake at low speed. WheelVisual is separate and copies a wheel collider's pose
 * to the visible wheel.
 */
#include "driving/car_driver.h"

#include <algorithm>

#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "platform/input/fingers.h"
#include "platform/input/gamepad.h"
#include "platform/ui/button.h"
#include "platform/ui/ui_system.h"
#include "vehicle/motor_controller.h"

namespace gb {

GB_COMPONENT(CarDriver, "CarDriver", [](Fields<CarDriver>& f) {
  f.add("controller", &CarDriver::controller);
  f.add("footBrakeTorque", &CarDriver::footBrakeTorque);
  f.add("handBrakeTorque", &CarDriver::handBrakeTorque);
  f.add("parkBelowSpeed", &CarDriver::parkBelowSpeed);
});

GB_COMPONENT(WheelVisual, "WheelVisual",
             [](Fields<WheelVisual>& f) { f.add("wheel", &WheelVisual::wheel); });

DriveInput CarDriver::readInput(Engine& engine) {
  DriveInput in;
  FingerService& fingers = FingerService::of(engine);
  UiSystem& ui = engine.service<UiSystem>();
  float half = engine.screenWidth() * 0.5f;
  for (const Finger& f : fingers.fingers()) {
    // Tested where the finger first landed, so a press begun on a button never drives, even after
    // sliding off. The side is judged by where the finger is now.
    SceneObject* hit = ui.raycast(f.startScreenPosition);
    if (hit && hit->getComponentInParent<Button>()) continue;
    if (f.screenPosition.x >= half)
      in.accel = 1;
    else
      in.footbrake = 1;
  }
  if (fingers.keyHeld(Key::Up) || fingers.keyHeld(Key::D)) in.accel = 1;
  if (fingers.keyHeld(Key::Down) || fingers.keyHeld(Key::A)) in.footbrake = 1;
  if (fingers.keyHeld(Key::Space)) in.handbrake = 1;
  Gamepads& pads = Gamepads::of(engine);
  // The stronger source wins: a trigger at 0.3 cannot weaken a held key's 1.
  in.accel = std::max(in.accel, pads.rightTrigger());
  in.footbrake = std::max(in.footbrake, pads.leftTrigger());
  return in;
}

void CarDriver::onCreate() {
  // The space bar is the handbrake here, not a finger in the screen centre.
  FingerService& fingers = FingerService::of(engine());
  // The setting belongs to the shared finger service, so the old value is kept and put back in
  // onDestroy.
  spaceWasFinger_ = fingers.spaceBarIsFinger;
  fingers.spaceBarIsFinger = false;
}

void CarDriver::onDestroy() {
  FingerService::of(engine()).spaceBarIsFinger = spaceWasFinger_;
}

MotorController* CarDriver::motor() {
  if (!controller) controller = sceneObject().getComponent<MotorController>();
  return controller.get();
}

void CarDriver::onFixedUpdate() {
  MotorController* m = motor();
  if (!m) {
    logError(sceneObject().path() + " (CarDriver): no MotorController to drive");
    setEnabled(false);
    return;
  }
  DriveInput in = holdBrakes ? DriveInput{0, 1, 1} : readInput(engine());
  last = in;
  if (m->canDrive()) {
    // Without throttle and below parkBelowSpeed the car counts as parked, and all four wheels get
    // the full handbrake torque.
    bool parked = in.accel <= 0 && glm::length(m->m_Rigidbody->velocity()) < parkBelowSpeed;
    for (int i = 0; i < 4; ++i) {
      float brake = in.footbrake * footBrakeTorque;
      // Otherwise the handbrake acts on wheels 2 and 3 only. The larger torque is used, not the
      // sum.
      if (i >= 2 || parked) brake = std::max(brake, (parked ? 1 : in.handbrake) * handBrakeTorque);
      m->m_WheelColliders[i]->brakeTorque = brake;
    }
  }
  m->Move(in.accel, in.footbrake, in.handbrake);
  m->CapSpeed();
}

void WheelVisual::onLateUpdate() {
  // The wheel is looked up on the parent once; if none is found, the component logs and switches
  // itself off instead of repeating the error each frame.
  if (!wheel) {
    Transform* p = transform().parent();
    if (p) wheel = p->sceneObject().getComponent<WheelCollider>();
    if (!wheel) {
      logError(sceneObject().path() + " (WheelVisual): no WheelCollider on its parent");
      setEnabled(false);
      return;
    }
  }
  Vec3 pos;
  Quat rot;
  wheel->getWorldPose(pos, rot);
  transform().setPositionAndRotation(pos, rot);
}

}  // namespace gb
