// Entering each level, headless as the autoplayed runs are: the first entry
// of a process (templates parsed, the road's tree and edge table built) and
// a warm one (the same level entered again, as after a lost race).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "app/headless.h"
#include "foundation/game_launch.h"
#include "platform/core/core.h"
#include "race/game.h"
#include "race_setup.h"

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

void BM_LevelEntry(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  auto dir = std::filesystem::temp_directory_path() / "gb_level_entry_bench";
  std::vector<double> first, warm;
  for (auto _ : state) {
    state.PauseTiming();
    gb::Engine engine(gb::bench::freshLaunch(dir));
    gb::app::skipWhatNobodySees(engine);  // as a headless run of the game
    engine.scene().loadScene("Scenes/first");
    auto* launch = engine.scene().findObjectOfType<gb::GameLaunch>();
    launch->TestOpen = true;
    launch->levelId = level;
    state.ResumeTiming();

    // The first frame enters the level.
    auto t = Clock::now();
    engine.frame(gb::Engine::kHeadlessFrame);
    first.push_back(msSince(t));
    engine.runFrames(3);
    for (int i = 0; i < 5; ++i) {
      t = Clock::now();
      gb::Game::Instance()->EnterLevel();
      engine.frame(gb::Engine::kHeadlessFrame);
      warm.push_back(msSince(t));
      engine.runFrames(3);
    }
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  state.counters["first_ms"] = median(first);
  state.counters["warm_ms"] = median(warm);
}
BENCHMARK(BM_LevelEntry)->DenseRange(1, 8)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
