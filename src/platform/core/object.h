#pragma once
// Objects with generational ids, and Ref<T>: a reference that reads null once
// its target is destroyed.
//
// Every SceneObject and Component is an Object. Its id is an index into one
// slot table plus the slot's generation; freeing the object bumps the
// generation, so every Ref to it reads null from then on, even when the slot
// is reused. Index 0 is never handed out so that a zero id is the null id.
#include <cstdint>
#include <string>
#include <type_traits>

#include "platform/core/errors.h"

namespace gb {

struct ObjectId {
  uint32_t index = 0;
  uint32_t generation = 0;
  bool operator==(const ObjectId&) const = default;
  explicit operator bool() const { return index != 0; }
};

class Object;

namespace detail {
// The id table: slot i holds the live object with index i and the
// generation its id must carry. Read inline by resolve: Refs are resolved
// many times a frame.
struct ObjectSlot {
  Object* object = nullptr;
  uint32_t generation = 1;
};
extern ObjectSlot* g_objectSlots;
extern uint32_t g_objectSlotCount;
}  // namespace detail

class Object {
 public:
  Object();
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  ObjectId id() const { return id_; }
  // Readable name for messages.
  virtual std::string describe() const = 0;

  // The live object for an id, or nullptr.
  static Object* resolve(ObjectId id) {
    // Slot 0 has generation 1 and no object: the null id finds nothing.
    if (id.index >= detail::g_objectSlotCount) return nullptr;
    const detail::ObjectSlot& slot = detail::g_objectSlots[id.index];
    return slot.generation == id.generation ? slot.object : nullptr;
  }
  // Makes every Ref to this object read null from now on, before its memory
  // is released (the scene frees destroyed objects at the end of the frame).
  void releaseId();
  bool idReleased() const { return released_; }

 private:
  ObjectId id_;
  bool released_ = false;
};

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* p) : id_(p ? static_cast<const Object*>(p)->id() : ObjectId{}) {}
  Ref(T& p) : Ref(&p) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& other) : Ref(other.get()) {}

  // The target, or nullptr once it is destroyed.
  T* get() const {
    if (!id_) return nullptr;
    Object* o = Object::resolve(id_);
    return o ? static_cast<T*>(o) : nullptr;
  }
  // The target; throws MissingObjectError when it is gone.
  T& operator*() const { return *checked(); }
  T* operator->() const { return checked(); }
  explicit operator bool() const { return get() != nullptr; }
  bool alive() const { return get() != nullptr; }
  ObjectId id() const { return id_; }
  void reset() { id_ = {}; }

  friend bool operator==(const Ref& a, std::nullptr_t) { return a.get() == nullptr; }
  friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
  friend bool operator==(const Ref& a, const T* b) { return a.get() == b; }

 private:
  T* checked() const {
    T* p = get();
    if (!p) throw MissingObjectError(missingMessage<T>(!id_));
    return p;
  }
  template <class U>
  static std::string missingMessage(bool neverSet);
  ObjectId id_;
};

// neverSet: the reference never pointed to an object (a required part that
// was not found), rather than to one since destroyed.
std::string missingObjectMessage(const char* mangledTypeName, bool neverSet);

template <class T>
template <class U>
std::string Ref<T>::missingMessage(bool neverSet) {
  return missingObjectMessage(typeid(U).name(), neverSet);
}

}  // namespace gb
