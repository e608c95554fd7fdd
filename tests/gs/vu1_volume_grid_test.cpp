// The volume and height-grid programs against values worked out by hand.
#include <gtest/gtest.h>

#include "vu1_programs.h"
#include "vu_test_util.h"

namespace tavo::render::gs {
namespace vu1_volume_grid_test {
namespace {

using test::GifInt;
using test::GifWord;
using test::SetFloats;
using test::SetInts;
using test::SetTag;
using test::SetWords;

constexpr uint32_t kTops = 0x200;

class VolumeProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    m_ = test::NewVu1Memory(kTops);
    test::SetDiagonal(*m_, kTops + 0, 1, 1, 1, 1);  // Mt
    test::SetDiagonal(*m_, 32, 1, 1, 1, 1);         // Mv
    SetFloats(*m_, 44, 0, 0, 1, 0);                 // l
    SetFloats(*m_, 45, 1, 0, 0, 0);                 // d: moved one unit along x
    // Side quad: RGBAQ and four XYZ2; cap: RGBAQ and three XYZ2; end tag.
    SetTag(*m_, 46, test::GifTagLow(1, false, 0, 5, true, 6), 0x55551);
    SetTag(*m_, 47, test::GifTagLow(1, false, 0, 4, true, 3), 0x5551);
    SetTag(*m_, 48, test::GifTagLow(0, true, 0, 1), 0);
    // Triangle a (0,0), b (1,0), c (0,1): n = (0, 0, -1), S = -1 with l = z.
    SetCount(3, 0);
    SetPosition(0, 0, 0);
    SetPosition(1, 1, 0);
    SetPosition(2, 0, 1);
  }
  void SetCount(int32_t n, uint32_t parity) { SetWords(*m_, kTops + 23, static_cast<uint32_t>(n), 0, parity, 0); }
  void SetPosition(int i, float x, float y) { SetFloats(*m_, kTops + 32 + 4 * static_cast<uint32_t>(i) + 2, x, y, 0, 1); }
  GifByteList Run(uint32_t face_selector) {
    SetWords(*m_, 49, face_selector, 0, 0, 0);
    GifByteList gif;
    uint32_t start_left = 0;
    EXPECT_TRUE(RunVu1Program(*m_, kVu1VolumeProgram, 2, gif, start_left));
    EXPECT_EQ(start_left, 222u);
    return gif;
  }
  std::unique_ptr<Vu1Memory> m_;
};

TEST_F(VolumeProgram, DrawsTheSideQuadsWhoseFacingDiffersFromTheSelector) {
  // value = S x s x ((P.x - X.x)(P'.y - X.y) - (P'.x - X.x)(P.y - X.y)) with
  // X = P + (1, 0): edge a-b gives 0, b-c gives 1, c-a gives -1 (facing).
  const GifByteList e0 = Run(0);
  ASSERT_EQ(e0.size(), (6u + 5u + 1u) * 16);
  EXPECT_EQ(GifWord(e0, 0, 0), Vu1Word(*m_, 46, 0));
  EXPECT_EQ(GifInt(e0, 1, 0), 1);
  EXPECT_EQ(GifInt(e0, 1, 3), 128);
  // Edge c-a: P_c, X_c, P_a, X_a at 4 fraction bits.
  const int32_t expected[4][2] = {{0, 16}, {16, 16}, {0, 0}, {16, 0}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(GifInt(e0, 2 + static_cast<std::size_t>(k), 0), expected[k][0]) << k;
    EXPECT_EQ(GifInt(e0, 2 + static_cast<std::size_t>(k), 1), expected[k][1]) << k;
    EXPECT_EQ(GifInt(e0, 2 + static_cast<std::size_t>(k), 3), 16) << k;
  }
  // Cap: the moved points X_a, X_b, X_c.
  EXPECT_EQ(GifWord(e0, 6, 0), Vu1Word(*m_, 47, 0));
  EXPECT_EQ(GifInt(e0, 8, 0), 16);
  EXPECT_EQ(GifInt(e0, 9, 0), 32);
  EXPECT_EQ(GifInt(e0, 10, 1), 16);
  EXPECT_EQ(GifWord(e0, 11, 0), Vu1Word(*m_, 48, 0));

  // Phase 1 rewrote the slots: +0 P, +1 X, +2 W, +3 W' = W + d with w = 1.
  EXPECT_EQ(BitsToFloat(Vu1Word(*m_, kTops + 32 + 4 + 1, 0)), 2.0f);
  EXPECT_EQ(BitsToFloat(Vu1Word(*m_, kTops + 32 + 4 + 3, 3)), 1.0f);
}

TEST_F(VolumeProgram, SelectorOneDrawsTheOtherEdgesAndNoCap) {
  const GifByteList e1 = Run(1);
  ASSERT_EQ(e1.size(), (6u + 6u + 1u) * 16);
  // Edges a-b and b-c, in that order.
  EXPECT_EQ(GifInt(e1, 2, 0), 0);
  EXPECT_EQ(GifInt(e1, 4, 0), 16);
  EXPECT_EQ(GifInt(e1, 8, 0), 16);
  EXPECT_EQ(GifInt(e1, 10, 1), 16);
  EXPECT_EQ(GifWord(e1, 12, 0), Vu1Word(*m_, 48, 0));
}

TEST_F(VolumeProgram, StripTrianglesFaceByGeometryWhateverTheParity) {
  // a, b, c, d: the second triangle (b, c, d) has the opposite index winding;
  // the sign that the parity puts on the normal enters the facing factor and
  // the edge value alike, so each triangle draws one facing edge and its cap
  // whichever parity the strip starts with.
  for (uint32_t parity : {0u, 1u}) {
    SetUp();
    SetCount(4, parity);
    SetPosition(3, 1, 1);
    const GifByteList gif = Run(0);
    ASSERT_EQ(gif.size(), (2u * (6u + 5u) + 1u) * 16) << parity;
    // Triangle 2's facing edge is b-c: P_b = (1, 0), P_c = (0, 1).
    EXPECT_EQ(GifInt(gif, 11 + 2, 0), 16) << parity;
    EXPECT_EQ(GifInt(gif, 11 + 4, 1), 16) << parity;
  }
}

TEST_F(VolumeProgram, FewerThanThreeVerticesGiveOnlyTheEndTag) {
  SetCount(2, 0);
  const GifByteList gif = Run(0);
  ASSERT_EQ(gif.size(), 16u);
  EXPECT_EQ(GifWord(gif, 0, 0), Vu1Word(*m_, 48, 0));
}

class GridProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    m_ = test::NewVu1Memory(kTops);
    test::SetDiagonal(*m_, kTops + 0, 1, 1, 1, 1);  // M0
    test::SetDiagonal(*m_, kTops + 4, 1, 1, 1, 1);  // M4
    SetFloats(*m_, kTops + 12, 100, 50, 0, 0);      // origin
    SetTag(*m_, kTops + 15, test::GifTagLow(2, false, 0, 1), 0xE);  // A+D of headers 19 and 16
    SetWords(*m_, kTops + 19, 0x19, 0, 0x3F, 0);
    SetWords(*m_, kTops + 16, 0x16, 0, 0x3F, 0);
    SetTag(*m_, kTops + 17, test::GifTagLow(0, false, 0, 3, true, 4), 0x412);
    SetTag(*m_, kTops + 18, test::GifTagLow(0, false, 0, 3, true, 4), 0x412);
    SetInts(*m_, kTops + 20, 64, -128, 0, 0);  // second-texture offset (1, -2)
    SetFloats(*m_, kTops + 30, 20000, 0.5f, 0, 0);
  }
  void SetHeader(int32_t n, uint32_t mode, bool second_pass) {
    SetWords(*m_, kTops + 23, static_cast<uint32_t>(n), mode, 0, 0);
    SetWords(*m_, kTops + 22, second_pass ? 1 : 0, 0, 0, 0);
  }
  void SetVertex(int i, int32_t gx, int32_t height, int32_t gz, int32_t alpha = 255) {
    const uint32_t v = kTops + 32 + 4 * static_cast<uint32_t>(i);
    SetInts(*m_, v + 0, 32, 48, 1, 1);
    SetInts(*m_, v + 1, 10, 20, 30, alpha);
    SetInts(*m_, v + 2, gx, height, gz, 1);
    SetInts(*m_, v + 3, 128, 256, 0, 1);
  }
  GifByteList Run() {
    GifByteList gif;
    uint32_t start_left = 0;
    EXPECT_TRUE(RunVu1Program(*m_, kVu1GridProgram, 6, gif, start_left));
    return gif;
  }
  std::unique_ptr<Vu1Memory> m_;
};

