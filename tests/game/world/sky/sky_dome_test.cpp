#include "world/sky/sky_dome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cstdint>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "dma_walker.h"
#include "framework/packets.h"
#include "framework/sprite_packets.h"
#include "gif_decoder.h"
#include "guest_math_tables.h"
#include "guest_memory_fixture.h"
#include "sky_record_builder.h"

namespace tavo::game {
namespace sky_dome_test {
namespace {

using Writes = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

constexpr std::uint32_t kContext = 0x29F380u;
constexpr std::uint32_t kMap = 0x4C1000u;
constexpr std::uint32_t kState = 0x4C3000u;
constexpr std::uint32_t kRecord = 0x4C3100u;
constexpr std::uint32_t kCamera = 0x4C4000u;
constexpr std::uint32_t kTable = 0x4C5000u;
constexpr std::uint32_t kPackets = 0x800000u;
constexpr std::uint32_t kS = 0x70000000u;
constexpr std::uint32_t kBuffers = 0x700004A0u;
constexpr std::uint32_t kOdd = 0x700005A8u;
constexpr float kPi = std::numbers::pi_v<float>;

// The default context-1 pairs of the main context, as recognisable values.
constexpr std::uint64_t kFrame = 0xF1F1, kZbuf = 0x2B2B, kTest = 0x4747;

class SkyDome : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    WriteU32(0x4104A8u, kContext);
    WriteU32(0x410694u, kMap);
    WriteU32(0x4104D0u, kState);
    WriteU32(0x4104D4u, kRecord);
    WriteU32(kContext + 56, kPackets);
    WriteU64(kContext + 208, kFrame);
    WriteU64(kContext + 216, 0x4C);
    WriteU64(kContext + 224, kZbuf);
    WriteU64(kContext + 232, 0x4E);
    WriteU64(kContext + 272, kTest);
    WriteU64(kContext + 280, 0x47);
    test::WriteGuestMathTables(0x4CF000u);
    test::WriteFittedVu0SineCoefficients();
    // RotateMatrixZXY's angle ranges: -pi..pi on every axis.
    for (std::uint32_t axis = 0; axis < 3; ++axis) {
      WriteF32(0x40DA14u + 16 * axis, kPi);
      WriteF32(0x40DA18u + 16 * axis, 2 * kPi);
      WriteF32(0x40DA1Cu + 16 * axis, -kPi);
      WriteF32(0x40DA20u + 16 * axis, 2 * kPi);
    }
    // The dome's yaw wrap: none unless a test sets it.
    WriteF32(0x40DBE4u, 1.0e30f);
    WriteF32(0x40DBECu, -1.0e30f);
  }

  // Dome matrix D: X = x / z + 2048 + col3.x / z, Y = y / z + 2048 on a ring
  // vertex (x, y, z, 1) of a row of scales (1, 1); w = z.
  static void WriteProjection(float col3_x = 0.0f) {
    WriteVector(kS + 64, 1.0f, 0.0f, 0.0f, 0.0f);
    WriteVector(kS + 80, 0.0f, 1.0f, 0.0f, 0.0f);
    WriteVector(kS + 96, 2048.0f, 2048.0f, 0.0f, 1.0f);
    WriteVector(kS + 112, col3_x, 0.0f, 0.0f, 0.0f);
  }
  static void WriteWindow(float half_width, float half_height) {
    WriteVector(kS + 192, 2048.0f, 2048.0f, half_width, half_height);
  }
  static void WriteRow(std::uint32_t row, float radius, float height, std::uint32_t colour = 0) {
    WriteF32(kS + 736 + 8 * row, radius);
    WriteF32(kS + 736 + 8 * row + 4, height);
    WriteU32(kS + 968 + 4 * row, colour);
  }
  // Closes the GIF data the writer put at start + 16 .. end as one packet in
  // a one-slot table and walks it.
  static test::DmaWalk Walk(std::uint32_t start, std::uint32_t end) {
    WriteU32(kContext + 56, 0x900000u);  // the table's tags away from the packet
    OtCreate(kTable, 1);
    OtInsertPacket(kTable, 0, start, CloseDirectPacket(start, end));
    test::DmaWalk walk = test::WalkOrderingTable(kTable);
    EXPECT_TRUE(walk.clean) << walk.problem;
    return walk;
  }
};

std::uint64_t Xy(std::uint32_t x16, std::uint32_t y16) { return x16 | std::uint64_t{y16} << 16; }

TEST_F(SkyDome, VertexProjectionWritesTheGsWordAndTheOutcodeOrRejects) {
  // Row 3 with radius scale 2 and height scale 3; col3 carries x + 32, not
  // scaled: X = x / z + 16 / z + 2048, Y = 1.5 y / z + 2048.
  WriteProjection(32.0f);
  WriteRow(3, 2.0f, 3.0f);
  struct Case {
    const char* name;
    float x, y, z;
    std::uint32_t word;  // 0xDEADBEEF: left as it was
    std::int32_t code;
  };
  const Case cases[] = {
      {"centre", 0.0f, 0.0f, 1.0f, 0x80008100u, 0},
      {"right of the window", 400.0f, 0.0f, 1.0f, 0x80009A00u, 0x40},
      {"left and above", -400.0f, -200.0f, 1.0f, 0x6D406800u, 0x88},
      {"below", 0.0f, 200.0f, 1.0f, 0x92C08100u, 0x04},
      {"on the window's right edge", 304.0f, 0.0f, 1.0f, 0x80009400u, 0},
      {"on the window's left edge", -336.0f, 0.0f, 1.0f, 0x80006C00u, 0},
      // At z = 1.5: X = 2058.67, Y = y + 2048.
      {"on the window's bottom edge", 0.0f, 224.0f, 1.5f, 0x8E0080AAu, 0},
      {"on the window's top edge", 0.0f, -224.0f, 1.5f, 0x720080AAu, 0},
      {"at Y 4096", 0.0f, 2048.0f, 1.5f, 0x000080AAu, -1},
      {"at Y 0", 0.0f, -2048.0f, 1.5f, 0x000080AAu, -1},
      {"w zero", 0.0f, 0.0f, 0.0f, 0xDEADBEEFu, -1},
      {"behind", 0.0f, 0.0f, -1.0f, 0xDEADBEEFu, -1},
      // A denormal z counts as 0 under the VU rules.
      {"denormal z", 0.0f, 0.0f, 1.0e-39f, 0xDEADBEEFu, -1},
      {"at X 4096", 2032.0f, 0.0f, 1.0f, 0x80000000u, -1},
      {"at X 0", -2064.0f, 0.0f, 1.0f, 0x80000000u, -1},
  };
  for (const float half : {1.0f, -1.0f}) {  // the window's half sizes count by magnitude
    WriteWindow(320.0f * half, 224.0f * half);
    LoadSkyDomeRowTransform(kS, 3);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      WriteVector(0x4C6000u, c.x, c.y, c.z, 1.0f);
      WriteU32(0x4C6100u, 0xDEADBEEFu);
      EXPECT_EQ(ProjectSkyDomeVertex(0x4C6100u, 0x4C6000u), c.code);
      EXPECT_EQ(ReadU32(0x4C6100u), c.word);
    }
  }
}

