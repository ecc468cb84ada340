#pragma once
// GamePause: stops the race while something else has the player's attention.
// Two reasons hold it: a window open over the race (the settings window) and
// the app going to the background (focus lost, minimised, paused by the
// phone). While held, scaled time stands still: no physics step, no timed
// delay, no race tween, and the AI makes no decisions. Coming back from the
// background does not resume at once: the game waits for a tap, and that tap
// only resumes (it neither starts the race nor presses).
#include <cstdint>

#include "foundation/singleton.h"

namespace gb {

struct Finger;

class GamePause : public SceneSingleton<GamePause> {
 public:
  enum class Reason : uint8_t { Window = 1, Background = 2 };

  // Holds and releases are counted per reason, so two open windows need two
  // releases.
  void Hold(Reason r);
  void Release(Reason r);
  bool IsPaused() const { return windows_ > 0 || background_ != Background::None; }
  // Back from the background, waiting for the resuming tap.
  bool IsWaitingForTap() const { return background_ == Background::WaitingForTap; }
  // True for fingers the race must not hear: any while paused, and the tap
  // that resumed the game.
  bool Swallows(const Finger& f) const;

  void onCreate() override;
  void onEnable() override;
  void onDisable() override;
  void onUpdate() override;
  void onDestroy() override;

 private:
  enum class Background : uint8_t { None, Away, WaitingForTap };
  void apply();
  void fingerDown(const Finger& f);

  int windows_ = 0;
  Background background_ = Background::None;
  bool applied_ = false;  // time scale is held at 0 by us
  float savedTimeScale_ = 1.0f;
  int downSub_ = 0;
  int resumeFinger_ = -1;
  double resumeDownTime_ = 0;
};

}  // namespace gb
