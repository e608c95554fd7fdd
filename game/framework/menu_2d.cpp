/*
 * Builds the GS packets that draw the game's menu screens and advances the values that animate
 * them. Draw functions open a pass at the packet pointer, write a 2D environment first, pass an
 * address through the writers so that each continues where the last ended, then close and link the
 * pass. The environment must come first because the writers rely on its offset, scissor and test
 * settings, and some also on a primitive or blend mode set just before them. Eased band levels and
 * fade levels live in guest memory, where update calls change them and draw calls read them.
 */
#include "framework/menu_2d.h"

#include <algorithm>
#include <cmath>

#include "framework/display.h"
#include "framework/gif_writer.h"
#include "framework/menu_page.h"
#include "framework/packets.h"
#include "framework/sprite_packets.h"
#include "guest_math.h"
#include "guest_memory.h"
#include "ps2_float.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuDiv;
using guest::FpuFloatToInt;
using guest::FpuMul;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS16;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU64;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
namespace ctx_field = menu_context_field;

namespace {

// Float constants of the game's data, by address.
constexpr std::uint32_t kPulseRate = 0x410050u, kPulsePhase = 0x410054u;
// Distance below which EaseToward returns the target itself, which ends an approach that would
// otherwise only get ever closer.
constexpr std::uint32_t kEaseSnap = 0x410058u;
// Share of the remaining distance kept per step by the first of the seven levels, with separate
// factors for rising and falling. The next pair does the same for the six band levels.
constexpr std::uint32_t kKeepFirstUp = 0x410064u, kKeepFirstDown = 0x410068u;
constexpr std::uint32_t kKeepBandUp = 0x41006Cu, kKeepBandDown = 0x410070u;
constexpr std::uint32_t kBarSpeed = 0x410098u, kBar1Speed = 0x41009Cu, kBar2Speed = 0x4100A0u;
constexpr std::uint32_t kGlowStart = 0x4100A4u, kGlowSize = 0x4100A8u, kGlowStep = 0x4100ACu;
constexpr std::uint32_t kOverlayWide = 0x4100B0u, kScanWide = 0x4100B4u, kTintWide = 0x4100B8u;
// Between the two skip values WritePopRectPacket draws nothing, which leaves a gap in the pop-in.
constexpr std::uint32_t kPopSkipLow = 0x4100D4u, kPopSkipHigh = 0x4100D8u, kPopGrow = 0x4100DCu;
constexpr std::uint32_t kPopPhase1 = 0x4100E0u, kPopPhase2 = 0x4100E4u;
constexpr std::uint32_t kBoxSpeed = 0x410100u, kBoxPhase = 0x410104u;

// ALPHA value for source x FIX / 128 + destination. FIX is 0x80 here, so the source is added at
// full strength.
constexpr std::uint64_t kAdditive = 0x8000000068ull;
constexpr std::uint32_t kFrameColour = 0x00D1C1A9u;
constexpr std::uint32_t kInnerColour = 0x00001067u;
// Distance in 12.4 units after which a bar's path repeats: 13296 / 16 = 831 pixels.
constexpr std::int32_t kBarWrap = 13296;

std::uint32_t Context() { return MainContextAddress(); }
std::int32_t ScreenWidth() { return LoadU16(Context() + ctx_field::kScreenWidth); }
std::int32_t ScreenHeight() { return LoadU16(Context() + ctx_field::kScreenHeight); }
bool Widescreen() { return (LoadU32(Context() + ctx_field::kFlags) & kContextFlagWidescreen) != 0; }

// XYOFFSET layout, with X in the low 16 bits and Y from bit 32. The 16-bit casts keep a negative
// value from spilling into the other field.
std::uint64_t XyOffset(std::int32_t x, std::int32_t y) {
  return std::uint64_t{static_cast<std::uint16_t>(x)} | std::uint64_t{static_cast<std::uint16_t>(y)} << 32;
}

// FRAME_2 of the current draw buffer with the given write mask.
std::uint64_t DrawFrameWithMask(std::uint32_t mask) {
  // Only the nine base pointer bits are kept from the context's value; width and mask are rebuilt
  // below.
  const std::uint64_t base = LoadU64(Context() + ctx_field::kDrawFrame) & 0x1FF;
  // The buffer width counts units of 64 pixels, rounded up: 640 gives 10, 641 gives 11.
  const std::uint64_t width = static_cast<std::uint64_t>((ScreenWidth() + 63) / 64) & 0x3F;
  return base | width << 16 | std::uint64_t{mask} << 32;
}

// Blend mode with a fixed factor, where 128 means one. The clamp stops levels above 1 from
// overdriving the blend: level 1.5 gives 192, which becomes 128.
std::uint64_t AlphaFix(std::int32_t fix, std::uint64_t mode) {
  return static_cast<std::uint64_t>(std::clamp(fix, 0, 128)) << 32 | mode;
}

std::uint32_t Colour(std::uint64_t lerped) { return static_cast<std::uint32_t>(lerped); }

// Starts a pass at the packet pointer: an optional call to a set-up chain,
// then 16 bytes for the direct header. Returns where the GIF data begins.
struct Pass {
  // With a set-up chain this is the call tag, so linking from here runs the chain before the
  // pass's own data.
  std::uint32_t start;   // what is linked
  // Equals start when there is no chain. ClosePass fills it in, since the data size is known only
  // then.
  std::uint32_t header;  // the direct packet's tag
  std::uint32_t data;
};
// Nothing is linked yet. The 16 bytes at header stay unwritten until ClosePass, so a pass must be
// closed before its memory is used.
Pass OpenPass(std::uint32_t chain) {
  Pass pass;
  pass.start = PacketPointer();
  pass.header = chain ? WriteDmaCallTag(pass.start, chain) : pass.start;
  pass.data = pass.header + 16;
  return pass;
}
// Closes and links the pass when it produced GIF data.
void ClosePass(const Pass& pass, std::uint32_t table, std::uint32_t slot, std::uint32_t end) {
  // Without data the header was never filled in, so nothing may be linked, not even the call to
  // the chain.
  if (end <= pass.data) return;
  const std::uint32_t closing = CloseDirectPacket(pass.header, end);
  OtInsertPacket(table, slot, pass.start, closing);
}

// The full-screen tiled pattern sprite of the pattern passes (offset
// 0x8000 at the top-left), U stretched by s.
std::uint32_t WriteTiledPattern(std::uint32_t p, float s, std::int32_t width, std::int32_t height) {
  // At s = 1, U runs from 8 to 10248, which is 640 texels in 1/16 steps starting half a texel in.
  // V covers 7680 / 16 = 480 texels. The texture repeats only because the environment sets CLAMP_2
  // to 0.
  const std::uint32_t u2 = static_cast<std::uint32_t>(FpuFloatToInt(FpuMul(s, 10240.0f))) + 8;
  return WriteTexturedSpriteStrips(p, XyWord(0x8000, 0x8000), XyWord(0x8000 + 16 * width, 0x8000 + 16 * height),
                                   UvWord(8, 9), UvWord(u2, 7689));
}

}  // namespace

