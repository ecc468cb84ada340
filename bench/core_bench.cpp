// The engine core's per-frame cost and template instantiation.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/core/core.h"

namespace {

// Measures the engine core at three points: a frame over 3,000 live components, the same number of
// onUpdate calls through bare pointers, and one instantiate-and-destroy round of a template.
// Counter is the shared workload, and its registered name lets the template's JSON create it by
// type. The gap between the first two results is what the loop adds to the calls themselves.
struct Counter : gb::Component {
  int n = 0;
  float speed = 1;
  void onUpdate() override { ++n; }
};
GB_COMPONENT(Counter, "BenchCounter",
             [](gb::Fields<Counter>& f) { f.add("speed", &Counter::speed); });

// A frame of 1,000 objects with 3 components each, through the whole loop.
void BM_Frame1000x3(benchmark::State& state) {
  gb::Engine engine;
  for (int i = 0; i < 1000; ++i) {
    auto& o = engine.scene().createObject("o" + std::to_string(i));
    for (int c = 0; c < 3; ++c) o.addComponent<Counter>();
  }
  // Untimed, so the first frames after creating the objects stay out of the result.
  engine.runFrames(2);
  for (auto _ : state) engine.frame(gb::Engine::kHeadlessFrame);
  state.SetItemsProcessed(state.iterations() * 3000);
}
BENCHMARK(BM_Frame1000x3);

// The floor: the same 3,000 virtual onUpdate calls in a plain loop.
void BM_PlainVirtualCalls3000(benchmark::State& state) {
  std::vector<std::unique_ptr<gb::Component>> comps;
  for (int i = 0; i < 3000; ++i) comps.push_back(std::make_unique<Counter>());
  std::vector<gb::Component*> raw;
  // comps keeps ownership; the timed loop walks only these plain pointers.
  for (auto& c : comps) raw.push_back(c.get());
  for (auto _ : state) {
    for (gb::Component* c : raw) c->onUpdate();
    // Makes the compiler treat the counters as read, so it can't drop the increments.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 3000);
}
BENCHMARK(BM_PlainVirtualCalls3000);

// Instantiating (and destroying) a 200-object template.
void BM_Instantiate200(benchmark::State& state) {
  auto dir = std::filesystem::temp_directory_path() / "gb_bench_content";
  std::filesystem::create_directories(dir / "Props");
  {
    gb::Json root = {{"name", "Root"}, {"children", gb::Json::array()}};
    // 199 children and the root make the 200 objects.
    for (int i = 0; i < 199; ++i)
      root["children"].push_back({{"name", "c" + std::to_string(i)},
                                  {"position", {i, 0, 0}},
                                  {"components", {{{"type", "BenchCounter"}, {"speed", 2.0}}}}});
    std::ofstream(dir / "Props" / "big.json") << root.dump();
    std::ofstream(dir / "project.json") << "{}";
  }
  gb::EngineOptions o;
  o.contentRoot = dir.string();
  gb::Engine engine(o);
  for (auto _ : state) {
    gb::SceneObject* obj = engine.scene().instantiate("Props/big");
    // Destroyed within the same iteration, so the scene doesn't grow from one to the next.
    engine.scene().destroyImmediate(obj);
    engine.scene().flushDestroyed();
  }
}
BENCHMARK(BM_Instantiate200);

}  // namespace

BENCHMARK_MAIN();
