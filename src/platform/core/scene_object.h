#pragma once
// Scene objects, their transforms and their components.
//
// [SECTION] Transform    parent, ordered children, local and world pose
// [SECTION] SceneObject  name, tag, layer, active flag, components
// [SECTION] Component    every hook the engine calls
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/value.h"

namespace gb {

class Scene;
class Engine;
class SceneObject;
class Component;
class Collider;
struct Collision;
class Routine;

namespace detail {
inline uint64_t g_lookupStamp = 1;
}  // namespace detail
// Changes whenever what a lookup by name, tag, path, activity or component
// finds may change: objects made, destroyed, renamed, retagged, re-parented
// or reordered; objects (de)activated; components added, removed, enabled,
// disabled or failed. A cache of such a lookup holds while it stays the same.
inline uint64_t lookupStamp() { return detail::g_lookupStamp; }
inline void noteLookupChange() { ++detail::g_lookupStamp; }

// ---------------------------------------------------------------------------
// [SECTION] Transform
// ---------------------------------------------------------------------------
class Transform {
 public:
  friend class TemplateBuilder;
  explicit Transform(SceneObject& owner) : owner_(&owner) {}

  SceneObject& sceneObject() const { return *owner_; }
  Transform* parent() const { return parent_; }
  // Re-parents this transform as the last child of `parent` (nullptr: a root).
  // With worldPositionStays the world pose is kept, else the local one.
  void setParent(Transform* parent, bool worldPositionStays = true);
  int childCount() const { return static_cast<int>(children_.size()); }
  Transform* child(int index) const;  // throws std::out_of_range
  const std::vector<Transform*>& children() const { return children_; }
  // Direct child by exact name, or nullptr.
  Transform* find(const std::string& name) const;
  int siblingIndex() const;
  void setSiblingIndex(int index);
  bool isChildOf(const Transform& ancestor) const;
  Transform& root();

  const Vec3& localPosition() const { return localPosition_; }
  const Quat& localRotation() const { return localRotation_; }
  const Vec3& localScale() const { return localScale_; }
  // Writing the value already held (bit for bit) changes nothing: the world
  // matrices below stay cached.
  void setLocalPosition(const Vec3& p) {
    if (sameBits(localPosition_, p)) return;
    localPosition_ = p;
    touch();
  }
  void setLocalRotation(const Quat& q) {
    Quat n = glm::normalize(q);
    if (sameBits(localRotation_, n)) return;
    localRotation_ = n;
    touch();
  }
  void setLocalScale(const Vec3& s) {
    if (sameBits(localScale_, s)) return;
    localScale_ = s;
    touch();
  }
  Vec3 localEulerAngles() const { return eulerFromQuat(localRotation_); }
  void setLocalEulerAngles(const Vec3& e) { setLocalRotation(quatFromEuler(e)); }

  Vec3 position() const;
  Quat rotation() const;
  // World scale, ignoring any rotation of the parents (as lossy scale).
  Vec3 lossyScale() const;
  void setPosition(const Vec3& p);
  void setRotation(const Quat& q);
  Vec3 eulerAngles() const { return eulerFromQuat(rotation()); }
  void setEulerAngles(const Vec3& e) { setRotation(quatFromEuler(e)); }
  void setPositionAndRotation(const Vec3& p, const Quat& q) {
    setPosition(p);
    setRotation(q);
  }

  Vec3 forward() const { return rotation() * Vec3(0, 0, 1); }
  Vec3 up() const { return rotation() * Vec3(0, 1, 0); }
  Vec3 right() const { return rotation() * Vec3(1, 0, 0); }

