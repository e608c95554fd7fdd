#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <algorithm>
#include <chrono>
#include <functional>
#include <cstring>
#include <string>
#include <vector>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include "child_process.h"
#include "crash_handler.h"
#include "game_runtime.h"
#include "platform.h"
#include "render_worker.h"
#include "session_log.h"
#include "temp_dir.h"
#include "thread_starts.h"

using namespace tavo::platform;
using tavo::test::ReadFileText;
using tavo::test::RunInChild;
using tavo::test::RunInChildUntilSignalled;
using tavo::test::TempDir;

namespace {
volatile int* volatile g_null = nullptr;
[[gnu::noinline]] void WriteThroughNull() { *g_null = 1; }
[[gnu::noinline]] void ThrowUncaught() { throw std::runtime_error("nobody catches this"); }

// Recurses until the stack runs out: each frame's buffer is handed to the
// next call, so no call can become a jump.
volatile bool g_keep_going = true;
[[gnu::noinline]] int OverflowStack(volatile char* caller) {
  volatile char frame[512];
  frame[0] = static_cast<char>(caller ? caller[0] + 1 : 0);
  if (!g_keep_going) return frame[0];
  return OverflowStack(frame) + frame[1];
}

// The report's signal part for a fault that came as `signal` (none on
// Windows, where faults are exceptions).
std::string SignalPart(const char* signal) {
#ifdef _WIN32
  (void)signal;
  return "";
#else
  return std::string("; signal: ") + signal;
#endif
}

// Stands in for a box: waits for a termination request, which must end the
// process, and gives up after a minute.
void WaitLikeABox() {
  for (int i = 0; i < 600; ++i) usleep(100 * 1000);
}
}  // namespace

// The module is named by its file name ("crash_handler_test", or
// "crash_handler_test.exe" on Windows).
TEST(CrashHandler, AccessViolationWritesReportWithModuleOffsets) {
  TempDir dir;
  auto r = RunInChild([&] {
    OpenSessionLog(dir.path());
    InstallCrashHandler();
    Log(kLogInfo, "startup", "before the crash");
    WriteThroughNull();
  });
  ASSERT_TRUE(r.signaled);
  EXPECT_EQ(r.signal, SIGSEGV);
  const std::string log = ReadFileText(dir / "session.log");
  EXPECT_NE(log.find("before the crash"), std::string::npos);
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\n\*\*\* CRASH: exception 0xC0000005 at crash_handler_test(\.exe)?\+0x[0-9a-f]+\n)")))
      << log;
  // Then the thread, and where faults come as signals the signal behind the code.
  EXPECT_TRUE(std::regex_search(
      log, std::regex(R"(\+0x[0-9a-f]+\n\*\*\* thread: main)" + SignalPart("SIGSEGV") + R"(\n    #00 )")))
      << log;
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\n    #00 \S+\n)"))) << log;
  EXPECT_NE(log.find("*** end of crash report\n"), std::string::npos);
  // The faulting function's caller chain includes this test's module.
  EXPECT_GE(std::count(log.begin(), log.end(), '#'), 3);
}

TEST(CrashHandler, AbortWritesAReportLikeTheOtherFatalSignals) {
  // Failed heap checks and assertions end the process through abort().
  TempDir dir;
  auto r = RunInChild([&] {
    OpenSessionLog(dir.path());
    InstallCrashHandler();
    std::abort();
  });
  ASSERT_TRUE(r.signaled);
  EXPECT_EQ(r.signal, SIGABRT);
  const std::string log = ReadFileText(dir / "session.log");
  EXPECT_TRUE(std::regex_search(
      log, std::regex(R"(^\n\*\*\* CRASH: exception 0xC0000409 at \S+\+0x[0-9a-f]+\n\*\*\* thread: main)" +
                      SignalPart("SIGABRT") + "\n")))
      << log;
  // The caller of abort() is among the frames.
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\n    #\d\d crash_handler_test(\.exe)?\+0x[0-9a-f]+\n)"))) << log;
  EXPECT_NE(log.find("*** end of crash report\n"), std::string::npos);
}

