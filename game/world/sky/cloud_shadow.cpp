#include "world/sky/cloud_shadow.h"

#include "flight/flight_work_area.h"
#include "framework/display.h"
#include "framework/gif_writer.h"
#include "framework/maths.h"
#include "framework/packets.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "world/models/shade_overlay.h"
#include "world/sky/sky_pass.h"
#include "world/terrain/terrain_map.h"

namespace tavo::game {

using guest::FpuFloatToInt;
using guest::LoadF32;
using guest::LoadU32;

namespace {

constexpr std::uint32_t kShadowSlot = 3;
constexpr std::uint32_t kSkyGridFile = 5884;      // flight work area: the loaded sky grid file
constexpr std::uint32_t kShadowColour = 44;       // area environment record: u32 RGBA
constexpr std::uint32_t kSpriteBytes = 208;
constexpr std::uint32_t kRestoreBytes = 112;

constexpr std::uint32_t kShadowPrim = 0x116;  // sprite, textured, UV, context 1
constexpr std::uint64_t kShadowFrame = 0x40128;  // block 0x2500, width 256, PSMCT32
constexpr std::uint64_t kShadowZbuf = 0x1310000A8ull;  // block 168, 24-bit Z, not written
constexpr std::uint64_t kTestAlways = 0x30000;
constexpr std::uint64_t kShadowScissor = 0xFF000000FF0000ull;  // columns and rows 0..255
constexpr std::uint64_t kBilinear = 0x60;
// The grid at block 0x2980: width 256, PSMT8, 256 x 256, RGBA, MODULATE, its
// CLUT at block 0x3808 (PSMCT32) loaded with the draw.
constexpr std::uint64_t kGridTex0 = 0x2007010621312980ull;
constexpr std::uint64_t kScissor1 = 0x40, kXyoffset1 = 0x18;

// The grid's cell term of a camera coordinate: cells of 2048 units around
// 128, one lower below zero (the division truncates toward zero).
std::int32_t CellTerm(float c) { return FpuFloatToInt(c) / 2048 + 127 + (c >= 0.0f ? 1 : 0); }

}  // namespace

std::uint32_t BuildCloudShadowSprite(std::uint32_t packet, std::uint32_t camera, std::uint32_t drift,
                                     std::uint32_t colour) {
  GifWriter w{packet};
  w.AdTag(6, false, kShadowPrim, true);
  w.Ad(gs_reg::kFrame1, kShadowFrame);
  w.Ad(gs_reg::kZbuf1, kShadowZbuf);
  w.Ad(gs_reg::kTest1, kTestAlways);
  w.Ad(kXyoffset1, 0);
  w.Ad(kScissor1, kShadowScissor);
  w.Ad(gs_reg::kTex1_1, kBilinear);
  w.Tag(1, false, kGifRegList, 3, gs_reg::kClamp1 | gs_reg::kTex0_1 << 4 | gs_reg::kRgbaq << 8);
  w.Word(0);  // CLAMP_1: repeat
  w.Word(kGridTex0);
  w.Word(colour);
  w.Align();

  // The window's base in 1/16 texel: the camera's cell (column from x, row
  // from -z) and the drift offsets, which move it by 1/16 texel per 128 units.
  const std::int32_t kx = CellTerm(LoadF32(camera + camera_field::kPosition));
  const std::int32_t kz = CellTerm(-LoadF32(camera + camera_field::kPosition + 8));
  const std::int32_t gx = FpuFloatToInt(LoadF32(drift));
  const std::int32_t gz = FpuFloatToInt(LoadF32(drift + 8));
  const auto u = static_cast<std::uint64_t>(static_cast<std::uint32_t>(16 * kx + gx / 128) & 0xFFFu);
  const auto v = static_cast<std::uint64_t>(static_cast<std::uint32_t>(16 * kz - gz / 128) & 0xFFFu);
  // 64 x 64 texels around the base over the whole target, flipped
  // vertically: the first row of texels is at the target's bottom.
  w.Tag(1, false, kGifRegList, 4, gs_reg::kUv | gs_reg::kXyz3 << 4 | gs_reg::kUv << 8 | gs_reg::kXyz2 << 12);
  w.Word((u + 0xE00) | (v + 0xE00) << 16);
  w.Word(0x10000000);  // X 0, Y 256
  w.Word((u + 0x1200) | (v + 0x1200) << 16);
  w.Word(0x1000);  // X 256, Y 0
  return packet + kSpriteBytes;
}

void DrawCloudShadowTexture(std::uint32_t camera, std::uint32_t table) {
  const std::uint32_t p = PacketPointer();
  const std::uint32_t d = WriteDmaCallTag(p, LoadU32(LoadU32(kFlightWorkAreaWord) + kSkyGridFile));
  const std::uint32_t map = LoadU32(kTerrainMapWord);
  const std::uint32_t area =
      LoadU32(map + terrain_map::kAreas) + terrain_area::kSize * LoadU32(map + terrain_map::kCurrentArea);
  const std::uint32_t colour = LoadU32(LoadU32(area + terrain_area::kEnvironment) + kShadowColour);
  const std::uint32_t n =
      BuildCloudShadowSprite(d + 16, camera, LoadU32(kSkyStateWord) + sky_state::kDriftX, colour);

  // Context 1 back on the frame with the frame's depth settings.
  GifWriter w{n};
  w.AdTag(6, true);
  w.Ad(gs_reg::kTexflush, 0);
  const std::uint32_t ctx = MainContextAddress();
  CopyVector4(w.at, ctx + display_field::kDrawFrame1);
  CopyVector4(w.at + 16, ctx + display_field::kDrawZbuf1);
  CopyVector4(w.at + 32, ctx + display_field::kDrawTest1);
  CopyVector4(w.at + 48, camera + camera_field::kScissor1);
  CopyVector4(w.at + 64, ctx + display_field::kDrawXyoffset1);
  OtInsertPacket(table, kShadowSlot, p, CloseDirectPacket(d, n + kRestoreBytes));
}

}  // namespace tavo::game
