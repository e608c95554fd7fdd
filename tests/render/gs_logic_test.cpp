// The GS draw back end's pure parts: the blend decode and pipeline keys, the
// target key, vertex expansion, depth normalisation, texture reach, the
// address tables and the layout access table.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>

#include "gs_renderer.h"

namespace tavo::render {
namespace gs_logic_test {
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

// Pipelines are prebuilt by one thread on a machine of one hardware thread (or
// one that does not say), by half the hardware threads up to nine, by four
// from ten on.
TEST(GsPipelinePrebuild, ThreadsByHardwareThreads) {
  const struct Case {
    unsigned hardware;
    int threads;
  } cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {8, 4}, {9, 4}, {10, 4}, {11, 4}, {64, 4}};
  for (const Case& c : cases) EXPECT_EQ(PrebuildThreadCount(c.hardware), c.threads) << c.hardware;
}

// Every ALPHA selector choice against the decode table: A = B turns blending
// off (D = Cs) or keeps D; C = Ad blends with the destination alpha (in the
// shader, see below); otherwise (A, B, D) picks
// the factors, and choices without a fixed-function form (or with a field of
// 3) go to the shader. FIX in bits 32-39 changes nothing here.
TEST(GsBlendDecode, EverySelectorChoice) {
  constexpr uint32_t kSrc1 = 15, kOneMinusSrc1 = 16, kOne = 1, kZero = 0, kDstAlpha = 8, kOneMinusDstAlpha = 9;
  constexpr uint32_t kAdd = 0, kSub = 1, kRevSub = 2;
  struct Row {
    uint32_t a, b, d, src, dst, op;
  };
  const Row table[] = {
      {0, 1, 1, kSrc1, kOneMinusSrc1, kAdd}, {0, 1, 2, kSrc1, kSrc1, kSub},    {0, 2, 1, kSrc1, kOne, kAdd},
      {0, 2, 2, kSrc1, kZero, kAdd},         {1, 0, 0, kOneMinusSrc1, kSrc1, kAdd}, {1, 0, 2, kSrc1, kSrc1, kRevSub},
      {1, 2, 0, kOne, kSrc1, kAdd},          {1, 2, 2, kZero, kSrc1, kAdd},    {2, 0, 0, kOneMinusSrc1, kZero, kAdd},
      {2, 0, 1, kSrc1, kOne, kRevSub},       {2, 0, 2, kZero, kZero, kAdd},    {2, 1, 0, kOne, kSrc1, kSub},
      {2, 1, 1, kZero, kOneMinusSrc1, kAdd}, {2, 1, 2, kZero, kZero, kAdd},
  };
  for (uint32_t a = 0; a < 4; ++a)
    for (uint32_t b = 0; b < 4; ++b)
      for (uint32_t c = 0; c < 4; ++c)
        for (uint32_t d = 0; d < 4; ++d) {
          // Fields of 3 are decoded only where the table above decides them.
          if ((a == b || c == 1) && (a == 3 || b == 3 || d == 3)) continue;
          const uint64_t alpha = a | b << 2 | c << 4 | d << 6 | uint64_t{0x5A} << 32;
          SCOPED_TRACE(testing::Message() << "A " << a << " B " << b << " C " << c << " D " << d);
          const BlendDecode r = DecodeAlphaBlend(alpha);
          BlendDecode want;  // enable, ONE, ZERO, ADD, exact, no scaling
          if (a == b) {
            if (d == 0) {
              want.enable = false;
            } else {
              want.src = kZero;
              want.dst = d == 1 ? kOne : kZero;
            }
          } else if (c == 1) {
            // Cs x Ad + Cd has the fixed-function form DST_ALPHA, ONE, but the
            // colour output is clamped at 1.0 before blending (source colours
            // above 128 would come out as 128): every blend by the destination
            // alpha is drawn by the shader.
            want.src = kDstAlpha;
            want.dst = a == 0 && b == 2 && d == 1 ? kOne : kOneMinusDstAlpha;
            want.exact = false;
          } else {
            want.src = kSrc1, want.dst = kOneMinusSrc1, want.op = kAdd, want.exact = false;
            for (const Row& row : table)
              if (row.a == a && row.b == b && row.d == d) {
                want.src = row.src, want.dst = row.dst, want.op = row.op, want.exact = true;
              }
          }
          EXPECT_EQ(r.enable, want.enable);
          if (!want.enable) continue;
          EXPECT_EQ(r.src, want.src);
          EXPECT_EQ(r.dst, want.dst);
          EXPECT_EQ(r.op, want.op);
          EXPECT_EQ(r.exact, want.exact);
          EXPECT_EQ(r.scale_source, want.scale_source);
        }
}

// The key's fields at their bit positions; the pipeline key drops the
// dynamic depth state and writes alpha whenever it blends; the second blend
// source is used only by blending keys with a factor 15-18 on either side.
TEST(GsPipelineKey, FieldsDynamicStateAndTheSecondSource) {
  EXPECT_EQ(MakeDrawKey(false, 1, 0, 0, 0xF, 7, true), 0xFF00002u);
  EXPECT_EQ(MakeDrawKey(true, 6, 7, 2, 0x5, 4, false), 0x451070Du);
  EXPECT_EQ(MakeDrawKey(false, 0, 0, 1, 0, 0, false), 0x8000u);  // SUBTRACT: bit 15 alone
  EXPECT_EQ(MakeDrawKey(true, 0x7F, 0x7F, 0x1F, 0xF, 7, true), 0xFFFFFFFu);
  EXPECT_EQ(PipelineKeyOf(0xFF00002), 0xF00002u);
  EXPECT_EQ(PipelineKeyOf(0x451070D), 0xD1070Du);  // blending: alpha written
  EXPECT_EQ(PipelineKeyOf(0x451070C), 0x51070Cu);  // not blending: the mask as it is
  for (uint32_t f = 13; f <= 20; ++f) {
    const bool second = f >= 15 && f <= 18;
    EXPECT_EQ(UsesDualSource(1 | f << 1), second) << f;
    EXPECT_EQ(UsesDualSource(1 | 1u << 1 | f << 8), second) << f;
    EXPECT_FALSE(UsesDualSource(f << 1 | f << 8)) << f;  // blending off
  }
  EXPECT_EQ(PipelineKeysToText({}), "");
  EXPECT_EQ(PipelineKeysToText({0xd1070d}), "d1070d");
  EXPECT_EQ(PipelineKeysToText({0x10, 0xabc, 0x0}), "10 abc 0");
}

TEST(GsTargetKey, ThirtyTwoAndTwentyFourBitShareSixteenBitDoesNot) {
  EXPECT_EQ(MakeTargetKey(0, 10, gs::kPsmCt32), MakeTargetKey(0, 10, gs::kPsmCt24));
  EXPECT_NE(MakeTargetKey(0, 10, gs::kPsmCt32), MakeTargetKey(0, 10, gs::kPsmCt16));
  EXPECT_EQ(MakeTargetKey(0x70, 10, gs::kPsmCt16S), (0x70ull << 16) | (10 << 8) | 0x0A);
}

// The scale of a target by its width: frame buffers narrower than 512 pixels
// stay at 1x; wider ones take the internal scale as far as the device's image
// size limit allows for max(width, 1024), and 1x below 2. The internal scale
// is kept within 1..8.
// The target key keeps the 9 bits of FBP and 6 of FBW that FRAME holds, and
// the layout of the 16-bit formats only.
TEST(GsTargetKey, FieldsAndTheirWidths) {
  EXPECT_EQ(MakeTargetKey(0x1FF, 0x3F, gs::kPsmCt16S), 0x1FF3F0Au);
  EXPECT_EQ(MakeTargetKey(0x201, 0x41, gs::kPsmCt16), 0x10102u);
  EXPECT_EQ(MakeTargetKey(0x155, 0x2A, gs::kPsmCt24), 0x1552A00u);
  EXPECT_EQ(MakeTargetKey(0x0AB, 0x15, 0x1B), 0xAB1500u);  // PSMT8H: the 32-bit layout
}

TEST(GsTargetScale, ByWidthInternalScaleAndImageSizeLimit) {
  GsRenderer r;  // no device: the settings are only stored
  r.SetInternalScale(0);
  EXPECT_EQ(r.internal_scale(), 1);
  r.SetInternalScale(12);
  EXPECT_EQ(r.internal_scale(), 8);
  r.SetInternalScale(3);
  EXPECT_EQ(r.internal_scale(), 3);
  struct Case {
    int32_t limit, width, scale;
  } cases[] = {
      {16384, 640, 3},  {16384, 256, 1},  {16384, 511, 1},  {16384, 512, 3}, {16384, 4096, 3},
      {5119, 640, 3},   {3072, 640, 3},   {3071, 640, 2},   {2048, 1024, 2}, {2047, 640, 1},
      {8192, 4096, 2},  {8191, 4096, 1},  {6000, 2048, 2}, {1000, 640, 1},
  };
  for (const Case& c : cases) {
    r.set_image_size_limit_for_testing(c.limit);
    EXPECT_EQ(r.ScaleForWidth(c.width), c.scale) << c.limit << " " << c.width;
  }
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

// Depths are compared exactly: one float step apart is another Z value.
TEST(GsVertices, DepthOfEachZFormatExactly) {
  struct Case {
    uint32_t z, zpsm;
    double want;
  } cases[] = {
      {0xFFFFFFFF, 1, 16777215.0 / 16777216.0},  // clamped to 2^24 - 1
      {0x01000000, 1, 16777215.0 / 16777216.0},  // clamped, not masked to 0
      {0x00FFFFFE, 1, 16777214.0 / 16777216.0},
      {0x00000010, 1, 16.0 / 16777216.0},
      {0x00012345, 2, 65535.0 / 65536.0},
      {0x00010000, 0xA, 65535.0 / 65536.0},
      {0x0000FFFE, 2, 65534.0 / 65536.0},
      {0x00010000, 9, 65535.0 / 65536.0},  // any other code is 16-bit
      {0x80000000, 0, 0.5},
      {0x00000100, 0, 256.0 / 4294967296.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.z);
    SCOPED_TRACE(c.zpsm);
    EXPECT_EQ(NormaliseDepth(c.z, c.zpsm), static_cast<float>(c.want));
    // Through a draw: ZBUF's PSM is bits 24-27, written here with the upper
    // bits of the Z format code (0x30) and ZMSK set around it.
    gs::DrawRecord d;
    d.zbuf = 0x80 | uint64_t{0x30 | c.zpsm} << 24 | uint64_t{1} << 32;
    gs::VertexRecord v;
    v.z = c.z;
    std::vector<GsVertex> out;
    AppendDrawVertex(out, v, d, 0, 0, 0, 0, 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].z, static_cast<float>(c.want));
  }
}

// What each primitive kind writes, vertex by vertex: positions, texture
// coordinates, and whose colour, depth, fog and Q each output vertex takes.
TEST(GsVertices, ExpansionWritesEachOutputVertex) {
  gs::DrawList list;
  auto vertex = [&](float x, float y, float u, float v, uint8_t tag) {
    gs::VertexRecord r;
    r.x = x, r.y = y, r.u = u, r.v = v;
    r.r = tag, r.z = tag, r.f = tag;
    list.vertices.push_back(r);
  };
  std::vector<GsVertex> out;
  DrawRange range;
  DrawBounds bounds;

  // Two sprites: each pair gives six corners with B's colour, depth and fog.
  gs::DrawRecord sprites;
  sprites.kind = gs::kDrawSprites;
  sprites.fst = 1;
  sprites.vertex_count = 4;
  vertex(10.2f, 5.0f, 0.0f, 0.0f, 1);
  vertex(20.7f, 9.0f, 10.5f, 4.0f, 2);
  vertex(30, 40, 1, 2, 3);
  vertex(34, 48, 5, 6, 4);
  out.assign(3, GsVertex{});  // earlier draws' vertices
  ExpandDrawVertices(list, sprites, 2, out, range, bounds);
  EXPECT_EQ(range.first, 3u);
  ASSERT_EQ(range.count, 12u);
  // Snapped at scale 2: x edges 10.5 and 20.5, y edges 4.5 and 8.5; S and T
  // keep their slope of 1 per pixel: S 0.3 and 10.3, T -0.5 and 3.5.
  const float xs[6] = {10.5f, 20.5f, 10.5f, 20.5f, 20.5f, 10.5f};
  const float ys[6] = {4.5f, 4.5f, 8.5f, 4.5f, 8.5f, 8.5f};
  const float ss[6] = {0.3f, 10.3f, 0.3f, 10.3f, 10.3f, 0.3f};
  const float ts[6] = {-0.5f, -0.5f, 3.5f, -0.5f, 3.5f, 3.5f};
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    const GsVertex& o = out[3 + k];
    EXPECT_EQ(o.x, xs[k]);
    EXPECT_EQ(o.y, ys[k]);
    EXPECT_NEAR(o.s, ss[k], 1e-5);
    EXPECT_NEAR(o.t, ts[k], 1e-5);
    EXPECT_EQ(o.r, 2);
    EXPECT_EQ(o.fog, 2.0f);
    EXPECT_EQ(o.q, 1.0f);
  }
  // The second sprite: whole-pixel edges (30, 40)-(34, 48) snap to 29.5 and
  // 33.5, 39.5 and 47.5; its S runs 1..5 over 4 pixels.
  EXPECT_EQ(out[9].x, 29.5f);
  EXPECT_EQ(out[10].x, 33.5f);
  EXPECT_EQ(out[11].y, 47.5f);
  EXPECT_NEAR(out[9].s, 0.5f, 1e-5);
  EXPECT_NEAR(out[10].s, 4.5f, 1e-5);
  EXPECT_EQ(out[14].r, 4);
  EXPECT_EQ(bounds.min_x, 10.5f);
  EXPECT_EQ(bounds.max_y, 47.5f);

