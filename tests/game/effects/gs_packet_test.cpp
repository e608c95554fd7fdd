/*
 * Checks the routines that assemble GS packets in emulated console memory by comparing the qwords
 * they leave with literal values. Memory is filled with a canary pattern first, so a word that a
 * routine leaves alone is told apart from one it writes as zero. The packet builder is driven as
 * Init, then a script of steps, then Close, which completes the DMA qword and the last tag. The
 * scratchpad write pointer and two effect state packets are checked the same way, the latter also
 * read back through the ordering table.
 */
#include "effects/gs_packet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dma_walker.h"
#include "effects_fixture.h"
#include "gif_decoder.h"

namespace tavo::game {
namespace gs_packet_test {
namespace {

using effects_test::kCanary;
using effects_test::kCanary64;
using effects_test::kPackets;
using effects_test::kTable;

constexpr std::uint32_t kBuilder = 0x600000u;
constexpr std::uint32_t kBuffer = kPackets + 0x1000u;
constexpr std::uint64_t kAdTag = 0x1000000000000000ull;

// One step of a builder script. For kAddQword a and b are the low and high halves of the qword;
// kAddUpper uses b alone; for kBeginTag a is the tag's low half and b the number of qwords to
// reserve, the tag itself included.
struct Op {
  enum Kind { kBeginAd, kAddQword, kAddUpper, kBeginTag } kind;
  std::uint64_t a = 0, b = 0;
};
using Qwords = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Qword 0 as GsPacketClose writes it: cnt tag of `qwc`, VIF NOP, DIRECT.
std::pair<std::uint64_t, std::uint64_t> DmaQword(std::uint64_t qwc) {
  // Both counts cover what follows qword 0 and must agree. For qwc 2 the result is {0x10000002,
  // 0x5000000200000000}, where the low word of the second value is the NOP.
  return {0x10000000ull | qwc, (0x50000000ull | qwc) << 32};
}

class GsPacket : public effects_test::EffectsFixture {
 protected:
  void SetUp() override {
    EffectsFixture::SetUp();
    FillCanary(kBuilder, 32);
  }
  static Qwords ReadQwords(std::uint32_t at, std::size_t count) {
    Qwords out;
    for (std::size_t i = 0; i < count; ++i) out.emplace_back(ReadU64(at + 16 * i), ReadU64(at + 16 * i + 8));
    return out;
  }
  // Init runs for each script, so a case does not inherit the counts or the open tag of the one
  // before; the tag template at the end of the record does carry over.
  static std::uint32_t Run(const std::vector<Op>& ops) {
    GsPacketInit(kBuilder, kBuffer);
    for (const Op& op : ops) {
      switch (op.kind) {
        case Op::kBeginAd: GsPacketBeginAd(kBuilder); break;
        case Op::kAddQword: GsPacketAddQword(kBuilder, op.a, op.b); break;
        case Op::kAddUpper: GsPacketAddUpper(kBuilder, op.b); break;
        case Op::kBeginTag: GsPacketBeginTag(kBuilder, op.a, static_cast<std::uint32_t>(op.b)); break;
      }
    }
    return GsPacketClose(kBuilder);
  }
};

TEST_F(GsPacket, BuilderSequencesCloseIntoTheseExactQwords) {
  const Op ad{Op::kBeginAd};
  constexpr std::uint64_t kTag = 0x5000000000000003ull;  // NREG 5, NLOOP 3 of its own
  const std::pair<std::uint64_t, std::uint64_t> canary{kCanary64, kCanary64};
  struct Case {
    const char* name;
    std::vector<Op> ops;
    Qwords expected;  // from qword 0; one canary qword must follow
  };
  // A tag's low half ends in NLOOP with EOP at bit 15, so 0x8001 reads as one loop, last tag.
  // BeginTag with count 3 moves on by three qwords, the tag and two left for the caller, which is
  // why two canaries follow it. Reserved qwords are not counted into NLOOP; those added by
  // AddQword are.
  const std::vector<Case> cases = {
      {"one A+D write", {ad, {Op::kAddQword, 0x44, 0x42}},
       {DmaQword(2), {0x1000000000008001ull, 14}, {0x44, 0x42}}},
      {"a second BeginAd counts into the open tag",
       {ad, {Op::kAddQword, 1, 0x3F}, ad, {Op::kAddQword, 2, 6}},
       {DmaQword(3), {0x1000000000008002ull, 14}, {1, 0x3F}, {2, 6}}},
      {"BeginAd after BeginTag stores the template unchanged",
       {{Op::kBeginTag, kTag, 3}, ad, {Op::kAddQword, 7, 0x14}},
       {DmaQword(5), {kTag, kCanary64}, canary, canary, {0x1000000000008001ull, 14}, {7, 0x14}}},
      {"BeginTag then Close keeps the tag's own loops", {{Op::kBeginTag, kTag, 2}},
       {DmaQword(2), {kTag | 0x8000, kCanary64}, canary}},
      {"AddUpper leaves the lower half", {ad, {Op::kAddUpper, 0, 0x3F}, {Op::kAddQword, 9, 6}},
       {DmaQword(3), {0x1000000000008002ull, 14}, {kCanary64, 0x3F}, {9, 6}}},
      {"qwords after BeginTag count as its loops",
       {{Op::kBeginTag, 0x4400000000000000ull, 1}, {Op::kAddQword, 1, 2}, {Op::kAddQword, 3, 4}},
       {DmaQword(3), {0x4400000000008002ull, kCanary64}, {1, 2}, {3, 4}}},
      {"a tag left by BeginTag keeps its last count, without EOP",
       {ad, {Op::kAddQword, 1, 2}, {Op::kBeginTag, kTag, 2}},
       {DmaQword(4), {0x1000000000000001ull, 14}, {1, 2}, {kTag | 0x8000, kCanary64}, canary}},
      {"a qword with no tag open", {{Op::kAddQword, 5, 6}}, {DmaQword(1), {5, 6}}},
      {"nothing added", {}, {DmaQword(0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Refilled per case, since a longer packet from an earlier case would leave values where
    // canaries are expected.
    FillCanary(kBuffer, 256);
    const std::uint32_t end = Run(c.ops);
    // Close returns the address just past the packet; for one A+D write that is three qwords,
    // kBuffer + 48.
    EXPECT_EQ(end, kBuffer + 16 * c.expected.size());
    Qwords expected = c.expected;
    expected.push_back(canary);
    EXPECT_EQ(ReadQwords(kBuffer, expected.size()), expected);
  }
}

TEST_F(GsPacket, TheRecordCountsTogetherAndKeepsItsTagTemplateAcrossInit) {
  GsPacketInit(kBuilder, kBuffer);
  // Init writes the first six words in order and leaves the template alone.
  EXPECT_EQ(Qword(kBuilder), (std::vector<std::uint32_t>{kBuffer, 0, 1, kBuffer}));
  EXPECT_EQ(Qword(kBuilder + 16), (std::vector<std::uint32_t>{0, 0, kCanary, kCanary}));
  GsPacketBeginAd(kBuilder);
  GsPacketAddQword(kBuilder, 1, 2);
  // The tag lands in qword 3, after the DMA qword, the A+D tag and one data qword. Reserving 4
  // qwords takes the two counters from 2 and 3 to 6 and 7, so the packet ends at kBuffer + 7 x 16
  // = kBuffer + 112.
  EXPECT_EQ(GsPacketBeginTag(kBuilder, 0x2200000000000000ull, 4), kBuffer + 48);
  EXPECT_EQ(Qword(kBuilder), (std::vector<std::uint32_t>{kBuffer, 6, 7, kBuffer}));
  EXPECT_EQ(Qword(kBuilder + 16), (std::vector<std::uint32_t>{kBuffer + 48, 0, 0, 0x22000000u}));
  EXPECT_EQ(GsPacketClose(kBuilder), kBuffer + 112);
  EXPECT_EQ(ReadU32(kBuilder + 16), 0u);  // no tag open after the close

  GsPacketInit(kBuilder, kBuffer + 0x200);
  EXPECT_EQ(Qword(kBuilder), (std::vector<std::uint32_t>{kBuffer + 0x200, 0, 1, kBuffer + 0x200}));
  // The second Init clears the open tag in word 4, but words 6 and 7 still hold the value of the
  // last BeginTag.
  EXPECT_EQ(Qword(kBuilder + 16), (std::vector<std::uint32_t>{0, 0, 0, 0x22000000u}));
}

TEST_F(GsPacket, PutScratchQwordSkipsWordsOfMinusOneAndMovesThePointer) {
  // The block is found through the pointer word.
  WriteU32(0x410BACu, 0x70000100u);
  WriteU32(0x70000100u + 1392, kBuffer);
  PutScratchQword(0x11, 0xFFFFFFFFu, 5, 0);
  PutScratchQword(0xFFFFFFFFu, 0x22, 0xFFFFFFFFu, 0xFFFFFFFFu);
  EXPECT_EQ(Qword(kBuffer), (std::vector<std::uint32_t>{0x11, kCanary, 5, 0}));
  EXPECT_EQ(Qword(kBuffer + 16), (std::vector<std::uint32_t>{kCanary, 0x22, kCanary, kCanary}));
  EXPECT_EQ(Qword(kBuffer + 32), (std::vector<std::uint32_t>{kCanary, kCanary, kCanary, kCanary}));
  EXPECT_EQ(ReadU32(0x70000100u + 1392), kBuffer + 32);
  // With the pointer word moved, the block at 0x70000000 must stay unused; a fixed base address
  // would show up here.
  EXPECT_EQ(ReadU32(0x70000000u + 1392), 0u);
}

TEST_F(GsPacket, StatePacketsGoIntoTheSlotWithTheirUnwrittenWordsLeft) {
  struct Case {
    const char* name;
    bool fixed;
    std::uint32_t alpha;
    std::uint64_t tex0;
    std::uint32_t alpha_word;  // word 0 of the ALPHA_1 qword
  };
  // ALPHA_1 picks its terms in two-bit fields A, B, C, D from bit 0. 72 is A 0, B 2, C 0, D 1:
  // source x source alpha + destination. 68 has B 1 instead: (source - destination) x source alpha
  // + destination.
  const Case cases[] = {
      {"fixed: page A, additive", true, 0, 0, 72},
      {"page B, blend", false, 68, 0x2005408621312700ull, 68},
      {"alpha -1 leaves its word", false, 0xFFFFFFFFu, 0x0123456789ABCDEFull, kCanary},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FillCanary(kPackets, effects_test::kPacketBytes);
    WriteU32(effects_test::kContext + 56, kPackets);
    MakeTable(4);
    // Read after MakeTable, so the expected address follows the pointer even if building the table
    // moves it. One qword is kept in front of the state data.
    const std::uint32_t packet = ReadU32(effects_test::kContext + 56) + 16;
    const std::uint64_t tex0 = c.fixed ? 0x2005400621312600ull : c.tex0;
    if (c.fixed) {
      EffectStatePacketFixed(kTable, 2);
    } else {
      EffectStatePacketTexFirst(kTable, 2, c.alpha, c.tex0);
    }
    EXPECT_EQ(ReadU32(0x70000000u + 1392), packet + 80);
    const auto slots = test::OrderingTableTagsBySlot(kTable);
    ASSERT_EQ(slots.size(), 4u);
    ASSERT_EQ(slots[2].size(), 1u);
    EXPECT_EQ(slots[2][0].data_address, packet);
    EXPECT_EQ(slots[2][0].qwc, 5u);
    EXPECT_EQ(slots[2][0].vif[0], 0u);
    EXPECT_EQ(slots[2][0].vif[1], 0x50000005u);
    EXPECT_TRUE(slots[0].empty() && slots[1].empty() && slots[3].empty());
    // Two GIF tags, both without EOP: two A+D writes, then one. Canary words mark what the routine
    // leaves unwritten, such as the upper word of the TEXFLUSH data.
    const std::vector<std::vector<std::uint32_t>> expected = {
        {2, 0x10000000u, 14, 0},
        {1, kCanary, 0x3F, 0},
        {static_cast<std::uint32_t>(tex0), static_cast<std::uint32_t>(tex0 >> 32), 6, 0},
        {1, 0x10000000u, 14, 0},
        {c.alpha_word, 128, 0x42, 0},
    };
    for (std::uint32_t q = 0; q < 5; ++q) EXPECT_EQ(Qword(packet + 16 * q), expected[q]) << "qword " << q;
    EXPECT_EQ(Qword(packet + 80), (std::vector<std::uint32_t>{kCanary, kCanary, kCanary, kCanary}));
    // As the GS takes it: TEXFLUSH, TEX0_1, ALPHA_1.
    const auto gif = test::DecodeGifTagsAndWrites(test::OrderingTableGifBySlot(kTable)[2]);
    EXPECT_FALSE(gif.truncated);
    const std::uint64_t alpha = static_cast<std::uint64_t>(c.alpha_word) | 128ull << 32;
    // TEXFLUSH is listed with 0 although its qword holds 1 and a canary, because the data written
    // to that register has no meaning.
    EXPECT_EQ(gif.writes, (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{0x3F, 0}, {0x06, tex0}, {0x42, alpha}}));
  }
}

}  // namespace
}  // namespace gs_packet_test
}  // namespace tavo::game
