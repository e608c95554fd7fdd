#include "world/render/world_state.h"

#include <string>

#include "effects/stand_ins.h"
#include "framework/ai_helpers.h"
#include "framework/guest_frame.h"
#include "guest_memory.h"
#include "session_log.h"
#include "vu0_math.h"
#include "world/sky/sky_pass.h"
#include "world/terrain/terrain_map.h"

namespace tavo::game {

using guest::LoadF32;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;
namespace all = area_light_list;
namespace ta = terrain_area;
namespace tm = terrain_map;

namespace {

// AreaEnvironment fields and where the terrain map keeps them.
struct EnvironmentCopy {
  std::uint32_t from, to, bytes;
};
constexpr EnvironmentCopy kEnvironmentCopies[] = {
    {8, tm::kDirectionAngleX, 4},  // sun direction angles
    {40, 156, 4},                  // second light's colour
    {12, tm::kDirectionAngleY, 4},
    {4, 236, 2},                   // terrain mip K
    {16, 144, 4},                  // second light's direction angles
    {48, tm::kAmbientColour, 4},
    {20, 148, 4},
    {6, 240, 2},                   // second mip K
    {24, 172, 4},                  // sky-body direction angles
    {52, 244, 4},                  // flags
    {28, 176, 4},
    {56, 180, 1},                  // shade overlay strength, translucent pass alphas
    {57, 181, 1},
    {58, 182, 1},
};

// Whole words of guest memory from `address` to the end of the RAM (seen
// through the same mirror) or of the scratchpad; 0 where nothing is mapped.
std::uint32_t WordsLeftFrom(std::uint32_t address) {
  auto& memory = guest::GuestMemory::Instance();
  const std::uint8_t* p = memory.TryHostPointer(address, 4);
  if (p == nullptr) return 0;
  const std::uint8_t* ram = memory.Ram();
  if (p >= ram && p < ram + guest::kGuestRamSize) return static_cast<std::uint32_t>(ram + guest::kGuestRamSize - p) / 4;
  return static_cast<std::uint32_t>(memory.Scratchpad() + guest::kScratchpadSize - p) / 4;
}

// The list's word holds 0 when the work arena had no room for it: there is
// then no list to clear, fill or draw.
bool HaveLightList(std::uint32_t list, const char* routine) {
  if (list != 0) return true;
  LogOnce(std::string("world:area-light-list-absent-") + routine, platform::kLogWarn, "game",
          "%s: no area light list (the work arena had no room for it); nothing done", routine);
  return false;
}

}  // namespace

void UpdateTerrainMapArea(std::uint32_t map) {
  const std::uint32_t area = LoadU32(map + tm::kAreas) + ta::kSize * LoadU32(map + tm::kCurrentArea);
  const auto copy = [&](std::uint32_t from, std::uint32_t to) { StoreU32(map + to, LoadU32(area + from)); };
  copy(ta::kHeightCellTable, tm::kHeightCellTable);
  copy(16, 24);
  copy(ta::kHeightData, tm::kHeightData);
  copy(ta::kAttributeGrid, tm::kAttributeGrid);
  copy(8, 16);
  copy(ta::kData28, tm::kData52);
  copy(12, 20);
  copy(ta::kAttributeTable, tm::kAttributeTable);
  for (std::uint32_t i = 0; i < 16; i += 4) copy(ta::kData32 + i, tm::kData36 + i);
  copy(ta::kTextureRecord, tm::kTextureRecord);

  // The sun direction from the angles already in the map: after an area
  // change it follows one frame later.
  {
    GuestFrame frame(80);
    const std::uint32_t v = frame.at(0), m = frame.at(16);
    StoreF32(v + 0, 0.0f);
    StoreF32(v + 4, 0.0f);
    StoreF32(v + 8, 1.0f);
    StoreF32(v + 12, 0.0f);
    sce::MakeUnitMatrix(m);
    sce::RotateMatrixX(m, m, LoadF32(map + tm::kDirectionAngleX));
    sce::RotateMatrixY(m, m, LoadF32(map + tm::kDirectionAngleY));
    sce::TransformVector(map + tm::kLightDirection, m, v);
  }
  CopyAreaEnvironment(map, LoadU32(area + ta::kEnvironment));
}

void CopyAreaEnvironment(std::uint32_t map, std::uint32_t environment) {
  for (const EnvironmentCopy& c : kEnvironmentCopies) {
    if (c.bytes == 4) StoreU32(map + c.to, LoadU32(environment + c.from));
    if (c.bytes == 2) StoreU16(map + c.to, LoadU16(environment + c.from));
    if (c.bytes == 1) StoreU8(map + c.to, LoadU8(environment + c.from));
  }
}

void ClearAreaLightLists(std::uint32_t list) {
  if (!HaveLightList(list, "ClearAreaLightLists")) return;
  StoreU32(list + all::kCleared12, 0);
  StoreU32(list + all::kEntryCount, 0);
  StoreU32(list + all::kSequenceValues + 0, 0);
  StoreU32(list + all::kSequenceValues + 4, 0);
  StoreU32(list + all::kSequenceValues + 8, 0);
}

void AddAreaLightList(std::uint32_t list, std::uint32_t objects, std::uint32_t count) {
  if (!HaveLightList(list, "AddAreaLightList")) return;
  const std::uint32_t n = LoadU32(list + all::kEntryCount);
  // A 33rd entry would be written past the record, over what follows it.
  if (n >= all::kCapacity) {
    LogOnce("world:area-light-list-full", platform::kLogWarn, "game",
            "AddAreaLightList: the list holds %u entries already; entry dropped", n);
    return;
  }
  StoreU32(list + all::kCounts + 4 * n, count);
  StoreU32(list + all::kArrays + 4 * n, objects);
  StoreU32(list + all::kEntryCount, n + 1);
}

void DrawAreaLightLists(std::uint32_t list, std::uint32_t view, std::uint32_t packet) {
  if (!HaveLightList(list, "DrawAreaLightLists")) return;
  std::uint32_t entries = LoadU32(list + all::kEntryCount);
  if (entries > all::kCapacity) {
    LogOnce("world:area-light-list-count", platform::kLogWarn, "game",
            "DrawAreaLightLists: entry count %u above %u; the first %u drawn", entries, all::kCapacity, all::kCapacity);
    entries = all::kCapacity;
  }
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::uint32_t objects = LoadU32(list + all::kArrays + 4 * i);
    std::uint32_t count = LoadU32(list + all::kCounts + 4 * i);
    // The count comes with the area data: the array it counts must lie in
    // guest memory (RAM through any of its mirrors, or the scratchpad).
    const std::uint32_t room = WordsLeftFrom(objects);
    if (count > room) {
      LogOnce("world:area-light-objects-count", platform::kLogWarn, "game",
              "DrawAreaLightLists: %u light objects at 0x%08X run past guest RAM; %u drawn", count, objects, room);
      count = room;
    }
    for (std::uint32_t j = 0; j < count; ++j) DrawNodeEffect(view, packet, LoadU32(objects + 4 * j));
  }
}

void SelectAreaSky(std::uint32_t map, std::uint32_t area_index) {
  const std::uint32_t area = LoadU32(map + tm::kAreas) + ta::kSize * area_index;
  StoreU32(kSkyRecordWord, LoadU32(area + ta::kSkyRecord));
  ResetSky();
}

float GetModelExtent(std::uint32_t instance) { return LoadF32(LoadU32(instance + 52) + 12); }

}  // namespace tavo::game