TEST_F(SkyDome, RingMaskRepeatsVertexZeroInBitAndEntryThirtyTwo) {
  WriteProjection();
  WriteWindow(320.0f, 224.0f);
  WriteRow(0, 1.0f, 1.0f);
  for (const float z0 : {-1.0f, 1.0f}) {
    SCOPED_TRACE(z0);
    for (std::uint32_t i = 0; i < 32; ++i) WriteVector(kS + 208 + 16 * i, 8.0f * i, 0.0f, i == 0 ? z0 : 1.0f, 1.0f);
    WriteVector(kS + 208 + 16 * 7, 0.0f, 0.0f, -1.0f, 1.0f);  // vertex 7 behind
    WriteVector(kS + 208 + 16 * 32, 0.0f, 0.0f, 1.0f, 1.0f);  // not a ring vertex: the work vector after it
    LoadSkyDomeRowTransform(kS, 0);
    const std::uint64_t mask = ProjectSkyDomeRing(kS + 208, kBuffers);
    EXPECT_EQ(mask, z0 > 0 ? 0x1FFFFFF7Full : 0x0FFFFFF7Eull);
    EXPECT_EQ(ReadU32(kBuffers + 8 * 7 + 4), 0xFFFFFFFFu);
    EXPECT_EQ(ReadU32(kBuffers + 8 * 3), Xy(2072 * 16, 2048 * 16));
    EXPECT_EQ(ReadU64(kBuffers + 8 * 32), ReadU64(kBuffers));
  }
}

// Two row buffers whose entry j has XY (j, row) and outcode 0.
void FillRows() {
  for (std::uint32_t j = 0; j < 33; ++j) {
    guest::StoreU32(kBuffers + 8 * j, static_cast<std::uint32_t>(Xy(j, 1)));
    guest::StoreU32(kBuffers + 8 * j + 4, 0);
    guest::StoreU32(kOdd + 8 * j, static_cast<std::uint32_t>(Xy(j, 2)));
    guest::StoreU32(kOdd + 8 * j + 4, 0);
  }
}

TEST_F(SkyDome, BandStripKeepsQuadsOfTheMaskWithoutACommonOutcode) {
  struct Case {
    const char* name;
    std::uint64_t mask;
    std::vector<std::uint32_t> quads;  // first entry j of each quad written
  };
  std::vector<std::uint32_t> all(32);
  for (std::uint32_t j = 0; j < 32; ++j) all[j] = j;
  std::vector<std::uint32_t> outcode_cut = all;
  outcode_cut.erase(outcode_cut.begin() + 5);
  const Case cases[] = {
      {"every quad but the one beyond one edge", 0x1FFFFFFFFull, outcode_cut},
      {"bits 0, 1, 3", 0xBull, {0}},
      {"the last quad uses entry 32", 0x180000000ull, {31}},
      {"a lone bit", 0x1ull, {}},
      {"nothing", 0, {}},
  };
  const std::uint32_t colours = 0x4C6000u;
  WriteU32(colours, 0x11111111u);
  WriteU32(colours + 4, 0x22222222u);
  const std::uint64_t z_prev = std::uint64_t{992} << 32, z_cur = std::uint64_t{1000} << 32;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FillRows();
    // Quad 5: all four corners below the window (0x04 in common); quad 9:
    // corners beyond different edges, drawn.
    WriteU32(kBuffers + 8 * 5 + 4, 0x04);
    WriteU32(kBuffers + 8 * 6 + 4, 0x44);
    WriteU32(kOdd + 8 * 5 + 4, 0x0C);
    WriteU32(kOdd + 8 * 6 + 4, 0x84);
    WriteU32(kBuffers + 8 * 9 + 4, 0x04);
    WriteU32(kOdd + 8 * 10 + 4, 0x08);
    WriteU64(kPackets + 16, 0x5A5A5A5Au);
    const std::uint32_t end = WriteSkyDomeBandStrip(kPackets + 16, c.mask, kBuffers, kOdd, colours, z_prev, z_cur);
    const auto n = static_cast<std::uint32_t>(c.quads.size());
    if (n == 0) {
      EXPECT_EQ(end, kPackets + 16);
      EXPECT_EQ(ReadU64(kPackets + 16), 0x5A5A5A5Au) << "nothing written, not even the tag";
      continue;
    }
    EXPECT_EQ(end, kPackets + 32 + 64 * n);
    const test::DmaWalk walk = Walk(kPackets, end);
    const std::vector<test::GifRecord> records = walk.GifRecords();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].kind, test::GifRecord::kTag);
    EXPECT_EQ(records[0].nloop, n);
    EXPECT_TRUE(records[0].eop);
    EXPECT_EQ(records[0].flg, 1u);
    EXPECT_EQ(records[0].nreg, 8u);
    EXPECT_EQ(records[0].regs, 0x5151D1D1ull);
    const std::vector<test::GifVertex> v = test::GifVertices(records);
    ASSERT_EQ(v.size(), 4 * c.quads.size());
    for (std::uint32_t q = 0; q < n; ++q) {
      const std::uint32_t j = c.quads[q];
      SCOPED_TRACE(j);
      const std::uint64_t expected[4] = {Xy(j, 1) | z_prev, Xy(j + 1, 1) | z_prev, Xy(j, 2) | z_cur,
                                         Xy(j + 1, 2) | z_cur};
      for (std::uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(v[4 * q + k].xyz, expected[k]);
        EXPECT_EQ(v[4 * q + k].reg, k < 2 ? 0x0Du : 0x05u);
        EXPECT_EQ(v[4 * q + k].rgbaq, k < 2 ? 0x11111111u : 0x22222222u);
      }
    }
  }
}

