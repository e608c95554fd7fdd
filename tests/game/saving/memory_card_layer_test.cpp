#include "saving/memory_card_layer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>

#include "card_frames.h"
#include "child_process.h"
#include "memory_card.h"
#include "temp_dir.h"

namespace memory_card_layer_test {

namespace fs = std::filesystem;
using namespace tavo::game;
using tavo::test::kSaveFolder;
using tavo::test::ReadFileBytes;
using tavo::test::ReadString;

namespace {

constexpr std::uint32_t kWork = 0x3F7940;
constexpr std::uint32_t kIconSysName = 0x5F0000;
constexpr std::uint32_t kIconName = 0x5F0020;
constexpr std::uint32_t kIconSys = 0x600000;
constexpr std::uint32_t kIcon = 0x610000;
constexpr std::uint32_t kImage = 0x620000;
constexpr std::int32_t kIconSysBytes = 964;
constexpr std::int32_t kIconBytes = 52120;
constexpr std::int32_t kImageBytes = 19216;

std::vector<std::uint8_t> Pattern(std::size_t size, unsigned seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * seed + seed / 3);
  return bytes;
}

class CardLayer : public tavo::test::CardFrames {
 protected:
  void SetUp() override {
    CardFrames::SetUp();
    InitMemoryCardLayer(kWork);
    WriteString(kIconSysName, "icon.sys");
    WriteString(kIconName, "tavo.ico");
    WriteBytes(kIconSys, Pattern(kIconSysBytes, 3));
    WriteBytes(kIcon, Pattern(kIconBytes, 5));
    WriteBytes(kImage, Pattern(kImageBytes, 7));
    SetCardSaveFile(kWork, 0, 0, kIconSysName, kIconSys, kIconSysBytes);
    SetCardSaveFile(kWork, 0, 1, kIconName, kIcon, kIconBytes);
    SetCardSaveFile(kWork, 0, 5, 0, kImage, kImageBytes);
    WriteU32(kWork + 2752, 35);
  }
  std::uint32_t Record() const { return kWork + 64; }  // port 0's slot record
  std::int32_t Field(std::uint32_t offset) const { return static_cast<std::int32_t>(ReadU32(Record() + offset)); }
  int Run(std::int32_t (*op)(std::uint32_t, std::int32_t)) {
    return RunUntilDone([op] { return op(kWork, 0); });
  }
  void SetMainFile() { WriteU32(kWork + 2756, 5); }
  static bool AnyCardFileOpen() {
    for (int i = 0; i < tavo::sce::kCardFileSlots; ++i)
      if (tavo::sce::CardSlot(i).open) return true;
    return false;
  }
  fs::path MainFile() const { return SaveDir() / kSaveFolder; }
};

}  // namespace

TEST_F(CardLayer, SetsUpBothSlotRecordsWithTheSaveFolder) {
  EXPECT_EQ(ReadString(Record() + 1192), "/" + kSaveFolder);
  EXPECT_EQ(Field(1172), -11);
  EXPECT_EQ(Field(1160), -1);
  EXPECT_EQ(ReadU32(kWork + 64 + 1344 + 1152), 1u);
  EXPECT_EQ(ReadString(ReadU32(kWork + 2760 + 12 * 5)), "/" + kSaveFolder + "/" + kSaveFolder);
  EXPECT_EQ(ReadString(ReadU32(kWork + 2760 + 12 * 1)), "/" + kSaveFolder + "/tavo.ico");
}

// Four agreeing answers, one request completing per vertical blank.
TEST_F(CardLayer, ProbeReportsTheCardAfterFourAgreeingAnswers) {
  struct Case {
    const char* name;
    int card;  // 0 formatted, 1 unformatted, 2 none
    int type;  // the card kind the library reports
    int result, code, status;
  };
  // Another card kind (1 or 3) is refused with code 7 before its status is
  // looked at, even when the card would otherwise be usable.
  const Case cases[] = {{"formatted", 0, 2, 1, 1, 0},          {"unformatted", 1, 2, -1, -2, -2},
                        {"no card", 2, 2, -1, -11, -11},       {"kind 1", 0, 1, -1, 7, 0},
                        {"kind 3", 0, 3, -1, 7, 0},            {"unformatted kind 3", 1, 3, -1, 7, -2},
                        {"kind 0", 0, 0, 1, 1, 0},             {"kind 4", 0, 4, 1, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tavo::sce::SetCardTypeForTesting(c.type);
    std::unique_ptr<tavo::sce::MemoryCardFolder> other;
    tavo::test::TempDir dir("card");
    if (c.card == 1) {
      tavo::test::WriteFileText(dir / "_pcsx2_superblock", "not a card");
      other = tavo::sce::MakeMemoryCardFolder(dir.path(), false);
      UseCard(other.get());
    } else if (c.card == 2) {
      RemoveCard();
    } else {
      UseCard(card_.get());
    }
    int frames = 0;
    EXPECT_EQ(RunUntilDone([] { return ProbeCardSlot(kWork, 0); }, 3000, &frames), c.result);
    EXPECT_EQ(frames, 8);
    EXPECT_EQ(Field(1188), c.code);
    EXPECT_EQ(Field(1172), c.status);
    if (c.card != 2) {
      EXPECT_EQ(static_cast<std::int32_t>(ReadU32(0x3F7940 + 64 + 1160)), c.type);
    }
    if (c.card == 0) {
      EXPECT_EQ(Field(1164), 8000);
      EXPECT_EQ(Field(1168), 1);
    }
    UseCard(card_.get());
  }
}

TEST_F(CardLayer, CheckTellsFolderAndMainFileApart) {
  EXPECT_EQ(Run(CheckCardSave), 1);
  EXPECT_EQ(Field(1176), 0);  // no save folder

  ASSERT_EQ(card_->MakeFolder(kSaveFolder, 1000), tavo::sce::kCardOk);
  EXPECT_EQ(Run(CheckCardSave), 1);
  EXPECT_EQ(Field(1176), -1);  // folder without its main file

  ASSERT_EQ(card_->WriteFile(kSaveFolder + "/" + kSaveFolder, Pattern(kImageBytes, 7), 1000), tavo::sce::kCardOk);
  EXPECT_EQ(Run(CheckCardSave), 1);
  EXPECT_EQ(Field(1176), 1);
}

TEST_F(CardLayer, CreateWritesEveryFileAndLoadReadsTheMainFileBack) {
  ASSERT_EQ(Run(CreateCardSave), 1);
  EXPECT_EQ(Field(1188), 1);
  EXPECT_EQ(ReadFileBytes(SaveDir() / "icon.sys"), Pattern(kIconSysBytes, 3));
  EXPECT_EQ(ReadFileBytes(SaveDir() / "tavo.ico"), Pattern(kIconBytes, 5));
  EXPECT_EQ(ReadFileBytes(MainFile()), Pattern(kImageBytes, 7));
  EXPECT_FALSE(AnyCardFileOpen());

  Memory().Fill(kImage, 0, kImageBytes);
  SetMainFile();
  ASSERT_EQ(Run(LoadCardSaveFile), 1);
  EXPECT_EQ(ReadBytes(kImage, kImageBytes), Pattern(kImageBytes, 7));
  EXPECT_EQ(Field(1180), kImageBytes);
  EXPECT_FALSE(AnyCardFileOpen());

  // A second create finds the folder and writes nothing.
  Memory().Fill(kImage, 0, kImageBytes);
  EXPECT_EQ(Run(CreateCardSave), -1);
  EXPECT_EQ(Field(1188), 9);
  EXPECT_EQ(ReadFileBytes(MainFile()), Pattern(kImageBytes, 7));
}

// The file machines open the main file read only (mode 1) to read it and
// read-write with create (0x203) to write it, and keep the descriptor the
// open answers in a word of their own (0x4118D4 the read's, 0x4118EC the
// write's), which the transfer and the close then use.
TEST_F(CardLayer, FileMachinesOpenInTheirModeAndKeepTheirDescriptor) {
  constexpr std::uint32_t kRecord = 0x3F7940 + 64;
  ASSERT_EQ(Run(CreateCardSave), 1);
  const std::uint32_t main_path = ReadU32(0x3F7940 + 2760 + 12 * 5);
  struct Case {
    const char* what;
    std::function<std::int32_t()> step;
    std::int32_t mode;
    std::uint32_t descriptor;
  };
  const Case cases[] = {
      {"read", [&] { return CardReadFileSteps(kRecord, kImage, main_path, kImageBytes); }, 1, 0x4118D4},
      {"write", [&] { return CardWriteFileSteps(kRecord, kImage, main_path, kImageBytes); }, 0x203, 0x4118EC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteU32(c.descriptor, 0xFFFFFFFFu);
    // Until the open has answered (request step 2).
    ASSERT_EQ(RunUntilDone([&] {
                EXPECT_EQ(c.step(), 0);
                return ReadU32(kRecord + 1184) == 2 ? 1 : 0;
              }),
              1);
    const std::uint32_t fd = ReadU32(c.descriptor);
    ASSERT_LT(fd, static_cast<std::uint32_t>(tavo::sce::kCardFileSlots));
    EXPECT_TRUE(tavo::sce::CardSlot(static_cast<int>(fd)).open);
    EXPECT_EQ(tavo::sce::CardSlot(static_cast<int>(fd)).mode, c.mode);
    EXPECT_EQ(RunUntilDone(c.step), 1);
    EXPECT_FALSE(AnyCardFileOpen());
  }
  EXPECT_EQ(ReadFileBytes(MainFile()), Pattern(kImageBytes, 7));
}

// Files already gone are skipped; folders and files that are not the game's
// stay as they are.
TEST_F(CardLayer, DeleteRemovesTheSaveOnly) {
  ASSERT_EQ(Run(CreateCardSave), 1);
  ASSERT_EQ(card_->Delete(kSaveFolder + "/icon.sys"), tavo::sce::kCardOk);
  fs::create_directory(dir_ / "BASLUS-00001OTHER");
  tavo::test::WriteFileText(dir_ / "BASLUS-00001OTHER" / "DATA", "other game");
  tavo::test::WriteFileText(dir_ / "notes.txt", "mine");
  card_->Rescan();

  EXPECT_EQ(Run(DeleteCardSave), 1);
  EXPECT_FALSE(fs::exists(SaveDir()));
  EXPECT_EQ(tavo::test::ReadFileText(dir_ / "BASLUS-00001OTHER" / "DATA"), "other game");
  EXPECT_EQ(tavo::test::ReadFileText(dir_ / "notes.txt"), "mine");
}

TEST_F(CardLayer, FormatsOnlyAnUnformattedCard) {
  EXPECT_EQ(Run(FormatCardSlot), -1);
  EXPECT_EQ(Field(1188), 6);

  tavo::test::TempDir dir("card");
  tavo::test::WriteFileText(dir / "_pcsx2_superblock", "not a card");
  auto blank = tavo::sce::MakeMemoryCardFolder(dir.path(), false);
  UseCard(blank.get());
  // A card of another kind (1 or 3) is refused with code 7, unformatted or not.
  for (const int kind : {1, 3}) {
    SCOPED_TRACE(kind);
    tavo::sce::SetCardTypeForTesting(kind);
    EXPECT_EQ(Run(FormatCardSlot), -1);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(0x3F7940 + 64 + 1188)), 7);
    EXPECT_FALSE(blank->formatted());
  }
  tavo::sce::SetCardTypeForTesting(2);
  // The card pulled out once the format is under way: the format's failure
  // ends the operation at once with -1 and code 8.
  EXPECT_EQ(RunUntilDone([&] {
              const std::int32_t r = FormatCardSlot(0x3F7940, 0);
              if (ReadU32(0x3F7940) == 2 && Field(1184) == 1) RemoveCard();
              return r;
            }),
            -1);
  EXPECT_EQ(Field(1188), 8);
  EXPECT_FALSE(blank->formatted());
  UseCard(blank.get());
  EXPECT_EQ(Run(FormatCardSlot), 1);
  EXPECT_TRUE(blank->formatted());
  EXPECT_EQ(Field(1172), 0);
}

