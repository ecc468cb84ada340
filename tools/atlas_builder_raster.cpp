// The atlas builder's rasteriser: signed-distance shapes, paints, an RGBA
// canvas that fills and strokes them, and text from a TrueType font.
//
// [SECTION] Shapes  signed-distance functions and their combinations
// [SECTION] Paints  solid colours and gradients
// [SECTION] Canvas  fill, stroke, shadow, blit, 8-bit output
// [SECTION] Text    measuring and drawing with stb_truetype
#include "atlas_builder_raster.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

namespace atlas {

namespace {
constexpr float kPi = 3.14159265358979f;
// This turns NaN into 0, because std::max keeps its first argument when the comparison fails.
float clamp01(float v) {
  return std::min(1.0f, std::max(0.0f, v));
}
// Cubic ramp from 0 at e0 to 1 at e1, flat at both ends so that blurred edges show no crease.
// Halfway gives 0.5, and a quarter of the way gives 0.0625 * 2.5 = 0.156.
float smooth(float e0, float e1, float x) {
  float t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}
}  // namespace

// Takes six or eight hex digits, with or without the leading '#'. Pairs that fail to parse keep
// their defaults, so "#ff8000" becomes (1, 0.502, 0, 1). The result is straight colour, not
// multiplied by alpha.
C4 hex(const char* s) {
  unsigned r = 0, g = 0, b = 0, a = 255;
  if (s[0] == '#') ++s;
  int n = std::sscanf(s, "%2x%2x%2x%2x", &r, &g, &b, &a);
  if (n < 4) a = 255;
  return C4(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
}
C4 withAlpha(C4 c, float a) {
  return C4(c.r, c.g, c.b, a);
}
// The clamp on t is what makes the gradient paints hold their end colours outside their range.
C4 mix(C4 a, C4 b, float t) {
  return a + (b - a) * clamp01(t);
}

// ---------------------------------------------------------------------------
// [SECTION] Shapes
// ---------------------------------------------------------------------------
Sdf circle(V2 c, float r) {
  // Shapes return a signed distance in pixels: negative inside, zero on the edge, positive
  // outside. The canvas relies on that scale for its one-pixel anti-aliasing.
  return [=](V2 p) { return glm::length(p - c) - r; };
}

Sdf ellipse(V2 c, V2 ab) {
  // A close approximation, exact on the axes; fine for anti-aliasing.
  return [=](V2 p) {
    V2 q = (p - c) / ab;
    float k = glm::length(q);
    // At the centre both k and the gradient vanish, so the depth to the nearest edge, the shorter
    // radius, is returned directly.
    if (k < 1e-6f) return -std::min(ab.x, ab.y);
    V2 grad = (p - c) / (ab * ab);
    // Divides the implicit function by its slope to get back to pixels. With radii (4, 2) and a
    // point 6 to the right, k is 1.5 and the slope 0.375, so the result is 0.5 * 1.5 / 0.375 = 2.
    return (k - 1.0f) * k / std::max(1e-6f, glm::length(grad));
  };
}

Sdf roundRect(V2 c, V2 half, float r) {
  return [=](V2 p) {
    // The box is shrunk by r and the final subtraction grows it back, so half is the full
    // half-size including the corners. With half (10, 6) and r 2, a point 10 to the right gives q
    // = (2, -4) and a distance of 2 + 0 - 2 = 0.
    V2 q = glm::abs(p - c) - half + V2(r);
    return glm::length(glm::max(q, V2(0.0f))) + std::min(std::max(q.x, q.y), 0.0f) - r;
  };
}

Sdf capsule(V2 a, V2 b, float r) {
  return [=](V2 p) {
    V2 pa = p - a, ba = b - a;
    // h is the position of the nearest point along the segment, held to its ends. The lower bound
    // on the divisor lets a equal b, which gives a plain circle.
    float h = clamp01(glm::dot(pa, ba) / std::max(1e-6f, glm::dot(ba, ba)));
    return glm::length(pa - ba * h) - r;
  };
}

// Needs at least one point, and neighbouring points must differ because the squared edge length is
// a divisor. The outline closes itself and may wind either way.
Sdf polygon(std::vector<V2> v) {
  return [v = std::move(v)](V2 p) {
    size_t n = v.size();
    // Distances stay squared through the loop, so a single square root at the end is enough.
    float d = glm::dot(p - v[0], p - v[0]);
    float s = 1.0f;
    // j trails i by one and starts at the last point, which supplies the closing edge.
    for (size_t i = 0, j = n - 1; i < n; j = i, ++i) {
      V2 e = v[j] - v[i];
      V2 w = p - v[i];
      V2 b = w - e * clamp01(glm::dot(w, e) / glm::dot(e, e));
      d = std::min(d, glm::dot(b, b));
      bool c1 = p.y >= v[i].y, c2 = p.y<v[j].y, c3 = e.x * w.y> e.y * w.x;
      // Flips the sign each time an edge crosses the horizontal ray from p, so an odd number of
      // crossings means inside. Testing one end with >= and the other with < counts a shared
      // vertex once.
      if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
    }
    return s * std::sqrt(d);
  };
}

Sdf star(V2 c, float outer, float inner, float rounding, float rotationDeg) {
  std::vector<V2> pts;
  for (int i = 0; i < 10; ++i) {
    float a = (-90.0f + rotationDeg + 36.0f * float(i)) * kPi / 180.0f;
    // Points alternate between outer and inner radius, starting straight up. Both radii are
    // reduced by rounding because the returned shape is grown by the same amount: with outer 10
    // and rounding 1, the tip sits at 9 and reaches 10 again.
    float r = (i % 2 == 0 ? outer : inner) - rounding;
    pts.push_back(c + V2(std::cos(a), std::sin(a)) * r);
  }
  Sdf poly = polygon(pts);
  return [poly, rounding](V2 p) { return poly(p) - rounding; };
}

// Angles are in degrees, 0 to the right and increasing counter-clockwise on screen. As y grows
// downwards, the sine is negated here and in the atan2 below. The ends are round caps.
Sdf arc(V2 c, float radius, float thickness, float a0, float a1) {
  float r = thickness * 0.5f;
  auto at = [=](float deg) {
    float a = deg * kPi / 180.0f;
    return c + V2(std::cos(a), -std::sin(a)) * radius;
  };
  V2 e0 = at(a0), e1 = at(a1);
  return [=](V2 p) {
    V2 q = p - c;
    float ang = std::atan2(-q.y, q.x) * 180.0f / kPi;
    // Is the direction of p within [a0, a1] going counter-clockwise?
    float span = std::fmod(a1 - a0 + 720.0f, 360.0f);
    // Adding 720 keeps the fmod argument positive for ordinary angles, so an arc may pass through
    // 0. From 300 to 60 the span is 120; a point at 10 degrees has rel 70 and is on the arc, one
    // at 200 has rel 260 and is measured to the nearer cap.
    float rel = std::fmod(ang - a0 + 720.0f, 360.0f);
    if (rel <= span) return std::abs(glm::length(q) - radius) - r;
    return std::min(glm::length(p - e0), glm::length(p - e1)) - r;
  };
}

Sdf unite(Sdf a, Sdf b) {
  return [=](V2 p) { return std::min(a(p), b(p)); };
}
Sdf unite(std::vector<Sdf> parts) {
  return [parts = std::move(parts)](V2 p) {
    // An empty list leaves this huge distance, a shape that covers nothing.
    float d = 1e9f;
    for (const Sdf& s : parts) d = std::min(d, s(p));
    return d;
  };
}
Sdf subtract(Sdf a, Sdf b) {
  // Negating b swaps its inside and outside. The zero line is exact, but away from it the value
  // can be less than the true distance, which matters when the result is grown or stroked widely.
  return [=](V2 p) { return std::max(a(p), -b(p)); };
}
Sdf intersect(Sdf a, Sdf b) {
  return [=](V2 p) { return std::max(a(p), b(p)); };
}
Sdf grow(Sdf a, float by) {
  return [=](V2 p) { return a(p) - by; };
}
Sdf rotated(Sdf a, V2 pivot, float deg) {
  // The sample point is turned backwards, which turns the shape forwards. With y downwards, a
  // positive deg appears clockwise.
  float r = -deg * kPi / 180.0f;
  float cs = std::cos(r), sn = std::sin(r);
  return [=](V2 p) {
    V2 q = p - pivot;
    return a(pivot + V2(q.x * cs - q.y * sn, q.x * sn + q.y * cs));
  };
}
Sdf translated(Sdf a, V2 by) {
  return [=](V2 p) { return a(p - by); };
}

// ---------------------------------------------------------------------------
// [SECTION] Paints
// ---------------------------------------------------------------------------
Paint solid(C4 c) {
  return [=](V2) { return c; };
}
Paint vertical(float y0, C4 top, float y1, C4 bottom) {
  return [=](V2 p) { return mix(top, bottom, (p.y - y0) / (y1 - y0)); };
}
Paint vertical3(float y0, C4 a, float ym, C4 b, float y1, C4 c) {
  return [=](V2 p) {
    // Each half runs its own blend, and both give b at ym, so there is no visible step.
    if (p.y < ym) return mix(a, b, (p.y - y0) / (ym - y0));
    return mix(b, c, (p.y - ym) / (y1 - ym));
  };
}
Paint radial(V2 c, float r, C4 inner, C4 outer) {
  return [=](V2 p) { return mix(inner, outer, glm::length(p - c) / r); };
}

// ---------------------------------------------------------------------------
// [SECTION] Canvas
// ---------------------------------------------------------------------------
Image::Image(int w, int h) : w_(w), h_(h), px_(size_t(w) * size_t(h), C4(0.0f)) {}

// Pixels are stored with colour already multiplied by alpha, while c arrives straight and is
// multiplied here. There is no bounds check, so callers must pass coordinates inside the image.
void Image::over(int x, int y, C4 c, float coverage) {
  float a = clamp01(c.a * coverage);
  if (a <= 0) return;
  C4& d = px_[size_t(y) * size_t(w_) + size_t(x)];
  C4 s(c.r * a, c.g * a, c.b * a, a);
  d = s + d * (1.0f - a);
}

void Image::fill(const Sdf& shape, const Paint& paint, float opacity) {
  for (int y = 0; y < h_; ++y)
    for (int x = 0; x < w_; ++x) {
      V2 p(float(x) + 0.5f, float(y) + 0.5f);
      // Coverage falls from 1 to 0 over the one pixel centred on the edge. A pixel centre 0.25
      // inside has distance -0.25 and gets 0.75; one exactly on the edge gets 0.5.
      float cov = clamp01(0.5f - shape(p));
      if (cov > 0) over(x, y, paint(p), cov * opacity);
    }
}

void Image::stroke(const Sdf& shape, float width, C4 c) {
  // Taking the absolute distance folds the shape into a band centred on its edge, half the width
  // on each side.
  fill([&](V2 p) { return std::abs(shape(p)) - width * 0.5f; }, solid(c));
}

void Image::innerStroke(const Sdf& shape, float width, const Paint& paint) {
  fill(
      [&](V2 p) {
        float d = shape(p);
        // Keeps only distances from -width to 0, so the band never spreads past the shape. With
        // width 4, a depth of 2 gives -2, inside the band, and a depth of 6 gives 2, outside it.
        return std::max(d, -(d + width));
      },
      paint);
}

void Image::shadow(const Sdf& shape, V2 offset, float blur, C4 c) {
  for (int y = 0; y < h_; ++y)
    for (int x = 0; x < w_; ++x) {
      V2 p(float(x) + 0.5f, float(y) + 0.5f);
      float d = shape(p - offset);
      // The fade is centred on the shifted edge, where coverage is half, and reaches zero blur
      // pixels outside it.
      float cov = 1.0f - smooth(-blur, blur, d);
      if (cov > 0) over(x, y, c, cov);
    }
}

void Image::fillClipped(const Sdf& shape, const Sdf& mask, const Paint& paint, float opacity) {
  fill([&](V2 p) { return std::max(shape(p), mask(p)); }, paint, opacity);
}

void Image::blit(const Image& src, V2 at) {
  // The position is cut to whole pixels, so nothing is resampled. Source pixels that land outside
  // this image are dropped.
  int ox = int(at.x), oy = int(at.y);
  for (int y = 0; y < src.h_; ++y)
    for (int x = 0; x < src.w_; ++x) {
      int tx = ox + x, ty = oy + y;
      if (tx < 0 || ty < 0 || tx >= w_ || ty >= h_) continue;
      const C4& s = src.px_[size_t(y) * size_t(src.w_) + size_t(x)];
      C4& d = px_[size_t(ty) * size_t(w_) + size_t(tx)];
      // The source is already multiplied by its alpha, so it is added as it stands.
      d = s + d * (1.0f - s.a);
    }
}

std::vector<unsigned char> Image::rgba8() const {
  // Straight colour; transparent pixels take their painted neighbours'
  // colour, a few rings deep.
  std::vector<C4> straight(px_.size());
  std::vector<char> known(px_.size(), 0);
  for (size_t i = 0; i < px_.size(); ++i) {
    const C4& c = px_[i];
    if (c.a > 1e-4f) {
      // Divides only the colour by alpha, then puts the alpha back. The threshold above keeps
      // nearly empty pixels from being divided by almost nothing.
      straight[i] = C4(C4(c.r, c.g, c.b, 0) / c.a) + C4(0, 0, 0, c.a);
      known[i] = 1;
    }
  }
  for (int ring = 0; ring < 4; ++ring) {
    // New pixels are marked in a copy, so one pass spreads colour by exactly one ring and the
    // result doesn't depend on scan order.
    std::vector<char> next = known;
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) {
        size_t i = size_t(y) * size_t(w_) + size_t(x);
        if (known[i]) continue;
        glm::vec3 sum(0.0f);
        int n = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= w_ || ny >= h_) continue;
            size_t j = size_t(ny) * size_t(w_) + size_t(nx);
            if (!known[j]) continue;
            sum += glm::vec3(straight[j]);
            ++n;
          }
        if (n) {
          // Alpha stays zero, so the pixel remains invisible. The colour is there for filtered
          // sampling, which would otherwise blend dark fringes into the edges.
          straight[i] = C4(sum / float(n), 0.0f);
          next[i] = 1;
        }
      }
    known.swap(next);
  }
  std::vector<unsigned char> out(px_.size() * 4);
  for (size_t i = 0; i < px_.size(); ++i)
    for (int k = 0; k < 4; ++k)
      out[i * 4 + size_t(k)] =
          static_cast<unsigned char>(std::lround(clamp01(straight[i][k]) * 255.0f));
  return out;
}

