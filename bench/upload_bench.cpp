// Whole headless races of level 8 with no endpoint and with an endpoint
// that takes the connection and never answers: the frame loop must not wait
// on the network, so the frame times match.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "app/headless.h"
#include "platform/core/core.h"
#include "race_setup.h"

namespace {

// A listening socket that never accepts: a request sent there hangs.
struct HangingEndpoint {
  HangingEndpoint() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), len);
    listen(fd, 64);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/collect";
  }
  ~HangingEndpoint() { close(fd); }
  int fd = -1;
  std::string url;
};

void BM_WholeRaceUploading(benchmark::State& state) {
  const bool hanging = state.range(0) == 1;
  HangingEndpoint endpoint;
  auto dir = std::filesystem::temp_directory_path() / "gb_upload_bench";
  for (auto _ : state) {
    state.PauseTiming();
    gb::EngineOptions o = gb::bench::freshLaunch(dir);
    o.analyticsEndpoint = hanging ? endpoint.url : std::string();
    auto engine = std::make_unique<gb::Engine>(o);
    gb::app::skipWhatNobodySees(*engine);
    gb::bench::raceOnce(*engine, 8);
    state.ResumeTiming();

    using Clock = std::chrono::steady_clock;
    engine->frame(gb::Engine::kHeadlessFrame);  // the level's entry
    std::vector<double> us;
    while (!engine->quitRequested() && us.size() < 60 * 600) {
      auto a = Clock::now();
      engine->frame(gb::Engine::kHeadlessFrame);
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
    }
    auto quitStart = Clock::now();
    engine.reset();
    double quitMs = std::chrono::duration<double, std::milli>(Clock::now() - quitStart).count();
    double sum = 0;
    for (double u : us) sum += u;
    std::sort(us.begin(), us.end());
    state.counters["frames"] = static_cast<double>(us.size());
    state.counters["mean_us"] = sum / static_cast<double>(us.size());
    state.counters["p99_us"] = us[us.size() * 99 / 100];
    state.counters["max_us"] = us.back();
    state.counters["quit_ms"] = quitMs;
  }
}
BENCHMARK(BM_WholeRaceUploading)
    ->Arg(0)  // no endpoint
    ->Arg(1)  // an endpoint that hangs
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