// --- 2D pass ----------------------------------------------------------------------------------

void Begin2DFrame(std::uint32_t table, std::uint32_t slot) {
  // The edges are stored for a centred screen: 8 units per pixel is half the size in 12.4, so a
  // width of 640 gives 0x8000 - 5120 = 0x6C00. The pass linked here holds only the set-up call and
  // the environment.
  StoreU32(k2DPassTable, table);
  StoreU32(k2DPassSlot, slot);
  StoreU32(k2DPassLeft, static_cast<std::uint32_t>(0x8000 - 8 * ScreenWidth()));
  StoreU32(k2DPassTop, static_cast<std::uint32_t>(0x8000 - 8 * ScreenHeight()));
  const Pass pass = OpenPass(k2DSetupChain);
  ClosePass(pass, table, slot, Write2DEnvPacket(pass.data));
}

// Only the table is cleared; slot and edges keep their last values and mean nothing while the
// table is 0.
void End2DFrame() { StoreU32(k2DPassTable, 0); }

// --- Writers -----------------------------------------------------------------------------------

std::uint32_t Write2DEnvPacketSized(std::uint32_t p, std::int32_t width, std::int32_t height) {
  // The base pointer is left at 0, so this version draws at the start of GS memory.
  // Write2DEnvPacket puts the real draw buffer in afterwards.
  const std::uint64_t frame = static_cast<std::uint64_t>(((width + 63) / 64) & 0x3F) << 16;
  GifWriter w{p};
  // The count must match the nine Ad calls that follow.
  w.AdTag(9, true);
  w.Ad(gs_reg::kFrame2, frame);
  // Scissor bounds are inclusive, hence the minus one: 640 pixels end at 639.
  const std::uint64_t right = static_cast<std::uint64_t>((width - 1) & 0x7FF);
  const std::uint64_t bottom = static_cast<std::uint64_t>((height - 1) & 0x7FF);
  w.Ad(gs_reg::kScissor2, right << 16 | bottom << 48);
  w.Ad(gs_reg::kXyoffset2, XyOffset(0x8000 - 8 * width, 0x8000 - 8 * height));
  // Bit 32 masks depth writes, and the TEST_2 value below lets every pixel pass the depth test, so
  // 2D drawing neither reads nor changes depth.
  w.Ad(gs_reg::kZbuf2, 0x131000000ull);
  w.Ad(gs_reg::kTest2, 0x30000);
  // Bilinear filtering for both enlarging and shrinking.
  w.Ad(gs_reg::kTex1_2, 0x60);
  w.Ad(gs_reg::kTexa, 0x80);
  w.Ad(gs_reg::kClamp2, 0);
  // Clamps colour sums at 255. Without it the additive passes would wrap round to dark values.
  w.Ad(gs_reg::kColclamp, 1);
  return w.at;
}

