// The physics world service.
//
// [SECTION] Pair rule and Bullet filters
// [SECTION] Records
// [SECTION] Sync: fields, hierarchy and transforms into Bullet
// [SECTION] After the step: poses, continuous sweeps
// [SECTION] Contacts and triggers
// [SECTION] Queries
// [SECTION] Service
#include <algorithm>
#include <cmath>
#include <set>

#include "platform/core/log.h"
#include "platform/physics/physics_internal.h"

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

namespace gb {
namespace physics_detail {

// ---------------------------------------------------------------------------
// [SECTION] Pair rule and Bullet filters
// ---------------------------------------------------------------------------
bool WorldImpl::canMeet(const ObjInfo& a, const ObjInfo& b) const {
  if (a.body && a.body == b.body) return false;  // a body's trigger and its own shape
  // A trigger pair needs only one side that can move, while a solid pair needs a dynamic side. A
  // kinematic body over a static trigger therefore meets it, but the same body against a static
  // wall, or against another kinematic body, does not.
  if (a.trigger || b.trigger) {
    if (a.motion == Motion::Static && b.motion == Motion::Static) return false;
  } else if (a.motion != Motion::Dynamic && b.motion != Motion::Dynamic) {
    return false;
  }
  // Both directions must agree. For a body's compound the two fields are unions over its solid
  // children, so this answers for the body as a whole and not per child; a compound without
  // children has zeros in both and meets nothing.
  return (a.layerBits & b.collideMask) != 0 && (b.layerBits & a.collideMask) != 0;
}

namespace {
// The cast holds only while each user pointer set on a collision object is an ObjInfo. An object
// without one gives null, which callers must test.
const ObjInfo* infoOf(const btCollisionObject* o) {
  return static_cast<const ObjInfo*>(o->getUserPointer());
}

// Asked when the broadphase is about to store a pair. A changed mask therefore also needs a
// refreshed proxy, as syncMatrix and rebuildCompound do, before refused pairs are considered
// again.
struct PairFilter : btOverlapFilterCallback {
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    const ObjInfo* a = infoOf(static_cast<btCollisionObject*>(p0->m_clientObject));
    const ObjInfo* b = infoOf(static_cast<btCollisionObject*>(p1->m_clientObject));
    if (!a || !b) return false;
    return a->world->canMeet(*a, *b);
  }
};

// The same rule again per step, so that a layer, kinematic or trigger change
// takes effect on pairs the broadphase already holds.
void nearCallback(btBroadphasePair& pair, btCollisionDispatcher& d, const btDispatcherInfo& info) {
  const ObjInfo* a = infoOf(static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject));
  const ObjInfo* b = infoOf(static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject));
  if (!a || !b || !a->world->canMeet(*a, *b)) {
    // Skipping the narrow phase alone would leave the previous step's points in the manifolds,
    // where the solver and gatherPairs would still find them. The pair itself stays, so contact
    // can resume once the rule allows it.
    if (pair.m_algorithm) {
      btManifoldArray manifolds;
      pair.m_algorithm->getAllContactManifolds(manifolds);
      for (int i = 0; i < manifolds.size(); ++i) manifolds[i]->clearManifold();
    }
    return;
  }
  btCollisionDispatcher::defaultNearCallback(pair, d, info);
}

btTransform poseOf(const Vec3& p, const Quat& q) {
  return btTransform(bt(q), bt(p));
}

// Bullet damping per second that divides the velocity by (1 + drag * dt) per
// step: (1 - d)^dt = 1 / (1 + drag * dt).
float dampingFor(float drag, float dt) {
  // Bullet scales the velocity by (1 - d)^dt in a step. With drag 1 and dt 0.02, 1.02^-50 is about
  // 0.372, so d is about 0.628, and 0.372^0.02 gives back 1 / 1.02. The early return also keeps dt
  // = 0 out of the division.
  if (drag <= 0 || dt <= 0) return 0;
  return std::clamp(1.0f - std::pow(1.0f + drag * dt, -1.0f / dt), 0.0f, 1.0f);
}
}  // namespace

WorldImpl::WorldImpl(PhysicsWorld& o) : owner(o), engine(o.engine()) {
  installGlobalCallbacks();
  config = std::make_unique<btDefaultCollisionConfiguration>();
  // Each Bullet part keeps raw pointers to the ones it is given, so they are made in order of
  // dependence: the configuration, the dispatcher, then the world. installNearPhase needs the
  // first two, since it reads Bullet's own capsule-box algorithm from the configuration and
  // registers the replacement with the dispatcher.
  dispatcher = std::make_unique<btCollisionDispatcher>(config.get());
  dispatcher->setNearCallback(&nearCallback);
  nearPhase = installNearPhase(*dispatcher, *config);
  broadphase = std::make_unique<btDbvtBroadphase>();
  solver = std::make_unique<btSequentialImpulseConstraintSolver>();
  world = std::make_unique<btDiscreteDynamicsWorld>(dispatcher.get(), broadphase.get(),
                                                    solver.get(), config.get());
  filter = std::make_unique<PairFilter>();
  world->getPairCache()->setOverlapFilterCallback(filter.get());
  // Static objects move only when code moves them; we update those by hand.
  world->setForceUpdateAllAabbs(false);
  // Our own sweeps handle fast bodies (Bullet's apply to convex bodies only,
  // and ours are compounds).
  world->getDispatchInfo().m_useContinuous = false;
  world->setGravity(btVector3(0, 0, 0));  // per body, see syncBody
  // Both are copies. setGravity replaces this one without touching the project, and syncMatrix
  // compares the matrix copy with the project's to notice an edit.
  gravity = engine.project().gravity;
  matrix = engine.project().collides;
}

// Members are destroyed in reverse order of declaration, and the records owning the bodies,
// objects and shapes are declared after the world. Left to that order, they would go first and the
// world would be torn down holding dangling pointers.
WorldImpl::~WorldImpl() {
  // The Bullet world lets go of every proxy while the objects still exist.
  world.reset();
}

// ---------------------------------------------------------------------------
// [SECTION] Records
// ---------------------------------------------------------------------------
ColliderRec* WorldImpl::addCollider(Collider& c) {
  auto rec = std::make_unique<ColliderRec>();
  rec->collider = &c;
  // The kind is settled once, here, by the collider's dynamic type. Whatever is none of the four
  // tested types becomes a wheel, so a new collider class needs its own branch.
  if (dynamic_cast<BoxCollider*>(&c))
    rec->kind = ShapeKind::Box;
  else if (dynamic_cast<SphereCollider*>(&c))
    rec->kind = ShapeKind::Sphere;
  else if (dynamic_cast<CapsuleCollider*>(&c))
    rec->kind = ShapeKind::Capsule;
  else if (dynamic_cast<MeshCollider*>(&c))
    rec->kind = ShapeKind::Mesh;
  else
    rec->kind = ShapeKind::Wheel;
  rec->info.world = this;
  rec->info.collider = rec.get();
  ColliderRec* raw = rec.get();
  // A slot number must not change while its record lives, because contact points carry it and
  // colliderOf uses it as an index. Holes are therefore refilled and never closed up. The record
  // sits behind a unique_ptr, so pointers to it also survive growth of the vector.
  if (!freeSlots.empty()) {
    raw->slot = freeSlots.back();
    freeSlots.pop_back();
    colliders[raw->slot] = std::move(rec);
  } else {
    raw->slot = static_cast<int>(colliders.size());
    colliders.push_back(std::move(rec));
  }
  structureDirty = true;
  return raw;
}

void WorldImpl::removeCollider(Collider& c) {
  ColliderRec* r = c.rec_;
  if (!r) return;
  // Detaching comes first: the collision object or the compound still points at the shape, which
  // releaseShape may destroy. Clearing rec_ at the end makes a second call do nothing.
  detachCollider(*r);
  releaseShape(*r);
  int slot = r->slot;
  colliders[slot].reset();
  freeSlots.push_back(slot);
  c.rec_ = nullptr;
  structureDirty = true;
}

BodyRec* WorldImpl::addBody(Rigidbody& rb) {
  auto rec = std::make_unique<BodyRec>();
  rec->rb = &rb;
  rec->info.world = this;
  BodyRec* raw = rec.get();
  raw->info.body = raw;
  bodies.push_back(std::move(rec));
  structureDirty = true;
  // A new version makes each collider search its parents again for a body. This record is not live
  // yet, so it can be found only after syncBody has put it in the world, which raises the version
  // once more.
  ++bodiesVersion;
  return raw;
}

