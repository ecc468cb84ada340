/*
 * Keeps a value within a range and shows it through the anchors of the fill and handle rectangles.
 * dragTo() turns a screen point into a fraction of the track, setNormalizedValue() maps the
 * fraction onto the range, and setValue() limits the value, stores it and moves the parts. Writing
 * the value field directly skips the limit and leaves the parts where they were.
 */
#include "platform/ui/slider.h"

#include <algorithm>
#include <cmath>

#include "platform/core/registry.h"
#include "platform/ui/canvas.h"

namespace gb {

GB_COMPONENT(Slider, "Slider", [](Fields<Slider>& f) {
  f.add("minValue", &Slider::minValue);
  f.add("maxValue", &Slider::maxValue);
  f.add("wholeNumbers", &Slider::wholeNumbers);
  f.add("value", &Slider::value);
  f.add("interactable", &Slider::interactable);
  f.add("fillRect", &Slider::fillRect);
  f.add("handleRect", &Slider::handleRect);
});

RectTransform& Slider::rectTransform() {
  return RectTransform::of(sceneObject());
}

void Slider::onCreate() {
  RectTransform::of(sceneObject());
  // Passes the loaded value through the limits and places the parts for the first time.
  setValue(value);
}

void Slider::setValue(float v) {
  float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
  // NaN would pass through std::clamp unchanged.
  if (std::isnan(v)) v = lo;
  v = std::clamp(v, lo, hi);
  if (wholeNumbers) v = std::round(v);
  value = v;
  updateVisuals();
}

float Slider::normalizedValue() const {
  // Equal limits would divide by zero below. Reversed limits work: from 10 to 0, the value 4 gives
  // 0.6.
  if (maxValue == minValue) return 0.0f;
  return std::clamp((value - minValue) / (maxValue - minValue), 0.0f, 1.0f);
}

void Slider::setNormalizedValue(float t) {
  setValue(minValue + (maxValue - minValue) * std::clamp(t, 0.0f, 1.0f));
}

bool Slider::isInteractable() const {
  return interactable && isActiveAndEnabled() && groupsLetThrough(transform());
}

void Slider::updateVisuals() {
  float t = normalizedValue();
  if (RectTransform* f = fillRect.get()) {
    Vec2 mn(0.0f, f->anchorMin().y), mx(t, f->anchorMax().y);
    // Set only on a difference, since setAnchors() lays out the ancestors too.
    if (f->anchorMin() != mn || f->anchorMax() != mx) f->setAnchors(mn, mx);
  }
  if (RectTransform* h = handleRect.get()) {
    Vec2 mn(t, h->anchorMin().y), mx(t, h->anchorMax().y);
    if (h->anchorMin() != mn || h->anchorMax() != mx) h->setAnchors(mn, mx);
  }
}

void Slider::dragTo(Vec2 screen) {
  // The track is the rectangle the handle (or the fill) moves in.
  RectTransform* track = nullptr;
  // The handle's parent is preferred; the fill's is used when that gives no RectTransform.
  for (RectTransform* part : {handleRect.get(), fillRect.get()})
    if (part && !track)
      if (Transform* p = part->transform().parent())
        track = p->sceneObject().getComponent<RectTransform>();
  if (!track) track = &rectTransform();
  Rect r = track->rect();
  Mat4 m = track->transform().localToWorld();
  float det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
  // A track scaled to nothing has no inverse, so the drag leaves the value alone.
  if (std::abs(det) < 1e-9f || r.width() <= 0) return;
  Vec4 local = glm::inverse(m) * Vec4(screen, 0.0f, 1.0f);
  // On a track from -100 to 100, local x 50 gives 0.75; points past the ends are clamped by
  // setNormalizedValue().
  setNormalizedValue((local.x - r.min.x) / r.width());
}

}  // namespace gb
