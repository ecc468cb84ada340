#pragma once
// Slider: a value within [minValue, maxValue], shown by a fill (its right
// anchor at the value) and a handle (its anchors at the value), left to
// right. A finger can drag it when it is interactable.
#include "platform/ui/graphic.h"

namespace gb {

class Slider : public UiBehaviour {
 public:
  UiKind uiKind() const override { return UiKind::Slider; }
  // Content fields.
  float minValue = 0;
  float maxValue = 1;
  bool wholeNumbers = false;
  float value = 0;  // kept within the range by setValue (and on creation)
  bool interactable = true;
  Ref<RectTransform> fillRect;
  Ref<RectTransform> handleRect;

  // Clamps (and rounds with wholeNumbers), then moves fill and handle.
  void setValue(float v);
  float getValue() const { return value; }
  // Value as 0..1 over the range.
  float normalizedValue() const;
  void setNormalizedValue(float t);
  bool isInteractable() const;

  // Puts fill and handle anchors at the present value.
  void updateVisuals();
  // The value under a screen point (a finger dragging).
  void dragTo(Vec2 screen);

  RectTransform& rectTransform();
  void onCreate() override;
};

}  // namespace gb