// ---------------------------------------------------------------------------
// [SECTION] Text
// ---------------------------------------------------------------------------
struct Font::Impl {
  // stbtt_fontinfo keeps a pointer into these bytes, so they must stay unchanged for as long as
  // info is used.
  std::vector<unsigned char> data;
  stbtt_fontinfo info{};
};

Font::Font(const std::string& file) : impl_(std::make_unique<Impl>()) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return;
  impl_->data.assign(std::istreambuf_iterator<char>(in), {});
  if (impl_->data.empty()) return;
  // Index 0 selects the first font when the file is a collection. The early returns above leave
  // ok_ as it was, and measure and text check it before touching info.
  ok_ = stbtt_InitFont(&impl_->info, impl_->data.data(),
                       stbtt_GetFontOffsetForIndex(impl_->data.data(), 0)) != 0;
}

// Defined here because destroying Impl needs its complete type.
Font::~Font() = default;

namespace {
// Decodes UTF-8 without validating it. The lead byte gives the length and the top bits, and each
// following byte adds six: C3 A9 gives 3, then 3 * 64 + 41 = 233. A sequence cut off by the end of
// the string yields what was read so far.
std::vector<int> codepoints(const std::string& s) {
  std::vector<int> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int cp = c, len = 1;
    if (c >= 0xF0)
      cp = c & 7, len = 4;
    else if (c >= 0xE0)
      cp = c & 15, len = 3;
    else if (c >= 0xC0)
      cp = c & 31, len = 2;
    for (int k = 1; k < len && i + size_t(k) < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + size_t(k)]) & 63);
    out.push_back(cp);
    i += size_t(len);
  }
  return out;
}
}  // namespace

