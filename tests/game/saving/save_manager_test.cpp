#include "saving/save_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "framework/display.h"
#include "framework/scene_manager.h"
#include "guest_memory_fixture.h"
#include "hdd_request_fixture.h"
#include "log_lines.h"
#include "saving/hdd_library.h"
#include "translated_registry.h"

namespace save_manager_test {

using namespace tavo::game;

namespace {

// The manager block and its request channel (manager +864).
constexpr std::uint32_t m = 0x4BE0C0;
constexpr std::uint32_t kChannel = 0x4BE420;
constexpr std::uint32_t kLastError = 0x4C2424;
constexpr std::uint32_t kServerState = 0x4C2428;
constexpr std::uint32_t kServedRequest = 0x4C242C;
constexpr std::uint32_t kSequence = 0x4C2460;
constexpr std::uint32_t kSubmitState = 0x4C2464;
constexpr std::uint32_t kPathBuffer = 0x3F61E0;

// One request the stand-in I/O thread served: its block (as an offset from
// the manager), its code and the block's first 116 bytes as submitted.
struct Served {
  std::uint32_t block;
  std::uint32_t code;
  std::vector<std::uint8_t> fields;
  std::uint32_t Word(std::uint32_t offset) const {
    return static_cast<std::uint32_t>(fields[offset] | fields[offset + 1] << 8 | fields[offset + 2] << 16 |
                                      fields[offset + 3] << 24);
  }
  std::uint16_t Half(std::uint32_t offset) const {
    return static_cast<std::uint16_t>(fields[offset] | fields[offset + 1] << 8);
  }
};
using Status = std::function<std::uint32_t(std::uint32_t block, std::uint32_t code)>;
std::vector<std::pair<std::uint32_t, std::uint32_t>> Requests(const std::vector<Served>& served) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (const Served& s : served) out.emplace_back(s.block, s.code);
  return out;
}
// A status answering the n-th request of a code (counted from 1) with an
// error, every other request with success.
Status FailNth(std::uint32_t code, int nth, std::uint32_t error) {
  auto seen = std::make_shared<int>(0);
  return [=](std::uint32_t, std::uint32_t c) -> std::uint32_t {
    if (c != code) return 0;
    return ++*seen == nth ? error : 0;
  };
}

class SaveManagerTest : public tavo::test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    tavo::test::MarkLog();
    // Synthetic path formats and names of the save file table.
    WriteString(0x40A430, "%s%s/%s");
    WriteString(0x40A340, "%s%s");
    WriteString(0x40A440, "/SAVE");
    WriteString(0x40A460, "DATA");
    WriteString(0x500000, "ICON");
    WriteString(0x500010, "ICONSYS");
    WriteU32(m + 19880 + 0, 0x500000);
    WriteU32(m + 19880 + 12, 0x500010);
    WriteU32(m + 18664, 35);
  }
  static std::int32_t Error() { return static_cast<std::int32_t>(ReadU32(kLastError)); }
  static std::string ReadString(std::uint32_t address) {
    std::string text;
    for (std::uint8_t c; (c = ReadU8(address)) != 0; ++address) text.push_back(static_cast<char>(c));
    return text;
  }
  // Polls the operation with a stand-in I/O thread serving the channel: the
  // server is idle, and each request submitted is answered at once with the
  // status `status` gives it (success without one). The answers, one per
  // poll; the requests served are in served_.
  std::vector<int> Serve(const std::function<int()>& op, const Status& status = nullptr, int limit = 400) {
    WriteU32(kServerState, 1);
    std::vector<int> answers;
    for (int i = 0; i < limit; ++i) {
      answers.push_back(op());
      if (ReadU32(kSubmitState) == 1) {
        const std::uint32_t request = ReadU32(kServedRequest);
        Served s{request - m, ReadU32(request), ReadBytes(request, 116)};
        if (status) WriteU32(request + 4, status(s.block, s.code));
        served_.push_back(std::move(s));
      }
      if (answers.back() != 0) break;
    }
    return answers;
  }
  std::vector<Served> served_;
  // Polls until the operation ends; its answers, one per poll.
  static std::vector<int> Polls(const std::function<int()>& op, int limit = 400) {
    std::vector<int> answers;
    for (int i = 0; i < limit; ++i) {
      answers.push_back(op());
      if (answers.back() != 0) break;
    }
    return answers;
  }
};

}  // namespace

// No I/O thread serves the channel: every operation ends on its first or
// second poll, in its failure, and no error word changes.
TEST_F(SaveManagerTest, EveryOperationFailsWithoutTheIoThread) {
  struct Case {
    const char* name;
    std::function<int()> op;
    std::vector<int> polls;
  };
  const Case cases[] = {
      {"CheckHddPartition", [] { return CheckHddPartition(m); }, {-1}},
      {"QueryHddSpace", [] { return QueryHddSpace(m); }, {-1}},
      {"CheckHddSave", [] { return CheckHddSave(m); }, {0, -1}},
      {"WriteHddSave", [] { return WriteHddSave(m); }, {0, -1}},
      {"DeleteHddSave", [] { return DeleteHddSave(m); }, {0, -1}},
      {"WriteHddSaveFile", [] { return WriteHddSaveFile(m, 5); }, {0, -1}},
      {"ReadHddSaveFile", [] { return ReadHddSaveFile(m, 5); }, {0, -1}},
      {"OpenHddCopy", [] { return OpenHddCopy(m); }, {-1}},
      {"ReadHddCopy", [] { return ReadHddCopy(m, 0x510000); }, {0, -2}},
      {"InstallToHdd", [] { return InstallToHdd(m, 0x600000, 0xA00000); }, {0, -1}},
  };
  WriteU32(kLastError, 77);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Polls(c.op), c.polls);
    EXPECT_EQ(Error(), 77);
    EXPECT_EQ(ReadU32(m + 0), 0u);
  }
  EXPECT_EQ(ReadU8(m + 14), 0);
  EXPECT_EQ(ReadU8(m + 533), 0);
}

// Its three requests fail, yet the copy counts as removed on the fourth poll.
TEST_F(SaveManagerTest, UninstallClearsTheFlagsOnItsFourthPoll) {
  WriteU8(m + 533, 1);
  WriteU8(m + 14, 1);
  EXPECT_EQ(Polls([] { return UninstallHddCopy(m); }), (std::vector<int>{0, 0, 0, 1}));
  EXPECT_EQ(ReadU8(m + 533), 0);
  EXPECT_EQ(ReadU8(m + 14), 0);
}

TEST_F(SaveManagerTest, AnotherOperationStartsOverFromItsFirstStep) {
  EXPECT_EQ(CheckHddSave(m), 0);  // now at its mount step
  EXPECT_EQ(ReadU32(m + 0), 1u);
  EXPECT_EQ(WriteHddSave(m), 0);  // takes the manager over from step 0
  EXPECT_EQ(ReadU32(m + 4), 14u);
  EXPECT_EQ(ReadU32(m + 0), 1u);
}

// Were an I/O thread serving the channel (always idle again, every request
// answered with success), the save would go folder first, then each file of
// the mask: open, write, close, attributes; and unmount.
TEST_F(SaveManagerTest, ServedRequestsWriteTheFolderAndEveryFileOfTheMask) {
  WriteU32(kServerState, 1);
  std::vector<std::uint32_t> codes;
  const std::vector<int> polls = Polls([&] {
    const int r = WriteHddSave(m);
    if (ReadU32(kSubmitState) == 1)
      codes.push_back(ReadU32(ReadU32(kServedRequest)));
    return r;
  });
  EXPECT_EQ(polls.back(), 1);
  const std::vector<std::uint32_t> expected = {18, 37, 34, 23,            // mount, folder
                                               24, 28, 25, 23,            // file 0
                                               24, 28, 25, 23,            // file 1
                                               24, 28, 25, 23, 19};       // file 5, unmount
  EXPECT_EQ(codes, expected);
  EXPECT_EQ(ReadU32(m + 19760 + 28), 515u);

  // A failed request: its status becomes the manager error.
  WriteU32(m + 17328 + 4, 0);
  EXPECT_EQ(CheckHddPartition(m), 0);
  WriteU32(m + 17328 + 4, 28);
  EXPECT_EQ(CheckHddPartition(m), -1);
  EXPECT_EQ(Error(), 28);
}

// A save whose file has no name is refused before any request.
TEST_F(SaveManagerTest, MissingSaveFileNamesEndTheSaveAtOnce) {
  WriteU32(m + 19880 + 12, 0);
  EXPECT_EQ(WriteHddSave(m), -1);
  EXPECT_EQ(DeleteHddSave(m), -1);
}

// A file index outside the six entries of the save file table reads entry 0
// (reported once) rather than the words past the table; 0 and 5 are entries
// of their own.
TEST_F(SaveManagerTest, FileIndicesOutsideTheTableReadEntryZero) {
  for (std::uint32_t i = 0; i < 8; ++i) {
    WriteU32(m + 19880 + 12 * i + 4, 0x540000 + 0x1000 * i);
    WriteU32(m + 19880 + 12 * i + 8, 100 + i);
  }
  struct Case {
    std::int32_t index;
    std::uint32_t entry;
  };
  for (const Case c : {Case{-1, 0}, Case{0, 0}, Case{5, 5}, Case{6, 0}, Case{7, 0}}) {
    SCOPED_TRACE(c.index);
    WriteU32(m + 0, 0);
    WriteU32(m + 4, 0);
    ReadHddSaveFile(m, c.index);
    EXPECT_EQ(ReadU32(m + 19760 + 16), 100 + c.entry);
    EXPECT_EQ(ReadU32(m + 19760 + 24), 0x540000 + 0x1000 * c.entry);
  }
  EXPECT_EQ(tavo::test::CountLogLinesEver("outside the HDD save file table"), 1);
}

