/*
 * Sends each message through one function, which records it in the innermost capture, if there is
 * one, and then decides whether to print it. The threshold and the capture pointer are globals
 * that the functions here share. Captures form a stack linked through previous_, so they must end
 * in the reverse order of their creation.
 */
#include "platform/core/log.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace gb {
namespace {
// GB_LOG=debug|info|warning|error sets the threshold for a run.
LogLevel initialThreshold() {
  const char* v = std::getenv("GB_LOG");
  if (!v) return LogLevel::Info;
  std::string s(v);
  if (s == "debug") return LogLevel::Debug;
  if (s == "warning") return LogLevel::Warning;
  if (s == "error") return LogLevel::Error;
  // "info" lands here, and so does any unknown name; the match is case-sensitive, so "DEBUG" gives
  // Info.
  return LogLevel::Info;
}
LogLevel g_threshold = initialThreshold();
LogCapture* g_capture = nullptr;
}  // namespace

const char* logLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Debug: return "debug";
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
  }
  return "?";
}

void setLogThreshold(LogLevel level) { g_threshold = level; }
LogLevel logThreshold() { return g_threshold; }

void log(LogLevel level, std::string_view message) {
  bool print = level >= g_threshold;
  if (g_capture) {
    g_capture->lines_.push_back({level, std::string(message)});
    // Echo does not override the threshold: under Info, a Debug line is recorded but not printed.
    print = print && g_capture->echo_;
  }
  if (print) {
    std::fprintf(stderr, "[%s] %.*s\n", logLevelName(level), static_cast<int>(message.size()),
                 message.data());
  }
}

LogCapture::LogCapture(bool echo) : echo_(echo), previous_(g_capture) { g_capture = this; }
LogCapture::~LogCapture() { g_capture = previous_; }

int LogCapture::count(std::string_view needle) const {
  int n = 0;
  for (const auto& l : lines_)
    if (l.text.find(needle) != std::string::npos) ++n;
  return n;
}

int LogCapture::count(LogLevel level, std::string_view needle) const {
  int n = 0;
  for (const auto& l : lines_)
    if (l.level == level && l.text.find(needle) != std::string::npos) ++n;
  return n;
}

}  // namespace gb
