#pragma once
// The UI's way onto the screen: the canvas fills this list of textured quads
// each frame in hierarchy order (later quads draw on top), in screen pixels
// with the origin at the lower-left; the renderer draws it after the world,
// batching neighbouring quads that share a texture.
#include <vector>

#include "platform/core/engine.h"
#include "platform/resources/texture.h"

namespace gb {

struct UiVertex {
  Vec2 position;  // screen pixels, origin lower-left
  Vec2 uv;        // 0..1, v = 0 at the texture's top row
  Color color;    // multiplied with the texture (premultiplied alpha not used)
};

struct UiQuad {
  TexturePtr texture;  // nullptr: plain colour
  UiVertex v[4];       // counter-clockwise from lower-left
  // Scissor rectangle in pixels (x, y, w, h); w < 0: none.
  Vec4 clip{0, 0, -1, -1};
};

class UiDrawList : public Service {
 public:
  explicit UiDrawList(Engine&) {}
  void clear() { quads_.clear(); }
  void add(const UiQuad& q) { quads_.push_back(q); }
  // An axis-aligned rectangle with a sub-rectangle of the texture.
  void addRect(const TexturePtr& tex, Vec2 min, Vec2 max, Vec2 uvMin, Vec2 uvMax, Color color);
  const std::vector<UiQuad>& quads() const { return quads_; }

 private:
  std::vector<UiQuad> quads_;
};

inline void UiDrawList::addRect(const TexturePtr& tex, Vec2 mn, Vec2 mx, Vec2 uvMin, Vec2 uvMax,
                                Color color) {
  UiQuad q;
  q.texture = tex;
  // uv v grows downwards in the texture while y grows upwards on screen.
  q.v[0] = {{mn.x, mn.y}, {uvMin.x, uvMax.y}, color};
  q.v[1] = {{mx.x, mn.y}, {uvMax.x, uvMax.y}, color};
  q.v[2] = {{mx.x, mx.y}, {uvMax.x, uvMin.y}, color};
  q.v[3] = {{mn.x, mx.y}, {uvMin.x, uvMin.y}, color};
  quads_.push_back(std::move(q));
}

}  // namespace gb
