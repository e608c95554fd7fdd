// The flight sub-system blocks: where the creates put them in the work arena,
// what the resets write, the weapon pool reset, the gun tracer packets, the
// replay buffer (also with too little arena left), the time log, the overlay
// textures and the pause menu's reset and layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "archive_builder.h"
#include "call_recorder.h"
#include "dma_walker.h"
#include "flight/flight_blocks.h"
#include "flight_test_fixture.h"
#include "framework/packets.h"
#include "log_lines.h"
#include "ps2_float.h"
#include "vu0_math.h"

namespace tavo::test {
namespace flight_blocks_test {
namespace {

using namespace tavo::game;

class FlightBlocksTest : public FlightBlocksFixture {};

// --- Creates -----------------------------------------------------------------------------------

struct CreateCase {
  const char* name;
  void (*create)();
  // Guest address of the word in which the create stores its block's address.
  std::uint32_t word;
  std::uint32_t size;
  std::uint32_t alignment;
};

// Each create takes its block at the arena top, aligned as stated, and keeps
// its address in its word.
TEST_F(FlightBlocksTest, CreatesCarveTheirBlocksFromTheArenaTop) {
  const CreateCase cases[] = {
      {"nearest points", CreateNearestPointList, 0x410B28, 144, 16},
      {"message points", CreateMessagePointList, 0x410B2C, 144, 16},
      {"route points", CreateRoutePointList, 0x410B30, 208, 16},
      {"unit triggers", CreateUnitTriggerList, 0x410B34, 176, 16},
      {"pause state", CreatePauseMenuState, 0x410B94, 16, 4},
  };
  for (const CreateCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A used count of 3 is aligned to neither 4 nor 16, so the rounding shows: offset 16 for the
    // 16-byte blocks, 4 for the pause state. The top then ends at offset + size, for the route
    // points 16 + 208 = 224.
    SetArenaUsed(3);
    c.create();
    const std::uint32_t expected = kArenaBase + (c.alignment == 16 ? 16 : 4);
    EXPECT_EQ(ReadU32(c.word), expected);
    EXPECT_EQ(ArenaUsed(), expected - kArenaBase + c.size);
  }
}

TEST_F(FlightBlocksTest, WeaponAreaAndItsSpareBlockComeInOrderAndTheAreaIsReset) {
  // From 4 the area is rounded up to 16. It is 35408 bytes, 2213 whole quadwords, so the spare
  // block of 352 bytes follows without padding.
  SetArenaUsed(4);
  std::vector<std::uint8_t> junk(35408, 0xAB);
  Memory().Write(kArenaBase + 16, junk.data(), junk.size());
  CreateWeaponArea();
  EXPECT_EQ(ReadU32(0x4106AC), kArenaBase + 16);
  EXPECT_EQ(ReadU32(0x4106B0), kArenaBase + 16 + 35408);
  EXPECT_EQ(ArenaUsed(), 16u + 35408 + 352);
  EXPECT_EQ(ReadU64(kArenaBase + 16 + 0x8A20), 0u) << "the blast bitmap is cleared at creation";
  EXPECT_EQ(ReadU32(kArenaBase + 16 + 48), 0u);
}

// The weapon pool reset clears exactly the cursors, the bitmaps and the named
// words of every pool record; every other byte keeps its value.
TEST_F(FlightBlocksTest, WeaponPoolResetClearsOnlyTheBitmapsCursorsAndRecordWords) {
  const std::uint32_t w = 0x600000;
  WriteU32(0x4106AC, w);
  std::vector<std::uint8_t> junk(35408, 0xAB);
  Memory().Write(w, junk.data(), junk.size());
  // Offsets expected to be zero. What is not in the set must still be 0xAB, which checks the reset
  // in both directions.
  std::set<std::uint32_t> cleared;
  const auto clear = [&](std::uint32_t at, std::uint32_t bytes) {
    for (std::uint32_t k = 0; k < bytes; ++k) cleared.insert(at + k);
  };
  // Base, record count, record size and the words zeroed in each record. The pools lie end to end:
  // 256 x 64 = 0x4000, then 32 x 96 more gives 0x4C00, and so on to 0x8A00, where the bitmaps
  // start.
  const struct {
    std::uint32_t base, count, stride;
    std::vector<std::uint32_t> words;
  } pools[] = {{0x0000, 256, 64, {48, 52}}, {0x4000, 32, 96, {80}},   {0x4C00, 32, 128, {80, 112}},
               {0x5C00, 64, 48, {0, 4}},    {0x6800, 64, 64, {4}},    {0x7800, 64, 64, {4}},
               {0x8800, 8, 64, {0}}};
  for (const auto& pool : pools) {
    for (std::uint32_t i = 0; i < pool.count; ++i) {
      for (const std::uint32_t word : pool.words) clear(pool.base + pool.stride * i + word, 4);
    }
  }
  // 0x8A00 + 0x50 = 0x8A50 = 35408, the end of the area.
  clear(0x8A00, 0x50);  // bitmaps, the word at +0x8A40, the cursors up to +0x8A4F
  ResetWeaponPools();
  const std::vector<std::uint8_t> after = ReadBytes(w, 35408);
  for (std::uint32_t k = 0; k < after.size(); ++k) {
    if (cleared.count(k)) {
      ASSERT_EQ(after[k], 0) << "byte +0x" << std::hex << k;
    } else {
      ASSERT_EQ(after[k], 0xAB) << "byte +0x" << std::hex << k;
    }
  }
}

TEST_F(FlightBlocksTest, SnapshotRecordsForEveryUnitInUseAndEveryPlayer) {
  AddUnit(1);
  AddUnit(2);
  SetPlayers(2);
  // Three records of 72 bytes are expected, for entries 0 to 2; this marker in entry 3 must
  // survive.
  WriteU32(0x2A2660 + 12, 0xDEAD);  // past the units in use
  SetArenaUsed(1);
  CreateSnapshotRecords();
  EXPECT_EQ(ReadU32(0x2A2660), kArenaBase + 4);
  EXPECT_EQ(ReadU32(0x2A2664), kArenaBase + 4 + 72);
  EXPECT_EQ(ReadU32(0x2A2668), kArenaBase + 4 + 144);
  EXPECT_EQ(ReadU32(0x2A266C), 0xDEADu);
  // The two player records of 80 bytes follow the unit records directly: 4 + 3 x 72 = 220, then
  // 300, and the arena use ends at 380.
  EXPECT_EQ(ReadU32(0x410678), kArenaBase + 4 + 216);
  EXPECT_EQ(ReadU32(0x41067C), kArenaBase + 4 + 296);
  EXPECT_EQ(ArenaUsed(), 4u + 216 + 160);
}

// The unit count comes from the loaded unit file: a full table of 255 units
// gets a record each without a warning, a larger count no more than those.
TEST_F(FlightBlocksTest, SnapshotRecordsStopAtTheUnitTablesEnd) {
  SetPlayers(0);
  for (const std::uint32_t count : {255u, 256u, 0x10000u}) {
    SCOPED_TRACE(count);
    WriteU32(kUnitHeader, count);
    // The word after the 255-entry table; a count of 256 or more taken at face value would
    // overwrite it.
    WriteU32(0x2A2660 + 4 * 255, 0xDEAD);
    SetArenaUsed(0);
    MarkLog();
    CreateSnapshotRecords();
    EXPECT_EQ(ReadU32(0x2A2660 + 4 * 254), kArenaBase + 72 * 254);
    EXPECT_EQ(ReadU32(0x2A2660 + 4 * 255), 0xDEADu);
    EXPECT_EQ(ArenaUsed(), 72u * 255);
    if (count == 255) { EXPECT_EQ(CountLogLines("snapshot records are made for the first 255"), 0); }
  }
  // The text names 256, so the later count of 0x10000 cannot satisfy it.
  EXPECT_EQ(CountLogLinesEver("holds 256 units; snapshot records are made for the first 255"), 1);
}

// --- HUD blocks --------------------------------------------------------------------------------

TEST_F(FlightBlocksTest, HudBlocksPerPlayerAreResetToTheirDefaults) {
  SetPlayers(2);
  std::vector<std::uint8_t> junk(256, 0x5A);
  Memory().Write(kArenaBase, junk.data(), junk.size());
  CreateHudBlocks();
  const std::uint32_t blocks[] = {kArenaBase, kArenaBase + 128};
  EXPECT_EQ(ReadU32(0x410AA0), blocks[0]);
  EXPECT_EQ(ReadU32(0x410AA4), blocks[1]);
  for (const std::uint32_t h : blocks) {
    for (std::uint32_t b : {108u, 109u, 110u, 111u}) EXPECT_EQ(ReadU8(h + b), 255) << b;
    for (std::uint32_t b : {64u, 65u, 112u, 114u}) EXPECT_EQ(ReadU8(h + b), 0) << b;
    for (std::uint32_t s : {66u, 100u, 102u, 104u, 106u}) EXPECT_EQ(ReadU16(h + s), 0) << s;
    // The radar rows, sixteen halfwords at +68 to +99, have all bits set until a grid is given.
    for (std::uint32_t r = 0; r < 16; ++r) EXPECT_EQ(ReadU16(h + 68 + 2 * r), 0xFFFF) << r;
    EXPECT_EQ(ReadU8(h + 113), 0x5A) << "bytes the reset does not name keep their value";
    EXPECT_EQ(ReadU32(h + 0), 0x5A5A5A5Au);
  }

  // The radar grid replaces every player's sixteen rows.
  for (std::uint32_t r = 0; r < 16; ++r) WriteU16(0x610000 + 2 * r, static_cast<std::uint16_t>(0x100 + r));
  SetRadarGrid(0x610000);
  for (const std::uint32_t h : blocks) {
    for (std::uint32_t r = 0; r < 16; ++r) EXPECT_EQ(ReadU16(h + 68 + 2 * r), 0x100 + r);
    EXPECT_EQ(ReadU16(h + 100), 0);
  }
}

TEST_F(FlightBlocksTest, PlayerBlocksAreMadeForTwoPlayersAtMost) {
  SetPlayers(3);
  // Marker in the word a third HUD block would use. If that block were made, the marker would
  // change; if it were only reset, the byte at 0x1234 + 108 would become 255. The next marker does
  // the same for a third message slot, since 0x410AF0 + 4 x 2 is the replay ring's word.
  WriteU32(0x410AA8, 0x1234);
  WriteU32(0x410AF8, 0x5678);
  MarkLog();
  CreateHudBlocks();
  CreateHudMessageSlots();
  EXPECT_NE(ReadU32(0x410AA4), 0u);
  EXPECT_EQ(ReadU32(0x410AA8), 0x1234u);
  EXPECT_EQ(ReadU8(0x1234 + 108), 0) << "no third block is reset";
  EXPECT_EQ(ReadU32(0x410AF8), 0x5678u) << "the replay ring's word is not a third slot";
  // Both creates meet the count of 3, and one line is expected for the two together.
  EXPECT_EQ(CountLogLines("names 3 players"), 1);
}

TEST_F(FlightBlocksTest, TwoPlayersAreNoCountToWarnAbout) {
  SetPlayers(2);
  MarkLog();
  CreateHudBlocks();
  CreateHudMessageSlots();
  EXPECT_NE(ReadU32(0x410AA4), 0u);
  EXPECT_NE(ReadU32(0x410AF4), 0u);
  EXPECT_EQ(CountLogLines("blocks are made for the first"), 0);
}

TEST_F(FlightBlocksTest, HudMessageSlotsPerPlayerAndTheirReset) {
  SetPlayers(2);
  // 2 rounds up to 4, and each slot takes 8 bytes, which puts the second at 12.
  SetArenaUsed(2);
  CreateHudMessageSlots();
  EXPECT_EQ(ReadU32(0x410AF0), kArenaBase + 4);
  EXPECT_EQ(ReadU32(0x410AF4), kArenaBase + 12);
  for (std::uint32_t p = 0; p < 2; ++p) WriteWords(ReadU32(0x410AF0 + 4 * p), {0x11223344, 0x55667788});
  ResetHudMessageSlots();
  for (std::uint32_t p = 0; p < 2; ++p) {
    const std::uint32_t slot = ReadU32(0x410AF0 + 4 * p);
    EXPECT_EQ(ReadU16(slot), 0);
    EXPECT_EQ(ReadU16(slot + 2), 0);
    EXPECT_EQ(ReadU8(slot + 4), 255);
    EXPECT_EQ(ReadU8(slot + 5), 255);
    // Stored little endian, 0x55667788 at +4 leaves 0x5566 in the halfword at +6, just past the
    // last byte the reset writes.
    EXPECT_EQ(ReadU16(slot + 6), 0x5566) << "the next block is not touched";
  }
}

// --- Point lists, camera block, message state --------------------------------------------------

TEST_F(FlightBlocksTest, ListResetsClearTheirCountsAndMarkNearestPointsUnannounced) {
  const std::uint32_t lists[] = {0x610000, 0x610100, 0x610200, 0x610300};
  const std::uint32_t words[] = {0x410B28, 0x410B2C, 0x410B30, 0x410B34};
  for (std::uint32_t k = 0; k < 4; ++k) {
    WriteU32(words[k], lists[k]);
    std::vector<std::uint8_t> junk(208, 0x77);
    Memory().Write(lists[k], junk.data(), junk.size());
  }
  ResetNearestPointList();
  ResetMessagePointList();
  ResetRoutePointList();
  ResetUnitTriggerList();
  EXPECT_EQ(ReadU8(lists[0] + 128), 0);
  EXPECT_EQ(ReadU8(lists[0] + 129), 0x77) << "only the count byte";
  // Each of the four 32-byte records gets 30 at +20 and 0 at +24; the junk at +16 shows that the
  // word before them is not touched.
  for (std::uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(ReadU32(lists[0] + 32 * i + 20), 30u);
    EXPECT_EQ(ReadU32(lists[0] + 32 * i + 24), 0u);
    EXPECT_EQ(ReadU32(lists[0] + 32 * i + 16), 0x77777777u);
  }
  // Offsets of the two words each list clears. The word just before the first must keep its junk,
  // so a reset that starts too early fails.
  const struct {
    std::uint32_t list, first, second;
  } pairs[] = {{lists[1], 128, 132}, {lists[2], 200, 204}, {lists[3], 160, 164}};
  for (const auto& pair : pairs) {
    EXPECT_EQ(ReadU32(pair.list + pair.first), 0u);
    EXPECT_EQ(ReadU32(pair.list + pair.second), 0u);
    EXPECT_EQ(ReadU32(pair.list + pair.first - 4), 0x77777777u);
  }

  WriteU32(0x410B08, 0x610400);
  WriteWords(0x610400 + 16, {0x11111111, 2, 3, 0x44444444});
  ClearCameraBlockFlags();
  EXPECT_EQ(ReadU32(0x610400 + 16), 0x11111111u);
  EXPECT_EQ(ReadU32(0x610400 + 20), 0u);
  EXPECT_EQ(ReadU32(0x610400 + 24), 0u);
  EXPECT_EQ(ReadU32(0x610400 + 28), 0x44444444u);

  WriteU32(0x4117E4, 0xFFFF);
  ClearMessageStateBits();
  EXPECT_EQ(ReadU32(0x4117E4), 0u);
}

// --- Replay ------------------------------------------------------------------------------------

TEST_F(FlightBlocksTest, ReplayBlocksKeepTheFirstEffectArenaLive) {
  // The emitters find their arena through this word. A second arena is made here and its address
  // goes to 0x410B00, so this word must come out unchanged or live effects would be written into
  // the second one.
  WriteU32(0x4106B4, 0x123450);
  CallRecorder calls;
  CreateReplayBlocks();
  EXPECT_EQ(ReadU32(0x410AF8), kArenaBase);
  EXPECT_EQ(ReadU32(0x410AFC), kArenaBase + 32);
  // The ring takes 32 bytes and the next block 35408, the size of the weapon area; both are
  // multiples of 16, so nothing is padded.
  const std::uint32_t second = kArenaBase + 32 + 35408;
  EXPECT_EQ(ReadU32(0x4106B4), 0x123450u);
  EXPECT_EQ(ReadU32(0x410B00), second);
  EXPECT_EQ(ReadU32(0x410B04), second + 402848);
}

struct ReplayBufferCase {
  const char* name;
  std::int32_t free_bytes;
  std::uint8_t play_mode, flight_mode;
  std::int32_t size;       // ring +28
  std::uint32_t taken;     // bytes the arena top moves past the aligned start
  bool from_work_area;
};

TEST_F(FlightBlocksTest, ReplayBufferTakesTheFreeArenaLessOneStep) {
  // A step is 0x40000 bytes. 0x80123 holds two whole steps and one is kept back, leaving 0x40000;
  // exactly one step leaves 0. Flight mode 4 takes a fixed 1024. In play mode 4 the buffer is the
  // stored replay, 0x702000 - 0x700000 = 0x2000 bytes, and the arena is not used. 0x3FFF0 holds no
  // whole step, and the size is then 0, not minus one step.
  const ReplayBufferCase cases[] = {
      {"two steps and a bit", 0x80123, 0, 0, 0x40000, 0x40000, false},
      {"exactly one step", 0x40000, 0, 0, 0, 0, false},
      {"flight mode 4", 0x80123, 0, 4, 1024, 1024, false},
      {"a stored replay", 0x80123, 4, 0, 0x2000, 0, true},
      {"less than one step", 0x3FFF0, 0, 0, 0, 0, false},
      {"nothing free", 0, 0, 0, 0, 0, false},
  };
  for (const ReplayBufferCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t ring = 0x610000;
    WriteU32(0x410AF8, ring);
    // Markers in the start and size words prove that each case writes both, even when the size is
    // 0.
    WriteU32(ring + 4, 0xEEEE);
    WriteU32(ring + 28, 0xEEEE);
    SetPlayMode(c.play_mode);
    SetFlightMode(c.flight_mode);
    WriteU32(kWorkArea + 6100, 0x700000);
    WriteU32(kWorkArea + 6104, 0x702000);
    const std::uint32_t used = kArenaSize - static_cast<std::uint32_t>(c.free_bytes);
    SetArenaUsed(used);
    MarkLog();
    AllocReplayBuffer();
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(ring + 28)), c.size);
    if (c.from_work_area) {
      EXPECT_EQ(ReadU32(ring + 4), 0x700000u);
      EXPECT_EQ(ArenaUsed(), used);
      continue;
    }
    // The start is rounded up to 16 even when nothing is taken, so the top may still move by the
    // padding.
    const std::uint32_t start = kArenaBase + ((used + 15) & ~15u);
    EXPECT_EQ(ReadU32(ring + 4), start);
    EXPECT_EQ(ArenaUsed(), start - kArenaBase + c.taken) << "the top never moves backwards";
    // Logged once, at the first short arena.
    EXPECT_EQ(CountLogLines("the replay is not recorded"), c.free_bytes == 0x3FFF0 ? 1 : 0);
  }
}

TEST_F(FlightBlocksTest, RewindEmptiesTheRingAndItsBufferUnlessAStoredReplayPlays) {
  for (const std::uint8_t play_mode : {0, 4}) {
    SCOPED_TRACE(play_mode);
    const std::uint32_t ring = 0x610000, buffer = 0x620000;
    WriteU32(0x410AF8, ring);
    // Ring words: the cursor, the buffer address, three pointers, two words that are cleared, and
    // the size. The buffer and the size are inputs; the rest is junk that the rewind has to
    // replace.
    WriteWords(ring, {0xFFFF, buffer, 1, 2, 3, 4, 5, 0x30});
    std::vector<std::uint8_t> junk(0x40, 0x99);
    Memory().Write(buffer, junk.data(), junk.size());
    SetPlayMode(play_mode);
    RewindReplayRing();
    EXPECT_EQ(ReadU16(ring), 0);
    EXPECT_EQ(ReadU16(ring + 2), 0) << "the cursor is 16-bit; the upper half was 0 already";
    for (std::uint32_t w : {8u, 12u, 16u}) EXPECT_EQ(ReadU32(ring + w), buffer);
    EXPECT_EQ(ReadU32(ring + 20), 0u);
    EXPECT_EQ(ReadU32(ring + 24), 0u);
    EXPECT_EQ(ReadU32(ring + 28), 0x30u);
    // Play mode 4 plays what is already in the buffer, so the ring words are rewound but the data
    // stays. Otherwise 0x30 bytes are zeroed, and +0x2C is the last word of them.
    EXPECT_EQ(ReadU32(buffer + 0x2C), play_mode == 4 ? 0x99999999u : 0u);
    EXPECT_EQ(ReadU32(buffer + 0x30), 0x99999999u) << "only the ring's bytes";
  }
}

// The ring's size in bytes becomes whole quadwords: the last whole one is the
// last zeroed, the bytes past it keep their value.
TEST_F(FlightBlocksTest, RewindZeroesTheRingsWholeQuadwordsOnly) {
  // 0x100F is 0x100 quadwords and 15 bytes over; those 15 keep their junk.
  const struct {
    std::uint32_t size, zeroed;
  } cases[] = {{0x1000, 0x1000}, {0x100F, 0x1000}, {0x1010, 0x1010}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::uint32_t ring = 0x610000, buffer = 0x620000;
    WriteU32(0x410AF8, ring);
    WriteWords(ring, {0, buffer, 0, 0, 0, 0, 0, c.size});
    // The junk runs to 0x1100, past the largest size, so the word after the zeroed part is known
    // in each case.
    std::vector<std::uint8_t> junk(0x1100, 0x99);
    Memory().Write(buffer, junk.data(), junk.size());
    SetPlayMode(0);
    RewindReplayRing();
    EXPECT_EQ(ReadU32(buffer), 0u);
    EXPECT_EQ(ReadU32(buffer + c.zeroed - 4), 0u);
    EXPECT_EQ(ReadU32(buffer + c.zeroed), 0x99999999u);
  }
}

// --- Time log ----------------------------------------------------------------------------------

TEST_F(FlightBlocksTest, TimeLogReadsTheMissionsStoredLogAndEmptiesTheRecording) {
  SetTimeLogTables();
  EXPECT_EQ(ReadU32(0x410B38), 0x2A0D34u);
  EXPECT_EQ(ReadU32(0x410B3C), 0x2B7C38u);
  // The expected addresses fit logs of 128 words, 512 bytes apart, starting with mission 21:
  // mission 23 is 2 x 512 = 1024 in, mission 25 is 4 x 512 = 2048 in. Missions 20 and 26 lie
  // outside and get neither a log nor a capacity.
  const struct {
    std::uint8_t mission;
    std::uint32_t capacity, read_log;
  } cases[] = {{21, 128, 0x2A0D34}, {23, 128, 0x2A0D34 + 1024}, {25, 32, 0x2A0D34 + 2048},
               {20, 0, 0},          {26, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mission));
    SetMission(c.mission);
    WriteWords(0x2B7C20, {7, 8, 9, 10, 11});
    WriteU32(0x2B7C38 + 512, 0x12345678);
    ResetTimeLog();
    EXPECT_EQ(ReadU32(0x2B7C20), 0u);
    EXPECT_EQ(ReadU32(0x2B7C24), 0u);
    EXPECT_EQ(ReadU32(0x2B7C28), c.read_log);
    EXPECT_EQ(ReadU32(0x2B7C2C), 0x2B7C38u);
    EXPECT_EQ(ReadU32(0x2B7C30), c.capacity);
    // All 128 entries become -1 whatever the capacity, so a short or absent log leaves nothing
    // from an earlier recording.
    for (std::uint32_t e = 0; e < 128; ++e) ASSERT_EQ(ReadU32(0x2B7C38 + 4 * e), 0xFFFFFFFFu) << e;
    EXPECT_EQ(ReadU32(0x2B7C38 + 512), 0x12345678u);
  }
}

