// Built-in meshes, mesh and material fields from content.
#include <filesystem>
#include <fstream>

#include "platform/anim/particle_system.h"
#include "render_fixture.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

using gb::Vec3;

// One primitive with its expected bounds and the rule for telling its outside. A non-zero
// fixedNormal takes precedence; when it is zero, outwardRef is used.
struct PrimitiveCase {
  const char* name;
  Vec3 size;         // full size of the bounds
  Vec3 outwardRef;   // faces point away from this point ...
  Vec3 fixedNormal;  // ... or all along this normal (flat shapes)
};

// Checks each built-in mesh for size, for one normal and one uv per vertex, and for the winding of
// every triangle. A triangle wound the wrong way would be culled from the side meant to be seen.
TEST(Primitives, SizesAndWindingFaceOutwards) {
  const PrimitiveCase cases[] = {
      {"box", {1, 1, 1}, {0, 0, 0}, {}},     {"sphere", {1, 1, 1}, {0, 0, 0}, {}},
      {"capsule", {1, 2, 1}, {0, 0, 0}, {}}, {"cylinder", {1, 2, 1}, {0, 0, 0}, {}},
      {"plane", {10, 0, 10}, {}, {0, 1, 0}},  // faces up
      {"quad", {1, 1, 0}, {}, {0, 0, -1}},    // faces a camera looking along +z
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gb::MeshPtr m = gb::primitiveMesh(c.name);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m, gb::primitiveMesh(c.name)) << "primitives are shared";
    // Extents are half sizes, so they are doubled before the comparison with the full size.
    Vec3 size = m->bounds().extents * 2.0f;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(size[i], c.size[i], 1e-4f);
    EXPECT_EQ(m->normals.size(), m->vertices.size());
    EXPECT_EQ(m->uv.size(), m->vertices.size());
    ASSERT_EQ(m->triangles.size() % 3, 0u);
    for (size_t t = 0; t < m->triangles.size(); t += 3) {
      Vec3 a = m->vertices[m->triangles[t]], b = m->vertices[m->triangles[t + 1]],
           d = m->vertices[m->triangles[t + 2]];
      // Clockwise from the front: cross(b - a, c - a) points out of the front.
      Vec3 n = glm::cross(b - a, d - a);
      // Three points on a line or two equal corners give a zero cross product. Such a triangle has
      // no facing, so it is reported as degenerate before the direction is tested.
      ASSERT_GT(glm::length(n), 0.0f) << "degenerate triangle " << t / 3;
      // For the closed shapes, outwards is from the reference point to the triangle's centroid.
      // This works because they are convex around the origin: a box face at x = 0.5 has a centroid
      // with x = 0.5, so its outward normal gives a positive dot product. Flat shapes have no
      // inside and need the fixed normal.
      Vec3 out = glm::length(c.fixedNormal) > 0 ? c.fixedNormal : (a + b + d) / 3.0f - c.outwardRef;
      ASSERT_GT(glm::dot(n, out), 0.0f) << "triangle " << t / 3 << " faces inwards";
    }
  }
  // An unknown name gives null and does not throw; the content loader's own error for it is tested
  // further down.
  EXPECT_EQ(gb::primitiveMesh("teapot"), nullptr);
}

