// Scenery: terrain strips and props from content, built into meshes.
//
// [SECTION] Content       fields and content forms
// [SECTION] Mesh writing  parts wound so every front face looks away from the part
// [SECTION] Components    terrain and prop components building their meshes
#include "scenery/scenery.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/renderer.h"
#include "scenery/scenery_bake.h"

namespace gb {

// ---------------------------------------------------------------------------
// [SECTION] Content
// ---------------------------------------------------------------------------
GB_COMPONENT(TerrainMesh, "TerrainMesh", [](Fields<TerrainMesh>& f) {
  f.add("strips", &TerrainMesh::strips);
  f.add("baked", &TerrainMesh::baked);
  f.add("entry", &TerrainMesh::entry);
});
GB_COMPONENT(PropMesh, "PropMesh", [](Fields<PropMesh>& f) {
  f.add("props", &PropMesh::props);
  f.add("baked", &PropMesh::baked);
  f.add("entry", &PropMesh::entry);
});

namespace {

// Ten thousand props a level: one lookup per key, and the field's name
// grown and cut back in place.
template <class T>
void readKey(const Json& j, const char* key, T& out, LoadContext& ctx) {
  auto it = j.find(key);
  if (it == j.end()) return;
  const size_t base = ctx.field.size();
  ctx.field += '.';
  ctx.field += key;
  FieldIO<T>::read(*it, out, ctx);
  ctx.field.resize(base);
}

void onlyKeys(const Json& j, std::initializer_list<const char*> keys, const char* what,
              LoadContext& ctx) {
  if (!j.is_object()) ctx.fail(std::string("a ") + what + " must be a JSON object");
  for (auto it = j.begin(); it != j.end(); ++it) {
    bool known = it.key() == "comment";
    for (const char* k : keys) known = known || it.key() == k;
    if (!known) ctx.fail(std::string("unknown key '") + it.key() + "' of a " + what);
  }
}

}  // namespace

void FieldIO<TerrainStrip>::read(const Json& j, TerrainStrip& out, LoadContext& ctx) {
  onlyKeys(j, {"points", "x0", "x1", "baseY", "top", "edge", "bottom", "peak", "peakDepth"},
           "terrain strip", ctx);
  out = TerrainStrip{};
  readKey(j, "points", out.points, ctx);
  readKey(j, "x0", out.x0, ctx);
  readKey(j, "x1", out.x1, ctx);
  readKey(j, "baseY", out.baseY, ctx);
  readKey(j, "top", out.top, ctx);
  readKey(j, "edge", out.edge, ctx);
  readKey(j, "bottom", out.bottom, ctx);
  readKey(j, "peak", out.peak, ctx);
  readKey(j, "peakDepth", out.peakDepth, ctx);
  if (out.points.size() < 2) ctx.fail("a terrain strip needs at least two points");
  for (size_t i = 1; i < out.points.size(); ++i)
    if (!(out.points[i].x > out.points[i - 1].x))
      ctx.fail("terrain strip points must go forward in z (point " + std::to_string(i) + ")");
  if (out.x1 < out.x0) ctx.fail("a terrain strip needs x0 <= x1");
}

void FieldIO<PropInstance>::read(const Json& j, PropInstance& out, LoadContext& ctx) {
  onlyKeys(j, {"kind", "position", "scale", "yaw", "pitch", "color", "color2"}, "prop", ctx);
  out = PropInstance{};
  readKey(j, "kind", out.kind, ctx);
  if (!isPropKind(out.kind)) ctx.fail("unknown prop kind \"" + out.kind + "\"");
  readKey(j, "position", out.position, ctx);
  if (j.contains("scale") && j["scale"].is_number())
    out.scale = Vec3(j["scale"].get<float>());
  else
    readKey(j, "scale", out.scale, ctx);
  readKey(j, "yaw", out.yaw, ctx);
  readKey(j, "pitch", out.pitch, ctx);
  readKey(j, "color", out.color, ctx);
  readKey(j, "color2", out.color2, ctx);
}

// ---------------------------------------------------------------------------
// [SECTION] Mesh writing
// Parts are wound from their own centre outwards, so every front face
// (cross(b - a, c - a), see Mesh) looks away from the part.
// ---------------------------------------------------------------------------
namespace {

struct Writer {
  Mesh& m;
  Mat4 xf{1.0f};
  glm::mat3 nxf{1.0f};  // normals: the inverse transpose of xf
  Vec3 centre{0.0f};    // of the current part, in prop space

