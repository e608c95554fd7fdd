/*
 * Runs the terrain map, light list, sky and model extent routines on guest memory laid out word by
 * word, then compares what they leave there. Area and environment records are filled with values
 * that carry their own area number and offset, so a word copied from the wrong place shows by its
 * value. In an area update, data goes from the current area's record, and from the environment
 * record whose address it holds, into the terrain map. Light lists have to be cleared before
 * arrays are added; drawing then walks the arrays in the order they were added, and a call
 * recorder captures the draws.
 */
#include "world/render/world_state.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "call_recorder.h"
#include "flight_frame_fixture.h"
#include "guest_math_tables.h"
#include "log_lines.h"
#include "sky_record_builder.h"

namespace tavo::game {
namespace world_state_test {
namespace {

using Args = std::vector<std::uint32_t>;
// Turns a float into its bit pattern, so float fields can stand in one table with integer words
// and compare exactly.
std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

class WorldState : public test::FlightFrameFixture {
 protected:
  static constexpr std::uint32_t kAreas = 0x4C8000u;  // two 100-byte TerrainArea records
  static constexpr std::uint32_t kEnvironment = 0x4C9000u;
  // Layout the light list tests rely on: array addresses from +24, their light-object counts from
  // +152, the number of entries at +280. With 32 entries the last address is at +148 and the last
  // count at +276, and the record ends at +288.
  static constexpr std::uint32_t kList = 0x4CA000u;

