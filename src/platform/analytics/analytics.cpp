/*
 * Reports of game starts and finishes are stored in an SQLite outbox and stay there until they are
 * acknowledged or pushed out by the size cap. Construction opens or repairs the outbox, settles
 * the install id and then starts an uploader, in that order, because uploading needs both the open
 * database and the id. A report becomes JSON and is inserted in one transaction, after which the
 * uploader is woken. When the database is closed or a write fails, the report goes to a list in
 * memory instead. Readers get both stores joined, and the sign of a report's id tells which store
 * holds it.
 */
#include "platform/analytics/analytics.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>

#include <nlohmann/json.hpp>

#include "platform/analytics/uploader.h"
#include "platform/core/log.h"
#include "platform/prefs/prefs.h"

namespace gb {

namespace {

// Extended result codes keep the primary code in the low byte: 267 (a kind of corruption) & 0xff
// gives 11, SQLITE_CORRUPT. SQLITE_ERROR counts too, since the setup SQL fails that way on an
// unexpected schema. Busy, full or unopenable files do not count, so they are never moved aside
// for such a passing cause.
bool damaged(int rc) {
  int primary = rc & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_ERROR ||
         primary == SQLITE_FORMAT;
}

}  // namespace

// The first source that is present wins, even when it is empty. An empty option therefore hides
// both the environment and the project, and startUploads then sends nothing.
std::string analyticsEndpoint(const std::optional<std::string>& option, const char* env,
                              const std::string& project) {
  if (option) return *option;
  if (env) return env;
  return project;
}

const char* gameVersion() {
  return GB_GAME_VERSION;
}

Analytics::Analytics(Engine& engine) : file_(engine.dataDir() + "/analytics.db"), engine_(engine) {
  openOutbox();
  // 64 random bits, never from the game's seeded generator (races stay as
  // they are); nothing else about the player is sent.
  Prefs& prefs = engine.service<Prefs>();
  int64_t id = prefs.getInt64(kInstallIdKey, 0);
  if (id == 0) {
    std::random_device rd;
    // Two 32-bit draws are joined; the shift clears the sign bit and the | 1 keeps the id from
    // being 0, which stands for "no id stored yet".
    id = static_cast<int64_t>(((uint64_t{rd()} << 32) | rd()) >> 1) | 1;
    // Without persistent preferences the id is not stored, so it lasts no longer than this object.
    if (prefs.persistent()) prefs.setInt64(kInstallIdKey, id);
  }
  // Sixteen zero-padded hex digits and the terminator: an id of 255 would read 00000000000000ff.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(id));
  installId_ = hex;

  const Project& project = engine.project();
  UploadSettings settings;
  settings.endpoint =
      analyticsEndpoint(engine.options().analyticsEndpoint, std::getenv("GB_ANALYTICS_ENDPOINT"),
                        project.analyticsEndpoint);
  settings.batch = project.analyticsBatch;
  startUploads(settings);
}

// Any running uploader is stopped first, so a second call replaces the settings, and every early
// return leaves uploads off. Recording goes on either way. The web uploader shares db_ and must be
// gone before it closes; the other one is given the file's path.
void Analytics::startUploads(const UploadSettings& given) {
  uploader_.reset();
#ifdef __EMSCRIPTEN__
  webUploader_.reset();
#endif
  if (given.endpoint.empty()) return;
  if (std::string problem = endpointProblem(given.endpoint); !problem.empty()) {
    logWarning("analytics: the endpoint \"" + given.endpoint + "\" is not used (" + problem +
               "); no reports are sent");
    return;
  }
  if (!db_) {
    logWarning("analytics: the outbox cannot be used; no reports are sent this run");
    return;
  }
  UploadSettings s = given;
  s.installId = installId_;
  if (s.gameVersion.empty()) s.gameVersion = gameVersion();
#ifdef __EMSCRIPTEN__
  webUploader_ = std::make_unique<WebUploader>(engine_, db_, s);
  return;
#endif
  std::unique_ptr<Sender> sender = makeSender();
  if (!sender) {
    logWarning("analytics: this build has no sender; no reports are sent");
    return;
  }
  uploader_ = std::make_unique<Uploader>(file_, s, std::move(sender));
}

void Analytics::openOutbox() {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(fs::path(file_).parent_path(), ec);
  // A folder (or anything not a file) where the outbox or its journal should
  // be never holds a report: moved aside, and a new outbox begins.
  NonFilesAside nonFiles = moveNonFilesAside(file_);
  // Must be asked before open(), which writes tables into the file and so hides that it was empty.
  const bool emptied = emptiedStore(file_);
  std::string why;
  // SQLITE_CANTOPEN is not among the damaged() codes, so a failed move skips the repair below and
  // ends at the final warning.
  int rc = nonFiles.failed.empty() ? open(why) : SQLITE_CANTOPEN;
  if (!nonFiles.failed.empty()) why = nonFiles.failed;
  if (rc == SQLITE_OK && emptied) {
    logError("analytics: the outbox " + file_ +
             " was found empty (0 bytes): any reports it held are lost, starting a new one" +
             (nonFiles.moved.empty() ? "" : "; " + nonFiles.moved));
    return;
  }
  if (rc == SQLITE_OK && !nonFiles.moved.empty()) {
    logError("analytics: " + nonFiles.moved +
             (nonFiles.storeMoved ? ", starting a new outbox" : ", the reports are kept"));
    return;
  }
  if (rc != SQLITE_OK && damaged(rc) && fs::exists(file_, ec)) {
    // Like the preference file: a damaged outbox is moved aside once, so that
    // the next runs keep their reports again.
    std::string moveError;
    // The failed open() has already closed its handle, so the file can be moved.
    std::string aside = moveDatabaseAside(file_, moveError);
    if (!aside.empty()) {
      std::string again;
      if (open(again) == SQLITE_OK) {
        logError("analytics: the outbox " + file_ + " is damaged (" + why + "); moved aside to " +
                 aside + ", starting a new one");
        return;
      }
      // rc still holds the first failure, so the warning below is logged with both reasons.
      why += "; moved aside to " + aside + ", a new one cannot be made: " + again;
    }
  }
  if (rc != SQLITE_OK)
    logWarning("analytics: the outbox " + file_ + " cannot be used (" + why +
               "); reports are kept in memory for this run");
}

// Runs setup, integrity check, table check and upgrade, each only if the one before succeeded. On
// failure db_ is null and `why` holds the reason; pass it in empty, because text already there is
// kept.
int Analytics::open(std::string& why) {
  const std::string setup =
      std::string(journalModePragma()) +
      "; PRAGMA synchronous=FULL;"
      "CREATE TABLE IF NOT EXISTS outbox(id INTEGER PRIMARY KEY AUTOINCREMENT,"
      " event TEXT NOT NULL, payload TEXT NOT NULL, time INTEGER NOT NULL DEFAULT 0)";
  int rc =
      sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, 500);  // as the preference store's writes
    watchCommits(db_);
    rc = sqlite3_exec(db_, setup.c_str(), nullptr, nullptr, nullptr);
  }
  // A file that opens may still be damaged further in, or hold another table
  // under the outbox's name.
  if (rc == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v2(db_, "PRAGMA quick_check", -1, &st, nullptr);
    if (rc == SQLITE_OK) {
      // A sound database answers with the single row "ok"; otherwise the rows describe problems,
      // so the first row is enough to decide.
      int step = sqlite3_step(st);
      const unsigned char* t = step == SQLITE_ROW ? sqlite3_column_text(st, 0) : nullptr;
      if (step != SQLITE_ROW)
        rc = step;
      else if (!t || std::string(reinterpret_cast<const char*>(t)) != "ok")
        rc = SQLITE_CORRUPT;
    }
    sqlite3_finalize(st);
  }
  // A view under the outbox's name reads but never takes a report.
  if (rc == SQLITE_OK && !hasTable(db_, "outbox", "id, event, payload")) {
    // This code makes damaged() true, so openOutbox moves the file aside and starts a new one.
    rc = SQLITE_NOTADB;
    why = "\"outbox\" is not a table of reports";
  }
  if (rc == SQLITE_OK) rc = upgrade();
  if (rc != SQLITE_OK) {
    // The message belongs to the handle, so it is read before closing. When quick_check itself ran
    // well but found faults, SQLite has no error to tell, hence the replacement text below.
    if (why.empty()) why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    if ((rc & 0xff) == SQLITE_CORRUPT && why == "not an error") why = "integrity check failed";
    sqlite3_close_v2(db_);
    // A null db_ sends later reports to memory and makes startUploads refuse.
    db_ = nullptr;
  }
  return rc;
}

