/*
 * Gives one body its own gravity by adding, each fixed step, the gap between the wanted and the
 * world gravity as an acceleration. A racer's ProcessForce calls SetGravity, which creates the
 * controller on first use and stores that gap; onFixedUpdate then applies it to the Rigidbody that
 * onStart found.
 */
#include "skater/gravity_controller.h"

#include "platform/core/engine.h"
#include "platform/core/registry.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigidbody.h"

namespace gb {

namespace {
// Being squared, this means 1e-5 in length.
constexpr float kSame = 1e-10f;  // squared distance under which two gravities are equal

float length2(const Vec3& v) {
  return glm::dot(v, v);
}

Vec3 worldGravity(Engine& e) {
  return e.service<PhysicsWorld>().gravity();
}
}  // namespace

GravityController::GravityController() {
  if (Engine* e = Engine::currentOrNull()) _newGravity = worldGravity(*e);
}

void GravityController::Set(const Vec3& val) {
  if (length2(val - _newGravity) < kSame) return;
  _newGravity = val;
  // With world gravity at -10 and a multiplier of 3.5, val is -35 and the gap -25; at multiplier 1
  // the gap is zero and onFixedUpdate adds no force.
  _compensate = val - worldGravity(engine());
}

void GravityController::onStart() {
  _rig = sceneObject().getComponent<Rigidbody>();
}

void GravityController::onFixedUpdate() {
  Rigidbody* rig = _rig.get();
  if (!rig || rig->isKinematic || rig->isSleeping()) return;
  if (length2(_compensate) >= kSame) rig->addForce(_compensate, ForceMode::Acceleration);
}

void GravityControlHelper::SetGravity(SceneObject& obj, const Vec3& val) {
  GravityController* g = obj.getComponent<GravityController>();
  if (!g) g = obj.addComponent<GravityController>();
  g->Set(val);
}

Vec3 GravityControlHelper::GetGravity(const SceneObject& obj) {
  if (const GravityController* g = obj.getComponent<GravityController>()) return g->_newGravity;
  return worldGravity(obj.engine());
}

GB_COMPONENT(GravityController, "GravityController", [](Fields<GravityController>& f) {
  f.add("_newGravity", &GravityController::_newGravity);
  f.add("_compensate", &GravityController::_compensate);
  f.add("_rig", &GravityController::_rig);
});

}  // namespace gb
