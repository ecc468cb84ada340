/*
 * Implements the scene tree: poses passed down through parents, active state passed down to
 * components, and named messages passed along or up. Local position, rotation and scale are the
 * stored truth; the world matrix is a cache that a change marks dirty down the subtree and a later
 * read rebuilds from the parent's. Activation works the same way downward, but at once: each
 * object combines its own flag with its parent's result and runs the enable or disable hooks
 * before its children are visited. Hooks can change the tree or the component list while these
 * walks run, so state is written before a hook is called and checked again after it.
 */
#include "platform/core/scene_object.h"

#include <algorithm>
#include <stdexcept>

#include "platform/core/engine.h"
#include "platform/core/registry.h"
#include "platform/core/scene.h"

namespace gb {

// ---------------------------------------------------------------------------
// Transform
// ---------------------------------------------------------------------------
Transform* Transform::child(int index) const {
  if (index < 0 || index >= childCount())
    throw std::out_of_range("Transform child out of bounds: " + std::to_string(index) + " of " +
                            std::to_string(childCount()) + " in " + owner_->path());
  return children_[static_cast<size_t>(index)];
}

// Children already marked destroyed may still be in the list and are passed over. With duplicate
// names the first in sibling order wins.
Transform* Transform::find(const std::string& name) const {
  for (Transform* c : children_)
    if (!c->owner_->destroyed() && c->owner_->name() == name) return c;
  return nullptr;
}

int Transform::siblingIndex() const {
  // A root has no parent list to search, so its place among the scene's roots is used, or 0 if it
  // is not listed there.
  if (!parent_) {
    auto roots = owner_->scene().roots();
    for (size_t i = 0; i < roots.size(); ++i)
      if (roots[i] == owner_) return static_cast<int>(i);
    return 0;
  }
  auto& s = parent_->children_;
  return static_cast<int>(std::find(s.begin(), s.end(), this) - s.begin());
}

void Transform::setSiblingIndex(int index) {
  if (!parent_) return;
  auto& s = parent_->children_;
  s.erase(std::find(s.begin(), s.end(), this));
  // The clamp comes after the removal, so the index counts the remaining siblings: with three
  // children, index 5 is clamped to 2 and this one ends up last.
  index = std::clamp(index, 0, static_cast<int>(s.size()));
  s.insert(s.begin() + index, this);
  noteLookupChange();
}

// A transform counts as a child of itself here, which is how setParent also refuses to make a
// transform its own parent.
bool Transform::isChildOf(const Transform& ancestor) const {
  for (const Transform* t = this; t; t = t->parent_)
    if (t == &ancestor) return true;
  return false;
}

Transform& Transform::root() {
  Transform* t = this;
  while (t->parent_) t = t->parent_;
  return *t;
}

void Transform::detach() {
  if (!parent_) return;
  // A transform is among its parent's children once: one search and one
  // shift (a bar's markers go first to last, each from the front).
  auto& s = parent_->children_;
  auto it = std::find(s.begin(), s.end(), this);
  if (it != s.end()) s.erase(it);
  parent_ = nullptr;
  touch();
  noteLookupChange();
}

void Transform::setParent(Transform* parent, bool worldPositionStays) {
  if (parent == parent_) return;
  if (parent && parent->isChildOf(*this)) return;  // would make a cycle
  // The world pose has to be read before detach, while the old parent chain still defines it.
  Vec3 wp = position();
  Quat wr = rotation();
  Vec3 ws = lossyScale();
  detach();
  parent_ = parent;
  if (parent) parent->children_.push_back(this);
  noteLookupChange();
  if (worldPositionStays) {
    setPosition(wp);
    setRotation(wr);
    Vec3 ps = parent ? parent->lossyScale() : Vec3(1.0f);
    // Divides out the new parent's scale per axis: world scale 6 under a parent scale of 2 gives
    // local 3. An axis where the parent's scale is 0 takes the world value instead of dividing by
    // zero.
    localScale_ = Vec3(ps.x != 0 ? ws.x / ps.x : ws.x, ps.y != 0 ? ws.y / ps.y : ws.y,
                       ps.z != 0 ? ws.z / ps.z : ws.z);
  }
  // Needed even after the setters above: the scale was written directly, and a former root that
  // keeps its local pose has not been marked dirty yet.
  touch();
  bool parentActive = !parent || parent->owner_->activeInHierarchy();
  owner_->updateActiveInHierarchy(parentActive, true);
}

Mat4 Transform::localMatrix() const {
  Mat4 m = glm::mat4_cast(localRotation_);
  // Scaling the rotation's columns equals multiplying by a scale matrix on the right, so a point
  // is scaled, then rotated, then moved.
  m[0] *= localScale_.x;
  m[1] *= localScale_.y;
  m[2] *= localScale_.z;
  m[3] = Vec4(localPosition_, 1.0f);
  return m;
}

void Transform::markSubtreeDirty() {
  worldDirty_ = true;
  for (Transform* c : children_)
    if (!c->worldDirty_) c->markSubtreeDirty();
}

void Transform::updateWorld() const {
  static uint64_t g_stamp = 0;
  // The parent is made current first. A clean transform under a dirty parent would break the rule
  // touch() relies on, and later changes above would not reach it.
  if (parent_ && parent_->worldDirty_) parent_->updateWorld();
  world_ = parent_ ? parent_->world_ * localMatrix() : localMatrix();
  // The counter is shared by all transforms, so a stamp also differs between two transforms, not
  // just between two rebuilds of one.
  worldStamp_ = ++g_stamp;
  worldDirty_ = false;
}

Vec3 Transform::position() const {
  if (!parent_) return localPosition_;
  return Vec3(parent_->localToWorld() * Vec4(localPosition_, 1.0f));
}

Quat Transform::rotation() const {
  Quat q = localRotation_;
  // Each ancestor multiplies from the left, giving root * ... * parent * local.
  for (const Transform* p = parent_; p; p = p->parent_) q = p->localRotation_ * q;
  return q;
}

Vec3 Transform::lossyScale() const {
  Vec3 s = localScale_;
  for (const Transform* p = parent_; p; p = p->parent_) s *= p->localScale_;
  return s;
}

void Transform::setPosition(const Vec3& p) {
  if (!parent_) {
    localPosition_ = p;
    touch();
    return;
  }
  localPosition_ = Vec3(parent_->worldToLocal() * Vec4(p, 1.0f));
  touch();
}

void Transform::setRotation(const Quat& q) {
  // World rotation is parent * local, so the parent's inverse on the left leaves the local part.
  localRotation_ =
      parent_ ? glm::normalize(glm::inverse(parent_->rotation()) * q) : glm::normalize(q);
  touch();
}

Vec3 Transform::transformPoint(const Vec3& p) const {
  return Vec3(localToWorld() * Vec4(p, 1.0f));
}
Vec3 Transform::inverseTransformPoint(const Vec3& p) const {
  return Vec3(worldToLocal() * Vec4(p, 1.0f));
}

// ---------------------------------------------------------------------------
// SceneObject
// ---------------------------------------------------------------------------
SceneObject::SceneObject(Scene& scene, std::string name) : scene_(&scene), name_(std::move(name)) {}

SceneObject::~SceneObject() = default;

Engine& SceneObject::engine() const {
  return scene_->engine();
}

std::string SceneObject::path() const {
  std::string p = name_;
  for (const Transform* t = transform_.parent(); t; t = t->parent())
    p = t->sceneObject().name() + "/" + p;
  return p;
}

Component* SceneObject::attach(std::unique_ptr<Component> c, bool runHooks) {
  if (destroyed_) throw MissingObjectError("addComponent on destroyed object " + path());
  Component* raw = c.get();
  raw->owner_ = this;
  raw->ownerActive_ = activeInHierarchy_;
  components_.push_back(std::move(c));
  scene_->registerComponent(raw);
  if (runHooks) {
    Engine& e = engine();
    e.invokeSetup(*raw, "onCreate", [&] { raw->onCreate(); });
    // onCreate may have destroyed, disabled or deactivated this component, or toggled it so that
    // onEnable already ran; each case is ruled out here. The flag is set before the hook so that a
    // nested change cannot run onEnable twice.
    if (!raw->destroyed() && raw->isActiveAndEnabled() && !raw->enableHookRan_) {
      raw->enableHookRan_ = true;
      e.invoke(*raw, "onEnable", [&] { raw->onEnable(); });
    }
  }
  return raw;
}

Component* SceneObject::addComponent(const std::string& typeName) {
  const ComponentType* t = ComponentRegistry::instance().find(typeName);
  if (!t) return nullptr;
  return attach(t->create(), true);
}

void SceneObject::setActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  Transform* p = transform_.parent();
  // Under an inactive parent only activeSelf_ changes; the hooks wait until the parent becomes
  // active.
  bool parentActive = !p || p->sceneObject().activeInHierarchy();
  updateActiveInHierarchy(parentActive, true);
}