  Mat4 localMatrix() const;
  Mat4 localToWorld() const {
    if (worldDirty_) updateWorld();
    return world_;
  }
  // Changes whenever the world matrix may have changed (brought up to date
  // first): a reader that keeps something derived from this pose compares it.
  uint64_t worldStamp() const {
    if (worldDirty_) updateWorld();
    return worldStamp_;
  }
  Mat4 worldToLocal() const { return glm::inverse(localToWorld()); }
  Vec3 transformPoint(const Vec3& p) const;
  Vec3 inverseTransformPoint(const Vec3& p) const;
  Vec3 transformDirection(const Vec3& d) const { return rotation() * d; }
  Vec3 inverseTransformDirection(const Vec3& d) const {
    return glm::inverse(rotation()) * d;
  }
  void translate(const Vec3& d) { setPosition(position() + d); }
  void rotate(const Vec3& eulerDegrees) {
    setLocalRotation(localRotation_ * quatFromEuler(eulerDegrees));
  }

 private:
  friend class Scene;
  friend class SceneObject;
  void detach();
  template <class V>
  static bool sameBits(const V& a, const V& b) {
    return std::memcmp(&a, &b, sizeof(V)) == 0;
  }
  // Marks the local pose (or the parent) changed: this world matrix and
  // every one below it are rebuilt on use. A dirty transform's descendants
  // are all dirty, so the walk stops at the first dirty one.
  void touch() {
    if (!worldDirty_) markSubtreeDirty();
  }
  void markSubtreeDirty();
  void updateWorld() const;
  SceneObject* owner_;
  Transform* parent_ = nullptr;
  mutable bool worldDirty_ = true;
  mutable uint64_t worldStamp_ = 0;  // a new number at each rebuild
  mutable Mat4 world_{1.0f};
  std::vector<Transform*> children_;
  Vec3 localPosition_{0.0f};
  Quat localRotation_{1, 0, 0, 0};
  Vec3 localScale_{1.0f};
};

// ---------------------------------------------------------------------------
// [SECTION] SceneObject
// ---------------------------------------------------------------------------
class SceneObject final : public Object {
 public:
  ~SceneObject() override;

  const std::string& name() const { return name_; }
  void setName(std::string n) {
    name_ = std::move(n);
    noteLookupChange();
  }
  const std::string& tag() const { return tag_; }
  void setTag(std::string t) {
    tag_ = std::move(t);
    noteLookupChange();
  }
  bool compareTag(const std::string& t) const { return tag_ == t; }
  int layer() const { return layer_; }
  void setLayer(int l) { layer_ = l; }

  Transform& transform() { return transform_; }
  const Transform& transform() const { return transform_; }
  Scene& scene() const { return *scene_; }
  Engine& engine() const;

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  // Runs onEnable/onDisable on the components whose effective state changes.
  void setActive(bool active);

  // Kept when a scene is loaded over the current one.
  bool keepAcrossLoads() const { return keepAcrossLoads_; }
  // Never written into saved scenes and never released as unreferenced.
  bool dontSave() const { return dontSave_; }
  void setDontSave(bool v) { dontSave_ = v; }

  // Adds a component; its onCreate (and onEnable when active) runs at once.
  template <class T, class... Args>
  T* addComponent(Args&&... args);
  // Adds a component by registered type name; nullptr when unknown.
  Component* addComponent(const std::string& typeName);

  template <class T>
  T* getComponent() const;
  template <class T>
  std::vector<T*> getComponents() const;
  // This object's or a descendant's, depth first.
  template <class T>
  T* getComponentInChildren(bool includeInactive = false) const;
  template <class T>
  std::vector<T*> getComponentsInChildren(bool includeInactive = false) const;
  template <class T>
  T* getComponentInParent() const;
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  // Calls onMessage(name, arg) on every component of this object and then of
  // each ancestor. Returns true when some component handled it.
  bool sendMessageUpwards(const std::string& message, const Value& arg = {});
  bool sendMessage(const std::string& message, const Value& arg = {});

  // "Root/Child/Grandchild": used in every log line about this object.
  std::string path() const;
  std::string describe() const override { return path(); }
  // The content file this object was read from (copied with it), or nullptr
  // for one made in code.
  const std::string* sourceFile() const { return sourceFile_; }

  bool destroyed() const { return destroyed_; }