void WorldImpl::removeBody(Rigidbody& rb) {
  BodyRec* b = rb.rec_;
  if (!b) return;
  // Taking the body out of the world also detaches its colliders, so none keeps a pointer to the
  // record erased below. They are left not live, and the next sync attaches them afresh, to a body
  // further up or as static colliders.
  if (b->live) removeBodyFromWorld(*b);
  rb.rec_ = nullptr;
  bodies.erase(std::remove_if(bodies.begin(), bodies.end(),
                              [b](const std::unique_ptr<BodyRec>& p) { return p.get() == b; }),
               bodies.end());
  structureDirty = true;
  ++bodiesVersion;
}

void WorldImpl::detachCollider(ColliderRec& r) {
  if (r.awaitingBroadphase) {
    staticsWaiting.erase(std::remove(staticsWaiting.begin(), staticsWaiting.end(), &r),
                         staticsWaiting.end());
    r.awaitingBroadphase = false;
    r.object.reset();
  }
  if (r.object) {
    // Bodies asleep on a static shape that goes (or is rebuilt, say a drawn
    // bar replaced) would otherwise hang in the air until something else
    // touched them.
    if (!r.body && r.object->getCollisionShape()) {
      btVector3 mn, mx;
      r.object->getCollisionShape()->getAabb(r.object->getWorldTransform(), mn, mx);
      const btVector3 slack(0.05f, 0.05f, 0.05f);
      mn -= slack;
      mx += slack;
      for (auto& b : bodies) {
        if (!b->live || b->kinematic || b->body->isActive()) continue;
        btVector3 bmn, bmx;
        b->body->getAabb(bmn, bmx);
        if (TestAabbAgainstAabb2(mn, mx, bmn, bmx)) b->body->activate(true);
      }
    }
    world->removeCollisionObject(r.object.get());
    r.object.reset();
  }
  if (BodyRec* b = r.body) {
    auto drop = [&r](std::vector<ColliderRec*>& v) {
      v.erase(std::remove(v.begin(), v.end(), &r), v.end());
    };
    if (r.childIndex >= 0) {
      // Child indices of the others are stale until the rebuild before the
      // next step; contacts carry collider slots, not child indices.
      b->compound->removeChildShape(r.shape.get());
      if (b->live && b->body->getBroadphaseHandle())
        broadphase->getOverlappingPairCache()->cleanProxyFromPairs(b->body->getBroadphaseHandle(),
                                                                   dispatcher.get());
      b->shapeDirty = true;
    }
    drop(b->solids);
    drop(b->triggers);
    drop(b->wheels);
  }
  r.body = nullptr;
  r.childIndex = -1;
  r.live = false;
}

// ---------------------------------------------------------------------------
// [SECTION] Sync: fields, hierarchy and transforms into Bullet
// ---------------------------------------------------------------------------
void WorldImpl::syncMatrix() {
  const auto& m = engine.project().collides;
  if (m == matrix) return;
  matrix = m;
  for (auto& b : bodies)
    if (b->live) b->shapeDirty = true;  // recomputes its masks
  for (auto& c : colliders)
    if (c && c->object) {
      c->info.collideMask = collideMaskOf(c->layer);
      // Refreshing gives the object a new broadphase proxy, so its pairs go through the filter
      // again and those refused under the old matrix get another chance. Bodies get the same
      // treatment in rebuildCompound, through the dirty flag set above.
      world->refreshBroadphaseProxy(c->object.get());
    }
}

// Bullet places a body by its centre of mass, the engine by its object's origin. The two frames
// differ by a shift only, never by a turn. With appliedCom (0, 1, 0) and an unrotated object at
// the origin, Bullet's transform is at (0, 1, 0) and objectWorld takes the shift off again.
btTransform WorldImpl::bodyObjectToCom(const BodyRec& b) const {
  return btTransform(btQuaternion::getIdentity(), bt(b.appliedCom));
}

btTransform WorldImpl::objectWorld(const BodyRec& b) const {
  return b.body->getWorldTransform() * bodyObjectToCom(b).inverse();
}

void WorldImpl::relativePose(const ColliderRec& r, const Transform& bodyT, Vec3& pos,
                             Quat& rot) const {
  // Composed from local poses up to the body's object so that the result does
  // not wobble with the body's world pose. The body object's own scale
  // stretches the offsets (the Bullet body frame has no scale).
  pos = Vec3(0.0f);
  rot = Quat(1, 0, 0, 0);
  // Each pass carries the offset one parent further up. A collider at local (1, 0, 0) under a
  // parent at (0, 1, 0) with scale 2 gives (1, 0, 0), then (0, 1, 0) + 2 * (1, 0, 0) = (2, 1, 0).
  // On the body's own object the loop does not run, leaving a zero offset and no rotation.
  for (const Transform* t = &r.collider->transform(); t && t != &bodyT; t = t->parent()) {
    pos = t->localPosition() + t->localRotation() * (t->localScale() * pos);
    rot = t->localRotation() * rot;
  }
  pos *= bodyT.localScale();
  for (const Transform* p = bodyT.parent(); p; p = p->parent()) pos *= p->localScale();
}

