#pragma once
// On the root of a one-shot particle effect: the effect plays once and its
// object is destroyed when the last particle has died.
#include "platform/core/scene_object.h"

namespace gb {

class ParticleAutoDestroyed : public Component {
 public:
  void onStart() override;
  void onParticleSystemStopped() override;
};

}  // namespace gb
