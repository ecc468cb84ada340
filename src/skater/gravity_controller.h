#pragma once
// Per-body gravity: the body keeps its built-in world gravity on, and this
// component adds the difference to the wanted gravity as an acceleration every
// fixed step, so that the body feels exactly `_newGravity`.
#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/scene_object.h"

namespace gb {

class Rigidbody;

class GravityController : public Component {
 public:
  GravityController();

  Vec3 _newGravity{0.0f};  // the gravity this body is to feel (world gravity at construction)
  Vec3 _compensate{0.0f};  // _newGravity minus world gravity, added every fixed step
  Ref<Rigidbody> _rig;     // the body on the same object, found on start

  // Ignores a value equal to the current one; the compensation is taken
  // against the world gravity of this moment.
  void Set(const Vec3& val);
  const Vec3& Get() const { return _newGravity; }

  void onStart() override;
  void onFixedUpdate() override;
};

class GravityControlHelper {
 public:
  // Adds a GravityController to `obj` when it has none.
  static void SetGravity(SceneObject& obj, const Vec3& val);
  // The object's own gravity, or world gravity when it has no controller.
  static Vec3 GetGravity(const SceneObject& obj);
};

}  // namespace gb