void WorldImpl::addBodyToWorld(BodyRec& b) {
  Rigidbody& rb = *b.rb;
  // The compound outlives removal from the world and is used again when the body returns. Passing
  // false leaves out Bullet's tree over the children.
  if (!b.compound) b.compound = std::make_unique<btCompoundShape>(false);
  // Bullet files a body as static or not when it is added, from its mass.
  btRigidBody::btRigidBodyConstructionInfo ci(rb.isKinematic ? 0 : 1, nullptr, b.compound.get(),
                                              btVector3(1, 1, 1));
  b.body = std::make_unique<btRigidBody>(ci);
  b.body->setUserPointer(&b.info);
  // Without this flag, addRigidBody would give the body the world's gravity, which is zero here.
  // sync sets each body's gravity itself.
  b.body->setFlags(b.body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
  b.kinematic = rb.isKinematic;
  int flags = b.body->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
  if (b.kinematic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
  b.body->setCollisionFlags(flags);
  b.info.motion = b.kinematic ? Motion::Kinematic : Motion::Dynamic;
  // With forced bounds updates switched off, Bullet refreshes the bounds of active objects only. A
  // kinematic body that fell asleep would be moved by code while its broadphase box stayed behind.
  if (b.kinematic) b.body->setActivationState(DISABLE_DEACTIVATION);
  const Transform& t = rb.transform();
  b.syncedPos = t.position();
  b.syncedRot = t.rotation();
  // The object's pose goes into Bullet unshifted below, so the applied centre must be zero for
  // objectWorld to stay right until rebuildCompound works out the real one.
  b.appliedCom = Vec3(0.0f);
  b.seenCom = rb.centerOfMass;
  b.body->setWorldTransform(poseOf(b.syncedPos, b.syncedRot));
  b.body->setInterpolationWorldTransform(b.body->getWorldTransform());
  world->addRigidBody(b.body.get());
  b.live = true;
  b.shapeDirty = true;
  // These values cannot equal a real setting, so the comparisons in syncBody fail and everything
  // is applied to the new Bullet body. Drag needs no reset of its own, as the changed damping step
  // reapplies both drags.
  b.mass = -1;
  b.constraints = -1;
  b.dampingStep = -1;
  b.sleepThreshold = -1;
}

void WorldImpl::removeBodyFromWorld(BodyRec& b) {
  // A copy is walked because detachCollider erases from the very lists being read. The lists are
  // empty afterwards, and the collider pass of sync fills them again if the body returns.
  auto all = b.solids;
  all.insert(all.end(), b.triggers.begin(), b.triggers.end());
  all.insert(all.end(), b.wheels.begin(), b.wheels.end());
  for (ColliderRec* r : all) detachCollider(*r);
  world->removeRigidBody(b.body.get());
  b.body.reset();
  b.live = false;
}

void WorldImpl::syncBody(BodyRec& b, float dt) {
  Rigidbody& rb = *b.rb;
  bool active = rb.isActiveAndEnabled();
  if (!active) {
    if (b.live) {
      removeBodyFromWorld(b);
      ++bodiesVersion;
    }
    return;
  }
  // After the removal the body is not live, so the next block adds it again with the other setting
  // and raises bodiesVersion. Its colliders were detached on the way and join the new body later
  // in the same sync.
  if (b.live && b.kinematic != rb.isKinematic) {
    removeBodyFromWorld(b);  // kinematic and dynamic bodies are added differently
  }
  if (!b.live) {
    addBodyToWorld(b);
    ++bodiesVersion;
  }
  btRigidBody& body = *b.body;
  // Bullet takes a mass of zero to mean static, so a dynamic body is kept just above it.
  float mass = std::max(rb.mass, 1e-6f);
  Vec3 scale = rb.transform().lossyScale();
  if (rb.automaticCenterOfMass && rb.centerOfMass != b.seenCom) {
    // Code wrote a centre of mass while it was automatic: it becomes manual.
    rb.automaticCenterOfMass = false;
  }
  // Stored after the comparison, so that a write to the field is noticed once, on the first sync
  // that follows it.
  b.seenCom = rb.centerOfMass;
  // The centre is compared only in manual mode. In automatic mode appliedCom is the weighted mean
  // from rebuildCompound and would nearly always differ from the field, forcing a rebuild on every
  // step.
  if (mass != b.mass || scale != b.scale || rb.automaticCenterOfMass != b.appliedAutomatic ||
      (!rb.automaticCenterOfMass && rb.centerOfMass * scale != b.appliedCom))
    b.shapeDirty = true;
  // The step length is part of the test because dampingFor depends on it: the same drag needs
  // another Bullet damping when dt changes.
  if (rb.drag != b.drag || rb.angularDrag != b.angularDrag || dt != b.dampingStep) {
    body.setDamping(dampingFor(rb.drag, dt), dampingFor(rb.angularDrag, dt));
    b.drag = rb.drag;
    b.angularDrag = rb.angularDrag;
    b.dampingStep = dt;
  }
  if (rb.constraints != b.constraints) {
    int c = rb.constraints;
    btVector3 lin = linearFreedom(c), ang = angularFreedom(c);
    body.setLinearFactor(lin);
    body.setAngularFactor(ang);
    // The factors limit only what later forces and impulses add. Speed the body already has along
    // a newly frozen axis must be taken away here, or it would keep drifting.
    body.setLinearVelocity(body.getLinearVelocity() * lin);
    body.setAngularVelocity(body.getAngularVelocity() * ang);
    b.constraints = c;
  }
  if (rb.sleepThreshold != b.sleepThreshold) {
    body.setSleepingThresholds(rb.sleepThreshold, rb.sleepThreshold);
    b.sleepThreshold = rb.sleepThreshold;
  }
}

void WorldImpl::rebuildCompound(BodyRec& b) {
  Rigidbody& rb = *b.rb;
  btRigidBody& body = *b.body;
  if (body.getBroadphaseHandle())
    broadphase->getOverlappingPairCache()->cleanProxyFromPairs(body.getBroadphaseHandle(),
                                                               dispatcher.get());
  // Pose of the object origin before the centre of mass moves.
  btTransform objW = objectWorld(b);
  while (b.compound->getNumChildShapes() > 0)
    b.compound->removeChildShapeByIndex(b.compound->getNumChildShapes() - 1);

  Vec3 scale = rb.transform().lossyScale();
  Vec3 com(0.0f);
  // Each solid counts by the volume of its bounding box. A volume of 1 at x = 0 and one of 3 at x
  // = 4 give (0 * 1 + 4 * 3) / 4 = 3. The tiny floor keeps a flat shape from having no weight, and
  // a body without solids keeps its centre at the origin.
  if (rb.automaticCenterOfMass) {
    float total = 0;
    for (ColliderRec* r : b.solids) {
      btVector3 mn, mx;
      r->shape->getAabb(btTransform::getIdentity(), mn, mx);
      btVector3 e = mx - mn;
      float w = std::max(e.x() * e.y() * e.z(), 1e-9f);
      Vec3 c = r->pos + r->rot * gv(r->shapeOffset.getOrigin());
      // A mesh's vertices need not lie around its shape's origin, so the middle of its bounds
      // stands in for its centre.
      if (r->kind == ShapeKind::Mesh) c = r->pos + r->rot * gv((mn + mx) * 0.5f);
      com += c * w;
      total += w;
    }
    if (total > 0) com /= total;
  } else {
    com = rb.centerOfMass * scale;
  }
  // objW above had to be taken with the old centre; setting this any earlier would shift the body
  // by the difference between the two centres.
  b.appliedCom = com;
  b.appliedAutomatic = rb.automaticCenterOfMass;
  b.scale = scale;

  btTransform toCom(btQuaternion::getIdentity(), bt(-com));
  b.info.layerBits = 0;
  b.info.collideMask = 0;
  // The sweep sphere sits inside the biggest child, at its centre.
  float inner = 0;
  b.sweepOffset = btVector3(0, 0, 0);
  for (size_t i = 0; i < b.solids.size(); ++i) {
    ColliderRec* r = b.solids[i];
    // Children are placed relative to the centre of mass, which is the compound's origin. A solid
    // at x = 3 on a body whose centre is at x = 2 becomes a child at x = 1.
    btTransform child = toCom * poseOf(r->pos, r->rot) * r->shapeOffset;
    b.compound->addChildShape(child, r->shape.get());
    r->childIndex = static_cast<int>(i);
    b.info.layerBits |= 1u << (r->layer & 31);
    b.info.collideMask |= collideMaskOf(r->layer);
    btVector3 mn, mx;
    r->shape->getAabb(child, mn, mx);
    btVector3 h = (mx - mn) * 0.5f;
    // Half the shortest side is the largest sphere that fits the child's bounds. Half extents of
    // 1, 0.5 and 2 give 0.5, and the radius set after the loop is 0.9 of that, 0.45. The lower
    // limit of 0.01 keeps a body without solids, or with very flat ones, at a usable radius.
    float childInner = std::min({h.x(), h.y(), h.z()});
    if (childInner > inner) {
      inner = childInner;
      b.sweepOffset = (mn + mx) * 0.5f;
    }
  }
  b.compound->recalculateLocalAabb();
  b.sweepRadius = std::max(inner * 0.9f, 0.01f);

  float mass = std::max(rb.mass, 1e-6f);
  b.mass = mass;
  btVector3 inertia(0, 0, 0);
  if (!b.kinematic) {
    // With no children there is no shape to take inertia from, so a solid sphere's 2/5 * m * r^2
    // is used: 0.4 * 0.25 = 0.1 times the mass.
    if (b.solids.empty())
      inertia = btVector3(1, 1, 1) * (0.1f * mass);  // a sphere of radius 0.5
    else
      b.compound->calculateLocalInertia(mass, inertia);
    body.setMassProps(mass, inertia);
  } else {
    body.setMassProps(0, inertia);
  }
  body.updateInertiaTensor();
  // The object stays where it was while Bullet's origin moves to the new centre. An object at x =
  // 10 whose centre goes from 0 to 2 has its Bullet transform at x = 12 and still reads back as
  // 10. Setting the interpolation pose as well keeps the shift from looking like motion.
  btTransform comW = objW * btTransform(btQuaternion::getIdentity(), bt(com));
  body.setWorldTransform(comW);
  body.setInterpolationWorldTransform(comW);
  // The layer masks and the box may both have changed. A fresh proxy sends the body's pairs
  // through the filter again with the new masks.
  if (body.getBroadphaseHandle()) world->refreshBroadphaseProxy(&body);
  world->updateSingleAabb(&body);
  for (ColliderRec* r : b.triggers) {
    r->info.motion = b.info.motion;
    placeTrigger(*r);
  }
  b.shapeDirty = false;
}

void WorldImpl::placeTrigger(ColliderRec& r) {
  // Solids have no object of their own, and static colliders have no body to follow. For the rest
  // the pose is derived from the body's current Bullet transform, so this has to be called after
  // that transform has been set.
  if (!r.object || !r.body) return;
  btTransform objW = objectWorld(*r.body);
  r.object->setWorldTransform(objW * poseOf(r.pos, r.rot) * r.shapeOffset);
  world->updateSingleAabb(r.object.get());
}

void WorldImpl::attachCollider(ColliderRec& r) {
  Collider& c = *r.collider;
  r.live = true;
  if (r.kind == ShapeKind::Wheel) {
    if (r.body) r.body->wheels.push_back(&r);
    return;
  }
  if (!r.shape) return;
  uint32_t bit = 1u << (r.layer & 31);
  if (r.body) {
    relativePose(r, r.body->rb->transform(), r.pos, r.rot);
    if (!r.trigger) {
      r.body->solids.push_back(&r);
      r.body->shapeDirty = true;
      return;
    }
  } else {
    const Transform& t = c.transform();
    r.pos = t.position();
    r.rot = t.rotation();
  }
  // Own object: static colliders, and triggers (which never push, so they
  // follow their body instead of joining its compound).
  r.object = std::make_unique<btCollisionObject>();
  r.object->setCollisionShape(r.shape.get());
  r.object->setUserPointer(&r.info);
  int flags = btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
  if (r.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  r.info.collider = &r;
  r.info.body = r.body;
  r.info.trigger = r.trigger;
  r.info.layerBits = bit;
  r.info.collideMask = collideMaskOf(r.layer);
  if (r.body) {
    flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    r.info.motion = r.body->info.motion;
    r.object->setCollisionFlags(flags);
    r.object->setActivationState(DISABLE_DEACTIVATION);
    world->addCollisionObject(r.object.get());
    r.body->triggers.push_back(&r);
    placeTrigger(r);
  } else {
    flags |= btCollisionObject::CF_STATIC_OBJECT;
    r.info.motion = Motion::Static;
    r.object->setCollisionFlags(flags);
    r.object->setWorldTransform(poseOf(r.pos, r.rot) * r.shapeOffset);
    if (++staticsThisSync > kStaticsInOrder) {
      r.awaitingBroadphase = true;
      staticsWaiting.push_back(&r);
      return;
    }
    addStaticToWorld(r);
  }
}

void WorldImpl::addStaticToWorld(ColliderRec& r) {
  world->addCollisionObject(r.object.get());
  // Asleep, so that Bullet neither refreshes its bounds nor tests it
  // against other sleeping or static objects.
  r.object->setActivationState(ISLAND_SLEEPING);
  world->updateSingleAabb(r.object.get());
}

void WorldImpl::addWaitingStatics() {
  staticsThisSync = 0;
  if (staticsWaiting.empty()) return;
  // Bit-reversed indices: each half of the row, then each quarter, gets its
  // share early; read backwards (the order Bullet later moves them to its
  // resting set) they are as spread.
  const size_t n = staticsWaiting.size();
  int bits = 0;
  while ((size_t{1} << bits) < n) ++bits;
  for (size_t i = 0; i < (size_t{1} << bits); ++i) {
    size_t j = 0;
    for (int b = 0; b < bits; ++b)
      if (i & (size_t{1} << b)) j |= size_t{1} << (bits - 1 - b);
    if (j >= n) continue;
    ColliderRec& r = *staticsWaiting[j];
    r.awaitingBroadphase = false;
    addStaticToWorld(r);
  }
  staticsWaiting.clear();
}

void WorldImpl::syncCollider(ColliderRec& r) {
  Collider& c = *r.collider;
  auto isStatic = [&r] { return r.live && !r.body && r.object && r.kind != ShapeKind::Wheel; };
  // Most of the course is static colliders that never move: with the
  // hierarchy, the bodies and the pose as last synced, only a field write
  // (layer, trigger, shape) needs the full pass below.
  if (isStatic() && r.quietLookups == lookupStamp() && r.bodiesVersion == bodiesVersion &&
      r.quietPose == c.transform().worldStamp() && c.sceneObject().layer() == r.layer &&
      c.isTrigger == r.trigger && shapeKey(r, false) == r.key)
    return;
  syncColliderFully(r);
  // Asked again because the full pass may just have attached the collider to a body or taken it
  // out of the world. Only one that is static now may take the shortcut next time.
  if (isStatic()) {
    r.quietLookups = lookupStamp();
    r.quietPose = c.transform().worldStamp();
  }
}

BodyRec* WorldImpl::bodyOn(const SceneObject& o) {
  if (bodiesByObjectVersion != bodiesVersion) {
    bodiesByObject.clear();
    for (auto& b : bodies) bodiesByObject[&b->rb->sceneObject()].push_back(b.get());
    bodiesByObjectVersion = bodiesVersion;
  }
  auto it = bodiesByObject.find(&o);
  if (it == bodiesByObject.end()) return nullptr;
  auto usable = [](const Rigidbody* rb) {
    return rb->isActiveAndEnabled() && rb->rec_ && rb->rec_->live;
  };
  if (it->second.size() == 1) return usable(it->second[0]->rb) ? it->second[0] : nullptr;
  // Several bodies on one object (rare): the first in component order.
  for (Rigidbody* rb : o.getComponents<Rigidbody>())
    if (usable(rb)) return rb->rec_;
  return nullptr;
}

void WorldImpl::syncColliderFully(ColliderRec& r) {
  Collider& c = *r.collider;
  bool active = c.isActiveAndEnabled();
  BodyRec* body = nullptr;
  if (active) {
    // The nearest enabled body up the hierarchy; looked up again only when
    // the chain of parents or the set of bodies changed.
    bool same = r.bodiesVersion == bodiesVersion;
    size_t i = 0;
    for (const Transform* t = &c.transform(); t; t = t->parent(), ++i)
      if (i >= r.chain.size() || r.chain[i] != t) {
        same = false;
        break;
      }
    if (same && i != r.chain.size()) same = false;
    if (same && r.live) {
      body = r.body;
    } else {
      r.chain.clear();
      for (const Transform* t = &c.transform(); t; t = t->parent()) r.chain.push_back(t);
      r.bodiesVersion = bodiesVersion;
      for (const Transform* t : r.chain)
        if ((body = bodyOn(t->sceneObject()))) break;
    }
  }
  bool dynamicBody = body && !body->kinematic;
  ShapeKey key = active ? shapeKey(r, dynamicBody) : r.key;
  bool trigger = c.isTrigger && r.kind != ShapeKind::Wheel;
  int layer = c.sceneObject().layer();
  bool changed = active != r.live || body != r.body || trigger != r.trigger || layer != r.layer ||
                 !(key == r.key);
  if (changed) {
    detachCollider(r);
    if (!active) return;
    if (!(key == r.key) || (!r.shape && r.kind != ShapeKind::Wheel)) {
      releaseShape(r);
      r.key = key;
      r.shape = buildShape(r, key);
    }
    r.body = body;
    r.trigger = trigger;
    r.layer = layer;
    attachCollider(r);
    return;
  }
  if (!r.live || r.kind == ShapeKind::Wheel) return;
  // Moved by code or animation.
  if (r.body) {
    if (&c.sceneObject() == &r.body->rb->sceneObject()) return;
    Vec3 p;
    Quat q;
    relativePose(r, r.body->rb->transform(), p, q);
    if (p != r.pos || q != r.rot) {
      r.pos = p;
      r.rot = q;
      if (r.childIndex >= 0) r.body->shapeDirty = true;
    }
  } else if (r.object) {
    const Transform& t = c.transform();
    Vec3 p = t.position();
    Quat q = t.rotation();
    if (p != r.pos || q != r.rot) {
      r.pos = p;
      r.rot = q;
      r.object->setWorldTransform(poseOf(p, q) * r.shapeOffset);
      world->updateSingleAabb(r.object.get());
    }
  }
}

void WorldImpl::sync(float dt) {
  staticsThisSync = static_cast<int>(staticsWaiting.size());
  syncMatrix();
  for (auto& b : bodies) syncBody(*b, dt);
  for (auto& c : colliders)
    if (c) syncCollider(*c);
  addWaitingStatics();
  for (auto& bp : bodies) {
    BodyRec& b = *bp;
    if (!b.live) continue;
    if (b.shapeDirty) rebuildCompound(b);
    Rigidbody& rb = *b.rb;
    btRigidBody& body = *b.body;
    // A transform written by code (or a moved parent) teleports the body.
    const Transform& t = rb.transform();
    Vec3 p = t.position();
    Quat q = t.rotation();
    if (p != b.syncedPos || q != b.syncedRot) {
      btTransform comW = poseOf(p, q) * bodyObjectToCom(b);
      body.setWorldTransform(comW);
      if (!b.kinematic) {
        body.setInterpolationWorldTransform(comW);
        body.activate(true);
      }
      world->updateSingleAabb(&body);
      b.syncedPos = p;
      b.syncedRot = q;
      for (ColliderRec* r : b.triggers) placeTrigger(*r);
    }
    bool gravityOn = rb.useGravity && !b.kinematic;
    body.setGravity(gravityOn ? bt(gravity) : btVector3(0, 0, 0));
    b.stepStart = body.getCenterOfMassPosition();
    b.stepStartPose = body.getWorldTransform();
  }
  structureDirty = false;
}

// ---------------------------------------------------------------------------
// [SECTION] After the step: poses, continuous sweeps
// ---------------------------------------------------------------------------
namespace {
// Every hit of a sphere swept along a body's motion: the first solid one and
// the triggers before it.
struct SweepHits : btCollisionWorld::ConvexResultCallback {
  const WorldImpl* w;
  const BodyRec* self;
  ObjInfo probe;  // the body's rule, with trigger meetings allowed
  btVector3 motion;
  float solidFraction = 1;
  btVector3 solidNormal{0, 0, 0};
  std::vector<std::pair<ColliderRec*, float>> triggers;

  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const ObjInfo* o = infoOf(static_cast<btCollisionObject*>(proxy->m_clientObject));
    if (!o || o->body == self) return false;
    if (o->trigger) {
      ObjInfo asTrigger = probe;
      asTrigger.trigger = true;
      // A trigger the body already touches this step gains nothing from
      // being crossed too (its one collider is the one the contact names).
      return w->canMeet(asTrigger, *o) && !(self->solids.size() == 1 && touchesNow(proxy));
    }
    return w->canMeet(probe, *o);
  }
  // A point at or below zero distance between the body and the object, from
  // this step's contacts (what gatherPairs counts as touching a trigger).
  bool touchesNow(btBroadphaseProxy* other) const {
    btBroadphasePair* pair =
        w->world->getPairCache()->findPair(self->body->getBroadphaseHandle(), other);
    if (!pair || !pair->m_algorithm) return false;
    btManifoldArray manifolds;
    pair->m_algorithm->getAllContactManifolds(manifolds);
    for (int i = 0; i < manifolds.size(); ++i)
      for (int p = 0; p < manifolds[i]->getNumContacts(); ++p)
        if (manifolds[i]->getContactPoint(p).getDistance() <= 0) return true;
    return false;
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorld) override {
    const ObjInfo* o = infoOf(r.m_hitCollisionObject);
    if (o->trigger) {
      triggers.emplace_back(o->collider, r.m_hitFraction);
      return 1;  // keep looking beyond it
    }
    btVector3 n = normalInWorld
                      ? r.m_hitNormalLocal
                      : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    if (r.m_hitFraction < solidFraction) {
      solidFraction = r.m_hitFraction;
      solidNormal = n;
    }
    return 1;
  }
};
}  // namespace

void WorldImpl::continuous(float /*dt*/) {
  for (auto& bp : bodies) {
    BodyRec& b = *bp;
    // Discrete bodies accept that they may pass through thin things, and kinematic ones go where
    // code puts them.
    if (!b.live || b.kinematic || b.rb->collisionDetection == CollisionDetectionMode::Discrete)
      continue;
    btRigidBody& body = *b.body;
    if (!body.isActive() || b.solids.empty()) continue;
    // Moving less than the sphere's radius, discrete contacts catch
    // everything.
    btVector3 from = b.stepStartPose * b.sweepOffset;
    btVector3 to = body.getWorldTransform() * b.sweepOffset;
    btVector3 motion = to - from;
    // Both sides are squared to save a root. With a radius of 0.45, a motion of 0.4 is skipped
    // (0.16 against 0.2025), and 0.5 is swept.
    if (motion.length2() <= b.sweepRadius * b.sweepRadius) continue;
    SweepHits cb;
    cb.w = this;
    cb.self = &b;
    cb.probe = b.info;
    cb.motion = motion;
    btSphereShape sphere(b.sweepRadius);
    btTransform a(btQuaternion::getIdentity(), from), z(btQuaternion::getIdentity(), to);
    world->convexSweepTest(&sphere, a, z, cb);
    float stop = 1;
    if (cb.solidFraction < 1) {
      // Only a motion that would end deep behind the surface is cut short:
      // sliding along a surface never is.
      float into = -motion.dot(cb.solidNormal) * (1 - cb.solidFraction);
      if (into > b.sweepRadius * 0.5f) {
        stop = cb.solidFraction;
        btTransform clamped = body.getWorldTransform();
        clamped.setOrigin(clamped.getOrigin() - motion * (1 - stop));
        body.setWorldTransform(clamped);
        body.setInterpolationWorldTransform(clamped);
        world->updateSingleAabb(&body);
        // The speed into the surface goes too: kept, it would grow step
        // after step while every motion is cut back to the same spot.
        btVector3 n = cb.solidNormal;
        if (n.length2() > 0) {
          n.normalize();
          btVector3 v = body.getLinearVelocity();
          btScalar vn = v.dot(n);
          // Only the part of the velocity heading into the surface is removed. Sliding speed
          // stays, and a body already moving away is left alone.
          if (vn < 0) body.setLinearVelocity(v - n * vn);
        }
      }
    }
    for (auto& [trig, fraction] : cb.triggers) {
      // A trigger beyond the point where the body was stopped was never reached. The sweep sphere
      // is no collider, so the first solid stands for the body in the pair.
      if (fraction > stop || b.solids.empty()) continue;
      crossed.push_back({b.solids.front(), trig});
    }
  }
}

void WorldImpl::writeBack() {
  for (auto& bp : bodies) {
    BodyRec& b = *bp;
    // A kinematic body's transform is the source of its pose and must not be overwritten, and a
    // sleeping body has not moved.
    if (!b.live || b.kinematic) continue;
    btRigidBody& body = *b.body;
    if (!body.isActive()) continue;
    Rigidbody& rb = *b.rb;
    int c = rb.constraints;
    if (c & RigidbodyConstraints::FreezePosition) {
      // Exactly, whatever the solver's rounding did.
      btTransform tr = body.getWorldTransform();
      btVector3 o = tr.getOrigin();
      btVector3 v = body.getLinearVelocity();
      // Shifting the X flag by the axis relies on the three position flags being consecutive bits
      // in x, y, z order; the rotation loop below expects the same of its flags, starting at 16.
      // The position restored is that of the centre of mass, as saved by sync.
      for (int axis = 0; axis < 3; ++axis)
        if (c & (RigidbodyConstraints::FreezePositionX << axis)) {
          o[axis] = b.stepStart[axis];
          v[axis] = 0;
        }
      tr.setOrigin(o);
      body.setWorldTransform(tr);
      body.setLinearVelocity(v);
    }
    btVector3 w = body.getAngularVelocity();
    if (c & RigidbodyConstraints::FreezeRotation) {
      for (int axis = 0; axis < 3; ++axis)
        if (c & (16 << axis)) w[axis] = 0;
    }
    // Scales the whole vector, so the axis of the spin is kept: a speed of 14 with a limit of 7 is
    // halved on each axis.
    if (w.length() > rb.maxAngularVelocity) w *= rb.maxAngularVelocity / w.length();
    body.setAngularVelocity(w);
    btTransform objW = objectWorld(b);
    Transform& t = rb.transform();
    // With all three rotations frozen the transform's rotation is not written at all, so passing
    // it through Bullet's matrix cannot make it creep.
    if ((c & RigidbodyConstraints::FreezeRotation) == RigidbodyConstraints::FreezeRotation) {
      t.setPosition(gv(objW.getOrigin()));
    } else {
      t.setPositionAndRotation(gv(objW.getOrigin()), gq(objW.getRotation()));
    }
    // Read back from the transform and not taken from Bullet, since storing it under a parent may
    // round it. Otherwise the next sync would see a difference and teleport the body.
    b.syncedPos = t.position();
    b.syncedRot = t.rotation();
    for (ColliderRec* r : b.triggers) placeTrigger(*r);
  }
}

// ---------------------------------------------------------------------------
// [SECTION] Contacts and triggers
// ---------------------------------------------------------------------------
ColliderRec* WorldImpl::colliderOf(const btCollisionObject* o, int partId, int index,
                                   bool stamped) const {
  const ObjInfo* info = infoOf(o);
  if (!info) return nullptr;
  if (info->collider) return info->collider;
  const BodyRec* b = info->body;
  if (!b || b->solids.empty()) return nullptr;
  // The slot may have been given to another collider, or the collider detached, since the point
  // was made, so the record found must still be a child of this body. If not, the child index is
  // tried, and then the first solid.
  if (stamped && partId >= 0 && partId < static_cast<int>(colliders.size())) {
    ColliderRec* r = colliders[partId].get();
    if (r && r->body == b && r->childIndex >= 0) return r;
  }
  if (index >= 0 && index < static_cast<int>(b->solids.size())) return b->solids[index];
  return b->solids.front();
}

namespace {
bool sideAwake(const btCollisionObject* o) {
  const ObjInfo* info = infoOf(o);
  // A body's trigger is kept permanently active, so asking the object itself would always say
  // awake. The body it follows gives the real answer.
  if (info && info->body && info->body->body) return info->body->body->isActive();
  if (info && info->motion == Motion::Static) return false;
  return o->isActive();
}

PairKey keyOf(const Collider* x, const Collider* y, bool& swapped) {
  ObjectId a = x->id(), b = y->id();
  // Both orders of the same two colliders give one key, so a pair has one entry in the map.
  // Indices 7 and 3 become {3, 7} with swapped set, telling the caller that its first collider is
  // b.
  swapped = b.index < a.index || (b.index == a.index && b.generation < a.generation);
  return swapped ? PairKey{b, a} : PairKey{a, b};
}

Vec3 pointVelocity(const Rigidbody* rb, const Vec3& p) {
  return rb ? rb->pointVelocity(p) : Vec3(0.0f);
}

Rigidbody* bodyOf(const ColliderRec* r) {
  return r->body ? r->body->rb : nullptr;
}
}  // namespace

void WorldImpl::gatherPairs(int64_t step) {
  auto touch = [&](ColliderRec* c0, ColliderRec* c1, bool trigger, bool asleep) -> PairState* {
    bool swapped = false;
    PairKey key = keyOf(c0->collider, c1->collider, swapped);
    auto [it, fresh] = pairs.try_emplace(key);
    PairState& ps = it->second;
    if (fresh) {
      ps.a = Ref<Collider>(swapped ? c1->collider : c0->collider);
      ps.b = Ref<Collider>(swapped ? c0->collider : c1->collider);
      ps.firstStep = step;
    }
    if (ps.seenStep != step) {
      ps.seenStep = step;
      ps.bodyA = Ref<Rigidbody>(bodyOf(swapped ? c1 : c0));
      ps.bodyB = Ref<Rigidbody>(bodyOf(swapped ? c0 : c1));
      ps.trigger = trigger;
      ps.contacts.clear();
      ps.impulse = Vec3(0.0f);
      ps.sleeping = asleep;
    }
    ps.swappedThisPoint = swapped;
    return &ps;
  };

  const float offset = owner.defaultContactOffset;
  int n = dispatcher->getNumManifolds();
  for (int i = 0; i < n; ++i) {
    btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
    int np = m->getNumContacts();
    if (np == 0) continue;
    const btCollisionObject* o0 = m->getBody0();
    const btCollisionObject* o1 = m->getBody1();
    const ObjInfo* i0 = infoOf(o0);
    const ObjInfo* i1 = infoOf(o1);
    if (!i0 || !i1) continue;
    bool trigger = i0->trigger || i1->trigger;
    float limit = trigger ? 0.0f : offset;
    bool asleep = !sideAwake(o0) && !sideAwake(o1);
    for (int p = 0; p < np; ++p) {
      const btManifoldPoint& pt = m->getContactPoint(p);
      if (pt.getDistance() > limit) continue;
      bool stamped = (pt.m_contactPointFlags & kStampedFlag) != 0;
      ColliderRec* c0 = colliderOf(o0, pt.m_partId0, pt.m_index0, stamped);
      ColliderRec* c1 = colliderOf(o1, pt.m_partId1, pt.m_index1, stamped);
      if (!c0 || !c1 || c0 == c1) continue;
      PairState* ps = touch(c0, c1, trigger, asleep);
      if (trigger) continue;
      // Bullet's normal points from body1 towards body0; store it towards a.
      bool aIsC0 = !ps->swappedThisPoint;
      Vec3 nB = gv(pt.m_normalWorldOnB);
      RawContact rc;
      rc.normalTowardsA = aIsC0 ? nB : -nB;
      rc.pointOnA = gv(aIsC0 ? pt.m_positionWorldOnA : pt.m_positionWorldOnB);
      rc.pointOnB = gv(aIsC0 ? pt.m_positionWorldOnB : pt.m_positionWorldOnA);
      rc.separation = pt.getDistance();
      ps->contacts.push_back(rc);
      ps->impulse += rc.normalTowardsA * pt.m_appliedImpulse;
    }
  }
  for (auto& [bodyCollider, trig] : crossed) touch(bodyCollider, trig, true, false);
  crossed.clear();

  touching = 0;
  for (auto& [k, ps] : pairs) {
    if (ps.seenStep != step) continue;
    ++touching;
    // Stable: equal separations keep Bullet's order on every standard library.
    std::stable_sort(
        ps.contacts.begin(), ps.contacts.end(),
        [](const RawContact& x, const RawContact& y) { return x.separation < y.separation; });
    if (!ps.contacts.empty()) {
      const Vec3& p = ps.contacts.front().pointOnB;
      ps.relativeVelocity = pointVelocity(ps.bodyA.get(), p) - pointVelocity(ps.bodyB.get(), p);
    } else {
      ps.relativeVelocity = Vec3(0.0f);
    }
  }
}

namespace {
// deliver sorts by these values, so their order is the order of the calls.
enum class Hook { Enter, Stay, Exit };

// A self-contained copy of a pair. Callbacks run arbitrary component code, so they are driven from
// these and not from the live map; the references let deliver notice colliders destroyed
// meanwhile.
struct Event {
  Hook hook;
  bool trigger;
  Ref<Collider> a, b;
  Ref<Rigidbody> bodyA, bodyB;
  std::vector<RawContact> contacts;
  Vec3 impulse{0.0f}, relativeVelocity{0.0f};
};

Collision collisionFor(Collider& other, Rigidbody* rb, const std::vector<RawContact>& raw,
                       bool forA, Collider& self, const Vec3& impulse, const Vec3& relVel) {
  Collision c;
  c.collider = Ref<Collider>(&other);
  c.rigidbody = Ref<Rigidbody>(rb);
  c.sceneObject = Ref<SceneObject>(rb ? &rb->sceneObject() : &other.sceneObject());
  // The pair is stored as seen from a, so b gets the mirror image: impulse, velocity and normals
  // change sign, and the contact point is the one on the other collider's surface.
  c.impulse = forA ? impulse : -impulse;
  c.relativeVelocity = forA ? relVel : -relVel;
  c.contacts.reserve(raw.size());
  for (const RawContact& r : raw) {
    ContactPoint p;
    p.point = forA ? r.pointOnB : r.pointOnA;
    p.normal = forA ? r.normalTowardsA : -r.normalTowardsA;
    p.separation = r.separation;
    p.thisCollider = Ref<Collider>(&self);
    p.otherCollider = Ref<Collider>(&other);
    c.contacts.push_back(p);
  }
  return c;
}

// Every component of the collider's object, then of its body's object.
void receivers(Collider& c, Rigidbody* rb, std::vector<ObjectId>& out) {
  // Ids are collected and not pointers, since a callback may destroy components later in the list.
  // The body's object is skipped when it is the collider's own, so that no component is called
  // twice.
  out.clear();
  for (auto& comp : c.sceneObject().components()) out.push_back(comp->id());
  if (rb && &rb->sceneObject() != &c.sceneObject())
    for (auto& comp : rb->sceneObject().components()) out.push_back(comp->id());
}

const char* hookName(Hook h, bool trigger) {
  if (trigger)
    return h == Hook::Enter  ? "onTriggerEnter"
           : h == Hook::Stay ? "onTriggerStay"
                             : "onTriggerExit";
  return h == Hook::Enter  ? "onCollisionEnter"
         : h == Hook::Stay ? "onCollisionStay"
                           : "onCollisionExit";
}
}  // namespace

void WorldImpl::deliver(int64_t step) {
  std::vector<Event> events;
  for (auto it = pairs.begin(); it != pairs.end();) {
    PairState& ps = it->second;
    Collider* a = ps.a.get();
    Collider* b = ps.b.get();
    if (!a || !b || a->destroyed() || b->destroyed()) {
      it = pairs.erase(it);  // a destroyed collider ends its pairs silently
      continue;
    }
    Hook h;
    // A pair touching in steps 5 and 6 but not in 7 gives enter, stay and exit. Enter is tested
    // before sleep, so even a pair that begins asleep is announced; after that a sleeping pair is
    // kept but stays silent.
    if (ps.seenStep != step) {
      h = Hook::Exit;
    } else if (ps.firstStep == step) {
      h = Hook::Enter;
    } else if (ps.sleeping) {
      ++it;
      continue;
    } else {
      h = Hook::Stay;
    }
    Event e{h, ps.trigger, ps.a, ps.b, ps.bodyA, ps.bodyB, {}, ps.impulse, ps.relativeVelocity};
    // An exit carries no contact points, though it keeps the impulse and velocity of the last step
    // in which the pair touched.
    if (h != Hook::Exit) e.contacts = ps.contacts;
    events.push_back(std::move(e));
    if (h == Hook::Exit)
      it = pairs.erase(it);
    else
      ++it;
  }
  // Enter before stay before exit, each in a repeatable order.
  std::stable_sort(events.begin(), events.end(), [](const Event& x, const Event& y) {
    // The pairs come out of an unordered map, whose order means nothing, so the object indices
    // decide within each kind of event.
    if (x.hook != y.hook) return x.hook < y.hook;
    if (x.a.id().index != y.a.id().index) return x.a.id().index < y.a.id().index;
    return x.b.id().index < y.b.id().index;
  });

  std::vector<ObjectId> ids;
  for (Event& e : events) {
    for (int side = 0; side < 2; ++side) {
      Collider* self = (side == 0 ? e.a : e.b).get();
      Collider* other = (side == 0 ? e.b : e.a).get();
      // A callback for the first side, or for an earlier event, may have destroyed one of the two;
      // nobody is then told about the rest of this event.
      if (!self || !other) break;
      const char* name = hookName(e.hook, e.trigger);
      Rigidbody* selfBody = (side == 0 ? e.bodyA : e.bodyB).get();
      Rigidbody* otherBody = (side == 0 ? e.bodyB : e.bodyA).get();
      receivers(*self, selfBody, ids);
      if (e.trigger) {
        for (ObjectId id : ids) {
          auto* comp = static_cast<Component*>(Object::resolve(id));
          // Looked up again for each component, because the previous callback may have destroyed
          // the other collider.
          other = (side == 0 ? e.b : e.a).get();
          if (!comp || !other) continue;
          engine.invoke(*comp, name, [&] {
            if (e.hook == Hook::Enter)
              comp->onTriggerEnter(*other);
            else if (e.hook == Hook::Stay)
              comp->onTriggerStay(*other);
            else
              comp->onTriggerExit(*other);
          });
        }
      } else {
        Collision col = collisionFor(*other, otherBody, e.contacts, side == 0, *self, e.impulse,
                                     e.relativeVelocity);
        for (ObjectId id : ids) {
          auto* comp = static_cast<Component*>(Object::resolve(id));
          if (!comp) continue;
          engine.invoke(*comp, name, [&] {
            if (e.hook == Hook::Enter)
              comp->onCollisionEnter(col);
            else if (e.hook == Hook::Stay)
              comp->onCollisionStay(col);
            else
              comp->onCollisionExit(col);
          });
        }
      }
    }
  }
}

}  // namespace physics_detail

// ---------------------------------------------------------------------------
// [SECTION] Queries
// ---------------------------------------------------------------------------
namespace {
using namespace physics_detail;

constexpr float kLongestRay = 1e5f;
// Rays up to this long are exact in Bullet's own test (to 0.01); longer ones
// are tested by parts (ClippedRay).
constexpr float kPreciseRay = 100.0f;

struct RayHits : btCollisionWorld::RayResultCallback {
  const WorldImpl* w = nullptr;
  uint32_t mask = 0;
  bool hitTriggers = true;
  const BodyRec* ignore = nullptr;
  bool all = false;
  float length = 0;
  btVector3 from, dir;
  std::vector<RaycastHit> hits;

  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const ObjInfo* o = infoOf(static_cast<btCollisionObject*>(proxy->m_clientObject));
    if (!o || (ignore && o->body == ignore)) return false;
    if (o->trigger && !hitTriggers) return false;
    // A body's bits are the union over its solids, so this is only a first sieve. addSingleResult
    // tests the layer of the collider actually hit.
    return (o->layerBits & mask) != 0;
  }

  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
    const ObjInfo* o = infoOf(r.m_collisionObject);
    ColliderRec* rec = o->collider;
    int tri = -1;
    if (!rec) {
      const BodyRec* b = o->body;
      // For a compound, Bullet puts the child's index in the triangle field. Children are added in
      // the order of solids, so it serves as an index there.
      int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : 0;
      if (!b || b->solids.empty()) return m_closestHitFraction;
      rec = child >= 0 && child < static_cast<int>(b->solids.size()) ? b->solids[child]
                                                                     : b->solids.front();
    } else if (rec->kind == ShapeKind::Mesh && r.m_localShapeInfo) {
      tri = r.m_localShapeInfo->m_triangleIndex;
    }
    // Handing back the fraction unchanged rejects the hit without shortening the ray, so colliders
    // behind it can still be found.
    if (!((mask >> (rec->layer & 31)) & 1u)) return m_closestHitFraction;
    float distance = r.m_hitFraction * length;
    // A ray that starts inside a solid convex shape does not see it.
    bool convex = rec->kind != ShapeKind::Mesh || rec->key.convex;
    if (convex && distance < 1e-5f) return m_closestHitFraction;
    btVector3 n = normalInWorld
                      ? r.m_hitNormalLocal
                      : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    RaycastHit h;
    h.distance = distance;
    h.point = gv(from + dir * distance);
    h.normal = gv(n.length2() > 0 ? n.normalized() : n);
    h.triangleIndex = tri;
    h.collider = Ref<Collider>(rec->collider);
    h.rigidbody = Ref<Rigidbody>(rec->body ? rec->body->rb : nullptr);
    // The range stays open here, so farther hits are reported too. Otherwise the ray is shortened
    // to the new hit, and a later report replaces it only by being nearer.
    if (all) {
      hits.push_back(h);
      return m_closestHitFraction;
    }
    hits.assign(1, h);
    m_closestHitFraction = r.m_hitFraction;
    m_collisionObject = r.m_collisionObject;
    return r.m_hitFraction;
  }
};

