#pragma once
// The game's fixed numbers: rewards per finishing place, racer names, window
// names and tuning constants.
#include <cstdint>
#include <string>
#include <vector>

namespace gb {

class Cfg {
 public:
  // Gold for finishing place n at index n - 1 (read with .at()).
  static const std::vector<float> Rank_Reward;
  // Racer names; "Sam" stands twice (positions 10 and 23, from 1): 25 names.
  static const std::vector<std::string> names;

  struct windows {
    static inline const std::string setup = "setup_ui";
    static inline const std::string settle = "settle_ui";
  };

  static constexpr float angle_offset = 25.0f;
  static constexpr float cup_mouth_diameter = 0.77f;
  static constexpr float percent = 1.0f;
  static constexpr float gravity = 19.6f;
  static constexpr float MaxSwordLen = 6.5f;
  static constexpr int32_t SwordStretchSpeed = 5;
  static constexpr float InLand_Speed = 4.0f;
};

}  // namespace gb
