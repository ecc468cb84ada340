/*
 * Turns the engine's screen size into a canvas's scale, rectangle and transform, and registers the
 * content fields of canvases and groups. scaleFactor() feeds both size() and drive(), so both work
 * from the same scale. Creation links the RectTransform to its canvas before the first layout, and
 * destruction cuts that link. The group check walks from an object up through its parents.
 */
#include "platform/ui/canvas.h"

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"
#include "platform/core/registry.h"
#include "platform/ui/rect_transform.h"
#include "platform/ui/ui_system.h"

namespace gb {

void FieldIO<Canvas::ScaleMode>::read(const Json& j, Canvas::ScaleMode& out, LoadContext& ctx) {
  // The names stand in enum order, since the matching index is cast straight to the enum value.
  static const char* names[] = {"MatchWidthOrHeight", "Expand", "Shrink"};
  for (int i = 0; i < 3; ++i)
    if ((j.is_number_integer() && j.get<int64_t>() == i) ||
        (j.is_string() && j.get<std::string>() == names[i])) {
      out = static_cast<Canvas::ScaleMode>(i);
      return;
    }
  ctx.fail("screenMatchMode must be \"MatchWidthOrHeight\", \"Expand\" or \"Shrink\"");
}

GB_COMPONENT(Canvas, "Canvas", [](Fields<Canvas>& f) {
  f.add("sortingOrder", &Canvas::sortingOrder);
  f.add("referenceResolution", &Canvas::referenceResolution, 0.0, 16384.0);
  f.add("matchWidthOrHeight", &Canvas::matchWidthOrHeight, 0.0, 1.0);
  f.add("screenMatchMode", &Canvas::screenMatchMode);
});

template <class F>
void CanvasGroup::describe(F& f) {
  f.template add<float>("alpha", [](CanvasGroup& g) -> float& { return g.alpha_; });
  f.add("interactable", &CanvasGroup::interactable);
  f.add("blocksRaycasts", &CanvasGroup::blocksRaycasts);
}
GB_COMPONENT(CanvasGroup, "CanvasGroup", [](Fields<CanvasGroup>& f) { CanvasGroup::describe(f); });

// With a 1920x1080 reference and a 960x1080 screen the ratios are 0.5 and 1: Expand gives 0.5,
// Shrink gives 1, and a match of 0.5 gives 2^-0.5, about 0.71.
float Canvas::scaleFactor() const {
  Vec2 ref = referenceResolution;
  float w = static_cast<float>(engine().screenWidth());
  float h = static_cast<float>(engine().screenHeight());
  // Keeps zero sizes out of the divisions and logarithms below.
  if (ref.x <= 0 || ref.y <= 0 || w <= 0 || h <= 0) return 1.0f;
  if (screenMatchMode == ScaleMode::Expand) return std::min(w / ref.x, h / ref.y);
  if (screenMatchMode == ScaleMode::Shrink) return std::max(w / ref.x, h / ref.y);
  // Blend in log space so that a screen twice as wide and half as tall
  // scales by 1 at a match of 0.5.
  float lw = std::log2(w / ref.x), lh = std::log2(h / ref.y);
  float t = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
  return std::exp2(lw + (lh - lw) * t);
}

Vec2 Canvas::size() const {
  Vec2 screen(static_cast<float>(engine().screenWidth()),
              static_cast<float>(engine().screenHeight()));
  return screen / scaleFactor();
}

RectTransform& Canvas::rectTransform() {
  return RectTransform::of(sceneObject());
}

void Canvas::onCreate() {
  RectTransform& rt = rectTransform();
  rt.canvas_ = Ref<Canvas>(this);
  rt.layout();
  engine().service<UiSystem>().addCanvas(*this);
}

void Canvas::onDestroy() {
  if (auto* rt = sceneObject().getComponent<RectTransform>()) rt->canvas_.reset();
}

void Canvas::drive(RectTransform& rt) {
  float s = scaleFactor();
  Vec2 screen(static_cast<float>(engine().screenWidth()),
              static_cast<float>(engine().screenHeight()));
  rt.anchorMin_ = rt.anchorMax_ = rt.pivot_ = Vec2(0.5f);
  // On a 1920x1080 screen with a scale of 2 this is 960x540 units; the position stays in pixels,
  // as an object's own scale does not affect it.
  rt.sizeDelta_ = screen / s;
  // A root's parent rectangle is empty at the origin, so this puts the pivot
  // at the screen centre and world units on screen pixels.
  rt.anchoredPosition_ = screen * 0.5f;
  Transform& t = transform();
  t.setLocalRotation(Quat(1, 0, 0, 0));
  t.setLocalScale(Vec3(s, s, 1.0f));
}

void CanvasGroup::setAlpha(float a) {
  // std::clamp would hand a NaN back unchanged, so it is caught first.
  alpha_ = std::isnan(a) ? 0.0f : std::clamp(a, 0.0f, 1.0f);
}

// An interactable group further down cannot reopen what one above it closes; disabled groups are
// ignored.
bool groupsLetThrough(const Transform& from) {
  for (const Transform* t = &from; t; t = t->parent())
    for (const auto& c : t->sceneObject().components())
      if (auto* g = dynamic_cast<const CanvasGroup*>(c.get());
          g && g->enabled() && !g->interactable)
        return false;
  return true;
}

void CanvasGroup::onCreate() {
  RectTransform::of(sceneObject());
  // The content field writes alpha_ through a plain reference, past setAlpha(), so the range is
  // enforced here.
  setAlpha(alpha_);
}

}  // namespace gb
