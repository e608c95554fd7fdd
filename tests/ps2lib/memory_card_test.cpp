/*
 * Drives the memory card library against a card kept as a folder in a temporary directory. A
 * library call only submits a request and returns 0; SyncCardRequest then completes it and stores
 * the function code and the result in guest memory. Most tests go through the fixture's Blocking,
 * which does both steps, while the first test polls frame by frame. The open file slots, the
 * pending request and the card pointer in SceRuntime outlive a single call, so the fixture resets
 * them around each test. Results are checked both through the library and in the host folder.
 */
#include "memory_card.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <regex>

#include "game_runtime.h"
#include "guest_memory_fixture.h"
#include "log_lines.h"
#include "sce_runtime.h"
#include "session_log.h"
#include "temp_dir.h"

namespace memory_card_test {

namespace fs = std::filesystem;
using namespace tavo::sce;
using tavo::test::ReadFileText;
using tavo::test::TempDir;
using tavo::test::WriteFileText;

namespace {

// Fixed guest addresses for the arguments. The 4 MiB writes further down start at kBuffer and run
// to 0x5FFFFF, over kCommand, kResult and kTable. That works because the sync stores the command
// and result words after the buffer was filled.
constexpr std::uint32_t kName = 0x100000;
constexpr std::uint32_t kBuffer = 0x200000;
constexpr std::uint32_t kCommand = 0x300000;
constexpr std::uint32_t kResult = 0x300004;
constexpr std::uint32_t kTable = 0x310000;
// Kept without a leading slash: guest paths add one, while host paths and direct calls on card_
// use the name as it stands.
const std::string kSave = "BAKDPR-61437TAVO";

class MemoryCardLibrary : public tavo::test::GuestMemoryFixture {
 protected:
  // Format writes the superblock, without which the card counts as absent, so it comes before the
  // card is handed to the runtime.
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    ResetCardLibrary();
    card_ = MakeMemoryCardFolder(dir_.path(), false);
    ASSERT_EQ(card_->Format(), kCardOk);
    SceRuntime::Instance().memory_card = card_.get();
  }
  // The runtime holds a plain pointer, so it is cleared here, before card_ is destroyed along with
  // the fixture.
  void TearDown() override {
    ResetCardLibrary();
    SceRuntime::Instance().memory_card = nullptr;
    GuestMemoryFixture::TearDown();
  }

  // All paths share this one buffer, so a second call overwrites the path of the first.
  std::uint32_t Name(const std::string& text) {
    WriteString(kName, text);
    return kName;
  }
  // Submits and completes at once with a blocking sync; the result code.
  std::int32_t Blocking(std::int32_t submitted, std::int32_t expected_function) {
    // The library call ran while the arguments were evaluated, so its request is already pending
    // here. The checks are EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_EQ(submitted, 0);
    // A first argument of 0 waits for the request, 1 only polls. The answer is 1 when a request
    // completed, 0 while it is still running and -1 when none is pending.
    EXPECT_EQ(SyncCardRequest(0, kCommand, kResult), 1);
    EXPECT_EQ(ReadU32(kCommand), static_cast<std::uint32_t>(expected_function));
    // Errors are negative, so the unsigned guest word is turned back into a signed number.
    return static_cast<std::int32_t>(ReadU32(kResult));
  }
  std::int32_t Open(const std::string& path, std::int32_t mode) {
    return Blocking(OpenCardFile(0, 0, Name(path), mode), kCardFnOpen);
  }
  std::int32_t Write(std::int32_t fd, const std::vector<std::uint8_t>& bytes) {
    WriteBytes(kBuffer, bytes);
    return Blocking(WriteCardFile(fd, kBuffer, static_cast<std::int32_t>(bytes.size())), kCardFnWrite);
  }
  std::int32_t MakeSaveFolder() { return Blocking(MakeCardDirectory(0, 0, Name("/" + kSave)), kCardFnMakeDirectory); }

