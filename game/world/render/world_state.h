// The world state every view of a flight frame shares, refreshed before the
// frame is drawn: the terrain map's working copy of the current area and its
// environment (lights, mip values, flags), the sun direction, the per-frame
// list of the area's light objects that the effect pass draws, and the
// switch of the current sky when the terrain area changes.
#pragma once

#include <cstdint>

namespace tavo::game {

constexpr std::uint32_t kAreaLightListWord = 0x410698u;

// AreaLightList (288 bytes).
namespace area_light_list {
constexpr std::uint32_t kSequenceValues = 0;  // 3 words the sequence interpreter sets
constexpr std::uint32_t kCleared12 = 12;
constexpr std::uint32_t kArrays = 24;         // u32 x 32: address of each entry's light objects
constexpr std::uint32_t kCounts = 152;        // u32 x 32
constexpr std::uint32_t kEntryCount = 280;    // u32
constexpr std::uint32_t kCapacity = 32;
constexpr std::uint32_t kSize = 288;
}  // namespace area_light_list

void UpdateTerrainMapArea(std::uint32_t terrain_map);
void CopyAreaEnvironment(std::uint32_t terrain_map, std::uint32_t environment);
void ClearAreaLightLists(std::uint32_t list);
void AddAreaLightList(std::uint32_t list, std::uint32_t objects, std::uint32_t count);
void DrawAreaLightLists(std::uint32_t list, std::uint32_t view, std::uint32_t packet);
void SelectAreaSky(std::uint32_t terrain_map, std::uint32_t area_index);
float GetModelExtent(std::uint32_t instance);

}  // namespace tavo::game
