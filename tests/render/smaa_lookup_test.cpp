// SMAA's lookup textures: the generator against the copies the renderer
// embeds, and the generated values against what the area and search models
// fix: sizes, the symmetries of the line shapes, and known areas.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "smaa_lookup_textures.h"

namespace tavo::render::smaa {
namespace {

const uint8_t kEmbeddedArea[] = {
#include "smaa_area_tex.inc"
};
const uint8_t kEmbeddedSearch[] = {
#include "smaa_search_tex.inc"
};

struct Texel {
  int first, second;
  bool operator==(const Texel&) const = default;
};

class AreaTex : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { tex_ = BuildAreaTexture(); }
  static Texel At(int x, int y) {
    const uint8_t* t = &tex_[(static_cast<size_t>(y) * kAreaTexWidth + x) * 2];
    return {t[0], t[1]};
  }
  // Orthogonal cell of crossing codes (e1, e2), texel (i, j): distances i * i, j * j.
  static Texel Ortho(int e1, int e2, int i, int j) { return At(e1 * kOrthoCell + i, e2 * kOrthoCell + j); }
  static Texel Diag(int c1, int c2, int i, int j) { return At(80 + c1 * kDiagCell + i, c2 * kDiagCell + j); }
  static std::vector<uint8_t> tex_;
};
std::vector<uint8_t> AreaTex::tex_;

constexpr int kCodes[4] = {0, 1, 3, 4};
int Flip(int code) { return code == 1 ? 3 : code == 3 ? 1 : code; }
int Byte(double v) { return static_cast<int>(v * 255.0 + 0.5); }

TEST(SmaaLookup, CheckedInTexturesAreWhatTheGeneratorMakes) {
  const std::vector<uint8_t> area = BuildAreaTexture(), search = BuildSearchTexture();
  ASSERT_EQ(area.size(), 179200u);
  ASSERT_EQ(search.size(), 1024u);
  ASSERT_EQ(sizeof(kEmbeddedArea), area.size());
  ASSERT_EQ(sizeof(kEmbeddedSearch), search.size());
  EXPECT_TRUE(std::equal(area.begin(), area.end(), kEmbeddedArea))
      << "render/smaa/ is stale: run make_smaa_textures render/smaa";
  EXPECT_TRUE(std::equal(search.begin(), search.end(), kEmbeddedSearch))
      << "render/smaa/ is stale: run make_smaa_textures render/smaa";
}

TEST_F(AreaTex, LinesWithoutASlopedEndAndTheUnusedSubtexturesAreEmpty) {
  // An end with no crossing edge, or with one on both sides, gives no slope.
  for (int e1 : {0, 4})
    for (int e2 : {0, 4})
      for (int j = 0; j < kOrthoCell; ++j)
        for (int i = 0; i < kOrthoCell; ++i) ASSERT_EQ(Ortho(e1, e2, i, j), (Texel{0, 0})) << e1 << e2 << i << j;
  for (int y = 80; y < kAreaTexHeight; ++y)
    for (int x = 0; x < kAreaTexWidth; ++x) ASSERT_EQ(At(x, y), (Texel{0, 0})) << x << "," << y;
}

TEST_F(AreaTex, OrthogonalShapesAreSymmetric) {
  for (int e1 : kCodes)
    for (int e2 : kCodes)
      for (int j = 0; j < kOrthoCell; ++j)
        for (int i = 0; i < kOrthoCell; ++i) {
          // The same line walked from the other end.
          ASSERT_EQ(Ortho(e1, e2, i, j), Ortho(e2, e1, j, i)) << e1 << e2 << i << j;
          // Mirrored across the edge: the two sides swap.
          const Texel a = Ortho(e1, e2, i, j), b = Ortho(Flip(e1), Flip(e2), i, j);
          ASSERT_EQ(a.first, b.second) << e1 << e2 << i << j;
          ASSERT_EQ(a.second, b.first) << e1 << e2 << i << j;
        }
}

TEST_F(AreaTex, OrthogonalAreasTheShapesFix) {
  // L: a one-pixel line whose left crossing edge is on the pixel's side: the
  // silhouette runs from the middle of that edge (half a pixel down) to the
  // middle of the line, cutting a triangle of 1/8 from the pixel.
  EXPECT_EQ(Ortho(3, 0, 0, 0), (Texel{Byte(0.125), 0}));
  // Two pixels long: the pixel under the sloped half loses 1/4, the other none.
  EXPECT_EQ(Ortho(3, 0, 0, 1), (Texel{Byte(0.25), 0}));
  EXPECT_EQ(Ortho(3, 0, 1, 0), (Texel{0, 0}));
  // Pixels past the middle of a long L are untouched.
  EXPECT_EQ(Ortho(3, 0, 3, 1), (Texel{0, 0}));
  // Z: the silhouette crosses the edge in the middle of the line: the middle
  // pixel of a three-pixel line has 1/24 on either side.
  EXPECT_EQ(Ortho(3, 1, 1, 1), (Texel{Byte(1.0 / 24.0), Byte(1.0 / 24.0)}));
  EXPECT_EQ(Ortho(3, 1, 0, 0), (Texel{Byte(0.125), Byte(0.125)}));
  // U: both halves on the pixel's side, raised for short lines: a one-pixel
  // bump takes almost half of the colour across.
  const Texel u = Ortho(3, 3, 0, 0);
  EXPECT_GT(u.first, Byte(0.25));
  EXPECT_LE(u.first, Byte(0.5));
  EXPECT_EQ(u.second, 0);
  // Areas shrink along a long line towards its middle.
  for (int i = 1; i < kOrthoCell; ++i) EXPECT_LE(Ortho(3, 0, i, 15).first, Ortho(3, 0, i - 1, 15).first) << i;
}

TEST_F(AreaTex, DiagonalAreasTheShapeFixes) {
  // Away from its ends a 45-degree staircase is cut by the line through the
  // middles of its edges: 1/8 of each pixel on either side, whatever the ends.
  for (int c1 = 0; c1 < 4; ++c1)
    for (int c2 = 0; c2 < 4; ++c2)
      for (auto [i, j] : {std::pair{2, 3}, {5, 5}, {7, 1}, {12, 6}})
        EXPECT_EQ(Diag(c1, c2, i, j), (Texel{Byte(0.125), Byte(0.125)})) << c1 << c2 << i << j;
  // The lower end pixel: a line turning vertical reaches its left edge (1/8),
  // one turning horizontal stops at the middle of its top edge (nothing),
  // an unknown end is the mean of both.
  EXPECT_EQ(Diag(1, 0, 0, 5).first, Byte(0.125));
  EXPECT_EQ(Diag(2, 0, 0, 5).first, 0);
  EXPECT_EQ(Diag(0, 0, 0, 5).first, Byte(0.0625));
  // The upper end pixel: the pixel above it keeps its sliver only when the
  // line turns vertical there.
  EXPECT_EQ(Diag(0, 1, 5, 0).second, Byte(0.125));
  EXPECT_EQ(Diag(0, 2, 5, 0).second, 0);
}

TEST_F(AreaTex, DiagonalLinesWalkedFromTheOtherEndSwapTheirSides) {
  // A staircase turned half a turn is the same staircase with its ends
  // exchanged and the pixel above each line pixel taking its place. The
  // blending pass relies on this: it reads lines falling to the right with
  // their ends and distances exchanged.
  for (int c1 = 0; c1 < 4; ++c1)
    for (int c2 = 0; c2 < 4; ++c2)
      for (int j = 0; j < kDiagCell; ++j)
        for (int i = 0; i < kDiagCell; ++i) {
          const Texel a = Diag(c1, c2, i, j), b = Diag(c2, c1, j, i);
          ASSERT_EQ(a.first, b.second) << c1 << c2 << i << j;
          ASSERT_EQ(a.second, b.first) << c1 << c2 << i << j;
        }
}

TEST(SearchTex, PixelsOfTheLastPairFollowTheFetchedEdges) {
  const std::vector<uint8_t> tex = BuildSearchTexture();
  auto at = [&](int x, int row) { return tex[static_cast<size_t>(row) * kSearchTexWidth + x]; };
  for (uint8_t v : tex) ASSERT_TRUE(v == 0 || v == 127 || v == 254) << int{v};
  // Lookup at (crossing * 32 [+ 33 for rightward searches], 32 - line * 32);
  // fetch weights 21 near and 7 far in the line's row, 3 and 1 across it.
  struct Case {
    bool rightwards;
    int crossing, line, pixels;
  } cases[] = {
      {false, 0, 28, 2},   // both top edges, no crossing edge
      {false, 0, 32, 2},   // the row across does not matter
      {false, 0, 21, 1},   // only the near pixel on the line
      {false, 21, 28, 1},  // crossing edge beside the near pixel: it ends there
      {false, 7, 28, 2},   // crossing edge beside the far pixel only
      {false, 3, 7, 0},    // no edge at the near pixel
      {true, 0, 28, 2},
      {true, 21, 28, 0},  // crossing edge before the near pixel: nothing on the line
      {true, 3, 21, 0},
      {true, 7, 28, 1},  // crossing edge between the pair
      {true, 0, 21, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SearchPixels(c.rightwards, c.crossing, c.line), c.pixels)
        << c.rightwards << " " << c.crossing << " " << c.line;
    const int row = 32 - c.line;
    if (row < kSearchTexHeight) {
      EXPECT_EQ(at(c.crossing + (c.rightwards ? 33 : 0), row), 127 * c.pixels);
    }
  }
  // Without the near top edge nothing is added: those rows are cut off, and
  // the last row kept (no such fetch value) reads 0 for the clamped lookup.
  for (int x = 0; x < kSearchTexWidth; ++x) EXPECT_EQ(at(x, kSearchTexHeight - 1), 0) << x;
}

}  // namespace
}  // namespace tavo::render::smaa
