// Stored progress and switches: defaults, lazy reads, write-through and the
// switch refresh, over a real store in a temp folder.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "data/data_fixture.h"
#include "data/data_manager.h"
#include "data/save_manager.h"
#include "data/vibrator.h"
#include "platform/android/android_bridge.h"
#include "platform/prefs/prefs.h"

namespace {

using gb::DataManager;
using gb::SaveManager;

// One run of the game: an engine with both managers on a launch-like object.
struct GameRun {
  // The save manager goes on before the data manager, the same order the launch component uses.
  explicit GameRun(const gbtest::TempDir& dir) : engine(gbtest::engineOptions(dir)) {
    gb::SceneObject& o = engine.scene().createObject("Launch");
    save = o.addComponent<SaveManager>();
    data = o.addComponent<DataManager>();
  }
  gb::Engine engine;
  // Both pointers are borrowed from components on the scene object, so they are good only while
  // this run's engine lives.
  SaveManager* save;
  DataManager* data;
};

TEST(Progress, FreshInstall) {
  gbtest::TempDir dir;
  // The switches are static and keep their values from earlier tests. Turning them off first
  // proves that building the run is what turns them on.
  DataManager::openMusic = DataManager::openVibrate = false;
  GameRun run(dir);
  EXPECT_EQ(run.data->Gold(), 0);
  EXPECT_EQ(run.data->LevelId(), 1);
  EXPECT_EQ(run.data->LastLevelId(), 1);
  EXPECT_TRUE(DataManager::openMusic);
  EXPECT_TRUE(DataManager::openVibrate);
  // -1 stands for a multiplier that has not been set.
  EXPECT_EQ(run.data->Mult(), -1);
}

TEST(Progress, WritesAreStoredAtOnceAndReadByTheNextRun) {
  gbtest::TempDir dir;
  {
    GameRun run(dir);
    run.data->Gold(250);
    // On a fresh folder the level reads as 1, so this stores 2.
    run.data->LevelId(run.data->LevelId() + 1);
    run.data->LastLevelId(6);
    // Stored now, not at exit: a second reader of the file sees it.
    gb::PrefsStore file(gb::Prefs::fileIn(dir.path()));
    // The first run is still open at this point, so the values can only come from what was already
    // written to the file.
    EXPECT_EQ(file.getInt("GOLD"), 250);
    EXPECT_EQ(file.getInt("LEVELID"), 2);
    EXPECT_EQ(file.getInt("LASTLEVELID"), 6);
  }
  // The first engine is gone by now. This run has nothing in memory and must take its values from
  // the same folder.
  GameRun next(dir);
  EXPECT_EQ(next.data->Gold(), 250);
  EXPECT_EQ(next.data->LevelId(), 2);
  EXPECT_EQ(next.data->LastLevelId(), 6);
}

TEST(Progress, LazyReads) {
  struct Case {
    const char* what;
    std::function<int(GameRun&)> read;
    // Writes through the save manager and so bypasses the data manager. The second read then tells
    // a kept value from one fetched again.
    std::function<void(GameRun&, int)> storeDirectly;
    int stored, firstRead, laterStored, secondRead;
  };
  auto gold = [](GameRun& r) { return r.data->Gold(); };
  auto level = [](GameRun& r) { return r.data->LevelId(); };
  auto last = [](GameRun& r) { return r.data->LastLevelId(); };
  auto writeGold = [](GameRun& r, int v) { r.save->WriteGold(v); };
  auto writeLevel = [](GameRun& r, int v) { r.save->WriteLevelId(v); };
  auto writeLast = [](GameRun& r, int v) { r.save->WriteLastLevelId(v); };
  const Case cases[] = {
      {"level read once per run", level, writeLevel, 3, 3, 5, 3},
      {"last level read once per run", last, writeLast, 2, 2, 8, 2},
      {"gold read once per run", gold, writeGold, 40, 40, 90, 40},
      // -1 means "not read yet", so a stored -1 is read again on every use.
      {"stored gold of -1", gold, writeGold, -1, -1, 90, 90},
      {"stored level of -1", level, writeLevel, -1, -1, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gbtest::TempDir dir;
    // A new run for each case, since a value kept from the previous case would hide what was
    // stored.
    GameRun run(dir);
    c.storeDirectly(run, c.stored);
    EXPECT_EQ(c.read(run), c.firstRead);
    // For the first case: 3 is stored and read, 5 is stored, and the read still gives 3. With -1
    // stored first, the read gives -1, counts as unread, and the next one fetches 90.
    c.storeDirectly(run, c.laterStored);
    EXPECT_EQ(c.read(run), c.secondRead);
  }
}

TEST(Progress, SwitchesAreOnOnlyAtExactlyZero) {
  struct Case {
    const char* what;
    float stored;  // NaN: absent
    bool on;
  };
  // NaN is unequal even to itself, so the loop has to test for it with isnan.
  const float absent = std::numeric_limits<float>::quiet_NaN();
  // -0 equals 0 in a float comparison and counts as on, while 1e-30 is small but not zero and
  // counts as off. A comparison with a tolerance would break the last case.
  const Case cases[] = {
      {"absent", absent, true}, {"0", 0.0f, true},    {"-0", -0.0f, true},
      {"1", 1.0f, false},       {"0.5", 0.5f, false}, {"tiny", 1e-30f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gbtest::TempDir dir;
    if (!std::isnan(c.stored)) {
      // The values go in before the run is built, because the run reads its switches while
      // starting.
      gb::PrefsStore store(gb::Prefs::fileIn(dir.path()));
      store.setFloat("OPEN_MUSIC", c.stored);
      store.setFloat("OPEN_VIBRATE", c.stored);
    }
    GameRun run(dir);
    EXPECT_EQ(DataManager::openMusic, c.on);
    EXPECT_EQ(DataManager::openVibrate, c.on);
    // A toggle stores the other position; the refresh follows it.
    run.save->WriteOpenVibrate(c.on ? 1.0f : 0.0f);
    // The static flag is a copy of the stored value. Starting from on, 1 is stored and the refresh
    // gives off; starting from off, 0 is stored and it gives on.
    run.data->RefreshSwitches();
    EXPECT_EQ(DataManager::openVibrate, !c.on);
    EXPECT_EQ(run.save->GetOpenVibrate(), c.on ? 1.0f : 0.0f);
  }
}

TEST(Progress, MultAndReset) {
  gbtest::TempDir dir;
  GameRun run(dir);
  run.data->Mult(3);
  EXPECT_EQ(run.data->Mult(), 3);
  run.data->reset();
  EXPECT_EQ(run.data->Mult(), -1);
}

TEST(Haptics, OneRequestGoesAcrossTheBridge) {
  gbtest::TempDir dir;
  GameRun run(dir);
  // Recording starts before the first request, so the counts below begin at zero.
  gb::RecordingBridge& bridge = run.engine.service<gb::Android>().record();
  run.data->SetVibrator(1);
  ASSERT_EQ(bridge.calls().size(), 1u);
  const auto& call = bridge.calls()[0];
  EXPECT_EQ(bridge.created(), std::vector<std::string>{"com.qeb.vibrate.VibratorTool"});
  EXPECT_EQ(call.className, "com.qeb.vibrate.VibratorTool");
  EXPECT_EQ(call.method, "setVibrator");
  EXPECT_EQ(call.argClassName, gb::AndroidBridge::kPlayerClass);
  EXPECT_EQ(call.argField, "currentActivity");
  EXPECT_EQ(call.amount, 10);
  // 0.25 times 10 is 2.5, and the fraction is dropped to give 2.
  run.data->SetVibrator(0.25f);
  ASSERT_EQ(bridge.calls().size(), 2u);
  EXPECT_EQ(bridge.calls()[1].amount, 2);
  EXPECT_EQ(bridge.created().size(), 2u);  // a fresh plugin object per request
}

TEST(Haptics, SwitchedOffVibrationSendsNothing) {
  gbtest::TempDir dir;
  GameRun run(dir);
  gb::RecordingBridge& bridge = run.engine.service<gb::Android>().record();
  // A stored 1 means off, the reverse of what the name of the call suggests.
  run.save->WriteOpenVibrate(1);
  run.data->RefreshSwitches();
  run.data->SetVibrator(1);
  EXPECT_TRUE(bridge.calls().empty());
  // The switch is checked before the plugin object is made, so not even an unused one appears.
  EXPECT_TRUE(bridge.created().empty());
}

// The intensity is multiplied by ten and cut to an integer. Converting NaN or an out-of-range
// float directly is undefined in C++, so the last three rows fix the results: zero for NaN, and
// the nearest limit for huge values of either sign.
TEST(Haptics, Amount) {
  struct Case {
    float intensity;
    int64_t amount;
  };
  const Case cases[] = {
      {1.0f, 10},
      {0.25f, 2},  // truncated toward zero
      {0.7f, 7},   // float arithmetic: 0.7f * 10 is 7
      {0.0f, 0},
      {-0.25f, -2},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {1e30f, std::numeric_limits<int64_t>::max()},
      {-1e30f, std::numeric_limits<int64_t>::min()},
  };
  for (const Case& c : cases) EXPECT_EQ(gb::Vibrator::Amount(c.intensity), c.amount) << c.intensity;
}

}  // namespace
