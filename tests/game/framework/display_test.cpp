#include "framework/display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "dma.h"
#include "game_runtime.h"
#include "gs_capture_fixture.h"
#include "gs_frame_state.h"
#include "sce_runtime.h"
#include "translated_registry.h"

namespace tavo::game {
namespace display_test {
namespace {

using Writes = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

constexpr std::uint32_t kContext = 0x29F380u;

// GS register addresses as the decoder reports them.
enum : std::uint32_t {
  kPrim = 0x00, kRgbaq = 0x01, kUv = 0x03, kXyz2 = 0x05, kClamp1 = 0x08, kXyz3 = 0x0D, kTex01 = 0x06,
  kTex11 = 0x14, kXyoffset1 = 0x18, kXyoffset2 = 0x19, kPrmodecont = 0x1A, kTexflush = 0x3F, kScissor1 = 0x40,
  kScissor2 = 0x41, kAlpha1 = 0x42, kDthe = 0x45, kColclamp = 0x46, kTest1 = 0x47, kTest2 = 0x48, kFrame1 = 0x4C,
  kFrame2 = 0x4D, kZbuf1 = 0x4E, kZbuf2 = 0x4F,
};

class Display : public test::GsCaptureFixture {
 protected:
  void SetUp() override {
    GsCaptureFixture::SetUp();
    WriteU32(0x4104A8u, kContext);
  }
  static std::uint16_t Flags() { return ReadU16(kContext + 140); }
  static void SetFlags(std::uint16_t flags) { WriteU16(kContext + 140, flags); }

