#include "cdvd.h"

#include <gtest/gtest.h>

#include "file_reader.h"
#include "guest_memory_fixture.h"
#include "log_lines.h"
#include "iso_builder.h"
#include "iso_image.h"
#include "sce_runtime.h"
#include "session_log.h"
#include "temp_dir.h"

namespace cdvd_test {

using namespace tavo::sce;
namespace platform = tavo::platform;

namespace {

constexpr std::uint32_t kRecord = 0x10000;
constexpr std::uint32_t kPath = 0x11000;
constexpr std::uint32_t kDest = 0x20000;
constexpr std::uint32_t kToc = 0x30000;

std::vector<std::uint8_t> Pattern(std::size_t n, int seed) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return v;
}

// A small disc made for the test; its file system is handed to the SCE
// runtime as the shell does.
class CdvdLibrary : public tavo::test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    image_ = dir_ / "disc.iso";
    std::string error;
    ASSERT_TRUE(tavo::test::BuildIsoImage(image_, "PLAYSTATION", "TESTDISC",
                                          {{"DATA/MOVIE.PSS", Pattern(5000, 1)}, {"SYSTEM.CNF", Pattern(100, 2)}},
                                          error))
        << error;
    OpenDisc();
    ClearDiscReadDone();
  }
  void TearDown() override {
    SceRuntime::Instance().disc = nullptr;
    GuestMemoryFixture::TearDown();
  }
  void OpenDisc() {
    auto reader = std::make_shared<platform::FileReader>();
    std::string error;
    ASSERT_TRUE(reader->Open(image_, error)) << error;
    fs_ = std::make_unique<platform::IsoFileSystem>();
    ASSERT_TRUE(fs_->Open(std::make_shared<platform::FileSectorSource>(reader), error)) << error;
    SceRuntime::Instance().disc = fs_.get();
  }
  std::int32_t Search(const std::string& path) {
    WriteString(kPath, path);
    return sceCdSearchFile(kRecord, kPath);
  }

  tavo::test::TempDir dir_{"cdvd"};
  std::filesystem::path image_;
  std::unique_ptr<platform::IsoFileSystem> fs_;
};

}  // namespace

TEST_F(CdvdLibrary, SearchFillsTheFileRecord) {
  Memory().Fill(kRecord, 0xEE, 32);
  ASSERT_EQ(Search("\\DATA\\MOVIE.PSS;1"), 1);
  platform::IsoEntry entry;
  ASSERT_TRUE(fs_->FindFile("DATA/MOVIE.PSS", entry));
  EXPECT_EQ(ReadU32(kRecord), entry.location);
  EXPECT_EQ(ReadU32(kRecord + 4), 5000u);
  EXPECT_EQ(ReadBytes(kRecord + 8, 16),
            (std::vector<std::uint8_t>{'M', 'O', 'V', 'I', 'E', '.', 'P', 'S', 'S', ';', '1', 0, 0, 0, 0, 0}));
  EXPECT_EQ(ReadU64(kRecord + 24), 0u);

  ASSERT_EQ(Search("SYSTEM.CNF"), 1);  // no separator: the whole path is the name
  EXPECT_EQ(ReadU32(kRecord + 4), 100u);
  EXPECT_EQ(ReadU8(kRecord + 8 + 10), 0);

  Memory().Fill(kRecord, 0xEE, 32);
  EXPECT_EQ(Search("\\DATA"), 0);  // a directory
  EXPECT_EQ(Search("\\NOPE.BIN;1"), 0);
  EXPECT_EQ(ReadU32(kRecord), 0xEEEEEEEEu);
  SceRuntime::Instance().disc = nullptr;
  EXPECT_EQ(Search("SYSTEM.CNF"), 0);
}