  // A triangle list is copied vertex for vertex.
  gs::DrawRecord tris;
  tris.kind = gs::kDrawTriangles;
  tris.first_vertex = static_cast<uint32_t>(list.vertices.size());
  tris.vertex_count = 9;
  for (int i = 0; i < 9; ++i) vertex(static_cast<float>(i), static_cast<float>(2 * i), 0, 0, static_cast<uint8_t>(10 + i));
  vertex(100, 100, 0, 0, 99);  // the next draw's
  out.clear();
  ExpandDrawVertices(list, tris, 1, out, range, bounds);
  EXPECT_EQ(range.first, 0u);
  ASSERT_EQ(range.count, 9u);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(out[i].x, static_cast<float>(i));
    EXPECT_EQ(out[i].y, static_cast<float>(2 * i));
    EXPECT_EQ(out[i].r, 10 + i);
  }
  EXPECT_EQ(bounds.max_x, 8.0f);
  EXPECT_EQ(bounds.max_y, 16.0f);

  // A line keeps each end's own colour: A + d, B + d, A - d, B + d, B - d, A - d
  // with d half a pixel across the line: for (2, 3)-(5, 7) (length 5),
  // d = (-4, 3) / 5 x 0.5 = (-0.4, 0.3). A line of length 0 gives nothing.
  gs::DrawRecord line;
  line.kind = gs::kDrawLines;
  line.first_vertex = static_cast<uint32_t>(list.vertices.size());
  line.vertex_count = 6;
  vertex(2, 3, 0, 0, 1);
  vertex(5, 7, 0, 0, 2);
  vertex(5, 5, 0, 0, 3);
  vertex(5, 5, 0, 0, 4);
  vertex(0, 0, 0, 0, 5);
  vertex(0, 2, 0, 0, 6);
  out.clear();
  ExpandDrawVertices(list, line, 1, out, range, bounds);
  ASSERT_EQ(range.count, 12u);
  // The third pair, (0, 0)-(0, 2): d = (-0.5, 0).
  EXPECT_EQ(out[6].x, -0.5f);
  EXPECT_EQ(out[6].y, 0.0f);
  EXPECT_EQ(out[10].x, 0.5f);
  EXPECT_EQ(out[10].y, 2.0f);
  EXPECT_EQ(out[10].r, 6);
  const float lx[6] = {1.6f, 4.6f, 2.4f, 4.6f, 5.4f, 2.4f}, ly[6] = {3.3f, 7.3f, 2.7f, 7.3f, 6.7f, 2.7f};
  const uint8_t lr[6] = {1, 2, 1, 2, 2, 1};
  for (int k = 0; k < 6; ++k) {
    EXPECT_FLOAT_EQ(out[k].x, lx[k]) << k;
    EXPECT_FLOAT_EQ(out[k].y, ly[k]) << k;
    EXPECT_EQ(out[k].r, lr[k]) << k;
  }

  // A line end without its partner in the draw gives nothing, even where the
  // vertex list goes on.
  gs::DrawRecord lone = line;
  lone.first_vertex = line.first_vertex + 1;
  lone.vertex_count = 1;
  out.clear();
  ExpandDrawVertices(list, lone, 1, out, range, bounds);
  EXPECT_EQ(range.count, 0u);

  // A point is a square (x, y)-(x + 1, y + 1) in two triangles.
  gs::DrawRecord point;
  point.kind = gs::kDrawPoints;
  point.first_vertex = static_cast<uint32_t>(list.vertices.size());
  point.vertex_count = 1;
  vertex(3, 4, 0, 0, 7);
  out.clear();
  ExpandDrawVertices(list, point, 1, out, range, bounds);
  ASSERT_EQ(range.count, 6u);
  const float px[6] = {3, 4, 3, 4, 4, 3}, py[6] = {4, 4, 5, 4, 5, 5};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(out[k].x, px[k]) << k;
    EXPECT_EQ(out[k].y, py[k]) << k;
  }

  // No vertices, or an anti-aliasing marker: nothing, and empty bounds.
  for (const bool marker : {false, true}) {
    gs::DrawRecord none = tris;
    none.vertex_count = marker ? 9 : 0;
    none.mark = marker;
    out.assign(5, GsVertex{});
    ExpandDrawVertices(list, none, 1, out, range, bounds);
    EXPECT_EQ(range.first, 5u) << marker;
    EXPECT_EQ(range.count, 0u) << marker;
    EXPECT_EQ(out.size(), 5u) << marker;
    EXPECT_EQ(bounds.min_x, 1e9f) << marker;
    EXPECT_EQ(bounds.max_y, -1e9f) << marker;
  }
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

