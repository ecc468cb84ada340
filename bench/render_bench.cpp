// Frame cost of a course-sized scene: 400 meshes, 300 UI quads and two
// particle systems at 1280x720, drawn under a real GL ES 3 context (Xvfb and
// Mesa here), and the same frame headless (everything but GL).
//
//   build/bench/render_bench                         both, windowed needs DISPLAY
//   GB_RENDER_SHOT=shot.png build/bench/render_bench also saves the scene's picture
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "platform/anim/particle_system.h"
#include "platform/core/core.h"
#include "platform/render/camera.h"
#include "platform/render/line_renderer.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/primitives.h"
#include "platform/render/renderer.h"
#include "platform/render/ui_draw.h"
#include "platform/render/window.h"

namespace {

using gb::Color;
using gb::Vec3;

// Builds one course scene and times frames of it, in a window or headless. The ground mesh and the
// things standing on it take their height from the same curve, so they stay together if it
// changes. Each bench builds the scene once, runs 150 untimed frames until the particle count
// settles, then times one engine frame per iteration, plus the present when there is a window.
// Draw counts and live particles are reported after the loop.
float hill(float z) {
  return 6 * std::sin(z * 0.05f) + 2.5f * std::sin(z * 0.13f + 1) - z * 0.08f;
}

// A side-on course: a hill band, its front face, trees, rocks, far hills,
// clouds and four racers; a HUD of 300 quads; sparks and dust.
struct CourseScene {
  explicit CourseScene(gb::Engine& engine) : e(engine) {}
  // Borrowed, so the engine must outlive this helper.
  gb::Engine& e;
  // Also numbers the object names.
  int meshes = 0;

  gb::MeshRenderer& add(const std::string& prim, Vec3 pos, Vec3 scale, Color c,
                        gb::MeshPtr mesh = nullptr) {
    gb::SceneObject& o = e.scene().createObject("m" + std::to_string(meshes++));
    o.transform().setPosition(pos);
    o.transform().setLocalScale(scale);
    // prim is looked up only when no mesh is passed, as it is for everything but the ground.
    o.addComponent<gb::MeshFilter>()->mesh = mesh ? mesh : gb::primitiveMesh(prim);
    auto* r = o.addComponent<gb::MeshRenderer>();
    r->material.color = c;
    // Returned so the caller can adjust the material further, as the ground does with flat.
    return *r;
  }

  gb::MeshPtr groundMesh() {
    auto m = std::make_shared<gb::Mesh>();
    // 161 rows 2 apart run from z = -40 to z = 280, with 3 vertices a row and 4 triangles a
    // segment: 483 vertices and 640 triangles.
    const int n = 160;
    for (int i = 0; i <= n; ++i) {
      float z = -40 + i * 2.0f, y = hill(z);
      m->vertices.push_back({4, y, z});   // front edge, towards the camera
      m->vertices.push_back({-4, y, z});  // back edge
      m->vertices.push_back({4, y - 30, z});
      // Runs between 0.5 and 1, giving lighter and darker bands along the hill. The top's front
      // vertex is shared with the front face, so that face blends from grass into the earth colour
      // below.
      float g = 0.75f + 0.25f * std::sin(i * 0.7f);
      m->colors.push_back({0.45f * g, 0.75f * g, 0.32f * g, 1});
      m->colors.push_back({0.45f * g, 0.75f * g, 0.32f * g, 1});
      m->colors.push_back({0.55f, 0.38f, 0.24f, 1});
    }
    for (uint32_t i = 0; i < n; ++i) {
      // a and b are the first vertices of this row and the next. For i = 0 they are 0 and 3, so
      // the top is 0, 1, 4 and 0, 4, 3.
      uint32_t a = i * 3, b = a + 3;
      // Top: seen from above; front face: seen from +x.
      m->triangles.insert(m->triangles.end(), {a, a + 1, b + 1, a, b + 1, b});
      m->triangles.insert(m->triangles.end(), {a, b, b + 2, a, b + 2, a + 2});
    }
    // Normals come from the finished triangles, so this has to follow both loops.
    m->recalculateNormals();
    m->recalculateBounds();
    return m;
  }

