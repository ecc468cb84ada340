// Raycast wheels, run before each Bullet step: suspension, tyre grip and
// wheel spin. The grip of a wheel is the stick impulse (what stops the slide
// within this step) capped by the friction curve times the load, so a tyre
// never overshoots into sliding the other way, at any speed.
#include <algorithm>
#include <cmath>

#include "platform/physics/physics_internal.h"

namespace gb::physics_detail {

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

    float massShare = pushes && grounded > 0 ? b.mass / static_cast<float>(grounded) : 0;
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
      float speed = (compression - w.compression_) / dt;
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
      float forwardSlip = (omega * radius - vLong) / ref;
      float sidewaysSlip = vLat / ref;

      // Longitudinal: the impulse that makes the rim match the ground, shared
      // by the body's mass and the wheel's inertia.
      float invMass = massShare > 0 ? 1.0f / massShare : 0.0f;
      float stick = (omega * radius - vLong) / (invMass + radius * radius / inertia);
      float capLong = w.forwardFriction.evaluate(forwardSlip) * load * dt;
      float pLong = std::clamp(stick, -capLong, capLong);
      omega -= pLong * radius / inertia;
      float pLat = 0;
      if (massShare > 0) {
        float capLat = w.sidewaysFriction.evaluate(sidewaysSlip) * load * dt;
        pLat = std::clamp(-vLat * massShare, -capLat, capLat);
      }

      if (pushes) {
        Vec3 suspensionAt = contact + p.up * w.forceAppPointDistance;
        btVector3 com = body.getCenterOfMassPosition();
        body.applyImpulse(bt(p.up * (load * dt)), bt(suspensionAt) - com);
        body.applyImpulse(bt(fwd * pLong + side * pLat), bt(contact) - com);
        body.activate(true);
        if (ground && !ground->isKinematic)
          ground->addForceAtPosition(-(p.up * load) - (fwd * pLong + side * pLat) / dt, contact,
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
  }
}

}  // namespace gb::physics_detail
