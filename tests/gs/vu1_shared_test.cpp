// VU1 program selection, the VU float mode and the rules the rewrites share.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <future>
#include <thread>

#include "vu1_programs.h"
#include "vu_float_mode.h"
#include "vu_test_util.h"

namespace tavo::render::gs {
namespace vu1_shared_test {
namespace {

using test::GifWord;
using test::NewVu1Memory;
using test::SetFloats;
using test::SetTag;
using test::SetWords;

// (1.5 + 2^-23)^2 = 2.25 + 1.5 ulp (+ a tiny rest): to nearest it rounds up
// to 2.25 + 2 ulp, toward zero it stays at 2.25 + 1 ulp.
constexpr uint32_t kFactorBits = 0x3FC00001;
constexpr uint32_t kProductNearest = 0x40100002;
constexpr uint32_t kProductTowardZero = 0x40100001;

uint32_t SquareOf(uint32_t bits) {
  volatile float a = BitsToFloat(bits);
  volatile float p = a * a;
  return FloatToBits(p);
}

TEST(VuFloatMode, RoundsTowardZeroInsideAndRestoresAfterwards) {
  ASSERT_EQ(SquareOf(kFactorBits), kProductNearest);
  const uint32_t before = CurrentFloatControlWord();
  {
    ScopedVuFloatMode mode;
    EXPECT_EQ(CurrentFloatControlWord() & kVuFloatModeBits, kVuFloatModeBits);
    EXPECT_EQ(SquareOf(kFactorBits), kProductTowardZero);
    // Denormal inputs read as zero and denormal results flush to zero.
    volatile float tiny = BitsToFloat(0x00000001);
    volatile float sum = tiny + tiny;
    EXPECT_EQ(FloatToBits(sum), 0u);
    volatile float small = 1e-30f;
    volatile float product = small * small;
    EXPECT_EQ(FloatToBits(product), 0u);
  }
  EXPECT_EQ(CurrentFloatControlWord(), before);
  EXPECT_EQ(SquareOf(kFactorBits), kProductNearest);
}

TEST(VuFloatMode, IsRestoredWhenAnExceptionLeavesTheScope) {
  const uint32_t before = CurrentFloatControlWord();
  try {
    ScopedVuFloatMode mode;
    (void)SquareOf(kFactorBits);
    throw std::runtime_error("leaves the rewrite");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(CurrentFloatControlWord(), before);
}

TEST(VuFloatMode, IsPerThread) {
  const uint32_t before = CurrentFloatControlWord();
  std::promise<void> entered, release;
  std::thread worker([&] {
    ScopedVuFloatMode mode;
    entered.set_value();
    release.get_future().wait();
  });
  entered.get_future().wait();
  EXPECT_EQ(CurrentFloatControlWord() & kVuFloatModeBits, before & kVuFloatModeBits);
  EXPECT_EQ(SquareOf(kFactorBits), kProductNearest);
  release.set_value();
  worker.join();
}

TEST(Vu1Rules, LoadRuleClampsInfinityAndNaNKeepingTheSign) {
  struct Case {
    uint32_t bits;
    float expected;
  };
  const Case cases[] = {
      {0x7F800000, 3.4028235e38f}, {0xFF800000, -3.4028235e38f}, {0x7FC00000, 3.4028235e38f},
      {0xFFC00000, -3.4028235e38f}, {0x3F800000, 1.0f},          {0x7F7FFFFF, 3.4028235e38f},
  };
  for (const Case& c : cases) EXPECT_EQ(VuLoadFloat(c.bits), c.expected) << std::hex << c.bits;

  // A matrix column holding infinity acts as the largest float.
  auto m = NewVu1Memory();
  SetWords(*m, 10, 0x7F800000, 0, 0, 0);
  SetFloats(*m, 11, 0, 1, 0, 0);
  SetFloats(*m, 12, 0, 0, 1, 0);
  SetFloats(*m, 13, 0, 0, 0, 1);
  ScopedVuFloatMode mode;
  const Vec4 r = TransformByVu1Matrix(LoadVu1Matrix(*m, 10), Vec4{-1, 2, 3, 4});
  EXPECT_EQ(r.x, -3.4028235e38f);
  EXPECT_EQ(r.y, 2.0f);
}

TEST(Vu1Rules, ReciprocalOfZeroIsTheLargestFloatWithTheZerosSign) {
  EXPECT_EQ(VuReciprocal(0.0f), 3.4028235e38f);
  EXPECT_EQ(VuReciprocal(-0.0f), -3.4028235e38f);
  EXPECT_EQ(VuReciprocal(4.0f), 0.25f);
}

TEST(Vu1Rules, FixedStoreScalesTruncatesAndSaturates) {
  struct Case {
    float value;
    int bits;
    uint32_t expected;
  };
  const Case cases[] = {
      {1.5f, 4, 24},
      {-3.0e9f, 4, 0x80000000},
      {3.0e9f, 0, 0x7FFFFFFF},
      {-1.99f, 4, static_cast<uint32_t>(-31)},
      {2.9f, 0, 2},
      {NAN, 12, 0x80000000},
      {0.5f, 12, 2048},
      {134217720.0f, 4, 0x7FFFFF80},
      {134217728.0f, 4, 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VuFloatToFixed(c.value, c.bits), c.expected) << c.value << " with " << c.bits << " bits";
  }
}

TEST(Vu1Kick, WrapsFromTheLastQuadwordToTheFirst) {
  auto m = NewVu1Memory();
  // An IMAGE tag of 5 quadwords at 1020: 1020-1023, then 0-1.
  SetTag(*m, 1020, test::GifTagLow(5, true, 2, 0), 0);
  for (uint32_t q = 1021; q < 1024; ++q) SetWords(*m, q, q, 0, 0, 0);
  SetWords(*m, 0, 1024, 0, 0, 0);
  SetWords(*m, 1, 1025, 0, 0, 0);
  SetWords(*m, 2, 0xDEAD, 0, 0, 0);
  GifByteList gif;
  KickVu1Packets(*m, 1020, gif);
  ASSERT_EQ(gif.size(), 6u * 16);
  for (uint32_t i = 1; i < 6; ++i) EXPECT_EQ(GifWord(gif, i, 0), 1020 + i);
}

TEST(Vu1Kick, FollowsTagsUntilEopAndStopsAfter64) {
  auto m = NewVu1Memory();
  // NLOOP 0 without EOP: the lone tag, then the next quadword is a tag.
  SetTag(*m, 100, test::GifTagLow(0, false, 0, 1), 0);
  // REGLIST NLOOP 3, NREG 1: 3 registers in 2 quadwords.
  SetTag(*m, 101, test::GifTagLow(3, false, 1, 1), 0xE);
  SetTag(*m, 104, test::GifTagLow(1, true, 0, 2), 0);
  SetTag(*m, 107, test::GifTagLow(1, true, 0, 1), 0);  // after EOP: not sent
  GifByteList gif;
  KickVu1Packets(*m, 100, gif);
  EXPECT_EQ(gif.size(), (1u + 3u + 3u) * 16);

  // A memory full of tags without EOP ends after 64 of them.
  auto empty = NewVu1Memory();
  for (uint32_t q = 0; q < 1024; ++q) SetTag(*empty, q, test::GifTagLow(0, false, 0, 1), 0);
  gif.clear();
  KickVu1Packets(*empty, 0, gif);
  EXPECT_EQ(gif.size(), 64u * 16);
}

TEST(Vu1Kick, BoundsATagThatClaimsMoreThanTheMemory) {
  auto m = NewVu1Memory();
  SetTag(*m, 0, test::GifTagLow(0x7FFF, true, 0, 0), 0);  // 32767 x 16 quadwords
  GifByteList gif;
  KickVu1Packets(*m, 0, gif);
  EXPECT_EQ(gif.size(), 1024u * 16);
}

// The model and grid programs' triangle by triangle loops cut the vertex
// count (TOPS + 23) to the 248 vertex records that fit in VU1 memory from
// TOPS + 32: each triangle may kick a packet of up to the whole memory, so a
// count of 32767 sent half a gigabyte and ran for seconds.
TEST(Vu1Kick, TriangleLoopsCutVertexCountsBeyondTheMemory) {
  for (const auto& [count, expected] : {std::pair<int32_t, int32_t>{3, 3}, {248, 248}, {249, 248}, {0x7FFF, 248},
                                        {-32768, -32768}, {-1, -1}}) {
    EXPECT_EQ(Vu1TriangleLoopCount(count, 0), expected) << count;
  }

  // Over a memory of tags without EOP every kick sends 64 quadwords. The model
  // program run with 32767 vertices sends what it sends with 248; the grid
  // program converts all 32767 records first (wrapping over the memory, as the
  // count says), and its triangles then send no more than 248 kicks can.
  const auto run = [](uint32_t count, bool grid) {
    auto memory = NewVu1Memory();
    memory->tops = 0;
    SetWords(*memory, 23, count, 1, 0, 0);  // grid: mode 1, clipped triangles
    SetWords(*memory, 29, 0, 1, 0, 0);       // model: triangle by triangle
    GifByteList gif;
    ScopedVuFloatMode mode;
    if (grid) {
      RunVu1GridProgram(*memory, gif);
    } else {
      RunVu1ModelProgram(*memory, 0, gif);
    }
    return gif;
  };
  const GifByteList model = run(248, false);
  EXPECT_GT(model.size(), 0u);
  EXPECT_EQ(run(0x7FFF, false), model);
  const GifByteList grid = run(0x7FFF, true);
  EXPECT_GT(grid.size(), 0u);
  EXPECT_LE(grid.size(), 248u * 1024 * 16);
}

TEST(Vu1Clipper, ModelAndGridInsideRulesDifferOnlyAtZeroOnTheMinusPlanes) {
  ScopedVuFloatMode mode;
  const float kNegZero = -0.0f;
  struct Case {
    const char* name;
    float coordinate, w, sign;
    bool model_inside, grid_inside;
  } cases[] = {
      {"well inside", 1, 2, 1, true, true},
      {"well outside", 3, 2, 1, false, false},
      {"on the plane x = w", 2, 2, 1, false, false},
      {"on the plane -x = w", -2, 2, -1, false, false},
      {"+0 with w +0, plane x", 0, 0, 1, false, false},
      {"+0 with w +0, plane -x", 0, 0, -1, false, true},
      {"-0 with w +0, plane -x", kNegZero, 0, -1, false, true},
      {"+0 with w -0, plane -x", 0, kNegZero, -1, false, false},
      {"-0 with w -0, plane x", kNegZero, kNegZero, 1, false, false},
  };
  for (const Case& c : cases) {
    for (int axis = 0; axis < 3; ++axis) {
      Vec4 p{0.5f, 0.5f, 0.5f, c.w};
      p[axis] = c.coordinate;
      EXPECT_EQ(Vu1ClipInsidePlane(Vu1ClipInside::kStrictlyBelow, p, axis, c.sign), c.model_inside)
          << c.name << " axis " << axis;
      EXPECT_EQ(Vu1ClipInsidePlane(Vu1ClipInside::kSignBit, p, axis, c.sign), c.grid_inside)
          << c.name << " axis " << axis;
    }
  }
}

TEST(Vu1Clipper, TheRulesGiveOtherPolygonsWhereAnEdgeCrossesTheOrigin) {
  // The edge from (-1, 0, 0, 1) to (1, 0, 0, -1) leaves the plane x = w at
  // exactly (0, 0, 0, +0), which only the grid's rule keeps inside -x = w.
  // A triangle away from zero is clipped alike by both rules.
  struct Case {
    const char* name;
    Vec4 corners[3];
    bool differ;
  } cases[] = {
      {"edge through the origin", {{-1, 0, 0, 1}, {1, 0, 0, -1}, {-0.5f, 0.25f, 0.25f, 1}}, true},
      {"crossing x = w away from zero", {{0, 0, 0, 1}, {3, 0, 0, 1}, {0, 0.5f, 0, 1}}, false},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> words[2];
    int counts[2];
    const Vu1ClipInside rules[2] = {Vu1ClipInside::kStrictlyBelow, Vu1ClipInside::kSignBit};
    for (int r = 0; r < 2; ++r) {
      ScopedVuFloatMode mode;
      auto m = NewVu1Memory();
      for (uint32_t j = 0; j < 3; ++j) {
        Vu1ClipVertex v;
        v.q[2] = c.corners[j];
        v.q[4] = c.corners[j];
        StoreVu1Quadwords5(*m, kVu1ClipBufferA + 5 * j, v);
      }
      Mat4 identity;
      for (int k = 0; k < 4; ++k) identity.col[k][k] = 1.0f;
      Vu1ClipRule rule;
      rule.inside = rules[r];
      uint32_t buffer = 0;
      counts[r] = ClipVu1Triangle(*m, identity, rule, &buffer);
      for (int k = 0; k < counts[r]; ++k)
        for (int w = 0; w < 20; ++w) words[r].push_back(Vu1Word(*m, buffer + 5 * static_cast<uint32_t>(k) + w / 4, w % 4));
    }
    EXPECT_EQ(counts[0] != counts[1] || words[0] != words[1], c.differ)
        << c.name << ": " << counts[0] << " and " << counts[1] << " vertices";
    if (!c.differ) {
      EXPECT_GE(counts[0], 3) << c.name;
    }
  }
}

TEST(Vu1Dispatch, MapsMicrocodeAddressAndStartToARewrite) {
  struct Case {
    uint32_t address;
    uint32_t start;
    bool handled;
    uint32_t start_left;  // 99: unchanged
    bool appends;
  };
  const Case cases[] = {
      {kVu1ModelProgramVariant0, 0, true, 2, false}, {kVu1ModelProgramVariant1, 0, true, 2, false},
      {kVu1ModelProgramVariant2, 0, true, 2, false}, {kVu1ModelProgramVariant3, 0, true, 2, false},
      {kVu1VolumeProgram, 0, true, 2, false},        {kVu1GridProgram, 0, true, 2, false},
      {kVu1ModelProgramVariant0, 8, true, 2, true},  {kVu1ModelProgramVariant3, 2, true, 2, true},
      {kVu1VolumeProgram, 2, true, 222, true},       {kVu1VolumeProgram, 222, true, 222, true},
      {kVu1VolumeProgram, 5, false, 99, false},      {kVu1GridProgram, 4, true, 2, true},
      {0x00123450, 2, false, 99, false},             {0, 0, false, 99, false},
  };
  for (const Case& c : cases) {
    auto m = NewVu1Memory(0x100);
    // An empty EOP tag wherever a rewrite might kick, so every run sends something.
    for (uint32_t q = 0; q < 1024; ++q) SetTag(*m, q, test::GifTagLow(0, true, 0, 1), 0);
    SetWords(*m, 0x100 + 23, 0, 4, 0, 0);  // no vertices, grid mode 4
    SetWords(*m, 0x100 + 29, 0, 0, 0, 0);  // model: clipping off
    const uint32_t control = CurrentFloatControlWord();
    GifByteList gif;
    uint32_t start_left = 99;
    EXPECT_EQ(RunVu1Program(*m, c.address, c.start, gif, start_left), c.handled)
        << std::hex << c.address << " start " << std::dec << c.start;
    EXPECT_EQ(start_left, c.start_left) << std::hex << c.address << " start " << std::dec << c.start;
    EXPECT_EQ(!gif.empty(), c.appends) << std::hex << c.address << " start " << std::dec << c.start;
    EXPECT_EQ(CurrentFloatControlWord(), control);
  }
}

TEST(Vu1Dispatch, RewritesComputeTowardZero) {
  // The volume program stores its model-space result W = Mt x position as
  // floats: with Mt = diag(a, 1, 1, 1) and x = a, W.x is a*a rounded toward zero.
  auto m = NewVu1Memory(0x200);
  const uint32_t tops = 0x200;
  SetFloats(*m, tops + 0, BitsToFloat(kFactorBits), 0, 0, 0);
  SetFloats(*m, tops + 1, 0, 1, 0, 0);
  SetFloats(*m, tops + 2, 0, 0, 1, 0);
  SetFloats(*m, tops + 3, 0, 0, 0, 1);
  test::SetDiagonal(*m, 32, 1, 1, 1, 1);  // Mv
  SetWords(*m, tops + 23, 1, 0, 0, 0);
  SetFloats(*m, tops + 32 + 2, BitsToFloat(kFactorBits), 0, 0, 1);
  GifByteList gif;
  uint32_t start_left = 0;
  ASSERT_TRUE(RunVu1Program(*m, kVu1VolumeProgram, 2, gif, start_left));
  EXPECT_EQ(Vu1Word(*m, tops + 32 + 2, 0), kProductTowardZero);
}

}  // namespace
}  // namespace vu1_shared_test
}  // namespace tavo::render::gs
