/*
 * Loads TrueType files, rasterises glyphs on first use into shared atlas pages, and turns text
 * into positioned quads. TextLayout::update() asks the font for each glyph; a glyph not yet cached
 * is packed by place() and drawn into the newest page. When the pages are full they are all
 * cleared and the font's generation goes up. The generation is part of the layout key, so layouts
 * holding old texture coordinates are rebuilt at their next update.
 */
#include "platform/ui/font.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

#include "platform/core/log.h"
#include "platform/core/template.h"

// The rasteriser's functions stay private to this file.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>
#pragma GCC diagnostic pop

namespace gb {

// The metrics are in unscaled font units, and scale() converts them for a given em size in pixels.
// info keeps pointers into Font::data_, so those bytes must stay put as long as it is used.
struct Font::Impl {
  stbtt_fontinfo info;
  int ascent = 0, descent = 0, lineGap = 0;
  float scale(int size) const { return stbtt_ScaleForMappingEmToPixels(&info, float(size)); }
};

// Defined here because unique_ptr needs the complete Impl to delete it.
Font::~Font() = default;

std::shared_ptr<Font> Font::load(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    logError("font " + file + ": cannot be read");
    return nullptr;
  }
  std::shared_ptr<Font> f(new Font());
  f->file_ = file;
  f->data_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  f->impl_ = std::make_unique<Impl>();
  const unsigned char* d = f->data_.data();
  // The size check keeps the header read within the data; a file that is too short takes the same
  // error path as one that is not a font.
  int offset = f->data_.size() >= 12 ? stbtt_GetFontOffsetForIndex(d, 0) : -1;
  if (offset < 0 || !stbtt_InitFont(&f->impl_->info, d, offset)) {
    logError("font " + file + ": not a TrueType font");
    return nullptr;
  }
  stbtt_GetFontVMetrics(&f->impl_->info, &f->impl_->ascent, &f->impl_->descent, &f->impl_->lineGap);
  return f;
}

float Font::ascent(int size) const {
  return float(impl_->ascent) * impl_->scale(size);
}
float Font::descent(int size) const {
  return float(impl_->descent) * impl_->scale(size);
}
float Font::lineGap(int size) const {
  return float(impl_->lineGap) * impl_->scale(size);
}

// The order of the pair matters. The result is in raster pixels, so the layout still multiplies it
// by its own scale.
float Font::kerning(uint32_t a, uint32_t b, int size) const {
  int ga = stbtt_FindGlyphIndex(&impl_->info, int(a));
  int gb = stbtt_FindGlyphIndex(&impl_->info, int(b));
  return float(stbtt_GetGlyphKernAdvance(&impl_->info, ga, gb)) * impl_->scale(size);
}

// Wipes the pixels and forgets every glyph, since cached coordinates would point at erased or
// reused areas. The first page is kept for reuse, and the new generation tells layouts that their
// quads are stale.
void Font::clearPages() {
  for (auto& p : pages_) {
    std::fill(p->rgba.begin(), p->rgba.end(), uint8_t(0));
    ++p->version;
  }
  if (pages_.size() > 1) pages_.resize(1);
  glyphs_.clear();
  shelfX_ = shelfY_ = shelfH_ = 0;
  ++generation_;
}

// Packs boxes left to right on shelves as high as their tallest box. A 10x12 box and then an 8x15
// one land at x 0 and 10, and the next shelf starts 15 lower. Only the newest page is filled.
// False means the box exceeds a page or all pages are used up.
bool Font::place(int w, int h, int& x, int& y) {
  if (w > kPageSize || h > kPageSize) return false;
  auto newPage = [&] {
    auto t = std::make_shared<Texture>();
    t->name = file_ + "#glyphs" + std::to_string(pages_.size());
    t->width = t->height = kPageSize;
    t->rgba.assign(size_t(kPageSize) * kPageSize * 4, 0);
    pages_.push_back(t);
    shelfX_ = shelfY_ = shelfH_ = 0;
  };
  if (pages_.empty()) newPage();
  if (shelfX_ + w > kPageSize) {  // next shelf
    shelfY_ += shelfH_;
    shelfX_ = 0;
    shelfH_ = 0;
  }
  // A new page resets the shelf to its top left corner, where the box must fit after the size
  // check above.
  if (shelfY_ + h > kPageSize) {
    if (int(pages_.size()) >= kMaxPages) return false;
    newPage();
  }
  x = shelfX_;
  y = shelfY_;
  shelfX_ += w;
  shelfH_ = std::max(shelfH_, h);
  return true;
}

