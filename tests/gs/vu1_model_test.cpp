// The model program: packets, transforms, lighting, clipping and culling,
// checked against values worked out by hand from the program's formulas.
#include <gtest/gtest.h>

#include "vu1_programs.h"
#include "vu_float_mode.h"
#include "vu_test_util.h"

namespace tavo::render::gs {
namespace vu1_model_test {
namespace {

using test::GifInt;
using test::GifWord;
using test::SetFloats;
using test::SetInts;
using test::SetTag;
using test::SetWords;

constexpr uint32_t kTops = 0x100;
constexpr uint64_t kXyzf2Regs = 0x412;  // ST, RGBAQ, XYZF2

class ModelProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    m_ = test::NewVu1Memory(kTops);
    // M0: c = (2x, 3y, z, z), so g = 1/z.
    SetFloats(*m_, kTops + 0, 2, 0, 0, 0);
    SetFloats(*m_, kTops + 1, 0, 3, 0, 0);
    SetFloats(*m_, kTops + 2, 0, 0, 1, 1);
    SetFloats(*m_, kTops + 3, 0, 0, 0, 0);
    test::SetDiagonal(*m_, kTops + 4, 1, 1, 1, 1);   // M4: clip = position
    test::SetDiagonal(*m_, kTops + 8, 1, 1, 1, 1);   // M8
    test::SetDiagonal(*m_, kTops + 16, 1, 1, 1, 1);  // M16
    SetTag(*m_, kTops + 21, test::GifTagLow(0, false, 0, 3, true, 5), kXyzf2Regs);  // fan
    SetTag(*m_, kTops + 22, test::GifTagLow(0, false, 0, 3, true, 4), kXyzf2Regs);  // strip
    SetTag(*m_, kTops + 25, test::GifTagLow(0, true, 0, 3, true, 4), kXyzf2Regs);
    SetTag(*m_, kTops + 26, test::GifTagLow(1, false, 0, 1), 0xE);  // A+D in front of each pass
    SetWords(*m_, kTops + 27, 0x27, 0, 0x42, 0);
    SetWords(*m_, kTops + 28, 0x28, 0, 0x42, 0);
    SetTag(*m_, kTops + 31, test::GifTagLow(0, true, 0, 3, true, 5), kXyzf2Regs);
    SetFloats(*m_, kTops + 30, 10, 2, 0, 0);  // fog = (10 - w) x 2
  }

  void SetCount(int32_t n, uint32_t flags = 0, uint32_t winding = 0) {
    SetWords(*m_, kTops + 23, static_cast<uint32_t>(n) & 0xFFFF, flags, winding, 0);
  }
  void SetClipping(bool on, bool invert_winding = false) {
    SetWords(*m_, kTops + 29, invert_winding ? 1 : 0, on ? 1 : 0, 0, 0);
  }
  void SetVertex(int i, float x, float y, float z, float w, int32_t r = 10, int32_t g = 20, int32_t b = 30,
                 int32_t ny = 0) {
    const uint32_t v = kTops + 32 + 4 * static_cast<uint32_t>(i);
    SetInts(*m_, v + 0, 4096, 8192, 4096, 0);
    SetInts(*m_, v + 1, r, g, b, 128);
    SetFloats(*m_, v + 2, x, y, z, w);
    SetInts(*m_, v + 3, 0, ny, 0, 0);
  }
  GifByteList Run(int variant) {
    GifByteList gif;
    uint32_t start_left = 0;
    static const uint32_t kAddress[4] = {kVu1ModelProgramVariant0, kVu1ModelProgramVariant1,
                                         kVu1ModelProgramVariant2, kVu1ModelProgramVariant3};
    EXPECT_TRUE(RunVu1Program(*m_, kAddress[variant], 8, gif, start_left));
    return gif;
  }

