/*
 * Checks the routines that build GS packets and fade effect alphas from a block of working values
 * at 0x70000000. The tests write words into that block by byte offset, run a routine and compare
 * the words it leaves behind. The vertex writers append qwords at the pointer held in word +1392,
 * so SetUp aims it at kOut, and Written checks both how far it moved and what lies just past the
 * output. The fade tests are tables of integer cases that pin limits, truncation, 32-bit wrap and
 * a span of 0; the last test covers the depth scaling and its saturation.
 */
#include "effects/draw_scratch.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "call_recorder.h"
#include "dma_walker.h"
#include "effects_fixture.h"
#include "log_lines.h"

namespace tavo::game {
namespace draw_scratch_test {

using effects_test::kCanary;
using effects_test::kPackets;

// The PS2 scratchpad's address. The bare numbers added to it below are byte offsets into the
// block.
constexpr std::uint32_t kBlock = 0x70000000u;
constexpr std::uint32_t kArena = 0x1000000u;
constexpr std::uint32_t kOut = kPackets + 0x2000u;
constexpr std::uint32_t kItem = 0x500000u;

// Expected floats are compared as raw words, so they can sit in one list with integer words and a
// difference in the last bit still fails.
std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

class DrawScratch : public effects_test::EffectsFixture {
 protected:
  // The base SetUp runs first: tests such as the textured vertex one expect canaries at kOut that
  // they never write themselves.
  void SetUp() override {
    EffectsFixture::SetUp();
    WriteU32(0x4106B4u, kArena);
    // Word +1392 is the write pointer; the vertex writers take no output address and find it here.
    WriteU32(kBlock + 1392, kOut);
  }
  static std::vector<std::uint32_t> Words(std::uint32_t at, std::uint32_t count) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t i = 0; i < count; ++i) out.push_back(ReadU32(at + 4 * i));
    return out;
  }
  // The qwords written since kOut, and the write pointer after them.
  static std::vector<std::uint32_t> Written(std::uint32_t qwords) {
    // A wrong pointer fails the test but does not stop it, so the words are still compared and
    // shown.
    EXPECT_EQ(ReadU32(kBlock + 1392), kOut + 16 * qwords);
    return Words(kOut, 4 * qwords + 4);  // one more: must be untouched
  }
  static std::vector<std::uint32_t> Canaries() { return {kCanary, kCanary, kCanary, kCanary}; }
  // Flattens a list of qwords, so expected values can be written one register write per brace.
  static std::vector<std::uint32_t> Join(std::vector<std::vector<std::uint32_t>> qwords) {
    std::vector<std::uint32_t> out;
    for (const auto& q : qwords) out.insert(out.end(), q.begin(), q.end());
    return out;
  }
};

TEST_F(DrawScratch, ResetSetsThePointerWordTheAlphaScaleAndTheRectangle) {
  WriteU32(0x410BACu, 0);
  // The source of the rectangle, with a fifth word, 0x55, that must not be copied: the rectangle
  // ends at +1532, where the 9 has to survive.
  WriteWords(0x2B89B4u, {0x8400 + 5, 0x7C00 - 5, 0x8300 + 7, 0x7D00 - 7, 0x55});
  WriteU32(kBlock + 1532, 9);  // the slot after the rectangle
  ResetDrawScratch();
  EXPECT_EQ(ReadU32(kBlock + 1532), 9u);
  EXPECT_EQ(ReadU32(0x410BACu), 0x70000000u);
  EXPECT_EQ(GetDrawScratchPointer(), 0x70000000u);
  EXPECT_EQ(ReadF32(kBlock + 1212), 1.0f);
  EXPECT_EQ(Words(kBlock + 1516, 4), (std::vector<std::uint32_t>{0x8405, 0x7BFB, 0x8307, 0x7CF9}));
}

TEST_F(DrawScratch, PackRgbAlphaTakesTheLowByteOfEachColourWord) {
  // The upper bytes are junk, to show they are masked off. The low bytes 0x12, 0x34 and 0x56 pack
  // from the bottom up, with the alpha on top.
  WriteWords(kBlock + 1408, {0xFFFFFF12u, 0x00000134u, 0xABCDEF56u});
  EXPECT_EQ(PackRgbAlpha(kBlock, 1408, 0x80), 0x80563412u);
  // The base and the offset are simply added: +4 and 1404 reach the same words as 0 and 1408.
  EXPECT_EQ(PackRgbAlpha(kBlock + 4, 1404, 0x7F), 0x7F563412u);
}

