// The rules every course keeps, checked on its profile and zones.
#include <cmath>
#include <sstream>

#include "course_builder.h"

namespace course {

namespace {

std::string fmt(float v) {
  std::ostringstream s;
  s << static_cast<int>(std::lround(v));
  return s.str();
}

}  // namespace

std::vector<std::string> checkCourse(const Course& c, const Layout& l) {
  std::vector<std::string> out;
  const Profile& p = c.profile;
  if (p.knots.size() < 4) return {"the profile has fewer than four knots"};
  for (size_t i = 0; i + 1 < p.knots.size(); ++i)
    if (!(p.knots[i + 1].z > p.knots[i].z))
      out.push_back("knots out of order at z " + fmt(p.knots[i].z));
  if (!out.empty()) return out;

  // Highs and lows only where designed: no segment bulges past its ends.
  for (size_t i = 0; i + 1 < p.knots.size(); ++i) {
    const Knot& a = p.knots[i];
    const Knot& b = p.knots[i + 1];
    float lo = std::min(a.y, b.y), hi = std::max(a.y, b.y);
    for (int k = 1; k < 64; ++k) {
      float y = p.heightAt(a.z + (b.z - a.z) * k / 64.0f);
      if (y < lo - 0.05f || y > hi + 0.05f) {
        out.push_back("the ground between z " + fmt(a.z) + " and " + fmt(b.z) +
                      " bulges past its ends (slopes too steep for the segment)");
        break;
      }
    }
  }

  // Overall downhill: each crest lower than the one before, all below the start.
  float last = p.heightAt(c.spawnZ);
  for (float z : p.crests(c.spawnZ, c.finishZ)) {
    float y = p.heightAt(z);
    if (y >= last - 0.5f)
      out.push_back("the crest at z " + fmt(z) + " is not lower than the one before");
    last = y;
  }
  // The start stands still on flat ground, with ground behind it.
  for (float dz = -3; dz <= 0; dz += 0.5f)
    if (std::fabs(p.slopeAt(c.spawnZ + dz)) > 0.01f) {
      out.push_back("the start is not on a plateau");
      break;
    }
  if (p.maxHeight(p.startZ(), c.spawnZ) < p.heightAt(c.spawnZ) + 5)
    out.push_back("no bank behind the start");
  // A boost in every valley before the finish.
  for (float z : p.valleys(c.spawnZ, c.finishZ)) {
    bool covered = false;
    for (const Zone& zn : c.zones)
      if (zn.kind == ZoneKind::Boost && z >= zn.z0 && z <= zn.z1) covered = true;
    if (!covered) out.push_back("no boost zone in the valley at z " + fmt(z));
  }
  // Flat run-out after the line, then a bank to end on.
  float flatEnd = c.finishZ;
  while (flatEnd < p.endZ() && std::fabs(p.slopeAt(flatEnd)) < 0.01f) flatEnd += 1;
  if (flatEnd - c.finishZ < 100) out.push_back("the run-out after the finish is shorter than 100");
  if (p.heightAt(p.endZ()) < p.heightAt(c.finishZ) + 10)
    out.push_back("no bank at the end of the run-out");
  if (std::fabs(p.slopeAt(c.finishZ - 10)) > 0.01f)
    out.push_back("the finish line is not on the flat");
  for (const Zone& zn : c.zones)
    if (zn.z0 >= zn.z1 || zn.z0 < c.spawnZ || zn.z1 > c.finishZ)
      out.push_back("a zone from z " + fmt(zn.z0) + " to " + fmt(zn.z1) + " lies outside the race");
  for (float z : c.hillMarkers)
    if (z <= c.spawnZ || z >= c.finishZ)
      out.push_back("a hill marker at z " + fmt(z) + " lies outside the race");
  if (l.laneX(3) - l.roadWidth * 0.5f > -0.5f || l.laneX(0) + 0.5f > l.roadWidth * 0.5f)
    out.push_back("the lanes do not fit on the road");
  return out;
}

std::vector<std::string> checkPressedRides(const Course& c, const RideModel& m) {
  const Profile& p = c.profile;
  std::vector<float> rests = p.valleys(c.spawnZ, c.finishZ);
  for (size_t i = 0; i + 1 < p.knots.size(); ++i) {
    const Knot& a = p.knots[i];
    const Knot& b = p.knots[i + 1];
    bool flat = a.slopeOut == 0 && b.slopeIn == 0 && std::fabs(a.y - b.y) < 0.01f;
    float mid = (a.z + b.z) / 2;
    if (flat && mid > c.spawnZ + 1 && mid < c.finishZ - 1) rests.push_back(mid);
  }
  std::vector<std::string> out;
  auto from = [&](float z, Policy policy, float seconds) {
    RideResume r;
    r.valid = true;
    RideState& s = r.state;
    s.r.policy = policy;
    s.pos = Vec2(z, p.heightAt(z));
    s.prevY = s.pos.y;
    s.flightStartZ = s.maxZ = z;
    RideModel limited = m;
    limited.maxSeconds = seconds;
    return ride(c, limited, policy, 1e30f, nullptr, &r);
  };
  for (float z : rests) {
    // Held down it is never at rest for long (a boost zone kicks a stopped
    // racer on); let go, it gets over every crest to the line.
    RideResult held = from(z, Policy::Always, 60);
    for (const std::string& what : held.problems)
      if (what.find("stalls") != std::string::npos)
        out.push_back("a racer held pressed from rest at z " + fmt(z) + " " + what);
    RideResult released = from(z, Policy::Never, 400);
    if (!released.finished)
      out.push_back("a racer released from rest at z " + fmt(z) + " does not reach the finish" +
                    (released.problems.empty() ? "" : " (" + released.problems.front() + ")"));
  }
  return out;
}

}  // namespace course
