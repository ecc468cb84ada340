// Bundle dependency manifests, and the dependency walk over them.
#include "fuzz_target.h"
#include "platform/core/core.h"
#include "platform/resources/resources.h"

// Loads the input as a manifest, then reads the same file again as plain JSON to learn which
// bundle names to ask about.
GB_FUZZ_TARGET(manifest) {
  std::string file = gbfuzz::workDir() + "/manifest/bundles.json";
  gbfuzz::writeFile(file, data, size);
  try {
    gb::BundleManifest m = gb::BundleManifest::load(file);
    gb::Json j = gb::readJsonFile(file);
    for (auto it = j["bundles"].begin(); it != j["bundles"].end(); ++it)
      (void)m.GetAllDependencies(it.key());
  } catch (const gb::ContentError&) {
  }
  return 0;
}
