/*
 * Delivers the reports of an SQLite outbox to an HTTP endpoint as JSON batches, deleting a batch
 * only once a 2xx reply has come. One worker thread runs the cycle in run(): wait until due or
 * woken, read the oldest rows, post them, then delete them or set a retry time. Callers only set
 * flags under mutex_ and signal cv_; the worker reads, posts and deletes without holding that
 * lock, so a wake never waits for the disk or the network. The batch, body and delay functions
 * keep no state of their own, and the web build's uploader uses them too.
 */
#include "platform/analytics/uploader.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

#include <nlohmann/json.hpp>

#include "platform/core/log.h"

namespace gb {

std::string uploadBody(const std::vector<OutboxRow>& rows, const UploadSettings& s) {
  nlohmann::json reports = nlohmann::json::array();
  for (const OutboxRow& r : rows) {
    nlohmann::json one = nlohmann::json::object();
    // The outbox wrote the payload; a row another program damaged is sent
    // with its id and event alone rather than holding the queue up.
    nlohmann::json values = nlohmann::json::parse(r.payload, nullptr, false);
    if (values.is_object()) one = values;
    // Set after the payload's values, so a payload with its own "id", "event" or "time" key cannot
    // replace the row's.
    one["id"] = r.id;
    one["event"] = r.event;
    one["time"] = r.time;
    reports.push_back(std::move(one));
  }
  nlohmann::json body = {{"schema", 1},
                         {"install_id", s.installId},
                         {"game_version", s.gameVersion},
                         {"reports", std::move(reports)}};
  return body.dump();
}

double retryDelay(const HttpReply& reply, int failures, double jitter, const UploadSettings& s) {
  // Taken as given, without jitter: 0 means retry at once, and 7200 is cut to 3600 with the
  // default settings.
  if (reply.status == 429 && reply.retryAfterSeconds >= 0)
    return std::min<double>(reply.retryAfterSeconds, s.retryAfterMax);
  // With the defaults, failure 3 gives 2 * 2^2 = 8 s, and jitter 0.5 makes it 6 s. Failure 9 gives
  // 512 s, capped to 300, so the wait falls between 150 and 300 s. Clamping the exponent keeps the
  // power finite however long the streak.
  double d = s.retryBase * std::pow(2.0, std::clamp(failures, 1, 30) - 1);
  d = std::min(d, s.retryMax);
  return d * (0.5 + 0.5 * std::clamp(jitter, 0.0, 1.0));
}

std::string endpointProblem(const std::string& url) {
  auto starts = [&](const char* p) { return url.rfind(p, 0) == 0; };
  if (!starts("http://") && !starts("https://")) return "only http:// and https:// are sent to";
  size_t host = url.find("://") + 3;
  if (host >= url.size() || url[host] == '/' || url[host] == ':') return "no host";
  for (unsigned char c : url)
    if (c <= 0x20 || c >= 0x7f) return "spaces or control characters";
  return "";
}

Uploader::Uploader(std::string outboxFile, UploadSettings settings, std::unique_ptr<Sender> sender)
    : file_(std::move(outboxFile)), settings_(std::move(settings)), sender_(std::move(sender)) {
  // Started in the body, when every member is initialised, because run() uses them at once. The
  // sender must not be null: the worker and the destructor both call it.
  worker_ = std::thread([this] { run(); });
}

Uploader::~Uploader() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // The wait releases the lock, so the worker can finish its delivery and report idle or backing
    // off.
    cv_.wait_for(lock, std::chrono::milliseconds(kQuitWaitMs),
                 [&] { return idle_ || backingOff_; });
    stop_ = true;
  }
  // Called without the lock and before the join: the worker may be inside post(), where it does
  // not look at stop_.
  sender_->cancel();
  cv_.notify_all();
  worker_.join();
}

void Uploader::wake() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
    // Cleared here and not by the worker, so a waitDelivered() right after a wake cannot return on
    // the idle state of before the new report.
    idle_ = false;
    if (!retryAfterHolds_) backingOff_ = false;
    if (!retryAfterHolds_) failureStreak_ = 0;
  }
  cv_.notify_all();
}

bool Uploader::waitFailures(int n, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Counts failures over the uploader's whole life; a delivery does not reset this total as it
  // does the streak.
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [&] { return failuresTotal_.load() >= n; });
}

bool Uploader::waitDelivered(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return idle_; });
}

namespace {

sqlite3* openOutbox(const std::string& file) {
  sqlite3* db = nullptr;
  // Without the create flag a missing file is an error, not a new empty database. SQLite may hand
  // back a connection even on failure, so it is closed in that case too.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(db);
    return nullptr;
  }
  // The worker's own wait (no frame waits on it), short enough that quitting
  // waits at most kQuitWaitMs plus this.
  sqlite3_busy_timeout(db, 500);
  return db;
}

}  // namespace