// The scene it interrupts goes to the word 0x411718 points at; a display
// height (MainContext +118) above 256 sets +140 to 0x4200, 256 or less
// leaves it.
TEST_F(SaveManagerTest, ErrorSceneRemembersTheSceneItInterrupts) {
  struct Case {
    std::uint16_t height, flags;
  };
  for (const Case c : {Case{448, 0x4200}, Case{257, 0x4200}, Case{256, 0x1234}}) {
    SCOPED_TRACE(c.height);
    WriteU32(kMainContextPointerWord, kMainContextBlock);
    WriteU16(kMainContextBlock + scene_field::kScene, 4);
    WriteU16(kMainContextBlock + 118, c.height);
    WriteU16(kMainContextBlock + 140, 0x1234);
    WriteU16(kMainContextBlock + scene_field::kNextScene, 0);
    WriteU32(0x411718, 0x520000);
    EnterHddErrorScene();
    EXPECT_EQ(ReadU32(0x520000), 4u);
    EXPECT_EQ(ReadU16(kMainContextBlock + 140), c.flags);
    EXPECT_EQ(ReadU16(kMainContextBlock + scene_field::kNextScene), 7);
  }
}

// The handlers over the failing file-system stubs, called as the I/O thread
// would, through the handler addresses.
TEST_F(SaveManagerTest, HandlersReportTheFileSystemsFailure) {
  constexpr std::uint32_t kRequestBlock = 0x530000;
  struct Case {
    std::uint32_t address;
    std::int32_t descriptor;
    std::int64_t result;
    std::uint32_t status;
  };
  const Case cases[] = {
      {0x0025C340, 0, -1, 1},  {0x0025C888, 0, -1, 1},  {0x0025C838, 0, 0, 1},
      {0x0025C8E8, -1, -1, 0xFFFFFFFFu}, {0x0025CB50, -1, -1, 0xFFFFFFFFu}, {0x0025CBB0, -1, -1, 0xFFFFFFFFu},
      {0x0025CD00, -1, -1, 0xFFFFFFFFu}, {0x0025CC20, -1, -1, 0xFFFFFFFFu}, {0x0025CC90, -1, -1, 0xFFFFFFFFu},
      {0x0025C8E8, 3, -1, 1},  {0x0025D6B8, 0, -1, 1},  {0x0025D838, 3, -1, 1},
      {0x0025DAD0, 0, -1, 1},  {0x0025D2A8, 0, -1, 1},  {0x0025DC20, 0, -1, 1},
      {0x0025DF68, 0, -1, 1},  {0x0025C948, 0, -1, 1},  {0x0025CF10, 0, -1, 1},
      {0x0025CA50, 0, 1, 0},   {0x0025CF08, 0, -1, 0x77},  {0x0025CD70, 0, -1, 1},
      {0x0025C8E8, 0, -1, 1},  // descriptor 0 is open: the close is tried
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address);
    Memory().Fill(kRequestBlock, 0, 1024);
    WriteU32(kRequestBlock + 4, 0x77);  // a stale status: each handler but 0x0025CF08 writes its own
    WriteU32(kRequestBlock + 8, static_cast<std::uint32_t>(c.descriptor));
    WriteU8(kChannel + 16441, 9);
    tavo::guest::GuestCallArgs args{};
    args.slot[0] = kChannel;
    args.slot[1] = kRequestBlock;
    tavo::guest::GuestCallResult result{};
    tavo::guest::CallTranslatedIndirect(&result, c.address, &args);
    EXPECT_EQ(static_cast<std::int64_t>(result.value[0]), c.result);
    EXPECT_EQ(ReadU32(kRequestBlock + 4), c.status);
  }
  EXPECT_EQ(ReadU8(kChannel + 16441), 9);  // the last case did not touch it
}

// The handlers that name a file build its path before the file system is
// asked, into the request: +52 from the request's strings (format 0x40A8E0:
// device name, +564, +630, +639, +648, +653) or, with a table index at +12,
// from the path table at 0x3F6A60 (format 0x411690); the partition handlers
// into +28 (format 0x40A900: device name and the same five strings, or
// format 0x4116D0 with the table entry of index +16); the folder count
// from the table name whose address is at 0x3F6A74. The file system then
// refuses (status 1).
TEST_F(SaveManagerTest, HandlersBuildTheirPathsBeforeTheCall) {
  constexpr std::uint32_t kRequestBlock = 0x530000;
  tavo::test::WriteHddPathFormats(kChannel);
  tavo::test::WriteHddPathTable(8);
  struct Case {
    std::uint32_t address;
    std::uint32_t index_at, index, path_at;
    const char* path;
  };
  const Case cases[] = {
      {0x0025C340, 12, 0, 52, "hdd0:|A|C|D|P|E"}, {0x0025C340, 12, 1, 52, "hdd0:#T1"},
      {0x0025C340, 12, 3, 52, "hdd0:#T3"},        {0x0025C7E0, 12, 0, 52, "hdd0:|A|C|D|P|E"},
      {0x0025C7E0, 12, 2, 52, "hdd0:#T2"},        {0x0025C838, 12, 0, 52, "hdd0:|A|C|D|P|E"},
      {0x0025C838, 12, 2, 52, "hdd0:#T2"},        {0x0025C888, 12, 0, 52, "hdd0:|A|C|D|P|E"},
      {0x0025C888, 12, 2, 52, "hdd0:#T2"},        {0x0025D2A8, 16, 0, 28, "hdd0:/A/C/D/P/E"},
      {0x0025D2A8, 16, 1, 28, "hdd0:+T1"},        {0x0025D4E8, 16, 0, 28, "hdd0:/A/C/D/P/E"},
      {0x0025D4E8, 16, 3, 28, "hdd0:+T3"},        {0x0025DF68, 16, 0, 28, "hdd0:+T5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address << " index " << c.index);
    Memory().Fill(kRequestBlock, 0, 1024);
    WriteString(kRequestBlock + 564, "A");
    WriteString(kRequestBlock + 630, "C");
    WriteString(kRequestBlock + 639, "D");
    WriteString(kRequestBlock + 648, "P");
    WriteString(kRequestBlock + 653, "E");
    WriteU32(kRequestBlock + c.index_at, c.index);
    tavo::guest::GuestCallArgs args{};
    args.slot[0] = kChannel;
    args.slot[1] = kRequestBlock;
    tavo::guest::GuestCallResult result{};
    tavo::guest::CallTranslatedIndirect(&result, c.address, &args);
    EXPECT_EQ(ReadString(kRequestBlock + c.path_at), c.path);
    EXPECT_EQ(ReadU32(kRequestBlock + 4), 1u);
  }
}

// What each handler leaves behind when the file system refuses it: the
// handlers that open take the refusal's -1 as their descriptor (+8), the
// directory open also clears its count (+12), the request-file open its
// count and position (+20, +12); a refused close keeps its descriptor, and
// no count, position or size is written from a refused read, write, seek or
// query, but for the device query's state byte (channel +16440: 3) and the
// size sums' three words (channel +16420, +16424, +16428: -1). The device
// check clears the channel's flag byte (+16441).
TEST_F(SaveManagerTest, RefusedHandlersLeaveOnlyTheirStatedFields) {
  constexpr std::uint32_t kRequestBlock = 0x530000;
  const std::uint32_t request_words[] = {8, 12, 16, 20, 24, 36, 48};
  const std::uint32_t channel_words[] = {16412, 16416, 16420, 16424, 16428, 16432, 16436, 16440};
  struct Case {
    std::uint32_t address;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> request, channel;
    std::int64_t result = -1;
    std::uint32_t status = 1;
  };
  const std::uint32_t kRefused = 0xFFFFFFFFu;
  const Case cases[] = {
      {0x0025C888, {{8, kRefused}}, {}},
      {0x0025CB00, {{8, kRefused}, {12, 0}}, {}},
      {0x0025D6B8, {{8, kRefused}, {12, 0}, {20, 0}}, {}},
      {0x0025DA30, {{8, kRefused}}, {}},
      {0x0025C8E8, {}, {}},
      {0x0025CB50, {}, {}},
      {0x0025D788, {}, {}},
      {0x0025DA80, {}, {}},
      {0x0025CBB0, {}, {}},
      {0x0025CC20, {}, {}},
      {0x0025CC90, {}, {}},
      {0x0025CD00, {}, {}},
      {0x0025D7E0, {}, {}},
      {0x0025D838, {}, {}},
      {0x0025D8A0, {}, {}},
      {0x0025C948, {}, {}},
      {0x0025D2A8, {}, {}},
      {0x0025DC20, {}, {}},
      {0x0025DF68, {}, {}},
      {0x0025CD70, {}, {{16440, 0x5A5A5A03u}}},
      {0x0025CF10, {}, {{16420, kRefused}, {16424, kRefused}, {16428, kRefused}}},
      {0x0025CA50, {}, {{16440, 0x5A5A005Au}}, 1, 0},
      {0x0025C838, {}, {}, 0, 1},
      {0x0025CF08, {}, {}, -1, 0x104},
      {0x0025C410, {}, {}, -1, 28},
  };
  // The handlers that only pass the refusal on.
  std::vector<Case> all(std::begin(cases), std::end(cases));
  for (const std::uint32_t address : {0x0025C340u, 0x0025C3A0u, 0x0025C7E0u, 0x0025D488u, 0x0025D4E8u, 0x0025D5B8u,
                                      0x0025D618u, 0x0025D668u, 0x0025D908u, 0x0025D950u, 0x0025D9A0u, 0x0025DAD0u,
                                      0x0025DB78u})
    all.push_back({address, {}, {}});
  // Words of four non-zero bytes, so that a word written one byte off shows;
  // small ones where a handler takes +12 or +16 as a path table index.
  auto sentinel = [](std::uint32_t address, std::uint32_t at) -> std::uint32_t {
    const bool index = (at == 12 || at == 16) && (address == 0x0025C340 || address == 0x0025C7E0 ||
                                                  address == 0x0025C838 || address == 0x0025C888 ||
                                                  address == 0x0025D2A8 || address == 0x0025D4E8);
    return index ? 0x100 + at : 0x01010100u + at;
  };
  for (const Case& c : all) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address);
    Memory().Fill(kRequestBlock, 0, 1024);
    WriteU32(kRequestBlock + 4, 0x104);
    for (const std::uint32_t at : request_words) WriteU32(kRequestBlock + at, sentinel(c.address, at));
    WriteU32(kRequestBlock + 8, 5);
    for (const std::uint32_t at : channel_words) WriteU32(kChannel + at, 0x5A5A5A5Au);
    tavo::guest::GuestCallArgs args{};
    args.slot[0] = kChannel;
    args.slot[1] = kRequestBlock;
    tavo::guest::GuestCallResult result{};
    tavo::guest::CallTranslatedIndirect(&result, c.address, &args);
    EXPECT_EQ(static_cast<std::int64_t>(result.value[0]), c.result);
    EXPECT_EQ(ReadU32(kRequestBlock + 4), c.status);
    for (const std::uint32_t at : request_words) {
      std::uint32_t expected = at == 8 ? 5 : sentinel(c.address, at);
      for (const auto& [offset, value] : c.request)
        if (offset == at) expected = value;
      EXPECT_EQ(ReadU32(kRequestBlock + at), expected) << "request +" << std::dec << at;
    }
    for (const std::uint32_t at : channel_words) {
      std::uint32_t expected = 0x5A5A5A5Au;
      for (const auto& [offset, value] : c.channel)
        if (offset == at) expected = value;
      EXPECT_EQ(ReadU32(kChannel + at), expected) << "channel +" << std::dec << at;
    }
  }
}

