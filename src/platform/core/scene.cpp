/*
 * Keeps the scene's objects and the component lists that lookups and the frame loop read, and
 * takes both apart in stages. Destroying first marks things destroyed and runs their hooks, then
 * releases their ids and moves them to a graveyard; flushDestroyed frees that memory once no
 * iteration is running. The lists hold raw pointers, so they may contain destroyed components
 * until compact runs, and compact must run before the graveyard is emptied. Building goes through
 * TemplateBuilder, with the create hooks run as a last, separate step.
 */
#include "platform/core/scene.h"

#include <algorithm>
#include <functional>
#include <unordered_set>

#include "platform/core/engine.h"
#include "platform/core/registry.h"
#include "platform/core/template.h"
#include "platform/core/template_builder.h"

namespace gb {

// ---------------------------------------------------------------------------
// Scene
// ---------------------------------------------------------------------------
Scene::Scene(Engine& engine) : engine_(&engine) {}

// The engine must still be usable here, because clear stops routines and runs hooks through it.
Scene::~Scene() {
  clear();
}

SceneObject& Scene::newObject(const std::string& name) {
  auto o = std::unique_ptr<SceneObject>(new SceneObject(*this, name));
  SceneObject& ref = *o;
  noteLookupChange();
  objects_.push_back(std::move(o));
  return ref;
}

SceneObject& Scene::createObject(const std::string& name, Transform* parent) {
  SceneObject& o = newObject(name);
  if (parent) o.transform_.setParent(parent, false);
  return o;
}

SceneObject* Scene::instantiate(const std::string& resourcePath, Transform* parent) {
  auto t = engine_->service<TemplateCache>().load(resourcePath);
  if (!t) return nullptr;
  return &instantiate(*t, parent);
}

SceneObject& Scene::instantiate(const Template& tmpl, Transform* parent) {
  if (tmpl.isScene()) throw ContentError(tmpl.file() + ": is a scene, not a template");
  TemplateBuilder b(*this);
  SceneObject& o = b.buildRoot(tmpl.root(), tmpl.file(), parent);
  b.runCreateHooks();
  return o;
}

SceneObject& Scene::instantiate(const SceneObject& original, Transform* parent,
                                bool worldPositionStays) {
  TemplateBuilder b(*this);
  // Cloned without a parent first, so that setParent can apply worldPositionStays. The create
  // hooks run after that and see the final parent.
  SceneObject& o = b.cloneRoot(original, nullptr);
  if (parent) o.transform_.setParent(parent, worldPositionStays);
  b.runCreateHooks();
  return o;
}

void Scene::validate(const Template& tmpl, const std::function<void(SceneObject&)>& inspect) {
  TemplateBuilder b(*this);
  std::vector<SceneObject*> roots;
  if (tmpl.isScene())
    roots = b.buildScene(tmpl.root()["objects"], tmpl.file());
  else
    roots.push_back(&b.buildRoot(tmpl.root(), tmpl.file(), nullptr));
  // References, because inspect may destroy a root; one that is gone is then skipped. The roots
  // are freed with freeTree alone, which runs no onDisable or onDestroy on them.
  std::vector<Ref<SceneObject>> refs(roots.begin(), roots.end());
  try {
    if (inspect)
      for (SceneObject* r : roots) inspect(*r);
  } catch (...) {
    for (auto& r : refs)
      if (r) freeTree(r.get());
    flushDestroyed();
    throw;
  }
  for (auto& r : refs)
    if (r) freeTree(r.get());
  flushDestroyed();
}

void Scene::loadScene(const std::string& resourcePath) {
  auto t = engine_->service<TemplateCache>().load(resourcePath);
  if (!t) throw ContentError("no scene at \"" + resourcePath + "\"");
  // Both checks come before anything is destroyed, so a missing file or a plain template leaves
  // the current scene standing.
  if (!t->isScene()) throw ContentError(t->file() + ": not a scene (no \"objects\")");
  for (SceneObject* r : roots())
    if (!r->keepAcrossLoads()) destroyImmediate(r);
  TemplateBuilder b(*this);
  b.buildScene(t->root()["objects"], t->file());
  // Set after the build, so a throw there keeps the old name, and before the create hooks, so they
  // read the new one.
  sceneName_ = resourcePath;
  b.runCreateHooks();
}

// Objects stay in creation order, also when others are removed, so of two active objects with the
// same name the older one is returned.
SceneObject* Scene::find(const std::string& name) const {
  for (auto& o : objects_)
    if (!o->destroyed_ && o->activeInHierarchy_ && o->name_ == name) return o.get();
  return nullptr;
}

std::vector<SceneObject*> Scene::findWithTag(const std::string& tag) const {
  std::vector<SceneObject*> out;
  for (auto& o : objects_)
    if (!o->destroyed_ && o->activeInHierarchy_ && o->tag_ == tag) out.push_back(o.get());
  return out;
}

SceneObject* Scene::findWithTagFirst(const std::string& tag) const {
  for (auto& o : objects_)
    if (!o->destroyed_ && o->activeInHierarchy_ && o->tag_ == tag) return o.get();
  return nullptr;
}

std::vector<SceneObject*> Scene::roots() const {
  std::vector<SceneObject*> out;
  for (auto& o : objects_)
    if (!o->destroyed_ && !o->transform_.parent()) out.push_back(o.get());
  return out;
}

void Scene::keepAcrossLoads(SceneObject& o) {
  // loadScene tests roots only, so the flag has to be on the root. The object gets it too and
  // still survives if it later becomes a root itself.
  SceneObject* root = &o.transform_.root().sceneObject();
  root->keepAcrossLoads_ = true;
  o.keepAcrossLoads_ = true;
}

void Scene::registerComponent(Component* c) {
  ++componentGeneration_;
  noteLookupChange();
  components_.push_back(c);
  // Added to all three hook lists without testing its hooks; compact later takes it off those
  // whose bit is not set in frameHooks_.
  for (auto& l : hookLists_) l.push_back(c);
  pendingStart_.push_back(c);
  newPendingStarts_ = true;
  // Only types already looked up have a list here. For other types typeList collects the component
  // from components_ on first use.
  for (auto& entry : typeCache_)
    if (void* t = entry.second.cast(c)) entry.second.list.emplace_back(c, t);
}

// Lists keep a destroyed component until the next compaction; its memory
// lives in the graveyard until then, so readers can test destroyed().
void Scene::unregisterComponent(Component* c) {
  c->destroyed_ = true;
  noteLookupChange();
  needsCompact_ = true;
}

void Scene::endIteration() {
  if (--iterating_ == 0 && needsCompact_) compact();
}

// Shifts positions in every list, so it may run only while iterating_ is 0; the callers check
// that.
void Scene::compact() {
  ++componentGeneration_;
  noteLookupChange();
  auto gone = [](Component* c) { return !c || c->destroyed_; };
  components_.erase(std::remove_if(components_.begin(), components_.end(), gone),
                    components_.end());
  pendingStart_.erase(std::remove_if(pendingStart_.begin(), pendingStart_.end(), gone),
                      pendingStart_.end());
  // Before their memory goes: the type lists hold no destroyed component
  // past a compaction.
  for (auto& entry : typeCache_) {
    auto& list = entry.second.list;
    list.erase(
        std::remove_if(list.begin(), list.end(), [&](const auto& e) { return gone(e.first); }),
        list.end());
  }
  for (int i = 0; i < 3; ++i) {
    // List 0 tests bit 1, list 1 bit 2 and list 2 bit 4.
    uint8_t bit = static_cast<uint8_t>(1u << i);
    auto& l = hookLists_[i];
    l.erase(std::remove_if(l.begin(), l.end(),
                           [&](Component* c) { return gone(c) || !(c->frameHooks_ & bit); }),
            l.end());
  }
  needsCompact_ = false;
}

std::vector<Component*> Scene::takePendingStarts() {
  std::vector<Component*> out;
  // Swapping leaves an empty list, so components registered or deferred while the caller works
  // through the result come with the next call.
  out.swap(pendingStart_);
  newPendingStarts_ = false;
  out.erase(std::remove_if(out.begin(), out.end(), [](Component* c) { return c->destroyed_; }),
            out.end());
  return out;
}

void Scene::destroy(SceneObject* o) {
  if (!o || o->destroyed_ || o->destroyQueued_) return;
  o->destroyQueued_ = true;
  // The id is queued, not the pointer: if the object is freed before the flush, the id no longer
  // resolves and is skipped. destroyQueued_ keeps repeated calls from queueing it twice.
  destroyQueue_.push_back(o->id());
}

void Scene::destroy(Component* c) {
  if (!c || c->destroyed_ || c->destroyQueued_) return;
  c->destroyQueued_ = true;
  destroyQueue_.push_back(c->id());
}

// Runs the hooks but frees nothing. onDisable goes through the whole subtree before the first
// onDestroy, so no component gets onDestroy while another one in the tree still awaits its
// onDisable.
void Scene::destroyTree(SceneObject& root) {
  // Every object of the subtree, parents before children.
  std::vector<SceneObject*> all;
  std::function<void(SceneObject&)> collect = [&](SceneObject& o) {
    all.push_back(&o);
    for (Transform* c : o.transform_.children()) collect(c->sceneObject());
  };
  collect(root);
  // A hook may free objects of this subtree, so both passes check each reference before using it.
  std::vector<Ref<SceneObject>> refs(all.begin(), all.end());
  // Marked before any hook runs: lookups made by hooks skip the whole subtree, and a
  // destroyImmediate on one of its objects returns at once.
  for (SceneObject* o : all) o->destroyed_ = true;
  noteLookupChange();
  for (auto& r : refs) {
    SceneObject* o = r.get();
    if (!o) continue;
    // Walked by index with the size read again each time, since a hook may add or remove
    // components.
    for (size_t i = 0; i < o->components_.size(); ++i) {
      Component* c = o->components_[i].get();
      engine_->routines().stopAll(*c);
      if (c->enableHookRan_) {
        // Cleared before the call, so a destroy made from within onDisable does not run it a
        // second time.
        c->enableHookRan_ = false;
        engine_->invoke(
            *c, "onDisable", [&] { c->onDisable(); }, true);
      }
    }
  }
  for (auto& r : refs) {
    SceneObject* o = r.get();
    if (!o) continue;
    for (size_t i = 0; i < o->components_.size(); ++i) {
      Component* c = o->components_[i].get();
      if (c->destroyed_) continue;
      c->destroyed_ = true;
      noteLookupChange();
      engine_->invoke(
          *c, "onDestroy", [&] { c->onDestroy(); }, true);
      // Stopped again in case the hooks started new routines.
      engine_->routines().stopAll(*c);
    }
  }
}

void Scene::destroyImmediate(SceneObject* o) {
  if (!o || o->destroyed_) return;
  Ref<SceneObject> keep(o);
  destroyTree(*o);
  // The hooks may already have freed the object; then nothing is left to do.
  if (keep) freeTree(keep.get());
}

void Scene::destroyImmediate(Component* c) {
  if (!c || c->destroyed_) return;
  Ref<Component> keep(c);
  engine_->routines().stopAll(*c);
  if (c->enableHookRan_) {
    c->enableHookRan_ = false;
    engine_->invoke(
        *c, "onDisable", [&] { c->onDisable(); }, true);
  }
  c->destroyed_ = true;
  noteLookupChange();
  engine_->invoke(
      *c, "onDestroy", [&] { c->onDestroy(); }, true);
  engine_->routines().stopAll(*c);
  if (!keep) return;
  SceneObject* owner = c->owner_;
  unregisterComponent(c);
  // During an iteration the component stays in the lists, marked destroyed, until a later
  // compaction.
  if (iterating_ == 0) compact();
  c->releaseId();
  auto& v = owner->components_;
  for (auto it = v.begin(); it != v.end(); ++it)
    if (it->get() == c) {
      // Moved, not deleted, because one of its own methods may still be on the stack.
      graveyardComponents_.push_back(std::move(*it));
      v.erase(it);
      ++componentGeneration_;
      break;
    }
}

// Frees a subtree without running hooks; destroyTree must come first where they are wanted. Memory
// stays valid until the graveyard is emptied.
void Scene::freeTree(SceneObject* root) {
  std::vector<SceneObject*> all;
  std::function<void(SceneObject&)> collect = [&](SceneObject& o) {
    all.push_back(&o);
    for (Transform* c : o.transform_.children()) collect(c->sceneObject());
  };
  collect(*root);
  // Only the root is detached; the links inside the subtree go away with it.
  root->transform_.detach();
  noteLookupChange();
  for (SceneObject* o : all) {
    o->destroyed_ = true;
    for (auto& c : o->components_) {
      c->destroyed_ = true;
      engine_->routines().stopAll(*c);
      unregisterComponent(c.get());
      c->releaseId();
    }
    o->releaseId();
  }
  if (flushing_)
    freedInFlush_.insert(freedInFlush_.end(), all.begin(), all.end());
  else
    dropFreedObjects(all);
  if (iterating_ == 0) compact();
}

void Scene::dropFreedObjects(const std::vector<SceneObject*>& freed) {
  if (freed.empty()) return;
  std::unordered_set<SceneObject*> doomed(freed.begin(), freed.end());
  // Memory goes at the end of the frame: a hook of a freed object may still
  // be on the stack.
  auto mid = std::stable_partition(objects_.begin(), objects_.end(),
                                   [&](auto& p) { return !doomed.count(p.get()); });
  for (auto it = mid; it != objects_.end(); ++it) graveyard_.push_back(std::move(*it));
  objects_.erase(mid, objects_.end());
}

void Scene::flushDestroyed() {
  // The lists are compacted and the freed objects leave objects_ once, after
  // the whole queue: each destroy on its own would go over all of them (what
  // every lookup skips in the meantime is marked destroyed).
  struct Batch {
    Scene& scene;
    const bool outer;
    // A flush called from a hook of a running flush is not outer: it leaves the flag and the
    // collected objects to the outer one.
    explicit Batch(Scene& s) : scene(s), outer(!s.flushing_) {
      scene.flushing_ = true;
      ++scene.iterating_;
    }
    ~Batch() {
      // Plain decrement, as the compaction follows after the block.
      --scene.iterating_;
      if (!outer) return;
      scene.flushing_ = false;
      std::vector<SceneObject*> freed;
      freed.swap(scene.freedInFlush_);
      scene.dropFreedObjects(freed);
    }
  };
  {
    Batch batch(*this);
    // Destroys queued during the flush (from onDestroy) are flushed too.
    for (int round = 0; round < 16 && !destroyQueue_.empty(); ++round) {
      // The queue is swapped out because hooks may add to it. What they queue is handled in the
      // next round; after 16 rounds the rest waits for the next flush.
      std::vector<ObjectId> q;
      q.swap(destroyQueue_);
      for (ObjectId id : q) {
        Object* obj = Object::resolve(id);
        if (!obj) continue;  // already gone
        if (auto* so = dynamic_cast<SceneObject*>(obj))
          destroyImmediate(so);
        else if (auto* c = dynamic_cast<Component*>(obj))
          destroyImmediate(c);
      }
    }
  }
  // Not reached by a nested flush or one inside an iteration, whose callers may still use the
  // pointers. Compacting comes first, since the lists point into the graveyards.
  if (iterating_ == 0) {
    if (needsCompact_) compact();
    graveyard_.clear();
    graveyardComponents_.clear();
  }
}

void Scene::applicationQuit() {
  beginIteration();
  // Components added by a hook lie past n and are not called. The iteration guard keeps the
  // indices stable meanwhile.
  size_t n = components_.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = components_[i];
    if (!c || !c->isActiveAndEnabled()) continue;
    engine_->invoke(*c, "onApplicationQuit", [&] { c->onApplicationQuit(); });
  }
  endIteration();
}

void Scene::clear() {
  beginIteration();  // one compaction at the end, not one per root
  // Hooks may create new roots, so the sweep repeats until none is left, at most 8 times.
  for (int round = 0; round < 8; ++round) {
    auto rs = roots();
    if (rs.empty()) break;
    for (SceneObject* r : rs) destroyImmediate(r);
  }
  // Not endIteration: the lists are emptied below, so compacting them would be wasted work.
  --iterating_;
  destroyQueue_.clear();
  graveyard_.clear();
  graveyardComponents_.clear();
  // Roots still left after the last round are freed here without their hooks.
  objects_.clear();
  components_.clear();
  for (auto& l : hookLists_) l.clear();
  typeCache_.clear();
  pendingStart_.clear();
}

}  // namespace gb
