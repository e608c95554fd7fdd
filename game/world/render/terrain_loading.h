// Loading of the terrain map's two areas, once per flight: area 0 from the
// data blocks the flight scene has already loaded (their addresses are words
// of the flight work area), area 1 from one area archive of 15 entries. Each
// area gets its grid data pointers, its texture tile image tables per mip
// level, its object models, texture lists, terrain texture record, light
// objects, environment record and sky record; area 0 becomes current.
//
// Archive counts come from the disc: an archive whose offset table would run
// past guest memory is read as empty, and a missing file (a work-area word or
// archive address of 0) leaves its part out with a report instead of being
// read at guest address 0. A block the work arena cannot give stops the step
// that needed it (one ERROR line) and is never used as an address.
#pragma once

#include <cstdint>

namespace tavo::game {

// Words of the flight work area (FlightWorkArea, guest word 0x4104C4) with area 0's data
// blocks, the area-1 archive and area 1's environment and sky records.
namespace terrain_source {
constexpr std::uint32_t kAttributeGrid = 5800;
constexpr std::uint32_t kAttributeTable = 5804;
constexpr std::uint32_t kTileImages = 5808;
constexpr std::uint32_t kColourTable = 5812;
constexpr std::uint32_t kHeightData = 5816;
constexpr std::uint32_t kHeightCellTable = 5820;
constexpr std::uint32_t kShadeData = 5824;
constexpr std::uint32_t kShadeTable = 5828;
constexpr std::uint32_t kPalette = 5832;
constexpr std::uint32_t kObjectGrid = 5836;
constexpr std::uint32_t kObjectTable = 5840;
constexpr std::uint32_t kModels = 5844;
constexpr std::uint32_t kTextureLists = 5848;
constexpr std::uint32_t kLightObjects = 5852;
constexpr std::uint32_t kEnvironment = 5860;
constexpr std::uint32_t kSkyRecord = 5876;
constexpr std::uint32_t kTexture = 5888;
constexpr std::uint32_t kAreaArchive = 5904;
constexpr std::uint32_t kArea1Environment = 5908;
constexpr std::uint32_t kArea1SkyRecord = 5912;
}  // namespace terrain_source

// Entries of an area archive.
namespace area_entry {
constexpr std::uint32_t kTileImages = 7;
constexpr std::uint32_t kColourTable = 8;
constexpr std::uint32_t kObjectTable = 9;
constexpr std::uint32_t kObjectGrid = 10;
constexpr std::uint32_t kModels = 11;
constexpr std::uint32_t kTextureLists = 12;
constexpr std::uint32_t kTexture = 13;
constexpr std::uint32_t kLightObjects = 14;
constexpr std::uint32_t kCount = 15;
}  // namespace area_entry

// A tile image block with this first word is an archive of one sub-archive
// per mip level.
constexpr std::uint32_t kTileMipLevels = 4;
// GS bases of the terrain texture and its colour table, in 64-word blocks.
constexpr std::uint32_t kTerrainTextureBase = 0x3A00;
constexpr std::uint32_t kTerrainClutBase = 0x3F20;
// Environment records before this format version are adapted at load.
constexpr std::uint32_t kEnvironmentVersion = 111;

// Guest data the loading reads: the debug line's format and its second
// argument, the factor of its first, and the map's detail distances.
constexpr std::uint32_t kOldEnvironmentFormat = 0x404690u;
constexpr std::uint32_t kOldEnvironmentValue = 0x4046C0u;  // a double
constexpr std::uint32_t kOldEnvironmentFactor = 0x40E500u;
constexpr std::uint32_t kDetailDistance1 = 0x40E4F8u;
constexpr std::uint32_t kDetailDistance2 = 0x40E4FCu;

// Loads both areas, makes area 0 current, copies it into the map's working
// fields, sets the detail distances and adapts an old environment record.
void LoadTerrainMap(std::uint32_t terrain_map);
// Loads area `index` from a 15-entry area archive; an archive without
// entries (or missing, or too short) leaves the area unloaded (+96 = 0).
void LoadTerrainArea(std::uint32_t terrain_map, std::uint32_t data, std::uint32_t index);
// The archive at `data`: a ModelDef and a ModelInstance per entry; the
// instances at area +56, their count at +72.
void LoadAreaModels(std::uint32_t area, std::uint32_t archive, std::uint32_t data);
// The archive at `data`: every entry's address in an array at area +68,
// the count at +80.
void LoadAreaLightObjects(std::uint32_t area, std::uint32_t archive, std::uint32_t data);
// The archive of sub-archives at `data`: per sub-archive an array of its
// entries' addresses, listed at area +60, the count at +76.
void LoadAreaTextureLists(std::uint32_t area, std::uint32_t archive, std::uint32_t sub_archive, std::uint32_t data);
// For i < count: table[i] = a new array of the addresses of the entries of
// sub-archive i (0 when it cannot be read or the arena has no room).
void LoadArchiveEntryTables(std::uint32_t archive, std::uint32_t sub_archive, std::uint32_t table,
                            std::uint32_t count);

// The two double arguments of the old-environment debug line, as the bits
// the guest printf receives: the map's word +184 as a float times the float
// at 0x40E500 (FPU), widened; and the double at 0x4046C0.
struct OldEnvironmentValues {
  std::uint64_t scaled_word;
  std::uint64_t constant;
};
OldEnvironmentValues OldEnvironmentDebugValues(std::uint32_t terrain_map);

}  // namespace tavo::game
