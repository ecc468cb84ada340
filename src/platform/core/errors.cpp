/*
 * Prints the failed condition and its place to stderr, then aborts the process.
 */
#include "platform/core/errors.h"

#include <cstdio>
#include <cstdlib>

namespace gb {
void engineAssertFailed(const char* expr, const char* file, int line) {
  std::fprintf(stderr, "engine assertion failed: %s (%s:%d)\n", expr, file, line);
  std::abort();
}
}  // namespace gb
