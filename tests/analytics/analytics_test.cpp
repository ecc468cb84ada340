// Race reports: the log line and the durable outbox.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include <sqlite3.h>

#include "analytics/analytics_fixture.h"
#include "platform/analytics/analytics.h"
#include "platform/core/core.h"
#include "prefs/non_files.h"
#include "prefs/temp_dir.h"

namespace {

using gbtest::withData;

// Two engines run one after the other on the same folder, so what the second finds pending can
// only have come from disk. Both logged scores, 50.0 and 20.5, are exact in binary, which lets the
// score be compared for plain equality after its trip through text.
TEST(Analytics, ReportsReachTheLogAndSurviveTheRun) {
  gbtest::TempDir dir;
  {
    // The inner scope ends this engine before the next one opens the same folder.
    gb::Engine engine(withData(dir.path()));
    gb::LogCapture log;
    auto& a = gb::Analytics::of(engine);
    EXPECT_TRUE(a.persistent());
    a.gameStarted("3");
    a.gameFinished(true, 50.0f, "3");
    a.gameFinished(false, 20.5f, "12");
    EXPECT_EQ(log.count(gb::LogLevel::Info, "analytics: game_started level=3"), 1);
    EXPECT_EQ(
        log.count(gb::LogLevel::Info, "analytics: game_finished completed=true score=50.0 level=3"),
        1);
    // The text to count need only be a part of the line: here the event name is left out.
    EXPECT_EQ(log.count(gb::LogLevel::Info, "completed=false score=20.5 level=12"), 1);
  }
  gb::Engine engine(withData(dir.path()));
  auto& a = gb::Analytics::of(engine);
  auto pending = a.pending();
  ASSERT_EQ(pending.size(), 3u);
  EXPECT_EQ(pending[0].event, "game_started");
  // Comparing parsed JSON keeps spacing in the stored text from mattering.
  EXPECT_EQ(nlohmann::json::parse(pending[0].payload), nlohmann::json({{"level", "3"}}));
  EXPECT_EQ(pending[1].event, "game_finished");
  auto finished = nlohmann::json::parse(pending[1].payload);
  EXPECT_EQ(finished["completed"], true);
  EXPECT_EQ(finished["score"], 50.0);
  EXPECT_EQ(finished["level"], "3");  // the level as decimal text
  // Acknowledging an id also drops the reports before it: of three pending, naming the second
  // leaves only the third, level 12.
  a.acknowledge(pending[1].id);
  pending = a.pending();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(pending[0].payload)["level"], "12");
}

TEST(Analytics, UnusableOutboxKeepsReportsInMemory) {
  gbtest::TempDir dir;
  // The temporary stream closes at the end of the statement, so the plain file is in place before
  // the engine starts. No folder can be made beneath a regular file, which makes the data path
  // unusable even for a privileged user.
  std::ofstream(dir.file("plainfile")) << "x";
  // Captures before the engine exists, because the warning comes while the outbox is being opened.
  gb::LogCapture log;
  gb::Engine engine(withData(dir.file("plainfile/data")));
  auto& a = gb::Analytics::of(engine);
  EXPECT_FALSE(a.persistent());
  EXPECT_EQ(log.count(gb::LogLevel::Warning), 1);
  a.gameStarted("1");
  a.gameStarted("2");
  auto pending = a.pending();
  ASSERT_EQ(pending.size(), 2u);
  a.acknowledge(pending[0].id);
  ASSERT_EQ(a.pending().size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(a.pending()[0].payload)["level"], "2");
  // Still the single warning from opening: later reports and acknowledgements add none.
  EXPECT_EQ(log.count(gb::LogLevel::Warning), 1);
}

