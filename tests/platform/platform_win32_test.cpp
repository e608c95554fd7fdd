// The Windows side of the platform layer: known folders, wide-character file
// names, file times, the OS version, devices that are not files, the gamepad
// library SDL loads.
#include <gtest/gtest.h>

#include <windows.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "platform.h"
#include "session_log.h"
#include "temp_dir.h"

using namespace tavo::platform;
namespace fs = std::filesystem;

TEST(PlatformWindows, LocalAppDataIsTheUsersKnownFolder) {
  const fs::path folder = LocalAppDataFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(folder.is_absolute()) << folder;
  EXPECT_TRUE(fs::is_directory(folder)) << folder;
  // The same folder the system hands every program in %LOCALAPPDATA%.
  if (const std::optional<fs::path> env = tavo::test::EnvironmentPath("LOCALAPPDATA")) {
    EXPECT_TRUE(fs::equivalent(folder, *env)) << folder << " vs " << *env;
  }
}

// Names outside the ANSI code page must reach the file system unchanged:
// every file call takes the wide-character path.
TEST(PlatformWindows, FilesWithNonAsciiNamesAreWrittenReadAndTimed) {
  tavo::test::TempDir dir;
  const fs::path folder = dir.path() / fs::u8path("Dïsc 日本 ✈");
  fs::create_directories(folder);
  const fs::path file = folder / fs::u8path("imäge ÅÖ 한국.iso");
  const std::string contents = "0123456789abcdef";
  std::error_code ec;
  ASSERT_EQ(ReplaceFileContents(file, folder / fs::u8path("imäge.tmp"), contents.data(), contents.size(), ec),
            ReplaceFileResult::kOk)
      << ec.message();
  EXPECT_FALSE(fs::exists(folder / fs::u8path("imäge.tmp")));

  std::uint32_t error = 0;
  bool not_found = false, not_regular = false;
  const FileHandle h = OpenFileForRandomRead(file, error, not_found, not_regular);
  ASSERT_NE(h, kNoFile) << error;
  std::uint64_t size = 0, written = 0;
  ASSERT_TRUE(QueryOpenFileSizeAndTime(h, size, written));
  EXPECT_EQ(size, contents.size());
  char part[6] = {};
  ASSERT_TRUE(ReadFileAt(h, 10, part, 6));
  EXPECT_EQ(std::string(part, 6), "abcdef");
  EXPECT_FALSE(ReadFileAt(h, 12, part, 6));  // past the end: a short read fails
  CloseFile(h);

  // The handle's time and the path's time are the same clock, in 100-ns
  // units since 1601 (so well past 2020-01-01).
  std::uint64_t by_path = 0;
  ASSERT_TRUE(FileLastWriteTime(file, by_path));
  EXPECT_EQ(by_path, written);
  EXPECT_GT(written, 132223104000000000ull);

  // The session log takes the same kind of folder name.
  ASSERT_TRUE(OpenSessionLog(folder));
  Log(kLogInfo, "test", "in a wide folder");
  CloseSessionLog();
  EXPECT_NE(tavo::test::ReadFileText(folder / "session.log").find("in a wide folder"), std::string::npos);
}

TEST(PlatformWindows, OpenForRandomReadRefusesWhatIsNotAFileOnADisk) {
  tavo::test::TempDir dir;
  struct Case {
    const char* what;
    fs::path path;
    bool not_found;
    bool not_regular;
  };
  const Case cases[] = {
      {"a device", fs::path("NUL"), false, true},
      {"a missing file", dir.path() / "missing.iso", true, false},
      {"a file in a missing folder", dir.path() / "no" / "missing.iso", true, false},
      {"a folder", dir.path(), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::uint32_t error = 0;
    bool not_found = false, not_regular = false;
    EXPECT_EQ(OpenFileForRandomRead(c.path, error, not_found, not_regular), kNoFile);
    EXPECT_EQ(not_found, c.not_found);
    EXPECT_EQ(not_regular, c.not_regular);
    // A refusal by the system carries its error number for the message.
    if (!c.not_regular) {
      EXPECT_NE(error, 0u);
    }
  }
  EXPECT_STREQ(SystemErrorLabel(), "Windows error");
}

// What reports and the usage text say in this system's own words.
TEST(PlatformWindows, TextsUseWindowsNames) {
  EXPECT_EQ(DefaultUserDataFolderText("Corvanel"), "%LOCALAPPDATA%\\Corvanel");
  EXPECT_STREQ(VulkanLoaderLibraryName(), "vulkan-1.dll");
  EXPECT_STREQ(DedicatedGpuHint(), "Windows graphics settings");
}

TEST(PlatformWindows, OsVersionIsTheRealOne) {
  OsVersion v;
  ASSERT_TRUE(QueryOsVersion(v));
  EXPECT_STREQ(v.name, "Windows");
  // The system's own numbers (Wine tells the version its prefix is set to),
  // never the 0.0.0 of a failed query.
  EXPECT_GE(v.major, 6u);
  EXPECT_GT(v.build, 0u);
  EXPECT_EQ(OsVersionText(), "Windows " + std::to_string(v.major) + "." + std::to_string(v.minor) + " build " +
                                 std::to_string(v.build));
}

TEST(PlatformWindows, TimerResolutionAndPacing) {
  RaiseTimerResolution();
  RaiseTimerResolution();  // once per process: a second call changes nothing
  const std::uint64_t a = MonotonicNanoseconds();
  const std::uint64_t b = MonotonicNanoseconds();
  EXPECT_GE(b, a);
  // Several short waits in a row each end at or after their deadline.
  std::uint64_t deadline = MonotonicNanoseconds();
  for (int i = 0; i < 5; ++i) {
    deadline += 1'500'000;
    SleepUntil(deadline);
    EXPECT_GE(MonotonicNanoseconds(), deadline);
  }
}

// SDL_Quit unloads the XInput library SDL's gamepad subsystem loaded; under
// Wine its device thread can still be on the way out of that library then,
// and the process dies with an access violation. Once kept, the library stays
// after SDL_Quit (and SDL can start and quit again on it).
TEST(PlatformWindows, GamepadLibraryStaysLoadedAfterSdlQuits) {
  const wchar_t* const names[] = {L"xinput1_4.dll", L"xinput1_3.dll", L"xinput9_1_0.dll"};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError();
    std::vector<const wchar_t*> loaded;
    for (const wchar_t* name : names)
      if (GetModuleHandleW(name)) loaded.push_back(name);
    KeepGamepadLibraryLoaded();
    SDL_Quit();
    if (loaded.empty()) GTEST_SKIP() << "SDL loaded no XInput library on this system";
    for (const wchar_t* name : loaded) {
      const std::string narrow(name, name + std::wcslen(name));
      EXPECT_NE(GetModuleHandleW(name), nullptr) << narrow << " was unloaded by SDL_Quit";
    }
  }
}

// A path's stored text follows its UTF-16 units: an unpaired surrogate (a
// name Windows allows) is escaped, a pair becomes one UTF-8 character.
TEST(PlatformWindows, StoredTextOfAPathTakesItsUtf16Units) {
  EXPECT_EQ(PathToStoredText(std::filesystem::path(std::wstring(L"C:\\d\\disc") + wchar_t(0xD800) + L".iso")),
            "escaped:C:\\d\\disc%uD800.iso");
  EXPECT_EQ(PathToStoredText(std::filesystem::path(L"C:\\d\\D\u00EFsc \U0001F600.iso")),
            "C:\\d\\D\xC3\xAFsc \xF0\x9F\x98\x80.iso");
}
