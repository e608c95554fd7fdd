// Builds archives as the game loads them from the disc: the entry count as
// the first word, the table of entry offsets from +4, and the entries, each
// at its offset from the archive start. Offsets are written here as numbers
// of their own, never through the game's headers.
#pragma once

#include <cstdint>
#include <vector>

namespace tavo::test {

struct ArchiveImage {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> entry_offsets;  // from the archive start
};

// Each entry starts at a multiple of `alignment` (a power of two) after the
// offset table.
ArchiveImage BuildArchive(const std::vector<std::vector<std::uint8_t>>& entries, std::uint32_t alignment = 16);
// Builds the archive and writes it into guest memory at `address`; returns
// the entries' guest addresses.
std::vector<std::uint32_t> WriteArchive(std::uint32_t address, const std::vector<std::vector<std::uint8_t>>& entries,
                                        std::uint32_t alignment = 16);

}  // namespace tavo::test

namespace tavo::test {

// An archive's bytes, for an archive nested as an entry of another.
std::vector<std::uint8_t> ArchiveBytes(const std::vector<std::vector<std::uint8_t>>& entries,
                                       std::uint32_t alignment = 16);
// The guest addresses of the entries of an archive written at `address`.
std::vector<std::uint32_t> ArchiveEntryAddresses(std::uint32_t address,
                                                 const std::vector<std::vector<std::uint8_t>>& entries,
                                                 std::uint32_t alignment = 16);

// The parts of a terrain area as its area archive holds them (15 entries):
// 0..6 the grid and table blocks, 7 the texture tile images (a block, or an
// archive of one sub-archive per mip level), 8 the colour table, 9 and 10 the
// object table and grid, 11 an archive of model data blocks, 12 an archive of
// texture lists (each a sub-archive), 13 a texture file, 14 an archive of
// light objects. The same parts serve an area loaded from separate blocks.
struct AreaArchiveParts {
  std::vector<std::vector<std::uint8_t>> blocks;  // entries 0..6, 8, 9, 10 in that order (10 blocks)
  std::vector<std::uint8_t> tile_block;           // entry 7 when tile_levels is empty
  std::vector<std::vector<std::vector<std::uint8_t>>> tile_levels;  // four levels of tile images
  std::vector<std::vector<std::uint8_t>> models;
  std::vector<std::vector<std::vector<std::uint8_t>>> texture_lists;
  std::vector<std::uint8_t> texture;
  std::vector<std::vector<std::uint8_t>> light_objects;
};

// Ten small blocks, each filled with its own byte (0xB0 + i), a 16-byte tile
// block, a 16 x 16 indexed texture without colour table
// (texture_data_builder.h), and empty archives: a start for a test's parts.
AreaArchiveParts DefaultAreaParts();
// Entry 7: the tile block, or the archive of the four level archives.
std::vector<std::uint8_t> TileImageEntry(const AreaArchiveParts& parts);
std::vector<std::vector<std::uint8_t>> AreaArchiveEntries(const AreaArchiveParts& parts);

}  // namespace tavo::test
