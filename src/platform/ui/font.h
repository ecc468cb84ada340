#pragma once
// Fonts: TrueType files rasterised on demand (stb_truetype) into glyph atlas
// pages that the renderer uploads like any texture; and the text layout that
// Text and WorldText share.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/engine.h"
#include "platform/resources/texture.h"
#include "platform/ui/rect_transform.h"

namespace gb {

class Font {
 public:
  struct Glyph {
    int page = -1;      // -1: nothing to draw (a space)
    Vec2 uvMin, uvMax;  // in the page texture
    Vec2 min, max;      // quad relative to the pen on the baseline, y up
    float advance = 0;
  };

  // nullptr (and a logged error naming the file) when it cannot be read.
  static std::shared_ptr<Font> load(const std::string& file);
  ~Font();

  const std::string& file() const { return file_; }
  // Metrics at a pixel size (the em size): above and below the baseline
  // (descent is negative) and the gap between lines.
  float ascent(int size) const;
  float descent(int size) const;
  float lineGap(int size) const;
  Glyph glyph(uint32_t codepoint, int size);
  float kerning(uint32_t a, uint32_t b, int size) const;
  const std::vector<TexturePtr>& pages() const { return pages_; }
  // Bumped when the pages are cleared (every cached layout is then stale).
  uint64_t generation() const { return generation_; }

  static constexpr int kPageSize = 1024;
  static constexpr int kMaxPages = 4;

 private:
  Font() = default;
  struct Impl;
  bool place(int w, int h, int& x, int& y);
  void clearPages();

  std::string file_;
  std::vector<unsigned char> data_;
  std::unique_ptr<Impl> impl_;
  std::unordered_map<uint64_t, Glyph> glyphs_;
  std::vector<TexturePtr> pages_;
  int shelfX_ = 0, shelfY_ = 0, shelfH_ = 0;
  uint64_t generation_ = 1;
};
using FontPtr = std::shared_ptr<Font>;

// Loaded fonts by content path, per engine.
class FontLibrary : public Service {
 public:
  explicit FontLibrary(Engine& engine) : engine_(engine) {}
  // The font at a content path ("Fonts/DejaVuSans.ttf"). The default UI font
  // falls back to the system copy; any other missing font logs once and
  // gives the default font. nullptr only when no font can be read at all.
  FontPtr get(const std::string& contentPath);
  FontPtr defaultFont() { return get(kDefaultFont); }

  static constexpr const char* kDefaultFont = "Fonts/DejaVuSans.ttf";
  static constexpr const char* kSystemFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

 private:
  Engine& engine_;
  std::unordered_map<std::string, FontPtr> fonts_;
};

enum class TextAnchor {
  UpperLeft,
  UpperCenter,
  UpperRight,
  MiddleLeft,
  MiddleCenter,
  MiddleRight,
  LowerLeft,
  LowerCenter,
  LowerRight,
};

// Everything that decides where glyphs go.
struct TextLayoutKey {
  std::string text;
  const Font* font = nullptr;
  uint64_t generation = 0;  // set by TextLayout from the font
  int pixelSize = 0;
  float scale = 1;  // local units per raster pixel
  Rect rect;
  TextAnchor alignment = TextAnchor::UpperLeft;
  float lineSpacing = 1;
  bool wrap = true;
  bool operator==(const TextLayoutKey&) const = default;
};

// Glyph quads in the rectangle's local space, recomputed only when the key
// changes.
class TextLayout {
 public:
  struct Quad {
    int page;
    Vec2 min, max, uvMin, uvMax;
  };
  // Lays out `key.text` (UTF-8; '\n' breaks lines; with wrap, lines break at
  // spaces to fit the rectangle's width).
  void update(Font& font, const TextLayoutKey& key);
  const std::vector<Quad>& quads() const { return quads_; }
  // Bounds of the drawn glyphs (empty when none).
  const Rect& bounds() const { return bounds_; }
  int lineCount() const { return lines_; }

 private:
  TextLayoutKey key_;
  bool valid_ = false;
  std::vector<Quad> quads_;
  Rect bounds_;
  int lines_ = 0;
};

// UTF-8 to code points; malformed bytes become U+FFFD.
std::vector<uint32_t> decodeUtf8(const std::string& s);

}  // namespace gb