// Returned by value, because a later call may clear the cache.
Font::Glyph Font::glyph(uint32_t codepoint, int size) {
  // The size takes the low 16 bits and the code point the bits above: 'A' (65) at size 32 gives 65
  // * 65536 + 32.
  uint64_t key = (uint64_t(codepoint) << 16) | uint64_t(size & 0xffff);
  if (auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;

  const stbtt_fontinfo& info = impl_->info;
  float sc = impl_->scale(size);
  int gi = stbtt_FindGlyphIndex(&info, int(codepoint));
  Glyph g;
  int adv = 0, lsb = 0;
  stbtt_GetGlyphHMetrics(&info, gi, &adv, &lsb);
  g.advance = float(adv) * sc;
  int x0, y0, x1, y1;
  stbtt_GetGlyphBitmapBox(&info, gi, sc, sc, &x0, &y0, &x1, &y1);
  int w = x1 - x0, h = y1 - y0;
  // A glyph without pixels, such as a space, keeps page -1 but is still cached with its advance.
  if (w > 0 && h > 0 && !stbtt_IsGlyphEmpty(&info, gi)) {
    // One pixel of empty border keeps filtering from bleeding neighbours in.
    int px, py;
    // Full pages are cleared and the box is tried again on an empty one. If that fails too, the
    // glyph is cached with its advance alone.
    if (!place(w + 2, h + 2, px, py)) {
      clearPages();
      if (!place(w + 2, h + 2, px, py)) return glyphs_[key] = g;  // larger than a page
    }
    std::vector<unsigned char> bitmap(size_t(w) * h);
    stbtt_MakeGlyphBitmap(&info, bitmap.data(), w, h, w, sc, sc, gi);
    Texture& page = *pages_.back();
    for (int row = 0; row < h; ++row)
      for (int col = 0; col < w; ++col) {
        size_t o = (size_t(py + 1 + row) * kPageSize + size_t(px + 1 + col)) * 4;
        // White with the coverage in alpha lets the quad's colour tint the text.
        page.rgba[o] = page.rgba[o + 1] = page.rgba[o + 2] = 255;
        page.rgba[o + 3] = bitmap[size_t(row) * w + col];
      }
    page.markRows(py + 1, py + 1 + h);
    float ps = float(kPageSize);
    g.page = int(pages_.size()) - 1;
    // The coordinates leave out the border, hence the one pixel offset.
    g.uvMin = Vec2(float(px + 1), float(py + 1)) / ps;
    g.uvMax = Vec2(float(px + 1 + w), float(py + 1 + h)) / ps;
    // The rasteriser's y runs down from the baseline; ours runs up.
    g.min = Vec2(float(x0), float(-y1));
    // Raster rows from y0 = -20 to y1 = 5 give min.y = -5 and max.y = 20.
    g.max = Vec2(float(x1), float(-y0));
  }
  return glyphs_[key] = g;
}

// ---------------------------------------------------------------------------
// FontLibrary
// ---------------------------------------------------------------------------
FontPtr FontLibrary::get(const std::string& path) {
  if (auto it = fonts_.find(path); it != fonts_.end()) return it->second;
  FontPtr f;
  // A path that fails this test is not looked up and is handled like a missing font.
  bool safe = !path.empty() && path.find("..") == std::string::npos && path.front() != '/';
  if (safe) {
    std::string file = engine_.contentRoot() + "/" + path;
    if (fileExists(file)) f = Font::load(file);
  }
  // The default font must not reach the branch below: defaultFont() calls get() again, and nothing
  // is cached until the end.
  if (path == kDefaultFont) {
    if (!f && fileExists(kSystemFont)) f = Font::load(kSystemFont);
    if (!f)
      logError(std::string("UI font ") + kDefaultFont + ": not in the content folder " +
               engine_.contentRoot() + " nor at " + kSystemFont + "; texts stay empty");
  } else if (!f) {
    logError("UI font \"" + path + "\": not found in the content folder; using " + kDefaultFont);
    f = defaultFont();
  }
  // Fallbacks and null results are cached too, so a missing font is neither searched for nor
  // logged again.
  fonts_[path] = f;
  return f;
}

// ---------------------------------------------------------------------------
// Text layout
// ---------------------------------------------------------------------------
std::vector<uint32_t> decodeUtf8(const std::string& s) {
  std::vector<uint32_t> out;
  out.reserve(s.size());
  size_t i = 0, n = s.size();
  // Checks the bounds as well, so a sequence cut off by the end of the string counts as malformed.
  auto cont = [&](size_t k) { return k < n && (uint8_t(s[k]) & 0xC0) == 0x80; };
  while (i < n) {
    uint8_t c = uint8_t(s[i]);
    // Unless a branch below accepts a sequence, one byte is consumed as U+FFFD and decoding
    // resumes at the next.
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0 && cont(i + 1)) {
      cp = ((c & 0x1Fu) << 6) | (uint8_t(s[i + 1]) & 0x3Fu);
      // The length is set before cp is replaced. An overlong pair such as C0 80 consumes one byte,
      // so its second byte yields another U+FFFD.
      len = cp >= 0x80 ? 2 : 1;
      if (cp < 0x80) cp = 0xFFFD;
    } else if ((c & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
      // E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC. Overlong forms and surrogates become a
      // single U+FFFD for all three bytes.
      cp = ((c & 0x0Fu) << 12) | ((uint8_t(s[i + 1]) & 0x3Fu) << 6) | (uint8_t(s[i + 2]) & 0x3Fu);
      len = 3;
      if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    } else if ((c & 0xF8) == 0xF0 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      cp = ((c & 0x07u) << 18) | ((uint8_t(s[i + 1]) & 0x3Fu) << 12) |
           ((uint8_t(s[i + 2]) & 0x3Fu) << 6) | (uint8_t(s[i + 3]) & 0x3Fu);
      len = 4;
      if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

void TextLayout::update(Font& font, const TextLayoutKey& keyIn) {
  TextLayoutKey k = keyIn;
  // The caller's generation is ignored; the font's current one decides whether the cached quads
  // still hold.
  k.generation = font.generation();
  if (valid_ && k == key_) return;
  // A glyph page cleared while laying out invalidates the glyphs placed
  // before it: lay out once more.
  for (int attempt = 0; attempt < 2; ++attempt) {
    key_ = keyIn;
    key_.generation = font.generation();  // a clear during this pass changes it
    valid_ = true;
    quads_.clear();
    bounds_ = {};
    lines_ = 0;

    std::vector<uint32_t> cps = decodeUtf8(key_.text);
    const int px = key_.pixelSize;
    const float s = key_.scale;
    const float asc = font.ascent(px) * s, desc = font.descent(px) * s;
    // desc is negative, so subtracting it adds height: 15, -4 and a gap of 1 at a spacing of 1.5
    // give 30.
    const float lineH = (asc - desc + font.lineGap(px) * s) * key_.lineSpacing;
    // An infinite width makes the wrap test below fail for every glyph.
    const float maxW = key_.wrap ? key_.rect.width() : std::numeric_limits<float>::infinity();

    // The first glyph of a line gets no kerning, so an advance depends on where its line starts.
    auto advance = [&](size_t i, size_t lineStart) {
      float a = font.glyph(cps[i], px).advance * s;
      if (i > lineStart) a += font.kerning(cps[i - 1], cps[i], px) * s;
      return a;
    };
    auto measure = [&](size_t b, size_t e) {
      float w = 0;
      for (size_t i = b; i < e; ++i) w += advance(i, b);
      return w;
    };

    // Lines as [begin, end) ranges of code points.
    struct Line {
      size_t b, e;
    };
    std::vector<Line> lines;
    size_t start = 0, lastSpace = std::string::npos;
    float x = 0;
    for (size_t i = 0; i < cps.size(); ++i) {
      if (cps[i] == '\n') {
        lines.push_back({start, i});
        start = i + 1;
        x = 0;
        lastSpace = std::string::npos;
        continue;
      }
      float a = advance(i, start);
      // Spaces may overhang the edge, and i > start leaves at least one glyph on a line however
      // narrow the rectangle is. With advances of 10 and a width of 40, "ab cd" overflows at 'd'
      // and breaks at the space, which neither line keeps. A word without a space before it is
      // split.
      if (x + a > maxW && i > start && cps[i] != ' ') {
        if (lastSpace != std::string::npos) {
          lines.push_back({start, lastSpace});
          start = lastSpace + 1;
        } else {
          lines.push_back({start, i});
          start = i;
        }
        lastSpace = std::string::npos;
        // The part of the word already passed moves to the new line, so its width and this glyph's
        // kerning are worked out again.
        x = measure(start, i);
        a = advance(i, start);
      }
      if (cps[i] == ' ') lastSpace = i;
      x += a;
    }
    // The last line is added even when empty, so empty text has one line and lines.size() - 1
    // below cannot wrap around.
    lines.push_back({start, cps.size()});
    lines_ = int(lines.size());

    const Rect& r = key_.rect;
    // The enum runs row by row, three to a row: MiddleRight is 5, giving column 2 and row 1.
    int col = int(key_.alignment) % 3, row = int(key_.alignment) / 3;
    // Line spacing counts only between lines: three lines of height 19 spaced 30 apart make 79.
    float blockH = asc - desc + lineH * float(lines.size() - 1);
    float top = row == 0 ? r.max.y : row == 1 ? r.center().y + blockH * 0.5f : r.min.y + blockH;
    // Whole units keep glyphs on whole pixels when a unit is a pixel.
    bool snap = std::abs(s - 1.0f) < 1e-6f;
    auto round = [&](float v) { return snap ? std::round(v) : v; };
    bool first = true;
    for (size_t li = 0; li < lines.size(); ++li) {
      size_t b = lines[li].b, e = lines[li].e;
      while (e > b && cps[e - 1] == ' ') --e;  // trailing spaces do not count for alignment
      float w = measure(b, e);
      float pen = col == 0 ? r.min.x : col == 1 ? r.center().x - w * 0.5f : r.max.x - w;
      float base = round(top - asc - lineH * float(li));
      // Only the start is rounded here. The pen then keeps its fractions and each quad rounds a
      // copy, so rounding errors do not add up along the line.
      pen = round(pen);
      for (size_t i = b; i < e; ++i) {
        if (i > b) pen += font.kerning(cps[i - 1], cps[i], px) * s;
        Font::Glyph g = font.glyph(cps[i], px);
        if (g.page >= 0) {
          Vec2 mn(round(pen) + g.min.x * s, base + g.min.y * s);
          Vec2 mx(round(pen) + g.max.x * s, base + g.max.y * s);
          quads_.push_back({g.page, mn, mx, g.uvMin, g.uvMax});
          // The first quad replaces the empty bounds, which would otherwise pull the local origin
          // in.
          if (first) bounds_ = {mn, mx};
          bounds_.min = glm::min(bounds_.min, mn);
          bounds_.max = glm::max(bounds_.max, mx);
          first = false;
        }
        pen += g.advance * s;
      }
    }
    // If the second pass is overtaken by a clear as well, key_ keeps the older generation and the
    // next update() lays out again.
    if (key_.generation == font.generation()) return;
  }
}

}  // namespace gb
