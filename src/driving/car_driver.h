#pragma once
// The player's side of a MotorController car, and the wheels' looks.
//
// CarDriver reads the controls every fixed step and calls the controller's
// Move, then CapSpeed (Move alone never holds the top speed):
//   accelerate  a finger on the right half of the screen, up arrow, D, or
//               the right trigger of a game controller;
//   brake       a finger on the left half, down arrow, A, or the left trigger;
//   handbrake   the space bar (which then no longer acts as a finger).
// Fingers that went down on a button (restart) drive nothing. Braking is the
// driver's own: Move only cuts the motor, so the driver also puts brake
// torque on the wheels (all four for the foot brake, the rear pair for the
// handbrake), and parks a car left standing.
//
// WheelVisual puts its object where a wheel collider's tyre is: on its
// suspension, steered and spinning.
#include "platform/core/scene_object.h"
#include "platform/physics/collider.h"

namespace gb {

class MotorController;

struct DriveInput {
  float accel = 0;
  float footbrake = 0;
  float handbrake = 0;
};

class CarDriver : public Component {
 public:
  // Content fields.
  Ref<MotorController> controller;  // null: the one on this object
  float footBrakeTorque = 1500;     // per wheel at a full brake
  float handBrakeTorque = 4000;     // per rear wheel
  // Below this speed (m/s) with no throttle the car is parked: every wheel
  // gets the handbrake torque, so a car left alone does not creep away.
  float parkBelowSpeed = 0.5f;

  // Set by the scene: ignore the player and hold the car with both brakes
  // (after the finish).
  bool holdBrakes = false;
  // The input of the last fixed step.
  DriveInput last;

  // The controls as they are now.
  static DriveInput readInput(Engine& engine);

  void onCreate() override;
  void onDestroy() override;
  void onFixedUpdate() override;

 private:
  MotorController* motor();
  bool spaceWasFinger_ = true;
};

class WheelVisual : public Component {
 public:
  Ref<WheelCollider> wheel;  // null: the one on the parent object
  void onLateUpdate() override;
};

}  // namespace gb
