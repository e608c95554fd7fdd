#include "world/render/terrain_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "log_lines.h"
#include "terrain_builder.h"
#include "terrain_view_fixture.h"

namespace tavo::game {
namespace terrain_pages_test {
namespace {

using test::TerrainBuilder;
using test_terrain_view::SlotContent;
using Writes = std::vector<std::pair<std::uint32_t, std::uint64_t>>;
using Refs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// GS registers.
constexpr std::uint32_t kBitbltbuf = 0x50, kTrxpos = 0x51, kTrxreg = 0x52, kTrxdir = 0x53, kTexflush = 0x3F;

class TerrainPages : public test_terrain_view::TerrainViewFixture {
 protected:
  void SetUp() override {
    TerrainViewFixture::SetUp();
    MakePageTable();
    InitTerrainPacketTemplates(Map());
    // Level distances D0..D3: masks change at 8704, 18704, 26144, 38976,
    // 48192 and 88192.
    StartView(128, 128, 10000.0f, 20000.0f, 40000.0f, 80000.0f);
  }
  void Build() { BuildTerrainTexturePages(Map(), kCamera, kTable); }
  std::uint32_t SlotCode(std::uint32_t i) const { return ReadU16(terrain_->ViewBuffer(292) + 2 * i); }
  std::uint32_t CellTile(std::uint32_t i) const { return ReadU16(terrain_->ViewBuffer(296) + 2 * i); }
  std::uint32_t TileSlot(std::uint32_t t) const { return ReadU16(terrain_->ViewBuffer(300) + 2 * t); }
  std::uint32_t TileMask(std::uint32_t t) const { return ReadU8(terrain_->ViewBuffer(280) + t); }
  static std::uint64_t Position(std::uint32_t x, std::uint32_t y) { return std::uint64_t{x | y << 16} << 32; }
  // The register writes of one upload or copy, without the slot's set-up
  // and closing flush.
  static Writes Between(const Writes& w, std::size_t from, std::size_t drop_tail) {
    return {w.begin() + static_cast<std::ptrdiff_t>(from), w.end() - static_cast<std::ptrdiff_t>(drop_tail)};
  }
  static std::vector<std::uint32_t> VifCommands(const SlotContent& s) {
    std::vector<std::uint32_t> c;
    for (const auto& code : s.codes)
      if (code.command != 0) c.push_back(code.command);
    return c;
  }
};

constexpr std::size_t kSetupWrites = 12;  // TEXA, colour table (4), mirrored-copy context (7), then uploads

// The upload templates are four, one per mip level, at +688 + 112 level:
// the map's words after the fourth (the level distances at +1136 on) stay.
TEST_F(TerrainPages, TheUploadTemplatesStopAfterTheFourthLevel) {
  for (std::uint32_t k = 0; k < 128; k += 4) WriteU32(Map() + 1136 + k, 0xCCCCCCCCu);
  InitTerrainPacketTemplates(Map());
  for (std::uint32_t k = 0; k < 128; k += 4) EXPECT_EQ(ReadU32(Map() + 1136 + k), 0xCCCCCCCCu) << 1136 + k;
  EXPECT_EQ(ReadU32(Map() + 688 + 3 * 112 + 96), 0x8004u);  // the last template's image tag: NLOOP 4, EOP
}

TEST_F(TerrainPages, AnEmptyViewSendsTheSetUpAndTheFlushesOfEveryPage) {
  Build();
  const std::vector<SlotContent> slots = WalkPages();
  const Writes setup{
      {0x3B, 0},                                              // TEXA
      {kBitbltbuf, 0x13F00ull << 32},                         // colour table at 0x3F00, width 1, PSMCT32
      {kTrxreg, 16 | 16ull << 32},
      {kTrxpos, 0},
      {kTrxdir, 0},
      {0x4D, 0x101E8 | 0xFFFFFFull << 32},                    // FRAME_2: 0x3D00, top byte only
      {0x4F, 0x101000000ull},                                 // ZBUF_2, no depth writes
      {0x19, 0},                                              // XYOFFSET_2
      {0x41, 64ull << 16 | 64ull << 48},                      // SCISSOR_2 0..64 x 0..64
      {0x48, 0x30000},                                        // TEST_2 always
      {0x09, 5},                                              // CLAMP_2
      {0x15, 0},                                              // TEX1_2
      {kTexflush, 0},
  };
  EXPECT_EQ(slots[0].Writes(), setup);
  EXPECT_EQ(slots[0].Refs(), (Refs{{terrain_->ColourTable(0), 64}}));
  // The colour table's tag carries FLUSH before DIRECT; a FLUSH packet
  // follows it and another closes the slot.
  EXPECT_EQ(VifCommands(slots[0]), (std::vector<std::uint32_t>{0x50, 0x11, 0x50, 0x50, 0x11, 0x50, 0x50, 0x11}));
  for (std::uint32_t s = 1; s < 32; ++s) {
    EXPECT_EQ(slots[s].Writes(), (Writes{{kTexflush, 0}})) << s;
    EXPECT_EQ(VifCommands(slots[s]), (std::vector<std::uint32_t>{0x11, 0x50, 0x11})) << s;
  }
}

TEST_F(TerrainPages, TheDistanceChoosesTheMipLevelsOfAFarTile) {
  struct Case {
    float r;
    std::uint32_t mask;
  };
  const Case cases[] = {{8000.0f, 1},  {8704.0f, 3},  {18703.0f, 3},  {18704.0f, 7},  {26143.0f, 7},
                        {26144.0f, 6}, {38975.0f, 6}, {38976.0f, 14}, {48191.0f, 14}, {48192.0f, 12},
                        {88191.0f, 12}, {88192.0f, 8}};
  Refs expected;
  for (std::uint32_t i = 0; i < std::size(cases); ++i) {
    PutCell(i, 140 + static_cast<std::int32_t>(i), 100, cases[i].r);
    terrain_->SetAttribute(0, 140 + i, 100, static_cast<std::uint16_t>(100 + i));
    for (std::uint32_t k = 0; k < 4; ++k)
      if (cases[i].mask & (1u << k)) expected.emplace_back(TerrainBuilder::TileImage(k, 100 + i), 256u >> (2 * k));
  }
  Build();
  const std::vector<SlotContent> slots = WalkPages();
  EXPECT_EQ(slots[1].Refs(), expected);
  for (std::uint32_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(SlotCode(i), 64 + i) << i;
    EXPECT_EQ(TileMask(100 + i), cases[i].mask) << i;
  }
}

TEST_F(TerrainPages, LevelThresholdsUseTheFpuSubtraction) {
  // D0 = 2^35: the FPU's alignment drops all of 1296 against D0, so D0 -
  // 1296 stays 2^35, where plain arithmetic rounds to 2^35 - 2048.
  StartView(128, 128, 34359738368.0f, 68719476736.0f, 1e12f, 2e12f);
  PutCell(0, 150, 150, 34359736320.0f);
  PutCell(1, 151, 150, 34359738368.0f);
  terrain_->SetAttribute(0, 150, 150, 1);
  terrain_->SetAttribute(0, 151, 150, 2);
  Build();
  EXPECT_EQ(TileMask(1), 1u);
  EXPECT_EQ(TileMask(2), 3u);
}

TEST_F(TerrainPages, FarTilesShareASlotAndUploadOnlyTheMissingLevels) {
  const struct {
    std::int32_t x, z;
    float r;
    std::uint16_t tile;
  } cells[] = {
      {126, 130, 100.0f, 5},     // window cell: fixed slot 50
      {140, 128, 10000.0f, 5},   // far: slot 64, levels 0 and 1
      {141, 128, 20000.0f, 5},   // same tile, mask 7: level 2 only
      {142, 128, 10000.0f, 5},   // same tile and mask: nothing to upload
      {143, 128, 100.0f, 9},     // a new tile: slot 65
      {127, 130, 100.0f, 5},     // window cell of a cached tile: still its own upload
  };
  for (std::uint32_t i = 0; i < std::size(cells); ++i) {
    PutCell(i, cells[i].x, cells[i].z, cells[i].r);
    terrain_->SetAttribute(0, static_cast<std::uint32_t>(cells[i].x), static_cast<std::uint32_t>(cells[i].z),
                           cells[i].tile | 0x3000);
  }
  Build();
  const std::vector<std::uint32_t> codes{0x3000 | 50, 0x3000 | 64, 0x3000 | 64, 0x3000 | 64, 0x3000 | 65,
                                         0x3000 | 51};
  for (std::uint32_t i = 0; i < std::size(cells); ++i) {
    EXPECT_EQ(SlotCode(i), codes[i]) << i;
    EXPECT_EQ(CellTile(i), cells[i].tile) << i;
  }
  EXPECT_EQ(TileSlot(5), 64u);
  EXPECT_EQ(TileSlot(9), 65u);
  EXPECT_EQ(TileSlot(6), 1024u);
  EXPECT_EQ(TileMask(5), 3u);  // the mask of the first cell stays recorded
  EXPECT_EQ(TileMask(9), 1u);
  EXPECT_EQ(ReadU32(Map() + 288), 66u);

  const std::vector<SlotContent> slots = WalkPages();
  EXPECT_EQ(slots[0].Refs(), (Refs{{terrain_->ColourTable(0), 64},
                                   {TerrainBuilder::TileImage(0, 5), 256},
                                   {TerrainBuilder::TileImage(0, 5), 256}}));
  EXPECT_EQ(slots[1].Refs(), (Refs{{TerrainBuilder::TileImage(0, 5), 256},
                                   {TerrainBuilder::TileImage(1, 5), 64},
                                   {TerrainBuilder::TileImage(2, 5), 16},
                                   {TerrainBuilder::TileImage(0, 9), 256}}));
  const std::uint64_t level0 = 0x2900 | 8 << 16 | 0x13 << 24, level1 = 0x2D00 | 4 << 16 | 0x13 << 24;
  const std::uint64_t level2 = 0x2E00 | 2 << 16 | 0x13 << 24;
  EXPECT_EQ(Between(slots[0].Writes(), kSetupWrites, 1),
            (Writes{{kBitbltbuf, level0 | level0 << 32}, {kTrxreg, 64 | 64ull << 32}, {kTrxpos, Position(128, 384)},
                    {kTrxdir, 0},
                    {kBitbltbuf, level0 | level0 << 32}, {kTrxreg, 64 | 64ull << 32}, {kTrxpos, Position(192, 384)},
                    {kTrxdir, 0}}));
  EXPECT_EQ(Between(slots[1].Writes(), 0, 1),
            (Writes{{kBitbltbuf, level0 | level0 << 32}, {kTrxreg, 64 | 64ull << 32}, {kTrxpos, Position(0, 0)},
                    {kTrxdir, 0},
                    {kBitbltbuf, level1 | level1 << 32}, {kTrxreg, 32 | 32ull << 32}, {kTrxpos, Position(0, 0)},
                    {kTrxdir, 0},
                    {kBitbltbuf, level2 | level2 << 32}, {kTrxreg, 16 | 16ull << 32}, {kTrxpos, Position(0, 0)},
                    {kTrxdir, 0},
                    {kBitbltbuf, level0 | level0 << 32}, {kTrxreg, 64 | 64ull << 32}, {kTrxpos, Position(64, 0)},
                    {kTrxdir, 0}}));
}

TEST_F(TerrainPages, NoSlotPastTheSixteenthPageIsHandedOut) {
  WriteU32(Map() + 288, 1023);
  const struct {
    std::int32_t x;
    std::uint16_t tile;
  } cells[] = {{150, 7}, {151, 8}, {152, 7}, {153, 8}};
  for (std::uint32_t i = 0; i < std::size(cells); ++i) {
    PutCell(i, cells[i].x, 100, 100.0f);
    terrain_->SetAttribute(0, static_cast<std::uint32_t>(cells[i].x), 100, cells[i].tile | 0x400);
  }
  test::MarkLog();
  Build();
  EXPECT_EQ(SlotCode(0), 0x400u | 1023);
  EXPECT_EQ(SlotCode(2), 0x400u | 1023);
  // Tile 8 gets no slot: its cells are marked not drawn, nothing is
  // uploaded for them and the next free slot stays at 1024.
  for (std::uint32_t i : {1u, 3u}) {
    EXPECT_EQ(SlotCode(i), 0xFFFFu) << i;
    EXPECT_EQ(CellTile(i), 0xFFFFu) << i;
  }
  EXPECT_EQ(TileSlot(8), 1024u);
  EXPECT_EQ(ReadU32(Map() + 288), 1024u);
  EXPECT_EQ(test::CountLogLines("texture pages"), 1);
  const std::vector<SlotContent> slots = WalkPages();
  EXPECT_EQ(slots[15].Refs(), (Refs{{TerrainBuilder::TileImage(0, 7), 256}}));
  const std::uint64_t level0 = 0x2900 | 8 << 16 | 0x13 << 24;
  EXPECT_EQ(Between(slots[15].Writes(), 0, 1), (Writes{{kBitbltbuf, level0 | level0 << 32},
                                                       {kTrxreg, 64 | 64ull << 32},
                                                       {kTrxpos, Position(448, 448)},
                                                       {kTrxdir, 0}}));
  for (std::uint32_t s = 1; s < 15; ++s) EXPECT_TRUE(slots[s].Refs().empty()) << s;
}

TEST_F(TerrainPages, NearMirroredWindowTilesAreMirroredIntoThePage) {
  struct Case {
    std::uint16_t bits;
    std::uint64_t uv0, uv1;
  };
  // Texture coordinates of the sprite corners (0, 0) and (64, 64), 12.4.
  const auto uv = [](std::uint64_t u, std::uint64_t v) { return (u << 4) | (v << 4) << 16; };
  const Case cases[] = {
      {0x800, uv(0, 63), uv(64, 0)},
      {0x400, uv(63, 0), uv(0, 64)},
      {0xC00, uv(63, 63), uv(0, 0)},
  };
  const std::uint64_t level0 = 0x2900 | 8 << 16 | 0x13 << 24;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    TerrainPages::SetUp();
    PutCell(0, 128, 128, 100.0f);  // the viewer's cell: slot 36, tile position (4, 4)
    terrain_->SetAttribute(0, 128, 128, c.bits | 0x2000 | 17);
    Build();
    EXPECT_EQ(SlotCode(0), 0x2000u | 36);
    const std::vector<SlotContent> slots = WalkPages();
    EXPECT_EQ(slots[0].Refs(), (Refs{{terrain_->ColourTable(0), 64}, {TerrainBuilder::TileImage(0, 17), 256}}));
    EXPECT_EQ(Between(slots[0].Writes(), kSetupWrites, 1),
              (Writes{{kBitbltbuf, 0x1B013E00ull << 32},   // staging tile 0x3E00, PSMT8H
                      {kTrxpos, 0},
                      {kTrxreg, 64 | 64ull << 32},
                      {kTrxdir, 0},
                      {kTexflush, 0},
                      {0x00, 0x316},                        // PRIM: sprite, textured, UV, context 2
                      {0x07, 0xD98007E00ull},                // TEX0_2: the staging tile as PSMCT32, decal
                      {0x03, c.uv0},
                      {0x04, 0},
                      {0x03, c.uv1},
                      {0x04, 1024 | 1024 << 16},
                      {kTexflush, 0},
                      {kBitbltbuf, 0x1B013D00 | level0 << 32},
                      {kTrxpos, Position(256, 256)},
                      {kTrxreg, 64 | 64ull << 32},
                      {kTrxdir, 2},
                      {kTexflush, 0}}));
  }
}

// A near mirrored tile whose distance asks for levels 1, 2 and 3 mirrors
// each of them: staged at the level's size, drawn mirrored at that size and
// moved into the level's page at the slot's position for that size.
TEST_F(TerrainPages, EveryMipLevelOfANearMirroredTileIsMirroredAtItsSize) {
  // D0 = D1 = -5000, D2 = 2000: r = 2000 takes mask 14 (levels 1, 2, 3),
  // still below the copy distance 2F + 4096 = 5120.
  StartView(128, 128, -5000.0f, -5000.0f, 2000.0f, 80000.0f);
  PutCell(0, 128, 128, 2000.0f);  // the viewer's cell: slot 36, tile position (4, 4)
  terrain_->SetAttribute(0, 128, 128, 0x400 | 17);
  Build();
  EXPECT_EQ(SlotCode(0), 36u);
  const auto uv = [](std::uint64_t u, std::uint64_t v) { return (u << 4) | (v << 4) << 16; };
  const std::uint64_t blocks[4] = {0x2900, 0x2D00, 0x2E00, 0x2E40}, widths[4] = {8, 4, 2, 1};
  Writes expected;
  Refs refs{{terrain_->ColourTable(0), 64}};
  for (std::uint32_t level = 1; level < 4; ++level) {
    const std::uint64_t m = 64u >> level;
    const std::uint64_t page = blocks[level] | widths[level] << 16 | 0x13 << 24;
    const Writes one{{kBitbltbuf, 0x1B013E00ull << 32},
                     {kTrxpos, 0},
                     {kTrxreg, m | m << 32},
                     {kTrxdir, 0},
                     {kTexflush, 0},
                     {0x00, 0x316},
                     {0x07, 0xD98007E00ull},
                     {0x03, uv(m - 1, 0)},
                     {0x04, 0},
                     {0x03, uv(0, m)},
                     {0x04, (m << 4) | (m << 4) << 16},
                     {kTexflush, 0},
                     {kBitbltbuf, 0x1B013D00 | page << 32},
                     {kTrxpos, Position(static_cast<std::uint32_t>(4 * m), static_cast<std::uint32_t>(4 * m))},
                     {kTrxreg, m | m << 32},
                     {kTrxdir, 2},
                     {kTexflush, 0}};
    expected.insert(expected.end(), one.begin(), one.end());
    refs.emplace_back(TerrainBuilder::TileImage(level, 17), 256u >> (2 * level));
  }
  const std::vector<SlotContent> slots = WalkPages();
  EXPECT_EQ(slots[0].Refs(), refs);
  EXPECT_EQ(Between(slots[0].Writes(), kSetupWrites, 1), expected);
}

TEST_F(TerrainPages, MirroredTilesAtTheCopyDistanceOrOutsideThePageAreUploadedAsTheyAre) {
  // F = 512: the copy is made below 2F + 4096 = 5120.
  const std::uint64_t level0 = 0x2900 | 8 << 16 | 0x13 << 24;
  PutCell(0, 128, 128, 5120.0f);
  PutCell(1, 140, 128, 100.0f);
  terrain_->SetAttribute(0, 128, 128, 0x800 | 17);
  terrain_->SetAttribute(0, 140, 128, 0x400 | 18);
  Build();
  EXPECT_EQ(SlotCode(0), 0x800u | 36);
  EXPECT_EQ(SlotCode(1), 0x400u | 64);
  const std::vector<SlotContent> slots = WalkPages();
  EXPECT_EQ(Between(slots[0].Writes(), kSetupWrites, 1),
            (Writes{{kBitbltbuf, level0 | level0 << 32}, {kTrxreg, 64 | 64ull << 32}, {kTrxpos, Position(256, 256)},
                    {kTrxdir, 0}}));
  EXPECT_EQ(slots[1].Refs(), (Refs{{TerrainBuilder::TileImage(0, 18), 256}}));
}

// A cell count above the 4096-entry lists is cut to the lists: the slot
// codes of cells 4096 on are not written.
TEST_F(TerrainPages, ACellCountPastTheListsStopsAtTheirEnd) {
  for (std::uint32_t i = 4090; i < 5000; ++i) WriteU16(terrain_->ViewBuffer(292) + 2 * i, 0xABCD);
  // Zeroed lists: cell (0, 0), far from the viewer, tile 0 in slot 64.
  WriteU32(Map() + 112, 5000);
  test::MarkLog();
  Build();
  for (std::uint32_t i = 4090; i < 4096; ++i) EXPECT_EQ(SlotCode(i), 64u) << i;
  for (std::uint32_t i = 4096; i < 5000; ++i) ASSERT_EQ(SlotCode(i), 0xABCDu) << i;
  EXPECT_EQ(test::CountLogLines("5000 visible cells exceed the 4096-cell lists"), 1);
}

}  // namespace
}  // namespace terrain_pages_test
}  // namespace tavo::game
