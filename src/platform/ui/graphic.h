#pragma once
// Graphic: the base of every drawn UI element (Image, Text), and UiPainter,
// what a graphic draws through.
#include "platform/render/ui_draw.h"
#include "platform/ui/rect_transform.h"

namespace gb {

// A graphic draws in its rectangle's local space; the painter carries the
// transform to screen pixels and the colour multiplier of the canvas groups
// above it and of its button's state.
struct UiPainter {
  UiDrawList* list = nullptr;
  Mat4 toScreen{1.0f};
  Rect rect;
  Color multiply{1.0f};
  // Screen pixels per local unit of the canvas (its scale factor).
  float pixelsPerUnit = 1.0f;
  // Set when toScreen only translates: `snap` then moves the local origin
  // onto a whole pixel (sharp text).
  bool translationOnly = false;
  Vec2 snap{0.0f};
  int quads = 0;

  // A textured rectangle in local space (uv 0..1, v = 0 at the texture top).
  void quad(const TexturePtr& tex, Vec2 mn, Vec2 mx, Vec2 uvMin, Vec2 uvMax, Color c);
};

class Graphic : public UiBehaviour {
 public:
  UiKind uiKind() const override { return UiKind::Graphic; }
  // Content fields (every graphic).
  Color color{1.0f};
  bool raycastTarget = true;  // a finger on it hits it (and its button)

  RectTransform& rectTransform();
  void onCreate() override;

  // Adds this graphic's quads. `p.rect` is the laid-out rectangle.
  virtual void populate(UiPainter& p) = 0;

  // The transition colour a Button sets each frame (white when none).
  Color stateTint{1.0f};

  // Registers the fields every graphic has.
  template <class T, class F>
  static void graphicFields(F& f) {
    f.add("color", static_cast<Color T::*>(&Graphic::color));
    f.add("raycastTarget", static_cast<bool T::*>(&Graphic::raycastTarget));
  }
};

}  // namespace gb
