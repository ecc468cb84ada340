// Animator controllers and their clips, played on a small rig for a second.
#include "fuzz_target.h"
#include "platform/anim/animator.h"
#include "platform/core/core.h"

// Stores the input in the content copy as a controller and asks the animator service to load it;
// only if that succeeds is a two-object rig built and animated.
GB_FUZZ_TARGET(controller) {
  const std::string& root = gbfuzz::contentCopy();
  gbfuzz::writeFile(root + "/Fuzz/controller.json", data, size);
  gb::EngineOptions eo;
  eo.headless = true;
  eo.contentRoot = root;
  eo.dataDir = gbfuzz::workDir() + "/data";
  gb::Engine engine(eo);
  gb::LogCapture quiet;
  std::string error;
  if (!engine.service<gb::AnimatorService>().controller("Fuzz/controller", error)) return 0;
  gb::SceneObject& rig = engine.scene().createObject("rig");
  engine.scene().createObject("Bip001 Pelvis", &rig.transform());
  auto* a = rig.addComponent<gb::Animator>();
  a->controller = "Fuzz/controller";
  // 12 values of "state", 0 to 11, at 5 frames each: 60 frames in all.
  for (int state = 0; state < 12; ++state) {
    a->setInteger("state", state);
    engine.runFrames(5);
  }
  return 0;
}
