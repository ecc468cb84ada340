// content/project.json: layers, tags, collision matrix and gravity.
#include "fuzz_target.h"
#include "platform/core/core.h"

// Loads the input as a project file, then asks for the mask of two layer names; a ContentError is
// an accepted outcome.
GB_FUZZ_TARGET(project) {
  std::string file = gbfuzz::workDir() + "/project/project.json";
  gbfuzz::writeFile(file, data, size);
  try {
    gb::Project p = gb::Project::load(file);
    (void)p.mask({"ground", "Default"});
  } catch (const gb::ContentError&) {
  }
  return 0;
}
