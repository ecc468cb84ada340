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
  // The engine is declared before the two pointers and owns the object they live on, so both are
  // valid only while this run exists. A test makes a second GameRun over the same TempDir to play
  // the next launch.
  explicit GameRun(const gbtest::TempDir& dir) : engine(gbtest::engineOptions(dir)) {
    gb::SceneObject& o = engine.scene().createObject("Launch");
    save = o.addComponent<SaveManager>();
    data = o.addComponent<DataManager>();
  }
  gb::Engine engine;
  SaveManager* save;
  DataManager* data;
};

TEST(Progress, FreshInstall) {
  gbtest::TempDir dir;
  // The switches are static and outlast an engine. Setting them to false first proves that the
  // launch itself turned them on, not an earlier test.
  DataManager::openMusic = DataManager::openVibrate = false;
  GameRun run(dir);
  EXPECT_EQ(run.data->Gold(), 0);
  EXPECT_EQ(run.data->LevelId(), 1);
  EXPECT_EQ(run.data->LastLevelId(), 1);
  EXPECT_TRUE(DataManager::openMusic);
  EXPECT_TRUE(DataManager::openVibrate);
  // -1 is the starting value of Mult, and reset() goes back to it.
  EXPECT_EQ(run.data->Mult(), -1);
}

TEST(Progress, WritesAreStoredAtOnceAndReadByTheNextRun) {
  gbtest::TempDir dir;
  {
    // The inner scope ends this run before the next one opens the same folder, so the second run
    // can learn the values only from the file.
    GameRun run(dir);
    run.data->Gold(250);
    // Nothing is stored yet, so the getter gives the default 1 and 2 is written. The last level
    // gets the unrelated value 6, which would show up a mix-up of the two keys.
    run.data->LevelId(run.data->LevelId() + 1);
    run.data->LastLevelId(6);
    // Stored now, not at exit: a second reader of the file sees it.
    gb::PrefsStore file(gb::Prefs::fileIn(dir.path()));
    EXPECT_EQ(file.getInt("GOLD"), 250);
    EXPECT_EQ(file.getInt("LEVELID"), 2);
    EXPECT_EQ(file.getInt("LASTLEVELID"), 6);
  }
  GameRun next(dir);
  EXPECT_EQ(next.data->Gold(), 250);
  EXPECT_EQ(next.data->LevelId(), 2);
  EXPECT_EQ(next.data->LastLevelId(), 6);
}

