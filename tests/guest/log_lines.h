// Counting session-log lines in the in-memory ring, for tests that check
// what was reported.
#pragma once

#include <string>

#include "session_log.h"

namespace tavo::test {

inline int CountLogLines(const std::string& fragment) {
  int n = 0;
  for (const std::string& line : platform::RecentLogLines(platform::kLogRingLines)) {
    if (line.find(fragment) != std::string::npos) ++n;
  }
  return n;
}

}  // namespace tavo::test