  void setTransform(const Mat4& t) {
    xf = t;
    nxf = glm::transpose(glm::inverse(glm::mat3(t)));
  }

  uint32_t v(const Vec3& p, const Color& c) {
    m.vertices.push_back(Vec3(xf * Vec4(p, 1)));
    m.normals.push_back(Vec3(0, 1, 0));
    m.uv.push_back(Vec2(0));
    m.colors.push_back(c);
    return static_cast<uint32_t>(m.vertices.size() - 1);
  }
  // A triangle facing away from `centre` (in prop space), flat normal.
  void tri(Vec3 a, Vec3 b, Vec3 c, const Color& col) {
    Vec3 n = glm::cross(b - a, c - a);
    if (glm::dot(n, (a + b + c) / 3.0f - centre) < 0) {
      std::swap(b, c);
      n = -n;
    }
    uint32_t i = v(a, col), j = v(b, col), k = v(c, col);
    Vec3 wn = nxf * n;
    float l = glm::length(wn);
    wn = l > 1e-12f ? wn / l : Vec3(0, 1, 0);
    m.normals[i] = m.normals[j] = m.normals[k] = wn;
    m.triangles.insert(m.triangles.end(), {i, j, k});
  }
  void quad(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d, const Color& col) {
    tri(a, b, c, col);
    tri(a, c, d, col);
  }
  // A flat quad facing `up` (decals and panels, no volume).
  void panel(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d, const Vec3& up,
             const Color& col) {
    Vec3 keep = centre;
    centre = (a + b + c + d) / 4.0f - up;
    quad(a, b, c, d, col);
    centre = keep;
  }

