// Registration and content loading of the render components and materials.
#include <algorithm>

#include "platform/core/engine.h"
#include "platform/core/registry.h"
#include "platform/render/line_renderer.h"
#include "platform/render/primitives.h"
#include "platform/render/renderer.h"

namespace gb {

// A mesh field in content names a built-in mesh; copies share the mesh.
template <>
struct FieldIO<MeshPtr> {
  // Resolves a mesh name through primitiveMesh(). A JSON null clears the field, and a MeshRenderer
  // beside such a filter then reports no bounds.
  static void read(const Json& j, MeshPtr& out, LoadContext& ctx) {
    if (j.is_null()) {
      out.reset();
      return;
    }
    if (!j.is_string()) ctx.fail(std::string("expected a mesh name, got ") + jsonTypeName(j));
    out = primitiveMesh(j.get<std::string>());
    if (!out) {
      std::string names;
      // The separator goes before each name except the first, so the list reads "a, b, c" with no
      // trailing comma.
      for (auto& n : primitiveNames()) names += (names.empty() ? "" : ", ") + n;
      ctx.fail("unknown mesh '" + j.get<std::string>() + "' (built-in meshes: " + names + ")");
    }
  }
  static void copy(MeshPtr& d, const MeshPtr& s, const RefRemap&) { d = s; }
};

// Writes just the fields whose keys are present, so a key left out of the content keeps the value
// already in `out`.
void FieldIO<Material>::read(const Json& j, Material& out, LoadContext& ctx) {
  if (!j.is_object()) ctx.fail(std::string("expected a material object, got ") + jsonTypeName(j));
  // ctx.field names the place an error is reported at. Each key is joined to this saved base, not
  // to the previous key: "material" gives "material.color", then "material.lit". The base is put
  // back after the loop for whatever the caller reads next.
  std::string base = ctx.field;
  for (auto& [key, v] : j.items()) {
    ctx.field = base + "." + key;
    if (key == "color")
      FieldIO<Color>::read(v, out.color, ctx);
    else if (key == "emission")
      FieldIO<Color>::read(v, out.emission, ctx);
    else if (key == "vertexColor")
      FieldIO<bool>::read(v, out.vertexColor, ctx);
    else if (key == "lit")
      FieldIO<bool>::read(v, out.lit, ctx);
    else if (key == "flat")
      FieldIO<bool>::read(v, out.flat, ctx);
    else if (key == "transparent")
      FieldIO<bool>::read(v, out.transparent, ctx);
    else if (key == "additive")
      FieldIO<bool>::read(v, out.additive, ctx);
    else if (key == "doubleSided")
      FieldIO<bool>::read(v, out.doubleSided, ctx);
    else if (key == "fog")
      FieldIO<bool>::read(v, out.fog, ctx);
    else if (key == "rim")
      FieldIO<bool>::read(v, out.rim, ctx);
    else if (key == "texture") {
      std::string path;
      FieldIO<std::string>::read(v, path, ctx);
      // Cleared first, so an empty path means no texture instead of keeping the old one.
      out.texture = nullptr;
      if (path.empty()) continue;
      if (!ctx.engine) ctx.fail("textures load only into a running engine");
      try {
        // A ContentError from the loader is passed on through ctx.fail while ctx.field still names
        // the texture key.
        out.texture = textureAt(*ctx.engine, path);
      } catch (const ContentError& e) {
        ctx.fail(e.what());
      }
      if (!out.texture) ctx.fail("no texture \"" + path + "\" in the content folder");
    } else
      ctx.fail(
          "unknown material key (known: color, emission, texture, vertexColor, lit, flat, "
          "transparent, additive, doubleSided, fog, rim)");
  }
  ctx.field = base;
}

// Packs what the GPU must switch between draws: the texture and the surface flags. Colour,
// emission and vertexColor are left out, so materials that differ only in those get equal keys.
Material::Key Material::key() const {
  uint32_t f = 0;
  if (lit) f |= kLit;
  if (flat) f |= kFlat;
  if (transparent) f |= kTransparent;
  // Additive counts only together with transparent. The renderer turns blending on for transparent
  // keys alone, so an opaque material with `additive` set gets the same key as one without it.
  if (transparent && additive) f |= kAdditive;
  if (doubleSided) f |= kDoubleSided;
  if (fog) f |= kFog;
  if (rim) f |= kRim;
  // The key holds a bare pointer and does not keep the texture alive; WorldBatch carries a
  // TexturePtr next to its key for that.
  return {texture.get(), f};
}

GB_COMPONENT(MeshFilter, "MeshFilter",
             [](Fields<MeshFilter>& f) { f.add("mesh", &MeshFilter::mesh); });

GB_COMPONENT(MeshRenderer, "MeshRenderer",
             [](Fields<MeshRenderer>& f) { f.add("material", &MeshRenderer::material); });

GB_COMPONENT(LineRenderer, "LineRenderer", [](Fields<LineRenderer>& f) {
  f.add("positions", &LineRenderer::positions);
  f.add("startWidth", &LineRenderer::startWidth, 0.0, 1e4);
  f.add("endWidth", &LineRenderer::endWidth, 0.0, 1e4);
  f.add("startColor", &LineRenderer::startColor);
  f.add("endColor", &LineRenderer::endColor);
  f.add("numCapVertices", &LineRenderer::numCapVertices);
  f.add("numCornerVertices", &LineRenderer::numCornerVertices);
  f.add("material", &LineRenderer::material);
});

GB_COMPONENT(Light, "Light", [](Fields<Light>& f) {
  f.add("color", &Light::color);
  f.add("intensity", &Light::intensity);
});

GB_COMPONENT(RenderSettings, "RenderSettings", [](Fields<RenderSettings>& f) {
  f.add("ambientColor", &RenderSettings::ambientColor);
  f.add("ambientGroundColor", &RenderSettings::ambientGroundColor);
  f.add("fog", &RenderSettings::fog);
  f.add("fogStart", &RenderSettings::fogStart);
  f.add("fogEnd", &RenderSettings::fogEnd);
  f.add("sky", &RenderSettings::sky);
  f.add("skyTopColor", &RenderSettings::skyTopColor);
  f.add("skyBottomColor", &RenderSettings::skyBottomColor);
  f.add("sunGlow", &RenderSettings::sunGlow);
  f.add("vignette", &RenderSettings::vignette);
});

// ---------------------------------------------------------------------------
// Registration with the renderer: from creation to destruction, so that the
// renderer never holds a freed component. Enabled state is read per frame.
// ---------------------------------------------------------------------------
bool Renderable::hasVisibilityListeners() const {
  // True when the object has a component other than a Renderable or a MeshFilter. The answer is
  // cached and worked out again only when the number of components changes: with a MeshFilter and
  // a MeshRenderer it is false, and adding a third, different kind makes it true.
  const auto& comps = sceneObject().components();
  if (comps.size() != listenerCheckCount_) {
    listenerCheckCount_ = comps.size();
    listens_ = false;
    for (const auto& c : comps)
      if (!dynamic_cast<const Renderable*>(c.get()) && !dynamic_cast<const MeshFilter*>(c.get()))
        listens_ = true;
  }
  return listens_;
}

void Renderable::onCreate() {
  // A second call does nothing, so the renderer gets this component once.
  if (renderer_) return;
  renderer_ = &engine().service<Renderer>();
  renderer_->add(this);
}
Renderable::~Renderable() {
  // renderer_ stays null when onCreate() never ran, and then there is nothing to take back.
  if (renderer_) renderer_->remove(this);
}

void Light::onCreate() {
  if (renderer_) return;
  renderer_ = &engine().service<Renderer>();
  renderer_->add(this);
}
Light::~Light() {
  if (renderer_) renderer_->remove(this);
}

void RenderSettings::onCreate() {
  if (renderer_) return;
  renderer_ = &engine().service<Renderer>();
  renderer_->add(this);
}
RenderSettings::~RenderSettings() {
  if (renderer_) renderer_->remove(this);
}

const MeshFilter* MeshRenderer::filter() const {
  // The lookup is repeated only when lookupStamp() has moved on. A null result is cached in the
  // same way, so an object without a filter costs no search per call.
  if (filterStamp_ != lookupStamp()) {
    filter_ = sceneObject().getComponent<MeshFilter>();
    filterStamp_ = lookupStamp();
  }
  return filter_;
}

MeshPtr MeshRenderer::mesh() const {
  const MeshFilter* f = filter();
  return f ? f->mesh : nullptr;
}

// Returns false, with `out` untouched, when there is no filter, no mesh or no vertex.
bool MeshRenderer::worldBounds(Bounds& out) const {
  const MeshFilter* f = filter();
  const Mesh* m = f ? f->mesh.get() : nullptr;
  if (!m || m->vertices.empty()) return false;
  Bounds local = m->bounds();
  // A mesh built by code without recalculateBounds still gets culled right.
  if (local.extents == Vec3(0.0f) && m->vertices.size() > 1) {
    // The box grows from the first vertex, not from the origin, which may lie outside the mesh:
    // vertices at x = 4 and x = 6 must give 4 to 6, not 0 to 6.
    local = {m->vertices[0], Vec3(0.0f)};
    for (const Vec3& v : m->vertices) local.encapsulate(v);
  }
  out = transformBounds(local, transform().localToWorld());
  return true;
}

}  // namespace gb