TEST_F(GridProgram, PlainModeConvertsGridValuesAndSendsBothPassesOnlyWhenAsked) {
  for (int i = 0; i < 3; ++i) SetVertex(i, 1, 1, 2);
  SetHeader(3, 4, false);
  const GifByteList first_only = Run();
  // Headers 15, 19, 16 (an A+D tag and its data), the first-pass tag with
  // EOP and 3 vertices.
  ASSERT_EQ(first_only.size(), 13u * 16);
  EXPECT_EQ(GifWord(first_only, 1, 0), 0x19u);
  // The packet starts at TOPS + 210 for the first call of a run.
  EXPECT_EQ(Vu1Word(*m_, kTops + 213, 0), 0xFFFF8003u);
  // The second pass lies in memory behind the first but is not sent.
  EXPECT_EQ(Vu1Word(*m_, kTops + 210 + 4 + 9, 0), 0xFFFF8003u);

  // Position (1 x 1024 + 100, 1 x -80 + 50, 2 x 1024, 1) = (1124, -30, 2048).
  const uint32_t first = kTops + 210 + 4;
  EXPECT_EQ(Vu1Int(*m_, first + 2, 0), 1124 * 16);
  EXPECT_EQ(Vu1Int(*m_, first + 2, 1), -30 * 16);
  EXPECT_EQ(Vu1Int(*m_, first + 2, 2), 2048 * 16);
  // Fog (20000 - 1) x 0.5 is limited to 255.
  EXPECT_EQ(Vu1Int(*m_, first + 2, 3), 255 * 16);
  // Texture (32 / 16, 48 / 16, 1, 1) x 1/w.
  EXPECT_EQ(BitsToFloat(Vu1Word(*m_, first, 0)), 2.0f);
  EXPECT_EQ(BitsToFloat(Vu1Word(*m_, first, 1)), 3.0f);
  // Second pass: (128 / 128 + 1, 256 / 128 - 2, 1, 1); alpha (255 x 1/255) x 255.
  const uint32_t second = kTops + 210 + 5 + 9;
  EXPECT_EQ(BitsToFloat(Vu1Word(*m_, second, 0)), 2.0f);
  EXPECT_EQ(BitsToFloat(Vu1Word(*m_, second, 1)), 0.0f);
  EXPECT_EQ(BitsToFloat(Vu1Word(*m_, second, 2)), 1.0f);
  EXPECT_EQ(Vu1Int(*m_, second + 1, 0), 128);
  EXPECT_EQ(Vu1Int(*m_, second + 1, 3), 254);  // 1/255 rounded toward zero

  SetUp();
  for (int i = 0; i < 3; ++i) SetVertex(i, 1, 1, 2);
  SetHeader(3, 4, true);
  const GifByteList both = Run();
  EXPECT_EQ(Vu1Word(*m_, kTops + 213, 0), 3u);
  EXPECT_EQ(both.size(), first_only.size() + 10u * 16);
}

