// The uploader against a real local collector: delivery in order with ids,
// faults that keep the reports until the collector is well, the bounds, and
// where the endpoint comes from. Waits are on the collector's replies and the
// uploader's condition variables, each bounded.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <future>
#include <optional>

#include <nlohmann/json.hpp>

#include "analytics/analytics_fixture.h"
#include "analytics/collector.h"
#include "platform/analytics/analytics.h"
#include "platform/analytics/uploader.h"
#include "platform/core/core.h"
#include "platform/core/errors.h"
#include "platform/core/project.h"
#include "platform/prefs/prefs.h"
#include "prefs/temp_dir.h"

namespace {

using gbtest::withData;

// Quick retries and short timeouts, so that a fault passes in a moment.
gb::UploadSettings quick(const std::string& url, int batch = 20) {
  gb::UploadSettings s;
  s.endpoint = url;
  s.batch = batch;
  s.connectTimeoutMs = 2000;
  s.totalTimeoutMs = 5000;
  s.retryBase = 0.05;
  s.retryMax = 0.2;
  return s;
}

int64_t firstId(const std::string& dataDir) {
  sqlite3* db = nullptr;
  sqlite3_open((dataDir + "/analytics.db").c_str(), &db);
  sqlite3_stmt* st = nullptr;
  int64_t id = 0;
  if (sqlite3_prepare_v2(db, "SELECT first_id FROM outbox_origin", -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    id = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  return id;
}

TEST(Uploads, ARacesTwoReportsArriveInOrderWithTheirIds) {
  gbtest::Collector collector;
  gbtest::TempDir dir;
  gb::Engine engine(withData(dir.path()));
  auto& a = gb::Analytics::of(engine);
  a.startUploads(quick(collector.url()));
  a.gameStarted("3");
  a.gameFinished(true, 50.0f, "3");
  ASSERT_TRUE(a.uploader()->waitDelivered(10000));
  EXPECT_TRUE(a.pending().empty());  // acknowledged: deleted
  nlohmann::json got = collector.waitReports(2);
  ASSERT_EQ(got["reports"].size(), 2u);
  const int64_t first = firstId(dir.path());
  ASSERT_GT(first, 0);
  const nlohmann::json& started = got["reports"][0];
  const nlohmann::json& finished = got["reports"][1];
  EXPECT_EQ(started["id"], first);
  EXPECT_EQ(started["event"], "game_started");
  EXPECT_EQ(started["level"], "3");
  EXPECT_EQ(finished["id"], first + 1);
  EXPECT_EQ(finished["event"], "game_finished");
  EXPECT_EQ(finished["completed"], true);
  EXPECT_EQ(finished["score"], 50.0);
  EXPECT_EQ(finished["level"], "3");
  EXPECT_GT(finished["time"].get<int64_t>(), 0);
  EXPECT_EQ(got["duplicates"], 0);
  // The install id is the one kept with the progress, and stays.
  EXPECT_EQ(a.installId().size(), 16u);
  int64_t stored = engine.service<gb::Prefs>().getInt64("INSTALL_ID");
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(stored));
  EXPECT_EQ(a.installId(), hex);
}

TEST(Uploads, TheBodyCarriesTheSchemaTheInstallIdAndEachReportsId) {
  gb::UploadSettings s;
  s.installId = "00000000000000ab";
  s.gameVersion = "1.0.0";
  std::vector<gb::OutboxRow> rows = {{7, "game_started", "{\"level\":\"2\"}", 100},
                                     {8, "game_finished", "not json", 101}};
  nlohmann::json body = nlohmann::json::parse(gb::uploadBody(rows, s));
  EXPECT_EQ(body["schema"], 1);
  EXPECT_EQ(body["install_id"], "00000000000000ab");
  EXPECT_EQ(body["game_version"], "1.0.0");
  ASSERT_EQ(body["reports"].size(), 2u);
  EXPECT_EQ(body["reports"][0],
            nlohmann::json({{"id", 7}, {"event", "game_started"}, {"time", 100}, {"level", "2"}}));
  // A damaged payload still goes, with its id and event.
  EXPECT_EQ(body["reports"][1],
            nlohmann::json({{"id", 8}, {"event", "game_finished"}, {"time", 101}}));
}

// Each fault keeps the reports, and once the collector is well they arrive
// exactly once each (a repeat of a batch the collector had taken is dropped
// there by its id).
TEST(Uploads, CollectorFaultsKeepTheReportsUntilItIsWell) {
  struct Case {
    const char* mode;
    bool takenDuringFault;  // the collector stored the batch, only its reply failed
    bool acknowledged;      // the fault still counts as delivery
    double minGap;          // seconds between the faulty try and the next
  };
  const Case cases[] = {
      {"refuse", false, false, 0},   {"500", false, false, 0},
      {"429:1", false, false, 0.95},  // Retry-After: 1
      {"hang", true, false, 0},      {"reset", true, false, 0},
      {"malformed", true, true, 0},   // a 2xx acknowledges whatever its body
      {"big", true, true, 0},         // a large reply is read up to the limit
      {"redirect", false, false, 0},  // never followed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    gbtest::Collector collector;
    gbtest::TempDir dir;
    gb::Engine engine(withData(dir.path()));
    auto& a = gb::Analytics::of(engine);
    collector.mode(c.mode);
    a.gameStarted("4");
    a.gameFinished(false, 20.0f, "4");
    gb::UploadSettings s = quick(collector.url());
    s.totalTimeoutMs = 1000;  // a hang ends here
    a.startUploads(s);
    gb::Uploader& up = *a.uploader();
    if (c.acknowledged) {
      ASSERT_TRUE(up.waitDelivered(10000));
    } else {
      ASSERT_TRUE(up.waitFailures(1, 10000));
      EXPECT_EQ(a.pending().size(), 2u);
    }
    collector.mode("ok");
    ASSERT_TRUE(up.waitDelivered(10000));
    EXPECT_TRUE(a.pending().empty());
    nlohmann::json got = collector.waitReports(2);
    ASSERT_EQ(got["reports"].size(), 2u);
    EXPECT_EQ(got["reports"][0]["event"], "game_started");
    EXPECT_EQ(got["reports"][1]["event"], "game_finished");
    // Every try during the fault that the collector took comes again whole.
    const int dups = got["duplicates"];
    if (c.takenDuringFault && !c.acknowledged)
      EXPECT_TRUE(dups >= 2 && dups % 2 == 0) << dups;
    else
      EXPECT_EQ(dups, 0);
    EXPECT_EQ(got["other"], 0);  // no redirect followed
    const nlohmann::json& tries = got["attempts"];
    if (std::string(c.mode) != "refuse") {
      ASSERT_GE(tries.size(), 1u);
      EXPECT_EQ(tries[0]["mode"], c.mode);
    }
    if (c.minGap > 0) {
      ASSERT_GE(tries.size(), 2u);
      EXPECT_GE(tries[1]["t"].get<double>() - tries[0]["t"].get<double>(), c.minGap);
    }
  }
}

TEST(Uploads, BatchesHoldAtMostTheBatchSize) {
  gbtest::Collector collector;
  gbtest::TempDir dir;
  gb::Engine engine(withData(dir.path()));
  auto& a = gb::Analytics::of(engine);
  for (int i = 0; i < 7; ++i) a.gameStarted(std::to_string(i));
  a.startUploads(quick(collector.url(), 3));
  ASSERT_TRUE(a.uploader()->waitDelivered(10000));
  nlohmann::json got = collector.waitReports(7);
  std::vector<size_t> sizes;
  for (const auto& t : got["attempts"]) sizes.push_back(t["ids"].size());
  EXPECT_EQ(sizes, (std::vector<size_t>{3, 3, 1}));
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(got["reports"][i]["level"], std::to_string(i));
}

TEST(Uploads, TheOutboxDropsItsOldestPastTheCapAndSaysSoOnce) {
  gbtest::TempDir dir;
  gb::Engine engine(withData(dir.path()));
  auto& a = gb::Analytics::of(engine);
  a.outboxCap = 5;
  gb::LogCapture log;
  for (int i = 0; i < 8; ++i) a.gameStarted(std::to_string(i));
  auto pending = a.pending();
  ASSERT_EQ(pending.size(), 5u);
  EXPECT_EQ(nlohmann::json::parse(pending.front().payload)["level"], "3");
  EXPECT_EQ(log.count(gb::LogLevel::Warning), 1);
  EXPECT_EQ(log.count(gb::LogLevel::Warning, "at most 5 reports; dropped the 1 oldest"), 1);
}

TEST(Uploads, QuittingDuringAHangingSendWaitsOnlyMoments) {
  gbtest::Collector collector;
  collector.mode("hang");
  gbtest::TempDir dir;
  auto engine = std::make_unique<gb::Engine>(withData(dir.path()));
  auto& a = gb::Analytics::of(*engine);
  gb::UploadSettings s = quick(collector.url());
  s.totalTimeoutMs = 60000;  // the cancel, not the timeout, must end it
  a.startUploads(s);
  a.gameStarted("1");
  collector.waitAttempts(1);
  auto quit = std::async(std::launch::async, [&] { engine.reset(); });
  // The quit wait (1 s) and then the cancel; far below the 60 s timeout.
  EXPECT_EQ(quit.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  quit.wait();
  collector.mode("ok");
  // Still in the outbox for the next launch.
  gb::Engine next(withData(dir.path()));
  EXPECT_EQ(gb::Analytics::of(next).pending().size(), 1u);
}

TEST(Uploads, TheEndpointComesFromTheOptionTheEnvironmentOrTheProject) {
  struct Case {
    std::optional<std::string> option;
    const char* env;
    const char* project;
    const char* used;
  };
  const Case cases[] = {
      {std::nullopt, nullptr, "", ""},  // none set: nothing sent
      {std::nullopt, nullptr, "https://p/c", "https://p/c"},
      {std::nullopt, "http://e/c", "https://p/c", "http://e/c"},
      {std::nullopt, "", "https://p/c", ""},  // the environment turns it off
      {std::string("http://o/c"), "http://e/c", "https://p/c", "http://o/c"},
      {std::string(""), "http://e/c", "https://p/c", ""},  // so does the option
  };
  for (const Case& c : cases)
    EXPECT_EQ(gb::analyticsEndpoint(c.option, c.env, c.project), c.used)
        << (c.option ? *c.option : "-") << " " << (c.env ? c.env : "-") << " " << c.project;
  struct Url {
    const char* url;
    bool usable;
  };
  const Url urls[] = {
      {"http://127.0.0.1:8080/collect", true},
      {"https://reports.example/v1", true},
      {"ftp://reports.example/", false},
      {"file:///etc/passwd", false},
      {"http://", false},
      {"https:///path", false},
      {"http://host/a b", false},
      {"gopher://host", false},
  };
  for (const Url& u : urls) EXPECT_EQ(gb::endpointProblem(u.url).empty(), u.usable) << u.url;
  // An unusable endpoint is said once and nothing is sent.
  gbtest::TempDir dir;
  gb::Engine engine(withData(dir.path()));
  gb::LogCapture log;
  gb::UploadSettings s;
  s.endpoint = "file:///etc/passwd";
  gb::Analytics::of(engine).startUploads(s);
  EXPECT_EQ(gb::Analytics::of(engine).uploader(), nullptr);
  EXPECT_EQ(log.count(gb::LogLevel::Warning, "is not used"), 1);
}

TEST(Uploads, RetryDelaysDoubleWithJitterUpToTheCapAndHonourRetryAfter) {
  gb::UploadSettings s;  // 2 s doubling to 300 s; Retry-After up to an hour
  gb::HttpReply none, failed, busy, busyNoHeader, busyLong;
  failed.status = 500;
  busy.status = 429;
  busy.retryAfterSeconds = 7;
  busyNoHeader.status = 429;
  busyLong.status = 429;
  busyLong.retryAfterSeconds = 86400;
  struct Case {
    const gb::HttpReply* reply;
    int failures;
    double jitter, seconds;
  };
  const Case cases[] = {
      {&none, 1, 1.0, 2},        {&none, 1, 0.0, 1},     {&failed, 2, 1.0, 4},
      {&failed, 3, 0.5, 6},      {&failed, 9, 1.0, 300}, {&failed, 40, 0.0, 150},
      {&busy, 1, 0.0, 7},        {&busy, 12, 0.9, 7},    {&busyNoHeader, 2, 1.0, 4},
      {&busyLong, 1, 0.0, 3600},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(gb::retryDelay(*c.reply, c.failures, c.jitter, s), c.seconds)
        << c.reply->status << " " << c.failures << " " << c.jitter;
}

TEST(Uploads, ProjectFileAnalyticsKeys) {
  struct Case {
    const char* json;
    const char* endpoint;  // nullptr: refused
    int batch;
  };
  const Case cases[] = {
      {R"({})", "", 20},
      {R"({"analytics": {"endpoint": "https://r/c", "batch": 50}})", "https://r/c", 50},
      {R"({"analytics": {"endpoint": 3}})", nullptr, 0},
      {R"({"analytics": {"batch": 0}})", nullptr, 0},
      {R"({"analytics": {"batch": 101}})", nullptr, 0},
      {R"({"analytics": {"batch": 2.5}})", nullptr, 0},
      {R"({"analytics": {"url": "x"}})", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    gbtest::TempDir dir;
    std::ofstream(dir.file("project.json")) << c.json;
    if (!c.endpoint) {
      EXPECT_THROW(gb::Project::load(dir.file("project.json")), gb::ContentError);
      continue;
    }
    gb::Project p = gb::Project::load(dir.file("project.json"));
    EXPECT_EQ(p.analyticsEndpoint, c.endpoint);
    EXPECT_EQ(p.analyticsBatch, c.batch);
  }
}

}  // namespace