  // The draw environment and clearing sprite of InitDisplay's 512 x 448 draw
  // buffer (Z buffer at page 168, depth test 3) as the GS receives them.
  static Writes InitialDrawEnv(std::uint64_t clear_test = 0x30000, std::uint32_t corner = kXyz2) {
    const std::uint64_t frame = 8ull << 16, zbuf = 168 | 0x31ull << 24, xyoffset = 0x7000 | 0x7200ull << 32;
    const std::uint64_t scissor = 511ull << 16 | 447ull << 48, test = 0x70000;
    return {{kFrame1, frame},   {kZbuf1, zbuf},    {kXyoffset1, xyoffset},      {kScissor1, scissor},
            {kTest1, test},     {kPrmodecont, 1},  {kColclamp, 1},              {kDthe, 0},
            {kFrame2, frame},   {kZbuf2, zbuf},    {kXyoffset2, xyoffset},      {kScissor2, scissor},
            {kTest2, test},     {kTest1, clear_test}, {kPrim, 6},               {kRgbaq, 1ull << 32},
            {corner, 0x7000 | 0x7200ull << 16}, {corner, 0x9000 | 0x8E00ull << 16}, {kTest1, test}};
  }
  // The set-up block of the display copy for a display of w x h pixels.
  static Writes CopySetup(std::uint32_t w, std::uint32_t h) {
    return {{kFrame1, 0x70 | 8ull << 16 | 0xFF000000ull << 32},
            {kScissor1, std::uint64_t{w - 1} << 16 | std::uint64_t{h - 1} << 48},
            {kZbuf1, 0x131000000ull},
            {kTest1, 0x30000},
            {kXyoffset1, 0},
            {kTex11, 0x60},
            {kClamp1, 5},
            {kTexflush, 0}};
  }
  static Writes Concat(std::initializer_list<Writes> parts) {
    Writes all;
    for (const Writes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  }
};

TEST_F(Display, InitDisplayBuildsTheEnvironmentsAndTheFirstFlipFillsTheDisplay) {
  // Every display field starts as something else; flag 0x0010 is not the
  // display code's own.
  guest::GuestMemory::Instance().Fill(kContext + 112, 0x55, 28);
  WriteU16(kContext + 140, 0x0010);
  InitDisplay();
  // Interlaced NTSC in frame mode.
  EXPECT_EQ(ReadU16(sce::kDisplayModeGlobals), 1);
  EXPECT_EQ(ReadU16(sce::kDisplayModeGlobals + 2), 2);
  EXPECT_EQ(ReadU16(sce::kDisplayModeGlobals + 4), 1);
  EXPECT_EQ(Flags(), 0x8010u);
  EXPECT_EQ(ReadU16(kContext + 142), 168);  // 112 draw pages + 56 display pages
  // The GIF tags of the draw environment (NLOOP 13) and the clear block
  // (NLOOP 6), EOP, PACKED, A+D: 21 quadwords in all.
  EXPECT_EQ(ReadU64(kContext + 192), 0x100000000000800Dull);
  EXPECT_EQ(ReadU64(kContext + 200), 0xEu);
  EXPECT_EQ(ReadU64(kContext + 416), 0x1000000000008006ull);
  EXPECT_EQ(ReadU64(kContext + 424), 0xEu);

  // The packet area holds an older packet's bytes: the end tag's address
  // and the word after it are written as zeros.
  guest::GuestMemory::Instance().Fill(0x420000u, 0xFF, 16);
  FlipFrame(1);
  // The display is filled with the clear colour (black); then the display
  // registers go to the host and the draw environment with the clear follows.
  const Writes fill = {{kPrim, 6}, {kRgbaq, 0}, {kXyz2, 0}, {kXyz2, 0x2000 | 0xE00ull << 16}};
  EXPECT_EQ(SentRegisterWrites(), Concat({CopySetup(512, 224), fill, InitialDrawEnv()}));
  const std::uint64_t expect_display[5] = {0x66, 3, 0x9070, 0x1BF9FF0203227Cull, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(sce::GsFrameState::Instance().display[i], expect_display[i]) << i;
  EXPECT_EQ(Flags(), 0x0010u);
  // The packet's end tag counts the quadwords after it.
  EXPECT_EQ(ReadU32(0x420000u), 7u << 28 | 12);
  EXPECT_EQ(ReadU32(0x420004u), 0u);
  EXPECT_EQ(ReadU32(0x420008u), 0u);

  // The flip after it copies again: brightness 1.0 gives grey 128.
  ClearSent();
  FlipFrame(0);
  const Writes copy = SentRegisterWrites();
  ASSERT_GT(copy.size(), 10u);
  EXPECT_EQ(copy[8], (std::pair<std::uint32_t, std::uint64_t>{kTex01, 8ull << 14 | 10ull << 26 | 10ull << 30}));
  EXPECT_EQ(copy[9], (std::pair<std::uint32_t, std::uint64_t>{kRgbaq, 0x808080}));
}

TEST_F(Display, TheCopyScalesTheDrawBufferInto64PixelStripsAtMost640Wide) {
  InitDisplay();
  SetFlags(0);
  WriteU16(kContext + 116, 704);  // only the left 640 pixels are copied
  WriteF32(kContext + 128, 0.5f);
  WriteF32(kContext + 128 + 4, 1.0f);
  WriteF32(kContext + 128 + 8, 2.0f);
  struct Case {
    std::int32_t field;
    std::uint64_t v0;  // 12.4: V 1.0 for even fields, 0 for odd
  };
  for (const Case c : {Case{0, 16}, Case{1, 0}}) {
    SCOPED_TRACE(c.field);
    ClearSent();
    CopyFrameToDisplay(1, c.field, kContext + 128);
    // Brightness scales grey 128 per channel: 64, 128 and 256 held to 255.
    const std::uint64_t tex0 = 8ull << 14 | 10ull << 26 | 10ull << 30;
    Writes expect = Concat({CopySetup(640, 224), {{kTex01, tex0}, {kRgbaq, 0xFF8040}}});
    for (std::uint64_t k = 0; k < 10; ++k) {
      expect.push_back({kUv, (1024 * k + 8) | c.v0 << 16});
      expect.push_back({kXyz2, 1024 * k});
      expect.push_back({kUv, (1024 * k + 1024) | (448 * 16 + c.v0) << 16});
      expect.push_back({kXyz2, (1024 * k + 1016) | (224ull * 16) << 16});
    }
    EXPECT_EQ(SentRegisterWrites(), expect);
    EXPECT_EQ(ReadU32(0x420000u), 7u << 28 | 32);
  }
}

// The fill paints the clear colour scaled by the brightness over the whole
// display, from (0, 0), also where a copy wrote its strips before. It scales
// from black: a brightness of 0 gives channel 0 whatever the clear colour.
TEST_F(Display, TheFillScalesTheClearColourByTheBrightness) {
  struct Case {
    float brightness[3];
    std::uint64_t rgbaq;
  };
  // 0x10 x 0.5, 0x20 x 1.0, 0x40 x 2.0; then 0x10 x 0, 0x20 x 0.5, 0x40 x 1.0.
  // The alpha factor (the flags word read as a float) is far below one step.
  for (const Case& c : {Case{{0.5f, 1.0f, 2.0f}, 0x802008}, Case{{0.0f, 0.5f, 1.0f}, 0x401000}}) {
    SCOPED_TRACE(c.rgbaq);
    InitDisplay();
    WriteU32(kContext + 120, 0x80402010);
    for (int i = 0; i < 3; ++i) WriteF32(kContext + 128 + 4 * i, c.brightness[i]);
    SetFlags(0);
    FlipFrame(0);
    SetFlags(0x8000);
    ClearSent();
    FlipFrame(0);
    const Writes writes = SentRegisterWrites();
    ASSERT_GE(writes.size(), 12u);
    const Writes fill = {{kPrim, 6}, {kRgbaq, c.rgbaq}, {kXyz2, 0}, {kXyz2, 512 * 16 | 224ull * 16 << 16}};
    EXPECT_EQ(Writes(writes.begin() + 8, writes.begin() + 12), fill);
  }
}

TEST_F(Display, FlipFlagsChooseFillBlendOrKeepAndAreClearedByTheFlip) {
  struct Case {
    std::uint16_t flags;
    bool blend, fill, keep;
    std::uint16_t after;
  };
  for (const Case c : {Case{0x2000u, true, false, false, 0},
                       Case{0x2000u | 0x8000u, false, true, false, 0},
                       Case{0x4000u | 0x8000u | 0x2000u, false, false, true, 0x4000u},
                       Case{0, false, false, false, 0}}) {
    SCOPED_TRACE(c.flags);
    InitDisplay();
    WriteU8(kContext + 123, 102);
    SetFlags(c.flags);
    ClearSent();
    FlipFrame(1);
    const std::vector<test::GifRecord> records = SentRecords();
    const Writes writes = SentRegisterWrites();
    ASSERT_FALSE(writes.empty());
    if (c.keep) {
      // The display buffer is left alone; the draw environment still goes.
      EXPECT_EQ(writes, InitialDrawEnv());
    } else {
      EXPECT_EQ(Writes(writes.begin(), writes.begin() + 8), CopySetup(512, 224));
      const bool blended = std::count(writes.begin(), writes.end(), std::pair<std::uint32_t, std::uint64_t>{
                                                                        kAlpha1, 0x64 | 102ull << 32}) == 1;
      EXPECT_EQ(blended, c.blend);
      const bool sprite_tag_blends = std::any_of(records.begin(), records.end(), [](const test::GifRecord& r) {
        return r.kind == test::GifRecord::kTag && r.pre && r.prim == 0x156;
      });
      EXPECT_EQ(sprite_tag_blends, c.blend);
      const std::size_t after_setup = c.blend ? 9 : 8;
      EXPECT_EQ(writes[after_setup],
                (std::pair<std::uint32_t, std::uint64_t>{c.fill ? kPrim : kTex01,
                                                         c.fill ? 6 : 8ull << 14 | 10ull << 26 | 10ull << 30}));
      // Eight strips for the 512-pixel display, 32 bytes each.
      const std::uint32_t end = c.fill ? 0xD0 : 0xD0 + 8 * 32 + (c.blend ? 0x20 : 0);
      EXPECT_EQ(ReadU32(0x420000u), 7u << 28 | (end - 16) / 16);
    }
    EXPECT_EQ(Flags(), c.after);
  }
}

TEST_F(Display, TheClearModeChoosesWhatThePictureStartClears) {
  struct Case {
    std::uint8_t mode;
    std::uint64_t test;
    std::uint32_t corner;
  };
  for (const Case c : {Case{0, 0x30000, kXyz2}, Case{1, 0x30001, kXyz3}, Case{2, 0x31001, kXyz2},
                       Case{3, 0x32001, kXyz2}, Case{4, 0x12345, kXyz2}, Case{7, 0x12345, kXyz2}}) {
    SCOPED_TRACE(c.mode);
    InitDisplay();
    WriteU8(kContext + 127, c.mode);
    WriteU64(kContext + 416 + 16, 0x12345);  // another mode keeps this word
    SetupDisplayEnv();
    SetFlags(0x4000u);
    ClearSent();
    FlipFrame(0);
    EXPECT_EQ(SentRegisterWrites(), InitialDrawEnv(c.test, c.corner));
  }
}

TEST_F(Display, SizesAndFormatsShapeTheEnvironmentsAndBufferPages) {
  InitDisplay();
  WriteU16(kContext + 112, 640);
  WriteU16(kContext + 114, 448);
  WriteU16(kContext + 116, 640);
  WriteU16(kContext + 118, 448);
  WriteU8(kContext + 124, 2);
  WriteU8(kContext + 125, 0x32);
  WriteU8(kContext + 126, 2);
  WriteU32(kContext + 120, 0x80402010);
  SetupDisplayEnv();
  // Draw buffer 10 x 14 pages, the display as many again, then Z.
  EXPECT_EQ(ReadU16(kContext + 142), 280);
  EXPECT_EQ(ReadU64(kContext + 160) & 0x1FF, 140u);
  SetFlags(0x4000u);
  ClearSent();
  FlipFrame(0);
  const Writes writes = SentRegisterWrites();
  ASSERT_EQ(writes.size(), 19u);
  EXPECT_EQ(writes[0], (std::pair<std::uint32_t, std::uint64_t>{kFrame1, 10ull << 16 | 2ull << 24}));
  EXPECT_EQ(writes[1], (std::pair<std::uint32_t, std::uint64_t>{kZbuf1, 280 | 0x32ull << 24}));
  EXPECT_EQ(writes[2], (std::pair<std::uint32_t, std::uint64_t>{kXyoffset1, 0x6C00 | 0x7200ull << 32}));
  EXPECT_EQ(writes[3], (std::pair<std::uint32_t, std::uint64_t>{kScissor1, 639ull << 16 | 447ull << 48}));
  EXPECT_EQ(writes[4], (std::pair<std::uint32_t, std::uint64_t>{kTest1, 0x50000}));
  EXPECT_EQ(writes[15], (std::pair<std::uint32_t, std::uint64_t>{kRgbaq, 0x80402010 | 1ull << 32}));
  EXPECT_EQ(writes[17], (std::pair<std::uint32_t, std::uint64_t>{kXyz2, 0x9400 | 0x8E00ull << 16}));
}

// Buffers are whole GS pages of 64 x 32 pixels: a partial page counts as a
// page, while FBW and the offsets take the sizes rounded down.
TEST_F(Display, BuffersTakeWholePagesAndOddSizesRoundTheirHalvesDown) {
  struct Case {
    std::uint16_t draw_w, draw_h, disp_w, disp_h;
    std::uint64_t dispfb;
    std::uint32_t z_page;
    std::uint64_t frame, xyoffset, corner1, corner2;
    std::uint64_t copy_frame;  // the display copy's FRAME_1: FBP and FBW of DISPFB
  };
  for (const Case& c : {
           // 9 x 15 draw pages, 9 x 8 display pages; DISPFB: PSM 1, FBW 9 for
           // the display, FBP 135; FBW 513 / 64 = 8 for the draw buffer;
           // offsets (2048 - 256) x 16 and (2048 - 224) x 16.
           Case{513, 449, 513, 225, (64 | 9) << 9 | 135, 207, 8ull << 16, 28672 | 29184ull << 32,
                28672 | 29184ull << 16, 36864 | 36352ull << 16, 135 | 9ull << 16},
           Case{576, 448, 512, 224, (64 | 8) << 9 | 126, 182, 9ull << 16, 28160 | 29184ull << 32,
                28160 | 29184ull << 16, 37376 | 36352ull << 16, 126 | 8ull << 16},
           // FBW 630 / 64 = 9; halves 315 and 224.
           Case{630, 448, 640, 224, (64 | 10) << 9 | 140, 210, 9ull << 16, 27728 | 29184ull << 32,
                27728 | 29184ull << 16, 37808 | 36352ull << 16, 140 | 10ull << 16}}) {
    SCOPED_TRACE(c.draw_w);
    InitDisplay();
    WriteU16(kContext + 112, c.draw_w);
    WriteU16(kContext + 114, c.draw_h);
    WriteU16(kContext + 116, c.disp_w);
    WriteU16(kContext + 118, c.disp_h);
    SetupDisplayEnv();
    EXPECT_EQ(ReadU64(kContext + 160), c.dispfb);
    EXPECT_EQ(ReadU16(kContext + 142), c.z_page);
    EXPECT_EQ(ReadU64(kContext + 208), c.frame);
    EXPECT_EQ(ReadU64(kContext + 224), c.z_page | 0x31ull << 24);
    EXPECT_EQ(ReadU64(kContext + 240), c.xyoffset);
    EXPECT_EQ(ReadU64(kContext + 480), c.corner1);
    EXPECT_EQ(ReadU64(kContext + 496), c.corner2);
    // The copy samples the texture at the draw buffer's FRAME_1 (here moved
    // to page 5, FBW 9): TBP0 = 5 x 32, TBW 9.
    WriteU64(kContext + 208, 5 | 9ull << 16);
    ClearSent();
    CopyFrameToDisplay(1, 0, kContext + 128);
    const Writes copy = SentRegisterWrites();
    ASSERT_GT(copy.size(), 8u);
    EXPECT_EQ(copy[0], (std::pair<std::uint32_t, std::uint64_t>{kFrame1, c.copy_frame | 0xFF000000ull << 32}));
    EXPECT_EQ(copy[8], (std::pair<std::uint32_t, std::uint64_t>{kTex01, 160 | 9ull << 14 | 10ull << 26 | 10ull << 30}));
  }
}

// Both switches keep interlaced NTSC (interlace 1, video mode 2) and change
// only the field flag.
TEST_F(Display, FieldAndFrameModeFlagsResetTheVideoOutputAtTheFlip) {
  InitDisplay();
  SetFlags(0x4000u | 0x0100u | 0x0200u);
  WriteU16(sce::kDisplayModeGlobals, 0);
  WriteU16(sce::kDisplayModeGlobals + 2, 3);
  FlipFrame(0);
  EXPECT_EQ(ReadU16(sce::kDisplayModeGlobals), 1);
  EXPECT_EQ(ReadU16(sce::kDisplayModeGlobals + 2), 2);
  EXPECT_EQ(ReadU16(sce::kDisplayModeGlobals + 4), 0);  // field mode wins
  EXPECT_EQ(Flags(), 0x4000u | 0x0200u);
  WriteU16(sce::kDisplayModeGlobals, 0);
  WriteU16(sce::kDisplayModeGlobals + 2, 3);
  FlipFrame(0);
  EXPECT_EQ(ReadU16(sce::kDisplayModeGlobals), 1);
  EXPECT_EQ(ReadU16(sce::kDisplayModeGlobals + 2), 2);
  EXPECT_EQ(ReadU16(sce::kDisplayModeGlobals + 4), 1);
  EXPECT_EQ(Flags(), 0x4000u);
}

// The draw environment goes as a reference chain on the guest stack that
// ends at its own end tag: DMA tags left higher up the stack by the caller
// are not walked into.
TEST_F(Display, TheDrawEnvironmentChainEndsAtItsEndTag) {
  InitDisplay();
  SetFlags(0x4000u);
  const std::uint32_t sp = guest::GetGuestStackPointer();
  WriteU64(sp, 1ull << 28 | 2);  // a count tag of two quadwords: a GIF tag and PRIM 7
  WriteU64(sp + 8, 0);
  WriteU64(sp + 16, 0x1000000000008001ull);
  WriteU64(sp + 24, 0xE);
  WriteU64(sp + 32, 7);
  WriteU64(sp + 40, kPrim);
  ClearSent();
  FlipFrame(0);
  EXPECT_EQ(SentRegisterWrites(), InitialDrawEnv());
}

TEST_F(Display, ScreenOffsetsMoveTheDisplayWithinLimits) {
  struct Case {
    std::int8_t h, v;
    std::uint64_t smode2;
    std::uint32_t dx, dy;
  };
  for (const Case c : {Case{0, 0, 3, 636, 50}, Case{3, -2, 1, 660, 46}, Case{20, -20, 1, 732, 26},
                       Case{-1, 7, 0, 628, 32}, Case{5, -100, 2, 676, 13}, Case{-20, 20, 3, 540, 74}}) {
    SCOPED_TRACE(testing::Message() << int{c.h} << "," << int{c.v} << "," << c.smode2);
    WriteU32(0x4104A8u, kContext);
    WriteU64(kContext + 152, c.smode2);
    WriteU64(kContext + 168, ~0ull);
    WriteU8(0x2A15CCu + 2, static_cast<std::uint8_t>(c.h));
    WriteU8(0x2A15CCu + 3, static_cast<std::uint8_t>(c.v));
    const std::uint64_t expect = ~0x7FFFFFull | c.dx | std::uint64_t{c.dy} << 12;
    EXPECT_EQ(ApplyScreenOffset(0x2A15CCu), expect);
    EXPECT_EQ(ReadU64(kContext + 168), expect);
  }
}

TEST_F(Display, LerpColorChannelsScalesEachChannelBy412Factors) {
  struct Case {
    std::uint32_t first, second;
    float f[4];
    std::uint32_t expect;
  };
  for (const Case& c : {Case{0, 0x808080, {1.0f, 1.0f, 1.0f, 1.0f}, 0x808080},
                        Case{0x10203040, 0x80808080, {0.5f, 0.5f, 0.5f, 0.5f}, 0x48505860},
                        Case{0, 0xFFFFFFFF, {4.0f, 0.0f, 0.25f, 1.0f}, 0xFF3F00FF},
                        Case{0x01FF0381, 0x80808080, {0.0f, 0.0f, 0.0f, 0.0f}, 0x01FF0381},  // factor 0: first
                        // Beyond 16 bits the factor wraps: 1e10 saturates to
                        // 0x7FFFFFFF, a halfword of -1, which lowers 0x40 by one.
                        Case{0x40, 0x80, {1e10f, 0, 0, 0}, 0x3F}}) {
    for (int i = 0; i < 4; ++i) WriteF32(0x500000 + 4 * i, c.f[i]);
    EXPECT_EQ(LerpColorChannels(c.first, c.second, 0x500000), c.expect);
  }
}

TEST_F(Display, InitDmaControlSetsTheRingAndClearsTheDrainChannel) {
  sce::WriteEeRegisterByIndex(15, 0xFF);
  InitDmaControl();
  EXPECT_EQ(sce::EeRegisters::Instance().Peek(0x1000E000u), 0xF3u);
  EXPECT_EQ(sce::EeRegisters::Instance().Peek(0x1000E050u), 0x418000u);
  EXPECT_EQ(sce::EeRegisters::Instance().Peek(0x1000E040u), 0x7FF0u);
}

// The game's frame loop on the game thread: each tick's GIF list starts with
// the copy of the previous picture and the draw environment. The vsync wait
// gives 1 after a vertical blank of field 0 (an even count) and 0 after one of
// field 1, so it alternates on the interlaced display; a non-interlaced
// display always reports field 1, which gives 0.
TEST_F(Display, EveryTickStartsWithTheDisplayCopyAndTheDrawEnvironment) {
  for (const std::uint16_t interlace : {1, 0}) {
    SCOPED_TRACE(interlace);
    ClearSent();
    sce::GameRuntime& game = sce::GameRuntime::Instance();
    std::vector<std::pair<std::uint32_t, std::uint64_t>> waits;  // result, vertical blank count
    game.Start([&] {
      InitDisplay();
      WriteU16(sce::kDisplayModeGlobals, interlace);
      for (;;) {
        const std::uint32_t field = WaitFrameVsync();
        waits.push_back({field, game.VblankCount()});
        FlipFrame(static_cast<std::int32_t>(field));
      }
    });
    ASSERT_TRUE(game.Advance(3));
    game.Stop();
    std::vector<std::vector<std::uint8_t>> lists;
    std::vector<std::vector<sce::GifListMark>> marks;
    std::vector<sce::Vu1CallCapture> captures;
    sce::GsFrameState::Instance().TakeClosedTicks(lists, marks, captures);
    ASSERT_EQ(lists.size(), 4u);  // the first wait's, then three whole passes
    EXPECT_TRUE(lists[0].empty());
    for (std::size_t t = 1; t < 4; ++t) {
      const Writes writes = test::GifRegisterWrites(test::DecodeGifList(lists[t]));
      ASSERT_GT(writes.size(), 19u);
      EXPECT_EQ(Writes(writes.begin(), writes.begin() + 8), CopySetup(512, 224));
      EXPECT_EQ(Writes(writes.end() - 19, writes.end()), InitialDrawEnv());
    }
    ASSERT_EQ(waits.size(), 3u);
    for (const auto& [field, count] : waits) {
      EXPECT_EQ(field, interlace == 1 && count % 2 == 0 ? 1u : 0u) << count;
    }
    if (interlace == 1) {
      EXPECT_NE(waits[0].first, waits[1].first);
      EXPECT_NE(waits[1].first, waits[2].first);
    }
  }
}

}  // namespace
}  // namespace display_test
}  // namespace tavo::game
