// atlas_builder: draws every sprite of the UI atlas "ui" from code and packs
// them into content/ui.png with its index content/ui.json.
//
//   atlas_builder [CONTENT_DIR] [BOLD_FONT.ttf]
//
// Each sprite is a function below that paints vector shapes (signed distance
// fields, see atlas_builder_raster.h). Sprites that stretch (panels, bars,
// buttons) carry nine-slice borders; everything else is drawn at the size it
// is shown at on a 720-pixel-high canvas.
//
// [SECTION] Shared pieces   ribbons, stars, coins, buttons, the hand
// [SECTION] Sprites         one function per sprite
// [SECTION] Packing         shelves, PNG and JSON
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "atlas_builder_raster.h"

#ifndef GB_CONTENT_SOURCE_DIR
// Paints every UI sprite in memory, packs them into one sheet and writes the sheet as a PNG with a
// JSON index of rectangles, pivots and borders. Each sprite function returns a SpriteOut holding
// its own image; main collects them, pack gives each its place, and only then are they copied to
// the sheet and listed. Painting works in pixels with y growing downwards, and later calls cover
// earlier ones, so the order of the calls inside a sprite is part of its look. Pivots count
// upwards from the bottom edge instead.
#define GB_CONTENT_SOURCE_DIR "content"
#endif

using namespace atlas;

