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

float tanDeg(float d) { return std::tan(d * gb::kDeg2Rad); }
float atanDeg(float s) { return std::atan(s) * gb::kRad2Deg; }

// One hill: down from the previous crest into a valley, then up to a crest.
struct Hill {
  float downZ = 60;       // length of the descent (the first hill uses the start drop)
  float depth = 25;       // the valley's floor below the previous crest
  float valleyFlat = 10;  // flat floor (a boost zone sits on it)
  float upZ = 50;         // length of the climb
  float crestSpeed = 10;  // speed over the crest of a rider who never presses
  float lipDeg = 15;      // slope arriving at the crest: the lip riders launch from
  float dropDeg = 25;     // slope leaving it: steeper drops fly further
  float topFlat = 0;      // flat top after the crest (a table)
  bool noPressDrop = false;  // a no-press zone on the descent into this hill's valley
  float noPressShare = 0.45f;  // ... over this share of the drop, from the top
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
  Hill finish = d.finish;
  finish.topFlat = 0;
  hills.push_back(finish);

  float top = b.y();  // the previous crest (at first, the plateau)
  std::vector<std::pair<float, float>> valleys;  // floor ranges
  std::vector<float> climbs;                     // the crest after each
  for (size_t i = 0; i < hills.size(); ++i) {
    const Hill& h = hills[i];
    bool last = i + 1 == hills.size();
    float dz = (i == 0 ? d.startDropZ : h.downZ) * L;
    float depth = (i == 0 ? d.startDepth : h.depth) * H;
    float crestZ = b.z(), crestY = b.y();
    if (i > 0) {
      // Leave the crest no steeper than the descent can take without bulging.
      float chord = depth / dz;
      b.leave(-atanDeg(std::min(tanDeg(hills[i - 1].dropDeg), 2.6f * chord)));
    }
    b.to(dz, -depth, 0, 0);
    if (h.noPressDrop) {
      // Over the steep upper part of the drop.
      float e = crestZ + 2 * L;
      Profile sofar = b.build();
      while (e < b.z() && sofar.heightAt(e) > crestY - h.noPressShare * depth) e += 0.5f;
      c.zones.push_back({ZoneKind::NoPress, crestZ + 2 * L, e});
    }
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
    float lo = valleyY + 1, hi = top - 2;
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
    top = b.y();
  }
  // The finish line a little way onto the plateau, the run-out, a bank to end on.
  b.flat(20 * L);
  c.finishZ = b.z();
  b.flat(runout);
  b.to(40, 18, 30, 30);
  c.profile = b.build();

  // Boost zones from the foot of each descent over the valley floor and up
  // the whole climb: a slow rider turns back somewhere in there, at the
  // speeds a boost is for, and is kicked on from where it turned.
  for (size_t i = 0; i < valleys.size(); ++i)
    c.zones.push_back({ZoneKind::Boost, valleys[i].first - 8, climbs[i] - 1});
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
  // Stretched no-press hills leave the AI (which presses again only below
  // 10 units/s) crawling pressed up long climbs, so those stretch little.
  bool noPress = d.finish.noPressDrop;
  for (const Hill& h : d.hills) noPress = noPress || h.noPressDrop;
  float lo = noPress ? 0.85f : 0.6f, hi = noPress ? 1.25f : 2.0f;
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

Hill hill(float downZ, float depth, float flat, float upZ, float crestSpeed, float lip, float drop) {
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
    fitAndBuild(c, d, t, m);
    out.push_back(std::move(c));
  };

