/*
 * Keeps integers and floats in a map in memory and writes each change through to a table in an
 * SQLite file. Opening clears the path of things that are not files, checks the database and loads
 * its rows into the map; a damaged file is renamed and replaced, and one that cannot be written
 * may still be read once. Getters look only at the map. Setters change the map first and then call
 * the commit step, which reads the values back from it and adds the keys that failed earlier. A
 * null connection means memory only, so writes then just record their keys as pending.
 */
#include "platform/prefs/prefs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <limits>

#include "platform/core/host.h"
#include "platform/core/log.h"

namespace gb {
namespace fs = std::filesystem;

namespace {
// The table keeps each value in the SQLite type it was written with:
// INTEGER for setInt, REAL for setFloat.
constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY NOT NULL, value NOT NULL) "
    "WITHOUT ROWID";

// Extended result codes carry the primary code in their low byte, so the mask lets one test cover
// the variants: 267 (SQLITE_CORRUPT_VTAB) & 0xff gives 11, SQLITE_CORRUPT.
bool isCorruption(int rc) {
  int primary = rc & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Masked like isCorruption: 517 (SQLITE_BUSY_SNAPSHOT) & 0xff gives 5, SQLITE_BUSY. commit() keeps
// the values pending without an error per key when this is true.
bool isLocked(int rc) {
  int primary = rc & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// Local time to the second, so two calls within one second give the same text; moveDatabaseAside
// adds a number when that name is taken.
std::string dateStamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

// Runs a statement that may return rows; the first column of the first row
// goes to `firstText`.
int run(sqlite3* db, const char* sql, std::string* firstText, std::string& error) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  if (rc != SQLITE_OK) {
    error = sqlite3_errmsg(db);
    sqlite3_finalize(st);
    return rc;
  }
  bool first = true;
  // Steps through all rows even though only the first is kept, so that the statement runs to its
  // end and a late error is still seen.
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    if (first && firstText) {
      const unsigned char* t = sqlite3_column_text(st, 0);
      *firstText = t ? reinterpret_cast<const char*>(t) : "";
    }
    first = false;
  }
  // The message is taken before any further call on the connection can replace it. `error` is left
  // untouched on success.
  if (rc != SQLITE_DONE) error = sqlite3_errmsg(db);
  sqlite3_finalize(st);
  // A finished statement ends in SQLITE_DONE; it is turned into SQLITE_OK so that callers test for
  // one success code.
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}
}  // namespace

// Reads every row of `st` (key, value) into `out` and finalizes it.
int PrefsStore::readRows(sqlite3_stmt* st, std::unordered_map<std::string, Entry>& out) {
  // The result is the code of the last step: SQLITE_DONE when all rows were read, anything else
  // when reading broke off. `out` may then hold part of the rows, and both callers clear it.
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    const unsigned char* k = sqlite3_column_text(st, 0);
    if (!k) continue;
    Entry e;
    switch (sqlite3_column_type(st, 1)) {
      case SQLITE_INTEGER:
        e.i = sqlite3_column_int64(st, 1);
        break;
      case SQLITE_FLOAT:
        e.isFloat = true;
        e.f = sqlite3_column_double(st, 1);
        break;
      default:
        continue;  // written by something else: read as absent
    }
    out[reinterpret_cast<const char*>(k)] = e;
  }
  sqlite3_finalize(st);
  return rc;
}

PrefsStore::PrefsStore(std::string file) : PrefsStore(std::move(file), Options{}) {}

PrefsStore::PrefsStore(std::string file, Options options)
    : file_(std::move(file)), options_(options) {
  open();
}

PrefsStore::~PrefsStore() {
  // The last chance for values a lock kept back: no frame runs now.
  if (db_ && !failingKeys_.empty()) {
    sqlite3_busy_timeout(db_, options_.openCloseTimeoutMs);
    // No new keys: this writes just the pending ones. A commit that succeeds clears lockSaid_, so
    // the message below is skipped then.
    commit({});
    if (lockSaid_)
      logError("Preferences: " + file_ + " stayed locked; " + std::to_string(failingKeys_.size()) +
               " changed values are lost at exit");
  }
  closeDb();
}

void PrefsStore::closeDb() {
  if (db_) sqlite3_close_v2(db_);
  // The null pointer is what commit() and persistent() test, and it makes a second closeDb()
  // harmless.
  db_ = nullptr;
}

