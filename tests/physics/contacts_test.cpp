// Contacts, triggers, raycasts and the layer matrix.
#include <cmath>
#include <memory>
#include <stdexcept>

#include "physics/physics_fixture.h"
#include "platform/physics/physics_internal.h"

namespace gb::testing {
namespace {

// The crate's centre comes to rest 0.5 above the ground's top, so it first falls 1.5. More than 30
// of the 60 steps must then report a stay, while enter fires a single time and exit not at all.
TEST_F(PhysicsTest, DroppedBodyBeginsOnceStaysWhileRestingEndsOnceWhenLifted) {
  SceneObject& g = ground();
  auto* groundLog = g.addComponent<ContactLog>();
  SceneObject& o = crate("Crate", {0, 2, 0});
  auto* log = o.addComponent<ContactLog>();
  steps(60);
  EXPECT_EQ(log->enters, 1);
  EXPECT_EQ(log->exits, 0);
  EXPECT_GT(log->stays, 30);
  EXPECT_EQ(groundLog->enters, 1);  // the static side hears it too
  // What the crate learns is about the ground: normal up, points on its top.
  const Collision& c = log->lastStay;
  EXPECT_EQ(c.collider.get(), g.getComponent<Collider>());
  EXPECT_EQ(c.rigidbody, nullptr);
  EXPECT_EQ(c.sceneObject.get(), &g);
  // The count is asserted before index 0 is read because getContact throws on an index out of
  // range, as the call with 99 below shows.
  ASSERT_GE(c.contactCount(), 1);
  EXPECT_NEAR(c.getContact(0).normal.y, 1, 1e-3f);
  EXPECT_NEAR(c.getContact(0).point.y, 0, 0.02f);
  EXPECT_EQ(c.getContact(0).thisCollider.get(), o.getComponent<Collider>());
  EXPECT_THROW(c.getContact(99), std::out_of_range);
  // The ground's view: the normal points at the ground, the point is on the crate.
  ASSERT_GE(groundLog->lastStay.contactCount(), 1);
  EXPECT_NEAR(groundLog->lastStay.getContact(0).normal.y, -1, 1e-3f);
  EXPECT_EQ(groundLog->lastStay.rigidbody.get(), o.getComponent<Rigidbody>());

  int staysBefore = log->stays;
  steps(10);
  EXPECT_GE(log->stays, staysBefore);  // asleep or not, no new begin or end
  EXPECT_EQ(log->enters, 1);
  EXPECT_EQ(log->exits, 0);

  // The upward speed breaks the contact. Ten steps are enough for the exit but end before the
  // crate has landed again, so the enter count has to be 1 still.
  o.getComponent<Rigidbody>()->setVelocity({0, 8, 0});
  steps(10);
  EXPECT_EQ(log->exits, 1);
  EXPECT_EQ(groundLog->exits, 1);
  EXPECT_EQ(log->enters, 1);
}

// The racer carries the Rigidbody and has no collider of its own; the one shape is on its child.
// One landing must therefore reach both logs, the body's and that of the object holding the
// collider.
TEST_F(PhysicsTest, ContactsReachTheBodyObjectFromChildColliders) {
  ground();
  SceneObject& racer = object("Racer", {0, 3, 0});
  racer.addComponent<Rigidbody>()->constraints = 114;
  auto* log = racer.addComponent<ContactLog>();
  SceneObject& board = object("Board", {0, 0, 0});
  board.transform().setParent(&racer.transform(), false);
  board.transform().setLocalPosition({0, -0.4f, 0});
  board.addComponent<BoxCollider>()->size = {0.5f, 0.2f, 1.5f};
  auto* boardLog = board.addComponent<ContactLog>();
  steps(80);
  EXPECT_EQ(log->enters, 1);
  EXPECT_EQ(boardLog->enters, 1);
  // The board's centre hangs 0.4 below the racer and its half height is 0.1, so the racer's origin
  // rests 0.4 + 0.1 = 0.5 above the ground.
  EXPECT_NEAR(racer.transform().position().y, 0.5f, 0.03f);
  // The body's handler is told the child's collider, which is how it can tell which of its parts
  // was hit.
  EXPECT_EQ(log->lastStay.getContact(0).thisCollider.get(), board.getComponent<Collider>());
}

TEST_F(PhysicsTest, ThrowingHandlerIsLoggedAndOthersStillRun) {
  struct Thrower : Component {
    void onCollisionEnter(const Collision&) override { throw std::runtime_error("bad landing"); }
  };
  ground();
  SceneObject& o = crate("Crate", {0, 1, 0});
  o.addComponent<Thrower>();
  auto* log = o.addComponent<ContactLog>();
  // The capture has to exist before the steps run, since the exception is logged while the contact
  // is being dispatched.
  LogCapture capture;
  steps(40);
  EXPECT_EQ(log->enters, 1);
  EXPECT_EQ(capture.count(LogLevel::Error, "bad landing"), 1);
  EXPECT_TRUE(capture.contains("onCollisionEnter"));
}

TEST_F(PhysicsTest, DisabledColliderEndsItsPairsDestroyedOneEndsSilently) {
  ground();
  SceneObject& a = crate("A", {-3, 0.5f, 0});
  SceneObject& b = crate("B", {3, 0.5f, 0});
  auto* logA = a.addComponent<ContactLog>();
  auto* logB = b.addComponent<ContactLog>();
  // The pad reaches from y 0.4 to 0.6, through the middle of both crates and clear of the ground's
  // top at 0. Each crate thus holds two pairs at once, a trigger pair with the pad and a contact
  // with the ground.
  SceneObject& pad = object("Pad", {0, 0.5f, 0});
  pad.addComponent<BoxCollider>()->size = {20, 0.2f, 20};
  pad.getComponent<BoxCollider>()->isTrigger = true;
  steps(5);
  EXPECT_EQ(logA->triggerEnters, 1);
  EXPECT_EQ(logB->triggerEnters, 1);
  // Disabling keeps the component, and both of A's pairs get their exit. Destroying B's collider
  // below drops the same two kinds of pair with no exit call at all.
  a.getComponent<BoxCollider>()->setEnabled(false);
  steps(2);
  EXPECT_EQ(logA->triggerExits, 1);
  EXPECT_EQ(logA->exits, 1);  // and its ground contact
  engine.scene().destroyImmediate(b.getComponent<BoxCollider>());
  steps(2);
  EXPECT_EQ(logB->triggerExits, 0);
  EXPECT_EQ(logB->exits, 0);
  // B falls through without its collider.
  steps(10);
  // B started at rest at 0.5, so anything under 0.4 means the ground no longer holds it. Its exit
  // count is checked again because the fall must not bring a late event.
  EXPECT_LT(b.transform().position().y, 0.4f);
  EXPECT_EQ(logB->exits, 0);
}

TEST_F(PhysicsTest, TriggersReportEnterStayExitWithTheZoneTag) {
  struct Case {
    const char* what;
    float speed;
    float zoneDepth;  // along the path
  };
  const Case cases[] = {
      {"slow through a wide zone", 4, 2},
      {"fast through a thin zone (swept)", 200, 0.05f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case builds its own engine instead of using the fixture's, so bodies and counts from
    // one case cannot reach the next.
    Engine e;
    e.service<PhysicsWorld>();
    SceneObject& zone = e.scene().createObject("Boost");
    zone.setTag("AddSpeed");
    zone.setLayer(e.project().layerIndex("Zone"));
    zone.transform().setPosition({0, 0, 10});
    auto* zc = zone.addComponent<BoxCollider>();
    zc->size = {4, 4, c.zoneDepth};
    zc->isTrigger = true;
    auto* zoneLog = zone.addComponent<ContactLog>();
    SceneObject& racer = e.scene().createObject("Racer");
    racer.setLayer(e.project().layerIndex("Player"));
    racer.addComponent<SphereCollider>()->radius = 0.5f;
    auto* rb = racer.addComponent<Rigidbody>();
    // Without gravity the racer keeps to a straight line along z through the zone's centre, and
    // its velocity can be compared with the starting one.
    rb->useGravity = false;
    auto* log = racer.addComponent<ContactLog>();
    rb->setVelocity({0, 0, c.speed});
    // The count allows for 20 units at 50 steps a second, plus 10 spare frames: 1000 / 4 + 10 =
    // 260 for the slow case and 1000 / 200 + 10 = 15 for the fast one. At that rate the fast racer
    // moves 4 units a step, from z 8 to 12, while it overlaps the zone only between 9.475 and
    // 10.525. Testing the end positions alone would miss it.
    for (int i = 0; i < 20 * 50 / static_cast<int>(c.speed) + 10; ++i) e.frame(kStep);
    EXPECT_GT(racer.transform().position().z, 12);
    EXPECT_NEAR(rb->velocity().z, c.speed, 1e-3f);  // a trigger never pushes
    EXPECT_EQ(log->triggerEnters, 1);
    EXPECT_EQ(log->triggerExits, 1);
    ASSERT_EQ(log->triggerTags.size(), 1u);
    EXPECT_EQ(log->triggerTags[0], "AddSpeed");
    EXPECT_EQ(log->lastTrigger.get(), zc);
    EXPECT_EQ(zoneLog->triggerEnters, 1);
    EXPECT_EQ(zoneLog->triggerExits, 1);
    EXPECT_EQ(zoneLog->lastTrigger.get(), racer.getComponent<Collider>());
    // The slow racer touches the zone from z 8.5 to 11.5, 3 units at speed 4, which leaves time
    // for many stays. The fast one may never end a step inside, so no number of stays is asked of
    // it.
    if (c.speed < 10) {
      EXPECT_GT(log->triggerStays, 10);
    }
    EXPECT_EQ(log->enters, 0);
  }
}

// The trigger shortcut against Bullet's own algorithm: a racer's capsule (a
// compound with its capsule raised, as the racer templates have it) swept
// through a trigger box in two bare Bullet worlds, one with the shortcut. At
// every pose both must agree on whether the pair touches (a point at or below
// zero distance), which is all a trigger reports, points kept from earlier
// poses included.
TEST(TriggerShortcut, TouchesExactlyWhereBulletsOwnAlgorithmDoes) {
  struct Sweep {
    const char* what;
    btVector3 from, to;  // the racer's origin, in the box's frame
    btScalar tiltDeg;    // about x
  };
  const btVector3 half(2, 1, 1.5f);  // the trigger's half size
  const Sweep sweeps[] = {
      {"upright, through the middle", {0, -0.3f, -3}, {0, -0.3f, 3}, 0},
      {"tilted, through the middle", {0.5f, -0.2f, -3}, {0.5f, -0.2f, 3}, 40},
      {"grazing the top face", {0, 0.8f, -3}, {0, 0.8f, 3}, 0},
      {"rising through the top face", {0, -0.5f, 0.2f}, {0, 1.6f, 0.4f}, 10},
      {"along a side edge", {1.95f, 0.9f, -3}, {1.95f, 0.9f, 3}, 0},
      {"across a corner", {-2.6f, -1.6f, -2.5f}, {2.6f, 1.6f, 2.5f}, 25},
  };
  // One bare collision world with a box and a racer. Members are built in the order declared, and
  // that order matters: the dispatcher takes the configuration's address, and the world takes
  // those of the dispatcher, broadphase and configuration.
  struct World {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btCollisionWorld world{&dispatcher, &broadphase, &config};
    // Bullet's dispatcher keeps plain pointers to the create functions registered with it and does
    // not own them, so the vector has to live for as long as detection runs.
    std::vector<std::unique_ptr<btCollisionAlgorithmCreateFunc>> shortcut;
    btBoxShape box;
    btCapsuleShape capsule{0.15f, 0.6f};
    btCompoundShape compound;
    btCollisionObject zone, racer;
    explicit World(const btVector3& half, bool withShortcut) : box(half) {
      // Installed before the objects are added, because Bullet picks an algorithm when a pair is
      // first processed and then keeps it with the pair. Left empty, the vector means Bullet's
      // stock choice.
      if (withShortcut) shortcut = physics_detail::installNearPhase(dispatcher, config);
      zone.setCollisionShape(&box);
      // Bullet still builds manifolds for an object with this flag, so touches() can read the
      // trigger's contact points.
      zone.setCollisionFlags(btCollisionObject::CF_NO_CONTACT_RESPONSE);
      // The capsule is 0.6 between its cap centres plus 0.15 at each end, 0.9 in all. Raised by
      // 0.292, it reaches from -0.158 to 0.742 about the racer's origin when upright.
      compound.addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(0, 0.292f, 0)),
                             &capsule);
      racer.setCollisionShape(&compound);
      world.addCollisionObject(&zone);
      world.addCollisionObject(&racer);
    }
    // The collision objects are declared after the world and so are destroyed before it. The
    // world's destructor visits the objects still registered, so they have to be taken out here
    // while they are alive.
    ~World() {
      world.removeCollisionObject(&racer);
      world.removeCollisionObject(&zone);
    }
    bool touches(const btTransform& pose) {
      racer.setWorldTransform(pose);
      world.updateAabbs();
      world.performDiscreteCollisionDetection();
      // Manifolds outlive a single detection, and Bullet also keeps points whose shapes are
      // slightly apart. A manifold or a point alone does not mean touching, hence the test on
      // distance.
      for (int i = 0; i < dispatcher.getNumManifolds(); ++i) {
        const btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
        for (int p = 0; p < m->getNumContacts(); ++p)
          if (m->getContactPoint(p).getDistance() <= 0) return true;
      }
      return false;
    }
  };
  // Shows that the shortcut really gets installed; with none, the sweeps would compare Bullet's
  // algorithm with itself and prove nothing.
  ASSERT_EQ(World(half, true).shortcut.size(), 1u);
  for (const Sweep& s : sweeps) {
    SCOPED_TRACE(s.what);
    // Both worlds last for the whole sweep and get the same poses in the same order, because the
    // points kept from earlier poses affect the answer.
    World bullet(half, false), ours(half, true);
    const btQuaternion tilt(btVector3(1, 0, 0), s.tiltDeg * SIMD_PI / 180);
    int touching = 0, changes = 0;
    // Starting from false makes a touch at the very first pose count as a change. The sweep rising
    // through the top face needs this for its first change, as it begins with the capsule inside
    // the box.
    bool before = false;
    const int poses = 600;
    for (int i = 0; i <= poses; ++i) {
      // The loop takes in both ends, giving 601 poses. The cast keeps the division from being done
      // on integers, which would give 0 for each pose but the last.
      const btTransform pose(tilt, s.from.lerp(s.to, btScalar(i) / poses));
      const bool expected = bullet.touches(pose);
      ASSERT_EQ(ours.touches(pose), expected) << "at pose " << i;
      touching += expected;
      changes += expected != before;
      before = expected;
    }
    // Each sweep enters the box and, but for the one that ends inside it, leaves.
    EXPECT_GT(touching, 0);
    EXPECT_GE(changes, 1);
  }
}

// The zone's lower half overlaps the ground, but neither object has a Rigidbody, so the pair must
// not be tracked at all, let alone reported.
TEST_F(PhysicsTest, StaticTriggerIgnoresStaticColliders) {
  ground();
  SceneObject& zone = object("Zone", {0, 0, 0}, "Zone");
  auto* zc = zone.addComponent<BoxCollider>();
  zc->isTrigger = true;
  zc->size = {3, 3, 3};
  auto* log = zone.addComponent<ContactLog>();
  steps(5);
  EXPECT_EQ(log->triggerEnters, 0);
  EXPECT_EQ(world.touchingPairCount(), 0);
}

TEST_F(PhysicsTest, LayerMatrixKeepsPlayersApart) {
  ground();
  SceneObject& a = crate("A", {0, 0.5f, 0});
  SceneObject& b = crate("B", {0, 2.0f, 0});
  a.setLayer(layer("Player"));
  b.setLayer(layer("Player"));
  steps(60);
  // "Player" does not meet "Player": B falls through A onto the ground.
  EXPECT_NEAR(b.transform().position().y, 0.5f, 0.05f);
  // Only B changes layer; A stays on "Player". B is lifted clear before the next step, then lands
  // on A's top at 1 and rests with its centre at 1.5.
  b.setLayer(layer("Default"));
  b.transform().setPosition({0, 2, 0});
  steps(60);
  EXPECT_NEAR(b.transform().position().y, 1.5f, 0.05f);
}

TEST_F(PhysicsTest, RaycastsHitWhatTheirLayerMaskAllows) {
  SceneObject& g = ground(0, "ground");
  SceneObject& crateObj = object("Crate", {0, 2, 0}, "Default");
  crateObj.addComponent<BoxCollider>();
  SceneObject& ignored = object("Ignored", {0, 4, 0}, "Ignore Raycast");
  ignored.addComponent<BoxCollider>();
  SceneObject& zone = object("Zone", {0, 6, 0}, "Zone");
  zone.addComponent<BoxCollider>()->isTrigger = true;
  SceneObject& ballObj = ball("Ball", {0, 8, 0});
  ballObj.getComponent<Rigidbody>()->isKinematic = true;

  const uint32_t groundOnly = world.mask({"ground"});
  const uint32_t notIgnored = world.maskAllBut({"Ignore Raycast"});
  const Vec3 top{0, 20, 0}, down{0, -1, 0};
  struct Case {
    const char* what;
    Vec3 origin, direction;
    float maxDistance;
    uint32_t mask;
    QueryTriggerInteraction triggers;
    SceneObject* expected;  // nullptr: no hit
    float distance;
  };
  // The targets are stacked on the y axis with their tops at 0 (ground), 2.5 (crate), 4.5
  // (ignored), 6.5 (zone) and 8.5 (ball). An expected distance is the origin's height less the top
  // it meets: 20 - 8.5 = 11.5 for the first case, 7 - 2.5 = 4.5 once the zone is ignored.
  const Case cases[] = {
      {"default mask: the nearest, the body", top, down, 1000, PhysicsWorld::kDefaultRaycastLayers,
       QueryTriggerInteraction::UseGlobal, &ballObj, 11.5f},
      {"ground only", top, down, 1000, groundOnly, QueryTriggerInteraction::UseGlobal, &g, 20},
      {"ground only, too short", top, down, 19.9f, groundOnly, QueryTriggerInteraction::UseGlobal,
       nullptr, 0},
      {"triggers hit by default",
       {0, 7, 0},
       down,
       1000,
       notIgnored,
       QueryTriggerInteraction::UseGlobal,
       &zone,
       0.5f},
      {"triggers ignored on request",
       {0, 7, 0},
       down,
       1000,
       notIgnored,
       QueryTriggerInteraction::Ignore,
       &crateObj,
       4.5f},
      {"ignore-raycast layer skipped",
       {0, 5, 0},
       down,
       1000,
       notIgnored,
       QueryTriggerInteraction::UseGlobal,
       &crateObj,
       2.5f},
      {"every layer sees the ignored box",
       {0, 5, 0},
       down,
       1000,
       PhysicsWorld::kAllLayers,
       QueryTriggerInteraction::UseGlobal,
       &ignored,
       0.5f},
      {"starting inside a box sees beyond it",
       {0, 2, 0},
       down,
       1000,
       notIgnored,
       QueryTriggerInteraction::UseGlobal,
       &g,
       2},
      {"starting inside a sphere sees beyond it",
       {0, 8, 0},
       down,
       1000,
       notIgnored,
       QueryTriggerInteraction::UseGlobal,
       &zone,
       1.5f},
      {"unlimited length, unnormalised direction",
       {0, 50, 0},
       {0, -5, 0},
       PhysicsWorld::kInfinity,
       groundOnly,
       QueryTriggerInteraction::UseGlobal,
       &g,
       50},
      {"pointing away",
       top,
       {0, 1, 0},
       1000,
       PhysicsWorld::kAllLayers,
       QueryTriggerInteraction::UseGlobal,
       nullptr,
       0},
      {"zero direction",
       top,
       {0, 0, 0},
       1000,
       PhysicsWorld::kAllLayers,
       QueryTriggerInteraction::UseGlobal,
       nullptr,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RaycastHit hit;
    // A value no hit can give, so that a miss can be seen to leave the record as it was.
    hit.distance = -1;
    bool got = world.raycast(c.origin, c.direction, hit, c.maxDistance, c.mask, c.triggers);
    EXPECT_EQ(got, c.expected != nullptr);
    if (!c.expected) {
      EXPECT_EQ(hit.distance, -1);  // untouched
      continue;
    }
    // A miss where a hit was expected has already failed above; the record was not filled in, so
    // its object must not be read.
    if (!got) continue;
    EXPECT_EQ(&hit.sceneObject(), c.expected);
    EXPECT_NEAR(hit.distance, c.distance, 1e-3f);
    EXPECT_NEAR(hit.normal.y, 1, 1e-4f);
    // Distances are in world units whatever the direction's length: the ray along (0, -5, 0) from
    // 50 reports 50, not 10.
    EXPECT_NEAR(hit.point.y, c.origin.y - c.distance, 1e-3f);
  }
  // The same query without a hit record, and every hit in order.
  EXPECT_TRUE(world.raycast(top, down, 1000, groundOnly));
  // Five objects lie along this ray, but the mask leaves out the one on "Ignore Raycast", so four
  // hits remain, nearest first.
  auto all = world.raycastAll(top, down, 1000, notIgnored);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(&all[0].sceneObject(), &ballObj);
  EXPECT_EQ(all[0].rigidbody.get(), ballObj.getComponent<Rigidbody>());
  EXPECT_EQ(&all[1].sceneObject(), &zone);
  EXPECT_EQ(&all[2].sceneObject(), &crateObj);
  EXPECT_EQ(&all[3].sceneObject(), &g);
}

// A long ray (a finger's pick through the camera) against one body of two
// boxes takes the nearer box, whichever way it comes and whichever child is
// listed first.
TEST_F(PhysicsTest, ALongRayHitsTheNearerOfABodysBoxes) {
  for (bool nearFirst : {true, false}) {
    for (float dir : {-1.0f, 1.0f}) {
      SCOPED_TRACE(std::string(nearFirst ? "upper box first" : "lower box first") +
                   (dir < 0 ? ", from above" : ", from below"));
      SceneObject& body = object("Board", {0, 0, 0}, "Default");
      body.addComponent<Rigidbody>()->isKinematic = true;
      // The order of this list is the order in which the boxes join the body, so both listings get
      // tried against both ray directions.
      for (float y : nearFirst ? std::vector<float>{2, -2} : std::vector<float>{-2, 2}) {
        SceneObject& part = object("Part", {0, y, 0}, "Default");
        part.transform().setParent(&body.transform(), true);
        part.addComponent<BoxCollider>();
      }
      steps(1);
      RaycastHit hit;
      ASSERT_TRUE(world.raycast({0, -50.0f * dir, 0}, {0, dir, 0}, hit, PhysicsWorld::kInfinity));
      // The ray starts 50 from the centre, and the nearer box has its outer face at 2 + 0.5 = 2.5,
      // hence 47.5. Taking the farther box would give 51.5.
      EXPECT_NEAR(hit.distance, 47.5f, 1e-3f);
      EXPECT_NEAR(hit.point.y, dir < 0 ? 2.5f : -2.5f, 1e-3f);
      // The body goes at the end of each round; left in place, its boxes would lie exactly where
      // the next round's do and could answer the ray for them.
      engine.scene().destroyImmediate(&body);
      steps(1);
    }
  }
}

// A finger's pick through a perspective camera onto a large thin board:
// every long ray lands on the board's face, at the point it aims at.
TEST_F(PhysicsTest, ALongRayLandsOnTheFaceOfALargeThinBoard) {
  SceneObject& board = object("Board", {0, 0, 0}, "Default");
  board.addComponent<BoxCollider>()->size = {400, 400, 0.02f};
  steps(1);
  const Vec3 eye{0, 2, -12};
  for (int i = 0; i <= 40; ++i) {
    // The board is 0.02 thick, so z -0.01 is the face towards the eye. The 41 aims run from x -6
    // to 6 and from y 3 down to -1.4, well inside the board's edges.
    const Vec3 aim{-6.0f + 0.3f * i, 3.0f - 0.11f * i, -0.01f};
    SCOPED_TRACE("aim x " + std::to_string(aim.x));
    RaycastHit hit;
    ASSERT_TRUE(world.raycast(eye, aim - eye, hit, PhysicsWorld::kInfinity));
    EXPECT_NEAR(hit.point.x, aim.x, 1e-2f);
    EXPECT_NEAR(hit.point.y, aim.y, 1e-2f);
    EXPECT_NEAR(hit.point.z, aim.z, 1e-2f);
  }
}

TEST_F(PhysicsTest, RaysSeeCollidersAddedThisFrameAndMovedOnes) {
  SceneObject& g = ground();
  RaycastHit hit;
  EXPECT_TRUE(world.raycast({0, 10, 0}, {0, -1, 0}, hit));  // before any step
  EXPECT_EQ(&hit.sceneObject(), &g);
  // The ground's top lies 0.5 above its centre, so this puts it at -5 and the ray from 10 has to
  // travel 15. The step in between lets the physics world take up the move.
  g.transform().setPosition({0, -5.5f, 0});
  steps(1);
  ASSERT_TRUE(world.raycast({0, 10, 0}, {0, -1, 0}, hit));
  EXPECT_NEAR(hit.distance, 15, 1e-4f);
}

TEST_F(PhysicsTest, UnknownLayerNameIsWarnedAboutOnce) {
  LogCapture capture;
  // An unknown name adds no bits to the mask, so the misspelt entry leaves just the ground's
  // layer. The second lookup of the same name below must not log again.
  EXPECT_EQ(world.mask({"ground", "Grround"}), world.mask({"ground"}));
  world.mask({"Grround"});
  EXPECT_EQ(capture.count(LogLevel::Warning, "Grround"), 1);
}

}  // namespace
}  // namespace gb::testing
