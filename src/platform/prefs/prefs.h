#pragma once
// The key-value preference store: integers and floats by string key, read
// with a default, kept in an SQLite file.
//
// What must stay true:
// - Every write is its own committed transaction (WAL journal, full sync), so
//   a process killed right after a write returns loses nothing.
// - Reads come from memory; the file is read once, when the store opens.
// - A file that is corrupt or not a database, or anything that is not a
//   regular file where the store should be (a folder, a view named "prefs"),
//   is moved aside (its name gets ".corrupt-<date>"), one error is logged and
//   the store starts empty. A journal that is not a file is moved aside alone
//   and the stored values are kept.
// - A write that fails (read-only folder, full disk, locked file) logs one
//   error for that key until a write of it succeeds again; the value is kept
//   in memory, stays pending and is written again with every later write and
//   when the store closes, so a lock that goes away costs nothing.
// - Keys are bound as SQL parameters, never pasted into statements.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/core/engine.h"

struct sqlite3;
struct sqlite3_stmt;

namespace gb {

// Renames a damaged database file aside, with its journal files, as
// "<file>.corrupt-<date>[-n]" (never over an earlier one). The new name, or
// "" with `error` set when the file cannot be moved.
std::string moveDatabaseAside(const std::string& file, std::string& error);
// The journal of the store files: write-ahead on the desktop; in a browser a
// rollback journal, which leaves every commit wholly in the database file, so
// the page's copy of that one file (made after each commit) is whole too.
const char* journalModePragma();
// Tells the host after each commit of db (a browser page then copies the
// store into its own storage).
void watchCommits(sqlite3* db);

// What stands at a database's place or its journals' and is not a regular
// file (a folder, a pipe, a device), moved aside as a damaged file would be.
struct NonFilesAside {
  bool storeMoved = false;  // the database itself (with its journals)
  std::string moved;        // "<path> (not a file) moved aside to <new>", joined by "; "
  std::string failed;       // what could not be moved, and why
};
NonFilesAside moveNonFilesAside(const std::string& file);

// True when `file` stands there with no bytes and no journal beside it holds
// any: SQLite takes that for a new database, so whatever the file held is
// gone and only the caller can say so. Asked before opening, so a store made
// this run (no file before it) never counts.
bool emptiedStore(const std::string& file);

// True when `db` holds a table (not a view) called `table` that can be
// selected with `columns`.
bool hasTable(sqlite3* db, const char* table, const char* columns);

class PrefsStore {
 public:
  struct Options {
    // How long a write during play waits for another connection's lock (a
    // second copy of the game, a backup tool) before its value is kept
    // pending; commits come on game events, never every frame.
    int busyTimeoutMs = 500;
    // Opening and closing wait longer: no frame is running then.
    int openCloseTimeoutMs = 3000;
  };

  // Opens (or creates) the store file; creates its folder when missing.
  // Never throws: a store that cannot be opened works in memory only.
  explicit PrefsStore(std::string file);
  PrefsStore(std::string file, Options options);
  ~PrefsStore();
  PrefsStore(const PrefsStore&) = delete;
  PrefsStore& operator=(const PrefsStore&) = delete;

  // Called after each committed write: a test kills the process there to
  // see what a kill between two stores leaves.
  std::function<void()> afterCommit;

  // Keys whose latest value is not stored yet.
  size_t pendingKeys() const { return failingKeys_.size(); }

  // The stored value, or `def` when the key is absent or holds the other kind.
  int getInt(const std::string& key, int def = 0) const;
  float getFloat(const std::string& key, float def = 0.0f) const;
  bool hasKey(const std::string& key) const;

  // A 64-bit integer (an install id); `def` when absent.
  int64_t getInt64(const std::string& key, int64_t def = 0) const;
  void setInt64(const std::string& key, int64_t value);
  void setInt(const std::string& key, int value);
  void setFloat(const std::string& key, float value);
  void deleteKey(const std::string& key);
  // Several integers in one committed transaction.
  void setInts(const std::vector<std::pair<std::string, int>>& values);

  const std::string& file() const { return file_; }
  // False when the file could not be opened: values live in memory only.
  bool persistent() const { return db_ != nullptr; }

 private:
  struct Entry {
    bool isFloat = false;
    int64_t i = 0;
    double f = 0;
  };
  void open();
  // 0: ready; otherwise the SQLite result code of the step that failed.
  int tryOpen(std::string& error);
  void closeDb();
  // Reads the values from a file that cannot be opened for writing.
  bool readSnapshot();
  static int readRows(sqlite3_stmt* st, std::unordered_map<std::string, Entry>& out);
  void moveAside(const std::string& why);
  // Commits `keys` and every value still pending in one transaction.
  void commit(const std::vector<std::string>& keys);
  bool writeRow(const std::string& key, const Entry* e);
  void writeFailed(const std::string& key, const std::string& error);

  std::string file_;
  Options options_;
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, Entry> values_;
  std::unordered_set<std::string> failingKeys_;  // pending, each said once
  bool lockSaid_ = false;
};

// The engine's store: "prefs.db" in the engine's data folder.
class Prefs : public Service, public PrefsStore {
 public:
  explicit Prefs(Engine& engine);
  static std::string fileIn(const std::string& dataDir) { return dataDir + "/prefs.db"; }
};

}  // namespace gb
