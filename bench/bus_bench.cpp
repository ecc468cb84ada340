// Emit of one event to 9 handlers (a busy HUD), with a one-element payload.
#include <benchmark/benchmark.h>

#include "foundation/event_manager.h"
#include "platform/core/core.h"

namespace {

struct Sink {
  int64_t sum = 0;
  void Handle(gb::Values& args) { sum += static_cast<int64_t>(args.size()); }
};

void BM_EmitNineHandlers(benchmark::State& state) {
  gb::Engine engine;
  gb::EventManager* em = gb::EventManager::Instance();
  Sink sinks[9];
  for (Sink& s : sinks)
    em->On(gb::CTEventType::PLAYER_LVL_PROGRESS, gb::CallBack(&s, &Sink::Handle));
  gb::Values args{gb::Vec3(1, 2, 3)};
  for (auto _ : state) {
    em->Emit(gb::CTEventType::PLAYER_LVL_PROGRESS, args);
    benchmark::DoNotOptimize(sinks[8].sum);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EmitNineHandlers);

// The same with a fresh payload per Emit, as callers usually write it.
void BM_EmitNineHandlersNewPayload(benchmark::State& state) {
  gb::Engine engine;
  gb::EventManager* em = gb::EventManager::Instance();
  Sink sinks[9];
  for (Sink& s : sinks) em->On(gb::CTEventType::PRESS_SCREEN_MOVE, gb::CallBack(&s, &Sink::Handle));
  for (auto _ : state) {
    em->Emit(gb::CTEventType::PRESS_SCREEN_MOVE, {gb::Vec3(1, 2, 0)});
    benchmark::DoNotOptimize(sinks[8].sum);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EmitNineHandlersNewPayload);

}  // namespace

BENCHMARK_MAIN();
