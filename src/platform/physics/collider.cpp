/*
 * Turns content values into collider settings and ties each collider to the physics world. The
 * readers for materials, springs and friction curves share one strict object parser, which rejects
 * unknown keys. A collider gets its world and its record in onCreate; later calls use that record
 * to report bounds, mark the world's structure dirty or remove the collider. The wheel methods
 * only read state that the world's step has written. The registrations at the end list the fields
 * content may set on each collider type.
 */
#include "platform/physics/collider.h"

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"
#include "platform/physics/physics_internal.h"

namespace gb {
using namespace physics_detail;

// ---------------------------------------------------------------------------
// Materials and curves
// ---------------------------------------------------------------------------
float PhysicMaterial::combine(float a, PhysicMaterialCombine ma, float b,
                              PhysicMaterialCombine mb) {
  // The enumerators' numeric order is the priority, so reordering them changes the physics. For
  // example 0.6 with Average against 0.2 with Minimum picks Minimum and gives 0.2, while two
  // Averages would give 0.4.
  switch (std::max(ma, mb)) {
    case PhysicMaterialCombine::Average:
      return (a + b) * 0.5f;
    case PhysicMaterialCombine::Minimum:
      return std::min(a, b);
    case PhysicMaterialCombine::Multiply:
      return a * b;
    case PhysicMaterialCombine::Maximum:
      return std::max(a, b);
  }
  // Reached only by a value outside the four enumerators, which readCombine refuses to produce.
  return (a + b) * 0.5f;
}

// With the default curve (0.4, 1.0, 0.8, 0.5, stiffness 1), slip -0.2 is on the rise and gives
// 0.5, slip 0.6 is halfway down the fall and gives 0.75, and slip 2 gives 0.5.
float WheelFrictionCurve::evaluate(float slip) const {
  float s = std::abs(slip);
  float v;
  if (s <= extremumSlip) {
    // With extremumSlip 0 only a slip of 0 gets here; the test avoids 0 / 0 and returns the peak.
    v = extremumSlip > 0 ? extremumValue * s / extremumSlip : extremumValue;
  } else if (s < asymptoteSlip) {
    // The divisor is positive, since s lies strictly between the two slips. A curve whose
    // asymptoteSlip is not above extremumSlip skips this branch and drops straight to the
    // asymptote.
    float t = (s - extremumSlip) / (asymptoteSlip - extremumSlip);
    v = extremumValue + (asymptoteValue - extremumValue) * t;
  } else {
    v = asymptoteValue;
  }
  return std::max(v, 0.0f) * stiffness;
}

namespace {
// Reads a JSON object into the float members of S through a table of key names and member
// pointers. Keys missing from the JSON leave `out` as the caller prepared it, so the caller
// chooses the defaults. `extra` is asked only about keys the table lacks and returns whether it
// accepted them.
template <class S>
void readObject(const Json& j, LoadContext& ctx, const char* what,
                std::initializer_list<std::pair<const char*, float S::*>> keys, S& out,
                const std::function<bool(const std::string&, const Json&)>& extra = {}) {
  if (!j.is_object())
    ctx.fail(std::string("expected an object of ") + what + " values, got " + jsonTypeName(j));
  // Each key extends this saved path, as in "material" to "material.bounciness", so a failure
  // happens while ctx.field names the exact key. It is put back after the loop for the caller's
  // next field.
  std::string base = ctx.field;
  for (auto it = j.begin(); it != j.end(); ++it) {
    ctx.field = base + "." + it.key();
    bool done = false;
    for (auto& [name, member] : keys)
      if (it.key() == name) {
        FieldIO<float>::read(it.value(), out.*member, ctx);
        done = true;
      }
    if (!done && extra) done = extra(it.key(), it.value());
    if (!done) ctx.fail(std::string("unknown key of ") + what);
  }
  ctx.field = base;
}

// Relies on ctx.fail not returning: nothing follows the last call, and an out-of-range number must
// not reach the cast.
PhysicMaterialCombine readCombine(const Json& j, LoadContext& ctx) {
  // Indexed by enumerator value, so the order must match PhysicMaterialCombine: "Multiply" is
  // index 2. Names match case-sensitively.
  static const char* names[] = {"Average", "Minimum", "Multiply", "Maximum"};
  if (j.is_number_integer()) {
    int v = j.get<int>();
    if (v < 0 || v > 3) ctx.fail("combine mode must be 0 to 3");
    return static_cast<PhysicMaterialCombine>(v);
  }
  if (j.is_string())
    for (int i = 0; i < 4; ++i)
      if (j.get<std::string>() == names[i]) return static_cast<PhysicMaterialCombine>(i);
  ctx.fail("combine mode must be \"Average\", \"Minimum\", \"Multiply\" or \"Maximum\"");
}
}  // namespace

void FieldIO<PhysicMaterial>::read(const Json& j, PhysicMaterial& out, LoadContext& ctx) {
  // Starts from the struct's defaults and not from `out`, so a key left out resets that value.
  // `out` is assigned only once the whole object has been read.
  PhysicMaterial m;
  readObject<PhysicMaterial>(j, ctx, "a physics material",
                             {{"dynamicFriction", &PhysicMaterial::dynamicFriction},
                              {"staticFriction", &PhysicMaterial::staticFriction},
                              {"bounciness", &PhysicMaterial::bounciness}},
                             m, [&](const std::string& k, const Json& v) {
                               if (k == "frictionCombine") {
                                 m.frictionCombine = readCombine(v, ctx);
                                 return true;
                               }
                               if (k == "bounceCombine") {
                                 m.bounceCombine = readCombine(v, ctx);
                                 return true;
                               }
                               // These two keys are accepted and ignored, so a material can carry
                               // notes; the spring and curve readers reject them.
                               return k == "comment" || k == "name";
                             });
  out = m;
}

void FieldIO<JointSpring>::read(const Json& j, JointSpring& out, LoadContext& ctx) {
  JointSpring s;
  readObject<JointSpring>(j, ctx, "a suspension spring",
                          {{"spring", &JointSpring::spring},
                           {"damper", &JointSpring::damper},
                           {"targetPosition", &JointSpring::targetPosition}},
                          s);
  out = s;
}

void FieldIO<WheelFrictionCurve>::read(const Json& j, WheelFrictionCurve& out, LoadContext& ctx) {
  // Starts from the current value because a wheel's two curves have different defaults.
  // {"stiffness": 2} on sidewaysFriction thus keeps its extremumSlip of 0.2 instead of taking the
  // struct's 0.4.
  WheelFrictionCurve c = out;
  readObject<WheelFrictionCurve>(j, ctx, "a friction curve",
                                 {{"extremumSlip", &WheelFrictionCurve::extremumSlip},
                                  {"extremumValue", &WheelFrictionCurve::extremumValue},
                                  {"asymptoteSlip", &WheelFrictionCurve::asymptoteSlip},
                                  {"asymptoteValue", &WheelFrictionCurve::asymptoteValue},
                                  {"stiffness", &WheelFrictionCurve::stiffness}},
                                 c);
  out = c;
}

// ---------------------------------------------------------------------------
// Collider
// ---------------------------------------------------------------------------
Collider::~Collider() {
  // The derived part is already destroyed here, so the removal must not depend on subclass fields.
  // A collider whose onCreate never ran has null pointers and nothing to remove.
  if (world_ && rec_) world_->impl_->removeCollider(*this);
}

void Collider::onCreate() {
  world_ = &engine().service<PhysicsWorld>();
  rec_ = world_->impl_->addCollider(*this);
}
void Collider::onEnable() {
  // Enabling and disabling only raise a flag; rec_ is kept, so a disabled collider stays
  // registered.
  if (world_) world_->impl_->structureDirty = true;
}
void Collider::onDisable() {
  if (world_) world_->impl_->structureDirty = true;
}
void Collider::onDestroy() {
  if (world_ && rec_) world_->impl_->removeCollider(*this);
}

PhysicsWorld& Collider::world() const {
  // Falls back to the engine's service for calls made before onCreate has cached the world.
  return world_ ? *world_ : engine().service<PhysicsWorld>();
}

Rigidbody* Collider::attachedRigidbody() const {
  if (!attached()) return nullptr;
  // Inactive or disabled bodies are passed over and the climb goes on, so a collider below a
  // disabled body can belong to an enabled one higher up.
  for (const Transform* t = &transform(); t; t = t->parent())
    for (Rigidbody* rb : t->sceneObject().getComponents<Rigidbody>())
      if (rb->isActiveAndEnabled()) return rb;
  return nullptr;
}

Bounds Collider::bounds() const {
  Bounds out;
  if (!rec_ || !rec_->live || !rec_->shape) return out;
  btTransform tr;
  // A shape is placed either by a collision object of its own or as a child of a body's compound.
  // The child transform is relative to the body, hence the product; with neither, the default
  // bounds are returned.
  if (rec_->object) {
    tr = rec_->object->getWorldTransform();
  } else if (rec_->body && rec_->childIndex >= 0 && rec_->body->body) {
    tr = rec_->body->body->getWorldTransform() *
         rec_->body->compound->getChildTransform(rec_->childIndex);
  } else {
    return out;
  }
  btVector3 mn, mx;
  rec_->shape->getAabb(tr, mn, mx);
  out.center = gv((mn + mx) * 0.5f);
  out.extents = gv((mx - mn) * 0.5f);
  return out;
}

MeshPtr MeshCollider::currentMesh() const {
  if (sharedMesh) return sharedMesh;
  if (!attached()) return nullptr;
  // A provider that has no mesh yet is skipped, and the first one that returns a mesh wins.
  for (auto& c : sceneObject().components())
    if (auto* p = dynamic_cast<const MeshProvider*>(c.get()))
      if (MeshPtr m = p->providedMesh()) return m;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Wheel
// ---------------------------------------------------------------------------
bool WheelCollider::isGrounded() const {
  return grounded_;
}

bool WheelCollider::getGroundHit(WheelHit& hit) const {
  if (!grounded_) return false;
  hit = hit_;
  return true;
}

float WheelCollider::rpm() const {
  // Radians per second to turns per minute, sign kept: 10 rad/s is about 95.5 rpm.
  return angularVelocity_ * 60.0f / (2.0f * kPi);
}

float WheelCollider::compression() const {
  return compression_;
}

void WheelCollider::getWorldPose(Vec3& position, Quat& rotation) const {
  const Transform& t = transform();
  Vec3 up = t.up();
  // With suspensionDistance 0.3 and compression 0.1 the wheel hangs 0.2 below the transformed
  // centre; at full compression it sits on it.
  position = t.transformPoint(center) - up * (suspensionDistance - compression_);
  // Applied right to left: spin about the axle, then steering, then the object's rotation.
  // Swapping the first two would leave the axle unsteered while the wheel spins.
  rotation =
      t.rotation() * angleAxis(steerAngle, Vec3(0, 1, 0)) * angleAxis(spinAngle_, Vec3(1, 0, 0));
}

// ---------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------
namespace {
// Larger shapes than any course are content faults (and Bullet's grid
// breaks down far sooner).
constexpr double kMaxSize = 1e5;

// Both members are declared in Collider, so &T::isTrigger would have the type of a Collider member
// pointer; the accessors take a T instead.
template <class T>
void colliderFields(Fields<T>& f) {
  f.template add<bool>("isTrigger", [](T& t) -> bool& { return t.isTrigger; });
  f.template add<PhysicMaterial>("material", [](T& t) -> PhysicMaterial& { return t.material; });
}
}  // namespace

GB_COMPONENT(BoxCollider, "BoxCollider", [](Fields<BoxCollider>& f) {
  colliderFields(f);
  f.add("center", &BoxCollider::center);
  f.add("size", &BoxCollider::size, 0.0, kMaxSize);
});

GB_COMPONENT(SphereCollider, "SphereCollider", [](Fields<SphereCollider>& f) {
  colliderFields(f);
  f.add("center", &SphereCollider::center);
  f.add("radius", &SphereCollider::radius, 0.0, kMaxSize);
});

GB_COMPONENT(CapsuleCollider, "CapsuleCollider", [](Fields<CapsuleCollider>& f) {
  colliderFields(f);
  f.add("center", &CapsuleCollider::center);
  f.add("radius", &CapsuleCollider::radius, 0.0, kMaxSize);
  f.add("height", &CapsuleCollider::height, 0.0, kMaxSize);
  f.add("direction", &CapsuleCollider::direction);
});

GB_COMPONENT(MeshCollider, "MeshCollider", [](Fields<MeshCollider>& f) {
  colliderFields(f);
  // sharedMesh is not a content field, so unless code sets it, currentMesh looks for a provider on
  // the object.
  f.add("convex", &MeshCollider::convex);
});

// Leaves out colliderFields, so isTrigger and material are not registered for wheels.
GB_COMPONENT(WheelCollider, "WheelCollider", [](Fields<WheelCollider>& f) {
  f.add("center", &WheelCollider::center);
  f.add("radius", &WheelCollider::radius, 0.0, kMaxSize);
  f.add("suspensionDistance", &WheelCollider::suspensionDistance);
  f.add("mass", &WheelCollider::mass);
  f.add("wheelDampingRate", &WheelCollider::wheelDampingRate);
  f.add("forceAppPointDistance", &WheelCollider::forceAppPointDistance);
  f.add("suspensionSpring", &WheelCollider::suspensionSpring);
  f.add("forwardFriction", &WheelCollider::forwardFriction);
  f.add("sidewaysFriction", &WheelCollider::sidewaysFriction);
  f.add("motorTorque", &WheelCollider::motorTorque);
  f.add("brakeTorque", &WheelCollider::brakeTorque);
  f.add("steerAngle", &WheelCollider::steerAngle);
});

}  // namespace gb
