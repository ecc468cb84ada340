// Particle systems: their content forms, emission and simulation, and the
// service that advances them.
//
// [SECTION] Content forms    bursts, shapes, blend and stop action in content
// [SECTION] ParticleSystem   play, stop, emit, simulate, the stop notification
// [SECTION] ParticleService  the per-frame update of every system
#include "platform/anim/particle_system.h"

#include <algorithm>
#include <cmath>

#include "platform/core/log.h"
#include "platform/core/scene.h"

namespace gb {

// Emits, moves and retires particles, and hands them out ready for drawing. Each frame the service
// calls simulate() on active systems, which ages the live particles, emits new ones through
// spawn() and then checks whether the system has finished. play() starts a run and stop() ends
// emission only, so the stop action waits until the remaining particles, and those of active child
// systems, are gone. Depending on worldSpace, particles are stored in world or local space, and
// spawn(), simulate() and liveParticles() must agree on which.
GB_COMPONENT(ParticleSystem, "ParticleSystem", [](Fields<ParticleSystem>& f) {
  f.add("playOnAwake", &ParticleSystem::playOnAwake);
  f.add("duration", &ParticleSystem::duration, 0.01, 1e4);
  f.add("looping", &ParticleSystem::looping);
  f.add("startDelay", &ParticleSystem::startDelay, 0.0, 1e4);
  f.add("startLifetime", &ParticleSystem::startLifetime, 0.0, 1e4);
  f.add("startSpeed", &ParticleSystem::startSpeed, -1e4, 1e4);
  f.add("startSize", &ParticleSystem::startSize, 0.0, 1e4);
  f.add("startRotation", &ParticleSystem::startRotation);
  f.add("rotationSpeed", &ParticleSystem::rotationSpeed);
  f.add("startColor", &ParticleSystem::startColor);
  f.add("colorOverLifetime", &ParticleSystem::colorOverLifetime);
  f.add("sizeOverLifetime", &ParticleSystem::sizeOverLifetime);
  f.add("gravityModifier", &ParticleSystem::gravityModifier);
  f.add("drag", &ParticleSystem::drag, 0.0, 1e3);
  f.add("rateOverTime", &ParticleSystem::rateOverTime, 0.0, 1e4);
  f.add("bursts", &ParticleSystem::bursts);
  f.add("shape", &ParticleSystem::shape);
  f.add("coneAngle", &ParticleSystem::coneAngle, 0.0, 180.0);
  f.add("radius", &ParticleSystem::radius, 0.0, 1e5);
  f.add("boxSize", &ParticleSystem::boxSize, 0.0, 1e5);
  f.add("worldSpace", &ParticleSystem::worldSpace);
  f.add("maxParticles", &ParticleSystem::maxParticles, 0, 100000);
  f.add("blend", &ParticleSystem::blend);
  f.add("texture", &ParticleSystem::texture);
  f.add("stopAction", &ParticleSystem::stopAction);
});

// ---------------------------------------------------------------------------
// [SECTION] Content forms
// ---------------------------------------------------------------------------
namespace {
// Reads an enum given by name or by number. A number is cast straight to the enum and checked
// against the length of the list, so the enum's values must run from 0 without gaps. Names must
// match exactly, and a failure lists the accepted ones.
template <class E>
void readNamed(const Json& j, E& out, LoadContext& ctx,
               std::initializer_list<std::pair<const char*, E>> names) {
  if (j.is_number_integer()) {
    int64_t v = j.get<int64_t>();
    if (v < 0 || v >= static_cast<int64_t>(names.size())) ctx.fail("no such value " + j.dump());
    out = static_cast<E>(v);
    return;
  }
  std::string all;
  if (j.is_string()) {
    for (auto& [n, e] : names)
      if (j.get<std::string>() == n) {
        out = e;
        return;
      }
  }
  for (auto& [n, e] : names) all += std::string(all.empty() ? "" : ", ") + "\"" + n + "\"";
  ctx.fail("expected one of " + all + ", got " + j.dump());
}
}  // namespace

// Relies on ctx.fail() not returning: in the last branch t and c are still null, and the checks
// below read through them.
void FieldIO<ParticleBurst>::read(const Json& j, ParticleBurst& out, LoadContext& ctx) {
  const Json* t = nullptr;
  const Json* c = nullptr;
  if (j.is_array() && j.size() == 2) {
    t = &j[0];
    c = &j[1];
  } else if (j.is_object() && j.contains("time") && j.contains("count")) {
    t = &j["time"];
    c = &j["count"];
  } else {
    ctx.fail("a burst is {\"time\": seconds, \"count\": n} or [seconds, n], got " + j.dump());
  }
  if (!t->is_number() || t->get<double>() < 0) ctx.fail("burst time must be seconds >= 0");
  // Checked as a 64-bit value before it is narrowed to int, so a huge count is refused and can't
  // wrap into range.
  if (!c->is_number_integer() || c->get<int64_t>() < 0 || c->get<int64_t>() > 100000)
    ctx.fail("burst count must be a whole number from 0 to 100000");
  out.time = t->get<float>();
  out.count = c->get<int>();
}

void FieldIO<ParticleShape>::read(const Json& j, ParticleShape& out, LoadContext& ctx) {
  readNamed(j, out, ctx,
            {{"point", ParticleShape::Point},
             {"cone", ParticleShape::Cone},
             {"box", ParticleShape::Box}});
}

void FieldIO<ParticleBlend>::read(const Json& j, ParticleBlend& out, LoadContext& ctx) {
  readNamed(j, out, ctx, {{"alpha", ParticleBlend::Alpha}, {"additive", ParticleBlend::Additive}});
}

void FieldIO<ParticleStopAction>::read(const Json& j, ParticleStopAction& out, LoadContext& ctx) {
  readNamed(j, out, ctx,
            {{"none", ParticleStopAction::None},
             {"callback", ParticleStopAction::Callback},
             {"destroy", ParticleStopAction::Destroy}});
}

// ---------------------------------------------------------------------------
// [SECTION] ParticleSystem
// ---------------------------------------------------------------------------
namespace {

// Both ends can come out. An empty or reversed range gives a without drawing from the generator,
// so (2, 2) yields 2 and (5, 3) yields 5, and making a fixed value variable shifts the random
// numbers that follow.
float uniform(std::mt19937& g, float a, float b) {
  if (b <= a) return a;
  return a + (b - a) * (static_cast<float>(g()) / 4294967295.0f);
}
float uniform(std::mt19937& g, Vec2 r) {
  return uniform(g, r.x, r.y);
}

// Reads a list of keys spread evenly over the particle's life. With 3 keys and frac 0.75, x = 1.5,
// so the result lies midway between the second and third. At frac 1, i is held to the second last
// key and f becomes 1, which gives the last key without reading past it.
template <class T>
T overLife(const std::vector<T>& keys, float frac, T none) {
  if (keys.empty()) return none;
  if (keys.size() == 1) return keys[0];
  float x = std::clamp(frac, 0.0f, 1.0f) * static_cast<float>(keys.size() - 1);
  size_t i = std::min(static_cast<size_t>(x), keys.size() - 2);
  float f = x - static_cast<float>(i);
  return keys[i] + (keys[i + 1] - keys[i]) * f;
}

}  // namespace

void ParticleSystem::onCreate() {
  auto& svc = engine().service<ParticleService>();
  rng_.seed(svc.nextSeed());
  svc.add(this);
}

void ParticleSystem::onEnable() {
  // Runs on each enable, so a system switched off and on starts its cycle again. Child systems are
  // left to their own onEnable.
  if (playOnAwake) play(false);
}

void ParticleSystem::onDestroy() {
  if (auto* s = engine().findService<ParticleService>()) s->remove(this);
}

// Starts from the children, so the system itself is not in the list. Callers pass false on to each
// system found, which keeps those from walking their own children again.
std::vector<ParticleSystem*> ParticleSystem::childSystems() const {
  std::vector<ParticleSystem*> out;
  for (Transform* c : transform().children())
    for (ParticleSystem* p : c->sceneObject().getComponentsInChildren<ParticleSystem>(true))
      out.push_back(p);
  return out;
}

// Restarts the cycle, delay, bursts and stop notification but keeps live particles; call clear()
// first for an empty start.
void ParticleSystem::play(bool withChildren) {
  playing_ = true;
  emitting_ = true;
  notified_ = false;
  time_ = 0;
  delayLeft_ = std::max(0.0f, startDelay);
  emitCarry_ = 0;
  burstDone_.assign(bursts.size(), false);
  if (withChildren)
    for (ParticleSystem* c : childSystems()) c->play(false);
}

// playing_ stays true, so finishIfDone() can still run the stop action. Even with clearAll, that
// happens in the next simulate() and not inside this call.
void ParticleSystem::stop(bool clearAll, bool withChildren) {
  emitting_ = false;
  if (clearAll) particles_.clear();
  if (withChildren)
    for (ParticleSystem* c : childSystems()) c->stop(clearAll, false);
}

void ParticleSystem::clear(bool withChildren) {
  particles_.clear();
  if (withChildren)
    for (ParticleSystem* c : childSystems()) c->clear(false);
}

bool ParticleSystem::isAlive(bool withChildren) const {
  if (isEmitting() || !particles_.empty()) return true;
  if (withChildren)
    for (ParticleSystem* c : childSystems())
      if (c->isActiveAndEnabled() && c->isAlive(false)) return true;
  return false;
}

// Works without play(). Such particles move and die as usual, but a system that isn't playing
// gives no stop notification for them.
void ParticleSystem::emit(int n) {
  spawn(n);
}

void ParticleSystem::spawn(int n) {
  // Cuts the request to the room left: with a maximum of 100 and 95 alive, 20 becomes 5. The inner
  // max covers a maximum lowered below the live count.
  n = std::min(n, std::max(0, maxParticles - static_cast<int>(particles_.size())));
  if (n <= 0) return;
  const Transform& t = transform();
  // In world space a particle takes the object's placement once, at birth, and then no longer
  // follows it. In local space both transforms are the identity, and liveParticles() applies the
  // placement later.
  Mat4 toWorld = worldSpace ? t.localToWorld() : Mat4(1.0f);
  Quat rot = worldSpace ? t.rotation() : Quat(1, 0, 0, 0);
  for (int i = 0; i < n; ++i) {
    Vec3 pos(0.0f), dir(0, 0, 1);
    switch (shape) {
      case ParticleShape::Point: {
        // An even z together with an even angle spreads directions evenly over the sphere; picking
        // two angles evenly would crowd the poles.
        float z = uniform(rng_, -1.0f, 1.0f);
        float phi = uniform(rng_, 0.0f, 2.0f * kPi);
        float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
        dir = Vec3(r * std::cos(phi), r * std::sin(phi), z);
        break;
      }
      case ParticleShape::Cone: {
        float phi = uniform(rng_, 0.0f, 2.0f * kPi);
        float u = std::sqrt(uniform(rng_, 0.0f, 1.0f));  // even over the disc
        float rad = std::max(0.0f, radius);
        pos = Vec3(std::cos(phi) * u * rad, std::sin(phi) * u * rad, 0.0f);
        // Particles from the rim lean out by the full angle, those from the
        // centre go straight.
        float tilt = std::clamp(coneAngle, 0.0f, 90.0f) * kDeg2Rad *
                     (rad > 0 ? u : uniform(rng_, 0.0f, 1.0f));
        // Leans away from the local z axis, outward from the particle's place on the disc. With
        // coneAngle 30, a particle halfway out (u = 0.5) tilts by 15 degrees. Without a radius
        // there is no place to go by, so the tilt is drawn at random.
        dir = Vec3(std::sin(tilt) * std::cos(phi), std::sin(tilt) * std::sin(phi), std::cos(tilt));
        break;
      }
      // The direction stays (0, 0, 1): particles leave any point of the box along the local z
      // axis.
      case ParticleShape::Box:
        pos = Vec3(uniform(rng_, -0.5f, 0.5f) * boxSize.x, uniform(rng_, -0.5f, 0.5f) * boxSize.y,
                   uniform(rng_, -0.5f, 0.5f) * boxSize.z);
        break;
    }
    Particle p;
    p.position = worldSpace ? Vec3(toWorld * Vec4(pos, 1.0f)) : pos;
    // Only the rotation is applied, so the object's scale does not change the speed.
    p.velocity = (rot * dir) * uniform(rng_, startSpeed);
    // The floor keeps age / lifetime in liveParticles() from dividing by zero.
    p.lifetime = std::max(1e-3f, uniform(rng_, startLifetime));
    p.startSize = uniform(rng_, startSize);
    p.rotation = uniform(rng_, startRotation);
    p.rotationSpeed = uniform(rng_, rotationSpeed);
    p.startColor = startColor;
    particles_.push_back(p);
  }
}

void ParticleSystem::simulate(float dtIn) {
  double dt = std::max(0.0f, dtIn);
  // Live particles first, so that new ones start at age 0.
  Vec3 g = engine().project().gravity * gravityModifier;
  // Velocities are local here, so gravity is turned into local space to keep pulling in its world
  // direction.
  if (!worldSpace) g = glm::inverse(transform().rotation()) * g;
  // Drag 2 over 0.1 s keeps 0.8 of the speed. The floor of 0 stops a strong drag or a long frame
  // from reversing the motion.
  float keep = std::max(0.0f, 1.0f - drag * static_cast<float>(dt));
  float fdt = static_cast<float>(dt);
  for (size_t i = 0; i < particles_.size();) {
    Particle& p = particles_[i];
    p.age += fdt;
    if (p.age >= p.lifetime) {
      // The last particle fills the gap, which is cheap but does not keep the order. i stays put,
      // because the one moved in has not been advanced yet.
      p = particles_.back();
      particles_.pop_back();
      continue;
    }
    p.velocity = (p.velocity + g * fdt) * keep;
    p.position += p.velocity * fdt;
    p.rotation += p.rotationSpeed * fdt;
    ++i;
  }

  if (playing_ && emitting_) {
    // Bursts may be set after play() (a system made by code plays on enable).
    if (burstDone_.size() != bursts.size()) burstDone_.resize(bursts.size(), false);
    if (delayLeft_ > 0) {
      // The delay uses up only its share of the frame: with 0.05 left and dt 0.1, emission runs
      // for the other 0.05.
      double used = std::min(delayLeft_, dt);
      delayLeft_ -= used;
      dt -= used;
    }
    double cycle = std::max(1e-3f, duration);
    // At most a few cycles a frame: a long hitch must not spin here.
    for (int pass = 0; pass < 4 && dt > 0 && emitting_; ++pass) {
      double t0 = time_, t1 = std::min(time_ + dt, cycle);
      // The time window is closed at both ends and slightly widened, so a burst at 0.5 matches the
      // step that ends there and the one that begins there. burstDone_ makes it go off once per
      // cycle.
      for (size_t b = 0; b < bursts.size() && b < burstDone_.size(); ++b)
        if (!burstDone_[b] && bursts[b].time >= t0 - 1e-9 && bursts[b].time <= t1 + 1e-9) {
          burstDone_[b] = true;
          spawn(bursts[b].count);
        }
      // Carries the fraction between steps: at rate 10 and 0.016 s a frame adds 0.16, so the
      // seventh reaches 1.12, spawns one and keeps 0.12. Particles refused by maxParticles are not
      // carried over.
      emitCarry_ += std::max(0.0f, rateOverTime) * (t1 - t0);
      int n = static_cast<int>(emitCarry_);
      emitCarry_ -= n;
      spawn(n);
      dt -= t1 - t0;
      time_ = t1;
      // Summed steps may fall a hair short of the cycle, hence the tolerance.
      if (time_ + 1e-9 >= cycle) {
        if (looping) {
          time_ = 0;
          burstDone_.assign(bursts.size(), false);
        } else {
          emitting_ = false;
          // The end of a cycle that doesn't loop also ends emission in the child systems, looping
          // ones included. Their live particles remain.
          for (ParticleSystem* c : childSystems()) c->stop(false, false);
        }
      }
    }
  }
  finishIfDone();
}

void ParticleSystem::finishIfDone() {
  if (!playing_ || emitting_ || !particles_.empty()) return;
  // A child that is still alive postpones the end. playing_ stays true, so the check is made again
  // on the next step.
  for (ParticleSystem* c : childSystems())
    if (c->isActiveAndEnabled() && c->isAlive(false)) return;
  playing_ = false;
  if (notified_) return;
  // Both flags are set before any handler runs, so a handler may call play() and its fresh state
  // is not overwritten afterwards.
  notified_ = true;
  switch (stopAction) {
    case ParticleStopAction::None:
      break;
    case ParticleStopAction::Callback: {
      // Taken before the loop, because a handler may destroy this system while others are still to
      // be told.
      Engine& e = engine();
      // Copy: a handler may add or remove components.
      std::vector<Ref<Component>> comps;
      for (auto& c : sceneObject().components()) comps.push_back(c.get());
      for (auto& r : comps)
        if (Component* c = r.get())
          e.invoke(*c, "onParticleSystemStopped", [&] { c->onParticleSystemStopped(); });
      break;
    }
    case ParticleStopAction::Destroy:
      scene().destroy(&sceneObject());
      break;
  }
}

// Appends to out without clearing it, so several systems can fill one list.
void ParticleSystem::liveParticles(std::vector<LiveParticle>& out) const {
  const Transform& t = transform();
  Mat4 toWorld = worldSpace ? Mat4(1.0f) : t.localToWorld();
  float scale = 1.0f;
  if (!worldSpace) {
    Vec3 s = t.lossyScale();
    // A particle has one size, so the largest axis counts: a scale of (1, 2, -3) gives 3.
    // World-space particles ignore the object's scale.
    scale = std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
  }
  out.reserve(out.size() + particles_.size());
  for (const Particle& p : particles_) {
    // Stays below 1 for particles that came through simulate(), which removes them once age
    // reaches lifetime.
    float frac = p.age / p.lifetime;
    LiveParticle l;
    l.position = worldSpace ? p.position : Vec3(toWorld * Vec4(p.position, 1.0f));
    l.size = p.startSize * overLife(sizeOverLifetime, frac, 1.0f) * scale;
    l.color = p.startColor * overLife(colorOverLifetime, frac, Color(1.0f));
    l.rotation = p.rotation;
    out.push_back(l);
  }
}

// ---------------------------------------------------------------------------
// [SECTION] ParticleService
// ---------------------------------------------------------------------------
ParticleService::ParticleService(Engine& e) : engine_(e) {
  // After the animators (order 0) of the same phase.
  phase_ = engine_.addPhase(
      Phase::Animate, [this] { simulateAll(); }, 10);
}

ParticleService::~ParticleService() {
  // The phase callback uses this service and must not outlive it.
  engine_.removePhase(phase_);
}

void ParticleService::add(ParticleSystem* p) {
  systems_.push_back(p);
}

void ParticleService::remove(ParticleSystem* p) {
  // The slot is emptied and not erased, so a removal during simulateAll() does not shift the
  // systems still to come.
  for (auto& r : systems_)
    if (r.get() == p) r.reset();
}

void ParticleService::simulateAll() {
  // Emptied slots are swept before the loop starts; those emptied during it are skipped by the
  // null test and go in the next frame.
  systems_.erase(std::remove_if(systems_.begin(), systems_.end(),
                                [](const Ref<ParticleSystem>& r) { return !r; }),
                 systems_.end());
  float dt = engine_.time().deltaTime;
  size_t n = systems_.size();  // a stop handler may spawn new systems
  for (size_t i = 0; i < n && i < systems_.size(); ++i) {
    ParticleSystem* p = systems_[i].get();
    if (!p || !p->isActiveAndEnabled()) continue;
    engine_.invoke(*p, "ParticleSystem", [&] { p->simulate(dt); });
  }
}

}  // namespace gb