// Which texels a draw can reach, per wrap mode, from the vertices' u and v
// (lo = floor(min) - 1, hi = ceil(max) + 2; the texture at most 1024 wide):
//   REPEAT         (lo, hi) when it lies inside the texture, else all of it
//   CLAMP          (clamp(lo, 0, size - 1), clamp(hi, that + 1, size))
//   REGION_CLAMP   top = max(MIN, MAX) + 1: (clamp(lo, MIN, top - 1), clamp(hi, that + 1, top))
//   REGION_REPEAT  (MAX, (MIN | MAX) + 1)
// Without usable vertices (none, Q <= 0, not finite): the whole texture, or
// MIN..top for REGION_CLAMP. Both axes get the same coordinates here.
TEST(GsTextureReach, EachWrapModeWithAndWithoutVertexInformation) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    uint32_t tw, mode, mn, mx;
    bool fst;
    float c0, c1, q;
    uint64_t count;
    int32_t a0, a1;
  } cases[] = {
      {"repeat inside", 8, 0, 0, 0, true, 10.2f, 20.7f, 1, 2, 9, 23},
      {"repeat below 0", 8, 0, 0, 0, true, 0.5f, 10.0f, 1, 2, 0, 256},
      {"repeat beyond the size", 8, 0, 0, 0, true, 250.0f, 255.5f, 1, 2, 0, 256},
      {"repeat up to the size", 8, 0, 0, 0, true, 250.0f, 254.0f, 1, 2, 249, 256},
      {"repeat from texel 0", 8, 0, 0, 0, true, 1.0f, 5.0f, 1, 2, 0, 7},
      {"one vertex", 8, 1, 0, 0, true, 10.0f, 99.0f, 1, 1, 9, 12},
      {"clamp", 9, 1, 0, 0, true, 100.0f, 600.0f, 1, 2, 99, 512},
      {"clamp, width capped at 1024", 11, 1, 0, 0, true, 100.0f, 1500.0f, 1, 2, 99, 1024},
      {"clamp below 0", 4, 1, 0, 0, true, -30.0f, -20.0f, 1, 2, 0, 1},
      {"clamp beyond the size", 4, 1, 0, 0, true, 40.0f, 50.0f, 1, 2, 15, 16},
      {"clamp from S / Q", 6, 1, 0, 0, false, 0.25f, 0.5f, 2, 2, 7, 18},
      {"region clamp", 6, 2, 3, 9, true, 5.0f, 6.0f, 1, 2, 4, 8},
      {"region clamp beyond both ends", 6, 2, 3, 9, true, -5.0f, 20.0f, 1, 2, 3, 10},
      {"region clamp, MIN above MAX", 6, 2, 9, 3, true, 0.0f, 30.0f, 1, 2, 9, 10},
      {"region clamp above the region", 6, 2, 3, 9, true, 30.0f, 40.0f, 1, 2, 9, 10},
      // (clamp(-1, 20, 30), clamp(7, 21, 31)): one texel wide, never empty.
      {"region clamp below the region", 6, 2, 20, 30, true, 0.0f, 5.0f, 1, 2, 20, 21},
      {"region repeat", 8, 3, 0x0F, 0x30, true, 0.0f, 200.0f, 1, 2, 0x30, 0x40},
      {"no vertices, repeat", 8, 0, 0, 0, true, 10.0f, 20.0f, 1, 0, 0, 256},
      {"no vertices, clamp", 8, 1, 0, 0, true, 10.0f, 20.0f, 1, 0, 0, 256},
      {"no vertices, region clamp", 8, 2, 5, 40, true, 10.0f, 20.0f, 1, 0, 5, 41},
      {"Q of 0", 8, 1, 0, 0, false, 0.1f, 0.2f, 0, 2, 0, 256},
      {"not a number", 8, 1, 0, 0, true, kNaN, 20.0f, 1, 2, 0, 256},
      {"not a number, region clamp", 8, 2, 5, 40, true, 10.0f, kNaN, 1, 2, 5, 41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gs::DrawRecord d;
    d.fst = c.fst;
    d.tex0 = uint64_t{c.tw} << 26 | uint64_t{c.tw} << 30;
    d.clamp = c.mode | c.mode << 2 | c.mn << 4 | uint64_t{c.mx} << 14 | uint64_t{c.mn} << 24 | uint64_t{c.mx} << 34;
    // A third vertex beyond the draw's count, far away: never looked at.
    std::vector<GsVertex> v(3);
    v[0].s = v[0].t = c.c0;
    v[1].s = v[1].t = c.c1;
    v[0].q = v[1].q = c.q;
    v[2].s = v[2].t = 700.0f;
    v[2].q = 1.0f;
    EXPECT_EQ(TextureRegionUsed(d, v.data(), c.count), (TexelRect{c.a0, c.a0, c.a1, c.a1}));
  }
  // One coordinate that is not a number makes the whole vertex information
  // unusable, on both axes.
  gs::DrawRecord d;
  d.fst = 1;
  d.tex0 = uint64_t{8} << 26 | uint64_t{8} << 30;
  d.clamp = 1 | 1 << 2;
  std::vector<GsVertex> v(2);
  v[0].s = kNaN, v[0].t = 10;
  v[1].s = 20, v[1].t = 20;
  EXPECT_EQ(TextureRegionUsed(d, v.data(), v.size()), (TexelRect{0, 0, 256, 256}));
}

