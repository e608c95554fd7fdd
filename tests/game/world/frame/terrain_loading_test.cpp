#include "world/render/terrain_loading.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "log_lines.h"
#include "texture_data_builder.h"
#include "model_data_builder.h"
#include "terrain_loading_fixture.h"

namespace tavo::game {
namespace terrain_loading_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

class TerrainLoading : public test::TerrainLoadingFixture {};

// A model data block InitModelDef accepts: a root node with no mesh batches.
Bytes SmallModel(std::uint32_t surface) {
  test::SyntheticModel recipe;
  recipe.surface_kind = surface;
  recipe.nodes.resize(1);
  return test::BuildModelData(recipe).bytes;
}

Bytes Entry(std::uint8_t fill, std::size_t size = 16) { return Bytes(size, fill); }

TEST_F(TerrainLoading, BothAreasLoadFromWorkAreaBlocksAndTheAreaArchive) {
  test::AreaArchiveParts area0 = test::DefaultAreaParts();
  area0.models = {SmallModel(0x51), SmallModel(0x52)};
  area0.texture_lists = {{Entry(1), Entry(2), Entry(3)}, {Entry(4)}};
  area0.texture = test::BuildTextureData({});
  area0.light_objects = {Entry(0x61), Entry(0x62), Entry(0x63)};
  test::AreaArchiveParts area1 = test::DefaultAreaParts();
  for (auto& block : area1.blocks) block[0] ^= 0x0F;
  area1.tile_levels = {{Entry(0x71), Entry(0x72)}, {Entry(0x73)}, {Entry(0x74), Entry(0x75), Entry(0x76)}, {Entry(0x77)}};
  area1.models = {SmallModel(0x53)};
  area1.texture_lists = {{Entry(5), Entry(6)}};
  area1.texture = test::BuildTextureData({.clut = false});
  area1.light_objects = {Entry(0x64), Entry(0x65)};
  WriteF32(0x40E4F8, 12345.5f);
  WriteF32(0x40E4FC, -7.25f);
  // The arena hands out blocks as it finds them: the loaded flags are set,
  // not or-ed into what was there.
  WriteU32(kAreas + 96, 0xFFFFFF00u);
  WriteU32(kAreas + 196, 0xFFFFFF00u);

  const Sources s0 = WriteArea0(area0);
  const Sources s1 = WriteArea1(area1);
  LoadTerrainMap(kTerrainMap);

  {
    SCOPED_TRACE("area 0");
    ExpectAreaLoaded(kAreas, s0, area0);
  }
  {
    SCOPED_TRACE("area 1");
    ExpectAreaLoaded(kAreas + 100, s1, area1);
  }
  EXPECT_EQ(ReadU32(kAreas + 96), 1u);
  EXPECT_EQ(ReadU32(kAreas + 196), 1u);
  EXPECT_EQ(ReadU32(kAreas + 84), kEnvironment0);
  EXPECT_EQ(ReadU32(kAreas + 92), kSky0);
  EXPECT_EQ(ReadU32(kAreas + 184), kEnvironment1);
  EXPECT_EQ(ReadU32(kAreas + 192), kSky1);

  // Area 0 is current and copied into the map's working fields.
  EXPECT_EQ(ReadU32(kTerrainMap + 4), 0u);
  EXPECT_EQ(ReadU32(kTerrainMap + 8), s0.blocks[0]);
  EXPECT_EQ(ReadU32(kTerrainMap + 52), s0.blocks[7]);
  EXPECT_EQ(ReadU32(kTerrainMap + 248), ReadU32(kAreas + 64));
  EXPECT_EQ(ReadU32(kTerrainMap + 1200), 0xE0000030u);  // from area 0's environment
  // Detail distances.
  EXPECT_EQ(ReadF32(kTerrainMap + 80), 8192.0f);
  EXPECT_EQ(ReadF32(kTerrainMap + 84), 12345.5f);
  EXPECT_EQ(ReadF32(kTerrainMap + 88), -7.25f);
  EXPECT_EQ(ReadF32(kTerrainMap + 92), 32768.0f);
}

TEST_F(TerrainLoading, TileImageTablesFollowTheBlocksFirstWord) {
  // Area 0 with a four-level archive, area 1 with a block whose first word
  // is 5 (and one whose first word is 3 in the other arrangement) serving
  // every level with the same table.
  for (const std::uint32_t plain_word : {5u, 3u}) {
    SCOPED_TRACE(plain_word);
    ResetArena();
    test::AreaArchiveParts area0 = test::DefaultAreaParts();
    area0.tile_levels = {{Entry(0x71)}, {Entry(0x72), Entry(0x73)}, {Entry(0x74)}, {Entry(0x75), Entry(0x76)}};
    test::AreaArchiveParts area1 = test::DefaultAreaParts();
    std::memcpy(area1.tile_block.data(), &plain_word, 4);
    const Sources s0 = WriteArea0(area0);
    const Sources s1 = WriteArea1(area1);
    LoadTerrainMap(kTerrainMap);
    ExpectTileTables(kAreas, s0.tile, area0);
    ExpectTileTables(kAreas + 100, s1.tile, area1);
    for (std::uint32_t level = 0; level < 4; ++level) EXPECT_EQ(ReadU32(kTerrainMap + 36 + 4 * level), ReadU32(kAreas + 32 + 4 * level));
  }
}

TEST_F(TerrainLoading, AllocationsComeInLoadOrder) {
  // No object models, so every block's place in the arena follows from the
  // sizes; area 1 has the same parts as area 0. Four entries in a level and
  // four lists show the four bytes per address through the 4-byte rounding.
  test::AreaArchiveParts area0 = test::DefaultAreaParts();
  area0.tile_levels = {{Entry(1), Entry(2), Entry(13), Entry(14)}, {Entry(3)}, {Entry(4)}, {Entry(5)}};
  area0.texture_lists = {{Entry(6), Entry(7), Entry(8), Entry(15)}, {Entry(9)}, {Entry(16)}, {Entry(17)}};
  area0.texture = test::BuildTextureData({});
  area0.light_objects = {Entry(10), Entry(11), Entry(12)};
  WriteArea0(area0);
  WriteArea1(area0);
  LoadTerrainMap(kTerrainMap);

  // Tile tables (4-byte alignment): 4, 1, 1 and 1 entries.
  EXPECT_EQ(ReadU32(kAreas + 32), 0x1000000u);
  EXPECT_EQ(ReadU32(kAreas + 36), 0x1000010u);
  EXPECT_EQ(ReadU32(kAreas + 40), 0x1000014u);
  EXPECT_EQ(ReadU32(kAreas + 44), 0x1000018u);
  // No models: two empty blocks at the next 16-byte boundary.
  EXPECT_EQ(ReadU32(kAreas + 56), 0x1000020u);
  EXPECT_EQ(ReadU32(kAreas + 72), 0u);
  // The list table, then each list's array.
  EXPECT_EQ(ReadU32(kAreas + 60), 0x1000020u);
  EXPECT_EQ(ReadU32(0x1000020), 0x1000030u);
  EXPECT_EQ(ReadU32(0x1000024), 0x1000040u);
  EXPECT_EQ(ReadU32(0x1000028), 0x1000044u);
  EXPECT_EQ(ReadU32(0x100002C), 0x1000048u);
  // The texture record, then the light objects (16-byte alignment).
  EXPECT_EQ(ReadU32(kAreas + 64), 0x1000050u);
  EXPECT_EQ(ReadU32(kAreas + 68), 0x1000080u);
  // Area 1 in the same order from there.
  EXPECT_EQ(ReadU32(kAreas + 132), 0x100008Cu);
  EXPECT_EQ(ReadU32(kAreas + 136), 0x100009Cu);
  EXPECT_EQ(ReadU32(kAreas + 140), 0x10000A0u);
  EXPECT_EQ(ReadU32(kAreas + 144), 0x10000A4u);
  EXPECT_EQ(ReadU32(kAreas + 156), 0x10000B0u);
  EXPECT_EQ(ReadU32(kAreas + 160), 0x10000B0u);
  EXPECT_EQ(ReadU32(0x10000B0), 0x10000C0u);
  EXPECT_EQ(ReadU32(0x10000B4), 0x10000D0u);
  EXPECT_EQ(ReadU32(kAreas + 164), 0x10000E0u);
  EXPECT_EQ(ReadU32(kAreas + 168), 0x1000110u);
  EXPECT_EQ(ReadU32(0x41178C), 0x11Cu);
}

TEST_F(TerrainLoading, AnAreaArchiveThatCannotBeReadLeavesAreaOneUnloaded) {
  struct Case {
    const char* name;
    std::uint32_t count;  // written over the archive's count; 0xFFFFFFFF keeps it
    bool missing;         // the work-area word is 0
    const char* report;   // nullptr: nothing reported
  };
  const Case cases[] = {
      {"no entries", 0, false, nullptr},
      {"five entries", 5, false, "has 5 of its 15 entries"},
      {"count past memory", 0x08000000u, false, "past guest memory"},
      {"not loaded", 0xFFFFFFFFu, true, "no area archive was loaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetArena();
    WriteU32(kAreas + 196, 0xFFFFFFFFu);
    WriteArea0(test::DefaultAreaParts());
    WriteArea1(test::DefaultAreaParts());
    if (c.count != 0xFFFFFFFFu) WriteU32(kAreaArchive, c.count);
    if (c.missing) WriteU32(kWorkArea + 5904, 0);
    const std::uint32_t top = ReadU32(0x41178C);
    LoadTerrainMap(kTerrainMap);
    EXPECT_EQ(ReadU8(kAreas + 196), 0u);
    EXPECT_EQ(ReadU32(kAreas + 96), 1u);
    // The environment and sky are still set from the work area.
    EXPECT_EQ(ReadU32(kAreas + 184), kEnvironment1);
    EXPECT_EQ(ReadU32(kAreas + 192), kSky1);
    // Nothing of area 1 was allocated: area 0 took its texture record alone.
    EXPECT_EQ(ReadU32(0x41178C) - top, 0x30u);
    if (c.report) {
      EXPECT_EQ(test::CountLogLinesEver(c.report), 1);
    }
  }
}

TEST_F(TerrainLoading, AnOldEnvironmentIsAdaptedWithOneDebugLine) {
  WriteString(0x404690, "old environment %.9g %.17g\n");
  WriteU64(0x4046C0, std::bit_cast<std::uint64_t>(0.1));
  WriteU32(kTerrainMap + 184, 3);
  WriteF32(0x40E500, 1.5f);
  WriteU16(kSkyRecord + 302, 0x0080);  // the current sky
  WriteU16(kSky0 + 302, 0x0011);       // area 0's own: not read
  for (const std::uint32_t version : {111u, 110u}) {
    SCOPED_TRACE(version);
    ResetArena();
    WriteArea0(test::DefaultAreaParts());
    WriteEnvironment(kEnvironment0, version);
    WriteU32(kEnvironment0 + 32, 0x11223344u);
    WriteU32(kEnvironment0 + 36, 0x55667788u);
    WriteU32(kEnvironment0 + 44, 0xAABBCCDDu);
    LoadTerrainMap(kTerrainMap);
    const bool adapted = version < 111;
    EXPECT_EQ(ReadU32(kEnvironment0 + 0), version);
    EXPECT_EQ(ReadU32(kEnvironment0 + 32), 0x11223344u);
    EXPECT_EQ(ReadU32(kEnvironment0 + 36), adapted ? 0x11223344u : 0x55667788u);
    EXPECT_EQ(ReadU32(kEnvironment0 + 44), adapted ? 0x80BBCCDDu : 0xAABBCCDDu);
  }
  EXPECT_EQ(test::CountLogLinesEver("printf: old environment"), 1);
  EXPECT_EQ(test::CountLogLinesEver("printf: old environment 4.5 0.10000000000000001"), 1);
}

TEST_F(TerrainLoading, TheDebugLinesFirstValueIsAnFpuProduct) {
  const float denormal = std::bit_cast<float>(0x00400000u);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::uint32_t word;
    float factor;
    float product;  // as a float; widened to the double the line prints
  };
  const Case cases[] = {
      {3, 1.5f, 4.5f},
      {0xFFFFFFFEu, 0.5f, -1.0f},  // a signed word
      {0x7FFFFFFFu, 3.0e38f, std::bit_cast<float>(0x7F7FFFFFu)},  // overflow: the largest float
      {0x01000001u, 1.0f, 16777216.0f},  // rounded to the nearest float on conversion
      {1, denormal, 0.0f},  // flushed
      {1, nan, 0.0f},       // the FPU gives 0, the VU its largest float
  };
  WriteU64(0x4046C0, 0x3FB999999999999Aull);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    WriteU32(kTerrainMap + 184, c.word);
    WriteF32(0x40E500, c.factor);
    const OldEnvironmentValues v = OldEnvironmentDebugValues(kTerrainMap);
    EXPECT_EQ(v.scaled_word, std::bit_cast<std::uint64_t>(static_cast<double>(c.product)));
    EXPECT_EQ(v.constant, 0x3FB999999999999Aull);
  }
}

