// A racer as a point sliding on the ground line, to estimate times and find
// stalls, flights and landings before anything is built.
#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>

#include "course_builder.h"

namespace course {

const char* policyName(Policy p) {
  switch (p) {
    case Policy::Never:
      return "never";
    case Policy::Always:
      return "always";
    case Policy::Descents:
      return "descents";
    case Policy::Ai:
      return "ai";
  }
  return "?";
}

namespace {

bool inZone(const Course& c, ZoneKind kind, float z) {
  for (const Zone& zn : c.zones)
    if (zn.kind == kind && z >= zn.z0 && z <= zn.z1) return true;
  return false;
}

std::string at(const char* what, float z) {
  std::ostringstream s;
  s << what << " at z " << static_cast<int>(std::lround(z));
  return s.str();
}

}  // namespace

RideResult ride(const Course& c, const RideModel& m, Policy policy, float probeZ,
                const RideTrace& trace) {
  RideResult r;
  r.policy = policy;
  const Profile& p = c.profile;
  const float fixed = 0.02f;
  const int substeps = 8;
  const float h = fixed / substeps;

  Vec2 pos(c.spawnZ, p.heightAt(c.spawnZ));  // (z, y)
  Vec2 vel(0, 0);
  {
    float s = p.slopeAt(pos.x);
    Vec2 fwd = glm::normalize(Vec2(1, s));
    vel += fwd * (m.startImpulse / m.mass);
  }
  bool onGround = true, finished = false, aiPressing = true;
  std::mt19937 rng(7);
  int sameBoosts = 0;
  const Zone* lastBoost = nullptr;
  float boostLockUntil = -1, still = 0, flightStartZ = pos.x, flightStartT = 0;
  bool airborne = false;
  float prevY = pos.y;

  for (float t = 0; t < m.maxSeconds; t += fixed) {
    float speed = glm::length(vel);
    // The press for this step.
    bool press = false;
    switch (policy) {
      case Policy::Never:
        press = false;
        break;
      case Policy::Always:
        press = true;
        break;
      case Policy::Descents:
        press = pos.y < prevY;
        break;
      case Policy::Ai: {
        // The AI's per-frame press roll by speed band; repeated boosts from
        // one zone make it keener when stopped and shyer when moving.
        float roll = std::uniform_real_distribution<float>(0, 100)(rng);
        float times = static_cast<float>(sameBoosts);
        bool want = speed <= 1.2f ? roll < 30 + 10 * times
                    : speed <= 6  ? roll < 40 - 10 * times
                    : speed < 10  ? roll < 30 - 10 * times
                                  : false;
        if (inZone(c, ZoneKind::NoPress, pos.x))
          aiPressing = false;
        else if (!aiPressing && want)
          aiPressing = true;
        press = aiPressing;
        break;
      }
    }
    if (inZone(c, ZoneKind::NoPress, pos.x)) press = false;
    if (finished) press = true;
    prevY = pos.y;

    // Boost: slow, on the ground, not pressing, not already boosting.
    if (!press && onGround && speed < 3 && t >= boostLockUntil &&
        inZone(c, ZoneKind::Boost, pos.x)) {
      Vec2 fwd = glm::normalize(Vec2(1, p.slopeAt(pos.x)));
      vel += fwd * (m.boostImpulse / m.mass);
      boostLockUntil = t + m.boostLock;
      const Zone* zn = nullptr;
      for (const Zone& z : c.zones)
        if (z.kind == ZoneKind::Boost && pos.x >= z.z0 && pos.x <= z.z1) zn = &z;
      sameBoosts = zn == lastBoost ? sameBoosts + 1 : 1;
      lastBoost = zn;
      ++r.boosts;
    }

    if (trace) trace(t, pos, vel, press);
    float g = m.gravity * (press ? m.pressMultiplier : 1.0f);
    bool touched = false;
    for (int k = 0; k < substeps; ++k) {
      vel.y -= g * h;
      pos += vel * h;
      float ground = p.heightAt(pos.x);
      if (pos.y <= ground) {
        pos.y = ground;
        float s = p.slopeAt(pos.x);
        Vec2 n = glm::normalize(Vec2(-s, 1));
        float vn = glm::dot(vel, n);
        if (vn < 0) {
          vel -= vn * n;
          float vt = glm::length(vel);
          float loss = m.friction * -vn;
          vel = vt <= loss ? Vec2(0) : vel * ((vt - loss) / vt);
          if (airborne) {
            float flight = pos.x - flightStartZ;
            if (t - flightStartT > 0.3f) {
              ++r.flights;
              r.longestFlight = std::max(r.longestFlight, flight);
              // Coming down on a climb, or steeply onto the flat, hurts.
              float impact = -vn;
              if (s > 0.1f && impact > 8) r.problems.push_back(at("lands on a climb", pos.x));
            }
          }
          airborne = false;
        }
        touched = true;
      } else if (pos.y > ground + 0.05f && !airborne && !touched) {
        airborne = true;
        flightStartZ = pos.x;
        flightStartT = t;
      }
    }
    onGround = touched;
    vel /= (1 + m.drag * fixed);
    speed = glm::length(vel);
    r.maxSpeed = std::max(r.maxSpeed, speed);

    if (r.probeSpeed < 0 && pos.x >= probeZ) {
      r.probeSpeed = speed;
      return r;
    }
    if (pos.x < p.startZ() || pos.x > p.endZ()) {
      r.problems.push_back(at("leaves the course", pos.x));
      return r;
    }
    if (!finished && pos.x >= c.finishZ) {
      finished = true;
      r.finished = true;
      r.finishSeconds = t;
      r.finishSpeed = speed;
    }
    if (finished && vel.x < 0.1f && onGround) {
      r.stopped = true;
      r.stopZ = pos.x;
      return r;
    }
    if (!finished) {
      still = speed < 0.5f ? still + fixed : 0;
      r.longestStill = std::max(r.longestStill, still);
      if (still >= 10) {
        r.problems.push_back(at("stalls", pos.x));
        return r;
      }
    }
  }
  r.problems.push_back(
      at(finished ? "does not come to rest" : "does not finish in time, last", pos.x));
  return r;
}

}  // namespace course
