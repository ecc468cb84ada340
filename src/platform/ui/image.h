#pragma once
// Image: a sprite from an atlas (or a plain colour) in its rectangle.
//
// Content:
//   { "type": "Image", "sprite": "ui_green", "color": "#ffffffff",
//     "imageType": "Filled", "fillAmount": 0.5 }
// "sprite" is a sprite name of the atlas "ui", or
// {"atlas": "GUI/icons", "name": "star"}; no sprite draws the plain colour.
#include <string>

#include "platform/core/registry.h"
#include "platform/ui/graphic.h"

namespace gb {

enum class ImageType {
  Simple,  // the whole sprite stretched over the rectangle
  Sliced,  // nine-slice by the sprite's borders (simple when it has none)
  Filled,  // horizontal fill: the left (or right) fillAmount of the sprite
};

// A sprite named in content, resolved through the atlas loader when read.
struct SpriteRef {
  std::string atlas;  // resource path of the atlas
  std::string name;   // sprite key in the atlas; empty: none
  SpritePtr sprite;
};

class Image : public Graphic {
 public:
  // Content fields.
  SpriteRef sprite;
  ImageType imageType = ImageType::Simple;
  // fillAmount: kept within 0..1 (accessors below).
  int fillOrigin = 0;      // 0: fills from the left, 1: from the right
  bool fillCenter = true;  // sliced: draw the middle

  void setSprite(SpritePtr s);
  const SpritePtr& getSprite() const { return sprite.sprite; }
  // What fill tweens drive.
  float fillAmount() const { return fillAmount_; }
  void setFillAmount(float f);
  // Resizes the rectangle to the sprite's size in pixels.
  void setNativeSize();

  void onCreate() override;
  void populate(UiPainter& p) override;
  template <class F>
  static void describe(F& fields);

 private:
  float fillAmount_ = 1.0f;
};

// The atlas a bare sprite name in content comes from.
inline constexpr const char* kDefaultAtlas = "ui";

// A sprite of an atlas through the resources module; nullptr when missing.
SpritePtr loadUiSprite(Engine& engine, const std::string& atlas, const std::string& name);

template <>
struct FieldIO<SpriteRef> {
  static void read(const Json& j, SpriteRef& out, LoadContext& ctx);
  static void copy(SpriteRef& d, const SpriteRef& s, const RefRemap&) { d = s; }
};

template <>
struct FieldIO<ImageType> {
  // "Simple", "Sliced", "Filled" or 0, 1, 2.
  static void read(const Json& j, ImageType& out, LoadContext& ctx);
  static void copy(ImageType& d, const ImageType& s, const RefRemap&) { d = s; }
};

}  // namespace gb
