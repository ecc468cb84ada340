/*
 * Supports the singleton templates with code that needs no type parameter: the engine serial that
 * dates their state, short type names and the missing-instance error.
 */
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
  const char* why = quitting                ? "the application is quitting"
                    : !e || !e->isPlaying() ? "no engine is running"
                                            : "its setup failed";
  throw MissingObjectError(simpleTypeName(demangled) + " is missing: " + why);
}

}  // namespace detail
}  // namespace gb
