#include "platform/core/host.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace gb::host {

#ifdef __EMSCRIPTEN__
// (No === or !== in the JavaScript below: the formatter splits them.)
// The JavaScript side of these lives in the game's pre-js (src/app/web/pre.js).
bool inBrowser() {
  return EM_ASM_INT({ return typeof window != 'undefined' ? 1 : 0; }) != 0;
}

std::string contentDir() {
  if (inBrowser()) return "/content";
  char dir[4096];
  EM_ASM({ stringToUTF8(scriptDirectory + 'content', $0, $1); }, dir, sizeof dir);
  return dir;
}

// The pre-js mounts the page's storage here and loads it before main runs.
std::string dataDir() {
  return inBrowser() ? "/gravityboard" : "";
}

void storeWritten() {
  EM_ASM({
    if (Module['gbStoreWritten']) Module['gbStoreWritten']();
  });
}

void vibrate(int ms) {
  EM_ASM(
      {
        if (typeof navigator != 'undefined' && navigator.vibrate) navigator.vibrate($0);
      },
      ms);
}

void firstFrameDrawn() {
  EM_ASM({
    Module['gbFirstFrame'] = true;
    if (Module['onFirstFrame']) Module['onFirstFrame']();
  });
}

void pausedByPage(bool paused) {
  EM_ASM(
      {
        if (Module['onPaused']) Module['onPaused']($0 != 0);
      },
      paused ? 1 : 0);
}

void fatal(const std::string& message) {
  EM_ASM(
      {
        if (Module['onGameError']) Module['onGameError'](UTF8ToString($0));
      },
      message.c_str());
}
#else
bool inBrowser() {
  return false;
}
std::string contentDir() {
  return "";
}
std::string dataDir() {
  return "";
}
void storeWritten() {}
void vibrate(int) {}
void firstFrameDrawn() {}
void pausedByPage(bool) {}
void fatal(const std::string&) {}
#endif

}  // namespace gb::host