// Where the segment [0, length] along dir from `from` is inside the box
// [lo, hi]: false when it never is.
bool clipToBox(const btVector3& from, const btVector3& dir, float length, const btVector3& lo,
               const btVector3& hi, float& t0, float& t1) {
  t0 = 0;
  t1 = length;
  for (int i = 0; i < 3; ++i) {
    if (std::fabs(dir[i]) < 1e-12f) {
      if (from[i] < lo[i] || from[i] > hi[i]) return false;
      continue;
    }
    float a = (lo[i] - from[i]) / dir[i], b = (hi[i] - from[i]) / dir[i];
    if (a > b) std::swap(a, b);
    t0 = std::max(t0, a);
    t1 = std::min(t1, b);
    if (t0 > t1) return false;
  }
  return true;
}

// One collider's narrow phase on its part [t0, t1] of the whole ray, its
// fractions mapped back to the whole ray's for `whole`.
struct PartOfRay : btCollisionWorld::RayResultCallback {
  RayHits* whole = nullptr;
  float t0 = 0, t1 = 0;
  float toWhole(btScalar f) const { return (t0 + f * (t1 - t0)) / whole->length; }
  btScalar toPart(btScalar f) const {
    float d = f * whole->length;
    return t1 > t0 ? std::clamp((d - t0) / (t1 - t0), 0.0f, 1.0f) : 1.0f;
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
    r.m_hitFraction = toWhole(r.m_hitFraction);
    const btScalar got = toPart(whole->addSingleResult(r, normalInWorld));
    // A compound's children read the closest hit from here: a farther child
    // must not replace a nearer one.
    if (!whole->all) m_closestHitFraction = toPart(whole->m_closestHitFraction);
    return got;
  }
};