  // Declared before card_, so the card object is destroyed first and the directory object after
  // it.
  TempDir dir_{"card"};
  std::unique_ptr<MemoryCardFolder> card_;
};

}  // namespace

// The game's save: make the folder, create the file, write, flush, close, one
// request per frame with non-blocking polls while the vblanks advance.
TEST_F(MemoryCardLibrary, SaveSequenceThroughTheAsynchronousProtocol) {
  std::vector<std::uint8_t> save(52120);
  // The factor 31 is odd, so the pattern runs through all 256 byte values before it repeats: 7,
  // 38, 69 and so on, wrapping from 255 to 30.
  for (std::size_t i = 0; i < save.size(); ++i) save[i] = static_cast<std::uint8_t>(i * 31 + 7);
  WriteBytes(kBuffer, save);

  struct Step {
    std::uint32_t function = 0;
    std::int32_t result = 0;
    int frames = 0;          // vblanks waited before the poll that completed it
    int same_tick_poll = 0;  // what the poll in the submitting tick answered
  };
  std::vector<Step> steps;
  // Atomic because the game function sets it while the loop below reads it. The steps are read
  // only after Stop.
  std::atomic<bool> done{false};
  const std::int64_t before = std::time(nullptr);

  GameRuntime& runtime = GameRuntime::Instance();
  runtime.Start([&] {
    runtime.WaitVsync();
    // Takes the return value of a call already made, then polls once in the same tick and once
    // after each vblank. Any answer but 0 ends the loop, so an error cannot keep it spinning.
    auto run = [&](std::int32_t submitted) {
      Step s;
      EXPECT_EQ(submitted, 0);
      s.same_tick_poll = SyncCardRequest(1, kCommand, kResult);
      int r = s.same_tick_poll;
      while (r == 0) {
        runtime.WaitVsync();
        ++s.frames;
        r = SyncCardRequest(1, kCommand, kResult);
      }
      s.function = ReadU32(kCommand);
      s.result = static_cast<std::int32_t>(ReadU32(kResult));
      steps.push_back(s);
      return s.result;
    };
    WriteString(kName, "/" + kSave);
    run(MakeCardDirectory(0, 0, kName));
    WriteString(kName, "/" + kSave + "/" + "SAVEDATA");
    // The result of an open is the descriptor, which the next three requests need; each request
    // must therefore be finished before the next is submitted.
    const std::int32_t fd = run(OpenCardFile(0, 0, kName, kCardOpenCreate | 2));
    run(WriteCardFile(fd, kBuffer, static_cast<std::int32_t>(save.size())));
    run(FlushCardFile(fd));
    run(CloseCardFile(fd));
    done = true;
    runtime.WaitVsync();
  });
  // One vblank to start and one for each of the five requests is about six, so the limit of 100
  // only matters when a request never completes. Stop comes before the check on done, so the
  // runtime is stopped in that case too.
  for (int i = 0; i < 100 && !done; ++i) runtime.Advance(1);
  runtime.Stop();
  ASSERT_TRUE(done);

  const std::uint32_t functions[] = {kCardFnMakeDirectory, kCardFnOpen, kCardFnWrite, kCardFnFlush, kCardFnClose};
  ASSERT_EQ(steps.size(), 5u);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(steps[i].function, functions[i]);
    EXPECT_EQ(steps[i].same_tick_poll, 0);  // never done in the tick it was issued
    EXPECT_EQ(steps[i].frames, 1);          // done at the first poll after the next vblank
  }
  EXPECT_EQ(steps[0].result, 0);
  EXPECT_EQ(steps[1].result, 0);  // the first descriptor
  EXPECT_EQ(steps[2].result, 52120);
  EXPECT_EQ(steps[3].result, 0);
  EXPECT_EQ(steps[4].result, 0);

  // The folder card on the host, in the published layout.
  EXPECT_EQ(fs::file_size(dir_ / "_pcsx2_superblock"), 8192u);
  // Kept in a named string because the match results point into it. The whole file must match, so
  // extra text before or after the entries fails the test.
  const std::string index = ReadFileText(dir_ / kSave / "_pcsx2_index");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(index, m,
                               std::regex(R"(\{\$ROOT: \{timeCreated: (\d+),timeModified: (\d+)\},SAVEDATA: \{order: 1,)"
                                          R"(timeCreated: (\d+),timeModified: (\d+)\}\})")))
      << index;
  // Groups 1 and 2 are the root's times, 3 and 4 the file's. Both limits are inclusive because the
  // times are whole seconds.
  for (int g = 1; g <= 4; ++g) {
    EXPECT_GE(std::stoll(m[g]), before);
    EXPECT_LE(std::stoll(m[g]), std::time(nullptr));
  }
  // A second card object reads the folder from the host, so the data must really have been stored
  // and not just be held by card_.
  MemoryCardFolder reloaded(dir_.path(), 0);
  EXPECT_EQ(reloaded.ReadFile(kSave + "/SAVEDATA"), save);
  // 52120 bytes take 51 clusters of 1024 bytes, since 52120 / 1024 is 50.9, rounded up. The
  // expected count is 7946.
  EXPECT_EQ(reloaded.FreeClusters(), 8001 - (2 + 2 + 51));
}

