#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bounded_call.h"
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

// Whole files read up to a bound: everything of a file within it, the first
// bytes of a larger one (told apart by the result), nothing of one that is
// not there; the same through both kinds of buffer.
TEST(Platform, ReadRegularFileReadsUpToItsBound) {
  namespace fs = std::filesystem;
  tavo::test::TempDir dir;
  tavo::test::WriteFileText(dir / "five", "01234");
  tavo::test::WriteFileText(dir / "empty", "");
  // Past one read block of the reader, so that the bound falls inside a
  // later block.
  std::string big(3'000'001, 'b');
  big[2'500'000] = 'X';
  tavo::test::WriteFileText(dir / "big", big);
  struct Case {
    const char* what;
    fs::path path;
    std::uint64_t max_bytes;
    ReadFileResult result;
    std::string bytes;
  };
  const Case cases[] = {
      {"within the bound", dir / "five", 6, ReadFileResult::kOk, "01234"},
      {"exactly the bound", dir / "five", 5, ReadFileResult::kOk, "01234"},
      {"one byte past it", dir / "five", 4, ReadFileResult::kTooLarge, "0123"},
      {"nothing allowed", dir / "five", 0, ReadFileResult::kTooLarge, ""},
      {"an empty file", dir / "empty", 0, ReadFileResult::kOk, ""},
      {"a large file whole", dir / "big", big.size(), ReadFileResult::kOk, big},
      {"a large file cut in its third block", dir / "big", 2'500'001, ReadFileResult::kTooLarge,
       big.substr(0, 2'500'001)},
      {"a missing file", dir / "missing", 100, ReadFileResult::kMissing, ""},
      {"a file in a missing folder", dir / "no" / "file", 100, ReadFileResult::kMissing, ""},
      {"a name under a file", dir / "five" / "file", 100, ReadFileResult::kMissing, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = "stale";
    std::error_code ec;
    EXPECT_EQ(ReadRegularFile(c.path, c.max_bytes, text, ec), c.result);
    EXPECT_TRUE(text == c.bytes) << text.size() << " bytes";
    EXPECT_EQ(static_cast<bool>(ec), c.result == ReadFileResult::kMissing) << ec.message();
    std::vector<std::uint8_t> bytes{1, 2, 3};
    EXPECT_EQ(ReadRegularFile(c.path, c.max_bytes, bytes, ec), c.result);
    EXPECT_TRUE(bytes == std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.end())) << bytes.size() << " bytes";
  }

  // Failures other than a missing file: the system's reason, and no bytes.
  std::vector<fs::path> failing;
  std::error_code linked;
  fs::create_symlink("loop", dir / "loop", linked);  // a link to itself: its open fails
  if (!linked) failing.push_back(dir / "loop");
#ifdef __linux__
  failing.push_back("/proc/self/mem");  // a regular file whose read at 0 fails
#endif
  for (const fs::path& path : failing) {
    SCOPED_TRACE(path.string());
    std::string text = "stale";
    std::error_code ec;
    EXPECT_EQ(ReadRegularFile(path, 100, text, ec), ReadFileResult::kFailed);
    EXPECT_TRUE(text.empty());
    EXPECT_TRUE(ec);
    EXPECT_NE(ec, NotRegularFileError());
  }
}

