/*
 * Builds the GS packets for the in-flight overlay and for the pause menu's icons and windows,
 * writing them straight into guest memory. The overlay's state is a block in guest memory: the
 * reset and setter functions store small indexes, offsets and counts there, and the packet writer
 * turns them into images. Each step of that writer takes the current write address and returns the
 * address after its data, so the pieces must follow one another without gaps. The pause menu
 * functions keep no state of their own and queue their packets in fixed slots of the table passed
 * in.
 */
#include "framework/flight_overlay.h"

#include <cstdlib>

#include "flight/unit_spawning.h"
#include "framework/ai_helpers.h"
#include "framework/display.h"
#include "framework/gif_writer.h"
#include "framework/menu_stand_ins.h"
#include "framework/packets.h"
#include "framework/sprite_packets.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "sound/sound.h"
#include "translated_registry.h"

namespace tavo::game {

using guest::LoadF32;
using guest::LoadS16;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU64;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;
namespace of = overlay_field;

namespace {

// Byte stride of the label and caption record arrays, which are indexed as base + 40 x index.
constexpr std::uint32_t kTextureRecordSize = 40;
constexpr std::uint32_t kIconBits = 0x2A1F00u;
constexpr std::uint32_t kIconFrameNear = 0x2B8498u, kIconFrameFar = 0x2B84A0u;
// Five 8-byte rectangles, one per icon, end exactly where kIconFrameNear begins, so a sixth icon
// would read the frame's rectangle.
constexpr std::uint32_t kIconsOn = 0x2B8470u, kIconOffNear = 0x2B84A8u, kIconOffFar = 0x2B84B0u;
constexpr std::uint32_t kIconPositions = 0x2B84B8u;
constexpr std::uint64_t kFarZ = 0xFFFFFFull << 32;

// GS coordinates are 12.4 fixed point and the draw environment centres the picture on 2048. With
// the 512 x 448 draw buffer the left edge is 1792 and the top is 1824, so Pixel(1817, 1849) lies
// 25 pixels in from both.
std::uint64_t Pixel(std::int32_t x, std::int32_t y) { return XyWord(x * 16, y * 16); }
std::uint64_t Texel(std::int32_t u, std::int32_t v) {  // (u + 0.5, v + 0.5)
  return UvWord(static_cast<std::uint32_t>(u * 16 + 8), static_cast<std::uint32_t>(v * 16 + 8));
}
std::uint32_t ImageWidth(std::uint32_t record) { return LoadU16(LoadU32(record + texture_field::kHeader) + 12); }
std::uint32_t ImageHeight(std::uint32_t record) { return LoadU16(LoadU32(record + texture_field::kHeader) + 14); }

// Uploads an image and draws it at its natural size from (x, y).
std::uint32_t PutImage(std::uint32_t at, std::uint32_t record, std::uint32_t colour, std::int32_t x, std::int32_t y) {
  at = WriteTextureUploadPacket(record, at, 1, 0);
  const auto w = static_cast<std::int32_t>(ImageWidth(record)), h = static_cast<std::int32_t>(ImageHeight(record));
  return BuildOverlayQuadPacket(at, colour, Texel(0, 0), Pixel(x, y), Texel(w, h), Pixel(x + w, y + h));
}

// Opens a DMA packet for one GIF tag and `count` A+D pairs, hence count + 1 quadwords. The caller
// must write exactly that many from the returned address, which is just past the 16-byte DMA tag.
std::uint32_t PutAdPacket(std::uint32_t at, std::uint32_t count) {
  WriteDmaTag(at, kTagCnt, count + 1, 0, kVifNop, VifDirect(count + 1));
  return at + 16;
}

}  // namespace

// --- Overlay state ---------------------------------------------------------------------------------

void ResetOverlay(std::uint32_t overlay) {
  // An index of 255 means no image and a box count of 0 hides the indicator, so nothing is drawn
  // until a setter runs again.
  StoreU8(overlay + of::kMode, 0);
  StoreU8(overlay + of::kReset, 255);
  StoreU8(overlay + of::kLabel, 255);
  StoreU8(overlay + of::kCaption, 255);
  StoreU32(overlay + of::kTime, 0);
  StoreU8(overlay + of::kBoxes, 0);
  StoreU16(overlay + of::kModeBits, 0);
}

// The word must already hold the overlay's address, since it is used without a check.
void ResetFlightOverlay() { ResetOverlay(LoadU32(kFlightOverlayWord)); }

// The index is cut to a byte and compared with the label count only when drawing. 255 hides the
// label, and indexes 0 and 1 also let the mode indicator appear.
void SetOverlayBlinkImage(std::uint32_t overlay, std::uint32_t index) {
  StoreU8(overlay + of::kLabel, static_cast<std::uint8_t>(index));
}

// Without captions the call changes nothing. The offsets are from the picture centre: variant 0
// gives x = 2048 - 231 = 1817, the same left edge as the label. They are stored as halfwords and
// read back signed.
void SetOverlayCaption(std::uint32_t overlay, std::uint32_t index, std::int32_t variant) {
  if (LoadU8(overlay + of::kCaptionCount) == 0) return;
  StoreU8(overlay + of::kCaption, static_cast<std::uint8_t>(index));
  StoreU16(overlay + of::kCaptionY, static_cast<std::uint16_t>(variant ? 164 : 183));
  StoreU16(overlay + of::kCaptionX, static_cast<std::uint16_t>(variant ? -113 : -231));
}

// The count sets how many boxes the indicator has, and 0 switches the whole indicator off.
void SetOverlayModeEnable(std::uint32_t overlay, std::uint32_t count) {
  StoreU8(overlay + of::kBoxes, static_cast<std::uint8_t>(count));
}

// --- Drawing ---------------------------------------------------------------------------------------------

void DrawFlightOverlay(std::uint32_t table, std::uint32_t slot) {
  const std::uint32_t start = BeginPacket();
  EndPacket(table, slot, WriteFlightOverlayPacket(LoadU32(kFlightOverlayWord), start));
}

// Writes the overlay from `address` and returns the address after its last byte, which closes the
// packet in DrawFlightOverlay. Missing images are skipped, but the opening and closing register
// packets are written in any case.
std::uint32_t WriteFlightOverlayPacket(std::uint32_t overlay, std::uint32_t address) {
  const std::uint32_t ctx = MainContextAddress();
  const std::uint64_t zbuf = LoadU64(ctx + display_field::kDrawZbuf1);
  GifWriter g{PutAdPacket(address, 4)};
  g.AdTag(4, true);
  g.Ad(gs_reg::kAlpha1, 0x48);
  g.Ad(gs_reg::kTest1, 0x30003);
  // Bit 32 masks Z writes, so the overlay leaves the depth buffer untouched; TEST_1 above lets
  // every pixel pass the depth test. The closing packet must restore the unmasked value or later
  // drawing would write no depth.
  g.Ad(gs_reg::kZbuf1, zbuf | 1ull << 32);
  g.Ad(0x08, 0);  // CLAMP_1
  std::uint32_t at = g.at;

  const std::uint32_t time = LoadU32(overlay + of::kTime);
  const std::uint32_t label = LoadU8(overlay + of::kLabel);
  const std::uint32_t labels = LoadU32(overlay + of::kLabels);
  if (labels != 0 && label != 255 && label < LoadU8(overlay + of::kLabelCount)) {
    guest::GuestStackFrame frame;
    guest::GuestStackPush(&frame, 32);
    // The label pulses over 60 ticks: t = 0 gives d = 1, t = 30 gives 0 and t = 45 gives 0.5. At d
    // = 1 the curve is at its last point, at d = 0 at its first.
    const std::int32_t t = static_cast<std::int32_t>(time % 60);
    const float d = guest::FpuFromDouble(std::abs(t - 30)) / 30.0f;
    CubicBezierWeights(d, frame.address);
    const std::uint32_t p = overlay + of::kPoints;
    EvalCubicBezier(frame.address + 16, p, p + 16, p + 32, p + 48, frame.address);
    // Only the curve's first component is used. 1.0 becomes 128, which the GS takes as full alpha,
    // while 2.0 would become 256 and wrap to 0 in the byte. It must be read before the stack frame
    // is popped.
    const std::uint32_t alpha = static_cast<std::uint8_t>(guest::FpuFloatToInt(LoadF32(frame.address + 16) * 128.0f));
    guest::GuestStackPop(&frame);
    at = PutImage(at, labels + kTextureRecordSize * label, 0x00808080u | alpha << 24, 1817, 1849);
  }
  const std::uint32_t caption = LoadU8(overlay + of::kCaption);
  const std::uint32_t captions = LoadU32(overlay + of::kCaptions);
  if (captions != 0 && caption != 255 && caption < LoadU8(overlay + of::kCaptionCount)) {
    at = PutImage(at, captions + kTextureRecordSize * caption, 0x80808080u, 2048 + LoadS16(overlay + of::kCaptionX),
                  2048 + LoadS16(overlay + of::kCaptionY));
  }
  const std::uint32_t indicator = LoadU32(overlay + of::kIndicator);
  const std::uint32_t boxes = LoadU8(overlay + of::kBoxes);
  if ((label == 0 || label == 1) && indicator != 0 && LoadU8(overlay + of::kIndicatorCount) != 0 && boxes != 0) {
    // One upload serves all the parts below, which differ only in the columns they sample.
    at = WriteTextureUploadPacket(indicator, at, 1, 0);
    const auto h = static_cast<std::int32_t>(ImageHeight(indicator));
    const auto n = static_cast<std::int32_t>(boxes);
    const std::uint32_t grey = 0x80808080u;
    auto part = [&](std::int32_t x0, std::int32_t x1, std::int32_t u0, std::int32_t u1) {
      at = BuildOverlayQuadPacket(at, grey, Texel(u0, 0), Pixel(x0, 2215), Texel(u1, h), Pixel(x1, 2215 + h));
    };
    part(1817, 1929, 0, 112);
    part(1937, 1945, 112, 120);
    // The right end follows the last box: with n = 3 the boxes start at 1949, 1959 and 1969 and
    // the end piece at 1979. Its 8 texels are stretched over 10 pixels.
    part(1949 + 10 * n, 1959 + 10 * n, 120, 128);
    const std::uint32_t bits = LoadU16(overlay + of::kModeBits);
    const std::int32_t mode = LoadU8(overlay + of::kMode);
    // A sawtooth from 0 to 31, so the marker's alpha climbs to about a quarter and drops back.
    const std::uint32_t blink = static_cast<std::uint32_t>(static_cast<std::int32_t>(time) % 32) & 0xFFu;
    for (std::int32_t i = 0; i < n; ++i) {
      // The mode bits fill one halfword, so boxes from 16 on show the clear image, and the test
      // also keeps the shift in range.
      const std::int32_t u = (i < 16 && ((bits >> i) & 1u)) ? 130 : 140;
      part(1949 + 10 * i, 1959 + 10 * i, u, u + 10);
      // Three quadwords: the GIF tag and four 8-byte registers. The marker is placed by the mode,
      // not by i, so it is emitted once per box at the same spot; mode 2 puts it at x 1971 to
      // 1975.
      WriteDmaTag(at, kTagCnt, 3, 0, kVifNop, VifDirect(3));
      GifWriter box{at + 16};
      box.Tag(1, true, kGifRegList, 4, 0x5510);
      box.Word(0x146);
      box.Word(0x00303080u | blink << 24);
      box.Word(Pixel(1951 + 10 * mode, 2217));
      box.Word(Pixel(1955 + 10 * mode, 2223));
      at = box.at;
    }
  }
  GifWriter end{PutAdPacket(at, 1)};
  end.AdTag(1, true);
  end.Ad(gs_reg::kZbuf1, zbuf);
  return end.at;
}

// --- Curves -------------------------------------------------------------------------------------------------

void CubicBezierWeights(float t, std::uint32_t weights) {
  // The four weights sum to 1 apart from rounding; t = 0.5 gives 0.125, 0.375, 0.375 and 0.125.
  // They fill 16 bytes at `weights`.
  const float s = guest::FpuSub(1.0f, t);
  StoreF32(weights, s * s * s);
  StoreF32(weights + 4, 3.0f * s * s * t);
  StoreF32(weights + 8, 3.0f * s * t * t);
  StoreF32(weights + 12, t * t * t);
}

void EvalCubicBezier(std::uint32_t out, std::uint32_t p0, std::uint32_t p1, std::uint32_t p2, std::uint32_t p3,
                     std::uint32_t weights) {
  const float w0 = LoadF32(weights), w1 = LoadF32(weights + 4), w2 = LoadF32(weights + 8), w3 = LoadF32(weights + 12);
  // Results are held here until all four components are done, so `out` may overlap a point or the
  // weights. The products are accumulated from p0 to p3, and another order could round
  // differently.
  float r[4];
  for (std::uint32_t i = 0; i < 4; ++i) {
    r[i] = guest::VuMadd(guest::VuMadd(guest::VuMadd(guest::VuMul(LoadF32(p0 + 4 * i), w0), LoadF32(p1 + 4 * i), w1),
                                       LoadF32(p2 + 4 * i), w2),
                         LoadF32(p3 + 4 * i), w3);
  }
  for (std::uint32_t i = 0; i < 4; ++i) StoreF32(out + 4 * i, r[i]);
}

// --- Pause menu ---------------------------------------------------------------------------------------------

void DrawPauseMenuIcons(std::uint32_t table, std::uint32_t aircraft, std::uint32_t row) {
  constexpr std::uint32_t kSlot = 7;
  // Bit i lights icon i: a byte of 5 lights icons 0 and 2.
  const std::uint32_t bits = LoadU8(kIconBits + GetAircraftTableByte(aircraft, row));
  const std::uint64_t colour = 0x60408000ull | std::uint64_t{0x3F800000u} << 32;

  GifWriter g{OtAllocPacket(table, kSlot, 3, kVifNop, VifDirect(3))};
  guest::StoreU64(g.at, 0x1000400000008002ull);
  guest::StoreU64(g.at + 8, gs_reg::kAd);
  g.at += 16;
  g.Ad(gs_reg::kAlpha1, 0x48);
  g.Ad(gs_reg::kTex0_1, 0x2004B00621412500ull);

  // 23 quadwords: a tag with PRIM and RGBAQ takes 2, the second tag 1, and its 5 loops of 8
  // registers 20. One loop holds an icon's frame and picture, so another icon needs 4 more
  // quadwords and a higher loop count.
  g.at = OtAllocPacket(table, kSlot, 23, kVifNop, VifDirect(23));
  guest::StoreU64(g.at, 0x2400000000008001ull);
  guest::StoreU64(g.at + 8, 0x10);
  g.at += 16;
  g.Word(0x156);
  g.Word(colour);
  guest::StoreU64(g.at, 0x8400000000008005ull);
  guest::StoreU64(g.at + 8, 0x53535353);
  g.at += 16;
  // Rectangles and positions are already in 1/16 units, unlike the arguments of Pixel and Texel,
  // so they go in unscaled.
  auto sprite = [&](std::uint32_t rect, std::uint32_t x, std::uint32_t y) {
    const std::uint32_t u = LoadU16(rect), v = LoadU16(rect + 2), w = LoadU16(rect + 4), h = LoadU16(rect + 6);
    g.Word(UvWord(u, v));
    g.Word(XyWord(x, y) | kFarZ);
    g.Word(UvWord(u + w, v + h));
    g.Word(XyWord(std::int64_t{x} + w, std::int64_t{y} + h) | kFarZ);
  };
  for (std::uint32_t i = 0; i < 5; ++i) {
    const std::uint32_t x = LoadU32(kIconPositions + 8 * i), y = LoadU32(kIconPositions + 8 * i + 4);
    sprite(i < 2 ? kIconFrameNear : kIconFrameFar, x, y);
    const std::uint32_t icon = ((bits >> i) & 1u) ? kIconsOn + 8 * i : (i < 2 ? kIconOffNear : kIconOffFar);
    // The picture sits inside its frame: 8 pixels right for the first two icons, 4 for the others,
    // and 4 down for all.
    sprite(icon, x + (i < 2 ? 128 : 64), y + 64);
  }

  OtAddCall(table, kSlot, LoadU32(LoadU32(kFlightWorkAreaWord) + 5992), 0);

  g.at = OtAllocPacket(table, kSlot, 3, kVifNop, VifDirect(3));
  guest::StoreU64(g.at, 0x1000400000008002ull);
  guest::StoreU64(g.at + 8, gs_reg::kAd);
  g.at += 16;
  // The texture cache is flushed before the next texture is selected, so that stale texels are not
  // sampled.
  g.Ad(gs_reg::kTexflush, 0);
  g.Ad(gs_reg::kTex0_1, 0x2004C00619412590ull);

  g.at = OtAllocPacket(table, kSlot, 5, kVifNop, VifDirect(5));
  guest::StoreU64(g.at, 0x2400000000008001ull);
  guest::StoreU64(g.at + 8, 0x10);
  g.at += 16;
  g.Word(0x156);
  g.Word(colour);
  guest::StoreU64(g.at, 0x4400000000008001ull);
  guest::StoreU64(g.at + 8, 0x5353);
  g.at += 16;
  // The texture stacks its row images 54 texels apart. Row 2 starts at 108 and samples V 108.5 to
  // 161.5 over 53 pixels, one texel per pixel.
  const std::uint32_t v = 54 * row;
  g.Word(UvWord(8, v * 16 + 8));
  g.Word(Pixel(2025, 1952) | kFarZ);
  g.Word(UvWord(760, v * 16 + 856));
  g.Word(Pixel(2072, 2005) | kFarZ);
}

// The filter, blend and depth settings go to the same slot as the window they are meant for, so
// all three must keep the same slot number.
void DrawPauseMenuWindow(std::uint32_t table, std::int32_t x, std::int32_t y, std::int32_t style) {
  SetHudTextureFilter(table, 4, 1);
  SetHudBlendMode(table, 4, 0);
  SetHudDepthTest(table, 4, 0, 0);
  DrawHudSpriteWindow(table, x, y, WrapAdd(x, 864), WrapAdd(y, 256), style, 0);
}

void DrawPauseMenuFrame(std::uint32_t table, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t style,
                        std::int32_t value) {
  SetHudTextureFilter(table, 4, 1);
  // The item's position and width come from the game's data: the corners wrap
  // at 32 bits as the console's word adds do.
  DrawHudTextWindow(table, x, y, WrapAdd(x, width), WrapAdd(y, 384), style, static_cast<std::uint32_t>(value));
}

}  // namespace tavo::game
