// One tween update with 5,000 live tweens: the race HUD starts a fill tween
// every frame and keeps it in its list to the end of the race.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/core/core.h"
#include "platform/tween/tween.h"

namespace {

struct Fill : gb::Component {
  float fillAmount = 0;
};

// 5,000 fill tweens on one image component, as the progress bar gets them.
void BM_TweenUpdate5000Fill(benchmark::State& state) {
  gb::Engine engine;
  auto& o = engine.scene().createObject("Fill");
  auto* img = o.addComponent<Fill>();
  auto& svc = engine.service<gb::TweenService>();
  std::vector<gb::Tween> list;
  for (int i = 0; i < 5000; ++i)
    list.push_back(gb::Tweens::fillTo(*img, 1.0f, 1e6f).setEase(gb::Ease::Linear));
  svc.update(gb::Engine::kHeadlessFrame);
  for (auto _ : state) svc.update(gb::Engine::kHeadlessFrame);
  state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_TweenUpdate5000Fill)->Unit(benchmark::kMicrosecond);

// 5,000 transform tweens on 5,000 objects (local position, out-quad).
void BM_TweenUpdate5000Transforms(benchmark::State& state) {
  gb::Engine engine;
  auto& svc = engine.service<gb::TweenService>();
  std::vector<gb::Tween> list;
  for (int i = 0; i < 5000; ++i) {
    auto& o = engine.scene().createObject("o");
    list.push_back(gb::Tweens::localMoveTo(o.transform(), gb::Vec3(1, 2, 3), 1e6f));
  }
  svc.update(gb::Engine::kHeadlessFrame);
  for (auto _ : state) svc.update(gb::Engine::kHeadlessFrame);
  state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_TweenUpdate5000Transforms)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
