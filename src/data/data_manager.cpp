#include "data/data_manager.h"

#include "data/save_manager.h"
#include "data/sound.h"
#include "data/vibrator.h"
#include "platform/core/errors.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"

namespace gb {

GB_COMPONENT(DataManager, "DataManager");

void DataManager::onCreate() {
  SceneSingleton::onCreate();
  RefreshSwitches();
  // The last run ended on a result screen before its reward was tapped.
  if (int pending = SaveManager::Require().GetPendingGold(); pending > 0) {
    PayGold(pending);
    logInfo("DataManager: paid the last race's reward of " + std::to_string(pending) + " gold");
  }
}

void DataManager::KeepResult(bool win, int reward) {
  int level = LevelId() + (win ? 1 : 0);
  levelId = level;
  SaveManager::Require().WriteResult(level, reward);
}

int DataManager::PendingGold() {
  return SaveManager::Require().GetPendingGold();
}

void DataManager::KeepReward(int reward) {
  SaveManager::Require().WritePendingGold(reward);
}

void DataManager::PayGold(int amount) {
  gold = Gold() + amount;
  SaveManager::Require().WritePaidGold(gold);
}

int DataManager::Gold() {
  if (gold == -1) gold = SaveManager::Require().GetGold();
  return gold;
}
void DataManager::Gold(int value) {
  gold = value;
  SaveManager::Require().WriteGold(gold);
}

int DataManager::LevelId() {
  if (levelId == -1) levelId = SaveManager::Require().GetLevelId();
  return levelId;
}
void DataManager::LevelId(int value) {
  levelId = value;
  SaveManager::Require().WriteLevelId(levelId);
}

int DataManager::LastLevelId() {
  if (lastLevelId == -1) lastLevelId = SaveManager::Require().GetLastLevelId();
  return lastLevelId;
}
void DataManager::LastLevelId(int value) {
  lastLevelId = value;
  SaveManager::Require().WriteLastLevelId(lastLevelId);
}

void DataManager::RefreshSwitches() {
  SaveManager& s = SaveManager::Require();
  openMusic = s.GetOpenMusic() == 0.0f;
  openVibrate = s.GetOpenVibrate() == 0.0f;
  Sound::ApplySwitch();  // heard from the first frame
}

void DataManager::SetVibrator(float Intensity) {
  if (!openVibrate) return;  // the player switched vibration off
  Vibrator::SetVibrator(Intensity);
}

}  // namespace gb
