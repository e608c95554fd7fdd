// GIF packet parsing, register writes, primitive assembly and draw lists.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "gif_builder.h"
#include "gif_decoder.h"
#include "gs_state.h"
#include "session_log.h"

namespace tavo::render::gs {
namespace gs_state_test {
namespace {

using test::GifBuilder;

class GsStateTest : public testing::Test {
 protected:
  void SetUp() override {
    GifBuilder b;
    b.SetRegisters({{kRegFrame1, test::GsFrame(0, 10, kPsmCt32)},
                    {kRegScissor1, test::GsScissor(0, 639, 0, 447)},
                    {kRegXyOffset1, 0}});
    Feed(b);
    Take();
  }
  void Feed(const GifBuilder& b, std::span<const GifSideRecord> marks = {}) {
    gs_.ProcessGifPackets(b.bytes().data(), b.size(), marks);
  }
  DrawList Take() {
    DrawList list;
    gs_.TakeDraws(list);
    return list;
  }
  // One A+D tag per vertex: RGBAQ then XYZ2 (or XYZ3).
  static void Vertex(GifBuilder& b, uint32_t x, uint32_t y, uint8_t shade = 0x80, bool drawing = true) {
    b.SetRegisters({{kRegRgbaq, test::GsRgbaq(shade, shade, shade, 0x80)},
                    {drawing ? kRegXyz2 : kRegXyz3, test::GsXyz(x * 16, y * 16, 1)}});
  }
  GsState gs_;
};

TEST_F(GsStateTest, PackedTagsUseAllSixteenDescriptorsForNregZeroAndPreWritesPrim) {
  GifBuilder b;
  b.Tag(1, test::kGifPacked, {0xE, 0xE, 0xE, 0xE, 0xE, 0xE, 0xE, 0xE, 0xE, 0xE, 0xE, 0xE, 0xE, 0xE, 0xE, 0xE});
  for (uint32_t i = 0; i < 16; ++i) b.PackedAd(0x60 + i, 100 + i);
  b.Tag(0, test::kGifPacked, {0xE}, false, /*prim=*/0x123);
  b.SetRegisters({{0x70, 7}});
  EXPECT_EQ(test::DecodeGifList(b.bytes())[0].nreg, 16u);
  Feed(b);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(gs_.Register(0x60 + i), 100 + i);
  EXPECT_EQ(gs_.Register(kRegPrim), 0x123u);
  EXPECT_EQ(gs_.Register(0x70), 7u);
}

TEST_F(GsStateTest, ReglistPadsAnOddNumberOfWordsToAQuadword) {
  GifBuilder b;
  b.Tag(1, test::kGifReglist, {0x8, 0xF, 0x9});
  b.Dword(0x11).Dword(0x22).Dword(0x33).Dword(0xFFFFFFFFFFFFFFFF);  // last: padding
  b.SetRegisters({{0x61, 5}});
  Feed(b);
  EXPECT_EQ(gs_.Register(kRegClamp1), 0x11u);
  EXPECT_EQ(gs_.Register(kRegClamp2), 0x33u);
  EXPECT_EQ(gs_.Register(0x61), 5u);
  EXPECT_EQ(test::GifRegisterWrites(test::DecodeGifList(b.bytes())).size(), 3u);
}

TEST_F(GsStateTest, ShortAndTruncatedListsEndQuietly) {
  // 20 bytes: a tag with NLOOP 0 and four stray bytes.
  GifBuilder twenty;
  twenty.Tag(0, test::kGifPacked, {0xE}, false, 3);
  twenty.Bytes("abcd", 4);
  Feed(twenty);
  EXPECT_EQ(gs_.Register(kRegPrim), 3u);

  // A PACKED tag announcing two A+D items with only one present.
  GifBuilder cut;
  cut.Tag(2, test::kGifPacked, {0xE}).PackedAd(0x62, 9);
  Feed(cut);
  EXPECT_EQ(gs_.Register(0x62), 9u);

  // Register addresses beyond 0x7F are taken modulo 128.
  gs_.WriteRegister(0x80 + 0x63, 4);
  EXPECT_EQ(gs_.Register(0x63), 4u);
}

// A list cut short inside a tag ends after its last whole quadword (PACKED)
// or doubleword (REGLIST) and reads nothing past its size, however many
// loops the tag announces: here the buffer goes on with well-formed
// vertices and a register write that must not be seen.
TEST_F(GsStateTest, ListsCutShortReadNothingPastTheirSize) {
  struct Case {
    const char* name;
    uint32_t flg;
    std::initializer_list<uint8_t> regs;
    std::size_t kept;  // bytes of the tag's data within the size
    uint32_t points;   // vertices drawn from them
  };
  const Case cases[] = {
      {"PACKED RGBAQ XYZ2, cut mid-loop and mid-quadword", test::kGifPacked, {0x1, 0x5}, 20 * 32 + 16 + 8, 20},
      {"PACKED RGBAQ NOP XYZ2", test::kGifPacked, {0x1, 0xF, 0x5}, 17 * 48 + 40, 17},
      {"REGLIST RGBAQ XYZ2, cut mid-doubleword", test::kGifReglist, {0x1, 0x5}, 25 * 16 + 8 + 4, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GifBuilder b;
    b.SetRegisters({{kRegPrim, test::GsPrim(0)}});
    const std::size_t start = b.size() + 16;
    b.Tag(40, c.flg, c.regs);
    for (uint32_t i = 0; i < 40; ++i) {
      for (uint8_t d : c.regs) {
        if (c.flg == test::kGifReglist)
          b.Dword(d == 0x1 ? test::GsRgbaq(static_cast<uint8_t>(i), 2, 3, 4) : test::GsXyz(16 * i, 32, 1));
        else if (d == 0x1)
          b.PackedRgbaq(static_cast<uint8_t>(i), 2, 3, 4);
        else if (d == 0x5)
          b.PackedXyz(16 * i, 32, 1);
        else
          b.Qword(0, 0);
      }
    }
    b.SetRegisters({{0x62, 0x77}});
    gs_.ProcessGifPackets(b.bytes().data(), start + c.kept);
    const DrawList list = Take();
    EXPECT_EQ(list.vertices.size(), c.points);
    ASSERT_FALSE(list.vertices.empty());
    EXPECT_FLOAT_EQ(list.vertices.back().x, static_cast<float>(c.points - 1));
    EXPECT_NE(gs_.Register(0x62), 0x77u);
  }
}

TEST_F(GsStateTest, PackedRgbaqTakesTheQOfThePrecedingSt) {
  GifBuilder b;
  b.SetRegisters({{kRegPrim, test::GsPrim(0)}});
  b.Tag(1, test::kGifPacked, {test::kGifSt, test::kGifRgbaq, test::kGifXyz2});
  b.PackedSt(0.5f, 0.25f, 2.0f).PackedRgbaq(1, 2, 3, 4).PackedXyz(16, 16, 0);
  b.Tag(1, test::kGifPacked, {test::kGifRgbaq, test::kGifXyz2});  // a new tag resets Q to 1
  b.PackedRgbaq(5, 6, 7, 8).PackedXyz(32, 16, 0);
  b.SetRegisters({{kRegRgbaq, test::GsRgbaq(9, 9, 9, 9, 3.0f)}, {kRegXyz2, test::GsXyz(48, 16, 0)}});
  Feed(b);
  const DrawList list = Take();
  ASSERT_EQ(list.vertices.size(), 3u);
  EXPECT_FLOAT_EQ(list.vertices[0].q, 2.0f);
  EXPECT_FLOAT_EQ(list.vertices[0].s, 0.5f);
  EXPECT_EQ(list.vertices[0].b, 3);
  EXPECT_EQ(list.vertices[0].a, 4);
  EXPECT_FLOAT_EQ(list.vertices[1].q, 1.0f);
  EXPECT_FLOAT_EQ(list.vertices[2].q, 3.0f);
  EXPECT_EQ(list.draws.size(), 1u);
  EXPECT_EQ(list.draws[0].kind, kDrawPoints);
}

TEST_F(GsStateTest, PackedXyzWithAdcQueuesWithoutDrawing) {
  GifBuilder b;
  b.SetRegisters({{kRegPrim, test::GsPrim(3)}});
  b.Tag(3, test::kGifPacked, {test::kGifXyzf2});
  b.PackedXyzf(0, 0, 5, 7, true).PackedXyzf(160, 0, 5, 7, true).PackedXyzf(0, 160, 0x123456, 9);
  Feed(b);
  DrawList list = Take();
  ASSERT_EQ(list.draws.size(), 1u);
  ASSERT_EQ(list.vertices.size(), 3u);
  EXPECT_FLOAT_EQ(list.vertices[1].x, 10.0f);
  EXPECT_EQ(list.vertices[2].z, 0x123456u);
  EXPECT_EQ(list.vertices[2].f, 9);

  GifBuilder only_adc;
  only_adc.Tag(3, test::kGifPacked, {test::kGifXyz2});
  only_adc.PackedXyz(0, 0, 0, true).PackedXyz(16, 0, 0, true).PackedXyz(0, 16, 0, true);
  Feed(only_adc);
  EXPECT_TRUE(Take().draws.empty());
}

TEST_F(GsStateTest, XyOffsetIsTakenOffInSixteenthsAsSignedValues) {
  GifBuilder b;
  b.SetRegisters({{kRegXyOffset1, (2048ull * 16) | (2048ull * 16) << 32}, {kRegPrim, test::GsPrim(0)}});
  b.SetRegisters({{kRegXyz2, test::GsXyz(2048 * 16 - 8, 2048 * 16 + 40, 0)}});
  Feed(b);
  const DrawList list = Take();
  ASSERT_EQ(list.vertices.size(), 1u);
  EXPECT_FLOAT_EQ(list.vertices[0].x, -0.5f);
  EXPECT_FLOAT_EQ(list.vertices[0].y, 2.5f);
}

TEST_F(GsStateTest, Tex2ReplacesOnlyTheFormatAndClutFieldsOfTex0) {
  const uint64_t tex0 = test::GsTex0(0x123, 4, kPsmCt32, 8, 7, 1, 1);
  const uint64_t tex2 = test::GsTex0(0x3FF, 63, kPsmT8, 15, 15, 0, 3, 0x2A0, 0, 0, 5, 0);
  gs_.WriteRegister(kRegTex0_2, tex0);
  gs_.WriteRegister(kRegTex2_2, tex2);
  EXPECT_EQ(gs_.Register(kRegTex0_2), test::GsTex0(0x123, 4, kPsmT8, 8, 7, 1, 1, 0x2A0, 0, 0, 5, 0));
  EXPECT_EQ(gs_.Register(kRegTex0_1), 0u);
}

struct AssemblyCase {
  const char* name;
  uint32_t prim;
  int kicks;
  std::vector<uint32_t> expected_first_x;  // x of the first vertex of each primitive
  uint32_t vertices_per_primitive;
};

TEST_F(GsStateTest, PrimitiveTypesAssembleKicksIntoPrimitives) {
  const AssemblyCase cases[] = {
      {"points", 0, 3, {0, 1, 2}, 1},
      {"lines", 1, 5, {0, 2}, 2},
      {"line strip", 2, 4, {0, 1, 2}, 2},
      {"triangles", 3, 7, {0, 3}, 3},
      {"triangle strip", 4, 5, {0, 1, 2}, 3},
      {"triangle fan", 5, 5, {0, 0, 0}, 3},
      {"sprites", 6, 5, {0, 2}, 2},
      {"reserved", 7, 3, {}, 0},
  };
  for (const AssemblyCase& c : cases) {
    SCOPED_TRACE(c.name);
    GifBuilder b;
    b.SetRegisters({{kRegPrim, test::GsPrim(c.prim, 1)}});
    for (int i = 0; i < c.kicks; ++i) Vertex(b, static_cast<uint32_t>(i), static_cast<uint32_t>(i * i));
    Feed(b);
    const DrawList list = Take();
    const std::size_t primitives = c.expected_first_x.size();
    ASSERT_EQ(list.vertices.size(), primitives * c.vertices_per_primitive);
    for (std::size_t p = 0; p < primitives; ++p)
      EXPECT_FLOAT_EQ(list.vertices[p * c.vertices_per_primitive].x, static_cast<float>(c.expected_first_x[p]));
    if (primitives) {
      ASSERT_EQ(list.draws.size(), 1u);  // unchanged state: one record
      EXPECT_EQ(list.draws[0].vertex_count, list.vertices.size());
    }
  }
  // Strips and fans: the remaining vertices of each triangle.
  GifBuilder fan;
  fan.SetRegisters({{kRegPrim, test::GsPrim(5, 1)}});
  for (uint32_t i = 0; i < 4; ++i) Vertex(fan, i, 0);
  Feed(fan);
  const DrawList f = Take();
  ASSERT_EQ(f.vertices.size(), 6u);
  const float fan_x[] = {0, 1, 2, 0, 2, 3};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(f.vertices[i].x, fan_x[i]);
}

TEST_F(GsStateTest, NonDrawingKicksFillQueuesAndPrimWritesRestartThem) {
  GifBuilder b;
  b.SetRegisters({{kRegPrim, test::GsPrim(4, 1)}});
  Vertex(b, 1, 0, 0x80, false);
  Vertex(b, 2, 0, 0x80, false);
  Vertex(b, 3, 0, 0x80, false);  // a full triangle, but no drawing kick
  Vertex(b, 4, 0);               // draws 2-3-4
  Feed(b);
  DrawList list = Take();
  ASSERT_EQ(list.vertices.size(), 3u);
  EXPECT_FLOAT_EQ(list.vertices[0].x, 2.0f);
  EXPECT_FLOAT_EQ(list.vertices[2].x, 4.0f);

  // A line strip cut by a PRIM write: 1-2, then 3-4 (no 2-3).
  GifBuilder lines;
  lines.SetRegisters({{kRegPrim, test::GsPrim(2, 1)}});
  Vertex(lines, 1, 0);
  Vertex(lines, 2, 0);
  lines.SetRegisters({{kRegPrim, test::GsPrim(2, 1)}});
  Vertex(lines, 3, 0);
  Vertex(lines, 4, 0);
  Feed(lines);
  list = Take();
  ASSERT_EQ(list.vertices.size(), 4u);
  EXPECT_FLOAT_EQ(list.vertices[2].x, 3.0f);

  // A primitive may span two lists: the queue survives the list end.
  GifBuilder first, second;
  first.SetRegisters({{kRegPrim, test::GsPrim(3, 1)}});
  Vertex(first, 0, 0);
  Vertex(first, 1, 0);
  Vertex(second, 2, 0);
  Feed(first);
  Feed(second);
  EXPECT_EQ(Take().vertices.size(), 3u);
}

TEST_F(GsStateTest, FlatPrimitivesTakeTheLastVertexColour) {
  GifBuilder b;
  b.SetRegisters({{kRegPrim, test::GsPrim(3, /*iip=*/0)}});
  Vertex(b, 0, 0, 10);
  Vertex(b, 1, 0, 20);
  Vertex(b, 0, 1, 30);
  b.SetRegisters({{kRegPrim, test::GsPrim(6, /*iip=*/1)}});
  Vertex(b, 0, 0, 40);
  Vertex(b, 5, 5, 50);
  b.SetRegisters({{kRegPrim, test::GsPrim(3, /*iip=*/1)}});
  Vertex(b, 0, 0, 60);
  Vertex(b, 1, 0, 70);
  Vertex(b, 0, 1, 80);
  Feed(b);
  const DrawList list = Take();
  ASSERT_EQ(list.vertices.size(), 8u);
  const uint8_t expected[] = {30, 30, 30, 50, 50, 60, 70, 80};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(list.vertices[i].r, expected[i]) << i;
  ASSERT_EQ(list.draws.size(), 3u);
  EXPECT_EQ(list.draws[1].kind, kDrawSprites);
  EXPECT_EQ(list.draws[2].first_vertex, 5u);
}

TEST_F(GsStateTest, OnlyChangedStateStartsANewDrawRecord) {
  GifBuilder b;
  b.SetRegisters({{kRegPrim, test::GsPrim(3, 1)}});
  Vertex(b, 0, 0);
  Vertex(b, 1, 0);
  Vertex(b, 0, 1);
  b.SetRegisters({{kRegTex0_1, 0}, {kRegAlpha1, 0}});  // the values already held
  Vertex(b, 0, 0);
  Vertex(b, 1, 0);
  Vertex(b, 0, 1);
  b.SetRegisters({{kRegAlpha1, 0x44}});
  Vertex(b, 0, 0);
  Vertex(b, 1, 0);
  Vertex(b, 0, 1);
  b.SetRegisters({{kRegTrxdir, 3}});  // sets state changed, but the state is equal
  Vertex(b, 0, 0);
  Vertex(b, 1, 0);
  Vertex(b, 0, 1);
  Feed(b);
  const DrawList list = Take();
  ASSERT_EQ(list.draws.size(), 2u);
  EXPECT_EQ(list.draws[0].vertex_count, 6u);
  EXPECT_EQ(list.draws[1].vertex_count, 6u);
  EXPECT_EQ(list.draws[1].alpha, 0x44u);
  EXPECT_EQ(list.draws[1].frame, test::GsFrame(0, 10, kPsmCt32));
  EXPECT_EQ(list.draws[1].colclamp, 0);  // bit 0 of the COLCLAMP register, 0 at construction
}

TEST_F(GsStateTest, ContextTwoRegistersAndPrmodeWhenPrmodecontIsClear) {
  GifBuilder b;
  b.SetRegisters({{kRegFrame2, test::GsFrame(100, 4, kPsmCt16)},
                  {kRegScissor2, test::GsScissor(0, 255, 0, 127)},
                  {kRegPrmodecont, 0},
                  {kRegPrmode, (1u << 9) | (1u << 6)},  // context 2, ABE
                  {kRegPrim, test::GsPrim(6, 0, 0, 0, /*ctxt=*/0)}});
  Vertex(b, 0, 0);
  Vertex(b, 8, 8);
  Feed(b);
  const DrawList list = Take();
  ASSERT_EQ(list.draws.size(), 1u);
  EXPECT_EQ(list.draws[0].frame, test::GsFrame(100, 4, kPsmCt16));
  EXPECT_EQ(list.draws[0].abe, 1);
  // Pages of a 16-bit frame are 64 rows high: 128 rows x 4 pages wide.
  EXPECT_TRUE(gs_.PageDrawn(100 + 7));
  EXPECT_FALSE(gs_.PageDrawn(100 + 8));
}

TEST_F(GsStateTest, MarksBecomeMarkDrawsWhileDrawingIsEnabled) {
  GifBuilder b;
  b.SetRegisters({{kRegPrim, test::GsPrim(3, 1)}});
  const std::size_t before_triangle = b.size();
  Vertex(b, 0, 0);
  Vertex(b, 1, 0);
  Vertex(b, 0, 1);
  const GifSideRecord marks[] = {
      {0, 0, 0, 1, 10, 20, 300, 200},
      {static_cast<uint32_t>(before_triangle), 64, 0x1000, 0, 0, 0, 0, 0},  // a source record: no draw
      {static_cast<uint32_t>(b.size()), 0, 0, 1, -1, 0, 2047, 100},        // consumed at the end
  };
  Feed(b, marks);
  DrawList list = Take();
  ASSERT_EQ(list.draws.size(), 3u);
  EXPECT_EQ(list.draws[0].mark, 1);
  EXPECT_EQ(list.draws[0].vertex_count, 0u);
  EXPECT_EQ(list.draws[0].frame, test::GsFrame(0, 10, kPsmCt32));
  EXPECT_EQ(list.draws[0].scissor, 10u | 300ull << 16 | 20ull << 32 | 200ull << 48);
  EXPECT_EQ(list.draws[1].mark, 0);
  EXPECT_EQ(list.draws[1].vertex_count, 3u);
  EXPECT_EQ(list.draws[2].scissor, 2047u | 2047ull << 16 | 0ull << 32 | 100ull << 48);

  gs_.SetDrawingEnabled(false);
  Feed(b, marks);
  EXPECT_TRUE(Take().draws.empty());
}

TEST_F(GsStateTest, DrawListAppendOffsetsTheMovedRanges) {
  GifBuilder b;
  b.SetRegisters({{kRegPrim, test::GsPrim(0)}});
  Vertex(b, 1, 1);
  Vertex(b, 2, 2);
  Feed(b);
  DrawList total = Take();  // swapped in: no draws yet
  ASSERT_EQ(total.draws.size(), 1u);
  GifBuilder c;
  c.SetRegisters({{kRegAlpha1, 5}});
  Vertex(c, 3, 3);
  Feed(c);
  gs_.TakeDraws(total);
  ASSERT_EQ(total.draws.size(), 2u);
  EXPECT_EQ(total.draws[1].first_vertex, 2u);
  EXPECT_EQ(total.draws[1].vertex_count, 1u);
  EXPECT_FLOAT_EQ(total.vertices[2].x, 3.0f);
  EXPECT_TRUE(Take().draws.empty());
}

TEST_F(GsStateTest, DisabledDrawingAdvancesQueuesButAddsNoDraws) {
  gs_.SetDrawingEnabled(false);
  GifBuilder b;
  b.SetRegisters({{kRegPrim, test::GsPrim(4, 1)}});
  Vertex(b, 0, 0);
  Vertex(b, 1, 0);
  Vertex(b, 2, 0);
  Feed(b);
  EXPECT_TRUE(Take().draws.empty());
  gs_.SetDrawingEnabled(true);
  GifBuilder c;
  Vertex(c, 3, 0);
  Feed(c);
  const DrawList list = Take();
  ASSERT_EQ(list.vertices.size(), 3u);
  EXPECT_FLOAT_EQ(list.vertices[0].x, 1.0f);
}

// PACKED tags whose descriptors only set vertex values and kick are parsed in
// runs while their primitives extend the open draw; a recording parse always
// takes the general path. Both parse the same lists into fresh states: the
// draws, the vertex bytes and the registers must match, and so must what the
// queues, the current vertex and the PACKED Q leave for a following list.
struct PackedRunCase {
  const char* name;
  uint64_t prim;                     // PRIM written before the lists
  std::vector<uint8_t> descriptors;  // of every PACKED vertex tag
  uint32_t nloop;                    // of the long tag (runs over the chunk size, some ending a loop past it)
  bool adc;                          // some XYZ descriptors with ADC set
  std::size_t cut;                   // bytes cut off the end of the first list
};

// A PACKED tag of vertex descriptors with random bits in every field, ADC
// on about one kick in five when asked.
std::vector<uint8_t> VertexTagBytes(std::mt19937_64& rng, uint64_t prim_bits, const std::vector<uint8_t>& descriptors,
                                    uint32_t nloop, bool adc, bool pre) {
  GifBuilder b;
  uint64_t regs = 0;
  for (std::size_t i = 0; i < descriptors.size(); ++i) regs |= uint64_t{descriptors[i]} << (4 * i);
  const uint64_t tag = nloop | uint64_t{pre} << 46 | prim_bits << 47 | uint64_t{descriptors.size() % 16} << 60;
  b.Qword(tag, regs);
  for (uint32_t l = 0; l < nloop; ++l) {
    for (uint8_t d : descriptors) {
      const uint64_t lo = rng();
      uint64_t hi = rng();
      if (d == 0x4 || d == 0x5 || d == 0xC || d == 0xD) {
        hi &= ~(1ull << 47);
        if (adc && rng() % 5 == 0) hi |= 1ull << 47;
      }
      b.Qword(lo, hi);
    }
  }
  return b.bytes();
}

void ExpectSameParse(GsState& run, GsState& general, const std::vector<uint8_t>& list) {
  run.ProcessGifPackets(list.data(), list.size());
  general.RecordGifPackets(list.data(), list.size());
  DrawList a, b;
  run.TakeDraws(a);
  general.TakeDraws(b);
  ASSERT_EQ(a.draws.size(), b.draws.size());
  for (std::size_t i = 0; i < a.draws.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a.draws[i].first_vertex, b.draws[i].first_vertex);
    EXPECT_EQ(a.draws[i].vertex_count, b.draws[i].vertex_count);
    EXPECT_EQ(a.draws[i].kind, b.draws[i].kind);
    EXPECT_EQ(a.draws[i].alpha, b.draws[i].alpha);
  }
  ASSERT_EQ(a.vertices.size(), b.vertices.size());
  if (!a.vertices.empty()) {
    EXPECT_EQ(std::memcmp(a.vertices.data(), b.vertices.data(), a.vertices.size() * sizeof(VertexRecord)), 0);
  }
  for (uint32_t r = 0; r < 0x80; ++r) EXPECT_EQ(run.Register(r), general.Register(r)) << "register " << r;
}

TEST(GsPackedRun, MatchesTheGeneralPathAcrossItsEdges) {
  const PackedRunCase cases[] = {
      {"strip, ST RGBAQ XYZF2, Gouraud", test::GsPrim(4, 1), {0x2, 0x1, 0x4}, 644, false, 0},
      {"strip whose last tag's run ends a loop past a chunk", test::GsPrim(4, 1), {0x2, 0x1, 0x4}, 579, false, 0},
      {"strip with ADC, cut mid-vertex", test::GsPrim(4, 1), {0x2, 0x1, 0x4}, 401, true, 40},
      {"flat triangles, RGBAQ XYZ2", test::GsPrim(3, 0), {0x1, 0x5}, 331, true, 0},
      {"fan, UV RGBAQ XYZ2, context 2", test::GsPrim(5, 1, 0, 1, 1), {0x3, 0x1, 0x5}, 365, true, 0},
      {"flat fan, XYZF3 and XYZ2", test::GsPrim(5, 0), {0x1, 0xC, 0x1, 0x5}, 97, true, 0},
      {"points, FOG NOP XYZF2", test::GsPrim(0, 0), {0xA, 0xF, 0x1, 0x4}, 350, true, 0},
      {"lines, flat", test::GsPrim(1, 0), {0x1, 0x4}, 333, true, 0},
      {"line strip, ST RGBAQ UV XYZ2 FOG", test::GsPrim(2, 1), {0x2, 0x1, 0x3, 0x5, 0xA}, 129, true, 56},
      {"flat line strip, UV FOG XYZ2", test::GsPrim(2, 0), {0x3, 0xA, 0x1, 0x5}, 129, true, 0},
      {"triangles, two kicks a loop, cut mid-loop", test::GsPrim(3, 1), {0x1, 0x4, 0x2, 0x1, 0x5}, 211, true, 40},
      {"textured triangles", test::GsPrim(3, 1, 1), {0x2, 0x1, 0x4}, 50, false, 0},
      {"flat strip, ST RGBAQ XYZ2", test::GsPrim(4, 0), {0x2, 0x1, 0x5}, 400, true, 0},
      {"line strip, RGBAQ XYZF2", test::GsPrim(2, 1), {0x1, 0x4}, 400, true, 0},
      {"flat lines, UV RGBAQ XYZF2", test::GsPrim(1, 0, 1, 1), {0x3, 0x1, 0x4}, 400, true, 0},
      {"points, RGBAQ XYZF3 (never drawn)", test::GsPrim(0, 0), {0x1, 0xC}, 40, true, 0},
      {"strip, ST RGBAQ XYZ3 (never drawn)", test::GsPrim(4, 1), {0x2, 0x1, 0xD}, 40, true, 0},
      {"sprites (general path)", test::GsPrim(6, 0), {0x1, 0x4}, 21, false, 0},
  };
  for (const PackedRunCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937_64 rng(7);
    GsState run, general;
    for (GsState* gs : {&run, &general}) {
      GifBuilder setup;
      setup.SetRegisters({{kRegFrame1, test::GsFrame(0, 10, kPsmCt32)},
                          {kRegFrame2, test::GsFrame(0, 10, kPsmCt32)},
                          {kRegScissor1, test::GsScissor(0, 639, 0, 447)},
                          {kRegXyOffset1, 0x0000'0123'0000'0456ull},
                          {kRegXyOffset2, 0x0000'0800'0000'0080ull},
                          {kRegPrim, c.prim}});
      gs->ProcessGifPackets(setup.bytes().data(), setup.size());
      DrawList discard;
      gs->TakeDraws(discard);
    }
    // REGLIST vertices opening a draw, the long tag extending it, then tags
    // switching mode: REGLIST vertices, a state change by A+D, a short
    // PACKED tag, a tag with PRE rewriting PRIM, and a cut into the last one.
    GifBuilder opening;
    opening.Tag(3, test::kGifReglist, {0x1, 0x5});
    for (int i = 0; i < 6; ++i) opening.Dword(rng());
    std::vector<uint8_t> list = opening.bytes();
    const std::vector<uint8_t> long_tag = VertexTagBytes(rng, 0, c.descriptors, c.nloop, c.adc, false);
    list.insert(list.end(), long_tag.begin(), long_tag.end());
    GifBuilder mixed;
    mixed.Tag(3, test::kGifReglist, {0x1, 0x5});
    for (int i = 0; i < 6; ++i) mixed.Dword(rng());
    mixed.SetRegisters({{kRegAlpha1, 0x44}});
    list.insert(list.end(), mixed.bytes().begin(), mixed.bytes().end());
    const std::vector<uint8_t> short_tag = VertexTagBytes(rng, 0, c.descriptors, 5, c.adc, false);
    list.insert(list.end(), short_tag.begin(), short_tag.end());
    const std::vector<uint8_t> pre_tag = VertexTagBytes(rng, c.prim, c.descriptors, c.nloop / 3, c.adc, true);
    list.insert(list.end(), pre_tag.begin(), pre_tag.end());
    list.resize(list.size() - c.cut);
    ExpectSameParse(run, general, list);
    // What the first list left in the queues is used by the next.
    const std::vector<uint8_t> next = VertexTagBytes(rng, 0, c.descriptors, 7, c.adc, false);
    ExpectSameParse(run, general, next);
  }
}

// Random lists of every tag kind against the general path: PACKED tags of
// any NREG (16 as 0) and NLOOP (0 and 1 among them), vertex descriptors
// mostly, any descriptor sometimes (PRIM, A+D, the reserved numbers), PRE
// with any PRIM (points to the reserved type 7, textured or not, either
// context), A+D writes of PRIM, XYOFFSET, PRMODECONT, PRMODE and vertex
// registers between runs, REGLIST vertices, EOP, and lists cut at any byte.
TEST(GsPackedRun, MatchesTheGeneralPathOnRandomLists) {
  constexpr uint8_t kVertex[] = {0x1, 0x2, 0x3, 0x4, 0x5, 0xA, 0xC, 0xD, 0xF};
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937_64 rng(seed);
    auto below = [&](uint64_t n) { return rng() % n; };
    auto random_prim = [&]() -> uint64_t {
      uint64_t prim = below(8) < 7 ? below(6) : 6 + below(2);
      return prim | (rng() & 0x7F8 & ~(below(3) == 0 ? 0ull : 0x10ull));  // textured one time in three
    };
    GsState run, general;
    const uint64_t first_prim = random_prim();
    for (GsState* gs : {&run, &general}) {
      GifBuilder setup;
      setup.SetRegisters({{kRegFrame1, test::GsFrame(0, 10, kPsmCt32)},
                          {kRegFrame2, test::GsFrame(0x40, 10, kPsmCt32)},
                          {kRegScissor1, test::GsScissor(0, 639, 0, 447)},
                          {kRegScissor2, test::GsScissor(0, 319, 0, 223)},
                          {kRegTex0_1, test::GsTex0(0x2000, 1, kPsmCt32, 3, 3, 1, 0)},
                          {kRegTex0_2, test::GsTex0(0x2100, 1, kPsmCt32, 2, 2, 1, 0)},
                          {kRegXyOffset1, 0x0000'0123'0000'0456ull},
                          {kRegXyOffset2, 0x0000'0800'0000'0080ull},
                          {kRegPrim, first_prim}});
      gs->ProcessGifPackets(setup.bytes().data(), setup.size());
      DrawList discard;
      gs->TakeDraws(discard);
    }
    for (int list_index = 0; list_index < 6; ++list_index) {
      GifBuilder b;
      const int tags = 1 + static_cast<int>(below(12));
      for (int t = 0; t < tags; ++t) {
        const uint64_t kind = below(10);
        const bool eop = below(8) == 0;
        if (kind < 6) {
          // One time in three a sequence the run unrolls: ST RGBAQ XYZ,
          // RGBAQ XYZ or UV RGBAQ XYZ with any of the four XYZ descriptors.
          const uint64_t unrolled = below(3) == 0 ? 1 + below(3) : 0;
          const uint32_t nreg = unrolled == 2 ? 2 : unrolled ? 3 : 1 + static_cast<uint32_t>(below(below(4) == 0 ? 16 : 5));
          const bool any = unrolled == 0 && below(5) == 0;
          uint64_t regs = 0;
          std::vector<uint8_t> d(nreg);
          constexpr uint8_t kXyz[] = {0x4, 0x5, 0xC, 0xD};
          for (uint32_t r = 0; r < nreg; ++r) {
            if (unrolled)
              d[r] = r + 1 == nreg ? kXyz[below(4)] : r + 2 == nreg ? 0x1 : unrolled == 1 ? 0x2 : 0x3;
            else
              d[r] = any ? static_cast<uint8_t>(below(16)) : kVertex[below(sizeof(kVertex))];
            regs |= uint64_t{d[r]} << (4 * r);
          }
          const uint64_t choice = below(6);
          const uint32_t nloop = static_cast<uint32_t>(choice == 0 ? 0 : choice == 1 ? 1 : below(choice < 4 ? 40 : 300));
          const bool pre = below(4) == 0;
          const uint64_t tag = nloop | uint64_t{eop} << 15 | uint64_t{pre} << 46 | (pre ? random_prim() : rng() & 0x7FF) << 47 |
                               uint64_t{nreg % 16} << 60;
          b.Qword(tag, regs);
          for (uint32_t l = 0; l < nloop; ++l) {
            for (uint32_t r = 0; r < nreg; ++r) {
              uint64_t lo = rng(), hi = rng();
              if (d[r] == 0xE) {
                // Mostly vertex and draw-state registers; now and then any.
                constexpr uint32_t kAd[] = {kRegPrim,     kRegRgbaq,      kRegSt,       kRegUv,     kRegXyz2,
                                            kRegXyzf2,    kRegXyz3,       kRegFog,      kRegPrmode, kRegPrmodecont,
                                            kRegXyOffset1, kRegXyOffset2, kRegAlpha1};
                hi = below(8) == 0 ? (rng() & 0x7F & ~0x50ull) : kAd[below(sizeof(kAd) / sizeof(kAd[0]))];
                if (hi == kRegPrim) lo = random_prim();
                if (hi == kRegPrmodecont) lo &= 1;
              }
              if (d[r] == 0x0) lo = random_prim();
              if ((d[r] & 7) == 4 || (d[r] & 7) == 5) hi = below(5) == 0 ? hi : hi & ~(1ull << 47);
              b.Qword(lo, hi);
            }
          }
        } else if (kind < 8) {
          const uint32_t nloop = static_cast<uint32_t>(below(20));
          b.Tag(nloop, test::kGifReglist, {0x1, 0x5, 0x2}, eop);
          for (uint32_t i = 0; i < nloop * 3; ++i) b.Dword(rng());
          if (nloop % 2 == 1) b.Dword(0);
        } else {
          b.SetRegisters({{kRegPrim, random_prim()}, {kRegRgbaq, rng()}});
        }
      }
      std::vector<uint8_t> list = b.bytes();
      if (below(4) == 0) list.resize(list.size() - below(list.size() + 1));
      ExpectSameParse(run, general, list);
      if (HasFailure()) return;
    }
  }
}

// A run leaves the queues where the general path takes them up: for every
// primitive type, a PRIM write of the value it already holds restarts the
// queues (and the fan) without a state change, a run of one to four kicks
// extends the open draw, and vertices written one by one follow it.
TEST(GsPackedRun, QueuesItLeavesAreContinuedByTheGeneralPath) {
  std::mt19937_64 rng(11);
  for (uint32_t type = 0; type < 6; ++type) {
    for (uint32_t kicks = 1; kicks <= 4; ++kicks) {
      SCOPED_TRACE(testing::Message() << "type " << type << ", " << kicks << " kicks");
      GsState run, general;
      for (GsState* gs : {&run, &general}) {
        GifBuilder setup;
        setup.SetRegisters({{kRegFrame1, test::GsFrame(0, 10, kPsmCt32)},
                            {kRegScissor1, test::GsScissor(0, 639, 0, 447)},
                            {kRegPrim, test::GsPrim(type, 1)}});
        gs->ProcessGifPackets(setup.bytes().data(), setup.size());
        DrawList discard;
        gs->TakeDraws(discard);
      }
      GifBuilder b;
      auto one_by_one = [&](int n) {
        for (int i = 0; i < n; ++i)
          b.SetRegisters({{kRegRgbaq, rng() & 0xFFFFFFFF}, {kRegXyz2, rng() & 0x0000'FFFF'3FFF'3FFFull}});
      };
      one_by_one(3);
      b.SetRegisters({{kRegPrim, test::GsPrim(type, 1)}});
      b.Tag(kicks, test::kGifPacked, {0x1, 0x5});
      for (uint32_t i = 0; i < kicks; ++i) {
        b.Qword(rng(), rng());
        b.Qword(rng(), rng() & ~(1ull << 47));
      }
      one_by_one(3);
      ExpectSameParse(run, general, b.bytes());
    }
  }
}

struct RangeCase {
  const char* name;
  uint32_t kind_prim;
  uint64_t tex1, clamp;
  uint32_t fst;
  std::vector<std::pair<float, float>> uv;  // texels (FST) or S, T with Q 1
  TexelRange expected;
};

TEST(GsTexelRange, FromVerticesFilteringAndWrapModes) {
  const uint64_t bilinear = 1u << 5;
  const uint64_t clamp_both = 1 | 1 << 2;
  const uint64_t region = 2 | 2 << 2 | 8ull << 4 | 20ull << 14 | 4ull << 24 | 70ull << 34;
  const RangeCase cases[] = {
      {"sprite nearest", 6, 0, 0, 1, {{0, 0}, {16, 16}}, {0, 0, 17, 17}},
      {"sprite bilinear clamp", 6, bilinear, clamp_both, 1, {{0, 0}, {16, 16}}, {0, 0, 17, 17}},
      {"sprite bilinear repeat", 6, bilinear, 0, 1, {{0, 0}, {16, 16}}, {0, 0, 64, 32}},
      {"sprite inside", 6, bilinear, 0, 1, {{4.5f, 2.5f}, {8.5f, 6.5f}}, {4, 2, 10, 8}},
      {"sprite past the edge clamps", 6, 0, clamp_both, 1, {{60, 30}, {90, 40}}, {60, 30, 64, 32}},
      {"sprite STQ", 6, 0, 0, 0, {{0.25f, 0.5f}, {0.5f, 0.75f}}, {16, 16, 33, 25}},
      {"triangles whole texture", 3, 0, 0, 1, {{1, 1}, {2, 2}, {3, 3}}, {0, 0, 64, 32}},
      {"triangles region clamp", 3, 0, region, 1, {{1, 1}, {2, 2}, {3, 3}}, {8, 4, 21, 32}},
      {"triangles mipmapped ignore the region", 3, 1u << 2 | 2u << 6, region, 1, {{1, 1}}, {0, 0, 64, 32}},
  };
  GsState gs;
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    DrawRecord draw;
    draw.kind = c.kind_prim == 6 ? kDrawSprites : kDrawTriangles;
    draw.tex0 = test::GsTex0(0, 1, kPsmCt32, 6, 5, 1, 0);
    draw.tex1 = c.tex1;
    draw.clamp = c.clamp;
    draw.fst = static_cast<uint8_t>(c.fst);
    std::vector<VertexRecord> v(c.uv.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      v[i].u = v[i].s = c.uv[i].first;
      v[i].v = v[i].t = c.uv[i].second;
    }
    EXPECT_EQ(gs.ComputeTexelRange(draw, v.data(), static_cast<int>(v.size())), c.expected);
  }
}

TEST(GsTexelRange, WrapModes) {
  EXPECT_EQ(WrapTexelCoordinate(70, 64, 0, 0, 0), 6);
  EXPECT_EQ(WrapTexelCoordinate(-1, 64, 1, 0, 0), 0);
  EXPECT_EQ(WrapTexelCoordinate(99, 64, 1, 0, 0), 63);
  EXPECT_EQ(WrapTexelCoordinate(3, 64, 2, 8, 20), 8);
  EXPECT_EQ(WrapTexelCoordinate(30, 64, 2, 8, 4), 8);  // max below min: min
  EXPECT_EQ(WrapTexelCoordinate(0x35, 64, 3, 0x0F, 0x20), 0x25);
}

class GsSpriteCopyTest : public GsStateTest {
 protected:
  // A 64 x 32 PSMCT32 texture at block 0x800 whose texel (u, v) is u | v << 8 | 0x80 << 24.
  void UploadTexture() {
    std::vector<uint8_t> data;
    for (uint32_t v = 0; v < 32; ++v)
      for (uint32_t u = 0; u < 64; ++u)
        for (uint32_t byte : {u, v, 0u, 0x80u}) data.push_back(static_cast<uint8_t>(byte));
    GifBuilder b;
    b.Upload(0x800, 1, kPsmCt32, 0, 0, 64, 32, data);
    Feed(b);
  }
  void Sprite(uint64_t frame, uint32_t tfx, uint8_t shade) {
    GifBuilder b;
    b.SetRegisters({{kRegFrame1, frame},
                    {kRegTest1, 1u << 17},  // ZTST ALWAYS
                    {kRegTex0_1, test::GsTex0(0x800, 1, kPsmCt32, 6, 5, 1, tfx)},
                    {kRegPrim, test::GsPrim(6, 0, 1, 1)}});
    b.SetRegisters({{kRegUv, test::GsUv(0, 0)}, {kRegRgbaq, test::GsRgbaq(shade, shade, shade, 0x80)},
                    {kRegXyz2, test::GsXyz(0, 0, 0)}});
    b.SetRegisters({{kRegUv, test::GsUv(64 * 16, 32 * 16)}, {kRegRgbaq, test::GsRgbaq(shade, shade, shade, 0x80)},
                    {kRegXyz2, test::GsXyz(64 * 16, 32 * 16, 0)}});
    Feed(b);
  }
};

TEST_F(GsSpriteCopyTest, DecalSpriteCopiesTexelsUnderTheFrameMask) {
  UploadTexture();
  const uint32_t fbp = 0x40;  // block 0x800 is page 0x40: draw elsewhere
  Sprite(test::GsFrame(fbp + 4, 1, kPsmCt32, 0xFF000000u), /*DECAL*/ 1, 0x80);
  const GsLocalMemory& mem = gs_.LocalMemory();
  for (uint32_t y : {0u, 5u, 31u})
    for (uint32_t x : {0u, 17u, 63u})
      EXPECT_EQ(mem.ReadPixel(kPsmCt32, (fbp + 4) * 32, 1, x, y), x | y << 8) << x << "," << y;
  EXPECT_EQ(mem.ReadPixel(kPsmCt32, (fbp + 4) * 32, 1, 0, 32), 0u);  // the sprite's exclusive bottom edge
  const DrawList list = Take();
  ASSERT_EQ(list.draws.size(), 1u);  // still drawn on the GPU
  EXPECT_FALSE(gs_.PageDrawn(fbp + 4));
}

TEST_F(GsSpriteCopyTest, ModulateCopiesOnlyWithNeutralColourAndEvenWhenDrawingIsOff) {
  UploadTexture();
  Sprite(test::GsFrame(0x50, 1, kPsmCt32), /*MODULATE*/ 0, 0x40);
  EXPECT_EQ(gs_.LocalMemory().ReadPixel(kPsmCt32, 0x50 * 32, 1, 3, 3), 0u);
  EXPECT_TRUE(gs_.PageDrawn(0x50));
  EXPECT_EQ(Take().draws.size(), 1u);
  gs_.SetDrawingEnabled(false);
  Sprite(test::GsFrame(0x60, 1, kPsmCt32), /*MODULATE*/ 0, 0x80);
  EXPECT_EQ(gs_.LocalMemory().ReadPixel(kPsmCt32, 0x60 * 32, 1, 3, 3), 0x80000303u);
  EXPECT_TRUE(Take().draws.empty());
}

// Every fault in a packet list is a once-per-run warning of the "renderer"
// module; the texts carry their arguments.
TEST_F(GsStateTest, FaultsAreWarnedWithTheirDetails) {
  GifBuilder b;
  b.Image(std::vector<uint8_t>(32, 1));                                      // no transfer
  b.SetRegisters({{kRegBitbltbuf, test::GsBitbltbuf(0, 0, 0, 0x100, 1, 0x07)},  // unsupported PSM
                  {kRegTrxreg, test::GsTrxreg(4, 4)},
                  {kRegTrxdir, 0}});
  b.Image(std::vector<uint8_t>(16, 1));
  b.SetRegisters({{kRegTrxdir, 1}, {kRegPrim, 7}, {kRegXyz2, 0}});           // read-back, PRIM 7
  b.SetRegisters({{kRegTex0_1, test::GsTex0(0, 1, kPsmT8, 2, 2, 1, 0, 0x600, 0, /*csm=*/1, 0, 1)}});
  b.SetRegisters({{kRegTex0_1, test::GsTex0(0x800, 1, 0x07, 2, 2, 1, 0)},
                  {kRegPrim, test::GsPrim(3, 0, 1)},
                  {kRegXyz2, 0},
                  {kRegXyz2, 0},
                  {kRegXyz2, 0}});
  Feed(b);
  const std::vector<std::string> lines = platform::RecentLogLines(platform::kLogRingLines);
  for (const char* text : {"IMAGE data without a host->local transfer (", "IMAGE transfer to unsupported PSM 0x",
                           "local->host transfer not supported", "PRIM type 7 (reserved) kicked",
                           "CLUT storage mode CSM2 not implemented", "texture PSM 0x"}) {
    bool found = false;
    for (const std::string& line : lines)
      found |= line.find(text) != std::string::npos && line.find("WARN") != std::string::npos &&
               line.find("renderer") != std::string::npos;
    EXPECT_TRUE(found) << text;
  }
}

}  // namespace
}  // namespace gs_state_test
}  // namespace tavo::render::gs
