#include "platform/ui/image.h"

namespace gb {

// Sprites come from the resources module's atlases.
SpritePtr loadUiSprite(Engine&, const std::string&, const std::string&) {
  return nullptr;
}

}  // namespace gb
