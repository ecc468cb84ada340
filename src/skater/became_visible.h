#pragma once
// Tracks whether a camera renders the object.
#include "platform/core/scene_object.h"

namespace gb {

class BecameVisible : public Component {
 public:
  bool isBecameVisible = false;

  void onBecameVisible() override { isBecameVisible = true; }
  void onBecameInvisible() override { isBecameVisible = false; }
};

}  // namespace gb
