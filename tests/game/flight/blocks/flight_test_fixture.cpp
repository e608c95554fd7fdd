#include "flight_test_fixture.h"

namespace tavo::test {

void FlightBlocksFixture::SetUp() {
  FlightFrameFixture::SetUp();
  WriteU32(0x411784, kArenaSize);
  WriteU32(0x411788, kArenaBase);
  WriteU32(0x41178C, 0);
  WriteU32(0x4104F0, kDefinition);
  WriteU32(0x4104F4, kState);
  WriteU32(0x410640, kUnitHeader);
  WriteU8(kMissionContext + 37, 1);
  AddUnit(0);
  WriteU32(kUnit0 + 68, kAircraft0);
  WriteU16(kUnit0 + 94, 100);  // alive
  WriteU8(kUnit0 + 99, 255);
  // The fixed GS set-up chains the 2D passes call: a lone return tag each.
  for (const std::uint32_t chain : {0x3A60A0u, 0x385C90u, 0x384890u}) WriteU64(chain, 0x60000000ull);
}

std::uint32_t FlightBlocksFixture::AddUnit(std::uint32_t index) {
  const std::uint32_t unit = kUnit0 + 0x200 * index;
  WriteU32(0x2A1F70 + 4 * index, unit);
  if (ReadU32(kUnitHeader) <= index) WriteU32(kUnitHeader, index + 1);
  return unit;
}

}  // namespace tavo::test
