/*
 * Turns JSON nodes into scene objects with their components, or copies an existing tree, and holds
 * back every hook until runCreateHooks is called. A build walks the nodes depth first and queues
 * each reference it meets; the queue is worked off once all objects exist, since a path may name
 * an object built later. A clone likewise makes all objects and components first and copies the
 * fields after. On the way, built_ collects what rollback has to free if something throws, and
 * createdComponents_ collects what runCreateHooks visits. The caller runs the hooks as a separate
 * step, after a build or clone has returned.
 */
#include "platform/core/template_builder.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

#include "platform/core/engine.h"
#include "platform/core/template.h"

namespace gb {

namespace {
// One copy of each content file's name for the whole process: every
// component built from a file points at it, and it outlives any template
// cache entry.
const std::string* internName(const std::string& file) {
  // The set is shared by all builders in the process, so the lock covers each insert.
  static std::mutex m;
  static std::unordered_set<std::string> names;
  std::lock_guard<std::mutex> lock(m);
  // Inserting a name already present yields the existing element. Elements of an unordered_set
  // keep their address when it rehashes, and none is erased here, so the pointer stays valid.
  return &*names.insert(file).first;
}
}  // namespace

const std::string* TemplateBuilder::internFileName(const std::string& file) {
  // Nodes of one file mostly come one after another, so comparing with the last name spares the
  // lock and the lookup. The text is compared, not the address, because `file` may be a different
  // string with the same content.
  if (!lastFile_ || *lastFile_ != file) lastFile_ = internName(file);
  return lastFile_;
}

// Builds one tree and resolves its references before returning. On any exception the objects made
// so far are freed and the same exception goes on to the caller.
SceneObject& TemplateBuilder::buildRoot(const Json& node, const std::string& file,
                                        Transform* parent) {
  try {
    SceneObject& o = buildNode(node, file, parent, "", 0, nullptr);
    resolveRefs();
    return o;
  } catch (...) {
    rollback();
    throw;
  }
}

std::vector<SceneObject*> TemplateBuilder::buildScene(const Json& roots, const std::string& file) {
  try {
    if (!roots.is_array()) throw ContentError(file + ": \"objects\" must be an array");
    std::vector<SceneObject*> out;
    // Must be set before the first node is built: buildNode reads it to give references a null
    // root, which resolvePath takes as "start from a scene root's name".
    sceneScope_ = true;
    for (const Json& n : roots) out.push_back(&buildNode(n, file, nullptr, "", 0, nullptr));
    // resolvePath searches sceneRoots_, so the list has to be filled before the references are
    // resolved. It is complete by then, so one root may refer to another that comes later in the
    // file.
    sceneRoots_ = out;
    resolveRefs();
    return out;
  } catch (...) {
    rollback();
    throw;
  }
}

SceneObject& TemplateBuilder::cloneRoot(const SceneObject& original, Transform* parent) {
  try {
    SceneObject& o = cloneNode(original, parent);
    // The second pass: remap_ now knows the copy of every cloned object and component, so a field
    // that refers to something later in the tree can be pointed at its copy. The type lookup needs
    // no null check, as cloneNode has already thrown for an unregistered type.
    for (auto& [src, dst] : clonedComponents_) {
      const ComponentType* t = ComponentRegistry::instance().find(typeid(*src));
      for (const FieldInfo& fi : t->fields()) fi.copy(*dst, *src, remap_);
    }
    return o;
  } catch (...) {
    rollback();
    throw;
  }
}

// Runs onCreate on all components first and onEnable in a second loop, so an onEnable can count on
// its neighbours' onCreate having run. Components on inactive objects get onCreate but no onEnable
// here. Ids are resolved afresh at each step because an earlier hook may have destroyed the
// component.
void TemplateBuilder::runCreateHooks() {
  for (ObjectId id : createdComponents_) {
    auto* c = static_cast<Component*>(Object::resolve(id));
    if (!c || c->destroyed()) continue;
    engine_.invokeSetup(*c, "onCreate", [&] { c->onCreate(); });
  }
  for (ObjectId id : createdComponents_) {
    auto* c = static_cast<Component*>(Object::resolve(id));
    if (!c || c->destroyed() || !c->isActiveAndEnabled() || c->enableHookRan_) continue;
    // Set before the call, so that the flag already stands if the hook itself changes the active
    // state. A component whose flag was set earlier, say through another's onCreate, is skipped
    // above.
    c->enableHookRan_ = true;
    engine_.invoke(*c, "onEnable", [&] { c->onEnable(); });
  }
}

void TemplateBuilder::checkKeys(const Json& node, const std::string& file,
                                const std::string& path) {
  // An unlisted key is an error, so a misspelt "postion" is reported and not silently dropped.
  // "comment" is accepted but nothing reads it.
  static const std::unordered_set<std::string> known = {
      "name",  "tag",        "layer",    "active",   "position", "rotation",
      "scale", "components", "children", "template", "comment"};
  for (auto it = node.begin(); it != node.end(); ++it)
    if (!known.count(it.key()))
      throw ContentError(file + ": object '" + path + "': unknown key '" + it.key() + "'");
}

// Builds one node and, through buildComponentsAndChildren, everything below it. `depth` counts
// only steps into another template, so one that includes itself stops at the 33rd step; nesting_
// counts every call still open. A node with "template" takes two levels, its own and that of the
// template's root.
SceneObject& TemplateBuilder::buildNode(const Json& nodeIn, const std::string& file,
                                        Transform* parent, const std::string& parentPath, int depth,
                                        SceneObject* refRoot) {
  if (depth > 32) throw ContentError(file + ": templates nest too deep (a cycle?)");
  // Children nest within a file too; every level is a frame of this
  // recursion, so a deep file must stop here and not at the stack's end.
  if (nesting_ >= kMaxNesting) {
    // The path of a runaway tree is as long as the tree: its ends will do.
    std::string shown = parentPath;
    // Keeps the first three names and the last two: "a/b/c/d/e/f/g" has head 5 and tail 9 and
    // becomes "a/b/c/…/f/g". With five names or fewer head is not below tail, and the path is
    // shown whole.
    size_t head = 0;
    for (int i = 0; i < 3 && head != std::string::npos; ++i) head = shown.find('/', head + 1);
    size_t tail = shown.size();
    for (int i = 0; i < 2 && tail != std::string::npos && tail > 0; ++i)
      tail = shown.rfind('/', tail - 1);
    if (head != std::string::npos && tail != std::string::npos && head < tail)
      shown = shown.substr(0, head) + "/…" + shown.substr(tail);
    throw ContentError(file + ": object under '" + shown + "': objects nest deeper than " +
                       std::to_string(kMaxNesting) + " levels");
  }
  // Counts this call for as long as it is open; the destructor takes it back on every return and
  // also when an exception passes through.
  struct Level {
    int& n;
    explicit Level(int& x) : n(x) { ++n; }
    ~Level() { --n; }
  } level(nesting_);
  if (!nodeIn.is_object())
    throw ContentError(file + ": object under '" + parentPath + "' must be a JSON object");
  // The type is checked before the value is read: the reader throws its
  // own error, naming no file, for a name that is not a string.
  if (nodeIn.contains("name") && !nodeIn["name"].is_string())
    throw ContentError(file + ": object under '" + parentPath + "': name must be a string");
  std::string name = nodeIn.value("name", std::string(kDefaultObjectName));
  std::string path = parentPath.empty() ? name : parentPath + "/" + name;
  checkKeys(nodeIn, file, path);

  // A node that builds another template, with its own keys as overrides.
  if (nodeIn.contains("template")) {
    if (!nodeIn["template"].is_string())
      throw ContentError(file + ": object '" + path + "': template must be a resource path");
    std::string res = nodeIn["template"].get<std::string>();
    // The shared pointer is held until this node is done. The cache may drop entries nobody else
    // holds when a nested load needs room, and the JSON tree being walked must outlive that. load
    // also gives null for an empty path, one with ".." in it and one starting with "/".
    auto tmpl = engine_.service<TemplateCache>().load(res);
    if (!tmpl) throw ContentError(file + ": object '" + path + "': no template at \"" + res + "\"");
    if (tmpl->isScene())
      throw ContentError(file + ": object '" + path + "': \"" + res + "\" is a scene");
    // The template's own file is passed on, so errors inside it name that file. The null refRoot
    // keeps its references from starting at the including tree's root; outside a scene they start
    // at the template's own root.
    SceneObject& o = buildNode(tmpl->root(), tmpl->file(), parent, parentPath, depth + 1, nullptr);
    LoadContext ctx = context(file, path, refRoot ? refRoot : &o);
    // Runs after the template's own keys were applied, so the keys given here win and the others
    // keep the template's values.
    applyObjectKeys(o, nodeIn, ctx, /*override=*/true);
    // Components and children listed here are added to those the template built; they are not
    // matched against them by type or name.
    buildComponentsAndChildren(o, nodeIn, file, path, depth, refRoot ? refRoot : &o);
    return o;
  }

  SceneObject& o = scene_.newObject(name);
  // Recorded at once, before anything below can throw, so that rollback finds the object.
  built_.push_back(o.id());
  o.sourceFile_ = internFileName(file);
  if (parent) o.transform_.setParent(parent, false);
  SceneObject* root = refRoot ? refRoot : (sceneScope_ ? nullptr : &o);
  LoadContext ctx = context(file, path, root);
  // The keys come before the children because each child works out its active state from its
  // parent's.
  applyObjectKeys(o, nodeIn, ctx, false);
  buildComponentsAndChildren(o, nodeIn, file, path, depth, refRoot ? refRoot : root);
  return o;
}

// Either key may be missing, which means none. An object's components are built before its
// children, which gives createdComponents_, and so the hooks, a parent-first order.
void TemplateBuilder::buildComponentsAndChildren(SceneObject& o, const Json& node,
                                                 const std::string& file, const std::string& path,
                                                 int depth, SceneObject* refRoot) {
  if (node.contains("components")) {
    const Json& comps = node["components"];
    if (!comps.is_array())
      throw ContentError(file + ": object '" + path + "': components must be an array");
    for (const Json& cj : comps) buildComponent(o, cj, file, path, refRoot);
  }
  if (node.contains("children")) {
    const Json& kids = node["children"];
    if (!kids.is_array())
      throw ContentError(file + ": object '" + path + "': children must be an array");
    for (const Json& k : kids) buildNode(k, file, &o.transform_, path, depth, refRoot);
  }
}

LoadContext TemplateBuilder::context(const std::string& file, const std::string& path,
                                     SceneObject* refRoot) {
  LoadContext ctx;
  ctx.engine = &engine_;
  ctx.file = file;
  ctx.objectPath = path;
  // Only queues the reference; resolveRefs calls `assign` later. File and path are captured by
  // value because the error message may be needed long after this node's strings are gone.
  ctx.deferRef = [this, refRoot, file, path](const std::string& refPath,
                                             std::function<bool(SceneObject&)> assign,
                                             std::string what) {
    refs_.push_back({refRoot, refPath, std::move(assign), std::move(what), file, path, ""});
  };
  return ctx;
}

// Touches only what the node mentions, which lets the same code fill a new object and apply
// overrides to one a template built.
void TemplateBuilder::applyObjectKeys(SceneObject& o, const Json& node, LoadContext& ctx,
                                      bool override) {
  const Project& project = engine_.project();
  if (node.contains("name")) o.name_ = node["name"].get<std::string>();
  if (node.contains("tag")) {
    ctx.field = "tag";
    std::string tag;
    FieldIO<std::string>::read(node["tag"], tag, ctx);
    if (!project.hasTag(tag)) ctx.fail("unknown tag \"" + tag + "\" (not in project.json)");
    o.tag_ = tag;
  }
  if (node.contains("layer")) {
    ctx.field = "layer";
    const Json& l = node["layer"];
    // A string is looked up among the project's layer names, and an integer must lie between 0 and
    // kLayers - 1. Anything else is an error.
    int index = -1;
    if (l.is_string()) {
      index = project.layerIndex(l.get<std::string>());
      if (index < 0) ctx.fail("unknown layer \"" + l.get<std::string>() + "\"");
    } else if (l.is_number_integer()) {
      index = static_cast<int>(readInteger(l, 0, Project::kLayers - 1, ctx));
      if (index < 0 || index >= Project::kLayers) ctx.fail("layer out of range");
    } else {
      ctx.fail("expected a layer name");
    }
    o.layer_ = index;
  }
  if (node.contains("active")) {
    ctx.field = "active";
    bool a = true;
    FieldIO<bool>::read(node["active"], a, ctx);
    o.activeSelf_ = a;
  }
  if (node.contains("position")) {
    ctx.field = "position";
    FieldIO<Vec3>::read(node["position"], o.transform_.localPosition_, ctx);
  }
  if (node.contains("rotation")) {
    ctx.field = "rotation";
    FieldIO<Quat>::read(node["rotation"], o.transform_.localRotation_, ctx);
  }
  if (node.contains("scale")) {
    ctx.field = "scale";
    const Json& s = node["scale"];
    // One number is accepted in place of three, so "scale": 2 builds the vector from that single
    // value.
    if (s.is_number()) {
      o.transform_.localScale_ = Vec3(readFloat(s, ctx));
    } else {
      FieldIO<Vec3>::read(s, o.transform_.localScale_, ctx);
    }
  }
  ctx.field.clear();
  (void) override;
  // The fields above are written directly, so the transform is told once, after all three.
  o.transform_.touch();
  // An object without a parent counts as having an active one, so its own flag decides.
  Transform* p = o.transform_.parent();
  o.updateActiveInHierarchy(!p || p->sceneObject().activeInHierarchy(), false);
}

void TemplateBuilder::buildComponent(SceneObject& o, const Json& cj, const std::string& file,
                                     const std::string& path, SceneObject* refRoot) {
  if (!cj.is_object() || !cj.contains("type") || !cj["type"].is_string())
    throw ContentError(file + ": object '" + path + "': each component needs a \"type\" name");
  std::string type = cj["type"].get<std::string>();
  const ComponentType* t = ComponentRegistry::instance().find(type);
  if (!t)
    throw ContentError(file + ": object '" + path + "': unknown component type \"" + type + "\"");
  // The component stays owned here until all its keys are read. If one of them fails, it is freed
  // with this pointer and the object never holds a half-read component.
  std::unique_ptr<Component> c = t->create();
  LoadContext ctx =
      context(file, path + " (" + type + ")", refRoot ? refRoot : (sceneScope_ ? nullptr : &o));
  for (auto it = cj.begin(); it != cj.end(); ++it) {
    const std::string& key = it.key();
    if (key == "type" || key == "comment") continue;
    ctx.field = key;
    // Handled before the field lookup because it belongs to every component and not to the type's
    // registered fields.
    if (key == "enabled") {
      bool e = true;
      FieldIO<bool>::read(it.value(), e, ctx);
      c->enabled_ = e;
      continue;
    }
    const FieldInfo* fi = t->field(key);
    // `fi` is used right after this, so the code relies on ctx.fail not returning.
    if (!fi) ctx.fail("unknown field of " + type);
    fi->read(*c, it.value(), ctx);
  }
  c->sourceFile_ = internFileName(file);
  Component* raw = o.attach(std::move(c), false);
  createdComponents_.push_back(raw->id());
}

// Empty parts and "." are dropped, so "./Body//Arm/" walks Body, then Arm. With a root given, an
// empty path or "." means the root itself; in scene scope it finds nothing. Returns null as soon
// as one part has no match.
SceneObject* TemplateBuilder::resolvePath(SceneObject* root, const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(start, slash - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = slash + 1;
  }
  SceneObject* cur = root;
  size_t i = 0;
  if (!cur) {
    if (parts.empty()) return nullptr;
    // The first root of that name wins if several share it. This uses up the first part, so the
    // walk below starts at the second.
    for (SceneObject* r : sceneRoots_)
      if (r->name() == parts[0]) {
        cur = r;
        break;
      }
    i = 1;
  }
  for (; cur && i < parts.size(); ++i) {
    Transform* t = cur->transform_.find(parts[i]);
    cur = t ? &t->sceneObject() : nullptr;
  }
  return cur;
}

// Needs the whole tree in place. A path that leads nowhere and an object that `assign` turns down
// are separate errors, and either one makes the caller roll the build back.
void TemplateBuilder::resolveRefs() {
  for (PendingRef& r : refs_) {
    SceneObject* target = resolvePath(r.root, r.path);
    if (!target)
      throw ContentError(r.file + ": object '" + r.objectPath + "': broken reference \"" + r.path +
                         "\" (no such object)");
    if (!r.assign(*target))
      throw ContentError(r.file + ": object '" + r.objectPath + "': reference \"" + r.path +
                         "\" is not " + r.what);
  }
  refs_.clear();
}

// Copies one object, its components and its subtree, but leaves the component fields at what
// create() gave them; cloneRoot fills them in once remap_ is complete. Destroyed components and
// children are left out of the copy.
SceneObject& TemplateBuilder::cloneNode(const SceneObject& src, Transform* parent) {
  SceneObject& o = scene_.newObject(src.name());
  built_.push_back(o.id());
  remap_[remapKey(src.id())] = &o;
  o.sourceFile_ = src.sourceFile_;
  o.tag_ = src.tag_;
  o.layer_ = src.layer_;
  o.activeSelf_ = src.activeSelf_;
  o.transform_.localPosition_ = src.transform_.localPosition_;
  o.transform_.localRotation_ = src.transform_.localRotation_;
  o.transform_.localScale_ = src.transform_.localScale_;
  o.transform_.touch();
  if (parent) o.transform_.setParent(parent, false);
  o.updateActiveInHierarchy(!parent || parent->sceneObject().activeInHierarchy(), false);
  for (auto& sc : src.components_) {
    if (sc->destroyed()) continue;
    const Component& source = *sc;  // typeid of a plain reference: no call inside
    const ComponentType* t = ComponentRegistry::instance().find(typeid(source));
    if (!t)
      throw ContentError("instantiate '" + src.path() + "': component " +
                         demangle(typeid(source).name()) +
                         " is not registered and cannot be copied");
    std::unique_ptr<Component> c = t->create();
    // These two are copied by hand because they are members of the component itself, outside the
    // registered fields that cloneRoot copies.
    c->enabled_ = sc->enabled_;
    c->sourceFile_ = sc->sourceFile_;
    Component* raw = o.attach(std::move(c), false);
    remap_[remapKey(sc->id())] = raw;
    clonedComponents_.push_back({sc.get(), raw});
    createdComponents_.push_back(raw->id());
  }
  for (Transform* ch : src.transform_.children())
    if (!ch->sceneObject().destroyed()) cloneNode(ch->sceneObject(), &o.transform_);
  return o;
}

// Frees only the tops of what was built, meaning objects with no parent or with a parent this
// builder did not make; the rest goes with their tree. Ids are kept instead of pointers so that an
// object already gone resolves to null.
void TemplateBuilder::rollback() {
  for (ObjectId id : built_) {
    auto* o = static_cast<SceneObject*>(Object::resolve(id));
    if (o && (!o->transform_.parent() || !isBuilt(o->transform_.parent()->sceneObject().id())))
      scene_.freeTree(o);
  }
  built_.clear();
}

bool TemplateBuilder::isBuilt(ObjectId id) const {
  // A linear search, made once per parented object and only while rolling back.
  return std::find(built_.begin(), built_.end(), id) != built_.end();
}

}  // namespace gb
