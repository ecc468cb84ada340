#pragma once
// How a surface looks. A material is a plain value: renderers hold their own
// copy, and the renderer batches by everything but the colours (colours are
// baked into the batched vertices), so a course whose props differ only in
// colour still draws in one call per kind of surface.
//
// Content form (every key optional):
//   "material": { "color": "#e8a54b", "emission": [0,0,0], "texture": "Textures/bark",
//                 "vertexColor": true, "lit": true, "flat": true, "transparent": false,
//                 "additive": false, "doubleSided": false, "fog": true, "rim": false }
#include <cstdint>
#include <string>

#include "platform/core/registry.h"
#include "platform/resources/texture.h"

namespace gb {

struct Material {
  Color color{1.0f};           // multiplies texture and vertex colours; alpha for transparent
  Color emission{0, 0, 0, 1};  // added after lighting (glowing windows, lava)
  TexturePtr texture;          // content: a PNG's resource path; nullptr: plain colour
  bool vertexColor = true;     // multiply the mesh's per-vertex colours
  bool lit = true;             // sun and ambient; false: colour as is
  bool flat = true;            // one normal per triangle (faceted low-poly look)
  bool transparent = false;    // alpha blended, sorted back to front, no depth write
  bool additive = false;       // with transparent: adds light (glows, sparks)
  bool doubleSided = false;    // draw back faces too
  bool fog = true;             // fades into the sky with distance
  bool rim = false;            // lit edges where the surface turns away: stands out on dark ground

  static Material unlit(Color c) {
    Material m;
    m.color = c;
    m.lit = false;
    return m;
  }
  static Material lines() { return unlit(Color(1.0f)); }

  // The switches of a batch key, one bit each.
  enum Flag : uint32_t {
    kLit = 1,
    kFlat = 2,
    kTransparent = 4,
    kAdditive = 8,  // only with kTransparent
    kDoubleSided = 16,
    kFog = 32,
    kRim = 64,
  };
  // What decides a batch: equal keys draw in one call.
  struct Key {
    const Texture* texture;
    uint32_t flags;
    bool operator==(const Key&) const = default;
    bool operator<(const Key& o) const {
      return texture != o.texture ? texture < o.texture : flags < o.flags;
    }
  };
  Key key() const;
};

template <>
struct FieldIO<Material> {
  static void read(const Json& j, Material& out, LoadContext& ctx);
  static void copy(Material& d, const Material& s, const RefRemap&) { d = s; }
};

}  // namespace gb
