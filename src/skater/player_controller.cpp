#include "skater/player_controller.h"

#include "data/sound.h"
#include "foundation/event_manager.h"
#include "foundation/game_launch.h"
#include "foundation/game_pause.h"
#include "platform/core/registry.h"
#include "platform/input/fingers.h"
#include "race/game.h"
#include "skater/player_charactor.h"

namespace gb {

void PlayerController::onEnable() {
  FingerService& fingers = FingerService::of(engine());
  upSub_ = fingers.onFingerUp([this](const Finger& f) { FingerUp(f); }, this);
  downSub_ = fingers.onFingerDown([this](const Finger& f) { FingerDown(f); }, this);
  updateSub_ = fingers.onFingerUpdate([this](const Finger& f) { FingerUpdate(f); }, this);
}

void PlayerController::onDisable() {
  FingerService& fingers = FingerService::of(engine());
  fingers.unsubscribe(upSub_);
  fingers.unsubscribe(downSub_);
  fingers.unsubscribe(updateSub_);
  upSub_ = downSub_ = updateSub_ = 0;
}

void PlayerController::onStart() {
  charactor = sceneObject().getComponent<PlayerCharactor>();
}

void PlayerController::FingerDown(const Finger& finger) {
  if (!charactor) return;
  // A paused race hears no finger, nor the tap that resumes it.
  if (GamePause* pause = GamePause::Existing(); pause && pause->Swallows(finger)) return;
  GameStatus status = Game::Require().gameStatus;
  if (status == GameStatus::READY_SETTLE) return;
  // The HUD answers by moving the race to GAMING, which releases the racer
  // before this press lands on it.
  if (status == GameStatus::WAITIING) EventManager::Require().Emit(CTEventType::START_GAME);
  screen_pos = Vec3(finger.screenPosition, 0.0f);
  charactor->HoldFinger(true);
  // Inside a no-press zone a touch does nothing: no press and no press
  // sound, but its own event, so that the player hears and sees why.
  if (charactor->isInUnpressSpace && status == GameStatus::GAMING) {
    charactor->BlockPress(true);
  } else {
    if (status == GameStatus::GAMING) Sound::Play(Sound::kPress, Sound::kPressVolume);
    charactor->IsPress(true);
  }
  if (GameLaunch::Require().isHintPress)
    EventManager::Require().Emit(CTEventType::PRESS_OR_RELEASE_SCREEN, {true, screen_pos});
}

void PlayerController::FingerUpdate(const Finger& finger) {
  if (!charactor) return;
  if (GamePause* pause = GamePause::Existing(); pause && pause->Swallows(finger)) return;
  screen_pos = Vec3(finger.screenPosition, 0.0f);
  if (GameLaunch::Require().isHintPress)
    EventManager::Require().Emit(CTEventType::PRESS_SCREEN_MOVE, {screen_pos});
}

void PlayerController::FingerUp(const Finger&) {
  if (!charactor) return;
  if (charactor->IsPress() && Game::Require().gameStatus == GameStatus::GAMING)
    Sound::Play(Sound::kRelease, Sound::kReleaseVolume);
  charactor->IsPress(false);
  charactor->HoldFinger(false);
  charactor->BlockPress(false);
  charactor->preIsPress = false;
  // The last position seen while down, not where the finger lifted.
  if (GameLaunch::Require().isHintPress)
    EventManager::Require().Emit(CTEventType::PRESS_OR_RELEASE_SCREEN, {false, screen_pos});
}

GB_COMPONENT(PlayerController, "PlayerController", [](Fields<PlayerController>& f) {
  f.add("charactor", &PlayerController::charactor);
  f.add("screen_pos", &PlayerController::screen_pos);
});

}  // namespace gb
