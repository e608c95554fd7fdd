/*
 * Checks the packets and the call order of the effect draw pass on guest memory. BeginEffectPass
 * links the opening state into slot 0 of the ordering table, and DrawEffectPools then goes through
 * the pools in the order of kPools and closes with a packet in slot 1023. A CallRecorder notes the
 * begin and draw routines by name and lets a test put its own body in their place; the packets are
 * read back through the table walker and the GIF decoder. The tests share the arena, the view with
 * the camera inside it, and the packet pointer at kContext + 56, so loops that reuse them reset
 * what they check.
 */
#include "effects/effect_draw_pass.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "call_recorder.h"
#include "dma_walker.h"
#include "effects/gs_packet.h"
#include "effects_fixture.h"
#include "framework/maths.h"
#include "gif_decoder.h"
#include "log_lines.h"
#include "world/models/matrix_routines.h"

namespace tavo::game {
namespace effect_draw_pass_test {

using effects_test::kCanary;
using effects_test::kCanary64;
using effects_test::kContext;
using effects_test::kPackets;
using effects_test::kTable;
using Names = std::vector<std::string>;
using Args = std::vector<std::uint32_t>;
using Writes = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

constexpr std::uint32_t kArena = 0x1000000u;
constexpr std::uint32_t kView = 0x900000u;
// The camera is part of the view block. DrawEffectPools gets just the view, so the camera address
// its routines receive must be this sum.
constexpr std::uint32_t kCamera = kView + 176;
constexpr std::uint32_t kWorkArea = 0x950000u;
constexpr std::uint32_t kChain = 0x960000u;
constexpr std::uint32_t kMission = 0x970000u;
constexpr std::uint32_t kModelSet = 0x980000u;
constexpr std::uint32_t kLightList = 0x990000u;
constexpr std::uint32_t kLightObjects = 0x991000u;
constexpr std::uint32_t kUnitTable = 0x2A1F70u;
constexpr std::uint32_t kUnit = 0x9A0000u;
// Bit 32 is the difference between the opening and the closing packet. It is set in this value, so
// the opening one writes 0x123456789 and the closing one 0x23456789.
constexpr std::uint64_t kZbuf = 0x0000000123456789ull;

// The draw order of the pools: arena offset, count, stride, begin routine
// ("" for the empty one), draw routine.
struct PoolStep {
  std::uint32_t offset, count, stride;
  const char* begin;
  const char* draw;
};
// The expected call order is built from this table, so the order of the rows is part of the test.
// Rows 1, 19 and 40 and the last one are also picked by position; a new row before them shifts
// those picks.
const PoolStep kPools[] = {
    {0x22C30, 8, 64, "", "DrawPool22C30"},
    {0x00000, 32, 256, "BeginPool00000", "DrawPool00000"},
    {0x24650, 8, 48, "BeginPool24650", "DrawPool24650"},
    {0x247E0, 32, 256, "BeginPool247E0", "DrawPool247E0"},
    {0x268E0, 64, 48, "BeginPool268E0", "DrawPool268E0"},
    {0x267F0, 1, 224, "BeginPool267F0", "DrawPool267F0"},
    {0x274F0, 16, 240, "BeginPool274F0", "DrawPool274F0"},
    {0x2B430, 8, 80, "", "DrawPool2B430"},
    {0x2B6C0, 32, 304, "", "DrawPool2B6C0"},
    {0x2DCD0, 32, 48, "", "DrawPool2DCD0"},
    {0x2E4F0, 32, 272, "BeginPool2E4F0", "DrawPool2E4F0"},
    {0x38B30, 64, 80, "BeginPool38B30", "DrawPool38B30"},  // then the projected and player-view passes
    {0x61F00, 1, 1280, "BeginPool61F00", "DrawPool61F00"},
    {0x61BE0, 8, 64, "BeginPool61BE0", "DrawPool61BE0"},
    {0x61420, 16, 32, "BeginPool61420", "DrawPool61420"},
    {0x5FEE0, 32, 48, "BeginPool5FEE0", "DrawPool5FEE0"},
    {0x3FF90, 384, 48, "BeginPool3FF90", "DrawPool3FF90"},
    {0x39F40, 512, 48, "BeginPool39F40", "DrawPool39F40"},
    {0x5B050, 128, 64, "BeginPool5B050", "DrawPool5B050"},
    {0x447D0, 256, 48, "BeginPool447D0", "DrawPool447D0"},
    {0x61AD0, 8, 32, "BeginPool61AD0", "DrawPool61AD0"},
    {0x61DF0, 8, 32, "BeginPool61DF0", "DrawPool61DF0"},
    {0x5E490, 32, 32, "BeginPool5E490", "DrawPool5E490"},
    {0x5FAD0, 32, 32, "BeginPool5FAD0", "DrawPool5FAD0"},
    {0x47800, 256, 48, "BeginPool47800", "DrawPool47800"},
    {0x61010, 16, 64, "BeginPool61010", "DrawPool61010"},
    {0x4A830, 128, 528, "BeginPool4A830", "DrawPool4A830"},
    {0x604F0, 32, 64, "BeginPool604F0", "DrawPool604F0"},
    {0x5EAB0, 32, 64, "BeginPool5EAB0", "DrawPool5EAB0"},
    {0x61630, 16, 48, "BeginPool61630", "DrawPool61630"},
    {0x61940, 8, 48, "BeginPool61940", "DrawPool61940"},
    {0x5D880, 64, 48, "BeginPool5D880", "DrawPool5D880"},
    {0x5F2C0, 32, 64, "BeginPool5F2C0", "DrawPool5F2C0"},
    {0x5D070, 64, 32, "BeginPool5D070", "DrawPool5D070"},
    {0x60D00, 16, 48, "BeginPool60D00", "DrawPool60D00"},
    {0x22220, 32, 80, "", "DrawPool22220"},
    {0x30700, 64, 64, "BeginPool30700", "DrawPool30700"},  // then the sorted defined effects
    {0x31710, 64, 432, "BeginPool31710", "func_001F3D38"},
    {0x38320, 32, 64, "", "DrawPool38320"},
    {0x2E2E0, 8, 64, "", "DrawPool2E2E0"},  // then the area lights and the light hand-off
    {0x22E40, 64, 96, "BeginPool22E40", "DrawPool22E40"},
    {0x28400, 256, 48, "BeginPool28400", "DrawPool28400"},  // then the screen copy
};
constexpr std::size_t kPoolCount = sizeof kPools / sizeof kPools[0];

// Bitmap words, rounded up: 1 item takes one word, 40 would take two.
std::uint32_t Words(const PoolStep& p) { return (p.count + 31) / 32; }
std::uint32_t Bitmap(const PoolStep& p) { return kArena + p.offset + p.count * p.stride; }
// The live count is the word after the bitmap. For the last pool the bitmap is at +0x2B400 and the
// count at +0x2B420.
std::uint32_t LiveWord(const PoolStep& p) { return Bitmap(p) + 4 * Words(p); }

// Builds the smallest world a whole pass can run in: an arena, a called chain, a mission, a model
// set and one light. The viewer byte of 255 means no viewer until a test changes it.
class EffectDrawPass : public effects_test::EffectsFixture {
 protected:
  void SetUp() override {
    EffectsFixture::SetUp();
    // The routines find the arena through this pointer; 0 here means no arena.
    WriteU32(0x4106B4u, kArena);
    WriteU64(kContext + 224, kZbuf);
    WriteU32(0x4104C4u, kWorkArea);
    // Slot 0 calls the chain found through this word. The chain is a single return tag, so a walk
    // of the table comes straight back.
    WriteU32(kWorkArea + 5788, kChain);
    WriteWords(kChain, {0x60000000u, 0, 0, 0});  // ret
    WriteU32(0x4104A4u, kMission);
    WriteU32(0x4106A4u, kModelSet);
    WriteU32(0x410698u, kLightList);
    WriteU32(kLightList + 280, 1);  // one entry of one light object
    WriteU32(kLightList + 24, kLightObjects);
    WriteU32(kLightList + 152, 1);
    WriteU32(kLightObjects, 0x12340);
    WriteF32(0x40FF74u, 0.5f);  // the light weight threshold
    WriteU8(kView + 6, 255);
    MakeTable(1024);
  }

