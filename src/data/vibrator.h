#pragma once
// Phone vibration through the engine's Android bridge and the haptics plugin
// class "com.qeb.vibrate.VibratorTool".
#include <cstdint>

namespace gb {

class Vibrator {
 public:
  static constexpr const char* kPluginClass = "com.qeb.vibrate.VibratorTool";
  static constexpr const char* kMethod = "setVibrator";

  // new VibratorTool().setVibrator(currentActivity, (long)(Intensity * 10)).
  // Bridge errors reach the caller.
  static void SetVibrator(float Intensity);
  // Intensity x 10, truncated toward zero (NaN gives 0; out of range clamps).
  static int64_t Amount(float Intensity);
};

}  // namespace gb
