/*
 * Rolls a random number each unpaused frame and starts a press when it falls under the chance for
 * the current speed. The chances are copied on creation and the skater is found on start, both
 * before the first update.
 */
#include "race/ai_controller.h"

#include <glm/glm.hpp>

#include "foundation/game_pause.h"
#include "platform/core/engine.h"
#include "platform/core/registry.h"
#include "platform/physics/rigidbody.h"
#include "skater/charactor.h"

namespace gb {

GB_COMPONENT(AIController, "AIController");

const std::vector<AIOpt> AIController::aiOptList{AIOpt(0, 30), AIOpt(1, 40), AIOpt(2, 30)};

void AIController::onCreate() {
  for (size_t i = 0; i < aiOptList.size(); ++i) pressP[i] = aiOptList[i].probability;
}

void AIController::onStart() {
  charactor = sceneObject().getComponent<Charactor>();
}

// Repeated boosts raise the chance in the slowest band and lower it in the others: with t = 2,
// speed 1 gives 30 + 20 = 50 and speed 5 gives 40 - 20 = 20.
bool AIController::WantsPress(float r, float v, float t) const {
  if (v <= 1.2f) return r < pressP[0] + 10.0f * t;
  if (v > 1.2f && v <= 6.0f) return r < pressP[1] - 10.0f * t;
  if (v > 6.0f && v < 10.0f) return r < pressP[2] - 10.0f * t;
  return false;
}

void AIController::onUpdate() {
  // No decisions while the race stands still.
  if (GamePause* pause = GamePause::Existing(); pause && pause->IsPaused()) return;
  float r = engine().random().range(0.0f, 100.0f);
  Charactor& c = *charactor;
  float v = glm::length(c.m_rigidbody->velocity());
  float t = c.sameAddSpeedTimes;
  if (WantsPress(r, v, t) && !c.IsPress() && !c.isInUnpressSpace) c.IsPress(true);
}

}  // namespace gb
