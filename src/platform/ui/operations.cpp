/*
 * Looks up operations by name for a component: find() selects the first live component with a
 * matching entry, and run() repeats that match to call it.
 */
#include "platform/ui/operations.h"

#include <algorithm>

namespace gb {

Operations& Operations::instance() {
  // Built on first use, so GB_OPERATION statics in other source files can register during startup
  // in whatever order they run.
  static Operations ops;
  return ops;
}

Component* Operations::find(const SceneObject& o, const std::string& name) const {
  auto it = byName_.find(name);
  if (it == byName_.end()) return nullptr;
  for (const auto& c : o.components()) {
    if (c->destroyed()) continue;
    for (const Entry& e : it->second)
      if (e.matches(*c)) return c.get();
  }
  return nullptr;
}

void Operations::run(Component& c, const std::string& name) const {
  auto it = byName_.find(name);
  if (it == byName_.end()) return;
  // Entries are tried in registration order, and only the first match runs.
  for (const Entry& e : it->second)
    if (e.matches(c)) {
      e.run(c);
      return;
    }
}

std::vector<std::string> Operations::names() const {
  std::vector<std::string> out;
  for (const auto& [name, entries] : byName_) out.push_back(name);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace gb
