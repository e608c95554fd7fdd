#include "framework/arena.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "guest_libc.h"
#include "guest_memory_fixture.h"
#include "log_lines.h"
#include "translated_registry.h"

namespace tavo::game {
namespace arena_test {
namespace {

class Arena : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    guest::SetArenaFillByte(-1);
    guest::SetAllocationObserver(nullptr);
  }
  void TearDown() override {
    guest::SetArenaFillByte(-1);
    guest::SetAllocationObserver(nullptr);
    GuestMemoryFixture::TearDown();
  }
  // An arena of `size` bytes at `base` with `used` bytes taken.
  void Place(std::uint32_t base, std::uint32_t size, std::uint32_t used = 0) {
    WriteU32(0x411788u, base);
    WriteU32(0x411784u, size);
    WriteU32(0x41178Cu, used);
  }
  static std::uint32_t Used() { return ReadU32(0x41178Cu); }
  static std::int8_t Depth() { return static_cast<std::int8_t>(ReadU8(0x411794u)); }
};

TEST_F(Arena, AllocationAlignsTheTopAndFailsOnceFull) {
  // A base 16 bytes past a 64-byte boundary: the first aligned block starts
  // at the next boundary, 48 bytes on.
  Place(0x100010, 1000);
  EXPECT_EQ(ArenaAlloc(100, 64), 0x100010u + 48);
  EXPECT_EQ(Used(), 148u);
  // Size 0 returns the top and moves nothing; an alignment of 1 (or less)
  // does not align.
  EXPECT_EQ(ArenaAlloc(0, 1), 0x100010u + 148);
  EXPECT_EQ(ArenaAlloc(3, -8), 0x100010u + 148);
  EXPECT_EQ(Used(), 151u);

  // Exactly the remaining bytes fit.
  const std::int32_t mark_free = ArenaPushMark();
  EXPECT_EQ(mark_free, 1000 - 151);
  EXPECT_EQ(ArenaAlloc(849, 1), 0x100010u + 151);
  EXPECT_EQ(ArenaFreeBytes(), 0);
  // One byte more fails, and the top stays beyond the end, so even one byte
  // fails afterwards and the free count is negative.
  EXPECT_EQ(ArenaAlloc(1, 1), 0u);
  EXPECT_EQ(Used(), 1001u);
  EXPECT_EQ(ArenaAlloc(1, 1), 0u);
  EXPECT_EQ(ArenaFreeBytes(), -2);
  // Back to the mark, allocation works again.
  EXPECT_EQ(ArenaPopMark(), 849);
  EXPECT_EQ(ArenaAlloc(1, 1), 0x100010u + 151);
}

TEST_F(Arena, ASizeThatWrapsTheTopIsExhaustion) {
  // A size near 4 GiB (a damaged table of contents) would wrap the top round
  // to a small value and hand out a block that fits nowhere. It fails like
  // any allocation past the end: 0, the top left past the end, later
  // allocations failing until the top moves back; the wrap is logged once.
  struct Case {
    std::uint32_t size;
    std::int32_t alignment;
  };
  for (const Case c : {Case{0xFFFFFFF0u, 1}, Case{0xFFFFFFC0u, 64}, Case{0xFFFFFFFFu, 16}, Case{0xFFFFFFB8u, 1}}) {
    SCOPED_TRACE(c.size);
    Place(0x100000, 0x1000, 0x48);
    ArenaPushMark();
    EXPECT_EQ(ArenaAlloc(c.size, c.alignment), 0u);
    EXPECT_EQ(Used(), 0x1001u);  // one past the end
    EXPECT_LT(ArenaFreeBytes(), 0);
    EXPECT_EQ(ArenaAlloc(1, 1), 0u);
    EXPECT_EQ(ArenaAlloc(0, 1), 0u);
    EXPECT_EQ(ArenaPopMark(), 0x1000 - 0x48);
    EXPECT_EQ(ArenaAlloc(8, 1), 0x100048u);
  }
  EXPECT_EQ(test::CountLogLinesEver("ArenaAlloc: a size of"), 1);
  // A top that reaches 0xFFFFFFFF without wrapping is an ordinary failure.
  Place(0x100000, 0x1000, 0x48);
  EXPECT_EQ(ArenaAlloc(0xFFFFFFFFu - 0x48, 1), 0u);
  EXPECT_EQ(Used(), 0xFFFFFFFFu);
}

TEST_F(Arena, AlignmentCountsFromTheTopsAddress) {
  // base + used = 0x100018 is 24 past a 64-byte boundary: 40 bytes of padding.
  Place(0x100010, 1000, 8);
  EXPECT_EQ(ArenaAlloc(4, 64), 0x100040u);
  EXPECT_EQ(Used(), 0x34u);
  // An alignment of 2 already aligns an odd top.
  Place(0x100010, 1000, 3);
  EXPECT_EQ(ArenaAlloc(4, 2), 0x100014u);
  EXPECT_EQ(Used(), 8u);
}

TEST_F(Arena, MarksNestAndPopBackInOrder) {
  Place(0x200000, 0x1000, 40);
  EXPECT_EQ(ArenaPushMark(), 0x1000 - 40);
  ArenaAlloc(100, 16);
  const std::uint32_t inner = Used();
  ArenaPushMark();
  EXPECT_EQ(Depth(), 2);
  ArenaAlloc(200, 1);
  EXPECT_EQ(ArenaPopMark(), static_cast<std::int32_t>(0x1000 - inner));
  EXPECT_EQ(Used(), inner);
  ArenaPopMark();
  EXPECT_EQ(Used(), 40u);
  EXPECT_EQ(Depth(), 0);
  // A pop with nothing on the stack changes nothing.
  ArenaAlloc(8, 1);
  EXPECT_EQ(ArenaPopMark(), 0x1000 - 48);
  EXPECT_EQ(Used(), 48u);
  EXPECT_EQ(Depth(), 0);
}

TEST_F(Arena, ResetGoesBackToTheSavedLevelAndFillsTheReleasedSpace) {
  struct Case {
    int fill;
    std::uint8_t expect;  // what the released bytes read afterwards
  };
  for (const Case c : {Case{0xCD, 0xCD}, Case{0, 0}, Case{-1, 0x5A}}) {
    SCOPED_TRACE(c.fill);
    Place(0x300000, 0x800, 0x100);
    Memory().Fill(0x300000, 0x5A, 0x810);
    EXPECT_EQ(ArenaSaveTop(), 0x100u);
    ArenaPushMark();
    ArenaAlloc(0x200, 16);
    ArenaPushMark();
    ArenaAlloc(0x10, 16);
    guest::SetArenaFillByte(c.fill);
    EXPECT_EQ(ArenaResetToSaved(), 0x100u);
    EXPECT_EQ(Used(), 0x100u);
    EXPECT_EQ(Depth(), 0);
    for (std::uint32_t i = 0; i < 4u; ++i) EXPECT_EQ(ReadU32(0x412198u + 4 * i), 0u);
    EXPECT_EQ(ReadU8(0x300000 + 0xFF), 0x5A);  // below the saved level: kept
    EXPECT_EQ(ReadU8(0x300000 + 0x100), c.expect);
    EXPECT_EQ(ReadU8(0x300000 + 0x7FF), c.expect);
    EXPECT_EQ(ReadU8(0x300000 + 0x800), 0x5A);  // past the arena: kept
  }
}

// Saving and resetting the level clear exactly the four marks, not the word
// after them.
TEST_F(Arena, SaveAndResetClearTheFourMarksOnly) {
  for (const bool save : {true, false}) {
    SCOPED_TRACE(save);
    Place(0x300000, 0x800, 0x100);
    WriteWords(0x412198u, {11, 22, 33, 44, 55});
    WriteU8(0x411794u, 4);
    if (save) ArenaSaveTop(); else ArenaResetToSaved();
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(ReadU32(0x412198u + 4 * i), 0u) << i;
    EXPECT_EQ(ReadU32(0x412198u + 16), 55u);
    EXPECT_EQ(ReadU8(0x411794u), 0u);
  }
}

TEST_F(Arena, ResetSkipsAFillThatIsNotGuestMemory) {
  test::MarkLog();
  Place(0x01FFF000, 0x2000, 0);  // runs past the end of RAM
  ArenaSaveTop();
  guest::SetArenaFillByte(0xCD);
  EXPECT_EQ(ArenaResetToSaved(), 0u);
  EXPECT_EQ(ReadU8(0x01FFF000), 0);
  EXPECT_EQ(test::CountLogLines("invalid"), 0);
}

TEST_F(Arena, SetTopMovesTheTopToAnAddress) {
  Place(0x400000, 0x1000, 0x80);
  EXPECT_EQ(ArenaSetTop(0x400300), 0x400300u);
  EXPECT_EQ(Used(), 0x300u);
  EXPECT_EQ(ArenaAlloc(4, 1), 0x400300u);
}

struct ObservedAllocation {
  std::uint32_t address, size, alignment;
  std::uint64_t caller;
};
std::vector<ObservedAllocation> g_observed;

// A caller whose code the observer's offset must point into.
[[gnu::noinline]] std::uint32_t AllocateFromHere(std::uint32_t size) {
  const std::uint32_t block = ArenaAlloc(size, 16);
  asm volatile("");  // keeps the call from becoming a tail call
  return block;
}

TEST_F(Arena, TheAllocationObserverSeesEveryAllocationWithItsCaller) {
  g_observed.clear();
  guest::SetAllocationObserver([](std::uint32_t a, std::uint32_t s, std::uint32_t al, std::uint64_t caller) {
    g_observed.push_back({a, s, al, caller});
  });
  Place(0x500000, 0x100, 0);
  AllocateFromHere(0x20);
  AllocateFromHere(0x200);  // fails, still observed
  ASSERT_EQ(g_observed.size(), 2u);
  EXPECT_EQ(g_observed[0].address, 0x500000u);
  EXPECT_EQ(g_observed[0].size, 0x20u);
  EXPECT_EQ(g_observed[0].alignment, 16u);
  EXPECT_EQ(g_observed[1].address, 0x500020u);
  EXPECT_EQ(g_observed[1].size, 0x200u);
  const std::uint64_t caller_start = guest::HostCodeOffset(reinterpret_cast<const void*>(&AllocateFromHere));
  for (const ObservedAllocation& a : g_observed) {
    EXPECT_GT(a.caller, caller_start);
    EXPECT_LT(a.caller, caller_start + 256);
  }
}

// ArenaInit takes the largest block the guest heap gives on its 256-byte
// steps down from 0x1FFEFF0 minus the reserved words.
class ArenaInitTest : public Arena {
 protected:
  void SetUp() override {
    Arena::SetUp();
    saved_free_ = sce::GuestHeap::Instance().free_blocks;
    saved_allocated_ = sce::GuestHeap::Instance().allocated;
    sce::GuestHeap::Instance().free_blocks = {{sce::kGuestHeapStart, sce::kGuestHeapSize}};
    sce::GuestHeap::Instance().allocated.clear();
  }
  void TearDown() override {
    sce::GuestHeap::Instance().free_blocks = saved_free_;
    sce::GuestHeap::Instance().allocated = saved_allocated_;
    Arena::TearDown();
  }
  std::map<std::uint32_t, std::uint32_t> saved_free_, saved_allocated_;
};

TEST_F(ArenaInitTest, TakesTheLargestBlockTheHeapGives) {
  WriteU32(0x4104ACu, 0x10000);
  WriteU32(0x4104B0u, 0x2000);
  WriteU32(0x41178Cu, 77);
  WriteU8(0x411794u, 3);
  ArenaInit();
  EXPECT_EQ(ReadU32(0x4104B0u), 0x3000u);
  // First request 0x1FFEFF0 - 0x13000 = 0x1FEBFF0; the fresh heap's one block
  // of 0x1A318B0 bytes holds a request of at most 0x1A318AC (size word and
  // rounding to 16), and the largest step below that is 0x1A317F0.
  EXPECT_EQ(ReadU32(0x411784u), 0x1A317F0u);
  EXPECT_EQ(ReadU32(0x411788u), sce::kGuestHeapStart + 8);
  EXPECT_EQ(Used(), 0u);
  EXPECT_EQ(ReadU32(0x411790u), 0u);
  EXPECT_EQ(Depth(), 0);
  EXPECT_EQ(sce::GuestHeap::Instance().allocated.size(), 1u);
  ArenaRelease();
  EXPECT_TRUE(sce::GuestHeap::Instance().allocated.empty());
}

TEST_F(ArenaInitTest, TheFirstRequestLeavesBothReservedWordsFree) {
  // 0x1FFEFF0 - (0x800000 + 0x2000 + 4096) = 0x17FBFF0 fits the fresh heap at once.
  WriteU32(0x4104ACu, 0x800000);
  WriteU32(0x4104B0u, 0x2000);
  ArenaInit();
  EXPECT_EQ(ReadU32(0x411784u), 0x17FBFF0u);
  EXPECT_EQ(ReadU32(0x411788u), sce::kGuestHeapStart + 8);
}

TEST_F(ArenaInitTest, AFragmentedHeapIsSearchedDownInSteps) {
  // The heap's largest free block is 1 MiB: the requests go down 256 bytes at
  // a time from 0x1FFDFF0 to 0xFFFF0, the largest on their grid that fits.
  sce::GuestHeap::Instance().free_blocks = {{sce::kGuestHeapStart, 0x100000}};
  WriteU32(0x4104ACu, 0);
  WriteU32(0x4104B0u, 0);
  ArenaInit();
  EXPECT_EQ(ReadU32(0x411784u), 0xFFFF0u);
  EXPECT_EQ(ReadU32(0x411788u), sce::kGuestHeapStart + 8);
}

TEST_F(ArenaInitTest, ReservedWordsLargerThanTheRangeStillFindTheBlock) {
  // 0x1FFEFF0 - R wraps around: the search still ends on its grid at the
  // largest block the heap gives, and promptly.
  WriteU32(0x4104ACu, 0x02000000);
  WriteU32(0x4104B0u, 0);
  ArenaInit();
  const std::uint32_t size = ReadU32(0x411784u);
  EXPECT_EQ((0x1FFEFF0u - 0x02001000u - size) % 256, 0u);
  EXPECT_LE(size, 0x1A318ACu);
  EXPECT_GT(size + 256, 0x1A318ACu);
  EXPECT_NE(ReadU32(0x411788u), 0u);
}

}  // namespace
}  // namespace arena_test
}  // namespace tavo::game
