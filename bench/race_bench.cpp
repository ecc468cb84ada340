// A whole headless race of the last level with the descents player: race
// seconds per wall second, and logic time per frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "app/autoplay.h"
#include "foundation/game_launch.h"
#include "platform/core/core.h"
#include "platform/render/renderer.h"

namespace {

void BM_WholeRaceLevel8Descents(benchmark::State& state) {
  auto dir = std::filesystem::temp_directory_path() / "gb_race_bench";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(dir);
    gb::EngineOptions o;
    o.seed = 1;
    o.dataDir = dir.string();
    gb::Engine engine(o);
    engine.service<gb::Renderer>().visibilityOnly = true;
    engine.scene().loadScene("Scenes/first");
    auto* launch = engine.scene().findObjectOfType<gb::GameLaunch>();
    launch->TestOpen = true;
    launch->levelId = 8;
    auto& holder = engine.scene().createObject("AutoPlayer");
    auto* ap = holder.addComponent<gb::app::AutoPlayer>();
    ap->policy = gb::app::Autoplay::Descents;
    ap->racesWanted = 1;
    state.ResumeTiming();

    auto start = std::chrono::steady_clock::now();
    int64_t frames = 0;
    // At most ten minutes of race time.
    while (!engine.quitRequested() && frames < 60 * 600) {
      engine.frame(gb::Engine::kHeadlessFrame);
      ++frames;
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double raceSeconds = static_cast<double>(frames) * gb::Engine::kHeadlessFrame;
    state.counters["race_s"] = raceSeconds;
    state.counters["race_s_per_wall_s"] = raceSeconds / wall;
    state.counters["us_per_frame"] = wall * 1e6 / static_cast<double>(frames);
    state.counters["finished"] = ap->racesDone();
  }
}
BENCHMARK(BM_WholeRaceLevel8Descents)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
