#pragma once
// Logging with levels to stderr, and a capturing sink for tests.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace gb {

enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3 };

const char* logLevelName(LogLevel level);

// Writes one line to every sink. The default sink prints to stderr lines at or
// above the threshold set by setLogThreshold (Info by default).
void log(LogLevel level, std::string_view message);
inline void logDebug(std::string_view m) { log(LogLevel::Debug, m); }
inline void logInfo(std::string_view m) { log(LogLevel::Info, m); }
inline void logWarning(std::string_view m) { log(LogLevel::Warning, m); }
inline void logError(std::string_view m) { log(LogLevel::Error, m); }

void setLogThreshold(LogLevel level);
LogLevel logThreshold();

struct LogLine {
  LogLevel level;
  std::string text;
};

// While alive, records every line (all levels) and keeps them off stderr
// unless echo is set. Captures nest; the innermost one records.
class LogCapture {
 public:
  explicit LogCapture(bool echo = false);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<LogLine>& lines() const { return lines_; }
  // Lines whose text contains `needle`, optionally only of one level.
  int count(std::string_view needle) const;
  int count(LogLevel level, std::string_view needle = "") const;
  bool contains(std::string_view needle) const { return count(needle) > 0; }
  void clear() { lines_.clear(); }

 private:
  friend void log(LogLevel, std::string_view);
  std::vector<LogLine> lines_;
  bool echo_;
  LogCapture* previous_;
};

}  // namespace gb