// A quad is left out only when all four corners share an edge: each corner
// alone inside that edge (beyond another one or none) keeps it.
TEST_F(SkyDome, BandStripDropsAQuadOnlyWhenEveryCornerSharesTheEdge) {
  struct Corner {
    const char* name;
    std::uint32_t at;  // outcode word of the corner of quad 7
  };
  const Corner corners[] = {{"previous row, left", kBuffers + 8 * 7 + 4},
                            {"previous row, right", kBuffers + 8 * 8 + 4},
                            {"current row, left", kOdd + 8 * 7 + 4},
                            {"current row, right", kOdd + 8 * 8 + 4}};
  const std::uint32_t colours = 0x4C6000u;
  for (const std::uint32_t other : {0x00u, 0x40u}) {
    for (const Corner& c : corners) {
      SCOPED_TRACE(std::string(c.name) + (other != 0 ? ", beyond the right edge" : ", inside"));
      FillRows();
      for (const Corner& k : corners) WriteU32(k.at, 0x08);
      WriteU32(c.at, other);
      const std::uint32_t end = WriteSkyDomeBandStrip(kPackets + 16, 0x3ull << 7, kBuffers, kOdd, colours, 0, 0);
      ASSERT_EQ(end, kPackets + 32 + 64);
      const std::vector<test::GifVertex> v = test::GifVertices(Walk(kPackets, end).GifRecords());
      ASSERT_EQ(v.size(), 4u);
      EXPECT_EQ(v[0].xyz, Xy(7, 1));
      EXPECT_EQ(v[3].xyz, Xy(8, 2));
    }
  }
  FillRows();
  for (const Corner& k : corners) WriteU32(k.at, 0x08);
  WriteU32(corners[1].at, 0x48);
  EXPECT_EQ(WriteSkyDomeBandStrip(kPackets + 16, 0x3ull << 7, kBuffers, kOdd, colours, 0, 0), kPackets + 16);
}

// A dome of 29 visible rows: ring vertex i at X = 2048 + 20 (i - 16), row r
// at Y = 2048 - 16 (14 - r), all inside a window of 320 x 224 half sizes.
class DomePacket : public SkyDome {
 protected:
  void SetUp() override {
    SkyDome::SetUp();
    WriteProjection();
    WriteWindow(320.0f, 224.0f);
    for (std::uint32_t i = 0; i < 32; ++i) {
      WriteVector(kS + 208 + 16 * i, (static_cast<float>(i) - 16.0f) * 20.0f * 65536.0f, -65536.0f, 65536.0f, 1.0f);
    }
    for (std::uint32_t r = 0; r < 29; ++r) WriteRow(r, 1.0f, 16.0f * (14.0f - static_cast<float>(r)), 0x80000000u + r);
  }
  struct Strip {
    std::uint32_t quads = 0;
    std::vector<test::GifVertex> vertices;
  };
  // The dome packet's PRIM tags and the strips after them, in order.
  static void Split(const std::vector<test::GifRecord>& records, std::uint32_t& prims, std::vector<Strip>& strips) {
    prims = 0;
    strips.clear();
    const std::vector<test::GifVertex> all = test::GifVertices(records);
    std::size_t next = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
      const test::GifRecord& r = records[i];
      if (r.kind != test::GifRecord::kTag) continue;
      if (r.flg == 1 && r.nreg == 1) {
        ++prims;
        EXPECT_EQ(r.nloop, 1u);  // PRIM 12 once; the rest of the quadword is padding
        EXPECT_EQ(r.regs, 0u);   // PRIM
        ASSERT_LT(i + 1, records.size());
        EXPECT_EQ(records[i + 1].reg, 0u);
        EXPECT_EQ(records[i + 1].value, 12u);  // triangle strip, Gouraud
      } else if (r.nreg == 8) {
        Strip s;
        s.quads = r.nloop;
        s.vertices.assign(all.begin() + static_cast<std::ptrdiff_t>(next),
                          all.begin() + static_cast<std::ptrdiff_t>(next + 4 * r.nloop));
        next += 4 * r.nloop;
        strips.push_back(s);
      }
    }
  }
};