// A main file edited to another size: the read still closes the file and
// reports code 5.
TEST_F(CardLayer, ReadOfAnotherSizeReportsCode5AndCloses) {
  ASSERT_EQ(card_->MakeFolder(kSaveFolder, 1000), tavo::sce::kCardOk);
  ASSERT_EQ(card_->WriteFile(kSaveFolder + "/" + kSaveFolder, Pattern(100, 7), 1000), tavo::sce::kCardOk);
  SetMainFile();
  EXPECT_EQ(Run(LoadCardSaveFile), -1);
  EXPECT_EQ(Field(1188), 5);
  EXPECT_EQ(ReadU32(0x4118D8), 0xFFFFFFFFu);  // the pending failure
  EXPECT_FALSE(AnyCardFileOpen());
}

// A write that moves another byte count than asked (a negative size moves
// none) still closes the file and ends with code 5, its pending failure
// (guest 0x4118F0) at -1.
TEST_F(CardLayer, WriteOfAnotherCountReportsCode5AndCloses) {
  ASSERT_EQ(card_->MakeFolder(kSaveFolder, 1000), tavo::sce::kCardOk);
  const std::uint32_t main_path = ReadU32(0x3F7940 + 2760 + 12 * 5);
  EXPECT_EQ(RunUntilDone([&] { return CardWriteFileSteps(kWork + 64, kImage, main_path, -1); }), -1);
  EXPECT_EQ(Field(1188), 5);
  EXPECT_EQ(ReadU32(0x4118F0), 0xFFFFFFFFu);
  EXPECT_EQ(Field(1184), 0);
  EXPECT_FALSE(AnyCardFileOpen());
}

// The card folder disappears after the file was opened: the write ends in a
// failure and the descriptor is closed.
TEST_F(CardLayer, CardFolderRemovedMidWriteFailsAndCloses) {
  ASSERT_EQ(card_->MakeFolder(kSaveFolder, 1000), tavo::sce::kCardOk);
  SetMainFile();
  bool removed = false;
  const int r = RunUntilDone([&] {
    const int answer = StoreCardSaveFile(kWork, 0);
    if (!removed && Field(1184) == 2) {  // the open has completed
      fs::remove_all(SaveDir());
      removed = true;
    }
    return answer;
  });
  EXPECT_TRUE(removed);
  EXPECT_EQ(r, -1);
  EXPECT_LT(Field(1188), 0);
  EXPECT_FALSE(AnyCardFileOpen());
}

// The host refuses to grow files past 20,000 bytes (the icon is 52,120): every
// store fails, each closes its file, and once the host has room again the
// next store succeeds (a descriptor left open by each failure would make the
// ninth open answer "all descriptors in use").
TEST_F(CardLayer, FailedWritesCloseTheirFile) {
  if (const char* why = tavo::test::NoFileSizeLimitReason()) GTEST_SKIP() << why;
  ASSERT_EQ(card_->MakeFolder(kSaveFolder, 1000), tavo::sce::kCardOk);
  WriteU32(kWork + 2756, 1);
  auto child = tavo::test::RunInChild([&] {
    tavo::test::LimitFileSize(20000);
    int failures = 0;
    for (int i = 0; i < 9; ++i) {
      const int r = RunUntilDone([] { return StoreCardSaveFile(kWork, 0); });
      if (r == -1 && GetCardSlotResult(kWork, 0) < 0 && !AnyCardFileOpen()) ++failures;
    }
    tavo::test::LimitFileSize(UINT64_MAX);
    const int last = RunUntilDone([] { return StoreCardSaveFile(kWork, 0); });
    _exit(failures == 9 && last == 1 ? 0 : 10 + failures + (last == 1 ? 0 : 20));
  });
  ASSERT_TRUE(child.exited);
  EXPECT_EQ(child.exit_code, 0);
  EXPECT_EQ(ReadFileBytes(SaveDir() / "tavo.ico"), Pattern(kIconBytes, 5));
}

