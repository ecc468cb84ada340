#pragma once
// Particle systems: the simulation. The renderer draws the live particles
// (liveParticles) as camera-facing quads with the system's blend mode and
// texture.
//
// Content:
//   {"type": "ParticleSystem", "duration": 1, "looping": false,
//    "startLifetime": [0.5, 0.8], "startSpeed": [2, 4], "startSize": [0.2, 0.4],
//    "startRotation": [0, 360], "rotationSpeed": [-90, 90],
//    "startColor": "#ffe08aff", "colorOverLifetime": [[1,1,1,1], [1,1,1,0]],
//    "sizeOverLifetime": [1, 1.5], "gravityModifier": 0.5, "drag": 1,
//    "rateOverTime": 0, "bursts": [{"time": 0, "count": 30}],
//    "shape": "cone", "coneAngle": 25, "radius": 0.2, "boxSize": [1, 1, 1],
//    "worldSpace": true, "maxParticles": 200, "blend": "additive",
//    "texture": "Effects/spark", "stopAction": "callback"}
//
// Ranges are [min, max], drawn uniformly per particle. colorOverLifetime and
// sizeOverLifetime are keys spread evenly over a particle's life (empty: no
// change), multiplied with the start colour and size. Shapes emit from the
// object's origin: "point" in every direction, "cone" along the local +z
// within coneAngle degrees from a disc of `radius`, "box" from inside boxSize
// along local +z. gravityModifier scales the project's gravity.
//
// Playback: playOnAwake systems play when enabled. play() starts from the
// start of the timeline (emission time 0, bursts again); particles already
// alive live on. stop() ends emission and lets live particles finish
// (stop(true) clears them). A non-looping system stops emitting after
// `duration`. Once emission has ended and the last particle has died (its own
// and those of the particle systems below it), the system stops; with
// stopAction "callback" every component of its object then gets
// onParticleSystemStopped, once per play; "destroy" destroys the object.
// play() and stop() act on the particle systems below too. Systems simulate in
// the animate phase with the scaled frame time, after the animators; inactive
// or disabled systems are paused.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/registry.h"
#include "platform/core/scene_object.h"

namespace gb {

enum class ParticleShape { Point, Cone, Box };
enum class ParticleBlend { Alpha, Additive };
enum class ParticleStopAction { None, Callback, Destroy };

struct ParticleBurst {
  float time = 0;  // seconds into each cycle of the timeline
  int count = 10;
};

struct Particle {
  Vec3 position{0.0f};  // in the simulation space (world, or the object's local space)
  Vec3 velocity{0.0f};
  float age = 0;
  float lifetime = 1;
  float startSize = 1;
  float rotation = 0;       // degrees about the view axis
  float rotationSpeed = 0;  // degrees per second
  Color startColor{1.0f};
};

// What the renderer needs of one live particle.
struct LiveParticle {
  Vec3 position;  // world
  float size;     // world units (edge of the quad)
  Color color;
  float rotation;  // degrees
};

class ParticleSystem : public Component {
 public:
  bool playOnAwake = true;
  float duration = 5.0f;
  bool looping = true;
  float startDelay = 0.0f;
  Vec2 startLifetime{5.0f, 5.0f};
  Vec2 startSpeed{5.0f, 5.0f};
  Vec2 startSize{1.0f, 1.0f};
  Vec2 startRotation{0.0f, 0.0f};
  Vec2 rotationSpeed{0.0f, 0.0f};
  Color startColor{1.0f};
  std::vector<Color> colorOverLifetime;
  std::vector<float> sizeOverLifetime;
  float gravityModifier = 0.0f;
  float drag = 0.0f;  // fraction of velocity lost per second
  float rateOverTime = 10.0f;
  std::vector<ParticleBurst> bursts;
  ParticleShape shape = ParticleShape::Cone;
  float coneAngle = 25.0f;
  float radius = 1.0f;
  Vec3 boxSize{1.0f};
  bool worldSpace = false;
  int maxParticles = 1000;
  ParticleBlend blend = ParticleBlend::Alpha;
  std::string texture;  // resource path of the particle texture; empty: a soft dot
  ParticleStopAction stopAction = ParticleStopAction::None;

  void play(bool withChildren = true);
  void stop(bool clear = false, bool withChildren = true);
  void clear(bool withChildren = true);
  // Playing: started and not yet stopped (emitting or waiting for its last
  // particles to die).
  bool isPlaying() const { return playing_; }
  bool isEmitting() const { return playing_ && emitting_; }
  // Emitting or holding live particles, this system or one below it.
  bool isAlive(bool withChildren = true) const;
  // Emits n particles now (also when not playing).
  void emit(int n);

  size_t particleCount() const { return particles_.size(); }
  const std::vector<Particle>& particles() const { return particles_; }
  // Appends every live particle in world space, with its colour and size over life.
  void liveParticles(std::vector<LiveParticle>& out) const;
  // Seconds into the current cycle of the timeline.
  float time() const { return static_cast<float>(time_); }

  // Advances by dt seconds: called by the animate phase for active, enabled
  // systems.
  void simulate(float dt);

  void onCreate() override;
  void onEnable() override;
  void onDestroy() override;

 private:
  void spawn(int n);
  void finishIfDone();
  std::vector<ParticleSystem*> childSystems() const;

  std::vector<Particle> particles_;
  bool playing_ = false;
  bool emitting_ = false;
  bool notified_ = true;
  double time_ = 0;  // in the current cycle
  double delayLeft_ = 0;
  double emitCarry_ = 0;  // fractional particles owed to the rate
  std::vector<bool> burstDone_;
  std::mt19937 rng_;
};

// Simulates every particle system in the animate phase, after animators.
class ParticleService : public Service {
 public:
  explicit ParticleService(Engine& e);
  ~ParticleService() override;
  void add(ParticleSystem* p);
  void remove(ParticleSystem* p);
  uint32_t nextSeed() { return 0x9e3779b9u * ++seeds_; }
  // Every system (for the renderer), in creation order. An entry reads null
  // once its system is destroyed (the list is compacted once a frame); skip
  // systems that are not isActiveAndEnabled().
  const std::vector<Ref<ParticleSystem>>& systems() const { return systems_; }

 private:
  void simulateAll();
  Engine& engine_;
  int phase_ = 0;
  uint32_t seeds_ = 0;
  std::vector<Ref<ParticleSystem>> systems_;
};

// Content forms: a burst is {"time": 0, "count": 30} or [time, count];
// shapes, blend modes and stop actions are names ("cone", "additive",
// "callback") or their integer values.
template <>
struct FieldIO<ParticleBurst> {
  static void read(const Json& j, ParticleBurst& out, LoadContext& ctx);
  static void copy(ParticleBurst& d, const ParticleBurst& s, const RefRemap&) { d = s; }
};
template <>
struct FieldIO<ParticleShape> {
  static void read(const Json& j, ParticleShape& out, LoadContext& ctx);
  static void copy(ParticleShape& d, const ParticleShape& s, const RefRemap&) { d = s; }
};
template <>
struct FieldIO<ParticleBlend> {
  static void read(const Json& j, ParticleBlend& out, LoadContext& ctx);
  static void copy(ParticleBlend& d, const ParticleBlend& s, const RefRemap&) { d = s; }
};
template <>
struct FieldIO<ParticleStopAction> {
  static void read(const Json& j, ParticleStopAction& out, LoadContext& ctx);
  static void copy(ParticleStopAction& d, const ParticleStopAction& s, const RefRemap&) { d = s; }
};

}  // namespace gb