// --- Flight overlay ----------------------------------------------------------------------------

TEST_F(FlightBlocksTest, OverlayObjectResetDefaults) {
  const std::uint32_t object = 0x610000;
  std::vector<std::uint8_t> junk(96, 0xCD);
  Memory().Write(object, junk.data(), junk.size());
  // These three words go to the first word of three 16-byte rows; a fourth row starts with 1.0,
  // and the other words of the rows are zero. The low bits set in each value show that it is
  // copied exactly.
  WriteWords(0x40EC48, {0x3F000001, 0x40000002, 0x40400003});
  ResetOverlayObject(object);
  EXPECT_EQ(ReadU32(object + 0), 0x3F000001u);
  EXPECT_EQ(ReadU32(object + 16), 0x40000002u);
  EXPECT_EQ(ReadU32(object + 32), 0x40400003u);
  EXPECT_EQ(ReadF32(object + 48), 1.0f);
  for (std::uint32_t w : {4u, 8u, 12u, 20u, 24u, 28u, 36u, 40u, 44u, 52u, 56u, 60u, 64u, 68u, 72u, 76u}) {
    EXPECT_EQ(ReadU32(object + w), 0u) << w;
  }
  for (std::uint32_t b : {80u, 81u, 82u}) EXPECT_EQ(ReadU8(object + b), 255) << b;
  for (std::uint32_t b : {83u, 84u, 85u, 88u, 89u}) EXPECT_EQ(ReadU8(object + b), 0) << b;
  EXPECT_EQ(ReadU16(object + 90), 0);
  EXPECT_EQ(static_cast<std::int16_t>(ReadU16(object + 92)), -231);
  EXPECT_EQ(static_cast<std::int16_t>(ReadU16(object + 94)), 183);
  EXPECT_EQ(ReadU8(object + 86), 0xCD) << "bytes the reset does not name keep their value";
}