TEST_F(DrawScratch, TexturedVertexAddsItsQuarterInFpuArithmetic) {
  test::CallRecorder calls;
  // The answer has a zero top byte, so the 0x40 in the expected colour can only come from the
  // vertex writer's own alpha argument.
  calls.Answer("PackScratchColour", {0x00112233u});
  // s x 0.125 = 2^-5 (1 + 5 x 2^-23): the FPU clears its low two bits
  // before the add and rounds the tie to even; plain arithmetic rounds up.
  const float s = std::bit_cast<float>(0x3E800005u);
  WriteF32(kBlock + 1672, s);
  WriteF32(kBlock + 1200, 2.0f);  // Q
  WriteWords(kBlock + 1040, {0x8123, 0x7456, 0x00ABCDEF});
  PutTexturedVertex(0x40, 1200, 1672, 3.0f, 1040);
  // S is 0.25 + 0.03125 once the tie has gone to even, then times Q. T is the 3.0 argument times
  // Q, giving 6.0.
  const float st = 0.28125f * 2.0f;
  // The third word of each qword is the GS register it goes to: 1 is RGBAQ, 2 is ST and 5 is XYZ2.
  // A position packs Y into the high half and X into the low half.
  EXPECT_EQ(Written(3), Join({{0x40112233u, Bits(2.0f), 1, 0}, {Bits(st), Bits(6.0f), 2, 0},
                              {0x74568123u, 0x00ABCDEF, 5, 0}, Canaries()}));
  EXPECT_EQ(calls.Count("PackScratchColour"), 1u);
}