float Font::measure(const std::string& s, float px, float letterSpacing) const {
  if (!ok_) return 0;
  const stbtt_fontinfo* f = &impl_->info;
  std::vector<int> cps = codepoints(s);
  float scale = stbtt_ScaleForPixelHeight(f, px);
  float w = 0;
  for (size_t i = 0; i < cps.size(); ++i) {
    int adv, lsb;
    stbtt_GetCodepointHMetrics(f, cps[i], &adv, &lsb);
    w += float(adv) * scale + letterSpacing;
    if (i + 1 < cps.size())
      w += float(stbtt_GetCodepointKernAdvance(f, cps[i], cps[i + 1])) * scale;
  }
  // Spacing was added after every glyph, so the last one is taken off: three glyphs at spacing 2
  // gain 4 in total.
  return cps.empty() ? 0 : w - letterSpacing;
}

Sdf Font::text(const std::string& s, V2 centre, float px, float maxWidth,
               float letterSpacing) const {
  // Without a font the shape is far away everywhere, so filling it draws nothing.
  if (!ok_) return [](V2) { return 1e9f; };
  const stbtt_fontinfo* f = &impl_->info;
  std::vector<int> cps = codepoints(s);
  auto measure = [&](float size) { return this->measure(s, size, letterSpacing); };
  // Shrinks in one-pixel steps until the line fits, stopping once px is 6 or less, so a very long
  // line can still exceed maxWidth. A maxWidth of zero or less turns fitting off.
  if (maxWidth > 0)
    while (px > 6 && measure(px) > maxWidth) px -= 1;
  float scale = stbtt_ScaleForPixelHeight(f, px);
  int ascent, descent, gap;
  stbtt_GetFontVMetrics(f, &ascent, &descent, &gap);
  // Cap height centred on the centre line reads as centred for capitals.
  int x0, y0, x1, y1;
  stbtt_GetCodepointBox(f, 'H', &x0, &y0, &x1, &y1);
  float cap = float(y1) * scale;
  float width = measure(px);
  float pen = centre.x - width * 0.5f;
  float baseline = centre.y + cap * 0.5f;

  // One distance field over the whole line.
  const int pad = 14;
  // Makes the glyph bytes span the padding: 128 is the edge and 0 lies 14 pixels outside.
  const float distScale = 128.0f / float(pad);
  // The field starts two paddings before the text, leaving room for the glyphs' own padding and
  // for parts that overhang the pen position.
  int fx = int(std::floor(pen)) - pad * 2;
  int fy = int(std::floor(baseline - float(ascent) * scale)) - pad * 2;
  int fw = int(std::ceil(width)) + pad * 4 + 4;
  int fh = int(std::ceil(float(ascent - descent) * scale)) + pad * 4 + 4;
  // Cells start at the largest distance the glyph bitmaps can express, so taking the minimum below
  // merges glyphs.
  auto field = std::make_shared<std::vector<float>>(size_t(fw) * size_t(fh), float(pad));
  for (size_t i = 0; i < cps.size(); ++i) {
    int w, h, xo, yo;
    unsigned char* g =
        stbtt_GetCodepointSDF(f, scale, cps[i], pad, 128, distScale, &w, &h, &xo, &yo);
    // Glyphs with no outline, such as a space, return null but still advance the pen.
    if (g) {
      float gx = pen + float(xo) - float(fx), gy = baseline + float(yo) - float(fy);
      // Glyphs snap to whole cells, while pen itself keeps its fraction so that rounding doesn't
      // build up along the line.
      int ix = int(std::lround(gx)), iy = int(std::lround(gy));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          int tx = ix + x, ty = iy + y;
          if (tx < 0 || ty < 0 || tx >= fw || ty >= fh) continue;
          // Turns the byte back into pixels with the sign reversed, since the library's values
          // rise towards the inside. Byte 0 gives 14, 128 gives 0 and 255 gives about -13.9.
          float d = (128.0f - float(g[y * w + x])) / distScale;
          float& cell = (*field)[size_t(ty) * size_t(fw) + size_t(tx)];
          // Padded bitmaps of neighbouring glyphs overlap, and keeping the smaller distance forms
          // their union.
          cell = std::min(cell, d);
        }
      stbtt_FreeSDF(g, nullptr);
    }
    int adv, lsb;
    stbtt_GetCodepointHMetrics(f, cps[i], &adv, &lsb);
    pen += float(adv) * scale + letterSpacing;
    if (i + 1 < cps.size())
      pen += float(stbtt_GetCodepointKernAdvance(f, cps[i], cps[i + 1])) * scale;
  }
  float fpad = float(pad);
  // The shape shares ownership of the field, so copies are cheap and it can outlive the Font.
  return [field, fx, fy, fw, fh, fpad](V2 p) {
    // Cell values belong to pixel centres, so the half pixel is removed before interpolating.
    float x = p.x - float(fx) - 0.5f, y = p.y - float(fy) - 0.5f;
    // The upper limits stop one cell short because the blend reads ix + 1 and iy + 1. Beyond the
    // field the distance is a constant 14, so growth, outlines and blur have to stay below that
    // reach.
    if (x < 0 || y < 0 || x >= float(fw - 1) || y >= float(fh - 1)) return fpad;
    int ix = int(x), iy = int(y);
    float tx = x - float(ix), ty = y - float(iy);
    auto at = [&](int cx, int cy) { return (*field)[size_t(cy) * size_t(fw) + size_t(cx)]; };
    float a = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * tx;
    float b = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * tx;
    return a + (b - a) * ty;
  };
}

}  // namespace atlas
