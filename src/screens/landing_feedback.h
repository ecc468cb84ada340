#pragma once
// Praise for a clean landing: "NICE" or "PERFECT" with a streak count.
//
// A landing is judged by the angle at which the racer meets the road (its
// velocity just before the touchdown against the contact normal) and by
// whether the road falls away ahead there: touching down along a downslope
// keeps the speed, which is what good riding looks like in this game.
//
// Feedback only: the component reads the player's velocity and listens for
// PLAYER_LAND; it changes nothing that the race uses.
#include <string>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/scene_object.h"
#include "platform/core/value.h"
#include "platform/tween/tween.h"

namespace gb {

enum class LandingGrade { Rough, Plain, Nice, Perfect };

struct LandingLimits {
  // Measured over whole races (the balance report's landing angles): a
  // rider who dives into every descent on time lands at 26-35 degrees, the
  // searched fastest ride at 20-28, and a late one at 30-42. The limits
  // praise the good half of a good player's landings and most of an
  // expert's (NICE or PERFECT on 18-80 % of their landings by level).
  float perfectDegrees = 27.0f;  // impact angle at or under: PERFECT
  float niceDegrees = 33.0f;     // at or under: NICE
  float roughDegrees = 42.0f;    // over: rough, the streak ends
  float minSlopeDegrees = 3.0f;  // the road must fall at least this much ahead
};

// The impact angle in degrees: how steeply the velocity points into the
// surface (0 skims along it, 90 drops straight in). The normal may point
// either way; a still racer gives 0.
float ImpactDegrees(const Vec3& normal, const Vec3& velocity);
// Rough above roughDegrees anywhere; Perfect or Nice on a downslope (ahead
// along the velocity) within their angles; Plain otherwise.
LandingGrade JudgeLanding(const Vec3& normal, const Vec3& velocity,
                          const LandingLimits& limits = {});
// "NICE", "PERFECT x3"; "" for the grades that show nothing.
std::string LandingText(LandingGrade grade, int streak);

// On a HUD object with a CanvasGroup and a child "LandingText" with a Text.
class LandingFeedback : public Component {
 public:
  LandingLimits limits;
  float showSeconds = 0.9f;  // fully shown, before the fade
  Color niceColor{1.0f, 0.84f, 0.23f, 1.0f};
  Color perfectColor{0.49f, 0.94f, 1.0f, 1.0f};

  void onCreate() override;
  void onFixedUpdate() override;
  void onDestroy() override;

  void OnPlayerLand(Values& args);
  // Judges one touchdown and shows its text; what OnPlayerLand does with
  // the velocity it saw last.
  void Land(const Vec3& normal, const Vec3& velocity);

  int streak() const { return streak_; }
  LandingGrade lastGrade() const { return lastGrade_; }
  // Touchdowns judged this race, by grade (for the balance report).
  int landings(LandingGrade grade) const { return counts_[static_cast<int>(grade)]; }
  // Each touchdown's impact angle in degrees, negative where the road did
  // not fall ahead (for choosing the limits from real rides).
  const std::vector<float>& impacts() const { return impacts_; }

 private:
  void show(LandingGrade grade);
  Ref<SceneObject> label_;
  Vec3 velocity_{0.0f};  // the player's, at the last fixed step: before its contacts
  int streak_ = 0;
  LandingGrade lastGrade_ = LandingGrade::Plain;
  int counts_[4] = {0, 0, 0, 0};
  std::vector<float> impacts_;
  Sequence anim_;
};

}  // namespace gb
