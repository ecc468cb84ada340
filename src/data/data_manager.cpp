#include "data/data_manager.h"

#include "data/save_manager.h"
#include "data/sound.h"
#include "data/vibrator.h"
#include "platform/core/errors.h"
#include "platform/core/registry.h"

namespace gb {

GB_COMPONENT(DataManager, "DataManager");

namespace {
SaveManager& save() {
  SaveManager* s = SaveManager::Instance();
  if (!s) throw MissingObjectError("SaveManager is gone (the application is quitting)");
  return *s;
}
}  // namespace

void DataManager::onCreate() {
  SceneSingleton::onCreate();
  RefreshSwitches();
}

int DataManager::Gold() {
  if (gold == -1) gold = save().GetGold();
  return gold;
}
void DataManager::Gold(int value) {
  gold = value;
  save().WriteGold(gold);
}

int DataManager::LevelId() {
  if (levelId == -1) levelId = save().GetLevelId();
  return levelId;
}
void DataManager::LevelId(int value) {
  levelId = value;
  save().WriteLevelId(levelId);
}

int DataManager::LastLevelId() {
  if (lastLevelId == -1) lastLevelId = save().GetLastLevelId();
  return lastLevelId;
}
void DataManager::LastLevelId(int value) {
  lastLevelId = value;
  save().WriteLastLevelId(lastLevelId);
}

void DataManager::RefreshSwitches() {
  SaveManager& s = save();
  openMusic = s.GetOpenMusic() == 0.0f;
  openVibrate = s.GetOpenVibrate() == 0.0f;
  Sound::ApplySwitch();  // heard from the first frame
}

void DataManager::SetVibrator(float Intensity) {
  if (!openVibrate) return;  // the player switched vibration off
  Vibrator::SetVibrator(Intensity);
}

}  // namespace gb
