/*
 * Demangles a type name, copying the buffer __cxa_demangle allocates before freeing it; on failure
 * the mangled name is returned.
 */
#include "platform/core/value.h"

#include <cxxabi.h>

#include <cstdlib>

namespace gb {
std::string demangle(const char* mangledName) {
  int status = 0;
  char* d = abi::__cxa_demangle(mangledName, nullptr, nullptr, &status);
  std::string out = (status == 0 && d) ? d : mangledName;
  std::free(d);
  return out;
}
}  // namespace gb