  void box(const Vec3& mn, const Vec3& mx, const Color& col) {
    centre = (mn + mx) * 0.5f;
    Vec3 p[8];
    for (int i = 0; i < 8; ++i)
      p[i] = Vec3(i & 1 ? mx.x : mn.x, i & 2 ? mx.y : mn.y, i & 4 ? mx.z : mn.z);
    quad(p[0], p[1], p[3], p[2], col);  // -z
    quad(p[4], p[5], p[7], p[6], col);  // +z
    quad(p[0], p[2], p[6], p[4], col);  // -x
    quad(p[1], p[3], p[7], p[5], col);  // +x
    quad(p[2], p[3], p[7], p[6], col);  // +y
    quad(p[0], p[1], p[5], p[4], col);  // -y
  }
  // An n-sided frustum standing on (x, y, z): cylinders, cones, pyramids.
  void frustum(const Vec3& at, float r0, float r1, float h, int n, const Color& col,
               float turn = 0) {
    centre = at + Vec3(0, h * 0.5f, 0);
    std::vector<Vec3> lo(n), hi(n);
    for (int i = 0; i < n; ++i) {
      float a = (turn + 360.0f * i / n) * kDeg2Rad;
      Vec3 d(std::cos(a), 0, std::sin(a));
      lo[i] = at + d * r0;
      hi[i] = at + Vec3(0, h, 0) + d * r1;
    }
    Vec3 top = at + Vec3(0, h, 0);
    for (int i = 0; i < n; ++i) {
      int k = (i + 1) % n;
      if (r1 > 1e-4f)
        quad(lo[i], lo[k], hi[k], hi[i], col);
      else
        tri(lo[i], lo[k], top, col);
      tri(at, lo[i], lo[k], col);
      if (r1 > 1e-4f) tri(top, hi[i], hi[k], col);
    }
  }
  // A rounded lump: an octahedron with its corners pushed by `jitter`.
  void blob(const Vec3& c, const Vec3& r, const Color& col, uint32_t seed = 0) {
    centre = c;
    auto j = [&](int i) {
      uint32_t h = (seed + 1) * 2654435761u ^ static_cast<uint32_t>(i) * 40503u;
      h ^= h >> 13;
      return 0.8f + 0.4f * static_cast<float>(h % 1000) / 1000.0f;
    };
    // Two rings of six around the axis plus the poles: a low-poly ball.
    Vec3 top = c + Vec3(0, r.y * j(0), 0), bot = c - Vec3(0, r.y * 0.7f, 0);
    std::vector<Vec3> up(6), down(6);
    for (int i = 0; i < 6; ++i) {
      float a = (30.0f + 60.0f * i) * kDeg2Rad, b = (60.0f * i) * kDeg2Rad;
      up[i] = c + Vec3(std::cos(a) * r.x * 0.75f * j(i + 1), r.y * 0.45f,
                       std::sin(a) * r.z * 0.75f * j(i + 7));
      down[i] =
          c + Vec3(std::cos(b) * r.x * j(i + 13), -r.y * 0.15f, std::sin(b) * r.z * j(i + 19));
    }
    for (int i = 0; i < 6; ++i) {
      int k = (i + 1) % 6;
      tri(top, up[i], up[k], col);
      tri(up[i], down[k], up[k], col);
      tri(up[i], down[i], down[k], col);
      tri(bot, down[i], down[k], col);
    }
  }
};

Color shade(const Color& c, float f) {
  return {c.r * f, c.g * f, c.b * f, c.a};
}

void buildProp(const PropInstance& p, Writer& w) {
  const Color& a = p.color;
  const Color& b = p.color2;
  const std::string& k = p.kind;
  // The prop's own variation, from where it stands; a place too far out for
  // 32 bits wraps rather than overflowing the conversion.
  const float at = std::fabs(p.position.z * 13.0f + p.position.x * 7.0f);
  const uint32_t seed = !std::isfinite(at)   ? 0u
                        : at < 4294967296.0f ? static_cast<uint32_t>(at)
                                             : static_cast<uint32_t>(std::fmod(at, 4294967296.0f));
  if (k == "pine") {
    w.frustum({0, 0, 0}, 0.14f, 0.1f, 0.7f, 5, b);
    w.frustum({0, 0.5f, 0}, 0.9f, 0, 1.3f, 7, a, 10);
    w.frustum({0, 1.2f, 0}, 0.7f, 0, 1.1f, 7, shade(a, 1.08f), 35);
    w.frustum({0, 1.85f, 0}, 0.48f, 0, 1.0f, 7, shade(a, 1.16f), 60);
  } else if (k == "tree") {
    w.frustum({0, 0, 0}, 0.14f, 0.1f, 1.2f, 5, b);
    w.blob({0, 1.75f, 0}, {0.85f, 0.8f, 0.85f}, a, seed);
    w.blob({0.35f, 1.45f, 0.3f}, {0.5f, 0.45f, 0.5f}, shade(a, 0.9f), seed + 3);
  } else if (k == "palm") {
    Vec3 at(0, 0, 0);
    for (int i = 0; i < 5; ++i) {
      Vec3 next = at + Vec3(0.06f * i, 0.5f, 0.03f * i);
      w.frustum(at, 0.12f - 0.01f * i, 0.1f - 0.01f * i, 0.52f, 5,
                shade(b, 1.0f + 0.05f * (i % 2)));
      at = next;
    }
    for (int i = 0; i < 6; ++i) {
      float ang = (60.0f * i + 15) * kDeg2Rad;
      Vec3 d(std::cos(ang), 0, std::sin(ang));
      Vec3 side(-d.z, 0, d.x);
      Vec3 mid = at + d * 0.6f + Vec3(0, 0.15f, 0), tip = at + d * 1.2f - Vec3(0, 0.35f, 0);
      w.panel(at, mid + side * 0.18f, tip, mid - side * 0.18f, {0, 1, 0}, a);
    }
  } else if (k == "cactus") {
    w.frustum({0, 0, 0}, 0.22f, 0.2f, 1.8f, 8, a);
    w.frustum({0.0f, 0.7f, 0.45f}, 0.12f, 0.12f, 0.7f, 6, a);
    w.box({-0.1f, 0.65f, 0.1f}, {0.1f, 0.85f, 0.45f}, a);
    w.frustum({0.0f, 0.9f, -0.4f}, 0.11f, 0.11f, 0.6f, 6, shade(a, 0.92f));
    w.box({-0.1f, 0.85f, -0.4f}, {0.1f, 1.05f, -0.1f}, shade(a, 0.92f));
  } else if (k == "bush") {
    w.blob({0, 0.35f, 0}, {0.6f, 0.45f, 0.6f}, a, seed);
    w.blob({0.1f, 0.3f, 0.45f}, {0.4f, 0.35f, 0.4f}, shade(a, 0.9f), seed + 5);
  } else if (k == "rock") {
    w.blob({0, 0.3f, 0}, {0.6f, 0.5f, 0.55f}, a, seed);
  } else if (k == "crystal") {
    w.frustum({0, 0, 0}, 0.22f, 0, 1.6f, 4, a, 20);
    w.frustum({0.2f, 0, 0.18f}, 0.14f, 0, 0.9f, 4, shade(a, 1.1f), 50);
  } else if (k == "grass") {
    w.frustum({0, 0, 0}, 0.08f, 0, 0.5f, 3, a);
    w.frustum({0.12f, 0, 0.1f}, 0.06f, 0, 0.38f, 3, shade(a, 1.1f), 40);
    w.frustum({-0.1f, 0, 0.12f}, 0.06f, 0, 0.42f, 3, shade(a, 0.9f), 80);
  } else if (k == "fence") {
    // Length along z is scale.z (posts about two units apart, never stretched).
    // Built here in scaled space; the transform carries no scale for fences.
    float len = std::max(p.scale.z, 0.5f), h = p.scale.y;
    int posts = std::max(2, static_cast<int>(std::lround(len / 2)) + 1);
    for (int i = 0; i < posts; ++i) {
      float z = -len / 2 + len * i / (posts - 1);
      w.box({-0.06f, 0, z - 0.06f}, {0.06f, h, z + 0.06f}, b);
    }
    w.box({-0.04f, h * 0.45f, -len / 2}, {0.04f, h * 0.55f, len / 2}, a);
    w.box({-0.04f, h * 0.8f, -len / 2}, {0.04f, h * 0.9f, len / 2}, a);
  } else if (k == "house") {
    w.box({-0.5f, 0, -0.6f}, {0.5f, 0.8f, 0.6f}, a);
    Vec3 l0(-0.6f, 0.8f, -0.7f), r0(0.6f, 0.8f, -0.7f), t0(0, 1.35f, -0.7f);
    Vec3 l1(-0.6f, 0.8f, 0.7f), r1(0.6f, 0.8f, 0.7f), t1(0, 1.35f, 0.7f);
    w.centre = {0, 1.0f, 0};
    w.tri(l0, r0, t0, b);
    w.tri(l1, r1, t1, b);
    w.quad(l0, t0, t1, l1, b);
    w.quad(r0, t0, t1, r1, b);
    w.quad(l0, r0, r1, l1, shade(b, 0.7f));
    w.box({0.5f, 0, -0.15f}, {0.52f, 0.45f, 0.15f}, shade(b, 0.5f));  // door, camera side
    w.box({0.5f, 0.5f, 0.25f}, {0.52f, 0.68f, 0.45f}, Color(0.95f, 0.9f, 0.6f, 1));
  } else if (k == "hut") {
    w.frustum({0, 0, 0}, 0.5f, 0.5f, 0.6f, 8, a);
    w.frustum({0, 0.6f, 0}, 0.7f, 0, 0.6f, 8, b, 22.5f);
  } else if (k == "tower") {
    w.box({-0.5f, 0, -0.5f}, {0.5f, 3, 0.5f}, a);
    w.box({-0.4f, 3, -0.4f}, {0.4f, 3.15f, 0.4f}, b);
  } else if (k == "windows") {
    // A grid of lit windows on the camera (+x) face of a 1 x 3 x 1 tower.
    for (int row = 0; row < 9; ++row)
      for (int col = 0; col < 3; ++col) {
        uint32_t h = (seed + 17) * 2654435761u ^ static_cast<uint32_t>(row * 7 + col) * 2246822519u;
        h ^= h >> 15;
        if (h % 10 < 3) continue;  // some are dark
        const Color& c = (h >> 4) % 3 == 0 ? b : a;
        float z0 = -0.38f + col * 0.28f, y0 = 0.25f + row * 0.3f;
        w.panel({0.505f, y0, z0}, {0.505f, y0 + 0.18f, z0}, {0.505f, y0 + 0.18f, z0 + 0.18f},
                {0.505f, y0, z0 + 0.18f}, {1, 0, 0}, c);
      }
  } else if (k == "lamp") {
    w.frustum({0, 0, 0}, 0.05f, 0.04f, 2.0f, 5, b);
    w.box({-0.12f, 2.0f, -0.12f}, {0.12f, 2.25f, 0.12f}, a);
  } else if (k == "flag") {
    w.frustum({0, 0, 0}, 0.04f, 0.03f, 2.2f, 5, b);
    w.panel({0, 2.2f, 0}, {0, 2.2f, 0.8f}, {0, 1.95f, 0.8f}, {0, 1.7f, 0}, {1, 0, 0}, a);
  } else if (k == "post") {
    w.box({-0.2f, 0, -0.2f}, {0.2f, 1, 0.2f}, a);
    w.box({-0.25f, 1, -0.25f}, {0.25f, 1.08f, 0.25f}, b);
  } else if (k == "board") {
    // A checkered board on two legs, facing the camera (+x): 8 x 3 squares.
    w.box({-0.05f, 0, -0.48f}, {0.05f, 0.6f, -0.42f}, shade(b, 0.6f));
    w.box({-0.05f, 0, 0.42f}, {0.05f, 0.6f, 0.48f}, shade(b, 0.6f));
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 8; ++c) {
        float z0 = -0.5f + c * 0.125f, y0 = 0.6f + r * 0.125f;
        w.panel({0.06f, y0, z0}, {0.06f, y0 + 0.125f, z0}, {0.06f, y0 + 0.125f, z0 + 0.125f},
                {0.06f, y0, z0 + 0.125f}, {1, 0, 0}, (r + c) % 2 ? a : b);
      }
  } else if (k == "cloud") {
    w.blob({0, 0, 0}, {1.0f, 0.35f, 0.6f}, a, seed);
    w.blob({0.5f, 0.1f, 0.55f}, {0.7f, 0.3f, 0.5f}, a, seed + 1);
    w.blob({-0.3f, 0.05f, -0.6f}, {0.6f, 0.28f, 0.45f}, a, seed + 2);
  } else if (k == "decal") {
    // A flat patch lying on the ground, 1 x 1, facing up.
    w.panel({-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}, {-0.5f, 0, 0.5f}, {0, 1, 0}, a);
  } else if (k == "chevron") {
    // An arrow on the ground pointing +z (boost pads).
    w.panel({-0.5f, 0, -0.5f}, {-0.5f, 0, -0.15f}, {0, 0, 0.5f}, {0, 0, 0.15f}, {0, 1, 0}, a);
    w.panel({0.5f, 0, -0.5f}, {0, 0, 0.15f}, {0, 0, 0.5f}, {0.5f, 0, -0.15f}, {0, 1, 0}, a);
  }
}

}  // namespace

