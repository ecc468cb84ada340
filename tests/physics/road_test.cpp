// Sliding over triangle meshes: internal edges must not kick a racer, and a
// fast body must not pass through the road.
#include <cmath>
#include <filesystem>
#include <fstream>

#include "physics/physics_fixture.h"
#include "platform/physics/mesh_bake.h"
#include "platform/physics/physics_internal.h"
#include "prefs/temp_dir.h"

namespace gb::testing {
namespace {

constexpr int kSegments = 150;  // two triangles each: 300 triangles
constexpr float kSegmentLength = 1.0f;
constexpr float kHalfWidth = 2.0f;

// A downhill road with a gentle wave in it (concave and convex stretches).
float roadHeight(float z) {
  return -0.2f * z + 2.0f * std::sin(z / 25.0f);
}
float roadSlope(float z) {
  return -0.2f + 0.08f * std::cos(z / 25.0f);
}

MeshPtr roadMesh() {
  auto m = std::make_shared<Mesh>();
  m->name = "road";
  for (int i = 0; i <= kSegments; ++i) {
    float z = i * kSegmentLength;
    m->vertices.push_back({-kHalfWidth, roadHeight(z), z});
    m->vertices.push_back({kHalfWidth, roadHeight(z), z});
  }
  for (uint32_t i = 0; i < kSegments; ++i) {
    uint32_t a = 2 * i, b = a + 1, c = a + 2, d = a + 3;
    m->triangles.insert(m->triangles.end(), {a, c, b, b, c, d});
  }
  m->recalculateNormals();
  m->recalculateBounds();
  return m;
}

class RoadTest : public PhysicsTest {
 protected:
  SceneObject* road = nullptr;
  void SetUp() override { makeRoad(); }
  void makeRoad(bool onKinematicBody = false) {
    road = &object("Road", {0, 0, 0}, "ground");
    if (onKinematicBody) road->addComponent<Rigidbody>()->isKinematic = true;
    auto* mc = road->addComponent<MeshCollider>();
    mc->sharedMesh = roadMesh();
    mc->material = {0, 0, 0, PhysicMaterialCombine::Minimum, PhysicMaterialCombine::Minimum};
    ASSERT_EQ(mc->sharedMesh->triangleCount(), 300u);
  }
  // Where a racer let go at z = 2 at 20 m/s is, step by step, for 120 steps.
  std::vector<Vec3> ridePath() {
    SceneObject& o = racer(2, 20);
    std::vector<Vec3> path;
    for (int i = 0; i < 120; ++i) {
      steps(1);
      path.push_back(o.transform().position());
    }
    engine.scene().destroyImmediate(&o);
    return path;
  }
  // A racer-like body: a sphere with x and every rotation frozen, no friction.
  SceneObject& racer(float z, float speed) {
    float y = roadHeight(z) + 0.5f + 0.01f;
    SceneObject& o = ball("Racer", {0, y, z});
    auto* sc = o.getComponent<SphereCollider>();
    sc->material = {0, 0, 0, PhysicMaterialCombine::Minimum, PhysicMaterialCombine::Minimum};
    auto* rb = o.getComponent<Rigidbody>();
    rb->constraints = 114;
    Vec3 tangent = glm::normalize(Vec3(0, roadSlope(z), 1));
    rb->setVelocity(tangent * speed);
    return o;
  }
};

// A road raced again (a new mesh object with the same triangles) takes the
// shape of the last one instead of building its tree and edge table anew,
// and rides exactly the same; other triangles get a shape of their own.
TEST_F(RoadTest, TheSameRoadAgainReusesItsShapeAndRidesTheSame) {
  PhysicsWorld& w = engine.service<PhysicsWorld>();
  std::vector<Vec3> first = ridePath();
  int built = w.meshShapesBuilt();
  EXPECT_GE(built, 1);
  engine.scene().destroyImmediate(road);
  makeRoad();
  EXPECT_EQ(ridePath(), first);
  EXPECT_EQ(w.meshShapesBuilt(), built) << "the same triangles were built again";

  engine.scene().destroyImmediate(road);
  makeRoad();
  road->getComponent<MeshCollider>()->sharedMesh->vertices[0].y += 0.5f;
  steps(1);
  EXPECT_EQ(w.meshShapesBuilt(), built + 1);
}

// A road whose mesh names a prebuilt collider loads it instead of building
// it, and rides exactly the same; a missing, stale or damaged file is named
// in one warning, and the road is built and rides the same all the same.
TEST_F(RoadTest, APrebuiltColliderRidesAsTheBuiltOneAndABadOneIsBuilt) {
  PhysicsWorld& w = engine.service<PhysicsWorld>();
  const std::vector<Vec3> built = ridePath();
  gbtest::TempDir dir;
  const std::string file = dir.path() + "/Road_0.collider";
  const std::string good = bakeMeshCollider(*roadMesh(), Vec3(1.0f));
  MeshPtr moved = roadMesh();
  moved->vertices[40].y += 0.01f;
  std::string flipped = good;
  flipped[good.size() / 3] ^= 0x01;
  struct Case {
    const char* name;
    const std::string* bytes;  // nullptr: no file
    const char* reason;        // nullptr: loaded
    bool folder = false;       // a folder where the file should be
  };
  const std::string stale = bakeMeshCollider(*moved, Vec3(1.0f));
  const std::string cut = good.substr(0, 64);
  const Case cases[] = {
      {"prebuilt", &good, nullptr},
      {"missing", nullptr, "cannot be read"},
      {"made for a road since changed", &stale, "made for other triangles"},
      {"one bit changed", &flipped, "damaged"},
      {"cut short", &cut, "damaged"},
      {"a folder of that name", nullptr, "cannot be read", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine.scene().destroyImmediate(road);
    // Other roads in between, so that the world has no shape of these
    // triangles left to take.
    for (size_t i = 0; i <= physics_detail::WorldImpl::kSpareMeshes; ++i) {
      makeRoad();
      road->getComponent<MeshCollider>()->sharedMesh->vertices[0].y += 0.1f * (i + 1);
      steps(1);
      engine.scene().destroyImmediate(road);
    }
    std::filesystem::remove_all(file);
    if (c.bytes) std::ofstream(file, std::ios::binary) << *c.bytes;
    if (c.folder) std::filesystem::create_directory(file);
    makeRoad();
    road->getComponent<MeshCollider>()->sharedMesh->colliderFile = file;
    const int before = w.meshShapesBuilt();
    LogCapture logs;
    EXPECT_EQ(ridePath(), built);
    EXPECT_EQ(w.meshShapesBuilt(), before + (c.reason ? 1 : 0));
    EXPECT_EQ(static_cast<int>(logs.lines().size()), c.reason ? 1 : 0);
    if (c.reason) {
      EXPECT_EQ(logs.count(LogLevel::Warning, file + ": " + c.reason), 1);
      EXPECT_TRUE(logs.contains("the collider of 'Road' is built while the level loads"));
    }
  }
}

TEST_F(RoadTest, BodySlidesTheLengthOfTheRoadWithoutKicksAtEdges) {
  // In either creation order, and for a mesh carried by a kinematic body
  // (which sits in a compound, without Bullet's edge map).
  enum Setup { RoadFirst, RacerFirst, RoadOnKinematicBody };
  for (Setup setup : {RoadFirst, RacerFirst, RoadOnKinematicBody}) {
    SCOPED_TRACE(setup);
    if (setup != RoadFirst) engine.scene().destroyImmediate(road);
    if (setup == RoadOnKinematicBody) makeRoad(true);
    SceneObject& o = racer(2, 40);
    if (setup == RacerFirst) makeRoad();
    auto* rb = o.getComponent<Rigidbody>();
    auto* log = o.addComponent<ContactLog>();
    float worstSpike = 0;
    int stepsWithoutContact = 0, n = 0;
    while (o.transform().position().z < (kSegments - 3) * kSegmentLength && n < 500) {
      log->enters = log->stays = 0;
      steps(1);
      ++n;
      Vec3 p = o.transform().position();
      Vec3 v = rb->velocity();
      // Following the surface, the vertical speed is the forward speed times
      // the slope; a kick at an edge shows as a difference.
      if (n > 3) {
        worstSpike = std::max(worstSpike, std::abs(v.y - v.z * roadSlope(p.z)));
        if (log->enters + log->stays == 0) ++stepsWithoutContact;
      }
      ASSERT_GT(p.y - roadHeight(p.z), 0.4f) << "sank into the road at z " << p.z;
    }
    EXPECT_GT(o.transform().position().z, (kSegments - 3) * kSegmentLength);
    EXPECT_EQ(stepsWithoutContact, 0);
    EXPECT_LT(worstSpike, 1.0f);
    EXPECT_GE(rb->velocity().z, 39.0f);  // downhill and frictionless: no speed lost
    engine.scene().destroyImmediate(&o);
  }
}

TEST_F(RoadTest, FastBodyNeverTunnelsThroughTheRoad) {
  struct Case {
    const char* what;
    Vec3 start;  // relative to the road surface under it
    Vec3 velocity;
  };
  const Case cases[] = {
      {"sliding along at 80", {0, 0.51f, 2}, {0, -16, 80}},
      {"diving into it at 80", {0, 6, 40}, {0, -80, 10}},
      {"diving steeply at 120", {0, 10, 60}, {0, -120, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SceneObject& o = racer(c.start.z, 0);
    o.transform().setPosition({0, roadHeight(c.start.z) + c.start.y, c.start.z});
    auto* rb = o.getComponent<Rigidbody>();
    steps(1);
    rb->setVelocity(c.velocity);
    float lowest = 1e9f;
    for (int i = 0; i < 150 && o.transform().position().z < kSegments - 3; ++i) {
      steps(1);
      Vec3 p = o.transform().position();
      lowest = std::min(lowest, p.y - roadHeight(p.z));
    }
    // The centre stays above the surface (radius 0.5; a short overlap is
    // resolved by the next step's contact).
    EXPECT_GT(lowest, 0.0f);
    Vec3 p = o.transform().position();
    EXPECT_GT(p.y - roadHeight(p.z), 0.3f);
    engine.scene().destroyImmediate(&o);
  }
}

TEST_F(RoadTest, RayFindsTheTriangleUnderABody) {
  RaycastHit hit;
  float z = 10.5f;
  ASSERT_TRUE(
      world.raycast({0, roadHeight(z) + 3, z}, {0, -1, 0}, hit, 10, world.mask({"ground"})));
  EXPECT_EQ(hit.triangleIndex / 2, 10);
  EXPECT_NEAR(hit.point.y, roadHeight(z), 0.01f);
  EXPECT_GT(hit.normal.y, 0.9f);
  // Rays see a mesh's front faces only: from below, the road is not there
  // (a pivot sitting on a solid band must not see the band's underside).
  EXPECT_FALSE(world.raycast({0, roadHeight(z) - 3, z}, {0, 1, 0}, hit, 10));
}

TEST_F(RoadTest, EditedMeshIsRebuiltBeforeTheNextStep) {
  auto* mc = road->getComponent<MeshCollider>();
  RaycastHit hit;
  ASSERT_TRUE(world.raycast({0, 50, 100}, {0, -1, 0}, hit));
  for (Vec3& v : mc->sharedMesh->vertices) v.y -= 10;
  mc->sharedMesh->recalculateBounds();  // bumps the version
  steps(1);
  ASSERT_TRUE(world.raycast({0, 50, 100}, {0, -1, 0}, hit));
  EXPECT_NEAR(hit.point.y, roadHeight(100) - 10, 0.01f);
}

}  // namespace
}  // namespace gb::testing
