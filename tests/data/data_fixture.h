#pragma once
// An engine over the small test content folder with its data folder in a
// fresh temp folder, so that no test touches the player's real progress.
#include <string>

#include "platform/core/core.h"
#include "prefs/temp_dir.h"

namespace gbtest {

inline const std::string kContent =
    std::string(GB_CONTENT_SOURCE_DIR) + "/../tests/resources/content";

inline gb::EngineOptions engineOptions(const TempDir& data, const std::string& content = kContent) {
  gb::EngineOptions o;
  o.contentRoot = content;
  o.dataDir = data.path();
  return o;
}

}  // namespace gbtest
