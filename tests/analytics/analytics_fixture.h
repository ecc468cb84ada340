#pragma once
// An engine whose data folder (progress and the outbox) is `dir`.
#include <string>

#include "platform/core/core.h"

namespace gbtest {

inline gb::EngineOptions withData(const std::string& dir) {
  gb::EngineOptions o;
  o.dataDir = dir;
  return o;
}

}  // namespace gbtest
