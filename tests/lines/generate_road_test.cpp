/*
 * Runs a road object from a level through a real engine and checks what GenerateRoad and
 * RoadMeshCreator leave behind when they share one object. A JSON node becomes a template, the
 * scene instantiates it, and the mesh is built during that call; the holder's collider, material
 * and angles are read after a frame has run. The tests vary the node: flag already set, holder or
 * collider absent, creator absent. Each engine is created fresh, so no scene state carries over.
 */
#include "lines/generate_road.h"

#include <gtest/gtest.h>

#include "platform/core/core.h"
#include "platform/physics/physics.h"
#include "platform/render/mesh_renderer.h"
#include "platform/roads/road_mesh_creator.h"

namespace gb {
namespace {

// A road object as a level holds it: rotated in the editor, its holder
// turned some other way, the material on GenerateRoad.
Json roadNode(bool withHolder = true) {
  // The collider must stay at index 2, since a later test erases it by that index. The angles 10,
  // 20, 30 differ on every axis from the expected 0, 270, 0, so a holder left as it was fails.
  Json holder = {{"name", "Road Mesh Holder"},
                 {"layer", "ground"},
                 {"rotation", {10, 20, 30}},
                 {"components", Json::array({{{"type", "MeshFilter"}},
                                             {{"type", "MeshRenderer"}},
                                             {{"type", "MeshCollider"}}})}};
  // Tests address these components by position: GenerateRoad is 0 and the creator is 1.
  Json road = {{"name", "Road_0"},
               {"layer", "ground"},
               {"rotation", {0, 15, 0}},
               {"components",
                Json::array({{{"type", "GenerateRoad"},
                              {"material",
                               {{"dynamicFriction", 0.02},
                                {"staticFriction", 0.03},
                                {"frictionCombine", "Minimum"}}}},
                             {{"type", "RoadMeshCreator"},
                              {"points",
                               Json::array({{0, 0, 0}, {0, 0, 10}, {0, -5, 20}, {0, -5, 30}})}}})}};
  if (withHolder) road["children"] = Json::array({holder});
  return road;
}

TEST(GenerateRoad, BuildsOnceAndMakesTheHolderSolidAndTurned) {
  Engine engine;
  Template t("Maps/test_road", "test_road.json", roadNode());
  SceneObject& road = engine.scene().instantiate(t);
  auto* gen = road.getComponent<GenerateRoad>();
  auto* creator = road.getComponent<RoadMeshCreator>();
  ASSERT_TRUE(gen && creator);
  EXPECT_TRUE(gen->isUpdate);
  // Asked once by GenerateRoad; the creator does not build again on its own.
  EXPECT_EQ(creator->buildCount(), 1);

  engine.runFrames(1);
  SceneObject& holder = road.transform().child(0)->sceneObject();
  auto* collider = holder.getComponent<MeshCollider>();
  ASSERT_NE(collider, nullptr);
  // Pointer comparison: the collider has to share the creator's mesh, not hold an equal copy.
  EXPECT_EQ(collider->sharedMesh, creator->roadMesh());
  EXPECT_FLOAT_EQ(collider->material.dynamicFriction, 0.02f);
  EXPECT_FLOAT_EQ(collider->material.staticFriction, 0.03f);
  EXPECT_EQ(collider->material.frictionCombine, PhysicMaterialCombine::Minimum);
  // Local angles, so the road's own 15 degree yaw plays no part.
  Vec3 e = holder.transform().localEulerAngles();
  EXPECT_NEAR(e.x, 0, 1e-3f);
  EXPECT_NEAR(e.y, 270, 1e-3f);
  EXPECT_NEAR(e.z, 0, 1e-3f);
  EXPECT_FALSE(creator->roadMesh()->vertices.empty());
}

TEST(GenerateRoad, AlreadyUpdatedRoadsAreNotRebuiltAgain) {
  Engine engine;
  Json node = roadNode();
  node["components"][0]["isUpdate"] = true;
  Template t("Maps/test_road", "test_road.json", node);
  SceneObject& road = engine.scene().instantiate(t);
  // The creator still builds its own mesh once, on creation.
  EXPECT_EQ(road.getComponent<RoadMeshCreator>()->buildCount(), 1);
  // A copy of a live road carries isUpdate = true: no second rebuild.
  SceneObject& copy = engine.scene().instantiate(road);
  EXPECT_EQ(copy.getComponent<RoadMeshCreator>()->buildCount(), 1);
}

TEST(GenerateRoad, TheCreatorFillsInAMissingHolderOrCollider) {
  Json noCollider = roadNode();
  // Index 2 is the MeshCollider; the holder keeps its filter and renderer.
  noCollider["children"][0]["components"].erase(2);
  for (const Json& node : {roadNode(false), noCollider}) {
    Engine engine;
    LogCapture log;
    Template t("Maps/test_road", "test_road.json", node);
    SceneObject& road = engine.scene().instantiate(t);
    engine.runFrames(1);
    EXPECT_EQ(log.count(LogLevel::Error), 0);
    // Looked up by name, because in the first round the node has no children and the holder exists
    // only if it was created.
    Transform* holder = road.transform().find("Road Mesh Holder");
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->sceneObject().layer(), engine.project().layerIndex("ground"));
    auto* collider = holder->sceneObject().getComponent<MeshCollider>();
    ASSERT_NE(collider, nullptr);
    EXPECT_EQ(collider->sharedMesh, road.getComponent<RoadMeshCreator>()->roadMesh());
  }
}

TEST(GenerateRoad, NoCreatorIsReportedNotFatal) {
  Json node = roadNode();
  // Removes the creator and leaves GenerateRoad alone at index 0.
  node["components"].erase(1);
  Engine engine;
  LogCapture log;
  Template t("Maps/test_road", "test_road.json", node);
  EXPECT_NO_THROW(engine.scene().instantiate(t));
  // Two frames give a hook that wrongly kept running the chance to log again, which the count of 1
  // below would expose.
  EXPECT_NO_THROW(engine.runFrames(2));
  // Once, on creation: a component whose setup failed gets no more hooks.
  EXPECT_EQ(log.count(LogLevel::Error, "no RoadMeshCreator"), 1);
  EXPECT_TRUE(log.contains("Road_0"));
}

}  // namespace
}  // namespace gb
