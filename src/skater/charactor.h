#pragma once
// The racer: one Charactor per rider on the course, player and AI alike.
//
// [SECTION] CharactorStatus  the skater state, also the rider animator's "state"
// [SECTION] Charactor        race flags, tuning, states, steering, gravity, contacts
//
// Where the work lives:
//   charactor.cpp           creation, per-frame update, states, crown, animation events
//   charactor_steering.cpp  ground alignment, hill markers, turning, nose-down in a fall
//   charactor_force.cpp     fixed step, start of the run, gravity from the press
//   charactor_contacts.cpp  touchdowns, ground contact, end line, boost and no-press zones
//
// The race controller, rankings, AI and HUD read and write the race flags
// directly: isCanMove, isReachEnd, ranking, id, isAI, charactorName,
// sameAddSpeedTimes, isInUnpressSpace. The press goes through IsPress().
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/scene_object.h"
#include "platform/physics/physics_world.h"
#include "platform/tween/tween.h"

namespace gb {

class Animator;
class Rigidbody;

// ---------------------------------------------------------------------------
// [SECTION] CharactorStatus
// ---------------------------------------------------------------------------
enum class CharactorStatus : int32_t {
  NONE = 0,
  IDLE = 1,
  GO_UP = 2,
  DOWN = 3,
  UP = 4,
  LAND = 5,
  LEAVE_SKATE = 6,
  ADD_SPEED = 7,
  FAIL = 8,
  VICTORY = 9,
  FAST_DOWN = 10,
};

// ---------------------------------------------------------------------------
// [SECTION] Charactor
// ---------------------------------------------------------------------------
class Charactor : public Component {
 public:
  // --- Tuning -----------------------------------------------------------
  float m_rayDistance = 3;        // downward ground ray of the alignment
  float m_AddFwdForce = 500;      // impulse of a boost zone, along the racer's forward
  float m_InitFwdForce = 100;     // impulse at the start of the run
  float multAcceleration = 3.5f;  // an AI racer's gravity multiplier while pressing
  float angleSpeed = 2;           // rate of the nose-down in a fall
  float maxAngle = 55;            // pitch limit of the nose-down, degrees
  bool m_useRaycast = true;       // align to the ground under a ray (else the contact normal)
  float m_alignSpeed = 15;        // rate of the ground alignment

  // --- Models and state -------------------------------------------------
  Ref<Animator> player_animator;
  Ref<Animator> skateboard_animator;
  CharactorStatus charactorStatus = CharactorStatus::NONE;
  std::string _steering = "state";  // integer parameter written on both animators
  Vec3 m_surfaceNormal{0.0f};
  Vec3 m_collisionPoint{0.0f};
  bool m_onSurface = false;
  std::optional<Collision> m_surfaceCollisionInfo;
  Ref<Rigidbody> m_rigidbody;

 private:
  // Written only by IsPress(bool): one place to break on or log a press.
  bool isPress = false;

 public:
  Vec3 prevPosition{0.0f};
  bool isRaycast = false;
  std::vector<Ref<SceneObject>> hill_points;
  Ref<SceneObject> check_point;
  bool isLock_z = false;
  Ref<SceneObject> playerModel;
  Ref<SceneObject> skateboardModel;
  std::vector<Tween> tweenList;
  Ref<SceneObject> R_foot;  // the rider's right toe bone
  Ref<SceneObject> R_hand;  // the rider's right hand bone
  float player_on_skate_l_pos_y = 0.025f;
  float player_on_land_l_pos_y = 0.02f;
  bool isLandInAir = false;  // lock: the landing clip is playing
  bool isAddSpeed = false;   // lock: the boost clip is playing
  bool isReachEnd = false;
  int32_t ranking = -1;
  Ref<SceneObject> sameAddSpeedObj;
  float sameAddSpeedTimes = 0;
  bool isAI = false;
  std::string charactorName;
  int32_t id = 0;
  bool preIsPress = false;  // this press has already given its FAST_DOWN
  bool isCanMove = false;
  float preVelocityMagnitude = 0;
  float maxVelocityMagnitude = 0;
  bool isInUnpressSpace = false;
  bool isFinishTurn = false;
  float curr_mult_acceleration = 1;
  Ref<SceneObject> crown;
  bool isCrown = false;