  std::unique_ptr<Vu1Memory> m_;
};

TEST_F(ModelProgram, StripWithoutClippingIsOnePacketOfAllVertices) {
  SetCount(5);
  SetClipping(false);
  for (int i = 0; i < 5; ++i) SetVertex(i, 8.0f + static_cast<float>(i), 4, 2, 1, 10 + i);
  const GifByteList gif = Run(0);

  ASSERT_EQ(gif.size(), 16u * 16);
  // 5 - 3 is even: the packet is built at TOPS + 126.
  EXPECT_EQ(Vu1Word(*m_, kTops + 126, 0), 0xFFFF8005u);
  EXPECT_EQ(GifWord(gif, 0, 0), 0xFFFF8005u);
  EXPECT_EQ(GifWord(gif, 0, 1), Vu1Word(*m_, kTops + 22, 1));
  EXPECT_EQ(GifWord(gif, 0, 2), static_cast<uint32_t>(kXyzf2Regs));
  for (int i = 0; i < 5; ++i) {
    const std::size_t q = 1 + 3 * static_cast<std::size_t>(i);
    // c = (2x, 12, 2, 2), g = 0.5: screen (x, 6, 1), fog (10 - 2) x 2 = 16.
    EXPECT_EQ(test::GifFloat(gif, q, 0), 0.5f);
    EXPECT_EQ(test::GifFloat(gif, q, 1), 1.0f);
    EXPECT_EQ(test::GifFloat(gif, q, 2), 0.5f);
    EXPECT_EQ(GifInt(gif, q + 1, 0), 10 + i);
    EXPECT_EQ(GifInt(gif, q + 1, 3), 128);
    EXPECT_EQ(GifInt(gif, q + 2, 0), (8 + i) * 16);
    EXPECT_EQ(GifInt(gif, q + 2, 1), 96);
    EXPECT_EQ(GifInt(gif, q + 2, 2), 16);
    EXPECT_EQ(GifInt(gif, q + 2, 3), 256);
  }

  // An odd n - 3 builds the packet at TOPS + 230.
  SetCount(4);
  const GifByteList four = Run(0);
  EXPECT_EQ(four.size(), 13u * 16);
  EXPECT_EQ(Vu1Word(*m_, kTops + 230, 0), 0xFFFF8004u);
}

TEST_F(ModelProgram, LightingScalesTheColourOnlyWhereTheVariantHasIt) {
  // n' = (0, 1, 0, 0) picks light 1; sum = C1; colour x (sum + ambient).
  SetFloats(*m_, kTops + 13, 0.5f, 0.25f, 1.0f, 0);
  SetFloats(*m_, kTops + 20, 0.25f, 0.25f, 0, 0);
  SetClipping(false);
  SetVertex(0, 1, 1, 2, 1, 100, 300, 300, 4096);
  SetVertex(1, 1, 1, 2, 1, 100, 300, 300, 4096);
  SetVertex(2, 1, 1, 2, 1, 100, 300, 300, 4096);
  struct Case {
    int variant;
    uint32_t flags;
    int32_t r, g, b;
  };
  const Case cases[] = {
      {2, 2, 75, 150, 255},  // lit and limited to 255
      {2, 0, 100, 300, 300},
      {0, 2, 100, 300, 300},  // variant 0 has no lighting
  };
  for (const Case& c : cases) {
    SetCount(3, c.flags);
    const GifByteList gif = Run(c.variant);
    ASSERT_EQ(gif.size(), 10u * 16);
    EXPECT_EQ(GifInt(gif, 2, 0), c.r) << c.variant << "/" << c.flags;
    EXPECT_EQ(GifInt(gif, 2, 1), c.g) << c.variant << "/" << c.flags;
    EXPECT_EQ(GifInt(gif, 2, 2), c.b) << c.variant << "/" << c.flags;
    EXPECT_EQ(GifInt(gif, 2, 3), 128);
  }
}

TEST_F(ModelProgram, ClippingDrawsFarTrianglesWholeAndDropsTrianglesOutsideOnePlane) {
  SetClipping(true);
  SetCount(3);
  struct Case {
    const char* name;
    float pos[3][4];
    std::size_t quadwords;  // sent
    uint32_t tag_word0;
  };
  const Case cases[] = {
      // w > 8192: no outcode test at all, even far outside the view.
      {"far", {{1e6f, 0, 0, 9000}, {2e6f, 0, 0, 9000}, {1e6f, 1e6f, 0, 9000}}, 10, 0xFFFF8003u},
      // w = 8192 is near; inside every plane: drawn whole.
      {"near inside", {{0, 0, 0, 8192}, {1, 0, 0, 8192}, {0, 1, 0, 8192}}, 10, 0xFFFF8003u},
      // All three beyond x > |w|: only the empty EOP tag.
      {"outside", {{2, 0, 0, 1}, {3, 0, 0, 1}, {2, 1, 0, 1}}, 1, 0xFFFF8000u},
      // Beyond y < -|w| with a negative w.
      {"outside below", {{0, -2, 0, -1}, {0, -3, 0, -1}, {1, -2, 0, -1}}, 1, 0xFFFF8000u},
  };
  for (const Case& c : cases) {
    for (int j = 0; j < 3; ++j) SetVertex(j, c.pos[j][0], c.pos[j][1], c.pos[j][2], c.pos[j][3]);
    const GifByteList gif = Run(0);
    ASSERT_EQ(gif.size(), c.quadwords * 16) << c.name;
    EXPECT_EQ(GifWord(gif, 0, 0), c.tag_word0) << c.name;
    if (c.quadwords == 1) {
      EXPECT_EQ(GifWord(gif, 0, 1), 0u) << c.name;
    } else {
      EXPECT_EQ(GifWord(gif, 0, 1), Vu1Word(*m_, kTops + 22, 1)) << c.name;
    }
  }
}

TEST_F(ModelProgram, TriangleCrossingXEqualsWBecomesAFanOfFour) {
  // M0 = diag(1000, 1000, 1, 1): screen = 1000 x clip position.
  test::SetDiagonal(*m_, kTops + 0, 1000, 1000, 1, 1);
  SetClipping(true);
  SetCount(3);
  SetVertex(0, 0, 0, 0, 1);     // A, inside
  SetVertex(1, 2, 0, 0, 1);     // B, beyond x = w
  SetVertex(2, 0, 0.5f, 0, 1);  // C, inside

  for (int variant : {0, 1}) {
    SCOPED_TRACE(variant);
    float t;
    {
      ScopedVuFloatMode mode;
      volatile float half = 0.5f;
      t = variant == 1 ? half + 0.001f : half;
    }
    // Edges C->A, A->B, B->C give C, A, A+(B-A)t, C+(B-C)t; the five planes
    // that cut nothing each rotate the list by one, leaving
    // [C+(B-C)t, C, A, A+(B-A)t].
    float cb_x, cb_y, ab_x;
    {
      ScopedVuFloatMode mode;
      volatile float vt = t;
      cb_x = 0.0f + (2.0f - 0.0f) * vt;
      cb_y = 0.5f + (0.0f - 0.5f) * vt;
      ab_x = 0.0f + (2.0f - 0.0f) * vt;
    }
    auto fixed = [](float v) {
      ScopedVuFloatMode mode;
      volatile float s = v * 1000.0f;
      return static_cast<int32_t>(static_cast<double>(s) * 16.0);
    };
    const int32_t expected[4][2] = {{fixed(cb_x), fixed(cb_y)}, {0, 8000}, {0, 0},
                                    {fixed(ab_x), 0}};
    const GifByteList gif = Run(variant);
    if (variant == 0) {
      ASSERT_EQ(gif.size(), 13u * 16);
      EXPECT_EQ(GifWord(gif, 0, 0), 0xFFFF8004u);
      EXPECT_EQ(GifWord(gif, 0, 1), Vu1Word(*m_, kTops + 21, 1));
      for (int k = 0; k < 4; ++k) {
        const std::size_t q = 1 + 3 * static_cast<std::size_t>(k) + 2;
        EXPECT_EQ(GifInt(gif, q, 0), expected[k][0]) << "vertex " << k;
        EXPECT_EQ(GifInt(gif, q, 1), expected[k][1]) << "vertex " << k;
        EXPECT_EQ(GifInt(gif, 1 + 3 * static_cast<std::size_t>(k) + 1, 0), 10) << "colour kept";
      }
    } else {
      // Two-pass variant: [A+D tag][A+D data][fan tag with EOP] and the first pass.
      ASSERT_EQ(gif.size(), (3u + 12u) * 16);
      EXPECT_EQ(GifWord(gif, 2, 0), 0xFFFF8004u);
      EXPECT_EQ(GifInt(gif, 3 + 2, 0), expected[0][0]);
      EXPECT_EQ(GifInt(gif, 3 + 2, 1), expected[0][1]);
      EXPECT_EQ(GifInt(gif, 3 + 9 + 2, 0), expected[3][0]);
      // 0.001 of the edge further out than the plane itself.
      EXPECT_GT(expected[3][0], 16000);
    }
  }
}

TEST_F(ModelProgram, TwoPassVariantSendsTheSecondPassOnlyWithFlagBit2) {
  SetClipping(false);
  for (int i = 0; i < 3; ++i) SetVertex(i, 1, 1, 2, 1, 10, 20, 30, -4096);
  struct Case {
    int variant;
    uint32_t flags;
    std::size_t quadwords;
    int32_t screen_z;  // c.z / c.w = 1 at 4 fraction bits; variant 3 scales z by 16 first
  };
  for (const Case& c : {Case{1, 0, 12, 16}, Case{1, 4, 24, 16}, Case{3, 4, 24, 256}}) {
    SetCount(3, c.flags);
    const GifByteList gif = Run(c.variant);
    ASSERT_EQ(gif.size(), c.quadwords * 16) << c.flags;
    EXPECT_EQ(GifInt(gif, 5, 2), c.screen_z) << c.variant;
    EXPECT_EQ(GifWord(gif, 0, 0), Vu1Word(*m_, kTops + 26, 0));
    EXPECT_EQ(GifWord(gif, 1, 0), 0x28u);
    EXPECT_EQ(GifWord(gif, 2, 0), c.flags ? 3u : 0xFFFF8003u);
    if (c.flags) {
      EXPECT_EQ(GifWord(gif, 13, 0), 0x27u);
      EXPECT_EQ(GifWord(gif, 14, 0), 0xFFFF8003u);
      // Second pass: n' = (0, -1, 0, 0), g = 0.5: STQ ((1 - 0) 0.5 g, (0 + 1) 0.5 g, g, g),
      // colour (0, 0, 0, 128) because n'.y < 0.
      EXPECT_EQ(test::GifFloat(gif, 15, 0), 0.25f);
      EXPECT_EQ(test::GifFloat(gif, 15, 1), 0.25f);
      EXPECT_EQ(test::GifFloat(gif, 15, 2), 0.5f);
      EXPECT_EQ(test::GifFloat(gif, 15, 3), 0.5f);
      EXPECT_EQ(GifInt(gif, 16, 0), 0);
      EXPECT_EQ(GifInt(gif, 16, 3), 128);
      EXPECT_EQ(GifInt(gif, 17, 0), GifInt(gif, 5, 0));
    }
  }
}

TEST_F(ModelProgram, BackFaceCullingSetsTheAdcBitFromTheThirdVertexOn) {
  // Screen = clip position (M0 identity, w = 1), fog 0.
  test::SetDiagonal(*m_, kTops + 0, 1, 1, 1, 1);
  SetFloats(*m_, kTops + 30, 0, 0, 0, 0);
  SetVertex(0, 0, 0, 0, 1);
  SetVertex(1, 10, 0, 0, 1);
  SetVertex(2, 0, 10, 0, 1);
  SetVertex(3, 10, 10, 0, 1);
  struct Case {
    uint32_t winding;
    bool invert;
    bool culled;
  };
  // Parity n - 3 = 1; G = winding ^ invert ^ 1. With G = 0 the strip's
  // triangles test clockwise and are culled.
  const Case cases[] = {{0, false, false}, {1, false, true}, {1, true, false}, {0, true, true}};
  for (const Case& c : cases) {
    SetCount(4, 1, c.winding);
    SetClipping(false, c.invert);
    SetFloats(*m_, 0, 0, 0, 0, 0);
    SetFloats(*m_, 1, 0, 0, 0, 0);
    const GifByteList gif = Run(1);
    ASSERT_EQ(gif.size(), (3u + 12u) * 16);
    for (int i = 0; i < 4; ++i) {
      const uint32_t fog = GifWord(gif, 3 + 3 * static_cast<std::size_t>(i) + 2, 3);
      const bool adc = i >= 2 && c.culled;
      EXPECT_EQ(fog, adc ? 0x8000u : 0u) << "winding " << c.winding << " invert " << c.invert << " vertex " << i;
    }
  }
}

TEST_F(ModelProgram, CountsAreSigned16BitAndAddressesWrap) {
  SetClipping(false);
  struct Case {
    int32_t count;
    uint32_t word0;
    std::size_t quadwords;
  };
  // A negative count makes a tag of NLOOP 0x7FFE and writes no vertex; the
  // kick sends no more than the memory holds. Counts above what fits behind
  // the header are used as they are: 300 vertices end before the packet
  // wraps onto its own tag.
  for (const Case& c : {Case{0, 0xFFFF8000u, 1}, Case{-2, 0xFFFFFFFEu, 1024}, Case{300, 0xFFFF812Cu, 1 + 900}}) {
    SetCount(c.count);
    const GifByteList gif = Run(0);
    ASSERT_EQ(gif.size(), c.quadwords * 16) << c.count;
    EXPECT_EQ(GifWord(gif, 0, 0), c.word0);
  }

  // 1000 vertices: 3000 vertex quadwords wrap round the memory, over the
  // header and over the packet's own tag; every write stays inside the block
  // and the kick sends at most one memory's worth.
  SetCount(1000);
  const GifByteList gif = Run(0);
  EXPECT_GT(gif.size(), 0u);
  EXPECT_LE(gif.size(), 1024u * 16);
}

}  // namespace
}  // namespace vu1_model_test
}  // namespace tavo::render::gs