 private:
  friend class Scene;
  friend class Transform;
  friend class Component;
  friend class TemplateBuilder;
  SceneObject(Scene& scene, std::string name);
  Component* attach(std::unique_ptr<Component> c, bool runHooks);
  void updateActiveInHierarchy(bool parentActive, bool runHooks);

  Scene* scene_;
  std::string name_;
  const std::string* sourceFile_ = nullptr;  // interned: lives as long as the process
  std::string tag_ = "Untagged";
  int layer_ = 0;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  bool keepAcrossLoads_ = false;
  bool dontSave_ = false;
  bool destroyed_ = false;  // destroy has begun; hooks no longer run
  bool destroyQueued_ = false;
  Transform transform_{*this};
  std::vector<std::unique_ptr<Component>> components_;
};

// ---------------------------------------------------------------------------
// [SECTION] Component
// ---------------------------------------------------------------------------
class Component : public Object {
 public:
  Component() = default;
  ~Component() override;

  SceneObject& sceneObject() const { return *owner_; }
  Transform& transform() const { return owner_->transform(); }
  Scene& scene() const { return owner_->scene(); }
  Engine& engine() const { return owner_->engine(); }
  const std::string& name() const { return owner_->name(); }
  bool attached() const { return owner_ != nullptr; }

  bool enabled() const { return enabled_; }
  void setEnabled(bool e);
  bool isActiveAndEnabled() const { return enabled_ && ownerActive_ && !destroyed_ && !failed_; }
  bool started() const { return started_; }
  bool destroyed() const { return destroyed_; }
  // Its onCreate or onStart threw: it is half set up, so it gets no hook from
  // then on but its teardown (onDisable if onEnable ran, onDestroy), whatever
  // its enabled flag says. The failure was logged once.
  bool failed() const { return failed_; }

  // The registered type name, or the demangled C++ name.
  std::string typeName() const;
  std::string describe() const override;
  // The content file this component was read from (copied with it), or
  // nullptr for one added in code: a failure it logs can name the file.
  const std::string* sourceFile() const { return sourceFile_; }

  // Starts a routine hosted by this component. Its body runs at once up to
  // its first wait. Dropped when this component is destroyed or its object
  // is deactivated.
  void startRoutine(Routine routine);
  void stopAllRoutines();

  // Hooks. Every call goes through Engine::invoke (active/enabled checks and
  // error isolation); components never call each other's hooks directly.
  // The three per-frame hooks' base versions mark themselves as not
  // overridden, so the frame loop stops calling them: an override must not
  // call the base version.
  virtual void onCreate() {}
  virtual void onStart() {}
  virtual void onEnable() {}
  virtual void onDisable() {}
  virtual void onFixedUpdate() { frameHooks_ &= ~kFixedHook; }
  virtual void onUpdate() { frameHooks_ &= ~kUpdateHook; }
  virtual void onLateUpdate() { frameHooks_ &= ~kLateHook; }
  virtual void onCollisionEnter(const Collision&) {}
  virtual void onCollisionStay(const Collision&) {}
  virtual void onCollisionExit(const Collision&) {}
  virtual void onTriggerEnter(Collider&) {}
  virtual void onTriggerStay(Collider&) {}
  virtual void onTriggerExit(Collider&) {}
  virtual void onBecameVisible() {}
  virtual void onBecameInvisible() {}
  virtual void onParticleSystemStopped() {}
  virtual void onApplicationQuit() {}
  virtual void onDestroy() {}
  // A named message (animation events, sendMessageUpwards). Return true when
  // handled.
  virtual bool onMessage(const std::string& /*name*/, const Value& /*arg*/) { return false; }

