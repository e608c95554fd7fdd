#include <gtest/gtest.h>

#include <cstdlib>

#include "platform.h"
#include "temp_dir.h"

using namespace tavo::platform;

TEST(Platform, UnixTimeTo1601) {
  struct Case { std::int64_t s, ns; std::uint64_t expected; };
  const Case cases[] = {
      {0, 0, 116444736000000000ull},           // 1970-01-01
      {1, 500, 116444736010000005ull},         // sub-100ns digits drop
      {-11644473600ll, 0, 0},                  // 1601-01-01 itself
      {-11644473601ll, 0, 0},                  // before 1601 clamps
  };
  for (const Case& c : cases) EXPECT_EQ(UnixTimeTo1601(c.s, c.ns), c.expected) << c.s;
}

TEST(Platform, FileLastWriteTimeFollowsTheFile) {
  tavo::test::TempDir dir;
  const auto file = dir / "f.bin";
  tavo::test::WriteFileText(file, "x");
  std::uint64_t t = 0;
  ASSERT_TRUE(FileLastWriteTime(file, t));
  const auto set = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
  std::filesystem::last_write_time(file, set);
  std::uint64_t earlier = 0;
  ASSERT_TRUE(FileLastWriteTime(file, earlier));
  EXPECT_NEAR(static_cast<double>(t - earlier), 24.0 * 3600 * 1e7, 5.0 * 1e7);
  EXPECT_FALSE(FileLastWriteTime(dir / "missing", t));
}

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

TEST(Platform, SleepUntilReachesTheDeadline) {
  const auto start = MonotonicNanoseconds();
  SleepUntil(start + 2'000'000);
  EXPECT_GE(MonotonicNanoseconds(), start + 2'000'000);
  SleepUntil(0);  // a passed deadline returns at once
}

TEST(Platform, ExecutableFolderHoldsThisTest) {
  EXPECT_TRUE(std::filesystem::exists(ExecutableFolder() / "platform_test"));
}