// A request that never completes (no vertical blank passes: the machines are
// called on the test's thread) times out after 180 polls, the format after
// 300: the issuing call, then that many waiting polls, then the poll past the
// limit ends the request with code 4, the card's info unknown (status -9999,
// type -1) and the poll counter (each request's own word, counting up to
// the limit) back at 0. The file machines first try to
// close their file, which the still-busy library refuses (code 3). The info
// and listing steps also clear the entry count; the others leave it.
TEST_F(CardLayer, RequestsTimeOutAfterTheirPollLimit) {
  constexpr std::uint32_t kRecord = 0x3F7940 + 64;
  struct Case {
    const char* what;
    std::function<std::int32_t()> step;
    std::uint32_t counter;
    int calls;
    std::int32_t code;
    std::int32_t entries;  // the entry count after: the info and listing steps clear it
    std::uint32_t limit;   // the counter's highest value: the poll limit
    std::uint32_t pending = 0;  // the file machines' pending failure word, -1 after the timeout
  };
  const std::uint32_t main_path = ReadU32(0x3F7940 + 2760 + 12 * 5);
  const Case cases[] = {
      {"info", [] { return StableCardInfoStep(kRecord); }, 0x4118A8, 182, 4, 0, 180},
      {"directory", [] { return CardDirStep(kRecord, kRecord + 1192); }, 0x4118CC, 182, 4, 0, 180},
      {"make folder", [] { return CardMkdirStep(kRecord, kRecord + 1192); }, 0x4118E4, 182, 4, 5, 180},
      {"delete", [] { return CardDeleteStep(kRecord, kRecord + 1192); }, 0x4118F4, 182, 4, 5, 180},
      {"format", [] { return CardFormatStep(kRecord); }, 0x4118DC, 302, 4, 5, 300},
      {"read", [&] { return CardReadFileSteps(kRecord, kImage, main_path, kImageBytes); }, 0x4118D0, 183, 3, 5, 180,
       0x4118D8},
      {"write", [&] { return CardWriteFileSteps(kRecord, kImage, main_path, kImageBytes); }, 0x4118E8, 183, 3, 5, 180,
       0x4118F0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tavo::sce::ResetCardLibrary();
    WriteU32(kRecord + 1184, 0);
    WriteU32(kRecord + 1172, 0);
    WriteU32(kRecord + 1160, 2);
    WriteU32(kRecord + 1176, 5);
    int calls = 0;
    std::int32_t answer = 0;
    std::uint32_t peak = 0;
    while (answer == 0 && calls < 1000) {
      answer = c.step();
      ++calls;
      peak = std::max(peak, ReadU32(c.counter));
    }
    EXPECT_EQ(answer, -1);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(peak, c.limit);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(kRecord + 1188)), c.code);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(kRecord + 1172)), -9999);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(kRecord + 1160)), -1);
    EXPECT_EQ(ReadU32(kRecord + 1184), 0u);
    EXPECT_EQ(ReadU32(c.counter), 0u);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(kRecord + 1176)), c.entries);
    if (c.pending != 0) {
      EXPECT_EQ(ReadU32(c.pending), 0xFFFFFFFFu);
    }
  }
  tavo::sce::ResetCardLibrary();
}

// Writing a save's files into the folder that is there already (a broken save
// being replaced whose folder keeps other files): the files of the mask only,
// without the folder check that refuses an existing folder; the other file
// stays.
TEST_F(CardLayer, CreateSaveFilesWritesTheMaskedFilesIntoTheExistingFolder) {
  ASSERT_EQ(card_->MakeFolder(kSaveFolder, 1000), tavo::sce::kCardOk);
  ASSERT_EQ(card_->WriteFile(kSaveFolder + "/NOTES", Pattern(10, 9), 1000), tavo::sce::kCardOk);
  WriteU32(0x3F7940 + 2752, 34);  // entries 1 and 5
  EXPECT_EQ(Run(CreateCardSaveFiles), 1);
  EXPECT_EQ(Field(1188), 1);
  EXPECT_FALSE(fs::exists(SaveDir() / "icon.sys"));
  EXPECT_EQ(ReadFileBytes(SaveDir() / "tavo.ico"), Pattern(kIconBytes, 5));
  EXPECT_EQ(ReadFileBytes(MainFile()), Pattern(kImageBytes, 7));
  EXPECT_EQ(ReadFileBytes(SaveDir() / "NOTES"), Pattern(10, 9));
  EXPECT_EQ(ReadU32(0x3F7940), 0u);  // the operation is over
}

// The probe keeps its own step word at work +4: 1 while it runs, 0 when it
// ended; any other value there leaves the probe idle.
TEST_F(CardLayer, ProbeStepWordAtWorkPlus4) {
  std::int32_t first = -5;
  RunFrames(1, [&] { first = ProbeCardSlot(kWork, 0); });
  EXPECT_EQ(first, 0);
  EXPECT_EQ(ReadU32(0x3F7940 + 4), 1u);
  EXPECT_EQ(ReadU32(0x3F7940), 0u);  // the operation step is not the probe's
  EXPECT_EQ(RunUntilDone([] { return ProbeCardSlot(kWork, 0); }), 1);
  EXPECT_EQ(ReadU32(0x3F7940 + 4), 0u);
  WriteU32(0x3F7940 + 4, 2);
  WriteU32(0x3F7940 + 64 + 1188, 77);
  int frames = 0;
  EXPECT_EQ(RunUntilDone([] { return ProbeCardSlot(kWork, 0); }, 20, &frames), 0);
  EXPECT_EQ(ReadU32(0x3F7940 + 4), 2u);
  EXPECT_EQ(ReadU32(0x3F7940 + 64 + 1188), 77u);  // the result code untouched
}

// Set-up over stale memory: each record gets its port, slot 0, status -11,
// type -1, entry count, byte count and request step 0, the folder path and
// a zeroed directory table; the work's step words and both result codes are
// cleared. Resetting the steps clears +0, +4 and both records' +1184 and
// +1188 only. The work is at 0x3F7940; the result of a port is its record's
// +1188.
TEST_F(CardLayer, InitSetsEveryFieldOfBothRecordsAndResetClearsTheSteps) {
  Memory().Fill(0x3F7940, 0xA5, 2832);
  InitMemoryCardLayer(0x3F7940);
  EXPECT_EQ(GetMemoryCardWork(), 0x3F7940u);
  EXPECT_EQ(ReadU32(0x3F7940), 0u);
  EXPECT_EQ(ReadU32(0x3F7940 + 4), 0u);
  for (std::uint32_t port = 0; port < 2; ++port) {
    SCOPED_TRACE(port);
    const std::uint32_t r = 0x3F7940 + 64 + 1344 * port;
    EXPECT_EQ(ReadBytes(r, 1152), std::vector<std::uint8_t>(1152, 0));
    EXPECT_EQ(ReadU32(r + 1152), port);
    EXPECT_EQ(ReadU32(r + 1156), 0u);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(r + 1160)), -1);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(r + 1172)), -11);
    for (const std::uint32_t field : {1176u, 1180u, 1184u, 1188u}) EXPECT_EQ(ReadU32(r + field), 0u) << field;
    EXPECT_EQ(ReadString(r + 1192), "/" + kSaveFolder);
  }
  // The two words a third record's request step and result code would take
  // lie past the card work: the reset leaves them alone.
  for (const std::uint32_t word : {0u, 4u, 64u + 1184, 64u + 1188, 1408u + 1184, 1408u + 1188, 64u + 1172,
                                   2752u + 1184, 2752u + 1188}) {
    WriteU32(0x3F7940 + word, 0x77);
  }
  EXPECT_EQ(GetCardSlotResult(kWork, 1), 0x77);
  ResetMemoryCardSteps(0x3F7940);
  for (const std::uint32_t word : {0u, 4u, 64u + 1184, 64u + 1188, 1408u + 1184, 1408u + 1188}) {
    EXPECT_EQ(ReadU32(0x3F7940 + word), 0u) << word;
  }
  EXPECT_EQ(ReadU32(0x3F7940 + 64 + 1172), 0x77u);
  EXPECT_EQ(ReadU32(0x3F7940 + 2752 + 1184), 0x77u);
  EXPECT_EQ(ReadU32(0x3F7940 + 2752 + 1188), 0x77u);
  WriteU32(0x3F7940 + 1408 + 1188, 9);
  EXPECT_EQ(GetCardSlotResult(kWork, 1), 9);
  EXPECT_EQ(GetCardSlotResult(kWork, 0), 0);

  // The folder path takes both bytes of the prefix at 0x4116F8 (its
  // terminator too, over whatever the path held), and only those, before the
  // name.
  WriteU8(0x4116F7, 'q');
  WriteString(0x4116FA, "x");
  WriteString(0x5F0300, "NAME");
  // Over a record of stale bytes, the record's own fields from the
  // arguments (port 1, slot 2) and their start values; the result code
  // (+1188) is not the record set-up's.
  Memory().Fill(0x3F7940 + 64, 0xA5, 1344);
  InitCardSlotRecord(0x3F7940 + 64, 1, 2, 0x5F0300);
  EXPECT_EQ(ReadString(0x3F7940 + 64 + 1192), "/NAME");
  const std::uint32_t r = 0x3F7940 + 64;
  EXPECT_EQ(ReadBytes(r, 1152), std::vector<std::uint8_t>(1152, 0));
  EXPECT_EQ(ReadU32(r + 1152), 1u);
  EXPECT_EQ(ReadU32(r + 1156), 2u);
  EXPECT_EQ(static_cast<std::int32_t>(ReadU32(r + 1160)), -1);
  EXPECT_EQ(static_cast<std::int32_t>(ReadU32(r + 1172)), -11);
  for (const std::uint32_t field : {1176u, 1180u, 1184u}) EXPECT_EQ(ReadU32(r + field), 0u) << field;
  EXPECT_EQ(ReadU32(r + 1188), 0xA5A5A5A5u);
}