const std::vector<std::string>& propKinds() {
  static const std::vector<std::string> kinds = {
      "pine", "tree",  "palm",    "cactus", "bush", "rock", "crystal", "grass", "fence", "house",
      "hut",  "tower", "windows", "lamp",   "flag", "post", "board",   "cloud", "decal", "chevron"};
  return kinds;
}

bool isPropKind(const std::string& kind) {
  const auto& k = propKinds();
  return std::find(k.begin(), k.end(), kind) != k.end();
}

bool appendProp(const PropInstance& p, Mesh& mesh) {
  if (!isPropKind(p.kind)) return false;
  Writer w{mesh};
  Mat4 at = glm::translate(Mat4(1.0f), p.position);
  if (p.kind == "fence") {
    // Fences place their own posts along their length, and take the pitch
    // as a slope: the rails follow the ground, the posts stay upright.
    Mat4 shear(1.0f);
    shear[2][1] = -std::tan(p.pitch * kDeg2Rad);
    Mat4 yaw = glm::mat4_cast(quatFromEuler(0, p.yaw, 0));
    w.setTransform(at * yaw * shear * glm::scale(Mat4(1.0f), Vec3(p.scale.x, 1, 1)));
  } else if (p.kind == "decal" || p.kind == "chevron") {
    // Marks on the ground turn in its plane first and then tilt with the
    // slope, so a turned patch still lies flat on a hillside.
    w.setTransform(at *
                   glm::mat4_cast(angleAxis(p.pitch, {1, 0, 0}) * angleAxis(p.yaw, {0, 1, 0})) *
                   glm::scale(Mat4(1.0f), p.scale));
  } else {
    w.setTransform(at * glm::mat4_cast(quatFromEuler(p.pitch, p.yaw, 0)) *
                   glm::scale(Mat4(1.0f), p.scale));
  }
  buildProp(p, w);
  return true;
}

