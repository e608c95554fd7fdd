// A termination request (SIGTERM, SIGINT) while a box waits for the user ends
// the program at once with the exit code of the path that shows the box. The
// boxes here are answered by a responder that waits like a person who never
// comes; box_termination_display_test shows real ones.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "child_process.h"
#include "run.h"
#include "window.h"

namespace tavo::platform {
namespace box_termination_test {
namespace {

void RespondByWaiting(const std::function<void()>& ready) {
  SetDialogResponder([ready](const DialogRequest&) {
    ready();
    std::this_thread::sleep_for(std::chrono::minutes(1));
    return DialogAnswer{};
  });
}

int RunWith(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "corvanel");
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  return Run(static_cast<int>(arguments.size()), argv.data());
}

TEST(BoxTermination, EndsWithTheExitCodeOfThePathShowingTheBox) {
  if (const char* why = test::NoSignalledChildReason()) GTEST_SKIP() << why;
  const ProblemReport report{"The game could not be started", "Why.", {"Do this."}, {}};
  struct Case {
    const char* path;
    std::function<void()> show;
    int exit_code;
  };
  const Case cases[] = {
      {"problem report", [&] { ShowErrorBox("Corvanel - Error", report, nullptr); }, 1},
      {"disc image choice",
       [&] { ShowChoiceBox("Corvanel - Disc image", report, {"Select ISO...", "Quit"}, true, nullptr); }, 1},
      {"--help", [] { RunWith({"--help"}); }, 0},
      {"--version", [] { RunWith({"--version"}); }, 0},
      {"a command-line error", [] { RunWith({"--no-such-option"}); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto r = test::RunInChildUntilSignalled(
        [&](const std::function<void()>& ready) {
          RespondByWaiting(ready);
          c.show();
          _exit(99);  // the box returned: the request was not acted on
        },
        SIGTERM);
    ASSERT_TRUE(r.ready);
    EXPECT_FALSE(r.child.timed_out);
    EXPECT_TRUE(r.child.exited);
    EXPECT_EQ(r.child.exit_code, c.exit_code);
  }
}

}  // namespace
}  // namespace box_termination_test
}  // namespace tavo::platform
