// One write to the preference store: a committed, fully synced transaction
// on a real file (the cost a gold payout or a level-up pays), and a read.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/prefs/prefs.h"

namespace {

struct Folder {
  Folder() {
    std::string tmpl = std::filesystem::temp_directory_path().string() + "/gb-store-bench-XXXXXX";
    path = mkdtemp(tmpl.data()) ? tmpl : std::string();
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

void BM_StoreWrite(benchmark::State& state) {
  Folder dir;
  gb::PrefsStore store(dir.path + "/prefs.db");
  int gold = 0;
  for (auto _ : state) store.setInt("GOLD", gold += 50);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreWrite)->UseRealTime();

void BM_StoreRead(benchmark::State& state) {
  Folder dir;
  gb::PrefsStore store(dir.path + "/prefs.db");
  store.setInt("GOLD", 250);
  for (auto _ : state) benchmark::DoNotOptimize(store.getInt("GOLD"));
}
BENCHMARK(BM_StoreRead);

}  // namespace

BENCHMARK_MAIN();
