#include "foundation/singleton.h"

#include <atomic>

namespace gb {
namespace detail {
namespace {
std::atomic<uint64_t> g_nextEpoch{1};

// One per engine: its number tells singleton state which engine it belongs to.
struct SingletonEpoch : Service {
  explicit SingletonEpoch(Engine&) : value(g_nextEpoch++) {}
  uint64_t value;
};
}  // namespace

uint64_t singletonEpoch() {
  Engine* e = Engine::currentOrNull();
  return e ? e->service<SingletonEpoch>().value : 0;
}

std::string simpleTypeName(const std::string& demangled) {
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
