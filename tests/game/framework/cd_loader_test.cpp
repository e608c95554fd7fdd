// The game's disc loader over guest memory with a drive the test controls:
// tickets and their wrap, the 63-request limit, queue 0 served first, the
// three-call disc read, the one-minute timeout with a drive that never
// answers, abort, read errors, archive members and the hard-disk path.
#include <gtest/gtest.h>

#include <vector>

#include "fake_cd_drive.h"
#include "framework/arena.h"
#include "framework/cd_loader.h"
#include "framework/display.h"
#include "framework/scene_manager.h"
#include "guest_memory_fixture.h"
#include "log_lines.h"

namespace tavo::game {
namespace cd_loader_test {
namespace {

constexpr std::uint32_t kState = 0x29F180u;
constexpr std::uint32_t kTocBuffer = 0x29C980u;
constexpr std::uint32_t kSaveManager = 0x4BE0C0u;  // the save manager block

class CdLoaderTest : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    test::MarkLog();
    WriteU32(0x4104A8u, 0x29F380u);
    InitCdLoader(kState, kTocBuffer, 0x29D180u);
  }
  static std::uint32_t Word(std::uint32_t k) { return ReadU32(kState + 4 * k); }
  static std::uint32_t ReadIndex(std::uint32_t q) { return ReadU32(0x2BCB08u + 12 * q + 4); }
  static std::uint32_t WriteIndex(std::uint32_t q) { return ReadU32(0x2BCB08u + 12 * q + 8); }
  // Services until the loader is idle with nothing queued; the results in order.
  static std::vector<std::int32_t> ServiceUntilIdle(int limit = 100) {
    std::vector<std::int32_t> results;
    for (int i = 0; i < limit; ++i) {
      const std::int32_t r = ServiceCdLoader();
      if (r == -1) break;
      results.push_back(r);
    }
    return results;
  }
  test::FakeCdDrive drive_;
};

TEST_F(CdLoaderTest, InitSetsTheStateWordsAndQueues) {
  EXPECT_EQ(ReadU32(0x410C68u), kState);
  EXPECT_EQ(Word(0), kTocBuffer);
  EXPECT_EQ(Word(1), 42u);  // BCD 0x42
  EXPECT_EQ(Word(2), 2u);    // a DVD
  EXPECT_EQ(Word(5), 0u);
  EXPECT_EQ(Word(6), 0x80000000u);
  EXPECT_EQ(GetCdQueueDoneTicket(0), 0u);
  EXPECT_EQ(GetCdQueueDoneTicket(1), 0x80000000u);
  EXPECT_EQ(Word(12), 1u);
  EXPECT_EQ(ReadU32(0x2BCB08u), 0x2BBD08u);
  EXPECT_EQ(ReadU32(0x2BCB08u + 12), 0x2BC408u);
  EXPECT_EQ(ServiceCdLoader(), -1);  // nothing queued
}

// Every word and byte the start-up sets, over a block and descriptors filled
// with 0xFF: the words the table marks as set later (7, 16-20) and the byte
// after +66 keep what they had. A PS2 CD (type 18) gives kind 1; the TOC byte
// 17 is decoded from BCD (0x97 is 97).
TEST_F(CdLoaderTest, InitSetsEveryWordOfTheTableAndNothingElse) {
  struct Case {
    std::int32_t disc_type;
    std::uint32_t kind;  // word 2
  } cases[] = {{18, 1}, {20, 2}, {19, 0xFFFFFFFFu}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "disc type " << c.disc_type);
    guest::GuestMemory::Instance().Fill(kState, 0xFF, 96);
    guest::GuestMemory::Instance().Fill(0x2BCB08u, 0xFF, 24);
    drive_.disc_type = c.disc_type;
    drive_.toc_byte17 = 0x97;
    InitCdLoader(kState, kTocBuffer, 0x29D180u);
    const std::uint32_t want[24] = {kTocBuffer, 97,          c.kind,      0xFFFFFFFFu, 0xFFFFFFFFu, 0,
                                    0x80000000u, 0xFFFFFFFFu, 0,          0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                    1,           1,           0,          0,           0xFF000000u, 0xFFFFFFFFu,
                                    0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    for (std::uint32_t k = 0; k < 24; ++k) EXPECT_EQ(ReadU32(kState + 4 * k), want[k]) << "word " << k;
    EXPECT_EQ(drive_.last_ready_mode, 0);  // the start-up waits for the drive
    const std::uint32_t queues[6] = {0x2BBD08u, 0, 0, 0x2BC408u, 0, 0};
    for (std::uint32_t i = 0; i < 6; ++i) EXPECT_EQ(ReadU32(0x2BCB08u + 4 * i), queues[i]) << "descriptor word " << i;
  }
}

TEST_F(CdLoaderTest, TicketsCountUpAndWrapPerQueue) {
  EXPECT_EQ(QueueCdRead(0, 100, 0, 0x100000, 0, 1, -1), 1u);
  EXPECT_EQ(QueueCdRead(1, 100, 0, 0x100000, 0, 1, -1), 0x80000001u);
  EXPECT_EQ(QueueCdRead(1, 100, 0, 0x100000, 0, 1, -1), 0x80000002u);
  // The request records what was asked.
  const std::uint32_t slot = 0x2BC408u + 28 * 1;
  EXPECT_EQ(ReadU32(slot + 24), 0x80000002u);
  EXPECT_EQ(ReadU32(slot + 12), 0u);

  struct Case {
    std::uint32_t queue, counter, next;
  } cases[] = {{0, 0x7FFFFEFEu, 0x7FFFFEFFu}, {0, 0x7FFFFEFFu, 0}, {1, 0xFFFFFEFEu, 0xFFFFFEFFu},
               {1, 0xFFFFFEFFu, 0x80000000u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "queue " << c.queue << " counter " << std::hex << c.counter);
    WriteU32(kState + 4 * (5 + c.queue), c.counter);
    EXPECT_EQ(QueueCdRead(c.queue, 5, 0, 0x100000, 0, 1, -1), c.next);
    ServiceUntilIdle();
  }
}

TEST_F(CdLoaderTest, AQueueHoldsSixtyThreeRequests) {
  for (std::uint32_t i = 0; i < 63; ++i) ASSERT_NE(QueueCdRead(1, 10, 0, 0x100000, i, 1, -1), 0xFFFFFFFFu) << i;
  EXPECT_EQ(QueueCdRead(1, 10, 0, 0x100000, 99, 1, -1), 0xFFFFFFFFu);
  EXPECT_EQ(WriteIndex(1), 63u);
  EXPECT_EQ(Word(6), 0x80000000u + 63);  // the refused one took no ticket
  // All 63 are read, in order, and the ring wraps to slot 0 afterwards.
  ServiceUntilIdle(1000);
  ASSERT_EQ(drive_.reads.size(), 63u);
  for (std::uint32_t i = 0; i < 63; ++i) EXPECT_EQ(drive_.reads[i].lsn, 10 + i);
  EXPECT_EQ(GetCdQueueDoneTicket(1), 0x80000000u + 63);
  EXPECT_EQ(ReadIndex(1), 63u);
  EXPECT_EQ(QueueCdRead(1, 10, 0, 0x100000, 0, 1, -1), 0x80000000u + 64);
  EXPECT_EQ(WriteIndex(1), 0u);
}

TEST_F(CdLoaderTest, ADiscReadTakesThreeServiceCalls) {
  drive_.PutBytes(200, std::vector<std::uint8_t>(4096, 0x5A));
  const std::uint32_t ticket = QueueCdRead(1, 190, 0, 0x100000, 10, 2, -1);
  EXPECT_EQ(ServiceCdLoader(), 0);  // issue
  ASSERT_EQ(drive_.reads.size(), 1u);
  EXPECT_EQ(drive_.reads[0].lsn, 200u);
  EXPECT_EQ(drive_.reads[0].count, 2u);
  EXPECT_FALSE(drive_.reads[0].to_iop);
  EXPECT_EQ(Word(12), 2u);
  EXPECT_EQ(ServiceCdLoader(), 0);  // the busy poll
  EXPECT_LT(GetCdQueueDoneTicket(1), ticket);
  EXPECT_EQ(ServiceCdLoader(), 1);  // complete
  EXPECT_EQ(GetCdQueueDoneTicket(1), ticket);
  EXPECT_EQ(Word(12), 1u);
  EXPECT_EQ(ReadU8(0x100000), 0x5A);
  EXPECT_EQ(ReadU8(0x100000 + 4095), 0x5A);
  EXPECT_EQ(ServiceCdLoader(), -1);

  // Flag bit 0 sends the data to IOP memory.
  QueueCdRead(0, 300, 1, 0x10000, 0, 1, -1);
  ServiceUntilIdle();
  ASSERT_EQ(drive_.reads.size(), 2u);
  EXPECT_TRUE(drive_.reads[1].to_iop);
}

// Word 17 holds the last poll, word 18 a copy of it taken only when it
// changes; word 19 the drive's readiness answer.
TEST_F(CdLoaderTest, ThePollIsKeptAndCopiedWhenItChanges) {
  WriteU32(kState + 4 * 17, 0);
  WriteU32(kState + 4 * 18, 0x55u);
  WriteU32(kState + 4 * 19, 0x55u);
  QueueCdRead(1, 40, 0, 0x100000, 0, 1, -1);
  struct Step {
    std::int32_t result;
    std::uint32_t word17, word18;
  } steps[] = {{0, 0, 0x55u}, {0, 1, 1}, {1, 0, 0}};
  for (const Step& s : steps) {
    EXPECT_EQ(ServiceCdLoader(), s.result);
    EXPECT_EQ(Word(17), s.word17);
    EXPECT_EQ(Word(18), s.word18);
  }
  EXPECT_EQ(Word(19), 2u);
  // The service polls and asks without waiting (mode 1).
  EXPECT_EQ(drive_.last_poll_mode, 1);
  EXPECT_EQ(drive_.last_ready_mode, 1);
}

// A drive still busy when a request starts holds it at the start step: no
// read is issued until the poll answers idle.
TEST_F(CdLoaderTest, ABusyDriveHoldsTheStartBack) {
  QueueCdRead(1, 45, 0, 0x100000, 0, 1, -1);
  drive_.stuck = true;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ServiceCdLoader(), 0);
  EXPECT_TRUE(drive_.reads.empty());
  EXPECT_EQ(Word(15), 0u);
  EXPECT_EQ(Word(12), 2u);
  drive_.stuck = false;
  EXPECT_EQ(ServiceUntilIdle(), (std::vector<std::int32_t>{0, 0, 1}));
  EXPECT_EQ(drive_.reads.size(), 1u);
}

