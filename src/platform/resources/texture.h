#pragma once
// Textures and sprites as CPU-side data. The renderer uploads a texture on
// first use (and again when its version changes).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/math.h"

namespace gb {

struct Texture {
  std::string name;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4, first row is the TOP row
  bool linearFilter = true;
  uint64_t version = 1;
  // A writer that changed only some rows says which (a glyph added to a
  // font's page): the renderer then sends those rows, not the whole texture.
  // A plain ++version still means all of it changed.
  void markRows(int first, int end) {
    if (rowsVersion != version) {
      // Changed whole since it was last sent (or never sent): no shortcut.
      rowsSince = version;
      rowsFirst = first;
      rowsEnd = end;
    } else if (rowsFirst >= rowsEnd) {
      rowsFirst = first;
      rowsEnd = end;
    } else {
      rowsFirst = first < rowsFirst ? first : rowsFirst;
      rowsEnd = end > rowsEnd ? end : rowsEnd;
    }
    rowsVersion = ++version;
  }
  // Versions rowsSince..rowsVersion changed rows [rowsFirst, rowsEnd) only
  // (the renderer resets these when it has sent the texture).
  uint64_t rowsSince = 0, rowsVersion = 0;
  int rowsFirst = 0, rowsEnd = 0;
};
using TexturePtr = std::shared_ptr<Texture>;

struct Sprite {
  std::string name;
  TexturePtr texture;
  // Rectangle in texture pixels, origin at the texture's top-left.
  int x = 0, y = 0, width = 0, height = 0;
  Vec2 pivot{0.5f, 0.5f};
  // Nine-slice borders in pixels (left, bottom, right, top); zero: none.
  Vec4 border{0.0f};
};
using SpritePtr = std::shared_ptr<Sprite>;

}  // namespace gb
