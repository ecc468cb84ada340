#pragma once
// One-shot effects the racers spawn (crown sparkle, landing dust, fountains).
#include <string>

#include "platform/core/scene_object.h"

namespace gb {

class Engine;

namespace skater_detail {
// Builds the effect template at `path` under `parent` (nullptr: a root) and
// restarts its particle system so that it plays from its start where it is
// placed. Throws MissingObjectError when the template is missing.
SceneObject& SpawnEffect(Engine& engine, const std::string& path, Transform* parent);
}  // namespace skater_detail

}  // namespace gb
