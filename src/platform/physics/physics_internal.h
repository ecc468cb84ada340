#pragma once
// Private to the physics module: the records the world keeps per body and per
// collider, and the Bullet objects behind them. Nothing outside
// src/platform/physics includes this (it pulls in Bullet).
#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <array>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/physics/physics_world.h"

namespace gb::physics_detail {

struct BodyRec;
struct ColliderRec;
struct WorldImpl;

inline btVector3 bt(const Vec3& v) {
  return {v.x, v.y, v.z};
}
inline btQuaternion bt(const Quat& q) {
  return {q.x, q.y, q.z, q.w};
}
inline Vec3 gv(const btVector3& v) {
  return {v.x(), v.y(), v.z()};
}
inline Quat gq(const btQuaternion& q) {
  return Quat(q.w(), q.x(), q.y(), q.z());
}

// Rigidbody::constraints as Bullet's linear and angular factors: 1 on the
// axes left free, 0 on the frozen ones.
inline btVector3 linearFreedom(int c) {
  using namespace RigidbodyConstraints;
  return btVector3((c & FreezePositionX) ? 0 : 1, (c & FreezePositionY) ? 0 : 1,
                   (c & FreezePositionZ) ? 0 : 1);
}
inline btVector3 angularFreedom(int c) {
  using namespace RigidbodyConstraints;
  return btVector3((c & FreezeRotationX) ? 0 : 1, (c & FreezeRotationY) ? 0 : 1,
                   (c & FreezeRotationZ) ? 0 : 1);
}

enum class Motion { Static, Dynamic, Kinematic };
enum class ShapeKind { Box, Sphere, Capsule, Mesh, Wheel };

// The user pointer of every Bullet collision object we create. Decides which
// pairs meet (broadphase filter and near callback use the same rule).
struct ObjInfo {
  WorldImpl* world = nullptr;
  ColliderRec* collider = nullptr;  // static or trigger object: its collider
  BodyRec* body = nullptr;          // compound of a body, or trigger of a body
  Motion motion = Motion::Static;
  bool trigger = false;
  uint32_t layerBits = 0;    // layers of the colliders in this object
  uint32_t collideMask = 0;  // layers those colliders meet
};

// What a collider's shape was built from; a change rebuilds it.
struct ShapeKey {
  ShapeKind kind = ShapeKind::Box;
  Vec3 center{0.0f};
  Vec3 size{0.0f};
  float radius = 0, height = 0;
  int direction = 1;
  Vec3 scale{1.0f};
  const Mesh* mesh = nullptr;
  uint64_t meshVersion = 0;
  bool convex = false;  // mesh built as a hull
  bool operator==(const ShapeKey&) const = default;
};

struct MeshData {
  std::vector<float> vertices;
  std::vector<int> indices;
  std::unique_ptr<btTriangleIndexVertexArray> array;
  std::unique_ptr<btTriangleInfoMap> edgeInfo;
  std::unique_ptr<btOptimizedBvh> tree;  // the shape's tree (built or loaded)
};

struct ColliderRec {
  Collider* collider = nullptr;
  ShapeKind kind = ShapeKind::Box;
  int slot = 0;  // index in WorldImpl::colliders; stamped into contact points

  // Structure as applied in the Bullet world.
  bool live = false;        // enabled, active, and has a shape (or is a wheel)
  BodyRec* body = nullptr;  // attached body, when live
  bool trigger = false;
  int layer = 0;
  ShapeKey key;
  std::unique_ptr<btCollisionShape> shape;
  std::unique_ptr<MeshData> mesh;
  bool badMeshLogged = false;
  // Own collision object: static colliders and triggers (also those of a body).
  std::unique_ptr<btCollisionObject> object;
  bool awaitingBroadphase = false;  // a static one of a large batch (WorldImpl::sync)
  ObjInfo info;
  int childIndex = -1;  // in the body's compound, for solid colliders of a body
  // Pose relative to the body's object (unscaled frame), or world pose when
  // static.
  Vec3 pos{0.0f};
  Quat rot{1, 0, 0, 0};
  btTransform shapeOffset = btTransform::getIdentity();  // centre offset
  uint32_t chainVersion = 0;
  std::vector<const Transform*> chain;  // this object up to the root
  uint32_t bodiesVersion = 0;
  // A static collider as of its last full sync: lookupStamp() and its
  // transform's worldStamp() then. While both hold, only its fields can
  // have changed.
  uint64_t quietLookups = 0;
  uint64_t quietPose = 0;
};

struct BodyRec {
  Rigidbody* rb = nullptr;
  bool live = false;  // in the Bullet world
  std::unique_ptr<btCompoundShape> compound;
  std::unique_ptr<btRigidBody> body;
  ObjInfo info;
  std::vector<ColliderRec*> solids;    // compound children, in child order
  std::vector<ColliderRec*> triggers;  // own objects that follow the body
  std::vector<ColliderRec*> wheels;
  bool shapeDirty = true;