TEST_F(MemoryCardLibrary, OneRequestAtATime) {
  EXPECT_EQ(SyncCardRequest(1, kCommand, kResult), -1);  // nothing pending: nothing written
  EXPECT_EQ(ReadU32(kCommand), 0u);
  ASSERT_EQ(MakeCardDirectory(0, 0, Name("/" + kSave)), 0);
  // A call made while a request is pending returns -1 at once and leaves that request as it was,
  // which the check of its type and the sync below confirm.
  EXPECT_EQ(FormatCard(0, 0), -1);
  EXPECT_EQ(GetCardInfo(0, 0, 0x1000, 0x1004, 0x1008), -1);
  EXPECT_EQ(PendingCardRequest().type, kCardFnMakeDirectory);
  EXPECT_EQ(SyncCardRequest(0, kCommand, kResult), 1);
  EXPECT_EQ(ReadU32(kCommand), static_cast<std::uint32_t>(kCardFnMakeDirectory));
  // Two calls were rejected above, yet the message appears once.
  EXPECT_EQ(tavo::test::CountLogLinesEver("libmc: request issued while another one is running (rejected)"), 1)
      << "once per run";
  EXPECT_TRUE(card_->FolderExists(kSave));
}

TEST_F(MemoryCardLibrary, CardInformation) {
  struct Case {
    const char* what;
    std::int32_t port;
    bool formatted;
    std::int32_t result;
    std::uint32_t type, free, format;
  };
  const Case cases[] = {
      {"formatted", 0, true, 0, 2, 8000, 1},
      {"port 1", 1, true, -11, 0, 0, 0},
      {"unformatted", 0, false, -2, 2, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The file still exists but is no valid superblock: the card is present and unformatted. This
    // case stays last because nothing restores the superblock afterwards.
    if (!c.formatted) WriteFileText(dir_ / "_pcsx2_superblock", "not a card");
    card_->Rescan();
    // Non-zero marks, so that an expected 0 must have been written by the request.
    WriteWords(0x1000, {0xAAAA, 0xBBBB, 0xCCCC});
    EXPECT_EQ(Blocking(GetCardInfo(c.port, 0, 0x1000, 0x1004, 0x1008), kCardFnGetInfo), c.result);
    EXPECT_EQ(ReadU32(0x1000), c.type);
    EXPECT_EQ(ReadU32(0x1004), c.free);
    EXPECT_EQ(ReadU32(0x1008), c.format);
  }
  // With no card registered at all the request still completes, here with null addresses for the
  // three outputs.
  SceRuntime::Instance().memory_card = nullptr;
  EXPECT_EQ(Blocking(GetCardInfo(0, 0, 0, 0, 0), kCardFnGetInfo), kCardNoCard);
}

TEST_F(MemoryCardLibrary, OpeningFiles) {
  EXPECT_EQ(Open("/" + kSave + "/F", 1), kCardNoEntry);                    // missing, no create bit
  // The create bit makes the file, not the folder above it.
  EXPECT_EQ(Open("/" + kSave + "/F", kCardOpenCreate | 2), kCardNoEntry);  // missing save folder
  ASSERT_EQ(MakeSaveFolder(), 0);
  EXPECT_EQ(Open("NOSLASH", kCardOpenCreate), kCardNoEntry);
  // The two steps up would lead out of the card's directory on the host, so the path is refused
  // even with the create bit.
  EXPECT_EQ(Open("/" + kSave + "/../../escape", kCardOpenCreate | 2), kCardNoEntry);
  const std::int32_t fd = Open("/" + kSave + "/EMPTY", kCardOpenCreate | 2);
  ASSERT_EQ(fd, 0);
  EXPECT_EQ(Blocking(CloseCardFile(fd), kCardFnClose), 0);  // closing at once creates an empty file
  EXPECT_TRUE(card_->FileExists(kSave + "/EMPTY"));
  EXPECT_EQ(fs::file_size(dir_ / kSave / "EMPTY"), 0u);

  // Descriptors are handed out from 0 upwards, and the same file may be open in every slot at
  // once. One open more than there are slots gives kCardNoDescriptor.
  for (int i = 0; i < kCardFileSlots; ++i) EXPECT_EQ(Open("/" + kSave + "/EMPTY", 1), i);
  EXPECT_EQ(Open("/" + kSave + "/EMPTY", 1), kCardNoDescriptor);
  // The reset drops all the open slots, so the next open gets descriptor 0 again.
  ResetCardLibrary();
  EXPECT_EQ(Open("/" + kSave + "/EMPTY", 1), 0);
  SceRuntime::Instance().memory_card = nullptr;
  EXPECT_EQ(Open("/" + kSave + "/EMPTY", 1), kCardNoCard);
}

TEST_F(MemoryCardLibrary, ReadingAndWritingFiles) {
  ASSERT_EQ(MakeSaveFolder(), 0);
  std::int32_t fd = Open("/" + kSave + "/DATA", kCardOpenCreate | 2);
  ASSERT_EQ(Write(fd, {1, 2, 3, 4, 5}), 5);
  ASSERT_EQ(Blocking(CloseCardFile(fd), kCardFnClose), 0);
  EXPECT_EQ(Blocking(FlushCardFile(fd), kCardFnFlush), kCardBadDescriptor);  // closed
  EXPECT_EQ(Blocking(ReadCardFile(9, kBuffer, 1), kCardFnRead), kCardBadDescriptor);

  fd = Open("/" + kSave + "/DATA", 1);  // read-only
  EXPECT_EQ(Write(fd, {9}), kCardBadDescriptor);
  // The refused write left a 9 in the buffer; the fill also shows which bytes the reads store.
  WriteBytes(kBuffer, std::vector<std::uint8_t>(8, 0xEE));
  // Each read goes on where the last one stopped: 3 of the 5 bytes, then the remaining 2, then 0
  // at the end of the file. The sixth byte keeps its 0xEE because a read stores no more than it
  // returns.
  EXPECT_EQ(Blocking(ReadCardFile(fd, kBuffer, 3), kCardFnRead), 3);
  EXPECT_EQ(Blocking(ReadCardFile(fd, kBuffer + 3, 100), kCardFnRead), 2);  // only what is there
  EXPECT_EQ(Blocking(ReadCardFile(fd, kBuffer, 100), kCardFnRead), 0);
  EXPECT_EQ(ReadBytes(kBuffer, 6), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 0xEE}));

  // The bytes of a write are taken at the call, not when it is carried out.
  const std::int32_t rw = Open("/" + kSave + "/DATA", 2);
  WriteBytes(kBuffer, {7, 7});
  // Submitted directly instead of through Write, so that the buffer can be changed between the
  // submission and the sync.
  ASSERT_EQ(WriteCardFile(rw, kBuffer, 2), 0);
  WriteBytes(kBuffer, {8, 8});
  EXPECT_EQ(SyncCardRequest(0, kCommand, kResult), 1);
  EXPECT_EQ(static_cast<std::int32_t>(ReadU32(kResult)), 2);
  // Written bytes stay in the slot until a flush or a close, so the card is read only after this.
  // Mode 2 does not truncate and starts at the beginning: 7, 7 replace 1, 2 and the rest stays.
  EXPECT_EQ(Blocking(FlushCardFile(rw), kCardFnFlush), 0);
  EXPECT_EQ(card_->ReadFile(kSave + "/DATA"), (std::vector<std::uint8_t>{7, 7, 3, 4, 5}));
}

