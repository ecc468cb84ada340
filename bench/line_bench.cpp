// Building a drawn bar of 1,000 points (and of the most a bar may have): the mesh, its markers and
// its box colliders, then the same with the frame that follows (the old bar's colliders and markers
// destroyed, and the physics step that turns the new mesh into a triangle shape with its edge
// table). Each stroke lies a little higher than the last: a bar of exactly the old triangles would
// take the kept shape of an earlier one instead of building its own, which a drawn stroke never
// does.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "lines/draw_3d_line.h"
#include "platform/core/core.h"
#include "platform/physics/physics.h"
#include "platform/render/mesh_renderer.h"

namespace {

// A wavy stroke 0.12 units a step, as a finger draws one, `lift` units up.
std::vector<gb::Vec3> stroke(int points, float lift) {
  std::vector<gb::Vec3> p;
  for (int i = 0; i < points; ++i) {
    float x = i * 0.12f;
    p.push_back({x, 2.0f * std::sin(x * 0.3f) + lift, 0.44f});
  }
  return p;
}

struct Rig {
  gb::Engine engine;
  gb::Draw3DLine* bar;
  Rig() {
    auto& o = engine.scene().createObject("Bar");
    o.addComponent<gb::MeshRenderer>();
    bar = o.addComponent<gb::Draw3DLine>();
    bar->Y_width = 0.32f;
    bar->Z_width = 0.6f;
  }
};

void BM_DrawLine3d(benchmark::State& state) {
  Rig rig;
  int drawn = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto points = stroke(static_cast<int>(state.range(0)), 0.01f * static_cast<float>(drawn++));
    state.ResumeTiming();
    rig.bar->DrawLine3d(points);
    state.PauseTiming();
    rig.engine.runFrames(1);  // the previous bar's markers and boxes go
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DrawLine3d)->Arg(1000)->Arg(gb::Draw3DLine::kMaxPoints)->Unit(benchmark::kMillisecond);

void BM_DrawLine3dWithItsFrame(benchmark::State& state) {
  Rig rig;
  int drawn = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto points = stroke(static_cast<int>(state.range(0)), 0.01f * static_cast<float>(drawn++));
    state.ResumeTiming();
    rig.bar->DrawLine3d(points);
    rig.engine.frame(0.02f);  // one fixed step: the new shapes enter the world
  }
}
BENCHMARK(BM_DrawLine3dWithItsFrame)
    ->Arg(1000)
    ->Arg(gb::Draw3DLine::kMaxPoints)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
