#pragma once
// The physics world: an engine service (engine.service<PhysicsWorld>()) over
// one Bullet dynamics world, stepped once per fixed step in Phase::FixedStep,
// after every onFixedUpdate.
//
// One step:
//   1 colliders and bodies added, removed or changed since the last step are
//     applied; a transform written by code teleports its body (velocity kept);
//     kinematic bodies follow their transforms; world gravity is applied to
//     bodies with useGravity;
//   2 wheel colliders cast their rays and apply suspension and tyre forces;
//   3 one Bullet step of the fixed step length (no substeps, no accumulator);
//   4 bodies write their poses to their transforms;
//   5 contact and trigger callbacks: enter, stay, exit, per pair of colliders,
//     through Engine::invoke (one throwing handler never stops the others).
//
// Callbacks go to every component of the collider's object and, when the
// collider belongs to a body on another object, of the body's object.
// Contacts need a dynamic body on one side (dynamic-dynamic, dynamic-static,
// dynamic-kinematic); trigger events need a body (dynamic or kinematic) on
// one side. Stay runs every step while the pair touches, except while every
// body of the pair sleeps. A pair ends with an exit when it stops touching or
// when one of its colliders is disabled or its object deactivated; a pair
// whose collider is destroyed ends without callbacks.
//
// Within one step all enters go first, then stays, then exits. Contact
// points are Bullet's of this step, found where the bodies stood when it
// began. A body with continuous collision detection that crosses a trigger
// within one step gets its enter in that step and its exit in the next.
//
// Contact normals point from the other collider towards the receiver; the
// contact point is on the other collider's surface.
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"

namespace gb {

namespace physics_detail {
struct WorldImpl;
}

struct ContactPoint {
  Vec3 point{0.0f};      // world, on the other collider's surface
  Vec3 normal{0.0f};     // unit, from the other collider towards this one
  float separation = 0;  // negative while penetrating
  Ref<Collider> thisCollider;
  Ref<Collider> otherCollider;
};

// What a component learns about a contact: everything is about the other side.
struct Collision {
  Ref<Collider> collider;        // the other collider
  Ref<Rigidbody> rigidbody;      // its body, or null for a static collider
  Ref<SceneObject> sceneObject;  // its body's object, else its own object
  // This side's velocity minus the other side's, at the first contact point.
  Vec3 relativeVelocity{0.0f};
  // Sum of the solver's normal impulses of the step (along contacts' normals).
  Vec3 impulse{0.0f};
  // Deepest first. Empty in exit callbacks.
  std::vector<ContactPoint> contacts;

  int contactCount() const { return static_cast<int>(contacts.size()); }
  // Throws std::out_of_range.
  const ContactPoint& getContact(int index) const { return contacts.at(index); }
  // The other side's transform; throws MissingObjectError when it is gone.
  Transform& transform() const { return sceneObject->transform(); }
};

struct RaycastHit {
  Vec3 point{0.0f};
  Vec3 normal{0.0f};  // surface normal, facing the ray
  float distance = 0;
  int triangleIndex = -1;  // mesh colliders only
  Ref<Collider> collider;
  Ref<Rigidbody> rigidbody;  // the collider's body, or null

  // The hit collider's object; throws MissingObjectError when it is gone.
  SceneObject& sceneObject() const { return collider->sceneObject(); }
  Transform& transform() const { return collider->transform(); }
};

enum class QueryTriggerInteraction { UseGlobal = 0, Ignore = 1, Collide = 2 };

class PhysicsWorld : public Service {
 public:
  explicit PhysicsWorld(Engine& engine);
  ~PhysicsWorld() override;

  Engine& engine() const { return *engine_; }

  // World gravity; starts as content/project.json's.
  Vec3 gravity() const;
  void setGravity(const Vec3& g);

  // --- Layers -------------------------------------------------------------
  static constexpr uint32_t kAllLayers = 0xffffffffu;
  static constexpr int kIgnoreRaycastLayer = 2;
  // Every layer but "Ignore Raycast": the default of every query.
  static constexpr uint32_t kDefaultRaycastLayers = ~(1u << kIgnoreRaycastLayer);
  // Mask of the named layers (engine.project().mask); an unknown name is
  // logged as a warning once and left out.
  uint32_t mask(const std::vector<std::string>& layerNames) const;
  uint32_t maskAllBut(const std::vector<std::string>& layerNames) const;

  // --- Queries ------------------------------------------------------------
  static constexpr float kInfinity = std::numeric_limits<float>::infinity();
  // Whether queries with UseGlobal hit triggers.
  bool queriesHitTriggers = true;

  // The closest hit along origin + t * direction, 0 <= t <= maxDistance
  // (direction need not be unit; infinity means unlimited). Layer mask bits
  // are layer indices. A ray that starts inside a box, sphere, capsule or
  // convex collider does not hit that collider (it sees what lies beyond);
  // triangle meshes are hit on their front faces only (clockwise seen from
  // outside, as drawn), so a ray from inside a solid band does not see its
  // underside. Wheel colliders are never hit.
  // False (hit untouched) when nothing is hit or direction is zero.
  // Rays see bodies where the last step left them, and colliders added or
  // enabled since (a static collider moved by code is seen after the next
  // step).
  bool raycast(const Vec3& origin, const Vec3& direction, RaycastHit& hit,
               float maxDistance = kInfinity, uint32_t layerMask = kDefaultRaycastLayers,
               QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal) const;
  bool raycast(const Vec3& origin, const Vec3& direction, float maxDistance = kInfinity,
               uint32_t layerMask = kDefaultRaycastLayers,
               QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal) const;
  // Every hit, nearest first (one per collider).
  std::vector<RaycastHit> raycastAll(
      const Vec3& origin, const Vec3& direction, float maxDistance = kInfinity,
      uint32_t layerMask = kDefaultRaycastLayers,
      QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal) const;

  // --- Stepping -----------------------------------------------------------
  // One full step of dt seconds (the FixedStep phase calls it with the fixed
  // step). Tests and benchmarks may call it directly.
  void step(float dt);
  // Applies pending additions, removals and changes now, without stepping
  // (queries see colliders added this frame).
  void syncNow();
  // Builds the triangle shape (tree and edge table) of this mesh collider's
  // mesh now, when it has neither a prebuilt file nor a shape: the collider
  // takes it at its next sync, exactly as it would have built it then. A
  // scene that loads a large mesh calls it as it loads, so that its first
  // step is not one long frame.
  void prepareMeshShape(const MeshCollider& collider);
  // Steps so far.
  int64_t stepCount() const { return steps_; }

  // Tuning. Sizes are world units.
  float bounceThreshold = 1.0f;        // slower impacts never bounce
  float defaultContactOffset = 0.01f;  // pairs closer than this count as touching

  // Counts for tests and diagnostics.
  int bodyCount() const;
  int colliderCount() const;
  int touchingPairCount() const;
  // Triangle-mesh shapes built from scratch; a mesh raced again reuses the
  // shape (tree and edge table) of its last collider instead.
  int meshShapesBuilt() const;

 private:
  friend class Rigidbody;
  friend class Collider;
  Engine* engine_;
  int phaseHandle_ = 0;
  int64_t steps_ = 0;
  std::unique_ptr<physics_detail::WorldImpl> impl_;
};

}  // namespace gb