TEST_F(DomePacket, EveryRowPairDrawsOneStripWithTheRowsDepthsAndPoleVertices) {
  const std::uint32_t end = WriteSkyDomePacket(kPackets + 16, kS, kBuffers, 1000);
  const test::DmaWalk walk = Walk(kPackets, end);
  const std::vector<test::GifRecord> records = walk.GifRecords();
  EXPECT_EQ(test::GifRegisterWrites(records).at(0), (std::pair<std::uint32_t, std::uint64_t>{0x4E, 0x310000A8}));
  EXPECT_EQ(test::GifRegisterWrites(records).at(1), (std::pair<std::uint32_t, std::uint64_t>{0x47, 0x30000}));
  std::uint32_t prims = 0;
  std::vector<Strip> strips;
  Split(records, prims, strips);
  EXPECT_EQ(prims, 28u);
  ASSERT_EQ(strips.size(), 28u);
  for (std::uint32_t i = 1; i <= 28; ++i) {
    SCOPED_TRACE(i);
    const Strip& s = strips[i - 1];
    ASSERT_EQ(s.quads, 32u);
    // Upper rows 0-14 at sky depth - 8, rows 15-28 at the sky depth.
    const std::uint64_t z_prev = i - 1 <= 14 ? 992 : 1000, z_cur = i <= 14 ? 992 : 1000;
    for (std::uint32_t q = 0; q < 32; ++q) {
      EXPECT_EQ(s.vertices[4 * q].xyz >> 32, z_prev);
      EXPECT_EQ(s.vertices[4 * q + 2].xyz >> 32, z_cur);
      EXPECT_EQ(s.vertices[4 * q].rgbaq, 0x80000000u + i - 1);
      EXPECT_EQ(s.vertices[4 * q + 3].rgbaq, 0x80000000u + i);
      // The poles: every entry of rows 0 and 28 is ring vertex 0.
      if (i == 1) { EXPECT_EQ(s.vertices[4 * q + 1].xyz & 0xFFFFFFFFu, Xy(1728 * 16, 1824 * 16)); }
      if (i == 28) { EXPECT_EQ(s.vertices[4 * q + 3].xyz & 0xFFFFFFFFu, Xy(1728 * 16, 2272 * 16)); }
    }
    if (i > 1 && i < 28) EXPECT_EQ(s.vertices[4 * 31 + 3].xyz & 0xFFFF, 1728u * 16);  // entry 32 is entry 0
  }
}

// The profile ends with row 28: the row colours that follow it in the
// scratchpad, read as a (radius, height) pair, would make a visible row.
TEST_F(DomePacket, BottomPoleIsTheLastRow) {
  WriteU32(kS + 968, std::bit_cast<std::uint32_t>(1.0f));  // row 0's colour: radius 1
  WriteU32(kS + 972, 0);                                    // row 1's colour: height 0
  const std::uint32_t end = WriteSkyDomePacket(kPackets + 16, kS, kBuffers, 1000);
  std::uint32_t prims = 0;
  std::vector<Strip> strips;
  Split(Walk(kPackets, end).GifRecords(), prims, strips);
  EXPECT_EQ(prims, 28u);
  ASSERT_EQ(strips.size(), 28u);
  EXPECT_EQ(strips.back().vertices.back().xyz & 0xFFFFFFFFu, Xy(1728 * 16, 2272 * 16));
}

TEST_F(DomePacket, HiddenVerticesRowsAndCommonOutcodesLeaveTheirQuadsOut) {
  // Ring vertex 5 behind the viewer: quads 4 and 5 go in every strip but
  // none at the poles, which take vertex 0 for every entry.
  WriteVector(kS + 208 + 16 * 5, 0.0f, -65536.0f, -65536.0f, 1.0f);
  // Row 10 beyond the GS range (Y 5048): pairs (9, 10) and (10, 11) write
  // nothing, not even their PRIM tag.
  WriteRow(10, 1.0f, -3000.0f, 0x8000000Au);
  // Rows 20 and 21 below the window (Y 2348): the pair's PRIM tag stays,
  // without a strip.
  WriteRow(20, 1.0f, -300.0f, 0x80000014u);
  WriteRow(21, 1.0f, -300.0f, 0x80000015u);
  const std::uint32_t end = WriteSkyDomePacket(kPackets + 16, kS, kBuffers, 1000);
  std::uint32_t prims = 0;
  std::vector<Strip> strips;
  Split(Walk(kPackets, end).GifRecords(), prims, strips);
  EXPECT_EQ(prims, 26u);
  ASSERT_EQ(strips.size(), 25u);
  for (const Strip& s : strips) EXPECT_EQ(s.quads, 30u);
  // The strip after the PRIM tag of (20, 21) is the one of (21, 22).
  std::uint32_t after_row_21 = 0;
  for (const Strip& s : strips) {
    if (s.vertices[0].rgbaq == 0x80000015u) ++after_row_21;
    EXPECT_NE(s.vertices[0].rgbaq, 0x80000014u) << "no strip from row 20 to 21";
  }
  EXPECT_EQ(after_row_21, 1u);
}

// A pole is one projected vertex for its whole row, outcode included.
TEST_F(DomePacket, PoleOffScreenOrBeyondAnEdgeDropsItsQuads) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> rows;  // set to height h
    float h;
    std::uint32_t prims, strips;
    std::uint32_t missing_colour;  // the previous-row colour of the strip left out
  };
  const Case cases[] = {
      // Top pole beyond the GS range (Y 5048): pair (0, 1) writes nothing,
      // not even its PRIM tag.
      {"top pole not drawable", {0}, -3000.0f, 27, 27, 0x80000000u},
      // Bottom pole and row 27 below the window (Y 2348): the pair keeps its
      // PRIM tag, without a strip.
      {"bottom pole below the window", {27, 28}, -300.0f, 28, 27, 0x8000001Bu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    for (const std::uint32_t r : c.rows) WriteRow(r, 1.0f, c.h, 0x80000000u + r);
    const std::uint32_t end = WriteSkyDomePacket(kPackets + 16, kS, kBuffers, 1000);
    std::uint32_t prims = 0;
    std::vector<Strip> strips;
    Split(Walk(kPackets, end).GifRecords(), prims, strips);
    EXPECT_EQ(prims, c.prims);
    ASSERT_EQ(strips.size(), c.strips);
    for (const Strip& s : strips) EXPECT_NE(s.vertices[0].rgbaq, c.missing_colour);
  }
}