  // Item `index` of the pool marked live (the live count is 1 or more).
  static void MakeLive(const PoolStep& p, std::uint32_t index) {
    const std::uint32_t word = Bitmap(p) + 4 * (index / 32);
    WriteU32(word, ReadU32(word) | 1u << (index % 32));
    // The count grows even when the bit was already set, so a pool whose count matters must be
    // cleared first and each item marked once.
    WriteU32(LiveWord(p), ReadU32(LiveWord(p)) + 1);
  }
  static std::uint32_t Item(const PoolStep& p, std::uint32_t index) { return kArena + p.offset + p.stride * index; }

  // The calls of one pass, each live pool with one item.
  static Names Expected(const std::vector<bool>& live, bool mission3) {
    // The order of calls is rebuilt from the rows. Some steps do not depend on a live pool, and
    // those are added outside the check of live[i].
    Names out = {"DrawScreenTintPass"};
    if (mission3) out.push_back("DrawMission3ScreenTint");
    for (std::size_t i = 0; i < kPoolCount; ++i) {
      const PoolStep& p = kPools[i];
      if (live[i]) {
        if (*p.begin != 0) out.push_back(p.begin);
        out.push_back(p.draw);
      }
      // These two passes run after the +0x38B30 step whether or not that pool has a live item.
      if (p.offset == 0x38B30) {
        out.push_back("DrawProjectedEffect");
        out.push_back("DrawPlayerViewEffect");
      }
      // Unlike the two passes above, the sorted effects and the screen copy need a live item in
      // their pool.
      if (p.offset == 0x30700 && live[i]) out.push_back("DrawDefinedEffectsSorted");
      // Runs without a live pool too; the single light object of the fixture gives exactly one
      // call.
      if (p.offset == 0x2E2E0) out.push_back("DrawNodeEffect");  // the area light
      if (p.offset == 0x28400 && live[i]) {
        out.push_back("BeginScreenCopyPass");
        out.push_back("EndScreenCopyPass");
      }
    }
    return out;
  }