TEST_F(TerrainLoading, AnExhaustedArenaStopsEachStepWithoutWritingAtZero) {
  test::AreaArchiveParts parts = test::DefaultAreaParts();
  parts.tile_levels = {{Entry(1)}, {Entry(2)}, {Entry(3)}, {Entry(4)}};
  parts.models = {SmallModel(1)};
  parts.texture_lists = {{Entry(5)}};
  parts.texture = test::BuildTextureData({});
  parts.light_objects = {Entry(6)};
  WriteArea0(parts);
  WriteArea1(parts);
  SetArena(kArena, 0);
  for (std::uint32_t f : {32u, 36u, 40u, 44u, 56u, 60u, 64u, 68u, 72u, 76u, 80u})
    for (std::uint32_t a : {0u, 100u}) WriteU32(kAreas + a + f, 0xDDDDDDDDu);
  LoadTerrainMap(kTerrainMap);

  for (std::uint32_t a : {0u, 100u}) {
    SCOPED_TRACE(a);
    for (std::uint32_t f : {32u, 36u, 40u, 44u, 56u, 60u, 64u, 68u, 72u, 76u, 80u}) EXPECT_EQ(ReadU32(kAreas + a + f), 0u) << f;
    EXPECT_EQ(ReadU32(kAreas + a + 96), 1u);
  }
  EXPECT_EQ(ReadBytes(0, 512), Bytes(512, 0));
  for (const char* what : {"an entry address table", "the object model definitions", "the texture list table",
                           "a terrain texture record", "the light object list"})
    EXPECT_EQ(test::CountLogLinesEver(std::string("Terrain loading: the work arena has no room for ") + what), 1) << what;
}

