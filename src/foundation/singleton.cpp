#include "foundation/singleton.h"

namespace gb {
namespace detail {
// The engine's serial tells singleton state which engine it belongs to.
uint64_t singletonEpoch() {
  Engine* e = Engine::currentOrNull();
  return e ? e->serial() : 0;
}

std::string simpleTypeName(const std::string& demangled) {
  // Arguments go first, so a "::" inside them cannot match: "gb::Box<gb::Item>" becomes "gb::Box",
  // then "Box".
  std::string s = demangled.substr(0, demangled.find('<'));
  size_t colon = s.rfind("::");
  return colon == std::string::npos ? s : s.substr(colon + 2);
}

void throwMissingSingleton(const std::string& demangled, bool quitting) {
  const Engine* e = Engine::currentOrNull();
  std::string name = simpleTypeName(demangled);
  if (quitting) throw MissingObjectError(name + " is missing: the application is quitting");
  if (!e || !e->isPlaying()) throw MissingObjectError(name + " is missing: no engine is running");
  // Its failed setup had its line: every caller that cannot go on without it
  // is a consequence of that one.
  throw FollowOnError(name + " is missing: its setup failed", demangled);
}

}  // namespace detail
}  // namespace gb
