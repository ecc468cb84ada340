#pragma once
// Named operations of components: what content can call by name (a button's
// click bound to "OnClose" of the window's PopupBase).
//
//   GB_OPERATION(PopupBase, "OnClose", &PopupBase::OnClose);   // in its .cpp
//
// An operation belongs to a component type and its subclasses; calling it on
// an object runs it on the first component there that has it.
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/registry.h"
#include "platform/core/scene_object.h"

namespace gb {

class Operations {
 public:
  static Operations& instance();

  template <class T>
  bool add(const std::string& name, void (T::*method)()) {
    static_assert(std::is_base_of_v<Component, T>);
    Entry e;
    e.owner = typeName<T>();
    e.matches = [](const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; };
    e.run = [method](Component& c) { (static_cast<T&>(c).*method)(); };
    byName_[name].push_back(std::move(e));
    return true;
  }

  // The first component of `o` that has operation `name`, or nullptr.
  Component* find(const SceneObject& o, const std::string& name) const;
  // Runs operation `name` on `c` (which must have it); its exceptions pass.
  void run(Component& c, const std::string& name) const;
  bool known(const std::string& name) const { return byName_.count(name) != 0; }
  // Every registered operation name, sorted.
  std::vector<std::string> names() const;

 private:
  struct Entry {
    std::string owner;
    std::function<bool(const Component&)> matches;
    std::function<void(Component&)> run;
  };
  std::unordered_map<std::string, std::vector<Entry>> byName_;
};

#define GB_OPERATION(Type, Name, Method)                               \
  [[maybe_unused]] static const bool GB_CAT(gb_operation_, __COUNTER__) = \
      ::gb::Operations::instance().add<Type>(Name, Method)

}  // namespace gb
