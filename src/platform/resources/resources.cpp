// The content folder's assets: files, atlases, bundles.
//
// [SECTION] Atlases          a PNG and its named rectangles
// [SECTION] Bundle manifest  the list of a bundle's files
// [SECTION] Bundle           a named group of assets
// [SECTION] Resources        loading and caching by resource path
#include "platform/resources/resources.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <set>

#include "platform/core/log.h"

namespace gb {
namespace fs = std::filesystem;

namespace {

std::string lastSegment(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The error_code overload makes a missing or unreadable path a plain false instead of an
// exception.
bool isDirectory(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool isAtlas(const Json& root) {
  return root.is_object() && root.contains("atlas");
}

// A PNG file as its texture and the whole image as one sprite named after
// the file; an unreadable image is a ContentError naming the file.
std::vector<Asset> pngAssets(const std::string& file, bool pixels) {
  // The texture comes first in the result. Callers that want a single asset take the front one,
  // and the atlas code reads the front of a PNG's entry as its texture.
  std::string error;
  TexturePtr tex = loadPng(file, error, pixels);
  if (!tex) throw ContentError(file + ": " + error);
  auto sprite = std::make_shared<Sprite>();
  sprite->name = tex->name;
  sprite->texture = tex;
  sprite->width = tex->width;
  sprite->height = tex->height;
  return {Asset(tex, tex->name), Asset(sprite, sprite->name)};
}

// Resource-style names of the .json and .png files under `folder`, sorted.
std::vector<std::string> namesUnder(const std::string& folder) {
  // The set sorts the names and merges duplicates: "a.json" and "a.png" both give "a", and the
  // callers then decide which of the two files to load.
  std::set<std::string> names;
  std::error_code ec;
  // Errors go to ec instead of being thrown, so a missing folder yields no names and a failure
  // midway ends the walk with the names found so far.
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string ext = it->path().extension().string();
    if (ext != ".json" && ext != ".png") continue;
    fs::path rel = fs::relative(it->path(), folder, ec);
    if (ec) continue;
    rel.replace_extension();
    names.insert(rel.generic_string());
  }
  return {names.begin(), names.end()};
}

const Json* member(const Json& o, const char* key) {
  auto it = o.find(key);
  return it == o.end() ? nullptr : &*it;
}

}  // namespace

// Accepts only relative paths that cannot climb out of their folder by name. Absolute paths,
// backslashes, embedded zero bytes and the empty path are refused, as is a ".." segment anywhere.
bool isContainedPath(const std::string& path) {
  if (path.empty() || path.front() == '/' || path.find('\0') != std::string::npos ||
      path.find('\\') != std::string::npos)
    return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    // Only a whole segment counts: "a/../b" is refused, while "a..b" and "..." pass.
    if (path.compare(start, slash - start, "..") == 0 && slash - start == 2) return false;
    start = slash + 1;
  }
  return true;
}

// ---------------------------------------------------------------------------
// [SECTION] Atlases
// ---------------------------------------------------------------------------
namespace {
// No image is this large; larger numbers are content faults.
constexpr int64_t kMaxPixels = 1 << 24;

void parseSprite(const std::string& file, const std::string& name, const Json& s,
                 const TexturePtr& tex, std::vector<Asset>& out);

// Builds the texture followed by one sprite for each valid rectangle. Faults in the atlas itself
// or its image throw and lose the whole file, while a fault in one sprite costs only that sprite.
// The png callback supplies the texture, which lets Resources use its cache and a bundle load
// straight from disk.
std::vector<Asset> parseAtlas(
    const std::string& file, const Json& root,
    const std::function<TexturePtr(const std::string&, std::string&)>& png) {
  auto fail = [&](const std::string& what) -> std::vector<Asset> {
    throw ContentError(file + ": " + what);
  };
  const Json& atlas = root["atlas"];
  if (!atlas.is_object()) return fail("\"atlas\" must be an object");
  const Json* image = member(atlas, "image");
  if (!image || !image->is_string()) return fail("atlas: \"image\" must name a PNG file");
  std::string imageName = image->get<std::string>();
  // The image name comes from the content file, so it gets the same check as a resource path
  // before it is joined to the atlas's folder.
  if (!isContainedPath(imageName))
    return fail("atlas: image \"" + imageName + "\" leaves the folder");
  std::string imageFile = (fs::path(file).parent_path() / imageName).string();
  std::string error;
  TexturePtr tex = png(imageFile, error);
  if (!tex) return fail("atlas: image \"" + imageName + "\": " + error);

  const Json* sprites = member(atlas, "sprites");
  if (!sprites || !sprites->is_object()) return fail("atlas: \"sprites\" must be an object");
  // The texture must stay at the front, because loading an atlas by name returns the first asset.
  std::vector<Asset> out{Asset(tex, tex->name)};
  for (auto it = sprites->begin(); it != sprites->end(); ++it) {
    // One bad sprite is reported and left out; the rest of the atlas loads.
    try {
      parseSprite(file, it.key(), it.value(), tex, out);
    } catch (const ContentError& e) {
      logError(e.what());
    }
  }
  return out;
}

// Throws at the first fault and appends to out only at the very end, so a rejected sprite leaves
// nothing behind in the list.
void parseSprite(const std::string& file, const std::string& name, const Json& s,
                 const TexturePtr& tex, std::vector<Asset>& out) {
  auto fail = [&](const std::string& what) { throw ContentError(file + ": " + what); };
  {
    auto spriteFail = [&](const std::string& what) { fail("sprite '" + name + "': " + what); };
    if (!s.is_object()) spriteFail("must be an object");
    const Json* rect = member(s, "rect");
    if (!rect || !rect->is_array() || rect->size() != 4 ||
        !std::all_of(rect->begin(), rect->end(), [](const Json& v) {
          // The range is checked as 64-bit before the values are read as int below, so a huge
          // number is reported instead of being cut down to one that might look valid.
          return v.is_number_integer() && v.get<int64_t>() >= -kMaxPixels &&
                 v.get<int64_t>() <= kMaxPixels;
        }))
      spriteFail("\"rect\" must be four whole numbers [x, y, w, h]");
    auto sp = std::make_shared<Sprite>();
    sp->name = name;
    sp->texture = tex;
    sp->x = (*rect)[0].get<int>();
    sp->y = (*rect)[1].get<int>();
    sp->width = (*rect)[2].get<int>();
    sp->height = (*rect)[3].get<int>();
    // The width is subtracted from the image size rather than added to x. In an image 64 wide, a
    // sprite 16 wide may start at 48 at most, since 64 - 16 = 48; 49 is refused.
    if (sp->x < 0 || sp->y < 0 || sp->width <= 0 || sp->height <= 0 ||
        sp->x > tex->width - sp->width || sp->y > tex->height - sp->height)
      spriteFail("rect [" + std::to_string(sp->x) + ", " + std::to_string(sp->y) + ", " +
                 std::to_string(sp->width) + ", " + std::to_string(sp->height) +
                 "] is not inside the " + std::to_string(tex->width) + "x" +
                 std::to_string(tex->height) + " image");
    if (const Json* pivot = member(s, "pivot")) {
      // The comparisons are written as a negated "<=" so that a value that is not a number would
      // fail them too. The pivot may lie outside the sprite and may be negative.
      if (!pivot->is_array() || pivot->size() != 2 || !(*pivot)[0].is_number() ||
          !(*pivot)[1].is_number() || !(std::fabs((*pivot)[0].get<double>()) <= kMaxPixels) ||
          !(std::fabs((*pivot)[1].get<double>()) <= kMaxPixels))
        spriteFail("\"pivot\" must be two numbers [x, y]");
      sp->pivot = Vec2((*pivot)[0].get<float>(), (*pivot)[1].get<float>());
    }
    if (const Json* border = member(s, "border")) {
      if (!border->is_array() || border->size() != 4 ||
          !std::all_of(border->begin(), border->end(), [](const Json& v) {
            return v.is_number() && v.get<double>() >= 0 && v.get<double>() <= kMaxPixels;
          }))
        spriteFail("\"border\" must be four numbers >= 0 [left, bottom, right, top]");
      sp->border = Vec4((*border)[0].get<float>(), (*border)[1].get<float>(),
                        (*border)[2].get<float>(), (*border)[3].get<float>());
      // Opposite borders may meet but not overlap: a sprite 32 wide accepts 16 + 16 and refuses 17
      // + 16.
      if (sp->border.x + sp->border.z > sp->width || sp->border.y + sp->border.w > sp->height)
        spriteFail("\"border\" is wider or taller than the sprite");
    }
    out.emplace_back(sp, name);
  }
}
}  // namespace

std::vector<Asset> loadAtlas(const std::string& file, const Json& root) {
  return parseAtlas(file, root,
                    [](const std::string& png, std::string& error) { return loadPng(png, error); });
}

// ---------------------------------------------------------------------------
// [SECTION] Bundle manifest
// ---------------------------------------------------------------------------
BundleManifest BundleManifest::load(const std::string& file) {
  // One malformed bundle entry throws and gives up the whole manifest; loadManifest() turns that
  // into an empty one.
  Json root = readJsonFile(file);
  BundleManifest m;
  const Json* bundles = root.is_object() ? member(root, "bundles") : nullptr;
  if (!bundles || !bundles->is_object())
    throw ContentError(file + ": expected {\"bundles\": {name: {\"dependencies\": [...]}}}");
  for (auto it = bundles->begin(); it != bundles->end(); ++it) {
    // The entry is made before the dependencies are looked at, so a bundle that lists none is
    // still recorded, with an empty list.
    std::vector<std::string>& deps = m.direct_[it.key()];
    if (!it.value().is_object())
      throw ContentError(file + ": bundle '" + it.key() + "' must be an object");
    const Json* d = member(it.value(), "dependencies");
    if (!d) continue;
    if (!d->is_array())
      throw ContentError(file + ": bundle '" + it.key() +
                         "': \"dependencies\" must be a list of bundle names");
    for (const Json& name : *d) {
      if (!name.is_string())
        throw ContentError(file + ": bundle '" + it.key() +
                           "': \"dependencies\" must be a list of bundle names");
      deps.push_back(name.get<std::string>());
    }
  }
  return m;
}

// An unknown bundle and one without dependencies both give an empty list.
std::vector<std::string> BundleManifest::GetDirectDependencies(const std::string& bundle) const {
  auto it = direct_.find(bundle);
  return it == direct_.end() ? std::vector<std::string>{} : it->second;
}

// Walks breadth first, so direct dependencies come before the ones they bring in. If a needs b and
// c, and b needs c and a, the queue grows to b, c, c, a and the result is b, c.
std::vector<std::string> BundleManifest::GetAllDependencies(const std::string& bundle) const {
  std::vector<std::string> out;
  // Starting with the bundle itself keeps it out of its own result, and the set as a whole ends
  // the walk when bundles depend on each other in a circle.
  std::set<std::string> seen{bundle};
  std::vector<std::string> todo = GetDirectDependencies(bundle);
  for (size_t i = 0; i < todo.size(); ++i) {
    if (!seen.insert(todo[i]).second) continue;
    out.push_back(todo[i]);
    for (auto& d : GetDirectDependencies(todo[i])) todo.push_back(d);
  }
  return out;
}

// ---------------------------------------------------------------------------
// [SECTION] Bundle
// ---------------------------------------------------------------------------
std::vector<std::string> Bundle::assetNames() const {
  return namesUnder(folder_);
}

// Caches by file path, and only after a successful load: when parsing throws, nothing is stored
// and the next call reads the file again. A .json file is either an atlas, giving several assets,
// or a template, giving exactly one.
std::vector<Asset> Bundle::loadFile(const std::string& file, const std::string& assetName) {
  auto it = cache_.find(file);
  if (it != cache_.end()) return it->second;
  std::vector<Asset> out;
  if (fs::path(file).extension() == ".png") {
    out = pngAssets(file, true);
  } else {
    Json root = readJsonFile(file);
    if (isAtlas(root)) {
      out = loadAtlas(file, root);
    } else {
      // The template's own name carries the bundle as a prefix, such as "cars:wheels/big", while
      // the asset is listed under the last segment alone, "big".
      auto t = std::make_shared<const Template>(name_ + ":" + assetName, file, std::move(root));
      out.emplace_back(t, lastSegment(assetName));
    }
  }
  cache_[file] = out;
  return out;
}

// Tries .json before .png, the same preference as loadAllAssets(). A missing file or a refused
// name gives an empty asset, but a malformed file throws ContentError to the caller.
Asset Bundle::loadAsset(const std::string& name) {
  if (!isContainedPath(name)) return {};
  for (const char* ext : {".json", ".png"}) {
    std::string file = folder_ + "/" + name + ext;
    if (fileExists(file)) {
      auto all = loadFile(file, name);
      return all.empty() ? Asset{} : all.front();
    }
  }
  return {};
}

std::vector<Asset> Bundle::loadAllAssets() {
  std::vector<Asset> out;
  for (const std::string& name : assetNames()) {
    std::string file = folder_ + "/" + name + ".json";  // an atlas over its image wins
    if (!fileExists(file)) file = folder_ + "/" + name + ".png";
    try {
      auto all = loadFile(file, name);
      out.insert(out.end(), all.begin(), all.end());
    } catch (const ContentError& e) {
      // The empty entry makes later calls find this file in the cache and skip it in silence;
      // loadAsset() then returns an empty asset for it instead of throwing.
      cache_[file] = {};  // reported once
      logError(e.what());
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// [SECTION] Resources
// ---------------------------------------------------------------------------
const std::vector<Asset>& Resources::fileAssets(const std::string& file, const std::string& name) {
  // The returned reference points into the cache, so callers copy what they need from it before
  // anything can release the entry. A load that throws stores nothing.
  auto it = files_.find(file);
  if (it != files_.end()) return it->second;
  // Counts cache misses, including those whose load then fails.
  ++stats_.decodes;
  std::vector<Asset> out;
  if (fs::path(file).extension() == ".png") {
    out = pngAssets(file, decodePixels);
  } else {
    auto tmpl = engine_.service<TemplateCache>().load(name);
    if (!tmpl) throw ContentError(file + ": cannot be read");
    if (isAtlas(tmpl->root())) {
      // The atlas's image is shared with a load of the PNG itself.
      out = parseAtlas(file, tmpl->root(), [this](const std::string& png, std::string& error) {
        auto f = files_.find(png);
        // The front of a PNG's entry is its texture. An empty entry stands for a PNG that failed
        // earlier; it falls through to loadPng, which supplies the error text for the atlas.
        if (f != files_.end() && !f->second.empty()) return f->second.front().as<Texture>();
        return loadPng(png, error, decodePixels);
      });
    } else {
      out.emplace_back(tmpl, lastSegment(name));
    }
  }
  return files_[file] = std::move(out);
}

// Plain templates are returned straight from the template cache and take no entry in files_; only
// atlases and images go through fileAssets(). A path that matches no file gives an empty asset,
// while a malformed atlas or image throws.
Asset Resources::load(const std::string& resourcePath) {
  if (!isContainedPath(resourcePath)) return {};
  std::string base = engine_.contentRoot() + "/" + resourcePath;
  if (fileExists(base + ".json")) {
    auto tmpl = engine_.service<TemplateCache>().load(resourcePath);
    if (!tmpl) return {};
    if (!isAtlas(tmpl->root())) return Asset(tmpl, lastSegment(resourcePath));
    const auto& all = fileAssets(base + ".json", resourcePath);
    return all.empty() ? Asset{} : all.front();
  }
  if (fileExists(base + ".png")) {
    const auto& all = fileAssets(base + ".png", resourcePath);
    return all.empty() ? Asset{} : all.front();
  }
  return {};
}

std::vector<Asset> Resources::loadAll(const std::string& resourcePath) {
  ++stats_.loadAllCalls;
  std::vector<Asset> out;
  if (!isContainedPath(resourcePath)) return out;
  std::string base = engine_.contentRoot() + "/" + resourcePath;
  auto add = [&](const std::string& file, const std::string& name) {
    try {
      const auto& all = fileAssets(file, name);
      out.insert(out.end(), all.begin(), all.end());
    } catch (const ContentError& e) {
      files_[file] = {};  // reported once
      failed_.insert(name);
      logError(e.what());
    }
  };
  // "a/b.json" wins over "a/b.png": that is usually the atlas over its image.
  auto addNamed = [&](const std::string& stem, const std::string& name) {
    if (fileExists(stem + ".json"))
      add(stem + ".json", name);
    else if (fileExists(stem + ".png"))
      add(stem + ".png", name);
  };
  addNamed(base, resourcePath);
  if (isDirectory(base))
    for (const std::string& name : namesUnder(base))
      addNamed(base + "/" + name, resourcePath + "/" + name);
  return out;
}

std::string Resources::streamingAssetsPath() const {
  return engine_.contentRoot() + "/StreamingAssets";
}

// Each successful call makes a new Bundle with its own cache, so opening the same name twice loads
// its assets twice. A missing folder is a quiet nullptr; only a refused name is logged.
std::shared_ptr<Bundle> Resources::openBundle(const std::string& name) {
  if (!isContainedPath(name)) {
    logError("Bundle name \"" + name + "\" leaves the streaming-assets folder; nothing opened");
    return nullptr;
  }
  std::string folder = streamingAssetsPath() + "/" + name;
  if (!isDirectory(folder)) return nullptr;
  return std::make_shared<Bundle>(name, folder);
}

// The result is never null: without a usable bundles.json it is an empty manifest, in which every
// bundle has no dependencies.
std::shared_ptr<BundleManifest> Resources::loadManifest() {
  std::string file = streamingAssetsPath() + "/bundles.json";
  if (!fileExists(file)) return std::make_shared<BundleManifest>();
  try {
    return std::make_shared<BundleManifest>(BundleManifest::load(file));
  } catch (const ContentError& e) {
    logError(std::string(e.what()) + " (bundles load without their dependencies)");
    return std::make_shared<BundleManifest>();
  }
}

// Drops each cache entry whose textures and sprites nobody else holds. An entry goes or stays as a
// whole, so one sprite in use keeps its texture and sibling sprites too. Templates do not hold an
// entry back, and the empty entries of failed files go as well, so their errors can be logged
// again.
void Resources::releaseUnused() {
  for (auto it = files_.begin(); it != files_.end();) {
    // Held only by this cache: each sprite once, its texture once plus once
    // per sprite of the entry.
    bool unused = true;
    for (const Asset& a : it->second) {
      long internal = 1;
      if (a.is<Texture>()) {
        auto tex = a.as<Texture>();
        for (const Asset& b : it->second)
          if (b.is<Sprite>() && b.as<Sprite>()->texture == tex) ++internal;
        // The local tex adds one to the count, hence the -1. For an atlas of two sprites internal
        // is 3, and the count is 4 when nobody else holds the texture: 4 - 1 > 3 is false, so it
        // is unused.
        if (tex.use_count() - 1 > internal) unused = false;
      } else if (a.is<Sprite>()) {
        if (a.as<Sprite>().use_count() - 1 > internal) unused = false;
      }
    }
    it = unused ? files_.erase(it) : std::next(it);
  }
  // Comes after the loop, so the entries erased above have already given up their template
  // pointers.
  engine_.service<TemplateCache>().releaseUnused();
  trimPending_ = true;
}

Resources::Resources(Engine& engine) : engine_(engine) {
  // A release comes before a new level is built in the same frame; once it
  // is built, what the old level and the building freed (parsed templates,
  // meshes: tens of megabytes) goes back to the system instead of staying
  // in the heap, so a long session's memory stays flat.
  phase_ = engine_.addPhase(Phase::EndOfFrame, [this] {
    // Clearing the flag gives one trim per release; other frames pay nothing for this hook.
    if (!trimPending_) return;
    trimPending_ = false;
#ifdef __GLIBC__
    malloc_trim(0);
#endif
  });
}

// The phase callback captures this object, so it must be removed before the object is gone.
Resources::~Resources() {
  engine_.removePhase(phase_);
}

}  // namespace gb