// Texture data of 48 bytes whose first byte identifies it. The load writes the texture base at
// +16, so the data has to reach beyond that.
std::vector<std::uint8_t> TextureEntry(std::uint8_t tag) {
  std::vector<std::uint8_t> data(48, 0);
  data[0] = tag;
  return data;
}

// Three sub-archives of texture data: entry 1 fills the first record array,
// entry 2 the second, entry 0 the third; each record names its texture data
// and gets the overlay's VRAM addresses.
TEST_F(FlightBlocksTest, OverlayTexturesLoadFromAThreeEntryArchive) {
  const std::vector<std::uint8_t> sub0 = ArchiveBytes({TextureEntry(0xA0)});
  const std::vector<std::uint8_t> sub1 = ArchiveBytes({TextureEntry(0xB0), TextureEntry(0xB1)});
  const std::vector<std::uint8_t> sub2 = ArchiveBytes({TextureEntry(0xC0), TextureEntry(0xC1), TextureEntry(0xC2)});
  const std::uint32_t archive = 0x640000;
  const std::vector<std::uint32_t> subs = WriteArchive(archive, {sub0, sub1, sub2});
  WriteU32(kWorkArea + 5784, archive);
  CreateFlightOverlay();
  const std::uint32_t object = ReadU32(0x410B40);
  EXPECT_EQ(object, kArenaBase);
  // One row per record array: where the object keeps its count and address, and the contents
  // expected. The rows follow the order in the arena, which is sub-archive 1, 2, then 0.
  const struct {
    std::uint32_t count_byte, records_word, sub;
    std::uint8_t count;
    std::uint8_t first_tag;
  } sets[] = {{83, 64, subs[1], 2, 0xB0}, {84, 68, subs[2], 3, 0xC0}, {85, 72, subs[0], 1, 0xA0}};
  std::uint32_t expected_records = kArenaBase + 96;
  for (const auto& set : sets) {
    EXPECT_EQ(ReadU8(object + set.count_byte), set.count);
    const std::uint32_t records = ReadU32(object + set.records_word);
    EXPECT_EQ(records, expected_records);
    for (std::uint32_t i = 0; i < set.count; ++i) {
      const std::uint32_t data = ReadU32(records + 40 * i);
      EXPECT_EQ(ReadU8(data), set.first_tag + i);
      EXPECT_EQ(ReadU16(data + 16), 0x2500) << "texture base";
    }
    // Records are 40 bytes and each array starts on 16: two records take 80 bytes, three take 120,
    // rounded to 128. The arrays thus begin at +96, +176 and +304, and the last ends the arena use
    // at 344 without padding.
    expected_records += (40 * set.count + 15) & ~15u;
  }
  EXPECT_EQ(ArenaUsed(), ReadU32(object + 72) + 40 - kArenaBase);
}