// Replaces the whole file, and creates it if absent; empty `bytes` leaves a file of length 0. The
// stream is closed on return, so an engine opened next sees every byte.
void writeBytes(const std::string& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Gives an empty string when the file can't be opened.
std::string readBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Looks at direct entries only. With start position 0, rfind can match nowhere but at the front of
// the name, and the resulting bool adds 0 or 1.
int filesStartingWith(const std::string& dir, const std::string& prefix) {
  int n = 0;
  for (auto& e : std::filesystem::directory_iterator(dir))
    n += e.path().filename().string().rfind(prefix, 0) == 0;
  return n;
}

TEST(Analytics, DamagedOutboxIsMovedAsideOnceAndReportsAreKeptAgain) {
  // A real outbox with enough reports to span several pages.
  gbtest::TempDir scratch;
  {
    // The engine has to close before the file is read, since an open SQLite database can hold
    // recent commits in a side journal instead of the main file.
    gb::Engine engine(withData(scratch.path()));
    for (int i = 0; i < 300; ++i) gb::Analytics::of(engine).gameStarted(std::to_string(i));
  }
  const std::string real = readBytes(scratch.file("analytics.db"));
  // Guards the cases below: half of more than 8192 bytes is at least 4096, so the truncated copy
  // keeps its full 100-byte SQLite header and loses later pages.
  ASSERT_GT(real.size(), 8192u);
  std::string garbage(6000, '\0');
  // A fixed pattern rather than random numbers, so each run tests the same bytes: 7, 138, 18 and
  // so on, repeating after 251.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 131 + 7) % 251);
  std::string zeroed = real;
  // Clears just the SQLite header, which is 100 bytes long; the pages after it stay as they were.
  std::fill(zeroed.begin(), zeroed.begin() + 100, '\0');
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"random bytes", garbage},
      {"a text file", "level=3\n"},
      {"truncated to half", real.substr(0, real.size() / 2)},
      {"zeroed header", zeroed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, so the count of files moved aside starts from zero.
    gbtest::TempDir dir;
    writeBytes(dir.file("analytics.db"), c.bytes);
    {
      gb::LogCapture log;
      gb::Engine engine(withData(dir.path()));
      auto& a = gb::Analytics::of(engine);
      EXPECT_EQ(log.count(gb::LogLevel::Error, "moved aside"), 1);
      EXPECT_EQ(log.count(gb::LogLevel::Warning), 0);
      EXPECT_TRUE(a.persistent());
      a.gameStarted("7");
    }
    EXPECT_EQ(filesStartingWith(dir.path(), "analytics.db.corrupt-"), 1);
    gb::LogCapture log;
    gb::Engine engine(withData(dir.path()));
    // Stricter than counting errors: the second run must log nothing at any level, which shows the
    // first left a sound outbox behind.
    EXPECT_TRUE(log.lines().empty());
    auto pending = gb::Analytics::of(engine).pending();
    ASSERT_EQ(pending.size(), 1u);  // kept on disk this time
    EXPECT_EQ(pending[0].payload, "{\"level\":\"7\"}");
  }
}

// An outbox file of no bytes was not made by this run: the reports it held
// are gone, said once. A first run (no file yet) says nothing.
TEST(Analytics, AnEmptiedOutboxIsSaidOnceAndAFirstRunIsSilent) {
  struct Case {
    const char* what;
    bool fileThere;
    int lines;
  };
  for (const Case& c :
       {Case{"first run, no file", false, 0}, Case{"a file emptied to 0 bytes", true, 1}}) {
    SCOPED_TRACE(c.what);
    gbtest::TempDir dir;
    const std::string file = dir.file("analytics.db");
    // SQLite accepts a file of 0 bytes as a new database, so opening it raises no error that would
    // reveal the loss.
    if (c.fileThere) writeBytes(file, "");
    {
      gb::LogCapture log;
      gb::Engine engine(withData(dir.path()));
      auto& a = gb::Analytics::of(engine);
      // The total and the specific message must both equal `lines`, so the emptied file gives that
      // one error and no other complaint.
      EXPECT_EQ(log.count(gb::LogLevel::Error) + log.count(gb::LogLevel::Warning), c.lines);
      EXPECT_EQ(log.count(gb::LogLevel::Error, file + " was found empty (0 bytes)"), c.lines);
      EXPECT_TRUE(a.persistent());
      a.gameStarted("3");
    }
    // An emptied file is used where it stands, not moved aside.
    EXPECT_EQ(filesStartingWith(dir.path(), "analytics.db.corrupt-"), 0);
    gb::LogCapture log;
    gb::Engine engine(withData(dir.path()));
    EXPECT_EQ(log.count(gb::LogLevel::Error) + log.count(gb::LogLevel::Warning), 0);
    EXPECT_EQ(gb::Analytics::of(engine).pending().size(), 1u);
  }
}

