#include "saving/save_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "child_process.h"
#include "framework/display.h"
#include "framework/scene_manager.h"
#include "guest_memory_fixture.h"
#include "log_lines.h"
#include "saving/hdd_library.h"
#include "translated_registry.h"

using namespace tavo::game;
namespace sm = tavo::game::save_manager;

namespace {

constexpr std::uint32_t m = kSaveManager;
constexpr std::uint32_t kChannel = kHddChannel;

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
    WriteU32(m + sm::kSaveFileTable + 0, 0x500000);
    WriteU32(m + sm::kSaveFileTable + 12, 0x500010);
    WriteU32(m + sm::kSaveFileMask, 35);
  }
  static std::int32_t Error() { return static_cast<std::int32_t>(ReadU32(kChannel + hdd_channel::kLastError)); }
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
      {"InstallToHdd", [] { return InstallToHdd(m, 0x600000, kInstallChunkBytes); }, {0, -1}},
  };
  WriteU32(kChannel + hdd_channel::kLastError, 77);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Polls(c.op), c.polls);
    EXPECT_EQ(Error(), 77);
    EXPECT_EQ(ReadU32(m + sm::kStep), 0u);
  }
  EXPECT_EQ(ReadU8(m + sm::kUseHddCopy), 0);
  EXPECT_EQ(ReadU8(m + sm::kInstalled), 0);
}

// Its three requests fail, yet the copy counts as removed on the fourth poll.
TEST_F(SaveManagerTest, UninstallClearsTheFlagsOnItsFourthPoll) {
  WriteU8(m + sm::kInstalled, 1);
  WriteU8(m + sm::kUseHddCopy, 1);
  EXPECT_EQ(Polls([] { return UninstallHddCopy(m); }), (std::vector<int>{0, 0, 0, 1}));
  EXPECT_EQ(ReadU8(m + sm::kInstalled), 0);
  EXPECT_EQ(ReadU8(m + sm::kUseHddCopy), 0);
}

TEST_F(SaveManagerTest, AnotherOperationStartsOverFromItsFirstStep) {
  EXPECT_EQ(CheckHddSave(m), 0);  // now at its mount step
  EXPECT_EQ(ReadU32(m + sm::kStep), 1u);
  EXPECT_EQ(WriteHddSave(m), 0);  // takes the manager over from step 0
  EXPECT_EQ(ReadU32(m + sm::kOperation), 14u);
  EXPECT_EQ(ReadU32(m + sm::kStep), 1u);
}

// Were an I/O thread serving the channel (always idle again, every request
// answered with success), the save would go folder first, then each file of
// the mask: open, write, close, attributes; and unmount.
TEST_F(SaveManagerTest, ServedRequestsWriteTheFolderAndEveryFileOfTheMask) {
  WriteU32(kChannel + hdd_channel::kServerState, 1);
  std::vector<std::uint32_t> codes;
  const std::vector<int> polls = Polls([&] {
    const int r = WriteHddSave(m);
    if (ReadU32(kChannel + hdd_channel::kSubmitState) == 1)
      codes.push_back(ReadU32(ReadU32(kChannel + hdd_channel::kRequest)));
    return r;
  });
  EXPECT_EQ(polls.back(), 1);
  const std::vector<std::uint32_t> expected = {18, 37, 34, 23,            // mount, folder
                                               24, 28, 25, 23,            // file 0
                                               24, 28, 25, 23,            // file 1
                                               24, 28, 25, 23, 19};       // file 5, unmount
  EXPECT_EQ(codes, expected);
  EXPECT_EQ(ReadU32(m + sm::kSaveFileBlock + 28), 515u);

  // A failed request: its status becomes the manager error.
  WriteU32(m + sm::kPartitionBlock + hdd_request::kStatus, 0);
  EXPECT_EQ(CheckHddPartition(m), 0);
  WriteU32(m + sm::kPartitionBlock + hdd_request::kStatus, 28);
  EXPECT_EQ(CheckHddPartition(m), -1);
  EXPECT_EQ(Error(), 28);
}

// A save whose file has no name is refused before any request.
TEST_F(SaveManagerTest, MissingSaveFileNamesEndTheSaveAtOnce) {
  WriteU32(m + sm::kSaveFileTable + 12, 0);
  EXPECT_EQ(WriteHddSave(m), -1);
  EXPECT_EQ(DeleteHddSave(m), -1);
}

TEST_F(SaveManagerTest, ErrorSceneRemembersTheSceneItInterrupts) {
  WriteU32(kMainContextPointerWord, kMainContextBlock);
  WriteU16(kMainContextBlock + scene_field::kScene, 4);
  WriteU16(kMainContextBlock + 118, 448);
  WriteU32(kHddErrorSceneReturnPointer, 0x520000);
  EnterHddErrorScene();
  EXPECT_EQ(ReadU32(0x520000), 4u);
  EXPECT_EQ(ReadU16(kMainContextBlock + 140), 0x4200);
  EXPECT_EQ(ReadU16(kMainContextBlock + scene_field::kNextScene), kSceneHddError);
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
      {0x0025CA50, 0, 1, 0},   {0x0025CF08, 0, -1, 0},  {0x0025CD70, 0, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address);
    Memory().Fill(kRequestBlock, 0, 1024);
    WriteU32(kRequestBlock + 8, static_cast<std::uint32_t>(c.descriptor));
    WriteU8(kChannel + hdd_channel::kDeviceFlag, 9);
    tavo::guest::GuestCallArgs args{};
    args.slot[0] = kChannel;
    args.slot[1] = kRequestBlock;
    tavo::guest::GuestCallResult result{};
    tavo::guest::CallTranslatedIndirect(&result, c.address, &args);
    EXPECT_EQ(static_cast<std::int64_t>(result.value[0]), c.result);
    EXPECT_EQ(ReadU32(kRequestBlock + 4), c.status);
  }
  EXPECT_EQ(ReadU8(kChannel + hdd_channel::kDeviceFlag), 9);  // the last case did not touch it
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