TEST_F(DrawScratch, VertexWritersWriteTheseQwords) {
  // The 77 is a fourth word that no expected qword contains.
  WriteWords(kBlock + 1040, {0x8010, 0x7FF0, 0x123, 77});
  WriteF32(kBlock + 1672 + 8, 0.75f);   // S of vertex slot 2
  // T lies 20 bytes after S. PutOffsetTexturedVertex is given only 1680 and must find T at 1700
  // itself, while PutSlotColourSt is given both offsets.
  WriteF32(kBlock + 1692 + 8, 0.625f);  // its T
  WriteWords(kBlock + 1408, {0xA1, 0x2A, 0x3C});
  WriteWords(kBlock + 1088, {0x8800, 0x7700, 0x40000001});
  WriteF32(kBlock + 1204, 4.0f);
  WriteU32(kBlock + 1540, 0x55AA);
  const std::uint32_t s = Bits(0.75f), t = Bits(0.625f), one = Bits(1.0f);
  struct Case {
    const char* name;
    void (*write)();
    std::vector<std::vector<std::uint32_t>> qwords;
  };
  // In the offset vertex the last two arguments are a left shift for Z and a colour switch: 0x123
  // shifted by 4 is 0x1230. Colour -1 leaves the colour word unwritten but still writes Q and the
  // register number. In the scratchpad centre case X is 0x8010 + 0x7FF0 = 0x10000; it is not
  // masked, so its carry turns Y from 0x7FF0 into 0x7FF1.
  const Case cases[] = {
      {"offset vertex with colour", [] { PutOffsetTexturedVertex(0x80FFFFFEu, 1680, -16, 32, 4, 1); },
       {{0x80FFFFFEu, one, 1, 0}, {s, t, 2, 0}, {0x80108000u, 0x1230, 5, 0}}},
      {"offset vertex, colour -1 kept", [] { PutOffsetTexturedVertex(0xFFFFFFFFu, 1680, 0, 0, 0, 1); },
       {{kCanary, one, 1, 0}, {s, t, 2, 0}, {0x7FF08010u, 0x123, 5, 0}}},
      {"offset vertex without colour", [] { PutOffsetTexturedVertex(0x11, 1680, 1, 1, 1, 0); },
       {{s, t, 2, 0}, {0x7FF18011u, 0x246, 5, 0}}},
      {"centre vertex", [] { PutCentreVertex(-0x10, 0x10); }, {{0x80008000u, 0x123, 5, 0}}},
      {"centre vertex in the scratchpad", [] { PutCentreVertexScratch(0x7FF0, 0); }, {{0x7FF10000u, 0x123, 5, 0}}},
      {"colour then ST", [] { PutSlotColourSt(0, 0x01020304u, 1680, 1700); },
       {{0x01020304u, one, 1, 0}, {s, t, 2, 0}}},
      {"ST then colour", [] { PutSlotColourSt(1, 0x01020304u, 1680, 1700); },
       {{s, t, 2, 0}, {0x01020304u, one, 1, 0}}},
      // Z is the third word times 4, wrapped.
      {"scratch colour vertex", [] { PutScratchColourVertex(0x33, 1088); },
       {{0x333C2AA1u, one, 1, 0}, {0x77008800u, 4, 5, 0}}},
      {"vertex with block colour", [] { PutTexturedVertexRgb(1408, 0x44, 1204, 0.5f, 1.5f, 1088); },
       {{0x443C2AA1u, Bits(4.0f), 1, 0}, {Bits(2.0f), Bits(6.0f), 2, 0}, {0x77008800u, 0x55AA, 5, 0}}},
      {"ST of a slot", [] { PutScratchSt(1680); }, {{s, t, 2, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Refilled for each case, or a longer earlier case would leave words where a shorter one must
    // show canaries.
    FillCanary(kOut, 128);
    WriteU32(kBlock + 1392, kOut);
    c.write();
    auto expected = c.qwords;
    expected.push_back(Canaries());
    EXPECT_EQ(Written(static_cast<std::uint32_t>(c.qwords.size())), Join(expected));
  }
}

TEST_F(DrawScratch, AdTagAndPageBPacket) {
  // A GIF tag for 3 loops of one register, 14 being A+D, where each data qword names its own GS
  // register.
  PutAdGifTag(kOut, 3);
  EXPECT_EQ(Words(kOut, 4), (std::vector<std::uint32_t>{3, 0x10000000u, 14, 0}));
  EXPECT_EQ(ReadU32(kBlock + 1392), kOut);  // not at the write pointer

  MakeTable(8);
  // The packet's data starts one qword after the context's current packet pointer.
  const std::uint32_t packet = ReadU32(effects_test::kContext + 56) + 16;
  // Word +1532 chooses the ordering table slot that the packet is linked into.
  WriteU32(kBlock + 1532, 5);
  OpenPageBPacket(kBlock, effects_test::kTable);
  EXPECT_EQ(ReadU32(kBlock + 1392), packet + 48);
  const auto slots = test::OrderingTableTagsBySlot(effects_test::kTable);
  // An assertion that stops the test, since the lines below index the first tag.
  ASSERT_EQ(slots.at(5).size(), 1u);
  EXPECT_EQ(slots[5][0].data_address, packet);
  EXPECT_EQ(slots[5][0].qwc, 25u);
  // VIF DIRECT with a count of 0x19 = 25 qwords, which has to agree with the tag's qwc.
  EXPECT_EQ(slots[5][0].vif[1], 0x50000019u);
  // Only three qwords are written: the GIF tag, a TEXFLUSH (0x3F) whose second data word is left
  // alone, and TEX0 (6). The other 22 are reserved, and the write pointer stands at the first of
  // them. DIRECT sends all 25 whatever they hold, so they must be filled before the packet is
  // drawn.
  EXPECT_EQ(Words(packet, 16), Join({{2, 0x10000000u, 14, 0},
                                     {1, kCanary, 0x3F, 0},
                                     {0x21312700u, 0x20054086u, 6, 0},
                                     Canaries()}));
  EXPECT_EQ(ReadU32(effects_test::kContext + 56), packet + 25 * 16);
}

// --- Fades ------------------------------------------------------------------------------

struct FadeCase {
  const char* name;
  // The node fade test reuses this struct: fade_span carries its near limit, and kind 1 selects a
  // span of 0 in place of 2000.
  std::int32_t alpha, depth, fade_start, fade_span;
  std::uint16_t kind;  // item halfword +42
  std::uint8_t view_state;
  std::int32_t expected;
};

TEST_F(DrawScratch, ExplosionFade) {
  // The near fade takes half the distance below 512: at depth 100 it is 206, leaving -78. Kind 4
  // and view states 3 and 24 lower the limit to 256 and take the whole distance, so depth 200
  // loses 56. The far fade takes alpha x (depth - start) / span, here 128 x 750 / 1000 = 96,
  // multiplied before dividing.
  const FadeCase cases[] = {
      {"near, no special kind: not clamped", 128, 100, 5000, 1000, 0, 0, 128 - (512 - 100) / 2},
      {"near, odd difference truncates", 128, 101, 5000, 1000, 0, 0, 128 - 205},
      {"kind 4 halves the near limit", 128, 100, 5000, 1000, 4, 0, 128 - 156},
      {"view state 3", 128, 300, 5000, 1000, 0, 3, 128},
      {"view state 24", 128, 200, 5000, 1000, 0, 24, 128 - 56},
      {"other view state", 128, 300, 5000, 1000, 0, 25, 128 - 106},
      {"at the near limit", 128, 512, 5000, 1000, 0, 0, 128},
      {"at the near limit, beyond the fade start", 128, 512, 100, 1000, 0, 0, 128 - 128 * 412 / 1000},
      {"at the fade start", 128, 5000, 5000, 1000, 0, 0, 128},
      {"far fade", 128, 5750, 5000, 1000, 0, 0, 128 - 96},
      {"negative far fade truncates toward zero", -100, 5003, 5000, 7, 0, 0, -100 + 42},
      // 128 x (0x7FFFFFFF - 1000) wraps to -128128.
      {"deepest depth: the product wraps", 128, 0x7FFFFFFF, 1000, 500, 0, 0, 128 + 256},
      {"span 0: no far fade", 128, 9000, 5000, 0, 0, 0, 128},
  };
  for (const FadeCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU32(kBlock + 1444, static_cast<std::uint32_t>(c.alpha));
    WriteU32(kBlock + 1052, static_cast<std::uint32_t>(c.depth));
    WriteU32(kBlock + 1400, static_cast<std::uint32_t>(c.fade_start));
    WriteU32(kBlock + 1404, static_cast<std::uint32_t>(c.fade_span));
    WriteU16(kItem + 42, c.kind);
    // The view state is a byte in the effect arena, reached through the word 0x4106B4 that SetUp
    // fills.
    WriteU8(kArena + 402836, c.view_state);
    FadeExplosionAlpha(kItem);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(kBlock + 1444)), c.expected);
  }
  EXPECT_EQ(test::CountLogLinesEver("FadeExplosionAlpha: fade span 0"), 1);
}

TEST_F(DrawScratch, NodeFadeByDepth) {
  // Below the near limit alpha drops by one per unit of depth: 128 + 30 - 100 = 58. Past the fade
  // start the quotient truncates: 90 x 500 / 2000 is 22, leaving 68.
  const FadeCase cases[] = {
      // near limit in fade_span's place
      {"below near: alpha + depth - near", 128, 30, 5000, 100, 0, 0, 128 + 30 - 100},
      {"at near", 128, 100, 5000, 100, 0, 0, 128},
      {"at near, beyond the fade start", 128, 100, 60, 100, 0, 0, 128 - 128 * 40 / 2000},
      {"at the fade start", 128, 5000, 5000, 100, 0, 0, 128},
      {"beyond the fade start", 90, 5500, 5000, 100, 0, 0, 90 - 90 * 500 / 2000},
      {"span 0", 90, 5500, 5000, 100, 1, 0, 90},
  };
  for (const FadeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // This routine takes the alpha's address, so any free word serves; the other fades work on
    // word +1444.
    WriteU32(kOut, static_cast<std::uint32_t>(c.alpha));
    WriteU32(kBlock + 1400, static_cast<std::uint32_t>(c.fade_start));
    WriteU32(kBlock + 1404, c.kind == 1 ? 0u : 2000u);
    FadeNodeAlphaByDepth(kOut, c.depth, c.fade_span);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(kOut)), c.expected);
  }
  EXPECT_EQ(test::CountLogLinesEver("FadeNodeAlphaByDepth: fade span 0"), 1);
}

