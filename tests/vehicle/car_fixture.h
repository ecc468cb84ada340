#pragma once
// A car built in code on real Bullet: a 1000 kg box body, four raycast
// wheels (0, 1 front at +z; 2, 3 rear) and a MotorController, on flat ground
// or on a ramp. Each frame of 0.02 s runs exactly one physics step.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/core.h"
#include "platform/physics/physics.h"
#include "vehicle/motor_controller.h"

namespace gb::testing {

constexpr float kStep = 0.02f;

class CarTest : public ::testing::Test {
 protected:
  Engine engine;
  SceneObject* car = nullptr;
  MotorController* motor = nullptr;
  std::vector<WheelCollider*> wheels;

  void steps(int n) {
    for (int i = 0; i < n; ++i) engine.frame(kStep);
  }
  SceneObject& object(const std::string& name, const Vec3& pos, const char* layer = "Default") {
    SceneObject& o = engine.scene().createObject(name);
    o.transform().setPosition(pos);
    o.setLayer(engine.project().layerIndex(layer));
    return o;
  }
  // A static slab whose top face passes through the origin, tilted up by
  // `degrees` towards +z (0: flat ground).
  SceneObject& ground(float degrees = 0) {
    SceneObject& g = object("Ground", {0, 0, 0}, "ground");
    g.transform().setEulerAngles({-degrees, 0, 0});
    auto* box = g.addComponent<BoxCollider>();
    box->size = {40, 1, 400};
    box->center = {0, -0.5f, 0};
    return g;
  }
  // The car resting (after settle()) with its origin on the ground at
  // distance `along` up the slope.
  void makeCar(float degrees = 0, float along = 0, bool withBody = true, int wheelCount = 4) {
    float a = glm::radians(degrees);
    car = &object("Car", {0, std::sin(a) * along + 0.05f, std::cos(a) * along}, "Player");
    car->transform().setEulerAngles({-degrees, 0, 0});
    car->addComponent<BoxCollider>()->size = {1.8f, 0.8f, 4.1f};
    car->getComponent<BoxCollider>()->center = {0, 0.7f, 0};
    if (withBody) {
      auto* rb = car->addComponent<Rigidbody>();
      rb->mass = 1000;
      rb->constraints = RigidbodyConstraints::FreezePositionX |
                        RigidbodyConstraints::FreezeRotationY |
                        RigidbodyConstraints::FreezeRotationZ;
    }
    const Vec3 at[] = {{-0.85f, 0.45f, 1.35f},
                       {0.85f, 0.45f, 1.35f},
                       {-0.85f, 0.45f, -1.3f},
                       {0.85f, 0.45f, -1.3f}};
    for (int i = 0; i < 4; ++i) {
      SceneObject& w = object("Wheel" + std::to_string(i), {0, 0, 0}, "Player");
      w.transform().setParent(&car->transform(), false);
      w.transform().setLocalPosition(at[i]);
      auto* wc = w.addComponent<WheelCollider>();
      wc->radius = 0.36f;
      wc->suspensionDistance = 0.3f;
      wheels.push_back(wc);
    }
    motor = car->addComponent<MotorController>();
    for (int i = 0; i < wheelCount; ++i) motor->m_WheelColliders[i] = wheels[i];
  }
  // Lets the car drop onto its suspension with the wheels free.
  void settle(int n = 60) { steps(n); }
  Rigidbody& body() { return *car->getComponent<Rigidbody>(); }
  float motorTorque(int i) const { return wheels[i]->motorTorque; }
};

}  // namespace gb::testing
