#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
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

// A replacement that fails at any step leaves the old file as it was and no
// temporary file behind; one that succeeds leaves only the new contents.
TEST(Platform, ReplaceFileContentsKeepsTheOldFileOnEveryFailure) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    const char* target;  // in the folder: "file" (holds "old") or "folder" (a non-empty folder)
    const char* temp;    // temporary file's path in the folder
    ReplaceFileResult result;
  };
  const Case cases[] = {
      {"new contents", "file", "file.tmp", ReplaceFileResult::kOk},
      {"temporary file in a missing folder", "file", "missing/file.tmp", ReplaceFileResult::kCannotWrite},
      {"target is a folder", "folder", "folder.tmp", ReplaceFileResult::kCannotReplace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tavo::test::TempDir dir;
    tavo::test::WriteFileText(dir / "file", "old");
    fs::create_directories(dir / "folder");
    tavo::test::WriteFileText(dir / "folder" / "inside", "kept");
    const std::string text = "new contents";
    std::error_code ec;
    EXPECT_EQ(ReplaceFileContents(dir / c.target, dir / c.temp, text.data(), text.size(), ec), c.result);
    EXPECT_EQ(static_cast<bool>(ec), c.result != ReplaceFileResult::kOk) << ec.message();
    EXPECT_FALSE(fs::exists(dir / c.temp));
    EXPECT_EQ(tavo::test::ReadFileText(dir / "file"), c.result == ReplaceFileResult::kOk ? text : "old");
    EXPECT_EQ(tavo::test::ReadFileText(dir / "folder" / "inside"), "kept");
  }
}

// The rename that keeps a card file: it replaces the file at the target and
// leaves nothing at the source; a failed one says why and moves nothing.
TEST(Platform, RenameWithWriteThroughReplacesTheTarget) {
  namespace fs = std::filesystem;
  tavo::test::TempDir dir;
  tavo::test::WriteFileText(dir / "staged", "new");
  tavo::test::WriteFileText(dir / "file", "old");
  std::error_code ec;
  ASSERT_TRUE(RenameWithWriteThrough(dir / "staged", dir / "file", ec)) << ec.message();
  EXPECT_FALSE(ec);
  EXPECT_FALSE(fs::exists(dir / "staged"));
  EXPECT_EQ(tavo::test::ReadFileText(dir / "file"), "new");

  // Into a folder that is not there: nothing moves.
  tavo::test::WriteFileText(dir / "staged", "again");
  EXPECT_FALSE(RenameWithWriteThrough(dir / "staged", dir / "missing" / "file", ec));
  EXPECT_TRUE(ec);
  EXPECT_EQ(tavo::test::ReadFileText(dir / "staged"), "again");
  EXPECT_FALSE(IsNoRoomError(ec)) << ec.message();
}

// The host's reasons that mean "no room for the write", as the C library and
// std::filesystem give them; others (a missing folder, a refused access) are
// not.
TEST(Platform, NoRoomErrorsAreTold) {
  EXPECT_TRUE(IsNoRoomError(std::make_error_code(std::errc::no_space_on_device)));
  EXPECT_TRUE(IsNoRoomError(std::make_error_code(std::errc::file_too_large)));
  EXPECT_FALSE(IsNoRoomError(std::make_error_code(std::errc::no_such_file_or_directory)));
  EXPECT_FALSE(IsNoRoomError(std::make_error_code(std::errc::permission_denied)));
  EXPECT_FALSE(IsNoRoomError(std::error_code()));
}

// UTF-8 text and paths both ways, for names that are not ASCII.
TEST(Platform, PathsFromAndToUtf8) {
  const std::string name = "D\xC3\xAFsc \xE6\x97\xA5\xE6\x9C\xAC";  // "Dïsc 日本"
  const std::filesystem::path path = PathFromUtf8(name);
  EXPECT_EQ(path, std::filesystem::path(u8"D\u00EFsc \u65E5\u672C"));
  EXPECT_EQ(PathToUtf8(path), name);
  tavo::test::TempDir dir;
  tavo::test::WriteFileText(dir.path() / path, "x");
  EXPECT_EQ(PathToUtf8(std::filesystem::directory_iterator(dir.path())->path().filename()), name);
}

