/*
 * Registers the visibility flag as a field that content can name.
 */
#include "skater/became_visible.h"

#include "platform/core/registry.h"

namespace gb {

GB_COMPONENT(BecameVisible, "BecameVisible", [](Fields<BecameVisible>& f) {
  f.add("isBecameVisible", &BecameVisible::isBecameVisible);
});

}  // namespace gb
