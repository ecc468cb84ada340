// Bullet's global contact hooks, shared by every world:
// - the contact-added callback smooths contacts against triangle meshes,
//   stamps each new or refreshed contact point with the two colliders it
//   belongs to (compound children included) and combines their physics
//   materials;
// - the compound child filter applies the layer matrix per child collider.
//
// Smoothing: a body sliding over a triangle mesh also touches the neighbour
// triangles at their shared edges, and those contacts carry edge normals that
// kick it off the surface (up to 17 units/s at 40 units/s on the test road).
// Bullet's internal-edge adjustment clamps them; it needs the mesh as the
// object's own shape (with its edge map) and on the manifold's second side,
// which is where Bullet's convex-concave pairs put it. Any other triangle
// contact (a mesh inside a compound) takes the touched triangle's face
// normal, which removes the kicks as well.
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>

#include <mutex>

#include "platform/physics/physics_internal.h"

namespace gb::physics_detail {
namespace {

ColliderRec* recOf(const btCollisionObjectWrapper* w) {
  for (; w; w = w->m_parent)
    if (void* p = w->getCollisionShape()->getUserPointer()) return static_cast<ColliderRec*>(p);
  return nullptr;
}

// World face normal of the triangle a wrapper holds, or false.
bool faceNormal(const btCollisionObjectWrapper* w, btVector3& n) {
  if (w->getCollisionShape()->getShapeType() != TRIANGLE_SHAPE_PROXYTYPE) return false;
  auto* tri = static_cast<const btTriangleShape*>(w->getCollisionShape());
  btVector3 local =
      (tri->m_vertices1[1] - tri->m_vertices1[0]).cross(tri->m_vertices1[2] - tri->m_vertices1[0]);
  btScalar len2 = local.length2();
  if (len2 < btScalar(1e-12)) return false;  // degenerate triangle: keep Bullet's normal
  n = w->getWorldTransform().getBasis() * (local / btSqrt(len2));
  return true;
}

float slideSpeed(const btManifoldPoint& cp, const btCollisionObject* a,
                 const btCollisionObject* b) {
  btVector3 va(0, 0, 0), vb(0, 0, 0);
  if (auto* ra = btRigidBody::upcast(a))
    va = ra->getVelocityInLocalPoint(cp.m_positionWorldOnA - ra->getCenterOfMassPosition());
  if (auto* rb = btRigidBody::upcast(b))
    vb = rb->getVelocityInLocalPoint(cp.m_positionWorldOnB - rb->getCenterOfMassPosition());
  btVector3 rel = va - vb;
  rel -= cp.m_normalWorldOnB * rel.dot(cp.m_normalWorldOnB);
  return rel.length();
}

bool hasEdgeInfo(const btCollisionObjectWrapper* w) {
  const btCollisionShape* s = w->getCollisionObject()->getCollisionShape();
  return s->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE &&
         static_cast<const btBvhTriangleMeshShape*>(s)->getTriangleInfoMap() != nullptr;
}

void smooth(btManifoldPoint& cp, const btCollisionObjectWrapper* w0,
            const btCollisionObjectWrapper* w1, int part1, int index1) {
  bool meshIsB = w1->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE;
  bool meshIsA = !meshIsB && w0->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE;
  if (!meshIsA && !meshIsB) return;
  const btCollisionObjectWrapper* mesh = meshIsB ? w1 : w0;
  if (meshIsB && hasEdgeInfo(mesh)) {
    btAdjustInternalEdgeContacts(cp, w1, w0, part1, index1);
    return;
  }
  btVector3 n;
  if (!faceNormal(mesh, n)) return;
  // Keep the side the body is on: the new normal agrees with Bullet's.
  if (n.dot(cp.m_normalWorldOnB) < 0) n = -n;
  cp.m_normalWorldOnB = n;
  cp.m_distance1 = (cp.m_positionWorldOnA - cp.m_positionWorldOnB).dot(n);
}

bool contactAdded(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                  const btCollisionObjectWrapper* w1, int part1, int index1) {
  ColliderRec* r0 = recOf(w0);
  ColliderRec* r1 = recOf(w1);
  if (!r0 || !r1) return false;
  smooth(cp, w0, w1, part1, index1);
  cp.m_partId0 = r0->slot;
  cp.m_partId1 = r1->slot;
  cp.m_contactPointFlags |= kStampedFlag;

  const PhysicMaterial& m0 = r0->collider->material;
  const PhysicMaterial& m1 = r1->collider->material;
  bool sliding = slideSpeed(cp, w0->getCollisionObject(), w1->getCollisionObject()) > 0.05f;
  cp.m_combinedFriction = sliding ? PhysicMaterial::combine(m0.dynamicFriction, m0.frictionCombine,
                                                            m1.dynamicFriction, m1.frictionCombine)
                                  : PhysicMaterial::combine(m0.staticFriction, m0.frictionCombine,
                                                            m1.staticFriction, m1.frictionCombine);
  cp.m_combinedRestitution =
      PhysicMaterial::combine(m0.bounciness, m0.bounceCombine, m1.bounciness, m1.bounceCombine);
  return true;
}

bool childPair(const btCollisionShape* a, const btCollisionShape* b) {
  auto* ra = static_cast<ColliderRec*>(a->getUserPointer());
  auto* rb = static_cast<ColliderRec*>(b->getUserPointer());
  if (!ra || !rb || !ra->info.world) return true;
  return (ra->info.world->collideMaskOf(ra->layer) >> (rb->layer & 31)) & 1u;
}

}  // namespace

void installGlobalCallbacks() {
  static std::once_flag once;
  std::call_once(once, [] {
    gContactAddedCallback = &contactAdded;
    gCompoundChildShapePairCallback = &childPair;
  });
}

}  // namespace gb::physics_detail