// Each early return before tryOpen() leaves db_ null, which is the memory-only state. Damage leads
// to a fresh file, while other failures leave the file where it is and at most read it.
void PrefsStore::open() {
  std::error_code ec;
  fs::path folder = fs::path(file_).parent_path();
  // A bare file name has an empty parent path and needs no folder.
  if (!folder.empty() && !fs::is_directory(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec) {
      logError("Preferences: cannot create the folder " + folder.string() + " (" + ec.message() +
               "); progress is kept in memory for this run only");
      return;
    }
  }
  // Done before SQLite touches the path. If something stays in the way, the database is not opened
  // at all.
  NonFilesAside aside = moveNonFilesAside(file_);
  if (!aside.failed.empty()) {
    logError("Preferences: " + aside.failed + "; progress is kept in memory for this run only");
    return;
  }
  // Must be asked before tryOpen(), which creates a missing file and writes a table into an empty
  // one; afterwards the two cases look alike.
  const bool emptied = emptiedStore(file_);
  std::string error;
  int rc = tryOpen(error);
  if (rc == SQLITE_OK) {
    if (emptied)
      logError("Preferences: " + file_ +
               " was found empty (0 bytes): any progress it held is lost, starting from defaults" +
               (aside.moved.empty() ? "" : "; " + aside.moved));
    else if (!aside.moved.empty())
      logError("Preferences: " + aside.moved +
               (aside.storeMoved ? ", starting from defaults" : ", the stored values are kept"));
    return;
  }
  if (isCorruption(rc)) {
    moveAside(error);
    return;
  }
  // The snapshot fills values_ but leaves db_ null, so later changes end in writeFailed() and stay
  // in memory.
  if (fs::exists(file_, ec) && readSnapshot()) {
    logError("Preferences: cannot write " + file_ + " (" + error +
             "); stored values are read, changes are kept for this run only");
    return;
  }
  logError("Preferences: cannot open " + file_ + " (" + error +
           "); progress is kept in memory for this run only");
}

// On a failure code db_ is closed and null again, so the caller may rename the file or try again.
// values_ is cleared first because moveAside() runs this a second time.
int PrefsStore::tryOpen(std::string& error) {
  values_.clear();
  int rc =
      sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite can hand back a connection even when opening fails; its message is read before it is
    // closed. Without one, the text comes from the code alone.
    error = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    closeDb();
    return rc;
  }
  sqlite3_extended_result_codes(db_, 1);
  // The long wait covers the check, the table creation and the load; the short one for play is set
  // at the end.
  sqlite3_busy_timeout(db_, options_.openCloseTimeoutMs);
  watchCommits(db_);

  std::string check;
  rc = run(db_, "PRAGMA quick_check", &check, error);
  // The check reports damage as rows of text while the statement itself succeeds, so anything but
  // "ok" is turned into SQLITE_CORRUPT by hand. open() then moves the file aside.
  if (rc == SQLITE_OK && check != "ok") {
    error = "integrity check: " + check;
    rc = SQLITE_CORRUPT;
  }
  if (rc != SQLITE_OK) {
    closeDb();
    return rc;
  }
  // Both can fail in a read-only folder; reading still works then, and every
  // write reports its own failure.
  std::string ignored;
  run(db_, journalModePragma(), nullptr, ignored);
  run(db_, "PRAGMA synchronous=FULL", nullptr, ignored);
  bool created = run(db_, kCreate, nullptr, ignored) == SQLITE_OK;
  // A view under the table's name reads but never takes a write.
  if (created && !hasTable(db_, "prefs", "key, value")) {
    error = "\"prefs\" is not a table of keys and values";
    closeDb();
    // This code counts as corruption in isCorruption(), so open() moves the file aside instead of
    // falling back to the snapshot.
    return SQLITE_NOTADB;
  }

  sqlite3_stmt* st = nullptr;
  rc = sqlite3_prepare_v2(db_, "SELECT key, value FROM prefs", -1, &st, nullptr);
  if (rc != SQLITE_OK) {
    error = sqlite3_errmsg(db_);
    sqlite3_finalize(st);
    // The table exists but is not ours: not a preference file.
    if (created)
      rc = SQLITE_NOTADB;
    else
      rc = SQLITE_OK;  // no table and none can be made: nothing stored yet
    if (rc != SQLITE_OK) closeDb();
    return rc;
  }
  // readRows() finalizes the statement on failure too, so the connection can be closed right
  // after.
  rc = readRows(st, values_);
  if (rc != SQLITE_DONE) {
    error = sqlite3_errmsg(db_);
    closeDb();
    // Rows read before the failure are dropped, so a half-loaded store is not taken for a whole
    // one.
    values_.clear();
    return rc;
  }
  sqlite3_busy_timeout(db_, options_.busyTimeoutMs);
  return SQLITE_OK;
}