// The sized file's handler (0x0025C410): a wanted size (+20) not below the
// device size (channel +16412) less the other entries' sizes (+16420), or a
// piece size (channel +16416) below 0x40000, is refused with status 28
// before any call. Otherwise the first piece's size names it: below 0x200000
// in 2 KiB units (format 0x4116A0), else in 2 MiB units (0x411698), in the
// request's path (+52) and, with +597 in place of +564, its second path
// (+308); the file system then refuses the open (status 1).
TEST_F(SaveManagerTest, TheSizedFileNamesItsFirstPieceOrIsRefused) {
  constexpr std::uint32_t kRequestBlock = 0x530000;
  tavo::test::WriteHddPathFormats(kChannel);
  WriteU32(kChannel + 16412, 5000);
  WriteU32(kChannel + 16420, 1000);
  struct Case {
    std::uint32_t wanted, piece, status;
    const char* size;
  };
  const Case cases[] = {{4000, 0x80000, 28, nullptr},  {4500, 0x80000, 28, nullptr}, {3999, 0x3FFFF, 28, nullptr},
                        {3999, 0x80000, 1, "256"},      {3999, 0x1FFFFF, 1, "1023"},  {3999, 0x200000, 1, "1G"},
                        {3999, 0x40000, 1, "128"},      {3999, 0x3FFFFF, 1, "1G"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.wanted << " " << c.piece);
    Memory().Fill(kRequestBlock, 0, 1024);
    WriteString(kRequestBlock + 564, "A");
    WriteString(kRequestBlock + 597, "B");
    WriteString(kRequestBlock + 630, "C");
    WriteString(kRequestBlock + 639, "D");
    WriteString(kRequestBlock + 653, "E");
    WriteU32(kRequestBlock + 20, c.wanted);
    WriteU32(kChannel + 16416, c.piece);
    tavo::guest::GuestCallArgs args{};
    args.slot[0] = kChannel;
    args.slot[1] = kRequestBlock;
    tavo::guest::GuestCallResult result{};
    tavo::guest::CallTranslatedIndirect(&result, 0x0025C410, &args);
    EXPECT_EQ(static_cast<std::int64_t>(result.value[0]), -1);
    EXPECT_EQ(ReadU32(kRequestBlock + 4), c.status);
    EXPECT_EQ(ReadString(kRequestBlock + 52), c.size ? std::string("hdd0:|A|C|D|") + c.size + "|E" : "");
    EXPECT_EQ(ReadString(kRequestBlock + 308), c.size ? std::string("hdd0:|B|C|D|") + c.size + "|E" : "");
  }
}

// The thread bodies and the read-to-the-end handler wait for answers the
// stubs never give; each ends (reported once) instead of holding the game
// thread. Run in a child so that a loop that never ends fails the test.
TEST_F(SaveManagerTest, EndlessLoopsEndWhenTheStubsFail) {
  auto child = tavo::test::RunInChild(
      [] {
        tavo::guest::GuestCallArgs args{};
        args.slot[0] = kChannel;
        args.slot[1] = 0x530000;
        tavo::guest::GuestCallResult result{};
        for (const std::uint32_t address : {0x0025BF70u, 0x0025C108u, 0x0025DBC0u})
          tavo::guest::CallTranslatedIndirect(&result, address, &args);
        const bool reported = tavo::test::CountLogLines("HDD I/O thread: its semaphore wait failed") == 1 &&
                              tavo::test::CountLogLines("HDD power-off thread: its semaphore wait failed") == 1 &&
                              tavo::test::CountLogLines("HDD directory read failed") == 1;
        _exit(reported && static_cast<std::int64_t>(result.value[0]) == -1 ? 0 : 1);
      },
      20);
  EXPECT_FALSE(child.timed_out);
  ASSERT_TRUE(child.exited);
  EXPECT_EQ(child.exit_code, 0);
}

// The one way to the I/O thread: a new sequence (sequence word not 2) starts
// with nothing submitted; a busy server refuses the submission (-1, sequence
// 1, the request untouched); an idle one takes the code, status 0, the
// request address and a cleared last error. Each later poll copies the
// request's status into the last error and, once the server is idle again,
// answers 1 for status 0 and -1 otherwise, ending the sequence.
TEST_F(SaveManagerTest, SubmissionsWaitForTheServerAndAnswerItsStatus) {
  constexpr std::uint32_t kBlock = 0x530000;
  WriteU32(kSequence, 7);
  WriteU32(kSubmitState, 1);  // stale: a new sequence starts afresh
  WriteU32(kServerState, 2);
  WriteU32(kBlock, 99);
  WriteU32(kBlock + 4, 98);
  WriteU32(kLastError, 55);
  EXPECT_EQ(SubmitHddRequest(kChannel, kBlock, 24), -1);
  EXPECT_EQ(ReadU32(kSequence), 1u);
  EXPECT_EQ(ReadU32(kSubmitState), 0u);
  EXPECT_EQ(ReadU32(kBlock), 99u);
  EXPECT_EQ(Error(), 55);

  WriteU32(kServerState, 1);
  EXPECT_EQ(SubmitHddRequest(kChannel, kBlock, 24), 0);
  EXPECT_EQ(ReadU32(kBlock), 24u);
  EXPECT_EQ(ReadU32(kBlock + 4), 0u);
  EXPECT_EQ(ReadU32(kServedRequest), kBlock);
  EXPECT_EQ(Error(), 0);
  EXPECT_EQ(ReadU32(kSubmitState), 1u);
  EXPECT_EQ(ReadU32(kSequence), 2u);

  struct Case {
    std::uint32_t status;
    int answer;
  };
  for (const Case c : {Case{0, 1}, Case{28, -1}, Case{1, -1}}) {
    SCOPED_TRACE(c.status);
    WriteU32(kSubmitState, 1);
    WriteU32(kSequence, 2);
    WriteU32(kServerState, 2);  // still serving
    WriteU32(kBlock + 4, c.status);
    EXPECT_EQ(SubmitHddRequest(kChannel, kBlock, 24), 0);
    EXPECT_EQ(Error(), static_cast<std::int32_t>(c.status));
    EXPECT_EQ(ReadU32(kSubmitState), 1u);
    WriteU32(kServerState, 1);
    EXPECT_EQ(SubmitHddRequest(kChannel, kBlock, 24), c.answer);
    EXPECT_EQ(Error(), static_cast<std::int32_t>(c.status));
    EXPECT_EQ(ReadU32(kSubmitState), 0u);
    EXPECT_EQ(ReadU32(kSequence), 1u);
    EXPECT_EQ(ReadU32(kBlock), 24u);
  }
}

