#pragma once
// Errors that game and content code throw. The engine catches them at the
// callback boundary (see Engine::invoke), logs them and goes on.
#include <stdexcept>
#include <string>
#include <utility>

namespace gb {

// A null or stale Ref was dereferenced, or a required object is missing.
struct MissingObjectError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A failure that only follows from one already reported: a manager asked for
// after its own setup failed, say. `causeType` is the C++ type of the
// component whose failure it follows; the engine gives it no line of its own
// once that failure was logged, and at most one otherwise.
struct FollowOnError : MissingObjectError {
  FollowOnError(const std::string& what, std::string cause)
      : MissingObjectError(what), causeType(std::move(cause)) {}
  std::string causeType;
};

// A value or asset was read as a type it is not.
struct InvalidCastError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A content file (template, scene, atlas, script) is malformed. The message
// names the file and the object path.
struct ContentError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Engine bugs: conditions that no content or game code can cause.
[[noreturn]] void engineAssertFailed(const char* expr, const char* file, int line);
#define GB_ASSERT(cond) ((cond) ? (void)0 : ::gb::engineAssertFailed(#cond, __FILE__, __LINE__))

}  // namespace gb
