/*
 * Turns strings into glyph quads, for labels on the canvas and for texts standing in the world.
 * Both kinds choose a raster size in pixels, describe the layout in a TextLayoutKey, update their
 * own TextLayout and hand it to paintText. Text draws through the painter it is given, while
 * WorldText builds one whose matrix goes through the camera to screen pixels. The layout must be
 * updated before painting, because paintText only reads its quads.
 */
#include "platform/ui/text.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/core/engine.h"
#include "platform/render/camera.h"
#include "platform/ui/ui_system.h"

namespace gb {
namespace {

// The fields sit inside the nested style, which a plain member pointer of T cannot reach, hence
// the accessors. Text and WorldText share this list.
template <class T, class F>
void styleFields(F& f) {
  f.template add<float>(
      "fontSize", [](T& t) -> float& { return t.style.fontSize; }, 0.0, 1e4);
  f.template add<TextAnchor>("alignment", [](T& t) -> TextAnchor& { return t.style.alignment; });
  f.template add<float>("lineSpacing", [](T& t) -> float& { return t.style.lineSpacing; });
  f.template add<bool>("wrap", [](T& t) -> bool& { return t.style.wrap; });
  f.template add<Color>("outlineColor", [](T& t) -> Color& { return t.style.outlineColor; });
  f.template add<float>("outlineWidth", [](T& t) -> float& { return t.style.outlineWidth; });
  f.template add<Color>("shadowColor", [](T& t) -> Color& { return t.style.shadowColor; });
  f.template add<Vec2>("shadowOffset", [](T& t) -> Vec2& { return t.style.shadowOffset; });
}

// Looks the font up again when the path has changed or the last lookup gave nothing, so a null
// result is retried at the next draw.
FontPtr fontFor(Engine& e, const std::string& path, FontPtr& cached, std::string& cachedPath) {
  if (!cached || cachedPath != path) {
    cached = e.service<FontLibrary>().get(path);
    cachedPath = path;
  }
  return cached;
}

}  // namespace

GB_COMPONENT(Text, "Text", [](Fields<Text>& f) {
  Graphic::graphicFields<Text>(f);
  f.add("text", &Text::text);
  styleFields<Text>(f);
});

GB_COMPONENT(WorldText, "WorldText", [](Fields<WorldText>& f) {
  f.add("text", &WorldText::text);
  f.add("color", &WorldText::color);
  f.add("faceCamera", &WorldText::faceCamera);
  styleFields<WorldText>(f);
});

void paintText(UiPainter& p, const Font& font, const TextLayout& layout, const TextStyle& style,
               Color color) {
  // A fully transparent text drops its shadow and outline too.
  if (color.a <= 0.0f || layout.quads().empty()) return;
  const auto& pages = font.pages();
  // Draws the whole text once, shifted by offset; a glyph whose page the font does not have is
  // skipped.
  auto emit = [&](Vec2 offset, Color c) {
    for (const TextLayout::Quad& q : layout.quads())
      if (q.page < int(pages.size()))
        p.quad(pages[size_t(q.page)], q.min + offset + p.snap, q.max + offset + p.snap, q.uvMin,
               q.uvMax, c);
  };
  // Shadow and outline fade with the text: a shadow alpha of 0.5 on a text at 0.5 draws at 0.25.
  // Their own colours are not tinted.
  float a = color.a;
  if (style.shadowOffset != Vec2(0.0f) && style.shadowColor.a > 0)
    emit(style.shadowOffset, Color(Vec3(style.shadowColor), style.shadowColor.a * a));
  if (style.outlineWidth > 0 && style.outlineColor.a > 0) {
    Color oc(Vec3(style.outlineColor), style.outlineColor.a * a);
    // 0.7071 is about 1/√2, so the diagonal copies lie as far out as the straight ones. With
    // shadow and outline both on, each glyph costs ten quads: one, eight and one.
    float w = style.outlineWidth, d = w * 0.7071f;
    const Vec2 dirs[8] = {{w, 0}, {-w, 0}, {0, w}, {0, -w}, {d, d}, {-d, d}, {d, -d}, {-d, -d}};
    for (Vec2 dir : dirs) emit(dir, oc);
  }
  emit(Vec2(0.0f), color);
}

// ---------------------------------------------------------------------------
// Text
// ---------------------------------------------------------------------------
void Text::populate(UiPainter& p) {
  FontPtr font = fontFor(engine(), style.font, font_, fontPath_);
  if (!font) return;
  // Glyphs are rasterised at their size in screen pixels under the canvas
  // scale, not under tweened scales (a growing label keeps its glyphs).
  float size = std::max(style.fontSize, 0.0f) * p.pixelsPerUnit;
  // A fontSize of 32 at 1.5 pixels per unit is rastered at 48.
  int px = std::clamp(int(std::lround(size)), 1, 512);
  TextLayoutKey key;
  key.text = text;
  key.font = font.get();
  key.pixelSize = px;
  // Brings raster pixels back to local units, so the clamp changes sharpness and not size: 400
  // units at 2 pixels per unit is rastered at 512 instead of 800, and 512 * 0.78125 is still 400.
  key.scale = style.fontSize > 0 ? style.fontSize / float(px) : 0.0f;
  key.rect = p.rect;
  key.alignment = style.alignment;
  key.lineSpacing = style.lineSpacing;
  key.wrap = style.wrap;
  layout_.update(*font, key);
  // The multiplier tints the glyphs; shadow and outline take only its alpha, through color.a.
  paintText(p, *font, layout_, style, color * p.multiply);
}

// ---------------------------------------------------------------------------
// WorldText
// ---------------------------------------------------------------------------
void WorldText::onCreate() {
  // The UI pass draws world texts from the UiSystem's list, so each one has to register.
  engine().service<UiSystem>().addWorldText(*this);
}

float WorldText::viewDepth(const Camera& camera) const {
  return camera.worldToScreenPoint(transform().position()).z;
}

void WorldText::draw(UiDrawList& list, const Camera& camera) {
  FontPtr font = fontFor(engine(), style.font, font_, fontPath_);
  if (!font || style.fontSize <= 0) return;
  Engine& e = engine();
  const Transform& t = transform();
  Vec3 origin = t.position();
  Vec3 s0 = camera.worldToScreenPoint(origin);
  if (s0.z <= camera.nearClip) return;  // behind or too close

  // Taking the camera's rotation keeps the text parallel to the screen.
  Quat rot = faceCamera ? camera.transform().rotation() : t.rotation();
  Vec3 scale = t.lossyScale();
  Mat4 model =
      glm::translate(Mat4(1.0f), origin) * glm::mat4_cast(rot) * glm::scale(Mat4(1.0f), scale);
  // Raster at about the size the em covers on screen, in steps of 4 pixels
  // so that a text moving in depth does not rasterise every size.
  Vec3 s1 = camera.worldToScreenPoint(origin + rot * Vec3(0, style.fontSize * scale.y, 0));
  float onScreen = glm::length(Vec2(s1) - Vec2(s0));
  // An em of 45 pixels gives 11.25, rounded to 11, so 44.
  int px = std::clamp(int(std::lround(onScreen / 4.0f)) * 4, 8, 128);

  // Without a RectTransform this stays an empty rectangle at the origin.
  Rect rect;
  if (auto* rt = sceneObject().getComponent<RectTransform>()) rect = rt->rect();
  TextLayoutKey key;
  key.text = text;
  key.font = font.get();
  key.pixelSize = px;
  key.scale = style.fontSize / float(px);
  key.rect = rect;
  key.alignment = style.alignment;
  key.lineSpacing = style.lineSpacing;
  key.wrap = style.wrap;
  layout_.update(*font, key);

  float w = float(e.screenWidth()), h = float(e.screenHeight());
  // Maps clip range -1..1 to pixels from the lower-left corner: at width 1920, -1 goes to 0 and 1
  // to 1920.
  Mat4 viewport = glm::translate(Mat4(1.0f), Vec3(w * 0.5f, h * 0.5f, 0.0f)) *
                  glm::scale(Mat4(1.0f), Vec3(w * 0.5f, h * 0.5f, 1.0f));
  // multiply stays white and snap zero, so canvas groups do not affect world texts.
  UiPainter p;
  p.list = &list;
  // Applied right to left: local to world, view, projection, then pixels.
  p.toScreen = viewport * camera.projection(w / h) * camera.view() * model;
  paintText(p, *font, layout_, style, color);
}

// ---------------------------------------------------------------------------
// Content fields
// ---------------------------------------------------------------------------
void FieldIO<TextAnchor>::read(const Json& j, TextAnchor& out, LoadContext& ctx) {
  // The index is cast to TextAnchor, so the order must match the enum; "MiddleCenter" is 4.
  static const char* names[] = {"UpperLeft",  "UpperCenter",  "UpperRight",
                                "MiddleLeft", "MiddleCenter", "MiddleRight",
                                "LowerLeft",  "LowerCenter",  "LowerRight"};
  if (j.is_number_integer()) {
    int v = j.get<int>();
    if (v < 0 || v > 8) ctx.fail("alignment out of range 0..8");
    out = static_cast<TextAnchor>(v);
    return;
  }
  if (j.is_string())
    for (int i = 0; i < 9; ++i)
      if (j.get<std::string>() == names[i]) {
        out = static_cast<TextAnchor>(i);
        return;
      }
  ctx.fail("expected an alignment such as \"MiddleCenter\" or \"UpperLeft\"");
}

}  // namespace gb