// Patches the packet after writing it: offset 16 is the value of the first register pair after the
// 16-byte tag. FRAME_2 must therefore stay the first register in Write2DEnvPacketSized.
std::uint32_t Write2DEnvPacket(std::uint32_t p) {
  const std::uint32_t end = Write2DEnvPacketSized(p, ScreenWidth(), ScreenHeight());
  guest::StoreU64(p + 16, LoadU64(Context() + ctx_field::kDrawFrame));  // the current draw buffer
  return end;
}

// Writes a colour and five vertices, the last repeating the first, which a line strip turns into
// four closed edges. It sets no PRIM, so the caller must have selected a line strip.
std::uint32_t WriteOutlineRegs(std::uint32_t p, std::uint32_t colour, std::int32_t x, std::int32_t y, std::int32_t w,
                               std::int32_t h) {
  GifWriter g{p};
  g.Tag(1, true, kGifRegList, 6, 0x555551);
  g.Word(colour);
  g.Word(XyWord(x, y));
  g.Word(XyWord(x + w, y));
  g.Word(XyWord(x + w, y + h));
  g.Word(XyWord(x, y + h));
  g.Word(XyWord(x, y));
  return g.at;
}

std::uint32_t WriteLinePacket(std::uint32_t p, std::uint32_t colour, std::uint32_t xy0, std::uint32_t xy1) {
  GifWriter g{p};
  g.Tag(1, false, kGifRegList, 4, 0x5510);
  // PRIM for a blended line strip in context 2.
  g.Word(0x24A);
  g.Word(colour);
  g.Word(xy0);
  g.Word(xy1);
  return g.at;
}

// Draws a textured sprite centred on (cx, cy) without setting TEX0, so the right texture must
// already be selected. Half sizes are whole units, so an odd width of 33 is drawn 32 wide.
std::uint32_t WriteSpriteRegs(std::uint32_t p, std::int32_t cx, std::int32_t cy, std::uint32_t colour,
                              std::uint32_t record) {
  const std::int32_t hw = LoadU16(record) / 2, hh = LoadU16(record + 2) / 2;
  GifWriter g{p};
  g.Tag(1, true, kGifRegList, 6, 0x535310);
  // PRIM for a blended, textured sprite that takes UV coordinates, in context 2.
  g.Word(0x356);
  g.Word(colour);
  g.Word(LoadU32(record + 8));
  g.Word(XyWord(cx - hw, cy - hh));
  g.Word(LoadU32(record + 12));
  g.Word(XyWord(cx + hw, cy + hh));
  return g.at;
}

// Same as WriteSpriteRegs but selects its own texture, so sprites from different textures can
// follow each other freely.
std::uint32_t WriteTexturedSpriteRegs(std::uint32_t p, std::int32_t cx, std::int32_t cy, std::uint32_t colour,
                                      std::uint32_t record, std::uint64_t tex0) {
  const std::int32_t hw = LoadU16(record) / 2, hh = LoadU16(record + 2) / 2;
  GifWriter g{p};
  g.Tag(1, true, kGifRegList, 7, 0x5353170);
  g.Word(0x356);
  g.Word(tex0);
  g.Word(colour);
  g.Word(LoadU32(record + 8));
  g.Word(XyWord(cx - hw, cy - hh));
  g.Word(LoadU32(record + 12));
  g.Word(XyWord(cx + hw, cy + hh));
  // Seven 64-bit words end halfway through a quadword; the next tag must start on a whole one.
  g.Align();
  return g.at;
}