// The save file transfers, served: mount (block +19416, mode = direction:
// 0 write, 1 read), open, the transfer (28 write, 27 read), close and
// unmount; block +19760 gets the entry's path, size and buffer, open flags 3
// or 1 and, for the write only, permissions 384. A failure is recorded once
// (the first error wins) and becomes the manager error after the unmount;
// a failed open skips the transfer and the close; a failed unmount without
// a recorded failure ends with the recorded error, 0; a failed mount ends at
// once with the mount's own status.
TEST_F(SaveManagerTest, SaveFileTransfersRecordTheirFirstFailure) {
  WriteU32(m + 19428, 0x500100);
  WriteString(0x500100, "hdd0:");
  WriteString(0x500020, "GAME");
  WriteU32(m + 19880 + 60, 0x500020);
  WriteU32(m + 19880 + 64, 0x540000);
  WriteU32(m + 19880 + 68, 1234);
  using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  struct Direction {
    const char* name;
    std::function<int()> op;
    std::uint32_t operation, open_flags, mode, transfer, fail_word, error_word;
    bool permissions;
  };
  const Direction directions[] = {
      {"write", [] { return WriteHddSaveFile(m, 5); }, 16, 3, 0, 28, 0x411644, 0x411648, true},
      {"read", [] { return ReadHddSaveFile(m, 5); }, 17, 1, 1, 27, 0x41164C, 0x411650, false},
  };
  for (const Direction& d : directions) {
    SCOPED_TRACE(d.name);
    struct Case {
      const char* name;
      Status status;
      Pairs requests;
      int result;
      std::int32_t error, fail;
    };
    const Pairs whole = {{19416, 18}, {19760, 24}, {19760, d.transfer}, {19760, 25}, {19416, 19}};
    const Case cases[] = {
        {"served", nullptr, whole, 1, 0, 0},
        {"mount fails", FailNth(18, 1, 13), {{19416, 18}}, -1, 13, 0},
        {"open fails", FailNth(24, 1, 5), {{19416, 18}, {19760, 24}, {19416, 19}}, -1, 5, -1},
        {"transfer fails", FailNth(d.transfer, 1, 7), whole, -1, 7, -1},
        {"close fails", FailNth(25, 1, 9), whole, -1, 9, -1},
        {"transfer and close fail",
         [&](std::uint32_t, std::uint32_t c) -> std::uint32_t { return c == d.transfer ? 7 : c == 25 ? 9 : 0; },
         whole, -1, 7, -1},
        {"unmount fails", FailNth(19, 1, 11), whole, -1, 0, 0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      served_.clear();
      WriteU32(m + 0, 0);
      WriteU32(m + 4, 0);
      WriteU16(m + 19760 + 32, 0xBEEF);
      WriteU32(d.fail_word, 0x1111);
      WriteU32(d.error_word, 0x2222);
      const std::vector<int> answers = Serve(d.op, c.status);
      EXPECT_EQ(answers.back(), c.result);
      EXPECT_EQ(Requests(served_), c.requests);
      EXPECT_EQ(Error(), c.error);
      EXPECT_EQ(static_cast<std::int32_t>(ReadU32(d.fail_word)), c.fail);
      EXPECT_EQ(ReadU32(m + 4), d.operation);
      EXPECT_EQ(ReadU32(m + 0), 0u);
      ASSERT_FALSE(served_.empty());
      EXPECT_EQ(served_[0].Word(8), d.mode);
      if (served_.size() < 2) continue;
      const Served& open = served_[1];
      EXPECT_EQ(open.Word(112), kPathBuffer);
      EXPECT_EQ(open.Word(16), 1234u);
      EXPECT_EQ(open.Word(24), 0x540000u);
      EXPECT_EQ(open.Word(28), d.open_flags);
      EXPECT_EQ(open.Half(32), d.permissions ? 384 : 0xBEEF);
      EXPECT_EQ(ReadString(kPathBuffer), "hdd0:/SAVE/GAME");
    }
  }
}

// The save check, served: path "<+19428>/SAVE/DATA", mount read-only, stat
// (22) and unmount. A stat that succeeds sets +534, one that fails with
// error 2 (not found) clears it; any other error is recorded and ends the
// check with it after the unmount. The unmount's own outcome is not looked at.
TEST_F(SaveManagerTest, TheSaveCheckTellsAbsentFromBroken) {
  WriteU32(m + 19428, 0x500100);
  WriteString(0x500100, "hdd0:");
  struct Case {
    const char* name;
    Status status;
    int result;
    std::uint8_t present;
    std::int32_t error;
    std::size_t requests;
  };
  const Case cases[] = {
      {"present", nullptr, 1, 1, 0, 3},
      {"not found", FailNth(22, 1, 2), 1, 0, 0, 3},
      {"broken", FailNth(22, 1, 5), -1, 7, 5, 3},
      {"unmount fails", FailNth(19, 1, 3), 1, 1, 3, 3},
      {"mount fails", FailNth(18, 1, 4), -1, 7, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    served_.clear();
    WriteU32(m + 0, 0);
    WriteU32(m + 4, 0);
    WriteU8(m + 534, 7);
    WriteU32(0x411628, 0x1111);
    WriteU32(0x41162C, 0x2222);
    EXPECT_EQ(Serve([] { return CheckHddSave(m); }, c.status).back(), c.result);
    EXPECT_EQ(ReadU32(m + 0), 0u);  // ended by its last step
    EXPECT_EQ(ReadU8(m + 534), c.present);
    EXPECT_EQ(Error(), c.error);
    EXPECT_EQ(ReadU32(m + 4), 13u);
    ASSERT_EQ(served_.size(), c.requests);
    EXPECT_EQ(served_[0].block, 19416u);
    EXPECT_EQ(served_[0].code, 18u);
    EXPECT_EQ(served_[0].Word(8), 1u);
    if (c.requests == 1) continue;
    EXPECT_EQ(Requests(served_), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                                     {19416, 18}, {19760, 22}, {19416, 19}}));
    EXPECT_EQ(served_[1].Word(112), kPathBuffer);
    EXPECT_EQ(ReadString(kPathBuffer), "hdd0:/SAVE/DATA");
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(0x411628)), c.error == 5 ? -1 : 0);
  }
}

// The save, served, with what each request carries: mount mode 0 (over
// whatever the word held); the folder "<+19428>/SAVE" made with permissions
// 511 and given attributes 50343; each file of the mask (0, 1 and 5 of mask
// 35) opened with flags 515 and permissions 438, its size and buffer,
// written, closed and given attributes 33943; the file index word ends past
// 5. A mask without the main file ends after its last file; after file 4
// comes file 5.
TEST_F(SaveManagerTest, TheSaveCarriesItsPathsFlagsAndAttributes) {
  WriteU32(m + 19428, 0x500100);
  WriteString(0x500100, "hdd0:");
  WriteString(0x500020, "GAME");
  for (std::uint32_t i = 0; i < 6; ++i) {
    if (i >= 2) WriteU32(m + 19880 + 12 * i, 0x500020);
    WriteU32(m + 19880 + 12 * i + 4, 0x540000 + 0x1000 * i);
    WriteU32(m + 19880 + 12 * i + 8, 100 + i);
  }
  WriteU32(m + 19416 + 8, 0xA5A5A5A5);  // whatever an earlier request left there
  std::string folder;
  const auto answer = [&folder](std::uint32_t, std::uint32_t code) -> std::uint32_t {
    if (code == 34) folder = ReadString(kPathBuffer);
    return 0;
  };
  EXPECT_EQ(Serve([] { return WriteHddSave(m); }, answer).back(), 1);
  ASSERT_EQ(served_.size(), 17u);
  EXPECT_EQ(served_[0].Word(8), 0u);
  EXPECT_EQ(served_[2].Word(112), kPathBuffer);
  EXPECT_EQ(folder, "hdd0:/SAVE");
  EXPECT_EQ(served_[2].Half(32), 511);
  EXPECT_EQ(served_[3].Word(48), 50343u);
  const std::uint32_t files[] = {0, 1, 5};
  for (std::uint32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(files[k]);
    const Served& open = served_[4 + 4 * k];
    EXPECT_EQ(open.code, 24u);
    EXPECT_EQ(open.Word(28), 515u);
    EXPECT_EQ(open.Half(32), 438);
    EXPECT_EQ(open.Word(16), 100 + files[k]);
    EXPECT_EQ(open.Word(24), 0x540000 + 0x1000 * files[k]);
    EXPECT_EQ(served_[4 + 4 * k + 1].Word(24), 0x540000 + 0x1000 * files[k]);
    EXPECT_EQ(served_[4 + 4 * k + 3].Word(48), 33943u);
  }
  EXPECT_EQ(ReadU32(0x411634), 6u);
  EXPECT_EQ(ReadString(kPathBuffer), "hdd0:/SAVE/GAME");
  EXPECT_EQ(Error(), 0);

  // Without the main file (5) in the mask only files 0 and 1 are written.
  served_.clear();
  WriteU32(m + 0, 0);
  WriteU32(m + 4, 0);
  WriteU32(m + 18664, 3);
  EXPECT_EQ(Serve([] { return WriteHddSave(m); }).back(), 1);
  EXPECT_EQ(served_.size(), 13u);

  // Files 4 and 5: after file 4 the save goes on to file 5, its own entry.
  served_.clear();
  WriteU32(m + 0, 0);
  WriteU32(m + 4, 0);
  WriteU32(m + 18664, 0x30);
  EXPECT_EQ(Serve([] { return WriteHddSave(m); }).back(), 1);
  ASSERT_EQ(served_.size(), 13u);
  EXPECT_EQ(served_[8].code, 24u);
  EXPECT_EQ(served_[8].Word(16), 105u);
}

