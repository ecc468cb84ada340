// Level 8 in a window (1280x720, and 2400x1080 as a wide phone's screen),
// raced by the descents player, frame after frame as the game runs them:
// each frame's work, then the pacer's wait for its slot. Reports the frame
// rate as paced and how many frames came late (longer than the slot) or were
// followed by a whole extra wait.
//
//   xvfb-run -s "-screen 0 2560x1440x24" build/bench/paced_bench   needs DISPLAY
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/core/core.h"
#include "platform/render/window.h"
#include "race_setup.h"

namespace {

void BM_PacedWindowedLevel8(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no DISPLAY: start Xvfb");
    return;
  }
  auto dir = std::filesystem::temp_directory_path() / "gb_paced_bench";
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(dir);
    gb::EngineOptions o;
    o.headless = false;
    o.seed = 1;
    o.dataDir = dir.string();
    gb::Engine engine(o);
    gb::WindowOptions wo;
    wo.vsync = false;  // the pacer holds the frames, as under Xvfb
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    if (std::string err = gb::Window::open(engine, width, height, "paced bench", wo);
        !err.empty()) {
      state.SkipWithError(err.c_str());
      return;
    }
    gb::Window& win = *gb::Window::get(engine);
    gb::bench::raceOnce(engine, 8);
    // The level's entry and the first frames (shaders, first uploads).
    for (int i = 0; i < 60; ++i) win.frame();
    state.ResumeTiming();

    const int frames = 600;
    std::vector<double> ms;
    ms.reserve(frames);
    auto last = Clock::now(), start = last;
    for (int i = 0; i < frames && !engine.quitRequested(); ++i) {
      win.frame();
      auto now = Clock::now();
      ms.push_back(std::chrono::duration<double, std::milli>(now - last).count());
      last = now;
    }
    const double seconds = std::chrono::duration<double>(last - start).count();
    const double slot = 1000.0 / 60;
    state.counters["fps"] = static_cast<double>(ms.size()) / seconds;
    state.counters["late_frames"] = static_cast<double>(
        std::count_if(ms.begin(), ms.end(), [&](double m) { return m > slot * 1.1; }));
    // A late frame followed by a full extra wait shows as one of two slots.
    state.counters["double_slots"] = static_cast<double>(
        std::count_if(ms.begin(), ms.end(), [&](double m) { return m > slot * 1.9; }));
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["worst_ms"] = ms.back();
  }
}
BENCHMARK(BM_PacedWindowedLevel8)
    ->Args({1280, 720})
    ->Args({2400, 1080})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
