#pragma once
// Small helpers on components, transforms and numbers.
//
//   gb::Delay(this, 2.0f, [this] { guide->setActive(false); });
//   gb::Transform* t = gb::GetChildByName(root, "GoldText");
//   gb::FormatMoney(1234567) == "1,234,567"
#include <functional>
#include <string>

#include "platform/core/scene_object.h"

namespace gb {

class ComponentExtensions {
 public:
  // Runs `onFinished` once, `seconds` of scaled game time later, from a
  // routine hosted by `host`: never inside this call (not even for
  // seconds <= 0), and never if the host is destroyed or deactivated first.
  // A null host or action throws MissingObjectError.
  static void Delay(Component* host, float seconds, std::function<void()> onFinished);
  static void Delay(Component& host, float seconds, std::function<void()> onFinished) {
    Delay(&host, seconds, std::move(onFinished));
  }
};

class TransformExtensions {
 public:
  // The first descendant named exactly `name`: the direct children first,
  // then the subtree of child 0, then child 1, and so on (root itself never
  // matches). nullptr when nothing matches or `root` is null.
  static Transform* GetChildByName(Transform* root, const std::string& name);
  static Transform* GetChildByName(Transform& root, const std::string& name) {
    return GetChildByName(&root, name);
  }
};

class FloatExtensions {
 public:
  // Decimal text of n with "," after every three digits from the right
  // (never right after the sign); values at or beyond +-2100000000 are not
  // grouped. `commaPos` is not consulted: groups are always three digits.
  static std::string FormatMoney(int n, int commaPos = 3);
};

inline void Delay(Component* host, float seconds, std::function<void()> onFinished) {
  ComponentExtensions::Delay(host, seconds, std::move(onFinished));
}
inline void Delay(Component& host, float seconds, std::function<void()> onFinished) {
  ComponentExtensions::Delay(&host, seconds, std::move(onFinished));
}
inline Transform* GetChildByName(Transform* root, const std::string& name) {
  return TransformExtensions::GetChildByName(root, name);
}
inline Transform* GetChildByName(Transform& root, const std::string& name) {
  return TransformExtensions::GetChildByName(&root, name);
}
inline std::string FormatMoney(int n, int commaPos = 3) {
  return FloatExtensions::FormatMoney(n, commaPos);
}

}  // namespace gb
