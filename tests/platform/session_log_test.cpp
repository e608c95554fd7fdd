/*
 * Exercises the session log through its public calls and checks both places a line ends up: the
 * session.log file and the in-memory ring of recent lines. Scenarios that need a fresh log are
 * lambdas returning a bool; a child process runs them and hands the verdict back as its exit code,
 * while the parent prepares the temporary folders beforehand. The last two cases run in the test
 * process itself, and the second builds on what the first logged.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>

#include "child_process.h"
#include "session_log.h"
#include "temp_dir.h"

using namespace tavo::platform;
using tavo::test::ReadFileText;
using tavo::test::RunInChild;
using tavo::test::TempDir;

namespace {

// The log is process-wide, so each scenario runs in a child process that
// starts from a fresh log; a failed expectation ends the child with code 1.
void ExpectInChild(const std::function<bool()>& body) {
  auto r = RunInChild([&] { _exit(body() ? 0 : 1); });
  // The exit code means something only after a normal exit, so a crash stops here with its signal.
  // The ASSERT leaves this helper, not the calling test, which goes on.
  ASSERT_TRUE(r.exited) << "child did not exit normally (signal " << r.signal << ")";
  EXPECT_EQ(r.exit_code, 0);
}

}  // namespace

TEST(SessionLog, LineFormatLevelsAndModules) {
  TempDir dir;
  ExpectInChild([&] {
    if (!OpenSessionLog(dir.path())) return false;
    Log(kLogInfo, "startup", "hello %d", 42);
    Log(kLogWarn, "settings", "careful");
    Log(kLogError, "vulkan", "broken");
    Log(7, nullptr, "odd level");
    FlushSessionLog();
    const std::string text = ReadFileText(dir / "session.log");
    const std::regex line(
        R"(\[ {0,4}\d+\.\d{3}\] info  startup    hello 42\n)"
        R"(\[ {0,4}\d+\.\d{3}\] WARN  settings   careful\n)"
        R"(\[ {0,4}\d+\.\d{3}\] ERROR vulkan     broken\n)"
        R"(\[ {0,4}\d+\.\d{3}\] \?     -          odd level\n)");
    // The regex accepts a varying width, so this pins the column: in "[    0.012]" the digits end
    // at index 9 and ] stands at 10. The size test keeps text[10] in range.
    return std::regex_match(text, line) && text.substr(0, 11).size() == 11 && text[10] == ']';
  });
}

TEST(SessionLog, EarlyLinesAreWrittenFirstAndKeptInTheRing) {
  TempDir dir;
  ExpectInChild([&] {
    Log(kLogInfo, "startup", "early one");
    Log(kLogInfo, "startup", "early two");
    if (!OpenSessionLog(dir.path())) return false;
    Log(kLogInfo, "startup", "after open");
    CloseSessionLog();
    const std::string text = ReadFileText(dir / "session.log");
    const auto a = text.find("early one"), b = text.find("early two"), c = text.find("after open");
    const auto ring = RecentLogLines(10);
    // npos is the largest value, so a < b < c with c found means all three were found, in that
    // order. The ring still holds its three lines after the close.
    return a != std::string::npos && a < b && b < c && c != std::string::npos && ring.size() == 3 &&
           ring[0].find("early one") != std::string::npos && ring[2].find("after open") != std::string::npos;
  });
}

TEST(SessionLog, RingKeepsTheLast2000Lines) {
  ExpectInChild([] {
    for (int i = 0; i < 2001; ++i) Log(kLogInfo, "game", "line %d", i);
    const auto all = RecentLogLines(2001);
    const auto none = RecentLogLines(0);
    const auto two = RecentLogLines(2);
    return all.size() == 2000 && all.front().ends_with(" line 1") && all.back().ends_with(" line 2000") &&
           none.empty() && two.size() == 2 && two[0].ends_with(" line 1999");
  });
}

TEST(SessionLog, LongMessagesAreCut) {
  ExpectInChild([] {
    const std::string long_message(3000, 'x');
    Log(kLogInfo, "game", "%s", long_message.c_str());
    const std::string line = RecentLogLines(1).at(0);
    // Counts from the first x to the end of the line, so anything appended after the cut would
    // change the 2047. The second bound leaves at most 152 characters for the prefix.
    const auto xs = line.size() - line.find('x');
    return xs == 2047 && line.size() <= 2199;
  });
}

TEST(SessionLog, LogOnceWritesTheFirstMessageForAKeyOnly) {
  ExpectInChild([] {
    LogOnce("key-a", kLogWarn, "game", "first %d", 1);
    // Same key, different text: the key alone decides, so this message is dropped.
    LogOnce("key-a", kLogWarn, "game", "second %d", 2);
    LogOnce("key-b", kLogWarn, "game", "other key");
    const auto lines = RecentLogLines(10);
    return lines.size() == 2 && lines[0].ends_with("first 1") && lines[1].ends_with("other key");
  });
}

TEST(SessionLog, LogOnceRacingThreadsWriteOnce) {
  ExpectInChild([] {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([] {
        for (int i = 0; i < 200; ++i) LogOnce("race", kLogInfo, "game", "raced");
      });
    for (auto& t : threads) t.join();
    // 1600 calls from eight threads compete for one key; if checking and recording the key were
    // not one atomic step, two lines could get through.
    return RecentLogLines(100).size() == 1;
  });
}

TEST(SessionLog, OpenReplacesOnlyTheSessionLog) {
  // The logs folder may be one the user already had (--user-data pointing at
  // an existing folder): only the program's own session.log is replaced.
  TempDir dir;
  tavo::test::WriteFileText(dir / "old.txt", "the user's file");
  tavo::test::WriteFileText(dir / "session.log.1", "the user's copy of an older log");
  tavo::test::WriteFileText(dir / "session.log", "previous run");
  std::filesystem::create_directories(dir / "keep");
  tavo::test::WriteFileText(dir / "keep" / "inner.txt", "inner");
  ExpectInChild([&] {
    if (!OpenSessionLog(dir.path())) return false;
    CloseSessionLog();
    // Nothing was logged, so an empty session.log shows that the previous run's text is gone and
    // that opening adds no line of its own. The path stays readable after the close.
    return ReadFileText(dir / "old.txt") == "the user's file" &&
           ReadFileText(dir / "session.log.1") == "the user's copy of an older log" &&
           ReadFileText(dir / "keep" / "inner.txt") == "inner" && ReadFileText(dir / "session.log").empty() &&
           SessionLogPath() == dir / "session.log";
  });

  // A link under the name is replaced; what it points to is not emptied.
  TempDir linked;
  tavo::test::WriteFileText(linked / "notes.txt", "kept");
  std::error_code link_error;
  std::filesystem::create_symlink(linked / "notes.txt", linked / "session.log", link_error);
  if (link_error)
    GTEST_SKIP() << "no symbolic link can be made here (" << link_error.message()
                 << "; the Windows build's C++ library does not make them)";
  ExpectInChild([&] {
    if (!OpenSessionLog(linked.path())) return false;
    CloseSessionLog();
    // Opening through the link would have truncated notes.txt, and the link itself would still be
    // there.
    return ReadFileText(linked / "notes.txt") == "kept" && !std::filesystem::is_symlink(linked / "session.log");
  });
}

TEST(SessionLog, OpenCreatesMissingFoldersAndFailsQuietlyWhenItCannot) {
  TempDir dir;
  tavo::test::WriteFileText(dir / "blocker", "a file where a folder should be");
  ExpectInChild([&] {
    const bool nested = OpenSessionLog(dir / "a" / "b" / "logs");
    CloseSessionLog();
    // No folder can be made below a plain file, so this open fails; the next message must still
    // reach the ring.
    const bool blocked = OpenSessionLog(dir / "blocker" / "logs");
    Log(kLogInfo, "startup", "still logging");
    return nested && std::filesystem::exists(dir / "a" / "b" / "logs" / "session.log") && !blocked &&
           RecentLogLines(1).at(0).ends_with("still logging");
  });
}

TEST(SessionLog, ErrorLinesAreOnDiskWhenLogReturns) {
  TempDir dir;
  ExpectInChild([&] {
    if (!OpenSessionLog(dir.path())) return false;
    Log(kLogInfo, "game", "buffered info");
    Log(kLogError, "game", "flushed error");
    // Read without flushing: the error line (and what came before) is there.
    const std::string text = ReadFileText(dir / "session.log");
    return text.find("flushed error") != std::string::npos && text.find("buffered info") != std::string::npos;
  });
}

TEST(SessionLog, UnlockedWriteWithoutFileDoesNothing) {
  ExpectInChild([] {
    WriteSessionLogUnlocked("nowhere\n");  // no file: nothing happens, nothing blocks
    return SessionLogPath().empty() && RecentLogLines(10).empty();
  });
}

TEST(SessionLog, OsVersionTextHasThreeNumbers) {
  EXPECT_TRUE(std::regex_match(OsVersionText(), std::regex(R"(\S+ \d+\.\d+ build \d+)"))) << OsVersionText();
}

// Where the cases of a program share one process (the sanitizer and Windows
// trees), each starts with an empty log: the first case's line and once-key
// do not reach the second. Run one case per process, both hold trivially.
TEST(SessionLogPerCase, AnEarlierCaseLogsALineAndAOnceKey) {
  LogOnce("per-case key", kLogInfo, "test", "logged once in each case");
  const auto ring = RecentLogLines(kLogRingLines);
  ASSERT_FALSE(ring.empty());
  EXPECT_TRUE(ring.back().ends_with("logged once in each case"));
}

TEST(SessionLogPerCase, ALaterCaseStartsWithAnEmptyLog) {
  // The streamed at(0) is evaluated only when the expectation fails, so an empty ring does not
  // make it throw.
  EXPECT_TRUE(RecentLogLines(kLogRingLines).empty()) << RecentLogLines(1).at(0);
  EXPECT_TRUE(SessionLogPath().empty());
  // In a shared process the case above has already used this key, so a line appears only if the
  // once-keys were emptied along with the ring.
  LogOnce("per-case key", kLogInfo, "test", "logged once in each case");
  const auto ring = RecentLogLines(kLogRingLines);
  ASSERT_EQ(ring.size(), 1u);
  EXPECT_TRUE(ring[0].ends_with("logged once in each case"));
}