TEST_F(TerrainLoading, ArraysThatDoNotFitAreLeftOutOneByOne) {
  // Room for the definitions but not the instances; room for the list table
  // but not the lists.
  constexpr std::uint32_t kArchive = 0x680000, kRecords = 0x4CB000;
  struct Case {
    std::uint32_t arena;
    bool models;
  };
  for (const Case c : {Case{40, true}, Case{8, false}}) {
    SCOPED_TRACE(c.arena);
    SetArena(kArena, c.arena);
    WriteU32(kAreas + 56, 0xDDDDDDDDu);
    WriteU32(kAreas + 60, 0xDDDDDDDDu);
    if (c.models) {
      test::WriteArchive(kArchive, {SmallModel(1)});
      LoadAreaModels(kAreas, kRecords, kArchive);
      EXPECT_EQ(ReadU32(kAreas + 56), 0u);
      EXPECT_EQ(ReadU32(kAreas + 72), 0u);
      EXPECT_EQ(test::CountLogLinesEver("no room for the object model instances"), 1);
    } else {
      test::WriteArchive(kArchive, {test::ArchiveBytes({Entry(1), Entry(2)}), test::ArchiveBytes({Entry(3)})});
      LoadAreaTextureLists(kAreas, kRecords, kRecords + 16, kArchive);
      EXPECT_EQ(ReadU32(kAreas + 60), kArena);
      EXPECT_EQ(ReadU32(kAreas + 76), 2u);
      EXPECT_EQ(ReadU32(kArena + 0), 0u);
      EXPECT_EQ(ReadU32(kArena + 4), 0u);
    }
  }
  EXPECT_EQ(ReadBytes(0, 512), Bytes(512, 0));
}

