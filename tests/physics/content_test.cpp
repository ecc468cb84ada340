// Physics components from content, copies of live objects, and bad input.
#include "physics/physics_fixture.h"
#include "platform/core/template.h"

namespace gb::testing {
namespace {

// Takes components written as JSON, copied from live objects or added by hand through the physics
// world, and checks the fields, shapes and errors that result. JSON goes through build() into the
// scene; the mesh tests make their objects with the fixture's helpers. In both cases steps() has
// to run before body counts, raycasts or resting heights are read, since a change to an object is
// looked for in the world after a step. Bad content has to stop with a ContentError, while a bad
// mesh is logged and can be repaired in place.
const char* kRacer = R"({
  "name": "Racer", "layer": "Player", "position": [0, 5, 0],
  "components": [
    {"type": "Rigidbody", "mass": 2, "constraints": 114, "useGravity": false,
     "collisionDetection": 1, "centerOfMass": [0, -0.5, 0], "drag": 0.1},
    {"type": "BoxCollider", "size": [0.5, 1, 1.5], "center": [0, 0.5, 0],
     "material": {"dynamicFriction": 0, "staticFriction": 0.2, "bounciness": 0.1,
                  "frictionCombine": "Minimum", "bounceCombine": 3}}
  ],
  "children": [
    {"name": "Sensor", "components": [{"type": "SphereCollider", "radius": 2, "isTrigger": true}]},
    {"name": "Wheel", "position": [0, -0.5, 1],
     "components": [{"type": "WheelCollider", "radius": 0.3,
                     "suspensionSpring": {"spring": 20000, "damper": 1000},
                     "forwardFriction": {"stiffness": 2}}]}
  ]
})";

// The template is a local that ends with this call, while the returned reference is to the object
// in the engine's scene. The path given here is the one error messages are expected to name.
SceneObject& build(Engine& e, const std::string& json) {
  Template t("Test/racer", "Test/racer.json", Json::parse(json));
  return e.scene().instantiate(t);
}

TEST_F(PhysicsTest, ComponentsLoadTheirFieldsFromContent) {
  SceneObject& racer = build(engine, kRacer);
  auto* rb = racer.getComponent<Rigidbody>();
  ASSERT_NE(rb, nullptr);
  EXPECT_EQ(rb->mass, 2);
  // 114 = 2 + 16 + 32 + 64: position x and the rotation about each of the three axes.
  EXPECT_EQ(rb->constraints, 114);
  EXPECT_FALSE(rb->useGravity);
  EXPECT_EQ(rb->collisionDetection, CollisionDetectionMode::Continuous);
  auto* box = racer.getComponent<BoxCollider>();
  EXPECT_EQ(box->size, Vec3(0.5f, 1, 1.5f));
  EXPECT_EQ(box->material.dynamicFriction, 0);
  EXPECT_EQ(box->material.staticFriction, 0.2f);
  EXPECT_EQ(box->material.frictionCombine, PhysicMaterialCombine::Minimum);
  // Content gives this one as the number 3 and frictionCombine as a name, so both ways of writing
  // the enum are covered.
  EXPECT_EQ(box->material.bounceCombine, PhysicMaterialCombine::Maximum);
  auto* wheel = racer.getComponentInChildren<WheelCollider>();
  EXPECT_EQ(wheel->suspensionSpring.spring, 20000);
  EXPECT_EQ(wheel->suspensionSpring.targetPosition, 0.5f);  // default kept
  EXPECT_EQ(wheel->forwardFriction.stiffness, 2);
  EXPECT_EQ(wheel->forwardFriction.extremumSlip, 0.4f);  // default kept
  EXPECT_TRUE(racer.transform().find("Sensor")->sceneObject().getComponent<Collider>()->isTrigger);

  steps(1);
  // A centre of mass given in content is kept, not recomputed.
  EXPECT_FALSE(rb->automaticCenterOfMass);
  // The object's height 5 plus the content's offset -0.5 gives 4.5. Gravity is off in the content,
  // so the step before this does not lower it.
  EXPECT_NEAR(rb->worldCenterOfMass().y, 4.5f, 1e-5f);
  // Sensor and Wheel have no Rigidbody of their own, so the three objects make one body.
  EXPECT_EQ(world.bodyCount(), 1);

  // A copy of the live object is a second body with the same settings.
  SceneObject& copy = engine.scene().instantiate(racer);
  // Moved before the step, so that the copy does not start inside the original and its trigger of
  // radius 2.
  copy.transform().setPosition({10, 5, 0});
  steps(1);
  EXPECT_EQ(world.bodyCount(), 2);
  EXPECT_EQ(copy.getComponent<BoxCollider>()->material, box->material);
  EXPECT_EQ(copy.getComponentInChildren<WheelCollider>()->suspensionSpring.spring, 20000);
  // The copied wheel must find the body of the copy; a link still leading to the original's body
  // would fail here.
  EXPECT_EQ(copy.getComponentInChildren<WheelCollider>()->attachedRigidbody(),
            copy.getComponent<Rigidbody>());
}

