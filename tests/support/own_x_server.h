// An X server of a test's own (Xvfb), for tests that take the display away
// from a running program. POSIX only: the Windows build has no X server.
#pragma once

#include <string>

#include "display.h"

namespace tavo::test {

class OwnXServer {
 public:
  OwnXServer() = default;
  // Ends the server when it still runs.
  ~OwnXServer();
  OwnXServer(const OwnXServer&) = delete;
  OwnXServer& operator=(const OwnXServer&) = delete;

  // Starts Xvfb on a free display number and waits until it takes
  // connections (30 s at most). Empty when it runs; else why not.
  std::string Start();
  // ":N", the DISPLAY value that reaches it.
  const std::string& display() const { return display_; }
  long pid() const { return pid_; }
  // Ends it at once (SIGKILL, as a crashed server ends) and waits until it
  // has gone; nothing to do when it is not running.
  void Kill();
  // The same from any process (a forked child of the test, say): returns
  // once the server has ended, its connections closed, or false after 30 s.
  // The process that started it still reaps it (Kill, at the latest when
  // this object goes).
  bool EndFromAnyProcess() const;

 private:
  long pid_ = -1;
  std::string display_;
};

}  // namespace tavo::test

// Tests that need an X server of their own: in CI (CI=true) a missing Xvfb is
// a failure, so such tests never pass by not running; elsewhere they skip.
#define CORVANEL_START_OWN_X_SERVER(server)                                               \
  do {                                                                                    \
    const std::string why_not_ = (server).Start();                                        \
    if (!why_not_.empty()) {                                                              \
      if (::tavo::test::RunningInCi()) FAIL() << "no X server of the test's own: " << why_not_; \
      GTEST_SKIP() << "no X server of the test's own: " << why_not_;                      \
    }                                                                                     \
  } while (0)
