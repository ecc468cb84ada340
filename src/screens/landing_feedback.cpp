/*
 * Grades each reported touchdown and praises the good ones on the HUD. The fixed step keeps
 * storing the first racer's velocity, and the PLAYER_LAND handler pairs that stored value with the
 * contact normal from the event. The pure functions turn the two into an impact angle and a grade.
 * Land then updates the counters and the streak before the label is animated, so the text already
 * includes the current landing.
 */
#include "screens/landing_feedback.h"

#include <algorithm>
#include <cmath>

#include "foundation/event_manager.h"
#include "foundation/extensions.h"
#include "platform/core/errors.h"
#include "platform/core/registry.h"
#include "platform/physics/rigidbody.h"
#include "platform/ui/canvas.h"
#include "platform/ui/text.h"
#include "race/game.h"
#include "skater/charactor.h"

namespace gb {

// The limits sit in a nested struct, so they are registered through accessors instead of member
// pointers.
GB_COMPONENT(LandingFeedback, "LandingFeedback", [](Fields<LandingFeedback>& f) {
  f.add<float>("perfectDegrees",
               [](LandingFeedback& c) -> float& { return c.limits.perfectDegrees; });
  f.add<float>("niceDegrees", [](LandingFeedback& c) -> float& { return c.limits.niceDegrees; });
  f.add<float>("roughDegrees", [](LandingFeedback& c) -> float& { return c.limits.roughDegrees; });
  f.add<float>("minSlopeDegrees",
               [](LandingFeedback& c) -> float& { return c.limits.minSlopeDegrees; });
  f.add("showSeconds", &LandingFeedback::showSeconds);
  f.add("niceColor", &LandingFeedback::niceColor);
  f.add("perfectColor", &LandingFeedback::perfectColor);
});

namespace {
constexpr float kDegrees = 57.2957795f;
// At or under this speed the direction of travel is not used: ImpactDegrees returns 0, and
// JudgeLanding must then refuse praise, because 0 would pass as Perfect.
constexpr float kStillSpeed = 0.5f;

Vec3 upNormal(const Vec3& normal) {
  float len = glm::length(normal);
  // Written as a negation so that a NaN length also ends here, along with the zero one, before the
  // division.
  if (!(len > 0.0f)) return Vec3(0, 1, 0);
  Vec3 n = normal / len;
  return n.y < 0.0f ? -n : n;
}
}  // namespace

float ImpactDegrees(const Vec3& normal, const Vec3& velocity) {
  float speed = glm::length(velocity);
  if (!(speed > kStillSpeed)) return 0.0f;
  // Velocity (0, -3, 4) on a flat road has speed 5, so this is 0.6 and the angle about 36.9
  // degrees: Plain under the default limits.
  float into = -glm::dot(velocity / speed, upNormal(normal));
  // Rounding can push the dot product of two unit vectors just past 1, where asin would return
  // NaN.
  return std::asin(std::clamp(into, -1.0f, 1.0f)) * kDegrees;
}

namespace {
// The road falls ahead when its normal leans the way the racer travels.
bool fallsAhead(const Vec3& normal, const Vec3& velocity, const LandingLimits& limits) {
  Vec3 n = upNormal(normal);
  float ahead = velocity.z >= 0.0f ? n.z : -n.z;
  return ahead >= std::sin(limits.minSlopeDegrees / kDegrees);
}
}  // namespace

LandingGrade JudgeLanding(const Vec3& normal, const Vec3& velocity, const LandingLimits& limits) {
  float impact = ImpactDegrees(normal, velocity);
  // Tested before the slope, so a steep impact is Rough on a descent too.
  if (impact > limits.roughDegrees) return LandingGrade::Rough;
  bool downslope = fallsAhead(normal, velocity, limits);
  if (!downslope || glm::length(velocity) <= kStillSpeed) return LandingGrade::Plain;
  if (impact <= limits.perfectDegrees) return LandingGrade::Perfect;
  if (impact <= limits.niceDegrees) return LandingGrade::Nice;
  return LandingGrade::Plain;
}

std::string LandingText(LandingGrade grade, int streak) {
  std::string word;
  if (grade == LandingGrade::Nice) word = "NICE";
  if (grade == LandingGrade::Perfect) word = "PERFECT";
  if (word.empty()) return word;
  return streak >= 2 ? word + " x" + std::to_string(streak) : word;
}

void LandingFeedback::onCreate() {
  if (Transform* t = GetChildByName(transform(), "LandingText")) label_ = &t->sceneObject();
  if (CanvasGroup* g = sceneObject().getComponent<CanvasGroup>()) g->setAlpha(0.0f);
  if (EventManager* bus = EventManager::Instance())
    bus->On(CTEventType::PLAYER_LAND, CallBack(this, &LandingFeedback::OnPlayerLand));
}

void LandingFeedback::onDestroy() {
  anim_.kill();
  if (EventManager* bus = EventManager::Existing())
    bus->Off(CTEventType::PLAYER_LAND, CallBack(this, &LandingFeedback::OnPlayerLand));
}

void LandingFeedback::onFixedUpdate() {
  // Read before this step's physics: by the time the contact is reported
  // the solver has already turned the velocity along the road.
  Game* g = Game::Existing();
  Charactor* me = g && !g->players.empty() ? RacerCharactor(g->players[0]) : nullptr;
  Rigidbody* body = me ? me->GetRigidbody() : nullptr;
  velocity_ = body ? body->velocity() : Vec3(0.0f);
}

void LandingFeedback::OnPlayerLand(Values& args) {
  // A missing second argument counts as flat ground.
  Vec3 normal = args.size() > 1 ? args[1].as<Vec3>() : Vec3(0, 1, 0);
  Land(normal, velocity_);
}

void LandingFeedback::Land(const Vec3& normal, const Vec3& velocity) {
  LandingGrade grade = JudgeLanding(normal, velocity, limits);
  lastGrade_ = grade;
  // The grade's value is the index, so counts_ needs one element per enumerator.
  ++counts_[static_cast<int>(grade)];
  float impact = ImpactDegrees(normal, velocity);
  impacts_.push_back(fallsAhead(normal, velocity, limits) ? impact : -impact);
  if (grade == LandingGrade::Rough) streak_ = 0;
  // Plain leaves the streak alone: Nice, Plain, Nice ends in "NICE x2".
  if (grade != LandingGrade::Nice && grade != LandingGrade::Perfect) return;
  ++streak_;
  show(grade);
}

void LandingFeedback::show(LandingGrade grade) {
  Text* text = label_ ? label_->getComponent<Text>() : nullptr;
  CanvasGroup* group = sceneObject().getComponent<CanvasGroup>();
  if (!text || !group) return;
  text->setText(LandingText(grade, streak_));
  text->color = grade == LandingGrade::Perfect ? perfectColor : niceColor;
  // The previous sequence must stop first, or its fade would go on lowering the alpha set below.
  anim_.kill();
  group->setAlpha(1.0f);
  Transform& t = label_->transform();
  t.setLocalScale(Vec3(0.5f));
  anim_ = Tweens::sequence(engine());
  anim_.append(Tweens::scaleTo(t, 1.0f, 0.25f).setEase(Ease::OutBack))
      .appendInterval(showSeconds)
      .append(Tweens::fadeTo(*group, 0.0f, 0.3f));
}

}  // namespace gb