TEST_F(DrawScratch, FadeInRange) {
  struct Case {
    const char* name;
    std::int32_t alpha, depth, near_limit, near_span, far_limit, far_start, far_span, expected;
  };
  // A limit of 0 switches that side off, which is why depth -5 does not fade. The far limit only
  // decides whether to fade; the distance runs from far_start, so depth 900 counts 300 from 600.
  // Both sides can apply in turn: the near fade brings 128 to 64, then the far fade takes 50 x 64
  // / 100 = 32 from that.
  const Case cases[] = {
      {"no limits, depth below", 128, -5, 0, 100, 0, 0, 100, 128},
      {"no limits, depth beyond", 128, 900, 0, 100, 0, 0, 100, 128},
      {"near", 128, 100, 300, 400, 0, 0, 0, 128 - 128 * 200 / 400},
      {"at the near limit", 128, 300, 300, 400, 0, 0, 0, 128},
      {"far from its own start", 100, 900, 0, 0, 800, 600, 1000, 100 - 300 * 100 / 1000},
      {"at the far limit", 100, 800, 0, 0, 800, 600, 1000, 100},
      {"near then far on the faded alpha", 128, 50, 100, 100, 40, 0, 100, 64 - 50 * 64 / 100},
      {"near span 0", 128, 100, 300, 0, 0, 0, 0, 128},
      {"far span 0", 128, 900, 0, 0, 800, 600, 0, 128},
      {"far span -1", 10, 903, 0, 0, 800, 900, -1, 40},
      // 65536 x 32768 wraps to -2^31; divided by -1 it stays -2^31.
      {"far span -1 at the wrap", 65536, 900 + 32768, 0, 0, 800, 900, -1, -2147418112},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU32(kBlock + 1444, static_cast<std::uint32_t>(c.alpha));
    WriteU32(kBlock + 1132, static_cast<std::uint32_t>(c.depth));
    WriteU32(kBlock + 1052, 1);  // point 0 is not the one tested
    FadeAlphaInRange(c.near_limit, c.near_span, c.far_limit, c.far_start, c.far_span);
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(kBlock + 1444)), c.expected);
  }
  // Several rows have a near span of 0, but only one has a depth below a nonzero near limit, so
  // one message is expected.
  EXPECT_EQ(test::CountLogLinesEver("FadeAlphaInRange: fade span 0 (near-span)"), 1);
  EXPECT_EQ(test::CountLogLinesEver("FadeAlphaInRange: fade span 0 (far-span)"), 1);
}

