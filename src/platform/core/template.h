#pragma once
// Templates: JSON object trees in the content folder, by resource path
// ("GUI/main_ui" is content/GUI/main_ui.json). A node:
//
//   { "name": "Player", "tag": "Untagged", "layer": "Default", "active": true,
//     "position": [0,0,0], "rotation": [0,0,0], "scale": [1,1,1],
//     "components": [ { "type": "BoxCollider", "size": [1,1,1] } ],
//     "children": [ ... ],
//     "template": "Effects/DustFly" }     // optional: build that template here;
//                                         // the node's other keys override it
//
// A scene file is { "objects": [ node, ... ] }.
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/core/engine.h"
#include "platform/core/registry.h"

namespace gb {

// The name of an object whose node gives none.
inline constexpr const char* kDefaultObjectName = "object";

class Template {
 public:
  Template(std::string resourcePath, std::string file, Json root)
      : resourcePath_(std::move(resourcePath)), file_(std::move(file)), root_(std::move(root)) {}
  const std::string& resourcePath() const { return resourcePath_; }
  const std::string& file() const { return file_; }
  const Json& root() const { return root_; }
  bool isScene() const { return root_.is_object() && root_.contains("objects"); }
  // The name the root object gets when it is built.
  std::string rootName() const;

 private:
  std::string resourcePath_;
  std::string file_;
  Json root_;
};

// Parsed templates by resource path, per engine (the engine's resource cache).
class TemplateCache : public Service {
 public:
  explicit TemplateCache(Engine& e) : engine_(e) {}
  // nullptr when there is no such file; ContentError when it is not JSON.
  std::shared_ptr<const Template> load(const std::string& resourcePath);
  // The file a resource path maps to (content root + path + ".json").
  std::string fileFor(const std::string& resourcePath) const;
  void clear() { cache_.clear(); }

  // Forgets templates nothing else holds, least recently loaded first,
  // until those left unheld add up to at most `keepBytes` of source text,
  // those loaded since the previous release and the newest unheld one
  // aside: the small templates every race uses and the level just raced
  // stay parsed, while the big level templates of earlier races go (each
  // is tens of megabytes parsed), so a long session's memory stays flat.
  // Loading a template bigger than the default budget first forgets the
  // unheld ones of that size, so two levels are never parsed at once.
  static constexpr size_t kKeepUnusedBytes = 512u << 10;
  void releaseUnused(size_t keepBytes = kKeepUnusedBytes);
  size_t size() const { return cache_.size(); }

 private:
  struct Entry {
    std::shared_ptr<const Template> t;
    size_t bytes = 0;      // of the file
    uint64_t lastUse = 0;  // load order
  };
  void makeRoomFor(size_t bytes);
  Engine& engine_;
  std::unordered_map<std::string, Entry> cache_;
  uint64_t uses_ = 0;
  // uses_ at the last release, and where the loads of the race before it
  // began (the release before that one with a load between).
  uint64_t releasedAt_ = 0, raceFrom_ = 0;
};

// A regular file's bytes, read in one piece; false for anything else or
// what cannot be opened.
bool readRegularFile(const std::string& file, std::string& out);
// Reads and parses a JSON file; ContentError naming the file on failure.
Json readJsonFile(const std::string& file);
// Parses JSON text read from `file`; ContentError naming the file on failure.
Json parseJsonText(const std::string& text, const std::string& file);
bool fileExists(const std::string& file);

}  // namespace gb
