#include "platform/ui/graphic.h"

#include <cmath>

namespace gb {

void UiPainter::quad(const TexturePtr& tex, Vec2 mn, Vec2 mx, Vec2 uvMin, Vec2 uvMax, Color c) {
  if (c.a <= 0.0f || mx.x <= mn.x || mx.y <= mn.y) return;
  const Vec2 pos[4] = {{mn.x, mn.y}, {mx.x, mn.y}, {mx.x, mx.y}, {mn.x, mx.y}};
  // v grows downwards in the texture while y grows upwards on screen.
  const Vec2 uv[4] = {
      {uvMin.x, uvMax.y}, {uvMax.x, uvMax.y}, {uvMax.x, uvMin.y}, {uvMin.x, uvMin.y}};
  UiQuad q;
  q.texture = tex;
  for (int i = 0; i < 4; ++i) {
    Vec4 w = toScreen * Vec4(pos[i], 0.0f, 1.0f);
    if (std::abs(w.w - 1.0f) > 1e-6f) {  // projected (world-space text)
      if (w.w <= 1e-6f) return;          // behind the camera
      w /= w.w;
    }
    q.v[i] = {Vec2(w), uv[i], c};
  }
  list->add(q);
  ++quads;
}

RectTransform& Graphic::rectTransform() {
  return RectTransform::of(sceneObject());
}

void Graphic::onCreate() {
  RectTransform::of(sceneObject());
}

}  // namespace gb
