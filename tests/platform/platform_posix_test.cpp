// The POSIX side of the platform layer: what differs from Windows.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "child_process.h"
#include "own_x_server.h"
#include "platform.h"
#include "temp_dir.h"

// Last: the X headers define names such as None and Bool.
#include <X11/Xlib.h>

using namespace tavo::platform;

TEST(Platform, LocalAppDataFolderFollowsXdgAndIsCreated) {
  tavo::test::TempDir dir;
  const std::string old = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  EXPECT_EQ(LocalAppDataFolder(), dir / "data");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "data"));
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  const char* home = std::getenv("HOME");
  if (home) {
    EXPECT_EQ(LocalAppDataFolder(), std::filesystem::path(home) / ".local" / "share");
  }
  if (old.empty()) unsetenv("XDG_DATA_HOME"); else setenv("XDG_DATA_HOME", old.c_str(), 1);
}

// What reports and the usage text say in this system's own words.
TEST(Platform, TextsUseThisSystemsNames) {
  EXPECT_EQ(DefaultUserDataFolderText("Corvanel"), "$XDG_DATA_HOME/Corvanel");
  EXPECT_STREQ(VulkanLoaderLibraryName(), "libvulkan.so.1");
  EXPECT_STREQ(DedicatedGpuHint(), "check that the Vulkan driver of that GPU is installed");
  EXPECT_STREQ(SystemErrorLabel(), "Linux error");
}

// Xlib ends the process with exit() when its X server goes away, from inside
// whatever call met the loss. A watched connection reports the loss once
// instead and Xlib's calls on it then return, so the program can end its run
// in order.
TEST(DisplayConnection, ALostXServerIsReportedOnceAndTheProcessGoesOn) {
  EXPECT_FALSE(WatchDisplayConnection(nullptr, [] {}, 7));
  tavo::test::OwnXServer server;
  CORVANEL_START_OWN_X_SERVER(server);
  const std::string name = server.display();
  const long server_pid = server.pid();
  const tavo::test::ChildResult r = tavo::test::RunInChild(
      [&] {
        Display* display = XOpenDisplay(name.c_str());
        if (!display) _exit(90);
        static std::atomic<int> reports{0};
        if (!WatchDisplayConnection(display, [] { ++reports; }, 7)) _exit(91);
        XSync(display, False);
        if (DisplayConnectionLost() || reports != 0) _exit(92);
        kill(static_cast<pid_t>(server_pid), SIGKILL);
        for (int i = 0; i < 500 && !DisplayConnectionLost(); ++i) {
          XNoOp(display);
          XSync(display, False);
          usleep(10 * 1000);
        }
        if (!DisplayConnectionLost()) _exit(93);
        XSync(display, False);  // later calls return too, without a second report
        _exit(reports == 1 ? 0 : 94);
      },
      30);
  ASSERT_FALSE(r.timed_out);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0) << "90 no connection, 91 not watched, 92 lost too early, 93 never lost, 94 reports";
}

// A path's stored text follows its bytes: a name that is not UTF-8 is
// escaped, one that is stays as it is.
TEST(Platform, StoredTextOfAPathTakesItsBytes) {
  EXPECT_EQ(PathToStoredText("/d/disc\xFF.iso"), "escaped:/d/disc%FF.iso");
  EXPECT_EQ(PathToStoredText("/d/D\xC3\xAFsc.iso"), "/d/D\xC3\xAFsc.iso");
}
