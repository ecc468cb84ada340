/*
 * Checks that RoadMeshCreator turns path points into a mesh on a child object, the holder, and
 * that this mesh is solid ground. The tests set points and band, call rebuild(), and then read
 * samples(), roadMesh() and holder(), which reflect the latest build. Vertices 2i and 2i + 1 are
 * the two edges of the road's top at sample i, which lets the checks pair samples with vertices.
 * Samples are in the road's own space while vertices are in the turned holder's, so both are
 * compared in world space.
 */
#include "platform/roads/road_mesh_creator.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/core.h"
#include "platform/physics/physics.h"
#include "platform/render/mesh_renderer.h"

namespace gb {
namespace {

// World position of a point of the holder's mesh.
Vec3 world(SceneObject& holder, const Vec3& local) {
  // The 1 in w makes the holder's translation apply; normals go through transformDirection
  // instead.
  return Vec3(holder.transform().localToWorld() * Vec4(local, 1));
}

// engine must stay declared before road, which is created from it as the members are initialised.
struct RoadFixture : ::testing::Test {
  Engine engine;
  SceneObject& road = engine.scene().createObject("Road_0");
  RoadMeshCreator* creator = nullptr;

  void SetUp() override {
    // Away from the origin, so that mixing up local and world positions shows in the checks.
    road.transform().setLocalPosition({5, 20, 100});
    LogCapture quiet;  // added by code, it first builds from no points
    creator = road.addComponent<RoadMeshCreator>();
    // Anchor, handle, handle, anchor: one segment that leaves level, drops by 10 and arrives
    // level.
    creator->points = {{0, 0, 0}, {0, 0, 10}, {0, -10, 20}, {0, -10, 30}};
    creator->band.width = 8;
    creator->band.capStart = creator->band.capEnd = false;
    creator->rebuild();
  }
};

TEST_F(RoadFixture, BuildsTheBandOnTheHolderAlongThePathInWorldSpace) {
  SceneObject& holder = creator->holder();
  EXPECT_EQ(holder.name(), "Road Mesh Holder");
  EXPECT_EQ(holder.transform().parent(), &road.transform());
  EXPECT_EQ(holder.layer(), engine.project().layerIndex("ground"));
  Vec3 e = holder.transform().localEulerAngles();
  EXPECT_NEAR(e.y, 270.0f, 1e-3f);  // -90 read back in [0, 360)

  MeshPtr mesh = creator->roadMesh();
  ASSERT_TRUE(mesh);
  const auto& samples = creator->samples();
  // Keeps the loop below from passing with next to nothing to check.
  ASSERT_GE(samples.size(), 10u);
  for (size_t i = 0; i < samples.size(); ++i) {
    Vec3 l = world(holder, mesh->vertices[2 * i]);
    Vec3 r = world(holder, mesh->vertices[2 * i + 1]);
    // Plain addition is enough because the road object is moved but neither turned nor scaled.
    Vec3 centre = Vec3(5, 20, 100) + samples[i].position;
    EXPECT_NEAR(glm::length((l + r) * 0.5f - centre), 0.0f, 1e-3f) << i;
    EXPECT_NEAR(r.x - l.x, 8.0f, 1e-3f);
    Vec3 up = holder.transform().transformDirection(mesh->normals[2 * i]);
    EXPECT_GT(up.y, 0.5f) << i;
  }
  // Start and end of the road, in world space.
  EXPECT_NEAR(world(holder, mesh->vertices[0]).z, 100.0f, 1e-3f);
  // The last top vertex is the right edge at the final sample: 20 for the road object minus 10 for
  // the path gives 10.
  EXPECT_NEAR(world(holder, mesh->vertices[2 * samples.size() - 1]).y, 10.0f, 1e-3f);
}

TEST_F(RoadFixture, RebuildAfterMovingAPointReshapesTheSameMesh) {
  MeshPtr before = creator->roadMesh();
  uint64_t version = before->version();
  int builds = creator->buildCount();
  float endY = creator->samples().back().position.y;

  creator->points[3] = {0, -25, 30};  // drop the end anchor by 15
  // The handle drops with its anchor, so the road still arrives level.
  creator->points[2] = {0, -25, 20};
  creator->rebuild();

  EXPECT_EQ(creator->roadMesh(), before);  // same mesh object, new shape
  EXPECT_GT(before->version(), version);
  // Two points were assigned but the count rises by one: building happens in rebuild(), not on
  // assignment.
  EXPECT_EQ(creator->buildCount(), builds + 1);
  EXPECT_NEAR(creator->samples().back().position.y, endY - 15, 1e-4f);
  Vec3 end = world(creator->holder(), before->vertices[2 * creator->samples().size() - 1]);
  // 20 for the road object minus 25 for the moved anchor.
  EXPECT_NEAR(end.y, -5.0f, 1e-3f);
}

TEST(RoadMeshCreator, UsesAnExistingHolderAndPutsItInItsFrame) {
  Engine engine;
  SceneObject& r = engine.scene().createObject("Road_1");
  // The holder has to exist before the component is added, because adding it already builds. It is
  // found by its name among the road's children, and its odd rotation and position are reset.
  SceneObject& h = engine.scene().createObject("Road Mesh Holder", &r.transform());
  h.transform().setLocalEulerAngles({10, 20, 30});
  h.transform().setLocalPosition({1, 2, 3});
  LogCapture quiet;
  auto* c = r.addComponent<RoadMeshCreator>();
  c->points = {{0, 0, 0}, {0, 0, 10}, {0, 0, 20}, {0, 0, 30}};
  c->rebuild();
  EXPECT_EQ(&c->holder(), &h);
  EXPECT_EQ(r.transform().childCount(), 1);
  Vec3 e = h.transform().localEulerAngles();
  EXPECT_NEAR(e.x, 0.0f, 1e-3f);
  EXPECT_NEAR(e.y, 270.0f, 1e-3f);
  EXPECT_NEAR(e.z, 0.0f, 1e-3f);
  EXPECT_EQ(h.transform().localPosition(), Vec3(0.0f));
}

TEST_F(RoadFixture, BadPathsLogOnceAndLeaveAnEmptyRoad) {
  struct Case {
    const char* what;
    std::vector<Vec3> points;
    const char* message;
  };
  // Valid counts are 4, 7, 10 and so on, so three points fail as 3n + 1. The NaN case has a valid
  // count of four and so gets as far as the check for finite values.
  const Case cases[] = {
      {"no points", {}, "no points"},
      {"a lone anchor", {{0, 0, 0}}, "at least two anchors"},
      {"handles missing", {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}}, "3n + 1"},
      {"not a number", {{0, 0, 0}, {0, 0, 1}, {0, NAN, 2}, {0, 0, 3}}, "finite"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    // The fixture starts with a good road, so the empty mesh in the first case shows that a failed
    // build clears the old shape.
    creator->points = c.points;
    EXPECT_NO_THROW(creator->rebuild()) << c.what;
    EXPECT_EQ(log.count(LogLevel::Error), 1) << c.what;
    EXPECT_TRUE(log.contains("Road_0")) << c.what;
    EXPECT_TRUE(log.contains(c.message))
        << c.what << ": " << (log.lines().empty() ? "" : log.lines()[0].text);
    EXPECT_TRUE(creator->roadMesh()->vertices.empty()) << c.what;
  }
  // Anchors only, with automatic handles, make a road again.
  creator->points = {{0, 0, 0}, {0, -5, 20}, {0, -8, 40}};
  // Three points were refused above as a path with handles; with autoHandles they are read as
  // three anchors, making two segments.
  creator->autoHandles = true;
  creator->rebuild();
  EXPECT_FALSE(creator->roadMesh()->vertices.empty());
}

}  // namespace
}  // namespace gb