TEST(CrashHandler, StackOverflowOnAnyThreadOfTheProgramWritesAReport) {
  struct Case {
    const char* thread;
    const char* name;  // in the report
    void (*overflow)();
  };
  const Case cases[] = {
      {"a thread holding a ThreadCrashStack", "test worker",
       [] {
         std::thread([] {
           const ThreadCrashStack crash_stack("test worker");
           OverflowStack(nullptr);
         }).join();
       }},
      {"the game thread", "game", [] { tavo::sce::GameRuntime::Instance().Start([] { OverflowStack(nullptr); }); }},
      {"the render thread", "render",
       [] {
         tavo::render::RenderWorker worker;
         worker.Start([](tavo::render::FrameJob&) { OverflowStack(nullptr); });
         tavo::render::FrameJob job;
         worker.Submit(job);
         worker.WaitIdle();
       }},
  };
  if (tavo::test::UnderWine())
    GTEST_SKIP() << "Wine ends a thread whose stack overflows without running the exception filter (it does not "
                    "keep the stack that SetThreadStackGuarantee asks for)";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.thread);
    TempDir dir;
    auto r = RunInChild([&] {
      OpenSessionLog(dir.path());
      InstallCrashHandler();
      c.overflow();
    });
    ASSERT_TRUE(r.signaled);
    EXPECT_EQ(r.signal, SIGSEGV);
    const std::string log = ReadFileText(dir / "session.log");
    // An access violation where the system reports the overflow as a fault on
    // the stack's guard page (a signal), the stack-overflow code where it has
    // an exception of its own (Windows).
    EXPECT_TRUE(std::regex_search(
        log, std::regex(R"(\n\*\*\* CRASH: exception 0xC(0000005|00000FD) at crash_handler_test(\.exe)?\+0x[0-9a-f]+\n)")))
        << log;
    EXPECT_NE(log.find(std::string("\n*** thread: ") + c.name + SignalPart("SIGSEGV") + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("*** end of crash report\n"), std::string::npos) << log;
  }
}

// A ThreadCrashStack gives its thread the handler's stack and a name, and
// tells the tests' observer; a thread without one has neither.
// AddressSanitizer gives every thread an alternate signal stack of its own,
// so there a thread the program did not set up has one too.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kEveryThreadHasAnAltStack = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kEveryThreadHasAnAltStack = true;
#else
constexpr bool kEveryThreadHasAnAltStack = false;
#endif
#else
constexpr bool kEveryThreadHasAnAltStack = false;
#endif

TEST(ThreadCrashStack, GivesTheThreadTheHandlersStackAndItsName) {
  // The handler installed in a child, as the program does at its start.
  TempDir dir;
  auto r = RunInChild([&] {
    InstallCrashHandler();
    if (!CurrentThreadHasCrashStack() || std::strcmp(CurrentThreadName(), "main") != 0) _exit(10);
    tavo::test::ThreadStartRecorder started;
    bool plain_has_stack = true;
    const char* plain_name = "";
    std::thread([&] {
      plain_has_stack = CurrentThreadHasCrashStack();
      plain_name = CurrentThreadName();
    }).join();
    if (plain_has_stack && !kEveryThreadHasAnAltStack) _exit(11);
    // Not named by the program: the name the system gave it, where there is
    // one (Linux: its creator's, here the program's name cut to 15 bytes).
#ifdef _WIN32
    if (plain_name) _exit(12);
#else
    if (!plain_name || std::string(plain_name) != "crash_handler_t") _exit(12);
#endif
    std::string name, os_name;
    bool has_stack = false;
    std::thread([&] {
      const ThreadCrashStack crash_stack("a long thread name over fifteen");
      has_stack = CurrentThreadHasCrashStack();
      name = CurrentThreadName();
      // A thread it starts shows the name the system keeps for it.
      std::thread([&] {
        const char* n = CurrentThreadName();
        os_name = n ? n : "";
      }).join();
    }).join();
    if (!has_stack) _exit(13);
    if (name != "a long thread name over fifteen") _exit(14);
#ifndef _WIN32
    if (os_name != "a long thread n") _exit(16);
#endif
    if (started.Started() != std::vector<std::string>{"a long thread name over fifteen (crash stack)"}) _exit(15);
  });
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0)
      << "10 main thread, 11-12 a plain thread, 13-14 a thread holding one, 15 the observer, 16 the system's name";
}