TEST_F(DrawScratch, ExplosionDepthAdjustment) {
  // The two results are a size times this 300 over the depth, as integers: 10 x 300 / 1000 = 3 and
  // 20 x 300 / 1000 = 6. An even side uses the sizes at +1712 and +1716, an odd side those at
  // +1720 and +1724.
  WriteF32(kBlock + 1620, 300.0f);
  WriteF32(kBlock + 1712, 10.0f);
  WriteF32(kBlock + 1716, 20.0f);
  WriteF32(kBlock + 1720, 30.0f);
  WriteF32(kBlock + 1724, 1.0e30f);
  WriteF32(kBlock + 1572, 0.25f);
  WriteU32(kBlock + 1052, 1000);
  AdjustExplosionDepth(2, 0);  // even side, no bias
  EXPECT_EQ(ReadU32(kBlock + 1052), 1000u);
  EXPECT_EQ(Words(kBlock + 1548, 2), (std::vector<std::uint32_t>{3, 6}));
  // Cleared so that the same 3 and 6 must be written again by the next call.
  WriteWords(kBlock + 1548, {0, 0});
  AdjustExplosionDepth(0, 1);
  // The bias takes the fraction at +1572 off the depth: 1000 - 250. Had the sizes used 750, they
  // would be 4 and 8.
  EXPECT_EQ(ReadU32(kBlock + 1052), 750u);
  EXPECT_EQ(Words(kBlock + 1548, 2), (std::vector<std::uint32_t>{3, 6}));  // from the depth before the bias
  // The biased call left 750 here; the 9 expected below needs 1000.
  WriteU32(kBlock + 1052, 1000);
  AdjustExplosionDepth(1, 0);  // odd side; the overflow saturates
  EXPECT_EQ(Words(kBlock + 1548, 2), (std::vector<std::uint32_t>{9, 0x7FFFFFFFu}));
}

}  // namespace draw_scratch_test
}  // namespace tavo::game
