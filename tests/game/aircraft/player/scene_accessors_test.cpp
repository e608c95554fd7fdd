#include "aircraft/player/scene_accessors.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "guest_memory_fixture.h"
#include "log_lines.h"

namespace tavo::game::test_aircraft_player {
namespace scene_accessors_test {
namespace {

using SceneAccessorsTest = test::GuestMemoryFixture;

// Each getter returns its own guest word unchanged.
TEST_F(SceneAccessorsTest, GettersReadTheirOwnWords) {
  struct Case {
    std::uint32_t (*get)();
    std::uint32_t word;
  };
  const Case cases[] = {
      {GetMissionPlacementHeader, 0x4104CC}, {GetUnitTableInfo, 0x410640},  {GetTerrainMap, 0x410694},
      {GetUnitModelTable, 0x4106A0},         {GetSpeakerZoneBlock, 0x410B28}, {GetGroundUnit, 0x4117BC},
      {GetGroundUnitState, 0x4117C0},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) WriteU32(cases[i].word, 0x600000 + 0x100 * i);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].get(), 0x600000 + 0x100 * i) << std::hex << cases[i].word;
  }
  EXPECT_EQ(GetMissionContextSlot(), 0x4104A4u);
}

TEST_F(SceneAccessorsTest, MissionStateFlagsAreWord32OfTheState) {
  WriteU32(0x4104F4, 0x620000);
  WriteU32(0x620000 + 28, 0x11111111);
  WriteU32(0x620000 + 32, 0x81000040);
  WriteU32(0x620000 + 36, 0x22222222);
  EXPECT_EQ(GetMissionStateFlags(), 0x81000040u);
}

// The table word of the index, also past the count; past the 255 words of
// the table there is no unit.
TEST_F(SceneAccessorsTest, UnitByIndexReadsTheTableWord) {
  WriteU32(0x2A1F70, 0x630000);
  WriteU32(0x2A1F70 + 4 * 7, 0x630A00);
  WriteU32(0x2A1F70 + 4 * 254, 0x63FE00);
  WriteU32(0x2A1F70 + 4 * 255, 0x63FF00);  // the word after the table
  EXPECT_EQ(GetUnitByIndex(0), 0x630000u);
  EXPECT_EQ(GetUnitByIndex(7), 0x630A00u);
  EXPECT_EQ(GetUnitByIndex(254), 0x63FE00u);
  EXPECT_EQ(GetUnitByIndex(255), 0u);
  EXPECT_EQ(GetUnitByIndex(0xFFFFFFFFu), 0u);
  EXPECT_EQ(test::CountLogLinesEver("unit index 255 is past the unit table"), 1);
}

TEST_F(SceneAccessorsTest, OrSetsBitsAtItsWidthOnly) {
  WriteU32(0x640000, 0xA5A5A504);
  OrGuestByte(0x640000, 4);  // already set: unchanged
  EXPECT_EQ(ReadU32(0x640000), 0xA5A5A504u);
  OrGuestByte(0x640000, 0x1F3);  // only the low byte of the mask reaches the byte
  EXPECT_EQ(ReadU32(0x640000), 0xA5A5A5F7u);
  WriteU32(0x640010, 0x5A5A0100);
  OrGuestHalfword(0x640010, 0x18002);
  EXPECT_EQ(ReadU32(0x640010), 0x5A5A8102u);
}

TEST_F(SceneAccessorsTest, VectorWritesCoverSixteenBytes) {
  WriteVector(0x650000, 1.0f, 2.0f, 3.0f, 4.0f);
  WriteU32(0x650010, 0xCAFEF00D);
  SetVectorW1(0x650000);
  EXPECT_EQ(ReadBytes(0x650000, 16), (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F}));
  WriteVector(0x650020, 1.0f, 2.0f, 3.0f, 4.0f);
  ZeroVector4(0x650020);
  EXPECT_EQ(ReadBytes(0x650020, 16), std::vector<std::uint8_t>(16, 0));
  EXPECT_EQ(ReadU32(0x650010), 0xCAFEF00Du);
  EXPECT_EQ(ReadU32(0x650030), 0u);
}

// n x factor / 180.0 in plain single precision: pi at 180 degrees, and an
// overflowing product is infinity (the console's FPU would give its largest
// float), a denormal result is kept (the FPU would flush it).
TEST_F(SceneAccessorsTest, ScaleAngleValueIsPlainAfterTheConversion) {
  const float pi = 3.14159274f;
  EXPECT_EQ(ScaleAngleValue(180, pi), pi);
  EXPECT_EQ(ScaleAngleValue(-90, pi), -pi / 2.0f);
  EXPECT_TRUE(std::isinf(ScaleAngleValue(1 << 30, 1.0e30f)));
  const float tiny = ScaleAngleValue(1, 1.0e-37f);
  EXPECT_EQ(tiny, 1.0e-37f / 180.0f);
  EXPECT_NE(tiny, 0.0f);
}

}  // namespace
}  // namespace scene_accessors_test
}  // namespace tavo::game::test_aircraft_player