TEST_F(FlightBlocksTest, OverlayTexturesNeedExactlyThreeEntries) {
  const std::vector<std::uint8_t> sub = ArchiveBytes({TextureEntry(1)});
  // An archive of two entries and no archive at all are treated alike: the object is made and its
  // counts and record words stay 0.
  for (const std::uint32_t archive : {0x640000u, 0u}) {
    SCOPED_TRACE(archive);
    if (archive != 0) WriteArchive(archive, {sub, sub});
    WriteU32(kWorkArea + 5784, archive);
    SetArenaUsed(0);
    CreateFlightOverlay();
    const std::uint32_t object = ReadU32(0x410B40);
    EXPECT_EQ(ReadU8(object + 83), 0);
    EXPECT_EQ(ReadU32(object + 64), 0u);
    EXPECT_EQ(ArenaUsed(), 96u) << "nothing but the object";
  }
}

// --- Pause menu --------------------------------------------------------------------------------

struct PauseCase {
  const char* name;
  std::uint8_t flight_mode;
  std::uint8_t records_bit;
  std::int32_t frames;
  std::uint32_t list;
  std::int32_t count;  // -1: left as it was
};

TEST_F(FlightBlocksTest, PauseResetPicksTheListAndItsCount) {
  // In modes 0 and 1 the frame count picks between two lists and the bit adds one entry: mode 0
  // short has 5 with it and 4 without. The limit is tested from both sides, 180 and 181, and -5
  // shows that the frames are compared as signed. Modes 2 to 4 use one list each and leave its
  // count.
  const PauseCase cases[] = {
      {"mode 0, done, short", 0, 1, 100, 0x2B8390, 5},   {"mode 0, done, long", 0, 1, 181, 0x2B8370, 6},
      {"mode 0, new, at 180", 0, 0, 180, 0x2B8390, 4},   {"mode 1, done, short", 1, 1, 0, 0x2B83F0, 4},
      {"mode 1, new, long", 1, 0, 500, 0x2B83D0, 4},     {"mode 1, new, short", 1, 0, -5, 0x2B83F0, 3},
      {"mode 2", 2, 1, 10, 0x2B8410, -1},                 {"mode 3", 3, 0, 999, 0x2B83B0, -1},
      {"mode 4", 4, 1, 999, 0x2B8370, -1},
  };
  const std::uint32_t lists[] = {0x2B8370, 0x2B8390, 0x2B83B0, 0x2B83D0, 0x2B83F0, 0x2B8410};
  for (const PauseCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Memory is set up afresh, since counts and label positions from the previous case could pass
    // for results of this one.
    GuestMemoryFixture::TearDown();
    SetUp();
    WriteU32(0x410B94, 0x610000);
    // Little endian, so bytes +4, +5 and +6 start as 1, 2 and 3, and the words at +8 and +12 as 5
    // and 2; all must return to 0.
    WriteWords(0x610000, {0, 0x00030201, 5, 2});
    WriteU32(0x410AF8, 0x610100);
    WriteU32(0x610100 + 20, static_cast<std::uint32_t>(c.frames));
    // The upper four bits are set in each case, so a test of the whole byte instead of bit 0 would
    // fail.
    WriteU8(0x2A0318, static_cast<std::uint8_t>(0xF0 | c.records_bit));
    SetFlightMode(c.flight_mode);
    // Every list gets one entry whose label shows whether it was laid out.
    for (std::uint32_t k = 0; k < 6; ++k) {
      WriteU32(lists[k] + 4, 1);
      WriteU32(lists[k] + 8, 0x620000 + 0x100 * k);
      WriteU32(0x620000 + 0x100 * k, 0x630000 + 0x100 * k);
    }
    ResetPauseMenu();
    EXPECT_EQ(ReadU8(0x610004), 0);
    EXPECT_EQ(ReadU8(0x610005), 0);
    EXPECT_EQ(ReadU8(0x610006), 0);
    EXPECT_EQ(ReadU32(0x610008), 0u);
    EXPECT_EQ(ReadU32(0x61000C), 0u);
    for (std::uint32_t k = 0; k < 6; ++k) {
      const bool chosen = lists[k] == c.list;
      if (chosen && c.count >= 0) {
        EXPECT_EQ(static_cast<std::int32_t>(ReadU32(lists[k] + 4)), c.count);
      } else {
        EXPECT_EQ(ReadU32(lists[k] + 4), 1u) << std::hex << lists[k];
      }
      // 2272 is the column x that the layout writes at +28 of an entry; a zero there means the
      // list was not laid out.
      EXPECT_EQ(ReadU32(0x620000 + 0x100 * k + 28), chosen ? 2272u : 0u) << std::hex << lists[k];
    }
  }
}

