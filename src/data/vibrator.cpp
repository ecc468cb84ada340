#include "data/vibrator.h"

#include <cmath>
#include <limits>

#include "platform/android/android_bridge.h"
#include "platform/core/engine.h"

namespace gb {

int64_t Vibrator::Amount(float Intensity) {
  // In float, as the amount has always been computed: 0.7f * 10 is 7, not 6.
  float a = Intensity * 10.0f;
  if (std::isnan(a)) return 0;
  // Converting a value outside int64 is undefined; clamp first.
  if (a >= 9.2e18f) return std::numeric_limits<int64_t>::max();
  if (a <= -9.2e18f) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(a);
}

void Vibrator::SetVibrator(float Intensity) {
  AndroidBridge& bridge = Engine::current().service<Android>().bridge();
  JavaObjectPtr plugin = bridge.newObject(kPluginClass);
  JavaObjectPtr activity =
      bridge.getStatic(AndroidBridge::kPlayerClass, AndroidBridge::kCurrentActivity);
  bridge.call(plugin, kMethod, activity, Amount(Intensity));
}

}  // namespace gb