TEST_F(GridProgram, ClippedModeDrawsInsideTrianglesAndDropsOnesBeyondAPlane) {
  // Triangles (0, 1, 2) and (0, 2, 3). Positions relative to an origin that
  // puts the grid inside the clip volume (w = 4096 from the integer w).
  SetFloats(*m_, kTops + 12, 0, 0, 0, 0);
  SetVertex(0, 0, 0, 0);
  SetVertex(1, 1, 0, 0);
  SetVertex(2, 1, 0, 1);
  SetVertex(3, 0, 0, 1);
  for (int i = 0; i < 4; ++i) SetInts(*m_, kTops + 32 + 4 * static_cast<uint32_t>(i) + 2 , 0, 0, 0, 4096);
  // Vertex 0 at the origin, 1 at x = 1024, 2 at (1024, 0, 1024), 3 at z = 1024.
  SetInts(*m_, kTops + 36 + 2, 1, 0, 0, 4096);
  SetInts(*m_, kTops + 40 + 2, 1, 0, 1, 4096);
  SetInts(*m_, kTops + 44 + 2, 0, 0, 1, 4096);
  SetHeader(4, 1, true);
  const GifByteList inside = Run();
  // Two packets of 3 vertices: 4 + 9 + 1 + 9 quadwords each.
  EXPECT_EQ(inside.size(), 2u * 23u * 16);
  // The packets alternate between TOPS + 210 and TOPS + 126.
  EXPECT_EQ(Vu1Word(*m_, kTops + 213, 0), 3u);
  EXPECT_EQ(Vu1Word(*m_, kTops + 129, 0), 3u);
  // The unclipped triangle was copied to quadwords 0-11 first: vertex 2 of
  // (0, 2, 3) is vertex 3, at x 0, z 1024.
  EXPECT_EQ(BitsToFloat(Vu1Word(*m_, 8 + 2, 2)), 1024.0f);

  // Move the whole grid beyond x = w: nothing at all is appended.
  SetUp();
  SetFloats(*m_, kTops + 12, 10000, 0, 0, 0);
  for (int i = 0; i < 4; ++i) SetVertex(i, i & 1, 0, i >> 1);
  for (int i = 0; i < 4; ++i) Vu1Word(*m_, kTops + 32 + 4 * static_cast<uint32_t>(i) + 2, 3) = 4096;
  SetHeader(4, 1, true);
  EXPECT_TRUE(Run().empty());
}