TEST_F(FlightBlocksTest, PauseResetFadesInOnlyTheViewsThatAreNotClear) {
  WriteU32(0x410B94, 0x610000);
  WriteU32(0x410AF8, 0x610100);
  SetFlightMode(2);
  WriteF32(kWorkArea + 5744, 0.0f);
  // Tiny but not zero, which counts as not clear: player 1's view is set to fade in, while player
  // 0's exact 0 is left alone.
  WriteF32(kWorkArea + 5744 + 4, 1.0e-30f);
  WriteF32(kWorkArea + 5760, 1.0f);
  WriteF32(kWorkArea + 5752, 7.0f);
  WriteF32(kWorkArea + 5760 + 4, 1.0f);
  WriteF32(kWorkArea + 5752 + 4, 7.0f);
  ResetPauseMenu();
  EXPECT_EQ(ReadF32(kWorkArea + 5760), 1.0f) << "player 0's clear view is left alone";
  EXPECT_EQ(ReadF32(kWorkArea + 5752), 7.0f);
  EXPECT_EQ(ReadF32(kWorkArea + 5760 + 4), 0.0f);
  EXPECT_EQ(ReadF32(kWorkArea + 5752 + 4), 0.5f);
}

class PauseLayoutTest : public FlightBlocksTest {
 protected:
  static constexpr std::uint32_t kList = 0x2B8370, kStateAddress = 0x610000;
  void SetUp() override {
    FlightBlocksTest::SetUp();
    WriteU32(0x410B94, kStateAddress);
  }
  static std::uint32_t Entry(std::uint32_t i) { return 0x620000 + 0x100 * i; }
  static std::uint32_t Label(std::uint32_t i) { return 0x630000 + 0x100 * i; }
  static std::uint32_t Item(std::uint32_t i) { return 0x640000 + 0x40 * i; }
  static void MakeList(std::uint32_t flags, std::uint32_t count) {
    WriteWords(kList, {flags, count});
    // Seven entries are written although a list has room for six: the lists are 32 bytes apart, 8
    // for flags and count and 24 for entry words. The seventh lets the count test see whether the
    // layout runs on.
    for (std::uint32_t i = 0; i < 7; ++i) {
      WriteU32(kList + 8 + 4 * i, Entry(i));
      WriteU32(Entry(i), Label(i));
    }
  }
};

