// Runs code in a child process, for crash, abort and exit-code tests, and runs
// whole programs with a time limit so no test can hang.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tavo::test {

struct ChildResult {
  bool exited = false;    // ended through exit/_exit
  int exit_code = -1;     // valid when exited
  bool signaled = false;  // ended by a signal
  int signal = 0;         // valid when signaled
  bool timed_out = false; // killed after the time limit
  std::string output;     // stdout and stderr together (RunProgram only)
};

// Forks; the child runs `body` and then _exit(0). The parent waits at most
// `timeout_seconds` and kills the child after that.
ChildResult RunInChild(const std::function<void()>& body, int timeout_seconds = 60);

// Runs `argv[0]` with the arguments and extra environment ("NAME=value"),
// capturing its output.
ChildResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {},
                       int timeout_seconds = 120);

// For tests of how a child ends on a signal. The child runs `body`, which
// calls `ready()` once it waits for `signal_number`; from then on the parent
// sends that signal every 20 ms until the child ends (or the time limit). The
// child's standard streams go to /dev/null, so a process it leaves behind
// cannot hold the test's output open.
struct SignalledChildResult {
  ChildResult child;
  bool ready = false;        // the child called ready()
  bool others_ended = false; // every process the child started had ended too, within the time limit after it
};
SignalledChildResult RunInChildUntilSignalled(const std::function<void(const std::function<void()>& ready)>& body,
                                              int signal_number, int timeout_seconds = 30);

}  // namespace tavo::test
