#pragma once
// The key-value preference store: integers and floats by string key, read
// with a default, kept in an SQLite file.
//
// What must stay true:
// - Every write is its own committed transaction (WAL journal, full sync), so
//   a process killed right after a write returns loses nothing.
// - Reads come from memory; the file is read once, when the store opens.
// - A file that is corrupt or not a database is moved aside (its name gets
//   ".corrupt-<date>"), one error is logged and the store starts empty.
// - A write that fails (read-only folder, full disk, locked file) logs one
//   error for that key until a write of it succeeds again; the value is kept
//   in memory and the game goes on.
// - Keys are bound as SQL parameters, never pasted into statements.
#include <cstdint>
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
// Tells the host after each commit of db (a browser page then copies the
// store into its own storage).
void watchCommits(sqlite3* db);

class PrefsStore {
 public:
  struct Options {
    // How long a write waits for another connection's lock before it fails.
    int busyTimeoutMs = 100;
  };

  // Opens (or creates) the store file; creates its folder when missing.
  // Never throws: a store that cannot be opened works in memory only.
  explicit PrefsStore(std::string file);
  PrefsStore(std::string file, Options options);
  ~PrefsStore();
  PrefsStore(const PrefsStore&) = delete;
  PrefsStore& operator=(const PrefsStore&) = delete;

  // The stored value, or `def` when the key is absent or holds the other kind.
  int getInt(const std::string& key, int def = 0) const;
  float getFloat(const std::string& key, float def = 0.0f) const;
  bool hasKey(const std::string& key) const;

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
  void write(const std::string& key, const Entry* e);
  void writeFailed(const std::string& key, const std::string& error);

  std::string file_;
  Options options_;
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, Entry> values_;
  std::unordered_set<std::string> failingKeys_;
};

// The engine's store: "prefs.db" in the engine's data folder.
class Prefs : public Service, public PrefsStore {
 public:
  explicit Prefs(Engine& engine);
  static std::string fileIn(const std::string& dataDir) { return dataDir + "/prefs.db"; }
};

}  // namespace gb
