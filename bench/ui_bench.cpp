// The UI pass over 300 UI elements: layout of every rectangle and the fill
// of the draw list (what runs after late update every frame), headless.
//
//   BM_UiPass300            nothing changes between frames
//   BM_UiPass300TextsChange every text gets a new string every frame (worst case)
//   BM_UiPass300Moving      every panel moves every frame (tweens on positions)
//   BM_UiRaycast300         one finger hit test against the same tree
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/core/core.h"
#include "platform/ui/ui.h"

namespace {

// 60 panels of 5 elements: a sliced background with a filled bar, a text,
// and a button with its image (60 x 5 = 300 rectangles, 240 of them drawn).
struct Hud {
  gb::Engine engine;
  std::vector<gb::Text*> texts;
  std::vector<gb::RectTransform*> panels;

  Hud() {
    auto tex = std::make_shared<gb::Texture>();
    tex->width = tex->height = 64;
    tex->rgba.assign(64 * 64 * 4, 255);
    auto sprite = std::make_shared<gb::Sprite>();
    sprite->texture = tex;
    sprite->width = sprite->height = 64;
    sprite->border = {8, 8, 8, 8};

    gb::SceneObject& canvas = engine.scene().createObject("Canvas");
    canvas.addComponent<gb::Canvas>();
    for (int i = 0; i < 60; ++i) {
      gb::SceneObject& panel = engine.scene().createObject("panel", &canvas.transform());
      auto* bg = panel.addComponent<gb::Image>();
      bg->setSprite(sprite);
      bg->imageType = gb::ImageType::Sliced;
      gb::RectTransform& rt = bg->rectTransform();
      rt.setAnchors({0, 0}, {0, 0});
      rt.setPivot({0, 0});
      rt.setSizeDelta({200, 60});
      rt.setAnchoredPosition({float(i % 6) * 210, float(i / 6) * 70});
      panels.push_back(&rt);

      gb::SceneObject& bar = engine.scene().createObject("Fill", &panel.transform());
      auto* fill = bar.addComponent<gb::Image>();
      fill->setSprite(sprite);
      fill->imageType = gb::ImageType::Filled;
      fill->setFillAmount(0.3f + 0.01f * float(i));
      fill->rectTransform().stretchToParent(4, 4, 4, 44);

      gb::SceneObject& label = engine.scene().createObject("GoldText", &panel.transform());
      auto* text = label.addComponent<gb::Text>();
      text->text = std::to_string(1000 + i);
      text->style.fontSize = 20;
      text->style.alignment = gb::TextAnchor::MiddleLeft;
      text->rectTransform().stretchToParent(8, 8, 80, 20);
      texts.push_back(text);

      gb::SceneObject& btn = engine.scene().createObject("OneButton", &panel.transform());
      auto* img = btn.addComponent<gb::Image>();
      img->setSprite(sprite);
      btn.addComponent<gb::Button>();
      img->rectTransform().setSizeDelta({60, 30});
      img->rectTransform().setAnchors({1, 0.5f}, {1, 0.5f});
      img->rectTransform().setPivot({1, 0.5f});

      gb::SceneObject& icon = engine.scene().createObject("icon", &btn.transform());
      icon.addComponent<gb::Image>()->rectTransform().setSizeDelta({20, 20});
    }
    engine.runFrames(1);  // fonts and glyphs ready
  }
  gb::UiSystem& ui() { return engine.service<gb::UiSystem>(); }
};

void report(benchmark::State& state, Hud& hud) {
  state.counters["elements"] = hud.ui().lastStats().elements;
  state.counters["quads"] = hud.ui().lastStats().quads;
}

void BM_UiPass300(benchmark::State& state) {
  Hud hud;
  for (auto _ : state) hud.ui().fill();
  report(state, hud);
}
BENCHMARK(BM_UiPass300);

void BM_UiPass300TextsChange(benchmark::State& state) {
  Hud hud;
  int n = 0;
  for (auto _ : state) {
    ++n;
    for (gb::Text* t : hud.texts) t->text = std::to_string(n % 10000);
    hud.ui().fill();
  }
  report(state, hud);
}
BENCHMARK(BM_UiPass300TextsChange);

void BM_UiPass300Moving(benchmark::State& state) {
  Hud hud;
  float dy = 0;
  for (auto _ : state) {
    dy = dy > 10 ? 0 : dy + 1;
    for (gb::RectTransform* p : hud.panels) {
      gb::Vec3 lp = p->transform().localPosition();
      p->transform().setLocalPosition(lp + gb::Vec3(0, dy > 5 ? 1 : -1, 0));
    }
    hud.ui().fill();
  }
  report(state, hud);
}
BENCHMARK(BM_UiPass300Moving);

void BM_UiRaycast300(benchmark::State& state) {
  Hud hud;
  gb::SceneObject* hit = nullptr;
  for (auto _ : state) {
    hit = hud.ui().raycast({1000, 300});
    benchmark::DoNotOptimize(hit);
  }
  state.counters["hit"] = hit != nullptr;
}
BENCHMARK(BM_UiRaycast300);

}  // namespace

BENCHMARK_MAIN();
