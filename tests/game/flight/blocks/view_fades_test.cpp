// The view fades (a table of levels, times, targets and steps whose float
// families matter, then a whole fade frame by frame), the title step frame by
// frame, and the title overlay's packets: the card's panel, its fade and the
// loading images.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "dma_walker.h"
#include "flight/view_fades.h"
#include "flight_test_fixture.h"
#include "framework/sprite_packets.h"
#include "guest_math.h"
#include "ps2_float.h"
#include "translated_registry.h"

namespace tavo::test {
namespace view_fades_test {
namespace {

using namespace tavo::game;
using guest::FpuAdd;
using guest::FpuMul;
using guest::FpuSub;

// Checks the view fades, the title step and the title overlay against guest memory and the packets
// they build. The fade tests set a level, time and target per player and run UpdateViewFades.
// TitleStepTest runs the step function frame by frame and watches the title flags, the opacity and
// the step request. TitleOverlayTest calls DrawMissionTitleOverlay directly, walks the resulting
// DMA list and compares GS register writes and vertices. Expected floats are compared exactly, so
// they are computed with the same mix of console and plain arithmetic as the code under test.
class ViewFadesTest : public FlightBlocksFixture {
 protected:
  // The state is three pairs of floats, with player 0 first in each pair: levels at 5744 and 5748,
  // times at 5752 and 5756, targets at 5760 and 5764.
  static float Level(std::uint32_t p) { return ReadF32(kWorkArea + 5744 + 4 * p); }
  static float Time(std::uint32_t p) { return ReadF32(kWorkArea + 5752 + 4 * p); }
  static float Target(std::uint32_t p) { return ReadF32(kWorkArea + 5760 + 4 * p); }
  static void SetFade(std::uint32_t p, float level, float time, float target) {
    WriteF32(kWorkArea + 5744 + 4 * p, level);
    WriteF32(kWorkArea + 5752 + 4 * p, time);
    WriteF32(kWorkArea + 5760 + 4 * p, target);
  }
};

struct FadeCase {
  const char* name;
  std::uint32_t player;
  float level, time, target, step;
  float level_after, time_after;
};

// One moving step: time -= s (console subtract), then level += (target -
// level) x s / time with the console's subtract and add around a plain
// product and quotient.
float Moved(float level, float target, float step, float time_after) {
  // The divisor is the time left after this step, so the fade ends one step early. From 0 to 1 in
  // time 1.0 at step 0.25, the first update leaves 0.75 and adds a third, the second leaves 0.5
  // and adds another, and the third leaves 0.25 and covers the rest.
  return FpuAdd(level, FpuSub(target, level) * step / time_after);
}

TEST_F(ViewFadesTest, EachUpdateMovesTheLevelByItsShareOfTheRemainingDistance) {
  // The largest float below 0.5. The exact difference from 1.0 is 0.5 + 2^-25, halfway between two
  // floats, which the host rounds to 0.5; the console's subtract gives another value, so a mix-up
  // of the two shows.
  const float big_step = 0.49999997f;
  const float t_d = FpuSub(1.0f, big_step);
  const float t_e = FpuSub(1.0f, 1.0e-7f);
  // Below the smallest normal float. The console's arithmetic takes such a number as 0, so the
  // time 2.0e-38 does not shrink, while the plain product keeps it and moves the level by 1.0e-40
  // / 2.0e-38, about 0.005.
  const float denormal = 1.0e-40f;
  const FadeCase cases[] = {
      {"time 0 jumps to the target", 0, 0.25f, 0.0f, 1.0f, 0.25f, 1.0f, 0.0f},
      {"a level at its target resets the time", 1, 0.5f, 3.0f, 0.5f, 0.25f, 0.5f, 0.0f},
      {"the last step lands on the target", 0, 0.5f, 0.25f, 0.0f, 0.25f, 0.0f, 0.0f},
      {"the last step lands on a target inside the range", 1, 0.0f, 0.25f, 0.5f, 0.25f, 0.5f, 0.0f},
      {"the time is counted down with the console's subtract", 1, 0.25f, 1.0f, 1.0f, big_step,
       Moved(0.25f, 1.0f, big_step, t_d), t_d},
      {"the level moves with the console's add", 0, 0.5f, 1.0f, 1.0f, 1.0e-7f, Moved(0.5f, 1.0f, 1.0e-7f, t_e), t_e},
      {"a denormal step still moves the level: plain product", 0, 0.0f, 2.0e-38f, 1.0f, denormal,
       1.0f * denormal / 2.0e-38f, 2.0e-38f},
      {"clamped to 1", 0, 0.9f, 0.5f, 5.0f, 0.25f, 1.0f, 0.25f},
      {"clamped to 0", 1, 0.1f, 0.5f, -3.0f, 0.25f, 0.0f, 0.25f},
  };
  // The rows above tell the families apart: plain arithmetic in place of the
  // console's gives other bits, and so does the console's product.
  ASSERT_NE(t_d, 1.0f - big_step);
  ASSERT_NE(cases[4].level_after, 0.5f + (1.0f - 0.5f) * 1.0e-7f / t_e);
  ASSERT_NE(cases[5].level_after, FpuMul(1.0f, denormal) / 2.0e-38f);
  for (const FadeCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteF32(0x40DA84, c.step);
    // The other player rests with its level at its target, which shows that one player's update
    // leaves the other's fade alone.
    const std::uint32_t other = 1 - c.player;
    SetFade(c.player, c.level, c.time, c.target);
    SetFade(other, 0.3f, 0.0f, 0.3f);
    UpdateViewFades();
    EXPECT_EQ(Level(c.player), c.level_after);
    EXPECT_EQ(Time(c.player), c.time_after);
    EXPECT_EQ(Target(c.player), c.target);
    EXPECT_EQ(Level(other), 0.3f);
    EXPECT_EQ(Time(other), 0.0f);
  }
}

TEST_F(ViewFadesTest, AFadeReachesItsTargetAfterAboutTimeOverStepUpdates) {
  WriteF32(0x40DA84, 0.016666668f);
  SetFade(0, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(SetPlayerFadeTarget(1.0f, 0.5f, 0), 0.0f);
  EXPECT_EQ(Target(0), 1.0f);
  EXPECT_EQ(Time(0), 0.5f);
  float previous = 0.0f;
  int frames = 0;
  while (Level(0) != 1.0f && frames < 100) {
    UpdateViewFades();
    ++frames;
    EXPECT_GT(Level(0), previous) << frames;
    previous = Level(0);
  }
  // At 1/60 per update, a time of 0.5 is 30 steps. The last step's worth of time is left after the
  // 29th update, which covers the remaining distance; the range allows for rounding on either
  // side.
  EXPECT_GE(frames, 29);
  EXPECT_LE(frames, 31);
  EXPECT_EQ(SetPlayerFadeTarget(1.0f, 0.5f, 0), 1.0f) << "returns the current level";
  UpdateViewFades();
  EXPECT_EQ(Time(0), 0.0f) << "the same target again does nothing";
  EXPECT_EQ(Level(0), 1.0f);
  SetPlayerFadeTarget(0.25f, 0.75f, 1);
  EXPECT_EQ(Target(1), 0.25f);
  EXPECT_EQ(Time(1), 0.75f);
  EXPECT_EQ(Target(0), 1.0f);
}

// --- Title step --------------------------------------------------------------------------------

class TitleStepTest : public ViewFadesTest {
 protected:
  void SetUp() override {
    ViewFadesTest::SetUp();
    SetStep(30);
    // Starts at full opacity. The rate of 0 below keeps the card time at 0, so a test that needs
    // the card to advance sets its own rate.
    WriteF32(kWorkArea + 5776, 1.0f);
    WriteF32(0x4102E4, 0.0f);
  }
  static void Step() {
    // The step takes nothing from its arguments here: its input and its results are in guest
    // memory, so empty structures are enough.
    guest::GuestCallResult result{};
    guest::GuestCallArgs args{};
    func_0010A998(&result, &args);
  }
  static std::uint32_t TitleFlags() { return ReadU32(kWorkArea + 5772); }
};

// Title flag 1 means that a card is shown and flag 2 that the fade-out runs. With a card, the wait
// lasts until the counter is 121 and button 4 (0x10) or 6 (0x40) is down; without one it ends at
// 61 whatever is held. The value 0xAF holds the other buttons of the low byte. Player 1's port
// counts in flight mode 2.
TEST_F(TitleStepTest, HowLongTheCardWaitsForThePlayer) {
  const struct {
    const char* name;
    std::uint32_t flags;
    std::uint8_t flight_mode;
    std::uint32_t port0, port1;
    std::optional<std::uint32_t> fades_at;  // the frame counter seen when the fade-out starts
  } cases[] = {
      {"card, button 4 held", 1, 0, 0x10, 0, 121},
      {"card, button 6 held", 1, 0, 0x40, 0, 121},
      {"card, both", 1, 0, 0x50, 0, 121},
      {"card, another button", 1, 0, 0xAF, 0, std::nullopt},
      {"card, no button", 1, 0, 0, 0, std::nullopt},
      {"card, player 1 in flight mode 2", 1, 2, 0, 0x40, 121},
      {"card, player 1 in flight mode 0", 1, 0, 0, 0x40, std::nullopt},
      {"no card", 0, 0, 0, 0, 61},
      {"no card, button held", 0, 0, 0x50, 0, 61},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GuestMemoryFixture::TearDown();
    SetUp();
    WriteU32(kWorkArea + 5772, c.flags);
    SetFlightMode(c.flight_mode);
    WriteU32(kContext + 692, c.port0);
    WriteU32(kContext + 708, c.port1);
    std::optional<std::uint32_t> seen;
    for (std::uint32_t k = 0; k < 300 && !seen; ++k) {
      // Read before the step, because drawing the overlay advances this counter within the same
      // call.
      const std::uint32_t counter = ReadU32(kWorkArea + 5740);
      Step();
      if (TitleFlags() & 2u) seen = counter;
    }
    EXPECT_EQ(seen, c.fades_at);
    EXPECT_FALSE(StepRequested()) << "the fade-out has not run yet";
    EXPECT_EQ(TitleFlags() & 1u, c.flags) << "the card flag stays";
  }
}

TEST_F(TitleStepTest, FadingOutLowersTheOpacityThenRequestsStep7) {
  WriteU32(kWorkArea + 5772, 3);
  // Chosen so that the console's 1.0 - step is a little above 0.5. The first frame leaves that,
  // the second a sliver above 0, and the third goes below 0, which is when the opacity is set to 0
  // and step 7 requested.
  const float step = 0.49999997f;
  WriteF32(0x40DA88, step);
  ASSERT_NE(FpuSub(1.0f, step), 1.0f - step) << "the subtract's family shows";
  float expected = 1.0f;
  int frames = 0;
  for (; frames < 10; ++frames) {
    Step();
    expected = FpuSub(expected, step);
    if (expected < 0.0f) break;
    EXPECT_EQ(ReadF32(kWorkArea + 5776), expected) << frames;
    EXPECT_FALSE(StepRequested()) << frames;
  }
  EXPECT_EQ(frames, 2) << "1.0, then a sliver above 0, then below";
  EXPECT_EQ(ReadF32(kWorkArea + 5776), 0.0f);
  EXPECT_EQ(RequestedStep(), 7);
  EXPECT_EQ(ReadU32(kWorkArea + 5740), 3u) << "the overlay is drawn every frame";
}

TEST_F(TitleStepTest, AnOpacityOfExactlyZeroWaitsOneMoreFrame) {
  WriteU32(kWorkArea + 5772, 2);
  WriteF32(kWorkArea + 5776, 0.5f);
  WriteF32(0x40DA88, 0.5f);
  // 0.5 - 0.5 is 0, which is not below 0, so the step is not requested yet. The next subtraction
  // gives -0.5, which is cut back to 0 and ends the fade.
  Step();
  EXPECT_EQ(ReadF32(kWorkArea + 5776), 0.0f);
  EXPECT_FALSE(StepRequested());
  Step();
  EXPECT_EQ(ReadF32(kWorkArea + 5776), 0.0f);
  EXPECT_EQ(RequestedStep(), 7);
}

// The card's sounds go through the shared sound request record (bank at
// +12, sound at +24): the card sound in the first frame of the title step,
// the typing sound on every third frame while a line is being typed.
TEST_F(TitleStepTest, CardSoundsAndTheTypingSound) {
  const std::uint32_t kLong = 0x4C6000, kShort = 0x4C6100;
  WriteString(kLong, "ABCDEFGHIJ");  // 10 letters: typed until r reaches 34
  WriteString(kShort, "A");
  const struct {
    const char* name;
    std::uint16_t step;
    std::uint32_t step_frame, frames;
    float rate;
    std::uint32_t index;
    std::uint8_t difficulty;
    std::uint32_t prompt;
    std::optional<std::uint16_t> sound;
  } cases[] = {
      {"first frame of the title step", 30, 0, 3, 0.0f, 0, 0, 0, 13},
      {"a later frame of the title step", 30, 1, 3, 0.0f, 0, 0, 0, std::nullopt},
      {"title typed, frame 4", 5, 0, 4, 0.375f, 0, 0, 0, 9},
      {"title typed, frame 3", 5, 0, 3, 0.5f, 0, 0, 0, std::nullopt},
      {"title typed, frame 7", 5, 0, 7, 1.5f / 7.0f, 0, 0, 0, 9},
      {"title index 18 types mission 1's title", 5, 0, 4, 0.375f, 18, 0, 0, 9},
      {"title index 17 has a short title", 5, 0, 4, 0.375f, 17, 0, 0, std::nullopt},
      {"difficulty 2 reads the other table", 5, 0, 4, 0.375f, 0, 2, 0, std::nullopt},
      {"difficulty 1 reads the first table", 5, 0, 4, 0.375f, 0, 1, 0, 9},
      {"the prompt line is not typed", 5, 0, 4, 0.375f, 17, 0, 1, std::nullopt},
      {"the loading line is typed", 5, 0, 4, 0.775f, 17, 0, 0, 9},
      {"the loading line is done", 5, 0, 4, 0.875f, 17, 0, 0, std::nullopt},
      {"before the card's text", 5, 0, 4, 0.25f, 0, 0, 0, std::nullopt},
      {"six letters are typed once r is 30", 5, 0, 4, 0.375f, 1, 0, 0, std::nullopt},
      {"seven letters are still being typed at r = 30", 5, 0, 4, 0.375f, 2, 0, 0, 9},
  };
  // The card time is the frame counter times the rate. The title rows keep it at 1.5 (4 x 0.375, 3
  // x 0.5, 7 x 1.5 / 7), where r is 30, so that the frame number alone decides about the sound. A
  // line of n letters is done when r is 24 + n: six letters are done at 30, seven are not. The
  // loading line is still typed at 3.1 and done at 3.5.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GuestMemoryFixture::TearDown();
    SetUp();
    // The strings and tables are written per row because the reset above discards them.
    WriteString(kLong, "ABCDEFGHIJ");
    WriteString(kShort, "A");
    WriteU32(0x3AEE28, kLong);             // easy titles: entry 0 long
    WriteU32(0x3AEE28 + 4 * 17, kShort);  // entry 17 short
    WriteU32(0x3AEDE0, kShort);            // hard titles: entry 0 short
    WriteString(0x4C6200, "ABCDEF");
    WriteString(0x4C6300, "ABCDEFG");
    WriteU32(0x3AEE28 + 4, 0x4C6200);
    WriteU32(0x3AEE28 + 8, 0x4C6300);
    WriteU32(0x411100, c.index);
    WriteU8(kMissionContext + 40, c.difficulty);
    // The overlay adds one to the prompt counter in the title step, so a nonzero value is written
    // one lower there and reaches the intended number during the draw.
    WriteU32(0x411828, c.prompt == 0 ? 0 : c.prompt - (c.step == 30 ? 1 : 0));
    SetStep(c.step);
    WriteU32(kWorkArea + 5716, c.step_frame);
    WriteU32(kWorkArea + 5772, 1);
    WriteU32(kWorkArea + 5740, c.frames);
    WriteF32(0x4102E4, c.rate);
    // A marker that no row expects as a sound: if it is still there after the draw, no sound was
    // requested.
    WriteU16(0x42A400 + 24, 0x7777);
    DrawMissionTitleOverlay();
    const std::uint16_t sound = ReadU16(0x42A400 + 24);
    EXPECT_EQ(sound == 0x7777 ? std::nullopt : std::optional<std::uint16_t>(sound), c.sound);
    if (c.sound) {
      EXPECT_EQ(ReadU16(0x42A400 + 12), 0) << "bank 0";
    }
  }
}

TEST_F(TitleStepTest, PromptCounterCountsOnlyTheCardsFramesOfTheTitleStep) {
  WriteU32(0x411828, 5);
  WriteU32(kWorkArea + 5772, 1);
  DrawMissionTitleOverlay();
  DrawMissionTitleOverlay();
  EXPECT_EQ(ReadU32(0x411828), 7u);
  SetStep(4);
  DrawMissionTitleOverlay();
  EXPECT_EQ(ReadU32(0x411828), 7u) << "a loading step";
  SetStep(30);
  WriteU32(kWorkArea + 5772, 0);
  DrawMissionTitleOverlay();
  EXPECT_EQ(ReadU32(0x411828), 7u) << "no card";
  // The overlay's own counter runs in all four draws, with or without a card and in whichever
  // step.
  EXPECT_EQ(ReadU32(kWorkArea + 5740), 4u);
}

// --- Title overlay packets ---------------------------------------------------------------------

class TitleOverlayTest : public ViewFadesTest {
 protected:
  using Writes = std::vector<std::pair<std::uint32_t, std::uint64_t>>;
  static DmaWalk Walk() {
    const DmaWalk walk = WalkPacketList(kContext + 96);
    EXPECT_TRUE(walk.clean) << walk.problem;
    return walk;
  }
  static std::vector<std::uint64_t> ValuesOf(const Writes& writes, std::uint32_t reg) {
    std::vector<std::uint64_t> values;
    for (const auto& [r, v] : writes) {
      if (r == reg) values.push_back(v);
    }
    return values;
  }
  static std::vector<GifVertex> VerticesOfPrim(const DmaWalk& walk, std::uint64_t prim) {
    std::vector<GifVertex> out;
    for (const GifVertex& v : GifVertices(walk.GifRecords())) {
      // PRIM is 11 bits wide, hence the mask. The values used below are sprites of the GS's second
      // context: 0x206 is plain, 0x316 is textured and 0x356 is textured and blended.
      if ((v.prim & 0x7FF) == prim) out.push_back(v);
    }
    return out;
  }
};

TEST_F(TitleOverlayTest, TheCardPanelShowsTheDisplayedFrameNarrowedBesideABlackPanel) {
  WriteU32(kWorkArea + 5772, 1);
  WriteF32(kWorkArea + 5776, 1.0f);
  WriteU64(kContext + 208, 0x000A0046);  // FBP 0x46
  WriteU8(kWorkArea + 5713, 9);
  SetStep(5);
  DrawMissionTitleOverlay();
  EXPECT_EQ(ReadU8(kWorkArea + 5713), 0);
  const DmaWalk walk = Walk();
  EXPECT_EQ(WalkOrderingTable(kWorkArea + 5440).gif, walk.gif) << "the list is the table in the work area's first slot";
  const Writes writes = GifRegisterWrites(walk.GifRecords());
  std::optional<std::uint64_t> offset;
  // Keeps the last XYOFFSET_2 (register 0x19) written before the picture's PRIM, which is the
  // offset in force when the picture is drawn; later writes do not matter.
  for (const auto& [reg, value] : writes) {
    if (reg == 0x19) offset = value;
    if (reg == 0x00 && value == 0x316) break;
  }
  EXPECT_EQ(offset, std::optional<std::uint64_t>(0)) << "XYOFFSET_2 0 for the panel";
  // The displayed frame is read as a texture. A frame base counts 2048 words and a texture base
  // 64, so 0x46 is multiplied by 32. The other fields are a buffer width of 10 x 64 = 640 pixels,
  // a size of 2^10 by 2^10 and the alpha bit.
  const std::uint64_t tex0 = 0x46ull * 32 | 10ull << 14 | 10ull << 26 | 10ull << 30 | 1ull << 34;
  EXPECT_EQ(ValuesOf(writes, 0x07), std::vector<std::uint64_t>{tex0});
  ASSERT_FALSE(ValuesOf(writes, 0x09).empty());
  EXPECT_EQ(ValuesOf(writes, 0x09).back(), 5u) << "the panel clamps its texture";
  const std::vector<GifVertex> picture = VerticesOfPrim(walk, 0x316);
  ASSERT_EQ(picture.size(), 2u);
  EXPECT_EQ(static_cast<std::uint32_t>(picture[0].rgbaq), 0x80808080u);
  // UV and XY are in sixteenths. The picture takes 512 texels across, from 0.5 to 512.5, and
  // squeezes them into 6553 / 16, about 409.6 pixels or four fifths. Its 400 rows keep their
  // height. The black panel starts at the same x and fills the rest up to 8192 / 16 = 512.
  EXPECT_EQ(picture[0].uv, 8u | 392u << 16);
  EXPECT_EQ(picture[0].xyz, 0x1400000u);
  EXPECT_EQ(picture[1].uv, 8200u | 6792u << 16);
  EXPECT_EQ(picture[1].X(), 6553u);
  EXPECT_EQ(picture[1].Y(), 6720u);
  const std::vector<GifVertex> panel = VerticesOfPrim(walk, 0x206);
  ASSERT_EQ(panel.size(), 2u);
  EXPECT_EQ(static_cast<std::uint32_t>(panel[0].rgbaq), 0x80000000u);
  EXPECT_EQ(panel[0].X(), 6553u);
  EXPECT_EQ(panel[0].Y(), 320u);
  EXPECT_EQ(panel[1].X(), 8192u);
  EXPECT_EQ(panel[1].Y(), 6720u);
  EXPECT_EQ(ReadU32(kWorkArea + 5740), 1u);
}

// The card's fade level g: the card time t while it is below 1.0 and below
// the opacity, else the opacity. The screen-copy overlay shows it as its
// blend factor g x 128 and draws nothing at 0.
TEST_F(TitleOverlayTest, TheCardFadesInWithItsTimeThenFollowsTheOpacity) {
  const struct {
    const char* name;
    std::uint32_t counter;
    float rate, opacity;
    std::optional<std::uint64_t> fix;
  } cases[] = {
      {"early: the card time", 5, 0.1f, 1.0f, 64},
      {"early, a lower opacity", 5, 0.1f, 0.25f, 32},
      {"late: the opacity", 20, 0.1f, 0.75f, 96},
      {"faded out", 20, 0.1f, 0.0f, std::nullopt},
      {"a denormal rate: plain product, still above 0", 100000, 1.0e-40f, 1.0f, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GuestMemoryFixture::TearDown();
    SetUp();
    SetStep(5);
    WriteU32(kWorkArea + 5772, 1);
    WriteU32(kWorkArea + 5740, c.counter);
    WriteF32(0x4102E4, c.rate);
    WriteF32(kWorkArea + 5776, c.opacity);
    WriteU32(0x411100, 0);
    DrawMissionTitleOverlay();
    // The screen-copy pass calls its own set-up chain and comes last.
    const DmaWalk walk = Walk();
    // The overlay counts as drawn when a DMA call tag (id 5) to its set-up chain is in the list.
    // At g = 0 that tag must be missing. The denormal rate gives 100000 x 1.0e-40, above 0 in
    // plain arithmetic, so the overlay is drawn although its blend factor rounds down to 0.
    bool pattern = false;
    for (const WalkedTag& tag : walk.tags) pattern |= tag.id == 5 && tag.addr == 0x384890;
    std::optional<std::uint64_t> fix;
    if (pattern) {
      for (const std::uint64_t alpha : ValuesOf(GifRegisterWrites(walk.GifRecords()), 0x43)) {
        if ((alpha & 0xFF) == 0x68) fix = alpha >> 32;  // its blend: source over destination by FIX
      }
    }
    EXPECT_EQ(fix, c.fix);
  }
}

TEST_F(TitleOverlayTest, LoadingImagesFadeWithTheOpacityAndPulseOutsideTheTitleStep) {
  WriteF32(0x4102D4, 0.5f);  // loading time per frame
  WriteF32(0x4102D8, 3.0f);  // pulse rate
  // g is the counter times 0.5. The pulse rows fit a phase that is the fraction of g / 2: 9.5
  // gives 0.75, and 10 gives 0, where 1 - cos 0 is 0 and no second image is drawn. The opacity is
  // cut to 1 before it is scaled by 128, so 2.0 still gives 128.
  const struct {
    const char* name;
    float opacity;
    std::uint32_t frames;
    std::uint16_t step;
    std::uint64_t fix;
    float g;
    std::optional<float> pulse;  // the pulse image's blend
  } cases[] = {
      {"first frame", 0.5f, 0, 5, 64, 0.0f, std::nullopt},
      {"opaque", 2.0f, 1, 5, 128, 0.5f, std::nullopt},
      {"pulsing", 1.0f, 19, 5, 128, 9.5f,
       FpuMul(FpuSub(1.0f, sce::GuestCosine(FpuMul(0.75f, 3.0f))), 0.5f)},
      {"pulse at its dark point", 1.0f, 20, 5, 128, 10.0f, std::nullopt},
      {"no pulse in the title step", 1.0f, 19, 30, 128, 9.5f, std::nullopt},
      {"no pulse before 8", 1.0f, 16, 5, 128, 8.0f, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GuestMemoryFixture::TearDown();
    SetUp();
    WriteF32(0x4102D4, 0.5f);
    WriteF32(0x4102D8, 3.0f);
    SetStep(c.step);
    WriteU32(kWorkArea + 5772, 0);
    WriteF32(kWorkArea + 5776, c.opacity);
    WriteU32(kWorkArea + 5740, c.frames);
    DrawMissionTitleOverlay();
    const DmaWalk walk = Walk();
    for (const GifRecord& record : walk.GifRecords()) EXPECT_NE(record.kind, GifRecord::kTruncated);
    bool called = false;
    for (const WalkedTag& tag : walk.tags) called |= tag.id == 5 && tag.addr == 0x3A60A0;
    EXPECT_TRUE(called) << "the fixed set-up chain";
    const Writes writes = GifRegisterWrites(walk.GifRecords());
    // One ALPHA_2 write serves both images. The low byte 104 is 0x68, which is source times FIX
    // plus destination, with FIX in the upper word.
    EXPECT_EQ(ValuesOf(writes, 0x43), std::vector<std::uint64_t>{c.fix << 32 | 104});
    const std::vector<std::uint64_t> tex0 = ValuesOf(writes, 0x07);
    ASSERT_EQ(tex0.size(), c.pulse ? 2u : 1u);
    EXPECT_EQ(tex0[0], 0x20060002A9322D00ull);
    const std::vector<GifVertex> sprites = VerticesOfPrim(walk, 0x356);
    ASSERT_EQ(sprites.size(), c.pulse ? 4u : 2u);
    // The first image brightens from black to full as g goes from 0 to 1 and then stays there: g =
    // 0.5 gives half, 9.5 counts as 1.
    const float shade = std::min(std::max(c.g, 0.0f), 1.0f);
    EXPECT_EQ(static_cast<std::uint32_t>(sprites[0].rgbaq),
              static_cast<std::uint32_t>(LerpColor(shade, 0x80000000u, 0x80808080u)));
    // The texture and screen extents agree, 888 by 2712 sixteenths, so the image is drawn one
    // texel to a pixel. The pulse image does the same with 1536 by 896, which is 96 by 56 pixels.
    EXPECT_EQ(sprites[0].uv, 8u | 8u << 16);
    EXPECT_EQ(sprites[0].X(), 6408u);
    EXPECT_EQ(sprites[0].Y(), 1160u);
    EXPECT_EQ(sprites[1].uv, 896u | 2720u << 16);
    EXPECT_EQ(sprites[1].X(), 7296u);
    EXPECT_EQ(sprites[1].Y(), 3872u);
    if (c.pulse) {
      EXPECT_EQ(tex0[1], 0x20060082A9322E00ull);
      // The pulse starts from 0 and not from 0x80000000, so its alpha rises together with its
      // colour.
      EXPECT_EQ(static_cast<std::uint32_t>(sprites[2].rgbaq), static_cast<std::uint32_t>(LerpColor(*c.pulse, 0, 0x80808080u)));
      EXPECT_EQ(sprites[2].uv, 8u | 8u << 16);
      EXPECT_EQ(sprites[2].X(), 256u);
      EXPECT_EQ(sprites[2].Y(), 304u);
      EXPECT_EQ(sprites[3].uv, 1544u | 904u << 16);
      EXPECT_EQ(sprites[3].X(), 1792u);
      EXPECT_EQ(sprites[3].Y(), 1200u);
    }
  }
}

TEST_F(TitleOverlayTest, NoLoadingImagesOnceTheOpacityIsGone) {
  // A negative opacity must behave like 0. The list stays empty, yet the counter still advances,
  // so the title step's waits do not depend on something being drawn.
  for (const float opacity : {0.0f, -0.5f}) {
    SCOPED_TRACE(opacity);
    GuestMemoryFixture::TearDown();
    SetUp();
    WriteU32(kWorkArea + 5772, 0);
    WriteF32(kWorkArea + 5776, opacity);
    DrawMissionTitleOverlay();
    EXPECT_TRUE(Walk().gif.empty());
    EXPECT_EQ(ReadU32(kWorkArea + 5740), 1u);
  }
}

}  // namespace
}  // namespace view_fades_test
}  // namespace tavo::test