bool PrefsStore::readSnapshot() {
  // immutable=1: read without the journal files, which a read-only folder
  // cannot hold.
  std::string uri = "file:";
  // Characters with a meaning in a URI are written as %XX, so "a?b" becomes "a%3Fb" and its "?"
  // does not start the parameters. The unsigned type keeps UTF-8 bytes above 0x7F from comparing
  // as negative and being escaped as control characters.
  for (unsigned char ch : file_) {
    if (ch == '%' || ch == '?' || ch == '#' || ch < 0x20) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", ch);
      uri += buf;
    } else {
      uri += static_cast<char>(ch);
    }
  }
  uri += "?immutable=1";
  sqlite3* db = nullptr;
  bool ok = false;
  // SQLITE_OPEN_URI is needed for the "file:" prefix and the parameter to be understood; otherwise
  // the text would be a plain file name.
  if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) ==
      SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT key, value FROM prefs", -1, &st, nullptr) == SQLITE_OK)
      ok = readRows(st, values_) == SQLITE_DONE;
    else
      sqlite3_finalize(st);
  }
  sqlite3_close_v2(db);
  if (!ok) values_.clear();
  return ok;
}

std::string moveDatabaseAside(const std::string& file, std::string& error) {
  std::string aside = file + ".corrupt-" + dateStamp();
  std::error_code ec;
  // A rename can replace an existing file, so a free name is sought first: the second file in the
  // same second gets "-2", the next "-3".
  for (int n = 2; fs::exists(aside, ec); ++n)
    aside = file + ".corrupt-" + dateStamp() + "-" + std::to_string(n);
  fs::rename(file, aside, ec);
  if (ec) {
    error = ec.message();
    return "";
  }
  // The journal files belong to the damaged file.
  for (const char* suffix : {"-wal", "-shm"}) {
    std::error_code ignored;
    if (fs::exists(file + suffix, ignored)) fs::rename(file + suffix, aside + suffix, ignored);
  }
  // A rename is not a commit, so the hook from watchCommits() does not report it; the host is told
  // here.
  host::storeWritten();
  return aside;
}

const char* journalModePragma() {
#ifdef __EMSCRIPTEN__
  return "PRAGMA journal_mode=DELETE";
#else
  return "PRAGMA journal_mode=WAL";
#endif
}

void watchCommits(sqlite3* db) {
  // The hook runs just before the commit ends; the page copies the files
  // later, once the current frame is over.
  sqlite3_commit_hook(
      db,
      [](void*) {
        host::storeWritten();
        // Zero lets the commit go on; any other value would turn it into a rollback.
        return 0;
      },
      nullptr);
}

NonFilesAside moveNonFilesAside(const std::string& file) {
  NonFilesAside out;
  // A missing path is not reported, and a link is judged by what it points to.
  auto notAFile = [](const std::string& path) {
    std::error_code ec;
    fs::file_status st = fs::status(path, ec);
    return fs::exists(st) && !fs::is_regular_file(st);
  };
  auto said = [](std::string& to, const std::string& line) {
    to += (to.empty() ? "" : "; ") + line;
  };
  std::string error;
  // Whether or not this move works, the function returns here: moveDatabaseAside() already takes
  // the "-wal" and "-shm" files along.
  if (notAFile(file)) {
    std::string aside = moveDatabaseAside(file, error);
    if (aside.empty())
      said(out.failed, file + " is not a file and cannot be moved aside (" + error + ")");
    else
      said(out.moved, file + " (not a file) moved aside to " + aside);
    out.storeMoved = !aside.empty();
    return out;
  }
  // A journal that is not a file holds nothing: the database alone is whole.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    std::string journal = file + suffix;
    if (!notAFile(journal)) continue;
    std::string aside = moveDatabaseAside(journal, error);
    if (aside.empty())
      said(out.failed, journal + " is not a file and cannot be moved aside (" + error + ")");
    else
      said(out.moved, journal + " (not a file) moved aside to " + aside);
  }
  return out;
}