// The save's failures, served. An error 28 (no space) while making the
// folder, opening or writing a file leaves the failure unrecorded: after the
// unmount the partition is re-mounted (codes 5, 1 and 6 on block +18692,
// +24 = 3), mounted again and the save resumes where it was (the step kept
// at 0x411890: 3 for the folder, or 5 for the file whose open or write
// failed). Any other error is recorded, skips
// to the unmount and ends the save with that error; a failed close with a
// re-mount pending records its own error and drops the re-mount. A failure
// recorded while the partition is re-mounted ends the save with -1 after the
// third re-mount request instead of mounting again.
TEST_F(SaveManagerTest, TheSaveRemountsWhenTheDiskIsFullAndStopsOnOtherErrors) {
  using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  const Pairs remount = {{19416, 19}, {18692, 5}, {18692, 1}, {18692, 6}, {19416, 18}};
  const Pairs file0 = {{19760, 24}, {19760, 28}, {19760, 25}, {19760, 23}};
  const Pairs file1 = file0, file5 = file0;
  const auto join = [](std::initializer_list<Pairs> parts) {
    Pairs out;
    for (const Pairs& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const Pairs head = {{19416, 18}, {19416, 37}};
  const Pairs folder = {{19760, 34}, {19760, 23}};
  const Pairs unmount = {{19416, 19}};
  struct Case {
    const char* name;
    Status status;
    Pairs requests;
    int result;
    std::int32_t error;
    std::int32_t resume = -1;  // the step saved for after the re-mount (0x411890)
    bool flagged = true;       // a failure ends with the failure flag -1 (0x411630)
  };
  const Case cases[] = {
      {"folder full", FailNth(34, 1, 28), join({head, {{19760, 34}}, remount, folder, file0, file1, file5, unmount}),
       1, 0, 3},
      {"open full", FailNth(24, 2, 28),
       join({head, folder, file0, {{19760, 24}}, remount, file1, file5, unmount}), 1, 0, 5},
      {"write full", FailNth(28, 3, 28),
       join({head, folder, file0, file1, {{19760, 24}, {19760, 28}, {19760, 25}}, remount, file5, unmount}), 1, 0, 5},
      {"prepare fails", FailNth(37, 1, 4), join({head, unmount}), -1, 4},
      {"folder fails", FailNth(34, 1, 5), join({head, {{19760, 34}}, unmount}), -1, 5},
      {"folder attributes fail", FailNth(23, 1, 6), join({head, folder, unmount}), -1, 6},
      {"open fails", FailNth(24, 1, 12), join({head, folder, {{19760, 24}}, unmount}), -1, 12},
      {"write fails", FailNth(28, 1, 8), join({head, folder, {{19760, 24}, {19760, 28}, {19760, 25}}, unmount}), -1,
       8},
      {"close fails", FailNth(25, 2, 9), join({head, folder, file0, {{19760, 24}, {19760, 28}, {19760, 25}}, unmount}),
       -1, 9},
      {"file attributes fail", FailNth(23, 2, 10), join({head, folder, file0, unmount}), -1, 10},
      {"full write and failed close",
       [](std::uint32_t, std::uint32_t c) -> std::uint32_t { return c == 28 ? 28 : c == 25 ? 9 : 0; },
       join({head, folder, {{19760, 24}, {19760, 28}, {19760, 25}}, unmount}), -1, 9},
      // A failed unmount ends the save without the failure flag.
      {"unmount fails", FailNth(19, 1, 3), join({head, folder, file0, file1, file5, unmount}), -1, 3, -1, false},
      {"failure recorded during the re-mount",
       [](std::uint32_t block, std::uint32_t c) -> std::uint32_t {
         if (block == 18692 && c == 1) WriteU32(0x411630, 0xFFFFFFFFu);
         return c == 34 ? 28 : 0;
       },
       join({head, {{19760, 34}}, Pairs(remount.begin(), remount.end() - 1)}), -1, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    served_.clear();
    WriteU32(m + 0, 0);
    WriteU32(m + 4, 0);
    WriteU32(m + 18692 + 24, 0);
    std::int32_t resume = -1;
    const Status watch = [&](std::uint32_t block, std::uint32_t code) -> std::uint32_t {
      if (block == 18692 && code == 5) resume = static_cast<std::int32_t>(ReadU32(0x411890));
      return c.status ? c.status(block, code) : 0;
    };
    EXPECT_EQ(Serve([] { return WriteHddSave(m); }, watch).back(), c.result);
    EXPECT_EQ(resume, c.resume);
    EXPECT_EQ(Requests(served_), c.requests);
    EXPECT_EQ(Error(), c.error);
    EXPECT_EQ(ReadU32(0x411630), c.result == -1 && c.flagged ? 0xFFFFFFFFu : 0u);
    EXPECT_EQ(ReadU32(m + 0), 0u);
    for (const Served& s : served_) {
      if (s.block == 18692 && s.code == 5) {
        EXPECT_EQ(s.Word(24), 3u);
      }
    }
  }
}

// The delete, served: mount read-write (mode word 0 over whatever was there),
// a remove (29, open flags 515) for each file of the mask, and only those,
// whatever its outcome, the folder's removal (35) and the unmount; its
// success ends the delete on the next poll. A failed mount or unmount ends
// it with -1.
TEST_F(SaveManagerTest, TheDeleteRemovesEveryFileOfTheMaskWhateverItsOutcome) {
  WriteU32(m + 19428, 0x500100);
  WriteString(0x500100, "hdd0:");
  WriteU32(m + 19880 + 60, 0x500000);
  using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  const Pairs whole = {{19416, 18}, {19760, 29}, {19760, 29}, {19760, 29}, {19760, 35}, {19416, 19}};
  struct Case {
    const char* name;
    Status status;
    Pairs requests;
    int result;
    std::uint32_t mask = 35;
  };
  const Case cases[] = {
      {"served", nullptr, whole, 1},
      {"removes fail", [](std::uint32_t, std::uint32_t c) -> std::uint32_t { return c == 29 || c == 35 ? 2 : 0; },
       whole, 1},
      {"mount fails", FailNth(18, 1, 5), {{19416, 18}}, -1},
      {"unmount fails", FailNth(19, 1, 5), whole, -1},
      {"main file not in the mask", nullptr,
       {{19416, 18}, {19760, 29}, {19760, 29}, {19760, 35}, {19416, 19}}, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    served_.clear();
    WriteU32(m + 0, 0);
    WriteU32(m + 4, 0);
    WriteU32(m + 18664, c.mask);
    WriteU32(m + 19416 + 8, 0xA5A5A5A5);  // whatever an earlier request left there
    const std::vector<int> answers = Serve([] { return DeleteHddSave(m); }, c.status);
    EXPECT_EQ(answers.back(), c.result);
    EXPECT_EQ(Requests(served_), c.requests);
    EXPECT_EQ(ReadU32(m + 4), 15u);
    EXPECT_EQ(served_[0].Word(8), 0u);
    if (c.result != 1) continue;
    EXPECT_EQ(served_[1].Word(28), 515u);
    EXPECT_EQ(served_[served_.size() - 2].Word(112), kPathBuffer);  // the folder's removal
    EXPECT_EQ(ReadString(kPathBuffer), "hdd0:/SAVE");
    EXPECT_EQ(ReadU32(0x411640), 6u);
  }
}

// A file index of the mask other than 5 without a name makes the save and
// the delete refuse at once; index 5 (the main file) needs none, and a name
// missing from a file outside the mask does not count.
TEST_F(SaveManagerTest, OnlyMaskedFilesOtherThanTheMainOneNeedNames) {
  struct Case {
    std::uint32_t mask;
    std::uint32_t named;  // bit i: file i has a name
    bool missing;
  };
  const Case cases[] = {{35, 0x03, false}, {35, 0x02, true}, {35, 0x01, true}, {0x20, 0, false},
                        {0x10, 0x0F, true}, {0x10, 0x10, false}, {0x3C, 0x18, true}, {0x3C, 0x3C, false},
                        {0x40, 0, false}, {0, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mask << " " << c.named);
    WriteU32(m + 18664, c.mask);
    for (std::uint32_t i = 0; i < 6; ++i) WriteU32(m + 19880 + 12 * i, (c.named >> i) & 1u ? 0x500000 : 0);
    EXPECT_EQ(HddSaveNamesMissing(m), c.missing);
    WriteU32(m + 0, 0);
    WriteU32(m + 4, 0);
    EXPECT_EQ(WriteHddSave(m), c.missing ? -1 : 0);
  }
}

// The copy's open, served: mount read-only (block +18080 mode 1), open and
// close the second file (block +18544, flags 1), open the copy (block
// +18424, flags 1); the use-copy flag is set. A failure in any open or
// close unmounts and ends with -1, the manager error then the cleared error
// word 0x411624; a failed mount ends at once. The uninstall sends a close
// (+18424), an unmount (+18080) and code 3 (+17356), one after another.
TEST_F(SaveManagerTest, TheCopysOpenAndUninstallSendTheirRequests) {
  using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  const Pairs whole = {{18080, 18}, {18544, 24}, {18544, 25}, {18424, 24}};
  struct Case {
    const char* name;
    Status status;
    Pairs requests;
    int result;
  };
  // The failing unmount that follows a failure leaves a status of its own
  // as the last error, which the cleared error word then replaces.
  const auto and_unmount = [](Status first) -> Status {
    return [first](std::uint32_t block, std::uint32_t code) { return code == 19 ? 6u : first(block, code); };
  };
  const Case cases[] = {
      {"served", nullptr, whole, 1},
      {"mount fails", FailNth(18, 1, 5), {{18080, 18}}, -1},
      {"second open fails", and_unmount(FailNth(24, 1, 5)), {{18080, 18}, {18544, 24}, {18080, 19}}, -1},
      {"second close fails", and_unmount(FailNth(25, 1, 5)),
       {{18080, 18}, {18544, 24}, {18544, 25}, {18080, 19}}, -1},
      {"copy open fails", and_unmount(FailNth(24, 2, 5)),
       {{18080, 18}, {18544, 24}, {18544, 25}, {18424, 24}, {18080, 19}}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    served_.clear();
    WriteU32(m + 0, 0);
    WriteU32(m + 4, 0);
    WriteU8(m + 533, 1);
    WriteU8(m + 14, 7);
    WriteU32(0x411624, 0x3333);
    EXPECT_EQ(Serve([] { return OpenHddCopy(m); }, c.status).back(), c.result);
    EXPECT_EQ(Requests(served_), c.requests);
    EXPECT_EQ(ReadU8(m + 14), c.result == 1 ? 1 : c.requests.size() == 1 ? 7 : 0);
    EXPECT_EQ(ReadU32(m + 4), 10u);
    EXPECT_EQ(served_[0].Word(8), 1u);
    if (c.requests.size() > 1) {
      EXPECT_EQ(served_[1].Word(28), 1u);
    }
    if (c.requests.size() > 3 && served_[3].block == 18424) {
      EXPECT_EQ(served_[3].Word(28), 1u);
    }
    if (c.requests.size() > 1 && c.result == -1) {
      EXPECT_EQ(Error(), 0);
    }
  }

  served_.clear();
  WriteU8(m + 533, 1);
  WriteU8(m + 14, 1);
  EXPECT_EQ(Serve([] { return UninstallHddCopy(m); }), (std::vector<int>{0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(Requests(served_), (Pairs{{18424, 25}, {18080, 19}, {17356, 3}}));
  EXPECT_EQ(ReadU8(m + 533), 0);
  EXPECT_EQ(ReadU8(m + 14), 0);
  EXPECT_EQ(ReadU32(m + 4), 5u);

  served_.clear();
  EXPECT_EQ(Serve([] { return CheckHddPartition(m); }), (std::vector<int>{0, 1}));
  EXPECT_EQ(Serve([] { return QueryHddSpace(m); }), (std::vector<int>{0, 1}));
  EXPECT_EQ(Requests(served_), (Pairs{{17328, 17}, {19416, 38}}));
}

// A read from the copy, served: block +18424 takes the byte offset (sector
// offset x 2048) at +36, the destination at +24, the byte count (sector
// count x 2048) at +16 and 0 at +40; a seek (26) and a read (27) follow, and
// a failure of either ends with -2.
TEST_F(SaveManagerTest, ACopyReadSeeksAndReadsTheRequestsBytes) {
  constexpr std::uint32_t kRead = 0x510000;
  WriteU32(kRead + 4, 0x560000);
  WriteU32(kRead + 16, 3);
  WriteU32(kRead + 20, 5);
  struct Case {
    const char* name;
    Status status;
    std::size_t requests;
    int result;
  };
  const Case cases[] = {{"served", nullptr, 2, 1}, {"seek fails", FailNth(26, 1, 5), 1, -2},
                        {"read fails", FailNth(27, 1, 5), 2, -2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    served_.clear();
    WriteU32(m + 0, 0);
    WriteU32(m + 4, 0);
    WriteU32(m + 18424 + 40, 0x77777777);  // stale in every byte: the whole word is cleared
    EXPECT_EQ(Serve([] { return ReadHddCopy(m, kRead); }, c.status).back(), c.result);
    ASSERT_EQ(served_.size(), c.requests);
    EXPECT_EQ(served_[0].block, 18424u);
    EXPECT_EQ(served_[0].code, 26u);
    if (c.requests == 2) {
      EXPECT_EQ(served_[1].code, 27u);
    }
    EXPECT_EQ(served_[0].Word(36), 6144u);
    EXPECT_EQ(served_[0].Word(24), 0x560000u);
    EXPECT_EQ(served_[0].Word(16), 10240u);
    EXPECT_EQ(served_[0].Word(40), 0u);
    EXPECT_EQ(ReadU32(m + 4), 11u);
    EXPECT_EQ(ReadU32(m + 0), 0u);
  }
}

// The accessors read their own fields: free space = +17276 - +17284, the
// save size +17296, status and notice bytes +17304 and +17305, the channel's
// u16 directory and marked counts (+16436, +16438), the install's copied
// bytes 0x3F62E4; the pause and abort words 0x3F62EC and 0x3F62F0.
TEST_F(SaveManagerTest, TheAccessorsReadTheirOwnFields) {
  WriteU32(m + 17276, 5000);
  WriteU32(m + 17284, 1200);
  WriteU32(m + 17296, 0x1FFFFF);
  WriteU8(m + 17304, 3);
  WriteU8(m + 17305, 9);
  WriteU16(kChannel + 16436, 12);
  WriteU16(kChannel + 16438, 4);
  WriteU32(0x3F62E4, 777);
  EXPECT_EQ(GetSaveManager(), 0x4BE0C0u);
  EXPECT_EQ(GetHddFreeSpace(m), 3800);
  EXPECT_EQ(GetHddSaveSize(m), 0x1FFFFF);
  EXPECT_EQ(GetHddStatus(m), 3);
  EXPECT_EQ(GetHddNotice(m), 9);
  EXPECT_EQ(GetHddDirCount(), 12);
  EXPECT_EQ(GetHddMarkedCount(), 4);
  EXPECT_EQ(GetInstallProgress(), 777u);
  SetInstallPause(1);
  EXPECT_EQ(ReadU32(0x3F62EC), 1u);
  AbortHddInstall();
  EXPECT_EQ(ReadU32(0x3F62F0), 1u);
  SetSaveError(-5);
  EXPECT_EQ(ReadU32(0x4C2424), 0xFFFFFFFBu);
  EXPECT_EQ(GetSaveError(), -5);
}

namespace {

// The CD loader's side of the install: queue 1 empty at the game's queue
// (0x2BC408, descriptor 0x2BCB14), its tickets counted from 0x80000000, none
// done yet; the size of archive member 359 in TOC block 0.
class InstallTest : public SaveManagerTest {
 protected:
  static constexpr std::uint32_t kBuffer = 0x600000;
  static constexpr std::uint32_t kState = 0x5F0000;
  void SetUp() override {
    SaveManagerTest::SetUp();
    WriteU32(0x410C68, kState);
    WriteU32(kState + 4 * 6, 0x80000000u);   // queue 1's ticket counter
    WriteU32(kState + 4 * 9, 0x80000000u);   // queue 1's done ticket
    WriteU32(0x2BCB08 + 12, 0x2BC408);
    WriteU32(0x2BCB08 + 16, 0);
    WriteU32(0x2BCB08 + 20, 0);
    WriteU32(0x421880 + 8 * 359 + 4, 1000);  // the install header
    WriteU32(kBuffer + 4, 0x40);
  }
  // Serves the install: each write moves its whole chunk (+20 = +16), and
  // the CD reads it queues are taken off queue 1 as they come, each done
  // (queue 1's done ticket = its own ticket) before the next poll. `hook`,
  // when given, sees each request served before it is answered. The reads
  // queued: their location, flags, sector offset and sector count. While
  // `full_polls_` is above 0, queue 1 is full for that many polls of the
  // chunk read's step (12).
  struct Chunk {
    std::uint32_t location, flags, offset, count;
  };
  std::vector<int> Install(std::uint32_t chunk_bytes, const Status& status = nullptr,
                           const std::function<void(std::uint32_t, std::uint32_t)>& hook = nullptr) {
    return Serve(
        [=, this] {
          const bool full = full_polls_ > 0 && ReadU32(m + 0) == 12;
          if (full) {
            WriteU32(0x2BCB08 + 16, (ReadU32(0x2BCB08 + 20) + 1) % 64);
            --full_polls_;
          }
          const int r = InstallToHdd(m, kBuffer, chunk_bytes);
          if (full) WriteU32(0x2BCB08 + 16, ReadU32(0x2BCB08 + 20));
          const std::uint32_t write_index = ReadU32(0x2BCB08 + 20);
          if (write_index != ReadU32(0x2BCB08 + 16)) {
            const std::uint32_t slot = 0x2BC408 + 28 * (write_index == 0 ? 63 : write_index - 1);
            reads_.push_back({ReadU32(slot + 0), ReadU32(slot + 8), ReadU32(slot + 16), ReadU32(slot + 20)});
            WriteU32(0x2BCB08 + 16, write_index);
            WriteU32(kState + 4 * 9, ReadU32(slot + 24));
            if (reads_.size() == abort_after_reads_) WriteU32(0x3F62F0, 1);
          }
          return r;
        },
        [=, this](std::uint32_t block, std::uint32_t code) -> std::uint32_t {
          if (hook) hook(block, code);
          if (block == 18424 && code == 28) {
            WriteU32(m + 18424 + 20, ReadU32(m + 18424 + 16));
            chunks_.push_back(ReadU32(m + 18424 + 16));
          }
          return status ? status(block, code) : 0;
        },
        4000);
  }
  std::vector<Chunk> reads_;
  std::vector<std::uint32_t> chunks_;
  std::size_t abort_after_reads_ = 0;  // 0: none
  int full_polls_ = 0;
};

}  // namespace

// The install, served: the partition requests (2, 20, 5 with +24 = 3), the
// header (member 359) loaded into the buffer and written by code 13 from the
// buffer + its word +4, its size rounded up to 512; the remount (6), the
// mount (mode 0), the copy opened (515, 438) and reserved (721620992 bytes);
// then CD file 0 read chunk by chunk into the buffer (sector offset = bytes
// copied / 2048, the last chunk's sectors rounded up) and written; the copy
// closed, the second file opened and closed, code 21 and the unmount. The
// installed flag is set.
TEST_F(InstallTest, CopiesTheDiscFileChunkByChunk) {
  constexpr std::uint32_t kChunk = 3000000;
  WriteU8(m + 533, 0);
  WriteU32(0x3F62E4, 99);
  WriteU32(0x3F62E0, 5);
  WriteU32(m + 18080 + 8, 0xFFFFFFFFu);  // the mount mode word as a read-only open left it
  WriteU32(0x2BCBA8 + 4, 5000);           // CD file 0
  WriteU32(0x2BCBA8 + 8 + 4, 7000);       // CD file 1
  WriteU32(0x421880 + 8 * 359 + 4, 1025);  // one byte into its third 512-byte block
  EXPECT_EQ(Install(kChunk).back(), 1);
  EXPECT_EQ(ReadU8(m + 533), 1);
  EXPECT_EQ(ReadU32(m + 4), 6u);
  using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  const Pairs head = {{17356, 2}, {18080, 20}, {17356, 5}, {17356, 13},
                      {17356, 6}, {18080, 18}, {18424, 24}, {18424, 31}};
  const Pairs tail = {{18424, 25}, {18544, 24}, {18544, 25}, {18080, 21}, {18080, 19}};
  const Pairs requests = Requests(served_);
  ASSERT_EQ(requests.size(), head.size() + 241 + tail.size());
  EXPECT_EQ(Pairs(requests.begin(), requests.begin() + 8), head);
  for (std::size_t i = 8; i < 8 + 241; ++i) EXPECT_EQ(requests[i], (std::pair<std::uint32_t, std::uint32_t>{18424, 28}));
  EXPECT_EQ(Pairs(requests.end() - 5, requests.end()), tail);
  EXPECT_EQ(served_[2].Word(24), 3u);
  EXPECT_EQ(served_[3].Word(28), kBuffer + 0x40);
  EXPECT_EQ(served_[3].Word(32), 1536u);
  EXPECT_EQ(served_[5].Word(8), 0u);
  EXPECT_EQ(served_[6].Word(28), 515u);
  EXPECT_EQ(served_[6].Half(32), 438);
  EXPECT_EQ(served_[7].Word(16), 721620992u);
  EXPECT_EQ(served_[8].Word(24), kBuffer);
  EXPECT_EQ(served_[requests.size() - 4].Word(28), 515u);
  EXPECT_EQ(served_[requests.size() - 4].Half(32), 438);
  // The header's read, then one read per chunk.
  ASSERT_EQ(reads_.size(), 1 + 241u);
  ASSERT_EQ(chunks_.size(), 241u);
  std::uint32_t copied = 0;
  for (std::size_t i = 0; i < 241; ++i) {
    SCOPED_TRACE(i);
    const std::uint32_t bytes = i < 240 ? kChunk : 721620992u - 240 * kChunk;
    EXPECT_EQ(chunks_[i], bytes);
    EXPECT_EQ(reads_[1 + i].location, 5000u);
    EXPECT_EQ(reads_[1 + i].flags, 0u);
    EXPECT_EQ(reads_[1 + i].offset, copied / 2048);
    EXPECT_EQ(reads_[1 + i].count, (bytes + 2047) / 2048);
    copied += bytes;
  }
  EXPECT_EQ(reads_.back().count, 792u);  // 1620992 bytes: 791.5 sectors
  EXPECT_EQ(ReadU32(0x3F62E4), 721620992u);
}

// Each chunk's CD read covers it in whole sectors: a chunk of exactly 8192
// sectors reads 8192, one a byte over 1000 sectors reads 1001. A full queue
// queues nothing: the read is tried again on the next poll, and the job
// waits for that read's own ticket.
TEST_F(InstallTest, ChunksAreReadInWholeSectorsAndAFullQueueIsTriedAgain) {
  struct Case {
    std::uint32_t chunk;
    std::size_t chunks;
    std::uint32_t sectors, last_sectors;
    int full_polls;
  };
  const Case cases[] = {{0x1000000, 44, 8192, 98, 0}, {2048001, 353, 1001, 354, 0}, {0x20000000, 2, 262144, 90210, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chunk);
    served_.clear();
    reads_.clear();
    chunks_.clear();
    WriteU32(m + 0, 0);
    WriteU32(m + 4, 0);
    WriteU8(m + 533, 0);
    full_polls_ = c.full_polls;
    EXPECT_EQ(Install(c.chunk).back(), 1);
    EXPECT_EQ(full_polls_, 0);
    ASSERT_EQ(reads_.size(), 1 + c.chunks);
    ASSERT_EQ(chunks_.size(), c.chunks);
    std::uint32_t copied = 0;
    for (std::size_t i = 0; i < c.chunks; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(reads_[1 + i].offset, copied / 2048);
      EXPECT_EQ(reads_[1 + i].count, i + 1 < c.chunks ? c.sectors : c.last_sectors);
      copied += chunks_[i];
    }
    EXPECT_EQ(copied, 721620992u);
  }
}

// An install already there is refused; a header larger than the chunk
// fails the install after the remount (error word 0); a failed partition
// request ends it at once; a failed request later is recorded, the job
// cleans up (close, second file, 21, unmount: a failed mount goes straight
// to the unmount, a failed open to the close) and ends with its error; a
// failed unmount with nothing recorded ends with its own.
TEST_F(InstallTest, FailuresCleanUpAndEndWithTheirError) {
  WriteU8(m + 533, 1);
  EXPECT_EQ(InstallToHdd(m, kBuffer, 0xA00000), -1);
  WriteU8(m + 533, 0);
  using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  struct Case {
    const char* name;
    std::uint32_t chunk;
    Status status;
    Pairs requests;
    std::int32_t error;
  };
  const Case cases[] = {
      {"header too large", 999, nullptr, {{17356, 2}, {18080, 20}, {17356, 5}, {17356, 6}}, 0},
      {"prepare fails", 0xA00000, FailNth(2, 1, 5), {{17356, 2}}, 5},
      {"copy mount fails", 0xA00000, FailNth(20, 1, 7), {{17356, 2}, {18080, 20}, {17356, 6}}, 7},
      {"partition remount fails", 0xA00000, FailNth(5, 1, 6), {{17356, 2}, {18080, 20}, {17356, 5}, {17356, 6}}, 6},
      {"header fitting the chunk exactly, its write fails", 1000, FailNth(13, 1, 8),
       {{17356, 2}, {18080, 20}, {17356, 5}, {17356, 13}, {17356, 6}}, 8},
      {"header write fails", 0xA00000, FailNth(13, 1, 8),
       {{17356, 2}, {18080, 20}, {17356, 5}, {17356, 13}, {17356, 6}}, 8},
      {"remount fails", 0xA00000, FailNth(6, 1, 4), {{17356, 2}, {18080, 20}, {17356, 5}, {17356, 13}, {17356, 6}},
       4},
      {"reserve fails", 0xA00000, FailNth(31, 1, 28),
       {{17356, 2}, {18080, 20}, {17356, 5}, {17356, 13}, {17356, 6}, {18080, 18}, {18424, 24}, {18424, 31},
        {18424, 25}, {18544, 24}, {18544, 25}, {18080, 21}, {18080, 19}},
       28},
      {"second open fails", 0x20000000,
       [](std::uint32_t block, std::uint32_t code) -> std::uint32_t { return block == 18544 && code == 24 ? 11 : 0; },
       {{17356, 2}, {18080, 20}, {17356, 5}, {17356, 13}, {17356, 6}, {18080, 18}, {18424, 24}, {18424, 31},
        {18424, 28}, {18424, 28}, {18424, 25}, {18544, 24}, {18544, 25}, {18080, 21}, {18080, 19}},
       11},
      {"unmount fails after a failure", 0xA00000,
       [](std::uint32_t, std::uint32_t code) -> std::uint32_t { return code == 31 ? 3 : code == 19 ? 5 : 0; },
       {{17356, 2}, {18080, 20}, {17356, 5}, {17356, 13}, {17356, 6}, {18080, 18}, {18424, 24}, {18424, 31},
        {18424, 25}, {18544, 24}, {18544, 25}, {18080, 21}, {18080, 19}},
       3},
      {"mount fails", 0xA00000, FailNth(18, 1, 9),
       {{17356, 2}, {18080, 20}, {17356, 5}, {17356, 13}, {17356, 6}, {18080, 18}, {18080, 19}}, 9},
      {"open fails", 0x20000000, FailNth(24, 1, 10),
       {{17356, 2}, {18080, 20}, {17356, 5}, {17356, 13}, {17356, 6}, {18080, 18}, {18424, 24}, {18424, 25},
        {18544, 24}, {18544, 25}, {18080, 21}, {18080, 19}},
       10},
      {"write fails", 0x20000000, FailNth(28, 1, 12),
       {{17356, 2}, {18080, 20}, {17356, 5}, {17356, 13}, {17356, 6}, {18080, 18}, {18424, 24}, {18424, 31},
        {18424, 28}, {18424, 25}, {18544, 24}, {18544, 25}, {18080, 21}, {18080, 19}},
       12},
      {"close fails", 0x20000000, FailNth(25, 1, 13),
       {{17356, 2}, {18080, 20}, {17356, 5}, {17356, 13}, {17356, 6}, {18080, 18}, {18424, 24}, {18424, 31},
        {18424, 28}, {18424, 28}, {18424, 25}, {18544, 24}, {18544, 25}, {18080, 21}, {18080, 19}},
       13},
      {"second close fails", 0x20000000,
       [](std::uint32_t block, std::uint32_t code) -> std::uint32_t { return block == 18544 && code == 25 ? 14 : 0; },
       {{17356, 2}, {18080, 20}, {17356, 5}, {17356, 13}, {17356, 6}, {18080, 18}, {18424, 24}, {18424, 31},
        {18424, 28}, {18424, 28}, {18424, 25}, {18544, 24}, {18544, 25}, {18080, 21}, {18080, 19}},
       14},
      {"finish fails", 0x20000000, FailNth(21, 1, 15),
       {{17356, 2}, {18080, 20}, {17356, 5}, {17356, 13}, {17356, 6}, {18080, 18}, {18424, 24}, {18424, 31},
        {18424, 28}, {18424, 28}, {18424, 25}, {18544, 24}, {18544, 25}, {18080, 21}, {18080, 19}},
       15},
      {"unmount fails", 0x20000000, FailNth(19, 1, 5),
       {{17356, 2}, {18080, 20}, {17356, 5}, {17356, 13}, {17356, 6}, {18080, 18}, {18424, 24}, {18424, 31},
        {18424, 28}, {18424, 28}, {18424, 25}, {18544, 24}, {18544, 25}, {18080, 21}, {18080, 19}},
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    served_.clear();
    WriteU32(m + 0, 0);
    WriteU32(m + 4, 0);
    EXPECT_EQ(Install(c.chunk, c.status).back(), -1);
    EXPECT_EQ(Requests(served_), c.requests);
    EXPECT_EQ(Error(), c.error);
    EXPECT_EQ(ReadU8(m + 533), 0);
    if (c.chunk == 999) EXPECT_EQ(ReadU32(0x411614), 0xFFFFFFFFu);  // the failure flag
  }
}

// An abort is looked at after each completed request and each finished CD
// read: in the first two partition requests the job ends with -2 at once;
// from the third, the header load and its write it goes to the remount (6)
// and ends there; in the copy's mount to the unmount; in the copy's
// requests and reads to its close, then straight to 21 and the unmount; in
// the second file's open and close to 21; in 21 to the unmount. Each ends
// with -2.
TEST_F(InstallTest, AnAbortEndsWithMinusTwoAfterItsCleanup) {
  using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  struct Case {
    const char* name;
    std::uint32_t block, code;
    Pairs requests;
    std::size_t after_reads;  // or after that many CD reads were queued
  };
  const Case cases[] = {
      {"header load", 0, 0, {{17356, 2}, {18080, 20}, {17356, 5}, {17356, 6}}, 1},
      {"chunk read", 0, 0,
       {{17356, 2}, {18080, 20}, {17356, 5}, {17356, 13}, {17356, 6}, {18080, 18}, {18424, 24}, {18424, 31},
        {18424, 25}, {18080, 21}, {18080, 19}},
       2},
      {"prepare", 17356, 2, {{17356, 2}}, 0},
      {"copy mount", 18080, 20, {{17356, 2}, {18080, 20}}, 0},
      {"partition remount", 17356, 5, {{17356, 2}, {18080, 20}, {17356, 5}, {17356, 6}}, 0},
      {"header", 17356, 13, {{17356, 2}, {18080, 20}, {17356, 5}, {17356, 13}, {17356, 6}}, 0},
      {"mount", 18080, 18,
       {{17356, 2}, {18080, 20}, {17356, 5}, {17356, 13}, {17356, 6}, {18080, 18}, {18080, 19}}, 0},
      {"open", 18424, 24,
       {{17356, 2}, {18080, 20}, {17356, 5}, {17356, 13}, {17356, 6}, {18080, 18}, {18424, 24}, {18424, 25},
        {18080, 21}, {18080, 19}}, 0},
      {"reserve", 18424, 31,
       {{17356, 2}, {18080, 20}, {17356, 5}, {17356, 13}, {17356, 6}, {18080, 18}, {18424, 24}, {18424, 31},
        {18424, 25}, {18080, 21}, {18080, 19}}, 0},
      {"write", 18424, 28,
       {{17356, 2}, {18080, 20}, {17356, 5}, {17356, 13}, {17356, 6}, {18080, 18}, {18424, 24}, {18424, 31},
        {18424, 28}, {18424, 25}, {18080, 21}, {18080, 19}}, 0},
      {"second open", 18544, 24,
       {{17356, 2}, {18080, 20}, {17356, 5}, {17356, 13}, {17356, 6}, {18080, 18}, {18424, 24}, {18424, 31},
        {18424, 28}, {18424, 28}, {18424, 25}, {18544, 24}, {18080, 21}, {18080, 19}}, 0},
      {"second close", 18544, 25,
       {{17356, 2}, {18080, 20}, {17356, 5}, {17356, 13}, {17356, 6}, {18080, 18}, {18424, 24}, {18424, 31},
        {18424, 28}, {18424, 28}, {18424, 25}, {18544, 24}, {18544, 25}, {18080, 21}, {18080, 19}}, 0},
      {"finish", 18080, 21,
       {{17356, 2}, {18080, 20}, {17356, 5}, {17356, 13}, {17356, 6}, {18080, 18}, {18424, 24}, {18424, 31},
        {18424, 28}, {18424, 28}, {18424, 25}, {18544, 24}, {18544, 25}, {18080, 21}, {18080, 19}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    served_.clear();
    WriteU32(m + 0, 0);
    WriteU32(m + 4, 0);
    WriteU8(m + 533, 0);
    const auto abort_at = [&](std::uint32_t block, std::uint32_t code) {
      if (block == c.block && code == c.code) WriteU32(0x3F62F0, 1);
    };
    reads_.clear();
    abort_after_reads_ = c.after_reads;
    // Two chunks: the write of the first is the one aborted.
    EXPECT_EQ(Install(0x20000000, nullptr, abort_at).back(), -2);
    EXPECT_EQ(Requests(served_), c.requests);
    EXPECT_EQ(ReadU8(m + 533), 0);
    WriteU32(0x3F62F0, 0);
  }
}

// A pause asked for (word 1) takes effect after the step that runs: the
// word becomes 2, the step is kept at 0x3F62E8 and the job waits in step 22,
// submitting nothing, until the word is cleared or an abort is asked; it
// then goes on where it was.
TEST_F(InstallTest, APauseHoldsTheJobBetweenSteps) {
  WriteU8(m + 533, 0);
  WriteU32(0x3F62EC, 0);
  WriteU32(0x3F62E0, 5);
  WriteU32(0x3F62E4, 77);
  EXPECT_EQ(InstallToHdd(m, kBuffer, 0x20000000), 0);  // step 0: to step 2
  EXPECT_EQ(ReadU32(0x3F62E0), 0xFFFFFFFFu);  // no CD read ticket yet
  EXPECT_EQ(ReadU32(0x3F62E4), 0u);
  WriteU32(kServerState, 1);
  EXPECT_EQ(InstallToHdd(m, kBuffer, 0x20000000), 0);  // code 2 submitted
  WriteU32(0x3F62EC, 1);
  EXPECT_EQ(InstallToHdd(m, kBuffer, 0x20000000), 0);  // code 2 done: to step 3, then the pause
  EXPECT_EQ(ReadU32(0x3F62EC), 2u);
  EXPECT_EQ(ReadU32(0x3F62E8), 3u);
  EXPECT_EQ(ReadU32(m + 0), 22u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(InstallToHdd(m, kBuffer, 0x20000000), 0);
  EXPECT_EQ(ReadU32(m + 0), 22u);
  EXPECT_EQ(ReadU32(kSubmitState), 0u);
  WriteU32(0x3F62EC, 0);
  EXPECT_EQ(InstallToHdd(m, kBuffer, 0x20000000), 0);
  EXPECT_EQ(ReadU32(m + 0), 3u);
  WriteU32(0x421880 + 8 * 359 + 4, 1024);  // a header of whole 512-byte blocks keeps its size
  EXPECT_EQ(Install(0x20000000).back(), 1);
  EXPECT_EQ(ReadU8(m + 533), 1);
  for (const Served& s : served_) {
    if (s.code == 13) EXPECT_EQ(s.Word(32), 1024u);
  }

  // An abort lifts the pause too: the job goes back to its step, whose
  // request then ends it with -2.
  WriteU8(m + 533, 0);
  WriteU32(m + 0, 0);
  EXPECT_EQ(InstallToHdd(m, kBuffer, 0x20000000), 0);
  EXPECT_EQ(InstallToHdd(m, kBuffer, 0x20000000), 0);
  WriteU32(0x3F62EC, 1);
  EXPECT_EQ(InstallToHdd(m, kBuffer, 0x20000000), 0);
  EXPECT_EQ(ReadU32(m + 0), 22u);
  EXPECT_EQ(InstallToHdd(m, kBuffer, 0x20000000), 0);
  EXPECT_EQ(ReadU32(m + 0), 22u);
  AbortHddInstall();
  EXPECT_EQ(InstallToHdd(m, kBuffer, 0x20000000), 0);
  EXPECT_EQ(ReadU32(m + 0), 3u);
  served_.clear();
  EXPECT_EQ(Install(0x20000000).back(), -2);
  EXPECT_EQ(Requests(served_), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{18080, 20}}));
}

// A step word no step of the operation knows (a corrupted manager block)
// ends the operation with -1 and leaves the manager at step 0, instead of
// polling for ever.
TEST_F(SaveManagerTest, AnUnknownStepEndsTheOperation) {
  struct Case {
    const char* name;
    std::uint32_t operation;
    std::function<int()> op;
  };
  const Case cases[] = {
      {"WriteHddSaveFile", 16, [] { return WriteHddSaveFile(m, 5); }},
      {"ReadHddSaveFile", 17, [] { return ReadHddSaveFile(m, 5); }},
      {"CheckHddSave", 13, [] { return CheckHddSave(m); }},
      {"WriteHddSave", 14, [] { return WriteHddSave(m); }},
      {"DeleteHddSave", 15, [] { return DeleteHddSave(m); }},
      {"InstallToHdd", 6, [] { return InstallToHdd(m, 0x600000, 0xA00000); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU32(m + 4, c.operation);
    WriteU32(m + 0, 99);
    EXPECT_EQ(c.op(), -1);
    EXPECT_EQ(ReadU32(m + 0), 0u);
  }
}

}  // namespace save_manager_test
