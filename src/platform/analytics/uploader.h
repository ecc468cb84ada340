#pragma once
// Delivery of the outbox's race reports to the analytics service.
//
// What must stay true:
// - The frame loop never waits on the network: a report is committed to the
//   outbox on the main thread and the worker is woken; the worker reads,
//   sends and deletes through its own connection.
// - A batch is deleted only after a 2xx reply, in one transaction; anything
//   else keeps it, so a kill at any moment loses no committed report. A
//   report sent again carries the same outbox id and install id, so the
//   service can drop the repeat.
// - Back-off doubles from `retryBase` to `retryMax` with jitter; a 429's
//   Retry-After is honoured (up to `retryAfterMax`); a new report or a new
//   launch starts again from the first delay.
//
// The request body (schema 1):
//   {"schema": 1, "install_id": "<16 hex>", "game_version": "<version>",
//    "reports": [{"id": 17, "event": "game_started", "time": 1767398400,
//                 "level": "3"},
//                {"id": 18, "event": "game_finished", "time": 1767398460,
//                 "completed": true, "score": 50.0, "level": "3"}]}
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct sqlite3;

namespace gb {

class Engine;

struct HttpReply {
  int status = 0;              // 0: no reply (refused, timed out, reset, cancelled)
  int retryAfterSeconds = -1;  // a Retry-After given in seconds, or -1
  std::string error;           // why there was no reply
};

struct UploadSettings {
  std::string endpoint;  // http:// or https:// URL; empty: nothing is sent
  std::string installId;
  std::string gameVersion;
  int batch = 20;  // reports a request, at most kMaxBatch
  static constexpr int kMaxBatch = 100;
  int connectTimeoutMs = 5000;
  int totalTimeoutMs = 15000;
  size_t replyLimit = 4096;  // bytes of a reply body read, at most
  double retryBase = 2.0;    // seconds
  double retryMax = 300.0;
  double retryAfterMax = 3600.0;
};

// Sends one request and waits for its reply; called on the uploader's worker
// (native: libcurl). `cancel` may be called from any thread and ends a post
// in flight soon after.
class Sender {
 public:
  virtual ~Sender() = default;
  virtual HttpReply post(const std::string& url, const std::string& body,
                         const UploadSettings& settings) = 0;
  virtual void cancel() = 0;
};

// The platform's sender, or null where reports cannot be sent from a thread.
std::unique_ptr<Sender> makeSender();

// The body of one request for rows (id, event, payload JSON, time).
struct OutboxRow {
  int64_t id = 0;
  std::string event;
  std::string payload;
  int64_t time = 0;
};
std::string uploadBody(const std::vector<OutboxRow>& rows, const UploadSettings& s);

// Seconds to wait before the next try after `reply`, the `failures`-th in a
// row (1 for the first); `jitter` in [0, 1) picks within the upper half.
double retryDelay(const HttpReply& reply, int failures, double jitter, const UploadSettings& s);

// Why `url` cannot be an endpoint ("" when it can): only http and https.
std::string endpointProblem(const std::string& url);

// The oldest `batch` rows of an outbox, and the acknowledged ones deleted
// in one transaction (false: none deleted).
std::vector<OutboxRow> readOutboxBatch(sqlite3* db, int batch);
bool deleteOutboxRows(sqlite3* db, const std::vector<OutboxRow>& rows);

#ifdef __EMSCRIPTEN__
// The web build's delivery (web_uploader.cpp): no worker thread; the end of
// each frame polls the one request out, over the game's own outbox
// connection. Same batches, ids, back-off and Retry-After as Uploader.
class WebUploader {
 public:
  WebUploader(Engine& engine, sqlite3* db, UploadSettings settings);
  ~WebUploader();
  WebUploader(const WebUploader&) = delete;
  WebUploader& operator=(const WebUploader&) = delete;
  void wake();

 private:
  void pump();
  Engine& engine_;
  sqlite3* db_;
  const UploadSettings settings_;
  int phase_ = 0;
  int request_ = 0;  // the request out, or 0
  int lastRequest_ = 0;
  std::vector<OutboxRow> rows_;
  double dueMs_ = 0;
  int failureStreak_ = 0;
  bool retryAfterHolds_ = false;
  bool failureSaid_ = false;
};
#endif

class Uploader {
 public:
  Uploader(std::string outboxFile, UploadSettings settings, std::unique_ptr<Sender> sender);
  // Quitting: waits up to `kQuitWaitMs` for what is being delivered (not
  // while backing off), then cancels a post in flight and stops the worker
  // (which may still finish a delete held up by a lock, 0.5 s at most).
  ~Uploader();
  static constexpr int kQuitWaitMs = 1000;
  Uploader(const Uploader&) = delete;
  Uploader& operator=(const Uploader&) = delete;

  // A new report is in the outbox: try again now (unless a Retry-After holds).
  void wake();
  // For tests and tools: waits until the outbox is empty and no post is in
  // flight, at most `timeoutMs`; true when delivered.
  bool waitDelivered(int timeoutMs);
  // For tests: waits until `n` tries have failed, at most `timeoutMs`.
  bool waitFailures(int n, int timeoutMs);
  int failures() const { return failuresTotal_.load(); }
  int delivered() const { return deliveredTotal_.load(); }

 private:
  void run();

  const std::string file_;
  const UploadSettings settings_;
  std::unique_ptr<Sender> sender_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;
  bool woken_ = true;        // try at launch
  bool idle_ = false;        // the outbox was found empty with nothing in flight
  bool backingOff_ = false;  // waiting for a retry after a failure
  int failureStreak_ = 0;
  bool retryAfterHolds_ = false;
  std::atomic<int> failuresTotal_{0};
  std::atomic<int> deliveredTotal_{0};
  bool failureSaid_ = false;
  std::thread worker_;
};

}  // namespace gb
