// Forging baked files (bake_io.h) in tests: a field changed in place, and
// the checksum made good again over the changed bytes, as a forger would.
#pragma once
#include <cstring>
#include <string>

#include "platform/core/bake_io.h"

namespace gbtest {

template <class T>
std::string with(std::string bytes, size_t at, T value) {
  std::memcpy(&bytes[at], &value, sizeof value);
  return bytes;
}

inline std::string resealed(std::string bytes) {
  const uint64_t sum = gb::bakeChecksum(bytes.data(), bytes.size() - 8);
  std::memcpy(&bytes[bytes.size() - 8], &sum, 8);
  return bytes;
}

}  // namespace gbtest