TEST_F(DomePacket, HazeLayersDrawEightBlendedCopiesOfTheHorizonBandAtGrowingDepths) {
  struct Case {
    const char* name;
    float distance, fog_start, m22, m32;
    std::vector<std::int64_t> z;  // of the layers; -1: only smaller than the one before
  };
  const Case cases[] = {
      // d - n = 8: steps of 1 from depth d - 4096 = 1. Layer 0: the FPU
      // add's alignment gives 16777214 (plain or VU: 16777215).
      {"short span", 4097.0f, 4089.0f, 0.75f, 16777214.0f, {16777214, 8388608, -1, -1, -1, -1, -1, -1}},
      // d - n over 4096: steps of 512 from 4096.
      {"long span", 8192.0f, 0.0f, 0.0f, 18874368.0f, {4608, 4096, 3686, 3351, 3072, 2835, 2633, 2457}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::SkyRecordBuilder record;
    record.sky_distance = c.distance;
    record.fog_start = c.fog_start;
    record.Write(kRecord);
    WriteF32(kCamera + 136, c.m22);
    WriteF32(kCamera + 152, c.m32);
    const std::uint32_t end = WriteSkyHazeLayers(kPackets + 16, kS, kBuffers, kCamera);
    const std::vector<test::GifRecord> records = Walk(kPackets, end).GifRecords();
    const Writes writes = test::GifRegisterWrites(records);
    ASSERT_GE(writes.size(), 4u);
    EXPECT_EQ(Writes(writes.begin(), writes.begin() + 4),
              (Writes{{0x4E, 0x1310000A8}, {0x47, 0x70000}, {0x42, 0x44}, {0x4C, 0xFF00000000080000}}));
    // Rows 14..20: six pairs of eight layers, each a tag with PRIM 0x4C and
    // its ALPHA_1, then the strip of the two rows at the layer's depth.
    std::vector<std::uint64_t> alphas;
    std::vector<std::int64_t> depths;
    std::vector<std::uint32_t> colours;
    std::uint32_t layers = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
      const test::GifRecord& r = records[i];
      if (r.kind != test::GifRecord::kTag) continue;
      if (r.pre) {
        ++layers;
        EXPECT_EQ(r.prim, 0x4Cu);
        EXPECT_EQ(r.nloop, 1u);
        EXPECT_TRUE(r.eop);
        alphas.push_back(records.at(i + 1).value);
      } else if (r.nreg == 8) {
        EXPECT_EQ(r.nloop, 32u);
        const test::GifRecord& first_xyz = records.at(i + 2);
        const test::GifRecord& cur_xyz = records.at(i + 6);
        EXPECT_EQ(first_xyz.value >> 32, cur_xyz.value >> 32);
        depths.push_back(static_cast<std::int64_t>(first_xyz.value >> 32));
        colours.push_back(static_cast<std::uint32_t>(records.at(i + 1).value));
      }
    }
    ASSERT_EQ(layers, 48u);
    ASSERT_EQ(depths.size(), 48u);
    for (std::uint32_t k = 0; k < 48; ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(alphas[k], std::uint64_t{16 + 8 * (k % 8)} << 32 | 0x64);
      EXPECT_EQ(colours[k], 0x80000000u + 14 + k / 8);  // rows 14..19 first
      if (c.z[k % 8] >= 0) {
        EXPECT_EQ(depths[k], c.z[k % 8]);
      } else {
        EXPECT_LT(depths[k], depths[k - 1]);
      }
    }
  }
}

// A horizon row off the GS range leaves out the layers of both its pairs:
// no layer tags, no strips.
TEST_F(DomePacket, HazeLayersSkipRowPairsWithoutACommonVertex) {
  test::SkyRecordBuilder record;
  record.sky_distance = 8192.0f;
  record.Write(kRecord);
  WriteF32(kCamera + 152, 18874368.0f);
  WriteRow(17, 1.0f, -3000.0f, 0x80000011u);
  const std::uint32_t end = WriteSkyHazeLayers(kPackets + 16, kS, kBuffers, kCamera);
  std::vector<std::uint32_t> layer_rows;  // previous-row colour of each layer's strip
  std::uint32_t layer_tags = 0;
  const std::vector<test::GifRecord> records = Walk(kPackets, end).GifRecords();
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].kind != test::GifRecord::kTag) continue;
    if (records[i].pre) ++layer_tags;
    if (records[i].nreg != 8) continue;
    const std::uint32_t row = static_cast<std::uint32_t>(records.at(i + 1).value) - 0x80000000u;
    layer_rows.push_back(row);
    // The strip joins the previous row's ring (Y = 1824 + 16 row) to this one's.
    EXPECT_EQ((records.at(i + 2).value >> 16) & 0xFFFF, (1824 + 16 * row) * 16) << row;
    EXPECT_EQ((records.at(i + 6).value >> 16) & 0xFFFF, (1824 + 16 * (row + 1)) * 16) << row;
  }
  EXPECT_EQ(layer_tags, 32u);
  std::vector<std::uint32_t> expected;
  for (const std::uint32_t row : {14u, 15u, 18u, 19u}) expected.insert(expected.end(), 8, row);
  EXPECT_EQ(layer_rows, expected);
}