TEST_F(MemoryCardLibrary, WritesBeyondTheCardAreRefusedWithoutCopying) {
  ASSERT_EQ(MakeSaveFolder(), 0);
  const std::int32_t fd = Open("/" + kSave + "/BIG", kCardOpenCreate | 2);
  // The submission itself succeeds; the refusal arrives as the result of the sync. The empty
  // request data shows that no 2 GiB copy was made.
  ASSERT_EQ(WriteCardFile(fd, kBuffer, 0x7FFFFFFF), 0);
  EXPECT_TRUE(PendingCardRequest().data.empty());
  EXPECT_EQ(SyncCardRequest(0, kCommand, kResult), 1);
  EXPECT_EQ(static_cast<std::int32_t>(ReadU32(kResult)), kCardNoSpace);
  // A write that would grow the file past the card is refused too.
  ASSERT_EQ(Write(fd, std::vector<std::uint8_t>(4 * 1024 * 1024, 1)), 4 * 1024 * 1024);
  // The file is now exactly 8 MiB, which a slot still accepts; the single byte after it is
  // refused.
  ASSERT_EQ(Write(fd, std::vector<std::uint8_t>(4 * 1024 * 1024, 2)), 4 * 1024 * 1024);
  EXPECT_EQ(Write(fd, {3}), kCardNoSpace);
  // The card has less than 8 MiB free: the flush says so and the file stays dirty.
  EXPECT_EQ(Blocking(FlushCardFile(fd), kCardFnFlush), kCardNoSpace);
  EXPECT_EQ(CardSlot(fd).dirty, 1);
  EXPECT_FALSE(card_->FileExists(kSave + "/BIG"));
}

