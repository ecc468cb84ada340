#pragma once
// The player's progress for the running game: each value is read from the
// store on first use, answered from memory afterwards, and written through
// to the store on every change. Also the music and vibration switches.
// A stored value out of range is replaced at its first read by a sound one
// (one message, and the sound value is stored).
//
//   DataManager* dm = DataManager::Instance();
//   dm->Gold(dm->Gold() + 50);
#include "foundation/singleton.h"

namespace gb {

class DataManager : public SceneSingleton<DataManager> {
 public:
  // -1: not read from the store yet.
  int gold = -1;
  int levelId = -1;
  int lastLevelId = -1;
  // Process-wide; true exactly when the stored switch is 0. Refreshed on
  // creation and by the settings panel after each toggle.
  static inline bool openMusic = true;
  static inline bool openVibrate = true;
  int mult = -1;

  int Gold();
  void Gold(int value);
  int LevelId();
  void LevelId(int value);
  int LastLevelId();
  void LastLevelId(int value);
  // A finished race: raises `LevelId` on a win (held at the int limit, said
  // once) and keeps `reward` unpaid, both stored in one write.
  void KeepResult(bool win, int reward);
  // The kept reward: what the result tap pays (0 once paid).
  int PendingGold();
  // Replaces the kept reward without touching the level.
  void KeepReward(int reward);
  // Pays `amount` into `Gold` (held at the int limit, said once) and clears
  // the kept reward, in one write.
  void PayGold(int amount);
  int Mult() const { return mult; }
  void Mult(int value) { mult = value; }
  void reset() { mult = -1; }

  // Re-reads both switches from the store.
  void RefreshSwitches();
  // Vibrates the phone with `Intensity`; nothing while vibration is
  // switched off.
  void SetVibrator(float Intensity);

  void onCreate() override;

  // The levels played in order; later races pick one of them at random.
  static constexpr int kLastFixedLevel = 8;

 private:
  // Each said once a run.
  bool levelSaturatedSaid_ = false;
  bool goldSaturatedSaid_ = false;
};

}  // namespace gb
