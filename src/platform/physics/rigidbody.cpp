/*
 * Ties the Rigidbody component to the Bullet body that the physics world keeps for it. onCreate
 * looks up the world and has it make a body record. Calls that change motion then go through
 * liveBody, which may bring the world up to date first, while calls that read look at the record
 * directly and fall back to zero, false or the transform as long as no live body exists. Both
 * pointers are null before onCreate, so the methods test them first.
 */
#include "platform/physics/rigidbody.h"

#include "platform/core/engine.h"
#include "platform/core/registry.h"
#include "platform/physics/physics_internal.h"

namespace gb {
using namespace physics_detail;

namespace {
// The simulated body, made live first when it was added this frame, so that
// a velocity or impulse given right after adding a body is not lost.
btRigidBody* liveBody(const Rigidbody& rb, BodyRec* rec, PhysicsWorld* world) {
  if (!rec || !world) return nullptr;
  // An inactive or disabled component does not trigger the sync, so its caller gets null unless
  // the body was live already.
  if (!rec->live && rb.isActiveAndEnabled()) world->syncNow();
  return rec->live ? rec->body.get() : nullptr;
}

// World inertia times an angular acceleration (infinite axes give nothing).
btVector3 torqueFor(const btRigidBody& b, const btVector3& alpha) {
  btMatrix3x3 inv = b.getInvInertiaTensorWorld();
  if (btFabs(inv.determinant()) < btScalar(1e-12)) return btVector3(0, 0, 0);
  // Bullet multiplies a torque by the inverse inertia, so this undoes it beforehand: with an
  // inverse diagonal of (2, 2, 2), alpha (0, 3, 0) becomes the torque (0, 1.5, 0).
  return inv.inverse() * alpha;
}
}  // namespace

Rigidbody::Rigidbody() = default;
Rigidbody::~Rigidbody() {
  if (world_ && rec_) world_->impl_->removeBody(*this);
}

// A centerOfMass of exactly zero looks the same as one not given, so automaticCenterOfMass then
// keeps its value.
void Rigidbody::onCreate() {
  // A centre of mass given in content (or before adding) is meant as is.
  if (centerOfMass != Vec3(0.0f)) automaticCenterOfMass = false;
  world_ = &engine().service<PhysicsWorld>();
  rec_ = world_->impl_->addBody(*this);
}
void Rigidbody::onEnable() {
  if (world_) world_->impl_->structureDirty = true;
}
void Rigidbody::onDisable() {
  if (world_) world_->impl_->structureDirty = true;
}
void Rigidbody::onDestroy() {
  if (world_ && rec_) world_->impl_->removeBody(*this);
}

PhysicsWorld& Rigidbody::world() const {
  return world_ ? *world_ : engine().service<PhysicsWorld>();
}

Vec3 Rigidbody::velocity() const {
  return rec_ && rec_->live ? gv(rec_->body->getLinearVelocity()) : Vec3(0.0f);
}

void Rigidbody::setVelocity(const Vec3& v) {
  btRigidBody* b = liveBody(*this, rec_, world_);
  if (!b || isKinematic) return;
  // Frozen axes are multiplied by zero: with FreezePositionY set, (3, 5, 0) becomes (3, 0, 0).
  b->setLinearVelocity(bt(v) * linearFreedom(constraints));
  b->activate(true);
}

Vec3 Rigidbody::angularVelocity() const {
  return rec_ && rec_->live ? gv(rec_->body->getAngularVelocity()) : Vec3(0.0f);
}

void Rigidbody::setAngularVelocity(const Vec3& w) {
  btRigidBody* b = liveBody(*this, rec_, world_);
  if (!b || isKinematic) return;
  b->setAngularVelocity(bt(w) * angularFreedom(constraints));
  b->activate(true);
}

Vec3 Rigidbody::pointVelocity(const Vec3& p) const {
  if (!rec_ || !rec_->live) return Vec3(0.0f);
  const btRigidBody& b = *rec_->body;
  // Bullet wants the offset from the centre of mass in world axes. Turning at (0, 0, 2), a point
  // at offset (1, 0, 0) gains (0, 2, 0) on top of the linear velocity.
  return gv(b.getVelocityInLocalPoint(bt(p) - b.getCenterOfMassPosition()));
}

void Rigidbody::addForce(const Vec3& force, ForceMode mode) {
  addForceAtPosition(force, worldCenterOfMass(), mode);
}

void Rigidbody::addRelativeForce(const Vec3& localForce, ForceMode mode) {
  addForce(transform().rotation() * localForce, mode);
}

void Rigidbody::addForceAtPosition(const Vec3& force, const Vec3& worldPoint, ForceMode mode) {
  btRigidBody* b = liveBody(*this, rec_, world_);
  if (!b || isKinematic) return;
  // Bullet's applyForce and applyImpulse do not wake a sleeping body themselves.
  b->activate(true);
  btVector3 f = bt(force);
  btVector3 rel = bt(worldPoint) - b->getCenterOfMassPosition();
  // An inverse mass of zero is Bullet's infinite mass; m is then 0 instead of a division by zero.
  btScalar m = b->getInvMass() > 0 ? 1 / b->getInvMass() : 0;
  switch (mode) {
    case ForceMode::Force:
      b->applyForce(f, rel);
      break;
    case ForceMode::Acceleration:
      // The factor cancels Bullet's later division by mass: at mass 4, an acceleration of 3
      // becomes a force of 12.
      b->applyForce(f * m, rel);
      break;
    case ForceMode::Impulse:
      b->applyImpulse(f, rel);
      break;
    case ForceMode::VelocityChange:
      b->applyImpulse(f * m, rel);
      break;
  }
}

void Rigidbody::addTorque(const Vec3& torque, ForceMode mode) {
  btRigidBody* b = liveBody(*this, rec_, world_);
  if (!b || isKinematic) return;
  b->activate(true);
  btVector3 t = bt(torque);
  switch (mode) {
    case ForceMode::Force:
      b->applyTorque(t);
      break;
    case ForceMode::Acceleration:
      b->applyTorque(torqueFor(*b, t));
      break;
    case ForceMode::Impulse:
      b->applyTorqueImpulse(t);
      break;
    case ForceMode::VelocityChange:
      // setAngularVelocity does not apply the angular factor as the torque calls do, so it is
      // applied here to keep locked axes still.
      b->setAngularVelocity(b->getAngularVelocity() + t * b->getAngularFactor());
      break;
  }
}

Vec3 Rigidbody::position() const {
  if (!rec_ || !rec_->live) return transform().position();
  // Bullet places a body's origin at its centre of mass, so the object's origin has to come from
  // objectWorld.
  return gv(world_->impl_->objectWorld(*rec_).getOrigin());
}

Quat Rigidbody::rotation() const {
  if (!rec_ || !rec_->live) return transform().rotation();
  return gq(rec_->body->getWorldTransform().getRotation());
}

void Rigidbody::movePosition(const Vec3& p) {
  transform().setPosition(p);
}
void Rigidbody::moveRotation(const Quat& q) {
  transform().setRotation(q);
}

void Rigidbody::setCenterOfMass(const Vec3& local) {
  centerOfMass = local;
  automaticCenterOfMass = false;
}

void Rigidbody::resetCenterOfMass() {
  automaticCenterOfMass = true;
}

Vec3 Rigidbody::currentCenterOfMass() const {
  if (!rec_ || !rec_->live) return automaticCenterOfMass ? Vec3(0.0f) : centerOfMass;
  // appliedCom contains the object's scale, which is divided out again: 3 at scale 2 reads 1.5. An
  // axis of zero scale is returned undivided.
  Vec3 s = rec_->scale;
  Vec3 c = rec_->appliedCom;
  return Vec3(s.x != 0 ? c.x / s.x : c.x, s.y != 0 ? c.y / s.y : c.y, s.z != 0 ? c.z / s.z : c.z);
}

Vec3 Rigidbody::worldCenterOfMass() const {
  if (rec_ && rec_->live) return gv(rec_->body->getCenterOfMassPosition());
  return transform().transformPoint(centerOfMass);
}

bool Rigidbody::isSleeping() const {
  return rec_ && rec_->live && rec_->body->getActivationState() == ISLAND_SLEEPING;
}

void Rigidbody::sleep() {
  btRigidBody* b = liveBody(*this, rec_, world_);
  if (!b || isKinematic) return;
  // Velocities are cleared first, or the body would carry on with its old motion once woken.
  b->setLinearVelocity(btVector3(0, 0, 0));
  b->setAngularVelocity(btVector3(0, 0, 0));
  b->setActivationState(ISLAND_SLEEPING);
}

void Rigidbody::wakeUp() {
  btRigidBody* b = liveBody(*this, rec_, world_);
  // Unlike the calls that change motion, this one does not leave out kinematic bodies.
  if (b) b->activate(true);
}

// The strings are the names content uses, so renaming one cuts off content written with it.
GB_COMPONENT(Rigidbody, "Rigidbody", [](Fields<Rigidbody>& f) {
  f.add("mass", &Rigidbody::mass, 0.001, 1e6);  // none or below: a body moves as nothing weighs
  f.add("drag", &Rigidbody::drag, 0.0, 1e3);
  f.add("angularDrag", &Rigidbody::angularDrag, 0.0, 1e3);
  f.add("useGravity", &Rigidbody::useGravity);
  f.add("isKinematic", &Rigidbody::isKinematic);
  f.add("constraints", &Rigidbody::constraints);
  f.add("collisionDetection", &Rigidbody::collisionDetection);
  f.add("centerOfMass", &Rigidbody::centerOfMass);
  f.add("automaticCenterOfMass", &Rigidbody::automaticCenterOfMass);
  f.add("sleepThreshold", &Rigidbody::sleepThreshold, 0.0, 1e6);
  f.add("maxAngularVelocity", &Rigidbody::maxAngularVelocity, 0.0, 1e6);
});

}  // namespace gb
