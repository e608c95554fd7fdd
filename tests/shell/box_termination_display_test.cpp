// A termination request while a real message box is open ends the program
// with the box's exit code, and the box goes with it (SDL shows an X11 box
// from a helper process that would otherwise stay on the screen).
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

#include "child_process.h"
#include "display.h"
#include "window.h"

namespace tavo::platform {
namespace box_termination_display_test {
namespace {

TEST(BoxTermination, RealBoxEndsWithItsProgram) {
  CORVANEL_REQUIRE_DISPLAY();
  if (const char* why = test::NoSignalledChildReason()) GTEST_SKIP() << why;
  const auto r = test::RunInChildUntilSignalled(
      [](const std::function<void()>& ready) {
        // As in the program, SDL is started: a request that comes before the
        // box opens becomes a quit event nobody reads, and the test repeats it.
        if (!SDL_Init(SDL_INIT_VIDEO)) _exit(98);
        ready();
        ShowErrorBox("Corvanel - Error", {"The game could not be started", "Why.", {}, {}}, nullptr);
        _exit(99);  // the box returned: the request was not acted on
      },
      SIGTERM);
  ASSERT_TRUE(r.ready);
  EXPECT_FALSE(r.child.timed_out);
  EXPECT_TRUE(r.child.exited);
  EXPECT_EQ(r.child.exit_code, 1);
  EXPECT_TRUE(r.others_ended);
}

}  // namespace
}  // namespace box_termination_display_test
}  // namespace tavo::platform