 private:
  friend class SceneObject;
  friend class Scene;
  friend class TemplateBuilder;
  friend class Engine;
  static constexpr uint8_t kFixedHook = 1, kUpdateHook = 2, kLateHook = 4;
  SceneObject* owner_ = nullptr;
  const std::string* sourceFile_ = nullptr;  // interned: lives as long as the process
  uint8_t frameHooks_ = kFixedHook | kUpdateHook | kLateHook;
  bool enabled_ = true;
  bool ownerActive_ = false;  // the owner's activeInHierarchy, kept here for the frame loop
  bool started_ = false;
  bool destroyed_ = false;
  bool failed_ = false;
  bool enableHookRan_ = false;  // onEnable ran and onDisable has not yet
  bool destroyQueued_ = false;
};

// ---------------------------------------------------------------------------
// Templates
// ---------------------------------------------------------------------------
namespace detail {
struct CastSlot {
  const std::type_info* type;
  std::ptrdiff_t offset;
};
inline constexpr std::ptrdiff_t kNoCast = PTRDIFF_MIN;
inline constexpr size_t kCastSlots = 128;  // a power of two
}  // namespace detail

// dynamic_cast<T*>(c), remembered per dynamic class. dynamic_cast walks the
// class graph comparing type names on every call, and lookups by type run
// many times a frame over the same few classes. Every component class has
// exactly one Component base, so where its T part sits relative to that base
// is fixed per class: each class is cast once (per thread and T) and the
// offset reused. c must not be null.
template <class T>
T* componentCast(Component* c) {
  // Zero-initialised plain data: no guard on each use.
  thread_local detail::CastSlot slots[detail::kCastSlots];
  thread_local size_t used = 0;
  const std::type_info* type = &typeid(*c);
  size_t i = (reinterpret_cast<uintptr_t>(type) >> 4) & (detail::kCastSlots - 1);
  for (;; i = (i + 1) & (detail::kCastSlots - 1)) {
    const detail::CastSlot& s = slots[i];
    if (s.type == type)
      return s.offset == detail::kNoCast
                 ? nullptr
                 : reinterpret_cast<T*>(reinterpret_cast<char*>(c) + s.offset);
    if (!s.type) break;
  }
  T* t = dynamic_cast<T*>(c);
  // A quarter stays empty so that every probe ends; classes beyond that are
  // cast each time.
  if (used < detail::kCastSlots * 3 / 4) {
    slots[i] = {type,
                t ? reinterpret_cast<char*>(t) - reinterpret_cast<char*>(c) : detail::kNoCast};
    ++used;
  }
  return t;
}

template <class T, class... Args>
T* SceneObject::addComponent(Args&&... args) {
  static_assert(std::is_base_of_v<Component, T>);
  auto c = std::make_unique<T>(std::forward<Args>(args)...);
  T* raw = c.get();
  attach(std::move(c), true);
  return raw;
}

template <class T>
T* SceneObject::getComponent() const {
  for (auto& c : components_)
    if (!c->destroyed())
      if (auto* t = componentCast<T>(c.get())) return t;
  return nullptr;
}

template <class T>
std::vector<T*> SceneObject::getComponents() const {
  std::vector<T*> out;
  for (auto& c : components_)
    if (!c->destroyed())
      if (auto* t = componentCast<T>(c.get())) out.push_back(t);
  return out;
}

template <class T>
T* SceneObject::getComponentInChildren(bool includeInactive) const {
  if (!includeInactive && !activeInHierarchy_) return nullptr;
  if (T* t = getComponent<T>()) return t;
  for (Transform* ch : transform_.children())
    if (T* t = ch->sceneObject().getComponentInChildren<T>(includeInactive)) return t;
  return nullptr;
}

template <class T>
std::vector<T*> SceneObject::getComponentsInChildren(bool includeInactive) const {
  std::vector<T*> out;
  if (!includeInactive && !activeInHierarchy_) return out;
  for (T* t : getComponents<T>()) out.push_back(t);
  for (Transform* ch : transform_.children()) {
    auto sub = ch->sceneObject().getComponentsInChildren<T>(includeInactive);
    out.insert(out.end(), sub.begin(), sub.end());
  }
  return out;
}

template <class T>
T* SceneObject::getComponentInParent() const {
  for (const Transform* t = &transform_; t; t = t->parent())
    if (T* c = t->sceneObject().getComponent<T>()) return c;
  return nullptr;
}

}  // namespace gb
