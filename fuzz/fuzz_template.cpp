// Templates: loaded, built with their hooks and run for a few frames, over a
// copy of the game's content so that nested templates, sprites and
// animators resolve. Bad content must end in a ContentError or a logged
// hook failure, never a crash.
#include <cstdlib>

#include "fuzz_target.h"
#include "platform/core/core.h"
#include "platform/core/template.h"

GB_FUZZ_TARGET(template) {
  const std::string& root = gbfuzz::contentCopy();
  gbfuzz::writeFile(root + "/Fuzz/input.json", data, size);
  gb::EngineOptions eo;
  eo.headless = true;
  eo.contentRoot = root;
  eo.dataDir = gbfuzz::workDir() + "/data";
  gb::Engine engine(eo);
  gb::LogCapture quiet;
  try {
    auto t = engine.service<gb::TemplateCache>().load("Fuzz/input");
    if (!t) return 0;
    engine.scene().validate(*t, nullptr);
    if (t->isScene())
      engine.scene().loadScene("Fuzz/input");
    else
      engine.scene().instantiate(*t, nullptr);
  } catch (const gb::ContentError&) {
    return 0;
  }
  engine.runFrames(3);
  engine.notifyQuit();
  return 0;
}
