#pragma once
// RectTransform: the rectangle of a UI object inside its parent's rectangle.
//
// The object's Transform stays the one pose: its local x, y is the pivot's
// position relative to the parent's pivot, so world positions of canvas
// content are screen pixels and tweens of position or scale just work. The
// rectangle keeps anchoredPosition (pivot relative to the anchors' reference
// point) and re-places the Transform whenever the parent's rectangle changes
// (a window resize). A write to the Transform by code (a tween, a world
// position) is adopted on the next query or layout pass, so the last write
// wins whichever API made it.
//
// Geometry for a parent rectangle P (in the parent's local space):
//   size      = P.size * (anchorMax - anchorMin) + sizeDelta
//   rect      = [-pivot * size, (1 - pivot) * size]          (local space)
//   reference = P.min + P.size * lerp(anchorMin, anchorMax, pivot)
//   local x,y = reference + anchoredPosition
// A parent without a RectTransform counts as an empty rectangle at its
// origin. A Canvas drives its own rectangle to the screen.
//
// Content: { "type": "RectTransform", "anchorMin": [0, 1], "anchorMax": [0, 1],
//            "pivot": [0, 1], "anchoredPosition": [20, -20], "sizeDelta": [200, 60] }
// or, to cover the parent less insets (left, bottom, right, top):
//          { "type": "RectTransform", "insets": [10, 10, 10, 10] }
// On creation the rectangle places the object: a node's "position" x, y is
// replaced (z is kept). Defaults: anchors and pivot 0.5, size 100 x 100.
#include <array>
#include <limits>

#include "platform/core/scene_object.h"

namespace gb {

struct Rect {
  Vec2 min{0.0f};
  Vec2 max{0.0f};
  Vec2 size() const { return max - min; }
  Vec2 center() const { return (min + max) * 0.5f; }
  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }
  bool contains(Vec2 p) const {
    return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y;
  }
  bool operator==(const Rect&) const = default;
};

class Canvas;

// The UI components, told apart by the UI pass without a cast per type.
enum class UiKind { Rect, Canvas, Group, Graphic, Button, Slider };
class UiBehaviour : public Component {
 public:
  virtual UiKind uiKind() const = 0;
};

// True when screen point `p` lies inside rectangle `r` of a local space that
// `toScreen` maps to the screen (a rectangle scaled to nothing has no inside).
bool rectContainsPoint(const Mat4& toScreen, const Rect& r, Vec2 p);

class RectTransform : public UiBehaviour {
 public:
  UiKind uiKind() const override { return UiKind::Rect; }
  enum class Edge { Left, Right, Top, Bottom };

  // The object's RectTransform, added when it has none.
  static RectTransform& of(SceneObject& o);

  const Vec2& anchorMin() const { return anchorMin_; }
  const Vec2& anchorMax() const { return anchorMax_; }
  const Vec2& pivot() const { return pivot_; }
  Vec2 anchoredPosition();  // adopts a pending Transform write first
  const Vec2& sizeDelta() const { return sizeDelta_; }
  // Lower-left and upper-right corners relative to the anchor corners.
  Vec2 offsetMin();
  Vec2 offsetMax();

  void setAnchorMin(Vec2 v);
  void setAnchorMax(Vec2 v);
  void setAnchors(Vec2 min, Vec2 max);
  // setAnchors then setAnchoredPosition in one layout pass.
  void setAnchorsAndPosition(Vec2 min, Vec2 max, Vec2 anchoredPosition);
  void setPivot(Vec2 v);
  void setAnchoredPosition(Vec2 v);
  void setSizeDelta(Vec2 v);
  void setOffsetMin(Vec2 v);
  void setOffsetMax(Vec2 v);
  // Pins the rectangle to one parent edge: anchors on that edge, `inset`
  // from it, `size` along that axis (the other axis is untouched).
  void setInsetAndSizeFromParentEdge(Edge edge, float inset, float size);
  // Covers the parent less insets from its left, bottom, right and top
  // edges: anchors on the parent's corners, offsetMin = (left, bottom),
  // offsetMax = -(right, top). A window over the whole canvas is
  // stretchToParent().
  void stretchToParent(float left = 0, float bottom = 0, float right = 0, float top = 0);
  // Size along one axis (0 = x, 1 = y) with the present anchors.
  void setSizeWithCurrentAnchors(int axis, float size);

  // The rectangle in local space (around the pivot), laid out now.
  Rect rect();
  // The four corners in world space (= screen pixels under a canvas):
  // lower-left, upper-left, upper-right, lower-right.
  std::array<Vec3, 4> worldCorners();
  // The axis-aligned screen rectangle covering the world corners.
  Rect screenRect();
  Vec2 screenCenter() { return screenRect().center(); }
  // True when a screen point lies inside the (possibly scaled or rotated)
  // rectangle. A rectangle scaled to nothing contains no point.
  bool containsScreenPoint(Vec2 p);

  // Lays this object out in a parent rectangle `parentRect` (in the parent's
  // local space): adopts pending Transform writes, then writes the pivot
  // position. The canvas pass calls it top-down; queries call layout() which
  // walks the ancestors.
  void layoutIn(const Rect& parentRect);
  void layout();
  // Size and rectangle for a given parent rectangle, without side effects.
  Vec2 sizeIn(Vec2 parentSize) const;
  Rect rectIn(Vec2 parentSize) const;

  // The canvas that drives this rectangle, if any.
  Canvas* drivingCanvas() const;

  void onCreate() override;
  template <class F>
  static void describe(F& fields);

 private:
  friend class Canvas;
  // Content fields (loaded before onCreate), named without the underscore.
  Vec2 anchorMin_{0.5f, 0.5f};
  Vec2 anchorMax_{0.5f, 0.5f};
  Vec2 pivot_{0.5f, 0.5f};
  Vec2 anchoredPosition_{0.0f};
  Vec2 sizeDelta_{100.0f, 100.0f};
  // Content only: "insets": [left, bottom, right, top] from the parent's
  // edges, applied on creation with stretchToParent; NaN when not given.
  Vec4 insets_{std::numeric_limits<float>::quiet_NaN()};

  // The parent's rectangle in the parent's local space, laid out now.
  Rect parentRect();
  // Adopts a Transform write made since the last layout (or a re-parenting
  // that kept the world position).
  void sync(const Rect& parentRect);
  void apply(const Rect& parentRect);
  template <class F>
  void edit(F&& change);
  Vec2 reference(const Rect& parentRect) const;

  Ref<Canvas> canvas_;
  bool synced_ = false;
  ObjectId syncedParent_{};
  Vec2 lastLocal_{0.0f};
  Vec2 lastReference_{0.0f};
};

}  // namespace gb
