// The renderer's logic without a window: batching, visibility callbacks, and
// that headless runs never start SDL video or GL.
#include <SDL2/SDL.h>

#include "platform/render/ui_draw.h"
#include "render_fixture.h"

namespace {

using gb::Vec3;

// Counts visibility hooks and can throw from one.
struct VisibilityProbe : gb::Component {
  int visible = 0, invisible = 0;
  bool throwOnVisible = false;
  void onBecameVisible() override {
    // The count goes up before the throw, so a probe that throws still records that it was called.
    ++visible;
    if (throwOnVisible) throw std::runtime_error("probe fails");
  }
  void onBecameInvisible() override { ++invisible; }
};

// The engine has a camera, a box and a UI rectangle, so all the work of a frame is there to do and
// only the device is absent. The video check is made twice: once after the frames, and once after
// the refused open, which must not have started SDL video on its way to the error.
TEST(Headless, RunCreatesNoWindowAndNoGl) {
  gb::Engine e;  // headless by default
  gbtest::sideCamera(e);
  gbtest::meshObject(e, "box", {0, 0, 0});
  // Queued once, yet still counted after the third frame: the list keeps its quads from frame to
  // frame.
  e.service<gb::UiDrawList>().addRect(nullptr, {0, 0}, {10, 10}, {0, 0}, {1, 1}, {1, 1, 1, 1});
  e.runFrames(3);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  EXPECT_FALSE(e.service<gb::Renderer>().hasGpu());
  EXPECT_EQ(gb::Window::get(e), nullptr);
  // open reports failure through its returned text; an empty string would mean a window had
  // opened.
  EXPECT_EQ(gb::Window::open(e, 100, 100, "x"), "a headless run has no window");
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  int w = -1, h = -1;
  EXPECT_TRUE(e.service<gb::Renderer>().readPixels(w, h).empty());
  // The frame is still built: sky, one world batch, one UI batch.
  EXPECT_EQ(e.service<gb::Renderer>().stats().drawCalls, 3);
}

TEST(Headless, DrawCallsBatchByMaterialNotColour) {
  struct Case {
    const char* what;
    int objects;
    std::function<void(gb::Material&, int i)> vary;
    // An expected 2 is the sky and one shared batch; 3 means that the varied field split the
    // objects into two batches, as lit does.
    int worldCalls;  // including the sky
  };
  const Case cases[] = {
      {"colours differ only", 400,
       [](gb::Material& m, int i) {
         // The integer remainder is taken first, which gives seven reds from 0 to 6/7: object 9
         // gets 2/7.
         m.color = {i % 7 / 7.0f, 0.5f, 0.2f, 1};
       },
       2},
      {"lit and unlit", 400, [](gb::Material& m, int i) { m.lit = i % 2 == 0; }, 3},
      {"two transparent apart", 2, [](gb::Material& m, int) { m.transparent = true; }, 2},
      {"emission is baked too", 50,
       [](gb::Material& m, int i) {
         m.emission = {i / 50.0f, 0, 0, 1};
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gb::Engine e;
    // Pulled back to 40 so that the whole grid fits in the view; a culled object would break the
    // renderersDrawn check below.
    gbtest::sideCamera(e, {40, 0, 0});
    for (int i = 0; i < c.objects; ++i) {
      // Fills rows of 20 along z, stacked in y, with every third object a sphere. For i = 45 that
      // is a sphere at y = 2 - 10 = -8 and z = 5 - 10 = -5. Mixing the two shapes also shows that
      // different meshes can share a batch.
      auto& r =
          gbtest::meshObject(e, i % 3 ? "box" : "sphere", {0, (i / 20) - 10.0f, (i % 20) - 10.0f});
      c.vary(r.material, i);
    }
    e.runFrames(1);
    const gb::RenderStats& s = e.service<gb::Renderer>().stats();
    EXPECT_EQ(s.renderersDrawn, c.objects);
    EXPECT_EQ(s.worldDrawCalls, c.worldCalls);
  }
}

// Counts how many meshes each frame builds again. The cases share one scene and run in order, each
// starting from what the last one left, and the single frame after a change absorbs it before the
// next case begins.
TEST(Headless, StillMeshesAreNotRebuilt) {
  gb::Engine e;
  gbtest::sideCamera(e, {30, 0, 0});
  std::vector<gb::MeshRenderer*> rs;
  for (int i = 0; i < 10; ++i) rs.push_back(&gbtest::meshObject(e, "box", {0, 0, i - 5.0f}));
  // A private copy of the box, since primitiveMesh hands out one shared mesh: editing that would
  // change the other nine objects too.
  auto shared = std::make_shared<gb::Mesh>(*gb::primitiveMesh("box"));
  rs[9]->sceneObject().getComponent<gb::MeshFilter>()->mesh = shared;
  // Taken once as a reference, so each later read shows the newest frame's figures.
  const gb::RenderStats& s = e.service<gb::Renderer>().stats();
  e.runFrames(1);
  EXPECT_EQ(s.meshRebuilds, 10);
  struct Case {
    const char* what;
    std::function<void()> change;
    // Rebuilds in the one frame after the change, not a running total: the first case expects 0
    // right after a frame that built ten.
    int rebuilds;
  };
  const Case cases[] = {
      {"nothing changed", [] {}, 0},
      {"one moved",
       [&] {
         rs[0]->transform().translate({0, 1, 0});
       },
       1},
      {"one recoloured",
       [&] {
         rs[1]->material.color = {0, 1, 0, 1};
       },
       1},
      {"a parent moved",
       [&] {
         // The child does not move by itself here, but its world position follows the parent, so
         // both meshes are built again.
         rs[2]->transform().setParent(&rs[3]->transform());
         rs[3]->transform().translate({0, 0.5f, 0});
       },
       2},
      {"a mesh edited",
       [&] {
         shared->vertices[0].y += 0.1f;
         // The line above writes straight into the vertex array; this call is what announces the
         // edit.
         shared->markChanged();
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    e.runFrames(1);
    EXPECT_EQ(s.meshRebuilds, c.rebuilds);
  }
}

// Still geometry is sent to the GPU once; what a frame sends afterwards is
// only what changed. The renderer counts the same bytes with or without a
// window (buffers; textures only go up under a window).
TEST(Headless, StillGeometryIsSentOnceAndChangesSendOnlyThemselves) {
  gb::Engine e;
  gbtest::sideCamera(e, {30, 0, 0});
  std::vector<gb::MeshRenderer*> rs;
  for (int i = 0; i < 10; ++i) rs.push_back(&gbtest::meshObject(e, "box", {0, 0, i - 5.0f}));
  const gb::RenderStats& s = e.service<gb::Renderer>().stats();
  e.runFrames(1);
  EXPECT_GT(s.uploadBytes, 10u * 24 * sizeof(gb::Vec3)) << "ten boxes' vertices at least";
  EXPECT_GT(s.residentBytes, 0u);
  // Pose rows go all together: the identity row and one per moving object.
  const size_t row = 2 * 3 * sizeof(gb::Vec4);
  const size_t box = (s.uploadBytes - row) / 10;  // one box's vertices and indices
  struct Case {
    const char* what;
    std::function<void()> change;
    size_t bytes;
  };
  const Case cases[] = {
      {"nothing changed", [] {}, 0},
      {"one moved for the first time: made again in its own space, and its pose",
       [&] {
         rs[0]->transform().translate({0, 1, 0});
       },
       box + 2 * row},
      {"moved again: only the poses",
       [&] {
         rs[0]->transform().translate({0, 1, 0});
       },
       2 * row},
      {"a second one moves",
       [&] {
         rs[1]->transform().translate({0, 1, 0});
       },
       box + 3 * row},
      {"still again", [] {}, 0},
      {"one hidden: nothing to send", [&] { rs[3]->sceneObject().setActive(false); }, 0},
      {"shown again: still resident", [&] { rs[3]->sceneObject().setActive(true); }, 0},
      // A look that changes again may keep changing (a blinking light): it
      // streams for a while rather than leave holes in its arena.
      {"one recoloured",
       [&] {
         rs[2]->material.color = {0, 1, 0, 1};
       },
       box},
      {"the next frame", [] {}, box},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    e.runFrames(1);
    EXPECT_EQ(s.uploadBytes, c.bytes);
  }
  e.runFrames(40);
  EXPECT_EQ(s.uploadBytes, 0u) << "settled: it joined its arena again";
}

// Resident geometry draws in runs of its arena: a run never steps over a
// hole (a destroyed or changed object), an object that is not active, or one
// on a layer this camera does not show.
TEST(Headless, ResidentRunsStopAtWhatMustNotBeDrawn) {
  struct Case {
    const char* what;
    std::function<void(gb::MeshRenderer& middle)> change;
    int worldCalls;  // the sky and the runs
  };
  const Case cases[] = {
      {"all three drawn: one run", [](gb::MeshRenderer&) {}, 2},
      {"the middle destroyed",
       [](gb::MeshRenderer& m) { m.sceneObject().scene().destroy(&m.sceneObject()); }, 3},
      {"the middle inactive", [](gb::MeshRenderer& m) { m.sceneObject().setActive(false); }, 3},
      {"the middle on a layer the camera hides",
       [](gb::MeshRenderer& m) { m.sceneObject().setLayer(5); }, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gb::Engine e;
    gb::Camera& cam = gbtest::sideCamera(e, {30, 0, 0});
    cam.cullingMask &= ~(1u << 5);
    gbtest::meshObject(e, "box", {0, 0, -2});
    auto& middle = gbtest::meshObject(e, "box", {0, 0, 0});
    gbtest::meshObject(e, "box", {0, 0, 2});
    e.runFrames(1);
    c.change(middle);
    e.runFrames(2);
    EXPECT_EQ(e.service<gb::Renderer>().stats().worldDrawCalls, c.worldCalls);
  }
}

TEST(Headless, VisibilityCallbacksFollowTheCameraView) {
  gb::Engine e;
  gb::Camera& cam = gbtest::sideCamera(e);
  auto& r = gbtest::meshObject(e, "box", {0, 0, 0});
  auto* probe = r.sceneObject().addComponent<VisibilityProbe>();
  auto& far = gbtest::meshObject(e, "box", {0, 0, 500});
  auto* farProbe = far.sceneObject().addComponent<VisibilityProbe>();

  // Two frames but one callback: the hooks fire when visibility changes, not for each frame in
  // view.
  e.runFrames(2);
  EXPECT_EQ(probe->visible, 1) << "once, when it enters the view";
  EXPECT_EQ(probe->invisible, 0);
  EXPECT_EQ(farProbe->visible, 0);
  EXPECT_TRUE(r.isVisible());

  r.transform().setPosition({0, 0, 200});  // off to screen right
  e.runFrames(1);
  EXPECT_EQ(probe->invisible, 1);
  EXPECT_FALSE(r.isVisible());

  // The camera moves to the far box.
  cam.transform().setPosition({10, 0, 500});
  e.runFrames(1);
  EXPECT_EQ(farProbe->visible, 1);

  // Disabling the renderer makes it invisible; re-enabling brings it back.
  far.setEnabled(false);
  e.runFrames(1);
  // The camera still faces the far box here, so only the disabling can have caused this call.
  EXPECT_EQ(farProbe->invisible, 1);
  far.setEnabled(true);
  e.runFrames(1);
  // The counter is never reset, so 2 is the first entry plus the return.
  EXPECT_EQ(farProbe->visible, 2);
}

TEST(Headless, VisibilityPassFollowsListenersThatComeAndGo) {
  // A headless run looks only at renderers with listeners; one that gains a
  // listener later, or loses it, must still be seen right.
  gb::Engine e;
  e.service<gb::Renderer>().visibilityOnly = true;
  gbtest::sideCamera(e);
  auto& quiet = gbtest::meshObject(e, "box", {0, 0, 0});
  auto& heard = gbtest::meshObject(e, "box", {0, 0, 2});
  auto* probe = heard.sceneObject().addComponent<VisibilityProbe>();
  e.runFrames(3);
  EXPECT_EQ(probe->visible, 1);
  EXPECT_TRUE(heard.isVisible());
  EXPECT_FALSE(quiet.isVisible()) << "nobody listens, so nobody looks";

  auto* late = quiet.sceneObject().addComponent<VisibilityProbe>();
  e.runFrames(2);
  EXPECT_EQ(late->visible, 1) << "a listener added later is heard";
  EXPECT_TRUE(quiet.isVisible());

  // Only the listener goes. The box stays in view with its renderer enabled, so the change in
  // isVisible below comes from the pass skipping it.
  e.scene().destroyImmediate(late);
  e.runFrames(1);
  EXPECT_FALSE(quiet.isVisible()) << "without its listener it is left out again";

  heard.transform().setPosition({0, 0, 200});  // off to screen right
  e.runFrames(1);
  EXPECT_EQ(probe->invisible, 1);
  EXPECT_FALSE(heard.isVisible());
}

TEST(Headless, ThrowingVisibilityHookIsLoggedAndTheFrameGoesOn) {
  gb::LogCapture log;
  gb::Engine e;
  gbtest::sideCamera(e);
  auto& r = gbtest::meshObject(e, "box", {0, 0, 0}, {1, 1, 1, 1}, "Thrower");
  // This probe is added before the second one, so the throw comes first and could cut the other
  // off if it were not caught for each component.
  r.sceneObject().addComponent<VisibilityProbe>()->throwOnVisible = true;
  auto* second = r.sceneObject().addComponent<VisibilityProbe>();
  e.runFrames(2);
  EXPECT_EQ(second->visible, 1) << "the next component still hears it";
  // One error over two frames: a hook that threw is not called again while the object stays in
  // view.
  EXPECT_EQ(log.count(gb::LogLevel::Error, "onBecameVisible"), 1);
  EXPECT_EQ(log.count("Thrower"), 1);
}

TEST(Headless, CullingMaskAndInactiveObjectsAreNotDrawn) {
  gb::Engine e;
  gb::Camera& cam = gbtest::sideCamera(e);
  auto& a = gbtest::meshObject(e, "box", {0, 0, 0});
  auto& b = gbtest::meshObject(e, "box", {0, 1, 0});
  b.sceneObject().setLayer(9);
  auto& c = gbtest::meshObject(e, "box", {0, 2, 0});
  c.sceneObject().setActive(false);
  // Clears bit 9 alone, so the object on layer 9 is hidden and the one left on its default layer
  // still passes.
  cam.cullingMask = ~(1 << 9);
  e.runFrames(1);
  EXPECT_TRUE(a.isVisible());
  EXPECT_FALSE(b.isVisible());
  EXPECT_FALSE(c.isVisible());
  EXPECT_EQ(e.service<gb::Renderer>().stats().renderersDrawn, 1);
}

TEST(Headless, LevelLookFollowsTheNewestEnabledSettings) {
  gb::Engine e;
  gb::Renderer& r = e.service<gb::Renderer>();
  EXPECT_EQ(r.activeSettings(), nullptr);
  auto* first = e.scene().createObject("level1").addComponent<gb::RenderSettings>();
  gb::SceneObject& level2 = e.scene().createObject("level2");
  auto* second = level2.addComponent<gb::RenderSettings>();
  // Both settings are enabled, so the one added later wins; destroying its object hands the look
  // back to the first.
  EXPECT_EQ(r.activeSettings(), second);
  e.scene().destroyImmediate(&level2);
  EXPECT_EQ(r.activeSettings(), first);
  // The sun shines along its forward; without a light a default one.
  Vec3 def = r.sunDirection();
  EXPECT_LT(def.y, -0.5f);
  gb::SceneObject& sun = e.scene().createObject("sun");
  // The small z keeps forward from being exactly parallel to the vertical axis, where a direction
  // and an up vector do not fix a rotation. Normalised, y is about -0.9999995, well within the
  // tolerance.
  sun.transform().setRotation(gb::lookRotation({0, -1, 0.001f}));
  sun.addComponent<gb::Light>();
  EXPECT_NEAR(r.sunDirection().y, -1.0f, 1e-3f);
}

}  // namespace

namespace {

// Makes a system whose picture is predictable: without playing on awake, only the n particles from
// emit exist, and with no speed and a zero radius they stay at pos. The long lifetime keeps them
// alive through the test. The settings come before emit so that the new particles start with them.
gb::ParticleSystem& particles(gb::Engine& e, gb::Vec3 pos, gb::ParticleBlend blend, int n) {
  gb::SceneObject& o = e.scene().createObject("sparks");
  o.transform().setPosition(pos);
  auto* ps = o.addComponent<gb::ParticleSystem>();
  ps->playOnAwake = false;
  ps->startSpeed = {0, 0};
  ps->startLifetime = {10, 10};
  ps->startSize = {3, 3};
  ps->startColor = {1, 0, 0, 1};
  ps->shape = gb::ParticleShape::Point;
  ps->radius = 0;
  ps->blend = blend;
  ps->emit(n);
  return *ps;
}

TEST(Headless, ParticleSystemsDrawOneCallEach) {
  gb::Engine e;
  gb::Camera& cam = gbtest::sideCamera(e);
  particles(e, {0, 0, 0}, gb::ParticleBlend::Alpha, 20);
  particles(e, {0, 1, 0}, gb::ParticleBlend::Additive, 20);
  particles(e, {0, 0, 300}, gb::ParticleBlend::Alpha, 20);  // out of view
  auto& hidden = particles(e, {0, -1, 0}, gb::ParticleBlend::Alpha, 20);
  hidden.sceneObject().setLayer(9);
  cam.cullingMask = ~(1 << 9);
  e.runFrames(1);
  const gb::RenderStats& s = e.service<gb::Renderer>().stats();
  EXPECT_EQ(s.worldDrawCalls, 1 + 2);  // sky and the two systems in view
  // Two systems of 20 particles at two triangles each make 80; the sky adds none to this figure.
  EXPECT_EQ(s.triangles, 2 * 20 * 2);
}

}  // namespace