  {
    Design d;
    d.startDropZ = 80, d.startDepth = 26;
    d.hills = {hill(0, 0, 16, 90, 8, 12, 18), hill(90, 24, 16, 90, 8, 12, 18)};
    d.finish = hill(110, 28, 10, 60, 12, 8, 0);
    add(1, "Spring meadow", "dive into dips, let go on climbs; two gentle crests", 30, 101, d);
  }
  {
    Design d;
    d.startDropZ = 80, d.startDepth = 28;
    d.hills = {hill(0, 0, 14, 80, 8, 14, 20), hill(90, 28, 26, 110, 3, 10, 22),
               hill(80, 24, 12, 70, 8, 14, 20), hill(90, 26, 12, 80, 8, 14, 20)};
    d.finish = hill(100, 26, 10, 60, 12, 8, 0);
    add(2, "Autumn forest", "a boost zone in a valley rescues a stalled rider", 35, 202, d);
  }
  {
    Design d;
    d.startDropZ = 70, d.startDepth = 24;
    d.hills = {hill(0, 0, 10, 70, 8, 14, 20), hill(80, 40, 10, 120, 6, 24, 38),
               hill(160, 55, 16, 70, 8, 12, 20), hill(90, 30, 12, 80, 8, 14, 22)};
    d.finish = hill(100, 28, 10, 60, 12, 8, 0);
    add(3, "Desert canyon", "a big crest: letting go early flies far", 40, 303, d);
  }
  {
    Design d;
    d.startDropZ = 80, d.startDepth = 26;
    Hill steep = hill(70, 32, 14, 80, 8, 16, 24);
    steep.noPressDrop = true;
    Hill steep2 = hill(70, 30, 12, 80, 8, 16, 22);
    steep2.noPressDrop = true;
    d.hills = {hill(0, 0, 12, 80, 8, 14, 42), steep, hill(90, 30, 12, 80, 8, 14, 20),
               hill(80, 28, 12, 80, 8, 14, 40), steep2, hill(90, 26, 12, 70, 8, 14, 20)};
    d.finish = hill(100, 28, 10, 60, 12, 8, 0);
    add(4, "Beach at sunset", "the first no-press zone, on a steep drop", 45, 404, d);
  }
  {
    Design d;
    d.startDropZ = 80, d.startDepth = 28;
    Hill wall = hill(80, 34, 16, 40, 5, 55, 25);
    wall.topFlat = 24;
    wall.marker = true;
    d.hills = {hill(0, 0, 12, 80, 8, 14, 20), hill(90, 28, 12, 80, 8, 14, 20), wall,
               hill(90, 36, 12, 80, 7, 14, 20), hill(80, 26, 12, 70, 8, 14, 20)};
    d.finish = hill(100, 28, 10, 60, 12, 8, 0);
    add(5, "Snowy pass", "a steep wall with a hill marker: roll back and the Z lock holds you", 50,
        505, d);
  }
  {
    Design d;
    d.startDropZ = 70, d.startDepth = 24;
    Hill roller = hill(35, 10, 4, 35, 9, 16, 22);
    d.hills = {hill(0, 0, 4, 35, 9, 16, 22)};
    for (int i = 0; i < 10; ++i) d.hills.push_back(roller);
    d.finish = hill(90, 26, 10, 60, 12, 8, 0);
    add(6, "City at night", "rhythm: a run of short dips and crests", 55, 606, d);
  }
  {
    Design d;
    d.startDropZ = 80, d.startDepth = 30;
    Hill h3 = hill(140, 46, 12, 110, 8, 24, 36);
    h3.noPressDrop = true;
    d.hills = {hill(0, 0, 10, 90, 9, 22, 35), hill(130, 45, 12, 110, 8, 24, 38), h3,
               hill(120, 40, 12, 90, 9, 20, 30), hill(130, 44, 12, 110, 8, 24, 38),
               hill(130, 42, 12, 100, 9, 22, 34)};
    d.finish = hill(110, 30, 10, 60, 12, 8, 0);
    add(7, "Volcano", "long jumps between crests; a mistimed press loses the lead", 60, 707, d);
  }
  {
    Design d;
    d.startDropZ = 90, d.startDepth = 30;
    Hill wall = hill(150, 50, 14, 40, 5, 55, 26);
    wall.noPressDrop = true;
    wall.topFlat = 24;
    wall.marker = true;
    Hill roller = hill(35, 10, 4, 35, 9, 16, 22);
    d.hills = {hill(0, 0, 12, 80, 8, 14, 22), hill(90, 30, 22, 110, 3, 10, 24),
               hill(90, 36, 10, 120, 6, 24, 38), wall, roller, roller, roller, roller,
               hill(100, 34, 12, 90, 8, 16, 24), hill(130, 44, 12, 110, 8, 24, 36)};
    d.finish = hill(130, 30, 10, 60, 12, 8, 0);
    add(8, "Alpine summit", "all of it: the longest course, finishing in a village", 70, 808, d);
  }
  return out;
}

}  // namespace course
