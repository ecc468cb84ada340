// The eight courses as the race loads them: the named objects and tags the
// race relies on, and ground under every lane from the start to the end of
// the run-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "foundation/extensions.h"
#include "platform/core/core.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/render/renderer.h"
#include "platform/roads/road_mesh_creator.h"

namespace gb {
namespace {

struct Course {
  int level;
  bool noPress;  // has "unpress" zones
  bool hills;    // has "hill_pos" markers
};
// No-press hills on all but level 5 now: where the computer riders must lose
// time to a rider who presses well (they ride on released out of one).
const Course kCourses[] = {
    {1, true, false}, {2, true, false}, {3, true, false}, {4, true, false},
    {5, false, true}, {6, true, false}, {7, true, false}, {8, true, true},
};

class Courses : public ::testing::TestWithParam<Course> {};

std::vector<SceneObject*> tagged(SceneObject& root, const std::string& tag) {
  std::vector<SceneObject*> out;
  std::function<void(Transform&)> walk = [&](Transform& t) {
    if (t.sceneObject().tag() == tag) out.push_back(&t.sceneObject());
    for (Transform* c : t.children()) walk(*c);
  };
  walk(root.transform());
  return out;
}

TEST_P(Courses, HoldWhatTheRaceNeedsAndGroundAllTheWay) {
  const Course& c = GetParam();
  Engine engine;
  LogCapture log;
  SceneObject* level = engine.scene().instantiate("Maps/level" + std::to_string(c.level));
  ASSERT_NE(level, nullptr);
  engine.runFrames(2);
  EXPECT_EQ(log.count(LogLevel::Warning), 0) << (log.lines().empty() ? "" : log.lines()[0].text);
  Transform& root = level->transform();

  // Spawn points: four lanes side by side, the player's nearest the camera (+x).
  Transform* born = GetChildByName(root, "BornPos");
  ASSERT_NE(born, nullptr);
  std::vector<Vec3> lanes;
  for (int i = 0; i < 4; ++i) {
    Transform* p = GetChildByName(*born, "P_" + std::to_string(i));
    ASSERT_NE(p, nullptr) << "P_" << i;
    lanes.push_back(p->position());
  }
  for (int i = 1; i < 4; ++i) {
    EXPECT_LT(lanes[i].x, lanes[i - 1].x - 1.2f) << "lanes too close";
    EXPECT_FLOAT_EQ(lanes[i].z, lanes[0].z);
    EXPECT_FLOAT_EQ(lanes[i].y, lanes[0].y);
  }

  // Finish, fountains, village, zones.
  Transform* finish = GetChildByName(root, "finish");
  ASSERT_NE(finish, nullptr);
  Transform* effects = GetChildByName(*finish, "effects");
  ASSERT_NE(effects, nullptr);
  EXPECT_GE(effects->childCount(), 1);
  EXPECT_NE(GetChildByName(root, "Buildings"), nullptr);
  auto ends = tagged(*level, "endLine");
  ASSERT_EQ(ends.size(), 1u);
  auto* line = ends[0]->getComponent<BoxCollider>();
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->isTrigger);
  float endZ = ends[0]->transform().position().z;
  EXPECT_NEAR(finish->position().z, endZ, 1.0f);
  EXPECT_GT(endZ, lanes[0].z + 200);
  EXPECT_GE(tagged(*level, "AddSpeed").size(), 1u);
  EXPECT_EQ(!tagged(*level, "unpress").empty(), c.noPress);
  EXPECT_EQ(!tagged(*level, "hill_pos").empty(), c.hills);
  for (const char* tag : {"AddSpeed", "unpress", "endLine"})
    for (SceneObject* z : tagged(*level, tag)) {
      auto* box = z->getComponent<BoxCollider>();
      ASSERT_NE(box, nullptr) << z->path();
      EXPECT_TRUE(box->isTrigger) << z->path();
      EXPECT_GT(z->transform().position().z, lanes[0].z) << z->path();
      EXPECT_LT(z->transform().position().z, endZ + 1) << z->path();
    }

  // Only roads and the unseen wall at the end of the run-out are solid, all
  // on "ground"; scenery has no colliders.
  int ground = engine.project().layerIndex("ground");
  for (Collider* col : level->getComponentsInChildren<Collider>()) {
    if (col->isTrigger) continue;
    EXPECT_EQ(col->sceneObject().layer(), ground) << col->sceneObject().path();
    const std::string& n = col->sceneObject().name();
    EXPECT_TRUE(n == "Road Mesh Holder" || n == "EndWall") << col->sceneObject().path();
  }

  // Ground under every lane from behind the start to past the run-out: no
  // gap, no cliff, flat for 100 after the line, crests lower and lower.
  PhysicsWorld& world = engine.service<PhysicsWorld>();
  uint32_t mask = world.mask({"ground"});
  for (const Vec3& lane : lanes) {
    float prev = NAN;
    std::vector<float> heights;
    for (float z = lane.z - 15; z <= endZ + 100; z += 1) {
      RaycastHit hit;
      ASSERT_TRUE(world.raycast({lane.x, 2000, z}, {0, -1, 0}, hit, 5000, mask))
          << "no ground under lane x " << lane.x << " at z " << z;
      EXPECT_GT(hit.normal.y, 0.3f) << "z " << z;
      if (!std::isnan(prev)) {
        ASSERT_LT(std::fabs(hit.point.y - prev), 2.5f) << "a cliff at z " << z;
      }
      prev = hit.point.y;
      if (z >= lane.z) heights.push_back(hit.point.y);
      if (z >= endZ + 2) {
        EXPECT_NEAR(hit.point.y, heights[heights.size() - 2], 0.05f) << "run-out z " << z;
      }
    }
    // The spawn stands a little above the ground.
    RaycastHit under;
    ASSERT_TRUE(world.raycast(lane, {0, -1, 0}, under, 5, mask));
    EXPECT_GT(under.distance, 0.05f);
    EXPECT_LT(under.distance, 1.0f);
    float last = heights[0];
    for (size_t i = 1; i + 1 < heights.size(); ++i)
      if (heights[i] > heights[i - 1] + 1e-3f && heights[i] >= heights[i + 1]) {
        EXPECT_LT(heights[i], last)
            << "a crest no lower than the one before, " << i << " past the start";
        last = heights[i];
      }
  }
}

// Seen from where the race camera films the start, a course costs a few
// draw calls however many props it has: its pieces share materials.
TEST_P(Courses, DrawInAFewCalls) {
  Engine engine;
  SceneObject* level = engine.scene().instantiate("Maps/level" + std::to_string(GetParam().level));
  ASSERT_NE(level, nullptr);
  Vec3 start = GetChildByName(level->transform(), "P_0")->position();
  SceneObject& cam = engine.scene().createObject("Main Camera");
  cam.setTag("MainCamera");
  cam.addComponent<Camera>()->farClip = 1500;
  cam.transform().setPosition(start + Vec3(15, 10, 0));
  cam.transform().setRotation(lookRotation(start - cam.transform().position()));
  engine.runFrames(2);
  const RenderStats& st = engine.service<Renderer>().stats();
  // At least the road, the far range, the near ground and its props.
  EXPECT_GE(st.renderersDrawn, 4);
  EXPECT_LE(st.worldDrawCalls, 6);
  EXPECT_LT(st.triangles, 150000);
}

INSTANTIATE_TEST_SUITE_P(Levels, Courses, ::testing::ValuesIn(kCourses), [](const auto& info) {
  return "level" + std::to_string(info.param.level);
});

}  // namespace
}  // namespace gb
