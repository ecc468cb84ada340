#pragma once
// A small vector rasteriser for the UI atlas: shapes are signed distance
// functions in pixels (negative inside), painted with anti-aliased coverage
// onto a premultiplied RGBA canvas. Text comes from a TrueType font as a
// distance field too, so it takes outlines and shadows like any shape.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace atlas {

using V2 = glm::vec2;
using C4 = glm::vec4;  // straight RGBA, 0..1

// "#rrggbb" or "#rrggbbaa".
C4 hex(const char* s);
C4 withAlpha(C4 c, float a);
C4 mix(C4 a, C4 b, float t);

using Sdf = std::function<float(V2)>;
using Paint = std::function<C4(V2)>;

// --- Shapes -----------------------------------------------------------------
Sdf circle(V2 c, float r);
Sdf ellipse(V2 c, V2 radii);
Sdf roundRect(V2 c, V2 half, float r);
Sdf capsule(V2 a, V2 b, float r);
Sdf polygon(std::vector<V2> points);
// A five-pointed star (first point up) with rounded tips.
Sdf star(V2 c, float outer, float inner, float rounding = 0, float rotationDeg = 0);
// A ring between radii r0 < r1, from angle a0 to a1 (degrees, 0 = right,
// counter-clockwise on screen, i.e. towards -y), with round ends.
Sdf arc(V2 c, float radius, float thickness, float a0, float a1);
Sdf unite(Sdf a, Sdf b);
Sdf unite(std::vector<Sdf> parts);
Sdf subtract(Sdf a, Sdf b);
Sdf intersect(Sdf a, Sdf b);
Sdf grow(Sdf a, float by);
// The shape turned by `deg` degrees (clockwise on screen) about `pivot`.
Sdf rotated(Sdf a, V2 pivot, float deg);
Sdf translated(Sdf a, V2 by);

// --- Paints -----------------------------------------------------------------
Paint solid(C4 c);
// From `top` at y0 to `bottom` at y1 (clamped outside).
Paint vertical(float y0, C4 top, float y1, C4 bottom);
Paint vertical3(float y0, C4 a, float ym, C4 b, float y1, C4 c);
Paint radial(V2 c, float r, C4 inner, C4 outer);

// --- Canvas -----------------------------------------------------------------
class Image {
 public:
  Image(int w, int h);
  int width() const { return w_; }
  int height() const { return h_; }

  void fill(const Sdf& shape, const Paint& paint, float opacity = 1);
  void fill(const Sdf& shape, C4 c) { fill(shape, solid(c)); }
  // A band of `width` centred on the shape's edge.
  void stroke(const Sdf& shape, float width, C4 c);
  // A band of `width` just inside the edge.
  void innerStroke(const Sdf& shape, float width, const Paint& paint);
  // A soft copy of the shape, moved by `offset` and blurred over `blur` px.
  void shadow(const Sdf& shape, V2 offset, float blur, C4 c);
  // Paints only where `mask` is inside (the shape's highlights, say).
  void fillClipped(const Sdf& shape, const Sdf& mask, const Paint& paint, float opacity = 1);
  // Another image drawn with its top-left at `at`.
  void blit(const Image& src, V2 at);

  // Straight-alpha 8-bit RGBA with the colour of the nearest painted pixel
  // spread into transparent ones (no dark fringes under linear filtering).
  std::vector<unsigned char> rgba8() const;

 private:
  void over(int x, int y, C4 c, float coverage);
  int w_, h_;
  std::vector<C4> px_;  // premultiplied
};

// --- Text -------------------------------------------------------------------
class Font {
 public:
  // Empty (and `ok()` false) when the file cannot be read.
  explicit Font(const std::string& file);
  ~Font();
  bool ok() const { return ok_; }
  // The text's outline as a distance field, centred on `centre`, at `px`
  // pixels per em, shrunk to fit `maxWidth` when that is > 0.
  Sdf text(const std::string& s, V2 centre, float px, float maxWidth = 0,
           float letterSpacing = 0) const;
  // The advance width of the text at `px` pixels per em.
  float measure(const std::string& s, float px, float letterSpacing = 0) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool ok_ = false;
};

}  // namespace atlas