Analytics::~Analytics() {
  uploader_.reset();  // before the outbox closes
#ifdef __EMSCRIPTEN__
  webUploader_.reset();
#endif
  sqlite3_close_v2(db_);
}

int Analytics::upgrade() {
  // Outboxes from before reports carried their time.
  sqlite3_stmt* st = nullptr;
  // Preparing the statement is enough: it fails when the column does not exist, and no row is
  // read.
  bool hasTime =
      sqlite3_prepare_v2(db_, "SELECT time FROM outbox LIMIT 0", -1, &st, nullptr) == SQLITE_OK;
  sqlite3_finalize(st);
  if (!hasTime) {
    int rc = sqlite3_exec(db_, "ALTER TABLE outbox ADD COLUMN time INTEGER NOT NULL DEFAULT 0",
                          nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return rc;
  }
  // A new outbox (a first launch, or one after a damaged one was moved
  // aside) numbers its reports from the clock in microseconds, so that its
  // ids never repeat an earlier outbox's under the same install id: the
  // service drops repeats by id. The first number is kept for checks.
  int64_t origin = static_cast<int64_t>(std::time(nullptr)) * 1000000;
  // AUTOINCREMENT continues from seq + 1: at clock second 1700000000 the origin is
  // 1700000000000000 and the first id ends in 001. The outbox_origin insert must come first,
  // because its condition is the absence of the row that the next insert creates. An outbox that
  // already has that row keeps its numbering.
  std::string sql =
      "BEGIN IMMEDIATE;"
      "CREATE TABLE IF NOT EXISTS outbox_origin(first_id INTEGER NOT NULL);"
      "INSERT INTO outbox_origin(first_id) SELECT " +
      std::to_string(origin + 1) +
      " WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'outbox');"
      "INSERT INTO sqlite_sequence(name, seq) SELECT 'outbox', " +
      std::to_string(origin) +
      " WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'outbox');"
      "COMMIT";
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  // sqlite3_exec stops at the first failing statement, which may leave the transaction open.
  if (rc != SQLITE_OK) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  return rc;
}

void Analytics::gameStarted(const std::string& level) {
  nlohmann::json p = {{"level", level}};
  logInfo("analytics: game_started level=" + level);
  record("game_started", p.dump());
}

// A score that is NaN or infinite is sent as null, as JSON has no such numbers.
void Analytics::gameFinished(bool completed, float score, const std::string& level) {
  nlohmann::json p = {{"completed", completed},
                      {"score", std::isfinite(score) ? nlohmann::json(score) : nlohmann::json()},
                      {"level", level}};
  logInfo("analytics: game_finished completed=" + std::string(completed ? "true" : "false") +
          " score=" + p["score"].dump() + " level=" + level);
  record("game_finished", p.dump());
}

// A failed write affects this report only: it is rolled back and kept in memory, and the next
// report tries the database again.
void Analytics::record(const std::string& event, const std::string& payload) {
  if (db_) {
    // The report and the cap's drop in one transaction.
    int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    if (rc == SQLITE_OK)
      rc = sqlite3_prepare_v2(db_, "INSERT INTO outbox(event, payload, time) VALUES(?1, ?2, ?3)",
                              -1, &st, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_bind_text(st, 1, event.data(), static_cast<int>(event.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, payload.data(), static_cast<int>(payload.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(st, 3, static_cast<int64_t>(std::time(nullptr)));
      rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db_);
    }
    sqlite3_finalize(st);
    st = nullptr;
    int dropped = 0;
    // With 1003 rows and a cap of 1000 the limit is 3, so the three lowest ids go. Below the cap
    // max() gives 0; a negative LIMIT would mean no limit in SQLite and delete everything.
    if (rc == SQLITE_OK)
      rc = sqlite3_prepare_v2(db_,
                              "DELETE FROM outbox WHERE id IN (SELECT id FROM outbox ORDER BY id "
                              "LIMIT max(0, (SELECT count(*) FROM outbox) - ?1))",
                              -1, &st, nullptr);
    if (rc == SQLITE_OK) {
      // At least 1, so that the report just inserted, which has the highest id, survives a cap of
      // zero or less.
      sqlite3_bind_int(st, 1, std::max(1, outboxCap));
      rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db_);
      dropped = sqlite3_changes(db_);
    }
    sqlite3_finalize(st);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
      if (dropped > 0 && !dropSaid_)
        logWarning("analytics: the outbox holds at most " + std::to_string(std::max(1, outboxCap)) +
                   " reports; dropped the " + std::to_string(dropped) +
                   " oldest (later drops this run are not said)");
      dropSaid_ = dropSaid_ || dropped > 0;
      // Woken after the commit, when the new row can be seen by other connections.
      if (uploader_) uploader_->wake();
#ifdef __EMSCRIPTEN__
      if (webUploader_) webUploader_->wake();
#endif
      return;
    }
    // Copied before the ROLLBACK, which replaces the handle's error text.
    std::string error = sqlite3_errmsg(db_);
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    if (!failureLogged_)
      logWarning("analytics: cannot write to " + file_ + " (" + error +
                 "); reports are kept in memory for this run");
    failureLogged_ = true;
  }
  // Negated counter values keep these ids apart from the table's positive ones; they fall as
  // reports arrive.
  memory_.push_back({-nextMemoryId_++, event, payload});
}

// Table rows come first in id order, then the memory reports, so the whole list is not strictly by
// time. Nothing is removed here.
std::vector<Analytics::Report> Analytics::pending() const {
  std::vector<Report> out;
  if (db_) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT id, event, payload FROM outbox ORDER BY id", -1, &st,
                           nullptr) == SQLITE_OK) {
      while (sqlite3_step(st) == SQLITE_ROW) {
        Report r;
        r.id = sqlite3_column_int64(st, 0);
        auto text = [&](int col) {
          const unsigned char* t = sqlite3_column_text(st, col);
          return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
        };
        r.event = text(1);
        r.payload = text(2);
        out.push_back(std::move(r));
      }
    }
    sqlite3_finalize(st);
  }
  out.insert(out.end(), memory_.begin(), memory_.end());
  return out;
}

// Acknowledging covers the given report and all earlier ones in the same store. Memory ids fall,
// so "earlier" is >= there: -2 removes -1 and -2 but keeps -3. In the table, 7 removes every id up
// to 7.
void Analytics::acknowledge(int64_t id) {
  if (id < 0) {
    memory_.erase(
        std::remove_if(memory_.begin(), memory_.end(), [&](const Report& r) { return r.id >= id; }),
        memory_.end());
    return;
  }
  if (!db_) return;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, "DELETE FROM outbox WHERE id <= ?1", -1, &st, nullptr) == SQLITE_OK) {
    sqlite3_bind_int64(st, 1, id);
    // The result is not checked: rows that could not be deleted stay and show up in pending()
    // again.
    sqlite3_step(st);
  }
  sqlite3_finalize(st);
}

}  // namespace gb
