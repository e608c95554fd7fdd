#include "world/render/sea_surface.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "log_lines.h"
#include "passes_fixture.h"

namespace tavo::game {
namespace sea_surface_test {
namespace {

using namespace test_passes;

constexpr std::uint32_t kMap = 0x4C1000u;
constexpr std::uint32_t kSea = 0x4C2000u;
constexpr std::uint32_t kCamera = 0x4C4000u;
constexpr std::uint32_t kBlocksX = 0x4C5000u, kBlocksZ = 0x4C5100u;
constexpr std::uint32_t kBuffers[4] = {0x600000u, 0x640000u, 0x680000u, 0x6C0000u};
constexpr std::uint32_t kClip = 0x70000000u;
constexpr std::uint64_t kCameraScissor = 0x01BF0000027F0000ull;

// A matrix from its four columns.
void WriteMatrix(std::uint32_t at, const std::vector<float>& columns) {
  for (std::uint32_t k = 0; k < 16; ++k)
    guest::StoreF32(at + 4 * k, columns[k]);
}

class SeaSurface : public PassesFixture {
 protected:
  void SetUp() override {
    PassesFixture::SetUp();
    WriteU32(0x410694, kMap);
    WriteF32(kMap + 164, 65536.0f);  // far
    WriteF32(kMap + 168, 32768.0f);  // fog start
    WriteU32(kMap + 244, 0x81);      // sea on; no area texture
    WriteU32(kMap + 128, kBlocksX);
    WriteU32(kMap + 132, kBlocksZ);
    for (std::uint32_t k = 0; k < 4; ++k) WriteU32(kSea + 32 + 4 * k, kBuffers[k]);
    // The buffers hold an earlier frame's bytes: every word the sea leaves
    // out would show.
    for (const std::uint32_t buffer : kBuffers)
      for (std::uint32_t i = 0; i < 0x2000; i += 4) WriteU32(buffer + i, 0xEEEEEEEEu);
    // The record's set-up quadwords: cnt 3 / DIRECT 3, A+D tag, ALPHA_1,
    // (an unsent ALPHA_1), TEX0_1.
    WriteU64(kSea + 56, 0x10000003);
    WriteU64(kSea + 64, 0x5000000300000000ull);
    WriteU64(kSea + 72, 0x1000000000000002ull);
    WriteU64(kSea + 80, 0xE);
    WriteU64(kSea + 88, 0x58);
    WriteU64(kSea + 96, kAlpha1);
    WriteU64(kSea + 104, 0x99);
    WriteU64(kSea + 112, kAlpha1);
    WriteU64(kSea + 120, 0x598007C00ull);
    WriteU64(kSea + 128, kTex0_1);
    SetViewport(kCamera, 0, 0, 640, 448);
    WriteU64(kCamera + 416, kCameraScissor);
    WriteU64(kCamera + 424, kScissor1);
    // World to screen: p = (2 x, 2 z, 4096, 2 z + 32768).
    WriteMatrix(kCamera + 224, {2.0f, 0, 0, 0, 0, 0, 0, 0, 0, 2.0f, 0, 2.0f, 0, 0, 4096.0f, 32768.0f});
    // The clip volume (the terrain's clip view at scale 1): the camera at
    // (8192, 0, -40000) looking along +z, view 1000 x 1000 at focal length
    // 500 (the eye moves on by 500 / 1000): the side planes are
    // |x - 8192| <= z + 39999.5, the sea's y = 0 is inside whenever the
    // point lies ahead.
    WriteF32(kCamera + 0, 8192.0f);
    WriteF32(kCamera + 8, -40000.0f);
    WriteF32(kCamera + 12, 1.0f);
    WriteF32(kCamera + 352, 1000.0f);
    WriteF32(kCamera + 356, 1000.0f);
    WriteF32(kCamera + 360, 500.0f);
    WriteF32(kCamera + 364, 10.0f);
  }
  static void SetBlocks(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& blocks) {
    WriteU32(kMap + 124, static_cast<std::uint32_t>(blocks.size()));
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      WriteU16(kBlocksX + 2 * static_cast<std::uint32_t>(b), blocks[b].first);
      WriteU16(kBlocksZ + 2 * static_cast<std::uint32_t>(b), blocks[b].second);
    }
  }
  // The buffer the slot-30 call tag reaches, and the walk of the buffer.
  static std::uint32_t CalledBuffer() {
    std::uint32_t called = 0;
    for (const auto& t : Walk().tags)
      if (t.id == 5 && t.qwc == 0) called = t.addr;
    return called;
  }
  // NLOOP of each fan tag in the vertex buffer, in order.
  static std::vector<std::uint32_t> FanSizes(std::uint32_t buffer) {
    const test::DmaWalk walk = test::WalkDmaChain(buffer);
    EXPECT_TRUE(walk.clean) << walk.problem;
    std::vector<std::uint32_t> sizes;
    for (const auto& r : walk.GifRecords())
      if (r.kind == test::GifRecord::kTag) {
        EXPECT_EQ(r.prim, 0x5Du);
        EXPECT_TRUE(r.pre && r.eop);
        EXPECT_EQ(r.regs, 0x412u);  // also the tag's last word 0
        sizes.push_back(r.nloop);
      }
    for (const auto& t : walk.tags) {
      if (t.id == 1) {
        EXPECT_EQ(t.vif[1], 0x50000000u | t.qwc);
      }
    }
    return sizes;
  }
};

// The four buffers are used in turn: the index moves on once per pass and
// starts over after 3 (also from a value past the ring); the slot-30 call
// reaches the buffer of the new index, which ends in a return.
TEST_F(SeaSurface, UsesTheFourBuffersInTurn) {
  SetBlocks({});
  struct Case {
    std::uint32_t before, after;
  };
  for (const Case c : {Case{0, 1}, Case{1, 2}, Case{2, 3}, Case{3, 0}, Case{7, 0}}) {
    NewTable();
    WriteU32(kSea + 48, c.before);
    DrawSeaSurface(kSea, kCamera, kTable);
    EXPECT_EQ(ReadU32(kSea + 48), c.after) << c.before;
    EXPECT_EQ(CalledBuffer(), kBuffers[c.after]) << c.before;
    EXPECT_EQ(ReadU32(kBuffers[c.after]), 0x60000000u);
  }
}

// Blocks inside the view give two triangle fans of three vertices; a block
// across the side plane x - 8192 = w gives two fans of four (one corner of
// each triangle beyond it); a block wholly beyond it gives nothing; so does
// a block behind the eye. Each fan is a cnt 3n + 1 with DIRECT.
TEST_F(SeaSurface, ClipsEachBlockIntoFans) {
  // First cells (x, z): 128, 128 (x 0..16384, z 0..16384) inside; 148, 128
  // (x 40960..57344: 57344 - 8192 > 39999.5 at z = 0, 16384 + 39999.5 at
  // z = 16384 not) across; 160, 128 (x from 65536) beyond; 128, 100 (z
  // from -57344) behind.
  SetBlocks({{128, 128}, {148, 128}, {160, 128}, {128, 100}});
  WriteU32(kSea + 48, 3);
  DrawSeaSurface(kSea, kCamera, kTable);
  EXPECT_EQ(FanSizes(CalledBuffer()), (std::vector<std::uint32_t>{3, 3, 4, 4}));
}

// The vertices of the first block: texture (s + u, t - u, 1, 0) / w with the
// scroll added under the FPU rules, alpha from the fade, the screen position
// in 12.4. Frame counter 2 gives u = 2 / 10240 (0x394CCCCD); 8 + u is
// 0x410000CC with the FPU's alignment (a plain sum gives 0x410000CD) and
// 8 - u is 0x40FFFE67 (plain 0x40FFFE66).
TEST_F(SeaSurface, WritesPerspectiveTextureFadeAndPosition) {
  SetBlocks({{128, 128}});
  WriteU32(kContext + 44, 2);
  // The quad template and the scratchpad after it hold stale words: the
  // template's middle vector is never written, every other word must be.
  for (std::uint32_t i = 0; i < 0x100; i += 4) WriteU32(0x70000400u + i, 0xEEEEEEEEu);
  DrawSeaSurface(kSea, kCamera, kTable);
  // The template is four vertices of 48 bytes: nothing past them is written.
  EXPECT_EQ(ReadU32(0x70000400u + 4 * 48), 0xEEEEEEEEu);
  const test::DmaWalk walk = test::WalkDmaChain(CalledBuffer());
  ASSERT_TRUE(walk.clean) << walk.problem;
  std::vector<test::GifRecord> data;
  for (const auto& r : walk.GifRecords())
    if (r.kind == test::GifRecord::kPacked) data.push_back(r);
  ASSERT_EQ(data.size(), 18u);  // two fans of three vertices
  struct Vertex {
    std::uint32_t s, t, q;
    std::uint32_t alpha;
    std::int32_t x, y, z, w;
  };
  const auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
  const float u = std::bit_cast<float>(0x394CCCCDu);
  // Vertex 0 (0, 0): w 32768 (q = 2^-15), at the fog start: alpha 127; z
  // 4096 q = 0.125 (12.4: 2).
  // Vertex 1 (16384, 0): w 32768, s = 8, x 32768 q = 1.
  // Vertex 2 (0, 16384): w 65536 (q = 2^-16), at the far distance: alpha 0;
  // t = 8, y 32768 q = 0.5, z 4096 q = 0.0625 (12.4: 1).
  const Vertex v0{bits(0x1p-15f * u), bits(-0x1p-15f * u), bits(0x1p-15f), 127, 0, 0, 2, 16};
  const Vertex v1{0x398000CCu, bits(-0x1p-15f * u), bits(0x1p-15f), 127, 16, 0, 2, 16};
  const Vertex v2{bits(0x1p-16f * u), 0x38FFFE67u, bits(0x1p-16f), 0, 0, 8, 1, 16};
  const Vertex expected[3] = {v0, v1, v2};
  for (int k = 0; k < 3; ++k) {
    const auto& st = data[3 * k];
    const auto& rgba = data[3 * k + 1];
    const auto& xyz = data[3 * k + 2];
    const Vertex& e = expected[k];
    EXPECT_EQ(st.descriptor, 0x2u);
    EXPECT_EQ(static_cast<std::uint32_t>(st.lo), e.s) << k;
    EXPECT_EQ(static_cast<std::uint32_t>(st.lo >> 32), e.t) << k;
    EXPECT_EQ(static_cast<std::uint32_t>(st.hi), e.q) << k;
    EXPECT_EQ(static_cast<std::uint32_t>(st.hi >> 32), 0u) << k;  // the fourth component, 0 x q
    EXPECT_EQ(rgba.lo, std::uint64_t{e.alpha} | std::uint64_t{e.alpha} << 32) << k;
    EXPECT_EQ(rgba.hi, std::uint64_t{e.alpha} | std::uint64_t{e.alpha} << 32) << k;
    EXPECT_EQ(xyz.lo, static_cast<std::uint32_t>(e.x) | std::uint64_t{static_cast<std::uint32_t>(e.y)} << 32) << k;
    EXPECT_EQ(xyz.hi, static_cast<std::uint32_t>(e.z) | std::uint64_t{static_cast<std::uint32_t>(e.w)} << 32) << k;
  }
}

// Between the fog start and the far distance alpha falls linearly: w 49152
// (z = 8192) gives f = 127.5 and alpha 63; the scroll repeats every 10240
// frames.
TEST_F(SeaSurface, FadeBetweenFogStartAndFarAndScrollPeriod) {
  // One block's first triangle reaches z = 16384; move the block so that its
  // corner z lies at 8192 for vertex 0 (first cell z 132).
  SetBlocks({{128, 132}});
  for (const std::uint32_t counter : {0u, 10240u}) {
    NewTable();
    WriteU32(kContext + 44, counter);
    DrawSeaSurface(kSea, kCamera, kTable);
    const test::DmaWalk walk = test::WalkDmaChain(CalledBuffer());
    std::vector<test::GifRecord> data;
    for (const auto& r : walk.GifRecords())
      if (r.kind == test::GifRecord::kPacked) data.push_back(r);
    ASSERT_GE(data.size(), 3u);
    EXPECT_EQ(data[1].lo & 0xFFFFFFFF, 63u) << counter;
    EXPECT_EQ(static_cast<std::uint32_t>(data[0].lo), 0u) << counter;  // s = 0 + u = 0
  }
}

// Slot 30: the alpha ramp, the record's blend and texture, the sea's state
// (destination alpha test, repeat, bilinear, no depth writes) and the call;
// slot 31 puts depth test, clamp and scissor back. The area texture is sent
// unless bit 7 of the pass flags is set.
TEST_F(SeaSurface, SetsUpAndRestoresTheDrawingState) {
  SetBlocks({});
  DrawSeaSurface(kSea, kCamera, kTable);
  Writes writes = TableWrites();
  std::size_t from = 0;
  while (from < writes.size() && !(writes[from].first == kAlpha1 && writes[from].second == 0x58)) ++from;
  ASSERT_LT(from, writes.size());
  EXPECT_EQ(Writes(writes.begin() + static_cast<std::ptrdiff_t>(from), writes.end()),
            (Writes{{kAlpha1, 0x58},
                    {kTex0_1, 0x598007C00},
                    {kFrame1, kCtxFrame},
                    {kTest1, 0x34000},
                    {kClamp1, 0x3F0003FF},
                    {kTex1_1, 0x60},
                    {kZbuf1, kCtxZbuf | 1ull << 32},
                    {kTest1, 0x70000},
                    {kZbuf1, kCtxZbuf},
                    {kClamp1, 0},
                    {kScissor1, kCameraScissor}}));
  // The GIF tags from the record's on: its A+D pair, the sea's state (the
  // last of its DMA packet, so with EOP) and slot 31's restore.
  std::vector<std::vector<std::uint64_t>> tags;
  for (const auto& r : Walk().GifRecords())
    if (r.kind == test::GifRecord::kTag) tags.push_back({r.nloop, r.eop ? 1u : 0u, r.flg, r.nreg, r.regs});
  ASSERT_GE(tags.size(), 3u);
  EXPECT_EQ(std::vector<std::vector<std::uint64_t>>(tags.end() - 3, tags.end()),
            (std::vector<std::vector<std::uint64_t>>{{2, 0, 0, 1, 0xE}, {5, 1, 0, 1, 0xE}, {4, 1, 0, 1, 0xE}}));
  // The ramp's CLUT is uploaded at block 0x2500 first.
  EXPECT_EQ(writes.front(), (std::pair<std::uint32_t, std::uint64_t>{0x50, 0x2500ull << 32 | 0x1B01000000000000ull}));

  // The ramp's and the record's TEX0_1; with bit 7 clear also the area
  // texture's upload and state packets, one TEX0_1 each (its record here
  // at a zeroed address).
  const auto tex0_writes = [] {
    std::size_t n = 0;
    for (const auto& w : TableWrites()) n += w.first == kTex0_1;
    return n;
  };
  EXPECT_EQ(tex0_writes(), 2u);
  struct Case {
    std::uint32_t flags;
    std::size_t tex0;
  };
  for (const Case c : {Case{0x81, 2}, Case{0x01, 4}}) {
    NewTable();
    WriteU32(kMap + 244, c.flags);
    WriteU32(kMap + 248, 0x4C7000);
    DrawSeaSurface(kSea, kCamera, kTable);
    EXPECT_EQ(tex0_writes(), c.tex0) << c.flags;
    // The area texture goes to the GS alone: no TEX2 unpacked to VU1.
    for (const std::uint32_t command : Walk().Commands()) EXPECT_NE(command, 0x6Cu) << c.flags;
  }
}

// A block wholly in view is two fans of three: the quad's corners 0, 1, 2
// and then 1, 2, 3, so the second shares the first's diagonal and adds the
// fourth corner. Each triangle's vertices are copied whole into the clip
// buffer at 0x70000000: stale bytes there change nothing. With a screen x
// of 64 x (one 12.4 step per 32 units at the quad's near edge) a stale low
// byte of a coordinate (x 16384 read as 16503) would move a vertex.
TEST_F(SeaSurface, TheQuadsTwoTrianglesShareTheirDiagonal) {
  SetBlocks({{128, 128}});
  for (const float x_scale : {2.0f, 64.0f}) {
    SCOPED_TRACE(x_scale);
    WriteMatrix(kCamera + 224, {x_scale, 0, 0, 0, 0, 0, 0, 0, 0, 2.0f, 0, 2.0f, 0, 0, 4096.0f, 32768.0f});
    std::vector<std::vector<std::uint64_t>> drawn;
    for (const std::uint32_t stale : {0u, 0xEEEEEEEEu}) {
      for (std::uint32_t i = 0; i < 0x400; i += 4) WriteU32(0x70000000u + i, stale);
      NewTable();
      DrawSeaSurface(kSea, kCamera, kTable);
      ASSERT_EQ(FanSizes(CalledBuffer()), (std::vector<std::uint32_t>{3, 3}));
      const auto v = test::GifVertices(test::WalkDmaChain(CalledBuffer()).GifRecords());
      ASSERT_EQ(v.size(), 6u);
      EXPECT_EQ(v[3].xyz, v[1].xyz);
      EXPECT_EQ(v[4].xyz, v[2].xyz);
      for (std::size_t k = 0; k < 3; ++k) EXPECT_NE(v[5].xyz, v[k].xyz) << k;
      std::vector<std::uint64_t> values;
      for (const auto& vertex : v) values.insert(values.end(), {vertex.xyz, vertex.st, vertex.rgbaq});
      drawn.push_back(values);
    }
    EXPECT_EQ(drawn[1], drawn[0]);
    // Corner 1 (16384, 0) at w 32768: x = scale x 16384 / 32768 in 12.4.
    EXPECT_EQ(drawn[0][3] & 0xFFFF, static_cast<std::uint64_t>(x_scale * 8.0f));
  }
}

// The sea's state goes to slot 30 and the restore to slot 31: with a marker
// packet already in each of slots 29 to 31, the sea's writes follow the
// markers of 29 and 30 and the restore follows the marker of 31. A context
// whose ZBUF_1 writes depth gets the mask for the sea and back after it.
TEST_F(SeaSurface, DrawsInSlotThirtyAndRestoresInSlotThirtyOne) {
  SetBlocks({});
  WriteU64(kContext + 224, 0xA8);
  for (const std::uint32_t slot : {29u, 30u, 31u}) {
    const std::uint32_t start = PacketPointer();
    WriteU64(start + 16, 0x1000000000008001ull);  // NLOOP 1, EOP, A+D
    WriteU64(start + 24, 0xE);
    WriteU64(start + 32, slot);
    WriteU64(start + 40, kPabe);
    OtInsertPacket(kTable, slot, start, CloseDirectPacket(start, start + 48));
  }
  DrawSeaSurface(kSea, kCamera, kTable);
  EXPECT_EQ(Only(TableWrites(), {kPabe, kTest1, kZbuf1, kScissor1}),
            (Writes{{kPabe, 29},
                    {kPabe, 30},
                    {kZbuf1, 0x1310000A8},  // the alpha ramp's pass and its restore
                    {kTest1, 0x30000},
                    {kZbuf1, 0xA8},
                    {kTest1, 0x5000D},
                    {kTest1, 0x34000},
                    {kZbuf1, 0x1000000A8},
                    {kPabe, 31},
                    {kTest1, 0x70000},
                    {kZbuf1, 0xA8},
                    {kScissor1, kCameraScissor}}));
}

// An area whose texture record was not loaded (record word 0) sends no
// texture packets: the sea keeps the record's own texture of slot 30 rather
// than a TEX0_1 made from the bytes at guest address 0.
TEST_F(SeaSurface, AMissingAreaTextureKeepsTheRecordTexture) {
  SetBlocks({});
  WriteU32(kMap + 244, 0x01);
  WriteU32(kMap + 248, 0);
  WriteU32(0, 0x4C7000);  // what a TEX0_1 read through address 0 would take as its header
  test::MarkLog();
  DrawSeaSurface(kSea, kCamera, kTable);
  std::vector<std::uint64_t> tex0;
  for (const auto& w : TableWrites())
    if (w.first == kTex0_1) tex0.push_back(w.second);
  ASSERT_EQ(tex0.size(), 2u);  // the ramp's, then the record's
  EXPECT_EQ(tex0.back(), 0x598007C00ull);
  EXPECT_EQ(test::CountLogLines("no area texture"), 1);
}

// A vertex buffer the work arena could not give (word 0) is never written
// through: no fans at guest address 0 and no call to it; the buffer index
// still moves on and slot 31 still puts the drawing state back.
TEST_F(SeaSurface, AMissingVertexBufferDrawsNoSea) {
  SetBlocks({{128, 128}});
  WriteU32(kSea + 48, 1);
  WriteU32(kSea + 32 + 4 * 2, 0);
  for (std::uint32_t i = 0; i < 0x400; i += 4) WriteU32(i, 0xEEEEEEEEu);
  test::MarkLog();
  DrawSeaSurface(kSea, kCamera, kTable);
  for (std::uint32_t i = 0; i < 0x400; i += 4) ASSERT_EQ(ReadU32(i), 0xEEEEEEEEu) << i;
  EXPECT_EQ(ReadU32(kSea + 48), 2u);
  for (const auto& t : Walk().tags) EXPECT_NE(t.id, 5u);  // no call tag
  const Writes writes = TableWrites();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back(), (std::pair<std::uint32_t, std::uint64_t>{kScissor1, kCameraScissor}));
  EXPECT_EQ(test::CountLogLines("no vertex buffer"), 1);
}

// More visible blocks than the lists hold are cut at 64.
TEST_F(SeaSurface, BlockCountIsBoundedByTheLists) {
  std::vector<std::pair<std::uint16_t, std::uint16_t>> blocks(70, {128, 128});
  SetBlocks(blocks);
  DrawSeaSurface(kSea, kCamera, kTable);
  EXPECT_EQ(FanSizes(CalledBuffer()).size(), 128u);
}

// A viewer near the map's low edges lists blocks whose first cell is
// negative (the visibility pass stores them as signed halfwords): the quad
// lies at x0 = bx*2048 - 262144 west or north of the map, not 65536 cells
// away. The template at 0x70000400 keeps the last block's quad.
TEST_F(SeaSurface, NegativeBlockIndicesPlaceTheQuadBeforeTheMap) {
  struct Case {
    std::int16_t bx, bz;
    float x0, z0;
  };
  const Case cases[] = {
      {-8, 120, -8 * 2048.0f - 262144.0f, 120 * 2048.0f - 262144.0f},
      {136, -32, 136 * 2048.0f - 262144.0f, -32 * 2048.0f - 262144.0f},
      {-1, -1, -264192.0f, -264192.0f},
  };
  for (const Case& c : cases) {
    SetBlocks({{static_cast<std::uint16_t>(c.bx), static_cast<std::uint16_t>(c.bz)}});
    DrawSeaSurface(kSea, kCamera, kTable);
    // Vertex 0 at the block's corner, vertex 3 one block further in both.
    EXPECT_EQ(ReadF32(0x70000400u + 32), c.x0) << c.bx << "," << c.bz;
    EXPECT_EQ(ReadF32(0x70000400u + 40), c.z0) << c.bx << "," << c.bz;
    EXPECT_EQ(ReadF32(0x70000400u + 3 * 48 + 32), c.x0 + 16384.0f) << c.bx << "," << c.bz;
    EXPECT_EQ(ReadF32(0x70000400u + 3 * 48 + 40), c.z0 + 16384.0f) << c.bx << "," << c.bz;
  }
}

// ClipPolygonToView on its own: clip positions (x, z) / 4096 with w 1.
class ClipPolygon : public PassesFixture {
 protected:
  static constexpr std::uint32_t kMatrix = 0x4C6000u;
  void SetUp() override {
    PassesFixture::SetUp();
    WriteMatrix(kMatrix, {1.0f / 4096, 0, 0, 0, 0, 0, 0, 0, 0, 1.0f / 4096, 0, 0, 0, 0, 0, 1.0f});
  }
  // Writes a triangle (positions x, z; texture s = vertex index, t = 10 x
  // index; a carried vector 100 + index) into the clipper's buffer.
  static void Triangle(const std::vector<std::pair<float, float>>& points) {
    for (std::uint32_t k = 0; k < 3; ++k) {
      const std::uint32_t v = kClip + 64 * k;
      for (std::uint32_t c = 0; c < 4; ++c) {
        WriteF32(v + 4 * c, c == 0 ? float(k) : c == 1 ? 10.0f * k : c == 2 ? 1.0f : 0.0f);
        WriteF32(v + 16 + 4 * c, 100.0f + k);
      }
      WriteF32(v + 32, points[k].first);
      WriteF32(v + 36, 0.0f);
      WriteF32(v + 40, points[k].second);
      WriteF32(v + 44, 1.0f);
    }
  }
};

TEST_F(ClipPolygon, KeepsRejectsAndCutsTriangles) {
  struct Case {
    const char* name;
    std::vector<std::pair<float, float>> points;  // clip units x 4096
    std::int32_t count;
  };
  const Case cases[] = {
      {"inside", {{-2048, -2048}, {2048, -2048}, {-2048, 2048}}, 3},
      {"one corner beyond x = w", {{0, 0}, {8192, 0}, {0, 2048}}, 4},
      {"beyond x = w", {{8192, 0}, {12288, 0}, {8192, 4096}}, 0},
      {"beyond -x = w", {{-8192, 0}, {-12288, 0}, {-8192, 4096}}, 0},
      {"beyond y = w", {{0, 8192}, {1024, 8192}, {0, 9000}}, 0},
      {"beyond -y = w", {{0, -8192}, {1024, -8192}, {0, -9000}}, 0},
      {"across all four sides", {{0, 5120}, {-12288, -12288}, {5120, -3072}}, 7},
      // Beyond no one plane with all three, but wholly past the corner
      // x = y = w: cut away to nothing.
      {"past the corner of x = w and y = w", {{12288, 0}, {0, 12288}, {12288, 12288}}, 0},
      // On a plane is inside: neither rejected nor cut.
      {"one corner on x = w", {{0, 0}, {4096, 0}, {0, 2048}}, 3},
      {"all three on x = w", {{4096, -2048}, {4096, 0}, {4096, 2048}}, 3},
  };
  // Inside the side planes but all beyond z = w (a clip z of 2) or -z = w
  // (-2): rejected though z is never clipped; any one vertex inside keeps
  // it, and with one vertex beyond it is not cut either.
  for (const float z : {2.0f, -2.0f}) {
    WriteMatrix(kMatrix, {1.0f / 4096, 0, 0, 0, 0, 0, 0, 0, 0, 1.0f / 4096, 0, 0, 0, 0, z, 1.0f});
    Triangle({{-2048, -2048}, {2048, -2048}, {-2048, 2048}});
    std::int32_t count = -1;
    EXPECT_EQ(ClipPolygonToView(kClip, count, kMatrix), 0u) << z;
    WriteMatrix(kMatrix, {1.0f / 4096, 0, 0, 0, 0, 0, z / 4096, 0, 0, 1.0f / 4096, 0, 0, 0, 0, z, 1.0f});
    for (const std::vector<std::uint32_t>& inside :
         {std::vector<std::uint32_t>{0}, std::vector<std::uint32_t>{1}, std::vector<std::uint32_t>{2},
          std::vector<std::uint32_t>{1, 2}}) {
      Triangle({{-2048, -2048}, {2048, -2048}, {-2048, 2048}});
      for (const std::uint32_t k : inside) WriteF32(kClip + 64 * k + 36, -4096.0f);  // y = -4096: clip z 0
      count = -1;
      EXPECT_EQ(ClipPolygonToView(kClip, count, kMatrix), kClip) << z << " " << inside[0];
      EXPECT_EQ(count, 3) << z << " " << inside[0];
    }
  }
  for (const Case& c : cases) {
    WriteMatrix(kMatrix, {1.0f / 4096, 0, 0, 0, 0, 0, 0, 0, 0, 1.0f / 4096, 0, 0, 0, 0, 0, 1.0f});
    Triangle(c.points);
    std::int32_t count = -1;
    const std::uint32_t polygon = ClipPolygonToView(kClip, count, kMatrix);
    if (c.count == 0) {
      EXPECT_EQ(polygon, 0u) << c.name;
      continue;
    }
    EXPECT_EQ(polygon, kClip) << c.name;
    EXPECT_EQ(count, c.count) << c.name;
    for (std::int32_t k = 0; k < count; ++k) {
      const std::uint32_t v = kClip + 48 * static_cast<std::uint32_t>(k);
      EXPECT_LE(std::abs(ReadF32(v + 32)), 4096.0f) << c.name << " " << k;
      EXPECT_LE(std::abs(ReadF32(v + 40)), 4096.0f) << c.name << " " << k;
    }
  }
}

// A triangle inside every plane comes out as it went in, bit for bit, its
// vertices packed to 48 bytes.
TEST_F(ClipPolygon, AnInsideTriangleComesThroughWhole) {
  Triangle({{-2048, -2048}, {2048, -2048}, {-2048, 2048}});
  for (std::uint32_t k = 0; k < 3; ++k)
    for (std::uint32_t c = 0; c < 32; c += 4) WriteU32(kClip + 64 * k + c, 0x3F812345u + 0x10203u * (8 * k + c / 4));
  std::vector<std::vector<std::uint8_t>> before;
  for (std::uint32_t k = 0; k < 3; ++k) before.push_back(ReadBytes(kClip + 64 * k, 48));
  std::int32_t count = 0;
  ASSERT_EQ(ClipPolygonToView(kClip, count, kMatrix), kClip);
  ASSERT_EQ(count, 3);
  for (std::uint32_t k = 0; k < 3; ++k) EXPECT_EQ(ReadBytes(kClip + 48 * k, 48), before[k]) << k;
}

// The cut keeps the inside vertices and interpolates all three vectors at
// the crossing: (0, 0), (8192, 0), (0, 2048) against x <= 4096 gives (0, 0),
// the half-way point (4096, 0), (4096, 1024) a quarter of the way from
// (8192, 0) to (0, 2048) ... three quarters, and (0, 2048).
TEST_F(ClipPolygon, InterpolatesTheVectorsAtTheCrossings) {
  // Both vertex buffers hold stale bytes: a kept vertex moves to another
  // slot, so any byte of it left uncopied shows.
  for (std::uint32_t i = 0; i < 1024; i += 4) WriteU32(kClip + i, 0xEEEEEEEEu);
  Triangle({{0, 0}, {8192, 0}, {0, 2048}});
  std::int32_t count = 0;
  ASSERT_EQ(ClipPolygonToView(kClip, count, kMatrix), kClip);
  ASSERT_EQ(count, 4);
  struct Expected {
    float s, t, carried, x, z;
  };
  const Expected expected[] = {
      {0, 0, 100, 0, 0}, {0.5f, 5, 100.5f, 4096, 0}, {1.5f, 15, 101.5f, 4096, 1024}, {2, 20, 102, 0, 2048}};
  for (std::uint32_t k = 0; k < 4; ++k) {
    const std::uint32_t v = kClip + 48 * k;
    EXPECT_EQ(ReadF32(v), expected[k].s) << k;
    EXPECT_EQ(ReadF32(v + 4), expected[k].t) << k;
    EXPECT_EQ(ReadF32(v + 8), 1.0f) << k;
    EXPECT_EQ(ReadU32(v + 12), 0u) << k;
    for (std::uint32_t c = 16; c < 32; c += 4) EXPECT_EQ(ReadF32(v + c), expected[k].carried) << k << " " << c;
    EXPECT_EQ(ReadF32(v + 32), expected[k].x) << k;
    EXPECT_EQ(ReadU32(v + 36), 0u) << k;
    EXPECT_EQ(ReadF32(v + 40), expected[k].z) << k;
    EXPECT_EQ(ReadF32(v + 44), 1.0f) << k;
  }
}

// The viewport alpha fill: alpha written over the viewport in 64-pixel
// columns around the screen centre, colour and depth untouched; 640 pixels
// make 10 columns, 641 make 11.
TEST_F(SeaSurface, FillViewportAlphaCoversTheViewportInColumns) {
  struct Case {
    std::int16_t x, y, width, height;
    float cx, cy;
    std::uint32_t columns;
  };
  // A negative width (guest data) draws no columns.
  for (const Case c : {Case{0, 0, 640, 448, 2048.0f, 2048.0f, 10}, Case{8, 224, 641, 224, 2048.9f, 2160.7f, 11},
                       Case{0, 0, -200, 448, 2048.0f, 2048.0f, 0}}) {
    NewTable();
    SetViewport(kCamera, c.x, c.y, c.width, c.height);
    WriteF32(kCamera + 376, c.cx);
    WriteF32(kCamera + 380, c.cy);
    FillViewportAlpha(kCamera, kTable, 6, 0x5A);
    const test::DmaWalk walk = Walk();
    const Writes writes = test::GifRegisterWrites(walk.GifRecords());
    ASSERT_GE(writes.size(), 6u);
    EXPECT_EQ(Writes(writes.begin(), writes.begin() + 6),
              (Writes{{kAlpha1, 0x4A}, {kClamp1, 0x4010}, {kTest1, 0x30000}, {kZbuf1, 0x101000000},
                                    {kPrim, 0x46}, {kRgbaq, 0x5A808080ull | 0x3F800000ull << 32}}))
        << c.width;
    EXPECT_EQ(writes.back(), (std::pair<std::uint32_t, std::uint64_t>{kZbuf1, kCtxZbuf}));
    // (NLOOP, EOP, FLG, NREG, registers): the state and the sprite head go
    // on into the columns; the columns and the ZBUF_1 pair end their DMA
    // packets.
    std::vector<std::vector<std::uint64_t>> tags;
    for (const auto& r : walk.GifRecords())
      if (r.kind == test::GifRecord::kTag) tags.push_back({r.nloop, r.eop ? 1u : 0u, r.flg, r.nreg, r.regs});
    EXPECT_EQ(tags, (std::vector<std::vector<std::uint64_t>>{
                        {4, 0, 0, 1, 0xE}, {1, 0, 1, 2, 0x10}, {c.columns, 1, 1, 2, 0x4C}, {1, 1, 0, 1, 0xE}}))
        << c.width;
    const auto v = test::GifVertices(walk.GifRecords());
    ASSERT_EQ(v.size(), 2 * c.columns) << c.width;
    const std::int64_t cx = static_cast<std::int64_t>(c.cx), cy = static_cast<std::int64_t>(c.cy);
    for (std::uint32_t k = 0; k < c.columns; ++k) {
      EXPECT_EQ(v[2 * k].reg, 0x0Cu);
      EXPECT_EQ(v[2 * k].xyz, Xy((cx - c.width / 2) * 16 + 1024 * k, (cy - c.height / 2) * 16));
      EXPECT_EQ(v[2 * k + 1].reg, 0x04u);
      EXPECT_EQ(v[2 * k + 1].xyz, Xy((cx - c.width / 2) * 16 + 1024 * k + 1024, (cy + c.height / 2) * 16));
    }
  }
}

}  // namespace
}  // namespace sea_surface_test
}  // namespace tavo::game