  // --- Properties -------------------------------------------------------
  const std::string& CharactorName() const { return charactorName; }
  // Also raises PLAYER_NAME with this racer's transform.
  void CharactorName(const std::string& name);
  bool IsPress() const { return isPress; }
  void IsPress(bool v) { isPress = v; }
  // The player's finger is down (set by its input). A finger held through
  // a no-press zone presses again where the zone ends when
  // `heldPressResumes` is on; otherwise it stays dead until lifted.
  void HoldFinger(bool held) { fingerHeld_ = held; }
  bool FingerHeld() const { return fingerHeld_; }
  bool heldPressResumes = true;
  // The player's press is refused by a no-press zone: PRESS_BLOCKED on
  // each change (only while the race runs; lifting always clears it).
  void BlockPress(bool blocked);
  bool PressBlocked() const { return pressBlocked_; }
  // The press flag's member, for the field registry alone (content and copies).
  static constexpr auto pressField() { return &Charactor::isPress; }
  float SameAddSpeedTimes() const { return sameAddSpeedTimes; }
  void SameAddSpeedTimes(float v) { sameAddSpeedTimes = v; }
  bool PreIsPress() const { return preIsPress; }
  void PreIsPress(bool v) { preIsPress = v; }
  int32_t Id() const { return id; }
  void Id(int32_t v) { id = v; }
  bool IsAI() const { return isAI; }
  void IsAI(bool v) { isAI = v; }
  bool IsReachEnd() const { return isReachEnd; }
  void IsReachEnd(bool v) { isReachEnd = v; }
  int32_t Ranking() const { return ranking; }
  void Ranking(int32_t v) { ranking = v; }
  bool IsCanMove() const { return isCanMove; }
  void IsCanMove(bool v) { isCanMove = v; }

  // --- States and animation (charactor.cpp) ------------------------------
  // Ignored while a landing or boost clip holds its lock, and for the
  // current state.
  void SetStatus(CharactorStatus status);
  void SetSkateStatus(int status);
  void SetUpOrDown();
  void JudgeGameOver();
  void ShowOrHideCrown();
  void OnAnimationEventListener(const std::string& evtName);
  void cleanAllSequence();
  Rigidbody* GetRigidbody() const { return m_rigidbody.get(); }
  // The race camera follows the player's height above the ground.
  void AjustCameraFieldOfView();
  // How many racers have crossed the end line, this one included.
  int32_t GetRanking() const;

  // --- Steering (charactor_steering.cpp) ---------------------------------
  void AlignToSurface();
  // The same with the ground ray already cast (nullptr: nothing within
  // m_rayDistance), so that one ray serves the probe and the alignment.
  void AlignToSurface(const RaycastHit* ground);
  bool IsJudge();
  void TurnDirection();
  void FixFwdDirection();
  static float ClampAngle(float angle, float min, float max);

  // --- Propulsion and gravity (charactor_force.cpp) ----------------------
  // Releases the racer: it runs from now on.
  void StartSlip();
  void AddInitSpeed();
  void ProcessForce();

  // --- Contacts (charactor_contacts.cpp) ---------------------------------
  // The racer was already on the ground: the ground lay within 0.05 below its
  // origin at each of its last kGroundedSteps fixed steps. A contact that
  // begins then is a bump (the next piece of road), not a touchdown.
  bool JudgeLand() const;
  static constexpr int kGroundedSteps = 3;

  // --- Engine hooks -----------------------------------------------------
  void onCreate() override;
  void onStart() override;
  void onUpdate() override;
  void onFixedUpdate() override;
  void onCollisionEnter(const Collision& c) override;
  void onCollisionStay(const Collision& c) override;
  void onCollisionExit(const Collision& c) override;
  void onTriggerEnter(Collider& other) override;
  void onTriggerStay(Collider& other) override;
  void onTriggerExit(Collider& other) override;
  bool onMessage(const std::string& name, const Value& arg) override;
  void onDestroy() override;

  // The name of the message the rider's animation events arrive as.
  static constexpr const char* kAnimationMessage = "OnAnimationEventListener";

 protected:
  // Speed: the length of the rigid body's velocity (0 without a body).
  float speed() const;
  void setAnimatorState(int value);

  // Ground within 0.05 below the origin now.
  bool groundWithinProbe() const;
  static constexpr float kLandProbe = 0.05f;
  // The "ground" layer's mask, looked up once.
  uint32_t groundMask() const;
  mutable uint32_t groundMask_ = 0;
  // Consecutive fixed steps that began with the ground that close below.
  int groundSteps_ = 0;
  bool fingerHeld_ = false;
  bool pressBlocked_ = false;
  // False from a release in the air until the first contact after it: that
  // contact is the racer settling onto the course, not a landing.
  bool settledSinceRelease_ = true;
  // The body's velocity before the latest physics step: how hard a landing
  // was (the contact comes after the solver has stopped the fall).
  Vec3 preStepVelocity_{0.0f};
};

}  // namespace gb
