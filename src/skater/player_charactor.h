#pragma once
// The player's racer: a Charactor that hands the race over to its settle
// phase once it has crossed the end line and come to rest.
#include "skater/charactor.h"

namespace gb {

class PlayerCharactor : public Charactor {
 public:
  void onUpdate() override;

 private:
  int32_t lastPlace_ = 0;  // live place last frame, for the passing sound
};

}  // namespace gb
