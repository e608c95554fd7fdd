// The mission title page: entering by the mission reached, loading its card
// archive, the card level's cosine curve under the console's float rules,
// its states under pad input and time, the menu destination it leaves for,
// and the card, letterbox and fade packets of its frame.
#include "frontend/mission_title.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <string>
#include <vector>

#include "dma_walker.h"
#include "framework/packets.h"
#include "gif_decoder.h"
#include "guest_math.h"
#include "guest_math_tables.h"
#include "guest_memory_fixture.h"
#include "menu_page_guest.h"
#include "ps2_float.h"
#include "translated_registry.h"

namespace tavo::game {
namespace mission_title_test {
namespace {

constexpr std::uint32_t kContext = 0x29F380;
constexpr std::uint32_t kMission = 0x500000;
constexpr std::uint32_t kBackground = 0x700000;
constexpr std::uint32_t kArena = 0x800000;
constexpr std::uint32_t kPackets = 0x1C00000;
constexpr std::uint32_t kCardChain = 0x1B00000;  // sub-file 0: a bare return

using Writes = std::vector<std::pair<std::uint32_t, std::uint64_t>>;
std::pair<std::uint32_t, std::uint64_t> Write(std::uint32_t reg, std::uint64_t value) { return {reg, value}; }

class MissionTitle : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    test::WriteGuestMathTables(0x3F0000u);
    test::WriteMenuPageGuest(
        {.context = kContext, .packets = kPackets, .arena = kArena, .background = kBackground, .mission = kMission});
    WriteF32(0x410120, 3.14159274f);  // the fade curve's angle range
    WriteF32(0x410124, 0.25f);        // fade time step: a 0.5 s fade ends in its second update
    WriteU64(0x384890, 0x60000000);   // the copied screen's set-up chain: a bare return
    WriteU64(kCardChain, 0x60000000);
    WriteF32(0x4101B8, 0.25f);  // page time step
    WriteF32(0x4101BC, 0.5f);   // the curve's turn
    WriteF32(0x4101C0, 4.0f);   // rise angle factor
    WriteF32(0x4101C4, 0.55f);  // rise scale
    WriteF32(0x4101C8, 6.0f);   // settle angle factor
    WriteF32(0x4101CC, 0.3f);   // settle depth
    WriteF32(0x4101D0, 1.0f);   // the shortest card time before the page may leave
    // Campaign list 0: eighteen missions from index 2 on, ids 100 + index.
    WriteU16(0x406E08, 18);
    WriteU16(0x406E0A, 2);
    for (std::uint32_t i = 0; i < 24; ++i) WriteU16(0x384800 + 2 * i, static_cast<std::uint16_t>(100 + i));
    // The card's sprite record.
    WriteU64(0x39D8B0, 0x2007D00AB1234560ull);
    WriteWords(0x39D8B8, {0x00080008, 0x01F801B8, 0x7A007C00, 0x85008400, 0x80406020});
  }

  static std::uint32_t Enter(std::uint16_t reached) {
    WriteU16(0x2A15B8, reached);
    test::CallPageStep(EnterMissionTitle);
    return ReadU32(0x411814);
  }
  static void Load() {
    test::CallPageStep(LoadMissionTitle);
  }
  // Entered and loaded: the archive served, its one sub-file the card chain.
  static std::uint32_t Loaded(std::uint16_t reached) {
    const std::uint32_t work = Enter(reached);
    WriteU16(work + 16, 1);  // the queue's read index past its one request
    WriteU32(work + 544, kCardChain);
    Load();
    return work;
  }
  static void Run(std::uint32_t pressed = 0) {
    WriteU32(kContext + 692, pressed);
    SetPacketPointer(kPackets);
    test::CallPageStep(MissionTitleRun);
  }
  static std::uint32_t State(std::uint32_t work) { return ReadU32(work + 576); }

