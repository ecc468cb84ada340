/*
 * Combines a count of open windows and a background state into one paused condition. Hold, Release
 * and onDestroy change these and then call apply(), which touches the time scale only when that
 * condition flips. onUpdate polls the engine for the background, and the next finger down ends the
 * wait for a tap.
 */
#include "foundation/game_pause.h"

#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "platform/input/fingers.h"

namespace gb {

GB_COMPONENT(GamePause, "GamePause");

void GamePause::onCreate() {
  SceneSingleton::onCreate();
}

void GamePause::onEnable() {
  // Every finger, even one on a button: the resuming tap may land anywhere.
  downSub_ = FingerService::of(engine()).onFingerDown([this](const Finger& f) { fingerDown(f); },
                                                      this, FingerFilter::Every);
}

void GamePause::onDisable() {
  if (auto* f = engine().findService<FingerService>()) f->unsubscribe(downSub_);
  downSub_ = 0;
}

void GamePause::onDestroy() {
  // Never leave the engine frozen behind us.
  windows_ = 0;
  background_ = Background::None;
  apply();
  SceneSingleton::onDestroy();
}

void GamePause::Hold(Reason r) {
  if (r == Reason::Window) ++windows_;
  if (r == Reason::Background) background_ = Background::Away;
  apply();
}

void GamePause::Release(Reason r) {
  // Stops at 0: a negative count would let a later window Hold leave the race running.
  if (r == Reason::Window && windows_ > 0) --windows_;
  if (r == Reason::Background) background_ = Background::None;
  apply();
}

bool GamePause::Swallows(const Finger& f) const {
  if (IsPaused()) return true;
  return f.index == resumeFinger_ && f.downTime == resumeDownTime_;
}

void GamePause::onUpdate() {
  bool away = engine().appPaused();
  if (away && background_ != Background::Away) {
    logInfo("game paused: the app went to the background");
    Hold(Reason::Background);
  } else if (!away && background_ == Background::Away) {
    // No apply() needed, since waiting for the tap still counts as paused.
    background_ = Background::WaitingForTap;
  }
}

void GamePause::fingerDown(const Finger& f) {
  if (background_ != Background::WaitingForTap) return;
  resumeFinger_ = f.index;
  resumeDownTime_ = f.downTime;
  Release(Reason::Background);
}

void GamePause::apply() {
  Time& t = engine().time();
  if (IsPaused() && !applied_) {
    // Saved only on the first hold. With scale 1, a window Hold saves 1 and a background Hold on
    // top saves nothing; saving again would store 0 and time would stay stopped after both
    // releases.
    savedTimeScale_ = t.timeScale;
    t.timeScale = 0.0f;
    applied_ = true;
  } else if (!IsPaused() && applied_) {
    t.timeScale = savedTimeScale_;
    applied_ = false;
  }
}

}  // namespace gb
