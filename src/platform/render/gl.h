#pragma once
// GL ES 3 for the renderer's own files only (nothing outside render/ includes
// this). In debug builds every call goes through GB_GL, which checks
// glGetError after it and logs the failing call with its file and line, so a
// bad call is found where it happens rather than frames later.
#include <GLES3/gl3.h>

namespace gb::gl {

// Logs every pending GL error as "GL error 0x0502 after glFoo(...) at f:l".
// Returns false when there was one.
bool check(const char* call, const char* file, int line);
// Number of GL errors seen since start (tests assert it stays 0).
int errorCount();
// The current context renders in software (Mesa's llvmpipe or softpipe,
// SwiftShader): every pixel costs CPU time, so the renderer spends less on each.
bool softwareRenderer();

template <class T>
T checked(T value, const char* call, const char* file, int line) {
  check(call, file, line);
  return value;
}

}  // namespace gb::gl

// GB_GL for statements, GB_GLV for calls whose value is used.
#ifdef NDEBUG
#define GB_GL(call) call
#define GB_GLV(call) (call)
#else
#define GB_GLV(call) ::gb::gl::checked((call), #call, __FILE__, __LINE__)
#define GB_GL(call)                             \
  do {                                          \
    call;                                       \
    ::gb::gl::check(#call, __FILE__, __LINE__); \
  } while (0)
#endif