TEST_F(CdLoaderTest, QueueZeroIsServedFirst) {
  QueueCdRead(0, 1000, 0, 0x100000, 0, 1, -1);
  EXPECT_EQ(ServiceCdLoader(), 0);  // queue 0's read is in service
  // A file load arrives while it runs, then another streaming read.
  QueueCdRead(1, 2000, 0, 0x100000, 0, 1, -1);
  QueueCdRead(0, 3000, 0, 0x100000, 0, 1, -1);
  ServiceUntilIdle();
  ASSERT_EQ(drive_.reads.size(), 3u);
  EXPECT_EQ(drive_.reads[0].lsn, 1000u);
  EXPECT_EQ(drive_.reads[1].lsn, 3000u);
  EXPECT_EQ(drive_.reads[2].lsn, 2000u);
  EXPECT_EQ(GetCdQueueDoneTicket(0), 2u);
  EXPECT_EQ(GetCdQueueDoneTicket(1), 0x80000001u);
}

TEST_F(CdLoaderTest, ANotReadyDriveHoldsTheRequestBack) {
  drive_.ready_answer = 6;
  QueueCdRead(1, 50, 0, 0x100000, 0, 1, -1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ServiceCdLoader(), 0);
  EXPECT_TRUE(drive_.reads.empty());
  EXPECT_EQ(Word(19), 6u);
  drive_.ready_answer = 2;
  EXPECT_EQ(ServiceUntilIdle(), (std::vector<std::int32_t>{0, 0, 1}));
}

