#pragma once
// Typed access to the stored keys, one write and one read per key, over the
// engine's preference store (every write is stored at once).
#include "foundation/singleton.h"

namespace gb {

class SaveManager : public SceneSingleton<SaveManager> {
 public:
  static constexpr const char* kGold = "GOLD";
  static constexpr const char* kLevelId = "LEVELID";
  static constexpr const char* kLastLevelId = "LASTLEVELID";
  static constexpr const char* kOpenMusic = "OPEN_MUSIC";
  static constexpr const char* kOpenVibrate = "OPEN_VIBRATE";
  // The reward of a finished race until it is paid into "GOLD"; kept with the
  // race's result so that a game killed on the result screen loses nothing.
  static constexpr const char* kPendingGold = "PENDING_GOLD";

  void WriteGold(int gold);
  int GetGold();  // 0 when absent
  void WriteLevelId(int LevelId);
  int GetLevelId();  // 1 when absent
  void WriteLastLevelId(int LevelId);
  int GetLastLevelId();  // 1 when absent
  // Switch positions: 0 means on, anything else off.
  void WriteOpenMusic(float isOpen);
  float GetOpenMusic();  // 0 when absent
  void WriteOpenVibrate(float isOpen);
  float GetOpenVibrate();  // 0 when absent

  // The race's result in one write: the level after it and its reward.
  void WriteResult(int LevelId, int reward);
  int GetPendingGold();  // 0 when absent
  void WritePendingGold(int reward);
  // The gold after a payout, with the reward it paid cleared, in one write.
  void WritePaidGold(int gold);
  void onCreate() override { SceneSingleton::onCreate(); }
};

}  // namespace gb
