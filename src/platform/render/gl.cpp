/*
 * Drains GL's error queue into the log and a process-wide count, and recognises software renderers
 * by name.
 */
#include "platform/render/gl.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/core/log.h"

namespace gb::gl {
namespace {
std::atomic<int> g_errors{0};
}

bool check(const char* call, const char* file, int line) {
  bool ok = true;
  // A lost context returns the same error forever; bound the loop.
  for (int i = 0; i < 8; ++i) {
    GLenum e = glGetError();
    if (e == GL_NO_ERROR) break;
    ok = false;
    ++g_errors;
    // Even a full 32-bit code fits: "0x", eight digits and the terminator take 11 bytes.
    char code[16];
    std::snprintf(code, sizeof code, "0x%04x", static_cast<unsigned>(e));
    logError(std::string("GL error ") + code + " after " + call + " at " + file + ":" +
             std::to_string(line));
  }
  return ok;
}

int errorCount() {
  return g_errors.load();
}

bool softwareRenderer() {
  const char* r = reinterpret_cast<const char*>(GB_GLV(glGetString(GL_RENDERER)));
  std::string_view name = r ? r : "";
  // Matches anywhere in the string, since drivers add details such as versions around the name.
  for (std::string_view soft : {"llvmpipe", "softpipe", "SwiftShader"})
    if (name.find(soft) != std::string_view::npos) return true;
  return false;
}

}  // namespace gb::gl