// A drive that never answers: the read counts 3600 frames, is broken off and
// waits for the drive; once the drive is idle and ready it is issued again.
TEST_F(CdLoaderTest, AReadThatNeverCompletesTimesOutAndIsIssuedAgain) {
  drive_.never_finishes = true;
  drive_.break_answer = 0;  // at first the drive refuses the break too
  const std::uint32_t ticket = QueueCdRead(1, 70, 0, 0x100000, 0, 1, -1);
  EXPECT_EQ(ServiceCdLoader(), 0);  // issue
  for (std::uint32_t frame = 1; frame < 3600; ++frame) ASSERT_EQ(ServiceCdLoader(), 0);
  EXPECT_EQ(Word(20), 3600 - 1);
  EXPECT_EQ(drive_.breaks, 0);
  EXPECT_EQ(ServiceCdLoader(), 0);  // frame 3600: the break is refused, the read stays
  EXPECT_EQ(drive_.breaks, 1);
  EXPECT_EQ(Word(15), 2u);
  drive_.break_answer = 1;
  EXPECT_EQ(ServiceCdLoader(), 0);  // broken off: error step
  EXPECT_EQ(drive_.breaks, 2);
  EXPECT_EQ(Word(15), 3u);
  EXPECT_EQ(test::CountLogLinesEver("disc read at LSN 70 stayed busy for 3600 frames: broken off and issued again"), 1);

  // The error step waits for a ready drive, then the read is issued again.
  drive_.never_finishes = false;
  drive_.ready_answer = 6;
  EXPECT_EQ(ServiceCdLoader(), 0);
  EXPECT_EQ(Word(15), 3u);
  drive_.ready_answer = 2;
  EXPECT_EQ(ServiceCdLoader(), 0);
  EXPECT_EQ(Word(15), 1u);
  EXPECT_EQ(ServiceUntilIdle(), (std::vector<std::int32_t>{0, 0, 1}));
  EXPECT_EQ(drive_.reads.size(), 2u);
  EXPECT_EQ(GetCdQueueDoneTicket(1), ticket);
}

