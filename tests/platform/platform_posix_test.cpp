// The POSIX side of the platform layer: what differs from Windows.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform.h"
#include "temp_dir.h"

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

// A path's stored text follows its bytes: a name that is not UTF-8 is
// escaped, one that is stays as it is.
TEST(Platform, StoredTextOfAPathTakesItsBytes) {
  EXPECT_EQ(PathToStoredText("/d/disc\xFF.iso"), "escaped:/d/disc%FF.iso");
  EXPECT_EQ(PathToStoredText("/d/D\xC3\xAFsc.iso"), "/d/D\xC3\xAFsc.iso");
}
