#pragma once
// The one place the game loads templates and sprites through: templates by
// resource path, bundles with their dependencies, and sprites from cached
// atlases.
//
//   auto tmpl = ResManager::Instance()->LoadAsset<gb::Template>("GUI/main_ui", "main_ui");
//   if (tmpl) engine().scene().instantiate(*tmpl, canvas);
//   gb::SpritePtr s = ResManager::Instance()->LoadSprite("ui", "hold", true);
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/singleton.h"
#include "platform/resources/resources.h"

namespace gb {

class ResManager : public SceneSingleton<ResManager> {
 public:
  // Opened bundles by name (none for one that could not be opened).
  std::unordered_map<std::string, std::shared_ptr<Bundle>> m_abDic;
  // Everything loaded from one atlas path, by the path as the caller wrote it.
  std::unordered_map<std::string, std::vector<Asset>> m_atlasDic;
  // Bundle dependencies; read from StreamingAssets/bundles.json by the first
  // LoadBundle.
  std::shared_ptr<BundleManifest> m_manifest;

  // The asset at a resource path as a T; nullptr when nothing is there,
  // InvalidCastError when it is another type. `assetName` is not consulted.
  template <class T>
  AssetPtr<T> LoadAsset(const std::string& abName, const std::string& assetName = "") {
    (void)assetName;
    return engine().service<Resources>().load<T>(abName);
  }
  // The bundle (cached), after opening every bundle it depends on.
  std::shared_ptr<Bundle> LoadBundle(const std::string& abName);
  // The sprite named `spriteName` in the atlas at `atlasPath` (from the
  // resources folder, or from the bundle of that name when !isResources).
  // The atlas is loaded once and cached. A missing name logs
  // "No elves named <name>were found in the atlas" and gives nullptr (no
  // warning when the atlas's file could not be read: that was named); a name
  // missing from a cached atlas does not load it again.
  SpritePtr LoadSprite(const std::string& atlasPath, const std::string& spriteName,
                       bool isResources = true);
  // Forgets a cached atlas (the assets stay with the engine).
  void DeleteAtlas(const std::string& atlasPath);

  void onCreate() override { SceneSingleton::onCreate(); }

 private:
  SpritePtr SpriteAtlas(const std::string& atlasPath, const std::vector<Asset>& atlas,
                        const std::string& spriteName);
};

}  // namespace gb