TEST_F(TerrainLoading, MissingFilesAreLeftOutAndReported) {
  struct Case {
    std::uint32_t word;  // work-area word set to 0
    std::uint32_t fields[2];  // area 0 fields left 0
    std::uint8_t flag;
    const char* report;
  };
  const Case cases[] = {
      {5844, {56, 72}, 1, "no object model archive was loaded"},
      {5848, {60, 76}, 1, "no texture list archive was loaded"},
      {5852, {68, 80}, 1, "no light object archive was loaded"},
      {5888, {64, 64}, 1, "no terrain texture was loaded"},
      {5808, {32, 44}, 1, "no tile image block was loaded"},
      {5836, {52, 52}, 0, "no area 0 grid block was loaded"},
      {5820, {0, 0}, 0, "no area 0 grid block was loaded"},
      {5840, {48, 48}, 0, "no area 0 grid block was loaded"},
      {5860, {84, 84}, 1, "no area 0 environment record was loaded"},
  };
  // With the current sky's alpha set, an environment fix-up through a 0
  // would show at guest address 44.
  WriteU16(kSkyRecord + 302, 0x0080);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    ResetArena();
    test::AreaArchiveParts parts = test::DefaultAreaParts();
    parts.models = {SmallModel(1)};
    parts.texture_lists = {{Entry(5)}};
    parts.texture = test::BuildTextureData({});
    parts.light_objects = {Entry(6)};
    WriteArea0(parts);
    WriteU32(kWorkArea + c.word, 0);
    LoadTerrainMap(kTerrainMap);
    for (std::uint32_t f : c.fields) EXPECT_EQ(ReadU32(kAreas + f), 0u) << f;
    EXPECT_EQ(ReadU8(kAreas + 96), c.flag);
    EXPECT_EQ(test::CountLogLinesEver(c.report), 1);
  }
  EXPECT_EQ(ReadBytes(0, 512), Bytes(512, 0));
}

