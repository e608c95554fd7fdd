#include "flight_frame_fixture.h"

#include "translated_registry.h"

namespace tavo::test {

void FlightFrameFixture::SetUp() {
  GsCaptureFixture::SetUp();
  WriteU32(0x4104A8u, kContext);
  WriteU32(0x4104C4u, kWorkArea);
  WriteU32(0x4104A4u, kMissionContext);
  WriteU32(0x410694u, kTerrainMap);
  WriteU32(0x41068Cu, kSeaSurface);
  WriteU32(0x4104D0u, kSkyState);
  WriteU32(0x4104D4u, kSkyRecord);
  WriteU32(kContext + 56, kPackets);
  WriteU16(kContext + 112, kDisplayWidth);
  WriteU16(kContext + 114, kDisplayHeight);
  WriteU64(kWorkArea + 6120, 5);  // CLAMP_1 of the 3D scene: clamp both ways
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