std::uint32_t WriteGaugePacket(float fill, std::uint32_t p, std::int32_t x, std::int32_t y, std::int32_t width) {
  GifWriter g{p};
  g.AdTag(1, false, 0x24A, true);
  g.Ad(gs_reg::kAlpha2, kAdditive);
  // The two D descriptors are XYZ3, which stores a vertex without drawing. This lifts the pen
  // between the closed frame and the separate line at y + 48, so no stray line joins them.
  g.Tag(1, false, kGifRegList, 8, 0x5D5555D1);
  g.Word(kFrameColour);
  g.Word(XyWord(x, y));
  g.Word(XyWord(x + width, y));
  g.Word(XyWord(x + width, y + 80));
  g.Word(XyWord(x, y + 80));
  g.Word(XyWord(x, y));
  g.Word(XyWord(x + 48, y + 48));
  g.Word(XyWord(x + width - 40, y + 48));
  // Switches to untextured sprites. The blend below has FIX 0x40, so the bar is mixed half and
  // half with what lies behind it.
  g.AdTag(1, false, 0x246, true);
  g.Ad(gs_reg::kAlpha2, 0x4000000064ull);
  // The fill sets the bar's right edge. For width 832 and fill 0.5, f is 400 and the bar runs from
  // x + 16 to x + 424. Fill 1 ends 8 units before the frame's edge, and fill 0 still leaves a
  // sliver 8 units wide. The value is not clamped here.
  const std::int32_t f = FpuFloatToInt(FpuMul(static_cast<float>(width - 32), fill));
  g.Tag(1, true, kGifRegList, 3, 0x551);
  g.Word(kInnerColour);
  g.Word(XyWord(x + 16, y + 16));
  g.Word(XyWord(std::int64_t{x} + f + 24, y + 64));
  g.Align();
  return g.at;
}

// The line-strip PRIM and additive blend set at the start serve both outlines. Style 1 adds an
// inner one 64 units (4 pixels) in on each side, hence 128 off each dimension.
std::uint32_t WriteFramedBoxPacket(std::uint32_t p, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                                   std::int32_t style) {
  GifWriter g{p};
  g.AdTag(1, false, 0x24A, true);
  g.Ad(gs_reg::kAlpha2, kAdditive);
  std::uint32_t end = WriteOutlineRegs(g.at, kFrameColour, x, y, w, h);
  if (style == 1) end = WriteOutlineRegs(end, kInnerColour, x + 64, y + 64, w - 128, h - 128);
  return end;
}

std::uint32_t WritePopRectPacket(float v, std::uint32_t p, std::uint32_t rect, std::uint32_t colour) {
  // A negative value means the rectangle has not started yet. Returning p unchanged adds nothing
  // to the packet.
  if (v < 0.0f) return p;
  if (v > LoadF32(kPopSkipLow) && v < LoadF32(kPopSkipHigh)) return p;
  float w = static_cast<float>(LoadU16(rect + 4));
  float h = static_cast<float>(LoadU16(rect + 6));
  // First phase: the size grows in proportion to v, from nothing at 0.
  if (v < 0.75f) {
    const float k = FpuMul(v, LoadF32(kPopGrow));
    w = FpuMul(w, k);
    h = FpuMul(h, k);
  } else if (v < 0.875f) {
    // Second phase: the blend reduces to w - 128 x (1 - d), so the outline approaches its full
    // size from 8 pixels below. At d = 0.25 it is 96 units short.
    const float d = FpuMul(FpuSub(v, LoadF32(kPopPhase1)), 10.0f);
    w = FpuAdd(FpuMul(d, w), FpuMul(FpuSub(1.0f, d), FpuSub(w, 128.0f)));
    h = FpuAdd(FpuMul(d, h), FpuMul(FpuSub(1.0f, d), FpuSub(h, 128.0f)));
  } else if (v < 1.0f) {
    // Third phase: the same blend from the other side, w + 128 x (1 - d), so the outline settles
    // back from a larger size. From v = 1 on, the stored size is used as it is.
    const float d = FpuMul(FpuSub(v, LoadF32(kPopPhase2)), 10.0f);
    w = FpuAdd(FpuMul(d, w), FpuMul(FpuSub(1.0f, d), FpuAdd(w, 128.0f)));
    h = FpuAdd(FpuMul(d, h), FpuMul(FpuSub(1.0f, d), FpuAdd(h, 128.0f)));
  }
  const std::int32_t iw = FpuFloatToInt(w), ih = FpuFloatToInt(h);
  // The record holds the centre. The far corners are built from x0 + iw rather than from a second
  // half, so odd sizes lose nothing.
  const std::int32_t x0 = LoadU16(rect) - (iw >> 1), y0 = LoadU16(rect + 2) - (ih >> 1);
  GifWriter g{p};
  g.Tag(1, true, kGifRegList, 7, 0x5555510);
  g.Word(0x242);
  g.Word(colour);
  g.Word(XyWord(x0, y0));
  g.Word(XyWord(x0 + iw, y0));
  g.Word(XyWord(x0 + iw, y0 + ih));
  g.Word(XyWord(x0, y0 + ih));
  g.Word(XyWord(x0, y0));
  g.Align();
  return g.at;
}

