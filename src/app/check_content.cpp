#include "app/check_content.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <vector>

#include "platform/anim/animator.h"
#include "platform/core/core.h"
#include "platform/roads/road_mesh_creator.h"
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
    // A level's scenery source is no template: the content tools check it
    // as they bake it.
    if (e.is_regular_file() && e.path().extension() == ".json" &&
        e.path().stem().extension() != ".scenery")
      files.push_back(e.path());
  std::sort(files.begin(), files.end());

  int templates = 0;
  std::set<std::string> controllersSeen;  // each controller reported once
  std::set<std::string> badSprites;       // left out of their atlas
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
      // What the built tree holds, over all roots of a scene.
      std::set<std::string> names, tags, components;
      std::set<int> layers;
      std::string rootName;
      // Built without running any hook, then freed; the contract's required
      // names, tags, layers and components are checked on the built tree.
      engine->scene().validate(*t, [&](SceneObject& root) {
        if (rootName.empty()) rootName = root.name();
        std::vector<SceneObject*> todo{&root};
        while (!todo.empty()) {
          SceneObject* o = todo.back();
          todo.pop_back();
          names.insert(o->name());
          tags.insert(o->tag());
          layers.insert(o->layer());
          for (const auto& c : o->components()) components.insert(c->typeName());
          for (Transform* ch : o->transform().children()) todo.push_back(&ch->sceneObject());
        }
        // Buttons bound to operations their targets do not have.
        for (Button* b : root.getComponentsInChildren<Button>(true))
          if (std::string p = b->bindingProblem(); !p.empty())
            report(f.string() + ": object '" + b->sceneObject().path() + "': " + p);
        // Roads without a path, which the game would build empty.
        for (RoadMeshCreator* r : root.getComponentsInChildren<RoadMeshCreator>(true)) {
          BezierPath path = r->path();
          std::string p = path.validate();
          if (p.empty() && path.segmentCount() < 1) p = "the path needs at least two anchors";
          if (!p.empty())
            report(f.string() + ": object '" + r->sceneObject().path() +
                   "' (RoadMeshCreator): " + p + "; the road would be empty");
        }
        // Animator controllers, which the game reads only when a racer moves.
        for (Animator* a : root.getComponentsInChildren<Animator>(true)) {
          if (a->controller.empty() || !controllersSeen.insert(a->controller).second) continue;
          std::string error;
          if (!engine->service<AnimatorService>().controller(a->controller, error))
            report(f.string() + ": object '" + a->sceneObject().path() + "' (Animator): " + error);
        }
      });
      // The root is the node itself; a scene's roots answer as one.
      std::string where = t->isScene() ? "scene" : "object '" + rootName + "'";
      for (auto it = contract.begin(); it != contract.end(); ++it) {
        if (!matches(it.key(), resource) || !it.value().is_object()) continue;
        const Json& c = it.value();
        auto each = [&](const char* key, auto check) {
          for (auto& n : c.value(key, Json::array()))
            if (n.is_string()) check(n.template get<std::string>());
        };
        // Missing names in one line: one mistake (a subtree left out) often
        // takes several with it.
        std::vector<std::string> missing;
        each("names", [&](const std::string& n) {
          if (!names.count(n)) missing.push_back("\"" + n + "\"");
        });
        if (!missing.empty()) {
          std::string list;
          for (const std::string& m : missing) list += (list.empty() ? "" : ", ") + m;
          std::string kind = t->isScene() ? "object" : "child";
          report(f.string() + ": " + where + ": missing " +
                 (missing.size() == 1 ? kind
                  : kind == "child"   ? "children"
                                      : "objects") +
                 " named " + list);
        }
        each("tags", [&](const std::string& n) {
          if (!tags.count(n))
            report(f.string() + ": " + where + ": no object tagged \"" + n + "\"");
        });
        each("layers", [&](const std::string& n) {
          if (!layers.count(engine->project().layerIndex(n)))
            report(f.string() + ": " + where + ": no object on layer \"" + n + "\"");
        });
        each("components", [&](const std::string& n) {
          if (!components.count(n)) report(f.string() + ": " + where + ": no " + n + " component");
        });
      }
    } catch (const ContentError& e) {
      report(e.what());
    } catch (const std::exception& e) {
      report(f.string() + ": " + e.what());
    }
    for (const LogLine& l : logs.lines()) {
      if (l.level < LogLevel::Warning) continue;
      // A sprite its atlas left out was reported with the atlas; the
      // templates that show it need no line of their own.
      bool known = false;
      for (const std::string& name : badSprites)
        known = known || l.text.find("no sprite \"" + name + "\"") != std::string::npos;
      if (known) continue;
      size_t at = l.text.find(": sprite '");
      if (at != std::string::npos && l.text.find(".json", 0) < at) {
        size_t end = l.text.find('\'', at + 10);
        if (end != std::string::npos) badSprites.insert(l.text.substr(at + 10, end - at - 10));
      }
      // Lines that name their own file stand as they are.
      report(l.text.rfind(dir, 0) == 0 ? l.text : f.string() + ": " + l.text);
    }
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