// Bullet's ray test over the whole segment loses precision with its length:
// a ray of 100,000 units that passes an edge can report a point far off.
// Each candidate the broad phase finds is tested on the part of the ray
// inside its bounds only, so a miss stays a miss and a hit is on the surface.
struct ClippedRay : btBroadphaseRayCallback {
  RayHits* cb = nullptr;
  bool process(const btBroadphaseProxy* proxy) override {
    if (cb->m_closestHitFraction == 0) return false;
    auto* obj = static_cast<btCollisionObject*>(proxy->m_clientObject);
    if (!cb->needsCollision(obj->getBroadphaseHandle())) return true;
    btVector3 lo, hi;
    obj->getCollisionShape()->getAabb(obj->getWorldTransform(), lo, hi);
    const btVector3 slack(1e-3f, 1e-3f, 1e-3f);
    PartOfRay part;
    part.whole = cb;
    if (!clipToBox(cb->from, cb->dir, cb->length, lo - slack, hi + slack, part.t0, part.t1))
      return true;
    // A margin along the ray: a cast that starts on the surface can miss it,
    // and one much shorter than the shape is wide lands at the wrong depth
    // (a large thin board), so the part is at least the shape's own size.
    const float pad = std::max(0.1f + 0.01f * (part.t1 - part.t0), (hi - lo).length());
    part.t0 = std::max(0.0f, part.t0 - pad);
    part.t1 = std::min(cb->length, part.t1 + pad);
    // Nearer than this collider's part is already hit: nothing here can win.
    if (!cb->all && part.t0 > cb->m_closestHitFraction * cb->length) return true;
    part.m_closestHitFraction = cb->all ? 1.0f : part.toPart(cb->m_closestHitFraction);
    part.m_flags = cb->m_flags;
    btTransform a, b;
    a.setIdentity();
    b.setIdentity();
    a.setOrigin(cb->from + cb->dir * part.t0);
    b.setOrigin(cb->from + cb->dir * part.t1);
    btCollisionWorld::rayTestSingle(a, b, obj, obj->getCollisionShape(), obj->getWorldTransform(),
                                    part);
    return true;
  }
};
}  // namespace