namespace {
bool stripGoesForward(const TerrainStrip& s) {
  if (s.points.size() < 2) return false;
  for (size_t i = 1; i < s.points.size(); ++i)
    if (!(s.points[i].x > s.points[i - 1].x)) return false;
  return true;
}
}  // namespace

bool appendTerrainStrip(const TerrainStrip& s, Mesh& m) {
  if (!stripGoesForward(s)) return false;
  Writer w{m};
  size_t n = s.points.size();
  auto at = [&](size_t i, float x, float dy = 0) {
    return Vec3(x, s.points[i].y + dy, s.points[i].x);
  };
  for (size_t i = 0; i + 1 < n; ++i) {
    // The face towards the camera, with an optional band under the line.
    float d0 = std::min(s.peakDepth, s.points[i].y - s.baseY);
    float d1 = std::min(s.peakDepth, s.points[i + 1].y - s.baseY);
    Vec3 a = at(i, s.x1), b = at(i + 1, s.x1);
    Vec3 a2 = at(i, s.x1, -std::max(d0, 0.0f)), b2 = at(i + 1, s.x1, -std::max(d1, 0.0f));
    Vec3 ab(s.x1, s.baseY, a.z), bb(s.x1, s.baseY, b.z);
    w.centre = Vec3(s.x1 - 1, (a.y + s.baseY) / 2, (a.z + b.z) / 2);
    if (s.peakDepth > 0) w.quad(a, b, b2, a2, s.peak);
    // A gradient from the edge colour at the top to the bottom colour at the base.
    uint32_t i0 = static_cast<uint32_t>(m.vertices.size());
    w.quad(a2, b2, bb, ab, s.edge);
    for (uint32_t k = i0; k < m.vertices.size(); ++k)
      m.colors[k] = m.vertices[k].y <= s.baseY + 1e-3f ? s.bottom : s.edge;
    if (s.x1 > s.x0) {
      Vec3 c = at(i, s.x0), d = at(i + 1, s.x0);
      w.centre = (a + b + c + d) / 4.0f - Vec3(0, 1, 0);
      w.quad(c, d, b, a, s.top);
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// [SECTION] Components
// ---------------------------------------------------------------------------
namespace {

void show(Component& c, const MeshPtr& mesh) {
  auto* f = c.sceneObject().getComponent<MeshFilter>();
  if (!f) f = c.sceneObject().addComponent<MeshFilter>();
  f->mesh = mesh;
}

// Nothing is drawn (a headless run): scenery is never solid, so its meshes
// would be built for nobody; its content is still checked.
bool nobodySees(Component& c) {
  return c.engine().service<Renderer>().visibilityOnly;
}

}  // namespace

void TerrainMesh::onCreate() {
  if (!baked.empty())
    if (const SceneryEntry* e = engine().service<BakedScenery>().entry(baked, entry, *this))
      strips = e->strips;
  rebuild();
}

void PropMesh::onCreate() {
  if (!baked.empty())
    if (const SceneryEntry* e = engine().service<BakedScenery>().entry(baked, entry, *this))
      props = e->props;
  rebuild();
}

void TerrainMesh::rebuild() {
  const bool build = !nobodySees(*this);
  if (!mesh_) mesh_ = std::make_shared<Mesh>();
  mesh_->clear();
  mesh_->name = name() + " terrain";
  for (size_t i = 0; i < strips.size(); ++i)
    if (!(build ? appendTerrainStrip(strips[i], *mesh_) : stripGoesForward(strips[i])))
      logError(sceneObject().path() + " (TerrainMesh): strip " + std::to_string(i) +
               " needs two or more points going forward in z; left out");
  mesh_->recalculateBounds();
  show(*this, mesh_);
}

namespace {

// Prop meshes by what they were built from, so that entering the same level
// again reuses the last build (a big level has ten thousand props). Each
// build first drops the meshes nothing else holds, and so does the end of a
// frame that built some, once the objects freed in it are gone: the previous
// level's meshes never outlive the entry of the next one.
class PropMeshCache : public Service {
 public:
  explicit PropMeshCache(Engine& engine) : engine_(engine) {
    // Before the resources' end-of-frame trim, which then returns the memory.
    phase_ = engine_.addPhase(
        Phase::EndOfFrame,
        [this] {
          if (!built_) return;
          built_ = false;
          forgetUnheld();
        },
        -1);
  }
  ~PropMeshCache() override { engine_.removePhase(phase_); }
  MeshPtr find(const std::string& name, const std::vector<PropInstance>& props) const {
    for (const Entry& e : entries_)
      if (e.name == name && e.props == props) return e.mesh;
    return nullptr;
  }
  void forgetUnheld() {
    std::erase_if(entries_, [](const Entry& e) { return e.mesh.use_count() == 1; });
  }
  void keep(const std::string& name, const std::vector<PropInstance>& props, MeshPtr mesh) {
    entries_.push_back({name, props, std::move(mesh)});
  }
  void noteBuild() { built_ = true; }

 private:
  struct Entry {
    std::string name;
    std::vector<PropInstance> props;
    MeshPtr mesh;
  };
  Engine& engine_;
  int phase_ = -1;
  bool built_ = false;  // this frame
  std::vector<Entry> entries_;
};

}  // namespace

namespace {
// Sizes the arrays for all the props from one of each kind: grown prop by
// prop, a level's arrays of tens of megabytes would be copied over and over.
void reserveFor(const std::vector<PropInstance>& props, Mesh& m) {
  std::unordered_map<std::string, std::pair<size_t, size_t>> sample;  // vertices, indices
  size_t vertices = 0, indices = 0;
  Mesh scratch;
  for (const PropInstance& p : props) {
    auto [it, fresh] = sample.try_emplace(p.kind);
    if (fresh) {
      scratch.clear();
      appendProp(p, scratch);
      it->second = {scratch.vertices.size(), scratch.triangles.size()};
    }
    vertices += it->second.first;
    indices += it->second.second;
  }
  m.vertices.reserve(vertices);
  m.normals.reserve(vertices);
  m.uv.reserve(vertices);
  m.colors.reserve(vertices);
  m.triangles.reserve(indices);
}
}  // namespace

void PropMesh::rebuild() {
  if (nobodySees(*this)) {
    for (size_t i = 0; i < props.size(); ++i)
      if (!isPropKind(props[i].kind))
        logError(sceneObject().path() + " (PropMesh): prop " + std::to_string(i) +
                 " has the unknown kind \"" + props[i].kind + "\"; left out");
    mesh_ = std::make_shared<Mesh>();
    mesh_->name = name() + " props";
    show(*this, mesh_);
    return;
  }
  auto& cache = engine().service<PropMeshCache>();
  std::string meshName = name() + " props";
  MeshPtr built = cache.find(meshName, props);
  // Always a new mesh on a miss: the last one may be shared through the cache.
  mesh_ = built ? built : std::make_shared<Mesh>();
  cache.forgetUnheld();
  cache.noteBuild();
  if (!built) {
    mesh_->name = meshName;
    reserveFor(props, *mesh_);
    bool whole = true;
    for (size_t i = 0; i < props.size(); ++i)
      if (!appendProp(props[i], *mesh_)) {
        whole = false;
        logError(sceneObject().path() + " (PropMesh): prop " + std::to_string(i) +
                 " has the unknown kind \"" + props[i].kind + "\"; left out");
      }
    mesh_->recalculateBounds();
    if (whole) cache.keep(meshName, props, mesh_);
  }
  show(*this, mesh_);
}

}  // namespace gb
