// The GS draw back end's pure parts: the blend decode and pipeline keys, the
// target key, vertex expansion, depth normalisation, texture reach, the
// address tables and the layout access table.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "gs_renderer.h"

namespace tavo::render {
namespace {

uint64_t Alpha(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a | b << 2 | c << 4 | d << 6; }

TEST(GsBlendDecode, UsualCasesAndTheirExactness) {
  struct Case {
    uint64_t alpha;
    bool enable;
    uint32_t src, dst, op;
    bool exact, scale;
  } cases[] = {
      {Alpha(0, 1, 0, 1), true, VK_BLEND_FACTOR_SRC1_COLOR, VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR, VK_BLEND_OP_ADD, true,
       false},
      {Alpha(0, 1, 1, 1), true, VK_BLEND_FACTOR_DST_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA, VK_BLEND_OP_ADD, false,
       false},
      {Alpha(0, 2, 1, 1), true, VK_BLEND_FACTOR_DST_ALPHA, VK_BLEND_FACTOR_ONE, VK_BLEND_OP_ADD, false, false},
      {Alpha(1, 1, 0, 0), false, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD, true, false},
      {Alpha(2, 2, 0, 1), true, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE, VK_BLEND_OP_ADD, true, false},
      {Alpha(1, 0, 2, 2), true, VK_BLEND_FACTOR_SRC1_COLOR, VK_BLEND_FACTOR_SRC1_COLOR,
       VK_BLEND_OP_REVERSE_SUBTRACT, true, false},
      {Alpha(0, 1, 0, 0), true, VK_BLEND_FACTOR_SRC1_COLOR, VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR, VK_BLEND_OP_ADD,
       false, false},
      {Alpha(3, 1, 0, 1), true, VK_BLEND_FACTOR_SRC1_COLOR, VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR, VK_BLEND_OP_ADD,
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alpha);
    const BlendDecode d = DecodeAlphaBlend(c.alpha);
    EXPECT_EQ(d.enable, c.enable);
    if (!c.enable) continue;
    EXPECT_EQ(d.src, c.src);
    EXPECT_EQ(d.dst, c.dst);
    EXPECT_EQ(d.op, c.op);
    EXPECT_EQ(d.exact, c.exact);
    EXPECT_EQ(d.scale_source, c.scale);
  }
}

TEST(GsPipelineKey, DynamicStateSharesPipelinesAndThePrebuildListGivesElevenPipelines) {
  EXPECT_EQ(PipelineKeyOf(0x470011f), 0xf0011fu);
  EXPECT_EQ(PipelineKeyOf(0xef0011f), 0xf0011fu);
  EXPECT_EQ(PipelineKeyOf(0x7300002), 0x300002u);  // no blending: alpha mask kept
  std::set<uint64_t> keys;
  for (uint64_t k : kPrebuildDrawKeys) keys.insert(PipelineKeyOf(k));
  EXPECT_EQ(PipelineKeysToText({keys.begin(), keys.end()}),
            "300002 700002 800002 f00002 f0001f f00101 f00111 f0011f f00f01 f0101f f1011f");
  EXPECT_EQ(PipelineKeysToText({0x1, 0xf01}), "1 f01");
  EXPECT_FALSE(UsesDualSource(0x1));
  EXPECT_TRUE(UsesDualSource(0xf01));
  EXPECT_EQ(MakeDrawKey(true, VK_BLEND_FACTOR_SRC1_COLOR, VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR, VK_BLEND_OP_ADD, 7,
                        VK_COMPARE_OP_GREATER, false),
            0x470101fu);
}

TEST(GsTargetKey, ThirtyTwoAndTwentyFourBitShareSixteenBitDoesNot) {
  EXPECT_EQ(MakeTargetKey(0, 10, gs::kPsmCt32), MakeTargetKey(0, 10, gs::kPsmCt24));
  EXPECT_NE(MakeTargetKey(0, 10, gs::kPsmCt32), MakeTargetKey(0, 10, gs::kPsmCt16));
  EXPECT_EQ(MakeTargetKey(0x70, 10, gs::kPsmCt16S), (0x70ull << 16) | (10 << 8) | 0x0A);
}

TEST(GsVertices, DepthFormatsAndExpansionOfEachPrimitiveKind) {
  EXPECT_FLOAT_EQ(NormaliseDepth(0xFFFFFFFF, 1), static_cast<float>((16777216.0 - 1) / 16777216.0));
  EXPECT_FLOAT_EQ(NormaliseDepth(0x12345, 2), static_cast<float>(65535.0 / 65536.0));
  EXPECT_FLOAT_EQ(NormaliseDepth(0x80000000u, 0), 0.5f);

  gs::DrawList list;
  auto vertex = [&](float x, float y, float u = 0, float v = 0) {
    gs::VertexRecord r;
    r.x = x, r.y = y, r.u = u, r.v = v;
    list.vertices.push_back(r);
  };
  gs::DrawRecord sprite;
  sprite.kind = gs::kDrawSprites;
  sprite.fst = 1;
  sprite.vertex_count = 2;
  vertex(10.2f, 5.0f, 0.0f, 0.0f);
  vertex(20.7f, 9.0f, 10.5f, 4.0f);
  std::vector<GsVertex> out;
  DrawRange range;
  DrawBounds bounds;
  ExpandDrawVertices(list, sprite, 2, out, range, bounds);
  ASSERT_EQ(range.count, 6u);
  EXPECT_FLOAT_EQ(bounds.min_x, 10.5f);
  EXPECT_FLOAT_EQ(bounds.max_x, 20.5f);
  EXPECT_FLOAT_EQ(bounds.min_y, 4.5f);
  EXPECT_FLOAT_EQ(bounds.max_y, 8.5f);
  EXPECT_NEAR(out[0].s, 0.3f, 1e-5);          // s keeps its slope: 1 per pixel
  EXPECT_NEAR(out[0].t, -0.5f, 1e-5);
  out.clear();
  ExpandDrawVertices(list, sprite, 1, out, range, bounds);
  EXPECT_FLOAT_EQ(bounds.min_x, 10.2f);
  EXPECT_FLOAT_EQ(bounds.max_x, 20.7f);

  gs::DrawRecord line;
  line.kind = gs::kDrawLines;
  line.first_vertex = 2;
  line.vertex_count = 2;
  vertex(0, 0);
  vertex(10, 0);
  out.clear();
  ExpandDrawVertices(list, line, 1, out, range, bounds);
  ASSERT_EQ(range.count, 6u);
  EXPECT_FLOAT_EQ(bounds.min_y, -0.5f);
  EXPECT_FLOAT_EQ(bounds.max_y, 0.5f);

  gs::DrawRecord point;
  point.kind = gs::kDrawPoints;
  point.first_vertex = 4;
  point.vertex_count = 1;
  vertex(3, 4);
  out.clear();
  ExpandDrawVertices(list, point, 1, out, range, bounds);
  ASSERT_EQ(range.count, 6u);
  EXPECT_FLOAT_EQ(bounds.min_x, 3);
  EXPECT_FLOAT_EQ(bounds.max_x, 4);
  EXPECT_FLOAT_EQ(bounds.min_y, 4);
  EXPECT_FLOAT_EQ(bounds.max_y, 5);

  // A missing second vertex gives nothing; a guest count beyond the list is cut.
  gs::DrawRecord broken = sprite;
  broken.first_vertex = 4;
  broken.vertex_count = 1000;
  out.clear();
  ExpandDrawVertices(list, broken, 1, out, range, bounds);
  EXPECT_EQ(range.count, 0u);
}

TEST(GsTextureReach, RepeatSpanningTheEdgeGivesTwoRanges) {
  gs::DrawRecord d;
  d.fst = 1;
  d.tex0 = uint64_t{8} << 26 | uint64_t{8} << 30;  // 256 x 256
  d.clamp = 0;                                      // REPEAT
  std::vector<GsVertex> v(2);
  v[0].s = 250.5f, v[0].t = 10;
  v[1].s = 260.2f, v[1].t = 20;
  const TexelRect r = TextureRegionUsed(d, v.data(), v.size());
  EXPECT_EQ(r.x0, 0);
  EXPECT_EQ(r.x1, 256);
  const TextureRanges ranges = TextureRangesUsed(d, v.data(), v.size());
  EXPECT_EQ(ranges.u, (AxisRanges{0, 7, 249, 256}));
  EXPECT_EQ(ranges.v, (AxisRanges{9, 22, 0, 0}));
  // A vertex with q <= 0 makes the reach unknown: the whole texture.
  d.fst = 0;
  v[0].q = 0;
  EXPECT_EQ(TextureRegionUsed(d, v.data(), v.size()), (TexelRect{0, 0, 256, 256}));
}

TEST(GsSwizzleTables, InverseEntriesUndoTheForwardOnes) {
  const std::vector<uint32_t> t = BuildSwizzleTables();
  ASSERT_EQ(t.size(), kSwizzleTableEntries);
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 64; ++x) ASSERT_EQ(t[34816 + t[y * 64 + x]], y * 256 + x);
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      ASSERT_EQ(t[36864 + t[2048 + y * 64 + x]], y * 256 + x);
      ASSERT_EQ(t[40960 + t[6144 + y * 64 + x]], y * 256 + x);
    }
}

TEST(GsLayouts, AccessTableOfTheLayouts) {
  EXPECT_EQ(LayoutAccess(VK_IMAGE_LAYOUT_UNDEFINED).stages, 0x1u);
  EXPECT_EQ(LayoutAccess(VK_IMAGE_LAYOUT_GENERAL).stages, 0x880u);
  EXPECT_EQ(LayoutAccess(VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL).read, 0x220u);
  EXPECT_EQ(LayoutAccess(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL).write, 0x1000u);
  EXPECT_EQ(LayoutAccess(VK_IMAGE_LAYOUT_PRESENT_SRC_KHR).stages, 0x10000u);
}

}  // namespace
}  // namespace tavo::render
