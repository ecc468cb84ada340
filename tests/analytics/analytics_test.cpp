// Race reports: the log line and the durable outbox.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/analytics/analytics.h"
#include "platform/core/core.h"
#include "prefs/temp_dir.h"

namespace {

gb::EngineOptions withData(const std::string& dir) {
  gb::EngineOptions o;
  o.dataDir = dir;
  return o;
}

TEST(Analytics, ReportsReachTheLogAndSurviveTheRun) {
  gbtest::TempDir dir;
  {
    gb::Engine engine(withData(dir.path()));
    gb::LogCapture log;
    auto& a = gb::Analytics::of(engine);
    EXPECT_TRUE(a.persistent());
    a.gameStarted("3");
    a.gameFinished(true, 50.0f, "3");
    a.gameFinished(false, 20.5f, "12");
    EXPECT_EQ(log.count(gb::LogLevel::Info, "analytics: game_started level=3"), 1);
    EXPECT_EQ(
        log.count(gb::LogLevel::Info, "analytics: game_finished completed=true score=50.0 level=3"),
        1);
    EXPECT_EQ(log.count(gb::LogLevel::Info, "completed=false score=20.5 level=12"), 1);
  }
  gb::Engine engine(withData(dir.path()));
  auto& a = gb::Analytics::of(engine);
  auto pending = a.pending();
  ASSERT_EQ(pending.size(), 3u);
  EXPECT_EQ(pending[0].event, "game_started");
  EXPECT_EQ(nlohmann::json::parse(pending[0].payload), nlohmann::json({{"level", "3"}}));
  EXPECT_EQ(pending[1].event, "game_finished");
  auto finished = nlohmann::json::parse(pending[1].payload);
  EXPECT_EQ(finished["completed"], true);
  EXPECT_EQ(finished["score"], 50.0);
  EXPECT_EQ(finished["level"], "3");  // the level as decimal text
  a.acknowledge(pending[1].id);
  pending = a.pending();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(pending[0].payload)["level"], "12");
}

TEST(Analytics, UnusableOutboxKeepsReportsInMemory) {
  gbtest::TempDir dir;
  std::ofstream(dir.file("plainfile")) << "x";
  gb::LogCapture log;
  gb::Engine engine(withData(dir.file("plainfile/data")));
  auto& a = gb::Analytics::of(engine);
  EXPECT_FALSE(a.persistent());
  EXPECT_EQ(log.count(gb::LogLevel::Warning), 1);
  a.gameStarted("1");
  a.gameStarted("2");
  auto pending = a.pending();
  ASSERT_EQ(pending.size(), 2u);
  a.acknowledge(pending[0].id);
  ASSERT_EQ(a.pending().size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(a.pending()[0].payload)["level"], "2");
  EXPECT_EQ(log.count(gb::LogLevel::Warning), 1);
}

}  // namespace