// Stored texts of names: valid Unicode stays as its UTF-8 text; anything
// else gets the escape, so two names never share a text. Linux names are
// bytes, Windows names UTF-16 code units; each rule is checked here.
TEST(Platform, StoredTextsOfNamesAreUtf8AndNeverShared) {
  struct ByteCase {
    std::string name, stored;
  };
  const ByteCase byte_cases[] = {
      {"/home/me/disc.iso", "/home/me/disc.iso"},
      {"/d/D\xC3\xAFsc \xE6\x97\xA5 \xF0\x9F\x98\x80.iso", "/d/D\xC3\xAFsc \xE6\x97\xA5 \xF0\x9F\x98\x80.iso"},
      {"/d/%FF.iso", "/d/%FF.iso"},  // a valid name keeps its "%"
      {"/d/disc\xFF.iso", "escaped:/d/disc%FF.iso"},
      {"/d/%FF\xFF", "escaped:/d/%25FF%FF"},  // never the same text as the name above
      {"/d/\xC3\xAF\xFE", "escaped:/d/\xC3\xAF%FE"},  // well-formed sequences stay whole
      {"\x80", "escaped:%80"},                      // a continuation byte alone
      {"a\xE6\x97", "escaped:a%E6%97"},             // a sequence cut short by the end
      {"\xE6\x97" "a", "escaped:%E6%97a"},          // ... or by a byte that is no continuation
      {"\xC2\x7F", "escaped:%C2\x7F"},              // continuations are 0x80 to 0xBF, in every place
      {"\xC2\xC0", "escaped:%C2%C0"},
      {"\xE6\x97\x7F", "escaped:%E6%97\x7F"},
      {"\xF0\x90\x80\xC0", "escaped:%F0%90%80%C0"},
      // The edges of the well-formed sequences (RFC 3629) against their
      // neighbours: overlong forms, surrogates, past U+10FFFF.
      {"\x7F", "\x7F"},
      {"\xC2\x80", "\xC2\x80"},
      {"\xC1\xBF", "escaped:%C1%BF"},
      {"\xDF\xBF", "\xDF\xBF"},
      {"\xE0\xA0\x80", "\xE0\xA0\x80"},
      {"\xE0\x9F\xBF", "escaped:%E0%9F%BF"},
      {"\xED\x9F\xBF", "\xED\x9F\xBF"},
      {"\xED\xA0\x80", "escaped:%ED%A0%80"},
      {"\xEF\xBF\xBF", "\xEF\xBF\xBF"},
      {"\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},
      {"\xF0\x8F\xBF\xBF", "escaped:%F0%8F%BF%BF"},
      {"\xF3\xA0\x80\x80", "\xF3\xA0\x80\x80"},
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"\xF4\x90\x80\x80", "escaped:%F4%90%80%80"},
      {"\xF5\x80\x80\x80", "escaped:%F5%80%80%80"},
      {"\xE6\x97\xA5\xC0", "escaped:\xE6\x97\xA5%C0"},
      // A valid name that begins like an escaped one is escaped as well.
      {"escaped:x", "escaped:escaped:x"},
      {"escaped", "escaped"},
  };
  for (const ByteCase& c : byte_cases) EXPECT_EQ(StoredTextOfBytes(c.name), c.stored) << c.name;
  // A name that ends inside a sequence is cut there, whatever the bytes
  // after it in memory.
  EXPECT_EQ(StoredTextOfBytes(std::string_view("a\xE6\x97\xA5", 3)), "escaped:a%E6%97");

  struct Utf16Case {
    std::u16string name;
    std::string stored;
  };
  const Utf16Case utf16_cases[] = {
      {u"C:\\d\\disc.iso", "C:\\d\\disc.iso"},
      {u"C:\\d\\D\u00EFsc \u65E5 \U0001F600.iso", "C:\\d\\D\xC3\xAFsc \xE6\x97\xA5 \xF0\x9F\x98\x80.iso"},
      {u"C:\\%u\xD800", "escaped:C:\\%25u%uD800"},
      {u"\xDC00" u"a", "escaped:%uDC00a"},                      // a low surrogate alone
      {u"a\xD83D", "escaped:a%uD83D"},                          // a high one at the end
      {u"\xD83D" u"a", "escaped:%uD83Da"},                      // ... or before no low one
      {u"\xDE00\xD83D", "escaped:%uDE00%uD83D"},                // a pair the wrong way round
      {u"\xDC00\xDC00", "escaped:%uDC00%uDC00"},
      {u"\xD800\xDBFF", "escaped:%uD800%uDBFF"},
      {u"\xDBFF\xE000", "escaped:%uDBFF\xEE\x80\x80"},
      {u"a\xDFFF", "escaped:a%uDFFF"},
      {u"\xD800\xDC00", "\xF0\x90\x80\x80"},                      // the lowest pair
      {u"\xD7FF\xE000\xFFFF", "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"},  // the units around the surrogates
      {u"\xDBFF\xDFFF\xD800", "escaped:\xF4\x8F\xBF\xBF%uD800"},
      {u"escaped:x", "escaped:escaped:x"},
  };
  for (const Utf16Case& c : utf16_cases) EXPECT_EQ(StoredTextOfUtf16(c.name), c.stored) << c.stored;
  EXPECT_EQ(StoredTextOfUtf16(std::u16string_view(u"a\xD83D\xDE00", 2)), "escaped:a%uD83D");
}

