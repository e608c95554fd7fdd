// A guest-memory fixture for tests of the flight frame's drawing: the main
// context with its packet pointer and a 640 x 448 display, the flight work
// area with its player views and their cameras, the mission context, the
// terrain map, the sea surface record and the sky's state and record, an
// effect arena with no live item and the effect pass's DMA chain, all at
// fixed test addresses written as literal offsets, and the frame's view mark
// list emptied. It sends through the DMA library as GsCaptureFixture does.
#pragma once

#include <cstdint>

#include "gs_capture_fixture.h"

namespace tavo::test {

class FlightFrameFixture : public GsCaptureFixture {
 protected:
  static constexpr std::uint32_t kContext = 0x29F380u;
  static constexpr std::uint32_t kVif1List = kContext + 96;
  static constexpr std::uint32_t kWorkArea = 0x500000u;
  static constexpr std::uint32_t kMissionContext = 0x4C0000u;
  static constexpr std::uint32_t kTerrainMap = 0x4C1000u;
  static constexpr std::uint32_t kSeaSurface = 0x4C2000u;
  static constexpr std::uint32_t kSkyState = 0x4C3000u;
  static constexpr std::uint32_t kSkyRecord = 0x4C3100u;
  static constexpr std::uint32_t kPackets = 0x800000u;
  static constexpr std::uint32_t kTerrainBuffers = 0x1C00000u;  // 16 buffers of 16 KiB
  static constexpr std::uint32_t kLightingBlock = 0x1C40000u;
  static constexpr std::uint32_t kEffectArena = 0x1A00000u;
  static constexpr std::uint32_t kEffectChain = 0x1A70000u;  // a ret tag
  static constexpr std::int32_t kDisplayWidth = 640, kDisplayHeight = 448;

  void SetUp() override;
  void TearDown() override;

  struct Viewport {
    std::int16_t x, y, width, height;
  };
  // PlayerView i: flags word +0, player byte +5, its camera's viewport (the
  // whole display when not given).
  static void SetView(std::uint32_t i, std::uint32_t flags, Viewport viewport, std::uint8_t player = 0);
  static void SetView(std::uint32_t i, std::uint32_t flags) {
    SetView(i, flags, {0, 0, kDisplayWidth, kDisplayHeight});
  }
  static void SetViewCount(std::int8_t count) { WriteU8(kWorkArea + 5712, static_cast<std::uint8_t>(count)); }
  static std::uint32_t View(std::uint32_t i) { return kWorkArea + 1088 * i; }
  static std::uint32_t Camera(std::uint32_t i) { return View(i) + 176; }
  static void SetStep(std::uint16_t step) { WriteU16(kContext + 14, step); }
  static std::uint32_t PacketPointer() { return ReadU32(kContext + 56); }
};

}  // namespace tavo::test
