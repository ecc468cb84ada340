/*
 * Looks up a UI sprite by exact name among an atlas's loaded assets, or returns null.
 */
#include "platform/resources/resources.h"
#include "platform/ui/image.h"

namespace gb {

SpritePtr loadUiSprite(Engine& engine, const std::string& atlas, const std::string& name) {
  for (const Asset& a : engine.service<Resources>().loadAll(atlas))
    if (a.is<Sprite>() && a.name() == name) return a.as<Sprite>();
  return nullptr;
}

}  // namespace gb
