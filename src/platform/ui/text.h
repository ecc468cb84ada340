#pragma once
// Text: a string drawn in its rectangle on the canvas; WorldText: the same in
// the world, facing wherever its transform faces, projected through the main
// camera and drawn beneath the canvas.
#include <string>

#include "platform/core/registry.h"
#include "platform/ui/font.h"
#include "platform/ui/graphic.h"

namespace gb {

class Camera;

// The look of a text, shared by Text and WorldText. Content fields:
// fontSize, alignment, lineSpacing, wrap, outlineColor, outlineWidth,
// shadowColor, shadowOffset. The font is code's choice only: the rasteriser
// trusts the font file, so content cannot name one.
struct TextStyle {
  std::string font = FontLibrary::kDefaultFont;
  float fontSize = 32;  // em size: canvas units (Text) or world units (WorldText)
  TextAnchor alignment = TextAnchor::UpperLeft;
  float lineSpacing = 1;
  bool wrap = true;
  Color outlineColor{0, 0, 0, 1};
  float outlineWidth = 0;  // 0: no outline; in the same units as fontSize
  Color shadowColor{0, 0, 0, 0.5f};
  Vec2 shadowOffset{0.0f};  // zero: no shadow
};

class Text : public Graphic {
 public:
  // Content fields: text, color, raycastTarget and the TextStyle fields.
  std::string text;
  TextStyle style;

  void setText(std::string t) { text = std::move(t); }
  // Where the glyphs went in the last layout, in local space.
  const TextLayout& layout() const { return layout_; }

  void populate(UiPainter& p) override;

 private:
  TextLayout layout_;
  FontPtr font_;
  std::string fontPath_;
};

class WorldText : public Component {
 public:
  // Content fields: text, color and the TextStyle fields (fontSize in world
  // units, default 1). The rectangle (a RectTransform, when present) gives the
  // alignment box in world units; without one the text aligns on its origin.
  std::string text;
  Color color{1.0f};
  bool faceCamera = false;  // turn to the camera instead of the transform's rotation
  TextStyle style = defaultStyle();

  void setText(std::string t) { text = std::move(t); }
  const TextLayout& layout() const { return layout_; }

  void onCreate() override;
  // Projects the glyphs through `camera` into the draw list.
  void draw(UiDrawList& list, const Camera& camera);
  // Distance along the camera's view (the UI pass draws far texts first).
  float viewDepth(const Camera& camera) const;
  static TextStyle defaultStyle() {
    TextStyle s;
    s.fontSize = 1;
    s.alignment = TextAnchor::MiddleCenter;
    s.wrap = false;
    return s;
  }

 private:
  TextLayout layout_;
  FontPtr font_;
  std::string fontPath_;
};

template <>
struct FieldIO<TextAnchor> {
  // "UpperLeft" ... "LowerRight", or 0..8.
  static void read(const Json& j, TextAnchor& out, LoadContext& ctx);
  static void copy(TextAnchor& d, const TextAnchor& s, const RefRemap&) { d = s; }
};

// Draws a laid-out text: shadow, then outline, then the glyphs.
void paintText(UiPainter& p, const Font& font, const TextLayout& layout, const TextStyle& style,
               Color color);

}  // namespace gb
