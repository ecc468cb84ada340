#pragma once
// The rigid body component. One per object; the colliders on its object and on
// its children (down to the next object with a body of its own) form its shape.
//
// Fields are plain members, loaded from content under the same names. Code may
// write them at any time; the world applies the new values before its next
// step. Velocities, forces and sleep act on the simulated body at once.
#include "platform/core/scene_object.h"

namespace gb {

class PhysicsWorld;
namespace physics_detail {
struct BodyRec;
struct WorldImpl;
}  // namespace physics_detail

enum class ForceMode {
  Force = 0,           // mass * distance / time^2, over this step
  Acceleration = 1,    // distance / time^2, over this step, whatever the mass
  Impulse = 2,         // mass * distance / time, at once
  VelocityChange = 3,  // distance / time, at once, whatever the mass
};

// Bits of Rigidbody::constraints, in any combination.
namespace RigidbodyConstraints {
constexpr int None = 0;
constexpr int FreezePositionX = 2;
constexpr int FreezePositionY = 4;
constexpr int FreezePositionZ = 8;
constexpr int FreezeRotationX = 16;
constexpr int FreezeRotationY = 32;
constexpr int FreezeRotationZ = 64;
constexpr int FreezePosition = 14;
constexpr int FreezeRotation = 112;
constexpr int FreezeAll = 126;
}  // namespace RigidbodyConstraints

enum class CollisionDetectionMode {
  Discrete = 0,
  // Any of the three continuous modes sweeps the body when it moves more than
  // a fraction of its size in one step, against solid colliders and triggers.
  Continuous = 1,
  ContinuousDynamic = 2,
  ContinuousSpeculative = 3,
};

class Rigidbody : public Component {
 public:
  Rigidbody();
  ~Rigidbody() override;

  // --- Content fields ---------------------------------------------------
  float mass = 1;
  // Linear drag: each step the velocity is divided by (1 + drag * step).
  float drag = 0;
  float angularDrag = 0.05f;
  // Off: the body feels no world gravity (forces still act).
  bool useGravity = true;
  // Moved only by its transform; pushes dynamic bodies, is never pushed.
  bool isKinematic = false;
  // RigidbodyConstraints bits. Frozen position axes keep their exact value
  // (also against velocities set by code); frozen rotation axes never turn.
  // Rotations written to the transform by code still apply.
  int constraints = RigidbodyConstraints::None;
  CollisionDetectionMode collisionDetection = CollisionDetectionMode::Continuous;
  // A chosen centre of mass in the object's local space. While
  // automaticCenterOfMass is true the colliders' volume-weighted centre is
  // used instead; giving centerOfMass in content, writing it, or
  // setCenterOfMass makes it the chosen one. currentCenterOfMass() reads
  // the one in use.
  Vec3 centerOfMass{0.0f};
  bool automaticCenterOfMass = true;
  // Speed (units/s, and rad/s for turning) under which a body may fall asleep
  // after resting about a second.
  float sleepThreshold = 0.05f;
  float maxAngularVelocity = 50.0f;  // rad/s

  // --- Motion -----------------------------------------------------------
  // World velocity of the centre of mass (units/s).
  Vec3 velocity() const;
  // Frozen position axes are zeroed. Wakes the body.
  void setVelocity(const Vec3& v);
  // World angular velocity, radians per second.
  Vec3 angularVelocity() const;
  void setAngularVelocity(const Vec3& w);
  // Velocity of a world point moving with the body.
  Vec3 pointVelocity(const Vec3& worldPoint) const;

  // Force and Acceleration act over the next step (cleared after it); Impulse
  // and VelocityChange change the velocity at once. All wake the body and
  // respect the constraint bits. Ignored on kinematic bodies.
  void addForce(const Vec3& force, ForceMode mode = ForceMode::Force);
  void addRelativeForce(const Vec3& localForce, ForceMode mode = ForceMode::Force);
  void addTorque(const Vec3& torque, ForceMode mode = ForceMode::Force);
  void addForceAtPosition(const Vec3& force, const Vec3& worldPoint,
                          ForceMode mode = ForceMode::Force);

  // Pose of the object origin as the simulation has it (equal to the
  // transform's world pose after each step).
  Vec3 position() const;
  Quat rotation() const;
  // Moves the body (teleport for dynamic bodies; for kinematic ones the move
  // gives the body the velocity that pushes what it meets). Same as writing
  // the transform.
  void movePosition(const Vec3& p);
  void moveRotation(const Quat& q);

  void setCenterOfMass(const Vec3& local);
  void resetCenterOfMass();          // back to automatic
  Vec3 currentCenterOfMass() const;  // local, as of the last step
  Vec3 worldCenterOfMass() const;

  // --- Sleep ------------------------------------------------------------
  bool isSleeping() const;
  void sleep();
  void wakeUp();

  // The world this body lives in.
  PhysicsWorld& world() const;

  void onCreate() override;
  void onEnable() override;
  void onDisable() override;
  void onDestroy() override;

 private:
  friend class PhysicsWorld;
  friend struct physics_detail::WorldImpl;
  physics_detail::BodyRec* rec_ = nullptr;
  PhysicsWorld* world_ = nullptr;
};

}  // namespace gb