// Takes seven levels but reads only the six from the second word on; the first is the overall
// level that DrawStripedBackground uses as blend factor.
std::uint32_t WriteStripedBands(std::uint32_t p, std::uint32_t bands) {
  const float pulse = MenuPulse();
  const std::uint64_t light = LerpColor(pulse, 0x00686868, 0x00808080);
  const std::uint64_t dark = LerpColor(pulse, 0x00606060, 0x00989898);
  for (std::uint32_t i = 0; i < 6; ++i) {
    const float x = LoadF32(bands + 4 + 4 * i);
    // Bands are 1664 units (104 pixels) apart, from 260 pixels left of the screen's centre to 260
    // right of it, and 184 pixels above it. This needs the centred offset.
    const std::int32_t cx = 0x6FC0 + 1664 * static_cast<std::int32_t>(i), cy = 0x7480;
    p = WriteTexturedSpriteRegs(p, cx, cy, Colour(LerpColor(x, 0x00765834, light)), kBandSprites + 32 * i, kParts4Tex0);
    p = WriteTexturedSpriteRegs(p, cx, cy, Colour(LerpColor(x, 0, dark)), kBandSprites + 16 + 32 * i, kParts8Tex0);
  }
  return p;
}

// Draws up to two full-width bars whose position depends only on the frame number, so no state is
// kept. Coordinates start at 0x8000, so XYOFFSET_2 must place the screen's top-left there.
std::uint32_t WriteScrollingBars(std::uint32_t p, std::uint32_t frame, std::int32_t width, std::int32_t height) {
  // Setting the low bit makes frames 10 and 11 both count as 11, so the bars move on every second
  // frame.
  const float d = -FpuMul(guest::FpuUnsignedToFloat(frame | 1u), LoadF32(kBarSpeed));
  GifWriter g{p};
  g.AdTag(2, true);
  g.Ad(gs_reg::kTex0_2, kBarTex0);
  // Adds the source scaled by the destination's alpha, so the bars show only where alpha is
  // already in the frame buffer.
  g.Ad(gs_reg::kAlpha2, 0x58);
  struct Bar {
    // Guest address of the speed factor, not the factor itself.
    std::uint32_t speed;
    std::int32_t length;
    std::uint32_t colour, u, v2;
  };
  for (const Bar& bar : {Bar{kBar1Speed, 1824, 0x800C0604u, 1000, 904}, Bar{kBar2Speed, 448, 0x80100906u, 1016, 440}}) {
    // y is the bar's bottom edge. The remainder keeps the sign of the dividend, so a negative one
    // is moved up by a full period: -100 becomes 13196.
    std::int32_t y = FpuFloatToInt(FpuMul(d, LoadF32(bar.speed))) % kBarWrap;
    if (y < 0) y += kBarWrap;
    // Skips a bar whose top is at or below the screen's bottom edge. At height 448 the edge is
    // 7168, so the bar of length 1824 is left out from y = 8992 on.
    if (y - bar.length >= 16 * height) continue;
    g.Tag(1, true, kGifRegList, 6, 0x53D310);
    g.Word(0x356);
    g.Word(bar.colour);
    // Both corners use the same U, so one texture column is stretched across the whole screen and
    // the bar shades only vertically.
    g.Word(UvWord(bar.u, 8));
    g.Word(XyWord(0x8000, y - bar.length + 0x8000));
    g.Word(UvWord(bar.u, bar.v2));
    g.Word(XyWord(0x8000 + 16 * width, y + 0x8000));
  }
  return g.at;
}

std::uint32_t WriteZoomGlow(float level, float sx, std::uint32_t p, std::int32_t width, std::int32_t height) {
  GifWriter g{p};
  g.AdTag(3, true);
  // Puts the screen's centre back at 0x8000, since the sprites grow around it. Anything written
  // afterwards with top-left coordinates must set the offset again.
  g.Ad(gs_reg::kXyoffset2, XyOffset(0x8000 - 8 * width, 0x8000 - 8 * height));
  g.Ad(gs_reg::kAlpha2, 0x58);
  g.Ad(gs_reg::kTex0_2, kBarTex0);
  const std::uint32_t colour = Colour(LerpColor(level, 0x00403000, 0xB4403000));
  float o = LoadF32(kGlowStart);
  const float t = LoadF32(kGlowSize);
  for (int i = 0; i < 4; ++i) {
    // The first three sprites are weighted by the destination's alpha, the last by its own source
    // alpha.
    if (i == 3) {
      g.AdTag(1, true);
      g.Ad(gs_reg::kAlpha2, 0x48);
    }
    const float e = FpuAdd(o, t);
    g.Tag(1, false, kGifRegList, 2, 0x10);
    g.Word(0x356);
    g.Word(colour);
    // Half the sprite's height: scale 1 on a 448-line screen gives 3584 units, or 224 pixels each
    // way, which just covers it. Each round uses a scale smaller or larger by kGlowStep, depending
    // on that constant's sign.
    const std::int32_t j = FpuFloatToInt(FpuMul(static_cast<float>(8 * height), e));
    const std::int32_t l = FpuFloatToInt(FpuMul(FpuMul(static_cast<float>(8 * width), e), sx));
    g.at = WriteTexturedSpriteStrips(g.at, XyWord(0x8000 - l, 0x8000 - j), XyWord(0x8000 + l, 0x8000 + j),
                                     UvWord(24, 24), UvWord(984, 728));
    o = FpuSub(o, LoadF32(kGlowStep));
  }
  return g.at;
}