// Values are written through SaveManager, behind the back of DataManager. The first read must pick
// up the stored value and the second must still give the held one: with level 3 stored, the read
// gives 3, and after 5 is stored it still gives 3.
TEST(Progress, LazyReads) {
  struct Case {
    const char* what;
    std::function<int(GameRun&)> read;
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
      // A stored -1 ("not read yet") is out of range: replaced by the
      // default at the first read, which then holds for the run.
      {"stored gold of -1", gold, writeGold, -1, 0, 90, 0},
      {"stored level of -1", level, writeLevel, -1, 1, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gbtest::TempDir dir;
    GameRun run(dir);
    // This write comes after the launch, so a first read that returns it proves that DataManager
    // had not fetched the value while starting.
    c.storeDirectly(run, c.stored);
    EXPECT_EQ(c.read(run), c.firstRead);
    c.storeDirectly(run, c.laterStored);
    EXPECT_EQ(c.read(run), c.secondRead);
  }
}

constexpr int kMax = std::numeric_limits<int>::max();
constexpr int kMin = std::numeric_limits<int>::min();

// A stored value the game cannot use gets one message and a sound value, and
// the sound value is stored: the next launch reads it without a message.
TEST(Progress, StoredValuesOutOfRangeAreReplacedOnceAndTheReplacementStored) {
  struct Case {
    const char* key;
    int stored;
    int read;  // what the run reads
    bool said;
  };
  // The bounds differ by key. LEVELID needs at least 1 and has no upper bound, GOLD needs at least
  // 0, and LASTLEVELID must lie in 1 to 8, so 9 passes for the level but turns into 1 for the last
  // level.
  const Case cases[] = {
      {"LEVELID", 0, 1, true},        {"LEVELID", -5, 1, true},     {"LEVELID", kMin, 1, true},
      {"LEVELID", 9, 9, false},  // random levels
      {"LEVELID", kMax, kMax, false}, {"GOLD", -1, 0, true},        {"GOLD", -2147483549, 0, true},
      {"GOLD", kMax, kMax, false},    {"LASTLEVELID", 0, 1, true},  {"LASTLEVELID", 9, 1, true},
      {"LASTLEVELID", -3, 1, true},   {"LASTLEVELID", 8, 8, false}, {"PENDING_GOLD", -20, 0, true},
      {"PENDING_GOLD", 50, 0, false},  // paid at launch
  };
  // A key that matches none of the three comparisons falls through to the pending gold, which is
  // read from SaveManager because it has no getter in use here on DataManager.
  auto read = [](GameRun& r, const std::string& key) {
    if (key == "LEVELID") return r.data->LevelId();
    if (key == "GOLD") return r.data->Gold();
    if (key == "LASTLEVELID") return r.data->LastLevelId();
    return r.save->GetPendingGold();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << " " << c.stored);
    gbtest::TempDir dir;
    // The temporary store is gone at the end of this statement, so the value is in the file before
    // the engine opens it.
    gb::PrefsStore(gb::Prefs::fileIn(dir.path())).setInt(c.key, c.stored);
    // Launch 0 meets the bad value and may report it. Launch 1 meets the replacement and must stay
    // silent, which fails if the replacement was only kept in memory.
    for (int launch = 0; launch < 2; ++launch) {
      gb::LogCapture log;
      GameRun run(dir);
      EXPECT_EQ(read(run, c.key), c.read);
      // The repeated read guards against a second message within the same run.
      EXPECT_EQ(read(run, c.key), c.read);
      // The quotes around the key matter: LEVELID is also the tail of LASTLEVELID, so a bare
      // search would count messages about the other key.
      EXPECT_EQ(log.count(gb::LogLevel::Error, std::string("\"") + c.key + "\""),
                c.said && launch == 0 ? 1 : 0)
          << "launch " << launch;
      // -99 is not an expected value in the table, so a missing key fails here too. The run is
      // still alive, so the replacement has to be in the file already.
      EXPECT_EQ(gb::PrefsStore(gb::Prefs::fileIn(dir.path())).getInt(c.key, -99), c.read);
    }
    // Gold is never negative, whatever the pending reward was.
    GameRun run(dir);
    EXPECT_GE(run.data->Gold(), 0);
  }
}