TEST_F(SkyDome, ViewSetUpBuildsTheRingMatricesFacingAltitudeAndWindow) {
  // Ring pairs: a denormal x is flushed by the FPU multiply, an x whose
  // product passes the largest float saturates there.
  WriteF32(0x2A1948u, 0.5f);
  WriteF32(0x2A194Cu, -0.25f);
  WriteF32(0x2A1950u, 1.0e-39f);
  WriteF32(0x2A1954u, 1.0e34f);
  WriteF32(0x40DBF4u, 1.0f);
  for (std::uint32_t i = 0; i < 16; i += 4) WriteU32(kState + 48 + i, 0x41000000u + i);
  // The camera's view-to-screen matrix is the identity.
  for (std::uint32_t i = 0; i < 4; ++i) WriteVector(kCamera + 96 + 16 * i, i == 0, i == 1, i == 2, i == 3);
  struct Case {
    const char* name;
    float viewer_y;
    float scale, root, shift, translation_y;
  };
  const Case cases[] = {
      // Height 100: root 10, scale min(6553.6, 1), no move; the shift is the
      // facing vector's y.
      {"low", -100.0f, 1.0f, 10.0f, 0.0f, 0.0f},
      // Height 2^32: root exactly 65536, scale 1, not moved.
      {"at the root 65536", -4294967296.0f, 1.0f, 65536.0f, 0.0f, 0.0f},
      // Height 2^34: root 2^17 passes 65536, scale 0.5: the dome moves by
      // 0.5 x y = -2^33 (2^33 after the inversion).
      {"high", -17179869184.0f, 0.5f, 131072.0f, -8589934592.0f, 8589934592.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteF32(kCamera + 4, c.viewer_y);
    SetupSkyDomeView(kS, kBuffers, kCamera);
    EXPECT_EQ((std::vector<float>{ReadF32(kS + 208), ReadF32(kS + 212), ReadF32(kS + 216), ReadF32(kS + 220)}),
              (std::vector<float>{32768.0f, -65536.0f, -16384.0f, 1.0f}));
    EXPECT_EQ(ReadU32(kS + 224), 0u);
    EXPECT_EQ(ReadF32(kS + 232), FLT_MAX);
    EXPECT_EQ(ReadF32(kS + 1120), c.scale);
    EXPECT_EQ(ReadF32(kS + 1124), c.root);
    EXPECT_EQ(ReadF32(kS + 1128), c.viewer_y);
    EXPECT_EQ(ReadF32(kS + 1132), c.shift);
    EXPECT_EQ(ReadF32(0x70000498u), 0.0f);  // facing away from the sun's yaw
    EXPECT_EQ(ReadF32(kS + 64 + 52), c.translation_y);
    EXPECT_EQ(ReadF32(kS + 128 + 52), 0.0f);  // the rotation-only matrix stays where it is
    EXPECT_EQ(ReadF32(kS + 64), 1.0f);
    EXPECT_EQ(ReadF32(kS + 64 + 60), 1.0f);
    for (std::uint32_t i = 0; i < 16; i += 4) EXPECT_EQ(ReadU32(kS + 192 + i), 0x41000000u + i);
  }
}

TEST_F(SkyDome, FacingFactorFollowsTheYawFromTheSunWrappedOnce) {
  for (std::uint32_t i = 0; i < 4; ++i) WriteVector(kCamera + 96 + 16 * i, i == 0, i == 1, i == 2, i == 3);
  WriteF32(kMap + 140, 0.5f);
  const auto facing = [](float camera_yaw) {
    WriteF32(kCamera + 20, camera_yaw);
    SetupSkyDomeView(kS, kBuffers, kCamera);
    return ReadF32(0x70000498u);
  };
  EXPECT_EQ(facing(0.5f), 0.0f);
  EXPECT_NEAR(facing(0.5f + kPi), 1.0f, 1e-6f);
  EXPECT_NEAR(facing(0.5f + kPi / 2), 0.5f, 1e-6f);
  // Differences 1.5 and 1.0, -1.5 and -1.0 without a wrap.
  const float up_once = facing(2.0f), up_twice = facing(1.5f);
  const float down_once = facing(-1.0f), down_twice = facing(-0.5f);
  ASSERT_NE(up_once, up_twice);
  ASSERT_NE(down_once, down_twice);
  // Wrap above 1.0 and below -1.0 by 0.5: a difference of 2.0 turns as 1.5
  // (still above the threshold), -2.0 as -1.5; 1.0 and -1.0 themselves stay.
  WriteF32(0x40DBE4u, 1.0f);
  WriteF32(0x40DBE8u, 0.5f);
  WriteF32(0x40DBECu, -1.0f);
  WriteF32(0x40DBF0u, 0.5f);
  EXPECT_EQ(facing(2.5f), up_once);
  EXPECT_EQ(facing(-1.5f), down_once);
  EXPECT_EQ(facing(1.5f), up_twice);
  EXPECT_EQ(facing(-0.5f), down_twice);
}

// The lower cap blends C6 to C7 up to V3 and C7 to C8 beyond it: with C7 = C8
// the colour stays at C7 past V3 instead of running on.
TEST_F(SkyDome, LowerCapColoursBendAtTheLastBandBoundary) {
  for (std::uint32_t k = 0; k < 9; ++k) WriteF32(0x2A1948u + 8 * k, static_cast<float>(k) / 8.0f);
  WriteU32(kS + 1084 + 4 * 6, 0x20);
  WriteU32(kS + 1084 + 4 * 7, 0x80);
  WriteU32(kS + 1084 + 4 * 8, 0x80);
  test::SkyRecordBuilder record;
  record.bands_at_0 = record.bands_at_1 = {0.0f, 0.0f, 0.0f, 0.5f};
  record.Write(kRecord);
  WriteF32(kMap + 164, 65536.0f);
  BuildSkyDomeProfile(kS, kBuffers, kRecord + 128, 0.0f);
  const std::uint32_t expected[] = {0x20, 0x50, 0x80, 0x80, 0x80};  // rows 20, 22, .., 28: x = 0, 0.25, .., 1
  for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(ReadU32(kS + 968 + 4 * (20 + 2 * i)), expected[i]) << 20 + 2 * i;
}

TEST_F(SkyDome, ProfileGivesEachRowItsScalesAndColour) {
  // Table T[k] = (k / 8, 1 - k / 8); colours C0..C8 with red 0x10 .. 0x90.
  for (std::uint32_t k = 0; k < 9; ++k) {
    WriteF32(0x2A1948u + 8 * k, static_cast<float>(k) / 8.0f);
    WriteF32(0x2A194Cu + 8 * k, 1.0f - static_cast<float>(k) / 8.0f);
    WriteU32(kS + 1084 + 4 * k, 0x10u * (k + 1));
  }
  test::SkyRecordBuilder record;
  record.dome_top = 10.0f;
  record.horizon_top = 0.0f;
  record.bands_at_0 = {20.0f, 40.0f, 60.0f, 0.5f};
  record.bands_at_1 = {60.0f, 80.0f, 100.0f, 0.5f};
  record.Write(kRecord);
  // Fog end 131072: N = 2. Viewer y 16777214 x 1.0 less the shift -49152 x
  // 2^-16 = -0.75: the FPU add's alignment keeps 16777214 (plain: 16777215),
  // so e = 8388607.
  WriteF32(kMap + 164, 131072.0f);
  WriteF32(kS + 1128, 16777214.0f);
  WriteF32(kS + 1132, -49152.0f);
  WriteF32(0x40DC18u, 1.0f);
  WriteF32(0x40DC1Cu, 1.0f);
  WriteF32(0x40DC20u, 14.0f);
  BuildSkyDomeProfile(kS, kBuffers, kRecord + 128, 0.25f);
  // Band boundaries at F = 0.25: 30, 50, 70, 0.5.
  EXPECT_EQ((std::vector<float>{ReadF32(kS + 720), ReadF32(kS + 724), ReadF32(kS + 728), ReadF32(kS + 732)}),
            (std::vector<float>{30.0f, 50.0f, 70.0f, 0.5f}));
  struct Row {
    std::uint32_t row;
    float radius, height;
    std::uint32_t colour;
  };
  // Lower cap: b = (2 x 16777214 + 0.75) / 2 - 14 = 16777200 under the FPU rules.
  const Row rows[] = {
      {0, 0.0f, 10.5f, 0x10},          {4, 0.5f, 10.25f, 0x18},     {7, 0.875f, 10.0625f, 0x1E},
      {8, 1.0f, 10.0f, 0x20},          {9, 1.0f, 20.0f, 0x28},      {10, 1.0f, 30.0f, 0x30},
      {11, 1.0f, 40.0f, 0x38},         {12, 1.0f, 50.0f, 0x40},     {13, 1.0f, 60.0f, 0x48},
      {14, 1.0f, 70.0f, 0x50},         {15, 1.0f, 0.0f, 0x60},      {17, 0.5f, 4194303.5f, 0x68},
      {19, 0.0f, 8388607.0f, 0x70},    {20, 1.0f, 16777200.0f, 0x70}, {22, 0.75f, 16777200.0f, 0x78},
      {24, 0.5f, 16777200.0f, 0x80},   {26, 0.25f, 16777200.0f, 0x88}, {28, 0.0f, 16777200.0f, 0x90},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.row);
    EXPECT_EQ(ReadF32(kS + 736 + 8 * r.row), r.radius);
    EXPECT_EQ(ReadF32(kS + 740 + 8 * r.row), r.height);
    EXPECT_EQ(ReadU32(kS + 968 + 4 * r.row), r.colour);
  }
}

