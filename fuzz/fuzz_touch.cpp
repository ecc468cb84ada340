// Touch scripts (--touch-script), loaded and played out.
#include "fuzz_target.h"
#include "platform/core/core.h"
#include "platform/input/fingers.h"

// Loads the input as a touch script straight from memory; a ContentError ends the run early,
// otherwise 120 headless frames give the touches time to play.
GB_FUZZ_TARGET(touch) {
  gb::EngineOptions eo;
  eo.headless = true;
  eo.dataDir = gbfuzz::workDir() + "/data";
  gb::Engine engine(eo);
  gb::LogCapture quiet;
  try {
    gb::FingerService::of(engine).loadScriptText(
        std::string(reinterpret_cast<const char*>(data), size), "fuzz.touch");
  } catch (const gb::ContentError&) {
    return 0;
  }
  engine.runFrames(120);
  return 0;
}