// Files the program writes whole, or through a stream of its own: created,
// truncated or appended to as fopen's modes say.
TEST(Platform, WriteFileContentsAndStdioModes) {
  tavo::test::TempDir dir;
  const auto file = dir / "out.bin";
  std::error_code ec;
  ASSERT_TRUE(WriteFileContents(file, "first text", 10, ec)) << ec.message();
  EXPECT_EQ(tavo::test::ReadFileText(file), "first text");
  ASSERT_TRUE(WriteFileContents(file, "second", 6, ec)) << ec.message();
  EXPECT_EQ(tavo::test::ReadFileText(file), "second");
  ASSERT_TRUE(WriteFileContents(file, "1", 1, ec)) << ec.message();
  EXPECT_EQ(tavo::test::ReadFileText(file), "1");
  ASSERT_TRUE(WriteFileContents(file, nullptr, 0, ec)) << ec.message();
  EXPECT_EQ(tavo::test::ReadFileText(file), "");
  EXPECT_FALSE(WriteFileContents(dir / "missing" / "out.bin", "x", 1, ec));
  EXPECT_TRUE(ec);
  EXPECT_NE(ec, NotRegularFileError());

  struct Step {
    const char* mode;
    const char* write;
    const char* after;
  };
  const Step steps[] = {{"wb", "ab", "ab"}, {"ab", "cd", "abcd"}, {"r+b", "X", "Xbcd"}, {"w", "new", "new"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.mode);
    std::FILE* f = OpenStdioFile(file, step.mode, &ec);
    ASSERT_NE(f, nullptr) << ec.message();
    EXPECT_FALSE(ec);
    std::fputs(step.write, f);
    std::fclose(f);
    EXPECT_EQ(tavo::test::ReadFileText(file), step.after);
  }
  std::FILE* f = OpenStdioFile(file, "rb", &ec);
  ASSERT_NE(f, nullptr) << ec.message();
  char text[8] = {};
  EXPECT_EQ(std::fread(text, 1, sizeof text, f), 3u);
  std::fclose(f);
  EXPECT_STREQ(text, "new");
  EXPECT_EQ(OpenStdioFile(dir / "missing.bin", "rb", &ec), nullptr);
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

// Every open by name takes regular files only and never waits: a pipe nobody
// writes to, a device or a folder under the name is refused at once with the
// same plain reason, and left where it is. Each call runs with a time limit,
// so that one that waits fails instead of hanging the test.
TEST(Platform, OpensRefuseWhatIsNotARegularFileWithoutWaiting) {
  namespace fs = std::filesystem;
  namespace test = tavo::test;
  test::TempDir dir;
  EXPECT_EQ(NotRegularFileError().message(), "not a regular file");
  int made = 0;
  struct Kind {
    const char* what;
    std::function<fs::path()> make;  // a new one for every call (a Windows pipe takes one client)
    bool writes;                     // written to as well as read
    bool examined;                   // its kind can be looked up by name (a Windows pipe's look would be its client)
  };
  const Kind kinds[] = {
      {"a pipe nobody writes to",
       [&] {
         const fs::path folder = dir / ("pipe" + std::to_string(++made));
         fs::create_directories(folder);
         return test::MakeIdlePipe(folder);
       },
       // A Windows pipe's client open for writing may fail on its own terms.
       test::NoFifoReason() == nullptr, test::NoFifoReason() == nullptr},
      // Never written to where the device is a node in /dev: as root, a fault
      // here could replace or remove it.
      {"the null device", [] { return test::NullDevicePath(); }, test::NoFifoReason() != nullptr, true},
      {"a folder",
       [&] {
         const fs::path folder = dir / ("folder" + std::to_string(++made));
         fs::create_directories(folder / "inside");
         return folder;
       },
       true, true},
  };
  // Each operation reports its result as text, the reason last.
  struct Operation {
    const char* what;
    bool writes;
    std::string expected;
    std::function<std::string(const fs::path& path, const fs::path& spare)> run;
  };
  const auto replace_result = [](ReplaceFileResult r) {
    switch (r) {
      case ReplaceFileResult::kOk: return std::string("replaced");
      case ReplaceFileResult::kCannotWrite: return std::string("cannot write");
      case ReplaceFileResult::kWriteFailed: return std::string("write failed");
      case ReplaceFileResult::kCannotReplace: return std::string("cannot replace");
    }
    return std::string("?");
  };
  const auto stdio_open = [](const char* mode) {
    return [mode](const fs::path& path, const fs::path&) {
      std::error_code ec;
      std::FILE* f = OpenStdioFile(path, mode, &ec);
      if (f) std::fclose(f);
      return std::string(f ? "stream" : "no stream") + ": " + ec.message();
    };
  };
  const Operation operations[] = {
      {"whole file read", false, "not regular: not a regular file",
       [](const fs::path& path, const fs::path&) {
         std::string text;
         std::error_code ec;
         const ReadFileResult r = ReadRegularFile(path, 1000, text, ec);
         return std::string(r == ReadFileResult::kNotRegular ? "not regular" : "other") +
                (text.empty() ? "" : " (bytes)") + ": " + ec.message();
       }},
      {"open for reading", false, "no file: not a regular file",
       [](const fs::path& path, const fs::path&) {
         ReadFileResult r = ReadFileResult::kOk;
         std::error_code ec;
         const FileHandle file = OpenFileForReading(path, r, ec);
         CloseFile(file);
         return std::string(file == kNoFile && r == ReadFileResult::kNotRegular ? "no file" : "other") + ": " +
                ec.message();
       }},
      {"stdio open for reading", false, "no stream: not a regular file", stdio_open("rb")},
      {"stdio open for writing", true, "no stream: not a regular file", stdio_open("wb")},
      {"stdio open for appending", true, "no stream: not a regular file", stdio_open("ab")},
      {"whole file write", true, "not written: not a regular file",
       [](const fs::path& path, const fs::path&) {
         std::error_code ec;
         return std::string(WriteFileContents(path, "data", 4, ec) ? "written" : "not written") + ": " +
                ec.message();
       }},
      // The spare name holds "old", and must still hold it.
      {"replacement through it as the temporary file", true, "cannot write: not a regular file; old",
       [replace_result](const fs::path& path, const fs::path& spare) {
         std::error_code ec;
         const ReplaceFileResult r = ReplaceFileContents(spare, path, "new", 3, ec);
         return replace_result(r) + ": " + ec.message() + "; " + test::ReadFileText(spare);
       }},
      // The spare name is the temporary file's, which must not be left behind.
      {"replacement of it", true, "cannot replace: not a regular file; no temporary file",
       [replace_result](const fs::path& path, const fs::path& spare) {
         std::error_code ec;
         const ReplaceFileResult r = ReplaceFileContents(path, spare.string() + ".tmp", "new", 3, ec);
         return replace_result(r) + ": " + ec.message() + "; " +
                (fs::exists(spare.string() + ".tmp") ? "temporary file left" : "no temporary file");
       }},
  };
  for (const Kind& kind : kinds) {
    for (const Operation& op : operations) {
      if (op.writes && !kind.writes) continue;
      SCOPED_TRACE(std::string(kind.what) + ", " + op.what);
      const fs::path path = kind.make();
      ASSERT_FALSE(path.empty());
      const fs::path spare = dir / ("spare" + std::to_string(++made));
      test::WriteFileText(spare, "old");
      const fs::file_type type = kind.examined ? fs::status(path).type() : fs::file_type::unknown;
      const auto run = op.run;
      const std::optional<std::string> outcome =
          test::CallWithin<std::string>([run, path, spare] { return run(path, spare); });
      ASSERT_TRUE(outcome) << "the call waited on the file";
      EXPECT_EQ(*outcome, op.expected);
      if (kind.examined) EXPECT_EQ(fs::status(path).type(), type) << "what was under the name is left as it was";
    }
  }
}

#ifndef _WIN32
// Files the program creates are its user's to read and write, and nothing
// more (no execute, no set-id or sticky bits); what else the user's umask
// allows is the user's choice. (As root a test would not notice an owner who
// cannot read: the bits are looked at themselves.)
TEST(Platform, CreatedFilesAreReadableAndWritableByTheirOwner) {
  namespace fs = std::filesystem;
  tavo::test::TempDir dir;
  std::error_code ec;
  ASSERT_TRUE(WriteFileContents(dir / "written", "x", 1, ec)) << ec.message();
  std::FILE* stream = OpenStdioFile(dir / "appended", "ab", &ec);
  ASSERT_NE(stream, nullptr) << ec.message();
  std::fclose(stream);
  ASSERT_EQ(ReplaceFileContents(dir / "replaced", dir / "replaced.tmp", "x", 1, ec), ReplaceFileResult::kOk)
      << ec.message();
  for (const char* name : {"written", "appended", "replaced"}) {
    SCOPED_TRACE(name);
    const fs::perms perms = fs::status(dir / name).permissions();
    EXPECT_EQ(perms & (fs::perms::owner_read | fs::perms::owner_write), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(perms & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec | fs::perms::set_uid |
                       fs::perms::set_gid | fs::perms::sticky_bit),
              fs::perms::none);
  }
}
#endif

// A link to a regular file reads, opens and appends as the file itself. A
// replacement of a name that holds a link replaces the link and leaves what
// it pointed to, also when that is a pipe; a link at the temporary name to a
// pipe is refused like the pipe, and both names are left as they were.
TEST(Platform, LinksLeadToRegularFilesAndAReplacedLinkGoes) {
  namespace fs = std::filesystem;
  namespace test = tavo::test;
  test::TempDir dir;
  test::WriteFileText(dir / "real", "real text");
  std::error_code ec;
  fs::create_symlink("real", dir / "link", ec);
  if (ec) GTEST_SKIP() << "no link can be made here: " << ec.message();

  std::string text;
  EXPECT_EQ(ReadRegularFile(dir / "link", 100, text, ec), ReadFileResult::kOk) << ec.message();
  EXPECT_EQ(text, "real text");
  ReadFileResult opened = ReadFileResult::kFailed;
  const FileHandle file = OpenFileForReading(dir / "link", opened, ec);
  ASSERT_NE(file, kNoFile) << ec.message();
  char first[4] = {};
  EXPECT_EQ(ReadFromFile(file, first, 4, ec), 4);
  CloseFile(file);
  EXPECT_EQ(std::string(first, 4), "real");
  std::FILE* stream = OpenStdioFile(dir / "link", "ab", &ec);
  ASSERT_NE(stream, nullptr) << ec.message();
  std::fputs("+", stream);
  std::fclose(stream);
  EXPECT_EQ(test::ReadFileText(dir / "real"), "real text+");

  EXPECT_EQ(ReplaceFileContents(dir / "link", dir / "link.tmp", "new", 3, ec), ReplaceFileResult::kOk) << ec.message();
  EXPECT_FALSE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(test::ReadFileText(dir / "link"), "new");
  EXPECT_EQ(test::ReadFileText(dir / "real"), "real text+");

  if (test::NoFifoReason() != nullptr) return;
  ASSERT_TRUE(test::MakeFifo(dir / "fifo"));
  fs::create_symlink("fifo", dir / "to-fifo");
  fs::create_symlink("fifo", dir / "temp-to-fifo");
  const fs::path folder = dir.path();
  const std::optional<std::string> replaced = test::CallWithin<std::string>([folder] {
    std::error_code error;
    const ReplaceFileResult over_link =
        ReplaceFileContents(folder / "to-fifo", folder / "to-fifo.tmp", "linked", 6, error);
    std::string outcome = over_link == ReplaceFileResult::kOk ? "replaced" : "refused: " + error.message();
    const ReplaceFileResult through_link =
        ReplaceFileContents(folder / "real", folder / "temp-to-fifo", "lost", 4, error);
    outcome += through_link == ReplaceFileResult::kCannotWrite ? "; cannot write: " : "; other: ";
    return outcome + error.message();
  });
  ASSERT_TRUE(replaced) << "the call waited on the pipe";
  EXPECT_EQ(*replaced, "replaced; cannot write: not a regular file");
  // Read only once it is a file: a read through the link would wait on the pipe.
  ASSERT_EQ(fs::symlink_status(dir / "to-fifo").type(), fs::file_type::regular);
  EXPECT_EQ(test::ReadFileText(dir / "to-fifo"), "linked");
  EXPECT_EQ(fs::status(dir / "fifo").type(), fs::file_type::fifo);
  EXPECT_TRUE(fs::is_symlink(dir / "temp-to-fifo"));
  EXPECT_EQ(test::ReadFileText(dir / "real"), "real text+");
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

// Many threads that wait, in turn, and end: whatever a wait keeps for its
// thread goes cleanly when the thread ends, and no handle stays behind for
// it. (In the Windows build, a thread-local's destructor runs at thread exit
// after the storage of the emulated thread-locals has been freed: a timer
// closed by one closed whatever it then read, and its own handle stayed
// open.) Waits of 2 ms take the timer there, not only the final yield.
TEST(Platform, ManyThreadsWaitAndEnd) {
  constexpr int kRounds = 40;
  constexpr int kThreadsPerRound = 6;
  constexpr int kWaitsPerThread = 3;
  std::atomic<int> early{0};
  std::optional<std::size_t> handles_before;
  for (int round = 0; round < kRounds; ++round) {
    // After a first round, which may set up what the process keeps for good.
    if (round == 1) handles_before = tavo::test::OpenHandleCount();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreadsPerRound; ++t) {
      threads.emplace_back([&early] {
        for (int i = 0; i < kWaitsPerThread; ++i) {
          const std::uint64_t deadline = MonotonicNanoseconds() + 2'000'000;
          SleepUntil(deadline);
          if (MonotonicNanoseconds() < deadline) ++early;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  EXPECT_EQ(early.load(), 0);
  const std::optional<std::size_t> handles_after = tavo::test::OpenHandleCount();
  ASSERT_TRUE(handles_before && handles_after) << "this system cannot count the handles of a process";
  // A few may come and go with the system's own work; one per thread would
  // be over two hundred.
  EXPECT_LE(*handles_after, *handles_before + 8) << "handles before the threads: " << *handles_before;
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
