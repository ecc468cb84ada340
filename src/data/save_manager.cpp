/*
 * Maps each stored key to a typed read, with its default, and a write on the engine's Prefs
 * service. Values pass through unchecked and nothing is cached here; DataManager does the range
 * checks and keeps values in memory.
 */
#include "data/save_manager.h"

#include "platform/core/registry.h"
#include "platform/prefs/prefs.h"

namespace gb {

GB_COMPONENT(SaveManager, "SaveManager");

void SaveManager::WriteGold(int gold) {
  engine().service<Prefs>().setInt(kGold, gold);
}
int SaveManager::GetGold() {
  return engine().service<Prefs>().getInt(kGold, 0);
}
void SaveManager::WriteLevelId(int LevelId) {
  engine().service<Prefs>().setInt(kLevelId, LevelId);
}
int SaveManager::GetLevelId() {
  return engine().service<Prefs>().getInt(kLevelId, 1);
}
void SaveManager::WriteLastLevelId(int LevelId) {
  engine().service<Prefs>().setInt(kLastLevelId, LevelId);
}
int SaveManager::GetLastLevelId() {
  return engine().service<Prefs>().getInt(kLastLevelId, 1);
}
void SaveManager::WriteOpenMusic(float isOpen) {
  engine().service<Prefs>().setFloat(kOpenMusic, isOpen);
}
float SaveManager::GetOpenMusic() {
  return engine().service<Prefs>().getFloat(kOpenMusic, 0.0f);
}
void SaveManager::WriteOpenVibrate(float isOpen) {
  engine().service<Prefs>().setFloat(kOpenVibrate, isOpen);
}
float SaveManager::GetOpenVibrate() {
  return engine().service<Prefs>().getFloat(kOpenVibrate, 0.0f);
}

// Two separate writes could be cut between them, keeping the new level but losing its reward.
void SaveManager::WriteResult(int LevelId, int reward) {
  engine().service<Prefs>().setInts({{kLevelId, LevelId}, {kPendingGold, reward}});
}
int SaveManager::GetPendingGold() {
  return engine().service<Prefs>().getInt(kPendingGold, 0);
}
void SaveManager::WritePendingGold(int reward) {
  engine().service<Prefs>().setInt(kPendingGold, reward);
}
// Were the reward cleared separately, a game killed in between would be paid again by
// DataManager::onCreate. With 100 gold and 50 pending, this stores 150 and 0.
void SaveManager::WritePaidGold(int gold) {
  engine().service<Prefs>().setInts({{kGold, gold}, {kPendingGold, 0}});
}

}  // namespace gb
