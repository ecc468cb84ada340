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
  // Reached when the value matches no enumerator, so a caller gets a printable string in every
  // case.
  return "?";
}

namespace {

bool inZone(const Course& c, ZoneKind kind, float z) {
  // Both ends count as inside, so a point on an edge shared by two zones is in both of them.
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

// Steps the racer 0.02 s at a time: choose the press, maybe boost, integrate in eight substeps
// against the ground, apply drag, then test the exits. A valid resume continues from its saved
// state, which also keeps the policy label stored there, so it must come from a ride with the same
// policy and model.
RideResult ride(const Course& c, const RideModel& m, Policy policy, float probeZ,
                const RideTrace& trace, RideResume* resume) {
  const Profile& p = c.profile;
  const float fixed = 0.02f;
  const int substeps = 8;
  const float h = fixed / substeps;

  RideState s;
  if (resume && resume->valid) {
    s = resume->state;
  } else {
    s.r.policy = policy;
    s.pos = Vec2(c.spawnZ, p.heightAt(c.spawnZ));  // (z, y)
    float slope = p.slopeAt(s.pos.x);
    Vec2 fwd = glm::normalize(Vec2(1, slope));
    s.vel += fwd * (m.startImpulse / m.mass);
    s.flightStartZ = s.pos.x;
    s.prevY = s.pos.y;
    s.maxZ = s.pos.x;
  }
  RideResult& r = s.r;
  // Aliases into s, so that copying s in the loop saves the whole ride, including time and the
  // random generator.
  Vec2 &pos = s.pos, &vel = s.vel;
  bool &onGround = s.onGround, &finished = s.finished, &aiPressing = s.aiPressing;
  std::mt19937& rng = s.rng;
  int &sameBoosts = s.sameBoosts, &lastBoost = s.lastBoost;
  float &boostLockUntil = s.boostLockUntil, &still = s.still, &flightStartZ = s.flightStartZ,
        &flightStartT = s.flightStartT;
  bool& airborne = s.airborne;
  float& prevY = s.prevY;
  int steps = 0;

  // The time lives in the state, so a resumed ride goes on from the saved second; steps restarts
  // at 0.
  for (float& t = s.t; t < m.maxSeconds; t += fixed, ++steps) {
    // Every half second, while the ride has been over the shared ground only.
    if (resume && steps % 25 == 0 && s.maxZ < resume->upTo) {
      resume->state = s;
      resume->valid = true;
    }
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
        // prevY still holds the height at the start of the step before, as it is updated only
        // after this choice.
        press = pos.y < prevY;
        break;
      case Policy::Ai: {
        // The AI's per-frame press roll by speed band; repeated boosts from
        // one zone make it keener when stopped and shyer when moving.
        float roll = std::uniform_real_distribution<float>(0, 100)(rng);
        // After two boosts running from one zone the thresholds are 50, 20 and 10 for the three
        // speed bands; after four, the middle one is 0 and no roll passes.
        float times = static_cast<float>(sameBoosts);
        bool want = speed <= 1.2f ? roll < 30 + 10 * times
                    : speed <= 6  ? roll < 40 - 10 * times
                    : speed < 10  ? roll < 30 - 10 * times
                                  : false;
        // A press latches: once on, it lasts until a no-press zone clears it.
        if (inZone(c, ZoneKind::NoPress, pos.x))
          aiPressing = false;
        else if (!aiPressing && want)
          aiPressing = true;
        press = aiPressing;
        break;
      }
    }
    // The order matters: a no-press zone overrides the policy, and a finished ride presses even
    // there, to brake on the run-out.
    if (inZone(c, ZoneKind::NoPress, pos.x)) press = false;
    if (finished) press = true;
    prevY = pos.y;

    // Boost: slow, on the ground, not pressing (or at rest though pressed),
    // not already boosting.
    if ((!press || speed < 0.5f) && onGround && speed < 3 && t >= boostLockUntil &&
        inZone(c, ZoneKind::Boost, pos.x)) {
      Vec2 fwd = glm::normalize(Vec2(1, p.slopeAt(pos.x)));
      vel += fwd * (m.boostImpulse / m.mass);
      boostLockUntil = t + m.boostLock;
      int zn = -1;
      // Without a break, the last listed zone wins where boost zones overlap.
      for (size_t i = 0; i < c.zones.size(); ++i)
        if (c.zones[i].kind == ZoneKind::Boost && pos.x >= c.zones[i].z0 && pos.x <= c.zones[i].z1)
          zn = static_cast<int>(i);
      sameBoosts = zn == lastBoost ? sameBoosts + 1 : 1;
      lastBoost = zn;
      ++r.boosts;
    }

    if (trace) trace(t, pos, vel, press);
    float g = m.gravity * (press ? m.pressMultiplier : 1.0f);
    bool touched = false;
    for (int k = 0; k < substeps; ++k) {
      // Velocity is updated before position, so even a resting racer dips into the ground and
      // registers contact in each substep.
      vel.y -= g * h;
      pos += vel * h;
      s.maxZ = std::max(s.maxZ, pos.x);
      float ground = p.heightAt(pos.x);
      if (pos.y <= ground) {
        pos.y = ground;
        // This s is the ground slope and hides the ride state of the same name until the block
        // ends.
        float s = p.slopeAt(pos.x);
        Vec2 n = glm::normalize(Vec2(-s, 1));
        float vn = glm::dot(vel, n);
        if (vn < 0) {
          vel -= vn * n;
          float vt = glm::length(vel);
          // Friction takes speed in proportion to the speed lost into the ground. On the flat, (3,
          // -4) with friction 0.1 becomes (3, 0), loses 0.4 and leaves at 2.6. The zero case below
          // also avoids dividing by a zero vt.
          float loss = m.friction * -vn;
          vel = vt <= loss ? Vec2(0) : vel * ((vt - loss) / vt);
          if (airborne) {
            float flight = pos.x - flightStartZ;
            // Hops of 0.3 s or less are not counted as flights and cannot report a hard landing.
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
    // Dividing rather than subtracting means drag shrinks the velocity but cannot reverse it.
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
    // Rolling backwards passes this test too, so on a rising run-out the ride ends near its
    // highest point.
    if (finished && vel.x < 0.1f && onGround) {
      r.stopped = true;
      r.stopZ = pos.x;
      return r;
    }
    if (!finished) {
      // One step at 0.5 or faster resets the count, so a stall means ten unbroken seconds.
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
