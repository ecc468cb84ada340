#pragma once
// Stateless helpers: weighted random pick and 0-255 colours; the read-only
// field marker.
#include <span>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/random.h"

namespace gb {

class Util {
 public:
  // An index drawn with probability proportional to its weight, using the
  // running engine's generator (or `random`). Weights of exactly 0 are never
  // picked, except that a draw of exactly 0 stops at position 0. 0 for an
  // empty array, and when no position qualifies.
  static int getRandomItemId(std::span<const float> array);
  static int getRandomItemId(std::span<const float> array, Random& random);
  static int getRandomItemId(const std::vector<float>& array) {
    return getRandomItemId(std::span<const float>(array));
  }
  static int getRandomItemId(const std::vector<float>& array, Random& random) {
    return getRandomItemId(std::span<const float>(array), random);
  }
  // (r, g, b, a) / 255.
  static Color Color01(float r, float g, float b, float a) {
    return Color(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
  }
};

// Marks a field as shown read-only in editing tools; no effect at run time.
//   GB_READ_ONLY int ranking = -1;
struct ReadOnlyAttribute {};
#define GB_READ_ONLY /* read-only in editing tools */

}  // namespace gb