TEST(Analytics, AnotherTableUnderTheOutboxNameOrAGarbageJournal) {
  {
    // Another program's table called outbox: moved aside like damage.
    gbtest::TempDir dir;
    // Built through SQLite directly: a valid database whose `outbox` has only a `name` column, so
    // the file opens well and only the table's shape is wrong. It is closed before the engine
    // opens it.
    sqlite3* db = nullptr;
    sqlite3_open(dir.file("analytics.db").c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE outbox(name TEXT)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    gb::LogCapture log;
    gb::Engine engine(withData(dir.path()));
    auto& a = gb::Analytics::of(engine);
    EXPECT_EQ(log.count(gb::LogLevel::Error, "moved aside"), 1);
    a.gameStarted("2");
    EXPECT_EQ(a.pending().size(), 1u);
    EXPECT_TRUE(a.persistent());
  }
  gbtest::TempDir dir;
  {
    gb::Engine engine(withData(dir.path()));
    gb::Analytics::of(engine).gameStarted("1");
  }
  // A journal of garbage is not the outbox's: the reports stay, nothing is lost.
  std::string junk(4096, '\x5a');
  // Placed after the engine has closed, under the name SQLite gives its write-ahead log. SQLite
  // ignores such a log when its header is not valid.
  writeBytes(dir.file("analytics.db-wal"), junk);
  // The second pass checks that the first opening did not cost the stored report; nothing is added
  // or acknowledged, so the count stays 1.
  for (int run = 0; run < 2; ++run) {
    gb::LogCapture log;
    gb::Engine engine(withData(dir.path()));
    auto& a = gb::Analytics::of(engine);
    EXPECT_TRUE(a.persistent());
    EXPECT_EQ(log.count(gb::LogLevel::Warning) + log.count(gb::LogLevel::Error), 0);
    EXPECT_EQ(a.pending().size(), 1u);
  }
}

// Whatever stands where the outbox should be and cannot hold it is moved
// aside once; the next runs keep their reports again.
TEST(Analytics, ANonFileInTheOutboxPlaceIsMovedAside) {
  // The SQL makes `outbox` a view with the expected columns: it can be read like the table, but
  // SQLite refuses inserts into a view that has no trigger for them.
  for (const gbtest::NonFileCase& c :
       gbtest::nonFileCases("CREATE TABLE t(id, event, payload); "
                            "CREATE VIEW outbox AS SELECT id, event, payload FROM t")) {
    SCOPED_TRACE(c.what);
    gbtest::TempDir dir;
    {
      // Stores report "1" first, so that the cases with `keepsValues` have something to carry
      // over.
      gb::Engine engine(withData(dir.path()));
      gb::Analytics::of(engine).gameStarted("1");
    }
    c.make(dir.file("analytics.db"));
    {
      gb::LogCapture log;
      gb::Engine engine(withData(dir.path()));
      auto& a = gb::Analytics::of(engine);
      EXPECT_EQ(log.count(gb::LogLevel::Error) + log.count(gb::LogLevel::Warning), 1);
      EXPECT_EQ(log.count(gb::LogLevel::Error, "moved aside"), 1);
      EXPECT_TRUE(a.persistent());
      EXPECT_EQ(a.pending().size(), c.keepsValues ? 1u : 0u);
      a.gameStarted("2");
    }
    EXPECT_EQ(filesStartingWith(dir.path(), std::string("analytics.db") + c.asidePrefix), 1);
    gb::LogCapture log;
    gb::Engine engine(withData(dir.path()));
    EXPECT_EQ(log.count(gb::LogLevel::Error) + log.count(gb::LogLevel::Warning), 0);
    auto pending = gb::Analytics::of(engine).pending();
    // With `keepsValues` both "1" and "2" are pending, otherwise "2" alone. Reports come back
    // oldest first, so "2" is last either way.
    ASSERT_EQ(pending.size(), c.keepsValues ? 2u : 1u);
    EXPECT_EQ(pending.back().payload, "{\"level\":\"2\"}");
  }
}

}  // namespace