// A file table entry i (+2760 + 12 i) gets its path buffer 0x4C2EB0 +
// 256 i, the buffer and the size; the path is the given port's folder path
// and the name, or for entry 5 the folder path twice. An index outside 0-5
// changes nothing.
TEST_F(CardLayer, SetCardSaveFileFillsTheEntryOfItsIndexOnly) {
  WriteString(0x3F7940 + 1408 + 1192, "/OTHER");
  SetCardSaveFile(kWork, 1, 2, kIconName, 0x630000, 77);
  EXPECT_EQ(ReadU32(0x3F7940 + 2760 + 24), 0x4C2EB0u + 512);
  EXPECT_EQ(ReadU32(0x3F7940 + 2760 + 28), 0x630000u);
  EXPECT_EQ(ReadU32(0x3F7940 + 2760 + 32), 77u);
  EXPECT_EQ(ReadString(0x4C2EB0 + 512), "/OTHER/tavo.ico");
  SetCardSaveFile(kWork, 1, 5, 0, 0x640000, 88);
  EXPECT_EQ(ReadU32(0x3F7940 + 2760 + 60), 0x4C2EB0u + 1280);
  EXPECT_EQ(ReadString(0x4C2EB0 + 1280), "/OTHER/OTHER");
  EXPECT_EQ(ReadU32(0x3F7940 + 2760 + 64), 0x640000u);
  EXPECT_EQ(ReadU32(0x3F7940 + 2760 + 68), 88u);

  const std::vector<std::uint8_t> table = ReadBytes(0x3F7940 + 2760, 72);
  const std::vector<std::uint8_t> paths = ReadBytes(0x4C2EB0, 6 * 256);
  const std::vector<std::uint8_t> after = ReadBytes(0x3F7940 + 2760 + 72, 256);
  for (const std::int32_t index : {-1, 6, 7}) {
    SCOPED_TRACE(index);
    SetCardSaveFile(kWork, 0, index, kIconName, 0x650000, 99);
    EXPECT_EQ(ReadBytes(0x3F7940 + 2760, 72), table);
    EXPECT_EQ(ReadBytes(0x4C2EB0, 6 * 256), paths);
    EXPECT_EQ(ReadBytes(0x3F7940 + 2760 + 72, 256), after);
  }
}

// An info answer agrees with the previous one when the results are equal,
// or when the previous result was -1 or -2 and this one 0, and the type,
// free clusters and formatted flag are the previous ones. Seeded two
// agreements in (0x4118AC = 2) with the card's info, one agreeing answer
// ends the step at once (the issue and one poll); the status is the
// previous result, -2 for a previous 0 with formatted flag 0. Anything that
// disagrees starts the count again: four more answers.
TEST_F(CardLayer, InfoAnswersAgreeOnTheRulesOfTheirResultsAndInfo) {
  struct Case {
    const char* name;
    std::int32_t previous, type, free, formatted;
    int frames;
    std::int32_t status;
  };
  const Case cases[] = {
      {"same 0", 0, 2, 8000, 1, 2, 0},
      {"after -1", -1, 2, 8000, 1, 2, -1},
      {"after -2", -2, 2, 8000, 1, 2, -2},
      {"after -3", -3, 2, 8000, 1, 8, 0},
      {"after 1", 1, 2, 8000, 1, 8, 0},
      {"another type", 0, 3, 8000, 1, 8, 0},
      {"other free clusters", 0, 2, 7999, 1, 8, 0},
      {"another formatted flag", 0, 2, 8000, 0, 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tavo::sce::ResetCardLibrary();
    const std::uint32_t record = 0x3F7940 + 64;
    WriteU32(record + 1184, 1);
    WriteU32(0x4118AC, 2);
    WriteU32(0x4118B0, static_cast<std::uint32_t>(c.previous));
    WriteU32(0x4118B8, static_cast<std::uint32_t>(c.type));
    WriteU32(0x4118C0, static_cast<std::uint32_t>(c.free));
    WriteU32(0x4118C8, static_cast<std::uint32_t>(c.formatted));
    int frames = 0;
    EXPECT_EQ(RunUntilDone([] { return StableCardInfoStep(0x3F7940 + 64); }, 100, &frames), 1);
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(Field(1172), c.status);
    EXPECT_EQ(Field(1160), 2);
    EXPECT_EQ(Field(1164), 8000);
    EXPECT_EQ(Field(1168), 1);
    EXPECT_EQ(Field(1188), 1);
    EXPECT_EQ(Field(1184), 0);
  }
}

// The info step starts from the record's type and free clusters as both the
// latest and the previous info, a previous formatted flag and result of 10
// (values no answer has) and no agreeing answers, whatever the words held.
TEST_F(CardLayer, InfoStepStartsFromTheRecordAndSeedsNoAnswerHas) {
  constexpr std::uint32_t kRecord = 0x3F7940 + 64;
  tavo::sce::ResetCardLibrary();
  WriteU32(kRecord + 1184, 0);
  WriteU32(kRecord + 1160, 3);
  WriteU32(kRecord + 1164, 4321);
  for (std::uint32_t word = 0x4118AC; word <= 0x4118C8; word += 4) WriteU32(word, 7);
  EXPECT_EQ(StableCardInfoStep(kRecord), 0);
  EXPECT_EQ(ReadU32(0x4118AC), 0u);
  EXPECT_EQ(ReadU32(0x4118B0), 10u);
  EXPECT_EQ(ReadU32(0x4118B4), 3u);
  EXPECT_EQ(ReadU32(0x4118B8), 3u);
  EXPECT_EQ(ReadU32(0x4118BC), 4321u);
  EXPECT_EQ(ReadU32(0x4118C0), 4321u);
  EXPECT_EQ(ReadU32(0x4118C8), 10u);
  EXPECT_EQ(Field(1188), 2);
  EXPECT_EQ(Field(1184), 2);
  tavo::sce::ResetCardLibrary();
}

// While another request is pending, the library refuses each machine's
// request: every machine ends with -1 and code 3 on its first call; the
// info and directory steps also make the card unknown (status -9999, type
// -1, entry count 0), the others leave the status. A probe then reports no
// card (-11), and so does the format.
TEST_F(CardLayer, RefusedRequestsEndWithCode3) {
  constexpr std::uint32_t kRecord = 0x3F7940 + 64;
  const std::uint32_t main_path = ReadU32(0x3F7940 + 2760 + 12 * 5);
  struct Case {
    const char* what;
    std::function<std::int32_t()> step;
    bool invalidates;
  };
  const Case cases[] = {
      {"info", [] { return StableCardInfoStep(kRecord); }, true},
      {"directory", [] { return CardDirStep(kRecord, kRecord + 1192); }, true},
      {"make folder", [] { return CardMkdirStep(kRecord, kRecord + 1192); }, false},
      {"delete", [] { return CardDeleteStep(kRecord, kRecord + 1192); }, false},
      {"format", [] { return CardFormatStep(kRecord); }, false},
      {"read", [&] { return CardReadFileSteps(kRecord, kImage, main_path, kImageBytes); }, false},
      {"write", [&] { return CardWriteFileSteps(kRecord, kImage, main_path, kImageBytes); }, false},
  };
  tavo::sce::ResetCardLibrary();
  ASSERT_EQ(tavo::sce::GetCardInfo(0, 0, 0x5F0100, 0x5F0104, 0x5F0108), 0);  // pending from here on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteU32(kRecord + 1184, 0);
    WriteU32(kRecord + 1172, 0);
    WriteU32(kRecord + 1160, 2);
    WriteU32(kRecord + 1176, 5);
    WriteU32(kRecord + 1188, 0);
    EXPECT_EQ(c.step(), -1);
    EXPECT_EQ(Field(1188), 3);
    EXPECT_EQ(Field(1184), 0);
    EXPECT_EQ(Field(1172), c.invalidates ? -9999 : 0);
    EXPECT_EQ(Field(1160), c.invalidates ? -1 : 2);
    EXPECT_EQ(Field(1176), c.invalidates ? 0 : 5);
  }
  WriteU32(0x3F7940 + 4, 0);
  EXPECT_EQ(ProbeCardSlot(kWork, 0), -1);
  EXPECT_EQ(Field(1188), -11);
  EXPECT_EQ(ReadU32(0x3F7940 + 4), 0u);
  WriteU32(0x3F7940, 0);
  EXPECT_EQ(FormatCardSlot(kWork, 0), -1);
  EXPECT_EQ(Field(1188), -11);
  EXPECT_EQ(ReadU32(0x3F7940), 0u);
  tavo::sce::ResetCardLibrary();
}