void SceneObject::updateActiveInHierarchy(bool parentActive, bool runHooks) {
  bool now = parentActive && activeSelf_;
  // Descendants depend on this object only through this result, so an unchanged result ends the
  // walk here.
  if (now == activeInHierarchy_) return;
  activeInHierarchy_ = now;
  noteLookupChange();
  for (auto& c : components_) c->ownerActive_ = now;
  if (runHooks && !destroyed_) {
    Engine& e = engine();
    // Goes by index and rereads the size because a hook may add components, which can reallocate
    // the vector.
    for (size_t i = 0; i < components_.size(); ++i) {
      Component* c = components_[i].get();
      if (c->destroyed() || !c->enabled() || c->failed()) continue;
      if (now && !c->enableHookRan_) {
        c->enableHookRan_ = true;
        e.invoke(*c, "onEnable", [&] { c->onEnable(); });
      } else if (!now) {
        // Routines stop before onDisable, and also for a component whose onEnable never ran.
        e.routines().stopAll(*c);
        if (c->enableHookRan_) {
          c->enableHookRan_ = false;
          e.invoke(
              *c, "onDisable", [&] { c->onDisable(); }, true);
        }
      }
    }
  }
  // Copy: a hook above may have re-parented a child.
  auto kids = transform_.children();
  for (Transform* ch : kids) ch->sceneObject().updateActiveInHierarchy(now, runHooks);
}

