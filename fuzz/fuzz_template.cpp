// Templates: loaded, built with their hooks and run for a few frames, over a
// copy of the game's content so that nested templates, sprites and
// animators resolve. Bad content must end in a ContentError or a logged
// hook failure, never a crash. The quick JSON reader must read exactly what
// nlohmann reads, or leave the text to it.
#include <cstdlib>

#include "fuzz_target.h"
#include "platform/core/core.h"
#include "platform/core/template.h"

GB_FUZZ_TARGET(template) {
  {
    const std::string text(reinterpret_cast<const char*>(data), size);
    gb::Json quick;
    if (gb::readJsonQuickly(text, quick)) {
      const gb::Json general = gb::Json::parse(text);  // throws (and fails) when it refuses
      if (quick != general || quick.dump() != general.dump()) std::abort();
    }
  }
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
