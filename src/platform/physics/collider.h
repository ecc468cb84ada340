#pragma once
// Colliders: box, sphere, capsule, triangle mesh and the raycast wheel.
//
// A collider belongs to the nearest enabled Rigidbody on its object or an
// ancestor (attachedRigidbody); the colliders of one body form one compound.
// A collider without a body is static. Its layer is its object's layer, and
// the layer collision matrix of content/project.json decides which pairs
// meet. Fields written by code (sizes, centre, isTrigger, material) and
// transform or layer changes apply before the next step.
//
// [SECTION] Physics material
// [SECTION] Collider base
// [SECTION] Box, sphere, capsule, mesh
// [SECTION] Wheel
#include <limits>

#include "platform/core/mesh.h"
#include "platform/core/registry.h"
#include "platform/core/scene_object.h"

namespace gb {

class Rigidbody;
class PhysicsWorld;
namespace physics_detail {
struct ColliderRec;
struct WorldImpl;
}  // namespace physics_detail

// ---------------------------------------------------------------------------
// [SECTION] Physics material
// ---------------------------------------------------------------------------
// How the values of two touching colliders combine. When the two differ the
// higher one wins: Maximum over Multiply over Minimum over Average.
enum class PhysicMaterialCombine { Average = 0, Minimum = 1, Multiply = 2, Maximum = 3 };

struct PhysicMaterial {
  float dynamicFriction = 0.6f;  // while sliding
  float staticFriction = 0.6f;   // while (nearly) at rest on each other
  float bounciness = 0.0f;       // 0: no bounce, 1: no energy lost
  PhysicMaterialCombine frictionCombine = PhysicMaterialCombine::Average;
  PhysicMaterialCombine bounceCombine = PhysicMaterialCombine::Average;
  bool operator==(const PhysicMaterial&) const = default;

  static float combine(float a, PhysicMaterialCombine ma, float b, PhysicMaterialCombine mb);
};

// Content form: {"dynamicFriction": 0, "staticFriction": 0, "bounciness": 0,
// "frictionCombine": "Minimum", "bounceCombine": "Average"}; every key
// optional (defaults above), combine modes by name or number.
template <>
struct FieldIO<PhysicMaterial> {
  static void read(const Json& j, PhysicMaterial& out, LoadContext& ctx);
  static void copy(PhysicMaterial& d, const PhysicMaterial& s, const RefRemap&) { d = s; }
};

// ---------------------------------------------------------------------------
// [SECTION] Collider base
// ---------------------------------------------------------------------------
class Collider : public Component {
 public:
  ~Collider() override;

  // A trigger reports enter/stay/exit and never pushes anything.
  bool isTrigger = false;
  PhysicMaterial material;

  // The body this collider is part of, or nullptr (static collider). Read
  // from the hierarchy now, so it is right even before the next step.
  Rigidbody* attachedRigidbody() const;
  // World bounding box as of the last step (empty before the first one).
  Bounds bounds() const;
  PhysicsWorld& world() const;

  void onCreate() override;
  void onEnable() override;
  void onDisable() override;
  void onDestroy() override;

 protected:
  Collider() = default;

