/*
 * Opens bundles and finds sprites through the engine's Resources service, remembering both by
 * name. LoadBundle walks the manifest's dependencies recursively, with the bundle dictionary as
 * both cache and visited set. LoadSprite fills the atlas dictionary on a miss, then has
 * SpriteAtlas search the list.
 */
#include "data/res_manager.h"

#include "platform/core/log.h"
#include "platform/core/registry.h"

namespace gb {

GB_COMPONENT(ResManager, "ResManager");

std::shared_ptr<Bundle> ResManager::LoadBundle(const std::string& abName) {
  Resources& res = engine().service<Resources>();
  if (!m_manifest) m_manifest = res.loadManifest();
  std::shared_ptr<Bundle> bundle;
  auto it = m_abDic.find(abName);
  if (it != m_abDic.end()) {
    bundle = it->second;
  } else {
    bundle = res.openBundle(abName);
    // Entered before its dependencies are walked, so cycles end.
    m_abDic[abName] = bundle;
  }
  for (const std::string& dep : m_manifest->GetAllDependencies(abName)) {
    // With A and B depending on each other, loading A enters A, then B, whose walk stops here at
    // A. A null entry counts too.
    if (m_abDic.count(dep)) continue;
    std::shared_ptr<Bundle> b = LoadBundle(dep);
    m_abDic[dep] = b;
  }
  return bundle;
}

SpritePtr ResManager::SpriteAtlas(const std::string& atlasPath, const std::vector<Asset>& atlas,
                                  const std::string& spriteName) {
  for (const Asset& a : atlas)
    if (a.is<Sprite>() && a.name() == spriteName) return a.as<Sprite>();
  // An atlas whose file could not be read was named then: every sprite it
  // lacks is that one fault.
  if (!engine().service<Resources>().failed(atlasPath))
    logWarning("No elves named " + spriteName + "were found in the atlas");
  return nullptr;
}

SpritePtr ResManager::LoadSprite(const std::string& atlasPath, const std::string& spriteName,
                                 bool isResources) {
  auto it = m_atlasDic.find(atlasPath);
  if (it != m_atlasDic.end()) return SpriteAtlas(atlasPath, it->second, spriteName);
  std::vector<Asset> atlas;
  if (isResources) {
    atlas = engine().service<Resources>().loadAll(atlasPath);
  } else if (auto bundle = engine().service<Resources>().openBundle(atlasPath)) {
    atlas = bundle->loadAllAssets();
  }
  // A bundle that did not open leaves an empty list, so later lookups do not try it again.
  auto& cached = m_atlasDic[atlasPath] = std::move(atlas);
  return SpriteAtlas(atlasPath, cached, spriteName);
}

// The next LoadSprite for this path loads the atlas afresh.
void ResManager::DeleteAtlas(const std::string& atlasPath) {
  m_atlasDic.erase(atlasPath);
}

}  // namespace gb