  void SetUp() override {
    FlightFrameFixture::SetUp();
    test::WriteFittedVu0SineCoefficients();  // a rotation by 0 is exact
    WriteU32(kTerrainMap + 0, kAreas);
    for (std::uint32_t a = 0; a < 2; ++a) {
      // A word's value gives its area and offset: offset 64 of area 1 holds 0xA0010040.
      for (std::uint32_t i = 0; i < 100; i += 4) WriteU32(kAreas + 100 * a + i, 0xA0000000u | a << 16 | i);
      // Has to follow the fill, which also covers offset 84. The area update follows this word as
      // an address, so a pattern value here would send it to a meaningless place.
      WriteU32(kAreas + 100 * a + 84, kEnvironment + 0x100 * a);
    }
  }
  // Environment record a: words 0x(a+1)0..., halfwords +4, +6, bytes +56..+58.
  static void WriteEnvironment(std::uint32_t a, float sun_x, float sun_y) {
    const std::uint32_t e = kEnvironment + 0x100 * a;
    // The whole record is filled first and the typed fields are laid over it. Byte 59 therefore
    // keeps the pattern's 0xE0, which would give away a copy of bytes 56 to 58 made a word wide.
    for (std::uint32_t i = 0; i < 64; i += 4) WriteU32(e + i, 0xE0000000u | a << 16 | i);
    WriteU16(e + 4, static_cast<std::uint16_t>(0x4440 + a));
    WriteU16(e + 6, static_cast<std::uint16_t>(0x6660 + a));
    WriteF32(e + 8, sun_x);
    WriteF32(e + 12, sun_y);
    WriteU8(e + 56, static_cast<std::uint8_t>(0x56 + a));
    WriteU8(e + 57, static_cast<std::uint8_t>(0x57 + a));
    WriteU8(e + 58, static_cast<std::uint8_t>(0x58 + a));
  }
};

TEST_F(WorldState, EnvironmentCopiesGoToTheirMapFields) {
  WriteEnvironment(0, 0.25f, -0.5f);
  // Starts at +8 to spare the area array's address at +0 and the current area's index at +4, and
  // runs past +1200, the last field checked.
  for (std::uint32_t i = 0; i < 1208; i += 4) WriteU32(kTerrainMap + 8 + i, 0xCCCCCCCCu);
  CopyAreaEnvironment(kTerrainMap, kEnvironment);
  struct Field {
    std::uint32_t map, width, value;
  };
  // Map offset, width in bytes and expected value. The copy is no block move: environment words 24
  // and 28 go to 172 and 176 but word 40 goes to 156, and the adjacent halfwords 4 and 6 land four
  // bytes apart.
  const Field fields[] = {
      {136, 4, Bits(0.25f)}, {140, 4, Bits(-0.5f)}, {144, 4, 0xE0000010u}, {148, 4, 0xE0000014u},
      {156, 4, 0xE0000028u}, {172, 4, 0xE0000018u}, {176, 4, 0xE000001Cu}, {180, 1, 0x56},
      {181, 1, 0x57},        {182, 1, 0x58},        {236, 2, 0x4440},      {240, 2, 0x6660},
      {244, 4, 0xE0000034u}, {1200, 4, 0xE0000030u},
  };
  for (const Field& f : fields) {
    SCOPED_TRACE(f.map);
    const std::uint32_t got = f.width == 4   ? ReadU32(kTerrainMap + f.map)
                              : f.width == 2 ? ReadU16(kTerrainMap + f.map)
                                             : ReadU8(kTerrainMap + f.map);
    EXPECT_EQ(got, f.value);
  }
  // Neighbours of the narrow fields are left alone.
  EXPECT_EQ(ReadU8(kTerrainMap + 183), 0xCCu);
  // A word-wide copy of environment offset 4 would leave 0x6660 here, the halfword next to 0x4440.
  EXPECT_EQ(ReadU16(kTerrainMap + 238), 0xCCCCu);
  EXPECT_EQ(ReadU16(kTerrainMap + 242), 0xCCCCu);
  EXPECT_EQ(ReadU32(kTerrainMap + 152), 0xCCCCCCCCu);
  EXPECT_EQ(ReadU32(kTerrainMap + 160), 0xCCCCCCCCu);
}

TEST_F(WorldState, UpdateCopiesTheCurrentAreaAndTheSunDirectionLagsOneCall) {
  WriteEnvironment(0, 0.0f, 0.0f);
  WriteEnvironment(1, -0.5f, 0.75f);
  // Area 1 is current, so a copy that ignored the index would bring in 0xA000 words and fail.
  WriteU32(kTerrainMap + 4, 1);
  for (std::uint32_t i = 0; i < 300; i += 4) WriteU32(kTerrainMap + 8 + i, 0xCCCCCCCCu);
  // The direction is made from the angles already in the map, before the new area's are copied in.
  // Zero angles replace the fill here so that the first result is exactly (0, 0, 1, 0).
  WriteU32(kTerrainMap + 136, 0);
  WriteU32(kTerrainMap + 140, 0);
  UpdateTerrainMapArea(kTerrainMap);

  const std::uint32_t a = 0xA0010000u;  // area 1's words: value = 0xA001xxxx with xxxx its offset
  // Pairs of map field and area word. Area word 28 goes to map 52, out of sequence, and words 32
  // to 44 close up behind word 24 at map 36 to 48.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> copies{
      {8, a | 0}, {12, a | 4}, {16, a | 8}, {20, a | 12}, {24, a | 16}, {28, a | 20}, {32, a | 24}, {52, a | 28},
      {36, a | 32}, {40, a | 36}, {44, a | 40}, {48, a | 44}, {248, a | 64}};
  for (const auto& [field, value] : copies) EXPECT_EQ(ReadU32(kTerrainMap + field), value) << field;
  EXPECT_EQ(ReadU32(kTerrainMap + 56), 0xCCCCCCCCu);
  // The angles were 0 when the direction was made: (0, 0, 1, 0). The new
  // area's angles are in the map now.
  EXPECT_EQ((std::vector<float>{ReadF32(kTerrainMap + 64), ReadF32(kTerrainMap + 68), ReadF32(kTerrainMap + 72),
                                ReadF32(kTerrainMap + 76)}),
            (std::vector<float>{0.0f, 0.0f, 1.0f, 0.0f}));
  EXPECT_EQ(ReadF32(kTerrainMap + 136), -0.5f);
  EXPECT_EQ(ReadU32(kTerrainMap + 244), 0xE0010034u);