// Shared by raycasts and wheels.
bool physics_detail::castRay(const WorldImpl& w, const Vec3& origin, const Vec3& direction,
                             float maxDistance, uint32_t mask, bool hitTriggers,
                             const BodyRec* ignore, bool all, std::vector<RaycastHit>& out) {
  out.clear();
  float len = glm::length(direction);
  if (!(len > 0) || !(maxDistance >= 0) || std::isnan(len)) return false;
  float dist = std::min(maxDistance, kLongestRay);
  RayHits cb;
  cb.w = &w;
  cb.mask = mask;
  cb.hitTriggers = hitTriggers;
  cb.ignore = ignore;
  cb.all = all;
  cb.length = dist;
  cb.from = bt(origin);
  cb.dir = bt(direction / len);
  // Triangle meshes are seen from their front only: a ray that starts inside
  // a solid band (a racer's pivot on the road surface) must not hit the
  // band's underside far below.
  cb.m_flags |= btTriangleRaycastCallback::kF_FilterBackfaces;
  btVector3 to = cb.from + cb.dir * dist;
  if (dist <= kPreciseRay) {
    w.world->rayTest(cb.from, to, cb);
  } else {
    ClippedRay clipped;
    clipped.cb = &cb;
    for (int i = 0; i < 3; ++i) {
      clipped.m_rayDirectionInverse[i] = cb.dir[i] == 0 ? btScalar(BT_LARGE_FLOAT) : 1 / cb.dir[i];
      clipped.m_signs[i] = clipped.m_rayDirectionInverse[i] < 0;
    }
    clipped.m_lambda_max = dist;
    w.world->getBroadphase()->rayTest(cb.from, to, clipped);
  }
  out = std::move(cb.hits);
  if (all) {
    std::stable_sort(out.begin(), out.end(), [](const RaycastHit& a, const RaycastHit& b) {
      return a.distance < b.distance;
    });
    // One hit per collider (a mesh may report several triangles).
    std::vector<RaycastHit> unique;
    for (RaycastHit& h : out)
      if (std::none_of(unique.begin(), unique.end(),
                       [&](const RaycastHit& u) { return u.collider == h.collider; }))
        unique.push_back(h);
    out = std::move(unique);
  }
  return !out.empty();
}