// Closing drops the slot whatever the flush gave; when that loses bytes the
// card never got, the log names the file and the reason.
TEST_F(MemoryCardLibrary, ClosingAFileWhoseFlushFailsLogsTheLostFile) {
  struct Case {
    const char* what;
    // Runs between the write and the close, so the card fails only once the slot already holds
    // unsaved bytes.
    std::function<void()> break_card;
    std::int32_t result;
    const char* reason;
  };
  const Case cases[] = {
      {"card full",
       [&] {
         // The filler's data takes all the free clusters but one, and what is left is too little
         // to store LOST.
         const int free_clusters = card_->FreeClusters();
         ASSERT_EQ(card_->WriteFile(kSave + "/FILLER",
                                    std::vector<std::uint8_t>(static_cast<std::size_t>(free_clusters - 1) * 1024), 1),
                   kCardOk);
       },
       kCardNoSpace, "not enough free space on the card"},
      {"card pulled",
       [&] {
         // Without the superblock a rescan finds no card, while the next case keeps it and loses
         // only the save folder. Hence the different results.
         fs::remove(dir_ / "_pcsx2_superblock");
         card_->Rescan();
       },
       kCardNoCard, "no card"},
      {"save folder gone",
       [&] {
         fs::remove_all(dir_ / kSave);
         card_->Rescan();
       },
       kCardNoEntry, "the card folder refused the file or could not be written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case expects exactly one log line, so lines from earlier cases must not count.
    tavo::test::MarkLog();
    // Also brings back the superblock that the second case removes.
    ASSERT_EQ(card_->Format(), kCardOk);
    ASSERT_EQ(MakeSaveFolder(), 0);
    // Flushed before the card breaks, so its close has nothing to write and succeeds even without
    // a card.
    const std::int32_t clean = Open("/" + kSave + "/CLEAN", kCardOpenCreate | 2);
    ASSERT_EQ(Blocking(FlushCardFile(clean), kCardFnFlush), 0);
    const std::int32_t fd = Open("/" + kSave + "/LOST", kCardOpenCreate | 2);
    ASSERT_EQ(Write(fd, {1, 2, 3}), 3);
    c.break_card();
    EXPECT_EQ(Blocking(CloseCardFile(clean), kCardFnClose), 0);  // nothing unsaved: nothing lost
    EXPECT_EQ(Blocking(CloseCardFile(fd), kCardFnClose), c.result);
    EXPECT_EQ(CardSlot(fd).open, 0);
    // Counted without a name first: a single line in all means that closing CLEAN logged nothing.
    EXPECT_EQ(tavo::test::CountLogLines("dropped its unsaved data"), 1);
    EXPECT_EQ(tavo::test::CountLogLines("libmc: closing /" + kSave + "/LOST dropped its unsaved data: " + c.reason +
                                        " (" + std::to_string(c.result) + ")"),
              1);
    // Removes the files, FILLER included, so that the next case starts with an empty card.
    fs::remove_all(dir_ / kSave);
  }
}

TEST_F(MemoryCardLibrary, DirectoryListingEntries) {
  ASSERT_EQ(MakeSaveFolder(), 0);
  // Exactly fills the name field, which takes bytes 32 to 63 of a 64-byte entry.
  const std::string long_name(32, 'N');
  for (const std::string& f : {std::string("A"), long_name}) {
    const std::int32_t fd = Open("/" + kSave + "/" + f, kCardOpenCreate | 2);
    ASSERT_EQ(Write(fd, {1, 2, 3}), 3);
    ASSERT_EQ(Blocking(CloseCardFile(fd), kCardFnClose), 0);
  }
  Memory().Fill(kTable, 0xCD, 64 * 8);
  // Four entries: ".", "..", "A" and the long name.
  EXPECT_EQ(Blocking(GetCardDirectory(0, 0, Name("/" + kSave + "/*"), 0, 8, kTable), kCardFnGetDirectory), 4);
  const auto entry = [&](int i) { return ReadBytes(kTable + 64 * i, 64); };
  // "." carries the folder's attributes and entry count.
  EXPECT_EQ(ReadU32(kTable + 16), 4u);
  EXPECT_EQ(ReadU16(kTable + 20), 0x8427);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry(1).data() + 32)), "..");
  EXPECT_EQ(ReadU32(kTable + 2 * 64 + 16), 3u);
  EXPECT_EQ(ReadU16(kTable + 2 * 64 + 20), 0x8497);
  EXPECT_EQ(ReadU32(kTable + 2 * 64 + 24), 0u);
  EXPECT_EQ(ReadU8(kTable + 2 * 64 + 33), 0);  // "A" zero-filled after its end
  const auto e3 = entry(3);
  // Built from the field's bounds, since reading it as a C string would run on into the next
  // entry.
  EXPECT_EQ(std::string(e3.begin() + 32, e3.end()), long_name);  // no terminating zero
  // The system clock gives the date in UTC, and the entry's year and month are compared with that.
  const std::chrono::year_month_day today{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
  EXPECT_EQ(e3[8], 0);
  EXPECT_EQ(ReadU16(kTable + 3 * 64 + 14), static_cast<int>(today.year()));
  EXPECT_EQ(e3[13], static_cast<int>(static_cast<unsigned>(today.month())));
  EXPECT_EQ(ReadU8(kTable + 4 * 64), 0xCD);  // nothing past the listing

  // Room for zero or fewer entries is no error: the result is 0 entries.
  EXPECT_EQ(Blocking(GetCardDirectory(0, 0, Name("/" + kSave + "/*"), 0, 0, kTable), kCardFnGetDirectory), 0);
  EXPECT_EQ(Blocking(GetCardDirectory(0, 0, Name("/" + kSave + "/*"), 0, -5, kTable), kCardFnGetDirectory), 0);
  EXPECT_EQ(Blocking(GetCardDirectory(1, 0, Name("*"), 0, 8, kTable), kCardFnGetDirectory), kCardNoCard);
}

