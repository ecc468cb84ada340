// The eight courses. Each is a start plateau, a run of hills and a flat
// finish with a run-out. A design (design/Courses/level<N>.course.json)
// gives the shapes (lengths, valley depths, lips and drops); the height of
// each crest is solved so that a rider who never presses tops it at the
// design's crest speed under the ride model, so that no racer stalls on a
// climb whatever it does with its finger.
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

// A copy of the course so far, continued by a long descent: the lower of
// the speeds passing z of a rider who always presses and of the AI, with no
// boosts (pressing riders never get one).
// `resume` (one per policy) carries both rides on from where the course so
// far stops changing.
float speedOver(const ProfileBuilder& soFar, const std::vector<Zone>& zones, float z, float spawnZ,
                const RideModel& m, RideResume (&resume)[2]) {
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
  float a = ride(trial, noBoost, Policy::Always, z, nullptr, &resume[0]).probeSpeed;
  float b = ride(trial, noBoost, Policy::Ai, z, nullptr, &resume[1]).probeSpeed;
  return std::min(a, b);
}

// The course up to the finish line, its crests solved. The run-out after it
// changes none of it, so one solve serves every run-out tried.
struct Solved {
  ProfileBuilder b{0, 0};
  std::vector<std::pair<float, float>> valleys;  // floor ranges
  std::vector<float> climbs;                     // the crest after each
  std::vector<float> tops;                       // the end of its flat top, if any
};

// Fills the course's spawn, no-press zones and markers.
Solved solve(Course& c, const Design& d, const Tuning& t, const RideModel& m) {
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

  float top = b.y();  // the previous crest (at first, the plateau)
  std::vector<std::pair<float, float>> valleys;
  std::vector<float> climbs, tops;
  // Each hill's trials differ only past its valley floor: their rides pick
  // up from there.
  RideResume resume[2];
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
    for (RideResume& r : resume) r.upTo = b.z();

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
    // On the climb to the finish plateau the zone stops at the line (the
    // probe), where every racer is held pressed anyway.
    if (h.noPressDrop)
      c.zones.push_back({ZoneKind::NoPress, crestZ + 2 * L, last ? probeZ : probeZ + 0.5f});
    float lo = valleyY + 0.5f, hi = top - 2;
    if (speedOver(withTop(hi), c.zones, probeZ, c.spawnZ, m, resume) < h.crestSpeed) {
      for (int it = 0; it < 20; ++it) {
        float mid = (lo + hi) / 2;
        if (speedOver(withTop(mid), c.zones, probeZ, c.spawnZ, m, resume) >= h.crestSpeed)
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
  return {b, valleys, climbs, tops};
}

// The solved course with its run-out, boost zones and finish at height 0.
void finishCourse(Course& c, const Solved& s, float runout) {
  ProfileBuilder b = s.b;
  const auto& valleys = s.valleys;
  const auto& climbs = s.climbs;
  const auto& tops = s.tops;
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
  Solved s = solve(c, d, t, m);
  const Course solved = c;
  finishCourse(c, s, 1500);
  float need = 0;
  for (Policy p : {Policy::Never, Policy::Always, Policy::Descents, Policy::Ai}) {
    RideResult r = ride(c, m, p);
    if (r.stopped) need = std::max(need, r.stopZ - c.finishZ);
  }
  c = solved;
  finishCourse(c, s, std::clamp(need * 1.25f + 40, 150.0f, 900.0f));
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

}  // namespace

std::vector<Course> allCourses(const Tuning& t, const RideModel& m, int only,
                               const std::string& designDir) {
  std::vector<Course> out;
  for (int level = 1; level <= 8; ++level) {
    if (only && level != only) continue;
    Design d;
    Course c = readCourse(designDir, level, d);
    fitAndBuild(c, d, t, m);
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace course
