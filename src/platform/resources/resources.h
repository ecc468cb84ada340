#pragma once
// The content folder as resources: templates, textures and sprite atlases by
// resource path, and bundles (folders of content files) from the
// streaming-assets folder with their dependency manifest.
//
// Resource path "a/b" names, under the content folder:
//   a/b.json   a template, or an atlas when the JSON has an "atlas" key:
//              {"atlas": {"image": "ui.png", "sprites": {"ui_green":
//                {"rect": [x, y, w, h], "pivot": [0.5, 0.5], "border": [l, b, r, t]}}}}
//              rect in PNG pixels from the top-left; pivot and border optional
//   a/b.png    a texture (with one sprite of the whole image)
//   a/b/       a folder: loadAll reads everything in it
//
// Bundles live in <content>/StreamingAssets/<name>/ and hold the same kinds of
// files; asset names are paths inside the bundle without the extension. The
// manifest <content>/StreamingAssets/bundles.json lists each bundle's direct
// dependencies:
//   {"bundles": {"levels": {"dependencies": ["shared"]}, "shared": {}}}
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/errors.h"
#include "platform/core/template.h"
#include "platform/core/value.h"
#include "platform/resources/texture.h"

namespace gb {

// What an asset of type T is handed out as: templates are shared read-only.
template <class T>
using AssetPtr = std::shared_ptr<std::conditional_t<std::is_same_v<T, Template>, const T, T>>;

// One loaded thing with its name: a Template, a Texture or a Sprite.
class Asset {
 public:
  Asset() = default;
  template <class T>
  Asset(std::shared_ptr<T> p, std::string name)
      : ptr_(std::const_pointer_cast<void>(std::static_pointer_cast<const void>(p))),
        type_(p ? &typeid(std::remove_const_t<T>) : &typeid(void)),
        name_(std::move(name)) {}

  explicit operator bool() const { return ptr_ != nullptr; }
  const std::string& name() const { return name_; }
  const std::type_info& type() const { return *type_; }
  std::string typeName() const { return ptr_ ? demangle(type_->name()) : "nothing"; }
  // The exact type (no sub-types).
  template <class T>
  bool is() const {
    return ptr_ && *type_ == typeid(T);
  }
  // The asset as a T; InvalidCastError when it is another type.
  template <class T>
  AssetPtr<T> as() const {
    if (!is<T>())
      throw InvalidCastError("Specified cast is not valid: the asset \"" + name_ + "\" is a " +
                             typeName() + ", not a " + ::gb::typeName<T>());
    return std::static_pointer_cast<typename AssetPtr<T>::element_type>(ptr_);
  }

 private:
  std::shared_ptr<void> ptr_;
  const std::type_info* type_ = &typeid(void);
  std::string name_;
};

// Decodes a PNG file into RGBA (top row first). nullptr with `error` set
// when the file is missing or not a PNG. Without `pixels` it reads the size
// from the header only and leaves rgba empty (nothing will draw it).
TexturePtr loadPng(const std::string& file, std::string& error, bool pixels = true);

// Reads an atlas JSON (see the top of this file) and its PNG: the texture
// first, then one Sprite per entry. ContentError naming the file and sprite.
std::vector<Asset> loadAtlas(const std::string& file, const Json& root);

// Which bundles each bundle needs.
class BundleManifest {
 public:
  BundleManifest() = default;
  // ContentError naming the file when it is malformed.
  static BundleManifest load(const std::string& file);
  // Every bundle `bundle` needs, directly or through others: its direct
  // dependencies in listed order, then theirs, each once, never itself.
  std::vector<std::string> GetAllDependencies(const std::string& bundle) const;
  std::vector<std::string> GetDirectDependencies(const std::string& bundle) const;

 private:
  std::unordered_map<std::string, std::vector<std::string>> direct_;
};

// An opened bundle: a folder of content files.
class Bundle {
 public:
  Bundle(std::string name, std::string folder)
      : name_(std::move(name)), folder_(std::move(folder)) {}
  const std::string& name() const { return name_; }
  const std::string& folder() const { return folder_; }
  // Asset names: paths inside the bundle without the extension, sorted.
  std::vector<std::string> assetNames() const;
  // The asset of that name (a template, an atlas's texture or a PNG's
  // texture); empty when there is none. ContentError for a malformed file.
  Asset loadAsset(const std::string& name);
  template <class T>
  AssetPtr<T> loadAsset(const std::string& name) {
    Asset a = loadAsset(name);
    if (!a) return nullptr;
    return a.as<T>();
  }
  // Everything in the bundle; a malformed file is logged once and skipped.
  std::vector<Asset> loadAllAssets();

 private:
  std::vector<Asset> loadFile(const std::string& file, const std::string& assetName);
  std::string name_;
  std::string folder_;
  std::unordered_map<std::string, std::vector<Asset>> cache_;
};

// The engine's resources: loads from the content folder and caches what it
// decoded, so repeated loads share one texture.
class Resources : public Service {
 public:
  explicit Resources(Engine& engine);
  ~Resources() override;

  // The single asset at a resource path; empty when nothing is there.
  // ContentError for a malformed file.
  Asset load(const std::string& resourcePath);
  template <class T>
  AssetPtr<T> load(const std::string& resourcePath) {
    Asset a = load(resourcePath);
    if (!a) return nullptr;
    return a.as<T>();
  }
  // Everything at a resource path: an atlas's texture and sprites, a
  // template, a PNG's texture and sprite, or all of these in a folder. A
  // malformed file is logged once (naming it) and skipped.
  std::vector<Asset> loadAll(const std::string& resourcePath);
  // Whether a file at this resource path was malformed and already named.
  bool failed(const std::string& resourcePath) const { return failed_.count(resourcePath) > 0; }
  // True the first time it is asked with `key`: for a fault to be named once
  // however many things run into it.
  bool firstReport(const std::string& key) { return reported_.insert(key).second; }

  // <content>/StreamingAssets
  std::string streamingAssetsPath() const;
  // The bundle folder at <streaming assets>/<name>; nullptr when there is
  // none. Names that leave the folder ("..", absolute) open nothing.
  std::shared_ptr<Bundle> openBundle(const std::string& name);
  // <streaming assets>/bundles.json; an empty manifest when the file is
  // missing or malformed (logged).
  std::shared_ptr<BundleManifest> loadManifest();

  // Drops decoded atlases and textures that nothing else holds.
  void releaseUnused();

  // False in headless runs that draw nothing: images are read for their
  // sizes (sprites, layout) and never decoded to pixels.
  bool decodePixels = true;

  struct Stats {
    int loadAllCalls = 0;
    int decodes = 0;  // files read and decoded (cache misses)
  };
  const Stats& stats() const { return stats_; }

 private:
  std::set<std::string> failed_, reported_;
  // Everything one file holds, cached by file name.
  const std::vector<Asset>& fileAssets(const std::string& file, const std::string& name);
  Engine& engine_;
  std::unordered_map<std::string, std::vector<Asset>> files_;
  Stats stats_;
  int phase_ = 0;
  bool trimPending_ = false;  // give freed memory back at the end of this frame
};

// True for a relative path that stays inside its folder ("a/b", not "../a",
// "/a" or "").
bool isContainedPath(const std::string& path);

}  // namespace gb
