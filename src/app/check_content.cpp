#include "app/check_content.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/core/core.h"
#include "platform/ui/button.h"

namespace gb::app {
namespace {

namespace fs = std::filesystem;

// A resource path matches a contract pattern with one trailing '*'.
bool matches(const std::string& pattern, const std::string& path) {
  if (!pattern.empty() && pattern.back() == '*')
    return path.rfind(pattern.substr(0, pattern.size() - 1), 0) == 0;
  return pattern == path;
}

bool hasDescendant(const Transform& root, const std::string& name) {
  for (Transform* c : root.children())
    if (c->sceneObject().name() == name || hasDescendant(*c, name)) return true;
  return false;
}

bool hasTag(const Transform& root, const std::string& tag) {
  if (root.sceneObject().tag() == tag) return true;
  for (Transform* c : root.children())
    if (hasTag(*c, tag)) return true;
  return false;
}

bool hasLayer(const Transform& root, int layer) {
  if (root.sceneObject().layer() == layer) return true;
  for (Transform* c : root.children())
    if (hasLayer(*c, layer)) return true;
  return false;
}

// Content files that are not templates: atlases, animation controllers and
// clips, bundle manifests and this checker's own contract.
bool isTemplateJson(const Json& j) {
  if (!j.is_object()) return false;
  if (j.contains("objects")) return true;
  return j.contains("name") || j.contains("components") || j.contains("children") ||
         j.contains("template");
}

}  // namespace

int checkContent(const std::string& dirIn, std::ostream& out) {
  int problems = 0;
  auto report = [&](const std::string& line) {
    out << line << "\n";
    ++problems;
  };
  std::error_code ec;
  if (!fs::is_directory(dirIn, ec)) {
    report(dirIn + ": not a content folder");
    return problems;
  }
  std::string dir = fs::absolute(dirIn).lexically_normal().string();
  if (!dir.empty() && dir.back() == '/') dir.pop_back();

  EngineOptions eo;
  eo.contentRoot = dir;
  std::unique_ptr<Engine> engine;
  try {
    engine = std::make_unique<Engine>(eo);
  } catch (const ContentError& e) {
    report(e.what());
    return problems;
  }

  Json contract = Json::object();
  std::string contractFile = dir + "/contract.json";
  if (fileExists(contractFile)) {
    try {
      contract = readJsonFile(contractFile);
    } catch (const ContentError& e) {
      report(e.what());
    }
  }

  std::vector<fs::path> files;
  for (auto& e : fs::recursive_directory_iterator(dir, ec))
    if (e.is_regular_file() && e.path().extension() == ".json") files.push_back(e.path());
  std::sort(files.begin(), files.end());

  int templates = 0;
  for (const fs::path& f : files) {
    std::string rel = fs::relative(f, dir).string();
    if (rel == "project.json" || rel == "contract.json") continue;
    std::string resource = rel.substr(0, rel.size() - 5);  // drop ".json"
    Json j;
    try {
      j = readJsonFile(f.string());
    } catch (const ContentError& e) {
      report(e.what());
      continue;
    }
    if (!isTemplateJson(j)) continue;
    ++templates;
    LogCapture logs;
    try {
      auto t = engine->service<TemplateCache>().load(resource);
      if (!t) continue;
      // Built without running any hook, then freed; the contract's required
      // names, tags and layers are checked on the built tree.
      engine->scene().validate(*t, [&](SceneObject& root) {
        // Buttons bound to operations their targets do not have.
        for (Button* b : root.getComponentsInChildren<Button>(true))
          if (std::string p = b->bindingProblem(); !p.empty())
            report(f.string() + ": object '" + b->sceneObject().path() + "': " + p);
        if (t->isScene()) return;
        SceneObject* o = &root;
        for (auto it = contract.begin(); it != contract.end(); ++it) {
          if (!matches(it.key(), resource) || !it.value().is_object()) continue;
          const Json& c = it.value();
          for (auto& n : c.value("names", Json::array()))
            if (n.is_string() && !hasDescendant(o->transform(), n.get<std::string>()))
              report(f.string() + ": object '" + o->name() + "': missing child named \"" +
                     n.get<std::string>() + "\"");
          for (auto& tg : c.value("tags", Json::array()))
            if (tg.is_string() && !hasTag(o->transform(), tg.get<std::string>()))
              report(f.string() + ": object '" + o->name() + "': no object tagged \"" +
                     tg.get<std::string>() + "\"");
          for (auto& l : c.value("layers", Json::array()))
            if (l.is_string() &&
                !hasLayer(o->transform(), engine->project().layerIndex(l.get<std::string>())))
              report(f.string() + ": object '" + o->name() + "': no object on layer \"" +
                     l.get<std::string>() + "\"");
        }
      });
    } catch (const ContentError& e) {
      report(e.what());
    } catch (const std::exception& e) {
      report(f.string() + ": " + e.what());
    }
    for (const LogLine& l : logs.lines())
      if (l.level >= LogLevel::Warning) report(f.string() + ": " + l.text);
  }
  // Every contract entry must match some template.
  for (auto it = contract.begin(); it != contract.end(); ++it) {
    if (it.key() == "comment") continue;
    bool any = false;
    for (const fs::path& f : files) {
      std::string rel = fs::relative(f, dir).string();
      if (matches(it.key(), rel.substr(0, rel.size() - 5))) any = true;
    }
    if (!any) report(contractFile + ": no template at \"" + it.key() + "\"");
  }
  out << "checked " << templates << " templates in " << dir << ": " << problems
      << (problems == 1 ? " problem" : " problems") << "\n";
  return problems;
}

}  // namespace gb::app
