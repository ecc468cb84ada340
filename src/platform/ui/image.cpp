/*
 * Draws an Image as a plain rectangle, a cropped fill or a nine-slice, and reads its sprite and
 * type from content. Reading a SpriteRef looks the sprite up in its atlas straight away, so
 * populate works from the stored pointer and does no lookup. populate needs the laid-out rectangle
 * in the painter; it turns the sprite's pixel area into texture coordinates, then chooses the
 * shape by imageType. Without a usable texture it still draws, in plain colour.
 */
#include "platform/ui/image.h"

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"
#include "platform/resources/resources.h"

namespace gb {

template <class F>
void Image::describe(F& f) {
  Graphic::graphicFields<Image>(f);
  f.add("sprite", &Image::sprite);
  f.add("imageType", &Image::imageType);
  // Content writes the private member directly, past the clamp in setFillAmount; onCreate applies
  // the clamp afterwards.
  f.template add<float>("fillAmount", [](Image& i) -> float& { return i.fillAmount_; });
  f.add("fillOrigin", &Image::fillOrigin);
  f.add("fillCenter", &Image::fillCenter);
}
GB_COMPONENT(Image, "Image", [](Fields<Image>& f) { Image::describe(f); });

// Keeps the name in step with the sprite, empty for null; the atlas path is left as it was.
void Image::setSprite(SpritePtr s) {
  sprite.sprite = std::move(s);
  sprite.name = sprite.sprite ? sprite.sprite->name : std::string();
}

void Image::setFillAmount(float f) {
  // std::clamp would let NaN through, since every comparison with it is false, so NaN becomes an
  // empty fill.
  fillAmount_ = std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f);
}

void Image::setNativeSize() {
  const SpritePtr& s = sprite.sprite;
  if (!s) return;
  RectTransform& rt = rectTransform();
  rt.setSizeWithCurrentAnchors(0, static_cast<float>(s->width));
  rt.setSizeWithCurrentAnchors(1, static_cast<float>(s->height));
}

void Image::onCreate() {
  Graphic::onCreate();
  setFillAmount(fillAmount_);
}

void Image::populate(UiPainter& p) {
  Color c = color * p.multiply;
  if (c.a <= 0.0f) return;
  const Rect& r = p.rect;
  const Sprite* s = sprite.sprite.get();
  TexturePtr tex = s ? s->texture : nullptr;
  Vec2 uv0(0.0f), uv1(1.0f);
  // The size test also keeps the divisions below from dividing by zero.
  if (tex && tex->width > 0 && tex->height > 0) {
    Vec2 ts(static_cast<float>(tex->width), static_cast<float>(tex->height));
    // Pixels to 0..1: a sprite at x = 64, 32 wide, in a 256 wide texture spans u 0.25 to 0.375.
    uv0 = Vec2(static_cast<float>(s->x), static_cast<float>(s->y)) / ts;
    uv1 = Vec2(static_cast<float>(s->x + s->width), static_cast<float>(s->y + s->height)) / ts;
  } else {
    tex = nullptr;
  }

  if (imageType == ImageType::Filled) {
    float f = fillAmount_;
    if (f <= 0.0f) return;
    // Rectangle and texture range are cut by the same fraction, so the sprite is cropped rather
    // than squeezed. For x 0..200 and f = 0.25, origin 1 draws 150..200 with the last quarter of
    // the sprite; any other origin draws 0..50 with the first.
    Vec2 mn = r.min, mx = r.max, a = uv0, b = uv1;
    if (fillOrigin == 1) {
      mn.x = r.max.x - r.width() * f;
      a.x = uv1.x - (uv1.x - uv0.x) * f;
    } else {
      mx.x = r.min.x + r.width() * f;
      b.x = uv0.x + (uv1.x - uv0.x) * f;
    }
    p.quad(tex, mn, mx, a, b, c);
    return;
  }

  // Border order is x left, y bottom, z right, w top.
  Vec4 border = s ? s->border : Vec4(0.0f);
  bool sliced = imageType == ImageType::Sliced && tex &&
                (border.x > 0 || border.y > 0 || border.z > 0 || border.w > 0);
  if (!sliced) {
    p.quad(tex, r.min, r.max, uv0, uv1, c);
    return;
  }

  // Nine-slice: borders keep their pixel size, shrunk together when the
  // rectangle is smaller than two borders.
  Vec2 ts(static_cast<float>(tex->width), static_cast<float>(tex->height));
  // Borders wider than the sprite itself share it out.
  if (float bw = border.x + border.z; bw > float(s->width)) {
    // Borders of 30 and 30 on a sprite 40 wide become 20 and 20, leaving no middle column in the
    // texture.
    border.x *= float(s->width) / bw;
    border.z *= float(s->width) / bw;
  }
  if (float bh = border.y + border.w; bh > float(s->height)) {
    border.y *= float(s->height) / bh;
    border.w *= float(s->height) / bh;
  }
  // Borders of 20 and 20 in a rectangle 30 wide give sx = 0.75, so each takes 15 and the middle
  // closes up. The cap at 1 keeps borders from growing, and the test for zero avoids a division by
  // it.
  float sx = std::min(1.0f, (border.x + border.z) > 0 ? r.width() / (border.x + border.z) : 1.0f);
  float sy = std::min(1.0f, (border.y + border.w) > 0 ? r.height() / (border.y + border.w) : 1.0f);
  const float xs[4] = {r.min.x, r.min.x + border.x * sx, r.max.x - border.z * sx, r.max.x};
  const float ys[4] = {r.min.y, r.min.y + border.y * sy, r.max.y - border.w * sy, r.max.y};
  // Texture cuts use the borders without sx, so a small rectangle shows whole corners, scaled
  // down.
  const float us[4] = {uv0.x, uv0.x + border.x / ts.x, uv1.x - border.z / ts.x, uv1.x};
  // Texture rows run top-down: the rectangle's bottom is the sprite's last row.
  const float vs[4] = {uv1.y, uv1.y - border.y / ts.y, uv0.y + border.w / ts.y, uv0.y};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      if (i == 1 && j == 1 && !fillCenter) continue;
      // vs falls while ys rises, so the cell's upper edge, j + 1, supplies the smaller v.
      p.quad(tex, {xs[i], ys[j]}, {xs[i + 1], ys[j + 1]}, {us[i], vs[j + 1]}, {us[i + 1], vs[j]},
             c);
    }
}