TEST_F(MemoryCardLibrary, DeleteAndFormatThroughTheLibrary) {
  ASSERT_EQ(MakeSaveFolder(), 0);
  const std::int32_t fd = Open("/" + kSave + "/F", kCardOpenCreate | 2);
  ASSERT_EQ(Blocking(CloseCardFile(fd), kCardFnClose), 0);
  // A folder must be empty before it can be deleted, so the file goes first.
  EXPECT_EQ(Blocking(DeleteCardEntry(0, 0, Name("/" + kSave)), kCardFnDelete), kCardNotEmpty);
  EXPECT_EQ(Blocking(DeleteCardEntry(0, 0, Name("/" + kSave + "/F")), kCardFnDelete), 0);
  EXPECT_EQ(Blocking(DeleteCardEntry(0, 0, Name("/" + kSave)), kCardFnDelete), 0);
  EXPECT_FALSE(fs::exists(dir_ / kSave));
  EXPECT_EQ(Blocking(DeleteCardEntry(0, 0, Name("..")), kCardFnDelete), kCardNoEntry);
  EXPECT_EQ(Blocking(MakeCardDirectory(1, 0, Name("/" + kSave)), kCardFnMakeDirectory), kCardNoCard);
  fs::remove(dir_ / "_pcsx2_superblock");
  card_->Rescan();
  // Formatting through the library needs a card that is present, even if unformatted. The Format
  // of the card object below has no such condition and creates the superblock again.
  EXPECT_EQ(Blocking(FormatCard(0, 0), kCardFnFormat), kCardNoCard);  // no superblock: no card
  ASSERT_EQ(card_->Format(), kCardOk);
  EXPECT_EQ(Blocking(FormatCard(0, 0), kCardFnFormat), 0);
}

