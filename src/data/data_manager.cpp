#include "data/data_manager.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "data/save_manager.h"
#include "data/sound.h"
#include "data/vibrator.h"
#include "platform/core/errors.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"

namespace gb {

GB_COMPONENT(DataManager, "DataManager");

namespace {
constexpr int kIntMax = std::numeric_limits<int>::max();

// A stored value the game cannot use (edited, or written by an older build
// that let it wrap) is replaced by a sound one, and that is stored, so a bad
// store never locks the game on every later launch.
int checkedStored(const char* key, int stored, int lo, int hi, int sound,
                  void (SaveManager::*write)(int)) {
  if (stored >= lo && stored <= hi) return stored;
  logError("DataManager: stored \"" + std::string(key) + "\" is " + std::to_string(stored) +
           ", outside " + std::to_string(lo) + " to " + std::to_string(hi) + "; using " +
           std::to_string(sound));
  (SaveManager::Require().*write)(sound);
  return sound;
}

// `value + add` kept within [0, int max]; `saturated` says whether it had to be.
int addSaturated(int value, int add, bool& saturated) {
  int64_t sum = static_cast<int64_t>(value) + add;
  int64_t kept = std::clamp<int64_t>(sum, 0, kIntMax);
  saturated = kept != sum;
  return static_cast<int>(kept);
}
}  // namespace

void DataManager::onCreate() {
  SceneSingleton::onCreate();
  RefreshSwitches();
  // The last run ended on a result screen before its reward was tapped.
  SaveManager& save = SaveManager::Require();
  int pending = checkedStored(SaveManager::kPendingGold, save.GetPendingGold(), 0, kIntMax, 0,
                              &SaveManager::WritePendingGold);
  if (pending > 0) {
    PayGold(pending);
    logInfo("DataManager: paid the last race's reward of " + std::to_string(pending) + " gold");
  }
}

void DataManager::KeepResult(bool win, int reward) {
  bool saturated = false;
  int level = addSaturated(LevelId(), win ? 1 : 0, saturated);
  if (saturated && !levelSaturatedSaid_) {
    logWarning("DataManager: the level is at its largest (" + std::to_string(level) +
               "); a win keeps it there");
    levelSaturatedSaid_ = true;
  }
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
  bool saturated = false;
  gold = addSaturated(Gold(), amount, saturated);
  if (saturated && !goldSaturatedSaid_) {
    logWarning("DataManager: gold is at its largest (" + std::to_string(gold) +
               "); rewards beyond it are not kept");
    goldSaturatedSaid_ = true;
  }
  SaveManager::Require().WritePaidGold(gold);
}

int DataManager::Gold() {
  if (gold == -1)
    gold = checkedStored(SaveManager::kGold, SaveManager::Require().GetGold(), 0, kIntMax, 0,
                         &SaveManager::WriteGold);
  return gold;
}
void DataManager::Gold(int value) {
  gold = value;
  SaveManager::Require().WriteGold(gold);
}

int DataManager::LevelId() {
  if (levelId == -1)
    levelId = checkedStored(SaveManager::kLevelId, SaveManager::Require().GetLevelId(), 1, kIntMax,
                            1, &SaveManager::WriteLevelId);
  return levelId;
}
void DataManager::LevelId(int value) {
  levelId = value;
  SaveManager::Require().WriteLevelId(levelId);
}

int DataManager::LastLevelId() {
  // Only the random picks write it, and they are levels 1 to 8.
  if (lastLevelId == -1)
    lastLevelId = checkedStored(SaveManager::kLastLevelId, SaveManager::Require().GetLastLevelId(),
                                1, kLastFixedLevel, 1, &SaveManager::WriteLastLevelId);
  return lastLevelId;
}
void DataManager::LastLevelId(int value) {
  lastLevelId = value;
  SaveManager::Require().WriteLastLevelId(lastLevelId);
}

void DataManager::RefreshSwitches() {
  SaveManager& s = SaveManager::Require();
  // The stored sense is inverted: 0 means on.
  openMusic = s.GetOpenMusic() == 0.0f;
  openVibrate = s.GetOpenVibrate() == 0.0f;
  Sound::ApplySwitch();  // heard from the first frame
}

void DataManager::SetVibrator(float Intensity) {
  if (!openVibrate) return;  // the player switched vibration off
  Vibrator::SetVibrator(Intensity);
}

}  // namespace gb