  // The frame's GIF tags and register writes, as the page's table sends them.
  static test::GifTagsAndWrites Frame(std::uint32_t work) {
    const test::DmaWalk walk = test::WalkOrderingTable(work);
    EXPECT_TRUE(walk.clean) << walk.problem;
    return test::DecodeGifTagsAndWrites(walk.gif);
  }
};

// Entering: the campaign index from the mission reached picks the card's
// archive; the page starts black and waiting, over a stale work area, with
// the menu display set and no background drawn.
TEST_F(MissionTitle, EnteringQueuesTheCardOfTheMissionReached) {
  const struct {
    std::uint16_t reached;
    std::uint32_t index;
  } cases[] = {{1, 0}, {5, 4}, {18, 17}, {0, 0}, {19, 0}, {0xFFFF, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reached);
    WriteU32(0x41178C, 0);
    Memory().Fill(kArena, 0xA5, 608);
    WriteU8(kContext + 127, 0);
    WriteU64(kContext + 224, 7);
    WriteU64(kContext + 352, 7);
    WriteU32(kContext + 96, 0xDEAD);
    WriteU16(kBackground + 48, 1);
    WriteU16(kBackground + 50, 0x3F);
    WriteU16(kContext + 16, 0);
    const std::uint32_t work = Enter(c.reached);
    ASSERT_NE(work, 0u);
    EXPECT_EQ(work % 16, 0u);
    EXPECT_EQ(ReadU32(work + 576), 0u);
    EXPECT_EQ(ReadU32(work + 580), 1u);  // loading
    EXPECT_EQ(ReadF32(work + 584), 0.0f);
    EXPECT_EQ(ReadF32(work + 588), 0.0f);
    EXPECT_EQ(ReadF32(work + 592), 0.0f);
    EXPECT_EQ(ReadU32(work + 596), c.index);
    EXPECT_EQ(ReadU32(work + 560), 0u);  // fade at rest, black
    EXPECT_EQ(ReadF32(work + 572), 0.0f);
    EXPECT_EQ(ReadU16(kBackground + 48), 0);
    EXPECT_EQ(ReadU16(kBackground + 50), 0);
    EXPECT_EQ(ReadU16(work + 16 + 16), 187 + c.index);  // the queue's request: archive, one sub-file, into +544
    EXPECT_EQ(ReadU16(work + 16 + 18), 1);
    EXPECT_EQ(ReadU32(work + 16 + 28), work + 544);
    EXPECT_EQ(ReadU16(kContext + 16), 15);
    EXPECT_EQ(ReadU8(kContext + 127), 2);
    EXPECT_EQ(ReadU64(kContext + 224), 0x1310000DCull);
    EXPECT_EQ(ReadU64(kContext + 352), 0x1310000DCull);
    EXPECT_EQ(ReadU32(kContext + 96), 0xDEADu);  // not drawn on the menu background
    EXPECT_EQ(ReadU16(0x2A15B8), c.reached);     // the mission reached is left alone until leaving
  }
}

// Loading: the step waits for the archive, then fades the page in, stops the
// menu music over three seconds and runs the page.
TEST_F(MissionTitle, LoadingWaitsForTheCardThenFadesInAndStopsTheMusic) {
  const std::uint32_t work = Enter(3);
  for (const std::uint32_t ch : {0x353BF8u, 0x353BF8u + 148}) {
    WriteU16(ch + 100, 7);
    WriteF32(ch + 104, 9.0f);
  }
  WriteU32(0x42D1D0, 1);
  WriteU16(work + 16 + 6, 1);      // the request being loaded
  WriteU32(0x4117F4, 0x7FFFFFFF);  // and its read not done
  Load();
  EXPECT_EQ(ReadU16(kContext + 16), 15);
  EXPECT_EQ(ReadU32(work + 580), 1u);
  EXPECT_EQ(ReadU32(work + 560), 0u);
  EXPECT_EQ(ReadF32(0x353BF8 + 104), 9.0f);
  WriteU16(work + 16, 1);  // served
  Load();
  EXPECT_EQ(ReadU16(kContext + 16), 16);
  EXPECT_EQ(ReadU32(work + 580), 0u);
  EXPECT_EQ(ReadU32(work + 560), 1u);  // fading in over 0.5 s from black
  EXPECT_EQ(ReadF32(work + 568), 0.5f);
  EXPECT_EQ(ReadF32(work + 572), 0.0f);
  EXPECT_EQ(ReadU32(0x42D1D0), 0u);
  for (const std::uint32_t ch : {0x353BF8u, 0x353BF8u + 148}) {
    EXPECT_EQ(ReadU16(ch + 100), 2);
    EXPECT_EQ(ReadF32(ch + 104), 3.0f);
  }
}

// The card level: (1 - cos(g x a)) x s before the turn h, then
// 1 + 0.5 x d x (cos((g - h) x b) + 1) up to 1, then 1. The sums go through
// the FPU add, which drops the low bits of the smaller operand, and the
// products saturate at the largest float: the cases below give other bits
// with rounded sums (VU family) or with plain floats.
TEST_F(MissionTitle, TheCardLevelFollowsItsCosineCurveUnderFpuRules) {
  using guest::FpuAdd;
  using guest::FpuMul;
  using guest::FpuSub;
  const auto cosine = [](float x) { return sce::GuestCosine(x); };
  const auto rise = [&](float g, float a, float s, auto add, auto mul) {
    return mul(add(1.0f, -cosine(mul(g, a))), s);
  };
  const auto settle = [&](float g, float h, float b, float d, auto add, auto mul) {
    return add(1.0f, mul(mul(0.5f, d), add(cosine(mul(add(g, -h), b)), 1.0f)));
  };
  const auto fpu_add = [](float x, float y) { return FpuAdd(x, y); };
  const auto fpu_mul = [](float x, float y) { return FpuMul(x, y); };
  const auto vu_add = [](float x, float y) { return guest::VuAdd(x, y); };
  const auto vu_mul = [](float x, float y) { return guest::VuMul(x, y); };
  const auto plain_add = [](float x, float y) { return x + y; };
  const auto plain_mul = [](float x, float y) { return x * y; };
  const struct {
    float g, scale;
    bool settling;
  } cases[] = {
      {0.375f, 0.55f, false},   // cos 1.5: 1 - 0.0707 drops three bits of the cosine
      {0.45f, 0.55f, false},    // cos 1.8 < 0: a sum of 1 and 0.227
      {0.45f, 3.0e38f, false},  // 1.227 x 3e38: the largest float, not infinity
      {0.75f, 0.55f, true},     // cos 1.5 + 1, then 1 + 0.16
      {0.8125f, 0.55f, true},
      {0.6f, 0.55f, true},
  };
  bool fpu_differs_from_vu = false, fpu_differs_from_plain = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.g);
    WriteF32(0x4101C4, c.scale);
    const float got = MissionTitleCardLevel(c.g);
    float fpu, vu, plain;
    if (c.settling) {
      fpu = settle(c.g, 0.5f, 6.0f, 0.3f, fpu_add, fpu_mul);
      vu = settle(c.g, 0.5f, 6.0f, 0.3f, vu_add, vu_mul);
      plain = settle(c.g, 0.5f, 6.0f, 0.3f, plain_add, plain_mul);
    } else {
      fpu = FpuMul(FpuSub(1.0f, cosine(FpuMul(c.g, 4.0f))), c.scale);
      vu = rise(c.g, 4.0f, c.scale, vu_add, vu_mul);
      plain = rise(c.g, 4.0f, c.scale, plain_add, plain_mul);
    }
    EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(fpu));
    fpu_differs_from_vu |= std::bit_cast<std::uint32_t>(fpu) != std::bit_cast<std::uint32_t>(vu);
    fpu_differs_from_plain |= std::bit_cast<std::uint32_t>(fpu) != std::bit_cast<std::uint32_t>(plain);
  }
  EXPECT_TRUE(fpu_differs_from_vu);
  EXPECT_TRUE(fpu_differs_from_plain);
  EXPECT_EQ(MissionTitleCardLevel(0.0f), 0.0f);
  // From the turn on the settling branch: cos 0 gives 1 + d.
  EXPECT_EQ(MissionTitleCardLevel(0.5f), FpuAdd(1.0f, 0.3f));
  EXPECT_EQ(MissionTitleCardLevel(1.0f), 1.0f);
  EXPECT_EQ(MissionTitleCardLevel(7.5f), 1.0f);
}

