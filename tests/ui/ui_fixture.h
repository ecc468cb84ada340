#pragma once
// A headless engine with one screen canvas, and helpers to build UI objects.
#include <gtest/gtest.h>

#include "platform/core/core.h"
#include "platform/ui/ui.h"

namespace gb::test {

inline ::testing::AssertionResult rectNear(const Rect& got, const Rect& want, float tol = 1e-3f) {
  if (glm::all(glm::lessThanEqual(glm::abs(got.min - want.min), Vec2(tol))) &&
      glm::all(glm::lessThanEqual(glm::abs(got.max - want.max), Vec2(tol))))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "got (" << got.min.x << ", " << got.min.y << ")-(" << got.max.x << ", " << got.max.y
         << "), want (" << want.min.x << ", " << want.min.y << ")-(" << want.max.x << ", "
         << want.max.y << ")";
}

// A headless engine with a canvas "Canvas" on a 1280 x 720 screen.
struct UiWorld {
  Engine engine;
  SceneObject& canvas = makeCanvas();

  SceneObject& makeCanvas() {
    SceneObject& c = engine.scene().createObject("Canvas");
    c.addComponent<Canvas>();
    return c;
  }

  // A UI object under `parent` (the canvas when null) with a rectangle.
  RectTransform& element(const std::string& name, Vec2 anchorMin, Vec2 anchorMax, Vec2 pivot,
                         Vec2 pos, Vec2 size, SceneObject* parent = nullptr) {
    SceneObject& o = engine.scene().createObject(name, &(parent ? *parent : canvas).transform());
    RectTransform& rt = RectTransform::of(o);
    rt.setAnchors(anchorMin, anchorMax);
    rt.setPivot(pivot);
    rt.setSizeDelta(size);
    rt.setAnchoredPosition(pos);
    return rt;
  }
  RectTransform& centred(const std::string& name, Vec2 pos, Vec2 size,
                         SceneObject* parent = nullptr) {
    return element(name, Vec2(0.5f), Vec2(0.5f), Vec2(0.5f), pos, size, parent);
  }

  // Builds a template from inline JSON under `parent` (the canvas when null).
  SceneObject& build(const std::string& json, SceneObject* parent = nullptr) {
    Template t("Test/inline", "inline.json", Json::parse(json));
    return engine.scene().instantiate(t, &(parent ? *parent : canvas).transform());
  }

  UiSystem& ui() { return engine.service<UiSystem>(); }
  const std::vector<UiQuad>& quads() { return engine.service<UiDrawList>().quads(); }
};

struct UiFixture : ::testing::Test, UiWorld {};

// Screen bounds of a quad's vertices.
inline Rect quadBounds(const UiQuad& q) {
  Rect r{q.v[0].position, q.v[0].position};
  for (const UiVertex& v : q.v) {
    r.min = glm::min(r.min, v.position);
    r.max = glm::max(r.max, v.position);
  }
  return r;
}

}  // namespace gb::test