// A failed read goes to the error step, which waits while the drive is
// busy, asks the drive without waiting (mode 1) and issues the read again.
TEST_F(CdLoaderTest, AFailedReadIsRetried) {
  drive_.fail_reads = true;
  QueueCdRead(1, 80, 0, 0x100000, 0, 1, -1);
  EXPECT_EQ(ServiceCdLoader(), 0);
  EXPECT_EQ(Word(15), 3u);
  drive_.stuck = true;
  drive_.last_ready_mode = -1;
  for (int i = 0; i < 2; ++i) EXPECT_EQ(ServiceCdLoader(), 0);
  EXPECT_EQ(Word(15), 3u);
  EXPECT_EQ(drive_.last_ready_mode, -1);  // not asked while busy
  drive_.stuck = false;
  EXPECT_EQ(ServiceCdLoader(), 0);
  EXPECT_EQ(Word(15), 1u);
  EXPECT_EQ(drive_.last_ready_mode, 1);
  drive_.fail_reads = false;
  EXPECT_EQ(ServiceUntilIdle(), (std::vector<std::int32_t>{0, 0, 1}));
  EXPECT_EQ(drive_.reads.size(), 2u);
}

TEST_F(CdLoaderTest, AbortEndsTheBusyReadAndItsTicketCountsAsDone) {
  const std::uint32_t ticket = QueueCdRead(1, 90, 0, 0x100000, 0, 1, -1);
  QueueCdRead(1, 91, 0, 0x100000, 0, 1, -1);
  EXPECT_EQ(ServiceCdLoader(), 0);  // issue
  RequestCdReadAbort();
  EXPECT_EQ(ServiceCdLoader(), 0);  // busy: broken off
  EXPECT_EQ(Word(15), 4u);
  drive_.stuck = true;  // the drive stays busy a while after the break
  EXPECT_EQ(ServiceCdLoader(), 0);
  EXPECT_EQ(Word(15), 4u);
  EXPECT_EQ(GetCdQueueDoneTicket(1), 0x80000000u);
  drive_.stuck = false;
  EXPECT_EQ(ServiceCdLoader(), -2);  // aborted, once
  EXPECT_EQ(GetCdQueueDoneTicket(1), ticket);
  EXPECT_EQ(ReadIndex(1), 1u);
  EXPECT_EQ(Word(12), 1u);
  // The next request runs normally.
  EXPECT_EQ(ServiceUntilIdle(), (std::vector<std::int32_t>{0, 0, 1}));
  EXPECT_EQ(GetCdQueueDoneTicket(1), ticket + 1);
}