// The texel runs a draw reaches, per axis (lo = floor(min) - 1,
// hi = ceil(max) + 2 over the vertices' u, v): REPEAT marks c & (size - 1)
// and REGION_REPEAT ((c & MIN) | MAX) & 1023 for every c in lo..hi - 1 (at
// most 1024 of them); the result is the first marked texel up to the widest
// unmarked gap and from its end to the last marked texel (the first gap of
// equal ones), or one run. Other modes, and draws without usable vertices,
// keep the rectangle of TextureRegionUsed with an empty second run.
TEST(GsTextureReach, RunsPerAxisForEachWrapMode) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Vertex {
    float s, t, q;
  };
  struct Case {
    const char* what;
    uint32_t tw, th, wms, wmt, minu, maxu, minv, maxv;
    bool fst;
    std::vector<Vertex> vertices;
    AxisRanges u, v;
  } cases[] = {
      // u = S / Q x 1024 = 1022.5 .. 1025.25 (lo 1021, hi 1028);
      // v = T / Q x 32 = 30.5 .. 33.25 (lo 29, hi 36).
      {"S / Q over both edges, TW 10 and TH 5", 10, 5, 0, 0, 0, 0, 0, 0, false,
       {{2045.0f / 1024, 61.0f / 32, 2}, {4101.0f / 2048, 133.0f / 64, 2}}, {0, 4, 1021, 1024}, {0, 4, 29, 32}},
      // lo 509, hi 516 on a 512-texel axis.
      {"TW and TH 9", 9, 9, 0, 0, 0, 0, 0, 0, true,
       {{510.5f, 510.5f, 1}, {513.25f, 513.25f, 1}}, {0, 4, 509, 512}, {0, 4, 509, 512}},
      {"clamp on U keeps one run", 8, 8, 1, 0, 0, 0, 0, 0, true,
       {{10, 250.5f, 1}, {20, 260.25f, 1}}, {9, 22, 0, 0}, {0, 7, 249, 256}},
      {"clamp on V keeps one run", 8, 8, 0, 1, 0, 0, 0, 0, true,
       {{250.5f, 10, 1}, {260.25f, 20, 1}}, {0, 7, 249, 256}, {9, 22, 0, 0}},
      {"region clamp keeps one run", 8, 8, 2, 2, 3, 9, 3, 9, true,
       {{5, 5, 1}, {6, 6, 1}}, {4, 8, 0, 0}, {4, 8, 0, 0}},
      {"no vertices", 8, 8, 0, 0, 0, 0, 0, 0, true, {}, {0, 256, 0, 0}, {0, 256, 0, 0}},
      // lo 254, hi 258: texels 254, 255, 0, 1.
      {"one vertex by the edge", 8, 8, 0, 0, 0, 0, 0, 0, true, {{255.5f, 255.5f, 1}}, {0, 2, 254, 256}, {0, 2, 254, 256}},
      {"T not a number", 8, 8, 0, 0, 0, 0, 0, 0, true,
       {{250.5f, 10, 1}, {260.25f, kNaN, 1}}, {0, 256, 0, 0}, {0, 256, 0, 0}},
      // lo 99, hi 1123: exactly 1024 coordinates; c & 0x11 reaches 0, 1, 16, 17.
      {"region repeat over 1024 coordinates", 10, 10, 3, 3, 0x11, 0, 0x11, 0, true,
       {{100.5f, 100.5f, 1}, {1121, 1121, 1}}, {0, 2, 16, 18}, {0, 2, 16, 18}},
      // lo 99, hi 1124: one coordinate too many, the rectangle (MAX, (MIN | MAX) + 1).
      {"region repeat over 1025 coordinates", 10, 10, 3, 3, 0x11, 0, 0x11, 0, true,
       {{100.5f, 100.5f, 1}, {1121.5f, 1121.5f, 1}}, {0, 18, 0, 0}, {0, 18, 0, 0}},
      // lo 0, hi 5: c & 6 reaches 0, 2, 4; two gaps of one texel, the first wins.
      {"region repeat, equal gaps", 8, 8, 3, 3, 6, 0, 6, 0, true,
       {{1, 1, 1}, {3, 3, 1}}, {0, 1, 2, 5}, {0, 1, 2, 5}},
      // MAX 0x20: 0x20 | (c & 6) for c 0..4 reaches 0x20, 0x22, 0x24.
      {"region repeat with MAX", 8, 8, 3, 3, 6, 0x20, 6, 0x20, true,
       {{1, 1, 1}, {3, 3, 1}}, {0x20, 0x21, 0x22, 0x25}, {0x20, 0x21, 0x22, 0x25}},
      // lo 6, hi 11: c & 6 reaches 6, 0, 2; the gap of three texels (3..5) wins over the one before it (1).
      {"region repeat, the wider gap second", 8, 8, 3, 3, 6, 0, 6, 0, true,
       {{7, 7, 1}, {9, 9, 1}}, {0, 3, 6, 7}, {0, 3, 6, 7}},
      // U in REGION_CLAMP (top 10): (clamp(249, 3, 9), clamp(263, 10, 10)); V in REPEAT over the edge.
      {"region clamp on U, repeat on V", 8, 8, 2, 0, 3, 9, 0, 0, true,
       {{250.5f, 250.5f, 1}, {260.25f, 260.25f, 1}}, {9, 10, 0, 0}, {0, 7, 249, 256}},
      // U: 0x21 | (c & 6) reaches 0x21, 0x23, 0x25; V: 0x11 | (c & 0x0C) reaches 0x11, 0x15.
      {"region repeat, odd MAX, U and V fields apart", 8, 8, 3, 3, 6, 0x21, 0x0C, 0x11, true,
       {{1, 1, 1}, {3, 3, 1}}, {0x21, 0x22, 0x23, 0x26}, {0x11, 0x12, 0x15, 0x16}},
      // TW and TH 11 count as 1024: S / Q = 0.5 is texel 512 (lo 511, hi 514).
      {"S / Q with TW and TH above 10", 11, 11, 0, 0, 0, 0, 0, 0, false,
       {{0.5f, 0.5f, 1}, {0.5f, 0.5f, 1}}, {511, 514, 0, 0}, {511, 514, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gs::DrawRecord d;
    d.fst = c.fst;
    d.tex0 = uint64_t{c.tw} << 26 | uint64_t{c.th} << 30;
    d.clamp = c.wms | c.wmt << 2 | c.minu << 4 | uint64_t{c.maxu} << 14 | uint64_t{c.minv} << 24 |
              uint64_t{c.maxv} << 34;
    std::vector<GsVertex> v(c.vertices.size() + 1);
    for (size_t i = 0; i < c.vertices.size(); ++i) {
      v[i].s = c.vertices[i].s;
      v[i].t = c.vertices[i].t;
      v[i].q = c.vertices[i].q;
    }
    // One vertex beyond the draw's count, far away: never looked at.
    v.back().s = v.back().t = 700.0f;
    v.back().q = 1.0f;
    const TextureRanges r = TextureRangesUsed(d, v.data(), c.vertices.size());
    EXPECT_EQ(r.u, c.u);
    EXPECT_EQ(r.v, c.v);
  }
}

TEST(GsSwizzleTables, InverseEntriesUndoTheForwardOnes) {
  const std::vector<uint32_t> t = BuildSwizzleTables();
  ASSERT_EQ(t.size(), 45056u);
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 64; ++x) ASSERT_EQ(t[34816 + t[y * 64 + x]], y * 256 + x);
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      ASSERT_EQ(t[36864 + t[2048 + y * 64 + x]], y * 256 + x);
      ASSERT_EQ(t[40960 + t[6144 + y * 64 + x]], y * 256 + x);
    }
}