// Arithmetic on stored values holds at the int limit and says so once a run.
TEST(Progress, LevelAndGoldHoldAtTheIntLimit) {
  struct Case {
    const char* what;
    int level, gold;
    bool win;
    int reward;
    int levelAfter, goldAfter;  // after three such races
    const char* said;           // nullptr: nothing said
  };
  // Level and gold are clamped separately. From kMax - 30, the first reward of 50 would overflow,
  // so gold stops at kMax and the next two races add nothing. From kMax - 150, three rewards of 50
  // land exactly on kMax, which is no overflow and gives no warning.
  const Case cases[] = {
      {"wins at the last level", kMax, 0, true, 50, kMax, 150, "the level is at its largest"},
      {"losses at the last level", kMax, 0, false, 20, kMax, 60, nullptr},
      {"rewards past the gold limit", 3, kMax - 30, true, 50, 6, kMax, "gold is at its largest"},
      {"rewards up to the limit", 3, kMax - 150, false, 50, 3, kMax, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gbtest::TempDir dir;
    {
      // The braces close this store before the engine opens the same file.
      gb::PrefsStore store(gb::Prefs::fileIn(dir.path()));
      store.setInt("LEVELID", c.level);
      store.setInt("GOLD", c.gold);
    }
    gb::LogCapture log;
    {
      GameRun run(dir);
      for (int race = 0; race < 3; ++race) {
        // Both calls get the same reward, but gold grows by it once per race: three wins at 50
        // give 150, not 300. The level moves only on a win, so three wins take 3 to 6.
        run.data->KeepResult(c.win, c.reward);
        run.data->PayGold(c.reward);
      }
    }
    // Counted before the next run is built, so the number covers just the three races. Together
    // with the text check below, it shows that the one warning is the expected one.
    EXPECT_EQ(log.count(gb::LogLevel::Warning), c.said ? 1 : 0);
    if (c.said) {
      EXPECT_EQ(log.count(gb::LogLevel::Warning, c.said), 1);
    }
    GameRun next(dir);
    EXPECT_EQ(next.data->LevelId(), c.levelAfter);
    EXPECT_EQ(next.data->Gold(), c.goldAfter);
  }
}

TEST(Progress, SwitchesAreOnOnlyAtExactlyZero) {
  struct Case {
    const char* what;
    float stored;  // NaN: absent
    bool on;
  };
  // NaN marks a key that is left out of the file. It must be tested with isnan, because NaN does
  // not compare equal even to itself.
  const float absent = std::numeric_limits<float>::quiet_NaN();
  // The stored sense is inverted: 0 means on and other values mean off. -0 compares equal to 0 and
  // so is on, while 1e-30 is tiny but not zero and so is off.
  const Case cases[] = {
      {"absent", absent, true}, {"0", 0.0f, true},    {"-0", -0.0f, true},
      {"1", 1.0f, false},       {"0.5", 0.5f, false}, {"tiny", 1e-30f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gbtest::TempDir dir;
    if (!std::isnan(c.stored)) {
      gb::PrefsStore store(gb::Prefs::fileIn(dir.path()));
      store.setFloat("OPEN_MUSIC", c.stored);
      store.setFloat("OPEN_VIBRATE", c.stored);
    }
    GameRun run(dir);
    EXPECT_EQ(DataManager::openMusic, c.on);
    EXPECT_EQ(DataManager::openVibrate, c.on);
    // A toggle stores the other position; the refresh follows it.
    run.save->WriteOpenVibrate(c.on ? 1.0f : 0.0f);
    // The static switch is what the game reads, and the refresh brings it in line with the store.
    // With 0 stored the switch starts on, 1 is written, and the refresh turns it off.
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
  // A fresh store leaves vibration on, which this test relies on. Recording starts before the
  // first request, so the call counts below start from nothing.
  gb::RecordingBridge& bridge = run.engine.service<gb::Android>().record();
  run.data->SetVibrator(1);
  // An ASSERT, not an EXPECT, because the next line indexes the list and must not run when it is
  // empty.
  ASSERT_EQ(bridge.calls().size(), 1u);
  const auto& call = bridge.calls()[0];
  EXPECT_EQ(bridge.created(), std::vector<std::string>{"com.qeb.vibrate.VibratorTool"});
  EXPECT_EQ(call.className, "com.qeb.vibrate.VibratorTool");
  EXPECT_EQ(call.method, "setVibrator");
  EXPECT_EQ(call.argClassName, gb::AndroidBridge::kPlayerClass);
  EXPECT_EQ(call.argField, "currentActivity");
  EXPECT_EQ(call.amount, 10);
  // The amount is the intensity times 10, cut to a whole number: 0.25 gives 2.5 and then 2. The
  // checks through the reference above come before this request, since adding a record may move
  // the earlier ones.
  run.data->SetVibrator(0.25f);
  ASSERT_EQ(bridge.calls().size(), 2u);
  EXPECT_EQ(bridge.calls()[1].amount, 2);
  EXPECT_EQ(bridge.created().size(), 2u);  // a fresh plugin object per request
}

TEST(Haptics, SwitchedOffVibrationSendsNothing) {
  gbtest::TempDir dir;
  GameRun run(dir);
  gb::RecordingBridge& bridge = run.engine.service<gb::Android>().record();
  // 1 is the off position. Without the refresh that follows, the static switch could still hold
  // the value read at launch.
  run.save->WriteOpenVibrate(1);
  run.data->RefreshSwitches();
  run.data->SetVibrator(1);
  EXPECT_TRUE(bridge.calls().empty());
  // The switch is checked before the plugin object is made, not just before the call on it.
  EXPECT_TRUE(bridge.created().empty());
}

TEST(Haptics, Amount) {
  struct Case {
    float intensity;
    int64_t amount;
  };
  // The product must stay in float: 0.7f is slightly below 0.7, so in double it would give 6.99...
  // and truncate to 6. NaN and products outside the int64_t range need their own handling, because
  // converting them directly is undefined in C++; they become 0 or the nearest limit.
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