TEST(Primitives, WorldBoundsFollowRotationAndScale) {
  gb::Bounds unit{{0, 0, 0}, {0.5f, 0.5f, 0.5f}};
  // The product applies from right to left: scale first, then the turn about y, then the move. The
  // scale therefore stretches the box along its own x axis before it is turned.
  gb::Mat4 m = glm::translate(gb::Mat4(1.0f), Vec3(1, 2, 3)) *
               glm::mat4_cast(gb::angleAxis(45, {0, 1, 0})) *
               glm::scale(gb::Mat4(1.0f), Vec3(2, 1, 1));
  // The result is the upright box around the turned one. Half sizes of 1 and 0.5 at 45 degrees
  // reach (1 + 0.5) * 0.7071, about 1.06, along both x and z, while y is left alone by a turn
  // about y.
  gb::Bounds w = gb::transformBounds(unit, m);
  EXPECT_NEAR(w.center.x, 1, 1e-5f);
  EXPECT_NEAR(w.center.z, 3, 1e-5f);
  // A 2x1 footprint turned 45 degrees spans (2 + 1) / sqrt(2) in x and z.
  EXPECT_NEAR(w.extents.x, 1.5f / std::sqrt(2.0f), 1e-4f);
  EXPECT_NEAR(w.extents.z, 1.5f / std::sqrt(2.0f), 1e-4f);
  EXPECT_NEAR(w.extents.y, 0.5f, 1e-5f);
}

// Gives each test a small content folder of its own on disk, made before the test and removed with
// all its files after it. Engines built from options() read from there.
class ContentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the path, so tests of this fixture do not share files.
    dir_ =
        std::filesystem::temp_directory_path() /
        ("gb_render_content_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_ / "Things");
    // The temporary stream closes at the end of the statement, so the file is complete before an
    // engine reads it. write() relies on the same.
    std::ofstream(dir_ / "project.json")
        << R"({"tags": ["Untagged", "MainCamera"], "layers": ["Default"]})";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // A file written as "rock" is then loaded by its path from the content root without the
  // extension, "Things/rock".
  void write(const std::string& name, const std::string& json) {
    std::ofstream(dir_ / "Things" / (name + ".json")) << json;
  }
  gb::EngineOptions options() {
    gb::EngineOptions o;
    o.contentRoot = dir_.string();
    return o;
  }
  std::filesystem::path dir_;
};

TEST_F(ContentTest, MeshAndMaterialFieldsLoad) {
  write("rock", R"({"name": "rock", "components": [
      {"type": "MeshFilter", "mesh": "sphere"},
      {"type": "MeshRenderer", "material": {"color": "#ff8000", "lit": false, "transparent": true,
                                            "emission": [0.1, 0.2, 0.3]}},
      {"type": "RenderSettings", "fogStart": 5, "skyTopColor": [0, 0, 1]},
      {"type": "Light", "intensity": 0.5}]})");
  gb::Engine e(options());
  gb::SceneObject* o = e.scene().instantiate("Things/rock");
  ASSERT_NE(o, nullptr);
  auto* f = o->getComponent<gb::MeshFilter>();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->mesh, gb::primitiveMesh("sphere"));
  // Mesh colliders find the mesh without knowing the renderer.
  auto* provider = o->getComponent<gb::MeshProvider>();
  ASSERT_NE(provider, nullptr);
  EXPECT_EQ(provider->providedMesh(), f->mesh);
  auto* r = o->getComponent<gb::MeshRenderer>();
  // The hex pair 80 is 128, so green becomes 128 / 255, about 0.502.
  EXPECT_NEAR(r->material.color.g, 128 / 255.0f, 1e-3f);
  EXPECT_FALSE(r->material.lit);
  EXPECT_TRUE(r->material.transparent);
  EXPECT_FLOAT_EQ(r->material.emission.b, 0.3f);
  EXPECT_TRUE(r->material.flat) << "unset keys keep their defaults";
  EXPECT_EQ(e.service<gb::Renderer>().activeSettings(), o->getComponent<gb::RenderSettings>());
  EXPECT_FLOAT_EQ(e.service<gb::Renderer>().activeSettings()->fogStart, 5);
  EXPECT_FLOAT_EQ(e.service<gb::Renderer>().activeLight()->intensity, 0.5f);

  // A copy shares the mesh and carries the material.
  gb::SceneObject& copy = e.scene().instantiate(*o);
  // The pointers are equal: the copy refers to the same mesh and does not duplicate its vertices.
  EXPECT_EQ(copy.getComponent<gb::MeshFilter>()->mesh, f->mesh);
  EXPECT_FALSE(copy.getComponent<gb::MeshRenderer>()->material.lit);
}