TEST_F(GridProgram, ClippedModeCutsATriangleCrossingAPlane) {
  // One corner beyond x = w: the triangle becomes a quad.
  SetFloats(*m_, kTops + 12, 0, 0, 0, 0);
  SetVertex(0, 0, 0, 0);
  SetVertex(1, 2, 0, 0);  // x = 2048 > w = 1024
  SetVertex(2, 0, 0, 0);
  SetInts(*m_, kTops + 40 + 2, 0, -6, 0, 1024);  // y = 480
  for (int i = 0; i < 3; ++i) Vu1Word(*m_, kTops + 32 + 4 * static_cast<uint32_t>(i) + 2, 3) = 1024;
  SetHeader(3, 1, false);
  const GifByteList gif = Run();
  ASSERT_FALSE(gif.empty());
  EXPECT_EQ(Vu1Word(*m_, kTops + 213, 0), 0xFFFF8004u);
  // The two new corners lie on x = w (1024 before the divide by w: x/w = 1).
  int on_plane = 0;
  for (uint32_t k = 0; k < 4; ++k) on_plane += Vu1Int(*m_, kTops + 214 + 3 * k + 2, 0) == 16;
  EXPECT_EQ(on_plane, 2);
}

TEST_F(GridProgram, BlendMovesEvenVerticesTowardTheirNeighboursMidpoints) {
  for (int i = 0; i < 9; ++i) SetVertex(i, i % 3, i * i, i / 3);
  struct Case {
    float k, r0;
    bool moved;
  };
  for (const Case& c : {Case{0, 0, false}, Case{1000, -1, true}}) {
    SetFloats(*m_, kTops + 13, c.k, c.r0, 0, 0);
    SetHeader(9, 0, false);
    m_->tops = kTops;
    Vu1Memory before = *m_;
    Run();
    // Vertex 4 blends with (3, 5); vertex 1 (odd) never moves.
    const float x3 = 0 * 1024 + 100, x5 = 2 * 1024 + 100;
    const float y3 = 9 * -80 + 50, y5 = 25 * -80 + 50;
    const uint32_t p4 = kTops + 34 + 16;
    if (c.moved) {
      EXPECT_EQ(BitsToFloat(Vu1Word(*m_, p4, 0)), (x3 + x5) * 0.5f);
      EXPECT_EQ(BitsToFloat(Vu1Word(*m_, p4, 1)), (y3 + y5) * 0.5f);
    } else {
      EXPECT_EQ(BitsToFloat(Vu1Word(*m_, p4, 0)), 1 * 1024 + 100.0f);
      EXPECT_EQ(BitsToFloat(Vu1Word(*m_, p4, 1)), 16 * -80 + 50.0f);
    }
    EXPECT_EQ(BitsToFloat(Vu1Word(*m_, kTops + 34 + 4, 1)), 1 * -80 + 50.0f);
    *m_ = before;
  }
}

}  // namespace
}  // namespace vu1_volume_grid_test
}  // namespace tavo::render::gs
