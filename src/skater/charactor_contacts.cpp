// Contacts and trigger zones: touchdowns with dust and a vibration, ground
// contact state, the end line, boost zones and no-press zones.
#include "data/data_manager.h"
#include "data/sound.h"
#include "foundation/event_manager.h"
#include "foundation/extensions.h"
#include "platform/core/engine.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigidbody.h"
#include "race/game.h"
#include "skater/charactor.h"
#include "skater/particle_auto_destroyed.h"
#include "skater/skater_effects.h"

namespace gb {

namespace {
constexpr float kBoostBelowSpeed = 3.0f;  // boost zones only kick slower racers
// A racer this slow in a boost zone is kicked on even while pressed: held
// down in a valley or on a climb it would otherwise come to rest for good.
constexpr float kRestingSpeed = 0.5f;
constexpr int kAiKeepPressChance = 16;  // in 100, per step inside a no-press zone

// Each step in a no-press zone: the player's press ends; an AI racer keeps
// its press only by chance.
void inNoPressZone(Charactor& c) {
  c.isInUnpressSpace = true;
  if (!c.isAI)
    c.IsPress(false);
  else if (c.IsPress() && c.engine().random().range(0, 100) >= kAiKeepPressChance)
    c.IsPress(false);
}
}  // namespace

uint32_t Charactor::groundMask() const {
  if (!groundMask_) groundMask_ = engine().service<PhysicsWorld>().mask({"ground"});
  return groundMask_;
}

bool Charactor::groundWithinProbe() const {
  return engine().service<PhysicsWorld>().raycast(transform().position(), Vec3(0, -1, 0),
                                                  kLandProbe, groundMask());
}

// Not the probe of this moment alone: by the time a contact is reported the
// solver has already put a landing racer onto the ground (continuous
// collision stops it at the surface, the contact follows a step later), so
// "ground within 0.05 below now" would take nearly every landing for a bump.
// A racer that had the ground that close below it through its last few steps
// was already on the ground; one that comes down from higher up lands.
bool Charactor::JudgeLand() const {
  return groundSteps_ >= kGroundedSteps;
}

void Charactor::onCollisionEnter(const Collision& c) {
  if (isLandInAir || !isCanMove) return;
  // Released just above the road, the racer drops onto it: no flight, so no
  // dust and no vibration.
  if (!settledSinceRelease_) {
    settledSinceRelease_ = true;
    return;
  }
  if (JudgeLand() || isAddSpeed) return;
  if (!isAI) DataManager::Require().SetVibrator(1);
  if (!isAI) {
    // As loud as the landing is hard: the speed into the ground just before.
    float into = std::max(0.0f, -glm::dot(preStepVelocity_, c.getContact(0).normal));
    Sound::Play(Sound::kLand, Sound::LandingVolume(into));
  }
  SetStatus(CharactorStatus::LAND);

  SceneObject& dust = skater_detail::SpawnEffect(engine(), "Effects/DustFly", nullptr);
  dust.addComponent<ParticleAutoDestroyed>();
  dust.transform().setPosition(c.getContact(0).point);
  Game::Require().effects.emplace_back(&dust);
  // Last, so that a listener can never cut the landing short.
  if (!isAI)
    if (EventManager* bus = EventManager::Existing())
      bus->Emit(CTEventType::PLAYER_LAND, {&transform(), c.getContact(0).normal});
}

void Charactor::onCollisionStay(const Collision& c) {
  m_surfaceCollisionInfo = c;
  m_onSurface = true;
  const ContactPoint& p = c.getContact(0);
  m_surfaceNormal = p.normal;
  m_collisionPoint = p.point;
}

void Charactor::onCollisionExit(const Collision&) {
  m_onSurface = false;
  m_surfaceCollisionInfo.reset();
}

void Charactor::onTriggerEnter(Collider& other) {
  SceneObject& zone = other.sceneObject();
  if (zone.compareTag("endLine")) {
    if (isReachEnd) return;
    isReachEnd = true;
    ranking = GetRanking();
    if (!isAI) Sound::Play(Sound::kFinish, 0.9f);
    if (ranking != 1) return;
    crown->setActive(true);
    SceneObject* finish = scene().find("finish");
    Transform* marks = finish ? GetChildByName(finish->transform(), "effects") : nullptr;
    if (marks) {
      SceneObject* buildings = scene().find("Buildings");
      Transform* parent = buildings ? &buildings->transform() : nullptr;
      for (int i = 0; i < marks->childCount(); ++i) {
        Transform* mark = marks->child(i);
        SceneObject& fountain =
            skater_detail::SpawnEffect(engine(), "Effects/Effect_ConfettisFountain_up", parent);
        fountain.transform().setPosition(mark->position());
      }
    }
    if (!isAI) Game::Require().PlaySceenEffect();
  } else if (zone.compareTag("unpress")) {
    inNoPressZone(*this);
    if (!isAI) {
      DataManager::Require().SetVibrator(1);
      Sound::Play(Sound::kNoPress, 0.6f);
      if (fingerHeld_ && !isReachEnd) BlockPress(true);
    }
  }
}

void Charactor::onTriggerStay(Collider& other) {
  SceneObject& zone = other.sceneObject();
  if (zone.compareTag("AddSpeed")) {
    float v = speed();
    if ((isPress && v >= kRestingSpeed) || v >= kBoostBelowSpeed || !m_onSurface || isLandInAir ||
        isAddSpeed)
      return;
    if (sameAddSpeedObj.get() != &zone) {
      sameAddSpeedObj = &zone;
      sameAddSpeedTimes = 1;
    } else {
      sameAddSpeedTimes += 1;
    }
    SetStatus(CharactorStatus::ADD_SPEED);
    m_rigidbody->addForce(m_AddFwdForce * transform().forward(), ForceMode::Impulse);
    if (!isAI) Sound::Play(Sound::kBoost, 0.8f);
  } else if (zone.compareTag("unpress")) {
    inNoPressZone(*this);
  }
}

void Charactor::onTriggerExit(Collider& other) {
  if (!other.sceneObject().compareTag("unpress")) return;
  isInUnpressSpace = false;
  if (isAI) return;
  BlockPress(false);
  // A finger held through the zone presses again where it ends.
  if (!fingerHeld_ || !heldPressResumes || isPress || isReachEnd) return;
  Game* game = Game::Existing();
  if (!game || game->gameStatus != GameStatus::GAMING) return;
  IsPress(true);
  Sound::Play(Sound::kPress, Sound::kPressVolume);
}

void Charactor::BlockPress(bool blocked) {
  if (blocked == pressBlocked_ || isAI) return;
  Game* game = Game::Existing();
  if (blocked && (!game || game->gameStatus != GameStatus::GAMING)) return;
  pressBlocked_ = blocked;
  if (EventManager* bus = EventManager::Existing())
    bus->Emit(CTEventType::PRESS_BLOCKED, {blocked});
}

}  // namespace gb
