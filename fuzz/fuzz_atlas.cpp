// Sprite atlases: the JSON index over the game's real atlas image.
#include <filesystem>

#include "fuzz_target.h"
#include "platform/core/core.h"
#include "platform/resources/resources.h"

// Parses the input as JSON and passes it to the atlas loader only when it is an object with an
// "atlas" key; a ContentError counts as a normal refusal.
GB_FUZZ_TARGET(atlas) {
  const std::string dir = gbfuzz::workDir() + "/atlas";
  // The static initialiser copies the image once per process, on the first input.
  static const bool imageCopied = [&] {
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(std::string(GB_CONTENT_SOURCE_DIR) + "/ui.png", dir + "/ui.png",
                               std::filesystem::copy_options::overwrite_existing);
    return true;
  }();
  (void)imageCopied;
  std::string file = dir + "/ui.json";
  gb::LogCapture quiet;
  try {
    gb::Json root = gb::parseJsonText(std::string(reinterpret_cast<const char*>(data), size), file);
    if (root.is_object() && root.contains("atlas")) gb::loadAtlas(file, root);
  } catch (const gb::ContentError&) {
  }
  return 0;
}