class DrawDome : public SkyDome {
 protected:
  void SetUp() override {
    SkyDome::SetUp();
    // Camera: the screen projection of DomePacket, level, at height 100.
    WriteVector(kCamera + 96, 1.0f, 0.0f, 0.0f, 0.0f);
    WriteVector(kCamera + 112, 0.0f, 1.0f, 0.0f, 0.0f);
    WriteVector(kCamera + 128, 2048.0f, 2048.0f, 0.0f, 1.0f);
    WriteVector(kCamera + 144, 0.0f, 0.0f, 0.0f, 0.0f);
    WriteF32(kCamera + 4, -100.0f);
    WriteF32(0x40DBF4u, 1.0f);
    WriteF32(0x40DBF8u, 1.0f);
    WriteF32(0x40DBFCu, 1.0e30f);
    WriteF32(0x40DC04u, 1.0e30f);
    WriteF32(0x40DC14u, 1.0f);
    WriteF32(kMap + 164, 65536.0f);
    WriteF32(kMap + 168, 32768.0f);
    WriteVector(kState + 48, 2048.0f, 2048.0f, 320.0f, 224.0f);
    WriteU32(kState + 8, 500);
    for (std::uint32_t i = 0; i < 32; ++i) {
      WriteF32(0x2A1948u + 8 * i, (static_cast<float>(i) - 16.0f) / 64.0f);
      WriteF32(0x2A194Cu + 8 * i, 1.0f);
    }
    record.sky_distance = 65536.0f;
    record.fog_start = 8192.0f;
    record.low_height = 1000.0f;
    record.high_height = 2000.0f;
    record.low_band[10] = 0x00123456u;
    record.low_band[11] = 0x00123456u;
    record.dome_top = -0.5f;
    record.bands_at_0 = record.bands_at_1 = {-0.25f, 0.0f, 0.25f, 0.5f};
  }
  test::SkyRecordBuilder record;
};

