// One fixed step of a race-like world through our physics layer, next to the
// same world stepped with bare Bullet calls.
//
// The world: a 2,000-triangle downhill road, 4 racers (a body box and a board
// box in one compound, x and every rotation frozen) sliding down it, 20 trigger
// zones along it, and 8 rays a step (2 per racer against the road). The bare
// version does what a direct Bullet user needs for the same game: the same
// shapes and filters, internal-edge smoothing, a walk over the manifolds for
// contacts and triggers, and the rays.
#include <benchmark/benchmark.h>

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/core/core.h"
#include "platform/physics/physics.h"

namespace {

// Steps one race-like world through gb::PhysicsWorld and again through bare Bullet, so the two
// times show what the layer costs. Both versions use the same constants, roadMesh and racerStart,
// which keeps geometry and start positions equal; box sizes are full extents in the first and half
// extents in the second. Each builds its world, takes one untimed step, then times steps with
// their rays and puts the racers back every kResetEvery steps. The first times whole engine
// frames, the second only Bullet's own work.
constexpr int kSegments = 1000;  // two triangles each
constexpr int kRacers = 4;
constexpr int kZones = 20;
constexpr float kStep = 0.02f;
// 600 steps of 0.02 s are 12 s of sliding; the road ends at z = 1000.
constexpr int kResetEvery = 600;  // steps, before the racers run off the road

btVector3 toBt(const gb::Vec3& v) {
  return {v.x, v.y, v.z};
}

float roadHeight(float z) {
  return -0.15f * z + 3.0f * std::sin(z / 40.0f);
}

gb::MeshPtr roadMesh() {
  auto m = std::make_shared<gb::Mesh>();
  for (int i = 0; i <= kSegments; ++i) {
    float z = static_cast<float>(i);
    m->vertices.push_back({-3, roadHeight(z), z});
    m->vertices.push_back({3, roadHeight(z), z});
  }
  for (uint32_t i = 0; i < kSegments; ++i) {
    // Each row has two vertices, left then right, so segment i starts at 2 * i and the next row at
    // a + 2. Segment 0 gives triangles 0, 2, 1 and 1, 2, 3, both wound so that their normals point
    // up.
    uint32_t a = 2 * i;
    m->triangles.insert(m->triangles.end(), {a, a + 2, a + 1, a + 1, a + 2, a + 3});
  }
  return m;
}

// Racers stand 3 apart, from z = 5 to z = 14. The board's underside is 0.35 below the origin, so
// each one starts with a drop of about 0.45.
gb::Vec3 racerStart(int i) {
  float z = 5.0f + 3.0f * i;
  return {0, roadHeight(z) + 0.8f, z};
}

// Counts what a racer hears, as the skater component would.
struct Listener : gb::Component {
  int contacts = 0, triggers = 0;
  void onCollisionStay(const gb::Collision& c) override { contacts += c.contactCount(); }
  void onTriggerEnter(gb::Collider&) override { ++triggers; }
};

void BM_RaceStepOurLayer(benchmark::State& state) {
  gb::Engine engine;
  gb::PhysicsWorld& world = engine.service<gb::PhysicsWorld>();
  const gb::Project& project = engine.project();
  gb::Scene& scene = engine.scene();

  gb::SceneObject& road = scene.createObject("Road");
  road.setLayer(project.layerIndex("ground"));
  road.addComponent<gb::MeshCollider>()->sharedMesh = roadMesh();
  for (int i = 0; i < kZones; ++i) {
    gb::SceneObject& z = scene.createObject("Zone");
    z.setLayer(project.layerIndex("Zone"));
    z.setTag("AddSpeed");
    // Zones run from z = 30 to z = 505. Each is 3 high and centred 1 above the road, so it reaches
    // from 0.5 below the surface to 2.5 above it.
    float zz = 30.0f + 25.0f * i;
    z.transform().setPosition({0, roadHeight(zz) + 1, zz});
    auto* bc = z.addComponent<gb::BoxCollider>();
    bc->size = {6, 3, 2};
    bc->isTrigger = true;
  }
  std::vector<gb::Rigidbody*> racers;
  for (int i = 0; i < kRacers; ++i) {
    gb::SceneObject& r = scene.createObject("Racer");
    r.setLayer(project.layerIndex("Player"));
    r.transform().setPosition(racerStart(i));
    auto* rb = r.addComponent<gb::Rigidbody>();
    rb->constraints = 114;
    // Under Minimum combining the lower value of the two surfaces wins, so these zeros hold
    // whatever the road's material says. The bare version sets friction 0 on both sides instead.
    const gb::PhysicMaterial ice{0, 0, 0, gb::PhysicMaterialCombine::Minimum,
                                 gb::PhysicMaterialCombine::Minimum};
    auto* bodyBox = r.addComponent<gb::BoxCollider>();
    bodyBox->size = {0.5f, 1, 0.5f};
    bodyBox->center = {0, 0.3f, 0};
    bodyBox->material = ice;
    // The board is a child without a Rigidbody of its own, so its box belongs to the racer's body.
    gb::SceneObject& board = scene.createObject("Board", &r.transform());
    board.setLayer(r.layer());
    board.transform().setLocalPosition({0, -0.3f, 0});
    auto* boardBox = board.addComponent<gb::BoxCollider>();
    boardBox->size = {0.4f, 0.1f, 1.2f};
    boardBox->material = ice;
    r.addComponent<Listener>();
    racers.push_back(rb);
  }
  const uint32_t ground = world.mask({"ground"});
  // Untimed first frame, matching the single step the bare version takes before its loop.
  engine.frame(kStep);
  int n = 0;
  int hits = 0;
  for (auto _ : state) {
    // The reset is timed in both versions. Velocity must be cleared with the position, or the
    // racers would carry their speed into the next round and get further down the road each time.
    if (++n % kResetEvery == 0)
      for (int i = 0; i < kRacers; ++i) {
        racers[i]->transform().setPosition(racerStart(i));
        racers[i]->setVelocity({0, 0, 0});
      }
    engine.frame(kStep);
    for (gb::Rigidbody* rb : racers) {
      gb::Vec3 p = rb->transform().position();
      gb::RaycastHit hit;
      // The first ray fills in a hit within 3 units, the second only answers yes or no over 1,000.
      // The mask limits both to the ground layer.
      hits += world.raycast(p, {0, -1, 0}, hit, 3, ground);
      hits += world.raycast(p, {0, -1, 0}, 1000, ground);
    }
  }
  benchmark::DoNotOptimize(hits);
  int heard = 0;
  for (gb::Rigidbody* rb : racers) heard += rb->sceneObject().getComponent<Listener>()->triggers;
  // A total over the whole run, so it grows with the iteration count.
  state.counters["zones_entered"] = heard;
  state.counters["speed"] = racers[0]->velocity().z;
}
BENCHMARK(BM_RaceStepOurLayer)->Unit(benchmark::kMicrosecond);

// --- Bare Bullet ----------------------------------------------------------
bool bareContactAdded(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                      const btCollisionObjectWrapper* w1, int part1, int index1) {
  // Corrects contact normals at the seams between triangles, so a sliding box isn't kicked by an
  // inner edge. The mesh side must come first: here that is w1, with part1 and index1 naming its
  // triangle.
  btAdjustInternalEdgeContacts(cp, w1, w0, part1, index1);
  return true;
}

// Filter bits: a pair is tested only if each side's group is in the other's mask. Road and zones
// accept only kPlayer and racers accept only the other two, so racers never meet each other.
enum Group : int { kGround = 1, kZone = 2, kPlayer = 4 };

void BM_RaceStepBareBullet(benchmark::State& state) {
  // The callback is one global for the whole process, so the previous one is kept and put back
  // once this world is gone.
  ContactAddedCallback ours = gContactAddedCallback;
  gContactAddedCallback = &bareContactAdded;
  {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
    world.setGravity(btVector3(0, -9.81f, 0));
    world.setForceUpdateAllAabbs(false);

    gb::MeshPtr mesh = roadMesh();
    // Bullet reads these indices and the mesh's vertices in place, without copying, so both must
    // outlive the shape.
    std::vector<int> indices(mesh->triangles.begin(), mesh->triangles.end());
    btTriangleIndexVertexArray array(static_cast<int>(indices.size() / 3), indices.data(),
                                     3 * sizeof(int), static_cast<int>(mesh->vertices.size()),
                                     &mesh->vertices[0].x, sizeof(gb::Vec3));
    btBvhTriangleMeshShape roadShape(&array, true, true);
    roadShape.setMargin(0.01f);
    btTriangleInfoMap edges;
    // Fills edges and attaches it to the shape, where btAdjustInternalEdgeContacts looks it up;
    // edges must live as long as the world is stepped.
    btGenerateInternalEdgeInfo(&roadShape, &edges);
    btCollisionObject road;
    road.setCollisionShape(&roadShape);
    // Without the custom material flag Bullet wouldn't call bareContactAdded for contacts with the
    // road.
    road.setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT |
                           btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    road.setFriction(0);
    world.addCollisionObject(&road, kGround, kPlayer);

    btBoxShape zoneShape(btVector3(3, 1.5f, 1));
    std::vector<std::unique_ptr<btCollisionObject>> zones;
    for (int i = 0; i < kZones; ++i) {
      auto z = std::make_unique<btCollisionObject>();
      z->setCollisionShape(&zoneShape);
      // Overlaps still produce manifolds but push nothing; the loop below tells zones from the
      // road by this flag.
      z->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT |
                           btCollisionObject::CF_NO_CONTACT_RESPONSE);
      float zz = 30.0f + 25.0f * i;
      z->getWorldTransform().setOrigin(btVector3(0, roadHeight(zz) + 1, zz));
      world.addCollisionObject(z.get(), kZone, kPlayer);
      zones.push_back(std::move(z));
    }

    btBoxShape bodyBox(btVector3(0.25f, 0.5f, 0.25f));
    btBoxShape boardBox(btVector3(0.2f, 0.05f, 0.6f));
    std::vector<std::unique_ptr<btCompoundShape>> compounds;
    std::vector<std::unique_ptr<btRigidBody>> racers;
    for (int i = 0; i < kRacers; ++i) {
      auto c = std::make_unique<btCompoundShape>(false);
      c->addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(0, 0.3f, 0)), &bodyBox);
      c->addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(0, -0.3f, 0)), &boardBox);
      btVector3 inertia;
      c->calculateLocalInertia(1, inertia);
      btRigidBody::btRigidBodyConstructionInfo ci(1, nullptr, c.get(), inertia);
      auto b = std::make_unique<btRigidBody>(ci);
      b->getWorldTransform().setOrigin(toBt(racerStart(i)));
      // A zero factor freezes that axis: no sideways movement, and no rotation at all.
      b->setLinearFactor(btVector3(0, 1, 1));
      b->setAngularFactor(btVector3(0, 0, 0));
      b->setSleepingThresholds(0.05f, 0.05f);
      b->setFriction(0);
      world.addRigidBody(b.get(), kPlayer, kGround | kZone);
      compounds.push_back(std::move(c));
      racers.push_back(std::move(b));
    }

    // With 0 substeps Bullet advances by exactly the time given, in one step.
    world.stepSimulation(kStep, 0, kStep);
    int n = 0;
    int hits = 0, contacts = 0, entered = 0;
    for (auto _ : state) {
      if (++n % kResetEvery == 0)
        for (int i = 0; i < kRacers; ++i) {
          btTransform t = racers[i]->getWorldTransform();
          t.setOrigin(toBt(racerStart(i)));
          racers[i]->setWorldTransform(t);
          racers[i]->setLinearVelocity(btVector3(0, 0, 0));
          racers[i]->activate(true);
        }
      world.stepSimulation(kStep, 0, kStep);
      for (int m = 0; m < dispatcher.getNumManifolds(); ++m) {
        btPersistentManifold* pm = dispatcher.getManifoldByIndexInternal(m);
        bool zone = !pm->getBody0()->hasContactResponse() || !pm->getBody1()->hasContactResponse();
        for (int p = 0; p < pm->getNumContacts(); ++p) {
          // Manifolds also keep points that are still apart, with a positive distance. A gap of
          // 0.005 counts as touching the road but not as being inside a zone, which needs a
          // distance of 0 or less.
          bool touching = pm->getContactPoint(p).getDistance() <= (zone ? 0.0f : 0.01f);
          contacts += touching && !zone;
          entered += touching && zone;
        }
      }
      for (auto& r : racers) {
        btVector3 from = r->getWorldTransform().getOrigin();
        for (float len : {3.0f, 1000.0f}) {
          btVector3 to = from - btVector3(0, len, 0);
          btCollisionWorld::ClosestRayResultCallback cb(from, to);
          // The road accepts only kPlayer, so a ray left in Bullet's default group would be
          // filtered out and miss it.
          cb.m_collisionFilterGroup = kPlayer;
          cb.m_collisionFilterMask = kGround;
          world.rayTest(from, to, cb);
          hits += cb.hasHit();
        }
      }
    }
    benchmark::DoNotOptimize(hits);
    benchmark::DoNotOptimize(contacts);
    // Adds every touching point in every step, so it isn't comparable with zones_entered, which
    // counts entries.
    state.counters["zone_steps"] = entered;
    state.counters["speed"] = racers[0]->getLinearVelocity().z();
    // Locals are destroyed in reverse order, so the bodies go before the world. They must be taken
    // out first, or the world's destructor would walk dangling pointers.
    for (auto& r : racers) world.removeRigidBody(r.get());
    for (auto& z : zones) world.removeCollisionObject(z.get());
    world.removeCollisionObject(&road);
  }
  gContactAddedCallback = ours;
}
BENCHMARK(BM_RaceStepBareBullet)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
