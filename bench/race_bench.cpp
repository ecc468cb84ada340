// A whole headless race of the last level with the descents player: race
// seconds per wall second, and logic time per frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "app/headless.h"
#include "platform/core/core.h"
#include "race_setup.h"

namespace {

void BM_WholeRaceLevel8Descents(benchmark::State& state) {
  auto dir = std::filesystem::temp_directory_path() / "gb_race_bench";
  for (auto _ : state) {
    state.PauseTiming();
    gb::Engine engine(gb::bench::freshLaunch(dir));
    gb::app::skipWhatNobodySees(engine);  // as a headless run of the game
    gb::app::AutoPlayer* ap = &gb::bench::raceOnce(engine, 8);
    state.ResumeTiming();

    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::time_point a, Clock::time_point b) {
      return std::chrono::duration<double>(b - a).count();
    };
    auto start = Clock::now();
    // The first frame enters the level: templates, road meshes, physics.
    engine.frame(gb::Engine::kHeadlessFrame);
    auto loaded = Clock::now();
    int64_t frames = 1;
    // At most ten minutes of race time.
    while (!engine.quitRequested() && frames < 60 * 600) {
      engine.frame(gb::Engine::kHeadlessFrame);
      ++frames;
    }
    auto end = Clock::now();
    double wall = seconds(start, end), loop = seconds(loaded, end);
    double raceSeconds = static_cast<double>(frames) * gb::Engine::kHeadlessFrame;
    state.counters["race_s"] = raceSeconds;
    state.counters["race_s_per_wall_s"] = raceSeconds / wall;
    state.counters["us_per_frame"] = wall * 1e6 / static_cast<double>(frames);
    // The same without the level's entry.
    state.counters["load_ms"] = seconds(start, loaded) * 1e3;
    state.counters["loop_race_s_per_wall_s"] =
        static_cast<double>(frames - 1) * gb::Engine::kHeadlessFrame / loop;
    state.counters["loop_us_per_frame"] = loop * 1e6 / static_cast<double>(frames - 1);
    state.counters["finished"] = ap->racesDone();
  }
}
BENCHMARK(BM_WholeRaceLevel8Descents)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