// The library's failure answers, through the machines: a listing without a
// card (-11), a read of a missing file (-4 at the open), a write into a
// missing folder (-4), a delete of a missing path (-4). Each ends with -1,
// the answer as result code and status, and no file left open; the listing,
// the read and the write clear the entry count. The format of a missing
// card answers non-zero: code 8, entry count 0.
TEST_F(CardLayer, FailedAnswersBecomeTheResultAndTheStatus) {
  constexpr std::uint32_t kRecord = 0x3F7940 + 64;
  WriteString(0x5F0200, "/" + kSaveFolder + "/NONE");
  struct Case {
    const char* what;
    std::function<std::int32_t()> step;
    bool card;
    std::int32_t code, status, entries;
  };
  const Case cases[] = {
      {"directory", [] { return CardDirStep(kRecord, kRecord + 1192); }, false, -11, -11, 0},
      {"read", [] { return CardReadFileSteps(kRecord, kImage, 0x5F0200, kImageBytes); }, true, -4, -4, 0},
      {"write", [] { return CardWriteFileSteps(kRecord, kImage, 0x5F0200, kImageBytes); }, true, -4, -4, 0},
      {"delete", [] { return CardDeleteStep(kRecord, 0x5F0200); }, true, -4, -4, 5},
      {"format", [] { return CardFormatStep(kRecord); }, false, 8, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.card) {
      UseCard(card_.get());
    } else {
      RemoveCard();
    }
    WriteU32(kRecord + 1184, 0);
    WriteU32(kRecord + 1172, 1);
    WriteU32(kRecord + 1176, 5);
    EXPECT_EQ(RunUntilDone(c.step), -1);
    EXPECT_EQ(Field(1188), c.code);
    EXPECT_EQ(Field(1172), c.status);
    EXPECT_EQ(Field(1176), c.entries);
    EXPECT_FALSE(AnyCardFileOpen());
  }
  UseCard(card_.get());
}

// Create, load and store need a formatted card of type 2: a card the probe
// accepts with another type (0 or 4) ends them with -1, code 1, nothing
// written. A format without a card reports -11.
TEST_F(CardLayer, AccessNeedsACardOfType2) {
  for (const int type : {0, 4}) {
    SCOPED_TRACE(type);
    tavo::sce::SetCardTypeForTesting(type);
    SetMainFile();
    for (auto op : {&CreateCardSave, &LoadCardSaveFile, &StoreCardSaveFile}) {
      EXPECT_EQ(Run(op), -1);
      EXPECT_EQ(Field(1188), 1);
      EXPECT_EQ(ReadU32(0x3F7940), 0u);
    }
    EXPECT_FALSE(fs::exists(SaveDir()));
  }
  tavo::sce::SetCardTypeForTesting(2);
  RemoveCard();
  EXPECT_EQ(Run(FormatCardSlot), -1);
  EXPECT_EQ(Field(1188), -11);
  UseCard(card_.get());
}

// The delete tries file index 0 first whatever its mask bit, then the
// files of the mask, then the folder: with mask 34 (files 1 and 5) the icon
// file 0 goes too and the emptied folder is removed. The file index moves
// on past the last file of the mask up to 6, the first index above 5.
TEST_F(CardLayer, DeleteTriesFileZeroFirstWhateverTheMask) {
  ASSERT_EQ(Run(CreateCardSave), 1);
  ASSERT_TRUE(fs::exists(SaveDir() / "icon.sys"));
  WriteU32(0x3F7940 + 2752, 34);
  EXPECT_EQ(Run(DeleteCardSave), 1);
  EXPECT_FALSE(fs::exists(SaveDir()));
  EXPECT_EQ(Field(1188), 1);
  EXPECT_EQ(ReadU32(0x3F7940 + 2756), 6u);

  // Files 0 and 1 only (mask 3), deleted with mask 2: file 0 first, file 1,
  // then indices 2 to 5 are passed over.
  WriteU32(0x3F7940 + 2752, 3);
  ASSERT_EQ(Run(CreateCardSave), 1);
  ASSERT_TRUE(fs::exists(SaveDir() / "tavo.ico"));
  WriteU32(0x3F7940 + 2752, 2);
  EXPECT_EQ(Run(DeleteCardSave), 1);
  EXPECT_FALSE(fs::exists(SaveDir()));
  EXPECT_EQ(ReadU32(0x3F7940 + 2756), 6u);
}

// The access check answers 0 while its probe runs and once the card is a
// formatted card of type 2 (the operation step then 2), -1 when the probe
// fails: no card is code -11, and the operations built on it end there.
// A probe that finds no card also clears the entry count.
TEST_F(CardLayer, PrepareCardAccessAnswersZeroUntilTheCardIsUsable) {
  struct Case {
    const char* name;
    bool card;
    int last;
    std::uint32_t step;
    std::int32_t code;
  };
  for (const Case c : {Case{"card", true, 0, 2, 1}, Case{"no card", false, -1, 0, -11}}) {
    SCOPED_TRACE(c.name);
    if (c.card) {
      UseCard(card_.get());
    } else {
      RemoveCard();
    }
    WriteU32(0x3F7940, 0);
    WriteU32(0x3F7940 + 4, 0);
    WriteU32(0x3F7940 + 64 + 1176, 5);
    std::vector<int> answers;
    RunFrames(12, [&] {
      if (ReadU32(0x3F7940) == 2 || (!answers.empty() && answers.back() != 0)) return;
      answers.push_back(PrepareCardAccess(kWork, 0, 0x3F7940 + 64));
    });
    ASSERT_EQ(answers.size(), 8u);
    EXPECT_EQ(answers.back(), c.last);
    EXPECT_EQ(std::count(answers.begin(), answers.end(), 0), c.card ? 8 : 7);
    EXPECT_EQ(ReadU32(0x3F7940), c.step);
    EXPECT_EQ(Field(1188), c.code);
    EXPECT_EQ(Field(1176), c.card ? 5 : 0);
  }
  for (auto op : {&CreateCardSave, &LoadCardSaveFile, &StoreCardSaveFile}) {
    EXPECT_EQ(Run(op), -1);
    EXPECT_EQ(Field(1188), -11);
    EXPECT_EQ(ReadU32(0x3F7940), 0u);
  }
  UseCard(card_.get());
}

// The check's first call only prepares it: the folder pattern in 0x4C34B0,
// the result code cleared and the operation on step 1 (the probe); a probe
// that fails ends the check with -1 and the probe's code.
TEST_F(CardLayer, CheckStartsWithItsPatternAndEndsOnAFailedProbe) {
  WriteU32(Record() + 1188, 5);
  WriteU32(0x4C34B0, 0);
  EXPECT_EQ(CheckCardSave(kWork, 0), 0);
  EXPECT_EQ(ReadU32(kWork), 1u);
  EXPECT_EQ(Field(1188), 0);
  EXPECT_EQ(ReadString(0x4C34B0), "/" + kSaveFolder);

  RemoveCard();
  WriteU32(kWork, 0);
  EXPECT_EQ(Run(CheckCardSave), -1);
  EXPECT_EQ(ReadU32(kWork), 0u);
  EXPECT_EQ(Field(1188), -11);
}