  // Applied values, to notice field writes.
  float mass = -1, drag = -1, angularDrag = -1, dampingStep = -1;
  bool kinematic = false;
  int constraints = -1;
  float sleepThreshold = -1;
  Vec3 appliedCom{0.0f};  // local, scaled frame
  bool appliedAutomatic = true;
  Vec3 seenCom{0.0f};  // Rigidbody::centerOfMass as last seen
  Vec3 scale{1.0f};
  int layer = -1;
  // The transform pose we last wrote or read, to notice code writes.
  Vec3 syncedPos{0.0f};
  Quat syncedRot{1, 0, 0, 0};
  // Centre-of-mass position at the start of the step (CCD sweep, freezes).
  btVector3 stepStart{0, 0, 0};
  btTransform stepStartPose = btTransform::getIdentity();
  // Continuous sweeps: a sphere of this radius at this point of the body
  // (centre-of-mass frame).
  float sweepRadius = 0.05f;
  btVector3 sweepOffset{0, 0, 0};
};

// A pair of colliders that touch (or overlap, for triggers).
struct PairKey {
  ObjectId a, b;  // a.index < b.index (or equal index, lower generation)
  bool operator==(const PairKey&) const = default;
};
struct PairKeyHash {
  size_t operator()(const PairKey& k) const {
    uint64_t x = (static_cast<uint64_t>(k.a.index) << 32) ^ k.a.generation;
    uint64_t y = (static_cast<uint64_t>(k.b.index) << 32) ^ k.b.generation;
    return std::hash<uint64_t>()(x * 0x9E3779B97F4A7C15ull ^ y);
  }
};

struct RawContact {
  Vec3 pointOnA{0.0f}, pointOnB{0.0f};
  Vec3 normalTowardsA{0.0f};
  float separation = 0;
};

struct PairState {
  Ref<Collider> a, b;
  Ref<Rigidbody> bodyA, bodyB;  // their bodies as of this step
  bool trigger = false;
  int64_t firstStep = -1;  // step it began
  int64_t seenStep = -1;   // last step it touched
  // Gathered this step.
  std::vector<RawContact> contacts;
  Vec3 impulse{0.0f};           // towards a
  Vec3 relativeVelocity{0.0f};  // a minus b
  bool sleeping = false;
  bool swappedThisPoint = false;  // scratch while gathering
};

struct WorldImpl {
  explicit WorldImpl(PhysicsWorld& owner);
  ~WorldImpl();

  PhysicsWorld& owner;
  Engine& engine;

  std::unique_ptr<btDefaultCollisionConfiguration> config;
  // Our narrow-phase algorithms, registered with the dispatcher.
  std::vector<std::unique_ptr<btCollisionAlgorithmCreateFunc>> nearPhase;
  std::unique_ptr<btCollisionDispatcher> dispatcher;
  std::unique_ptr<btDbvtBroadphase> broadphase;
  std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
  std::unique_ptr<btDiscreteDynamicsWorld> world;
  std::unique_ptr<btOverlapFilterCallback> filter;

  Vec3 gravity{0, -9.81f, 0};
  std::array<uint32_t, Project::kLayers> matrix{};

  // Records. Removed ones leave a null slot (reused later).
  std::vector<std::unique_ptr<ColliderRec>> colliders;
  std::vector<int> freeSlots;
  std::vector<std::unique_ptr<BodyRec>> bodies;
  bool structureDirty = true;
  uint32_t bodiesVersion = 1;
  // The body records by the object their Rigidbody sits on, made again when
  // bodiesVersion moves: a collider finds its nearest body without asking
  // every object up its chain for its components (a drawn bar's object holds
  // a box collider per segment, so that asking grew with the square of them).
  std::unordered_map<const SceneObject*, std::vector<BodyRec*>> bodiesByObject;
  uint32_t bodiesByObjectVersion = 0;
  // The first enabled, live body on `o` (in component order), or null.
  BodyRec* bodyOn(const SceneObject& o);

  // Triangle-mesh shapes whose collider went away, kept for a collider that
  // asks for exactly the same triangles (the same road raced again):
  // building a road's tree and edge table is much of a level's entry. The
  // newest few only, so memory stays flat over a session.
  struct SpareMesh {
    std::unique_ptr<MeshData> data;
    std::unique_ptr<btCollisionShape> shape;
  };
  static constexpr size_t kSpareMeshes = 2;
  std::deque<SpareMesh> spareMeshes;
  int meshShapesBuilt = 0;
  // Moves r's shape into the spares when it is a solid triangle mesh; else
  // just drops it.
  void releaseShape(ColliderRec& r);
  // A spare built from exactly data's vertices and indices, taken out of the
  // spares (with its data moved into `data`), or null.
  std::unique_ptr<btCollisionShape> takeSpareMesh(std::unique_ptr<MeshData>& data);

