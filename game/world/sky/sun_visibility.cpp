#include "world/sky/sun_visibility.h"

#include "framework/display.h"
#include "framework/gif_writer.h"
#include "framework/maths.h"
#include "guest_memory.h"
#include "ps2_int.h"
#include "world/sky/offscreen_target.h"
#include "world/sky/screen_overlays.h"
#include "world/sky/sun_sprites.h"

namespace tavo::game {

using guest::LoadU32;
using guest::LoadU64;
using guest::StoreU32;
using guest::StoreU64;
using guest::WrapAdd;
using guest::WrapMul;
using guest::WrapShiftLeft;
using guest::WrapSub;
namespace sc = sky_sprite_scratch;

namespace {

constexpr std::uint32_t kSamples = 15;
constexpr std::uint64_t kMeasureFrame = 0x80120;         // block 0x2400, width 512, 32-bit
constexpr std::uint64_t kWorkFrame = 0x10190;            // block 0x3200, width 64, 32-bit
constexpr std::uint64_t kWorkFrameColour = 0xFF00000000010190ull;  // the same, alpha not written
constexpr std::uint64_t kSkyZbuf = 0x1310000A8ull;
constexpr std::uint64_t kTestAlways = 0x30000ull, kTestGequal = 0x50000ull;
constexpr std::uint64_t kDiscTex0 = 0x2007EB02AA40A160ull;     // block 0x2160, PSMT4HL, CLUT 0x3F58
constexpr std::uint64_t kMeasureTex0 = 0x2A8022400ull;         // block 0x2400 as a 32-bit texture
constexpr std::uint64_t kWorkTex0 = 0x2A8007200ull;            // block 0x3200 as a 32-bit texture
constexpr std::uint64_t kGlowClutTex0 = 0x2A8007F48ull;        // the glow CLUT at 0x3F48 as a 32-bit image
constexpr std::uint64_t kSumPoint = 0x1000000;                 // pixel (0, 16)
// Screen positions to texel centres of the off-screen buffer for a view
// drawn at offset (1792, 1824): 1791.5 and 1823.5 pixels in 12.4.
constexpr std::int32_t kSampleOffsetU = 0x6FF8, kSampleOffsetV = 0x71F8;

std::uint64_t Corner(std::int32_t x, std::int32_t y) {
  return static_cast<std::uint32_t>(WrapShiftLeft(y, 16)) | static_cast<std::uint32_t>(x);
}

// One axis of the sample grid: the 15 positions from -7/8 to +7/8 of the
// half size around the centre that lie in [low, high], stored (less the
// offset) at `out`; returns their bit mask.
std::uint32_t SampleAxis(std::int32_t centre, std::int32_t half, std::int32_t low, std::int32_t high,
                         std::int32_t offset, std::uint32_t out) {
  std::uint32_t mask = 0;
  for (std::uint32_t i = 0; i < kSamples; ++i) {
    const std::int32_t step = WrapMul(static_cast<std::int32_t>(2 * i + 2), half) / 16;
    const std::int32_t at = WrapAdd(WrapSub(centre, half), step);
    if (at < low || at > high) continue;
    StoreU32(out + 4 * i, static_cast<std::uint32_t>(WrapSub(at, offset)));
    mask |= 1u << i;
  }
  return mask;
}

}  // namespace

std::uint32_t BuildSunVisibilityClut(std::uint32_t packet, std::uint32_t camera, std::uint32_t scratch,
                                     std::int32_t half_width, std::int32_t half_height, std::uint32_t colour) {
  const auto x = static_cast<std::int32_t>(LoadU32(scratch + sc::kSunX));
  const auto y = static_cast<std::int32_t>(LoadU32(scratch + sc::kSunY));
  const std::uint64_t z = LoadU64(scratch + sc::kSkyDepth);
  const auto left = static_cast<std::int32_t>(LoadU32(scratch + sc::kRect));
  const auto top = static_cast<std::int32_t>(LoadU32(scratch + sc::kRect + 4));
  const auto right = static_cast<std::int32_t>(LoadU32(scratch + sc::kRect + 8));
  const auto bottom = static_cast<std::int32_t>(LoadU32(scratch + sc::kRect + 12));
  const std::uint64_t corner0 = Corner(WrapSub(x, half_width), WrapSub(y, half_height));
  const std::uint64_t corner1 = z << 32 | Corner(WrapAdd(x, half_width), WrapAdd(y, half_height));

  // The view's context 2, then the disc's rectangle of the off-screen buffer
  // cleared to transparent black.
  const std::uint32_t l = WriteViewContext2EnvPacket(packet, camera);
  GifWriter w{l};
  w.AdTag(4, true);
  w.Ad(gs_reg::kFrame2, kMeasureFrame);
  w.Ad(gs_reg::kZbuf2, kSkyZbuf);
  w.Ad(gs_reg::kTest2, kTestAlways);
  w.Ad(gs_reg::kAlpha2, 0x48);
  w.Tag(1, false, kGifRegList, 4, 0x5510);  // PRIM, RGBAQ, XYZ2, XYZ2
  w.Word(0x206);  // sprite, untextured, context 2
  w.Word(0);
  w.Word(corner0);
  w.Word(corner1);

  // The disc added at 2/128 of its texture wherever no scene depth lies in
  // front of the sky.
  StoreU64(w.at, 0x11AB400000000002ull);  // NLOOP 2, PRIM 0x356, A+D
  StoreU64(w.at + 8, gs_reg::kAd);
  w.at += 16;
  w.Ad(gs_reg::kTest2, kTestGequal);
  w.Ad(gs_reg::kAlpha2, 0x48);
  w.Tag(1, false, kGifRegList, 6, 0x535317);  // TEX0_2, RGBAQ, UV, XYZ2, UV, XYZ2
  w.Word(kDiscTex0);
  w.Word(0x80020202u);
  w.Word(0x80008);  // (0.5, 0.5)
  w.Word(corner0);
  w.Word(0xF800F8);  // (15.5, 15.5)
  w.Word(corner1);

  // The sample grid, limited to the view rectangle.
  const std::uint32_t columns = SampleAxis(x, half_width, left, right, kSampleOffsetU, scratch + sc::kSampleU);
  const std::uint32_t rows = SampleAxis(y, half_height, top, bottom, kSampleOffsetV, scratch + sc::kSampleV);

  // Pixel (0, 16) of the work area cleared, then every sample added into it.
  w.AdTag(6, false);
  w.Ad(gs_reg::kTexflush, 0);
  w.Ad(gs_reg::kFrame2, kWorkFrame);
  w.Ad(gs_reg::kTest2, kTestAlways);
  w.Ad(gs_reg::kXyoffset2, 0);
  w.Ad(gs_reg::kScissor2, 0x00100000000F0000ull);  // x 0..15, y 0..16
  w.Ad(gs_reg::kTex1_2, 0);                         // nearest
  w.Tag(1, false, kGifRegList, 7, 0x1970510);  // PRIM, RGBAQ, XYZ2, PRIM, TEX0_2, CLAMP_2, RGBAQ
  w.Word(0x200);  // point, untextured, context 2
  w.Word(0x80000000u);
  w.Word(kSumPoint);
  w.Word(0x350);  // point, textured, blended, UV, context 2
  w.Word(kMeasureTex0);
  w.Word(5);  // clamp
  w.Word(0x80808080u);
  w.Align();
  std::uint32_t points = 0;
  const std::uint32_t list = w.at;
  w.at += 16;
  for (std::uint32_t j = 0; j < kSamples; ++j) {
    if ((columns >> j & 1u) == 0) continue;
    for (std::uint32_t i = 0; i < kSamples; ++i) {
      if ((rows >> i & 1u) == 0) continue;
      // The words as the console's 64-bit registers hold them: signed.
      const auto u = static_cast<std::int64_t>(static_cast<std::int32_t>(LoadU32(scratch + sc::kSampleU + 4 * j)));
      const auto v = static_cast<std::int64_t>(static_cast<std::int32_t>(LoadU32(scratch + sc::kSampleV + 4 * i)));
      w.Word(static_cast<std::uint64_t>(v) << 16 | static_cast<std::uint64_t>(u));
      w.Word(kSumPoint);
      ++points;
    }
  }
  if (points > 0) {
    StoreU64(list, points | 0x2400000000000000ull);  // REGLIST: UV, XYZ2
    StoreU64(list + 8, 0x53);
  } else {
    w.at = list;
  }

  // The sum spread over pixels (0..15, 0..15), red doubled, green and blue
  // halved.
  StoreU64(w.at, 0x118B400000000002ull);  // NLOOP 2, PRIM 0x316, A+D
  StoreU64(w.at + 8, gs_reg::kAd);
  w.at += 16;
  w.Ad(gs_reg::kTexflush, 0);
  w.Ad(gs_reg::kFrame2, kWorkFrame);
  w.Tag(1, false, kGifRegList, 5, 0x55317);  // TEX0_2, RGBAQ, UV, XYZ2, XYZ2
  w.Word(kWorkTex0);
  w.Word(0x804040FFu);
  w.Word(0x1080008);  // (0.5, 16.5)
  w.Word(0);
  w.Word(0x1000100);  // (16, 16)
  w.Align();

  // Red and green into blue and alpha: the alpha of every entry carries the
  // measure. Then the colours of the glow's CLUT times the sun's colour,
  // the alpha bytes kept.
  GifWriter c{CopyRedGreenToBlueAlpha(w.at, 0x3200, 0x3200, 64, 16)};
  c.AdTag(7, false);
  c.Ad(gs_reg::kTexflush, 0);
  c.Ad(gs_reg::kFrame2, kWorkFrameColour);
  c.Ad(gs_reg::kZbuf2, kSkyZbuf);
  c.Ad(gs_reg::kTest2, kTestAlways);
  c.Ad(gs_reg::kXyoffset2, 0);
  c.Ad(gs_reg::kScissor2, 0x000F0000000F0000ull);  // x 0..15, y 0..15
  c.Ad(gs_reg::kTex1_2, 0);
  c.Tag(1, false, kGifRegList, 8, 0x53537190);  // PRIM, CLAMP_2, RGBAQ, TEX0_2, UV, XYZ2, UV, XYZ2
  c.Word(0x316);
  c.Word(5);
  c.Word(colour);
  c.Word(kGlowClutTex0);
  c.Word(0x80008);
  c.Word(0);
  c.Word(0x1080108);  // (16.5, 16.5)
  c.Word(0x1000100);
  c.AdTag(1, true);
  c.Ad(gs_reg::kTexflush, 0);
  return c.at;
}

}  // namespace tavo::game
