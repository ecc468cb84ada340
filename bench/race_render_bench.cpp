// What drawing a race frame costs: level 8 raced by the descents player, the
// renderer's own phase timed alone (gathering, culling, batching, resident
// geometry, and in a window the GL calls that hand the frame over), with the
// renderer's frame statistics beside it.
//
// BM_RaceRenderHeadless: the CPU side only (a headless engine that still
// builds every frame's draw lists, as a window would have it).
// BM_RaceRenderWindowed: in a 1280x720 window (Xvfb and Mesa here); the
// drawing itself happens on Mesa's threads and is not in the time.
//
//   build/bench/race_render_bench              windowed needs DISPLAY (Xvfb is fine)
//
// Counters: upload_kb (mean per frame, from the renderer's own count: what it
// sends to buffers and textures), upload_kb_max, draw_calls_max.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "platform/core/core.h"
#include "platform/render/renderer.h"
#include "platform/render/window.h"
#include "race_setup.h"

namespace {

using Clock = std::chrono::steady_clock;

// The bytes a frame sent, where the renderer counts them (-1 where it does not).
template <class S>
auto uploadOf(const S& s, int) -> decltype(static_cast<double>(s.uploadBytes)) {
  return static_cast<double>(s.uploadBytes);
}
template <class S>
double uploadOf(const S&, long) {
  return -1;
}

// Times the renderer's phase of each frame: one phase just before it starts
// the clock, one just after reads it.
struct RenderTimer {
  gb::Engine& engine;
  Clock::time_point start;
  double seconds = 0;
  int before, after;
  explicit RenderTimer(gb::Engine& e) : engine(e) {
    before = e.addPhase(
        gb::Phase::Render, [this] { start = Clock::now(); }, -1000);
    after = e.addPhase(
        gb::Phase::Render,
        [this] { seconds = std::chrono::duration<double>(Clock::now() - start).count(); }, 1000);
  }
  ~RenderTimer() {
    engine.removePhase(before);
    engine.removePhase(after);
  }
};

void raceFrames(benchmark::State& state, gb::Engine& engine) {
  gb::bench::raceOnce(engine, 8);
  // The level's entry and the first frames (first uploads, shaders).
  for (int i = 0; i < 60; ++i) engine.frame(gb::Engine::kHeadlessFrame);
  if (gb::Window* w = gb::Window::get(engine)) w->present();
  RenderTimer timer(engine);
  const gb::RenderStats& s = engine.service<gb::Renderer>().stats();
  double upload = 0, uploadMax = 0;
  int calls = 0, frames = 0;
  gb::Window* win = gb::Window::get(engine);
  for (auto _ : state) {
    engine.frame(gb::Engine::kHeadlessFrame);
    state.SetIterationTime(timer.seconds);
    if (win) win->present();
    double u = uploadOf(s, 0);
    upload += u;
    uploadMax = std::max(uploadMax, u);
    calls = std::max(calls, s.drawCalls);
    ++frames;
  }
  state.counters["upload_kb"] = upload / std::max(frames, 1) / 1024;
  state.counters["upload_kb_max"] = uploadMax / 1024;
  state.counters["draw_calls_max"] = calls;
}

void BM_RaceRenderHeadless(benchmark::State& state) {
  gb::Engine engine(
      gb::bench::freshLaunch(std::filesystem::temp_directory_path() / "gb_race_render_bench"));
  raceFrames(state, engine);
}
BENCHMARK(BM_RaceRenderHeadless)->Iterations(600)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_RaceRenderWindowed(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no DISPLAY: start Xvfb");
    return;
  }
  gb::EngineOptions o =
      gb::bench::freshLaunch(std::filesystem::temp_directory_path() / "gb_race_render_bench_w");
  o.headless = false;
  gb::Engine engine(o);
  gb::WindowOptions wo;
  wo.vsync = false;
  if (std::string err = gb::Window::open(engine, 1280, 720, "race render bench", wo);
      !err.empty()) {
    state.SkipWithError(err.c_str());
    return;
  }
  raceFrames(state, engine);
}
BENCHMARK(BM_RaceRenderWindowed)->Iterations(600)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
