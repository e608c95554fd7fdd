// Every test case starts with an empty session log, whether its program runs
// each case in a process of its own (the main tree) or all of them in one
// (the sanitizer and Windows trees): otherwise the lines and once-keys of
// earlier cases would reach a later case's log file, and the children it
// forks, and a message logged once would be missing from every case but the
// first.
#include <gtest/gtest.h>

#include "session_log_reset.h"

namespace tavo::test {
namespace {

class SessionLogPerCase : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { platform::ResetSessionLogForTesting(); }
};

// Before main: the listener list belongs to the one UnitTest instance, which
// gtest's main then runs.
[[maybe_unused]] const bool g_registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new SessionLogPerCase);
  return true;
}();

}  // namespace
}  // namespace tavo::test