// ---------------------------------------------------------------------------
// Content fields
// ---------------------------------------------------------------------------
void FieldIO<SpriteRef>::read(const Json& j, SpriteRef& out, LoadContext& ctx) {
  // Starting from an empty reference makes a null in content clear the sprite.
  out = SpriteRef{};
  if (j.is_null()) return;
  if (j.is_string()) {
    out.atlas = kDefaultAtlas;
    out.name = j.get<std::string>();
  } else if (j.is_object() && j.contains("name") && j["name"].is_string()) {
    out.atlas = kDefaultAtlas;
    if (j.contains("atlas")) {
      if (!j["atlas"].is_string()) ctx.fail("\"atlas\" must be a resource path");
      out.atlas = j["atlas"].get<std::string>();
    }
    out.name = j["name"].get<std::string>();
  } else {
    ctx.fail(std::string("expected a sprite name or {\"atlas\": ..., \"name\": ...}, got ") +
             jsonTypeName(j));
  }
  // Without an engine the atlas and name are kept but the sprite stays null.
  if (out.name.empty() || !ctx.engine) return;
  out.sprite = loadUiSprite(*ctx.engine, out.atlas, out.name);
  // A missing sprite is reported and drawn as plain colour; the rest of the
  // template still loads. An atlas that gives nothing is one fault, named
  // once (by its own file when it could not be read), not once per image.
  if (!out.sprite) {
    auto& res = ctx.engine->service<Resources>();
    if (res.failed(out.atlas)) return;
    // Tells an atlas that yields nothing, logged once per atlas, from a single missing name,
    // logged for each image that asks for it.
    if (res.loadAll(out.atlas).empty()) {
      if (res.firstReport("atlas " + out.atlas))
        logError(ctx.file + ": object '" + ctx.objectPath + "': " + ctx.field + ": no atlas \"" +
                 out.atlas + "\" (every image of it draws plain colour)");
      return;
    }
    logError(ctx.file + ": object '" + ctx.objectPath + "': " + ctx.field + ": no sprite \"" +
             out.name + "\" in the atlas \"" + out.atlas + "\"");
  }
}

void FieldIO<ImageType>::read(const Json& j, ImageType& out, LoadContext& ctx) {
  // The index is cast to ImageType, so the order must match the enum.
  static const char* names[] = {"Simple", "Sliced", "Filled"};
  if (j.is_number_integer()) {
    int v = j.get<int>();
    if (v < 0 || v > 2) ctx.fail("image type out of range 0..2");
    out = static_cast<ImageType>(v);
    return;
  }
  if (j.is_string())
    for (int i = 0; i < 3; ++i)
      if (j.get<std::string>() == names[i]) {
        out = static_cast<ImageType>(i);
        return;
      }
  ctx.fail("expected \"Simple\", \"Sliced\" or \"Filled\"");
}

}  // namespace gb