TEST_F(CdLoaderTest, AnAbortWithNoReadBusyIsClearedByTheNextRequest) {
  RequestCdReadAbort();
  EXPECT_EQ(Word(14), 1u);
  QueueCdRead(1, 95, 0, 0x100000, 0, 1, -1);
  EXPECT_EQ(ServiceCdLoader(), 0);
  EXPECT_EQ(Word(14), 0u);
  EXPECT_EQ(ServiceUntilIdle(), (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(drive_.breaks, 0);
}

// The buffer is (size / 2048) x 2048 + 2048 bytes and the read always one
// sector more than size / 2048, also for a multiple of 2048.
TEST_F(CdLoaderTest, ArchiveMembersAreReadByTheirTocEntry) {
  WriteU32(0x2BCBA8u + 4, 5000);  // file 0: the data archive
  EXPECT_EQ(TocBlockAddress(1), 0x422880u);  // the blocks are 4096 bytes apart
  struct Case {
    std::uint32_t member, sector, size, load_size, sectors;
  } cases[] = {{7, 40, 4096, 6144, 3}, {8, 41, 4097, 6144, 3}, {9, 42, 4095, 4096, 2},
               {10, 43, 2047, 2048, 1}, {11, 44, 0, 2048, 1}};
  std::uint32_t ticket = 0x80000000u;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "member " << c.member);
    WriteU32(0x421880u + 8 * c.member, c.sector);
    WriteU32(0x421880u + 8 * c.member + 4, c.size);
    EXPECT_EQ(GetTocEntrySector(0, c.member), c.sector);
    EXPECT_EQ(GetTocEntrySize(0, c.member), c.size);
    EXPECT_EQ(ArchiveFileLoadSize(c.member), c.load_size);

    drive_.reads.clear();
    LoadArchiveFile(c.member, 0x200000);
    EXPECT_EQ(ReadU32(0x4117F4u), ++ticket);
    EXPECT_FALSE(IsArchiveFileLoaded());
    ServiceUntilIdle();
    EXPECT_TRUE(IsArchiveFileLoaded());
    ASSERT_EQ(drive_.reads.size(), 1u);
    EXPECT_EQ(drive_.reads[0].lsn, 5000 + c.sector);
    EXPECT_EQ(drive_.reads[0].count, c.sectors);
    EXPECT_EQ(drive_.reads[0].destination, 0x200000u);
    EXPECT_FALSE(drive_.reads[0].to_iop);
  }
}

// The read is cut to the whole sectors left below 32 MiB; a member that
// fits exactly is read whole and not reported. The cut is reported once per
// run, on its first occurrence.
TEST_F(CdLoaderTest, AMemberSizeFromTheDiscIsBoundedByGuestRam) {
  WriteU32(0x421880u + 4, 0xFFFFF000u);
  WriteU32(0x421880u + 8 + 4, 4096);  // member 1: 3 sectors
  struct Case {
    std::uint32_t member, destination, sectors;
  } cases[] = {{1, 0x01FFE800u, 3}, {0, 0x01FFF000u, 2}, {0, 0x01FFE802u, 2}, {0, 0x02000000u, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "member " << c.member << " at " << std::hex << c.destination);
    drive_.reads.clear();
    LoadArchiveFile(c.member, c.destination);
    ServiceUntilIdle();
    ASSERT_EQ(drive_.reads.size(), 1u);
    EXPECT_EQ(drive_.reads[0].count, c.sectors);
  }
  EXPECT_EQ(test::CountLogLinesEver("archive member 0 of 4294963200 bytes does not fit in guest RAM at 0x01FFF000: "
                                "read cut to 2 sectors"),
            1);
  EXPECT_EQ(test::CountLogLinesEver("archive member 1 of 4096 bytes does not fit"), 0);
}

