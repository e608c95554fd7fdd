/*
 * Lays out terrain area data in guest memory and checks the area records that loading it leaves
 * behind. Area 0's parts go to separate addresses, each named by its own work-area word, while
 * area 1's parts are packed into one archive reached through a single word. Both writers return
 * where the parts landed. The expectation methods take those addresses with the same parts, work
 * out the entry addresses again and compare them with the pointers in the record.
 */
#include "terrain_loading_fixture.h"

#include <gtest/gtest.h>

#include <vector>

#include "guest_math_tables.h"

namespace tavo::test {

namespace {
// The work-area words of area 0's blocks, in the order of AreaArchiveParts.
constexpr std::uint32_t kBlockWords[10] = {5820, 5816, 5828, 5824, 5832, 5804, 5800, 5812, 5840, 5836};
}  // namespace

void TerrainLoadingFixture::SetUp() {
  FlightFrameFixture::SetUp();
  WriteFittedVu0SineCoefficients();  // the map's sun direction: a rotation by 0
  ResetArena();
  WriteU32(kTerrainMap + 0, kAreas);
  WriteEnvironment(kEnvironment0, 111);
  WriteEnvironment(kEnvironment1, 111);
  WriteU32(kWorkArea + 5860, kEnvironment0);
  WriteU32(kWorkArea + 5876, kSky0);
  WriteU32(kWorkArea + 5908, kEnvironment1);
  WriteU32(kWorkArea + 5912, kSky1);
  // An empty archive stands here until WriteArea1 replaces it at the same address.
  WriteArchive(kAreaArchive, {});
  WriteU32(kWorkArea + 5904, kAreaArchive);
}

void TerrainLoadingFixture::SetArena(std::uint32_t base, std::uint32_t size) {
  WriteU32(0x411788, base);
  WriteU32(0x411784, size);
  WriteU32(0x41178C, 0);
  // The fill covers 1 MiB from base whatever size says, so a small arena still overwrites memory
  // past its end. A word that loading leaves unwritten reads 0xA5A5A5A5 rather than a plausible
  // zero.
  Memory().Fill(base, 0xA5, 0x100000);  // the blocks the loading tests take
}

// Each of the 16 words holds 0xE0000000 plus its own offset, so a copied word shows where it came
// from (offset 8 reads 0xE0000008). The version then replaces word 0, so it has to be written
// last.
void TerrainLoadingFixture::WriteEnvironment(std::uint32_t address, std::uint32_t version) {
  for (std::uint32_t i = 0; i < 64; i += 4) WriteU32(address + i, 0xE0000000u | i);
  WriteU32(address, version);
}

TerrainLoadingFixture::Sources TerrainLoadingFixture::WriteArea0(const AreaArchiveParts& parts) {
  Sources s{};
  for (std::uint32_t i = 0; i < 10; ++i) {
    // Blocks sit 0x100 bytes apart, so a part longer than 256 bytes would be overwritten by the
    // next one.
    s.blocks[i] = kArea0Blocks + 0x100 * i;
    WriteBytes(s.blocks[i], parts.blocks[i]);
    WriteU32(kWorkArea + kBlockWords[i], s.blocks[i]);
  }
  s.tile = kArea0Blocks + 0x1000;
  s.models = kArea0Blocks + 0x10000;
  s.lists = kArea0Blocks + 0x20000;
  s.texture = kArea0Blocks + 0x30000;
  s.lights = kArea0Blocks + 0x38000;
  WriteBytes(s.tile, TileImageEntry(parts));
  WriteArchive(s.models, parts.models);
  // Lists nest: each one becomes an archive of its own, and these archives are the entries of the
  // outer one.
  std::vector<std::vector<std::uint8_t>> lists;
  for (const auto& list : parts.texture_lists) lists.push_back(ArchiveBytes(list));
  WriteArchive(s.lists, lists);
  WriteBytes(s.texture, parts.texture);
  WriteArchive(s.lights, parts.light_objects);
  WriteU32(kWorkArea + 5808, s.tile);
  WriteU32(kWorkArea + 5844, s.models);
  WriteU32(kWorkArea + 5848, s.lists);
  WriteU32(kWorkArea + 5888, s.texture);
  WriteU32(kWorkArea + 5852, s.lights);
  return s;
}

TerrainLoadingFixture::Sources TerrainLoadingFixture::WriteArea1(const AreaArchiveParts& parts) {
  const std::vector<std::uint32_t> a = WriteArchive(kAreaArchive, AreaArchiveEntries(parts));
  WriteU32(kWorkArea + 5904, kAreaArchive);
  // Entry 7 is the tile image, so it is left out of the ten blocks and blocks[7] takes entry 8.
  return {{a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[8], a[9], a[10]}, a[7], a[11], a[12], a[13], a[14]};
}

// Without tile levels, all four words from +32 hold the tile address itself. Otherwise each points
// to an array of that level's tile addresses, and parts must supply at least four levels.
void TerrainLoadingFixture::ExpectTileTables(std::uint32_t area, std::uint32_t tile, const AreaArchiveParts& parts) {
  if (parts.tile_levels.empty()) {
    for (std::uint32_t level = 0; level < 4; ++level) EXPECT_EQ(ReadU32(area + 32 + 4 * level), tile) << level;
    return;
  }
  std::vector<std::vector<std::uint8_t>> levels;
  for (const auto& level : parts.tile_levels) levels.push_back(ArchiveBytes(level));
  const std::vector<std::uint32_t> level_archives = ArchiveEntryAddresses(tile, levels);
  for (std::uint32_t level = 0; level < 4; ++level) {
    const std::uint32_t array = ReadU32(area + 32 + 4 * level);
    const std::vector<std::uint32_t> tiles = ArchiveEntryAddresses(level_archives[level], parts.tile_levels[level]);
    for (std::uint32_t k = 0; k < tiles.size(); ++k) EXPECT_EQ(ReadU32(array + 4 * k), tiles[k]) << level << " " << k;
  }
}

// A failed count check returns from this method at once, so the later sections go unchecked while
// the calling test carries on.
void TerrainLoadingFixture::ExpectAreaLoaded(std::uint32_t area, const Sources& s, const AreaArchiveParts& parts) {
  constexpr std::uint32_t kFields[10] = {0, 4, 8, 12, 16, 20, 24, 28, 48, 52};
  for (std::uint32_t i = 0; i < 10; ++i) EXPECT_EQ(ReadU32(area + kFields[i]), s.blocks[i]) << kFields[i];
  ExpectTileTables(area, s.tile, parts);

  // Object models: a definition of each entry and an instance of it.
  ASSERT_EQ(ReadU32(area + 72), parts.models.size());
  const std::vector<std::uint32_t> models = ArchiveEntryAddresses(s.models, parts.models);
  const std::uint32_t instances = ReadU32(area + 56);
  for (std::uint32_t i = 0; i < models.size(); ++i) {
    // Instances are 76 bytes apart: instance 2 starts at +152 and its definition pointer is at
    // +200.
    const std::uint32_t def = ReadU32(instances + 76 * i + 48);
    EXPECT_EQ(ReadU32(def + 0), models[i]) << i;
    EXPECT_EQ(ReadU32(instances + 76 * i + 56), ReadU32(models[i] + 12)) << i;  // the model's surface word
  }

  // Texture lists: per list an array of its entries' addresses.
  ASSERT_EQ(ReadU32(area + 76), parts.texture_lists.size());
  std::vector<std::vector<std::uint8_t>> lists;
  for (const auto& list : parts.texture_lists) lists.push_back(ArchiveBytes(list));
  const std::vector<std::uint32_t> list_archives = ArchiveEntryAddresses(s.lists, lists);
  const std::uint32_t table = ReadU32(area + 60);
  for (std::uint32_t i = 0; i < lists.size(); ++i) {
    const std::vector<std::uint32_t> entries = ArchiveEntryAddresses(list_archives[i], parts.texture_lists[i]);
    for (std::uint32_t k = 0; k < entries.size(); ++k) EXPECT_EQ(ReadU32(ReadU32(table + 4 * i) + 4 * k), entries[k]);
  }

  // The texture record, with the GS bases in the file's headers.
  const std::uint32_t texture = ReadU32(area + 64);
  EXPECT_EQ(ReadU32(texture + 0), s.texture);
  // Read from the source file rather than the record, because loading patches the header in place.
  EXPECT_EQ(ReadU16(s.texture + 16), 0x3A00u);
  // The second header at +288 is checked only when bit 0 of the file's byte 4 is set.
  if (parts.texture[4] & 1) {
    EXPECT_EQ(ReadU16(s.texture + 288), 0x3F20u);
  }

  ASSERT_EQ(ReadU32(area + 80), parts.light_objects.size());
  const std::vector<std::uint32_t> lights = ArchiveEntryAddresses(s.lights, parts.light_objects);
  for (std::uint32_t i = 0; i < lights.size(); ++i) EXPECT_EQ(ReadU32(ReadU32(area + 68) + 4 * i), lights[i]);
}

}  // namespace tavo::test
