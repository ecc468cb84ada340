#pragma once
// The scene: owns every scene object, finds them, instantiates templates and
// destroys objects (deferred to the end of the frame, or at once).
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/core/scene_object.h"

namespace gb {

class Template;

class Scene {
 public:
  explicit Scene(Engine& engine);
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  Engine& engine() const { return *engine_; }

  // A new, active, empty root object.
  SceneObject& createObject(const std::string& name, Transform* parent = nullptr);

  // Builds the template at a resource path ("GUI/main_ui") under `parent`.
  // Throws ContentError (naming file, object path and field) and leaves
  // nothing in the scene when the template is bad; nullptr when no file.
  SceneObject* instantiate(const std::string& resourcePath, Transform* parent = nullptr);
  SceneObject& instantiate(const Template& tmpl, Transform* parent = nullptr);
  // Deep copy of a live object: names, tags, layers, active flags, transforms
  // and the registered fields of every component. References into the copied
  // subtree are remapped to the copy.
  SceneObject& instantiate(const SceneObject& original, Transform* parent = nullptr,
                           bool worldPositionStays = false);

  // Builds the template (or scene file) silently and frees it again, without
  // running any hook: throws the ContentError instantiate would.
  // `inspect` sees each built root before it is freed.
  void validate(const Template& tmpl, const std::function<void(SceneObject&)>& inspect = {});

  // Loads a scene file: every root not kept across loads is destroyed first.
  void loadScene(const std::string& resourcePath);
  const std::string& sceneName() const { return sceneName_; }

  // First active object with this exact name, or nullptr.
  SceneObject* find(const std::string& name) const;
  std::vector<SceneObject*> findWithTag(const std::string& tag) const;
  SceneObject* findWithTagFirst(const std::string& tag) const;
  // Components of type T on live objects (only active and enabled ones unless
  // includeInactive), in creation order.
  template <class T>
  std::vector<T*> findObjectsOfType(bool includeInactive = false) const;
  template <class T>
  T* findObjectOfType(bool includeInactive = false) const;

  std::vector<SceneObject*> roots() const;
  size_t objectCount() const { return objects_.size(); }

  // Deferred: carried out at the end of the frame (ids already gone skipped).
  void destroy(SceneObject* o);
  void destroy(Component* c);
  // Now: onDisable and onDestroy run, then the object and its subtree are
  // freed. Not allowed on an object whose destroy is already running.
  void destroyImmediate(SceneObject* o);
  void destroyImmediate(Component* c);
  void flushDestroyed();
  // Marks a root object to survive scene loads.
  void keepAcrossLoads(SceneObject& o);

  // Every live component, in creation order (entries of destroyed ones are
  // null until the next compaction). Used by the frame loop.
  const std::vector<Component*>& allComponents() const { return components_; }
  // Components that may still override a per-frame hook (bit of
  // Component's frame hooks: 0 fixed, 1 update, 2 late).
  const std::vector<Component*>& hookList(int which) const { return hookLists_[which]; }
  void noteHookDropped() { needsCompact_ = true; }
  // Components whose onStart has not run yet.
  std::vector<Component*> takePendingStarts();
  // A component was added since the last takePendingStarts.
  bool newPendingStarts() const { return newPendingStarts_; }
  void deferStart(Component* c) { pendingStart_.push_back(c); }

  // Iteration guard: while >0, the component list is not compacted.
  void beginIteration() { ++iterating_; }
  void endIteration();

  // Runs onApplicationQuit on every active component.
  void applicationQuit();
  // Destroys everything, as at the end of a run.
  void clear();

  // Changes whenever a component is added to or taken off an object.
  uint64_t componentGeneration() const { return componentGeneration_; }

 private:
  friend class SceneObject;
  friend class Component;
  friend class TemplateBuilder;
  SceneObject& newObject(const std::string& name);
  void registerComponent(Component* c);
  void unregisterComponent(Component* c);
  void destroyTree(SceneObject& o);
  void freeTree(SceneObject* o);
  void compact();

  Engine* engine_;
  std::string sceneName_;
  std::vector<std::unique_ptr<SceneObject>> objects_;
  std::vector<Component*> components_;
  std::vector<Component*> hookLists_[3];
  std::vector<Component*> pendingStart_;
  // Every registered component of one type (destroyed ones until the next
  // compaction), in creation order. Built on first use, then kept up to date
  // as components are registered and compacted away, so that a frame's many
  // lookups of cameras and brains cost no casts.
  struct TypeCache {
    void* (*cast)(Component*) = nullptr;
    std::vector<std::pair<Component*, void*>> list;
  };
  template <class T>
  const std::vector<std::pair<Component*, void*>>& typeList() const;
  // Bumped whenever a component is added, taken off its object or the lists
  // are compacted.
  uint64_t componentGeneration_ = 1;
  mutable std::unordered_map<std::type_index, TypeCache> typeCache_;
  std::vector<ObjectId> destroyQueue_;
  std::vector<std::unique_ptr<SceneObject>> graveyard_;
  std::vector<std::unique_ptr<Component>> graveyardComponents_;
  int iterating_ = 0;
  // While a flush runs, freed objects leave objects_ once, at its end (a
  // drawn bar's thousand markers would each move the whole list).
  bool flushing_ = false;
  std::vector<SceneObject*> freedInFlush_;
  void dropFreedObjects(const std::vector<SceneObject*>& freed);
  bool needsCompact_ = false;
  bool newPendingStarts_ = false;
};

template <class T>
const std::vector<std::pair<Component*, void*>>& Scene::typeList() const {
  TypeCache& tc = typeCache_[std::type_index(typeid(T))];
  if (!tc.cast) {
    tc.cast = [](Component* c) -> void* { return componentCast<T>(c); };
    for (Component* c : components_)
      if (c && !c->destroyed())
        if (T* t = componentCast<T>(c)) tc.list.emplace_back(c, static_cast<void*>(t));
  }
  return tc.list;
}

template <class T>
std::vector<T*> Scene::findObjectsOfType(bool includeInactive) const {
  std::vector<T*> out;
  for (auto& [c, t] : typeList<T>()) {
    if (c->destroyed()) continue;
    if (!includeInactive && !c->isActiveAndEnabled()) continue;
    out.push_back(static_cast<T*>(t));
  }
  return out;
}

template <class T>
T* Scene::findObjectOfType(bool includeInactive) const {
  for (auto& [c, t] : typeList<T>()) {
    if (c->destroyed()) continue;
    if (!includeInactive && !c->isActiveAndEnabled()) continue;
    return static_cast<T*>(t);
  }
  return nullptr;
}

}  // namespace gb