// --- Passes ------------------------------------------------------------------------------------

void DrawPopRects(std::uint32_t table, std::uint32_t slot, std::int32_t count, std::uint32_t rects,
                  std::uint32_t values) {
  // The i-th value drives the i-th rectangle. Rectangles that are not visible add nothing, but the
  // pass is still linked because the environment is in it.
  if (count <= 0) return;
  const Pass pass = OpenPass(0);
  GifWriter g{Write2DEnvPacket(pass.data)};
  g.AdTag(1, true);
  g.Ad(gs_reg::kAlpha2, kAdditive);
  for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(count); ++i) {
    const std::uint32_t rect = rects + kPopRectSize * i;
    g.at = WritePopRectPacket(LoadF32(values + 4 * i), g.at, rect, LoadU32(rect + 8));
  }
  ClosePass(pass, table, slot, g.at);
}

// Level 1 is fully clear and 0 fully black: 0.5 gives 127. Levels so near 1 that the result
// truncates to 0 draw nothing.
void DrawBlackFade(float level, std::uint32_t table, std::uint32_t slot) {
  const std::int32_t a = FpuFloatToInt(FpuMul(FpuSub(1.0f, level), 255.0f));
  if (a <= 0) return;
  DrawFadeRect(table, slot, 0, std::min(a, 255), XyWord(0, 0), XyWord(16 * ScreenWidth(), 16 * ScreenHeight()));
}

void DrawPatternOverlay(float level, std::uint32_t table, std::uint32_t slot, std::uint32_t flags) {
  // Written as a negated comparison so that a NaN level is rejected as well.
  if (!(level > 0.0f)) return;
  const float s = Widescreen() ? LoadF32(kOverlayWide) : 1.0f;
  const std::int32_t width = ScreenWidth(), height = ScreenHeight();
  const Pass pass = OpenPass(kPatternSetupChain);
  GifWriter g{Write2DEnvPacket(pass.data)};
  g.AdTag(2, false, 0x356, true);
  g.Ad(gs_reg::kXyoffset2, XyOffset(0x8000, 0x8000));
  // Flag bit 0 adds the pattern to the picture; without it the pattern is blended over the picture
  // by the same factor.
  g.Ad(gs_reg::kAlpha2, AlphaFix(FpuFloatToInt(FpuMul(level, 128.0f)), (flags & 1u) ? 0x68 : 0x64));
  g.Tag(1, false, kGifRegList, 2, 0x71);
  g.Word(Colour(LerpColor(level, 0x0098E000, 0x7098E000)));
  g.Word(kPatternTex0);
  g.at = WriteTiledPattern(g.at, s, width, height);
  g.AdTag(1, true);
  // From here alpha is write-protected. The bars and the glow are weighted by the alpha in the
  // buffer, so their own drawing must not alter it.
  g.Ad(gs_reg::kFrame2, DrawFrameWithMask(0xFF000000u));
  if (!(flags & 2u)) {
    g.at = WriteScrollingBars(g.at, LoadU32(Context() + ctx_field::kFrameCounter), width, height);
  }
  // The glow gets the inverse of the pattern's stretch: a wider U range makes the pattern
  // narrower, and 1 / s narrows the glow to match.
  g.at = WriteZoomGlow(level, FpuDiv(1.0f, s), g.at, width, height);
  ClosePass(pass, table, slot, g.at);
}

