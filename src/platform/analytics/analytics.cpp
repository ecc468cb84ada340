#include "platform/analytics/analytics.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "platform/core/log.h"
#include "platform/prefs/prefs.h"

namespace gb {

namespace {

bool damaged(int rc) {
  int primary = rc & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_ERROR ||
         primary == SQLITE_FORMAT;
}

}  // namespace

Analytics::Analytics(Engine& engine) : file_(engine.dataDir() + "/analytics.db") {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(fs::path(file_).parent_path(), ec);
  // A folder (or anything not a file) where the outbox or its journal should
  // be never holds a report: moved aside, and a new outbox begins.
  NonFilesAside nonFiles = moveNonFilesAside(file_);
  std::string why;
  int rc = nonFiles.failed.empty() ? open(why) : SQLITE_CANTOPEN;
  if (!nonFiles.failed.empty()) why = nonFiles.failed;
  if (rc == SQLITE_OK && !nonFiles.moved.empty()) {
    logError("analytics: " + nonFiles.moved +
             (nonFiles.storeMoved ? ", starting a new outbox" : ", the reports are kept"));
    return;
  }
  if (rc != SQLITE_OK && damaged(rc) && fs::exists(file_, ec)) {
    // Like the preference file: a damaged outbox is moved aside once, so that
    // the next runs keep their reports again.
    std::string moveError;
    std::string aside = moveDatabaseAside(file_, moveError);
    if (!aside.empty()) {
      std::string again;
      if (open(again) == SQLITE_OK) {
        logError("analytics: the outbox " + file_ + " is damaged (" + why + "); moved aside to " +
                 aside + ", starting a new one");
        return;
      }
      why += "; moved aside to " + aside + ", a new one cannot be made: " + again;
    }
  }
  if (rc != SQLITE_OK)
    logWarning("analytics: the outbox " + file_ + " cannot be used (" + why +
               "); reports are kept in memory for this run");
}

int Analytics::open(std::string& why) {
  const char* setup =
      "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
      "CREATE TABLE IF NOT EXISTS outbox(id INTEGER PRIMARY KEY AUTOINCREMENT,"
      " event TEXT NOT NULL, payload TEXT NOT NULL)";
  int rc =
      sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, 500);  // as the preference store's writes
    watchCommits(db_);
    rc = sqlite3_exec(db_, setup, nullptr, nullptr, nullptr);
  }
  // A file that opens may still be damaged further in, or hold another table
  // under the outbox's name.
  if (rc == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v2(db_, "PRAGMA quick_check", -1, &st, nullptr);
    if (rc == SQLITE_OK) {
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
    rc = SQLITE_NOTADB;
    why = "\"outbox\" is not a table of reports";
  }
  if (rc != SQLITE_OK) {
    if (why.empty()) why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    if ((rc & 0xff) == SQLITE_CORRUPT && why == "not an error") why = "integrity check failed";
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  return rc;
}

Analytics::~Analytics() {
  sqlite3_close_v2(db_);
}

void Analytics::gameStarted(const std::string& level) {
  nlohmann::json p = {{"level", level}};
  logInfo("analytics: game_started level=" + level);
  record("game_started", p.dump());
}

void Analytics::gameFinished(bool completed, float score, const std::string& level) {
  nlohmann::json p = {{"completed", completed},
                      {"score", std::isfinite(score) ? nlohmann::json(score) : nlohmann::json()},
                      {"level", level}};
  logInfo("analytics: game_finished completed=" + std::string(completed ? "true" : "false") +
          " score=" + p["score"].dump() + " level=" + level);
  record("game_finished", p.dump());
}

void Analytics::record(const std::string& event, const std::string& payload) {
  if (db_) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db_, "INSERT INTO outbox(event, payload) VALUES(?1, ?2)", -1, &st,
                                nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_bind_text(st, 1, event.data(), static_cast<int>(event.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, payload.data(), static_cast<int>(payload.size()), SQLITE_TRANSIENT);
      rc = sqlite3_step(st);
    }
    sqlite3_finalize(st);
    if (rc == SQLITE_DONE) return;
    if (!failureLogged_)
      logWarning("analytics: cannot write to " + file_ + " (" + sqlite3_errmsg(db_) +
                 "); reports are kept in memory for this run");
    failureLogged_ = true;
  }
  memory_.push_back({-nextMemoryId_++, event, payload});
}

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
    sqlite3_step(st);
  }
  sqlite3_finalize(st);
}

}  // namespace gb
