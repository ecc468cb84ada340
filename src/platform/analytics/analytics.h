#pragma once
// Race reports: written to a durable local outbox (SQLite "analytics.db" in
// the data folder, one committed row per report) and to the log. An uploader
// can drain the outbox later without touching the game.
//
//   gb::Analytics::of(engine).gameStarted("3");
//   gb::Analytics::of(engine).gameFinished(true, 50.0f, "3");
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/engine.h"

struct sqlite3;

namespace gb {

class Analytics : public Service {
 public:
  explicit Analytics(Engine& engine);
  ~Analytics() override;
  static Analytics& of(Engine& engine) { return engine.service<Analytics>(); }

  // A race began on `level` (decimal text).
  void gameStarted(const std::string& level);
  // A race ended: whether the level was completed, the score, the level.
  void gameFinished(bool completed, float score, const std::string& level);

  struct Report {
    int64_t id = 0;
    std::string event;    // "game_started" or "game_finished"
    std::string payload;  // JSON object of the report's values
  };
  // Reports not yet taken by an uploader, oldest first (from memory when the
  // outbox file cannot be used).
  std::vector<Report> pending() const;
  // Drops the reports up to and including `id` (an uploader sent them).
  void acknowledge(int64_t id);
  bool persistent() const { return db_ != nullptr; }

 private:
  // Opens the outbox; on failure closes it again and says why.
  int open(std::string& why);
  void record(const std::string& event, const std::string& payload);
  std::string file_;
  sqlite3* db_ = nullptr;
  bool failureLogged_ = false;
  std::vector<Report> memory_;  // reports the outbox could not keep
  int64_t nextMemoryId_ = 1;
};

}  // namespace gb
