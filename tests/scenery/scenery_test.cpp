#include "scenery/scenery.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/core.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/renderer.h"

namespace gb {
namespace {

// Every triangle's front face (cross(b - a, c - a)) agrees with its normals.
int facesAgainstNormals(const Mesh& m) {
  int bad = 0;
  for (size_t t = 0; t < m.triangles.size(); t += 3) {
    uint32_t a = m.triangles[t], b = m.triangles[t + 1], c = m.triangles[t + 2];
    Vec3 f = glm::cross(m.vertices[b] - m.vertices[a], m.vertices[c] - m.vertices[a]);
    if (glm::length(f) > 1e-9f && glm::dot(f, m.normals[a]) <= 0) ++bad;
  }
  return bad;
}

TEST(Props, EveryKindBuildsAClosedLookingLowPolyShapeWhereItStands) {
  for (const std::string& kind : propKinds()) {
    PropInstance p;
    p.kind = kind;
    p.position = {-10, 5, 100};
    p.scale = Vec3(3);
    p.yaw = 30;
    Mesh m;
    ASSERT_TRUE(appendProp(p, m)) << kind;
    m.recalculateBounds();
    EXPECT_GT(m.triangleCount(), 0u) << kind;
    EXPECT_LT(m.triangleCount(), 400u) << kind << " is not low-poly";
    EXPECT_EQ(m.colors.size(), m.vertices.size()) << kind;
    EXPECT_EQ(facesAgainstNormals(m), 0) << kind << " has faces wound inwards";
    // It stands on (or lies at) its position and stays near it.
    EXPECT_GE(m.bounds().min().y, 5 - 3 * 0.75f) << kind;
    EXPECT_LT(glm::length(Vec2(m.bounds().center.x, m.bounds().center.z) - Vec2(-10, 100)), 6)
        << kind;
  }
  Mesh m;
  EXPECT_FALSE(appendProp(PropInstance{"spaceship"}, m));
  EXPECT_TRUE(m.vertices.empty());
}

TEST(Props, FencesKeepTheirPostsThinWhateverTheirLength) {
  Mesh shortFence, longFence;
  PropInstance p{"fence"};
  p.scale = {1, 1, 4};
  appendProp(p, shortFence);
  p.scale = {1, 1, 20};
  appendProp(p, longFence);
  longFence.recalculateBounds();
  EXPECT_NEAR(longFence.bounds().extents.z, 10.0f, 0.1f);
  EXPECT_NEAR(longFence.bounds().extents.x, 0.06f, 1e-3f);
  EXPECT_GT(longFence.triangleCount(), shortFence.triangleCount());  // more posts
}

TEST(Props, ATurnedDecalOnASlopeLiesInTheSlope) {
  // Ground rising 0.4 per unit of z; the patch turned 40 degrees in it.
  PropInstance p{"decal"};
  p.scale = {3, 1, 5};
  p.yaw = 40;
  p.pitch = -std::atan(0.4f) * kRad2Deg;
  Mesh m;
  ASSERT_TRUE(appendProp(p, m));
  for (const Vec3& v : m.vertices) EXPECT_NEAR(v.y, 0.4f * v.z, 1e-4f);
  m.recalculateBounds();
  EXPECT_GT(m.bounds().extents.x, 2.0f);  // turned, not only stretched across
}

TEST(Terrain, StripsMakeGroundOrSilhouettes) {
  TerrainStrip ground;
  ground.points = {{0, 10}, {50, 0}, {100, 5}};
  ground.x0 = -40;
  ground.x1 = -4;
  ground.baseY = -50;
  Mesh m;
  ASSERT_TRUE(appendTerrainStrip(ground, m));
  m.recalculateBounds();
  EXPECT_EQ(facesAgainstNormals(m), 0);
  EXPECT_NEAR(m.bounds().min().x, -40, 1e-4f);
  EXPECT_NEAR(m.bounds().max().x, -4, 1e-4f);
  EXPECT_NEAR(m.bounds().min().y, -50, 1e-4f);
  EXPECT_NEAR(m.bounds().max().y, 10, 1e-4f);
  int up = 0, toCamera = 0;
  for (const Vec3& n : m.normals) {
    if (n.y > 0.9f) ++up;
    if (n.x > 0.99f) ++toCamera;
  }
  EXPECT_EQ(up, 2 * 6);        // the top, two quads
  EXPECT_EQ(toCamera, 2 * 6);  // the face towards +x
  // The face fades from the edge colour to the bottom colour.
  bool sawBottom = false;
  for (size_t i = 0; i < m.vertices.size(); ++i)
    if (m.vertices[i].y == -50) sawBottom = sawBottom || m.colors[i] == ground.bottom;
  EXPECT_TRUE(sawBottom);

  TerrainStrip sheet = ground;
  sheet.x0 = sheet.x1 = -300;
  sheet.peakDepth = 3;
  Mesh s;
  ASSERT_TRUE(appendTerrainStrip(sheet, s));
  for (const Vec3& n : s.normals) EXPECT_GT(n.x, 0.99f);  // only faces towards the camera
  EXPECT_EQ(s.triangleCount(), 2u * 2 * 2);               // face + snow band per span

  TerrainStrip backwards = ground;
  backwards.points = {{10, 0}, {5, 0}};
  EXPECT_FALSE(appendTerrainStrip(backwards, s));
}

TEST(Scenery, ContentBuildsMeshesOnTheMeshFilterAndRejectsUnknownKinds) {
  Engine engine;
  Json node = {
      {"name", "Scenery"},
      {"components",
       Json::array(
           {{{"type", "PropMesh"},
             {"props", Json::array({{{"kind", "pine"}, {"position", {0, 0, 5}}, {"scale", 3}},
                                    {{"kind", "rock"}, {"color", "#808080"}}})}},
            {{"type", "MeshRenderer"}}})},
      {"children",
       Json::array(
           {{{"name", "Hills"},
             {"components", Json::array({{{"type", "TerrainMesh"},
                                          {"strips", Json::array({{{"points", {{0, 1}, {10, 2}}},
                                                                   {"x0", -5},
                                                                   {"x1", -2}}})}}})}}})}};
  Template t("Maps/scenery_test", "scenery_test.json", node);
  SceneObject& root = engine.scene().instantiate(t);
  auto* props = root.getComponent<PropMesh>();
  ASSERT_NE(props, nullptr);
  ASSERT_EQ(props->props.size(), 2u);
  EXPECT_EQ(props->props[0].scale, Vec3(3));
  EXPECT_EQ(root.getComponent<MeshFilter>()->mesh, props->mesh());
  EXPECT_GT(props->mesh()->triangleCount(), 0u);
  auto* hills = root.transform().child(0)->sceneObject().getComponent<TerrainMesh>();
  ASSERT_NE(hills, nullptr);
  EXPECT_EQ(hills->sceneObject().getComponent<MeshFilter>()->mesh, hills->mesh());

  struct Case {
    const char* what;
    Json component;
    const char* message;
  };
  const Case cases[] = {
      {"unknown kind", {{"type", "PropMesh"}, {"props", {{{"kind", "spaceship"}}}}}, "spaceship"},
      {"unknown key",
       {{"type", "PropMesh"}, {"props", {{{"kind", "rock"}, {"colour", "#fff"}}}}},
       "colour"},
      {"one point", {{"type", "TerrainMesh"}, {"strips", {{{"points", {{0, 1}}}}}}}, "two points"},
      {"z going back",
       {{"type", "TerrainMesh"}, {"strips", {{{"points", {{0, 1}, {-1, 1}}}}}}},
       "forward in z"},
  };
  for (const Case& c : cases) {
    Template bad("Maps/bad", "bad.json",
                 {{"name", "Bad"}, {"components", Json::array({c.component})}});
    try {
      engine.scene().instantiate(bad);
      ADD_FAILURE() << c.what << " was accepted";
    } catch (const ContentError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("bad.json"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace gb

namespace gb {
namespace {

TEST(Props, FencesOnASlopeKeepTheirPostsUpright) {
  PropInstance p{"fence"};
  p.scale = {1, 1, 4};
  p.pitch = -30;  // climbing along +z
  Mesh m;
  appendProp(p, m);
  // Every post's vertices share x and z between its bottom and top.
  int upright = 0;
  for (size_t i = 0; i + 1 < m.vertices.size(); ++i)
    for (size_t j = i + 1; j < m.vertices.size(); ++j)
      if (std::fabs(m.vertices[i].y - m.vertices[j].y) > 0.9f &&
          glm::length(Vec2(m.vertices[i].x - m.vertices[j].x, m.vertices[i].z - m.vertices[j].z)) <
              1e-4f)
        ++upright;
  EXPECT_GT(upright, 0);
  m.recalculateBounds();
  // The far end stands higher than the near end by the slope over the length.
  EXPECT_NEAR(m.bounds().max().y - m.bounds().min().y, 1 + 4 * std::tan(30 * kDeg2Rad), 0.2f);
}

}  // namespace
}  // namespace gb

namespace gb {
namespace {

// A run that draws nothing (headless) builds no scenery meshes, since scenery
// is never solid, but still names props and strips it cannot show.
TEST(Props, NothingDrawnBuildsNoSceneryButStillNamesWhatCannotBeShown) {
  Engine engine;
  engine.service<Renderer>().visibilityOnly = true;
  Template t(
      "Maps/headless_scenery", "headless_scenery.json",
      {{"name", "Scenery"},
       {"components",
        Json::array({{{"type", "PropMesh"}, {"props", {{{"kind", "pine"}}}}},
                     {{"type", "TerrainMesh"}, {"strips", {{{"points", {{0, 1}, {10, 2}}}}}}}})}});
  SceneObject& o = engine.scene().instantiate(t);
  auto* props = o.getComponent<PropMesh>();
  auto* terrain = o.getComponent<TerrainMesh>();
  ASSERT_TRUE(props && terrain && props->mesh() && terrain->mesh());
  EXPECT_EQ(props->mesh()->triangleCount(), 0u);
  EXPECT_EQ(terrain->mesh()->triangleCount(), 0u);

  LogCapture log;
  props->props = {PropInstance{}, PropInstance{}};
  props->props[0].kind = "rock";
  props->props[1].kind = "spaceship";
  props->rebuild();
  terrain->strips[0].points = {{0, 1}, {-1, 1}};
  terrain->rebuild();
  EXPECT_EQ(log.count(LogLevel::Error, "prop 1 has the unknown kind \"spaceship\""), 1);
  EXPECT_EQ(log.count(LogLevel::Error, "strip 0 needs two or more points going forward"), 1);
  EXPECT_EQ(props->mesh()->triangleCount(), 0u);
}

// The same props entered again (a retried level) get the mesh built before;
// other props build their own, and the meshes nothing holds any more are
// freed before that build.
TEST(Props, ALevelEnteredAgainReusesItsPropMeshAndANewOneFreesTheOld) {
  Engine engine;
  auto scenery = [](const char* kind) {
    return Template(
        "Maps/props_test", "props_test.json",
        {{"name", "Scenery"},
         {"components", Json::array({{{"type", "PropMesh"}, {"props", {{{"kind", kind}}}}}})}});
  };
  Template pines = scenery("pine"), rocks = scenery("rock");
  SceneObject* first = &engine.scene().instantiate(pines);
  std::weak_ptr<Mesh> built = first->getComponent<PropMesh>()->mesh();
  engine.scene().destroyImmediate(first);
  ASSERT_FALSE(built.expired()) << "kept for the next entry";

  SceneObject* again = &engine.scene().instantiate(pines);
  EXPECT_EQ(again->getComponent<PropMesh>()->mesh(), built.lock());
  engine.scene().destroyImmediate(again);
  engine.scene().flushDestroyed();  // the frame's end frees the objects

  SceneObject* other = &engine.scene().instantiate(rocks);
  EXPECT_TRUE(built.expired()) << "the old level's mesh outlived the next build";
  EXPECT_GT(other->getComponent<PropMesh>()->mesh()->triangleCount(), 0u);
  // Changed props rebuild into a new mesh, never into the shared one.
  auto* pm = other->getComponent<PropMesh>();
  MeshPtr before = pm->mesh();
  size_t rockTriangles = before->triangleCount();
  pm->props[0].kind = "pine";
  pm->rebuild();
  EXPECT_NE(pm->mesh(), before);
  EXPECT_EQ(before->triangleCount(), rockTriangles);
  EXPECT_EQ(other->getComponent<MeshFilter>()->mesh, pm->mesh());
  // The end of a frame that built props lets go of what nobody holds.
  std::weak_ptr<Mesh> rocksMesh = before;
  before.reset();
  engine.frame(Engine::kHeadlessFrame);
  EXPECT_TRUE(rocksMesh.expired());
  EXPECT_EQ(other->getComponent<MeshFilter>()->mesh, pm->mesh());
}

}  // namespace
}  // namespace gb