// Works in two steps on the buffer at base 0: the pattern goes into alpha only, then the bars add
// colour weighted by that alpha, so they appear in the shape of the pattern.
void DrawScanPattern(float level, std::uint32_t table, std::uint32_t slot) {
  if (!(level > 0.0f)) return;
  const float s = Widescreen() ? LoadF32(kScanWide) : 1.0f;
  const std::int32_t width = ScreenWidth(), height = ScreenHeight();
  const Pass pass = OpenPass(kPatternSetupChain);
  GifWriter g{Write2DEnvPacketSized(pass.data, width, height)};
  // PRIM without blending, so the pattern's alpha replaces the old values directly.
  g.AdTag(2, false, 0x316, true);
  g.Ad(gs_reg::kFrame2, DrawFrameWithMask(0x00FFFFFFu) & ~0x1FFull);  // block 0, only alpha written
  g.Ad(gs_reg::kXyoffset2, XyOffset(0x8000, 0x8000));
  g.Tag(1, false, kGifRegList, 2, 0x71);
  g.Word(Colour(LerpColor(std::min(level, 1.0f), 0x0098E000, 0x7098E000)));
  g.Word(kPatternTex0);
  g.at = WriteTiledPattern(g.at, s, width, height);
  g.AdTag(1, true);
  g.Ad(gs_reg::kFrame2, DrawFrameWithMask(0xFF000000u) & ~0x1FFull);
  g.at = WriteScrollingBars(g.at, LoadU32(Context() + ctx_field::kFrameCounter), width, height);
  ClosePass(pass, table, slot, g.at);
}

// Like DrawScanPattern, but a full-screen flat colour is also added through the pattern's alpha
// before the bars.
void DrawPatternTint(float level, std::uint32_t table, std::uint32_t slot) {
  if (!(level > 0.0f)) return;
  const float s = Widescreen() ? LoadF32(kTintWide) : 1.0f;
  const std::int32_t width = ScreenWidth(), height = ScreenHeight();
  const Pass pass = OpenPass(kPatternSetupChain);
  GifWriter g{Write2DEnvPacketSized(pass.data, width, height)};
  g.AdTag(2, false, 0x316, true);
  g.Ad(gs_reg::kFrame2, DrawFrameWithMask(0x00FFFFFFu) & ~0x1FFull);
  g.Ad(gs_reg::kXyoffset2, XyOffset(0x8000, 0x8000));
  const std::uint32_t alpha = static_cast<std::uint8_t>(FpuFloatToInt(FpuMul(std::min(level, 1.0f), 128.0f)));
  g.Tag(1, true, kGifRegList, 2, 0x71);
  // The colour part can stay 0 because the frame mask lets only alpha through. Level 1 gives alpha
  // 128.
  g.Word(std::uint64_t{alpha} << 24);
  g.Word(kPatternTex0);
  g.at = WriteTiledPattern(g.at, s, width, height);
  g.AdTag(3, true, 0x246, true);
  g.Ad(gs_reg::kFrame2, DrawFrameWithMask(0xFF000000u) & ~0x1FFull);
  g.Ad(gs_reg::kAlpha2, 0x58);
  g.Ad(gs_reg::kRgbaq, 0x00201000);
  g.at = WriteSpriteStrips(g.at, XyWord(0x8000, 0x8000), XyWord(0x8000 + 16 * width, 0x8000 + 16 * height));
  g.at = WriteScrollingBars(g.at, LoadU32(Context() + ctx_field::kFrameCounter), width, height);
  ClosePass(pass, table, slot, g.at);
}

void DrawStripedBackground(std::uint32_t table, std::uint32_t slot, std::uint32_t bands) {
  // The overall band level sets the strength of the additive blend for all the sprites, and at
  // zero the whole pass is skipped.
  const std::int32_t a = FpuFloatToInt(FpuMul(LoadF32(bands), 128.0f));
  if (a <= 0) return;
  const Pass pass = OpenPass(k2DSetupChain);
  GifWriter g{Write2DEnvPacket(pass.data)};
  g.AdTag(1, true);
  g.Ad(gs_reg::kAlpha2, AlphaFix(std::min(a, 128), 0x68));
  ClosePass(pass, table, slot, WriteStripedBands(g.at, bands));
}

// Pattern, bands and fade all go into the same slot, so the order of these calls decides how they
// are stacked.
void DrawPageBackground(std::uint32_t table, std::uint32_t slot, std::uint32_t background) {
  DrawPatternOverlay(1.0f, table, slot, 1);
  DrawStripedBackground(table, slot, background + page_background_field::kBands);
  const float level = LoadF32(background + page_background_field::kFade + fade_field::kLevel);
  const std::int32_t a = FpuFloatToInt(FpuMul(FpuSub(1.0f, level), 255.0f));
  if (a > 0) {
    DrawFadeRect(table, slot, 0, std::min(a, 255), XyWord(0, 0), XyWord(16 * ScreenWidth(), 16 * ScreenHeight()));
  }
}

// The table has a single entry, so 0 is its only slot. It must exist and be made current before
// the background is drawn into it.
void MenuPageSetup(std::uint32_t table, std::uint32_t background) {
  OtCreate(table, 1);
  StartPacketList(Context() + packet_field::kVif1List, table);
  DrawPageBackground(table, 0, background);
}