// Entries of each table worked out from the GS page layouts: a pixel's word
// (32-bit), halfword (16-bit), byte (8-bit) or nibble (4-bit) index in its
// page, at the table's first entry plus the pixel's row-major index; the
// inverse tables give y x 256 + x back. The last pixel of each table (every
// coordinate bit set) sits at its last index.
TEST(GsSwizzleTables, EntriesAtTheirOffsetsFollowThePageLayouts) {
  const std::vector<uint32_t> t = BuildSwizzleTables();
  ASSERT_EQ(t.size(), 45056u);
  struct Case {
    uint32_t index, value;
  } cases[] = {
      // PSMCT32 at 0: 64 x block + 32 x half-block + word.
      {0 + 5 * 64 + 9, 99},       // block 1, second half, word 3
      {0 + 2 * 64 + 10, 84},      // block 1, word 20
      {0 + 31 * 64 + 63, 2047},   // block 31, last word
      // PSMCT16 at 2048 and PSMCT16S at 6144: 128 x block + 64 x half + halfword.
      {2048 + 9 * 64 + 17, 390},  // block 3, halfword 6
      {2048 + 16 * 64 + 0, 512},  // block row 2: CT16 block 4
      {6144 + 16 * 64 + 0, 1024}, // block row 2: CT16S block 8
      {2048 + 63 * 64 + 63, 4095},
      {6144 + 63 * 64 + 63, 4095},
      // PSMT8 at 10240 (128 pixels a row): 256 x block + 128 x half + byte.
      {10240 + 0 * 128 + 4, 32},
      {10240 + 63 * 128 + 127, 8191},
      // PSMT4 at 18432 (128 a row): 512 x block + nibble index.
      {18432 + 0 * 128 + 8, 2},
      {18432 + 0 * 128 + 16, 4},
      {18432 + 0 * 128 + 32, 1024},  // CT16 block 2
      {18432 + 127 * 128 + 127, 16383},
      // Inverse PSMCT32 at 34816, PSMCT16 at 36864, PSMCT16S at 40960.
      {34816 + 99, 5 * 256 + 9},
      {34816 + 2047, 31 * 256 + 63},
      {36864 + 512, 16 * 256 + 0},
      {36864 + 4095, 63 * 256 + 63},
      {40960 + 1024, 16 * 256 + 0},
      {40960 + 512, 32 * 256 + 0},  // CT16S block 4 is block row 4
      {40960 + 4095, 63 * 256 + 63},
  };
  for (const Case& c : cases) EXPECT_EQ(t[c.index], c.value) << "entry " << c.index;
}

