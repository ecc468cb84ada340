// A narrow-phase shortcut for triggers.
//
// A racer's capsule inside a trigger box (a boost or no-press zone, a marker)
// is, for Bullet, a capsule whose core is inside the box's core: every step it
// runs GJK and then a full penetration search (EPA) to find how deep. Triggers
// only ask whether there is a point at or below zero distance. While the
// capsule's axis is inside the box's core by a clear margin on every side, the
// answer is certain, and the algorithm here adds the point itself: the face
// the capsule is least deep under, at that depth. Near the box's sides, where
// the answer is close, and for every pair that is not a trigger, Bullet's own
// algorithm runs unchanged.
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btConvexConvexAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>

#include <algorithm>
#include <cmath>

#include "platform/physics/physics_internal.h"

namespace gb::physics_detail {
namespace {

// How far inside the core the capsule's axis must be (world coordinates reach
// a few kilometres, where a float's step is about a tenth of a millimetre).
constexpr btScalar kSlack = 0.01f;

class CapsuleInTriggerAlgorithm : public btConvexConvexAlgorithm {
 public:
  using btConvexConvexAlgorithm::btConvexConvexAlgorithm;

  void processCollision(const btCollisionObjectWrapper* capsuleWrap,
                        const btCollisionObjectWrapper* boxWrap, const btDispatcherInfo& info,
                        btManifoldResult* result) override {
    auto* manifold = const_cast<btPersistentManifold*>(getManifold());
    if (manifold && isTrigger(boxWrap, capsuleWrap) && result->m_closestPointDistanceThreshold <= 0 &&
        deepInside(static_cast<const btCapsuleShape*>(capsuleWrap->getCollisionShape()),
                   capsuleWrap->getWorldTransform(),
                   static_cast<const btBoxShape*>(boxWrap->getCollisionShape()),
                   boxWrap->getWorldTransform(), manifold, result))
      return;
    btConvexConvexAlgorithm::processCollision(capsuleWrap, boxWrap, info, result);
  }

  static bool isTrigger(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b) {
    return ((a->getCollisionObject()->getCollisionFlags() |
             b->getCollisionObject()->getCollisionFlags()) &
            btCollisionObject::CF_NO_CONTACT_RESPONSE) != 0;
  }

  // When the capsule's axis is inside the box's core by more than the slack
  // on every side, adds the contact and returns true.
  bool deepInside(const btCapsuleShape* capsule, const btTransform& ct, const btBoxShape* box,
                  const btTransform& bt, btPersistentManifold* manifold,
                  btManifoldResult* result) {
    const btTransform toBox = bt.inverseTimes(ct);
    btVector3 axis(0, 0, 0);
    axis[capsule->getUpAxis()] = capsule->getHalfHeight();
    const btVector3 p[2] = {toBox * axis, toBox * -axis};
    const btVector3& core = box->getHalfExtentsWithoutMargin();
    for (int i = 0; i < 3; ++i)
      if (!(std::max(std::abs(p[0][i]), std::abs(p[1][i])) < core[i] - kSlack)) return false;
    // The face the capsule is least deep under, and how deep.
    const btScalar margin = box->getMargin(), r = capsule->getRadius();
    btScalar depth = BT_LARGE_FLOAT;
    int face = 0, side = 1;
    for (int i = 0; i < 3; ++i) {
      const btScalar lo = std::min(p[0][i], p[1][i]), hi = std::max(p[0][i], p[1][i]);
      const btScalar outPlus = core[i] + margin - lo + r, outMinus = core[i] + margin + hi + r;
      if (outPlus < depth) depth = outPlus, face = i, side = 1;
      if (outMinus < depth) depth = outMinus, face = i, side = -1;
    }
    btVector3 n(0, 0, 0);
    n[face] = btScalar(side);
    // The capsule's deepest point under that face, and the face's point over it.
    const btVector3& end = (p[0][face] * side < p[1][face] * side) ? p[0] : p[1];
    btVector3 onBox = end - n * r + n * depth;
    result->setPersistentManifold(manifold);
    result->addContactPoint(bt.getBasis() * n, bt * onBox, -depth);
    btManifoldArray own;
    getAllContactManifolds(own);
    if (own.size() > 0) result->refreshContactPoints();  // as Bullet's own does
    return true;
  }

  struct CreateFunc : btConvexConvexAlgorithm::CreateFunc {
    using btConvexConvexAlgorithm::CreateFunc::CreateFunc;
    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                   const btCollisionObjectWrapper* a,
                                                   const btCollisionObjectWrapper* b) override {
      void* mem = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(CapsuleInTriggerAlgorithm));
      return new (mem) CapsuleInTriggerAlgorithm(ci.m_manifold, ci, a, b, m_pdSolver,
                                                 m_numPerturbationIterations,
                                                 m_minimumPointsPerturbationThreshold);
    }
  };
};
static_assert(sizeof(CapsuleInTriggerAlgorithm) == sizeof(btConvexConvexAlgorithm),
              "the dispatcher's pool is sized for Bullet's own algorithms");

}  // namespace

std::vector<std::unique_ptr<btCollisionAlgorithmCreateFunc>> installNearPhase(
    btCollisionDispatcher& dispatcher, btCollisionConfiguration& config) {
  std::vector<std::unique_ptr<btCollisionAlgorithmCreateFunc>> owned;
  // Bullet's own capsule-box algorithm, for its solver and settings.
  auto* own = dynamic_cast<btConvexConvexAlgorithm::CreateFunc*>(
      config.getCollisionAlgorithmCreateFunc(CAPSULE_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE));
  if (!own) return owned;
  auto g = std::make_unique<CapsuleInTriggerAlgorithm::CreateFunc>(own->m_pdSolver);
  g->m_numPerturbationIterations = own->m_numPerturbationIterations;
  g->m_minimumPointsPerturbationThreshold = own->m_minimumPointsPerturbationThreshold;
  dispatcher.registerCollisionCreateFunc(CAPSULE_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE, g.get());
  owned.push_back(std::move(g));
  return owned;
}

}  // namespace gb::physics_detail
