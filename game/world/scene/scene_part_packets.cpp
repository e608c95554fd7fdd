#include "world/scene/scene_part_packets.h"

#include <algorithm>

#include "framework/gif_writer.h"
#include "guest_memory.h"
#include "world/scene/scene_records.h"

namespace tavo::game {

namespace {

using guest::LoadU32;
using guest::LoadU64;
using guest::StoreU16;
using guest::StoreU32;

// GS register the shared list does not name.
constexpr std::uint64_t kFogcol = 0x3D;

constexpr std::uint64_t kTex1Bilinear = 0x60;
// Alpha test GEQUAL 0x5A, failing pixels kept in the frame buffer only; depth GEQUAL.
constexpr std::uint64_t kPartTest = 0x515AD;
// (Cs - Cd) x As + Cd.
constexpr std::uint64_t kPartAlpha = 0x7F00000044;
// The tag and six register pairs.
constexpr std::uint16_t kPartPacketQuadwords = 7;

}  // namespace

void ResetSceneModelParts(std::uint32_t model) {
  if (model == 0) return;
  namespace mf = scene_model_field;
  namespace pf = scene_part_field;
  // Creation stores a 16-bit part count; a larger word is not a model's.
  const std::uint32_t count = std::min<std::uint32_t>(LoadU32(model + mf::kPartCount), 0xFFFF);
  const std::uint32_t parts = LoadU32(model + mf::kParts);
  const std::uint32_t fog_colour = LoadU32(scene_renderer_address::kFogColour);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t part = parts + kScenePartSize * i;
    GifWriter w{part + pf::kGsPacket + 16};
    w.Ad(gs_reg::kTex0_2, LoadU64(part + pf::kTex0));
    w.Ad(gs_reg::kTex1_2, kTex1Bilinear);
    w.Ad(gs_reg::kTest2, kPartTest);
    w.Ad(gs_reg::kAlpha2, kPartAlpha);
    w.Ad(gs_reg::kClamp2, 0);
    // Only the colour word of the FOGCOL data is written.
    StoreU32(w.at, fog_colour);
    guest::StoreU64(w.at + 8, kFogcol);
    StoreU16(part + pf::kGsPacketQwc, kPartPacketQuadwords);
    GifWriter tag{part + pf::kGsPacket};
    tag.AdTag(6, false);
  }
}

}  // namespace tavo::game
