#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "child_process.h"
#include "crash_handler.h"
#include "game_runtime.h"
#include "platform.h"
#include "render_worker.h"
#include "session_log.h"
#include "temp_dir.h"

using namespace tavo::platform;
using tavo::test::ReadFileText;
using tavo::test::RunInChild;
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
}  // namespace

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
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\n\*\*\* CRASH: exception 0xC0000005 at crash_handler_test\+0x[0-9a-f]+\n)")))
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
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(^\n\*\*\* CRASH: exception 0xC0000409 at \S+\+0x[0-9a-f]+\n)"))) << log;
  // The caller of abort() is among the frames.
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\n    #\d\d crash_handler_test\+0x[0-9a-f]+\n)"))) << log;
  EXPECT_NE(log.find("*** end of crash report\n"), std::string::npos);
}

TEST(CrashHandler, StackOverflowOnAnyThreadOfTheProgramWritesAReport) {
  struct Case {
    const char* thread;
    void (*overflow)();
  };
  const Case cases[] = {
      {"a thread holding a ThreadCrashStack",
       [] {
         std::thread([] {
           const ThreadCrashStack crash_stack;
           OverflowStack(nullptr);
         }).join();
       }},
      {"the game thread", [] { tavo::sce::GameRuntime::Instance().Start([] { OverflowStack(nullptr); }); }},
      {"the render thread",
       [] {
         tavo::render::RenderWorker worker;
         worker.Start([](tavo::render::FrameJob&) { OverflowStack(nullptr); });
         tavo::render::FrameJob job;
         worker.Submit(job);
         worker.WaitIdle();
       }},
  };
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
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(\n\*\*\* CRASH: exception 0xC0000005 at crash_handler_test\+0x[0-9a-f]+\n)")))
        << log;
    EXPECT_NE(log.find("*** end of crash report\n"), std::string::npos) << log;
  }
}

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
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(crash_handler_test\+0x[0-9a-f]+)"))) << text;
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