TEST_F(TerrainLoading, ArchiveCountsPastGuestMemoryReadAsEmpty) {
  test::AreaArchiveParts parts = test::DefaultAreaParts();
  parts.models = {SmallModel(1), SmallModel(2)};
  parts.texture_lists = {{Entry(1), Entry(2)}, {Entry(3)}};
  parts.light_objects = {Entry(4)};
  const Sources s = WriteArea0(parts);
  WriteU32(s.models, 0x00FFFFFFu);  // an offset table longer than guest RAM
  WriteU32(s.lights, 0x40000001u);  // four bytes per entry would wrap to 4
  // A four-level tile archive whose offset table runs past the end of RAM.
  WriteU32(0x1FFFFF8, 4);
  WriteU32(kWorkArea + 5808, 0x1FFFFF8);
  for (std::uint32_t level = 0; level < 4; ++level) WriteU32(kAreas + 32 + 4 * level, 0xDDDDDDDDu);
  // The second list's own count runs past the end of RAM from where it lies.
  const std::uint32_t second_list = ReadU32(s.lists + 8) + s.lists;
  WriteU32(second_list, (0x2000000u - second_list) / 4);
  LoadTerrainMap(kTerrainMap);
  EXPECT_EQ(ReadU32(kAreas + 72), 0u);
  EXPECT_NE(ReadU32(kAreas + 56), 0u);  // an empty array
  EXPECT_EQ(ReadU32(kAreas + 80), 0u);
  EXPECT_NE(ReadU32(kAreas + 68), 0u);
  for (std::uint32_t level = 0; level < 4; ++level) EXPECT_EQ(ReadU32(kAreas + 32 + 4 * level), 0u) << level;
  EXPECT_EQ(test::CountLogLinesEver("the tile image archive at 0x01FFFFF8"), 1);
  EXPECT_EQ(ReadU32(kAreas + 76), 2u);
  const std::uint32_t table = ReadU32(kAreas + 60);
  const std::vector<std::uint32_t> first = test::ArchiveEntryAddresses(ReadU32(s.lists + 4) + s.lists, parts.texture_lists[0]);
  EXPECT_EQ(ReadU32(ReadU32(table) + 0), first[0]);
  EXPECT_EQ(ReadU32(ReadU32(table) + 4), first[1]);
  // The damaged list gets an array of no entries, right after the first.
  EXPECT_EQ(ReadU32(table + 4), ReadU32(table) + 8);
  EXPECT_EQ(test::CountLogLinesEver("the object model archive at"), 1);
  EXPECT_EQ(test::CountLogLinesEver("the light object archive at"), 1);
  EXPECT_EQ(test::CountLogLinesEver("the nested archive at"), 1);
}

TEST_F(TerrainLoading, AnOffsetTableEndingAtTheEndOfRamIsRead) {
  // Three light objects whose offsets (wrapping below the archive) fill the
  // last twelve bytes of RAM.
  constexpr std::uint32_t kArchive = 0x1FFFFF0, kRecord = 0x4CB000;
  WriteU32(kArchive, 3);
  for (std::uint32_t i = 0; i < 3; ++i) WriteU32(kArchive + 4 + 4 * i, 0xFFFF0000u + 16 * i);
  LoadAreaLightObjects(kAreas, kRecord, kArchive);
  ASSERT_EQ(ReadU32(kAreas + 80), 3u);
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(ReadU32(ReadU32(kAreas + 68) + 4 * i), 0x1FEFFF0u + 16 * i);
}

}  // namespace
}  // namespace terrain_loading_test
}  // namespace tavo::game