TEST(Platform, SleepUntilReachesTheDeadline) {
  const auto start = MonotonicNanoseconds();
  SleepUntil(start + 2'000'000);
  EXPECT_GE(MonotonicNanoseconds(), start + 2'000'000);
  SleepUntil(0);  // a passed deadline returns at once
}

TEST(Platform, ExecutableFolderHoldsThisTest) {
  // "platform_test", or "platform_test.exe" on Windows.
  bool found = false;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(ExecutableFolder(), ec))
    found = found || entry.path().stem() == "platform_test";
  EXPECT_TRUE(found) << ExecutableFolder();
}

// The folder lock: one holder at a time, across processes and within one;
// closing the handle or ending the holding process frees it.
TEST(Platform, FileLockIsHeldByOneHolderUntilClosedOrItsProcessEnds) {
  tavo::test::TempDir dir;
  const auto lock_file = dir / "instance.lock";
  // The child's verdict on the lock, as its exit code.
  const auto lock_in_child = [&] {
    return tavo::test::RunInChild([&] {
      FileHandle handle = kNoFile;
      std::error_code ec;
      _exit(static_cast<int>(LockFileExclusively(lock_file, handle, ec)));
    });
  };
  FileHandle held = kNoFile;
  std::error_code ec;
  // Not an ASSERT: where RunInChild starts the test again (Windows), the
  // child passes here while this process holds the lock and must go on to
  // its own call.
  EXPECT_EQ(LockFileExclusively(lock_file, held, ec), FileLockResult::kLocked) << ec.message();
  EXPECT_NE(held, kNoFile);
  EXPECT_TRUE(std::filesystem::is_regular_file(lock_file));

  tavo::test::ChildResult other = lock_in_child();
  ASSERT_TRUE(other.exited);
  EXPECT_EQ(other.exit_code, static_cast<int>(FileLockResult::kInUse));
  FileHandle second = kNoFile;
  EXPECT_EQ(LockFileExclusively(lock_file, second, ec), FileLockResult::kInUse);
  EXPECT_EQ(second, kNoFile);

  CloseFile(held);
  other = lock_in_child();
  ASSERT_TRUE(other.exited);
  EXPECT_EQ(other.exit_code, static_cast<int>(FileLockResult::kLocked));
  // The child ended holding it: the lock went with the process.
  ASSERT_EQ(LockFileExclusively(lock_file, held, ec), FileLockResult::kLocked);
  CloseFile(held);

  // A lock file that cannot be made fails with the system's reason.
  FileHandle none = kNoFile;
  std::error_code missing;
  EXPECT_EQ(LockFileExclusively(dir / "missing" / "instance.lock", none, missing), FileLockResult::kFailed);
  EXPECT_EQ(missing, std::errc::no_such_file_or_directory);
  EXPECT_EQ(none, kNoFile);
}

