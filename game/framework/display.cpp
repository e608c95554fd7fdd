#include "framework/display.h"

#include <algorithm>

#include "dma.h"
#include "ps2_float.h"
#include "sce_runtime.h"
#include "translated_registry.h"

namespace tavo::game {

using namespace display_field;
using guest::LoadS8;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU64;
using guest::LoadU8;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU64;

namespace {

// GS register addresses.
enum GsRegister : std::uint64_t {
  kPrim = 0x00,
  kRgbaq = 0x01,
  kUv = 0x03,
  kXyz2 = 0x05,
  kClamp1 = 0x08,
  kXyz3 = 0x0D,
  kTex11 = 0x14,
  kXyoffset1 = 0x18,
  kXyoffset2 = 0x19,
  kPrmodecont = 0x1A,
  kScissor1 = 0x40,
  kScissor2 = 0x41,
  kAlpha1 = 0x42,
  kDthe = 0x45,
  kColclamp = 0x46,
  kTest1 = 0x47,
  kTest2 = 0x48,
  kFrame1 = 0x4C,
  kFrame2 = 0x4D,
  kZbuf1 = 0x4E,
  kZbuf2 = 0x4F,
  kTexflush = 0x3F,
};

constexpr std::uint64_t kAdRegs = 0xE;  // REGS of an A+D GIF tag
constexpr std::uint32_t kGifChannel = 2;

// An A+D pair: the value, then the register address.
void PutAd(std::uint32_t at, std::uint64_t value, std::uint64_t reg) {
  StoreU64(at, value);
  StoreU64(at + 8, reg);
}
void PutGifTag(std::uint32_t at, std::uint64_t low, std::uint64_t regs) {
  StoreU64(at, low);
  StoreU64(at + 8, regs);
}

// GS pages (64 x 32 pixels) of a buffer.
std::uint32_t BufferPages(std::uint32_t width, std::uint32_t height) {
  return ((width + 63) / 64) * ((height + 31) / 32);
}

std::uint64_t TestValue(std::uint32_t ztst) { return 0x10000u | std::uint64_t{ztst} << 17; }

}  // namespace

void InitDisplay() {
  const std::uint32_t ctx = MainContextAddress();
  sce::ResetGraphics(0, 1, 2, 1);  // interlaced NTSC, frame mode
  StoreU16(ctx + kFlags, LoadU16(ctx + kFlags) | kDisplayFillNext);
  StoreU16(ctx + kDrawWidth, 512);
  StoreU16(ctx + kDrawHeight, 448);
  StoreU16(ctx + kDisplayWidth, 512);
  StoreU16(ctx + kDisplayHeight, 224);
  StoreU32(ctx + kClearColour, 0);
  guest::StoreU8(ctx + kDrawPsm, 0);     // 32-bit colour
  guest::StoreU8(ctx + kZPsm, 0x31);     // 24-bit Z
  guest::StoreU8(ctx + kDepthTest, 3);
  guest::StoreU8(ctx + kClearMode, 0);
  for (std::uint32_t c = 0; c < 3; ++c) guest::StoreF32(ctx + kBrightness + 4 * c, 1.0f);
  SetupDisplayEnv();
}

void InitDmaControl() {
  sce::WriteEeRegisterByIndex(18, 0x418000u);  // D_RBOR
  sce::WriteEeRegisterByIndex(17, 0x7FF0u);    // D_RBSR
  // D_CTRL without the memory FIFO drain channel.
  sce::WriteEeRegisterByIndex(15, sce::ReadEeRegisterByIndex(15) & ~0xCu);
}

void SetupDisplayEnv() {
  const std::uint32_t ctx = MainContextAddress();
  const std::uint32_t draw_w = LoadU16(ctx + kDrawWidth), draw_h = LoadU16(ctx + kDrawHeight);
  const std::uint32_t disp_w = LoadU16(ctx + kDisplayWidth), disp_h = LoadU16(ctx + kDisplayHeight);

  sce::sceGsSetDefDispEnv(ctx + kDisplayEnv, 1, static_cast<std::int32_t>(disp_w), static_cast<std::int32_t>(disp_h),
                          0, 0);
  PutGifTag(ctx + kDrawEnv, 0x100000000000800Dull, kAdRegs);  // NLOOP 13, EOP, PACKED, A+D

  // The display buffer follows the draw buffer, the Z buffer follows both.
  const std::uint32_t draw_pages = BufferPages(draw_w, draw_h);
  StoreU64(ctx + kDispfb, (LoadU64(ctx + kDispfb) & ~0x1FFull) | (draw_pages & 0x1FFu));
  const std::uint32_t z_page = draw_pages + BufferPages(disp_w, disp_h);
  StoreU16(ctx + kZPage, static_cast<std::uint16_t>(z_page));

  const std::uint64_t z_psm = LoadU8(ctx + kZPsm);
  const std::uint32_t ztst = LoadU8(ctx + kDepthTest);
  const std::uint64_t frame = std::uint64_t{draw_w / 64} << 16 | std::uint64_t{LoadU8(ctx + kDrawPsm)} << 24;
  const std::uint64_t zbuf = std::uint64_t{static_cast<std::uint16_t>(z_page)} | z_psm << 24;
  const std::uint64_t left = (2048 - draw_w / 2) * 16, top = (2048 - draw_h / 2) * 16;
  const std::uint64_t xyoffset = left | top << 32;
  const std::uint64_t scissor = std::uint64_t{draw_w - 1} << 16 | std::uint64_t{draw_h - 1} << 48;

  const struct {
    std::uint64_t value, reg;
  } env[13] = {
      {frame, kFrame1},         {zbuf, kZbuf1},        {xyoffset, kXyoffset1}, {scissor, kScissor1},
      {TestValue(ztst), kTest1}, {1, kPrmodecont},      {1, kColclamp},          {0, kDthe},
      {frame, kFrame2},         {zbuf, kZbuf2},        {xyoffset, kXyoffset2}, {scissor, kScissor2},
      {TestValue(ztst), kTest2},
  };
  for (std::uint32_t i = 0; i < 13; ++i) PutAd(ctx + kDrawEnv + 16 + 16 * i, env[i].value, env[i].reg);

  // The clearing sprite at the start of every picture.
  const std::uint32_t clear = ctx + kClearBlock;
  PutGifTag(clear, 0x1000000000008006ull, kAdRegs);  // NLOOP 6, EOP, PACKED, A+D
  const std::uint8_t mode = LoadU8(ctx + kClearMode);
  static constexpr std::uint64_t kClearTest[4] = {0x30000, 0x30001, 0x31001, 0x32001};
  if (mode < 4) StoreU64(clear + 16, kClearTest[mode]);
  StoreU64(clear + 24, kTest1);
  PutAd(clear + 32, 6, kPrim);  // sprite, no texture, no blending
  PutAd(clear + 48, std::uint64_t{LoadU32(ctx + kClearColour)} | 1ull << 32, kRgbaq);
  // With clear mode 1 the corners go to XYZ3, which draws nothing.
  const std::uint64_t corner_reg = mode == 1 ? kXyz3 : kXyz2;
  const std::uint64_t right = (2048 + draw_w / 2) * 16, bottom = (2048 + draw_h / 2) * 16;
  PutAd(clear + 64, left | top << 16, corner_reg);
  PutAd(clear + 80, right | bottom << 16, corner_reg);
  PutAd(clear + 96, TestValue(ztst), kTest1);

  ApplyScreenOffset(kScreenOffsetOptions);
}

std::uint64_t ApplyScreenOffset(std::uint32_t options) {
  const std::uint32_t ctx = MainContextAddress();
  const std::int32_t h = std::clamp<std::int32_t>(LoadS8(options + 2), -12, 12);
  const std::int32_t v = std::clamp<std::int32_t>(LoadS8(options + 3), -12, 12);
  const bool interlaced = (LoadU64(ctx + kSmode2) & 1u) != 0;
  const std::uint64_t dx = static_cast<std::uint32_t>(636 + 8 * h) & 0xFFCu;
  const std::uint64_t dy =
      interlaced ? static_cast<std::uint32_t>(50 + 2 * v) & 0x7FEu : static_cast<std::uint32_t>(25 + v) & 0x7FFu;
  const std::uint64_t display = (LoadU64(ctx + kDisplay) & ~0x7FFFFFull) | dx | dy << 12;
  StoreU64(ctx + kDisplay, display);
  return display;
}

std::uint32_t LerpColorChannels(std::uint32_t first, std::uint32_t second, std::uint32_t factors) {
  std::uint32_t result = 0;
  for (std::uint32_t c = 0; c < 4; ++c) {
    // Factor in 4.12 fixed point, truncated with the FPU's saturation and
    // then taken as a signed halfword.
    const float scaled = guest::LoadF32(factors + 4 * c) * 4096.0f;
    const std::int32_t factor = static_cast<std::int16_t>(guest::FpuFloatToInt(scaled));
    const std::int32_t a = (first >> (8 * c)) & 0xFF, b = (second >> (8 * c)) & 0xFF;
    const std::int32_t channel = std::min(a + ((factor * (b - a)) >> 12), 255);
    result |= (static_cast<std::uint32_t>(channel) & 0xFFu) << (8 * c);
  }
  return result;
}

void CopyFrameToDisplay(std::int32_t mode, std::int32_t field, std::uint32_t factors) {
  const std::uint32_t ctx = MainContextAddress();
  const std::uint32_t p = kDisplayCopyPacket;
  const std::uint16_t flags = LoadU16(ctx + kFlags);
  const std::uint32_t w = std::min<std::uint32_t>(LoadU16(ctx + kDisplayWidth), 640);
  const std::uint32_t h = LoadU16(ctx + kDisplayHeight);
  const std::uint32_t draw_h = LoadU16(ctx + kDrawHeight);
  const std::uint64_t dispfb = LoadU64(ctx + kDispfb);

  // Context 1 drawing into the display buffer, sampling the draw buffer.
  PutGifTag(p + 0x10, 0x108B400000000008ull, kAdRegs);  // NLOOP 8, PRE, PRIM 0x116, A+D
  PutAd(p + 0x20, (dispfb & 0x1FF) | ((dispfb >> 9) & 0x3F) << 16 | 0xFF000000ull << 32, kFrame1);
  PutAd(p + 0x30, std::uint64_t{w - 1} << 16 | std::uint64_t{h - 1} << 48, kScissor1);
  PutAd(p + 0x40, 0x131000000ull, kZbuf1);
  PutAd(p + 0x50, 0x30000, kTest1);
  PutAd(p + 0x60, 0, kXyoffset1);
  PutAd(p + 0x70, 0x60, kTex11);
  PutAd(p + 0x80, 5, kClamp1);
  StoreU64(p + 0x98, kTexflush);

  std::uint32_t end;
  if (mode != 0) {
    std::uint32_t at = p + 0xA0;
    if (flags & kDisplayBlendNext) {
      // (Cs - Cd) x FIX / 128 + Cd with FIX = the clear colour's alpha.
      PutGifTag(at, 0x10AB400000000001ull, kAdRegs);  // NLOOP 1, PRE, PRIM 0x156, A+D
      PutAd(at + 0x10, 0x64 | std::uint64_t{LoadU8(ctx + kClearAlpha)} << 32, kAlpha1);
      at += 0x20;
    }
    const std::uint64_t frame1 = LoadU64(ctx + kDrawFrame1);
    const std::uint64_t tex0 = (frame1 & 0x1FF) * 32 | ((frame1 >> 16) & 0x3F) << 14 | 10ull << 26 | 10ull << 30;
    PutGifTag(at, 0x2400000000000001ull, 0x16);  // REGLIST: TEX0_1, RGBAQ
    StoreU64(at + 0x10, tex0);
    StoreU64(at + 0x18, LerpColorChannels(0, 0x808080, factors));
    const std::uint32_t strips = w / 64;
    PutGifTag(at + 0x20, 0x4400000000008000ull | strips, 0x5353);  // REGLIST: UV, XYZ2, UV, XYZ2
    const std::uint64_t v0 = (field & 1) ? 0 : 16;  // 12.4: V 0.0 on odd, 1.0 on even arguments
    std::uint32_t s = at + 0x30;
    for (std::uint32_t k = 0; k < strips; ++k, s += 32) {
      const std::uint64_t x = 1024 * std::uint64_t{k};
      StoreU64(s + 0, (x + 8) | v0 << 16);
      StoreU64(s + 8, x);
      StoreU64(s + 16, (x + 1024) | (std::uint64_t{draw_h} * 16 + v0) << 16);
      StoreU64(s + 24, (x + 1016) | std::uint64_t{h} * 16 << 16);
    }
    end = s;
  } else {
    PutGifTag(p + 0xA0, 0x4400000000008001ull, 0x5510);  // REGLIST: PRIM, RGBAQ, XYZ2, XYZ2
    StoreU64(p + 0xB0, 6);
    StoreU64(p + 0xB8, LerpColorChannels(0, LoadU32(ctx + kClearColour), factors));
    StoreU64(p + 0xC0, 0);
    StoreU64(p + 0xC8, std::uint64_t{w} * 16 | std::uint64_t{h} * 16 << 16);
    end = p + 0xD0;
  }
  StoreU32(p, 7u << 28 | ((end - p - 16) / 16));  // end tag over everything after it
  StoreU32(p + 4, 0);
  StoreU32(p + 8, 0);
  // The data-cache write-back before the send and the GS path wait after it
  // have nothing to do here: the chain is walked when it is sent.
  sce::SendDmaChain(sce::GetDmaChannel(kGifChannel), p);
}

void SendDrawEnv() {
  const std::uint32_t ctx = MainContextAddress();
  sce::SetGsDisplayRegisters(ctx + kDisplayEnv);
  const std::uint16_t flags = LoadU16(ctx + kFlags);
  if (flags & kDisplayFieldMode) {
    sce::ResetGraphics(0, 1, 2, 0);
    StoreU16(ctx + kFlags, flags & ~kDisplayFieldMode);
  } else if (flags & kDisplayFrameMode) {
    sce::ResetGraphics(0, 1, 2, 1);
    StoreU16(ctx + kFlags, flags & ~kDisplayFrameMode);
  }
  guest::GuestStackFrame frame;
  guest::GuestStackPush(&frame, 32);
  StoreU32(frame.address, 3u << 28 | kDrawEnvQuadwords);  // reference to the draw environment
  StoreU32(frame.address + 4, ctx + kDrawEnv);
  StoreU32(frame.address + 16, 7u << 28);  // end
  sce::SendDmaChain(sce::GetDmaChannel(kGifChannel), frame.address);
  guest::GuestStackPop(&frame);
}

void FlipFrame(std::int32_t field) {
  const std::uint32_t ctx = MainContextAddress();
  const std::uint16_t flags = LoadU16(ctx + kFlags);
  if (!(flags & kDisplayKeep)) CopyFrameToDisplay((flags & kDisplayFillNext) ? 0 : 1, field, ctx + kBrightness);
  StoreU16(ctx + kFlags, LoadU16(ctx + kFlags) & ~(kDisplayFillNext | kDisplayBlendNext));
  SendDrawEnv();
}

std::uint32_t WaitFrameVsync() {
  // The GS path wait before the vertical-sync wait has nothing to wait for.
  return sce::WaitVblankField(0) == 0 ? 1 : 0;
}

}  // namespace tavo::game