// ArenaAllocLoad: a 64-byte-aligned arena block of the member's
// sector-rounded size, with the member's read queued into it. A member the
// arena cannot hold, or whose rounded size passes 4 GiB, is not read at all:
// its read would land outside any block.
TEST_F(CdLoaderTest, ArchiveMembersAreLoadedOnlyIntoABlockThatHoldsThem) {
  WriteU32(0x2BCBA8u + 4, 5000);
  WriteU32(0x411788u, 0x400010u);
  WriteU32(0x411784u, 0x10000u);
  WriteU32(0x41178Cu, 0);
  WriteU32(0x421880u + 8 * 3, 12);        // member 3: sector 12,
  WriteU32(0x421880u + 8 * 3 + 4, 5000);  // 5000 bytes: 3 sectors
  WriteU32(0x421880u + 8 * 4 + 4, 0x20000u);      // twice the arena
  WriteU32(0x421880u + 8 * 5 + 4, 0xFFFFF900u);   // 4 GiB when rounded

  EXPECT_EQ(ArenaAllocLoad(3), 0x400040u);
  EXPECT_EQ(ReadU32(0x41178Cu), 0x30u + 6144u);
  ServiceUntilIdle();
  ASSERT_EQ(drive_.reads.size(), 1u);
  EXPECT_EQ(drive_.reads[0].lsn, 5012u);
  EXPECT_EQ(drive_.reads[0].count, 3u);
  EXPECT_EQ(drive_.reads[0].destination, 0x400040u);

  for (const std::uint32_t member : {4u, 5u}) {
    SCOPED_TRACE(testing::Message() << "member " << member);
    EXPECT_EQ(ArenaAllocLoad(member), 0u);
    ServiceUntilIdle();
    EXPECT_EQ(drive_.reads.size(), 1u);
  }
  EXPECT_EQ(test::CountLogLinesEver("archive member 4 of 131072 bytes does not fit in the work arena: not loaded"),
            1);
  EXPECT_EQ(
      test::CountLogLinesEver("archive member 5 of 4294965504 bytes does not fit in the work arena: not loaded"), 1);
}

TEST_F(CdLoaderTest, FileLocationsComeFromTheTableOrTheHardDisk) {
  WriteU32(0x2BCBA8u + 4, 5000);
  WriteU32(0x2BCBA8u + 8 * 56 + 4, 777);
  EXPECT_EQ(GetCdFileLocation(0), 5000);
  EXPECT_EQ(GetCdFileLocation(56), 777);
  EXPECT_EQ(GetCdFileLocation(57), 0);  // past the table
  EXPECT_EQ(test::CountLogLinesEver("CD file 57 asked for: the table has 57 files (location 0)"), 1);
  WriteU8(kSaveManager + 14, 1);  // the archive is installed on the hard disk
  EXPECT_EQ(GetCdFileLocation(0), -1);
  EXPECT_EQ(GetCdFileLocation(56), 777);
}

// A hard-disk read that fails switches the archive back to the disc, drops
// queue 1 (write index = read index, here 1 after a disc read) and asks for
// the HDD error scene; the loader is idle at the start step again.
TEST_F(CdLoaderTest, AFailedHardDiskReadDropsQueueOneAndEntersTheErrorScene) {
  QueueCdRead(1, 50, 0, 0x100000, 0, 1, -1);
  ServiceUntilIdle();
  ASSERT_EQ(ReadIndex(1), 1u);
  drive_.reads.clear();
  WriteU8(kSaveManager + 14, 1);
  WriteU32(0x421880u + 4, 100);
  LoadArchiveFile(0, 0x200000);
  QueueCdRead(1, 60, 0, 0x100000, 0, 1, -1);
  EXPECT_EQ(ReadU32(0x2BC408u + 28 + 12), 1u);
  EXPECT_EQ(ServiceCdLoader(), 0);   // issue: the hard-disk code runs it
  EXPECT_EQ(Word(17), 1u);
  EXPECT_EQ(ServiceCdLoader(), 0);   // the save manager takes the read over
  EXPECT_EQ(ServiceCdLoader(), -2);  // its first request fails
  EXPECT_EQ(ServiceCdLoader(), 0);   // error step
  EXPECT_EQ(ReadU8(kSaveManager + 14), 0);
  EXPECT_EQ(ReadIndex(1), 1u);
  EXPECT_EQ(WriteIndex(1), 1u);
  EXPECT_EQ(Word(12), 1u);
  EXPECT_EQ(Word(15), 0u);
  EXPECT_EQ(ReadU16(0x29F380u + 12), 7);
  EXPECT_EQ(ServiceCdLoader(), -1);
  EXPECT_TRUE(drive_.reads.empty());
}

