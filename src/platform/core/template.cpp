#include "platform/core/template.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace gb {

bool fileExists(const std::string& file) {
  std::error_code ec;
  return std::filesystem::is_regular_file(file, ec);
}

bool readRegularFile(const std::string& file, std::string& out) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return false;
  const auto size = std::filesystem::file_size(file, ec);
  std::ifstream in(file, std::ios::binary);
  if (ec || !in) return false;
  out.assign(static_cast<size_t>(size), '\0');
  in.read(out.data(), static_cast<std::streamsize>(size));
  out.resize(static_cast<size_t>(in.gcount()));
  return true;
}

Json readJsonFile(const std::string& file) {
  // A regular file is read whole in one go (a level template is a megabyte
  // or more); anything else as a stream.
  if (std::string text; readRegularFile(file, text)) return parseJsonText(text, file);
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ContentError(file + ": cannot be read");
  std::stringstream ss;
  ss << in.rdbuf();
  return parseJsonText(ss.str(), file);
}

Json parseJsonText(const std::string& text, const std::string& file) {
  // The reader throws more than parse errors: a number too large for a
  // double is an out-of-range error.
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    throw ContentError(file + ": not valid JSON: " + e.what());
  }
}

std::string Template::rootName() const {
  if (root_.is_object() && root_.contains("name") && root_["name"].is_string())
    return root_["name"].get<std::string>();
  return kDefaultObjectName;
}

std::string TemplateCache::fileFor(const std::string& resourcePath) const {
  return engine_.contentRoot() + "/" + resourcePath + ".json";
}

std::shared_ptr<const Template> TemplateCache::load(const std::string& resourcePath) {
  auto it = cache_.find(resourcePath);
  if (it != cache_.end()) {
    it->second.lastUse = ++uses_;
    return it->second.t;
  }
  // Resource paths never leave the content folder.
  if (resourcePath.empty() || resourcePath.find("..") != std::string::npos ||
      resourcePath.front() == '/')
    return nullptr;
  std::string file = fileFor(resourcePath);
  if (!fileExists(file)) return nullptr;
  std::error_code ec;
  size_t bytes = static_cast<size_t>(std::filesystem::file_size(file, ec));
  if (!ec) makeRoomFor(bytes);
  auto t = std::make_shared<const Template>(resourcePath, file, readJsonFile(file));
  cache_[resourcePath] = {t, ec ? 0 : bytes, ++uses_};
  return t;
}

void TemplateCache::releaseUnused(size_t keepBytes) {
  std::vector<std::pair<uint64_t, std::string>> unheld;  // newest first after the sort
  for (auto& [path, e] : cache_)
    if (e.t.use_count() == 1) unheld.push_back({e.lastUse, path});
  std::sort(unheld.begin(), unheld.end(), std::greater<>());
  // What the race just run used stays whatever its size: the level just
  // raced is the one a retry enters again. The newest stays too.
  if (uses_ != releasedAt_) {
    raceFrom_ = releasedAt_;
    releasedAt_ = uses_;
  }
  size_t kept = 0;
  for (size_t i = 0; i < unheld.size(); ++i) {
    const std::string& path = unheld[i].second;
    size_t b = cache_[path].bytes;
    if (i == 0 || unheld[i].first > raceFrom_) continue;
    if (kept + b <= keepBytes) {
      kept += b;
      continue;
    }
    cache_.erase(path);
  }
}

void TemplateCache::makeRoomFor(size_t bytes) {
  if (bytes <= kKeepUnusedBytes) return;
  // Two big templates are never parsed at once: the level raced before goes
  // before the next one is read.
  for (auto it = cache_.begin(); it != cache_.end();)
    it = it->second.t.use_count() == 1 && it->second.bytes > kKeepUnusedBytes ? cache_.erase(it)
                                                                              : std::next(it);
}

}  // namespace gb
