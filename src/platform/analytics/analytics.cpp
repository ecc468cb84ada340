#include "platform/analytics/analytics.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "platform/core/log.h"

namespace gb {

Analytics::Analytics(Engine& engine) : file_(engine.dataDir() + "/analytics.db") {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(file_).parent_path(), ec);
  const char* setup =
      "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
      "CREATE TABLE IF NOT EXISTS outbox(id INTEGER PRIMARY KEY AUTOINCREMENT,"
      " event TEXT NOT NULL, payload TEXT NOT NULL)";
  if (sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
          SQLITE_OK ||
      sqlite3_busy_timeout(db_, 100) != SQLITE_OK ||
      sqlite3_exec(db_, setup, nullptr, nullptr, nullptr) != SQLITE_OK) {
    // A damaged outbox is not worth keeping: reports are not progress.
    std::string why = db_ ? sqlite3_errmsg(db_) : "cannot open";
    sqlite3_close_v2(db_);
    db_ = nullptr;
    logWarning("analytics: the outbox " + file_ + " cannot be used (" + why +
               "); reports are kept in memory for this run");
  }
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
