/*
 * Picks a weighted index by comparing one random draw with running sums of the weights.
 */
#include "foundation/util.h"

#include "platform/core/engine.h"

namespace gb {

int Util::getRandomItemId(std::span<const float> array) {
  if (array.empty()) return 0;
  return getRandomItemId(array, Engine::current().random());
}

int Util::getRandomItemId(std::span<const float> array, Random& random) {
  if (array.empty()) return 0;
  std::vector<float> cumulative(array.size(), 0.0f);
  std::vector<int> index(array.size(), 0);
  float sum = 0;
  for (size_t i = 0; i < array.size(); ++i) {
    // A zero weight keeps its sum at 0, so positive draws pass it: {1, 0, 3} gives {1, 0, 4}, and
    // 2.5 picks index 2.
    if (array[i] != 0.0f) {
      index[i] = static_cast<int>(i);
      sum += array[i];
      cumulative[i] = sum;
    }
  }
  float r = random.range(0.0f, cumulative.back());
  for (size_t i = 0; i < cumulative.size(); ++i)
    if (cumulative[i] >= r) return index[i];
  return 0;
}

}  // namespace gb