// ---------------------------------------------------------------------------
// [SECTION] Service
// ---------------------------------------------------------------------------
PhysicsWorld::PhysicsWorld(Engine& engine) : engine_(&engine) {
  // Made before the phase is registered, since step uses it. The destructor removes the phase
  // before the members go, so no step can reach a world that is being destroyed.
  impl_ = std::make_unique<WorldImpl>(*this);
  phaseHandle_ =
      engine.addPhase(Phase::FixedStep, [this] { step(engine_->time().fixedDeltaTime); });
}

PhysicsWorld::~PhysicsWorld() {
  engine_->removePhase(phaseHandle_);
}

Vec3 PhysicsWorld::gravity() const {
  return impl_->gravity;
}
void PhysicsWorld::setGravity(const Vec3& g) {
  // Reaches Bullet at the next sync, which sets the gravity of each live body.
  impl_->gravity = g;
}

uint32_t PhysicsWorld::mask(const std::vector<std::string>& names) const {
  // Shared by all worlds and kept for the life of the process, so a misspelt name asked for on
  // every step is logged once.
  static std::set<std::string> warned;
  const Project& p = engine_->project();
  for (const std::string& n : names)
    if (p.layerIndex(n) < 0 && warned.insert(n).second)
      logWarning("physics: no layer named \"" + n + "\" in project.json; left out of the mask");
  return p.mask(names);
}