  // A second update catches the direction up: Ry(0.75) Rx(-0.5) (0, 0, 1).
  UpdateTerrainMapArea(kTerrainMap);
  // Rx(-0.5) turns (0, 0, 1) into about (0, 0.479, 0.878); Ry(0.75) then gives about (0.598,
  // 0.479, 0.642). Swapping the two rotations would change the result.
  const double x = std::sin(0.75) * std::cos(-0.5), y = -std::sin(-0.5), z = std::cos(0.75) * std::cos(-0.5);
  EXPECT_NEAR(ReadF32(kTerrainMap + 64), x, 1e-5);
  EXPECT_NEAR(ReadF32(kTerrainMap + 68), y, 1e-5);
  EXPECT_NEAR(ReadF32(kTerrainMap + 72), z, 1e-5);
  EXPECT_EQ(ReadF32(kTerrainMap + 76), 0.0f);
  for (const auto& [field, value] : copies) EXPECT_EQ(ReadU32(kTerrainMap + field), value) << field;
}

TEST_F(WorldState, LightListsClearAddAndDrawInOrder) {
  for (std::uint32_t i = 0; i < 288; i += 4) WriteU32(kList + i, 0xDDDDDDDDu);
  // Clearing resets the four leading words and the entry count. Words 16 and 20 keep the fill, so
  // a caller can't count on them being zero afterwards.
  ClearAreaLightLists(kList);
  for (const std::uint32_t field : {0u, 4u, 8u, 12u, 280u}) EXPECT_EQ(ReadU32(kList + field), 0u) << field;
  EXPECT_EQ(ReadU32(kList + 16), 0xDDDDDDDDu);
  EXPECT_EQ(ReadU32(kList + 20), 0xDDDDDDDDu);

  WriteWords(0x4CB000u, {0x111, 0x222, 0x333});
  WriteWords(0x4CB100u, {0x444});
  AddAreaLightList(kList, 0x4CB000u, 3);
  // An empty array still takes an entry: the count reaches 3 and the next array goes into the
  // third slot, though drawing gets nothing from this one.
  AddAreaLightList(kList, 0x4CB200u, 0);  // an area without light objects
  AddAreaLightList(kList, 0x4CB100u, 1);
  EXPECT_EQ(ReadU32(kList + 280), 3u);
  EXPECT_EQ((Args{ReadU32(kList + 24), ReadU32(kList + 28), ReadU32(kList + 32)}),
            (Args{0x4CB000u, 0x4CB200u, 0x4CB100u}));
  EXPECT_EQ((Args{ReadU32(kList + 152), ReadU32(kList + 156), ReadU32(kList + 160)}), (Args{3, 0, 1}));

  test::CallRecorder calls;
  DrawAreaLightLists(kList, 0x1234, 0x5678);
  std::vector<Args> drawn;
  for (const auto& c : calls.CallsOf("DrawNodeEffect")) drawn.push_back(c.args);
  // The two values given to the draw routine lead the arguments of each call, with the light
  // object's word third.
  EXPECT_EQ(drawn, (std::vector<Args>{{0x1234, 0x5678, 0x111}, {0x1234, 0x5678, 0x222}, {0x1234, 0x5678, 0x333},
                                      {0x1234, 0x5678, 0x444}}));
}

// When the arena had no room for the list, its word holds 0: the list
// routines then leave low guest memory alone and draw nothing.
TEST_F(WorldState, AbsentLightListIsNeitherWrittenNorDrawn) {
  // Each word holds its own address in the low half, so a stray write through address 0 shows up
  // and can be located. The three words set next would make address 0 pass for a list with
  // something to draw.
  for (std::uint32_t i = 0; i < 320; i += 4) WriteU32(i, 0xC0DE0000u | i);
  WriteU32(280, 2);             // an entry count where the list's would be
  WriteU32(24, 0x4CB000u);      // and an array with its count
  WriteU32(152, 1);
  WriteU32(0x4CB000u, 0x999u);
  test::CallRecorder calls;
  ClearAreaLightLists(0);
  AddAreaLightList(0, 0x4CB000u, 1);
  DrawAreaLightLists(0, 1, 2);
  EXPECT_EQ(calls.Count("DrawNodeEffect"), 0u);
  for (std::uint32_t i = 0; i < 320; i += 4) {
    const std::uint32_t expected = i == 280 ? 2u : i == 24 ? 0x4CB000u : i == 152 ? 1u : 0xC0DE0000u | i;
    EXPECT_EQ(ReadU32(i), expected) << i;
  }
  for (const char* routine : {"ClearAreaLightLists", "AddAreaLightList", "DrawAreaLightLists"})
    EXPECT_EQ(test::CountLogLinesEver(std::string(routine) + ": no area light list"), 1) << routine;
}

TEST_F(WorldState, LightListsHoldThirtyTwoEntries) {
  WriteU32(0x4CB000u, 0x777);
  ClearAreaLightLists(kList);
  WriteU32(kList + 288, 0xFEEDu);  // what follows the record
  // One add more than fits. A 33rd entry stored regardless would put its address at 24 + 4 * 32 =
  // 152, over the first count, and its own count at 152 + 4 * 32 = 280, over the number of
  // entries.
  for (int i = 0; i < 33; ++i) AddAreaLightList(kList, 0x4CB000u, 1);
  EXPECT_EQ(ReadU32(kList + 280), 32u);
  EXPECT_EQ(ReadU32(kList + 288), 0xFEEDu);
  EXPECT_EQ(ReadU32(kList + 148), 0x4CB000u);  // entry 31
  EXPECT_EQ(test::CountLogLinesEver("AddAreaLightList: the list holds 32 entries"), 1);

  // A count word beyond the record's capacity draws the 32 entries there are;
  // a light-object count running past guest RAM stops at its end.
  test::CallRecorder calls;
  WriteU32(kList + 280, 1000);
  DrawAreaLightLists(kList, 1, 2);
  EXPECT_EQ(calls.Count("DrawNodeEffect"), 32u);
  calls.Clear();
  WriteU32(kList + 280, 1);
  // RAM ends at 0x2000000, so 12 bytes remain from here. The next case starts exactly at that end
  // and draws nothing, even with a count of 5.
  WriteU32(kList + 24, 0x1FFFFF4u);  // room for three words
  WriteU32(kList + 152, 0xFFFFFFFFu);
  DrawAreaLightLists(kList, 1, 2);
  EXPECT_EQ(calls.Count("DrawNodeEffect"), 3u);
  calls.Clear();
  WriteU32(kList + 24, 0x2000000u);
  WriteU32(kList + 152, 5);
  DrawAreaLightLists(kList, 1, 2);
  EXPECT_EQ(calls.Count("DrawNodeEffect"), 0u);

  // An array seen through a RAM mirror (uncached, kernel segment) or in the
  // scratchpad is drawn like one in RAM, up to the end of what it lies in.
  struct Case {
    std::uint32_t array, count, drawn;
  };
  // The last two arrays are cut short by where they lie: 0x21FFFFF8 is 8 bytes before the mirror's
  // end, room for 2 words, and 0x70003FF0 is 16 bytes before the scratchpad's end, room for 4.
  for (const Case c : {Case{0x20100000u, 2, 2}, Case{0x80100000u, 2, 2}, Case{0x21FFFFF8u, 5, 2},
                       Case{0x70003FF0u, 9, 4}}) {
    calls.Clear();
    WriteU32(kList + 24, c.array);
    WriteU32(kList + 152, c.count);
    DrawAreaLightLists(kList, 1, 2);
    EXPECT_EQ(calls.Count("DrawNodeEffect"), c.drawn) << std::hex << c.array;
  }
  calls.Clear();
  // Written through the plain RAM address and drawn through the mirror, which proves that the
  // words themselves are read from the mirrored place and not just counted correctly.
  WriteU32(0x00100004u, 0x4242u);
  WriteU32(kList + 24, 0x20100000u);
  WriteU32(kList + 152, 2);
  DrawAreaLightLists(kList, 1, 2);
  // Has to stop the test on failure, because the next line indexes the second recorded call.
  ASSERT_EQ(calls.Count("DrawNodeEffect"), 2u);
  EXPECT_EQ(calls.calls()[1].args.at(2), 0x4242u);
}

TEST_F(WorldState, SelectAreaSkyMakesTheAreasRecordCurrentAndResetsTheSky) {
  test::SkyRecordBuilder record;
  record.low_band[10] = 0x00405060u;
  record.Write(0x4CC000u);
  // Offset 92 of area 1's record holds its sky record's address. The map's current area stays 0,
  // so the routine has to go by its argument, and the last check shows that it leaves the map's
  // index alone.
  WriteU32(kAreas + 100 + 92, 0x4CC000u);
  WriteU32(kTerrainMap + 4, 0);
  WriteU32(0x4104E8u, 0x4CD000u);
  // A value other than 8, so the reset can be seen.
  WriteU32(kSkyState + 8, 1234);
  SelectAreaSky(kTerrainMap, 1);
  EXPECT_EQ(ReadU32(0x4104D4u), 0x4CC000u);
  EXPECT_EQ(ReadU32(kSkyState + 8), 8u);
  EXPECT_EQ(ReadU32(kSkyState + 4), 0x405060u);
  EXPECT_EQ(ReadU32(kTerrainMap + 4), 0u);
}

TEST_F(WorldState, ModelExtentIsTheFloatAtTwelveOfTheInstancesRecord) {
  // Two steps lead to the value: the word at 0x4CE034 names the record at 0x4CE100, and the float
  // lies at 0x4CE10C.
  WriteU32(0x4CE000u + 52, 0x4CE100u);
  WriteF32(0x4CE100u + 12, 37.5f);
  EXPECT_EQ(GetModelExtent(0x4CE000u), 37.5f);
}

}  // namespace
}  // namespace world_state_test
}  // namespace tavo::game