  // The register writes of slot 1023, in order.
  static Writes LastSlotWrites() {
    // The table has 1024 slots, so 1023 is the last one. A missing GIF stream for it makes at()
    // throw and the test fail.
    return test::DecodeGifTagsAndWrites(test::OrderingTableGifBySlot(kTable).at(1023)).writes;
  }
};

TEST_F(EffectDrawPass, BeginPutsTheCallAndTheStatePacketIntoSlotZero) {
  BeginEffectPass(kCamera, kTable, 777);
  // The third argument lands in the arena's counter, the word that the update callbacks read for
  // their timing and seeds.
  EXPECT_EQ(ReadU32(kArena + 402588), 777u);
  const auto slots = test::OrderingTableTagsBySlot(kTable);
  ASSERT_EQ(slots.size(), 1024u);
  ASSERT_GE(slots[0].size(), 2u);
  EXPECT_EQ(slots[0][0].id, 5u);  // call
  EXPECT_EQ(slots[0][0].addr, kChain);
  EXPECT_EQ(slots[0][0].qwc, 0u);
  const std::uint32_t p = slots[0].back().data_address;
  EXPECT_EQ(slots[0].back().qwc, 8u);
  // The VIF code is a DIRECT transfer of 8 quadwords and must match the DMA tag's count of 8.
  EXPECT_EQ(slots[0].back().vif[1], 0x50000008u);
  // The first pair is the GIF tag: seven loops of one A+D register. Seven value and register pairs
  // follow, which makes the eight quadwords.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {
      {0x1000400000008007ull, 14}, {0x44, 0x42}, {0x70000, 0x47}, {kZbuf | 0x100000000ull, 0x4E},
      {0, 0x3F}, {0x2005400621312600ull, 0x06}, {0x60, 0x14}, {5, 0x08}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(ReadU64(p + 16 * i), expected[i].first) << i;
    EXPECT_EQ(ReadU64(p + 16 * i + 8), expected[i].second) << i;
  }
  EXPECT_EQ(ReadU64(p + 128), kCanary64);  // nothing past the eight qwords
  for (std::size_t s = 1; s < 1024; ++s) EXPECT_TRUE(slots[s].empty()) << s;
  // The walk runs through the call and back.
  const auto walk = test::WalkOrderingTable(kTable);
  EXPECT_TRUE(walk.clean) << walk.problem;
}

// With a null arena pointer all four entry points must return early: no packet space taken, no
// routine called.
TEST_F(EffectDrawPass, NothingWithoutAnArena) {
  WriteU32(0x4106B4u, 0);
  test::CallRecorder calls;
  const std::uint32_t pointer = ReadU32(kContext + 56);
  BeginEffectPass(kCamera, kTable, 5);
  SetupEffectProjection(kCamera);
  SetupEffectViewer(kView);
  DrawEffectPools(kView, kTable);
  EXPECT_EQ(ReadU32(kContext + 56), pointer);
  EXPECT_TRUE(calls.calls().empty());
  // Each entry point says once why it did nothing.
  for (const char* routine : {"BeginEffectPass", "SetupEffectProjection", "SetupEffectViewer", "DrawEffectPools"}) {
    // The log line appears once for each routine.
    EXPECT_EQ(test::CountLogLinesEver(std::string(routine) + ": the effect arena was never allocated"), 1) << routine;
  }
}

TEST_F(EffectDrawPass, ProjectionOfTheCamera) {
  WriteF32(0x40E7F4u, 0.75f);
  WriteF32(kCamera + 352, 1.5f);
  WriteF32(kCamera + 356, 2.5f);
  WriteF32(kCamera + 360, 3.25f);
  WriteF32(kCamera + 364, 10.0f);
  WriteF32(kCamera + 368, 9000.0f);
  // Squares of the index give sixteen different values without symmetry, from 0.5 to 28.625, so a
  // swapped row, column or operand changes the product.
  for (std::uint32_t i = 0; i < 16; ++i) WriteF32(kCamera + 32 + 4 * i, 0.5f + static_cast<float>(i * i) * 0.125f);
  SetupEffectProjection(kCamera);
  // The reference comes from the same matrix routines. The float at 0x40E7F4 scales the first two
  // values, 1.5 to 1.125 and 2.5 to 1.875, and leaves the other three as they are.
  MakeProjectionMatrix(0x600000, 0.75f * 1.5f, 0.75f * 2.5f, 3.25f, 10.0f, 9000.0f);
  // Projection first, camera matrix second; the arena keeps the plain projection at +402720 and
  // this product at +402656.
  MultiplyMatrix4x4(0x600040, 0x600000, kCamera + 32);
  EXPECT_EQ(ReadBytes(kArena + 402720, 64), ReadBytes(0x600000, 64));
  EXPECT_EQ(ReadBytes(kArena + 402656, 64), ReadBytes(0x600040, 64));
}

// Viewer 3 reads its unit through entry 3 of the unit table. The unit's three vectors differ in
// all components, so one copied to the wrong place shows.
TEST_F(EffectDrawPass, ViewerContext) {
  WriteU32(kUnitTable + 4 * 3, kUnit);
  WriteVector(kUnit, 1, 2, 3, 4);
  WriteVector(kUnit + 16, 5, 6, 7, 8);
  WriteVector(kUnit + 32, 9, 10, 11, 12);
  WriteU8(kUnit + 105, 0xF7);
  WriteF32(0x40E7F8u, 0.5f);
  struct Case {
    const char* name;
    std::uint8_t flag, viewer, mode, outside, state;
    float dx, dy, dz;  // view angles minus camera angles
    std::uint32_t expected_outside;
  };
  // While the low two mode bits are 0, the result is 1 when an angle differs by more than 0.5 or
  // the outside byte is set; exactly 0.5 still counts as inside. With either mode bit set, just
  // the flag byte decides, even with the angles 3.0 apart. Mode 4 has both low bits clear and so
  // behaves like mode 0.
  const Case cases[] = {
      {"no viewer, inside", 0, 255, 4, 0, 3, 0, 0.5f, 0, 0},
      {"viewer 3, y apart", 0, 3, 0, 0, 24, 0, -0.75f, 0, 1},
      {"x apart", 0, 3, 0, 0, 0, -0.75f, 0, 0, 1},
      {"y apart by one", 0, 3, 0, 0, 0, 0, 1.0f, 0, 1},
      {"z apart", 0, 3, 0, 0, 0, 0, 0, 0.625f, 1},
      {"all at the limit", 0, 3, 4, 0, 0, 0.5f, -0.5f, 0.5f, 0},
      {"outside mark", 0, 3, 0, 8, 0, 0, 0, 0, 1},
      {"mode bits set: only the flag byte", 0, 3, 2, 8, 0, 3.0f, 3.0f, 3.0f, 0},
      {"mode bits set, flag byte", 1, 3, 3, 0, 0, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Covers the whole viewer block, so a field the routine leaves out keeps the canary instead of
    // the previous case's value.
    FillCanary(kArena + 402784, 64);
    WriteU8(kView + 4, c.flag);
    WriteU8(kView + 6, c.viewer);
    WriteU8(kView + 7, c.mode);
    WriteU8(kView + 8, c.outside);
    WriteU8(kView + 9, c.state);
    WriteVector(kView + 32, 1.0f + c.dx, 2.0f + c.dy, 3.0f + c.dz, 0.0f);
    // The fourth component differs by 100 in all cases and still must not count as being apart.
    WriteVector(kCamera + 16, 1.0f, 2.0f, 3.0f, 100.0f);
    SetupEffectViewer(kView);
    // The mode is stored with its low two bits alone, so 4 becomes 0.
    EXPECT_EQ(ReadBytes(kArena + 402833, 4), (std::vector<std::uint8_t>{c.flag, c.viewer,
                                                                        static_cast<std::uint8_t>(c.mode & 3), c.state}));
    EXPECT_EQ(ReadU32(kArena + 402840), c.expected_outside);
    const bool none = c.viewer == 255;
    const std::vector<float> w1 = {0, 0, 0, 1};
    auto vec = [&](std::uint32_t at) {
      return std::vector<float>{ReadF32(at), ReadF32(at + 4), ReadF32(at + 8), ReadF32(at + 12)};
    };
    EXPECT_EQ(vec(kArena + 402784), none ? w1 : (std::vector<float>{1, 2, 3, 4}));
    // The order changes on the way: the unit's vector at +32 goes second and the one at +16 third.
    EXPECT_EQ(vec(kArena + 402800), none ? w1 : (std::vector<float>{9, 10, 11, 12}));
    EXPECT_EQ(vec(kArena + 402816), none ? w1 : (std::vector<float>{5, 6, 7, 8}));
    EXPECT_EQ(ReadU8(kArena + 402832), none ? 0u : 0xF7u);
  }
}

// --- DrawEffectPool ---------------------------------------------------------------------

struct PoolWalk {
  // Begin and Draw are static and get no context pointer, so what they saw is kept in static
  // members. Each case has to clear them first.
  static inline std::vector<std::string> seen;
  static inline std::uint32_t free_word = 0;  // a bitmap word the first draw clears
  static void Begin(std::uint32_t camera, std::uint32_t table) {
    seen.push_back("begin " + std::to_string(camera) + " " + std::to_string(table));
  }
  static void Draw(std::uint32_t item, std::uint32_t, std::uint32_t) {
    seen.push_back(std::to_string(item));
    // Clears the word once, during the first draw, then disarms itself.
    if (free_word != 0) {
      guest::StoreU32(free_word, 0);
      free_word = 0;
    }
  }
};

TEST_F(EffectDrawPass, APoolWalkDrawsLiveItemsInIndexOrder) {
  constexpr std::uint32_t kPool = 0x500000u;
  struct Case {
    const char* name;
    std::uint32_t count, stride, live;
    std::vector<std::uint32_t> words;
    std::vector<std::uint32_t> drawn;  // item indices
    bool begun;
    // 0 stands for no clearing, so the row that clears word 0 cannot say so here and is picked by
    // its name below.
    std::uint32_t free_word = 0;  // index of a word the first draw clears
  };
  // Bits beyond the count are ignored: of 0xFFFFFF81 with 8 items, 0 and 7 remain, and of 0x181 in
  // the second word of 40 items, 32 and 39. The walk copies a bitmap word when it reaches it.
  // Clearing word 1 during the first draw therefore drops item 34, while clearing word 0 at that
  // moment still leaves item 2 to be drawn.
  const std::vector<Case> cases = {
      {"no live count: nothing, bits or not", 64, 16, 0, {0xFFFFFFFFu, 1}, {}, false},
      {"live count, empty bitmap: begin only", 64, 16, 1, {0, 0}, {}, true},
      {"8 items: higher bits ignored", 8, 48, 2, {0xFFFFFF81u}, {0, 7}, true},
      {"items 3, 0 and 40 of 64", 64, 32, 3, {0x9, 0x100}, {0, 3, 40}, true},
      {"40 items: the second word has 8", 40, 16, 2, {0, 0x181}, {32, 39}, true},
      {"the top bit", 64, 16, 1, {0x80000000u, 0}, {31}, true},
      {"a word not yet copied follows the draws", 64, 16, 2, {0x2, 0x4}, {1}, true, 1},
      {"a copied word does not", 64, 16, 2, {0x6, 0}, {1, 2}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t bitmap = kPool + c.count * c.stride;
    for (std::size_t i = 0; i < c.words.size(); ++i) WriteU32(bitmap + 4 * static_cast<std::uint32_t>(i), c.words[i]);
    // The count must land right after the bitmap, so each row lists exactly as many words as its
    // item count needs. It is written apart from the bits, as some rows make the two disagree.
    WriteU32(bitmap + 4 * static_cast<std::uint32_t>(c.words.size()), c.live);
    PoolWalk::seen.clear();
    PoolWalk::free_word = c.free_word != 0 ? bitmap + 4 * c.free_word : 0;
    // Must match the name in the row above; after a rename the row would run without clearing
    // anything.
    if (std::string(c.name) == "a copied word does not") PoolWalk::free_word = bitmap;
    DrawEffectPool(kPool, c.count, c.stride, 111, 222, PoolWalk::Begin, PoolWalk::Draw);
    std::vector<std::string> expected;
    if (c.begun) expected.push_back("begin 111 222");
    for (std::uint32_t i : c.drawn) expected.push_back(std::to_string(kPool + c.stride * i));
    EXPECT_EQ(PoolWalk::seen, expected);
    // Drawing reads the live count and must not change it.
    EXPECT_EQ(ReadU32(bitmap + 4 * static_cast<std::uint32_t>(c.words.size())), c.live);
  }
}

// --- DrawEffectPools --------------------------------------------------------------------

TEST_F(EffectDrawPass, TheFortyEightStepsRunInOrderForLivePoolsOnly) {
  // A fixed seed, so a failing round comes back the same in the next run.
  std::mt19937 random(70);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    // The items hold canaries rather than zeros. Bitmaps and counts are zeroed right after this,
    // or the canary bits would pass for live items.
    FillCanary(kArena, 0x62600);
    std::vector<bool> live(kPoolCount);
    for (std::size_t i = 0; i < kPoolCount; ++i) {
      const PoolStep& p = kPools[i];
      for (std::uint32_t w = 0; w < Words(p) + 1; ++w) WriteU32(Bitmap(p) + 4 * w, 0);
      // Round 0 has all pools live and round 1 none; from round 2 on each pool is live with an
      // even chance.
      live[i] = round == 0 || (round > 1 && random() % 2 == 0);
      if (live[i]) MakeLive(p, static_cast<std::uint32_t>(random() % p.count));
    }
    // Rounds 1, 4, 7 and 10 are in mission 3, so the tint is also tried with no live pool at all.
    const bool mission3 = round % 3 == 1;
    WriteU8(kMission + 39, mission3 ? 3 : 4);
    test::CallRecorder calls;
    DrawEffectPools(kView, kTable);
    EXPECT_EQ(calls.Names(), Expected(live, mission3));
    for (const auto& call : calls.calls()) {
      // BeginScreenCopyPass takes a packet builder instead of the camera and the table, so it is
      // left out here.
      if (call.name.starts_with("Begin") && call.name != "BeginScreenCopyPass") {
        EXPECT_EQ(call.args, (Args{kCamera, kTable})) << call.name;
      } else if (call.name.starts_with("Draw") && call.name != "DrawPlayerViewEffect" &&
                 call.name != "DrawNodeEffect") {
        // A call with three arguments has the item address first, and then camera and table must
        // follow; the passes without an item get just those two.
        if (call.args.size() == 3) EXPECT_EQ(Args(call.args.begin() + 1, call.args.end()), (Args{kCamera, kTable}));
        else EXPECT_EQ(call.args, (Args{kCamera, kTable})) << call.name;
      }
    }
    EXPECT_EQ(calls.CallsOf("DrawPlayerViewEffect").at(0).args, (Args{kCamera, kTable, 255}));
  }
}

TEST_F(EffectDrawPass, EachLiveItemIsDrawnAtItsAddress) {
  const PoolStep& explosions = kPools[19];
  ASSERT_EQ(explosions.offset, 0x447D0u);
  for (std::uint32_t w = 0; w < Words(explosions) + 1; ++w) WriteU32(Bitmap(explosions) + 4 * w, 0);
  // Marked out of order on purpose. The bits are in words 6, 0 and 7, and the draws must come in
  // index order: 5, 200, 255.
  for (std::uint32_t i : {200u, 5u, 255u}) MakeLive(explosions, i);
  test::CallRecorder calls;
  DrawEffectPools(kView, kTable);
  const auto draws = calls.CallsOf("DrawPool447D0");
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(draws[0].args.at(0), Item(explosions, 5));
  EXPECT_EQ(draws[1].args.at(0), Item(explosions, 200));
  EXPECT_EQ(draws[2].args.at(0), Item(explosions, 255));
  EXPECT_EQ(calls.Count("BeginPool447D0"), 1u);
}

TEST_F(EffectDrawPass, SlotZeroAndSlot1023HoldTheDepthWriteStatePackets) {
  const PoolStep& puffs = kPools[kPoolCount - 1];
  for (bool with_puffs : {false, true}) {
    SCOPED_TRACE(with_puffs);
    // Packets, pointer and table start afresh for each round, or slots 0 and 1023 would still hold
    // the packets of the round before.
    FillCanary(kPackets, effects_test::kPacketBytes);
    WriteU32(kContext + 56, kPackets);
    MakeTable(1024);
    // Just the count is set. A pool with a live count and no bit draws no item, yet the screen
    // copy follows it.
    WriteU32(LiveWord(puffs), with_puffs ? 1 : 0);
    test::CallRecorder calls;
    // The screen copy's contents: one A+D write through the builder.
    calls.OnCall("BeginScreenCopyPass", [](const test::CallRecorder::Call& c) {
      GsPacketBeginAd(c.args.at(0));
      GsPacketAddQword(c.args.at(0), 0x1234, 0x4C);
      return 0u;
    });
    calls.OnCall("EndScreenCopyPass", [](const test::CallRecorder::Call& c) {
      GsPacketAddQword(c.args.at(0), 0x5678, 0x4C);
      return 0u;
    });
    BeginEffectPass(kCamera, kTable, 1);
    DrawEffectPools(kView, kTable);
    Writes expected;
    // The screen copy comes before the closing write in slot 1023; the other way round it would
    // run with the restored depth state.
    if (with_puffs) expected = {{0x4C, 0x1234}, {0x4C, 0x5678}};
    expected.push_back({0x4E, kZbuf & ~0x100000000ull});
    EXPECT_EQ(LastSlotWrites(), expected);
    const auto slot0 = test::DecodeGifTagsAndWrites(test::OrderingTableGifBySlot(kTable).at(0));
    // The third write of the opening packet, after registers 0x42 and 0x47.
    EXPECT_EQ(slot0.writes.at(2), (std::pair<std::uint32_t, std::uint64_t>{0x4E, kZbuf | 0x100000000ull}));
    const auto walk = test::WalkOrderingTable(kTable);
    EXPECT_TRUE(walk.clean) << walk.problem;
  }
}

// The light record of viewers 0 and 1 is cleared before the pools and handed
// to the model set after the area lights; other viewers have none.
TEST_F(EffectDrawPass, ViewerLightOfViewersZeroAndOneOnly) {
  const PoolStep& trails = kPools[1];
  const PoolStep& shimmer = kPools[40];
  ASSERT_EQ(shimmer.offset, 0x22E40u);
  WriteU32(kUnitTable + 0, kUnit);
  WriteU32(kUnitTable + 4, kUnit);
  WriteU32(kUnitTable + 8, kUnit);
  struct Case {
    const char* name;
    std::uint8_t viewer;
    float weight;  // the weight a draw routine leaves
    bool handed;   // the normalised direction and colour, else (0, 0, 0, 1) and 0
  };
  // The threshold of 0.5 itself is enough. 0x3EFFFFFF is the largest float below it and must not
  // hand the light over.
  const Case cases[] = {
      {"viewer 0 at the threshold", 0, 0.5f, true},
      {"viewer 1 below it", 1, std::bit_cast<float>(0x3EFFFFFFu), false},
      {"viewer 1 above it", 1, 7.0f, true},
      {"viewer 2", 2, 7.0f, false},
      {"no viewer", 255, 7.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Spans the two 32-byte light records and the two 64-byte matrices that follow them.
    FillCanary(kArena + 402592, 64 + 128);
    FillCanary(kModelSet, 128);
    // A viewer without a record must not lead to writes through a null address, so guest address 0
    // is watched as well.
    FillCanary(0, 32);
    WriteU8(kView + 6, c.viewer);
    for (std::uint32_t w = 0; w < 2; ++w) WriteU32(Bitmap(trails) + 4 * w, 0);
    MakeLive(trails, 0);
    MakeLive(shimmer, 0);
    const bool has_light = c.viewer < 2;
    const std::uint32_t light = kArena + 402592 + 32 * c.viewer;
    test::CallRecorder calls;
    std::vector<std::uint32_t> cleared;
    // The trails are the first live pool in the order, so this sees the record just after it was
    // cleared. It then leaves a direction, weight and colour, as a real draw would.
    calls.OnCall("DrawPool00000", [&](const test::CallRecorder::Call&) {
      if (has_light) {
        cleared = {ReadU32(light), ReadU32(light + 4), ReadU32(light + 8), ReadU32(light + 12),
                   ReadU32(light + 16), ReadU32(light + 20), ReadU32(light + 24), ReadU32(light + 28)};
        WriteVector(light, 3.0f, 4.0f, 0.0f, 1.0f);
        WriteF32(light + 24, c.weight);
        WriteU32(light + 16, 0x80402010u);
        WriteU32(light + 20, 2);
      }
      return 0u;
    });
    // The area lights' node effects come right before the hand-off: the
    // direction they leave is the one handed; the pool after them comes
    // right after it, and the weight it leaves is not seen.
    calls.OnCall("DrawNodeEffect", [&](const test::CallRecorder::Call&) {
      if (has_light) WriteVector(light, 4.0f, 3.0f, 0.0f, 1.0f);
      return 0u;
    });
    calls.OnCall("BeginPool22E40", [&](const test::CallRecorder::Call&) {
      if (has_light) WriteF32(light + 24, 0.0f);
      return 0u;
    });
    DrawEffectPools(kView, kTable);
    if (has_light) {
      // The cleared direction is (0, 0, 0, 1), with 0x3F800000 being 1.0. The last word of the
      // record is not part of the clearing and keeps its canary.
      EXPECT_EQ(cleared, (std::vector<std::uint32_t>{0, 0, 0, 0x3F800000u, 0, 0, 0, kCanary}));
      const std::uint32_t v = c.viewer;
      // The model set has one 16-byte direction per viewer from +80 and one colour word per viewer
      // from +112.
      const std::vector<float> direction = {ReadF32(kModelSet + 80 + 16 * v), ReadF32(kModelSet + 84 + 16 * v),
                                            ReadF32(kModelSet + 88 + 16 * v), ReadF32(kModelSet + 92 + 16 * v)};
      // (4, 3, 0) normalised in VU0 arithmetic gives 0.8 and 0.6 to the bit.
      EXPECT_EQ(direction, c.handed ? (std::vector<float>{0.8f, 0.6f, 0, 1}) : (std::vector<float>{0, 0, 0, 1}));
      EXPECT_EQ(ReadU32(kModelSet + 112 + 4 * v), c.handed ? 0x80402010u : 0u);
      EXPECT_EQ(ReadU32(kModelSet + 80 + 16 * (1 - v)), kCanary);  // the other viewer's slot
    } else {
      // Nothing of the two light records, the matrices after them or the
      // model set's light slots is touched by the light.
      for (std::uint32_t i = 0; i < 64; i += 4) EXPECT_EQ(ReadU32(kArena + 402592 + i), kCanary) << i;
      for (std::uint32_t i = 80; i < 120; i += 4) EXPECT_EQ(ReadU32(kModelSet + i), kCanary) << i;
      for (std::uint32_t i = 0; i < 32; i += 4) EXPECT_EQ(ReadU32(i), kCanary) << i;  // no record at guest 0
    }
  }
}

// A pass that runs past the soft end of the packet buffer: its packets from
// there on are dropped, and the closing depth-write restore stays.
TEST_F(EffectDrawPass, APassPastTheSoftEndKeepsItsClosingPacket) {
  constexpr std::uint32_t kFirst = 0x1800000u, kSize = 0x40000u;
  // The soft end lies 0x18000 bytes before the end of the buffer, which leaves 0x28000 bytes for
  // ordinary packets.
  const std::uint32_t soft_end = kFirst + kSize - 0x10000 - 0x8000;
  WriteWords(kContext + 64, {kFirst, kFirst + kSize, 0});
  FillCanary(kFirst, kSize);
  WriteU32(kContext + 56, kFirst);
  MakeTable(1024);
  const PoolStep& puffs = kPools[kPoolCount - 1];
  const PoolStep& explosions = kPools[19];
  for (std::uint32_t i = 0; i < 200; ++i) MakeLive(explosions, i);
  MakeLive(puffs, 3);
  test::CallRecorder calls;
  std::uint32_t linked = 0;
  // Each explosion takes a 100-qword packet with one A+D write.
  calls.OnCall("DrawPool447D0", [&](const test::CallRecorder::Call&) {
    // A dropped packet does not move the pointer, so comparing it before and after tells whether
    // this one was linked. The writes below happen in both cases.
    const std::uint32_t before = ReadU32(kContext + 56);
    const std::uint32_t p = OtAllocPacket(kTable, 500, 100, 0, 0x50000064u);
    WriteU64(p, 0x1000000000008001ull);
    WriteU64(p + 8, 14);
    WriteU64(p + 16, 0xAB);
    WriteU64(p + 24, 0x4C);
    // Zeroes the rest of the packet, which would otherwise hold canaries in the data that is sent.
    for (std::uint32_t q = 2; q < 100; ++q) WriteU64(p + 16 * q, 0), WriteU64(p + 16 * q + 8, 0);
    if (ReadU32(kContext + 56) != before) ++linked;
    return 0u;
  });
  // A screen copy larger than any room an explosion packet leaves.
  calls.OnCall("BeginScreenCopyPass", [](const test::CallRecorder::Call& c) {
    GsPacketBeginAd(c.args.at(0));
    for (int i = 0; i < 200; ++i) GsPacketAddQword(c.args.at(0), 0x1234, 0x4C);
    return 0u;
  });
  // The heat shimmer takes the room up to the soft end exactly.
  MakeLive(kPools[40], 0);
  calls.OnCall("DrawPool22E40", [&](const test::CallRecorder::Call&) {
    const std::uint32_t room = soft_end - ReadU32(kContext + 56);
    // One quadword of the room goes to the DMA tag, hence the minus 1. A packet of 100 quadwords
    // takes 1616 bytes, so 101 of them would leave 624, filled here by 38 quadwords and the tag.
    if (room >= 32) OtAllocPacket(kTable, 600, room / 16 - 1, 0, 0);
    EXPECT_EQ(ReadU32(kContext + 56), soft_end);
    return 0u;
  });
  DrawEffectPools(kView, kTable);
  // The closing routine is still called although the screen copy finds no room.
  EXPECT_EQ(calls.Count("EndScreenCopyPass"), 1u);
  EXPECT_GT(linked, 50u);
  EXPECT_LT(linked, 200u);
  // The closing packet takes 48 bytes beyond the soft end: DMA tag, GIF tag and one write.
  EXPECT_EQ(ReadU32(kContext + 56), soft_end + 48);
  // Slot 500 must hold exactly the packets that moved the pointer, so a dropped one leaves no tag
  // behind.
  EXPECT_EQ(test::OrderingTableTagsBySlot(kTable).at(500).size(), linked);
  // Slot 1023: the screen copy was dropped; the restore is there.
  EXPECT_EQ(LastSlotWrites(), (Writes{{0x4E, kZbuf & ~0x100000000ull}}));
  // The chain has to stay walkable from end to end even though packets were dropped in the middle
  // of the pass.
  const auto walk = test::WalkOrderingTable(kTable);
  EXPECT_TRUE(walk.clean) << walk.problem;
}

}  // namespace effect_draw_pass_test
}  // namespace tavo::game