// With the HDD I/O thread serving the channel (its server idle, every request
// answered with success), a read from the hard-disk copy runs through the
// save manager's copy read: while it answers busy the drive word 17 stays 1
// and the service returns 0; its done answer clears word 17 and returns 1,
// and the next call completes the request.
TEST_F(CdLoaderTest, AServedHardDiskReadCompletesOnTheCallAfterItsDoneAnswer) {
  WriteU8(kSaveManager + 14, 1);
  WriteU32(0x4C2428u, 1);                // the channel's server is idle
  WriteU32(0x421880u + 8 * 4, 12);        // member 4: sector 12,
  WriteU32(0x421880u + 8 * 4 + 4, 5000);  // 3 sectors
  LoadArchiveFile(4, 0x200000);
  EXPECT_EQ(ServiceCdLoader(), 0);  // issue: the hard-disk code runs it
  EXPECT_EQ(Word(15), 2u);
  // The copy read: request copied, seek submitted and answered, read submitted.
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(testing::Message() << "busy answer " << i);
    EXPECT_EQ(ServiceCdLoader(), 0);
    EXPECT_EQ(Word(17), 1u);
    EXPECT_EQ(Word(15), 2u);
  }
  // The request reached the copy read: offset and count in bytes, destination.
  EXPECT_EQ(ReadU32(kSaveManager + 18460), 12u * 2048);
  EXPECT_EQ(ReadU32(kSaveManager + 18448), 0x200000u);
  EXPECT_EQ(ReadU32(kSaveManager + 18440), 3u * 2048);
  EXPECT_EQ(ServiceCdLoader(), 1);  // its done answer
  EXPECT_EQ(Word(17), 0u);
  EXPECT_EQ(GetCdQueueDoneTicket(1), 0x80000000u);
  EXPECT_FALSE(IsArchiveFileLoaded());
  EXPECT_EQ(ServiceCdLoader(), 1);  // the completion
  EXPECT_TRUE(IsArchiveFileLoaded());
  EXPECT_EQ(ReadIndex(1), 1u);
  EXPECT_EQ(Word(12), 1u);
  EXPECT_EQ(Word(15), 0u);
  EXPECT_EQ(ServiceCdLoader(), -1);
  EXPECT_TRUE(drive_.reads.empty());
}

// The step word is only written by the loader; any other value starts the
// read over from the start step.
TEST_F(CdLoaderTest, AnUnknownReadStepStartsTheReadOver) {
  QueueCdRead(1, 55, 0, 0x100000, 0, 1, -1);
  EXPECT_EQ(ServiceCdLoader(), 0);  // issue
  drive_.reads.clear();
  WriteU32(kState + 4 * 15, 9);
  EXPECT_EQ(ServiceCdLoader(), 0);
  EXPECT_EQ(Word(15), 0u);
  EXPECT_EQ(test::CountLogLinesEver("CD loader step 9 unknown: starting the read again"), 1);
  EXPECT_EQ(ServiceUntilIdle(), (std::vector<std::int32_t>{0, 0, 1}));
  ASSERT_EQ(drive_.reads.size(), 1u);
  EXPECT_EQ(drive_.reads[0].lsn, 55u);
}

}  // namespace
}  // namespace cd_loader_test
}  // namespace tavo::game