TEST(GsLayouts, AccessTableOfTheLayouts) {
  EXPECT_EQ(LayoutAccess(VK_IMAGE_LAYOUT_UNDEFINED).stages, 0x1u);
  EXPECT_EQ(LayoutAccess(VK_IMAGE_LAYOUT_GENERAL).stages, 0x880u);
  EXPECT_EQ(LayoutAccess(VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL).read, 0x220u);
  EXPECT_EQ(LayoutAccess(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL).write, 0x1000u);
  EXPECT_EQ(LayoutAccess(VK_IMAGE_LAYOUT_PRESENT_SRC_KHR).stages, 0x10000u);
}

// Every row of the layout table: stages, read access and write access.
TEST(GsLayouts, EveryLayoutsStagesAndAccess) {
  struct Case {
    uint32_t layout, stages, read, write;
  } cases[] = {
      {0, 0x1, 0, 0},           {1, 0x880, 0x20, 0x40},   {2, 0x400, 0x80, 0x100}, {3, 0x300, 0x200, 0x400},
      {4, 0x380, 0x220, 0},     {5, 0x880, 0x20, 0},      {6, 0x1000, 0x800, 0},   {7, 0x1000, 0, 0x1000},
      {8, 0x10000, 0x8000, 0x10000},
  };
  for (const Case& c : cases) {
    const LayoutAccessInfo a = LayoutAccess(c.layout);
    EXPECT_EQ(a.stages, c.stages) << "layout " << c.layout;
    EXPECT_EQ(a.read, c.read) << "layout " << c.layout;
    EXPECT_EQ(a.write, c.write) << "layout " << c.layout;
  }
}

// Frames of a minimised window are not drawn: their texture updates become
// marks for a decode from current memory once frames are drawn again. A
// texture rewritten every frame is a new texture every frame; the marks of
// those nobody draws any more must not pile up over a long minimised spell.
TEST(GsRendererUndrawnFrames, MarksOnlyTexturesStillInUse) {
  GsRenderer r;  // no device: undrawn frames only mark
  auto texture = [](uint64_t id) {
    auto t = std::make_shared<gs::DecodedTexture>();
    t->id = id;
    return t;
  };
  const std::shared_ptr<const gs::DecodedTexture> kept = texture(1);
  for (uint64_t frame = 0; frame < 1000; ++frame) {
    std::vector<gs::MemoryUpdate> updates(2);
    updates[0].texture = texture(100 + frame);  // released with the frame's updates
    updates[1].texture = kept;
    r.DropUndrawnUpdates(updates);
    EXPECT_TRUE(updates.empty());
  }
  // Only the texture still drawn.
  EXPECT_EQ(r.refresh_texture_marks(), 1u);
}

}  // namespace
}  // namespace gs_logic_test
}  // namespace tavo::render