namespace {

// Used when no second argument is given. If it cannot be read the tool stops before drawing
// anything.
const char* kDefaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// One finished sprite on its way to the sheet. The sprite functions fill the fields down to the
// border, and x and y stay 0 until pack sets the top-left corner in the sheet. The pivot is a
// fraction of the size with y counted from the bottom; the border is in pixels, and all zeros
// means the sprite has none.
struct SpriteOut {
  std::string name;
  Image image;
  V2 pivot{0.5f, 0.5f};
  glm::vec4 border{0.0f};  // left, bottom, right, top
  int x = 0, y = 0;
};

const C4 kInk = hex("#1d2240");  // the outline colour of most shapes
const C4 kShadow = hex("#00000059");

// ---------------------------------------------------------------------------
// [SECTION] Shared pieces
// ---------------------------------------------------------------------------
// A filled shape with a dark outline `outline` wide outside its edge.
void outlined(Image& im, const Sdf& s, const Paint& body, float outline, C4 ink = kInk) {
  // The grown shape goes down first and the body covers its middle, which leaves a ring outside
  // the edge. In the other order the ink would bury the body. A see-through body would let the ink
  // show through it.
  im.fill(grow(s, outline), solid(ink));
  im.fill(s, body);
}

// A glossy five-pointed star.
void drawStar(Image& im, V2 c, float r, float rot, C4 light, C4 dark, C4 ink) {
  // All parts scale with r, but thin ones have a floor: the outline is 58 * 0.09 = 5.2 wide on the
  // big banner star, while 27 * 0.09 = 2.4 on the small icon is raised to 2.5 so that it stays
  // visible.
  Sdf s = star(c, r, r * 0.5f, r * 0.08f, rot);
  im.shadow(s, V2(0, r * 0.08f + 2), 3, hex("#00000050"));
  outlined(im, s, vertical(c.y - r, light, c.y + r, dark), std::max(2.5f, r * 0.09f), ink);
  Sdf inner = star(c + V2(0, -r * 0.06f), r * 0.62f, r * 0.31f, r * 0.05f, rot);
  // Clipped to the full star, so that the raised highlight cannot spill over the outline.
  im.fillClipped(inner, s, solid(withAlpha(C4(1), 0.28f)));
  im.fill(ellipse(c + V2(-r * 0.2f, -r * 0.35f), V2(r * 0.16f, r * 0.09f)),
          solid(withAlpha(C4(1), 0.7f)));
}

// A gold coin with a star emblem, radius r, centred on c.
void drawCoin(Image& im, V2 c, float r) {
  // Built from the back forwards: shadow, rim, a face of 80% of the radius, a ring, the emblem and
  // the glint. The dark edge comes last so that none of these covers it.
  im.shadow(circle(c, r), V2(0, 2), 2, hex("#00000060"));
  im.fill(circle(c, r), vertical(c.y - r, hex("#ffe27a"), c.y + r, hex("#c97800")));
  im.fill(circle(c, r * 0.80f),
          radial(c + V2(-r * 0.25f, -r * 0.3f), r * 1.1f, hex("#fff3a6"), hex("#ffb300")));
  // For the 28-pixel coin the ring is 28 * 0.07 = 1.96 wide; below a radius of about 21 the floor
  // of 1.5 takes over.
  im.stroke(circle(c, r * 0.68f), std::max(1.5f, r * 0.07f), hex("#e09200cc"));
  Sdf s = star(c + V2(0, r * 0.03f), r * 0.42f, r * 0.19f, r * 0.04f);
  im.fill(grow(s, std::max(1.2f, r * 0.05f)), solid(hex("#c98200")));
  im.fill(s, vertical(c.y - r * 0.4f, hex("#fffbe0"), c.y + r * 0.4f, hex("#ffd54a")));
  im.fill(rotated(ellipse(c + V2(-r * 0.38f, -r * 0.45f), V2(r * 0.26f, r * 0.12f)),
                  c + V2(-r * 0.38f, -r * 0.45f), -35),
          solid(withAlpha(C4(1), 0.75f)));
  im.stroke(circle(c, r), std::max(1.5f, r * 0.08f), hex("#8a5100"));
}

// A banner: a band with folded tails behind both ends.
struct RibbonStyle {
  // The top and bottom colours shade the band, tail and fold shade the ends behind it, and ink
  // outlines both.
  C4 top, bottom, tail, fold, ink;
};
void drawRibbon(Image& im, V2 c, V2 half, const RibbonStyle& st) {
  float tailW = half.y * 1.7f, drop = half.y * 0.32f, inset = half.y * 0.55f;
  float l = c.x - half.x, r = c.x + half.x, t = c.y - half.y, b = c.y + half.y;
  // The inner end is tucked under the band by `inset`, so no gap opens between them. The middle
  // point of the outer end is pulled inwards to cut the swallowtail notch; `side` is -1 for left
  // and 1 for right.
  auto tail = [&](float side) {
    float inner = side < 0 ? l + inset : r - inset;
    float outer = side < 0 ? l - tailW : r + tailW;
    float notch = side < 0 ? outer + half.y * 0.55f : outer - half.y * 0.55f;
    return polygon({V2(inner, t + drop), V2(outer, t + drop), V2(notch, c.y + drop),
                    V2(outer, b + drop), V2(inner, b + drop)});
  };
  // Both tails are painted before the band, which then hides their inner ends.
  for (float side : {-1.0f, 1.0f}) {
    Sdf s = tail(side);
    im.shadow(s, V2(0, 4), 3, kShadow);
    outlined(im, s, vertical(t, st.tail, b + drop, st.fold), 3.5f, st.ink);
    float edge = side < 0 ? l : r;
    float in = side < 0 ? l + inset : r - inset;
    // The fold is a triangle from the band's lower edge down to the tail. It starts 2 pixels
    // inside the band, which is painted over it later, and ends 1 pixel below the tail, so that no
    // seam shows.
    im.fill(polygon({V2(edge, b - 2), V2(in, b - 2), V2(in, b + drop + 1)}), solid(st.fold));
  }
  Sdf band = roundRect(c, half, half.y * 0.22f);
  im.shadow(band, V2(0, 5), 4, kShadow);
  outlined(im, band, vertical(t, st.top, b, st.bottom), 4.0f, st.ink);
  im.fillClipped(roundRect(c + V2(0, -half.y * 0.55f), V2(half.x - 10, half.y * 0.25f), 6), band,
                 solid(withAlpha(C4(1), 0.25f)));
  im.fill(roundRect(c + V2(0, half.y * 0.78f), V2(half.x - 6, 2), 2),
          solid(withAlpha(st.ink, 0.25f)));
}

// Text with an outline and a drop shadow.
void drawLabel(Image& im, const Font& font, const std::string& s, V2 c, float px, float maxW,
               C4 fill, C4 ink, float outline) {
  // The shadow is cast by the grown letters, the same shape as the outline; cast by the bare
  // letters it would be mostly hidden under the ink.
  Sdf t = font.text(s, c, px, maxW, 1.0f);
  im.shadow(grow(t, outline), V2(0, 3), 1.5f, hex("#00000070"));
  im.fill(grow(t, outline), solid(ink));
  // The gradient spans 0.4 of the text size above and below the centre and ends a quarter of the
  // way towards a warm yellow.
  im.fill(t, vertical(c.y - px * 0.4f, fill, c.y + px * 0.4f, mix(fill, hex("#ffd98a"), 0.25f)));
}

// A chunky game button: a dark base below a glossy face.
struct ButtonStyle {
  C4 top, bottom, base, ink;
};
// `c` and `half` describe the face. The base is the same shape 6 pixels lower and shows as a lip
// under it, so the image needs more room below than above: 6 for the lip, 3.5 for the outline and
// some for the shadow.
void drawButton(Image& im, V2 c, V2 half, float r, const ButtonStyle& st) {
  Sdf base = roundRect(c + V2(0, 6), half, r);
  Sdf face = roundRect(c, half, r);
  im.shadow(base, V2(0, 4), 4, kShadow);
  // Both outlines are laid down before either body. The base then covers the lower part of the
  // face's outline; otherwise a dark line would separate the face from its lip.
  im.fill(grow(base, 3.5f), solid(st.ink));
  im.fill(grow(face, 3.5f), solid(st.ink));
  im.fill(base, solid(st.base));
  im.fill(face, vertical(c.y - half.y, st.top, c.y + half.y, st.bottom));
  // The gloss is a flat pill in the upper half, clipped to the face so that it follows the round
  // corners.
  im.fillClipped(
      roundRect(c + V2(0, -half.y * 0.45f), V2(half.x - r * 0.45f, half.y * 0.33f), half.y * 0.33f),
      face, solid(withAlpha(C4(1), 0.30f)));
  im.innerStroke(face, 2.5f, solid(withAlpha(C4(1), 0.35f)));
}

// The player's hand, pointing up, fingertip at `tip`; the palm and the cuff
// sit `dy` pixels lower than in a 128-pixel-high box.
Sdf handShape(V2 tip, float dy) {
  // Only the index finger depends on tip.y; the rest hangs on tip.x and dy. Moving the tip
  // therefore makes the finger longer or shorter while the palm stays. The finger's round end has
  // radius 11.5 about a point 11 below the tip, so it reaches the tip to within half a pixel.
  float x = tip.x;
  return unite({
      capsule(V2(x, tip.y + 11), V2(x, 76 + dy), 11.5f),                 // index finger
      roundRect(V2(x + 11, 95 + dy), V2(25, 22), 13),                    // palm
      circle(V2(x + 20, 72 + dy), 11), circle(V2(x + 36, 77 + dy), 10),  // curled fingers
      circle(V2(x + 48, 85 + dy), 8.5f),
      capsule(V2(x - 10, 100 + dy), V2(x - 21, 82 + dy), 9.5f),  // thumb
  });
}
void drawHand(Image& im, V2 tip, float dy) {
  Sdf hand = handShape(tip, dy);
  float x = tip.x;
  Sdf cuff = roundRect(V2(x + 13, 121 + dy), V2(23, 7), 5);
  // One shadow for hand and cuff together; two separate ones would add up to a darker patch where
  // they overlap.
  im.shadow(unite(hand, cuff), V2(3, 4), 4, hex("#00000055"));
  // The cuff comes before the hand, so the palm and its outline lie over the cuff's upper edge.
  outlined(im, cuff, vertical(112 + dy, hex("#5cc3ff"), 128 + dy, hex("#2a6fe0")), 3.5f);
  outlined(im, hand, vertical(tip.y, hex("#ffffff"), 118 + dy, hex("#dfe6f3")), 3.5f);
  // Knuckle creases and the nail.
  for (V2 a : {V2(x + 14, 80 + dy), V2(x + 29, 84 + dy), V2(x + 43, 90 + dy)})
    im.fill(capsule(a, a + V2(2, 8), 1.4f), solid(withAlpha(kInk, 0.55f)));
  im.fill(roundRect(V2(x, tip.y + 9), V2(5.5f, 5), 3.5f), solid(hex("#f3d2d8")));
  im.stroke(roundRect(V2(x, tip.y + 9), V2(5.5f, 5), 3.5f), 1.5f, withAlpha(kInk, 0.5f));
}

// A round badge with a vertical gradient and a white rim.
void drawBadge(Image& im, V2 c, float r, C4 top, C4 bottom) {
  im.shadow(circle(c, r), V2(0, 3), 3, kShadow);
  // The ink disc is 3.5 larger than the badge, so a radius of 30 takes up 33.5 on each side, plus
  // the shadow below.
  im.fill(circle(c, r + 3.5f), solid(kInk));
  im.fill(circle(c, r), vertical(c.y - r, top, c.y + r, bottom));
  im.innerStroke(circle(c, r), 3.5f, solid(hex("#ffffffe6")));
  im.fillClipped(ellipse(c + V2(0, -r * 0.45f), V2(r * 0.7f, r * 0.35f)), circle(c, r - 3),
                 solid(withAlpha(C4(1), 0.25f)));
}

// Eight teeth, 45 degrees apart, joined to a disc. A tooth is centred at 0.86 r with a half length
// of 0.24 r, so it starts at 0.62 r, well inside the disc of 0.78 r, and ends at 1.10 r. The real
// radius is thus larger than `r`: 28.6 for an r of 26.
Sdf gearShape(V2 c, float r) {
  std::vector<Sdf> parts{circle(c, r * 0.78f)};
  for (int i = 0; i < 8; ++i) {
    float a = float(i) * 45.0f;
    float rad = a * 3.14159265f / 180.0f;
    V2 at = c + V2(std::cos(rad), std::sin(rad)) * (r * 0.86f);
    // A tooth is modelled with its length along y. Turning it by a + 90 points that length
    // outwards: at a = 0 the tooth sits to the right and its length lies along x.
    parts.push_back(rotated(roundRect(at, V2(r * 0.2f, r * 0.24f), r * 0.07f), at, a + 90.0f));
  }
  // The hole is cut after the union, so it goes through everything that was joined.
  return subtract(unite(parts), circle(c, r * 0.33f));
}

// ---------------------------------------------------------------------------
// [SECTION] Sprites
// ---------------------------------------------------------------------------
SpriteOut panelDark() {
  // The border of 26 is the 2-pixel margin plus the corner radius of 24, so the round corners keep
  // their shape and the 12 pixels between them stretch. A change of radius or margin has to go
  // into the border too.
  Image im(64, 64);
  Sdf s = roundRect(V2(32), V2(30), 24);
  im.fill(s, solid(hex("#121833a8")));
  im.innerStroke(s, 2.5f, solid(hex("#ffffff38")));
  return {"ui_panel_dark", im, {0.5f, 0.5f}, {26, 26, 26, 26}};
}

SpriteOut coin(const char* name) {
  Image im(64, 64);
  drawCoin(im, V2(32, 31), 28);
  return {name, im};
}

SpriteOut progressBg() {
  // The border of 22 is the margin of 3 plus the radius of 19. From top to bottom 22 + 22 uses up
  // all 44 rows, so only the width has a part that stretches.
  Image im(80, 44);
  Sdf s = roundRect(V2(40, 22), V2(37, 19), 19);
  im.shadow(s, V2(0, 2), 2, kShadow);
  im.fill(grow(s, 3), solid(hex("#ffffffee")));
  im.fill(s, vertical(3, hex("#0f1530d0"), 41, hex("#27305ad0")));
  im.fillClipped(roundRect(V2(40, 8), V2(32, 4), 4), s, solid(hex("#00000040")));
  return {"ui_progress_bg", im, {0.5f, 0.5f}, {22, 22, 22, 22}};
}

SpriteOut progressFill() {
  Image im(424, 28);
  Sdf s = roundRect(V2(212, 14), V2(211, 13), 13);
  im.fill(s, vertical3(1, hex("#fff59a"), 13, hex("#ffc21a"), 27, hex("#ff8a00")));
  // Soft diagonal stripes give the bar a sense of motion.
  for (int i = -2; i < 30; ++i) {
    // Stripes start every 18 pixels from x -36 to 522 and lean 12 to the right. Starting left of
    // the image fills the lower left corner too, and the clip removes what falls outside the bar.
    float x = float(i) * 18.0f;
    im.fillClipped(polygon({V2(x, 28), V2(x + 8, 28), V2(x + 20, 0), V2(x + 12, 0)}), s,
                   solid(hex("#ffffff22")));
  }
  im.fillClipped(roundRect(V2(212, 7), V2(204, 3), 3), s, solid(hex("#ffffff80")));
  return {"ui_progress_fill", im};
}

SpriteOut levelBadge(const char* name, C4 top, C4 bottom) {
  Image im(76, 76);
  drawBadge(im, V2(38, 36), 30, top, bottom);
  return {name, im};
}

SpriteOut settingButton() {
  Image im(100, 100);
  V2 c(50, 46);
  im.shadow(circle(c + V2(0, 5), 42), V2(0, 3), 4, kShadow);
  im.fill(circle(c + V2(0, 5), 45.5f), solid(kInk));
  im.fill(circle(c, 45.5f), solid(kInk));
  // Same order as in drawButton: both outlines, then the lower disc, then the face, so that no
  // dark line runs between the last two.
  im.fill(circle(c + V2(0, 5), 42), solid(hex("#1b4fa8")));
  im.fill(circle(c, 42), vertical(6, hex("#63c7ff"), 88, hex("#2a74e6")));
  im.fillClipped(ellipse(c + V2(0, -20), V2(30, 14)), circle(c, 40),
                 solid(withAlpha(C4(1), 0.28f)));
  Sdf gear = gearShape(c, 24);
  im.fill(translated(gear, V2(0, 2.5f)), solid(hex("#0e3a8a90")));
  im.fill(gear, vertical(c.y - 24, hex("#ffffff"), c.y + 24, hex("#dbe8ff")));
  return {"ui_setting", im};
}

SpriteOut hand(const char* name, bool pressed) {
  // Room above the fingertip for the ripples and the lift marks.
  const float dy = 28;
  // The cuff ends at 121 + 7 + 28 = 156 and its outline at 159.5, just inside the 160 rows. A
  // larger dy needs a taller image.
  Image im(128, 160);
  // The pressed tip is 8 pixels lower while the palm stays, so the finger looks pushed in.
  V2 tip(56, (pressed ? 20.0f : 12.0f) + dy);
  if (pressed) {
    // Ripples under the pressing fingertip.
    for (float r : {30.0f, 19.0f}) {
      // The dark ring is 5.5 wide and the light one on top 3, which leaves 1.25 of dark on either
      // side. The outer ring, r 30, is fainter so that the ripple fades outwards.
      im.stroke(circle(tip + V2(0, 2), r), 5.5f, withAlpha(kInk, r > 20 ? 0.35f : 0.6f));
      im.stroke(circle(tip + V2(0, 2), r), 3.0f, withAlpha(hex("#7fe6ff"), r > 20 ? 0.6f : 0.95f));
    }
  } else {
    // Lift marks above the raised fingertip.
    for (float a : {-50.0f, 0.0f, 50.0f}) {
      // Taking off 90 degrees makes 0 point straight up, as y grows downwards; -50 and 50 lean
      // left and right.
      float rad = (a - 90.0f) * 3.14159265f / 180.0f;
      V2 d(std::cos(rad), std::sin(rad));
      Sdf mark = capsule(tip + V2(0, 4) + d * 16.0f, tip + V2(0, 4) + d * 25.0f, 2.6f);
      im.fill(grow(mark, 2.0f), solid(kInk));
      im.fill(mark, solid(hex("#fff59a")));
    }
  }
  drawHand(im, tip, dy);
  // The pivot is the fingertip, so both hands point at the same spot when placed at one position.
  // With the tip at y 48 it is 1 - 48 / 160 = 0.7 when pressed, and 1 - 40 / 160 = 0.75 when
  // released. It has to follow any change of tip or image size.
  return {name, im, {tip.x / 128.0f, 1.0f - tip.y / 160.0f}};
}

SpriteOut pressRing() {
  Image im(128, 128);
  V2 c(64);
  im.fill(circle(c, 40), radial(c, 40, hex("#ffffff50"), hex("#7fe6ff10")));
  // The glow comes from a band of radius 36 to 44 around the ring, not from a full disc, so it
  // spreads both inwards and outwards.
  im.shadow(subtract(circle(c, 44), circle(c, 36)), V2(0), 8, hex("#7fe6ff80"));
  im.stroke(circle(c, 40), 6, hex("#ffffffee"));
  im.stroke(circle(c, 40), 2, hex("#7fe6ff"));
  return {"ui_press_ring", im};
}

// The header plate behind the result banner: green for a win, red for a loss.
SpriteOut headerPlate(const char* name, bool win) {
  Image im(640, 210);
  V2 c(320, 100);
  Sdf plate = roundRect(c, V2(302, 90), 56);
  C4 ink = win ? hex("#0f5a2c") : hex("#6e1624");
  im.shadow(plate, V2(0, 8), 7, hex("#00000066"));
  im.fill(grow(plate, 6), solid(ink));
  im.fill(plate, win ? vertical(10, hex("#93ef6e"), 190, hex("#22a24a"))
                     : vertical(10, hex("#ff8a80"), 190, hex("#c7323f")));
  if (win) {
    // Light rays fanning out from behind the stars.
    for (int i = 0; i < 14; ++i) {
      // 14 rays of 11 degrees, 25.7 apart, make 14 * 25.7 = 359.8, a full turn with even gaps of
      // 14.7.
      float a0 = -180.0f + float(i) * 25.7f;
      float r0 = a0 * 3.14159265f / 180.0f, r1 = (a0 + 11.0f) * 3.14159265f / 180.0f;
      V2 o(320, 70);
      // 600 is longer than the way from the rays' origin to any edge of the plate, about 325 at
      // most, so the clip and not the triangle ends each ray.
      im.fillClipped(polygon({o, o + V2(std::cos(r0), std::sin(r0)) * 600.0f,
                              o + V2(std::cos(r1), std::sin(r1)) * 600.0f}),
                     plate, solid(hex("#ffffff1c")));
    }
  } else {
    for (int i = -4; i < 20; ++i) {
      float x = float(i) * 48.0f;
      im.fillClipped(polygon({V2(x, 210), V2(x + 22, 210), V2(x + 92, 0), V2(x + 70, 0)}), plate,
                     solid(hex("#00000014")));
    }
  }
  im.fillClipped(roundRect(c + V2(0, -52), V2(272, 26), 26), plate, solid(hex("#ffffff38")));
  im.innerStroke(plate, 3, solid(hex("#ffffff55")));
  return {name, im};
}

// The result banner: three stars above a ribbon with the result in words.
SpriteOut resultBanner(const char* name, const Font& font, bool win) {
  Image im(720, 220);
  C4 starLight = win ? hex("#fff59a") : hex("#d7dbea");
  C4 starDark = win ? hex("#ffae00") : hex("#8a90ad");
  C4 starInk = win ? hex("#8f4a00") : hex("#3d425f");
  drawStar(im, V2(222, 94), 42, -14, starLight, starDark, starInk);
  drawStar(im, V2(498, 94), 42, 14, starLight, starDark, starInk);
  drawStar(im, V2(360, 68), 58, 0, starLight, starDark, starInk);
  RibbonStyle st = win ? RibbonStyle{hex("#ff6b5a"), hex("#d92f45"), hex("#c42a3e"), hex("#8a1a2c"),
                                     hex("#5a0f1e")}
                       : RibbonStyle{hex("#8f96c4"), hex("#5b6192"), hex("#4f5584"), hex("#33375c"),
                                     hex("#1f2242")};
  V2 c(360, 162);
  // The ribbon follows the stars and lies over them: their circles reach down to y 136 and 126,
  // while the band starts at 122.
  drawRibbon(im, c, V2(262, 40), st);
  // The width limit of 470 keeps the words within the band, which is 524 wide.
  drawLabel(im, font, win ? "LEVEL COMPLETED!" : "YOU LOST", c + V2(0, -2), win ? 44.0f : 54.0f,
            470, hex("#ffffff"), st.ink, 4.5f);
  return {name, im};
}

SpriteOut prizeBox() {
  Image im(100, 100);
  Sdf s = roundRect(V2(50), V2(44), 30);
  im.shadow(s, V2(0, 4), 4, kShadow);
  // The two grown shapes form a double frame: gold from 4 down to 1 pixel outside the edge, then
  // brown up to the edge. The body is slightly see-through, so the brown also tints it.
  im.fill(grow(s, 4), solid(hex("#ffc93c")));
  im.fill(grow(s, 1), solid(hex("#8f4a00")));
  im.fill(s, vertical(6, hex("#2a2f5cee"), 94, hex("#151a3aee")));
  im.innerStroke(s, 2, solid(hex("#ffffff30")));
  return {"ui_prize_box", im, {0.5f, 0.5f}, {40, 40, 40, 40}};
}

SpriteOut button(const char* name, const ButtonStyle& st) {
  Image im(168, 124);
  drawButton(im, V2(84, 56), V2(76, 46), 40, st);
  // The bottom border is larger than the others because the lip and the shadow lie there. The
  // middle that stretches is 168 - 104 = 64 wide and 124 - 112 = 12 high.
  return {name, im, {0.5f, 0.5f}, {52, 60, 52, 52}};
}

SpriteOut iconNext() {
  Image im(64, 64);
  std::vector<Sdf> parts;
  for (float x : {16.0f, 32.0f}) {
    // Two strokes that meet at (x + 14, 32) make one arrowhead; the second is the same 16 pixels
    // further right. They are joined before painting, so the outline runs around the whole and not
    // across the joints.
    parts.push_back(capsule(V2(x, 17), V2(x + 14, 32), 5.5f));
    parts.push_back(capsule(V2(x + 14, 32), V2(x, 47), 5.5f));
  }
  Sdf s = unite(parts);
  im.fill(translated(grow(s, 3), V2(0, 3)), solid(hex("#00000050")));
  im.fill(grow(s, 3), solid(kInk));
  im.fill(s, solid(C4(1)));
  return {"ui_icon_next", im};
}

SpriteOut iconRetry() {
  Image im(64, 64);
  V2 c(32, 33);
  Sdf ring = arc(c, 17, 8, 50, 330);
  float a = 50.0f * 3.14159265f / 180.0f;
  // The minus sign makes angles run anticlockwise on screen, where y grows downwards. This is the
  // end of the ring at 50 degrees, 17 from the centre.
  V2 end = c + V2(std::cos(a), -std::sin(a)) * 17.0f;
  // `dir` is the tangent at that end, heading clockwise into the gap, and `perp` points away from
  // the centre. The arrowhead reaches 10 ahead along `dir` and 11 to each side, with its back edge
  // 4 behind the end so that it overlaps the ring.
  V2 dir(std::sin(a), std::cos(a)), perp(dir.y, -dir.x);
  Sdf head = polygon(
      {end + dir * 10.0f, end - perp * 11.0f - dir * 4.0f, end + perp * 11.0f - dir * 4.0f});
  Sdf s = unite(ring, grow(head, 1.5f));
  im.fill(translated(grow(s, 3), V2(0, 3)), solid(hex("#00000050")));
  im.fill(grow(s, 3), solid(kInk));
  im.fill(s, solid(C4(1)));
  return {"ui_icon_retry", im};
}

// The loss picture: a skateboard snapped in two.
SpriteOut brokenBoard() {
  Image im(260, 170);
  im.fill(ellipse(V2(130, 150), V2(100, 10)), solid(hex("#00000040")));
  // Each half is drawn around its own origin at the break, and s mirrors the right half. The round
  // bar runs 8 past the break, so that the jagged edge of the polygon, and not the bar's round
  // end, shapes the broken side.
  auto half = [&](bool left) {
    // Deck along y = 0 from x = -95 to 0, broken at x = 0 (left half).
    float s = left ? 1.0f : -1.0f;
    Sdf deck =
        intersect(capsule(V2(-92 * s, 0), V2(8 * s, 0), 15),
                  polygon(left ? std::vector<V2>{V2(-200, -50), V2(-4, -50), V2(6, -12), V2(-6, -4),
                                                 V2(7, 5), V2(-5, 50), V2(-200, 50)}
                               : std::vector<V2>{V2(200, -50), V2(4, -50), V2(-6, -8), V2(6, 0),
                                                 V2(-7, 9), V2(5, 50), V2(200, 50)}));
    return deck;
  };
  struct Part {
    bool left;
    V2 at;
    float rot;
  };
  for (Part p : {Part{true, V2(122, 86), -16.0f}, Part{false, V2(142, 86), 18.0f}}) {
    // Moves a shape from the half's own coordinates to its place, then turns it about the break.
    // Each piece of a half goes through this, so wheels, deck and highlight tilt together.
    // Gradients do not, which is why they are given in image rows around p.at.y.
    auto place = [&](Sdf s) { return rotated(translated(s, p.at), p.at, p.rot); };
    float s = p.left ? 1.0f : -1.0f;
    // Trucks and wheels are painted before the deck, which covers their upper ends.
    for (float wx : {-70.0f, -24.0f}) {
      V2 w(wx * s, 24);
      Sdf truck = place(roundRect(w + V2(0, -10), V2(13, 4), 2));
      outlined(im, truck, solid(hex("#aab2c8")), 2.5f);
      Sdf wheel = place(circle(w, 11));
      outlined(im, wheel, vertical(p.at.y + 10, hex("#ffe066"), p.at.y + 40, hex("#ffaa00")), 3);
      im.fill(place(circle(w, 4)), solid(hex("#c98200")));
    }
    Sdf deck = place(half(p.left));
    im.shadow(deck, V2(0, 4), 3, kShadow);
    outlined(im, deck, vertical(p.at.y - 20, hex("#ff7ab8"), p.at.y + 20, hex("#c2307a")), 3.5f);
    im.fillClipped(place(roundRect(V2(-44 * s, -8), V2(48, 3), 3)), deck, solid(hex("#ffffff55")));
  }
  // Sparks where it broke.
  V2 crack(132, 62);
  for (float a : {-60.0f, -25.0f, 15.0f, 50.0f, 200.0f, 235.0f}) {
    float rad = (a - 90.0f) * 3.14159265f / 180.0f;
    V2 d(std::cos(rad), std::sin(rad));
    // Each spark runs from 16 to 30 pixels away from the crack, which leaves the break itself
    // free.
    Sdf spark = capsule(crack + d * 16.0f, crack + d * 30.0f, 2.8f);
    im.fill(grow(spark, 2), solid(kInk));
    im.fill(spark, solid(hex("#fff59a")));
  }
  return {"ui_try", im};
}

SpriteOut panel() {
  Image im(132, 132);
  Sdf s = roundRect(V2(66, 63), V2(58, 56), 40);
  im.shadow(s, V2(0, 6), 6, hex("#00000070"));
  im.fill(grow(s, 6), solid(hex("#23407e")));
  im.fill(s, vertical(7, hex("#f6fbff"), 119, hex("#cbe2ff")));
  im.innerStroke(s, 3, solid(hex("#ffffffd0")));
  // Left, 54 is the margin of 8 plus the radius of 40 with 6 to spare. The image keeps 13 rows
  // free below the shape but 7 above it, so the bottom border is 60. That leaves 24 x 18 pixels to
  // stretch.
  return {"ui_panel", im, {0.5f, 0.5f}, {54, 60, 54, 54}};
}

SpriteOut titleRibbon() {
  Image im(560, 110);
  drawRibbon(
      im, V2(280, 50), V2(196, 34),
      RibbonStyle{hex("#5cc3ff"), hex("#2a6fe0"), hex("#2a63c9"), hex("#17418c"), hex("#102a5c")});
  return {"ui_title_ribbon", im};
}

SpriteOut row() {
  Image im(80, 72);
  Sdf s = roundRect(V2(40, 36), V2(36, 32), 26);
  im.fill(grow(s, 2.5f), solid(hex("#9cc3f0")));
  im.fill(s, vertical(4, hex("#ffffffd8"), 68, hex("#e6f1ffd8")));
  // 4 pixels of margin and the radius of 26 give the border of 30, leaving 20 x 12 pixels to
  // stretch.
  return {"ui_row", im, {0.5f, 0.5f}, {30, 30, 30, 30}};
}

SpriteOut iconBadge(const char* name, C4 top, C4 bottom, bool music) {
  Image im(76, 76);
  V2 c(38, 36);
  drawBadge(im, c, 30, top, bottom);
  Sdf glyph;
  if (music) {
    // The second note is the first moved by (18, -4), stem and head alike, and the beam on top
    // slants by roughly the same amount. Each head is turned about its own centre, so it stays on
    // its stem.
    glyph = unite({rotated(ellipse(V2(29, 47), V2(7.5f, 5.5f)), V2(29, 47), -20),
                   rotated(ellipse(V2(47, 43), V2(7.5f, 5.5f)), V2(47, 43), -20),
                   capsule(V2(35, 45), V2(35, 20), 2.3f), capsule(V2(53, 41), V2(53, 16), 2.3f),
                   polygon({V2(33.5f, 18), V2(54.5f, 13), V2(54.5f, 21), V2(33.5f, 26)})});
  } else {
    // The screen is cut out of the phone, so the badge shows through it. The arcs come in pairs,
    // around 0 degrees for the right side and around 180 for the left.
    Sdf phone = subtract(roundRect(c, V2(10, 16), 4), roundRect(c + V2(0, -1), V2(6, 11), 1.5f));
    glyph = unite({phone, arc(c, 19, 3.5f, -32, 32), arc(c, 19, 3.5f, 148, 212),
                   arc(c, 25.5f, 3.5f, -26, 26), arc(c, 25.5f, 3.5f, 154, 206)});
  }
  im.fill(translated(glyph, V2(0, 2)), solid(hex("#00000040")));
  im.fill(glyph, solid(C4(1)));
  return {name, im};
}

SpriteOut switchTrack() {
  Image im(100, 56);
  Sdf s = roundRect(V2(50, 28), V2(46, 24), 24);
  im.fill(grow(s, 3), solid(hex("#1d224099")));
  im.fill(s, vertical(4, hex("#d9dde6"), 52, hex("#ffffff")));
  im.fillClipped(roundRect(V2(50, 9), V2(40, 5), 5), s, solid(hex("#00000026")));
  // With 27 above and below, 2 of the 56 rows are left to stretch, and 46 of the 100 columns, so
  // the track is meant to grow in width.
  return {"ui_switch_track", im, {0.5f, 0.5f}, {27, 27, 27, 27}};
}

SpriteOut switchKnob() {
  Image im(60, 60);
  V2 c(30, 29);
  im.shadow(circle(c, 24), V2(0, 3), 3, hex("#00000066"));
  im.fill(circle(c, 25.5f), solid(hex("#9aa3b8")));
  im.fill(circle(c, 24), vertical(5, hex("#ffffff"), 53, hex("#e3e7ef")));
  im.fillClipped(ellipse(c + V2(0, -10), V2(15, 8)), circle(c, 23), solid(hex("#ffffffb0")));
  return {"ui_switch_knob", im};
}

SpriteOut closeButton() {
  Image im(84, 84);
  V2 c(42, 40);
  im.shadow(circle(c + V2(0, 4), 34), V2(0, 3), 3, kShadow);
  im.fill(circle(c + V2(0, 4), 37.5f), solid(kInk));
  im.fill(circle(c, 37.5f), solid(kInk));
  im.fill(circle(c + V2(0, 4), 34), solid(hex("#9a1c2c")));
  im.fill(circle(c, 34), vertical(6, hex("#ff7a7a"), 74, hex("#e03545")));
  im.fillClipped(ellipse(c + V2(0, -16), V2(24, 11)), circle(c, 32),
                 solid(withAlpha(C4(1), 0.28f)));
  // The two strokes are joined first, so a see-through colour, as in the shadow below, is not
  // doubled where they cross.
  Sdf x = unite(capsule(c + V2(-13, -13), c + V2(13, 13), 5.5f),
                capsule(c + V2(13, -13), c + V2(-13, 13), 5.5f));
  im.fill(translated(x, V2(0, 2.5f)), solid(hex("#6e101c90")));
  im.fill(x, solid(C4(1)));
  return {"ui_btn_close", im};
}

SpriteOut gearIcon() {
  Image im(64, 64);
  Sdf g = gearShape(V2(32), 26);
  im.fill(translated(grow(g, 2.5f), V2(0, 2.5f)), solid(hex("#00000050")));
  im.fill(grow(g, 2.5f), solid(hex("#102a5c")));
  im.fill(g, vertical(6, hex("#ffffff"), 58, hex("#d6e6ff")));
  return {"ui_gear", im};
}

SpriteOut glow() {
  Image im(128, 128);
  // Both ends have the same colour and differ in alpha alone, so the glow fades out without
  // changing hue.
  im.fill(circle(V2(64), 62), radial(V2(64), 62, hex("#fff6c8c0"), hex("#fff6c800")));
  return {"ui_glow", im};
}

SpriteOut starIcon() {
  Image im(64, 64);
  drawStar(im, V2(32, 32), 27, 0, hex("#fff59a"), hex("#ffae00"), hex("#8f4a00"));
  return {"ui_star", im};
}

// A word or a line set in the bold face, for a label that never changes
// (button captions, titles): fitted to its text with room for the outline.
SpriteOut label(const char* name, const Font& font, const std::string& s, float px, C4 fill, C4 ink,
                float outline) {
  float w = font.measure(s, px, 1.0f);
  // The size follows from the text: for 52 pixels and an outline of 4.5 the height is 65 + 9 + 8 =
  // 82. The extra 12 and 8 make room for the soft shadow.
  int iw = int(std::ceil(w + outline * 2 + 12)), ih = int(std::ceil(px * 1.25f + outline * 2 + 8));
  Image im(iw, ih);
  // Set 1 pixel above the middle, because the shadow falls 3 pixels downwards.
  drawLabel(im, font, s, V2(float(iw) * 0.5f, float(ih) * 0.5f - 1), px, 0, fill, ink, outline);
  return {name, im};
}

// ---------------------------------------------------------------------------
// [SECTION] Packing
// ---------------------------------------------------------------------------
// Shelves of decreasing height, 4 pixels apart (the colour bleeds into the gap).
int pack(std::vector<SpriteOut>& sprites, int width) {
  // Sorting pointers leaves the caller's list in its order. They stay valid because the list does
  // not grow in here.
  std::vector<SpriteOut*> order;
  for (auto& s : sprites) order.push_back(&s);
  // Stable, so that sprites of equal height keep their order and the same list gives the same
  // sheet.
  std::stable_sort(order.begin(), order.end(),
                   [](auto* a, auto* b) { return a->image.height() > b->image.height(); });
  const int gap = 4;
  int x = gap, y = gap, shelf = 0;
  for (SpriteOut* s : order) {
    // The two 720-wide banners take the first shelf up to x = 1452. The next sprite is 640 wide:
    // 1452 + 640 + 4 = 2096 is over 2048, so it opens a shelf at y = 4 + 220 + 4 = 228.
    if (x + s->image.width() + gap > width) {
      x = gap;
      y += shelf + gap;
      shelf = 0;
    }
    s->x = x;
    s->y = y;
    x += s->image.width() + gap;
    shelf = std::max(shelf, s->image.height());
  }
  int h = y + shelf + gap;
  // Doubles until the sheet fits: a height of 700 would give 1024.
  int p = 1;
  while (p < h) p *= 2;
  return p;
}

// Four significant digits without trailing zeros: 0.5 gives "0.5", 0.4375 stays whole, and 26
// gives "26".
std::string num(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4g", double(v));
  return buf;
}

}  // namespace

