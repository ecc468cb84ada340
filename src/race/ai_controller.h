#pragma once
// The computer riders' one decision: when to start pressing. Every frame a
// roll from 0 to 100 is compared with a chance that depends on the racer's
// speed band and on how many boosts in a row it just got from the same zone.
// Releasing is left to the no-press zones and the finish.
#include <cstdint>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/scene_object.h"

namespace gb {

class Charactor;
class Random;

// One option of the press decision: its number and its chance in percent.
struct AIOpt {
  int32_t id;
  float probability;
  AIOpt(int32_t id, float probability) : id(id), probability(probability) {}
};

class AIController : public Component {
 public:
  // The racer's skater component, found on the first frame.
  Ref<Charactor> charactor;
  // Speed bands 0, 1, 2: 30 %, 40 %, 30 %.
  static const std::vector<AIOpt> aiOptList;
  // The bands' base chances, copied from aiOptList on creation.
  std::vector<float> pressP = std::vector<float>(aiOptList.size(), 0.0f);

  // Whether a press is wanted for roll r (0..100), speed v and repeated
  // boosts t:
  //   v <= 1.2        r < pressP[0] + 10 t
  //   1.2 < v <= 6    r < pressP[1] - 10 t
  //   6 < v < 10      r < pressP[2] - 10 t
  //   v >= 10         never
  bool WantsPress(float r, float v, float t) const;

  void onCreate() override;
  void onStart() override;
  void onUpdate() override;
};

}  // namespace gb
