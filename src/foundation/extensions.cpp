/*
 * Runs an action later through a hosted routine, searches a transform tree by name and groups
 * digits with commas; the helpers share no state.
 */
#include "foundation/extensions.h"

#include <cstdlib>

#include "platform/core/errors.h"
#include "platform/core/routine.h"

namespace gb {
namespace {
// Parameters are taken by value so that the suspended routine owns the action after Delay has
// returned.
Routine delayRoutine(float seconds, std::function<void()> onFinished) {
  co_await WaitForSeconds{seconds};
  onFinished();
}
}  // namespace

void ComponentExtensions::Delay(Component* host, float seconds, std::function<void()> onFinished) {
  if (!host) throw MissingObjectError("Delay needs a host component");
  if (!onFinished) throw MissingObjectError("Delay needs an action");
  host->startRoutine(delayRoutine(seconds, std::move(onFinished)));
}

Transform* TransformExtensions::GetChildByName(Transform* root, const std::string& name) {
  if (!root) return nullptr;
  if (Transform* direct = root->find(name)) return direct;
  // The count is read again on every step.
  for (int i = 0; i < root->childCount(); ++i)
    if (Transform* found = GetChildByName(root->child(i), name)) return found;
  return nullptr;
}

std::string FloatExtensions::FormatMoney(int n, int /*commaPos*/) {
  std::string s = std::to_string(n);
  if (n <= -2100000000 || n >= 2100000000) return s;
  std::string out;
  int counter = 3;
  for (int p = static_cast<int>(s.size()) - 1; p >= 0; --p) {
    out.insert(out.begin(), s[p]);
    // The look at the next character keeps a comma from following the sign: -123456 becomes
    // "-123,456", since the "1" has only "-" before it.
    if (counter == 1 && p >= 1 && s[p - 1] != '-') {
      out.insert(out.begin(), ',');
      counter = 3;
    } else {
      --counter;
    }
  }
  return out;
}

}  // namespace gb