TEST_F(PhysicsTest, BadPhysicsContentNamesFileObjectAndField) {
  struct Case {
    const char* what;
    const char* component;
    const char* expect;  // in the message
  };
  // The last string is what the message must contain. For a misspelt key it is the path down to
  // the key; for the unknown name "Mean" it is "Average", a name that would have been accepted.
  const Case cases[] = {
      {"unknown material key", R"({"type": "BoxCollider", "material": {"frictoin": 1}})",
       "material.frictoin"},
      {"bad combine name", R"({"type": "BoxCollider", "material": {"frictionCombine": "Mean"}})",
       "Average"},
      {"material not an object", R"({"type": "SphereCollider", "material": 0.5})",
       "physics material"},
      {"spring of the wrong type",
       R"({"type": "WheelCollider", "suspensionSpring": {"spring": "hard"}})",
       "suspensionSpring.spring"},
      {"constraints as text", R"({"type": "Rigidbody", "constraints": "114"})", "constraints"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string json = std::string(R"({"name": "Zone", "components": [)") + c.component + "]}";
    try {
      build(engine, json);
      // Reached if the bad content was accepted. This failure does not end the test, so the
      // remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const ContentError& e) {
      std::string m = e.what();
      EXPECT_NE(m.find("Test/racer.json"), std::string::npos) << m;
      EXPECT_NE(m.find("Zone"), std::string::npos) << m;
      EXPECT_NE(m.find(c.expect), std::string::npos) << m;
    }
  }
  steps(2);  // nothing half-built is left in the world
  EXPECT_EQ(world.colliderCount(), 0);
  EXPECT_EQ(world.bodyCount(), 0);
}

TEST_F(PhysicsTest, MeshWithABadIndexIsLoggedOnceAndFixedLater) {
  auto mesh = std::make_shared<Mesh>();
  mesh->name = "bar";
  mesh->vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  // With three vertices the valid indices are 0 to 2, so 7 points past the end.
  mesh->triangles = {0, 1, 7};
  SceneObject& bar = object("Bar", {0, 0, 0});
  bar.addComponent<MeshCollider>()->sharedMesh = mesh;
  LogCapture capture;
  // Several steps, so that an error repeated on each step would raise the count above 1.
  steps(3);
  EXPECT_EQ(capture.count(LogLevel::Error, "Bar"), 1);
  EXPECT_TRUE(capture.contains("bar"));
  EXPECT_FALSE(world.raycast({0.2f, 5, 0.2f}, {0, -1, 0}));
  mesh->triangles = {0, 2, 1};  // clockwise seen from above: faces up
  // The list was edited in place and the collider still holds the same mesh pointer, so the change
  // has to be announced.
  mesh->markChanged();
  steps(1);
  EXPECT_TRUE(world.raycast({0.2f, 5, 0.2f}, {0, -1, 0}));
  EXPECT_EQ(capture.count(LogLevel::Error), 1);
}

TEST_F(PhysicsTest, MeshColliderTakesTheMeshOfAProviderOnItsObject) {
  // Supplies the mesh from a sibling component; sharedMesh is left unset, so currentMesh() must
  // come from providedMesh().
  struct Holder : Component, MeshProvider {
    MeshPtr mesh;
    MeshPtr providedMesh() const override { return mesh; }
  };
  SceneObject& road = object("Road Mesh Holder", {0, 0, 0}, "ground");
  auto* holder = road.addComponent<Holder>();
  auto* mc = road.addComponent<MeshCollider>();
  EXPECT_EQ(mc->currentMesh(), nullptr);
  steps(1);  // no mesh yet: no shape, no complaint
  holder->mesh = std::make_shared<Mesh>();
  holder->mesh->vertices = {{-5, 0, -5}, {5, 0, -5}, {-5, 0, 5}, {5, 0, 5}};
  // Two triangles make a 10 by 10 square at y = 0, both wound to face up, towards the ray and the
  // crate.
  holder->mesh->triangles = {0, 2, 1, 1, 2, 3};
  steps(1);
  EXPECT_EQ(mc->currentMesh(), holder->mesh);
  RaycastHit hit;
  ASSERT_TRUE(world.raycast({1, 3, 1}, {0, -1, 0}, hit, 10, world.mask({"ground"})));
  EXPECT_EQ(hit.collider.get(), mc);
  // A dropped body rests on it.
  SceneObject& b = crate("Crate", {0, 2, 0});
  steps(60);
  EXPECT_NEAR(b.transform().position().y, 0.5f, 0.05f);
}

TEST_F(PhysicsTest, MeshOnAMovingBodyCollidesAsItsHull) {
  ground();
  auto cube = std::make_shared<Mesh>();
  // The bits of i choose the sides: bit 0 for x, bit 1 for y, bit 2 for z. For example, i = 5
  // gives (0.5, -0.5, 0.5).
  for (int i = 0; i < 8; ++i)
    cube->vertices.push_back({i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f});
  cube->triangles = {0, 1, 2, 1, 3, 2, 4, 6, 5, 5, 6, 7, 0, 4, 1, 1, 4, 5,
                     2, 3, 6, 3, 7, 6, 0, 2, 4, 2, 6, 4, 1, 5, 3, 3, 5, 7};
  SceneObject& o = object("Rock", {0, 3, 0});
  o.addComponent<MeshCollider>()->sharedMesh = cube;
  body(o);
  steps(100);
  // The cube reaches 0.5 below its centre, so that is its resting height if the hull matches the
  // mesh.
  EXPECT_NEAR(o.transform().position().y, 0.5f, 0.05f);
}

}  // namespace
}  // namespace gb::testing