TEST(BlockingBox, TerminationRequestEndsTheProcessAndItsHelpersWithTheBoxExitCode) {
  struct Case {
    int signal;
    int exit_code;
    const char* line;
  };
  const Case cases[] = {
      {SIGTERM, 1, "\n*** SIGTERM while a message box was open: ending with exit code 1\n"},
      {SIGINT, 2, "\n*** SIGINT while a message box was open: ending with exit code 2\n"},
      {SIGTERM, 0, "\n*** SIGTERM while a message box was open: ending with exit code 0\n"},
      // Several digits, in their order.
      {SIGINT, 130, "\n*** SIGINT while a message box was open: ending with exit code 130\n"},
  };
  if (const char* why = tavo::test::NoSignalledChildReason()) GTEST_SKIP() << why;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir dir;
    auto r = RunInChildUntilSignalled(
        [&](const std::function<void()>& ready) {
          OpenSessionLog(dir.path());
          const BlockingBoxGuard guard(c.exit_code);
          // The box's helper process (SDL shows X11 boxes from one): it
          // must end with the program, not stay on the screen.
          if (!tavo::test::StartForkedHelper(WaitLikeABox)) _exit(99);
          ready();
          WaitLikeABox();
        },
        c.signal);
    ASSERT_TRUE(r.ready);
    EXPECT_FALSE(r.child.timed_out);
    EXPECT_TRUE(r.child.exited);
    EXPECT_EQ(r.child.exit_code, c.exit_code);
    EXPECT_TRUE(r.others_ended);
    EXPECT_EQ(ReadFileText(dir / "session.log"), c.line);
  }
}

TEST(BlockingBox, WhatHappensToARequestOnlyChangesWhileTheBoxIsOpen) {
  struct Case {
    const char* what;
    void (*body)();
    bool exited;
    int code_or_signal;
  };
  const Case cases[] = {
      {"inside nested boxes the inner code counts",
       [] {
         const BlockingBoxGuard outer(1);
         const BlockingBoxGuard inner(3);
         raise(SIGINT);
       },
       true, 3},
      {"after the inner box the outer code is back",
       [] {
         const BlockingBoxGuard outer(1);
         { const BlockingBoxGuard inner(3); }
         raise(SIGTERM);
       },
       true, 1},
      {"after the box the earlier action is back",
       [] {
         { const BlockingBoxGuard box(1); }
         raise(SIGTERM);
       },
       false, SIGTERM},
      {"an ignored request stays ignored",
       [] {
         std::signal(SIGINT, SIG_IGN);
         {
           const BlockingBoxGuard box(1);
           raise(SIGINT);
         }
         _exit(42);
       },
       true, 42},
  };
  // On Windows the requests are console events, which raise() does not send.
  if (const char* why = tavo::test::NoSignalledChildReason()) GTEST_SKIP() << why;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = RunInChild(c.body);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exited, c.exited);
    EXPECT_EQ(c.exited ? r.exit_code : r.signal, c.code_or_signal);
  }
}