bool emptiedStore(const std::string& file) {
  auto bytes = [](const std::string& path) -> uintmax_t {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return 0;
    uintmax_t n = fs::file_size(path, ec);
    return ec ? 0 : n;
  };
  std::error_code ec;
  // The existence test comes first because bytes() also gives 0 for a missing file, which would
  // make a first run look like lost progress.
  if (!fs::is_regular_file(file, ec) || bytes(file) != 0) return false;
  // A journal with pages may still bring the database back.
  return bytes(file + "-wal") == 0 && bytes(file + "-journal") == 0;
}

bool hasTable(sqlite3* db, const char* table, const char* columns) {
  sqlite3_stmt* st = nullptr;
  bool isTable = false;
  // SQLite matches table names without regard to case, so the lookup does too: a table created as
  // "Prefs" is found as "prefs".
  if (sqlite3_prepare_v2(db, "SELECT type FROM sqlite_master WHERE name = ?1 COLLATE NOCASE", -1,
                         &st, nullptr) == SQLITE_OK) {
    sqlite3_bind_text(st, 1, table, -1, SQLITE_STATIC);
    isTable = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0) &&
              std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) == "table";
  }
  sqlite3_finalize(st);
  if (!isTable) return false;
  // Preparing the query is enough to resolve the column names, so it is never stepped. Names
  // cannot be bound as parameters and are joined into the text, so callers must pass fixed names.
  std::string sql = std::string("SELECT ") + columns + " FROM " + table + " LIMIT 0";
  bool ok = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK;
  sqlite3_finalize(st);
  return ok;
}

void PrefsStore::moveAside(const std::string& why) {
  // The file must not be held open while it is renamed and a new one is made under its name.
  closeDb();
  std::string moveError;
  std::string aside = moveDatabaseAside(file_, moveError);
  if (aside.empty()) {
    logError("Preferences: " + file_ + " is damaged (" + why + ") and cannot be moved aside (" +
             moveError + "); progress is kept in memory for this run only");
    return;
  }
  std::string error;
  // The path is free now, so this normally creates an empty store. A second failure is logged and
  // not retried, which rules out a loop.
  int rc = tryOpen(error);
  if (rc != SQLITE_OK) {
    logError("Preferences: " + file_ + " is damaged (" + why + "), moved aside to " + aside +
             "; a new file cannot be made (" + error +
             "); progress is kept in memory for this run only");
    return;
  }
  logError("Preferences: " + file_ + " is damaged (" + why + "); moved aside to " + aside +
           ", starting from defaults");
}

int PrefsStore::getInt(const std::string& key, int def) const {
  auto it = values_.find(key);
  if (it == values_.end() || it->second.isFloat) return def;
  int64_t v = it->second.i;
  // A value no int can hold was not written by this store.
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return def;
  return static_cast<int>(v);
}

float PrefsStore::getFloat(const std::string& key, float def) const {
  auto it = values_.find(key);
  if (it == values_.end() || !it->second.isFloat) return def;
  // setFloat() widened a float to double, so narrowing it gives back the same value.
  return static_cast<float>(it->second.f);
}

// Answers for either kind, and from memory: a value still pending counts as present, a key whose
// deletion is pending as absent.
bool PrefsStore::hasKey(const std::string& key) const {
  return values_.count(key) > 0;
}

void PrefsStore::setInt(const std::string& key, int value) {
  setInt64(key, value);
}

int64_t PrefsStore::getInt64(const std::string& key, int64_t def) const {
  auto it = values_.find(key);
  return it == values_.end() || it->second.isFloat ? def : it->second.i;
}

void PrefsStore::setInt64(const std::string& key, int64_t value) {
  Entry& e = values_[key];
  // The reset drops the old kind; without it a key that held a float would keep isFloat and the
  // integer would read as absent.
  e = Entry{};
  e.i = value;
  commit({key});
}

void PrefsStore::setFloat(const std::string& key, float value) {
  Entry& e = values_[key];
  e = Entry{};
  e.isFloat = true;
  e.f = value;
  commit({key});
}

