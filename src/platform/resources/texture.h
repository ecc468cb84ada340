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
