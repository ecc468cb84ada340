// The eight courses. Each is a start plateau, a run of hills and a flat
// finish with a run-out. A design gives the shapes (lengths, valley depths,
// lips and drops); the height of each crest is solved so that a rider who
// never presses tops it at the design's crest speed under the ride model, so
// that no racer stalls on a climb whatever it does with its finger.
#include <algorithm>
#include <cmath>

#include "course_builder.h"

namespace course {

namespace {

float tanDeg(float d) {
  return std::tan(d * gb::kDeg2Rad);
}
float atanDeg(float s) {
  return std::atan(s) * gb::kRad2Deg;
}

// One hill: down from the previous crest into a valley, then up to a crest.
struct Hill {
  float downZ = 60;          // length of the descent (the first hill uses the start drop)
  float depth = 25;          // the valley's floor below the previous crest
  float valleyFlat = 10;     // flat floor (a boost zone sits on it)
  float upZ = 50;            // length of the climb
  float crestSpeed = 10;     // speed over the crest of a rider who never presses
  float lipDeg = 15;         // slope arriving at the crest: the lip riders launch from
  float dropDeg = 25;        // slope leaving it: steeper drops fly further
  float topFlat = 0;         // flat top after the crest (a table)
  bool noPressDrop = false;  // a no-press zone from the top of this descent to the crest
  bool marker = false;       // a "hill_pos" marker at the top of this climb
};

struct Design {
  float startDropZ = 70, startDepth = 34;  // off the plateau into the first valley
  std::vector<Hill> hills;
  // The last descent and the climb onto the finish plateau (crestSpeed is
  // the pressing riders' speed over its edge).
  Hill finish{100, 24, 10, 60, 12, 8, 0};
};

// A copy of the course so far, continued by a long descent: the lower of
// the speeds passing z of a rider who always presses and of the AI, with no
// boosts (pressing riders never get one).
float speedOver(const ProfileBuilder& soFar, const std::vector<Zone>& zones, float z, float spawnZ,
                const RideModel& m) {
  ProfileBuilder tail = soFar;
  tail.to(60, -30, 0, 0).flat(3000);
  Course trial;
  trial.profile = tail.build();
  trial.spawnZ = spawnZ;
  trial.finishZ = 1e30f;
  trial.zones = zones;
  RideModel noBoost = m;
  noBoost.boostImpulse = 0;
  noBoost.maxSeconds = 400;
  float a = ride(trial, noBoost, Policy::Always, z).probeSpeed;
  float b = ride(trial, noBoost, Policy::Ai, z).probeSpeed;
  return std::min(a, b);
}

void build(Course& c, const Design& d, const Tuning& t, const RideModel& m, float runout) {
  const float L = t.lengthScale, H = t.heightScale;
  // Back bank, plateau, spawn at its front edge.
  ProfileBuilder b(-45 * L, 16 * H);
  b.leave(-35);
  b.to(22 * L, -16 * H, 0, 0);
  b.flat(23 * L);
  b.leave(-12);  // the edge tips racers over at once
  c.spawnZ = -0.5f;
  c.zones.clear();
  c.hillMarkers.clear();

  // The hills, then the climb to the finish plateau as one more hill whose
  // top is the finish and the run-out.
  std::vector<Hill> hills = d.hills;
  // The finish plateau's first stretch, up to the line, is the top of the
  // last climb: solved and covered like any flat top.
  Hill finish = d.finish;
  finish.topFlat = 20;
  hills.push_back(finish);

  float top = b.y();                             // the previous crest (at first, the plateau)
  std::vector<std::pair<float, float>> valleys;  // floor ranges
  std::vector<float> climbs;                     // the crest after each
  std::vector<float> tops;                       // the end of its flat top, if any
  for (size_t i = 0; i < hills.size(); ++i) {
    Hill h = hills[i];
    bool last = i + 1 == hills.size();
    float dz = (i == 0 ? d.startDropZ : h.downZ) * L;
    float depth = (i == 0 ? d.startDepth : h.depth) * H;
    float crestZ = b.z();
    if (i > 0) {
      // Leave the crest no steeper than the descent can take without bulging.
      float chord = depth / dz;
      b.leave(-atanDeg(std::min(tanDeg(hills[i - 1].dropDeg), 2.6f * chord)));
    }
    b.to(dz, -depth, 0, 0);
    float v0 = b.z();
    if (h.valleyFlat > 0) b.flat(h.valleyFlat * L);
    valleys.push_back({v0, b.z()});
    float valleyY = b.y();

    // The crest: as high as the pressing riders can top at crestSpeed, and
    // at least a little lower than the one before. Riders who let go are
    // slower here and get over with the boosts.
    float upZ = h.upZ * L;
    auto withCrest = [&](float y) {
      ProfileBuilder trial = b;
      float chord = (y - valleyY) / upZ;
      float lip = atanDeg(std::min(tanDeg(h.lipDeg), 2.6f * chord));
      trial.to(upZ, y - valleyY, lip, h.topFlat > 0 || last ? 0 : -h.dropDeg);
      return trial;
    };
    // Probed at the far end of a flat top: that is where a slow rider stops.
    auto withTop = [&](float y) {
      ProfileBuilder trial = withCrest(y);
      if (h.topFlat > 0) trial.flat(h.topFlat * L);
      return trial;
    };
    float probeZ = b.z() + upZ + h.topFlat * L;
    // Out of a no-press zone the AI rides released until it is slower than
    // 10. Ending the zone on the drop would leave it released on the climb,
    // where it slows, presses and stalls, while the player presses the rest
    // of the drop; so the zone runs on to the next crest (over its flat
    // top): everyone crosses the hill released and the AI, slow there,
    // presses again at once on the way down, like the player.
    if (h.noPressDrop) c.zones.push_back({ZoneKind::NoPress, crestZ + 2 * L, probeZ + 0.5f});
    float lo = valleyY + 0.5f, hi = top - 2;
    if (speedOver(withTop(hi), c.zones, probeZ, c.spawnZ, m) < h.crestSpeed) {
      for (int it = 0; it < 20; ++it) {
        float mid = (lo + hi) / 2;
        if (speedOver(withTop(mid), c.zones, probeZ, c.spawnZ, m) >= h.crestSpeed)
          lo = mid;
        else
          hi = mid;
      }
    } else {
      lo = hi;
    }
    b = withCrest(lo);
    climbs.push_back(b.z());
    if (h.marker) c.hillMarkers.push_back(b.z());
    if (h.topFlat > 0) b.flat(h.topFlat * L);
    tops.push_back(b.z());
    top = b.y();
  }
  // The finish line a little way onto the plateau, the run-out, a bank to end on.
  c.finishZ = b.z();
  b.flat(runout);
  b.to(40, 18, 30, 30);
  c.profile = b.build();

  // Boost zones from the foot of each descent over the valley floor and up
  // the whole climb: a slow rider turns back somewhere in there, at the
  // speeds a boost is for, and is kicked on from where it turned.
  // The last one runs on to the finish line: a slow rider may stop short of it.
  for (size_t i = 0; i < valleys.size(); ++i)
    c.zones.push_back({ZoneKind::Boost, valleys[i].first - 8,
                       i + 1 == valleys.size() ? c.finishZ - 1
                       : tops[i] > climbs[i]   ? tops[i] - 2
                                               : climbs[i] - 1});
  // The finish plateau is height 0.
  float dy = -c.profile.heightAt(c.finishZ);
  for (Knot& k : c.profile.knots) k.y += dy;
}

// Builds the course, rides it, and rebuilds it with a run-out long enough
// for the fastest policy to stop on (and a margin).
void buildWithRunout(Course& c, const Design& d, const Tuning& t, const RideModel& m) {
  build(c, d, t, m, 1500);
  float need = 0;
  for (Policy p : {Policy::Never, Policy::Always, Policy::Descents, Policy::Ai}) {
    RideResult r = ride(c, m, p);
    if (r.stopped) need = std::max(need, r.stopZ - c.finishZ);
  }
  build(c, d, t, m, std::clamp(need * 1.25f + 40, 150.0f, 900.0f));
}

// Lengths of a design stretched by k (depths untouched).
Design stretched(Design d, float k) {
  d.startDropZ *= k;
  d.finish.downZ *= k;
  d.finish.valleyFlat *= k;
  d.finish.upZ *= k;
  for (Hill& h : d.hills) {
    h.downZ *= k;
    h.valleyFlat *= k;
    h.upZ *= k;
    h.topFlat *= k;
  }
  return d;
}

// Stretches the design until a good rider (the descents policy) takes the
// course's target time, then builds it.
void fitAndBuild(Course& c, const Design& d, const Tuning& t, const RideModel& m) {
  auto seconds = [&](float k) {
    Course trial = c;
    buildWithRunout(trial, stretched(d, k), t, m);
    RideResult r = ride(trial, m, Policy::Descents);
    return r.finished ? r.finishSeconds : 1e9f;
  };
  float lo = 0.6f, hi = 2.0f;
  if (t.fitTimes) {
    for (int it = 0; it < 14; ++it) {
      float mid = (lo + hi) / 2;
      (seconds(mid) < c.targetSeconds ? lo : hi) = mid;
    }
  } else {
    lo = hi = 1;
  }
  c.stretch = (lo + hi) / 2;
  buildWithRunout(c, stretched(d, c.stretch), t, m);
}

Color rgb(int hex) {
  return {((hex >> 16) & 255) / 255.0f, ((hex >> 8) & 255) / 255.0f, (hex & 255) / 255.0f, 1};
}

PropChoice choice(const char* kind, float weight, float s0, float s1, std::vector<int> colors,
                  std::vector<int> colors2 = {}) {
  PropChoice c;
  c.kind = kind;
  c.weight = weight;
  c.minScale = s0;
  c.maxScale = s1;
  for (int h : colors) c.colors.push_back(rgb(h));
  for (int h : colors2) c.colors2.push_back(rgb(h));
  return c;
}

MarkChoice mark(float weight, float s0, float s1, std::vector<int> colors, int pieces = 3,
                float stretch = 1, float spread = 0.5f, float turn = 180, float along = 0) {
  MarkChoice m;
  m.weight = weight;
  m.minSize = s0;
  m.maxSize = s1;
  m.pieces = pieces;
  m.stretch = stretch;
  m.spread = spread;
  m.turn = turn;
  m.along = along;
  for (int h : colors) m.colors.push_back(rgb(h));
  return m;
}

Band band(float x0, float x1, int color, float dash = 0, float gap = 0) {
  Band b;
  b.x0 = x0, b.x1 = x1, b.color = rgb(color), b.dash = dash, b.gap = gap;
  return b;
}

Band jointed(Band b, float every, int color) {
  b.joints = every;
  b.joint = rgb(color);
  return b;
}

MarkChoice mixed(MarkChoice m) {
  m.mixed = true;
  return m;
}

// Eight places. Colours are picked so that each course reads as its own
// place at a glance: sky, ground, the far range and what grows by the road.
Look lookFor(int level) {
  Look k;
  switch (level) {
    case 1:  // Spring meadow: green hills, blue sky, white clouds.
      k.skyTop = rgb(0x4f9be8), k.skyBottom = rgb(0xd6ecff);
      k.ambient = rgb(0x9fb8d8), k.ambientGround = rgb(0x6f8a4a);
      k.roadTop = rgb(0xd8c48a), k.roadLip = rgb(0x6cc04a), k.earthTop = rgb(0x9a6a3e),
      k.earthBottom = rgb(0x5a3c24);
      k.backTop = rgb(0x78c653), k.shoulderTop = rgb(0x86d05e);
      k.midTop = rgb(0x5cae45), k.midEdge = rgb(0x4f9a3e), k.midBottom = rgb(0x2f5f2a),
      k.midHeight = 26;
      k.farEdge = rgb(0x9cc2dc), k.farBottom = rgb(0xb8d4e8), k.farHeight = 70, k.farJagged = false;
      k.cloudsPer1000 = 7;
      k.pools = 3, k.pool = rgb(0x5aa8e0);
      k.near = {choice("tree", 3, 2.6f, 4.2f, {0x3f9a3a, 0x57b84a, 0x6cc455}, {0x7a5230}),
                choice("bush", 2, 1.8f, 3.2f, {0x4fa843, 0x67bf4e}),
                choice("pine", 1, 2.8f, 4.0f, {0x2f7a3a}, {0x6a4a2a}),
                choice("rock", 1, 1.2f, 2.4f, {0x9a9a92, 0x8a8a84})};
      k.nearDensity = 0.3f;
      k.shoulder = {choice("grass", 4, 1.3f, 2.0f, {0x5cb848, 0x6cc452, 0x4fa843}),
                    choice("grass", 3, 1.1f, 1.6f, {0xf08ab0, 0xf4e04a, 0xfaf6ee, 0xb89ae8}),
                    choice("bush", 1, 0.7f, 1.0f, {0x5cb848, 0x4fa843}),
                    choice("rock", 1, 0.4f, 0.9f, {0xa0a098, 0x8e8e88})};
      k.shoulderDensity = 0.6f;
      k.backSmall = {choice("grass", 4, 1.0f, 1.6f, {0x5cb848, 0x6cc452, 0x4fa843}),
                     choice("grass", 2, 0.9f, 1.3f, {0xf08ab0, 0xf4e04a, 0xfaf6ee, 0xb89ae8}),
                     choice("bush", 1, 0.7f, 1.2f, {0x5cb848, 0x4fa843}),
                     choice("rock", 1, 0.4f, 0.8f, {0xa0a098})};
      k.backSmallDensity = 0.5f;
      // Mown stripes along the track, clover, bare earth and flower beds.
      k.bands = {band(-9.0f, -5.6f, 0x70bd4d), band(-16.0f, -12.5f, 0x70bd4d),
                 band(-23.0f, -19.5f, 0x70bd4d), band(6.2f, 8.8f, 0x7dc857),
                 band(11.4f, 14.0f, 0x7dc857)};
      k.backMarks = {
          mark(3, 2.5f, 6, {0x6cb84b, 0x6ab549}, 4, 1.5f),
          mark(2, 2, 5, {0x86cf60, 0x88d062}, 4, 1.4f),
          mixed(mark(3, 0.3f, 0.55f, {0xf08ab0, 0xf6e050, 0xfbf8f0, 0xc8a0f0}, 9, 1, 2.2f)),
          mark(0.6f, 1.2f, 2.4f, {0xbca878}, 3, 1.3f)};
      k.backMarkDensity = 0.35f;
      k.shoulderMarks = {
          mark(3, 1.2f, 3, {0x7bc656, 0x79c455}, 4, 1.5f), mark(2, 1.2f, 2.6f, {0x91d668}, 4, 1.4f),
          mixed(mark(3, 0.18f, 0.32f, {0xf08ab0, 0xf6e050, 0xfbf8f0, 0xc8a0f0}, 12, 1, 3))};
      k.shoulderMarkDensity = 0.4f;
      k.village = {choice("house", 1, 5, 7, {0xf4efe2, 0xf2e2c0, 0xe8d8c8}, {0xc0412e, 0xb5563a})};
      break;
    case 2:  // Autumn forest: orange and brown under a low sun.
      k.skyTop = rgb(0xe88a4a), k.skyBottom = rgb(0xffe2b0), k.sunGlow = 0.6f;
      k.sun = rgb(0xffc890), k.sunEuler = {22, -55, 0};
      k.ambient = rgb(0xc89a78), k.ambientGround = rgb(0x6a4226);
      k.roadTop = rgb(0xc88a42), k.roadLip = rgb(0xb25a26), k.earthTop = rgb(0x74462a),
      k.earthBottom = rgb(0x3c2414);
      k.backTop = rgb(0xb8702e), k.shoulderTop = rgb(0xc47e34);
      k.midTop = rgb(0x9a4f22), k.midEdge = rgb(0x8a4420), k.midBottom = rgb(0x4e2612),
      k.midHeight = 30;
      k.farEdge = rgb(0xc88e70), k.farBottom = rgb(0xe8b898), k.farHeight = 80, k.farJagged = false;
      k.cloud = rgb(0xffe6cc), k.cloudsPer1000 = 3;
      k.near = {choice("tree", 4, 2.8f, 4.4f, {0xe0782a, 0xc8441e, 0xe8b030, 0xd8602a}, {0x5a3a22}),
                choice("pine", 2, 3.0f, 4.6f, {0x4a5a2a, 0x3e4e26}, {0x4a3020}),
                choice("bush", 1, 1.6f, 2.6f, {0xc86a2a, 0xa8502a}),
                choice("rock", 1, 1.2f, 2.2f, {0x8a7a6a})};
      k.nearDensity = 0.34f;
      k.shoulder = {choice("grass", 3, 1.2f, 1.9f, {0xd8902e, 0xb8602a, 0x9a7a34}),
                    choice("bush", 2, 0.6f, 1.0f, {0xd8602a, 0xe09a30, 0xc0441e}),
                    choice("rock", 1, 0.4f, 0.9f, {0x8a7a6a, 0x7a6c5e})};
      k.shoulderDensity = 0.55f;
      k.backSmall = {choice("grass", 3, 1.0f, 1.6f, {0xd8902e, 0xb8602a, 0x9a7a34}),
                     choice("bush", 2, 0.5f, 0.9f, {0xd8602a, 0xe09a30, 0xc0441e}),
                     choice("pine", 1, 0.5f, 0.8f, {0x4a5a2a, 0x56662e}, {0x4a3020}),
                     choice("rock", 1, 0.4f, 0.8f, {0x8a7a6a})};
      k.backSmallDensity = 0.45f;
      // A forest path, and fallen leaves: red, gold and brown.
      k.bands = {band(-11.8f, -9.8f, 0x9c6a3c)};
      k.backMarks = {mark(3, 1.2f, 3, {0xc4562c, 0xc85c2c}, 5, 1.2f, 0.7f),
                     mark(3, 1.2f, 3, {0xdca23c, 0xd6a642}, 5, 1.2f, 0.7f),
                     mark(2, 2, 5, {0x9a5a2c, 0xa26430}, 4, 1.4f),
                     mixed(mark(1, 0.25f, 0.45f, {0xf0c048, 0xe07030, 0xc8502a}, 8, 1, 2.5f))};
      k.backMarkDensity = 0.45f;
      k.shoulderMarks = {mark(3, 0.8f, 2, {0xbc5a30, 0xc4622e}, 5, 1.2f, 0.7f),
                         mark(3, 0.8f, 2, {0xd8a040, 0xd0a046}, 5, 1.2f, 0.7f),
                         mark(2, 1.2f, 2.6f, {0xa8682f}, 4, 1.4f),
                         mixed(mark(1, 0.2f, 0.35f, {0xf0c048, 0xe07030, 0xc8502a}, 10, 1, 3))};
      k.shoulderMarkDensity = 0.5f;
      k.village = {choice("house", 1, 5, 7, {0x8a5a36, 0x9a6a40}, {0x5a2e1e, 0x6a3a24})};
      k.fenceRail = rgb(0x7a5232), k.fencePost = rgb(0x5a3a22);
      break;
    case 3:  // Desert canyon: sand, red rock, pale sky.
      k.skyTop = rgb(0x78b0e0), k.skyBottom = rgb(0xf4e8cc);
      k.sun = rgb(0xfff0d0);
      k.ambient = rgb(0xd0b898), k.ambientGround = rgb(0x9a5a3a);
      k.roadTop = rgb(0xeed29c), k.roadLip = rgb(0xc8783e), k.earthTop = rgb(0xbc5a32),
      k.earthBottom = rgb(0x7a3220);
      k.backTop = rgb(0xd6965a), k.shoulderTop = rgb(0xdc9e62);
      k.midTop = rgb(0xc4683a), k.midEdge = rgb(0xb25a32), k.midBottom = rgb(0x7a3420),
      k.midHeight = 40;
      k.farEdge = rgb(0xdaa484), k.farBottom = rgb(0xecc8a8), k.farHeight = 85, k.farJagged = true;
      k.cloudsPer1000 = 1.5f;
      k.near = {choice("cactus", 3, 2.2f, 3.6f, {0x4f8a3a, 0x5a9a44}),
                choice("rock", 3, 1.6f, 4.0f, {0xa4502c, 0xc97a48, 0xb86a3e}),
                choice("bush", 1, 1.2f, 2.0f, {0x9a8a4a})};
      k.nearDensity = 0.28f;
      k.shoulder = {choice("rock", 3, 0.4f, 1.0f, {0xb86a3e, 0xa4502c, 0xc97a48}),
                    choice("grass", 2, 1.1f, 1.7f, {0xb8a060, 0xa89050}),
                    choice("bush", 1, 0.6f, 0.9f, {0x9a8a4a, 0xa89a5a}),
                    choice("cactus", 1, 0.5f, 0.65f, {0x4f8a3a, 0x5a9a44})};
      k.shoulderDensity = 0.4f;
      k.backSmall = {choice("rock", 3, 0.3f, 0.9f, {0xb86a3e, 0xa4502c, 0xc97a48}),
                     choice("bush", 2, 0.6f, 1.0f, {0x9a8a4a, 0xa89a5a}),
                     choice("grass", 2, 1.0f, 1.6f, {0xb8a060}),
                     choice("cactus", 1, 0.6f, 1.0f, {0x4f8a3a, 0x5a9a44})};
      k.backSmallDensity = 0.35f;
      // Wind ripples in the sand, slabs of red rock, pale drifts, pebbles.
      k.backMarks = {mark(4, 0.22f, 0.3f, {0xc88a50, 0xcc8e54}, 9, 11, 5, 12, 2.5f),
                     mark(2, 2, 5, {0xb8663a, 0xc0703e}, 2, 1.3f, 0.3f, 90),
                     mark(2, 3, 7, {0xe6b078, 0xe2ac74}, 3, 1.6f),
                     mark(1.5f, 0.2f, 0.35f, {0x9a5a34, 0x8a4e2e}, 8, 1, 3)};
      k.backMarkDensity = 0.4f;
      k.shoulderMarks = {mark(4, 0.22f, 0.3f, {0xce9256, 0xd2965a}, 9, 11, 5, 12, 2.5f),
                         mark(2, 1.5f, 3.5f, {0xe6b27a}, 3, 1.6f),
                         mark(1.5f, 0.2f, 0.35f, {0x9a5a34, 0x8a4e2e}, 8, 1, 3)};
      k.shoulderMarkDensity = 0.45f;
      k.village = {choice("house", 2, 5, 7, {0xe0b080, 0xd8a470}, {0xb86a40, 0xa85a34}),
                   choice("hut", 1, 4, 6, {0xe0b080}, {0xb86a40})};
      k.fence = false;
      break;
    case 4:  // Beach at sunset: pink sky, palms, the sea behind.
      k.skyTop = rgb(0x5a4aa0), k.skyBottom = rgb(0xffa07a), k.sunGlow = 0.8f;
      k.sun = rgb(0xffb080), k.sunEuler = {12, -60, 0};
      k.ambient = rgb(0xc890a8), k.ambientGround = rgb(0x8a6a58);
      k.roadTop = rgb(0xf2d29a), k.roadLip = rgb(0xe8be80), k.earthTop = rgb(0xc8a070),
      k.earthBottom = rgb(0x8a6a48);
      k.backTop = rgb(0xeec890), k.shoulderTop = rgb(0xf4d8a4);
      k.midTop = rgb(0xd8b080), k.midEdge = rgb(0xc49a70), k.midBottom = rgb(0x8a6a50),
      k.midHeight = 12;
      k.farEdge = rgb(0x8a5a8a), k.farBottom = rgb(0xc07a90), k.farHeight = 55, k.farJagged = true;
      k.cloud = rgb(0xffc8c0), k.cloudsPer1000 = 5;
      k.sea = true, k.sea1 = rgb(0x3a5a9a), k.sea2 = rgb(0x5a7ab0), k.midHills = false;
      k.near = {choice("palm", 4, 3.0f, 4.6f, {0x3a8a4a, 0x4a9a50}, {0xa07848}),
                choice("rock", 1, 1.2f, 2.4f, {0x9a8a7a}),
                choice("bush", 1, 1.2f, 2.0f, {0x5a9a4a})};
      k.nearDensity = 0.22f;
      k.shoulder = {choice("grass", 4, 1.2f, 2.0f, {0x8aa050, 0x9aa85a, 0x7a9048}),
                    choice("rock", 1, 0.3f, 0.7f, {0xb0a090, 0x9a8a7a}),
                    choice("rock", 2, 0.2f, 0.3f, {0xfff4ea, 0xf8d8d0, 0xf0b8a8}),
                    choice("crystal", 1, 0.25f, 0.4f, {0xf08a7a, 0xf4a090})};
      k.shoulderDensity = 0.6f;
      k.backSmall = {choice("grass", 4, 1.2f, 2.0f, {0x8aa050, 0x9aa85a, 0x7a9048}),
                     choice("bush", 1, 0.6f, 1.0f, {0x5a9a4a, 0x6aa050}),
                     choice("rock", 1, 0.3f, 0.8f, {0xb0a090, 0x9a8a7a})};
      k.backSmallDensity = 0.35f;
      // A boardwalk, ripples, seaweed, shells, towels, wet sand at the water.
      k.bands = {jointed(band(-9.6f, -7.6f, 0xb08660), 0.8f, 0x8a6444), band(-58, -50, 0xd8ae7a)};
      k.backMarks = {mark(4, 0.14f, 0.2f, {0xe6c08a, 0xe8c48e}, 9, 16, 6, 22, 2),
                     mark(1, 0.9f, 1.1f, {0xe85a6a, 0x3aa8d0, 0xf2c440, 0x8ad0a0}, 1, 2, 0, 35),
                     mark(1.5f, 0.15f, 0.25f, {0xfff4ea, 0xf8d8d0}, 6, 1, 3),
                     mark(1, 0.8f, 1.6f, {0x7a8a4a, 0x6a7a40}, 3, 1.5f, 0.8f)};
      k.backMarkDensity = 0.35f;
      k.shoulderMarks = {mark(4, 0.14f, 0.2f, {0xeece9c, 0xf0d0a0}, 9, 16, 6, 22, 2),
                         mark(0.5f, 0.9f, 1.1f, {0xe85a6a, 0x3aa8d0, 0xf2c440}, 1, 2, 0, 35),
                         mixed(mark(2, 0.15f, 0.25f, {0xfff4ea, 0xf8d8d0, 0xf0b8a8}, 6, 1, 3)),
                         mark(1, 0.18f, 0.24f, {0x9a7a5a, 0x8a6a4e}, 1, 7, 0, 70)};
      k.shoulderMarkDensity = 0.45f;
      k.village = {choice("hut", 2, 4.5f, 6, {0xe8c890, 0xf0d8a8}, {0xa0603a, 0xc07a4a}),
                   choice("house", 1, 5, 6, {0xf4f0ea}, {0x3a8ab0})};
      k.fenceRail = rgb(0xe8d8b8), k.fencePost = rgb(0xb09070);
      break;
    case 5:  // Snowy pass: white, ice blue, pines.
      k.skyTop = rgb(0x6a9ad8), k.skyBottom = rgb(0xeaf2ff);
      k.sun = rgb(0xf4f8ff);
      k.ambient = rgb(0xb8c8e8), k.ambientGround = rgb(0xa8b8d0);
      k.roadTop = rgb(0xf6f9ff), k.roadLip = rgb(0xdce6f4), k.earthTop = rgb(0x8aa0c0),
      k.earthBottom = rgb(0x4a5a7a);
      k.backTop = rgb(0xeef4fb), k.shoulderTop = rgb(0xf2f6fc);
      k.midTop = rgb(0xdfe8f4), k.midEdge = rgb(0x9ab0cc), k.midBottom = rgb(0x5a6a8a),
      k.midHeight = 45;
      k.midPeak = rgb(0xf4f8ff), k.midPeakDepth = 8;
      k.farEdge = rgb(0xa4b8d6), k.farBottom = rgb(0xc8d8ec), k.farHeight = 130, k.farJagged = true;
      k.farPeak = rgb(0xf8fbff), k.farPeakDepth = 22;
      k.cloudsPer1000 = 3;
      k.near = {choice("pine", 5, 3.0f, 5.0f, {0x2f5a4a, 0x3a6a54}, {0x5a4030}),
                choice("crystal", 1, 1.4f, 2.6f, {0xb8e0f8, 0xa0d0f0}),
                choice("rock", 1, 1.2f, 2.4f, {0x8a9ab0})};
      k.nearDensity = 0.32f;
      k.shoulder = {choice("rock", 3, 0.5f, 1.1f, {0xf4f8ff, 0xe6eef8}),
                    choice("crystal", 1, 0.4f, 0.7f, {0xc8e8fc, 0xb8e0f8}),
                    choice("grass", 2, 1.0f, 1.6f, {0x8a7a6a, 0x9a8a70}),
                    choice("rock", 1, 0.4f, 0.8f, {0x9aaac0, 0x8a9ab0})};
      k.shoulderDensity = 0.45f;
      k.backSmall = {choice("pine", 2, 0.5f, 0.9f, {0x2f5a4a, 0x3a6a54}, {0x5a4030}),
                     choice("rock", 3, 0.5f, 1.1f, {0xf4f8ff, 0xe6eef8}),
                     choice("grass", 2, 1.0f, 1.5f, {0x8a7a6a}),
                     choice("rock", 1, 0.4f, 0.8f, {0x9aaac0})};
      k.backSmallDensity = 0.4f;
      // Ski tracks, drifts with blue shadows, ice.
      k.bands = {band(-8.25f, -8.0f, 0xd2deee),   band(-8.95f, -8.7f, 0xd2deee),
                 band(-16.2f, -15.95f, 0xd6e2f0), band(-16.9f, -16.65f, 0xd6e2f0),
                 band(9.0f, 9.25f, 0xd8e4f2),     band(9.7f, 9.95f, 0xd8e4f2)};
      k.backMarks = {mark(3, 3, 7, {0xdce7f5, 0xe0eaf7}, 4, 1.8f),
                     mark(1.2f, 1, 2.2f, {0xcadff3, 0xc4dcf2}, 2, 1.4f, 0.3f),
                     mark(2, 2, 5, {0xfafcff}, 3, 1.6f),
                     mark(0.6f, 0.25f, 0.45f, {0x8a9ab0}, 5, 1, 2.5f)};
      k.backMarkDensity = 0.3f;
      k.shoulderMarks = {mark(3, 1.5f, 3.5f, {0xe0eaf7}, 4, 1.8f),
                         mark(1, 0.7f, 1.5f, {0xd0e2f4}, 2, 1.4f, 0.3f),
                         mark(0.6f, 0.2f, 0.35f, {0x8a9ab0}, 5, 1, 2.5f)};
      k.shoulderMarkDensity = 0.35f;
      k.village = {choice("house", 1, 5, 7, {0x8a5a36, 0x9a6a44}, {0xf4f8ff})};
      k.fenceRail = rgb(0x6a4a30), k.fencePost = rgb(0x5a3e28);
      break;
    case 6:  // City at night: dark blue, neon windows.
      k.skyTop = rgb(0x070b24), k.skyBottom = rgb(0x2a2a66), k.sunGlow = 0.15f;
      k.sun = rgb(0x8a9ad8), k.sunIntensity = 0.6f, k.sunEuler = {50, -35, 0};
      k.ambient = rgb(0x4a4a8a), k.ambientGround = rgb(0x2a2440);
      k.fogStart = 60, k.fogEnd = 800;
      k.roadTop = rgb(0x40404e), k.roadLip = rgb(0x8a8aa8), k.earthTop = rgb(0x2a2a3a),
      k.earthBottom = rgb(0x14141e);
      k.backTop = rgb(0x26263c), k.shoulderTop = rgb(0x2c2c44);
      k.midTop = rgb(0x1c1c34), k.midEdge = rgb(0x1a1a30), k.midBottom = rgb(0x0e0e1c),
      k.midHeight = 30;
      k.farEdge = rgb(0x20204a), k.farBottom = rgb(0x2a2a5a), k.farHeight = 110, k.farJagged = true;
      k.farPeak = rgb(0xff4fc0), k.farPeakDepth = 1.2f;
      k.cloud = rgb(0x2c2c5a), k.cloudsPer1000 = 2;
      {
        PropChoice tower = choice("tower", 4, 5, 9, {0x2a2a44, 0x30304e, 0x24243a},
                                  {0x3a3a5a, 0xffd060, 0x40e0ff});
        tower.windows = true;
        PropChoice tower2 = choice("tower", 2, 4, 7, {0x2c2440}, {0x3a3050, 0xff50c8, 0xffe080});
        tower2.windows = true;
        PropChoice lamp = choice("lamp", 2, 2.6f, 3.0f, {0xffe08a}, {0x5a5a70});
        lamp.glow = true;
        k.near = {tower, tower2};
        k.nearDensity = 0.12f;
        // Street lamps and low bollards stand in rows, as streets have them.
        k.rows = {{-7.4f, 16, lamp, 2.6f, rgb(0x403a56)}};
        PropChoice bollard = choice("post", 1, 0.55f, 0.55f, {0x4a4a64}, {0x50e8ff});
        bollard.glow = true;
        k.rows.push_back({5.4f, 8, bollard, 0.9f, rgb(0x24364c)});
        // Pavements with a neon kerb, a street with its centre line, neon puddles.
        k.bands = {jointed(band(-8.0f, -4.4f, 0x34344e), 2.4f, 0x262638),
                   band(-8.3f, -8.0f, 0x4a4a66),
                   band(-15.5f, -8.3f, 0x1c1c2c),
                   jointed(band(-18.6f, -15.5f, 0x30304a), 2.4f, 0x242436),
                   jointed(band(4.4f, 8.6f, 0x3a3a56), 2.4f, 0x2a2a40),
                   band(6.45f, 6.55f, 0x2a2a40)};
        Band centre = band(-12.05f, -11.75f, 0x8a7a40, 3, 3);
        centre.glow = true;
        Band kerb = band(4.5f, 4.65f, 0x2a90b0);
        kerb.glow = true;
        k.bands.push_back(centre);
        k.bands.push_back(kerb);
        MarkChoice puddle = mark(1, 0.4f, 0.9f, {0x30284a, 0x1e3246}, 4, 1.3f, 0.45f);
        puddle.glow = true;
        k.backMarks = {puddle};
        k.backMarkDensity = 0.08f;
        k.shoulderMarks = {puddle};
        k.shoulderMarkDensity = 0.03f;
        k.village = {tower};
      }
      k.fenceRail = rgb(0x9a9ab8), k.fencePost = rgb(0x6a6a88);
      k.markBoost = rgb(0x40f0ff), k.markNoPress = rgb(0xff3a8a);
      break;
    case 7:  // Volcano: black rock, glowing orange.
      k.skyTop = rgb(0x1e0c0c), k.skyBottom = rgb(0xa8401a), k.sunGlow = 0.5f;
      k.sun = rgb(0xffa070), k.sunIntensity = 0.9f, k.sunEuler = {30, -50, 0};
      k.ambient = rgb(0xb06a50), k.ambientGround = rgb(0x7a3018);
      k.fogStart = 50, k.fogEnd = 750;
      k.roadTop = rgb(0x5a4a40), k.roadLip = rgb(0xff7a22), k.earthTop = rgb(0x4a3830),
      k.earthBottom = rgb(0x1a100c);
      k.backTop = rgb(0x4c3c34), k.shoulderTop = rgb(0x54423a);
      k.midTop = rgb(0x3a2a26), k.midEdge = rgb(0x2e221e), k.midBottom = rgb(0x140c0a),
      k.midHeight = 16;
      k.midPeak = rgb(0xff6a1a), k.midPeakDepth = 1.5f;
      k.pools = 14, k.pool = rgb(0xff6a10), k.poolGlow = true;
      k.farEdge = rgb(0x5a2e24), k.farBottom = rgb(0x7a3422), k.farHeight = 170, k.farJagged = true;
      k.farPeak = rgb(0xff8a2a), k.farPeakDepth = 8;
      k.cloud = rgb(0x4a3432), k.cloudsPer1000 = 5;
      {
        PropChoice glowing = choice("crystal", 3, 2.4f, 4.4f, {0xff8a30, 0xffb040});
        glowing.glow = true;
        k.near = {choice("rock", 4, 1.6f, 4.0f, {0x2a2420, 0x3a302a}), glowing,
                  choice("tree", 1, 2.4f, 3.4f, {0x2a2222}, {0x1e1616})};
        PropChoice ember = choice("crystal", 1, 0.7f, 1.0f, {0xff7a22});
        ember.glow = true;
        ember.minScale = 0.35f, ember.maxScale = 0.6f;
        k.shoulder = {choice("rock", 3, 0.4f, 1.1f, {0x2a2420, 0x3a302a}), ember};
        k.shoulderDensity = 0.35f;
        PropChoice smallEmber = ember;
        smallEmber.minScale = 0.3f, smallEmber.maxScale = 0.7f;
        k.backSmall = {choice("rock", 3, 0.4f, 1.0f, {0x2a2420, 0x3a302a}), smallEmber,
                       choice("grass", 1, 1.0f, 1.5f, {0x4a3a30})};
        k.backSmallDensity = 0.35f;
        // Ash, cooled flows and glowing cracks.
        MarkChoice crack = mark(2, 0.14f, 0.24f, {0xff6a10, 0xff8a20}, 6, 9, 0, 40);
        crack.glow = true;
        crack.chain = true;
        MarkChoice sparks = mark(1, 0.12f, 0.22f, {0xffa030}, 5, 1, 3);
        sparks.glow = true;
        k.backMarks = {mark(3, 2, 6, {0x3a2e2a, 0x342a26}, 4, 1.5f),
                       mark(2, 2, 5, {0x645248, 0x5e4c44}, 3, 1.4f), crack, sparks};
        k.backMarkDensity = 0.4f;
        k.shoulderMarks = k.backMarks;
        k.shoulderMarkDensity = 0.4f;
      }
      k.nearDensity = 0.24f;
      k.village = {choice("hut", 1, 4.5f, 6, {0x5a4a44}, {0x2a2020})};
      k.fence = false;
      k.markBoost = rgb(0xffd040);
      break;
    default:  // 8 Alpine summit: meadows, snow peaks and a village.
      k.skyTop = rgb(0x4a8ee0), k.skyBottom = rgb(0xe2f0ff);
      k.ambient = rgb(0xa8bcd8), k.ambientGround = rgb(0x70885a);
      k.roadTop = rgb(0xd0c4a0), k.roadLip = rgb(0x74b850), k.earthTop = rgb(0x8a8a8a),
      k.earthBottom = rgb(0x4a4a52);
      k.backTop = rgb(0x80c060), k.shoulderTop = rgb(0x8ccc66);
      k.midTop = rgb(0x6aac50), k.midEdge = rgb(0x5a8e48), k.midBottom = rgb(0x3a5a38),
      k.midHeight = 40;
      k.midPeak = rgb(0xf4f8ff), k.midPeakDepth = 4;
      k.farEdge = rgb(0xa0b4d0), k.farBottom = rgb(0xc4d4e8), k.farHeight = 150, k.farJagged = true;
      k.farPeak = rgb(0xf8fbff), k.farPeakDepth = 30;
      k.cloudsPer1000 = 5;
      k.near = {choice("pine", 4, 3.0f, 5.0f, {0x2f6a44, 0x3a7a4a}, {0x5a4030}),
                choice("tree", 2, 2.6f, 4.0f, {0x4fa040, 0x5ab04a}, {0x6a4a2a}),
                choice("rock", 1, 1.2f, 2.8f, {0x9a9a9a, 0x8a8a90}),
                choice("bush", 1, 1.4f, 2.4f, {0x5aa848})};
      k.nearDensity = 0.3f;
      k.shoulder = {choice("grass", 4, 1.3f, 2.0f, {0x6ab850, 0x5aa848, 0x78c058}),
                    choice("grass", 3, 1.1f, 1.6f, {0xffffff, 0xf0e060, 0xb88ae0}),
                    choice("rock", 1, 0.4f, 1.0f, {0x9a9a9a, 0xa8a8a0}),
                    choice("bush", 1, 0.7f, 1.0f, {0x5aa848})};
      k.shoulderDensity = 0.6f;
      k.backSmall = {choice("grass", 4, 1.0f, 1.6f, {0x6ab850, 0x5aa848}),
                     choice("grass", 2, 0.9f, 1.3f, {0xffffff, 0xf0e060, 0xb88ae0}),
                     choice("rock", 2, 0.4f, 1.0f, {0x9a9a9a, 0xa8a8a0}),
                     choice("pine", 1, 0.5f, 0.9f, {0x2f6a44, 0x3a7a4a}, {0x5a4030})};
      k.backSmallDensity = 0.45f;
      // A gravel path, stone outcrops, alpine flowers.
      k.bands = {band(-11.6f, -10.0f, 0xbcae88)};
      k.backMarks = {
          mark(3, 2.5f, 6, {0x74b456, 0x70b054}, 4, 1.5f), mark(2, 2, 5, {0x8ec868}, 4, 1.4f),
          mixed(mark(3, 0.3f, 0.55f, {0xffffff, 0xf4e060, 0xb88ae0, 0xf090b0}, 9, 1, 2.2f)),
          mark(1, 1.5f, 3.5f, {0x9a9a90, 0xa8a8a0}, 2, 1.2f, 0.3f, 90)};
      k.backMarkDensity = 0.35f;
      k.shoulderMarks = {
          mark(3, 1.2f, 3, {0x82c460}, 4, 1.5f), mark(2, 1.2f, 2.6f, {0x98d470}, 4, 1.4f),
          mixed(mark(3, 0.18f, 0.32f, {0xffffff, 0xf4e060, 0xb88ae0, 0xf090b0}, 12, 1, 3))};
      k.shoulderMarkDensity = 0.4f;
      k.village = {choice("house", 3, 5, 7.5f, {0xf4efe2, 0xe8dcc8, 0x9a6a44},
                          {0x8a3a2a, 0x5a3a2a, 0x6a6a74}),
                   choice("hut", 1, 4, 5, {0x9a6a44}, {0x5a3a2a})};
      k.houses = 12;
      k.fenceRail = rgb(0x8a6a48), k.fencePost = rgb(0x6a4e34);
      break;
  }
  return k;
}

Hill hill(float downZ, float depth, float flat, float upZ, float crestSpeed, float lip,
          float drop) {
  Hill h;
  h.downZ = downZ, h.depth = depth, h.valleyFlat = flat, h.upZ = upZ;
  h.crestSpeed = crestSpeed, h.lipDeg = lip, h.dropDeg = drop;
  return h;
}

}  // namespace

std::vector<Course> allCourses(const Tuning& t, const RideModel& m, int only) {
  std::vector<Course> out;
  auto add = [&](int level, const char* place, const char* teaches, float seconds, uint32_t seed,
                 const Design& d) {
    if (only && level != only) return;
    Course c;
    c.level = level;
    c.place = place;
    c.teaches = teaches;
    c.targetSeconds = seconds;
    c.seed = seed;
    c.look = lookFor(level);
    fitAndBuild(c, d, t, m);
    out.push_back(std::move(c));
  };

  // Pressing riders (the AI presses nearly all the time) climb only about
  // v^2 / (7 g) under the racers' drag, so climbs are short and crests
  // modest; riders who let go on the climbs arrive fast and fly off them.
  {
    Design d;
    d.startDropZ = 80, d.startDepth = 26;
    d.hills = {hill(0, 0, 10, 50, 5, 12, 18), hill(80, 22, 10, 50, 5, 12, 18)};
    d.finish = hill(100, 22, 8, 40, 10, 6, 0);
    add(1, "Spring meadow", "dive into dips, let go on climbs; two gentle crests", 30, 101, d);
  }
  {
    Design d;
    d.startDropZ = 80, d.startDepth = 26;
    d.hills = {hill(0, 0, 10, 50, 5, 14, 20), hill(80, 26, 20, 70, 4.5f, 10, 22),
               hill(70, 20, 8, 45, 5, 14, 20), hill(80, 22, 8, 50, 5, 14, 20)};
    d.finish = hill(90, 20, 8, 40, 10, 6, 0);
    add(2, "Autumn forest", "a boost zone in a valley rescues a stalled rider", 35, 202, d);
  }
  {
    Design d;
    d.startDropZ = 70, d.startDepth = 24;
    d.hills = {hill(0, 0, 8, 45, 5, 14, 20), hill(70, 34, 8, 70, 4, 26, 38),
               hill(150, 50, 10, 45, 5, 12, 20), hill(80, 24, 8, 50, 5, 14, 22)};
    d.finish = hill(100, 22, 8, 40, 10, 6, 0);
    add(3, "Desert canyon", "a big crest: letting go early flies far", 40, 303, d);
  }
  {
    Design d;
    d.startDropZ = 80, d.startDepth = 26;
    // Each no-press zone runs from the lip of a steep drop to the next
    // crest, which released riders top a little faster than usual: slow
    // enough that the AI presses again right after it, too fast for a boost
    // (which would send it on released).
    Hill steep = hill(70, 30, 8, 35, 7, 16, 24);
    steep.noPressDrop = true;
    Hill steep2 = hill(70, 28, 8, 35, 7, 16, 22);
    steep2.noPressDrop = true;
    d.hills = {hill(0, 0, 8, 50, 5, 14, 42),   steep,  hill(80, 24, 8, 50, 5, 14, 20),
               hill(70, 22, 8, 50, 5, 14, 40), steep2, hill(80, 22, 8, 45, 5, 14, 20)};
    d.finish = hill(100, 22, 8, 40, 10, 6, 0);
    add(4, "Beach at sunset", "the first no-press zone, on a steep drop", 45, 404, d);
  }
  {
    Design d;
    d.startDropZ = 80, d.startDepth = 26;
    Hill wall = hill(80, 30, 10, 28, 4, 55, 25);
    wall.topFlat = 20;
    wall.marker = true;
    d.hills = {hill(0, 0, 8, 50, 5, 14, 20), hill(80, 24, 8, 50, 5, 14, 20), wall,
               hill(90, 32, 8, 50, 5, 14, 20), hill(80, 22, 8, 45, 5, 14, 20)};
    d.finish = hill(100, 22, 8, 40, 10, 6, 0);
    add(5, "Snowy pass", "a steep wall with a hill marker: roll back and the Z lock holds you", 50,
        505, d);
  }
  {
    Design d;
    d.startDropZ = 70, d.startDepth = 24;
    Hill roller = hill(30, 9, 3, 28, 6, 16, 22);
    d.hills = {hill(0, 0, 3, 28, 6, 16, 22)};
    for (int i = 0; i < 11; ++i) d.hills.push_back(roller);
    d.finish = hill(80, 20, 8, 40, 10, 6, 0);
    add(6, "City at night", "rhythm: a run of short dips and crests", 55, 606, d);
  }
  {
    Design d;
    d.startDropZ = 80, d.startDepth = 30;
    Hill h3 = hill(130, 42, 8, 35, 7, 24, 36);
    h3.noPressDrop = true;
    d.hills = {hill(0, 0, 8, 60, 6, 24, 35),
               hill(120, 40, 8, 60, 5, 26, 38),
               h3,
               hill(110, 36, 8, 55, 5, 22, 30),
               hill(120, 40, 8, 60, 5, 26, 38),
               hill(120, 38, 8, 55, 5, 24, 34),
               hill(110, 34, 8, 55, 5, 22, 32)};
    d.finish = hill(110, 24, 8, 40, 10, 6, 0);
    add(7, "Volcano", "long jumps between crests; a mistimed press loses the lead", 60, 707, d);
  }
  {
    Design d;
    d.startDropZ = 90, d.startDepth = 30;
    Hill wall = hill(140, 44, 10, 28, 7, 55, 26);
    wall.noPressDrop = true;
    wall.topFlat = 20;
    wall.marker = true;
    Hill roller = hill(30, 9, 3, 28, 6, 16, 22);
    d.hills = {hill(0, 0, 8, 50, 5, 14, 22),
               hill(80, 26, 18, 70, 4, 10, 24),
               hill(80, 32, 8, 70, 4, 26, 38),
               wall,
               roller,
               roller,
               roller,
               roller,
               hill(90, 30, 8, 50, 5, 16, 24),
               hill(120, 40, 8, 60, 5, 24, 36)};
    d.finish = hill(130, 24, 8, 40, 10, 6, 0);
    add(8, "Alpine summit", "all of it: the longest course, finishing in a village", 70, 808, d);
  }
  return out;
}

}  // namespace course
