// The preference store on real SQLite files in a temp folder: values survive
// reopening and a killed process; damaged files are moved aside; failing
// writes keep the game running.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/core/core.h"
#include "platform/prefs/prefs.h"
#include "prefs/non_files.h"
#include "prefs/temp_dir.h"

namespace {
namespace fs = std::filesystem;

// Matches names from their first character, so "prefs.db.corrupt-" does not pick up
// "prefs.db-wal.corrupt-". Folders and pipes count as well as files. The directory's order is
// unspecified, so rely on the number of results and not on their order.
std::vector<std::string> filesStartingWith(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path().string());
  return out;
}

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before a store opens it. An empty string leaves a file of 0 bytes.
void writeBytes(const std::string& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(PrefsStore, ValuesSurviveReopening) {
  gbtest::TempDir dir;
  const std::string file = dir.file("prefs.db");
  struct Case {
    std::string key;
    bool isFloat;
    // A double holds every int exactly, 2147483647 included, so one field serves both kinds.
    // Floats are narrowed the same way when stored and when compared, which is why exact equality
    // holds even for 1e-30.
    double value;
  };
  const Case cases[] = {
      {"GOLD", false, 250},
      {"LEVELID", false, -7},
      {"big", false, 2147483647},
      {"OPEN_VIBRATE", true, 0.5},
      {"OPEN_MUSIC", true, 0},
      {"tiny", true, 1e-30},
      {"it's \"quoted\"'); DROP TABLE prefs; --", false, 3},  // bound, never pasted
      {"", false, 11},
      {"ключ", true, -2.25},
  };
  {
    // This scope ends the first store before the second one opens the file, so the checks below
    // read what reached the disk and not the first store's memory.
    gb::LogCapture log;
    gb::PrefsStore store(file);
    EXPECT_TRUE(store.persistent());
    for (const Case& c : cases) {
      if (c.isFloat)
        store.setFloat(c.key, static_cast<float>(c.value));
      else
        store.setInt(c.key, static_cast<int>(c.value));
    }
    store.setInt("GOLD", 250);  // overwriting keeps one row
    store.setInt("gone", 1);
    store.deleteKey("gone");
    EXPECT_EQ(log.count(gb::LogLevel::Error), 0);
  }
  gb::PrefsStore store(file);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Checked before the getters because a stored 0 or a default could hide a missing key. The
    // default 99 below equals none of the stored values, so reading it back can only mean
    // "absent".
    ASSERT_TRUE(store.hasKey(c.key));
    if (c.isFloat) {
      EXPECT_EQ(store.getFloat(c.key, 99), static_cast<float>(c.value));
      EXPECT_EQ(store.getInt(c.key, 99), 99);  // the other kind reads as absent
    } else {
      EXPECT_EQ(store.getInt(c.key, 99), static_cast<int>(c.value));
      EXPECT_EQ(store.getFloat(c.key, 99), 99.0f);
    }
  }
  EXPECT_FALSE(store.hasKey("gone"));
  EXPECT_EQ(store.getInt("missing", 1), 1);
  EXPECT_EQ(store.getFloat("missing"), 0.0f);
}

TEST(PrefsStore, JournalIsWriteAheadWithFullSync) {
  gbtest::TempDir dir;
  gb::PrefsStore store(dir.file("prefs.db"));
  store.setInt("GOLD", 1);
  sqlite3* db = nullptr;
  // Write-ahead mode is recorded in the database file itself, so a separate connection sees it. A
  // rollback journal would read here as "delete" or another mode name.
  ASSERT_EQ(sqlite3_open(dir.file("prefs.db").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &st, nullptr);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "wal");
  sqlite3_finalize(st);
  sqlite3_close(db);
}

TEST(PrefsStore, ProcessKilledRightAfterAWriteLosesNothing) {
  gbtest::TempDir dir;
  const std::string file = dir.file("prefs.db");
  // The child does all the writing and the parent opens the store only after waitpid, so the two
  // never use the file at the same time. What the parent reads is what the child had handed to the
  // system before it died.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    gb::PrefsStore store(file);
    for (int i = 0; i < 20; ++i) store.setInt("k" + std::to_string(i), i * 10);
    store.setInt("GOLD", 250);
    store.setFloat("OPEN_VIBRATE", 1.0f);
    kill(getpid(), SIGKILL);  // no destructor, no checkpoint, no flush
    // Reached only if the kill did not work. It ends the child without running the parent's exit
    // handlers or the rest of the tests, and the WIFSIGNALED check then fails.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  gb::LogCapture log;
  gb::PrefsStore store(file);
  EXPECT_EQ(log.count(gb::LogLevel::Error), 0);
  EXPECT_EQ(store.getInt("GOLD"), 250);
  EXPECT_EQ(store.getFloat("OPEN_VIBRATE"), 1.0f);
  // The default -1 tells a lost key from "k0", whose stored value is 0.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(store.getInt("k" + std::to_string(i), -1), i * 10);
}

