#pragma once
// TemplateBuilder: builds object trees silently (no hooks), resolves
// references, and only then runs onCreate/onEnable. A content error anywhere
// frees everything built so far without a hook having run, so nothing
// half-built is ever seen. The scene's instantiate, validate and loadScene
// use it; nothing else should.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/registry.h"
#include "platform/core/scene.h"

namespace gb {

class TemplateBuilder {
 public:
  TemplateBuilder(Scene& scene) : scene_(scene), engine_(scene.engine()) {}

  // Builds `node` of `file`. refRoot: the object reference paths start from
  // (nullptr: the node itself is the root).
  SceneObject& buildRoot(const Json& node, const std::string& file, Transform* parent);
  // A scene file: several roots; reference paths start with a root's name.
  std::vector<SceneObject*> buildScene(const Json& roots, const std::string& file);
  SceneObject& cloneRoot(const SceneObject& original, Transform* parent);
  // Runs onCreate and onEnable of everything built, in tree order.
  void runCreateHooks();

 private:
  struct PendingRef {
    SceneObject* root;  // nullptr: scene scope
    std::string path;
    std::function<bool(SceneObject&)> assign;
    std::string what;
    std::string file, objectPath, field;
  };

  static void checkKeys(const Json& node, const std::string& file, const std::string& path);
  SceneObject& buildNode(const Json& nodeIn, const std::string& file, Transform* parent,
                         const std::string& parentPath, int depth, SceneObject* refRoot);
  void buildComponentsAndChildren(SceneObject& o, const Json& node, const std::string& file,
                                  const std::string& path, int depth, SceneObject* refRoot);
  LoadContext context(const std::string& file, const std::string& path, SceneObject* refRoot);
  void applyObjectKeys(SceneObject& o, const Json& node, LoadContext& ctx, bool override);
  void buildComponent(SceneObject& o, const Json& cj, const std::string& file,
                      const std::string& path, SceneObject* refRoot);
  SceneObject* resolvePath(SceneObject* root, const std::string& path);
  void resolveRefs();
  SceneObject& cloneNode(const SceneObject& src, Transform* parent);
  void rollback();
  bool isBuilt(ObjectId id) const;
  const std::string* internFileName(const std::string& file);

  static constexpr int kMaxNesting = 256;

  Scene& scene_;
  Engine& engine_;
  int nesting_ = 0;
  const std::string* lastFile_ = nullptr;
  bool sceneScope_ = false;
  std::vector<SceneObject*> sceneRoots_;
  std::vector<PendingRef> refs_;
  std::vector<ObjectId> built_;
  std::vector<ObjectId> createdComponents_;
  std::vector<std::pair<const Component*, Component*>> clonedComponents_;
  RefRemap remap_;
};

}  // namespace gb
