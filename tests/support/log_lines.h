// Counting session-log lines in the in-memory ring, for tests that check
// what was reported. Every test starts with a mark line in the log, and only
// lines after the current test's mark are counted, so what earlier tests
// logged (in any order, or in an earlier repeat) never counts.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session_log.h"

namespace tavo::test {

inline std::string& CurrentLogMark() {
  static std::string mark;
  return mark;
}

// Logs a new mark line; later counts start after it.
inline void MarkLog() {
  static int serial = 0;
  CurrentLogMark() = "test log mark " + std::to_string(++serial) + " ---";
  platform::Log(platform::kLogInfo, "test", "%s", CurrentLogMark().c_str());
}

// The ring's lines after the current mark. When the mark has scrolled out of
// the ring, every line held is newer than it.
inline std::vector<std::string> LogLinesSinceMark() {
  std::vector<std::string> lines = platform::RecentLogLines(platform::kLogRingLines);
  const std::string& mark = CurrentLogMark();
  if (mark.empty()) return lines;
  for (std::size_t i = lines.size(); i-- > 0;) {
    if (lines[i].ends_with(mark)) {
      lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      break;
    }
  }
  return lines;
}

inline int CountLogLines(const std::string& fragment) {
  int n = 0;
  for (const std::string& line : LogLinesSinceMark()) {
    if (line.find(fragment) != std::string::npos) ++n;
  }
  return n;
}

// For texts written through LogOnce: the process writes them once however
// many tests (or repeats) trigger them, so they are counted over the whole
// ring rather than since the mark.
inline int CountLogLinesEver(const std::string& fragment) {
  int n = 0;
  for (const std::string& line : platform::RecentLogLines(platform::kLogRingLines)) {
    if (line.find(fragment) != std::string::npos) ++n;
  }
  return n;
}

namespace detail {
class LogMarkListener : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { MarkLog(); }
};
// Installed once per test program that counts log lines.
inline const bool kLogMarkListenerInstalled = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new LogMarkListener);
  return true;
}();
}  // namespace detail

}  // namespace tavo::test