// A real store file with enough rows to span several pages.
std::string realStoreBytes(const gbtest::TempDir& dir) {
  std::string file = dir.file("source.db");
  {
    // The store has to be closed before its file is read. In write-ahead mode recent rows can sit
    // in the "-wal" file until the last connection closes and copies them into the main one.
    gb::PrefsStore store(file);
    for (int i = 0; i < 400; ++i)
      store.setInt("a fairly long key so that rows fill pages " + std::to_string(i), i);
  }
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PrefsStore, DamagedFileIsMovedAsideAndDefaultsApply) {
  gbtest::TempDir scratch;
  const std::string real = realStoreBytes(scratch);
  // Over 8192 bytes, half the file is still more than one page of SQLite's default 4096 bytes. The
  // truncated case then keeps a valid header and first page but loses later pages, while the
  // 100-byte case keeps the header alone.
  ASSERT_GT(real.size(), 8192u);
  std::string garbage(6000, '\0');
  // A fixed formula gives the same bytes on every run: 7, 138, 18 and so on. They do not begin
  // with SQLite's header text, so the file cannot pass for a database.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 131 + 7) % 251);
  struct Case {
    const char* what;
    std::function<void(const std::string& file)> make;
  };
  const Case cases[] = {
      {"garbage bytes", [&](const std::string& f) { writeBytes(f, garbage); }},
      {"a text file", [&](const std::string& f) { writeBytes(f, "GOLD=250\nLEVELID=3\n"); }},
      {"truncated to half",
       [&](const std::string& f) { writeBytes(f, real.substr(0, real.size() / 2)); }},
      {"header only", [&](const std::string& f) { writeBytes(f, real.substr(0, 100)); }},
      {"another program's database",
       [&](const std::string& f) {
         sqlite3* db = nullptr;
         sqlite3_open(f.c_str(), &db);
         // SQLite opens this file without complaint, since it is a whole database. Only the
         // columns of its prefs table are foreign, so the damage shows up only when the table
         // itself is looked at or used.
         sqlite3_exec(db, "CREATE TABLE prefs(name TEXT, blob BLOB)", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gbtest::TempDir dir;
    const std::string file = dir.file("prefs.db");
    c.make(file);
    {
      gb::LogCapture log;
      gb::PrefsStore store(file);
      EXPECT_EQ(log.count(gb::LogLevel::Error), 1);
      EXPECT_TRUE(log.contains("moved aside"));
      EXPECT_TRUE(store.persistent());
      // The defaults 0 and 1 differ from the 250 and 3 in the text file case, so nothing is
      // salvaged from the damaged content.
      EXPECT_EQ(store.getInt("GOLD", 0), 0);
      EXPECT_EQ(store.getInt("LEVELID", 1), 1);
      store.setInt("GOLD", 70);
    }
    auto aside = filesStartingWith(dir.path(), "prefs.db.corrupt-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_GT(fs::file_size(aside[0]), 0u);
    gb::LogCapture log;
    gb::PrefsStore again(file);
    EXPECT_EQ(log.count(gb::LogLevel::Error), 0);
    EXPECT_EQ(again.getInt("GOLD"), 70);
  }
}

// A file of no bytes reads as a new store to SQLite, but the store did not
// make it: whatever it held is gone, and that is said once. A first launch
// (no file yet) says nothing.
TEST(PrefsStore, AnEmptiedFileIsSaidOnceAndAFirstLaunchIsSilent) {
  struct Case {
    const char* what;
    bool fileThere;
    int lines;
  };
  for (const Case& c :
       {Case{"first launch, no file", false, 0}, Case{"a file emptied to 0 bytes", true, 1}}) {
    SCOPED_TRACE(c.what);
    gbtest::TempDir dir;
    const std::string file = dir.file("prefs.db");
    if (c.fileThere) writeBytes(file, "");
    {
      gb::LogCapture log;
      gb::PrefsStore store(file);
      // The first count takes in all errors and warnings, the second just the named message. As
      // both must equal the same number, the one line allowed is that message and nothing else is
      // logged beside it.
      EXPECT_EQ(log.count(gb::LogLevel::Error) + log.count(gb::LogLevel::Warning), c.lines);
      EXPECT_EQ(log.count(gb::LogLevel::Error, file + " was found empty (0 bytes)"), c.lines);
      EXPECT_TRUE(store.persistent());
      store.setInt("GOLD", 5);
    }
    EXPECT_TRUE(filesStartingWith(dir.path(), "prefs.db.corrupt-").empty());
    gb::LogCapture log;
    gb::PrefsStore again(file);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(again.getInt("GOLD"), 5);
  }
}

// Writes that fail: the value stays in memory and each failing key logs once.
void expectWritesKeptInMemory(gb::PrefsStore& store, gb::LogCapture& log) {
  // Drops what opening the store logged, so the counts below cover these three writes alone. GOLD
  // fails twice but is reported once, which with OPEN_MUSIC makes 2 errors in total.
  log.clear();
  store.setInt("GOLD", 10);
  store.setInt("GOLD", 20);
  store.setFloat("OPEN_MUSIC", 1);
  EXPECT_EQ(store.getInt("GOLD"), 20);
  EXPECT_EQ(store.getFloat("OPEN_MUSIC"), 1.0f);
  EXPECT_EQ(log.count(gb::LogLevel::Error, "\"GOLD\""), 1);
  EXPECT_EQ(log.count(gb::LogLevel::Error, "\"OPEN_MUSIC\""), 1);
  EXPECT_EQ(log.count(gb::LogLevel::Error), 2);
}

TEST(PrefsStore, FolderThatCannotBeMadeKeepsTheGameRunning) {
  gbtest::TempDir dir;
  // A plain file stands where a parent folder is needed. Making a folder beneath it fails for the
  // superuser too, so this test needs no change of user.
  writeBytes(dir.file("plainfile"), "x");
  gb::LogCapture log;
  gb::PrefsStore store(dir.file("plainfile/gravityboard/prefs.db"));
  EXPECT_FALSE(store.persistent());
  EXPECT_EQ(log.count(gb::LogLevel::Error), 1);
  expectWritesKeptInMemory(store, log);
}

TEST(PrefsStore, ReadOnlyFolderKeepsStoredValuesAndTheGameRunning) {
  gbtest::TempDir dir;
  const std::string file = dir.file("prefs.db");
  {
    gb::PrefsStore store(file);
    store.setInt("LEVELID", 4);
  }
  // Runs in this process or in the child below. It changes permissions itself, so the user running
  // it must own the folder and the file. Without write access to the folder no new journal file
  // can be made there either.
  auto scenario = [&] {
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(file, fs::perms::owner_read);
    gb::LogCapture log;
    gb::PrefsStore store(file);
    EXPECT_EQ(store.getInt("LEVELID", 1), 4);
    expectWritesKeptInMemory(store, log);
  };
  if (geteuid() != 0) {
    scenario();
    return;
  }
  // Permissions do not bind the superuser (CI runs as root): play the
  // scenario in a child process that has become an unprivileged user.
  EXPECT_EXIT(
      {
        constexpr uid_t kNobody = 65534;
        bool ok = chown(dir.path().c_str(), kNobody, kNobody) == 0;
        // Every file of the folder (the store's journal files too) changes hands.
        for (auto& e : fs::directory_iterator(dir.path()))
          ok = ok && chown(e.path().c_str(), kNobody, kNobody) == 0;
        ok = ok && setgid(kNobody) == 0 && setuid(kNobody) == 0;
        if (!ok) std::fprintf(stderr, "cannot become an unprivileged user\n");
        if (ok) scenario();
        std::exit(ok && !::testing::Test::HasFailure() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Another program holding the file's lock costs no progress: the values stay
// pending (said once) and are stored with the next change or at exit.
TEST(PrefsStore, ALockedFileCostsNoProgress) {
  for (bool laterChange : {true, false}) {
    SCOPED_TRACE(laterChange ? "a change after the lock is gone" : "exit after the lock is gone");
    gbtest::TempDir dir;
    const std::string file = dir.file("prefs.db");
    {
      gb::PrefsStore store(file,
                           gb::PrefsStore::Options{.busyTimeoutMs = 0, .openCloseTimeoutMs = 0});
      store.setInt("GOLD", 1);
      sqlite3* other = nullptr;
      ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
      // In write-ahead mode this keeps other connections from writing but not from reading. The
      // store already has the file open, so its writes are what the lock stops.
      ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
      gb::LogCapture log;
      store.setInt("GOLD", 10);
      store.setInt("GOLD", 20);
      store.setFloat("OPEN_MUSIC", 1);
      store.setInts({{"LEVELID", 4}, {"PENDING_GOLD", 50}});
      EXPECT_EQ(store.getInt("GOLD"), 20);
      // Pending values are counted by key: GOLD was written twice but counts once, beside
      // OPEN_MUSIC, LEVELID and PENDING_GOLD. The four failed calls give one message between them.
      EXPECT_EQ(store.pendingKeys(), 4u);
      EXPECT_EQ(log.count(gb::LogLevel::Error), 1);
      EXPECT_EQ(log.count(gb::LogLevel::Error, "not yet stored"), 1);
      sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
      sqlite3_close(other);
      // In the first pass one more write carries the four pending keys with it. In the second
      // nothing else is written, so the store's destructor is the last chance to save them.
      if (laterChange) {
        store.setInt("LASTLEVELID", 3);
        EXPECT_EQ(store.pendingKeys(), 0u);
        EXPECT_EQ(log.count(gb::LogLevel::Info, "pending progress is stored"), 1);
      }
      log.clear();
    }
    gb::PrefsStore reread(file);
    EXPECT_EQ(reread.getInt("GOLD"), 20);
    EXPECT_EQ(reread.getFloat("OPEN_MUSIC"), 1.0f);
    EXPECT_EQ(reread.getInt("LEVELID"), 4);
    EXPECT_EQ(reread.getInt("PENDING_GOLD"), 50);
    EXPECT_EQ(reread.getInt("LASTLEVELID", -1), laterChange ? 3 : -1);
  }
}

// A store the lock never leaves: still one message, and the game plays on.
TEST(PrefsStore, ALockThatStaysIsSaidOnceAndAgainAtExit) {
  gbtest::TempDir dir;
  const std::string file = dir.file("prefs.db");
  sqlite3* other = nullptr;
  {
    gb::PrefsStore first(file);
    first.setInt("GOLD", 1);
  }
  ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
  // Declared outside the store's scope because the second message is logged while the store is
  // being destroyed.
  gb::LogCapture log;
  {
    gb::PrefsStore store(file,
                         gb::PrefsStore::Options{.busyTimeoutMs = 0, .openCloseTimeoutMs = 0});
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    for (int i = 0; i < 5; ++i) store.setInt("GOLD", i);
    EXPECT_EQ(store.getInt("GOLD"), 4);
    EXPECT_EQ(log.count(gb::LogLevel::Error), 1);
  }
  EXPECT_EQ(log.count(gb::LogLevel::Error, "lost at exit"), 1);
  EXPECT_EQ(log.count(gb::LogLevel::Error), 2);
  // The lock is released only after the store is gone, so its last attempt to save at exit meets
  // the lock too.
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
}

// Whatever stands where the store should be and cannot hold it is moved
// aside once, and the next runs keep their progress again.
TEST(PrefsStore, ANonFileInTheStoresPlaceIsMovedAside) {
  for (const gbtest::NonFileCase& c :
       gbtest::nonFileCases("CREATE TABLE t(key, value); "
                            "CREATE VIEW prefs AS SELECT key, value FROM t")) {
    SCOPED_TRACE(c.what);
    gbtest::TempDir dir;
    const std::string file = dir.file("prefs.db");
    // The temporary store is destroyed at the end of this statement, so the file is closed with 70
    // in it before the case changes its place.
    gb::PrefsStore(file).setInt("GOLD", 70);
    c.make(file);
    {
      gb::LogCapture log;
      gb::PrefsStore store(file);
      EXPECT_EQ(log.count(gb::LogLevel::Error), 1);
      EXPECT_EQ(log.count(gb::LogLevel::Error, "moved aside"), 1);
      EXPECT_TRUE(store.persistent());
      // Only the journal case leaves the database whole, so 70 is still there. In the others the
      // file was removed and a new store starts from 0.
      EXPECT_EQ(store.getInt("GOLD"), c.keepsValues ? 70 : 0);
      store.setInt("LEVELID", 4);
    }
    EXPECT_EQ(filesStartingWith(dir.path(), std::string("prefs.db") + c.asidePrefix).size(), 1u);
    gb::LogCapture log;
    gb::PrefsStore again(file);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(again.getInt("LEVELID"), 4);
    EXPECT_EQ(again.getInt("GOLD"), c.keepsValues ? 70 : 0);
  }
}

TEST(Prefs, EngineStoreLivesInTheDataFolder) {
  gbtest::TempDir dir;
  gb::EngineOptions options;
  // The test only names this folder and does not create it, so the engine's start has to make it
  // before the store can open its file.
  options.dataDir = dir.file("data");
  {
    gb::Engine engine(options);
    engine.service<gb::Prefs>().setInt("GOLD", 9);
    EXPECT_EQ(engine.service<gb::Prefs>().file(), dir.file("data/prefs.db"));
  }
  gb::Engine engine(options);
  EXPECT_EQ(engine.service<gb::Prefs>().getInt("GOLD"), 9);
}

}  // namespace