bool SceneObject::sendMessage(const std::string& message, const Value& arg) {
  bool handled = false;
  Engine& e = engine();
  for (size_t i = 0; i < components_.size(); ++i) {
    Component* c = components_[i].get();
    if (!c->isActiveAndEnabled()) continue;
    // onMessage stands left of the || so that it is called even when an earlier component has
    // handled the message.
    e.invoke(*c, message.c_str(), [&] { handled = c->onMessage(message, arg) || handled; });
  }
  return handled;
}

bool SceneObject::sendMessageUpwards(const std::string& message, const Value& arg) {
  bool handled = false;
  Ref<SceneObject> self(this);
  for (Transform* t = &transform_; t; t = t->parent()) {
    Ref<SceneObject> cur(&t->sceneObject());
    handled = cur->sendMessage(message, arg) || handled;
    if (!cur) break;  // destroyed by a handler
  }
  return handled;
}

// ---------------------------------------------------------------------------
// Component
// ---------------------------------------------------------------------------
Component::~Component() = default;

void Component::setEnabled(bool e) {
  if (enabled_ == e) return;
  enabled_ = e;
  noteLookupChange();
  // On an inactive object only the flag is kept; updateActiveInHierarchy reads it and runs
  // onEnable once the object becomes active.
  if (!owner_ || destroyed_ || failed_ || !owner_->activeInHierarchy()) return;
  Engine& eng = engine();
  if (e && !enableHookRan_) {
    enableHookRan_ = true;
    eng.invoke(*this, "onEnable", [&] { onEnable(); });
  } else if (!e && enableHookRan_) {
    enableHookRan_ = false;
    eng.invoke(
        *this, "onDisable", [&] { onDisable(); }, true);
  }
}

std::string Component::typeName() const {
  if (const ComponentType* t = ComponentRegistry::instance().find(typeid(*this))) return t->name;
  return demangle(typeid(*this).name());
}

std::string Component::describe() const {
  return (owner_ ? owner_->path() : std::string("<detached>")) + " (" + typeName() + ")";
}

void Component::startRoutine(Routine routine) {
  engine().routines().start(*this, std::move(routine));
}

void Component::stopAllRoutines() {
  // A component without an owner has no engine to reach, so this does nothing; startRoutine needs
  // an attached component.
  if (owner_) engine().routines().stopAll(*this);
}

}  // namespace gb