TEST_F(DrawDome, DomeGoesIntoSlotOneAndTheHazeLayersIntoSlotFiveOnlyWithTheirFlag) {
  for (const std::uint32_t flags : {0x0u, 0x4u}) {
    SCOPED_TRACE(flags);
    record.flags = flags;
    record.Write(kRecord);
    WriteU32(kContext + 56, kPackets);
    OtCreate(kTable, 16);
    // Markers in the slots around the dome's: one quadword named by its slot.
    for (std::uint32_t slot = 0; slot <= 6; ++slot) OtAddRef(kTable, slot, 0x1F00000u + 16 * slot, 1);
    DrawSkyDome(kCamera, kTable);
    EXPECT_EQ(ReadU32(kState + 4), 0x123456u);  // C6 without its alpha
    EXPECT_EQ(ReadU32(0x70000454u), 0x80123456u);
    const test::DmaWalk walk = test::WalkOrderingTable(kTable);
    ASSERT_TRUE(walk.clean) << walk.problem;
    // One packet per slot used: its writes start with the pass's ZBUF_1 and
    // end with the main context's own pairs.
    std::vector<Writes> packets;
    std::vector<std::string> order;
    for (std::size_t t = 0; t < walk.tags.size(); ++t) {
      if (walk.tags[t].id == 3) order.push_back("slot " + std::to_string((walk.tags[t].addr - 0x1F00000u) / 16));
      std::vector<std::uint8_t> bytes;
      for (const test::VifCode& code : walk.codes) {
        if (code.tag != t || code.command != 0x50) continue;
        bytes.insert(bytes.end(), walk.gif.begin() + static_cast<std::ptrdiff_t>(code.gif_offset),
                     walk.gif.begin() + static_cast<std::ptrdiff_t>(code.gif_offset + code.gif_bytes));
      }
      if (!bytes.empty()) {
        packets.push_back(test::GifRegisterWrites(test::DecodeGifList(bytes)));
        order.push_back(packets.size() == 1 ? "dome" : "haze");
      }
    }
    ASSERT_EQ(packets.size(), flags ? 2u : 1u);
    // Packets of one slot run in the order they went in: the markers first.
    EXPECT_EQ(order, flags ? (std::vector<std::string>{"slot 0", "slot 1", "dome", "slot 2", "slot 3", "slot 4",
                                                       "slot 5", "haze", "slot 6"})
                           : (std::vector<std::string>{"slot 0", "slot 1", "dome", "slot 2", "slot 3", "slot 4",
                                                       "slot 5", "slot 6"}));
    const Writes& dome = packets[0];
    ASSERT_GE(dome.size(), 5u);
    EXPECT_EQ(dome.front(), (std::pair<std::uint32_t, std::uint64_t>{0x4E, 0x310000A8}));
    EXPECT_EQ(Writes(dome.end() - 2, dome.end()), (Writes{{0x4E, kZbuf}, {0x47, kTest}}));
    // The strips sit at the depths of the view state: 492 above, 500 below.
    std::uint32_t at_492 = 0, at_500 = 0, vertices = 0;
    for (const auto& [reg, value] : dome) {
      if (reg != 0x0D && reg != 0x05) continue;
      ++vertices;
      at_492 += (value >> 32) == 492;
      at_500 += (value >> 32) == 500;
    }
    EXPECT_GT(at_492, 0u);
    EXPECT_GT(at_500, 0u);
    EXPECT_EQ(at_492 + at_500, vertices);
    if (flags) {
      const Writes& haze = packets[1];
      ASSERT_GE(haze.size(), 7u);
      EXPECT_EQ(haze.front(), (std::pair<std::uint32_t, std::uint64_t>{0x4E, 0x1310000A8}));
      EXPECT_EQ(Writes(haze.end() - 3, haze.end()), (Writes{{0x4E, kZbuf}, {0x47, kTest}, {0x4C, kFrame}}));
    }
  }
}

// The dome takes its colours from the viewer's height (camera +4 negated) and
// the facing factor it leaves at S+1176, its profile from the record, and its
// packet from the main context's packet pointer.
TEST_F(DrawDome, ColoursProfileAndPacketFollowTheViewerTheRecordAndThePacketPointer) {
  struct Case {
    const char* name;
    float camera_y, yaw;
    std::uint32_t haze;
    std::uint32_t flags, closing_nloop;  // the closing tag of the last packet
  };
  const Case cases[] = {
      {"low viewer facing the sun", -100.0f, 0.0f, 0x123457u, 0, 2},
      {"high viewer facing away, with haze layers", -3000.0f, kPi, 0x654321u, 0x4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    WriteF32(kCamera + 4, c.camera_y);
    WriteF32(kCamera + 20, c.yaw);
    record.low_band[10] = record.low_band[11] = 0x00123457u;
    record.high_band[10] = record.high_band[11] = 0x00654321u;
    record.colour7 = {0x00000000u, 0x00FCFCFCu};
    record.colour8 = 0x00ABCDEFu;
    record.flags = c.flags;
    record.Write(kRecord);
    WriteU32(kContext + 56, 0x900000u);  // the table's own tags away from the packets
    OtCreate(kTable, 16);
    WriteU32(kContext + 56, kPackets);
    DrawSkyDome(kCamera, kTable);
    EXPECT_EQ(ReadU32(kState + 4), c.haze);
    const float f = ReadF32(0x70000498u);
    EXPECT_EQ(ReadU32(0x70000458u), 0x80000000u | static_cast<std::uint32_t>(LerpColor(f, 0, 0x00FCFCFCu)));
    EXPECT_EQ(ReadU32(0x7000045Cu), 0x80ABCDEFu);
    EXPECT_EQ(ReadF32(kS + 736 + 8 * 8 + 4), -0.5f);  // row 8: the record's top height
    // The packet begins at the pointer: its first GIF tag at P + 16, and the
    // closing tag sets two registers.
    EXPECT_EQ(ReadU64(kPackets + 16), 0x1000000000000002ull);
    const test::DmaWalk walk = test::WalkOrderingTable(kTable);
    ASSERT_TRUE(walk.clean) << walk.problem;
    const std::vector<test::GifRecord> records = walk.GifRecords();
    std::uint32_t vertices = 0;
    const test::GifRecord* last_tag = nullptr;
    for (const test::GifRecord& r : records) {
      if (r.kind == test::GifRecord::kTag) last_tag = &r;
      if (r.kind == test::GifRecord::kTag || (r.reg != 0x0D && r.reg != 0x05)) continue;
      ++vertices;
      const std::uint64_t x = r.value & 0xFFFF, y = (r.value >> 16) & 0xFFFF;
      EXPECT_TRUE(x > 0 && x < 4096 * 16 && y > 0 && y < 4096 * 16) << std::hex << r.value;
    }
    EXPECT_GT(vertices, 0u);
    ASSERT_NE(last_tag, nullptr);
    EXPECT_EQ(last_tag->nloop, c.closing_nloop);
    EXPECT_TRUE(last_tag->eop);
    // Both packets come from the pointer: nothing at guest address 0.
    for (std::uint32_t a = 0; a < 64; a += 8) EXPECT_EQ(ReadU64(a), 0u) << a;
  }
}

}  // namespace
}  // namespace sky_dome_test
}  // namespace tavo::game
