/*
 * Moves each player's view fade toward its target and draws the picture shown during loading,
 * either a typed title card or two loading images. SetPlayerFadeTarget stores a request and
 * UpdateViewFades works it off frame by frame. The registered step function decides when the card
 * or images may fade out, then calls DrawMissionTitleOverlay, which starts a fresh ordering table,
 * picks the picture from the card flags and advances the frame counter. The counter, flags and
 * opacity live in the flight work area, so they link the step's decisions to the drawing.
 */
#include "flight/view_fades.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "framework/ai_helpers.h"
#include "framework/display.h"
#include "framework/gif_writer.h"
#include "framework/guest_frame.h"
#include "framework/menu_2d.h"
#include "framework/menu_text.h"
#include "framework/packets.h"
#include "framework/scene_manager.h"
#include "framework/sprite_packets.h"
#include "guest_libc.h"
#include "guest_math.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "sound/sound.h"

namespace tavo::game {

using sce::FormatGuestString;
using sce::GuestCosine;
using sce::GuestStringLength;
using guest::FpuAdd;
using guest::FpuFloatToInt;
using guest::FpuMul;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU32;
using guest::StoreU8;

namespace {

constexpr std::uint32_t kWorkAreaWord = 0x4104C4u;
constexpr std::uint32_t kMissionContextWord = 0x4104A4u;

// Flight work area fields.
constexpr std::uint32_t kSlots = 5440;
constexpr std::uint32_t kSlotCounter = 5713;
constexpr std::uint32_t kStepFrame = 5716;
constexpr std::uint32_t kTitleFrames = 5740;
// Level, time and target are back-to-back arrays of two floats, so a player index above 1 would
// reach into the next field.
constexpr std::uint32_t kFadeLevel = 5744;   // + 4 per player
constexpr std::uint32_t kFadeTime = 5752;    // + 4 per player
constexpr std::uint32_t kFadeTarget = 5760;  // + 4 per player
constexpr std::uint32_t kTitleFlags = 5772;
constexpr std::uint32_t kCardOpacity = 5776;

// Main context fields.
constexpr std::uint32_t kStepField = 14;
constexpr std::uint32_t kPacketList = 96;
constexpr std::uint32_t kDisplayFrame = 208;
constexpr std::uint32_t kMenuPressed0 = 692;  // player 0's newly pressed menu buttons
constexpr std::uint32_t kMenuPressed1 = 708;  // player 1's
constexpr std::uint32_t kEndCardButtons = 0x50;

// Guest data of the card and the fades.
constexpr std::uint32_t kViewFadeStep = 0x40DA84u;
constexpr std::uint32_t kCardFadeStep = 0x40DA88u;
constexpr std::uint32_t kTitleTimeRate = 0x4102E4u;
constexpr std::uint32_t kPromptBlinkRate = 0x4102E0u;
constexpr std::uint32_t kDotsOffset = 0x4102DCu;
constexpr std::uint32_t kLoadingTimeRate = 0x4102D4u;
constexpr std::uint32_t kLoadingBlinkRate = 0x4102D8u;
constexpr std::uint32_t kMissionLineFormat = 0x411108u;
constexpr std::uint32_t kCodeLineFormat = 0x411110u;
constexpr std::uint32_t kCodeWords = 0x3844A0u;
constexpr std::uint32_t kSubtitleText = 0x409000u;
constexpr std::uint32_t kTitlesEasy = 0x3AEE28u;  // difficulty below 2
constexpr std::uint32_t kTitlesHard = 0x3AEDE0u;
constexpr std::uint32_t kPromptText = 0x409028u;
constexpr std::uint32_t kLoadingText = 0x409018u;
constexpr std::uint32_t kDotText = 0x411118u;
constexpr std::uint32_t kLoadingSetupChain = 0x3A60A0u;

constexpr std::uint32_t kTitleStep = 30;
constexpr std::uint16_t kNextStepAfterTitle = 7;
constexpr std::uint32_t kTitleCount = 18;
constexpr std::int32_t kMaxDots = 80;

std::uint32_t WorkArea() { return LoadU32(kWorkAreaWord); }
std::uint32_t CurrentStep() { return LoadU16(MainContextAddress() + kStepField); }

// REGLIST descriptor nibbles, first register in the lowest.
constexpr std::uint64_t Regs(std::initializer_list<std::uint64_t> regs) {
  std::uint64_t value = 0;
  std::uint32_t shift = 0;
  // Each register takes four bits, so a 64-bit descriptor holds at most 16; a list {1, 5} gives
  // 0x51.
  for (const std::uint64_t r : regs) {
    value |= r << shift;
    shift += 4;
  }
  return value;
}

// A textured sprite's UV and XYZ2 pairs, coordinates in 1/16 units.
void SpriteCorners(GifWriter& g, std::int32_t u0, std::int32_t v0, std::int32_t x0, std::int32_t y0, std::int32_t u1,
                   std::int32_t v1, std::int32_t x1, std::int32_t y1) {
  g.Word(XyWord(u0, v0));
  g.Word(XyWord(x0, y0));
  g.Word(XyWord(u1, v1));
  g.Word(XyWord(x1, y1));
}

}  // namespace

// Stores the request without touching the level, so a new target in the middle of a fade continues
// from the current level without a jump.
float SetPlayerFadeTarget(float target, float time, std::uint32_t player) {
  const std::uint32_t work = WorkArea();
  StoreF32(work + kFadeTarget + 4 * player, target);
  StoreF32(work + kFadeTime + 4 * player, time);
  return LoadF32(work + kFadeLevel + 4 * player);
}

void UpdateViewFades() {
  const std::uint32_t work = WorkArea();
  const float step = LoadF32(kViewFadeStep);
  for (std::uint32_t p = 0; p < 2; ++p) {
    float level = LoadF32(work + kFadeLevel + 4 * p);
    float time = LoadF32(work + kFadeTime + 4 * p);
    const float target = LoadF32(work + kFadeTarget + 4 * p);
    if (level == target) {
      time = 0.0f;
    } else {
      // The time is reduced before the division, which gives equal steps. With a step of 0.25, a
      // fade from 0 to 1 over 1.0 divides by 0.75, 0.5 and 0.25, and each frame adds about 0.333.
      // Testing for zero first also keeps the divisor positive.
      time = FpuSub(time, step);
      if (!(time > 0.0f)) {
        time = 0.0f;
        level = target;
      } else {
        // The share of the remaining distance for this frame: plain single
        // precision for the product and the quotient, as the game has it.
        const float share = FpuSub(target, level) * step / time;
        level = FpuAdd(level, share);
      }
    }
    // Only the stored level is limited to 0..1; the target keeps its value.
    if (level > 1.0f) level = 1.0f;
    if (level < 0.0f) level = 0.0f;
    StoreF32(work + kFadeLevel + 4 * p, level);
    StoreF32(work + kFadeTime + 4 * p, time);
  }
}

// Runs in two phases. First it waits until the picture may end and sets kTitleCardFading; from the
// next call on it lowers the opacity until that drops below zero and then requests the next scene
// step. The overlay is drawn in both phases, after the state change, so it uses this frame's
// opacity.
guest::GuestCallResult* func_0010A998(guest::GuestCallResult* result, guest::GuestCallArgs*) {
  result->value[0] = result->value[1] = 0;
  const std::uint32_t work = WorkArea();
  const std::uint32_t flags = LoadU32(work + kTitleFlags);
  if (flags & kTitleCardFading) {
    float opacity = FpuSub(LoadF32(work + kCardOpacity), LoadF32(kCardFadeStep));
    // An opacity of exactly 0 does not end the step yet; the next subtraction does, so the card is
    // drawn once at 0 before the request.
    if (opacity < 0.0f) {
      opacity = 0.0f;
      RequestSceneStep(kNextStepAfterTitle);
    }
    StoreF32(work + kCardOpacity, opacity);
  } else {
    const std::uint32_t frames = LoadU32(work + kTitleFrames);
    bool stays;
    if (flags & kTitleCardShown) {
      const std::uint32_t context = MainContextAddress();
      std::uint32_t pressed = LoadU32(context + kMenuPressed0);
      // The second player's buttons count only in flight mode 2.
      if (GetFlightMode() == 2) pressed |= LoadU32(context + kMenuPressed1);
      // The card ignores buttons through frame count 120; a press must be new on a later frame to
      // end it.
      stays = frames <= 120 || !(pressed & kEndCardButtons);
    } else {
      // Without the card no button is needed: the images start to fade once the count passes 60.
      stays = frames <= 60;
    }
    if (!stays) StoreU32(work + kTitleFlags, flags | kTitleCardFading);
  }
  DrawMissionTitleOverlay();
  return result;
}

void DrawMissionTitleOverlay() {
  const std::uint32_t work = WorkArea();
  const std::uint32_t table = work + kSlots;
  StoreU8(work + kSlotCounter, 0);
  // The table must be created and made the packet list's target before the drawing calls below
  // insert their packets.
  OtCreate(table, 16);
  StartPacketList(MainContextAddress() + kPacketList, table);
  const std::uint32_t frames = LoadU32(work + kTitleFrames);
  const float opacity = LoadF32(work + kCardOpacity);
  const bool title_step = CurrentStep() == kTitleStep;
  if (LoadU32(work + kTitleFlags) & kTitleCardShown) {
    const float t = static_cast<float>(frames) * LoadF32(kTitleTimeRate);
    if (title_step) {
      if (LoadU32(work + kStepFrame) == 0) PlaySoundEffect(0, 13);
      // The counter advances only in the title step. A nonzero value makes the card show the
      // prompt in place of the loading text.
      StoreU32(kPromptCounterWord, LoadU32(kPromptCounterWord) + 1);
    }
    DrawMissionTitleCard(t, table, 0, frames, LoadU32(kPromptCounterWord));
    DrawTitleCardPanel(table, 0);
    // Takes the smaller of t and opacity during the first unit of t, and the opacity alone
    // afterwards: t 0.4 with opacity 1.0 gives 0.4, while t 1.5 with opacity 0.7 gives 0.7.
    const float g = (t < 1.0f && t < opacity) ? t : opacity;
    DrawBlackFade(g, table, 0);
    DrawPatternOverlay(g, table, 0, 1);
  } else {
    DrawLoadingImages(opacity, table, 0, frames, title_step);
  }
  // Advanced last, so the step's wait test and the drawing of one frame see the same count.
  StoreU32(work + kTitleFrames, frames + 1);
}

// Nothing is written until t passes 1. From there r counts 60 per unit of t, and the four lines
// start at r 0, 8, 16 and 24. The prompt or loading line follows below them.
void DrawMissionTitleCard(float t, std::uint32_t table, std::uint32_t slot, std::uint32_t frames,
                          std::uint32_t prompt) {
  Begin2DFrame(table, slot);
  bool typing = false;
  if (FpuSub(t, 1.0f) > 0.0f) {
    const std::uint32_t index = LoadU32(kTitleIndexWord);
    // An index outside the 18 titles falls back to the first, which keeps the table reads below in
    // range.
    const std::uint32_t i = index < kTitleCount ? index : 0;
    const float r = FpuMul(FpuSub(t, 1.0f), 60.0f);
    GuestFrame frame(256);
    const std::uint32_t buffer = frame.at(0);

    std::uint64_t word = i + 1;
    FormatGuestString(buffer, kMissionLineFormat, &word, 1);
    DrawMenuText(r, 896, 896, 1, buffer);
    word = LoadU32(kCodeWords + 4 * i);
    // Reuses the buffer of the mission line, so that line has to be drawn before this call.
    FormatGuestString(buffer, kCodeLineFormat, &word, 1);
    DrawMenuText(FpuSub(r, 8.0f), 896, 1472, 3, buffer);
    DrawMenuText(FpuSub(r, 16.0f), 896, 1888, 3, kSubtitleText);

    const std::uint8_t difficulty = LoadU8(LoadU32(kMissionContextWord) + 40);
    const std::uint32_t title = LoadU32((difficulty < 2 ? kTitlesEasy : kTitlesHard) + 4 * i);
    DrawMenuText(FpuSub(r, 24.0f), 896, 2272, 3, title);
    const std::uint32_t length = GuestStringLength(title);
    // The title starts at r 24 and gains one character per unit of r. With 20 characters it is
    // complete at r 44, and until then the typing sound goes on.
    if (FpuSub(r, static_cast<float>(length + 24)) < 0.0f) typing = true;

    if (prompt != 0) {
      const float c = FpuMul(static_cast<float>(prompt), LoadF32(kPromptBlinkRate));
      // The prompt has its normal look for three quarters of a cycle and the other colour for one
      // quarter: c 3.6 draws normal, c 3.2 draws coloured.
      if (FpuSub(c, std::floor(c)) > 0.25f) {
        DrawMenuText(100.0f, 896, 3200, 3, kPromptText);
      } else {
        DrawMenuTextColored(100.0f, 896, 3200, 3, kPromptText, 0x60584C);
      }
    } else if (FpuSub(t, 3.0f) > 0.0f) {
      const float u = FpuSub(t, 3.0f);
      const float shown = FpuMul(u, 60.0f);
      DrawMenuText(shown, 896, 3200, 3, kLoadingText);
      // Two dots are added per unit of t. A value of 2.5 past the offset gives 5 dots, the last at
      // x 2784 + 64 * 4 = 3040. Before the offset the count is not positive and the loop does not
      // run.
      const std::int32_t dots =
          std::min(FpuFloatToInt(FpuMul(2.0f, FpuSub(u, LoadF32(kDotsOffset)))), kMaxDots);
      for (std::int32_t k = 0; k < dots; ++k) DrawMenuText(8.0f, 2784 + 64 * k, 3200, 3, kDotText);
      if (shown < 12.0f) typing = true;
    }
  }
  End2DFrame();
  // While text is being typed the sound plays on every third frame only.
  if (typing && frames % 3 == 1) PlaySoundEffect(0, 9);
}

// Draws the frame buffer back as a narrower picture on the left and fills the strip to its right
// with black.
void DrawTitleCardPanel(std::uint32_t table, std::uint32_t slot) {
  const std::uint32_t context = MainContextAddress();
  const std::uint32_t start = PacketPointer();
  GifWriter g{Write2DEnvPacket(start + 16)};
  g.AdTag(1, false);
  g.Ad(gs_reg::kXyoffset2, 0);
  using namespace gs_reg;
  // The 12 words that follow must match this register list in number and order, since REGLIST data
  // carries no register addresses.
  g.Tag(1, true, kGifRegList, 12,
        Regs({kPrim, kClamp2, kTex0_2, kRgbaq, kUv, kXyz2, kUv, kXyz2, kPrim, kRgbaq, kXyz2, kXyz2}));
  // The displayed frame buffer as a 1024 x 1024 32-bit texture.
  const std::uint64_t base = (LoadU32(context + kDisplayFrame) & 0x1FFu) * 32u;
  const std::uint64_t width = (LoadU16(context + 112) / 64u) & 0x3Fu;
  // The frame base counts pages of 2048 words and TEX0 counts blocks of 64, hence the factor 32
  // above: page 70 becomes block 2240. The width is in units of 64 pixels, so 512 gives 8.
  const std::uint64_t tex0 = base | width << 14 | 10ull << 26 | 10ull << 30 | 1ull << 34;
  g.Word(0x316);
  g.Word(5);
  g.Word(tex0);
  g.Word(0x80808080u);
  // In pixels, a source 512 wide and 400 high is drawn about 409.6 wide and 400 high, so it
  // shrinks to 80 percent in width only. The black sprite starts at the same x of 6553 and runs to
  // 512.
  SpriteCorners(g, 8, 392, 0, 320, 8200, 6792, 6553, 6720);
  g.Word(0x206);
  g.Word(0x80000000u);
  g.Word(XyWord(6553, 320));
  g.Word(XyWord(8192, 6720));
  OtInsertPacket(table, slot, start, CloseDirectPacket(start, g.at));
}

// Builds one packet that first calls the setup chain and then draws one or two blended sprites. At
// an opacity of 0 or less nothing is inserted.
void DrawLoadingImages(float x, std::uint32_t table, std::uint32_t slot, std::uint32_t frames, bool title_step) {
  if (!(x > 0.0f)) return;
  const float d = std::min(x, 1.0f);
  const float g_time = FpuMul(static_cast<float>(frames), LoadF32(kLoadingTimeRate));
  const std::uint32_t start = PacketPointer();
  const std::uint32_t header = WriteDmaCallTag(start, kLoadingSetupChain);
  GifWriter g{Write2DEnvPacket(header + 16)};
  g.AdTag(2, false);
  // Blend mode 104 adds the source, scaled by the fixed factor, to the frame; 128 stands for 1.0,
  // so an opacity of 0.5 gives 64.
  g.Ad(gs_reg::kAlpha2, static_cast<std::uint64_t>(FpuFloatToInt(FpuMul(d, 128.0f)) & 0xFF) << 32 | 104);
  g.Ad(gs_reg::kXyoffset2, 0);
  using namespace gs_reg;
  constexpr std::uint64_t kSpriteRegs = Regs({kPrim, kTex0_2, kRgbaq, kUv, kXyz2, kUv, kXyz2});
  const bool pulse_wanted = !title_step && g_time > 8.0f;
  float b = 0.0f;
  if (pulse_wanted) {
    const float u = FpuMul(FpuSub(g_time, 8.0f), 0.5f);
    // The phase restarts every 2 units of g_time, and the cosine turns it into a brightness
    // between 0 and 1 that starts at 0.
    const float phase = FpuMul(FpuSub(u, std::floor(u)), LoadF32(kLoadingBlinkRate));
    b = FpuMul(FpuSub(1.0f, GuestCosine(phase)), 0.5f);
  }
  const bool pulse = pulse_wanted && b > 0.0f;
  // The end-of-packet bit belongs on the last tag, so this one carries it only when no second
  // sprite follows.
  g.Tag(1, !pulse, kGifRegList, 7, kSpriteRegs);
  g.Word(0x356);
  g.Word(0x20060002A9322D00ull);
  g.Word(static_cast<std::uint32_t>(LerpColor(std::clamp(g_time, 0.0f, 1.0f), 0x80000000u, 0x80808080u)));
  SpriteCorners(g, 8, 8, 6408, 1160, 896, 2720, 7296, 3872);
  // Seven 8-byte words leave the data half a quadword short, and the next tag must start on a
  // 16-byte boundary.
  g.Align();
  if (pulse) {
    g.Tag(1, true, kGifRegList, 7, kSpriteRegs);
    g.Word(0x356);
    g.Word(0x20060082A9322E00ull);
    g.Word(static_cast<std::uint32_t>(LerpColor(b, 0, 0x80808080u)));
    SpriteCorners(g, 8, 8, 256, 304, 1544, 904, 1792, 1200);
    g.Align();
  }
  // Inserted from start, not header, so that the call tag in front of the direct packet is part of
  // the chain.
  OtInsertPacket(table, slot, start, CloseDirectPacket(header, g.at));
}

}  // namespace tavo::game
