// The one place that compiles the PNG decoder (stb_image).
#include <fstream>
#include <iterator>
#include <limits>

#include "platform/resources/resources.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_FAILURE_USERMSG
#include <stb/stb_image.h>

namespace gb {

// Returns nullptr and fills error on failure; error is left untouched on success. With decode off
// the texture has its name and size but an empty rgba.
TexturePtr loadPng(const std::string& file, std::string& error, bool decode) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = "cannot be read";
    return nullptr;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // stb_image takes the length as an int, so a larger file must be refused before the cast below.
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    error = "too large";
    return nullptr;
  }
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int size = static_cast<int>(bytes.size());
  int w = 0, h = 0, channels = 0;
  // Without pixels the header alone gives the size.
  stbi_uc* pixels = decode ? stbi_load_from_memory(data, size, &w, &h, &channels, 4) : nullptr;
  // Without decoding, this condition is also the call that fills w and h.
  if (decode ? !pixels : !stbi_info_from_memory(data, size, &w, &h, &channels)) {
    const char* why = stbi_failure_reason();
    error = std::string("not a readable PNG (") + (why ? why : "unknown") + ")";
    return nullptr;
  }
  auto tex = std::make_shared<Texture>();
  // With no slash, npos + 1 wraps to 0 and keeps the whole string; "ui/icons.v2.png" becomes
  // "icons.v2".
  std::string name = file.substr(file.find_last_of('/') + 1);
  tex->name = name.substr(0, name.rfind('.'));
  tex->width = w;
  tex->height = h;
  if (pixels) {
    tex->rgba.assign(pixels, pixels + static_cast<size_t>(w) * h * 4);
    stbi_image_free(pixels);
  }
  return tex;
}

}  // namespace gb