TEST_F(PauseLayoutTest, ListEntriesSlideInColumnsByDisplayAndListFlag) {
  const struct {
    bool wide;
    // Bit 0 moves the list from y 3392 to 3840; flags of 3 give the same result as 1.
    std::uint32_t flags;
    std::int32_t x, y;
  } cases[] = {{false, 0, 2272, 3392}, {true, 0, 2720, 3392}, {false, 1, 2272, 3840}, {true, 3, 2720, 3840}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wide * 10 + c.flags);
    // Bit 16 of the context word selects the wide display; 0x100 is set in both cases and makes no
    // difference.
    WriteU32(kContext, c.wide ? 0x10100 : 0x100);
    MakeList(c.flags, 3);
    for (std::uint32_t i = 0; i < 4; ++i) WriteU32(Entry(i) + 24, 0);
    WriteU8(kStateAddress + 4, 0);
    WriteU8(kStateAddress + 5, 1);
    LayOutPauseList(kList);
    for (std::uint32_t i = 0; i < 3; ++i) {
      // Start and end x are equal, so the slide is vertical: the entries all begin at the first
      // row's y and end 384 further on per row.
      EXPECT_EQ(ReadU32(Entry(i) + 28), static_cast<std::uint32_t>(c.x));
      EXPECT_EQ(ReadU32(Entry(i) + 36), static_cast<std::uint32_t>(c.x));
      EXPECT_EQ(ReadU32(Entry(i) + 32), static_cast<std::uint32_t>(c.y));
      EXPECT_EQ(ReadU32(Entry(i) + 40), static_cast<std::uint32_t>(c.y + 384 * static_cast<std::int32_t>(i)));
      EXPECT_EQ(ReadU32(Entry(i) + 24), i == 1 ? 1u : 0u) << "the cursor's entry is highlighted";
      // The label follows its entry; it slides 384 i / 6 frames, dimmed
      // unless highlighted.
      EXPECT_EQ(ReadU32(Label(i) + 4), static_cast<std::uint32_t>(c.x));
      EXPECT_EQ(ReadU32(Label(i) + 8), static_cast<std::uint32_t>(c.y));
      EXPECT_EQ(ReadU32(Label(i) + 16), static_cast<std::uint32_t>(c.x));
      EXPECT_EQ(ReadU32(Label(i) + 20), static_cast<std::uint32_t>(c.y + 384 * static_cast<std::int32_t>(i)));
      // 384 i / 6 = 64 i frames, so the labels move at one speed, 6 units a frame, and the first
      // does not move.
      EXPECT_EQ(ReadU32(Label(i) + 36), 64u * i);
      EXPECT_EQ(ReadU32(Label(i) + 12), i == 1 ? 0u : 8u);
      EXPECT_EQ(ReadU32(Label(i) + 24), i == 1 ? 0u : 8u);
    }
    EXPECT_EQ(ReadU32(Entry(3) + 28), 0u) << "entries past the count stay";
  }
}

TEST_F(PauseLayoutTest, ACountPastTheSixEntryWordsIsBounded) {
  MakeList(0, 40);
  MarkLog();
  LayOutPauseList(kList);
  EXPECT_EQ(ReadU32(Entry(5) + 28), 2272u);
  EXPECT_EQ(ReadU32(Entry(6) + 28), 0u);
  EXPECT_EQ(CountLogLines("counts 40 entries"), 1);
}

TEST_F(PauseLayoutTest, OpenSubOptionsLineUpBesideTheirLabel) {
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide);
    WriteU32(kContext, wide ? 0x10000 : 0);
    const std::uint32_t entry = Entry(0), label = Label(0);
    WriteU32(entry, label);
    WriteU32(entry + 20, 3);
    for (std::uint32_t i = 0; i < 5; ++i) WriteU32(entry + 4 + 4 * i, Item(i));
    // The count at +20 follows directly on four item words, so the loop's fifth write lands on it
    // and the 3 has to be put back.
    WriteU32(entry + 20, 3);
    WriteWords(label + 16, {1000, 3000, 0, 300, 500});  // +16 x, +20 y, +28 width 4:3, +32 width 16:9
    WriteU8(kStateAddress + 4, 1);
    WriteU8(kStateAddress + 6, 2);
    WriteU32(Item(3) + 4, 0xAAAA);
    LayOutPauseEntry(entry);
    // The column starts 64 past the label's end: 1000 + 300 + 64 = 1364, or 1000 + 500 + 64 = 1564
    // on a wide display.
    const std::uint32_t x = (wide ? 500 : 300) + 1000 + 64;
    for (std::uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(ReadU32(Item(i) + 4), x);
      EXPECT_EQ(ReadU32(Item(i) + 16), x);
      EXPECT_EQ(ReadU32(Item(i) + 8), 3000u);
      EXPECT_EQ(ReadU32(Item(i) + 20), 3000u + 384 * i);
      EXPECT_EQ(ReadU32(Item(i) + 36), 64u * i);
      EXPECT_EQ(ReadU32(Item(i) + 12), i == 2 ? 0u : 8u);
      EXPECT_EQ(ReadU32(Item(i) + 24), i == 2 ? 0u : 8u);
    }
    EXPECT_EQ(ReadU32(Item(3) + 4), 0xAAAAu);
    EXPECT_EQ(ReadU32(label + 4), 0u) << "the label is not moved while its sub-options are open";
  }
}