void InitPageBackground(std::uint32_t background) {
  StoreU32(background + page_background_field::kActive, 1);
  InitFade(background + page_background_field::kFade, 0);
  StartFade(0.5f, background + page_background_field::kFade, 0);
  // Clears the overall level and the six band levels, 28 bytes from +20 up to the flag at +48.
  // With flag and mask also 0, the bands stay dark until a page sets them.
  ClearSevenWords(background + page_background_field::kBands);
  StoreU16(background + page_background_field::kShown, 0);
  StoreU16(background + page_background_field::kMask, 0);
}

// Moves the levels one step per call, so the animation's speed follows how often this is called.
void UpdatePageBackground(std::uint32_t background) {
  EaseHighlights(background + page_background_field::kBands, LoadS16(background + page_background_field::kShown),
                 LoadU16(background + page_background_field::kMask));
  UpdateFade(background + page_background_field::kFade);
}

// Takes x and y in 12.4 units from the top-left of a fixed 640 x 448 screen, whatever the real
// screen size.
void DrawPulsingBox(std::uint32_t table, std::uint32_t slot, std::uint32_t colour, std::int32_t x, std::int32_t y,
                    std::int32_t size, float time) {
  const Pass pass = OpenPass(0);
  GifWriter g{Write2DEnvPacketSized(pass.data, 640, 448)};
  g.AdTag(1, false);
  g.Ad(gs_reg::kAlpha2, kAdditive);
  const float l = FpuMul(time, LoadF32(kBoxSpeed));
  // Only the fraction of the running time enters the cosine, which keeps its argument small; the
  // result is scaled to 0..1.
  const float wave = FpuAdd(FpuMul(0.5f, sce::GuestCosine(FpuMul(FpuSub(l, std::floor(l)), LoadF32(kBoxPhase)))), 0.5f);
  g.Tag(1, true, kGifRegList, 4, 0x5D10);
  g.Word(0x246);
  g.Word(Colour(LerpColor(wave, 0, colour)));
  // 0x6C00 and 0x7200 are the screen's left and top edges. The extra 16 here, and the 16 less
  // below, leave a one-pixel margin around the box. The height is scaled by 448 / 480, so a size
  // of 480 becomes 448 units high.
  g.Word(XyWord(x + 0x6C10, y + 0x7210));
  g.Word(XyWord(std::int64_t{x} + size + 0x6BF0, std::int64_t{y} + std::int64_t{size} * 448 / 480 + 0x71F0));
  ClosePass(pass, table, slot, g.at);
}

// --- Animation ---------------------------------------------------------------------------------

float MenuPulse() {
  // Uses a different counter from the scrolling bars. As only the counter matters, callers in the
  // same frame get the same pulse, between 0 and 1.
  const float c = guest::FpuUnsignedToFloat(LoadU32(Context() + ctx_field::kUnpausedFrames));
  const float b = FpuMul(c, LoadF32(kPulseRate));
  return FpuMul(0.5f, FpuAdd(sce::GuestSine(FpuMul(FpuSub(b, std::floor(b)), LoadF32(kPulsePhase))), 1.0f));
}

// Each step keeps the given share of the distance: from 0 towards 1 with keep 0.75 gives 0.25,
// then 0.4375. A keep of 0 jumps at once, and 1 never moves unless the snap applies.
float EaseToward(float current, float target, float keep) {
  if (std::fabs(FpuSub(target, current)) < LoadF32(kEaseSnap)) return target;
  return FpuAdd(target, FpuMul(FpuSub(current, target), keep));
}

// The first value follows the flag; values 1 to 6 follow mask bits 0 to 5, so mask 0x4 raises only
// value 3 while the others fall.
void EaseHighlights(std::uint32_t values, std::int32_t flag, std::uint32_t mask) {
  StoreF32(values, EaseToward(LoadF32(values), flag ? 1.0f : 0.0f, LoadF32(flag ? kKeepFirstUp : kKeepFirstDown)));
  for (std::uint32_t i = 1; i <= 6; ++i) {
    const bool on = (mask >> (i - 1)) & 1u;
    StoreF32(values + 4 * i,
             EaseToward(LoadF32(values + 4 * i), on ? 1.0f : 0.0f, LoadF32(on ? kKeepBandUp : kKeepBandDown)));
  }
}

// A word of zero bits is also the float 0.0, so this resets levels as well as integers.
void ClearSevenWords(std::uint32_t address) {
  for (std::uint32_t i = 0; i < 7; ++i) StoreU32(address + 4 * i, 0);
}

}  // namespace tavo::game