// A file the image lacks is searched for again every frame: it is logged
// once, its failed searches are counted for the end of the run, and how long
// it has stayed missing is told from the vblank of its first failure since it
// was last found.
TEST_F(CdvdLibrary, MissingFilesAreLoggedOnceCountedAndTimed) {
  ResetFailedDiscSearches();
  tavo::test::MarkLog();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Search("\\DATA\\NOPE.BIN;1"), 0);
  EXPECT_EQ(Search("\\DATA"), 0);  // a directory is not a file
  EXPECT_EQ(tavo::test::CountLogLines("sceCdSearchFile: \\DATA\\NOPE.BIN;1 not found (logged once"), 1);
  EXPECT_EQ(tavo::test::CountLogLines("sceCdSearchFile: \\DATA not found (logged once"), 1);

  // The game thread has not run here: the failures are at vblank 0.
  EXPECT_EQ(DiscFileMissingFor(600, 599), std::nullopt);
  EXPECT_EQ(DiscFileMissingFor(600, 600), "\\DATA\\NOPE.BIN;1");
  EXPECT_EQ(DiscFileMissingFor(1, 0), std::nullopt);

  // Found again: no longer missing, and its earlier failures still count.
  platform::IsoFileSystem* disc = SceRuntime::Instance().disc;
  SceRuntime::Instance().disc = nullptr;
  EXPECT_EQ(Search("SYSTEM.CNF"), 0);  // no disc at all: not found either
  SceRuntime::Instance().disc = disc;
  EXPECT_EQ(DiscFileMissingFor(600, 600), "\\DATA\\NOPE.BIN;1");
  EXPECT_EQ(Search("SYSTEM.CNF"), 1);
  EXPECT_EQ(Search("\\DATA\\NOPE.BIN;1"), 0);

  LogFailedDiscSearches();
  EXPECT_EQ(tavo::test::CountLogLines("sceCdSearchFile: \\DATA\\NOPE.BIN;1 not found in 4 tries"), 1);
  EXPECT_EQ(tavo::test::CountLogLines("sceCdSearchFile: \\DATA not found in 1 tries"), 1);
  EXPECT_EQ(tavo::test::CountLogLines("sceCdSearchFile: SYSTEM.CNF not found in 1 tries (found later)"), 1);
  EXPECT_EQ(tavo::test::CountLogLines("not found (logged once"), 3);

  ResetFailedDiscSearches();
  EXPECT_EQ(DiscFileMissingFor(0, 0), std::nullopt);

  // One failed search is enough to be missing; found and missing again, it
  // is missing again.
  EXPECT_EQ(Search("SYSTEM.CNF"), 1);
  SceRuntime::Instance().disc = nullptr;
  EXPECT_EQ(Search("\\ONCE.BIN;1"), 0);
  EXPECT_EQ(DiscFileMissingFor(0, 0), "\\ONCE.BIN;1");
  ResetFailedDiscSearches();
  EXPECT_EQ(Search("SYSTEM.CNF"), 0);
  SceRuntime::Instance().disc = disc;
  EXPECT_EQ(Search("SYSTEM.CNF"), 1);
  EXPECT_EQ(DiscFileMissingFor(0, 0), std::nullopt);
  SceRuntime::Instance().disc = nullptr;
  EXPECT_EQ(Search("SYSTEM.CNF"), 0);
  EXPECT_EQ(DiscFileMissingFor(0, 0), "SYSTEM.CNF");
  SceRuntime::Instance().disc = disc;
  ResetFailedDiscSearches();
}

// The game may search for an empty name: a missing file like any other,
// given as "" once it is due. A missing file with a name is given first,
// wherever it stands in the list, so the report can name it.
TEST_F(CdvdLibrary, AnEmptyNameIsMissingTooButNeverHidesANamedFile) {
  ResetFailedDiscSearches();
  EXPECT_EQ(Search(""), 0);
  EXPECT_EQ(DiscFileMissingFor(600, 599), std::nullopt);
  EXPECT_EQ(DiscFileMissingFor(600, 600), std::optional<std::string>(""));

  platform::IsoFileSystem* disc = SceRuntime::Instance().disc;
  SceRuntime::Instance().disc = nullptr;
  EXPECT_EQ(Search("SYSTEM.CNF"), 0);
  SceRuntime::Instance().disc = disc;
  EXPECT_EQ(DiscFileMissingFor(600, 600), std::optional<std::string>("SYSTEM.CNF"));
  EXPECT_EQ(Search("SYSTEM.CNF"), 1);  // found: the empty name is left
  EXPECT_EQ(DiscFileMissingFor(600, 600), std::optional<std::string>(""));
  ResetFailedDiscSearches();
}

// Garbage paths from the guest cannot grow the list without bound: beyond
// 256 different paths the rest are logged but neither counted nor timed,
// which one line says once.
TEST_F(CdvdLibrary, FollowsAtMost256MissingPaths) {
  ResetFailedDiscSearches();
  for (int i = 0; i < 258; ++i) EXPECT_EQ(Search("\\X" + std::to_string(i)), 0);
  EXPECT_EQ(tavo::test::CountLogLines("not found (logged once"), 258);
  EXPECT_EQ(tavo::test::CountLogLines("more than 256 different files not found: later ones are not counted"), 1);
  LogFailedDiscSearches();
  EXPECT_EQ(tavo::test::CountLogLines(" not found in 1 tries"), 256);
  EXPECT_EQ(tavo::test::CountLogLines("\\X255 not found in 1 tries"), 1);
  EXPECT_EQ(tavo::test::CountLogLines("\\X256 not found in"), 0);
  ResetFailedDiscSearches();
}

