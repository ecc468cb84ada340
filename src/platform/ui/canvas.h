#pragma once
// Canvas: the screen-space root of the UI, and CanvasGroup: alpha and input
// switches for a whole subtree.
//
// A Canvas on a root object covers the screen: its rectangle is the screen
// size (divided by the scale factor), its pivot sits at the screen centre, and
// one canvas unit is one pixel unless a reference resolution is set. Every
// frame, after late update, the UI pass lays out each canvas's subtree and
// fills gb::UiDrawList in hierarchy order (later siblings draw on top).
#include "platform/core/registry.h"
#include "platform/ui/rect_transform.h"

namespace gb {

class RectTransform;

class Canvas : public UiBehaviour {
 public:
  UiKind uiKind() const override { return UiKind::Canvas; }
  // Content fields.
  int sortingOrder = 0;            // higher canvases draw later (on top)
  Vec2 referenceResolution{0.0f};  // zero: one canvas unit per pixel
  // How the screen maps onto the reference resolution. Expand keeps the
  // whole reference rectangle on screen both ways (the canvas grows along
  // the longer side), so a layout made for one shape fits every other;
  // Shrink fills the screen and may cut the reference rectangle.
  enum class ScaleMode { MatchWidthOrHeight = 0, Expand = 1, Shrink = 2 };
  ScaleMode screenMatchMode = ScaleMode::MatchWidthOrHeight;
  float matchWidthOrHeight = 0.0f;  // 0: scale by width, 1: by height

  // Canvas units to pixels: 1 without a reference resolution, else the
  // screen-to-reference ratio of the match mode.
  float scaleFactor() const;
  // The canvas rectangle's size in canvas units.
  Vec2 size() const;
  RectTransform& rectTransform();

  void onCreate() override;
  void onDestroy() override;

 private:
  friend class RectTransform;
  // Sets the canvas's own rectangle and transform from the screen.
  void drive(RectTransform& rt);
};

// Content form: "MatchWidthOrHeight", "Expand", "Shrink" or 0 to 2.
template <>
struct FieldIO<Canvas::ScaleMode> {
  static void read(const Json& j, Canvas::ScaleMode& out, LoadContext& ctx);
  static void copy(Canvas::ScaleMode& d, const Canvas::ScaleMode& s, const RefRemap&) { d = s; }
};

class CanvasGroup : public UiBehaviour {
 public:
  UiKind uiKind() const override { return UiKind::Group; }
  // Content fields: alpha (multiplies every colour of the subtree, kept
  // within 0..1), interactable, blocksRaycasts.
  bool interactable = true;    // false: buttons and sliders below take no input
  bool blocksRaycasts = true;  // false: the subtree is never hit by a finger

  // What alpha tweens drive.
  float alpha() const { return alpha_; }
  void setAlpha(float a);

  void onCreate() override;
  template <class F>
  static void describe(F& fields);

 private:
  float alpha_ = 1.0f;
};

// False when an enabled canvas group on `t` or above it is not interactable:
// the widgets there take no input.
bool groupsLetThrough(const Transform& t);

}  // namespace gb
