// Shared by every fuzz target: the work folder and the content copy.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fuzz_target.h"
#include "platform/core/log.h"

namespace gbfuzz {
namespace fs = std::filesystem;

const std::string& workDir() {
  // Kept for the whole run (never destroyed): the exit handler below needs it
  // after static destructors have run.
  static const std::string* dir = [] {
    fs::path base = fs::temp_directory_path() / ("gb-fuzz-" + std::to_string(getpid()));
    fs::create_directories(base);
    // Inputs log on purpose; only crashes matter here.
    gb::setLogThreshold(gb::LogLevel::Error);
    auto* d = new std::string(base.string());
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(workDir(), ec);
    });
    return d;
  }();
  return *dir;
}

const std::string& contentCopy() {
  static const std::string dir = [] {
    std::string to = workDir() + "/content";
    fs::copy(GB_CONTENT_SOURCE_DIR, to, fs::copy_options::recursive);
    return to;
  }();
  return dir;
}

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace gbfuzz
