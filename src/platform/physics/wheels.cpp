// Raycast wheels, run before each Bullet step: suspension, tyre grip and
// wheel spin. Grip follows the friction curves times the load, and never
// exceeds what stops the slide within this step, so a tyre never overshoots
// into sliding the other way, at any speed.
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/physics/physics_internal.h"

namespace gb::physics_detail {
namespace {
// The impulse (along the slide) that grip gives against a sliding speed
// `slide`, when one unit of impulse changes that speed by `compliance`.
// Below the curve's extremum the force is proportional to the slip after the
// impulse, solved implicitly so that it settles instead of ringing; beyond
// it the curve's value at the resulting slip, never more than stops the slide.
float gripImpulse(const WheelFrictionCurve& c, float slide, float compliance, float ref,
                  float loadDt) {
  if (loadDt <= 0 || slide == 0) return 0;
  float k = c.extremumSlip > 0 ? c.extremumValue * c.stiffness / c.extremumSlip : 0;
  float slip = (slide / ref) / (1 + k * loadDt * compliance / ref);
  if (std::abs(slip) <= c.extremumSlip) return k * loadDt * slip;
  float stop = compliance > 0 ? std::abs(slide) / compliance : std::numeric_limits<float>::max();
  float sign = slide > 0 ? 1.0f : -1.0f;
  float p = std::min(c.evaluate(slide / ref) * loadDt, stop);
  float after = (std::abs(slide) - p * compliance) / ref;
  p = std::min(c.evaluate(after) * loadDt, stop);
  return sign * p;
}
}  // namespace

void WorldImpl::simulateWheels(float dt) {
  std::vector<RaycastHit> hits;
  for (auto& bp : bodies) {
    BodyRec& b = *bp;
    if (!b.live || b.wheels.empty()) continue;
    btRigidBody& body = *b.body;
    bool pushes = !b.kinematic;

    struct Probe {
      WheelCollider* w;
      bool grounded = false;
      RaycastHit hit;
      Vec3 up;
    };
    std::vector<Probe> probes;
    int grounded = 0;
    for (ColliderRec* r : b.wheels) {
      auto* w = static_cast<WheelCollider*>(r->collider);
      Probe p;
      p.w = w;
      const Transform& t = w->transform();
      p.up = t.up();
      Vec3 origin = t.transformPoint(w->center);
      float len = std::max(w->suspensionDistance, 0.0f) + std::max(w->radius, 0.0f);
      uint32_t mask = collideMaskOf(w->sceneObject().layer());
      if (castRay(*this, origin, -p.up, len, mask, false, &b, false, hits)) {
        p.grounded = true;
        p.hit = hits.front();
        ++grounded;
      }
      probes.push_back(p);
    }

    // The other grounded wheels push the same body in the same step, and in
    // the common case the same way (their turning effects add up too): each
    // wheel counts on the body giving way as if all of them pushed like it.
    const float share = static_cast<float>(std::max(grounded, 1));
    // Every wheel reads the body as it was before any of them pushed, so the
    // order of the wheels does not tilt the car; the pushes go in together.
    struct Push {
      btVector3 impulse, at;
    };
    std::vector<Push> pushesOut;
    for (Probe& p : probes) {
      WheelCollider& w = *p.w;
      float radius = std::max(w.radius, 1e-3f);
      float inertia = std::max(0.5f * w.mass * radius * radius, 1e-4f);
      // Motor, brake and bearing drag on the free wheel first.
      float omega = w.angularVelocity_ + dt * w.motorTorque / inertia;
      omega -= dt * w.wheelDampingRate * omega / inertia;
      float brake = dt * std::max(w.brakeTorque, 0.0f) / inertia;
      omega = omega > 0 ? std::max(omega - brake, 0.0f) : std::min(omega + brake, 0.0f);

      if (!p.grounded) {
        w.grounded_ = false;
        w.compression_ = 0;
        w.hit_ = WheelHit{};
        w.angularVelocity_ = omega;
        w.spinAngle_ = wrapDegrees(w.spinAngle_ + omega * dt * kRad2Deg);
        continue;
      }
      float travel = std::max(w.suspensionDistance, 0.0f);
      float compression = std::clamp(travel + radius - p.hit.distance, 0.0f, travel);
      // Compression speed from the motion of the wheel's mount over the
      // ground (a finite difference would kick a car placed on the ground).
      Vec3 mount =
          gv(body.getVelocityInLocalPoint(bt(p.hit.point) - body.getCenterOfMassPosition()));
      if (Rigidbody* g = p.hit.rigidbody.get()) mount -= g->pointVelocity(p.hit.point);
      float speed = -glm::dot(mount, p.up);
      const JointSpring& s = w.suspensionSpring;
      float load = s.spring * (compression - s.targetPosition * travel) + s.damper * speed;
      load = std::max(load, 0.0f);

      Vec3 n = p.hit.normal;
      Quat steer = angleAxis(w.steerAngle, p.up);
      Vec3 fwd = steer * w.transform().forward();
      fwd -= n * glm::dot(fwd, n);
      if (glm::dot(fwd, fwd) < 1e-8f) fwd = glm::cross(w.transform().right(), n);
      fwd = glm::normalize(fwd);
      Vec3 side = glm::normalize(glm::cross(n, fwd));

      Rigidbody* ground = p.hit.rigidbody.get();
      Vec3 contact = p.hit.point;
      Vec3 v = gv(body.getVelocityInLocalPoint(bt(contact) - body.getCenterOfMassPosition()));
      if (ground) v -= ground->pointVelocity(contact);
      float vLong = glm::dot(v, fwd);
      float vLat = glm::dot(v, side);
      float ref = std::max(std::abs(vLong), 1.0f);

      // Rim against ground: the wheel's inertia and the body's share of mass
      // both give way to the grip impulse.
      float invLong = pushes ? body.computeImpulseDenominator(bt(contact), bt(fwd)) * share : 0;
      float invLat = pushes ? body.computeImpulseDenominator(bt(contact), bt(side)) * share : 0;

      float pLong = gripImpulse(w.forwardFriction, omega * radius - vLong,
                                radius * radius / inertia + invLong, ref, load * dt);
      omega -= pLong * radius / inertia;
      float pLat = -gripImpulse(w.sidewaysFriction, vLat, invLat, ref, load * dt);
      float forwardSlip = (omega * radius - (vLong + pLong * invLong)) / ref;
      float sidewaysSlip = (vLat + pLat * invLat) / ref;

      if (pushes) {
        Vec3 suspensionAt = contact + p.up * w.forceAppPointDistance;
        btVector3 com = body.getCenterOfMassPosition();
        // Along the ground normal, so that a pitched car is not pushed along.
        pushesOut.push_back({bt(n * (load * dt)), bt(suspensionAt) - com});
        pushesOut.push_back({bt(fwd * pLong + side * pLat), bt(contact) - com});
        if (ground && !ground->isKinematic)
          ground->addForceAtPosition(-(n * load) - (fwd * pLong + side * pLat) / dt, contact,
                                     ForceMode::Force);
      }

      w.grounded_ = true;
      w.compression_ = compression;
      w.angularVelocity_ = omega;
      w.spinAngle_ = wrapDegrees(w.spinAngle_ + omega * dt * kRad2Deg);
      WheelHit& h = w.hit_;
      h.point = contact;
      h.normal = n;
      h.forwardDir = fwd;
      h.sidewaysDir = side;
      h.force = load;
      h.forwardSlip = forwardSlip;
      h.sidewaysSlip = sidewaysSlip;
      h.collider = p.hit.collider;
    }
    for (const Push& push : pushesOut) body.applyImpulse(push.impulse, push.at);
    if (!pushesOut.empty()) body.activate(true);
  }
}

}  // namespace gb::physics_detail