TEST_F(CdvdLibrary, ReadsSectorsAndSignalsOneCompletion) {
  platform::IsoEntry entry;
  ASSERT_TRUE(fs_->FindFile("DATA/MOVIE.PSS", entry));
  EXPECT_EQ(TakeDiscReadDone(1), 0);
  ASSERT_EQ(ReadDiscSectors(entry.location, 3, kDest, 0), 1);
  EXPECT_EQ(ReadBytes(kDest, 5000), Pattern(5000, 1));
  EXPECT_EQ(ReadU8(kDest + 5000), 0);  // the rest of the last sector
  EXPECT_EQ(TakeDiscReadDone(1), 1);
  EXPECT_EQ(TakeDiscReadDone(1), 0);
  ASSERT_EQ(ReadDiscSectors(entry.location, 1, kDest, 0), 1);
  EXPECT_EQ(TakeDiscReadDone(0), 0);  // mode 0 clears and answers 0
  EXPECT_EQ(TakeDiscReadDone(1), 0);
  ASSERT_EQ(ReadDiscSectors(entry.location, 1, kDest, 0), 1);
  EXPECT_EQ(ClearDiscReadDone(), 1);
  EXPECT_EQ(TakeDiscReadDone(2), 0);

  // Into IOP memory.
  ASSERT_EQ(ReadDiscSectorsToIop(entry.location, 2, 0x80001000, 0), 1);
  const auto data = Pattern(5000, 1);
  EXPECT_EQ(std::vector<std::uint8_t>(IopRam::Instance().Data() + 0x1000, IopRam::Instance().Data() + 0x1000 + 4096),
            std::vector<std::uint8_t>(data.begin(), data.begin() + 4096));
  EXPECT_EQ(TakeDiscReadDone(1), 1);
}

TEST_F(CdvdLibrary, FailedReadsAreReportedAndReturnZero) {
  platform::IsoEntry entry;
  ASSERT_TRUE(fs_->FindFile("DATA/MOVIE.PSS", entry));
  int before = tavo::test::CountLogLines("IOP read past 2 MiB (0x001FF800 + 0x1000)");
  EXPECT_EQ(ReadDiscSectorsToIop(entry.location, 2, 0x1FF800, 0), 0);
  EXPECT_EQ(tavo::test::CountLogLines("IOP read past 2 MiB (0x001FF800 + 0x1000)") - before, 1);
  EXPECT_EQ(TakeDiscReadDone(1), 0);

  struct Case {
    std::uint32_t lsn, count;
  };
  for (const Case c : {Case{100000, 1}, Case{0, 0xFFFFFFFFu}, Case{0, 0x4000}}) {
    char line[96];
    std::snprintf(line, sizeof line, "read of %u sectors at LSN %u failed", c.count, c.lsn);
    before = tavo::test::CountLogLines(line);
    WriteU32(kDest, 0x12345678);
    EXPECT_EQ(ReadDiscSectors(c.lsn, c.count, kDest, 0), 0) << line;
    EXPECT_EQ(tavo::test::CountLogLines(line) - before, 1) << line;
    EXPECT_EQ(ReadU32(kDest), 0x12345678u);
  }
  EXPECT_EQ(TakeDiscReadDone(1), 0);
  SceRuntime::Instance().disc = nullptr;
  EXPECT_EQ(ReadDiscSectors(entry.location, 1, kDest, 0), 0);
}

TEST_F(CdvdLibrary, TableOfContentsAndFixedAnswers) {
  EXPECT_EQ(GetDiscReadyState(0), 2);
  EXPECT_EQ(GetDiscReadyState(1), 2);
  EXPECT_EQ(GetDiscType(), 20);
  EXPECT_EQ(sceCdPowerOff(0), 0);

  // A 4 GiB image (2,097,152 sectors; sparse, so it costs no disk space)
  // whose volume descriptor still gives the small test volume: the sector
  // count comes from the image's size.
  SceRuntime::Instance().disc = nullptr;
  fs_.reset();
  ASSERT_TRUE(tavo::test::ResizeFile(image_, 4ull << 30));
  OpenDisc();
  ASSERT_LT(fs_->volume_blocks(), 2097152u);
  Memory().Fill(kToc, 0xEE, kDiscTocBytes + 4);
  EXPECT_EQ(GetDiscToc(kToc), 1);
  const auto toc = ReadBytes(kToc, kDiscTocBytes + 1);
  const std::vector<std::uint8_t> head(toc.begin(), toc.begin() + 24);
  EXPECT_EQ(head, (std::vector<std::uint8_t>{0x04, 0x02, 0xF2, 0x00, 0x86, 0x72, 0, 0, 0, 0, 0, 0, 0x01, 0x02, 0x01,
                                             0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x22, 0xFF, 0xFF}));
  for (std::size_t i = 24; i < kDiscTocBytes; ++i) ASSERT_EQ(toc[i], 0) << i;
  EXPECT_EQ(toc[kDiscTocBytes], 0xEE);

  SceRuntime::Instance().disc = nullptr;
  EXPECT_EQ(GetDiscToc(kToc), 1);
  EXPECT_EQ(ReadBytes(kToc + 20, 4), (std::vector<std::uint8_t>{0x00, 0x02, 0xFF, 0xFF}));
}

}  // namespace cdvd_test