// POSIX signals: on Windows the requests are console events, which a test
// cannot send to one process alone (and SIGHUP does not exist there).
#ifndef _WIN32
// Once the run has taken the requests, the first one only asks the run to
// end (it is logged, and the program's loops read it); the process ends at
// once, with exit code 1 and a line in the log, when a second request comes
// or when the run has not ended 5 s after the first.
TEST(TerminationRequests, TheFirstAsksTheRunToEndAStuckOrRepeatedOneEndsTheProcess) {
  struct Case {
    const char* what;
    int signal;
    bool repeated;  // sent every 20 ms until the process ends; else raised once
    void (*after_request)();
    int exit_code;
    std::vector<std::string> lines;  // in the session log, in this order
    double min_seconds, max_seconds;
  };
  const Case cases[] = {
      {"a run that ends in time", SIGTERM, false,
       [] {
         // The run's loop sees the request and ends through its shutdown:
         // here at once, and the log says why all the same (the line comes
         // before the run can see the request, so before its shutdown's lines).
         for (int i = 0; i < 400 && !TerminationRequested(); ++i) usleep(5000);
         _exit(TerminationRequested() ? 0 : 98);
       },
       0, {"SIGTERM received: the run ends"}, 0, 4},
      {"a run whose shutdown hangs", SIGHUP, false, WaitLikeABox, 1,
       {"SIGHUP received: the run ends", "\n*** SIGHUP: the run had not ended after 5 s: ending at once with exit code 1\n"},
       4.5, 20},
      {"a second request", SIGINT, true, WaitLikeABox, 1,
       {"\n*** SIGINT again: ending at once with exit code 1\n"}, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const auto start = std::chrono::steady_clock::now();
    tavo::test::ChildResult r;
    if (c.repeated) {
      r = RunInChildUntilSignalled(
              [&](const std::function<void()>& ready) {
                OpenSessionLog(dir.path());
                std::signal(c.signal, SIG_DFL);  // not ignored by whoever started the tests
                TakeTerminationRequests();
                ready();
                c.after_request();
              },
              c.signal)
              .child;
    } else {
      r = RunInChild([&] {
        OpenSessionLog(dir.path());
        std::signal(c.signal, SIG_DFL);
        TakeTerminationRequests();
        raise(c.signal);
        c.after_request();
      });
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_FALSE(r.timed_out);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_GE(seconds, c.min_seconds);
    EXPECT_LT(seconds, c.max_seconds);
    const std::string log = ReadFileText(dir / "session.log");
    std::size_t at = 0;
    for (const std::string& line : c.lines) {
      const std::size_t found = log.find(line, at);
      ASSERT_NE(found, std::string::npos) << line << "\n--- log ---\n" << log;
      at = found + line.size();
    }
    if (c.exit_code == 0) EXPECT_EQ(log.find("***"), std::string::npos) << log;
    EXPECT_EQ(log.find("keep their default action"), std::string::npos) << log;
  }
}

// Neither does it ask the run to end, nor does it end the process once the
// time a shutdown is given has passed.
TEST(TerminationRequests, AnIgnoredRequestStaysIgnored) {
  auto r = RunInChild([] {
    std::signal(SIGHUP, SIG_IGN);
    TakeTerminationRequests();
    raise(SIGHUP);
    raise(SIGHUP);
    usleep(6 * 1000 * 1000);
    _exit(TerminationRequested() ? 98 : 42);
  });
  ASSERT_FALSE(r.timed_out);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 42);
}
#endif

TEST(CrashHandler, UncaughtExceptionWritesOnlyTheTerminateLine) {
  TempDir dir;
  auto r = RunInChild([&] {
    OpenSessionLog(dir.path());
    InstallCrashHandler();
    // On a thread of its own, so the test framework's handlers cannot catch it.
    std::thread(ThrowUncaught).join();
  });
  ASSERT_TRUE(r.signaled);
  EXPECT_EQ(r.signal, SIGABRT);
  const std::string log = ReadFileText(dir / "session.log");
  EXPECT_EQ(log, "\n*** CRASH: std::terminate called (unhandled C++ exception)\n");
}

// The main thread's start has no frame that ends the process when an
// exception leaves it (a thread's start has one), so there the exception
// reaches the system's last-chance handling before the C++ runtime's
// terminate. The test program is started again without GoogleTest's own
// catching, so that the exception leaves a test body for main and beyond.
TEST(CrashHandler, UncaughtExceptionOnTheMainThreadWritesOnlyTheTerminateLine) {
  constexpr const char* kChildVariable = "CORVANEL_TEST_UNCAUGHT_LOG_FOLDER";
  if (const std::optional<std::filesystem::path> folder = tavo::test::EnvironmentPath(kChildVariable)) {
    OpenSessionLog(*folder);
    InstallCrashHandler();
    ThrowUncaught();
    return;
  }
  TempDir dir;
  const tavo::test::ChildResult r = tavo::test::RunProgram(
      {tavo::test::ThisTestProgram().string(),
       "--gtest_filter=CrashHandler.UncaughtExceptionOnTheMainThreadWritesOnlyTheTerminateLine",
       "--gtest_catch_exceptions=0"},
      {std::string(kChildVariable) + "=" + dir.path().string()}, 60);
  ASSERT_TRUE(r.signaled) << r.output;
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_EQ(ReadFileText(dir / "session.log"), "\n*** CRASH: std::terminate called (unhandled C++ exception)\n");
}

TEST(CrashHandler, CrashBeforeTheLogOpensWritesNothingAndStillEnds) {
  TempDir dir;
  auto r = RunInChild([&] {
    InstallCrashHandler();
    WriteThroughNull();
  });
  EXPECT_TRUE(r.signaled);
  EXPECT_FALSE(r.timed_out);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(CrashHandler, CodeLocationText) {
  char text[292];
  CodeLocationText(reinterpret_cast<const void*>(&WriteThroughNull), text, sizeof text);
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(crash_handler_test(\.exe)?\+0x[0-9a-f]+)"))) << text;
  CodeLocationText(reinterpret_cast<const void*>(0x10), text, sizeof text);
  EXPECT_STREQ(text, "0x0000000000000010");
}

TEST(CrashHandler, CaptureStackTextLimits) {
  char one[1] = {'z'};
  CaptureStackText(one, sizeof one, 1, 6);
  EXPECT_EQ(one[0], '\0');

  char text[256];
  CaptureStackText(text, sizeof text, 0, 6);
  const std::string s(text);
  EXPECT_FALSE(s.empty());
  EXPECT_LE(std::count(s.begin(), s.end(), ' '), 5);
  EXPECT_EQ(s.find("  "), std::string::npos);

  char tiny[40];
  CaptureStackText(tiny, sizeof tiny, 0, 32);
  EXPECT_LT(std::strlen(tiny), sizeof tiny);
}
