#pragma once
// One fuzz target per file: GB_FUZZ_TARGET(name) { ...use data, size... }.
// Built with libFuzzer (scripts/fuzz) each file is its own fuzzer; built
// without it, every target links into one replay program that the tests
// run over the seed corpora and the inputs that once failed.
#include <cstddef>
#include <cstdint>
#include <string>

namespace gbfuzz {

using Target = int (*)(const uint8_t* data, size_t size);
bool registerTarget(const char* name, Target fn);

// A private folder for one process: content copied from the game's, inputs
// written into it.
const std::string& workDir();
// The game's content, copied once into workDir()/content.
const std::string& contentCopy();
void writeFile(const std::string& path, const uint8_t* data, size_t size);

}  // namespace gbfuzz

#ifdef GB_FUZZ_LIBFUZZER
#define GB_FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
#else
#define GB_FUZZ_TARGET(name)                                   \
  static int gbFuzz_##name(const uint8_t* data, size_t size);  \
  [[maybe_unused]] static const bool gbFuzzRegistered_##name = \
      gbfuzz::registerTarget(#name, gbFuzz_##name);            \
  static int gbFuzz_##name(const uint8_t* data, size_t size)
#endif
