// The racer's creation, per-frame update, skater states, crown and animation
// events. Steering, forces and contacts are in the charactor_*.cpp files.
#include "skater/charactor.h"

#include "data/res_manager.h"
#include "foundation/event_manager.h"
#include "foundation/extensions.h"
#include "platform/anim/animator.h"
#include "platform/anim/particle_system.h"
#include "platform/core/engine.h"
#include "platform/core/registry.h"
#include "platform/core/template.h"
#include "platform/physics/rigidbody.h"
#include "race/game.h"
#include "skater/particle_auto_destroyed.h"
#include "skater/skater_effects.h"

namespace gb {

namespace {

// Board height under the rider while riding, and after stepping off.
constexpr float kBoardRideLocalY = 0.068f;
constexpr float kBoardRestLocalY = 0.028f;
// Before the start the board hangs this far (world units) under the right toe.
constexpr float kBoardUnderToe = 0.08f;
// Shared by both tweens in JudgeGameOver, so rider and board come to rest together.
constexpr float kSettleSeconds = 0.5f;
constexpr float kLeaveSkateImpulse = 300.0f;

Animator* firstAnimator(SceneObject& root) {
  return root.getComponentInChildren<Animator>(true);
}

// A part of the racer's template that the racer cannot do without.
Ref<SceneObject> childObject(Transform& root, const std::string& name) {
  Transform* t = GetChildByName(root, name);
  if (!t)
    throw MissingObjectError("required object missing: \"" + name + "\" under " +
                             root.sceneObject().path());
  return Ref<SceneObject>(&t->sceneObject());
}

void setLocalY(Transform& t, float y) {
  Vec3 p = t.localPosition();
  t.setLocalPosition({p.x, y, p.z});
}

}  // namespace

SceneObject& skater_detail::SpawnEffect(Engine& engine, const std::string& path,
                                        Transform* parent) {
  // The asset name is the last part of the path: in "Effects/huangguan" the slash is at 7, so the
  // name starts at 8, "huangguan". Without a slash, npos + 1 wraps to 0 and the whole path is the
  // name.
  auto tmpl = ResManager::Require().LoadAsset<Template>(path, path.substr(path.rfind('/') + 1));
  if (!tmpl) throw MissingObjectError("no effect template \"" + path + "\"");
  SceneObject& fx = engine.scene().instantiate(*tmpl, parent);
  // Only a ParticleSystem on the effect's root is restarted; an effect without one there is
  // returned as instantiated.
  if (auto* ps = fx.getComponent<ParticleSystem>()) {
    ps->stop(true);
    ps->play();
  }
  return fx;
}

// ---------------------------------------------------------------------------
// Creation and the per-frame update
// ---------------------------------------------------------------------------
void Charactor::onCreate() {
  m_rigidbody = sceneObject().getComponent<Rigidbody>();
  // With the body's own gravity off, a downward pull has to come from forces that the code
  // applies.
  m_rigidbody->useGravity = false;

  Transform& root = transform();
  playerModel = childObject(root, "player");
  skateboardModel = childObject(root, "skateboardModel");
  player_animator = firstAnimator(*playerModel);
  skateboard_animator = firstAnimator(*skateboardModel);
  // The board's animator stays off until SetSkateStatus is called with 1.
  skateboard_animator->setEnabled(false);

  hill_points.clear();
  for (SceneObject* o : scene().findWithTag("hill_pos")) hill_points.emplace_back(o);

  // Gives SetUpOrDown a real height to compare with on the first moving update.
  prevPosition = root.position();
  // Placed on the ground counts as on the ground from the start.
  if (groundWithinProbe()) groundSteps_ = kGroundedSteps;

  R_foot = childObject(root, "Bip001 R Toe0");
  R_hand = childObject(root, "Bip001 R Hand");
  crown = childObject(root, "crown");
  crown->setActive(false);

  // Needs player_animator, found above, because SetStatus writes to it.
  SetStatus(CharactorStatus::IDLE);
}

void Charactor::onStart() {
  preVelocityMagnitude = speed();
  maxVelocityMagnitude = speed();
}

void Charactor::onUpdate() {
  Game& game = Game::Require();
  if (game.gameStatus == GameStatus::WAITIING) {
    // Standing at the start: on the ground, the board under the right foot.
    setLocalY(playerModel->transform(), player_on_land_l_pos_y);
    // Set in world space and on every waiting update, because the toe moves with the rider's
    // animation and the board has to follow it.
    skateboardModel->transform().setPosition(R_foot->transform().position() -
                                             Vec3(0, kBoardUnderToe, 0));
  }
  // Stands before the isCanMove test, so the player's camera and speed lines are still updated
  // while the racer may not move.
  if (!isAI) {
    AjustCameraFieldOfView();
    game.ShowOrHideSpeedLine(speed());
  }
  // JudgeGameOver clears isCanMove when the run ends. Without this return the height writes below
  // would overwrite its settling tweens on every update.
  if (!isCanMove) return;

  ShowOrHideCrown();
  setLocalY(playerModel->transform(), player_on_skate_l_pos_y);
  Transform& board = skateboardModel->transform();
  board.setLocalPosition({board.localPosition().x, kBoardRideLocalY, 0});

  SetUpOrDown();
  JudgeGameOver();

  float s = speed();
  // Records a peak only once the speed starts to drop. With speeds 8, 10, 9 and a maximum of 8,
  // nothing changes at 10; at 9 the previous 10 is at least 8 and becomes the maximum.
  if (s - preVelocityMagnitude < 0 && preVelocityMagnitude >= maxVelocityMagnitude)
    maxVelocityMagnitude = preVelocityMagnitude;
  preVelocityMagnitude = speed();

  if (!isAI) {
    EventManager* bus = EventManager::Instance();
    if (bus && !sceneObject().destroyed())
      bus->Emit(CTEventType::PLAYER_LVL_PROGRESS, {&transform()});
  }
}

void Charactor::onDestroy() {
  // The tweens move this racer's models, so they must not run on after it is destroyed.
  cleanAllSequence();
}

float Charactor::speed() const {
  Rigidbody* rb = m_rigidbody.get();
  return rb ? glm::length(rb->velocity()) : 0.0f;
}

// ---------------------------------------------------------------------------
// States
// ---------------------------------------------------------------------------
void Charactor::setAnimatorState(int value) {
  player_animator->setInteger(_steering, value);
}

// Ignores a repeated status, and refuses every change while isAddSpeed or isLandInAir is set.
// ADD_SPEED and LAND set those flags themselves, after the test, so their animations are not cut
// short by the UP and DOWN changes of each update. A caller that must get through has to clear the
// flag first, as OnAnimationEventListener does.
void Charactor::SetStatus(CharactorStatus status) {
  if (status == charactorStatus || isAddSpeed || isLandInAir) return;
  charactorStatus = status;
  switch (status) {
    case CharactorStatus::IDLE:
    case CharactorStatus::GO_UP:
    case CharactorStatus::DOWN:
    case CharactorStatus::UP:
    case CharactorStatus::LEAVE_SKATE:
    case CharactorStatus::FAST_DOWN:
      setAnimatorState(static_cast<int>(status));
      break;
    case CharactorStatus::LAND:
      isLandInAir = true;
      setAnimatorState(static_cast<int>(status));
      break;
    case CharactorStatus::ADD_SPEED:
      isAddSpeed = true;
      setAnimatorState(static_cast<int>(status));
      break;
    case CharactorStatus::FAIL:
    case CharactorStatus::VICTORY:
      // Keeps the closing animation from moving the rider away from where it stopped.
      player_animator->applyRootMotion = false;
      setAnimatorState(static_cast<int>(status));
      break;
    default:  // NONE: recorded only
      break;
  }
}

void Charactor::SetSkateStatus(int status) {
  // Any status other than 1 switches the animator off, so the board's animation stops there.
  skateboard_animator->setEnabled(status == 1);
  skateboard_animator->setInteger(_steering, status);
}

void Charactor::SetUpOrDown() {
  // After the finish the height no longer picks the status; JudgeGameOver and the animation events
  // take over.
  if (isLandInAir || isAddSpeed || isReachEnd) return;
  float y = transform().position().y;
  float p = prevPosition.y;
  // An equal height matches neither branch and keeps the last status. prevPosition is only read
  // here, not advanced.
  if (y > p) {
    SetStatus(CharactorStatus::UP);
  } else if (y < p) {
    // preIsPress makes FAST_DOWN a single request per press: the first falling update with isPress
    // set takes this branch, and later ones ask for DOWN while preIsPress stays set.
    if (!preIsPress && isPress) {
      preIsPress = true;
      SetStatus(CharactorStatus::FAST_DOWN);
    } else {
      SetStatus(CharactorStatus::DOWN);
    }
  }
}

void Charactor::JudgeGameOver() {
  Vec3 v = m_rigidbody->velocity();
  // Cleared on each moving update, after SetUpOrDown has run, so a landing cannot make SetStatus
  // refuse LEAVE_SKATE below.
  isLandInAir = false;
  // All three must hold: finish reached, forward speed under 0.1 (a backward one counts too) and
  // contact with a surface. A racer that is slow but still in the air goes on until it touches
  // down.
  if (!(isReachEnd && v.z < 0.1f && m_onSurface)) return;
  m_rigidbody->setVelocity({v.x, v.y, 0});
  isCanMove = false;
  // Kept in tweenList so that cleanAllSequence can stop them early.
  tweenList.push_back(
      Tweens::localMoveY(playerModel->transform(), player_on_land_l_pos_y, kSettleSeconds));
  tweenList.push_back(
      Tweens::localMoveY(skateboardModel->transform(), kBoardRestLocalY, kSettleSeconds));
  // Starts the last stage: the event leave_skate_finish later picks the result animation and parts
  // rider and board.
  SetStatus(CharactorStatus::LEAVE_SKATE);
}

// ---------------------------------------------------------------------------
// Crown of the race leader
// ---------------------------------------------------------------------------
void Charactor::ShowOrHideCrown() {
  Game& game = Game::Require();
  if (game.GetCurrRanking(id) != 1) {
    isCrown = false;
    crown->setActive(false);
    return;
  }
  // isCrown limits the effect to the moment the lead is taken. Losing first place clears it, so
  // regaining the lead plays the effect again.
  if (isCrown) return;
  isCrown = true;
  crown->setActive(true);
  if (isAI) return;
  Transform& c = crown->transform();
  SceneObject& fx = skater_detail::SpawnEffect(engine(), "Effects/huangguan", &c);
  fx.addComponent<ParticleAutoDestroyed>();
  fx.transform().setPosition(c.position());
  game.effects.emplace_back(&fx);
}

// ---------------------------------------------------------------------------
// Animation events
// ---------------------------------------------------------------------------
bool Charactor::onMessage(const std::string& name, const Value& arg) {
  // Clip events are relayed up the hierarchy by AnimationEventListener, so its
  // animationListenerMethodName has to match this name for them to arrive.
  if (name != kAnimationMessage) return false;
  OnAnimationEventListener(arg.as<std::string>());
  return true;
}

void Charactor::OnAnimationEventListener(const std::string& evtName) {
  if (evtName == "land_finish") {
    // Cleared first, because both SetUpOrDown and SetStatus return at once while it is set; the
    // same goes for isAddSpeed below.
    isLandInAir = false;
    SetUpOrDown();
  } else if (evtName == "addSpeed_finish") {
    isAddSpeed = false;
    SetUpOrDown();
  } else if (evtName == "leave_skate_finish") {
    // Only a ranking of exactly 1 wins; any other value gives FAIL.
    SetStatus(ranking == 1 ? CharactorStatus::VICTORY : CharactorStatus::FAIL);
    SetSkateStatus(0);
    // The rider stays where the run ended; the board rolls away on its own.
    playerModel->transform().setParent(nullptr, true);
    // The detached model is no longer under the racer, so the game keeps a reference to it.
    Game::Require().charactors.emplace_back(playerModel.get());
    m_rigidbody->addForce(kLeaveSkateImpulse * transform().forward(), ForceMode::Impulse);
  }
}

void Charactor::cleanAllSequence() {
  for (Tween& t : tweenList) t.kill();
  tweenList.clear();
}

void Charactor::CharactorName(const std::string& name) {
  // Stored before the event goes out, because the event carries the transform and not the name.
  charactorName = name;
  if (EventManager* bus = EventManager::Instance())
    bus->Emit(CTEventType::PLAYER_NAME, {&transform()});
}

// ---------------------------------------------------------------------------
// Rankings and the race camera
// ---------------------------------------------------------------------------
int32_t Charactor::GetRanking() const {
  // Counts the racers that have finished, this one included once its own isReachEnd is set: with
  // two already in, a call made after setting the flag gives 3, one made before it gives 2.
  int32_t n = 0;
  for (auto& p : Game::Require().players) {
    Charactor* c = p->getComponent<Charactor>();
    if (c->isReachEnd) ++n;
  }
  return n;
}

void Charactor::AjustCameraFieldOfView() {
  Game::Require().AjustRaceCamera(transform().position());
}

// ---------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------
GB_COMPONENT(Charactor, "Charactor", [](Fields<Charactor>& f) {
  // The quoted keys are the names under which content sets these fields, so renaming a member is
  // harmless to content but renaming a key is not.
  f.add("m_rayDistance", &Charactor::m_rayDistance);
  f.add("m_AddFwdForce", &Charactor::m_AddFwdForce);
  f.add("m_InitFwdForce", &Charactor::m_InitFwdForce);
  f.add("multAcceleration", &Charactor::multAcceleration);
  f.add("angleSpeed", &Charactor::angleSpeed);
  f.add("maxAngle", &Charactor::maxAngle);
  f.add("m_useRaycast", &Charactor::m_useRaycast);
  f.add("m_alignSpeed", &Charactor::m_alignSpeed);
  f.add("player_animator", &Charactor::player_animator);
  f.add("skateboard_animator", &Charactor::skateboard_animator);
  f.add("charactorStatus", &Charactor::charactorStatus);
  f.add("_steering", &Charactor::_steering);
  f.add("m_rigidbody", &Charactor::m_rigidbody);
  // Goes through pressField() where the other fields give a plain member pointer.
  f.add("isPress", Charactor::pressField());
  f.add("playerModel", &Charactor::playerModel);
  f.add("skateboardModel", &Charactor::skateboardModel);
  f.add("R_foot", &Charactor::R_foot);
  f.add("R_hand", &Charactor::R_hand);
  f.add("player_on_skate_l_pos_y", &Charactor::player_on_skate_l_pos_y);
  f.add("player_on_land_l_pos_y", &Charactor::player_on_land_l_pos_y);
  f.add("isReachEnd", &Charactor::isReachEnd);
  f.add("ranking", &Charactor::ranking);
  f.add("sameAddSpeedTimes", &Charactor::sameAddSpeedTimes);
  f.add("isAI", &Charactor::isAI);
  f.add("charactorName", &Charactor::charactorName);
  f.add("id", &Charactor::id);
  f.add("isCanMove", &Charactor::isCanMove);
  f.add("isInUnpressSpace", &Charactor::isInUnpressSpace);
  f.add("curr_mult_acceleration", &Charactor::curr_mult_acceleration);
  f.add("crown", &Charactor::crown);
});

}  // namespace gb