 private:
  friend class PhysicsWorld;
  friend struct physics_detail::WorldImpl;
  physics_detail::ColliderRec* rec_ = nullptr;
  PhysicsWorld* world_ = nullptr;
};

// ---------------------------------------------------------------------------
// [SECTION] Box, sphere, capsule, mesh
// ---------------------------------------------------------------------------
// Sizes are in the object's local space and scale with the transform.
class BoxCollider : public Collider {
 public:
  Vec3 center{0.0f};
  Vec3 size{1.0f};
};

class SphereCollider : public Collider {
 public:
  Vec3 center{0.0f};
  float radius = 0.5f;  // scaled by the largest axis of the object's scale
};

class CapsuleCollider : public Collider {
 public:
  Vec3 center{0.0f};
  float radius = 0.5f;
  float height = 2.0f;  // end to end, caps included
  int direction = 1;    // axis of the height: 0 x, 1 y, 2 z
};

// A triangle mesh. The shape is sharedMesh, or when that is null the mesh of a
// MeshProvider (the renderer's mesh filter) on the same object. A mesh whose
// pointer or version() changes is rebuilt before the next step, so code that
// edits a mesh in place calls markChanged() (the recalculate calls do).
// Static and kinematic meshes collide as exact triangles with smooth internal
// edges; on a moving (dynamic) body, or with convex set, the shape is the
// convex hull of the vertices. A mesh with no triangles, or with a bad index,
// gives no shape (the bad one is logged once with the object path).
class MeshCollider : public Collider {
 public:
  MeshPtr sharedMesh;
  bool convex = false;
  // The mesh the collider uses now (sharedMesh or the provider's).
  MeshPtr currentMesh() const;
};

// ---------------------------------------------------------------------------
// [SECTION] Wheel
// ---------------------------------------------------------------------------
struct JointSpring {
  float spring = 35000.0f;      // force per unit of compression
  float damper = 4500.0f;       // force per unit/s of compression speed
  float targetPosition = 0.5f;  // rest point: 0 fully extended, 1 fully compressed
  bool operator==(const JointSpring&) const = default;
};

// Grip as a function of slip: rises linearly to the extremum, falls to the
// asymptote, then stays flat. Values are multiples of the wheel's load.
struct WheelFrictionCurve {
  float extremumSlip = 0.4f;
  float extremumValue = 1.0f;
  float asymptoteSlip = 0.8f;
  float asymptoteValue = 0.5f;
  float stiffness = 1.0f;
  bool operator==(const WheelFrictionCurve&) const = default;
  // Grip coefficient for a slip (sign ignored), stiffness included.
  float evaluate(float slip) const;
};

template <>
struct FieldIO<JointSpring> {
  static void read(const Json& j, JointSpring& out, LoadContext& ctx);
  static void copy(JointSpring& d, const JointSpring& s, const RefRemap&) { d = s; }
};
template <>
struct FieldIO<WheelFrictionCurve> {
  static void read(const Json& j, WheelFrictionCurve& out, LoadContext& ctx);
  static void copy(WheelFrictionCurve& d, const WheelFrictionCurve& s, const RefRemap&) { d = s; }
};

struct WheelHit {
  Vec3 point{0.0f};        // where the tyre touches the ground (world)
  Vec3 normal{0.0f};       // ground normal there
  Vec3 forwardDir{0.0f};   // rolling direction along the ground
  Vec3 sidewaysDir{0.0f};  // to the wheel's right along the ground
  float force = 0;         // suspension force this step
  // (rim speed - ground speed along forwardDir) / max(|ground speed|, 1),
  // after this step's grip: positive when the wheel spins faster than it
  // rolls (driving), negative when it locks (braking).
  float forwardSlip = 0;
  // Sideways ground speed / max(|forward ground speed|, 1), after this
  // step's grip; positive when the contact slides to the right.
  float sidewaysSlip = 0;
  Ref<Collider> collider;
};

// A raycast wheel on a child of a car body: a ray from the wheel centre down
// the body's -up, suspensionDistance + radius long, against everything the
// wheel object's layer meets (never its own body and no trigger). The
// suspension pushes the body along the ground normal at the contact; tyre
// grip follows the friction curves, bounded so that it never reverses a
// sliding motion within one step. Motor and brake
// torque spin the wheel (inertia 0.5 * mass * radius^2). A wheel has no solid
// shape; isTrigger and material are not used.
class WheelCollider : public Collider {
 public:
  Vec3 center{0.0f};  // wheel centre at full extension, local space
  float radius = 0.5f;
  float suspensionDistance = 0.3f;
  float mass = 20.0f;
  float wheelDampingRate = 0.25f;      // torque per rad/s that slows a free wheel
  float forceAppPointDistance = 0.0f;  // suspension force applied this far above the contact
  JointSpring suspensionSpring;
  WheelFrictionCurve forwardFriction{0.4f, 1.0f, 0.8f, 0.5f, 1.0f};
  WheelFrictionCurve sidewaysFriction{0.2f, 1.0f, 0.5f, 0.75f, 1.0f};
  float motorTorque = 0;  // Nm-like units: force * distance
  float brakeTorque = 0;
  float steerAngle = 0;  // degrees about the body's up, positive turns right

  bool isGrounded() const;
  // The contact of the last step; false (and hit untouched) when airborne.
  bool getGroundHit(WheelHit& hit) const;
  float rpm() const;
  // World pose of the wheel's centre: suspension, steering and spin applied.
  void getWorldPose(Vec3& position, Quat& rotation) const;
  // Current compression from full extension, 0 .. suspensionDistance.
  float compression() const;

 private:
  friend struct physics_detail::WorldImpl;
  // Simulation state, written by the world each step.
  bool grounded_ = false;
  WheelHit hit_;
  float compression_ = 0;
  float angularVelocity_ = 0;  // rad/s about the axle
  float spinAngle_ = 0;        // degrees
};

}  // namespace gb
