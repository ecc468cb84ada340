/*
 * Gives every object an id from one growing slot table and takes it back on release, reusing the
 * most recently freed slot first. The table lives in a vector, and two globals mirror its address
 * and size for the inline lookup in resolve.
 */
#include "platform/core/object.h"

#include <vector>

#include "platform/core/value.h"

namespace gb {
namespace detail {
ObjectSlot* g_objectSlots = nullptr;
uint32_t g_objectSlotCount = 0;
}  // namespace detail

namespace {
using Slot = detail::ObjectSlot;
// Slot 0 stays empty: a zero index is the null id.
std::vector<Slot>& slots() {
  // Never freed: objects may outlive static destruction order.
  static auto* s = new std::vector<Slot>(1);
  return *s;
}
void publishSlots(std::vector<Slot>& s) {
  detail::g_objectSlots = s.data();
  detail::g_objectSlotCount = static_cast<uint32_t>(s.size());
}
std::vector<uint32_t>& freeList() {
  static auto* f = new std::vector<uint32_t>();
  return *f;
}
}  // namespace

Object::Object() {
  auto& s = slots();
  uint32_t index;
  if (!freeList().empty()) {
    index = freeList().back();
    freeList().pop_back();
  } else {
    index = static_cast<uint32_t>(s.size());
    s.push_back({});
    // push_back may move the table, so the mirrored pointer must be renewed before the next
    // lookup.
    publishSlots(s);
  }
  s[index].object = this;
  id_ = {index, s[index].generation};
}

Object::~Object() { releaseId(); }

void Object::releaseId() {
  // The destructor calls this again after an early release; a second pass would list the index
  // twice and let two objects share a slot.
  if (released_) return;
  released_ = true;
  auto& s = slots();
  Slot& slot = s[id_.index];
  slot.object = nullptr;
  // An id {5, 1} no longer matches once slot 5 is at generation 2.
  ++slot.generation;
  freeList().push_back(id_.index);
}

std::string missingObjectMessage(const char* mangledTypeName, bool neverSet) {
  if (neverSet)
    return "A reference to an object of type '" + demangle(mangledTypeName) +
           "' is missing: it was never set to an object.";
  return "The object of type '" + demangle(mangledTypeName) +
         "' has been destroyed but you are still trying to access it.";
}

}  // namespace gb
