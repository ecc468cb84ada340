// Ground profiles: knots with slopes, heights between them, extremes.
#include <algorithm>
#include <cmath>

#include "course_builder.h"

namespace course {

namespace {

// Treats the ground line as cubic Hermite pieces between knots, each knot holding a height and
// separate slopes for arriving and leaving. heightAt, slopeAt and curvatureAt give a piece and its
// first two derivatives, and find that piece through segmentAt, whose binary search needs the
// knots in ascending z. Crests, valleys and extremes are read from heightAt at sampled positions
// rather than solved for. ProfileBuilder appends the knots, turning angles in degrees into slopes.
float tanDeg(float deg) {
  return std::tan(deg * gb::kDeg2Rad);
}

// Track positions to look at for extremes: a fine grid plus every knot.
std::vector<float> scanPositions(const Profile& p, float z0, float z1, float step = 0.25f) {
  std::vector<float> zs;
  for (float z = z0; z < z1; z += step) zs.push_back(z);
  zs.push_back(z1);
  // A kink at a knot can be the true top or bottom and fall between grid points, so inner knots
  // are sampled too; one lying exactly on the grid is dropped again below.
  for (const Knot& k : p.knots)
    if (k.z > z0 && k.z < z1) zs.push_back(k.z);
  std::sort(zs.begin(), zs.end());
  zs.erase(std::unique(zs.begin(), zs.end()), zs.end());
  return zs;
}

}  // namespace

size_t Profile::segmentAt(float z) const {
  // The segment [k, k+1] holding z; the last one for z at or past the end.
  auto it = std::upper_bound(knots.begin(), knots.end(), z,
                             [](float v, const Knot& k) { return v < k.z; });
  size_t i = it == knots.begin() ? 0 : static_cast<size_t>(it - knots.begin()) - 1;
  // Needs at least two knots, or the unsigned subtraction wraps. With knots at z 0, 10 and 30, z =
  // 10 gives piece 1, the one starting there, and z = 30 gives 2, capped to 1.
  return std::min(i, knots.size() - 2);
}

float Profile::heightAt(float z) const {
  if (knots.size() < 2) return knots.empty() ? 0 : knots[0].y;
  if (z <= startZ()) return knots.front().y + (z - startZ()) * knots.front().slopeIn;
  if (z >= endZ()) return knots.back().y + (z - endZ()) * knots.back().slopeOut;
  size_t i = segmentAt(z);
  const Knot& a = knots[i];
  const Knot& b = knots[i + 1];
  float dz = b.z - a.z;
  float s = (z - a.z) / dz;
  float s2 = s * s, s3 = s2 * s;
  // Slopes are per unit of z while s runs from 0 to 1, hence the factor dz. Between level knots at
  // (z 0, y 0) and (z 10, y -4), s = 0.5 gives -2.
  return (2 * s3 - 3 * s2 + 1) * a.y + (s3 - 2 * s2 + s) * dz * a.slopeOut +
         (-2 * s3 + 3 * s2) * b.y + (s3 - s2) * dz * b.slopeIn;
}

float Profile::slopeAt(float z) const {
  if (knots.size() < 2) return 0;
  if (z <= startZ()) return knots.front().slopeIn;
  if (z >= endZ()) return knots.back().slopeOut;
  size_t i = segmentAt(z);
  const Knot& a = knots[i];
  const Knot& b = knots[i + 1];
  float dz = b.z - a.z;
  float s = (z - a.z) / dz;
  float s2 = s * s;
  return ((6 * s2 - 6 * s) * a.y + (3 * s2 - 4 * s + 1) * dz * a.slopeOut +
          (-6 * s2 + 6 * s) * b.y + (3 * s2 - 2 * s) * dz * b.slopeIn) /
         dz;
}

float Profile::curvatureAt(float z) const {
  if (knots.size() < 2 || z <= startZ() || z >= endZ()) return 0;
  size_t i = segmentAt(z);
  const Knot& a = knots[i];
  const Knot& b = knots[i + 1];
  float dz = b.z - a.z;
  float s = (z - a.z) / dz;
  return ((12 * s - 6) * a.y + (6 * s - 4) * dz * a.slopeOut + (-12 * s + 6) * b.y +
          (6 * s - 2) * dz * b.slopeIn) /
         (dz * dz);
}

std::vector<Vec3> Profile::bezierPoints(size_t first, size_t last, float x) const {
  std::vector<Vec3> pts;
  for (size_t i = first; i <= last; ++i) {
    const Knot& k = knots[i];
    if (i > first) {
      float dz = k.z - knots[i - 1].z;
      // Control points a third of the gap along each tangent make the Bezier the same cubic as
      // heightAt. Three knots give seven points.
      pts.push_back({x, k.y - k.slopeIn * dz / 3, k.z - dz / 3});
    }
    pts.push_back({x, k.y, k.z});
    if (i < last) {
      float dz = knots[i + 1].z - k.z;
      pts.push_back({x, k.y + k.slopeOut * dz / 3, k.z + dz / 3});
    }
  }
  return pts;
}

std::vector<float> Profile::crests(float z0, float z1) const {
  std::vector<float> zs = scanPositions(*this, z0, z1), out;
  for (size_t i = 1; i + 1 < zs.size(); ++i) {
    float y = heightAt(zs[i]);
    // The strict test on the left and the loose one on the right report a flat top once, at its
    // first sample: heights 1, 2, 2, 1 yield only the first 2.
    if (y > heightAt(zs[i - 1]) + 1e-4f && y >= heightAt(zs[i + 1]) - 1e-5f) out.push_back(zs[i]);
  }
  return out;
}

std::vector<float> Profile::valleys(float z0, float z1) const {
  std::vector<float> zs = scanPositions(*this, z0, z1), out;
  for (size_t i = 1; i + 1 < zs.size(); ++i) {
    float y = heightAt(zs[i]);
    if (y < heightAt(zs[i - 1]) - 1e-4f && y <= heightAt(zs[i + 1]) + 1e-5f) out.push_back(zs[i]);
  }
  return out;
}

float Profile::minHeight(float z0, float z1) const {
  float m = heightAt(z0);
  for (float z : scanPositions(*this, z0, z1)) m = std::min(m, heightAt(z));
  return m;
}

float Profile::maxHeight(float z0, float z1) const {
  float m = heightAt(z0);
  for (float z : scanPositions(*this, z0, z1)) m = std::max(m, heightAt(z));
  return m;
}

ProfileBuilder& ProfileBuilder::to(float dz, float dy, float inDeg, float outDeg) {
  Knot k;
  k.z = z() + dz;
  k.y = y() + dy;
  k.slopeIn = tanDeg(inDeg);
  k.slopeOut = tanDeg(outDeg);
  profile_.knots.push_back(k);
  return *this;
}

ProfileBuilder& ProfileBuilder::leave(float outDeg) {
  // Needs an existing knot. The arriving slope stays, so a different angle here makes a kink.
  profile_.knots.back().slopeOut = tanDeg(outDeg);
  return *this;
}

}  // namespace course