// A save folder made through the library is one the library deletes again,
// whatever form of the path names it. A folder whose name holds neither the
// product code nor a system folder's name is never part of the card: the
// host folder is made, but the card neither lists it nor finds it to delete.
TEST_F(MemoryCardLibrary, AFolderMadeThroughTheLibraryIsDeletedThroughItWhenTheCardShowsIt) {
  struct Case {
    const char* made;
    const char* deleted;
    bool shown;
  };
  // The made and deleted paths differ in their leading and trailing slashes, which must not change
  // the folder they name.
  const Case cases[] = {
      {"/BAKDPR-61437TAVO", "/BAKDPR-61437TAVO", true},
      {"BAKDPR-61437TAVO", "/BAKDPR-61437TAVO/", true},
      {"/BADATA-SYSTEM", "BADATA-SYSTEM", true},
      {"/TEST", "/TEST", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.made);
    EXPECT_EQ(Blocking(MakeCardDirectory(0, 0, Name(c.made)), kCardFnMakeDirectory), 0);
    // A path without a wildcard lists the folder's own entry, hence 1 and not the folder's
    // contents.
    EXPECT_EQ(Blocking(GetCardDirectory(0, 0, Name(c.made), 0, 8, kTable), kCardFnGetDirectory), c.shown ? 1 : 0);
    EXPECT_EQ(Blocking(DeleteCardEntry(0, 0, Name(c.deleted)), kCardFnDelete), c.shown ? 0 : kCardNoEntry);
    EXPECT_EQ(Blocking(GetCardDirectory(0, 0, Name(c.made), 0, 8, kTable), kCardFnGetDirectory), 0);
  }
}

}  // namespace memory_card_test
