// Runs fuzz targets over files without libFuzzer: the tests replay the seed
// corpora and every input that once failed, so that a fixed crash stays fixed.
//   fuzz_replay TARGET FILE_OR_FOLDER...
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fuzz_target.h"

namespace gbfuzz {
namespace {
// Targets register from static initialisers in other files, whose order is unspecified. A
// function-local static is built on first use, so the map exists whichever of them runs first.
std::map<std::string, Target>& targets() {
  static std::map<std::string, Target> t;
  return t;
}
}  // namespace

// The result gives the macro's static bool a value to be initialised with, which is what makes the
// call run; a repeated name replaces the earlier target.
bool registerTarget(const char* name, Target fn) {
  targets()[name] = fn;
  return true;
}
}  // namespace gbfuzz

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  auto& all = gbfuzz::targets();
  if (argc < 3 || !all.count(argv[1])) {
    std::fprintf(stderr, "usage: fuzz_replay TARGET FILE_OR_FOLDER...\ntargets:");
    for (auto& [name, fn] : all) std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  gbfuzz::Target fn = all[argv[1]];
  std::vector<fs::path> files;
  for (int i = 2; i < argc; ++i) {
    fs::path p = argv[i];
    std::error_code ec;
    // With an error_code a missing path yields false instead of throwing, so it reaches the
    // message below and stops the program before a target has run.
    if (fs::is_directory(p, ec)) {
      for (auto& e : fs::recursive_directory_iterator(p, ec))
        if (e.is_regular_file() && e.path().filename().string()[0] != '.')
          files.push_back(e.path());
    } else if (fs::is_regular_file(p, ec)) {
      files.push_back(p);
    } else {
      std::fprintf(stderr, "fuzz_replay: no file or folder %s\n", argv[i]);
      return 2;
    }
  }
  // Folder iteration order is unspecified; sorting makes the replay order repeatable.
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    // Printed before the call, so that a crash can be traced to its input.
    std::fprintf(stderr, "%s %s\n", argv[1], f.c_str());
    fn(data.data(), data.size());
  }
  std::printf("%s: %zu inputs replayed\n", argv[1], files.size());
  return 0;
}