// A label's width, x and y from the game's data near the top of the signed
// range: the column and the rows wrap as the console's word adds do.
TEST_F(PauseLayoutTest, SubOptionColumnsWrapLikeTheConsolesWords) {
  const std::uint32_t entry = Entry(0), label = Label(0);
  WriteU32(entry, label);
  WriteU32(entry + 20, 3);
  for (std::uint32_t i = 0; i < 4; ++i) WriteU32(entry + 4 + 4 * i, Item(i));
  WriteWords(label + 16, {0x100, 0x7FFFFF00, 0, 0x7FFFFFC0, 0});  // +16 x, +20 y, +28 width 4:3
  WriteU8(kStateAddress + 4, 1);
  LayOutPauseEntry(entry);
  // Rows are 384 = 0x180 apart: 0x7FFFFF00 + 0x180 = 0x80000080. Signed addition would overflow
  // here, which C++ leaves undefined, so the sums have to be made unsigned.
  const std::uint32_t rows[] = {0x7FFFFF00, 0x80000080, 0x80000200};
  for (std::uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ReadU32(Item(i) + 4), 0x80000100u);  // 0x7FFFFFC0 + 0x100 + 64
    EXPECT_EQ(ReadU32(Item(i) + 16), 0x80000100u);
    EXPECT_EQ(ReadU32(Item(i) + 8), 0x7FFFFF00u);
    EXPECT_EQ(ReadU32(Item(i) + 20), rows[i]);
  }
}

// --- Gun tracers -------------------------------------------------------------------------------

class GunTracerTest : public FlightBlocksTest {
 protected:
  static constexpr std::uint32_t kWeapons = 0x600000, kTable = 0x610000;
  static constexpr std::uint32_t kCamera = 0x620000;
  void SetUp() override {
    FlightBlocksTest::SetUp();
    WriteU32(0x4106AC, kWeapons);
    // Projection: x, y kept, w = z (so the screen point is x / z, y / z).
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0};
    // The matrix's third row gives z to both z and w and its fourth is zero, so a position's own w
    // has no effect on the result.
    for (std::uint32_t k = 0; k < 16; ++k) WriteF32(kCamera + 224 + 4 * k, m[k]);
    WriteF32(0x40E528, 2.0f);   // tail: two frames back along the velocity
    WriteF32(0x40E52C, 1.0f);   // age scale
    WriteF32(0x40E530, 64.0f);  // age divisor
    OtCreate(kTable, 16);
  }
  static void AddRound(std::uint32_t i, const float position[3], const float velocity[3], std::int32_t age) {
    const std::uint32_t r = kWeapons + 64 * i;
    for (std::uint32_t k = 0; k < 3; ++k) {
      WriteF32(r + 4 * k, position[k]);
      WriteF32(r + 16 + 4 * k, velocity[k]);
    }
    WriteF32(r + 12, 1.0f);
    WriteU32(r + 52, static_cast<std::uint32_t>(age));
    // Used bits are in 64-bit words from +0x8A00: round 70 is bit 6 of the second word.
    const std::uint32_t word = kWeapons + 0x8A00 + 8 * (i / 64);
    WriteU64(word, ReadU64(word) | 1ull << (i & 63));
  }
  struct Projected {
    std::int32_t x, y, z, w;
  };
  // Expected points are made with the VU0 routine, so they carry its rounding. x and y come out
  // with four fraction bits, 4096.0 being 0x10000.
  static Projected Project(const float v[4]) {
    const std::uint32_t in = 0x630000, out = 0x630010;
    for (std::uint32_t k = 0; k < 4; ++k) WriteF32(in + 4 * k, v[k]);
    sce::TransformPerspectiveFixed(out, kCamera + 224, in, 1);
    return {static_cast<std::int32_t>(ReadU32(out)), static_cast<std::int32_t>(ReadU32(out + 4)),
            static_cast<std::int32_t>(ReadU32(out + 8)), static_cast<std::int32_t>(ReadU32(out + 12))};
  }
  static std::vector<GifVertex> Lines() {
    const DmaWalk walk = WalkOrderingTable(kTable);
    EXPECT_TRUE(walk.clean) << walk.problem;
    return GifVertices(walk.GifRecords());
  }
};

TEST_F(GunTracerTest, ARoundOfAgeZeroDrawsTwoFadingSegmentsFromHeadToTail) {
  const float position[3] = {1000.0f, 500.0f, 400.0f}, velocity[3] = {100.0f, 0.0f, 10.0f};
  AddRound(70, position, velocity, 0);
  DrawGunTracers(kCamera, kTable);
  const DmaWalk walk = WalkOrderingTable(kTable);
  const auto writes = GifRegisterWrites(walk.GifRecords());
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes[0], (std::pair<std::uint32_t, std::uint64_t>{0x42, 0x48})) << "ALPHA_1 first";

  // Tail = head - 2 x velocity: 1000 - 200 = 800 and 400 - 20 = 380.
  const float head_v[4] = {1000.0f, 500.0f, 400.0f, 1.0f}, tail_v[4] = {800.0f, 500.0f, 380.0f, 1.0f};
  const Projected h = Project(head_v), p = Project(tail_v);
  // Alpha falls with distance and would reach 0 at w = 10240. At w = 400 it is 144 - 57600 / 10240
  // = 144 - 5 = 139; the midpoint gets 139 / 32 = 4 and the tail 0.
  const std::int32_t alpha = 144 - 144 * h.w / 10240;
  const std::vector<GifVertex> v = Lines();
  ASSERT_EQ(v.size(), 4u);
  const auto colour = [](std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    return r | g << 8 | b << 16 | a << 24;
  };
  // The midpoint is taken on the projected integers, not in space, so its halves are cut to whole
  // units.
  const std::uint32_t mx = static_cast<std::uint32_t>((h.x + p.x) / 2), my = static_cast<std::uint32_t>((h.y + p.y) / 2);
  // The two segments are separate lines, so the midpoint appears twice: as the end of the first
  // and the start of the second.
  const struct {
    std::uint32_t rgba, x, y, z;
  } expected[] = {{colour(255, 192, 140, alpha), static_cast<std::uint32_t>(h.x), static_cast<std::uint32_t>(h.y),
                   static_cast<std::uint32_t>(h.z)},
                  {colour(255, 192, 140, alpha / 32), mx, my, static_cast<std::uint32_t>((h.z + p.z) / 2)},
                  {colour(255, 192, 140, alpha / 32), mx, my, static_cast<std::uint32_t>((h.z + p.z) / 2)},
                  {0, static_cast<std::uint32_t>(p.x), static_cast<std::uint32_t>(p.y), static_cast<std::uint32_t>(p.z)}};
  for (std::size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    // 0x49 is primitive type 1, a line, plus the Gouraud bit 0x8 and the blend bit 0x40.
    EXPECT_EQ(v[k].prim & 0x7FF, 0x49u) << "a Gouraud, blended line";
    EXPECT_EQ(static_cast<std::uint32_t>(v[k].rgbaq), expected[k].rgba);
    EXPECT_EQ(v[k].X(), expected[k].x & 0xFFFF);
    EXPECT_EQ(v[k].Y(), expected[k].y & 0xFFFF);
    EXPECT_EQ(v[k].Z(), expected[k].z);
  }
  // These last two guard the test's own data: the head is far enough in front of the viewer and
  // the line has a length.
  EXPECT_GT(h.w, 15);
  EXPECT_NE(h.x, p.x);
}