uint32_t PhysicsWorld::maskAllBut(const std::vector<std::string>& names) const {
  return ~mask(names);
}

namespace {
// Whether a query hits trigger colliders: its own choice, or the world's.
bool hitsTriggers(QueryTriggerInteraction triggers, bool worldDefault) {
  return triggers == QueryTriggerInteraction::UseGlobal
             ? worldDefault
             : triggers == QueryTriggerInteraction::Collide;
}
}  // namespace

bool PhysicsWorld::raycast(const Vec3& origin, const Vec3& direction, RaycastHit& hit,
                           float maxDistance, uint32_t layerMask,
                           QueryTriggerInteraction triggers) const {
  // Adding or removing a collider or body raises this flag, so a query made right after a change
  // already sees it without waiting for a step. On a miss, hit is left as it was.
  if (impl_->structureDirty) const_cast<PhysicsWorld*>(this)->syncNow();
  bool hitTriggers = hitsTriggers(triggers, queriesHitTriggers);
  std::vector<RaycastHit> hits;
  if (!castRay(*impl_, origin, direction, maxDistance, layerMask, hitTriggers, nullptr, false,
               hits))
    return false;
  hit = hits.front();
  return true;
}

bool PhysicsWorld::raycast(const Vec3& origin, const Vec3& direction, float maxDistance,
                           uint32_t layerMask, QueryTriggerInteraction triggers) const {
  RaycastHit h;
  return raycast(origin, direction, h, maxDistance, layerMask, triggers);
}

std::vector<RaycastHit> PhysicsWorld::raycastAll(const Vec3& origin, const Vec3& direction,
                                                 float maxDistance, uint32_t layerMask,
                                                 QueryTriggerInteraction triggers) const {
  if (impl_->structureDirty) const_cast<PhysicsWorld*>(this)->syncNow();
  bool hitTriggers = hitsTriggers(triggers, queriesHitTriggers);
  std::vector<RaycastHit> hits;
  castRay(*impl_, origin, direction, maxDistance, layerMask, hitTriggers, nullptr, true, hits);
  return hits;
}

void PhysicsWorld::syncNow() {
  // The last step's length is reused because damping depends on it; another value would make
  // syncBody work it out again for each body.
  impl_->sync(impl_->lastDt);
}

void PhysicsWorld::prepareMeshShape(const MeshCollider& c) {
  WorldImpl& w = *impl_;
  MeshPtr mesh = c.currentMesh();
  if (c.convex || !mesh || !mesh->colliderFile.empty() || mesh->triangles.size() < 3 ||
      mesh->triangles.size() % 3 != 0)
    return;
  if (c.rec_ && c.rec_->shape) return;
  const size_t nv = mesh->vertices.size();
  for (uint32_t i : mesh->triangles)
    if (i >= nv) return;  // the sync says what is wrong with it
  auto data = std::make_unique<MeshData>();
  fillMeshData(*data, *mesh, c.transform().lossyScale());
  for (const auto& spare : w.spareMeshes)
    if (spare.data->indices == data->indices && spare.data->vertices == data->vertices) return;
  auto shape = triangleMeshShape(*data);
  ++w.meshShapesBuilt;
  w.spareMeshes.push_front({std::move(data), std::move(shape)});
  if (w.spareMeshes.size() > WorldImpl::kSpareMeshes) w.spareMeshes.pop_back();
}

void PhysicsWorld::step(float dt) {
  // Also turns away NaN, which a plain test for dt <= 0 would let through.
  if (!(dt > 0)) return;
  WorldImpl& w = *impl_;
  w.lastDt = dt;
  w.world->getSolverInfo().m_restitutionVelocityThreshold = bounceThreshold;
  w.sync(dt);
  w.simulateWheels(dt);
  // With no substeps allowed, Bullet advances by exactly dt in a single step and keeps no
  // remainder, so one call here is one simulated step.
  w.world->stepSimulation(dt, 0, dt);
  // Sweeps come before writeBack so that transforms receive the shortened motion, and before
  // gatherPairs, which takes in the triggers they crossed.
  w.continuous(dt);
  w.writeBack();
  ++steps_;
  w.gatherPairs(steps_);
  // Last of all, because the callbacks run component code that may add, remove or move objects; by
  // now the step's own bookkeeping is finished.
  w.deliver(steps_);
}

int PhysicsWorld::bodyCount() const {
  int n = 0;
  for (auto& b : impl_->bodies) n += b->live ? 1 : 0;
  return n;
}

int PhysicsWorld::colliderCount() const {
  int n = 0;
  // Removed colliders leave empty slots behind, so the pointer has to be tested before the record
  // is read.
  for (auto& c : impl_->colliders) n += c && c->live ? 1 : 0;
  return n;
}

int PhysicsWorld::meshShapesBuilt() const {
  return impl_->meshShapesBuilt;
}

int PhysicsWorld::touchingPairCount() const {
  return impl_->touching;
}

}  // namespace gb
