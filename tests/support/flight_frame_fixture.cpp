#include "flight_frame_fixture.h"

#include "translated_registry.h"

namespace tavo::test {

void FlightFrameFixture::SetUp() {
  GsCaptureFixture::SetUp();
  WriteU32(0x4104A8u, kContext);
  WriteU32(0x4104C4u, kWorkArea);
  WriteU32(0x4104A4u, kMissionContext);
  WriteU32(0x410694u, kTerrainMap);
  WriteU32(0x410688u, kLightingBlock);
  WriteU32(0x41068Cu, kSeaSurface);
  WriteU32(0x4104D0u, kSkyState);
  WriteU32(0x4104D4u, kSkyRecord);
  WriteU32(kContext + 56, kPackets);
  WriteU16(kContext + 112, kDisplayWidth);
  WriteU16(kContext + 114, kDisplayHeight);
  WriteU64(kWorkArea + 6120, 5);  // CLAMP_1 of the 3D scene: clamp both ways
  // The effect pass: its arena, the chain it calls first and a viewer light
  // threshold above the empty light's weight (the hand-off gives no light).
  WriteU32(0x4106B4u, kEffectArena);
  WriteU32(kWorkArea + 5788, kEffectChain);
  WriteWords(kEffectChain, {0x60000000u, 0, 0, 0});
  WriteF32(0x40FF74u, 1.0f);
  // The terrain map's per-view buffers, as the render set-up allocates them
  // (zeroed): the tile image arrays, the cell and block lists, the slot codes
  // and the tile caches.
  // A test that draws the terrain also builds the map's packet templates
  // (InitTerrainPacketTemplates).
  std::uint32_t buffer = kTerrainBuffers;
  for (std::uint32_t field : {36u, 40u, 44u, 48u, 116u, 120u, 128u, 132u, 256u, 264u, 268u, 276u, 280u, 292u, 296u, 300u}) {
    WriteU32(kTerrainMap + field, buffer);
    buffer += 0x4000;
  }
  guest::GetViewPacketMarks().current.clear();
}

void FlightFrameFixture::TearDown() {
  guest::GetViewPacketMarks().current.clear();
  GsCaptureFixture::TearDown();
}

void FlightFrameFixture::SetView(std::uint32_t i, std::uint32_t flags, Viewport viewport, std::uint8_t player) {
  WriteU32(View(i), flags);
  WriteU8(View(i) + 5, player);
  WriteU16(Camera(i) + 392, static_cast<std::uint16_t>(viewport.x));
  WriteU16(Camera(i) + 394, static_cast<std::uint16_t>(viewport.y));
  WriteU16(Camera(i) + 396, static_cast<std::uint16_t>(viewport.width));
  WriteU16(Camera(i) + 398, static_cast<std::uint16_t>(viewport.height));
}

}  // namespace tavo::test