// The map is filled completely before the single commit. If a key occurs twice the last value
// wins, as commit() looks values up in the map.
void PrefsStore::setInts(const std::vector<std::pair<std::string, int>>& values) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : values) {
    Entry& e = values_[key];
    e = Entry{};
    e.i = value;
    keys.push_back(key);
  }
  commit(keys);
}

void PrefsStore::deleteKey(const std::string& key) {
  values_.erase(key);
  // The key is gone from the map, which commit() takes as the sign to delete its row. If that
  // fails, the deletion itself stays pending.
  commit({key});
}

void PrefsStore::commit(const std::vector<std::string>& keys) {
  if (!db_) {
    for (const auto& key : keys) writeFailed(key, "the preference file is not open");
    return;
  }
  // The new values and the ones still pending, in one transaction: a process
  // killed during the call keeps all or none.
  std::vector<std::string> all = keys;
  // With "a" pending and a write of "b", the list becomes b, a. A key in both is written once,
  // with its newest value.
  for (const auto& key : failingKeys_)
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) all.push_back(key);
  // IMMEDIATE takes the write lock at the start, so waiting for another connection happens here
  // and not halfway through the rows.
  int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) {
    for (const auto& key : all) {
      auto it = values_.find(key);
      if (!writeRow(key, it == values_.end() ? nullptr : &it->second)) {
        // Fetched at once, before the rollback can replace the connection's error code.
        rc = sqlite3_extended_errcode(db_);
        break;
      }
    }
  }
  if (rc == SQLITE_OK) rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) {
    if (lockSaid_ && !failingKeys_.empty())
      logInfo("Preferences: " + file_ + " is free again; the pending progress is stored");
    // The transaction held every pending key, so none is left once it is committed.
    failingKeys_.clear();
    lockSaid_ = false;
    if (afterCommit) afterCommit();
    return;
  }
  // The message must be read before ROLLBACK overwrites it. When BEGIN itself failed there is
  // nothing to roll back, and that error is ignored.
  std::string error = sqlite3_errmsg(db_);
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  if (isLocked(rc)) {
    // Another program holds the file: said once, stored with a later write.
    if (!lockSaid_)
      logError("Preferences: " + file_ + " is locked by another program (" + error +
               "); progress is not yet stored and is tried again with each change and at exit");
    lockSaid_ = true;
    // Inserted directly and not through writeFailed(), so a lock gives one message for the file
    // instead of one per key.
    for (const auto& key : all) failingKeys_.insert(key);
    return;
  }
  // The rollback undid the whole batch, so keys whose own row went through are pending as well.
  for (const auto& key : all) writeFailed(key, error);
}

// A null `e` deletes the row. Neither statement returns rows, so SQLITE_DONE is the one success;
// on false, commit() reads the cause from the connection.
bool PrefsStore::writeRow(const std::string& key, const Entry* e) {
  const char* sql = e ? "INSERT OR REPLACE INTO prefs(key, value) VALUES(?1, ?2)"
                      : "DELETE FROM prefs WHERE key = ?1";
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql, -1, &st, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_text(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    if (e) {
      // SQLite stores a bound NaN as NULL, which the NOT NULL column refuses. Text is accepted
      // instead, and readRows() skips it, so the value lasts for this run only.
      if (e->isFloat && std::isfinite(e->f))
        sqlite3_bind_double(st, 2, e->f);
      else if (e->isFloat)
        sqlite3_bind_text(st, 2, "nan", -1, SQLITE_STATIC);  // read back as absent
      else
        sqlite3_bind_int64(st, 2, e->i);
    }
    rc = sqlite3_step(st);
  }
  sqlite3_finalize(st);
  return rc == SQLITE_DONE;
}

void PrefsStore::writeFailed(const std::string& key, const std::string& error) {
  // A key already pending has been reported, so it stays silent; commit() empties the set on
  // success, and a later failure is logged anew.
  if (!failingKeys_.insert(key).second) return;
  logError("Preferences: cannot store \"" + key + "\" in " + file_ + " (" + error +
           "); the value is kept for this run only");
}

// fileIn() is static, so it can be called here while the base class is still to be built.
Prefs::Prefs(Engine& engine) : PrefsStore(fileIn(engine.dataDir())) {}

}  // namespace gb