std::vector<OutboxRow> readOutboxBatch(sqlite3* db, int batch) {
  std::vector<OutboxRow> rows;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT id, event, payload, time FROM outbox ORDER BY id LIMIT ?1", -1,
                         &st, nullptr) == SQLITE_OK) {
    sqlite3_bind_int(st, 1, batch);
    while (sqlite3_step(st) == SQLITE_ROW) {
      auto text = [&](int col) {
        const unsigned char* t = sqlite3_column_text(st, col);
        return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
      };
      rows.push_back({sqlite3_column_int64(st, 0), text(1), text(2), sqlite3_column_int64(st, 3)});
    }
  }
  sqlite3_finalize(st);
  return rows;
}

// The acknowledged rows go in one transaction: all or none.
bool deleteOutboxRows(sqlite3* db, const std::vector<OutboxRow>& rows) {
  // Takes the write lock up front, so an outbox locked elsewhere fails here, before any row is
  // touched.
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  sqlite3_stmt* st = nullptr;
  bool ok =
      sqlite3_prepare_v2(db, "DELETE FROM outbox WHERE id = ?1", -1, &st, nullptr) == SQLITE_OK;
  for (size_t i = 0; ok && i < rows.size(); ++i) {
    sqlite3_bind_int64(st, 1, rows[i].id);
    // Deleting an id that is already gone also ends in SQLITE_DONE, so a row trimmed from the
    // outbox meanwhile does not fail the batch.
    ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  if (ok) ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  // A COMMIT refused as busy leaves the transaction open; without the rollback the next BEGIN on
  // this connection would fail.
  if (!ok) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return ok;
}

void Uploader::run() {
  sqlite3* db = openOutbox(file_);
  if (!db) {
    logWarning("analytics: the uploader cannot open " + file_ + "; reports wait for a later run");
    std::lock_guard<std::mutex> lock(mutex_);
    idle_ = true;  // nothing will be sent: quitting need not wait
    cv_.notify_all();
    return;
  }
  std::mt19937_64 rng{std::random_device{}()};
  std::uniform_real_distribution<double> jitter(0.0, 1.0);
  using Clock = std::chrono::steady_clock;
  Clock::time_point due = Clock::now();
  bool waiting = false;  // nothing to send until woken
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      auto wakes = [&] { return stop_ || woken_; };
      if (waiting)
        cv_.wait(lock, wakes);
      else
        cv_.wait_until(lock, due, wakes);
      if (stop_) break;
      // A wake cuts a back-off short but not a Retry-After. In that case the flag is consumed, due
      // stays as it was, and the check below goes back to waiting.
      if (woken_ && (waiting || !retryAfterHolds_)) due = Clock::now();
      waiting = false;
      woken_ = false;
      if (Clock::now() < due) continue;
    }
    std::vector<OutboxRow> rows =
        readOutboxBatch(db, std::clamp(settings_.batch, 1, UploadSettings::kMaxBatch));
    if (rows.empty()) {
      std::lock_guard<std::mutex> lock(mutex_);
      // A wake between the read and this lock may stand for a row the read missed. woken_ then
      // stays set, idle_ stays false, and the next wait returns at once to read again.
      if (!woken_) idle_ = true;
      waiting = true;
      cv_.notify_all();
      continue;
    }
    HttpReply reply = sender_->post(settings_.endpoint, uploadBody(rows, settings_), settings_);
    bool acknowledged = reply.status >= 200 && reply.status < 300;
    // The delete is tried only after a 2xx. If it fails, the batch takes the failure path below
    // and is sent again with the same ids.
    if (acknowledged && deleteOutboxRows(db, rows)) {
      deliveredTotal_ += static_cast<int>(rows.size());
      std::lock_guard<std::mutex> lock(mutex_);
      if (failureSaid_) logInfo("analytics: reports reach " + settings_.endpoint + " again");
      failureSaid_ = false;
      failureStreak_ = 0;
      retryAfterHolds_ = false;
      backingOff_ = false;
      due = Clock::now();  // the next batch at once
      continue;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // A post cancelled by the destructor ends here, neither counted nor logged as a failure.
    if (stop_) break;
    ++failuresTotal_;
    ++failureStreak_;
    // The lock is held to the end of this pass, so woken waiters see backingOff_ and the new due
    // time already set.
    cv_.notify_all();
    double wait = retryDelay(reply, failureStreak_, jitter(rng), settings_);
    retryAfterHolds_ = reply.status == 429 && reply.retryAfterSeconds >= 0;
    backingOff_ = true;
    due = Clock::now() +
          std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(wait));
    if (!failureSaid_) {
      std::string why = reply.status ? "status " + std::to_string(reply.status)
                                     : (acknowledged ? "the outbox is busy" : reply.error);
      logInfo("analytics: reports cannot be sent to " + settings_.endpoint + " (" + why +
              "); they are kept and tried again");
      failureSaid_ = true;
    }
  }
  sqlite3_close_v2(db);
}

}  // namespace gb