// The page's states: waiting while the page time is at most 0.5 (level 0),
// then the card, whose time runs from the frame after; confirm (either bit
// of port 0) leaves once the card time has passed its shortest time, other
// buttons never.
TEST_F(MissionTitle, ConfirmLeavesOnlyAfterTheCardsShortestTime) {
  const struct {
    const char* name;
    std::uint32_t pressed;
    std::uint32_t port_offset;
    bool leaves;
  } cases[] = {{"confirm 0x10", 0x10, 692, true},    {"confirm 0x40", 0x40, 692, true},
               {"back", 0x20, 692, false},           {"directions", 0x0F, 692, false},
               {"port 1's confirm", 0x50, 708, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteU32(0x41178C, 0);
    const std::uint32_t work = Loaded(4);
    WriteU32(kContext + 708, 0);
    for (int frame = 1; frame <= 7; ++frame) {
      SCOPED_TRACE(frame);
      WriteU32(kContext + c.port_offset, c.pressed);
      Run(c.port_offset == 692 ? c.pressed : 0);
      EXPECT_EQ(ReadF32(work + 584), 0.25f * frame);
      EXPECT_EQ(State(work), frame < 3 ? 0u : 1u);
      EXPECT_EQ(ReadF32(work + 588), frame <= 3 ? 0.0f : 0.25f * (frame - 3));
      if (frame <= 3) EXPECT_EQ(ReadF32(work + 592), 0.0f);
    }
    // Frame 8: the card time reaches 1.25, past the shortest 1.0.
    WriteU32(kContext + c.port_offset, c.pressed);
    Run(c.port_offset == 692 ? c.pressed : 0);
    WriteU32(kContext + 708, 0);
    EXPECT_EQ(State(work), c.leaves ? 3u : 1u);
    if (c.leaves) {
      EXPECT_EQ(ReadU32(work + 560), 2u);  // fading out over 0.5 s
      EXPECT_EQ(ReadF32(work + 568), 0.5f);
    }
  }
}

// While waiting the card level is held at 0, whatever the work area held:
// no card is drawn before the page's first half second.
TEST_F(MissionTitle, WaitingHoldsTheCardLevelAtZero) {
  const std::uint32_t work = Loaded(4);
  WriteF32(work + 592, 0.75f);
  Run();
  EXPECT_EQ(State(work), 0u);
  EXPECT_EQ(ReadF32(work + 592), 0.0f);
  WriteF32(work + 592, 0.75f);
  Run();
  Run();  // the page time passes 0.5: the card's state, its level from card time 0
  EXPECT_EQ(State(work), 1u);
  EXPECT_EQ(ReadF32(work + 592), 0.0f);
}

// Without input the page fades out over 1.5 s in the first frame its time
// passes 5.0; the card's level and time go on while it fades.
TEST_F(MissionTitle, WithoutInputThePageLeavesSlowlyAfterFiveSeconds) {
  const std::uint32_t work = Loaded(4);
  for (int frame = 1; frame <= 20; ++frame) Run();
  EXPECT_EQ(ReadF32(work + 584), 5.0f);
  EXPECT_EQ(State(work), 1u);
  Run();
  EXPECT_EQ(State(work), 3u);
  EXPECT_EQ(ReadU32(work + 560), 2u);
  EXPECT_EQ(ReadF32(work + 568), 1.5f);
  const float card_time = ReadF32(work + 588);
  Run();
  EXPECT_EQ(ReadF32(work + 588), card_time + 0.25f);
  EXPECT_EQ(ReadF32(work + 592), 1.0f);
}

// Leaving: in the first frame the fade reports done the mission reached
// (0 or above 18 made 1) gives the mission id and the destination: 31 for
// the first mission, 3 for the others.
TEST_F(MissionTitle, TheFadedPageGoesToTheMissionsDestination) {
  const struct {
    std::uint16_t reached, stored;
    std::uint8_t mission;
    std::uint16_t destination;
  } cases[] = {{1, 1, 102, 31}, {7, 7, 108, 3}, {18, 18, 119, 3}, {0, 1, 102, 31}, {19, 1, 102, 31},
               {300, 1, 102, 31}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reached);
    WriteU32(0x41178C, 0);
    const std::uint32_t work = Loaded(c.reached);
    WriteU32(kContext + 4, 0);
    WriteU16(kContext + 12, 0);
    WriteU16(0x410E7C, 0xEEEE);
    WriteU8(kMission + 39, 0xEE);
    for (int frame = 0; frame < 8; ++frame) Run();
    Run(0x10);
    ASSERT_EQ(State(work), 3u);
    Run();  // the fade's first step
    EXPECT_EQ(ReadU16(0x410E7C), 0xEEEE);
    EXPECT_EQ(ReadU16(0x2A15B8), c.reached);
    Run();  // the fade done
    EXPECT_EQ(ReadU32(work + 560), 8u);
    EXPECT_EQ(ReadU16(0x2A15B8), c.stored);
    EXPECT_EQ(ReadU8(kMission + 39), c.mission);
    EXPECT_EQ(ReadU16(0x410E7C), c.destination);
    EXPECT_EQ(ReadU16(kContext + 12), 4);  // the menu scene requested
    EXPECT_EQ(ReadU32(kContext + 4) & 1u, 1u);
  }
}