// The tests' child processes work in the folders their test made, whatever
// the folders are called (on Windows the folder names travel to the child
// started again through its environment, which must not pass them through
// the ANSI code page).
TEST(ChildProcess, FindsTheTestsFolderWithANonAsciiName) {
  tavo::test::TempDir dir("corvanel-Dïsc-日本");
  const std::filesystem::path marker = dir / "from-child";
  const tavo::test::ChildResult child = tavo::test::RunInChild([&] {
    std::error_code ec;
    _exit(std::filesystem::is_directory(dir.path(), ec) ? (tavo::test::WriteFileText(marker, "x"), 0) : 3);
  });
  ASSERT_TRUE(child.exited);
  EXPECT_EQ(child.exit_code, 0) << "the child did not find the test's folder";
  EXPECT_EQ(tavo::test::ReadFileText(marker), "x");
}

// Every program a test starts plays into SDL's dummy audio driver, also on
// a machine whose own driver cannot open a device (here: a driver that does
// not exist, in the test's environment); a driver the test names wins.
TEST(ChildProcess, ProgramsTheTestsStartGetTheDummyAudioDriver) {
  constexpr const char* kChildVariable = "CORVANEL_TEST_AUDIO_DRIVER_CHILD";
  if (const char* wanted = std::getenv(kChildVariable)) {
    const char* driver = std::getenv("SDL_AUDIO_DRIVER");
    EXPECT_STREQ(driver ? driver : "(none)", wanted);
    return;
  }
  const char* before = std::getenv("SDL_AUDIO_DRIVER");
  const std::string restore = before ? before : "";
  tavo::test::SetEnvironment("SDL_AUDIO_DRIVER", "no-such-driver");
  for (const char* wanted : {"dummy", "disk"}) {
    SCOPED_TRACE(wanted);
    std::vector<std::string> env = {std::string(kChildVariable) + "=" + wanted};
    if (std::string(wanted) != "dummy") env.push_back(std::string("SDL_AUDIO_DRIVER=") + wanted);
    const tavo::test::ChildResult r = tavo::test::RunProgram(
        {tavo::test::ThisTestProgram().string(), "--gtest_filter=ChildProcess.ProgramsTheTestsStartGetTheDummyAudioDriver"},
        env, 120);
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
  }
  tavo::test::SetEnvironment("SDL_AUDIO_DRIVER", restore);
}

// A file name with any characters given on the command line reaches the
// program as UTF-8 (main's own arguments are in the ANSI code page on
// Windows, which has no room for most of them). The test program is started
// again with such an argument and checks what it got.
TEST(Platform, CommandLineArgumentsAreUtf8) {
  const std::string name = "D\xC3\xAFsc \xE6\x97\xA5\xE6\x9C\xAC \xE2\x9C\x88.iso";  // "Dïsc 日本 ✈.iso"
  constexpr const char* kChildVariable = "CORVANEL_TEST_ARGUMENTS_CHILD";
  if (std::getenv(kChildVariable)) {
    std::vector<std::string> given = ::testing::internal::GetArgvs();
    std::vector<char*> argv;
    for (std::string& a : given) argv.push_back(a.data());
    const std::vector<std::string> args = CommandLineArguments(static_cast<int>(argv.size()), argv.data());
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[1], "--gtest_filter=Platform.CommandLineArgumentsAreUtf8");
    EXPECT_EQ(args[2], name);
    return;
  }
  const tavo::test::ChildResult r =
      tavo::test::RunProgram({tavo::test::ThisTestProgram().string(), "--gtest_filter=Platform.CommandLineArgumentsAreUtf8",
                              name},
                             {std::string(kChildVariable) + "=1"}, 120);
  ASSERT_TRUE(r.exited) << r.output;
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
}