namespace gb {
namespace {

// The road is solid: rays cast down on the layer "ground" land on its top,
// and follow the road when it is rebuilt.
TEST(RoadMeshCreator, IsSolidGroundThatFollowsARebuild) {
  Engine engine;
  SceneObject& road = engine.scene().createObject("Road_0");
  road.setLayer(engine.project().layerIndex("ground"));
  LogCapture quiet;
  auto* c = road.addComponent<RoadMeshCreator>();
  c->points = {{0, 0, 0}, {0, 0, 30}, {0, -20, 60}, {0, -20, 90}};
  c->band.fillToBase = true;
  // Below the road's lowest point, -20, so the fill has depth along the whole length.
  c->band.baseY = -60;
  c->rebuild();
  SceneObject& holder = c->holder();
  ASSERT_NE(holder.getComponent<MeshFilter>(), nullptr);
  ASSERT_NE(holder.getComponent<MeshRenderer>(), nullptr);
  ASSERT_NE(holder.getComponent<MeshCollider>(), nullptr);
  EXPECT_EQ(holder.getComponent<MeshFilter>()->mesh, c->roadMesh());
  engine.runFrames(2);

  PhysicsWorld& world = engine.service<PhysicsWorld>();
  uint32_t ground = world.mask({"ground"});
  // Casts from y = 50 down 200 units, to -150, well past the base at -60, and returns NAN on a
  // miss. Both returns must stay float, since a lambda's deduced return type has to agree. The
  // normal check makes sure that the ray met the top and not a side.
  auto heightAt = [&](float x, float z) {
    RaycastHit hit;
    if (!world.raycast({x, 50, z}, {0, -1, 0}, hit, 200, ground)) return NAN;
    EXPECT_GT(hit.normal.y, 0.5f);
    return hit.point.y;
  };
  for (float x : {-3.5f, 0.0f, 3.5f}) {
    EXPECT_NEAR(heightAt(x, 0.5f), 0.0f, 0.05f);
    // Halfway along the curve z is (0 + 3 * 30 + 3 * 60 + 90) / 8 = 45 and y is (0 + 0 - 3 * 20 -
    // 20) / 8 = -10.
    EXPECT_NEAR(heightAt(x, 45), -10.0f, 0.2f);  // the middle of the S-bend
    EXPECT_NEAR(heightAt(x, 89.5f), -20.0f, 0.05f);
  }
  EXPECT_TRUE(std::isnan(heightAt(4.5f, 45)));  // beside the band
  EXPECT_TRUE(std::isnan(heightAt(0, 95)));     // past its end

  // Raise the end by 10 and rebuild: the ground moves with it.
  c->points[2].y = c->points[3].y = -10;
  c->rebuild();
  // One frame after the rebuild is enough for rays to meet the new shape.
  engine.runFrames(1);
  EXPECT_NEAR(heightAt(0, 89.5f), -10.0f, 0.05f);
}

}  // namespace
}  // namespace gb
