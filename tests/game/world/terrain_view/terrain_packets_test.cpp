#include "world/render/terrain_packets.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include "gif_decoder.h"
#include "log_lines.h"
#include "terrain_view_fixture.h"
#include "world/render/terrain_pages.h"

namespace tavo::game {
namespace terrain_packets_test {
namespace {

using test_terrain_view::SlotContent;
using Writes = std::vector<std::pair<std::uint32_t, std::uint64_t>>;
using Words = std::vector<std::uint32_t>;

std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// One cell packet as the terrain program receives it: the payloads of its
// UNPACK codes by VU address.
struct CellPacket {
  Words origin, offsets, count, clamp, vertices;
};

class TerrainPackets : public test_terrain_view::TerrainViewFixture {
 protected:
  void SetUp() override {
    TerrainViewFixture::SetUp();
    MakePageTable();
    InitTerrainPacketTemplates(Map());
    StartView(20, 20, 1e6f, 2e6f, 3e6f, 4e6f);
    WriteU32(Map() + 164, Bits(100000.0f));
    WriteU32(Map() + 168, Bits(1000.0f));
  }
  // Cell i with its slot code and tile index as the page pass leaves them.
  void PutDrawnCell(std::uint32_t i, std::int32_t x, std::int32_t z, float r, std::uint8_t detail,
                    std::uint16_t code, std::uint16_t tile = 1) const {
    PutCell(i, x, z, r, detail);
    WriteU16(terrain_->ViewBuffer(292) + 2 * i, code);
    WriteU16(terrain_->ViewBuffer(296) + 2 * i, tile);
  }
  void Draw() { DrawTerrainCells(Map(), kCamera, kTable); }
  static std::vector<CellPacket> Cells(const SlotContent& slot) {
    std::vector<CellPacket> cells;
    for (const test::VifCode* c : slot.Unpacks()) {
      const std::uint32_t a = c->UnpackAddress();
      if (a == 12) cells.emplace_back();
      if (cells.empty()) continue;
      CellPacket& p = cells.back();
      if (a == 12) p.origin = c->payload;
      if (a == 20) p.offsets = c->payload;
      if (a == 23) p.count = c->payload;
      if (a == 19) p.clamp = c->payload;
      if (a == 32) p.vertices = c->payload;
    }
    return cells;
  }
  static std::uint8_t Height(std::int32_t sx, std::int32_t sz) {
    return static_cast<std::uint8_t>(sx * 7 + sz * 3 + 11);
  }
  static std::uint8_t Shade(std::int32_t sx, std::int32_t sz) { return static_cast<std::uint8_t>(sx + 2 * sz); }
  // Heights and shades of every sample around the cell, and the palette.
  void PaintSamples(std::int32_t x, std::int32_t z) {
    for (std::int32_t sx = 2 * x; sx <= 2 * x + 2; ++sx) {
      for (std::int32_t sz = 2 * z; sz <= 2 * z + 2; ++sz) {
        terrain_->SetSample(0, sx, sz, Height(sx, sz));
        terrain_->SetShadeSample(sx, sz, Shade(sx, sz));
      }
    }
    for (std::uint32_t s = 0; s < 256; ++s) WriteU32(terrain_->Palette(0) + 4 * s, 0xA5000000u | s << 8 | s);
  }
  // The region clamp of the tile at (u, v) in the page: WMS = WMT = 2.
  static std::uint64_t RegionClamp(std::uint64_t u, std::uint64_t v) {
    return 2 | 2 << 2 | (64 * u) << 4 | (64 * u + 63) << 14 | (64 * v) << 24 | (64 * v + 63) << 34;
  }
};

TEST_F(TerrainPackets, TemplatesHoldTheTagsCodesAndVertexPositions) {
  const std::uint32_t m = Map();
  const std::pair<std::uint32_t, std::uint32_t> words[] = {
      {304, 0x10000000}, {308, 0}, {312, 0x6E01C017},
      {320, 0x10000005}, {324, 0}, {328, 0x01000404}, {332, 0x6E10C020},
      {400, 0x01000303}, {404, 0}, {408, 0}, {412, 0x17000000},
      {416, 0x1000000B}, {420, 0}, {424, 0x01000404}, {428, 0x6E28C020},
      {592, 0x01000303}, {596, 0x17000000}, {600, 0x11000000}, {604, 0},
      {608, 0x10000002}, {612, 0}, {616, 0}, {620, 0x6C01800C},
      {628, 0}, {636, 0x3F800000}, {640, 0x6E028014}, {652, 0},
      {656, 0x10000001}, {660, 0}, {664, 0}, {668, 0x6C01C013}, {680, 8},
      // Level 1's upload template.
      {800, 0x10000006}, {804, 0}, {808, 0}, {812, 0x50000006},
      {816, 4}, {820, 0x10000000}, {824, 14},
      {832, 0x13042D00}, {836, 0x13042D00}, {840, 0x50},
      {848, 32}, {852, 32}, {856, 0x52},
      {864, 0}, {868, 0}, {872, 0x51}, {880, 0}, {888, 0x53},
      {896, 0x8040}, {900, 0x08000000},
      // Level 3's buffer and image tag.
      {1056, 0x13012E40}, {1060, 0x13012E40}, {1120, 0x8004},
  };
  for (const auto& [offset, word] : words) EXPECT_EQ(ReadU32(m + offset), word) << offset;
  const std::uint8_t coarse[4][2] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  const std::uint8_t fine[10][2] = {{1, 1}, {0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}, {0, 0}};
  for (std::uint32_t n = 0; n < 14; ++n) {
    const std::uint32_t v = n < 4 ? m + 336 + 16 * n : m + 432 + 16 * (n - 4);
    const std::uint8_t* p = n < 4 ? coarse[n] : fine[n - 4];
    EXPECT_EQ((Words{ReadU8(v + 2), ReadU8(v + 8), ReadU8(v + 10), ReadU8(v + 11), ReadU8(v + 12), ReadU8(v + 13),
                     ReadU8(v + 14), ReadU8(v + 15)}),
              (Words{1, p[0], p[1], 1, p[0], p[1], 1, 0}))
        << n;
  }
}

TEST_F(TerrainPackets, EachViewSendsTheProgramConstantsTwiceAndTheGsState) {
  // Fog: end 2^26, start 3; the FPU subtraction drops the 3 (plain
  // arithmetic gives 2^26 - 4). Detail distances: the VU square of 2e19
  // is the largest float.
  WriteU32(Map() + 164, Bits(67108864.0f));
  WriteU32(Map() + 168, Bits(3.0f));
  WriteF32(Map() + 96, 1000.0f);
  WriteF32(Map() + 100, 2000.0f);
  WriteF32(Map() + 104, 3000.0f);
  WriteF32(Map() + 108, 2e19f);
  WriteU16(Map() + 238, 0x0123);
  WriteU32(Map() + 244, 1 | 4);  // sea on, trilinear
  WriteU8(kSkyRecord + 192, 0x04);
  // Every haze colour of the sky record alike: the fog colour is that one
  // wherever the camera looks from.
  for (const std::uint32_t offset : {72u, 76u, 120u, 124u}) WriteU32(kSkyRecord + offset, 0x40302010u);
  for (std::uint32_t k = 0; k < 128; k += 4) WriteU32(kCamera + 224 + k, 0x7000 + k);
  WriteU64(kContext + 336, 0xDEAD00012345ull);
  WriteU64(kContext + 344, 0x4C);
  WriteU64(kContext + 352, 0x7700000055ull);
  WriteU64(kContext + 360, 0x4E);
  WriteU64(kContext + 368, 0x0000111100002222ull);
  WriteU64(kContext + 376, 0x18);
  WriteU64(kCamera + 432, 0x01BF000002800010ull);
  WriteU64(kCamera + 440, 0x41);
  Draw();
  const std::vector<SlotContent> slots = WalkPages();
  const std::vector<const test::VifCode*> unpacks = slots[0].Unpacks();
  ASSERT_EQ(unpacks.size(), 10u);
  const float fog_scale = static_cast<float>(255.0 / 67108864.0);
  ASSERT_NE(Bits(fog_scale), Bits(static_cast<float>(255.0 / 67108860.0)));
  const float detail0 = static_cast<float>(1.0 / 5e6);
  for (std::size_t copy = 0; copy < 2; ++copy) {
    SCOPED_TRACE(copy);
    const test::VifCode* const* u = &unpacks[5 * copy];
    EXPECT_EQ(u[0]->word, 0x6C04C00Fu);
    EXPECT_EQ(u[0]->payload, (Words{2, 0x10000000, 14, 0, 0x65322900, 0x2007E006, 6, 0, 0, 0x303EC000, 0x412, 0, 0,
                                    0x313EC000, 0x412, 0}));
    EXPECT_EQ(u[1]->word, 0x6C01801Eu);
    EXPECT_EQ(u[1]->payload, (Words{Bits(67108864.0f), Bits(fog_scale), 0, 0}));
    EXPECT_EQ(u[2]->word, 0x6C02800Du);
    EXPECT_EQ(u[2]->payload, (Words{Bits(detail0), Bits(4e6f), Bits(9e6f), 0x7F7FFFFF, Bits(0.0f), Bits(-1000.0f),
                                    Bits(0.0f), Bits(1.0f)}));
    EXPECT_EQ(u[3]->word, 0x6E018016u);
    EXPECT_EQ(u[3]->payload, (Words{1}));
    EXPECT_EQ(u[4]->word, 0x6C088000u);
    Words matrices;
    for (std::uint32_t k = 0; k < 128; k += 4) matrices.push_back(0x7000 + k);
    EXPECT_EQ(u[4]->payload, matrices);
  }
  std::size_t mscal = 0;
  for (const auto& c : slots[0].codes) mscal += c.word == 0x14000000u ? 1 : 0;
  EXPECT_EQ(mscal, 2u);
  EXPECT_EQ(ReadU32(Map() + 160), 0x40302010u);
  const Writes state{
      {0x4C, 0xFF00000000012345ull}, {0x4E, 0x100000055ull}, {0x18, 0x0000111100002222ull},
      {0x41, 0x01BF000002800010ull}, {0x48, 0x50000}, {0x43, 0x44}, {0x09, 0xFF000FFF}, {0x07, 0x620012500ull},
      {0x15, 0x60}, {0x3D, 0x40302010}, {0x14, 0x36C | 0x123ull << 32}, {0x42, 0x44}, {0x47, 0x70000},
      {0x3B, 0}, {0x49, 0}};
  EXPECT_EQ(slots[0].Writes(), state);
  EXPECT_EQ(slots[29].Writes(), (Writes{{0x08, 0}, {0x49, 0}}));
  // The VIF codes (NOPs left out): per copy of the constants the five
  // uploads and the program start; the cloud-shadow state by DIRECT; the
  // context-1 state after STCYCL 1, 1; slot 29 flushes before its state.
  const auto codes = [](const SlotContent& slot) {
    Words words;
    for (const auto& c : slot.codes)
      if (c.word != 0) words.push_back(c.word);
    return words;
  };
  const Words constants{0x6C04C00F, 0x6C01801E, 0x6C02800D, 0x6E018016, 0x6C088000, 0x14000000};
  Words slot0 = constants;
  slot0.insert(slot0.end(), constants.begin(), constants.end());
  for (const std::uint32_t w : {0x5000000Au, 0x01000101u, 0x50000007u}) slot0.push_back(w);
  EXPECT_EQ(codes(slots[0]), slot0);
  EXPECT_EQ(codes(slots[29]), (Words{0x11000000, 0x50000003}));
  // The two GS states' GIF tags: (NLOOP, EOP, FLG, NREG, registers).
  std::vector<Words> tags;
  for (const auto& r : test::DecodeGifList(slots[0].gif))
    if (r.kind == test::GifRecord::kTag) tags.push_back({r.nloop, r.eop ? 1u : 0u, r.flg, r.nreg, static_cast<std::uint32_t>(r.regs)});
  EXPECT_EQ(tags, (std::vector<Words>{{9, 1, 0, 1, 0xE}, {6, 1, 0, 1, 0xE}}));

  // Sea off and bilinear: template A without blending, TEX1_1 0x32C.
  SetUp();
  Draw();
  const std::vector<SlotContent> plain = WalkPages();
  EXPECT_EQ(plain[0].Unpacks()[0]->payload[9], 0x301EC000u);
  EXPECT_EQ(plain[0].Writes()[10], (std::pair<std::uint32_t, std::uint64_t>{0x14, 0x32C}));
  // Sea on and bilinear: only bit 2 of the pass flags chooses trilinear.
  SetUp();
  WriteU32(Map() + 244, 1);
  Draw();
  EXPECT_EQ(WalkPages()[0].Writes()[10], (std::pair<std::uint32_t, std::uint64_t>{0x14, 0x32C}));
}

TEST_F(TerrainPackets, CellVerticesTakeTheirSamplesAcrossBlockEdges) {
  struct Case {
    std::int32_t x, z;
    std::uint8_t detail;
  };
  // A fine and a coarse cell in the last column and row of their block,
  // and a coarse one inside its block.
  const Case cases[] = {{15, 15, 2}, {31, 47, 4}, {17, 3, 4}, {40, 20, 1}};
  const std::uint8_t coarse[4][2] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  const std::uint8_t fine[10][2] = {{1, 1}, {0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}, {0, 0}};
  for (std::uint32_t i = 0; i < std::size(cases); ++i) {
    PaintSamples(cases[i].x, cases[i].z);
    // Slot code: tile position (7, 7) of page 2, no mirror bits.
    PutDrawnCell(i, cases[i].x, cases[i].z, 100.0f, cases[i].detail, 0x1000 | 128 | 63);
  }
  Draw();
  const std::vector<CellPacket> cells = Cells(WalkPages()[2]);
  ASSERT_EQ(cells.size(), std::size(cases));
  for (std::uint32_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    const bool is_coarse = c.detail == 4;
    const std::uint32_t n = is_coarse ? 4 : 10;
    EXPECT_EQ(cells[i].count, (Words{n | std::uint32_t{c.detail} << 8}));
    EXPECT_EQ(cells[i].origin, (Words{Bits(static_cast<float>((c.x - 128) * 2048)), 0,
                                      Bits(static_cast<float>((c.z - 128) * 2048)), Bits(1.0f)}));
    EXPECT_EQ(cells[i].offsets,
              (Words{static_cast<std::uint32_t>(c.x - 20 + 32) | static_cast<std::uint32_t>(c.z - 20 + 32) << 8 |
                         1u << 16,
                     14 | 14 << 8}));
    ASSERT_EQ(cells[i].vertices.size(), 4 * n);
    for (std::uint32_t v = 0; v < n; ++v) {
      const std::uint8_t* p = is_coarse ? coarse[v] : fine[v];
      const std::int32_t sx = 2 * c.x + p[0], sz = 2 * c.z + p[1];
      const std::uint32_t* w = &cells[i].vertices[4 * v];
      EXPECT_EQ(w[0], (14u + p[0]) | (14u + p[1]) << 8 | 1u << 16) << v;
      EXPECT_EQ(w[1], 0xA5000000u | Shade(sx, sz) << 8 | Shade(sx, sz)) << v;
      EXPECT_EQ(w[2], p[0] | std::uint32_t{Height(sx, sz)} << 8 | std::uint32_t{p[1]} << 16 | 1u << 24) << v;
      EXPECT_EQ(w[3], p[0] | std::uint32_t{p[1]} << 8 | 1u << 16) << v;
    }
  }
}

TEST_F(TerrainPackets, MirrorBitsFlipTheTextureCoordinates) {
  PaintSamples(50, 50);
  PutDrawnCell(0, 50, 50, 100.0f, 4, 0x400 | 64 | 9);   // U flipped, tile (1, 1)
  PutDrawnCell(1, 50, 50, 100.0f, 4, 0x800 | 64 | 9);   // V flipped
  PutDrawnCell(2, 50, 50, 100.0f, 4, 0xC00 | 64 | 9);   // both
  Draw();
  const std::vector<CellPacket> cells = Cells(WalkPages()[1]);
  ASSERT_EQ(cells.size(), 3u);
  const std::uint8_t corners[4][2] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  for (std::uint32_t i = 0; i < 3; ++i) {
    for (std::uint32_t v = 0; v < 4; ++v) {
      const std::uint32_t x = i != 1 ? 2u - corners[v][0] : corners[v][0];
      const std::uint32_t z = i != 0 ? 2u - corners[v][1] : corners[v][1];
      EXPECT_EQ(cells[i].vertices[4 * v] & 0xFFFF, (2 + x) | (2 + z) << 8) << i << " " << v;
    }
  }
}

TEST_F(TerrainPackets, NearWindowCellsClampAndOthersClampToTheirTileRegion) {
  struct Case {
    std::uint16_t code;
    float r;
    std::uint64_t clamp;
    std::uint32_t slot;
  };
  // F = 512: near is page 0 and r below 2F + 4096 = 5120.
  const Case cases[] = {
      {0x0000 | 27, 100.0f, 5, 0},
      {0x0000 | 27, 5120.0f, RegionClamp(3, 3), 0},
      {0x2000 | 64 + 13, 100.0f, RegionClamp(5, 1), 1},
      {0x3000 | 960 + 63, 9000.0f, RegionClamp(7, 7), 15},
  };
  for (std::uint32_t i = 0; i < std::size(cases); ++i) PutDrawnCell(i, 30, 30, cases[i].r, 2, cases[i].code);
  // A cell whose tile found no slot is not drawn.
  PutDrawnCell(4, 31, 30, 100.0f, 2, 0xFFFF, 0xFFFF);
  Draw();
  const std::vector<SlotContent> slots = WalkPages();
  std::vector<std::vector<CellPacket>> by_slot(32);
  for (std::uint32_t s = 0; s < 32; ++s) by_slot[s] = Cells(slots[s]);
  EXPECT_EQ(by_slot[0].size(), 2u);
  EXPECT_EQ(by_slot[1].size(), 1u);
  EXPECT_EQ(by_slot[15].size(), 1u);
  std::size_t total = 0;
  for (const auto& s : by_slot) total += s.size();
  EXPECT_EQ(total, 4u);
  std::vector<std::size_t> taken(32, 0);
  for (const Case& c : cases) {
    const CellPacket& p = by_slot[c.slot].at(taken[c.slot]++);
    EXPECT_EQ(p.clamp, (Words{static_cast<std::uint32_t>(c.clamp), static_cast<std::uint32_t>(c.clamp >> 32), 8, 0}))
        << c.code << " " << c.r;
  }
}

// A cell count above the 4096-entry lists (one left from before, no frame
// set-up) is cut to the lists: cells 4096 on are not read, so not drawn.
TEST_F(TerrainPackets, ACellCountPastTheListsDrawsOnlyTheirCells) {
  // Zeroed lists: 4096 cells (0, 0) of tile 0 in page 0, all drawn.
  WriteU32(Map() + 112, 5000);
  test::MarkLog();
  Draw();
  const std::vector<SlotContent> slots = WalkPages();
  std::size_t total = 0;
  for (const SlotContent& slot : slots) total += Cells(slot).size();
  EXPECT_EQ(total, 4096u);
  EXPECT_EQ(test::CountLogLines("5000 visible cells exceed the 4096-cell lists"), 1);
}

}  // namespace
}  // namespace terrain_packets_test
}  // namespace tavo::game