// A listing that fails ends the check with -1, whether it looked for the
// folder (step 2) or for the main file in it (step 3): the card is taken out
// once the check has reached that step, and the check ends when that
// listing answers (the call after the one that issued it), without starting
// again.
TEST_F(CardLayer, CheckEndsOnAFailedListing) {
  ASSERT_EQ(card_->MakeFolder(kSaveFolder, 1000), tavo::sce::kCardOk);
  for (const std::uint32_t step : {2u, 3u}) {
    SCOPED_TRACE(step);
    UseCard(card_.get());
    WriteU32(kWork, 0);
    bool removed = false;
    int calls_after = 0;
    const int r = RunUntilDone([&] {
      if (removed) ++calls_after;
      const int answer = CheckCardSave(kWork, 0);
      if (!removed && ReadU32(kWork) == step) {
        RemoveCard();
        removed = true;
      }
      return answer;
    });
    EXPECT_TRUE(removed);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(calls_after, 2);
    EXPECT_EQ(ReadU32(kWork), 0u);
    EXPECT_EQ(Field(1188), -11);
    EXPECT_EQ(Field(1176), 0);
  }
}

// The card taken out once an operation has reached a step: the request of
// that step fails, the operation ends with -1 (operation step 0) when that
// request answers (the call after the one that issued it; the probes ask
// until their answers agree) and the failed request's code stays in the
// record.
TEST_F(CardLayer, OperationsEndWhereTheirRequestFails) {
  using Op = std::int32_t (*)(std::uint32_t, std::int32_t);
  struct Case {
    const char* name;
    Op op;
    std::uint32_t step;  // the operation step at which the card goes
    bool saved;          // a whole save on the card first
    int calls_after;     // calls after the card went (0: a probe, not counted)
  };
  const Case cases[] = {
      {"create: probe", &CreateCardSave, 1, false, 0},     {"create: folder listing", &CreateCardSave, 2, false, 2},
      {"create: new folder", &CreateCardSave, 3, false, 2}, {"create: file", &CreateCardSave, 5, false, 2},
      {"delete: probe", &DeleteCardSave, 1, true, 0},      {"delete: file", &DeleteCardSave, 2, true, 2},
      {"delete: folder", &DeleteCardSave, 3, true, 2},     {"load: probe", &LoadCardSaveFile, 1, true, 0},
      {"load: file", &LoadCardSaveFile, 2, true, 2},       {"store: file", &StoreCardSaveFile, 2, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseCard(card_.get());
    fs::remove_all(SaveDir());
    card_->Rescan();
    WriteU32(kWork, 0);
    WriteU32(kWork + 2756, 0);
    if (c.saved) {
      ASSERT_EQ(Run(CreateCardSave), 1);
      SetMainFile();
    }
    bool removed = false;
    int calls_after = 0;
    const int r = RunUntilDone(
        [&] {
          if (removed) ++calls_after;
          const int answer = c.op(kWork, 0);
          if (!removed && ReadU32(kWork) == c.step) {
            RemoveCard();
            removed = true;
          }
          return answer;
        },
        600);
    EXPECT_TRUE(removed);
    EXPECT_EQ(r, -1);
    if (c.calls_after != 0) {
      EXPECT_EQ(calls_after, c.calls_after);
    }
    EXPECT_EQ(ReadU32(kWork), 0u);
    EXPECT_EQ(Field(1188), -11);
    EXPECT_EQ(Field(1184), 0);
  }
  UseCard(card_.get());
}

// The first call of each operation: it answers 0 and the operation is on
// step 1; the check and the delete only clear the result code (the probe
// waits for the next call), the others fall into their card-info request at
// once (code 2, a request in flight). The create and the delete start from
// file index 0 (+2756); the others keep the index they are given. Writing
// the files into an existing folder starts at the mask check (step 4) of
// index 0, which is in the mask: step 5, code still 0.
TEST_F(CardLayer, OperationsStartOnStepOne) {
  using Op = std::int32_t (*)(std::uint32_t, std::int32_t);
  struct Case {
    const char* name;
    Op op;
    std::int32_t code;
    std::uint32_t index;
    std::uint32_t step = 1;
  };
  const Case cases[] = {{"check", &CheckCardSave, 0, 4},   {"create", &CreateCardSave, 2, 0},
                        {"delete", &DeleteCardSave, 0, 0}, {"format", &FormatCardSlot, 2, 4},
                        {"load", &LoadCardSaveFile, 2, 4}, {"store", &StoreCardSaveFile, 2, 4},
                        {"files", &CreateCardSaveFiles, 0, 0, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tavo::sce::ResetCardLibrary();
    WriteU32(kWork, 0);
    WriteU32(kWork + 4, 0);
    WriteU32(Record() + 1184, 0);
    WriteU32(Record() + 1188, 5);
    WriteU32(kWork + 2756, 4);
    EXPECT_EQ(c.op(kWork, 0), 0);
    EXPECT_EQ(ReadU32(kWork), c.step);
    EXPECT_EQ(Field(1188), c.code);
    EXPECT_EQ(ReadU32(kWork + 2756), c.index);
  }
  tavo::sce::ResetCardLibrary();
}

// A new save holds the files of the mask only: after the new folder the
// create looks at each index's mask bit in turn, file 0 included (mask 34:
// files 1 and 5; mask 33: files 0 and 5; mask 3: files 0 and 1, the last
// indices passed over; mask 48: files 4 and 5, one written after the
// other). Either way it ends with the file index at 6.
TEST_F(CardLayer, CreateWritesTheFilesOfTheMaskOnly) {
  WriteString(0x5F0040, "extra.dat");
  SetCardSaveFile(kWork, 0, 4, 0x5F0040, kIconSys, kIconSysBytes);
  struct Case {
    std::uint32_t mask;
    bool icon_sys, icon, extra, main;
  };
  for (const Case c : {Case{34, false, true, false, true}, Case{33, true, false, false, true},
                       Case{3, true, true, false, false}, Case{48, false, false, true, true}}) {
    SCOPED_TRACE(c.mask);
    fs::remove_all(SaveDir());
    card_->Rescan();
    WriteU32(kWork + 2752, c.mask);
    EXPECT_EQ(Run(CreateCardSave), 1);
    EXPECT_EQ(fs::exists(SaveDir() / "icon.sys"), c.icon_sys);
    EXPECT_EQ(fs::exists(SaveDir() / "tavo.ico"), c.icon);
    EXPECT_EQ(fs::exists(SaveDir() / "extra.dat"), c.extra);
    EXPECT_EQ(fs::exists(MainFile()), c.main);
    EXPECT_EQ(ReadU32(kWork + 2756), 6u);
  }
}

// A new folder clears the entry count of the last listing once it is made;
// a delete leaves it as it was.
TEST_F(CardLayer, ANewFolderClearsTheEntryCount) {
  constexpr std::uint32_t kRecord = 0x3F7940 + 64;
  struct Case {
    const char* what;
    std::function<std::int32_t()> step;
    std::int32_t entries;
  };
  const Case cases[] = {
      {"make folder", [] { return CardMkdirStep(kRecord, kRecord + 1192); }, 0},
      {"delete", [] { return CardDeleteStep(kRecord, kRecord + 1192); }, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteU32(kRecord + 1176, 5);
    EXPECT_EQ(RunUntilDone(c.step), 1);
    EXPECT_EQ(Field(1188), 1);
    EXPECT_EQ(Field(1176), c.entries);
  }
}

// Each single-request machine called twice in every frame: the second call
// finds its request still in flight and answers 0 (one poll counted), and
// the machine still ends as it does once a frame.
TEST_F(CardLayer, MachinesPolledTwiceAFrameWaitForTheirAnswer) {
  ASSERT_EQ(Run(CreateCardSave), 1);
  constexpr std::uint32_t kRecord = 0x3F7940 + 64;
  const std::uint32_t main_path = ReadU32(0x3F7940 + 2760 + 12 * 5);
  WriteString(0x5F0200, "/BASLUS-00001NEW");
  struct Case {
    const char* what;
    std::function<std::int32_t()> step;
  };
  const Case cases[] = {
      {"info", [] { return StableCardInfoStep(kRecord); }},
      {"directory", [] { return CardDirStep(kRecord, kRecord + 1192); }},
      {"make folder", [] { return CardMkdirStep(kRecord, 0x5F0200); }},
      {"write", [&] { return CardWriteFileSteps(kRecord, kImage, main_path, kImageBytes); }},
      {"read", [&] { return CardReadFileSteps(kRecord, kImage + 0x8000, main_path, kImageBytes); }},
      {"delete", [&] { return CardDeleteStep(kRecord, main_path); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int answer = 0;
    RunFrames(40, [&] {
      for (int k = 0; k < 2 && answer == 0; ++k) answer = c.step();
    });
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(Field(1188), 1);
    EXPECT_EQ(Field(1184), 0);
  }
  EXPECT_EQ(ReadBytes(kImage + 0x8000, kImageBytes), Pattern(kImageBytes, 7));
  EXPECT_TRUE(fs::is_directory(dir_ / "BASLUS-00001NEW"));
  EXPECT_FALSE(fs::exists(MainFile()));
  EXPECT_FALSE(AnyCardFileOpen());
}

// A read refused after its file was opened (another request in flight):
// the card info is invalidated (status -9999, type -1), code 3, and the
// pending failure (0x4118D8 = -1) carries the read to the close; once the
// other request is out of the way the close is made and the read ends with
// -1, code 3 kept, nothing left open.
TEST_F(CardLayer, AReadRefusedAfterTheOpenStillCloses) {
  ASSERT_EQ(Run(CreateCardSave), 1);
  constexpr std::uint32_t kRecord = 0x3F7940 + 64;
  const std::uint32_t main_path = ReadU32(0x3F7940 + 2760 + 12 * 5);
  std::vector<int> answers;
  bool other = false;
  RunFrames(12, [&] {
    if (!answers.empty() && answers.back() != 0) return;
    if (Field(1184) == 2 && !other) {
      ASSERT_EQ(tavo::sce::GetCardInfo(0, 0, 0x5F0100, 0x5F0104, 0x5F0108), 0);
      other = true;
    } else if (other && Field(1184) == 4) {
      ASSERT_EQ(tavo::sce::SyncCardRequest(1, 0, 0), 1);  // the other request answers
    }
    answers.push_back(CardReadFileSteps(kRecord, kImage, main_path, kImageBytes));
  });
  EXPECT_EQ(answers, (std::vector<int>{0, 0, 0, 0, -1}));
  EXPECT_EQ(Field(1188), 3);
  EXPECT_EQ(Field(1172), -9999);
  EXPECT_EQ(Field(1160), -1);
  EXPECT_EQ(ReadU32(0x4118D8), 0xFFFFFFFFu);
  EXPECT_FALSE(AnyCardFileOpen());
}

// A read that never answers once the file is open: after 180 polls it sets
// the pending failure (0x4118D8 = -1), code 4, and moves to the close, which
// the library refuses while the read is still in flight (code 3, end -1).
TEST_F(CardLayer, AReadThatNeverAnswersFailsAtTheClose) {
  ASSERT_EQ(Run(CreateCardSave), 1);
  constexpr std::uint32_t kRecord = 0x3F7940 + 64;
  const std::uint32_t main_path = ReadU32(0x3F7940 + 2760 + 12 * 5);
  // Open, opened, read issued: one call a frame, no blank after the last.
  RunFrames(3, [&] { CardReadFileSteps(kRecord, kImage, main_path, kImageBytes); });
  ASSERT_EQ(Field(1184), 3);
  int calls = 0, answer = 0;
  while (answer == 0 && calls < 1000) {
    answer = CardReadFileSteps(kRecord, kImage, main_path, kImageBytes);
    ++calls;
    if (calls == 181) {
      EXPECT_EQ(Field(1188), 4);
      EXPECT_EQ(Field(1184), 4);
    }
  }
  EXPECT_EQ(answer, -1);
  EXPECT_EQ(calls, 182);
  EXPECT_EQ(ReadU32(0x4118D8), 0xFFFFFFFFu);
  EXPECT_EQ(Field(1188), 3);
  tavo::sce::ResetCardLibrary();
}

// The delete asks once for each file of the save and then for the folder: a
// file that goes (answer 1) moves on to the next index at once, as does one
// already gone (-4), so no path is asked for twice.
TEST_F(CardLayer, DeleteAsksOnceForEachPath) {
  ASSERT_EQ(Run(CreateCardSave), 1);
  ASSERT_EQ(card_->Delete(kSaveFolder + "/tavo.ico"), tavo::sce::kCardOk);
  const std::string folder = "/" + kSaveFolder;
  std::vector<std::string> asked;
  std::uint64_t last_due = 0;
  EXPECT_EQ(RunUntilDone([&] {
              const int answer = DeleteCardSave(kWork, 0);
              const tavo::sce::CardRequest& request = tavo::sce::PendingCardRequest();
              if (request.busy && request.type == 15 && request.due != last_due) {
                asked.push_back(request.path);
                last_due = request.due;
              }
              return answer;
            }),
            1);
  EXPECT_EQ(asked, (std::vector<std::string>{folder + "/icon.sys", folder + "/tavo.ico",
                                             folder + "/" + kSaveFolder, folder}));
  EXPECT_FALSE(fs::exists(SaveDir()));
}

// A read the library answers with a failure once the file is open (the
// library reset after the open, so the descriptor is no longer open: -5):
// the card info is invalidated (status -9999, type -1), the entry count
// cleared, the answer becomes the result code and the read ends at once
// with -1, without a pending failure. The same reset after the read fails
// the close: the same record, the bytes read counted. A read of no bytes
// that answers 0 is the size asked for: it closes the file and succeeds.
TEST_F(CardLayer, AReadFailingAfterItsOpenEndsWithTheAnswer) {
  ASSERT_EQ(Run(CreateCardSave), 1);
  constexpr std::uint32_t kRecord = 0x3F7940 + 64;
  const std::uint32_t main_path = ReadU32(0x3F7940 + 2760 + 12 * 5);
  struct Case {
    const char* what;
    std::int32_t size;
    std::int32_t reset_at;  // the request step after which the library is reset (0: never)
    int answer, calls;
    std::int32_t code, status, type, entries, transferred;
  };
  const Case cases[] = {
      {"read fails", kImageBytes, 2, -1, 4, -5, -9999, -1, 0, 7},
      {"close fails", kImageBytes, 4, -1, 6, -5, -9999, -1, 0, kImageBytes},
      {"no bytes", 0, 0, 1, 6, 1, 0, 2, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteU32(kRecord + 1172, 0);
    WriteU32(kRecord + 1160, 2);
    WriteU32(kRecord + 1176, 5);
    WriteU32(kRecord + 1180, 7);
    WriteU32(0x4118D8, 0x55);
    bool reset = false;
    int calls = 0;
    const int answer = RunUntilDone([&] {
      ++calls;
      const int r = CardReadFileSteps(kRecord, kImage, main_path, c.size);
      if (c.reset_at != 0 && !reset && Field(1184) == c.reset_at) {
        tavo::sce::ResetCardLibrary();
        reset = true;
      }
      return r;
    });
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(Field(1188), c.code);
    EXPECT_EQ(Field(1172), c.status);
    EXPECT_EQ(Field(1160), c.type);
    EXPECT_EQ(Field(1176), c.entries);
    EXPECT_EQ(Field(1180), c.transferred);
    EXPECT_EQ(Field(1184), 0);
    EXPECT_EQ(ReadU32(0x4118D8), 0u);
    EXPECT_FALSE(AnyCardFileOpen());
  }
}

// The read's close, once issued: a second call in the same frame finds it in
// flight and waits (0, still on step 5, one poll counted); a close that
// never answers times out after 180 polls: code 4, the card info unknown,
// -1 with the request step back at 0.
TEST_F(CardLayer, TheReadWaitsForItsCloseAndTimesOutWithoutAnAnswer) {
  ASSERT_EQ(Run(CreateCardSave), 1);
  constexpr std::uint32_t kRecord = 0x3F7940 + 64;
  const std::uint32_t main_path = ReadU32(0x3F7940 + 2760 + 12 * 5);
  int second = -5;
  const int answer = RunUntilDone([&] {
    const int r = CardReadFileSteps(kRecord, kImage, main_path, kImageBytes);
    if (second == -5 && Field(1184) == 5) {
      second = CardReadFileSteps(kRecord, kImage, main_path, kImageBytes);
      EXPECT_EQ(Field(1184), 5);
      EXPECT_EQ(ReadU32(0x4118D0), 1u);
    }
    return r;
  });
  EXPECT_EQ(second, 0);
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(Field(1188), 1);

  // Open, opened, read issued, read, close issued: one call a frame, no blank
  // after the last.
  RunFrames(5, [&] { CardReadFileSteps(kRecord, kImage, main_path, kImageBytes); });
  ASSERT_EQ(Field(1184), 5);
  WriteU32(kRecord + 1172, 0);
  WriteU32(kRecord + 1160, 2);
  int calls = 0, last = 0;
  while (last == 0 && calls < 1000) {
    last = CardReadFileSteps(kRecord, kImage, main_path, kImageBytes);
    ++calls;
  }
  EXPECT_EQ(last, -1);
  EXPECT_EQ(calls, 181);
  EXPECT_EQ(Field(1188), 4);
  EXPECT_EQ(Field(1172), -9999);
  EXPECT_EQ(Field(1160), -1);
  EXPECT_EQ(Field(1184), 0);
  tavo::sce::ResetCardLibrary();
}

// The first call of the create, the load and the store clears the result
// code even when the probe they fall into is idle (its step word at work +4
// neither 0 nor 1): the code stays 0, the operation waits on step 1 and the
// probe's word is left as it was.
TEST_F(CardLayer, OperationsClearTheResultCodeWhileTheProbeIsIdle) {
  using Op = std::int32_t (*)(std::uint32_t, std::int32_t);
  const std::pair<const char*, Op> cases[] = {
      {"create", &CreateCardSave}, {"load", &LoadCardSaveFile}, {"store", &StoreCardSaveFile}};
  for (const auto& [name, op] : cases) {
    SCOPED_TRACE(name);
    WriteU32(0x3F7940, 0);
    WriteU32(0x3F7940 + 4, 2);
    WriteU32(0x3F7940 + 64 + 1188, 77);
    EXPECT_EQ(op(kWork, 0), 0);
    EXPECT_EQ(ReadU32(0x3F7940), 1u);
    EXPECT_EQ(ReadU32(0x3F7940 + 4), 2u);
    EXPECT_EQ(Field(1188), 0);
    EXPECT_FALSE(tavo::sce::PendingCardRequest().busy);
  }
}

// A write, a flush or a close that never answers once the file is open:
// each starts its own count of 180 polls when it is issued. Past it a write
// or a flush sets the pending failure (0x4118F0 = -1) and code 4 and moves
// to the close (step 6), which the library refuses while the request is
// still in flight (code 3, end -1); a close ends at once with code 4 and the
// card info unknown.
TEST_F(CardLayer, AWriteFlushOrCloseThatNeverAnswersFails) {
  ASSERT_EQ(card_->MakeFolder(kSaveFolder, 1000), tavo::sce::kCardOk);
  constexpr std::uint32_t kRecord = 0x3F7940 + 64;
  const std::uint32_t main_path = ReadU32(0x3F7940 + 2760 + 12 * 5);
  struct Case {
    const char* what;
    int frames;             // one call a frame up to the request, no blank after the last
    std::int32_t waiting;   // the request step that waits for it
    int calls;              // calls until the machine ends
    std::int32_t code;      // the result code at the end
    std::int32_t after;     // the request step after the timeout
  };
  const Case cases[] = {{"write", 3, 3, 182, 3, 6}, {"flush", 5, 5, 182, 3, 6}, {"close", 7, 7, 181, 4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteU32(0x4118E8, 9);
    WriteU32(0x4118F0, 0);
    RunFrames(c.frames, [&] { CardWriteFileSteps(kRecord, kImage, main_path, kImageBytes); });
    ASSERT_EQ(Field(1184), c.waiting);
    EXPECT_EQ(ReadU32(0x4118E8), 0u);
    WriteU32(kRecord + 1172, 0);
    WriteU32(kRecord + 1160, 2);
    int calls = 0, answer = 0;
    while (answer == 0 && calls < 1000) {
      answer = CardWriteFileSteps(kRecord, kImage, main_path, kImageBytes);
      ++calls;
      if (calls == 181) {
        EXPECT_EQ(Field(1188), 4);
        EXPECT_EQ(Field(1184), c.after);
        EXPECT_EQ(Field(1172), -9999);
        EXPECT_EQ(Field(1160), -1);
      }
    }
    EXPECT_EQ(answer, -1);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(Field(1188), c.code);
    EXPECT_EQ(ReadU32(0x4118F0), c.after == 6 ? 0xFFFFFFFFu : 0u);
    tavo::sce::ResetCardLibrary();
  }
}

// A write or a flush refused once the file is open (another request in
// flight): code 3 and the pending failure (0x4118F0 = -1) carry the machine
// to the close, which is made once the other request is out of the way; the
// machine ends with -1, code 3 kept, nothing left open.
TEST_F(CardLayer, AWriteOrFlushRefusedAfterTheOpenStillCloses) {
  ASSERT_EQ(card_->MakeFolder(kSaveFolder, 1000), tavo::sce::kCardOk);
  constexpr std::uint32_t kRecord = 0x3F7940 + 64;
  const std::uint32_t main_path = ReadU32(0x3F7940 + 2760 + 12 * 5);
  struct Case {
    const char* what;
    std::int32_t refused_at;  // the request step whose request is refused
    std::vector<int> answers;
  };
  const Case cases[] = {{"write", 2, {0, 0, 0, 0, -1}}, {"flush", 4, {0, 0, 0, 0, 0, 0, -1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteU32(0x4118F0, 0);
    std::vector<int> answers;
    bool other = false;
    RunFrames(12, [&] {
      if (!answers.empty() && answers.back() != 0) return;
      if (Field(1184) == c.refused_at && !other) {
        ASSERT_EQ(tavo::sce::GetCardInfo(0, 0, 0x5F0100, 0x5F0104, 0x5F0108), 0);
        other = true;
      } else if (other && Field(1184) == 6) {
        ASSERT_EQ(tavo::sce::SyncCardRequest(1, 0, 0), 1);  // the other request answers
      }
      answers.push_back(CardWriteFileSteps(kRecord, kImage, main_path, kImageBytes));
    });
    EXPECT_EQ(answers, c.answers);
    EXPECT_EQ(Field(1188), 3);
    EXPECT_EQ(ReadU32(0x4118F0), 0xFFFFFFFFu);
    EXPECT_FALSE(AnyCardFileOpen());
  }
}

// A flush that fails (the save folder gone from the host) while the close
// that follows succeeds (the folder back, the close writes the bytes): the
// failure's code stays the result, its pending word (0x4118F0 = -1) makes
// the successful close end with -1.
TEST_F(CardLayer, AFailedFlushKeepsItsCodeThroughASuccessfulClose) {
  ASSERT_EQ(card_->MakeFolder(kSaveFolder, 1000), tavo::sce::kCardOk);
  constexpr std::uint32_t kRecord = 0x3F7940 + 64;
  const std::uint32_t main_path = ReadU32(0x3F7940 + 2760 + 12 * 5);
  WriteU32(0x4118F0, 0);
  WriteU32(kRecord + 1176, 5);
  std::vector<int> answers;
  bool removed = false, restored = false;
  RunFrames(12, [&] {
    if (!answers.empty() && answers.back() != 0) return;
    answers.push_back(CardWriteFileSteps(kRecord, kImage, main_path, kImageBytes));
    if (!removed && Field(1184) == 4) {  // the write has answered
      fs::remove_all(SaveDir());
      removed = true;
    } else if (removed && !restored && Field(1184) == 6) {  // the flush has failed
      fs::create_directory(SaveDir());
      restored = true;
    }
  });
  EXPECT_TRUE(restored);
  EXPECT_EQ(answers, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, -1}));
  EXPECT_EQ(Field(1188), -4);
  EXPECT_EQ(Field(1172), -4);
  EXPECT_EQ(Field(1176), 0);
  EXPECT_EQ(ReadU32(0x4118F0), 0xFFFFFFFFu);
  EXPECT_EQ(ReadFileBytes(MainFile()), Pattern(kImageBytes, 7));
  EXPECT_FALSE(AnyCardFileOpen());
}

}  // namespace memory_card_layer_test
