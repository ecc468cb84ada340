#pragma once
// Race reports: written to a durable local outbox (SQLite "analytics.db" in
// the data folder, one committed row per report, at most `outboxCap`: the
// oldest go first) and to the log. When an endpoint is set, an uploader
// sends them from a worker thread (uploader.h) and deletes what the service
// acknowledged.
//
//   gb::Analytics::of(engine).gameStarted("3");
//   gb::Analytics::of(engine).gameFinished(true, 50.0f, "3");
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/engine.h"

struct sqlite3;

namespace gb {

class Uploader;
class WebUploader;
struct UploadSettings;

// Where reports go: the command-line option, else the environment variable
// GB_ANALYTICS_ENDPOINT, else project.json's "analytics"."endpoint". An
// empty value at any level turns sending off.
std::string analyticsEndpoint(const std::optional<std::string>& option, const char* env,
                              const std::string& project);

// The game's version as reports carry it.
const char* gameVersion();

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

  // The random id of this install (16 hex digits), made at the first launch
  // and kept with the progress.
  const std::string& installId() const { return installId_; }
  // Starts sending with `settings` (stopping an uploader already running);
  // an empty endpoint stops sending.
  void startUploads(const UploadSettings& settings);
  Uploader* uploader() { return uploader_.get(); }

  static constexpr int kOutboxCap = 1000;
  int outboxCap = kOutboxCap;

 private:
  static constexpr const char* kInstallIdKey = "INSTALL_ID";
  // Opens the outbox, moving a damaged one aside.
  void openOutbox();
  // Opens the outbox; on failure closes it again and says why.
  int open(std::string& why);
  // Brings an older outbox's table up to date and numbers a new one.
  int upgrade();
  void record(const std::string& event, const std::string& payload);
  std::string file_;
  sqlite3* db_ = nullptr;
  bool failureLogged_ = false;
  std::vector<Report> memory_;  // reports the outbox could not keep
  int64_t nextMemoryId_ = 1;
  bool dropSaid_ = false;
  std::string installId_;
  std::unique_ptr<Uploader> uploader_;
#ifdef __EMSCRIPTEN__
  std::unique_ptr<WebUploader> webUploader_;
#endif
  Engine& engine_;
};

}  // namespace gb