// Each case must fail with a ContentError that names both the file and the problem. One engine
// serves them all, so a failed load must also leave the scene empty and fit for the next case.
TEST_F(ContentTest, BadFieldsNameFileObjectAndField) {
  struct Case {
    const char* json;
    const char* expect;
  };
  const Case cases[] = {
      {R"({"name": "a", "components": [{"type": "MeshFilter", "mesh": "teapot"}]})",
       "unknown mesh 'teapot'"},
      {R"({"name": "a", "components": [{"type": "MeshFilter", "mesh": 3}]})",
       "expected a mesh name"},
      {R"({"name": "a", "components": [{"type": "MeshRenderer", "material": {"shiny": true}}]})",
       "material.shiny"},
      {R"({"name": "a", "components": [{"type": "MeshRenderer", "material": {"lit": 1}}]})",
       "expected true or false"},
      {R"({"name": "a", "components": [{"type": "LineRenderer", "material": "red"}]})",
       "expected a material object"},
      {R"({"name": "a", "components": [{"type": "MeshRenderer", "material": {"texture": "Tex/none"}}]})",
       "no texture \"Tex/none\""},
  };
  gb::Engine e(options());
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // A new name for each case makes it load its own file. The files are written after the engine
    // exists, so templates are read when asked for.
    std::string name = "bad" + std::to_string(i++);
    write(name, c.json);
    try {
      e.scene().instantiate("Things/" + name);
      // Reached only when instantiate did not throw, which is itself the failure.
      ADD_FAILURE() << "loaded";
    } catch (const gb::ContentError& err) {
      std::string what = err.what();
      EXPECT_NE(what.find(name + ".json"), std::string::npos) << what;
      EXPECT_NE(what.find(c.expect), std::string::npos) << what;
    }
    EXPECT_EQ(e.scene().objectCount(), 0u) << "a bad template leaves nothing behind";
  }
}

TEST_F(ContentTest, TexturesComeFromTheContentFolder) {
  std::filesystem::create_directories(dir_ / "Tex");
  // Two RGBA texels, red then blue, in one row; the last argument below is the row's length in
  // bytes, 2 * 4 = 8.
  const unsigned char px[8] = {255, 0, 0, 255, 0, 0, 255, 255};
  ASSERT_TRUE(stbi_write_png((dir_ / "Tex" / "two.png").string().c_str(), 2, 1, 4, px, 8));
  write("crate", R"({"name": "crate", "components": [
      {"type": "MeshFilter", "mesh": "box"},
      {"type": "MeshRenderer", "material": {"texture": "Tex/two"}}]})");
  gb::LogCapture log;
  gb::Engine e(options());
  gb::SceneObject* o = e.scene().instantiate("Things/crate");
  ASSERT_NE(o, nullptr);
  const gb::TexturePtr& t = o->getComponent<gb::MeshRenderer>()->material.texture;
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->width, 2);
  // Skips the four bytes of the first texel and takes the third channel of the second.
  EXPECT_EQ(t->rgba[4 + 2], 255) << "second texel is blue";

  // A particle system naming a missing texture is reported once, and drawn.
  gbtest::sideCamera(e);
  auto* ps = e.scene().createObject("sparks").addComponent<gb::ParticleSystem>();
  // The system holds its texture by name, so a wrong name shows up as a warning in the log and not
  // as a load error.
  ps->texture = "Tex/none";
  ps->emit(3);
  e.runFrames(3);
  // Three frames are run, so a count of one shows that the failed lookup is not reported again on
  // each frame.
  EXPECT_EQ(log.count(gb::LogLevel::Warning, "Tex/none"), 1);
  EXPECT_EQ(e.service<gb::Renderer>().stats().worldDrawCalls, 3);  // sky, crate, sparks
}

}  // namespace