  void build() {
    auto& look = *e.scene().createObject("level").addComponent<gb::RenderSettings>();
    look.skyTopColor = {0.33f, 0.58f, 0.93f, 1};
    look.skyBottomColor = {0.85f, 0.93f, 0.99f, 1};
    look.fogStart = 30;
    look.fogEnd = 160;
    gb::SceneObject& cam = e.scene().createObject("Main Camera");
    cam.setTag("MainCamera");
    cam.transform().setPosition({60, 12, 20});
    // Looks along -x and slightly down: over the 60 units to x = 0 the view drops 60 * 0.18 =
    // 10.8, from y = 12 to about 1.2.
    cam.transform().setRotation(gb::lookRotation(glm::normalize(Vec3(-1, -0.18f, 0))));
    cam.addComponent<gb::Camera>()->fieldOfView = 50;

    // The meshes add up to 400: this ground, 230 for the trees, 70 rocks, 40 far hills, 55 clouds
    // and 4 racers.
    add("", {0, 0, 0}, Vec3(1), Color(1), groundMesh()).material.flat = true;
    // Trees and rocks draw from this one generator in turn, so an extra call shifts every
    // placement after it.
    gb::Random& rnd = e.random();
    // 115 trees: trunk and crown.
    for (int i = 0; i < 115; ++i) {
      // i % 3 spreads the trees over three rows, 12 apart in depth.
      float z = -25 + i * 0.8f, x = rnd.range(-3.5f, 2.5f) - (i % 3) * 12.0f;
      float y = hill(z), s = rnd.range(0.8f, 1.6f);
      add("cylinder", {x, y + s, z}, {0.25f * s, s, 0.25f * s}, {0.45f, 0.30f, 0.2f, 1});
      float g = rnd.range(0.0f, 1.0f);
      add("sphere", {x, y + 2.4f * s, z}, Vec3(1.6f * s),
          {0.25f + 0.2f * g, 0.55f + 0.2f * g, 0.22f, 1});
    }
    for (int i = 0; i < 70; ++i) {  // rocks
      float z = -25 + i * 1.3f;
      add("sphere", {rnd.range(-3.0f, 3.8f), hill(z) + 0.2f, z},
          {rnd.range(0.6f, 1.4f), 0.6f, rnd.range(0.6f, 1.2f)}, {0.62f, 0.6f, 0.58f, 1});
    }
    for (int i = 0; i < 40; ++i)  // far hills
      add("sphere", {-70.0f - (i % 4) * 20, -12, -60 + i * 4.0f}, {40, 30 + (i % 5) * 6, 30},
          {0.36f, 0.58f, 0.42f, 1});
    for (int i = 0; i < 55; ++i)  // clouds
      add("sphere", {-40.0f - (i % 3) * 10, 22 + (i % 4) * 2.0f, -40 + i * 2.2f}, {6, 2.2f, 3.5f},
          {1, 1, 1, 1});
    for (int i = 0; i < 4; ++i)  // racers
      add("box", {2.5f - i * 1.5f, hill(20) + 0.6f, 20.0f - i}, {0.5f, 1.2f, 1.0f},
          {0.9f, 0.3f + i * 0.15f, 0.2f, 1});

    // Two particle systems: additive sparks and alpha dust, about 200 live
    // particles each once warmed up.
    for (int k = 0; k < 2; ++k) {
      gb::SceneObject& o = e.scene().createObject(k == 0 ? "sparks" : "dust");
      o.transform().setPosition({3.0f, hill(18) + 1, 18.0f + k * 4});
      o.transform().setRotation(gb::lookRotation({0, 1, 0.3f}));
      auto* ps = o.addComponent<gb::ParticleSystem>();
      ps->rateOverTime = 100;
      // Lives average 2 s, so 100 new particles a second settle at about 200.
      ps->startLifetime = {1.5f, 2.5f};
      ps->startSpeed = {1, 3};
      ps->startSize = {0.2f, 0.5f};
      ps->startRotation = {0, 360};
      ps->gravityModifier = 0.2f;
      ps->worldSpace = true;
      ps->blend = k == 0 ? gb::ParticleBlend::Additive : gb::ParticleBlend::Alpha;
      ps->startColor = k == 0 ? Color(1, 0.8f, 0.3f, 0.8f) : Color(0.8f, 0.7f, 0.6f, 0.5f);
      ps->colorOverLifetime = {{1, 1, 1, 1}, {1, 1, 1, 0}};
    }

    // 300 UI quads: a HUD's worth of panels, bars and icons.
    auto& ui = e.service<gb::UiDrawList>();
    for (int i = 0; i < 300; ++i) {
      // 30 columns and 10 rows; the last quad ends at (1214, 698), still inside 1280x720.
      float x = 20.0f + (i % 30) * 40, y = 600.0f + (i / 30) * 10;
      ui.addRect(nullptr, {x, y}, {x + 34, y + 8}, {0, 0}, {1, 1},
                 {1, 0.85f, 0.3f, i % 2 ? 0.9f : 0.6f});
    }
  }
};

void counters(benchmark::State& state, gb::Engine& e) {
  const gb::RenderStats& s = e.service<gb::Renderer>().stats();
  state.counters["draw_calls"] = s.drawCalls;
  state.counters["triangles"] = s.triangles;
  state.counters["drawn"] = s.renderersDrawn;
  size_t live = 0;
  for (auto* p : e.scene().findObjectsOfType<gb::ParticleSystem>()) live += p->particleCount();
  state.counters["particles"] = static_cast<double>(live);
}

void BM_RenderFrameWindowed(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    // SkipWithError doesn't leave the function, so the return has to follow it.
    state.SkipWithError("no DISPLAY: start Xvfb");
    return;
  }
  gb::EngineOptions o;
  o.headless = false;
  gb::Engine e(o);
  gb::WindowOptions wo;
  // With vsync on, present could wait for the display and the result would show its refresh rate,
  // not the frame's cost.
  wo.vsync = false;
  // The Arg values 0 and 4 are the sample counts.
  wo.msaaSamples = static_cast<int>(state.range(0));
  if (std::string err = gb::Window::open(e, 1280, 720, "render bench", wo); !err.empty()) {
    state.SkipWithError(err.c_str());
    return;
  }
  CourseScene scene(e);
  scene.build();
  gb::Window& win = *gb::Window::get(e);
  // At 60 frames a second this is 2.5 s, the longest particle life, so the count has levelled off
  // before timing starts.
  for (int i = 0; i < 150; ++i) {  // particles warm up
    e.runFrames(1);
    win.present();
  }
  for (auto _ : state) {
    e.runFrames(1);
    win.present();
  }
  counters(state, e);
  // Saved after the timed loop, and only by the multisampled run.
  if (const char* shot = std::getenv("GB_RENDER_SHOT"); shot && state.range(0) > 0)
    win.saveScreenshot(shot);
}
// Wall time, because this thread's CPU time would leave out drawing done elsewhere and any waiting
// for it.
BENCHMARK(BM_RenderFrameWindowed)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenderFrameHeadless(benchmark::State& state) {
  gb::Engine e;
  CourseScene scene(e);
  scene.build();
  // The same warm-up as in the windowed bench, so both time a scene with equally settled
  // particles.
  e.runFrames(150);
  for (auto _ : state) e.runFrames(1);
  counters(state, e);
}
BENCHMARK(BM_RenderFrameHeadless)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
