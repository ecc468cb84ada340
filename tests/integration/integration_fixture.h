// What the whole-run tests share: a fresh data folder per test and a frame
// loop that stops when a condition holds.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/core/core.h"

namespace gb::integration {

// A fresh data folder per test, removed afterwards.
struct TempData {
  std::filesystem::path dir;
  TempData() {
    dir = std::filesystem::temp_directory_path() /
          ("gb_integration_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
  }
  ~TempData() { std::filesystem::remove_all(dir); }
};

// Runs frames until `done` holds or `seconds` of game time pass.
template <class F>
bool runUntil(Engine& e, double seconds, F done) {
  for (int i = 0; i < static_cast<int>(seconds * 60); ++i) {
    if (done()) return true;
    e.frame(Engine::kHeadlessFrame);
  }
  return done();
}

}  // namespace gb::integration