  // Bullet's broadphase tree takes its leaves in the order they come, so a
  // row of static boxes added along a line (a drawn bar's thousand) makes it
  // a chain that every later insertion and removal walks. Past the first
  // kStaticsInOrder of one sync (more than any course has), static colliders
  // wait and enter at the end of the sync in an order spread over the row.
  static constexpr int kStaticsInOrder = 64;
  int staticsThisSync = 0;
  std::vector<ColliderRec*> staticsWaiting;
  void addStaticToWorld(ColliderRec& r);
  void addWaitingStatics();

  std::unordered_map<PairKey, PairState, PairKeyHash> pairs;
  int touching = 0;
  float lastDt = 0.02f;
  // Triggers a fast body swept through in this step: (its collider, trigger).
  std::vector<std::pair<ColliderRec*, ColliderRec*>> crossed;

  // Records.
  ColliderRec* addCollider(Collider& c);
  void removeCollider(Collider& c);
  BodyRec* addBody(Rigidbody& rb);
  void removeBody(Rigidbody& rb);

  // Step parts (physics_world.cpp).
  void sync(float dt);
  void syncMatrix();
  void syncCollider(ColliderRec& r);
  void syncColliderFully(ColliderRec& r);
  void syncBody(BodyRec& b, float dt);
  void rebuildCompound(BodyRec& b);
  void detachCollider(ColliderRec& r);
  void attachCollider(ColliderRec& r);
  void placeTrigger(ColliderRec& r);
  void addBodyToWorld(BodyRec& b);
  void removeBodyFromWorld(BodyRec& b);
  void writeBack();
  void continuous(float dt);
  void gatherPairs(int64_t step);
  void deliver(int64_t step);
  void simulateWheels(float dt);

  // Shapes (shapes.cpp). Null when the collider has no usable shape.
  std::unique_ptr<btCollisionShape> buildShape(ColliderRec& r, const ShapeKey& key);
  ShapeKey shapeKey(const ColliderRec& r, bool onDynamicBody) const;

  // Poses.
  // Pose of a collider's object relative to its body's object (unscaled).
  void relativePose(const ColliderRec& r, const Transform& bodyT, Vec3& pos, Quat& rot) const;
  btTransform bodyObjectToCom(const BodyRec& b) const;  // object frame -> COM frame
  btTransform objectWorld(const BodyRec& b) const;      // object origin frame, world

  bool canMeet(const ObjInfo& a, const ObjInfo& b) const;
  uint32_t collideMaskOf(int layer) const { return matrix[layer & 31]; }

  ColliderRec* colliderOf(const btCollisionObject* o, int partId, int index, bool stamped) const;
};

// Meshes keep a thin margin: enough for stable triangle contacts, small enough
// that a body rests visibly on the surface.
inline constexpr float kMeshMargin = 0.01f;

// The shape of a solid triangle mesh over data's arrays (set up by the
// caller), with its tree in data.tree and its internal-edge table in
// data.edgeInfo, each exactly as Bullet's own builders make them
// (mesh_shape.cpp).
std::unique_ptr<btBvhTriangleMeshShape> triangleMeshShape(MeshData& data);
// The shape over data's arrays with a tree and edge table already made
// (built or loaded) and the box they were made in; data keeps both.
std::unique_ptr<btBvhTriangleMeshShape> assembleMeshShape(MeshData& data,
                                                          std::unique_ptr<btOptimizedBvh> tree,
                                                          std::unique_ptr<btTriangleInfoMap> edges,
                                                          const btVector3& lo, const btVector3& hi);
// Registers the shortcuts of near_phase.cpp; the returned functions must
// outlive the dispatcher's use of them.
std::vector<std::unique_ptr<btCollisionAlgorithmCreateFunc>> installNearPhase(
    btCollisionDispatcher& dispatcher, btCollisionConfiguration& config);

// A mesh's arrays as its collider uses them: vertices scaled, indices as
// they are (checked by the caller); data.array over them.
void fillMeshData(MeshData& data, const Mesh& mesh, const Vec3& scale);
// A triangle mesh shape's tree and edge table as bytes (mesh_bake.h), and
// the shape over data's arrays from such bytes: nullptr, with `problem` set,
// when they were made for other triangles, by another format or are damaged.
// serializeTriangleMesh writes an existing shape over `data`'s arrays.
std::string bakeTriangleMesh(MeshData& data);
std::string serializeTriangleMesh(btBvhTriangleMeshShape& shape, const MeshData& data);
std::unique_ptr<btBvhTriangleMeshShape> loadTriangleMesh(MeshData& data, const std::string& bytes,
                                                         std::string& problem);

// A ray against the world; `ignore` skips one body's shapes (wheels).
bool castRay(const WorldImpl& w, const Vec3& origin, const Vec3& direction, float maxDistance,
             uint32_t mask, bool hitTriggers, const BodyRec* ignore, bool all,
             std::vector<RaycastHit>& out);

// The contact-added callback and its helpers (contacts.cpp).
void installGlobalCallbacks();
// Marks points that went through our contact-added callback (collider slots
// in m_partId0/1).
constexpr int kStampedFlag = 1 << 20;

}  // namespace gb::physics_detail
