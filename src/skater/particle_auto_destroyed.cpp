/*
 * Switches looping off and asks for a callback when the particle system stops; that callback
 * destroys the whole scene object, so a spawned effect removes itself.
 */
#include "skater/particle_auto_destroyed.h"

#include "platform/anim/particle_system.h"
#include "platform/core/registry.h"
#include "platform/core/scene.h"

namespace gb {

void ParticleAutoDestroyed::onStart() {
  ParticleSystem* ps = sceneObject().getComponent<ParticleSystem>();
  ps->looping = false;
  ps->stopAction = ParticleStopAction::Callback;
}

void ParticleAutoDestroyed::onParticleSystemStopped() {
  scene().destroy(&sceneObject());
}

GB_COMPONENT(ParticleAutoDestroyed, "ParticleAutoDestroyed");

}  // namespace gb