// The card sprite: a call of the card's set-up chain, the 640 x 448 2D
// environment, XYOFFSET_2 0 and ALPHA_2 (Cs x FIX) with FIX = (int)(128 L)
// up to 255, then the sprite's registers from its record.
TEST_F(MissionTitle, TheCardSpriteBlendsByItsLevel) {
  const std::uint32_t work = Loaded(2);
  const struct {
    float level;
    std::uint64_t fix;  // 0: nothing drawn
  } cases[] = {{1.0f, 128}, {1.5f, 192}, {0.5f, 64}, {2.5f, 255}, {0.0078125f, 1}, {0.0078124f, 0}, {-1.0f, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    WriteF32(work + 592, c.level);
    SetPacketPointer(kPackets);
    OtCreate(work, 1);
    const std::uint32_t start = PacketPointer();
    DrawMissionTitleCardSprite(work);
    if (c.fix == 0) {
      EXPECT_EQ(PacketPointer(), start);
      continue;
    }
    EXPECT_EQ(ReadU32(start) >> 28 & 7, 5u);  // a call tag
    EXPECT_EQ(ReadU32(start + 4), kCardChain);
    const test::GifTagsAndWrites gif = Frame(work);
    ASSERT_EQ(gif.tags.size(), 3u);
    EXPECT_EQ(gif.tags[1].first, 0x11AB400000000002ull);
    EXPECT_EQ(gif.tags[2], (std::pair<std::uint64_t, std::uint64_t>{0x6400000000008001ull, 0x53D317ull}));
    ASSERT_EQ(gif.writes.size(), 9u + 2 + 6);
    // The environment of the whole 640 x 448 screen.
    EXPECT_EQ(gif.writes[0], Write(0x4Du, 10ull << 16));
    EXPECT_EQ(gif.writes[1], Write(0x41u, 639ull << 16 | 447ull << 48));
    EXPECT_EQ(gif.writes[2], Write(0x19u, 0x6C00 | 0x7200ull << 32));
    const Writes tail(gif.writes.begin() + 9, gif.writes.end());
    EXPECT_EQ(tail, (Writes{{0x19, 0},
                            {0x43, c.fix << 32 | 0xA8},
                            {0x07, 0x2007D00AB1234560ull},
                            {0x01, 0x80406020},
                            {0x03, 0x00080008},
                            {0x0D, 0x7A007C00},
                            {0x03, 0x01F801B8},
                            {0x05, 0x85008400}}));
  }
}

// An archive short of its file leaves the card's chain 0: no card is drawn
// (the page goes on without it).
TEST_F(MissionTitle, ACardArchiveWithoutItsFileDrawsNoCard) {
  const std::uint32_t work = Loaded(2);
  WriteU32(work + 544, 0);
  WriteF32(work + 592, 1.0f);
  SetPacketPointer(kPackets);
  OtCreate(work, 1);
  const std::uint32_t start = PacketPointer();
  DrawMissionTitleCardSprite(work);
  EXPECT_EQ(PacketPointer(), start);
}

// The letterbox: the 2D environment for the display size of the main
// context, a blended black sprite set-up and two strips 56 pixels high at
// the top and the bottom of the screen.
TEST_F(MissionTitle, TheLetterboxBarsCoverTheTopAndBottomOfTheDisplay) {
  const std::uint32_t work = Loaded(2);
  const struct {
    std::uint16_t width, height;
  } cases[] = {{640, 448}, {512, 416}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    WriteU16(kContext + 112, c.width);
    WriteU16(kContext + 114, c.height);
    SetPacketPointer(kPackets);
    OtCreate(work, 1);
    DrawLetterboxBars(work);
    const test::GifTagsAndWrites gif = Frame(work);
    ASSERT_EQ(gif.tags.size(), 4u);
    EXPECT_EQ(gif.tags[1].first, 0x1123400000000003ull);
    const std::uint64_t w = c.width, h = c.height;
    ASSERT_GE(gif.writes.size(), 9u);
    EXPECT_EQ(gif.writes[0], Write(0x4Du, ((w + 63) / 64) << 16));
    EXPECT_EQ(gif.writes[1], Write(0x41u, (w - 1) << 16 | (h - 1) << 48));
    EXPECT_EQ(gif.writes[2], Write(0x19u, (0x8000 - 8 * w) | (0x8000 - 8 * h) << 32));
    // Each bar as sprites cut at every 64 pixels (1024 in X).
    Writes expected{{0x19, 0}, {0x43, 128ull << 32 | 0x64}, {0x01, 0}};
    for (const auto& [top, bottom] : {std::pair<std::uint64_t, std::uint64_t>{0, 896}, {16 * h - 896, 16 * h}}) {
      for (std::uint64_t x = 0; x < 16 * w; x += 1024) {
        expected.push_back({0x0D, x | top << 16});
        expected.push_back({0x05, std::min(x + 1024, 16 * w) | bottom << 16});
      }
    }
    EXPECT_EQ(Writes(gif.writes.begin() + 9, gif.writes.end()), expected);
  }
}

// A frame: the card (not while waiting), the copied screen, the bars and
// the page's black fade, in that order in the page's one slot; the run
// step's entry hook is counted.
TEST_F(MissionTitle, TheFrameDrawsCardScreenCopyBarsAndFadeInOrder) {
  const std::uint32_t work = Loaded(2);
  // The blend writes of the frame in send order: ALPHA_2 (0x43) of the card,
  // of the copied screen and of the bars, ALPHA_1 (0x42) of the black fade.
  const auto alphas = [&] {
    Writes out;
    for (const auto& w : Frame(work).writes) {
      if (w.first == 0x42 || w.first == 0x43) out.push_back(w);
    }
    return out;
  };
  int fired = 0;
  guest::ArmEntryCountHook(0x230790, 1, [&fired] { ++fired; });
  Run();  // waiting: no card; the fade in its first step (level 0)
  guest::ArmEntryCountHook(0, 0, nullptr);
  EXPECT_EQ(fired, 1);
  ASSERT_EQ(State(work), 0u);
  // The copied screen's pass blends three times (its picture and its glow).
  const Writes screen{{0x43, 128ull << 32 | 0x68}, {0x43, 0x58}, {0x43, 0x48}};
  Writes expected = screen;
  expected.push_back({0x43, 128ull << 32 | 0x64});
  expected.push_back({0x42, 128ull << 32 | 0x64});  // black: FIX (255 + 1) / 2
  EXPECT_EQ(alphas(), expected);
  for (int frame = 0; frame < 5; ++frame) Run();
  // State 1, card time 0.5 before this frame's step: the level is 1 + 0.3.
  ASSERT_EQ(State(work), 1u);
  EXPECT_EQ(ReadF32(work + 592), guest::FpuAdd(1.0f, 0.3f));
  // The card at FIX (int)(128 x 1.3); the page faded in: no black fade.
  expected = {{0x43, 166ull << 32 | 0xA8}};
  test::Append(expected, screen);
  expected.push_back({0x43, 128ull << 32 | 0x64});
  EXPECT_EQ(alphas(), expected);
}

}  // namespace
}  // namespace mission_title_test
}  // namespace tavo::game