struct TracerSkipCase {
  const char* name;
  float position[3];
  float velocity[3];
  std::int32_t age;
  bool drawn;
};

TEST_F(GunTracerTest, RoundsBehindOffScreenOrFadedOutAreNotDrawn) {
  // With w = z, x = 1638400 over 400 is 4096.0, or 0x10000, the last x drawn; 1638425 is one
  // sixteenth more. The large velocity there keeps the tail on screen: (1638400 - 140000) / 380 =
  // 3943. Age 62 gives 62 / 64 x 144 = 139.5, so alpha is 144 - 139 = 5; at distance 5000 it loses
  // 5 x 5000 / 10240 = 2, and 3 is too faint to draw.
  const TracerSkipCase cases[] = {
      {"in view", {100, 50, 400}, {0, 0, 10}, 0, true},
      {"head behind", {100, 50, -400}, {0, 0, 10}, 0, false},
      {"head at the viewer", {1, 1, 15}, {0, 0, -1}, 0, false},
      {"tail behind", {100, 50, 100}, {0, 0, 100}, 0, false},
      {"head left of the screen", {-1000, 50, 400}, {0, 0, 10}, 0, false},
      {"head right of the screen", {1700000, 50, 400}, {0, 0, 10}, 0, false},
      {"head on the right edge (x 0x10000)", {1638400, 50, 400}, {70000, 0, 10}, 0, true},
      {"head one sixteenth past it", {1638425, 50, 400}, {70000, 0, 10}, 0, false},
      {"head on the bottom edge (y 0x10000)", {100, 1638400, 400}, {0, 70000, 10}, 0, true},
      {"head one sixteenth below it", {100, 1638425, 400}, {0, 70000, 10}, 0, false},
      {"head above the screen", {100, -1000, 400}, {0, 0, 10}, 0, false},
      {"head below the screen", {100, 1700000, 400}, {0, 0, 10}, 0, false},
      {"tail left of the screen", {2, 50, 400}, {1000, 0, 10}, 0, false},
      {"tail below the screen", {2, 50, 400}, {0, -1000000, 10}, 0, false},
      {"age 62: alpha 5", {100, 50, 400}, {0, 0, 10}, 62, true},
      {"age 62 far away: the distance fade leaves 3", {100, 50, 5000}, {0, 0, 10}, 62, false},
      {"age 63: a x 144 reaches 141", {100, 50, 400}, {0, 0, 10}, 63, false},
      {"a huge age: out of the integer range", {100, 50, 400}, {0, 0, 10}, 0x7FFFFFFF, false},
  };
  for (const TracerSkipCase& c : cases) {
    SCOPED_TRACE(c.name);
    GuestMemoryFixture::TearDown();
    SetUp();
    AddRound(200, c.position, c.velocity, c.age);
    DrawGunTracers(kCamera, kTable);
    EXPECT_EQ(Lines().size(), c.drawn ? 4u : 0u);
  }
}

TEST_F(GunTracerTest, OnlyRoundsWhoseUsedBitIsSetAreDrawn) {
  const float position[3] = {100, 50, 400}, velocity[3] = {0, 0, 10};
  // Rounds at the edges of the used words: 0 and 63 bound the first, 64 opens the second and 255
  // ends the fourth.
  for (const std::uint32_t i : {0u, 63u, 64u, 255u}) AddRound(i, position, velocity, 0);
  AddRound(128, position, velocity, 0);
  // The third used word covers rounds 128 to 191, so of the rounds added this drops only 128,
  // whose record stays filled. Four rounds of four vertices remain.
  WriteU64(kWeapons + 0x8A10, 0);  // round 128 not in use
  DrawGunTracers(kCamera, kTable);
  EXPECT_EQ(Lines().size(), 16u);
}

// The colour of an aging round: a = age x scale / divisor with the console's
// division (a zero or denormal divisor gives the largest float, so the round
// is not drawn where a plain division would draw it), green = a x 200 + 192,
// blue = a x 128 + 140.
TEST_F(GunTracerTest, ColourAndAlphaOfAnAgingRound) {
  const struct {
    float scale, divisor;
    std::int32_t age;
  } cases[] = {{1.0e-42f, 1.0e-40f, 1}, {1.0f, 3.0f, 1}, {1.0f, 0.0f, -1}, {1.0f, 1.5f, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    GuestMemoryFixture::TearDown();
    SetUp();
    WriteF32(0x40E52C, c.scale);
    WriteF32(0x40E530, c.divisor);
    const float position[3] = {100, 50, 400}, velocity[3] = {0, 0, 10};
    AddRound(5, position, velocity, c.age);
    DrawGunTracers(kCamera, kTable);
    // Worked out with the console's arithmetic. In the first case 1 x 1.0e-42 is denormal and
    // becomes 0, and the divisor 1.0e-40 counts as zero, so a is the largest float.
    const float a = guest::FpuDiv(guest::FpuMul(static_cast<float>(c.age), c.scale), c.divisor);
    const std::vector<GifVertex> v = Lines();
    const float fade = guest::FpuMul(a, 144.0f);
    // The fade has to fit a signed 32-bit integer for the round to be drawn. Age -1 over divisor 0
    // gives the largest negative float, which fails at the lower end.
    if (!(fade < 2147483648.0f && fade >= -2147483648.0f)) {
      EXPECT_TRUE(v.empty());
      if (c.divisor < 1.0e-30f) {
        EXPECT_LT(1.0e-42f / 1.0e-40f * 144.0f, 144.0f) << "plain division would draw it";
      }
      continue;
    }
    ASSERT_EQ(v.size(), 4u);
    // Green is capped at 255 and blue at 192. For a = 1 / 3 green is 66 + 192 = 258, held to 255,
    // and blue is 42 + 140 = 182; for a = 1 / 1.5 blue is 85 + 140 = 225, held to 192.
    const std::int32_t green = std::min(guest::FpuFloatToInt(guest::FpuAdd(guest::FpuMul(a, 200.0f), 192.0f)), 255);
    const std::int32_t blue = std::min(guest::FpuFloatToInt(guest::FpuAdd(guest::FpuMul(a, 128.0f), 140.0f)), 192);
    EXPECT_EQ((v[0].rgbaq >> 8) & 0xFF, static_cast<std::uint64_t>(green));
    EXPECT_EQ((v[0].rgbaq >> 16) & 0xFF, static_cast<std::uint64_t>(blue));
    // Alpha is what the age leaves of 144, then reduced by distance at w = 400. Each step drops
    // its own fraction, so merging them into one division could change the result.
    EXPECT_EQ(v[0].rgbaq >> 24 & 0xFF, static_cast<std::uint64_t>(144 - static_cast<std::int32_t>(fade) -
                                                                 (144 - static_cast<std::int32_t>(fade)) * 400 / 10240));
  }
}

}  // namespace
}  // namespace flight_blocks_test
}  // namespace tavo::test
