// Scenery in three depths: far silhouettes and clouds, mid hills, and near
// ground with props behind the track (plus a low shoulder in front of it),
// the marks on the road and the village by the finish. Everything is cut
// into chunks along z so the renderer culls what the camera cannot see; the
// chunks share materials, so they draw in a couple of calls.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "course_builder.h"

namespace course {

namespace {

// The race camera sees the back ground to about x = -25 and the mid hills
// over it; the start camera, lower and nearer, sees deeper.
constexpr float kBackX0 = -58, kBackX1 = -4.1f;  // ground behind the road
constexpr float kMidX = -58;                     // mid hills stand at its far edge
constexpr float kFarX = -430;
constexpr float kCloudX = -300;
constexpr float kShoulderX0 = 4.1f, kShoulderX1 = 60;
constexpr float kShoulderDrop = 1.4f;  // below the road
constexpr float kChunk = 400;          // near chunks along z (two at most in view)
// In front of the track nothing stands taller than this above the shoulder,
// so no prop there ever hides a racer from the camera.
constexpr float kShoulderPropMax = 1.15f;
constexpr float kMarkLift = 0.04f;  // marks above the ground they lie on

struct Rng {
  std::mt19937 gen;
  explicit Rng(uint32_t seed) : gen(seed) {}
  float operator()(float a, float b) { return std::uniform_real_distribution<float>(a, b)(gen); }
  size_t pick(size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(gen) : 0; }
  const PropChoice& choose(const std::vector<PropChoice>& v) {
    float total = 0;
    for (auto& c : v) total += c.weight;
    float r = (*this)(0, total);
    for (auto& c : v)
      if ((r -= c.weight) <= 0) return c;
    return v.back();
  }
};

Json vec(const Vec3& v) {
  return Json::array({round2(v.x), round2(v.y), round2(v.z)});
}

Json material(bool lit, bool flat = true, bool fog = true) {
  Json m = {{"vertexColor", true}, {"lit", lit}, {"flat", flat}};
  if (!fog) m["fog"] = false;
  return m;
}

Json meshObject(const std::string& name, Json component, const Json& mat) {
  return {{"name", name},
          {"components",
           Json::array({std::move(component), {{"type", "MeshRenderer"}, {"material", mat}}})}};
}

Json strip(const std::vector<Vec2>& pts, float x0, float x1, float baseY, const Color& top,
           const Color& edge, const Color& bottom, const Color& peak = {1, 1, 1, 1},
           float peakDepth = 0) {
  Json p = Json::array();
  for (const Vec2& v : pts) p.push_back({round2(v.x), round2(v.y)});
  Json s = {
      {"points", p},     {"x0", round2(x0)},  {"x1", round2(x1)},     {"baseY", round2(baseY)},
      {"top", hex(top)}, {"edge", hex(edge)}, {"bottom", hex(bottom)}};
  if (peakDepth > 0) {
    s["peak"] = hex(peak);
    s["peakDepth"] = round2(peakDepth);
  }
  return s;
}

Json prop(const std::string& kind, const Vec3& pos, const Vec3& scale, float yaw, const Color& a,
          const Color& b, float pitch = 0) {
  Json j = {{"kind", kind}, {"position", vec(pos)}, {"color", hex(a)}};
  if (scale.x == scale.y && scale.y == scale.z)
    j["scale"] = round2(scale.x);
  else
    j["scale"] = vec(scale);
  if (yaw != 0) j["yaw"] = round2(yaw);
  if (pitch != 0) j["pitch"] = round2(pitch);
  if (b != Color(0, 0, 0, 0)) j["color2"] = hex(b);
  return j;
}

// The course profile smoothed over a window, for layers that follow the
// course's overall descent but not its hills.
float smoothHeight(const Profile& p, float z, float half = 160) {
  float sum = 0;
  int n = 0;
  for (float d = -half; d <= half; d += 8, ++n)
    sum += p.heightAt(std::clamp(z + d, p.startZ(), p.endZ()));
  return sum / n;
}

// Heights at random spots, joined smoothly (hills) or straight (mountains).
struct Ridge {
  std::vector<Vec2> knots;
  bool jagged;
  float at(float z) const {
    auto it = std::upper_bound(knots.begin(), knots.end(), z,
                               [](float v, const Vec2& k) { return v < k.x; });
    if (it == knots.begin()) return knots.front().y;
    if (it == knots.end()) return knots.back().y;
    const Vec2& b = *it;
    const Vec2& a = *(it - 1);
    float t = (z - a.x) / (b.x - a.x);
    if (!jagged) t = t * t * (3 - 2 * t);
    return a.y + (b.y - a.y) * t;
  }
};

Ridge ridge(Rng& rng, float z0, float z1, float gapMin, float gapMax, float hMin, float hMax,
            bool jagged) {
  Ridge r{{}, jagged};
  bool high = true;
  for (float z = z0; z <= z1 + gapMax; z += rng(gapMin, gapMax)) {
    // Alternate peaks and saddles so the line reads as a range.
    r.knots.push_back({z, high ? rng(hMin + 0.5f * (hMax - hMin), hMax)
                               : rng(hMin, hMin + 0.45f * (hMax - hMin))});
    high = !high;
  }
  return r;
}

// The tallest point of a prop kind at scale 1, above where it stands.
float propHeight(const std::string& kind) {
  static const std::vector<std::pair<std::string, float>> heights = {
      {"grass", 0.5f}, {"rock", 0.92f}, {"bush", 0.9f},  {"crystal", 1.6f}, {"cactus", 1.8f},
      {"post", 1.08f}, {"lamp", 2.25f}, {"hut", 1.2f},   {"house", 1.35f},  {"flag", 2.2f},
      {"pine", 2.85f}, {"tree", 2.75f}, {"palm", 2.85f}, {"tower", 3.15f},  {"fence", 1.0f}};
  for (auto& [k, h] : heights)
    if (k == kind) return h;
  return 0.05f;  // marks on the ground
}

Color jitter(Rng& rng, const Color& c, float amount = 0.06f) {
  float f = 1 + rng(-amount, amount);
  return {std::clamp(c.r * f, 0.0f, 1.0f), std::clamp(c.g * f, 0.0f, 1.0f),
          std::clamp(c.b * f, 0.0f, 1.0f), c.a};
}

}  // namespace

double round2(double v) {
  return std::round(v * 100.0) / 100.0;
}

std::string hex(const Color& c) {
  char buf[8];
  auto b = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", b(c.r), b(c.g), b(c.b));
  return buf;
}

Json sceneryNode(const Course& c, const Layout& l) {
  const Look& k = c.look;
  const Profile& p = c.profile;
  Rng rng(c.seed);
  float z0 = p.startZ(), z1 = p.endZ();
  float low = p.minHeight(z0, z1);
  float base = low - l.baseDepth;
  Json children = Json::array();

  // Far silhouettes and clouds, in long chunks, unlit: they read as air.
  {
    Ridge far =
        ridge(rng, z0 - 900, z1 + 900, 50, 140, 0.25f * k.farHeight, k.farHeight, k.farJagged);
    Ridge far2 = ridge(rng, z0 - 900, z1 + 900, 80, 200, 0.15f * k.farHeight, 0.7f * k.farHeight,
                       k.farJagged);
    // One mesh for the whole course: always in view, and only a few
    // hundred triangles.
    {
      float a = z0 - 900, b = z1 + 900;
      std::vector<Vec2> line, line2;
      std::vector<float> zs;
      for (float z = a; z < b - 7.5f; z += 15) zs.push_back(z);
      zs.push_back(b);
      for (float z : zs) {
        float s = smoothHeight(p, z, 300);
        line.push_back({z, s + 25 + far.at(z)});
        line2.push_back({z, s + 10 + far2.at(z)});
      }
      Json strips = Json::array();
      // The nearer, lower range is a touch darker than the one behind it.
      strips.push_back(strip(line, kFarX - 120, kFarX - 120, base - 300, k.farEdge, k.farEdge,
                             k.farBottom, k.farPeak, k.farPeakDepth));
      Color near2 = {k.farEdge.r * 0.9f, k.farEdge.g * 0.9f, k.farEdge.b * 0.93f, 1};
      strips.push_back(strip(line2, kFarX, kFarX, base - 300, near2, near2, k.farBottom, k.farPeak,
                             k.farPeakDepth * 0.6f));
      children.push_back(
          meshObject("Far", {{"type", "TerrainMesh"}, {"strips", strips}}, material(false)));
    }
    Json clouds = Json::array();
    int n = static_cast<int>((z1 - z0 + 1200) / 1000 * k.cloudsPer1000);
    for (int i = 0; i < n; ++i) {
      float z = rng(z0 - 600, z1 + 600);
      float y = smoothHeight(p, z, 300) + rng(70, 150);
      float s = rng(14, 30);
      clouds.push_back(prop("cloud", {kCloudX + rng(-60, 60), y, z}, {s * 1.6f, s * 0.8f, s}, 0,
                            jitter(rng, k.cloud, 0.03f), {0, 0, 0, 0}));
    }
    if (!clouds.empty())
      children.push_back(
          meshObject("Clouds", {{"type", "PropMesh"}, {"props", clouds}}, material(false)));
  }

  // Near ground behind the track, the mid hills at its far edge, the
  // shoulder in front, and the props on them, in chunks of kChunk.
  Ridge mid = ridge(rng, z0 - 200, z1 + 200, 40, 90, 0.2f * k.midHeight, k.midHeight, false);
  int chunk = 0;
  std::vector<std::pair<float, float>> spans;
  for (float a = z0 - 60; a < z1 + 60;) {
    // The last chunk takes the remainder rather than leaving a sliver.
    float b = z1 + 60 - a < kChunk * 1.4f ? z1 + 60 : a + kChunk;
    spans.push_back({a, b});
    a = b;
  }
  for (auto [a, b] : spans) {
    std::vector<Vec2> back, shoulder, hills;
    // Chunks end exactly where the next begins, so no slit opens between them.
    auto steps = [](float a, float b, float step) {
      std::vector<float> zs;
      zs.push_back(a);
      for (float z = a + step; z < b - 0.5f * step; z += step) zs.push_back(z);
      zs.push_back(b);
      return zs;
    };
    for (float z : steps(a, b, 2.5f)) {
      float y = p.heightAt(std::clamp(z, z0, z1));
      back.push_back({z, y - 0.02f});
      shoulder.push_back({z, y - kShoulderDrop});
    }
    for (float z : steps(a, b, 8)) {
      // Never below the ground in front of them, so no gap opens between.
      float top = -1e9f;
      for (float d = -40; d <= 40; d += 4)
        top = std::max(top, p.heightAt(std::clamp(z + d, z0, z1)));
      hills.push_back({z, std::max(top + 3, smoothHeight(p, z) + 6) + mid.at(z)});
    }
    Json strips = Json::array();
    strips.push_back(strip(back, kBackX0, kBackX1, base, k.backTop, k.earthTop, k.earthBottom));
    strips.push_back(
        strip(shoulder, kShoulderX0, kShoulderX1, base, k.shoulderTop, k.earthTop, k.earthBottom));
    if (k.midHills)
      strips.push_back(strip(hills, kMidX - 1, kMidX - 1, base - 40, k.midTop, k.midEdge,
                             k.midBottom, k.midPeak, k.midPeakDepth));
    // The ground as its strips draw it: straight between their points, so
    // what lies on it follows the same lines.
    auto groundAt = [&back](float z) {
      auto it = std::lower_bound(back.begin(), back.end(), z,
                                 [](const Vec2& v, float zz) { return v.x < zz; });
      if (it == back.begin()) return back.front().y + 0.02f;
      if (it == back.end()) return back.back().y + 0.02f;
      const Vec2 &q = *it, &o = *(it - 1);
      return o.y + (q.y - o.y) * (z - o.x) / (q.x - o.x) + 0.02f;
    };
    auto surface = [&](float x, float z) { return groundAt(z) - (x > 0 ? kShoulderDrop : 0.02f); };
    // Long bands: lit ones as strips of this mesh, glowing ones as decals below.
    std::vector<const Band*> glowBands;
    for (const Band& band : k.bands) {
      if (band.glow) {
        glowBands.push_back(&band);
        continue;
      }
      float lift = 0.02f, drop = band.x0 > 0 ? kShoulderDrop : 0.02f;
      auto addPiece = [&](float d0, float d1) {
        std::vector<Vec2> pts;
        pts.push_back({d0, groundAt(d0) - drop + lift});
        for (const Vec2& v : back)
          if (v.x > d0 + 0.05f && v.x < d1 - 0.05f) pts.push_back({v.x, v.y + 0.02f - drop + lift});
        pts.push_back({d1, groundAt(d1) - drop + lift});
        float lowest = 1e9f;
        for (const Vec2& v : pts) lowest = std::min(lowest, v.y);
        strips.push_back(
            strip(pts, band.x0, band.x1, lowest - 0.5f, band.color, band.color, band.color));
      };
      if (band.dash <= 0) {
        addPiece(a, b);
      } else {
        float period = band.dash + band.gap;
        // Dashes line up across chunks: they start at whole periods from the course start.
        float d = z0 - 60 + std::ceil((a - (z0 - 60)) / period) * period;
        for (; d + band.dash <= b; d += period) addPiece(d, d + band.dash);
      }
    }
    if (k.sea) {
      // The sea: a flat plane from the cliffs out to the far islands.
      float seaY = low - 14;
      std::vector<Vec2> flat = {{a, seaY}, {b, seaY}};
      strips.push_back(strip(flat, kFarX, kMidX - 2, seaY - 1, k.sea1, k.sea2, k.sea2));
    }
    children.push_back(meshObject("Ground_" + std::to_string(chunk),
                                  {{"type", "TerrainMesh"}, {"strips", strips}}, material(true)));

    // Props: the lit ones here, glowing parts (lamps, windows) in their own mesh.
    Json lit = Json::array(), glow = Json::array();
    auto place = [&](const PropChoice& pc, Vec3 pos, float s, float yaw) {
      Color a1 = pc.colors.empty() ? Color(1) : jitter(rng, pc.colors[rng.pick(pc.colors.size())]);
      Color a2 = pc.colors2.empty() ? Color(0, 0, 0, 0) : pc.colors2[rng.pick(pc.colors2.size())];
      Vec3 sc(s);
      if (pc.kind == "tower") sc = {s, s * rng(0.8f, 1.6f), s};
      (pc.glow ? glow : lit).push_back(prop(pc.kind, pos, sc, yaw, a1, a2));
      if (pc.windows) {
        const Color& w1 = pc.colors2.size() > 1 ? pc.colors2[1] : Color(1, 0.85f, 0.4f, 1);
        const Color& w2 = pc.colors2.size() > 2 ? pc.colors2[2] : Color(0.4f, 0.9f, 1, 1);
        glow.push_back(prop("windows", pos, sc, 0, w1, w2));
      }
    };
    // Flat marks: the pieces of a patch, each tilted to the ground under it
    // and left out where the ground bends too much beneath it (a crest).
    auto markPatch = [&](const MarkChoice& mc, float x, float z, float lift) {
      Color col = jitter(rng, mc.colors[rng.pick(mc.colors.size())], 0.04f);
      auto pieceColor = [&] {
        return mc.mixed ? jitter(rng, mc.colors[rng.pick(mc.colors.size())], 0.04f) : col;
      };
      float size = rng(mc.minSize, mc.maxSize);
      float heading = rng(-180, 180);  // of a chain
      for (int i = 0; i < mc.pieces; ++i) {
        float w = size * rng(0.6f, 1.0f), len = w * mc.stretch * rng(0.8f, 1.2f);
        float px, pz, yaw;
        if (mc.chain) {
          // A decal's length lies along (sin yaw, cos yaw) in (x, z).
          heading += rng(-mc.turn, mc.turn);
          yaw = heading;
          float dx = std::sin(yaw * gb::kDeg2Rad), dz = std::cos(yaw * gb::kDeg2Rad);
          px = x + dx * len * 0.45f;
          pz = z + dz * len * 0.45f;
          x += dx * len * 0.9f;
          z += dz * len * 0.9f;
        } else {
          px = x + rng(-mc.spread, mc.spread) * size;
          pz = z + rng(-mc.spread, mc.spread) * size * (mc.along > 0 ? mc.along : mc.stretch);
          yaw = rng(-mc.turn, mc.turn);
        }
        // Keep the piece on its own side of the road.
        float halfX = 0.5f * (std::fabs(w * std::cos(yaw * gb::kDeg2Rad)) +
                              std::fabs(len * std::sin(yaw * gb::kDeg2Rad)));
        float halfZ = 0.5f * (std::fabs(len * std::cos(yaw * gb::kDeg2Rad)) +
                              std::fabs(w * std::sin(yaw * gb::kDeg2Rad)));
        if (x > 0 ? px - halfX < kShoulderX0 + 0.15f : px + halfX > kBackX1 - 0.15f) continue;
        if (pz - halfZ < a || pz + halfZ > b) continue;
        float y0 = surface(px, pz - halfZ), y1 = surface(px, pz + halfZ);
        float slope = (y1 - y0) / (2 * halfZ), mid = (y0 + y1) / 2;
        bool fits = true;
        for (float t = -1; t <= 1.01f; t += 0.25f)
          fits = fits &&
                 std::fabs(surface(px, pz + t * halfZ) - (mid + slope * t * halfZ)) < lift - 0.015f;
        if (!fits) continue;
        (mc.glow ? glow : lit)
            .push_back(prop("decal", {px, mid + lift, pz}, {w, 1, len}, yaw, pieceColor(),
                            {0, 0, 0, 0}, -std::atan(slope) * gb::kRad2Deg));
      }
    };
    auto marks = [&](const std::vector<MarkChoice>& list, float density, bool front) {
      if (list.empty()) return;
      int n = static_cast<int>((b - a) * density);
      for (int i = 0; i < n; ++i) {
        size_t which = 0;
        float total = 0, r;
        for (const MarkChoice& mc : list) total += mc.weight;
        r = rng(0, total);
        while (which + 1 < list.size() && (r -= list[which].weight) > 0) ++which;
        // Each kind of mark on its own layer, so overlapping marks never flicker.
        float lift = kMarkLift + 0.025f * static_cast<float>(which % 4);
        float u = rng(0, 1);
        float x = front ? kShoulderX0 + 0.4f + 10 * u : kBackX1 - 0.4f - 46 * u * u;
        markPatch(list[which], x, rng(a, b), lift);
      }
    };
    for (const Band& band : k.bands) {
      if (band.joints <= 0) continue;
      // Joints line up across chunks: whole spacings from the course start.
      float x = (band.x0 + band.x1) / 2;
      float z = z0 - 60 + std::ceil((a - (z0 - 60)) / band.joints) * band.joints;
      for (; z < b - 0.1f; z += band.joints) {
        float y0 = surface(x, z - 0.05f), y1 = surface(x, z + 0.05f);
        lit.push_back(prop("decal", {x, (y0 + y1) / 2 + kMarkLift - 0.01f, z},
                           {band.x1 - band.x0 - 0.1f, 1, 0.1f}, 0, band.joint, {0, 0, 0, 0},
                           -std::atan((y1 - y0) / 0.1f) * gb::kRad2Deg));
      }
    }
    marks(k.backMarks, k.backMarkDensity, false);
    marks(k.shoulderMarks, k.shoulderMarkDensity, true);
    // Glowing bands: one decal per stretch of the ground's own lines.
    for (const Band* band : glowBands) {
      float x = (band->x0 + band->x1) / 2, w = band->x1 - band->x0;
      for (size_t i = 0; i + 1 < back.size(); ++i) {
        float za = back[i].x, zb = back[i + 1].x;
        if (band->dash > 0) {
          float period = band->dash + band->gap;
          float ph = std::fmod((za + zb) / 2 - (z0 - 60), period);
          if (ph > band->dash) continue;
        }
        float ya = surface(x, za), yb = surface(x, zb);
        glow.push_back(prop("decal", {x, (ya + yb) / 2 + 0.045f, (za + zb) / 2},
                            {w, 1, zb - za + 0.02f}, 0, band->color, {0, 0, 0, 0},
                            -std::atan((yb - ya) / (zb - za)) * gb::kRad2Deg));
      }
    }
    for (const Row& row : k.rows) {
      // Rows line up across chunks: whole spacings from the course start.
      float z = z0 - 60 + std::ceil((a - (z0 - 60)) / row.spacing) * row.spacing;
      for (; z < b; z += row.spacing) {
        float y = surface(row.x, z);
        place(row.prop, {row.x, y - 0.04f, z}, rng(row.prop.minScale, row.prop.maxScale), 0);
        if (row.poolSize > 0)
          glow.push_back(
              prop("decal", {row.x, y + kMarkLift + 0.08f, z},
                   {row.poolSize, 1, row.poolSize * 1.3f}, 45, row.pool, {0, 0, 0, 0},
                   -std::atan((surface(row.x, z + 1) - surface(row.x, z - 1)) / 2) * gb::kRad2Deg));
      }
    }
    if (!k.near.empty()) {
      int n = static_cast<int>((b - a) * k.nearDensity);
      for (int i = 0; i < n; ++i) {
        float z = rng(a, b);
        // Nearer the track, smaller and more often; deep behind, bigger.
        float u = rng(0, 1);
        float x = -7 - 48 * u * u;
        float depth = (-x - 7) / 48;
        const PropChoice& pc = rng.choose(k.near);
        float s = rng(pc.minScale, pc.maxScale) * (0.75f + 0.5f * depth);
        // Tall buildings and glowing things stand back, clear of the racers' outlines.
        if (pc.kind == "tower" || pc.windows || pc.glow) x = std::min(x, -16.0f);
        place(pc, {x, surface(x, z) - 0.08f, z}, s, pc.windows ? 0 : rng(0, 360));
      }
    }
    if (!k.backSmall.empty()) {
      int n = static_cast<int>((b - a) * k.backSmallDensity);
      for (int i = 0; i < n; ++i) {
        float z = rng(a, b), u = rng(0, 1);
        float x = kBackX1 - 0.7f - 22 * u * u;
        const PropChoice& pc = rng.choose(k.backSmall);
        place(pc, {x, surface(x, z) - 0.04f, z}, rng(pc.minScale, pc.maxScale), rng(0, 360));
      }
    }
    if (!k.shoulder.empty()) {
      int n = static_cast<int>((b - a) * k.shoulderDensity);
      for (int i = 0; i < n; ++i) {
        float z = rng(a, b), x = rng(kShoulderX0 + 0.6f, 13);
        const PropChoice& pc = rng.choose(k.shoulder);
        float s = std::min(rng(pc.minScale, pc.maxScale), kShoulderPropMax / propHeight(pc.kind));
        place(pc, {x, surface(x, z) - 0.04f, z}, s, rng(0, 360));
      }
    }
    if (k.pools > 0) {
      // Pools on the ground behind the track (lava, ponds): flat patches.
      int n = static_cast<int>((b - a) / 1000 * k.pools);
      for (int i = 0; i < n; ++i) {
        float z = rng(a + 10, b - 10), len = rng(8, 20);
        float y = p.minHeight(z - len / 2, z + len / 2) + 0.05f;
        float x = -rng(12, 50);
        (k.poolGlow ? glow : lit)
            .push_back(prop("decal", {x, y, z}, {rng(6, 14), 1, len}, rng(-20, 20),
                            jitter(rng, k.pool, 0.04f), {0, 0, 0, 0}));
      }
    }
    if (k.fence) {
      // Along the back edge of the road, in pieces that follow the ground.
      for (float z = std::max(a, c.spawnZ - 20); z + 4 <= b && z + 4 <= z1; z += 4) {
        float y0 = p.heightAt(z), y1 = p.heightAt(z + 4);
        // Fences take pitch as a slope: posts stay upright, rails follow the ground.
        float pitch = -std::atan((y1 - y0) / 4) * gb::kRad2Deg;
        lit.push_back(prop("fence", {-l.roadWidth / 2 + 0.35f, (y0 + y1) / 2, z + 2}, {1, 1.3f, 4},
                           0, k.fenceRail, k.fencePost, pitch));
      }
    }
    if (!lit.empty())
      children.push_back(meshObject("Props_" + std::to_string(chunk),
                                    {{"type", "PropMesh"}, {"props", lit}}, material(true)));
    if (!glow.empty())
      children.push_back(meshObject("Glow_" + std::to_string(chunk),
                                    {{"type", "PropMesh"}, {"props", glow}}, material(false)));
    ++chunk;
  }

  // Marks on the road: chevrons on the boost floors, red bars on no-press
  // stretches, the chequered finish line. Unlit so they read at a glance.
  {
    Json marks = Json::array();
    auto onRoad = [&](const std::string& kind, float z, float len, const Color& col) {
      float y0 = p.heightAt(z - len / 2), y1 = p.heightAt(z + len / 2);
      float pitch = -std::atan((y1 - y0) / len) * gb::kRad2Deg;
      marks.push_back(prop(kind, {0, (y0 + y1) / 2 + 0.06f, z}, {l.roadWidth - 1.0f, 1, len}, 0,
                           col, {0, 0, 0, 0}, pitch));
    };
    std::vector<float> chevrons;
    for (const Zone& zn : c.zones) {
      if (zn.kind != ZoneKind::Boost) continue;
      // Only where the floor is low and gentle: the pad a slow rider stops on.
      float floorY = p.minHeight(zn.z0, zn.z1);
      for (float z = zn.z0 + 6; z < zn.z1 - 2; z += 4.5f)
        if (p.heightAt(z) < floorY + 1.0f) {
          onRoad("chevron", z, 2.2f, k.markBoost);
          chevrons.push_back(z);
        }
    }
    // Where a no-press stretch crosses a boost pad, its bars leave the
    // chevrons clear, so neither mark is drawn over the other.
    auto clearOfChevrons = [&](float z) {
      return std::none_of(chevrons.begin(), chevrons.end(),
                          [z](float cz) { return std::fabs(cz - z) < 1.8f; });
    };
    for (const Zone& zn : c.zones) {
      if (zn.kind != ZoneKind::NoPress) continue;
      for (float z = zn.z0 + 1; z < zn.z1; z += 3.2f)
        if (clearOfChevrons(z)) onRoad("decal", z, 1.2f, k.markNoPress);
      // Where a press stops and starts working again: a white line across
      // the road at each end, and a flag behind the track, red where the
      // zone begins and white where it ends.
      for (float z : {zn.z0, zn.z1}) onRoad("decal", z, 0.5f, k.zoneEdge);
      marks.push_back(prop("flag", {-l.roadWidth / 2 - 1.2f, p.heightAt(zn.z0), zn.z0}, Vec3(2.4f),
                           0, k.markNoPress, k.zoneEdge));
      marks.push_back(prop("flag", {-l.roadWidth / 2 - 1.2f, p.heightAt(zn.z1), zn.z1}, Vec3(2.4f),
                           0, k.zoneEdge, k.zoneEdge));
    }
    // The finish line: two rows of squares across the road.
    for (int row = 0; row < 2; ++row)
      for (int col = 0; col < 8; ++col) {
        float x = -l.roadWidth / 2 + 0.5f + col * (l.roadWidth - 1) / 8 + (l.roadWidth - 1) / 16;
        float z = c.finishZ - 0.6f + row * 1.2f;
        marks.push_back(prop("decal", {x, p.heightAt(z) + 0.07f, z},
                             {(l.roadWidth - 1) / 8, 1, 1.2f}, 0,
                             (row + col) % 2 ? k.finishA : k.finishB, {0, 0, 0, 0}));
      }
    children.push_back(
        meshObject("Marks", {{"type", "PropMesh"}, {"props", marks}}, material(false, true)));
  }
  return {{"name", "Scenery"}, {"children", children}};
}

Json villageNode(const Course& c, const Layout& l) {
  const Look& k = c.look;
  const Profile& p = c.profile;
  Rng rng(c.seed * 7 + 3);
  Json props = Json::array();
  // Houses behind the track, from a little before the line along the run-out.
  float start = c.finishZ - 40, end = std::min(c.finishZ + 200, p.endZ() - 30);
  int n = k.village.empty() ? 0 : k.houses;
  Json glow = Json::array();
  for (int i = 0; i < n; ++i) {
    float z = start + (end - start) * (i + rng(0.1f, 0.9f)) / n;
    float x = -rng(15, 40);
    const PropChoice& pc = rng.choose(k.village);
    float s = rng(pc.minScale, pc.maxScale);
    Color a = pc.colors.empty() ? Color(1) : jitter(rng, pc.colors[rng.pick(pc.colors.size())]);
    Color b = pc.colors2.empty() ? Color(0.5f) : pc.colors2[rng.pick(pc.colors2.size())];
    Vec3 sc(s);
    if (pc.kind == "tower") sc = {s, s * rng(0.9f, 1.5f), s};
    Vec3 pos{x, p.heightAt(z) - 0.1f, z};
    (pc.glow ? glow : props)
        .push_back(
            prop(pc.kind, pos, sc, pc.kind == "house" || pc.windows ? 0 : rng(0, 360), a, b));
    if (pc.windows) {
      const Color& w1 = pc.colors2.size() > 1 ? pc.colors2[1] : Color(1, 0.85f, 0.4f, 1);
      const Color& w2 = pc.colors2.size() > 2 ? pc.colors2[2] : Color(0.4f, 0.9f, 1, 1);
      glow.push_back(prop("windows", pos, sc, 0, w1, w2));
    }
  }
  // The finish gate: a chequered board behind the track and flags either side.
  float fy = p.heightAt(c.finishZ);
  props.push_back(
      prop("board", {-l.roadWidth / 2 - 2.5f, fy, c.finishZ}, {9, 9, 9}, 0, k.finishA, k.finishB));
  for (float dz : {-9.0f, 9.0f}) {
    props.push_back(prop("flag",
                         {-l.roadWidth / 2 - 1.2f, p.heightAt(c.finishZ + dz), c.finishZ + dz},
                         Vec3(3.2f), 0, k.markBoost, {0.85f, 0.85f, 0.85f, 1}));
    // In front of the track: short enough never to hide a racer.
    props.push_back(prop(
        "flag", {kShoulderX0 + 2.5f, p.heightAt(c.finishZ + dz) - kShoulderDrop, c.finishZ + dz},
        Vec3(1.6f), 0, k.markNoPress, {0.85f, 0.85f, 0.85f, 1}));
  }
  Json node = {
      {"name", "Buildings"},
      {"components", Json::array({{{"type", "PropMesh"}, {"props", props}},
                                  {{"type", "MeshRenderer"}, {"material", material(true)}}})}};
  if (!glow.empty())
    node["children"] = Json::array(
        {meshObject("Windows", {{"type", "PropMesh"}, {"props", glow}}, material(false))});
  return node;
}

}  // namespace course