// Returns 0 when both files are written, 2 when the font cannot be read and 1 when an output
// fails. The PNG goes first, so if it fails the index is left as it was.
int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : GB_CONTENT_SOURCE_DIR;
  std::string fontFile = argc > 2 ? argv[2] : kDefaultFont;
  Font font(fontFile);
  if (!font.ok()) {
    std::fprintf(stderr, "atlas_builder: cannot read the font %s\n", fontFile.c_str());
    return 2;
  }

  // The colours are in the order top, bottom, base, ink. The captions for NEXT and TRY AGAIN below
  // repeat the two ink colours, so change them together.
  const ButtonStyle green{hex("#8df06a"), hex("#2fb04a"), hex("#1a7a32"), hex("#0f4a22")};
  const ButtonStyle orange{hex("#ffc65a"), hex("#f27b14"), hex("#b4520a"), hex("#5e2a05")};
  // The names become the keys of the index and are written without escaping, so each has to be
  // unique and free of quotes and backslashes. The order here matters only to pack, for sprites of
  // equal height.
  std::vector<SpriteOut> sprites;
  sprites.push_back(panelDark());
  sprites.push_back(coin("ui_coin"));
  sprites.push_back(coin("ui_Purple"));
  sprites.push_back(progressBg());
  sprites.push_back(progressFill());
  sprites.push_back(levelBadge("ui_level_badge", hex("#ffd54a"), hex("#ff8f00")));
  sprites.push_back(levelBadge("ui_level_badge_next", hex("#b3c3e6"), hex("#6178b0")));
  sprites.push_back(settingButton());
  sprites.push_back(hand("hold", true));
  sprites.push_back(hand("release", false));
  sprites.push_back(pressRing());
  sprites.push_back(headerPlate("ui_green", true));
  sprites.push_back(headerPlate("ui_red", false));
  sprites.push_back(resultBanner("ui_level_conpleted", font, true));
  sprites.push_back(resultBanner("ui_you_lost", font, false));
  sprites.push_back(prizeBox());
  sprites.push_back(button("ui_btn_green", green));
  sprites.push_back(button("ui_btn_orange", orange));
  sprites.push_back(iconNext());
  sprites.push_back(iconRetry());
  sprites.push_back(brokenBoard());
  sprites.push_back(panel());
  sprites.push_back(titleRibbon());
  sprites.push_back(row());
  sprites.push_back(iconBadge("ui_icon_music", hex("#c18cff"), hex("#7a45e6"), true));
  sprites.push_back(iconBadge("ui_icon_vibrate", hex("#5ee0c8"), hex("#14a38a"), false));
  sprites.push_back(switchTrack());
  sprites.push_back(switchKnob());
  sprites.push_back(closeButton());
  sprites.push_back(gearIcon());
  sprites.push_back(glow());
  sprites.push_back(starIcon());

  const C4 white = hex("#ffffff");
  sprites.push_back(label("ui_txt_next", font, "NEXT", 52, white, hex("#0f4a22"), 4.5f));
  sprites.push_back(label("ui_txt_try_again", font, "TRY AGAIN", 44, white, hex("#5e2a05"), 4.5f));
  sprites.push_back(label("ui_txt_ok", font, "OK", 50, white, hex("#0f4a22"), 4.5f));
  sprites.push_back(label("ui_txt_settings", font, "SETTINGS", 46, white, hex("#102a5c"), 4.0f));
  sprites.push_back(label("ui_txt_music", font, "MUSIC", 38, hex("#2a4b8d"), white, 3.0f));
  sprites.push_back(label("ui_txt_vibration", font, "VIBRATION", 38, hex("#2a4b8d"), white, 3.0f));
  sprites.push_back(
      label("ui_txt_reward", font, "REWARD", 28, hex("#ffd54a"), hex("#5a2d00"), 3.5f));
  sprites.push_back(label("ui_txt_on", font, "ON", 24, white, hex("#17702f"), 2.5f));
  sprites.push_back(label("ui_txt_off", font, "OFF", 24, white, hex("#4a5068"), 2.5f));
  sprites.push_back(
      label("ui_txt_hold", font, "HOLD \u25bc DIVE FASTER", 34, hex("#ffe066"), kInk, 3.5f));
  sprites.push_back(
      label("ui_txt_release", font, "RELEASE \u25b2 FLY FAR", 34, hex("#7fe6ff"), kInk, 3.5f));
  sprites.push_back(
      label("ui_txt_start", font, "TOUCH THE SCREEN TO START", 32, white, kInk, 3.5f));

  const int width = 2048;
  // Has to come before the copying below, which reads the places it sets; until then all sprites
  // sit at (0, 0).
  int height = pack(sprites, width);
  Image sheet(width, height);
  for (const SpriteOut& s : sprites) sheet.blit(s.image, V2(float(s.x), float(s.y)));
  std::vector<unsigned char> rgba = sheet.rgba8();
  std::string png = dir + "/ui.png";
  // The last argument is the length of a row in bytes, 2048 * 4 = 8192. The call returns 0 on
  // failure.
  if (!stbi_write_png(png.c_str(), width, height, 4, rgba.data(), width * 4)) {
    std::fprintf(stderr, "atlas_builder: cannot write %s\n", png.c_str());
    return 1;
  }

  // Sorting now is harmless, as each sprite carries its place with it. It keeps the index in name
  // order wherever a sprite is added above.
  std::sort(sprites.begin(), sprites.end(),
            [](const SpriteOut& a, const SpriteOut& b) { return a.name < b.name; });
  std::string json = dir + "/ui.json";
  std::ofstream out(json);
  out << "{\n  \"comment\": \"Made by tools/atlas_builder from code; rebuild it rather than "
         "editing.\",\n  \"atlas\": {\n    \"image\": \"ui.png\",\n    \"sprites\": {\n";
  for (size_t i = 0; i < sprites.size(); ++i) {
    const SpriteOut& s = sprites[i];
    out << "      \"" << s.name << "\": {\"rect\": [" << s.x << ", " << s.y << ", "
        << s.image.width() << ", " << s.image.height() << "], \"pivot\": [" << num(s.pivot.x)
        << ", " << num(s.pivot.y) << "]";
    // Left out for sprites without a border, so the key appears only for those that stretch by
    // nine-slice.
    if (s.border != glm::vec4(0.0f))
      out << ", \"border\": [" << num(s.border.x) << ", " << num(s.border.y) << ", "
          << num(s.border.z) << ", " << num(s.border.w) << "]";
    // JSON allows no comma after the last entry.
    out << "}" << (i + 1 < sprites.size() ? "," : "") << "\n";
  }
  out << "    }\n  }\n}\n";
  // A stream that failed to open stays failed through the writes that follow, so this check after
  // them catches that as well.
  if (!out) {
    std::fprintf(stderr, "atlas_builder: cannot write %s\n", json.c_str());
    return 1;
  }
  std::printf("atlas_builder: %zu sprites, %dx%d, written to %s and %s\n", sprites.size(), width,
              height, png.c_str(), json.c_str());
  return 0;
}
