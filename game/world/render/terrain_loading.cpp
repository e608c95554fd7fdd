/*
 * Fills two terrain area records with the addresses of their data and builds the tables that go
 * with them in the work arena. LoadTerrainMap takes area 0's blocks from work-area words and has
 * LoadTerrainArea take area 1's from the entries of a single archive; both then use the same
 * loaders for models, textures and light objects. Archive records live in the caller's guest frame
 * and are reopened by one loader after another, so their contents do not outlast a loader call. A
 * missing block or a full arena is logged and loading goes on with what remains.
 */
#include "world/render/terrain_loading.h"

#include <bit>
#include <string>

#include "framework/ai_helpers.h"
#include "framework/arena.h"
#include "framework/camera_setup.h"
#include "framework/guest_frame.h"
#include "framework/sprite_packets.h"
#include "guest_libc.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "world/models/model_defs.h"
#include "world/render/world_state.h"
#include "world/sky/sky_pass.h"
#include "world/terrain/terrain_map.h"

namespace tavo::game {

using guest::LoadF32;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU64;
using guest::StoreF32;
using guest::StoreU32;
namespace ta = terrain_area;
namespace tm = terrain_map;
namespace src = terrain_source;

namespace {

// ArchiveRecord fields.
constexpr std::uint32_t kArchiveCount = 0;
constexpr std::uint32_t kArchiveOffsets = 8;

// The area field each plain data block goes to: area 0's from a work-area
// word, area 1's from an archive entry.
struct DataBlock {
  std::uint32_t field, work_word, entry;
};
// Both areas are filled from this table, and LoadTerrainMap also tests its work words for
// completeness, so a new row affects all three loops.
constexpr DataBlock kDataBlocks[] = {
    {ta::kHeightCellTable, src::kHeightCellTable, 0},
    {ta::kHeightData, src::kHeightData, 1},
    {8, src::kShadeTable, 2},
    {12, src::kShadeData, 3},
    {16, src::kPalette, 4},
    {ta::kAttributeTable, src::kAttributeTable, 5},
    {ta::kAttributeGrid, src::kAttributeGrid, 6},
    {ta::kData28, src::kColourTable, area_entry::kColourTable},
};

// The archive's entry count when its offset table lies in guest memory, else
// 0 (read as an empty archive): the count comes from the disc and sizes the
// allocations and loops over the entries.
std::uint32_t BoundedEntryCount(std::uint32_t record, const char* what) {
  const std::uint32_t count = LoadU32(record + kArchiveCount);
  if (count == 0) return 0;
  const std::uint32_t offsets = LoadU32(record + kArchiveOffsets);
  // The log key includes `what`, so each kind of archive is reported once, and a second bad one of
  // the same kind stays silent.
  if (!ArchiveOffsetsInGuest(offsets, count)) {
    LogOnce(std::string("terrain:archive-count-") + what, platform::kLogWarn, "game",
            "Terrain loading: the %s archive at 0x%08X claims %u entries, past guest memory; read as empty", what,
            offsets - 4, count);
    return 0;
  }
  return count;
}

// Returns 0 when the arena is full. Callers must test for that before writing, since the result is
// used as a guest address.
std::uint32_t AllocOrLog(std::uint32_t size, std::int32_t alignment, const char* what) {
  const std::uint32_t block = ArenaAlloc(size, alignment);
  if (block == 0)
    LogOnce(std::string("terrain:load-arena-") + what, platform::kLogError, "game",
            "Terrain loading: the work arena has no room for %s (%u bytes); left out", what, size);
  return block;
}

// Only logs; the caller still has to clear its fields or return.
void ReportMissing(const char* what) {
  LogOnce(std::string("terrain:missing-") + what, platform::kLogWarn, "game",
          "Terrain loading: no %s was loaded (address 0); the flight goes on without it", what);
}

// Texture tile image tables of mip levels 0..3 (area +32..+44): a block whose
// first word is 4 is an archive of one sub-archive per level, each level
// getting the array of its tiles' addresses; any other block serves all four.
void LoadTileImageTables(std::uint32_t area, std::uint32_t block, std::uint32_t archive, std::uint32_t sub_archive) {
  const std::uint32_t tables = area + ta::kData32;
  if (block == 0) {
    ReportMissing("tile image block");
    for (std::uint32_t level = 0; level < kTileMipLevels; ++level) StoreU32(tables + 4 * level, 0);
    return;
  }
  if (LoadU32(block) != kTileMipLevels) {
    for (std::uint32_t level = 0; level < kTileMipLevels; ++level) StoreU32(tables + 4 * level, block);
    return;
  }
  OpenArchive(archive, block);
  // The block's first word was 4, yet the bounded count is 0 when the offset table runs past guest
  // memory. Without this test the call below would read four entries regardless.
  if (BoundedEntryCount(archive, "tile image") < kTileMipLevels) {
    for (std::uint32_t level = 0; level < kTileMipLevels; ++level) StoreU32(tables + 4 * level, 0);
    return;
  }
  LoadArchiveEntryTables(archive, sub_archive, tables, kTileMipLevels);
}

// A new TextureRecord for the area's terrain texture, with its GS bases.
std::uint32_t LoadAreaTexture(std::uint32_t data) {
  if (data == 0) {
    ReportMissing("terrain texture");
    return 0;
  }
  const std::uint32_t record = AllocOrLog(40, 16, "a terrain texture record");
  if (record == 0) return 0;
  InitTextureRecord(record, data);
  // Both areas' records get the same two bases, so their textures share one place in GS memory.
  SetTextureVramAddresses(record, kTerrainTextureBase, kTerrainClutBase);
  return record;
}

// The old environment's fix-up: the sun colour for a high viewer takes the
// low viewer's, and the cloud-shadow alpha comes from the current sky record.
void AdaptOldEnvironment(std::uint32_t map, std::uint32_t environment) {
  if (environment == 0) {
    ReportMissing("area 0 environment record");
    return;
  }
  // The record's first word is its version, compared as signed, so a negative value also counts as
  // old.
  if (static_cast<std::int32_t>(LoadU32(environment)) >= static_cast<std::int32_t>(kEnvironmentVersion)) return;
  const OldEnvironmentValues values = OldEnvironmentDebugValues(map);
  const std::uint64_t words[2] = {values.scaled_word, values.constant};
  sce::printf(kOldEnvironmentFormat, words, 2);
  // These are the two colours SunColour blends between, so once they are equal the viewer's height
  // no longer matters, apart from rounding.
  StoreU32(environment + 36, LoadU32(environment + 32));
  const std::uint32_t sky = LoadU32(kSkyRecordWord);
  // The low 24 bits are kept, and only the low byte of the sky halfword survives the shift:
  // 0x00123456 with 0x0180 gives 0x80123456.
  StoreU32(environment + 44,
           (LoadU32(environment + 44) & 0xFFFFFFu) | static_cast<std::uint32_t>(LoadU16(sky + 302)) << 24);
}

}  // namespace

void LoadTerrainMap(std::uint32_t map) {
  const std::uint32_t area = LoadU32(map + tm::kAreas);
  if (area == 0) {
    ReportMissing("terrain area record");
    return;
  }
  const std::uint32_t work = LoadU32(kFlightWorkAreaWord);
  GuestFrame frame(32);
  const std::uint32_t archive = frame.at(0), sub_archive = frame.at(16);

  // A grid the terrain passes or the draw state would read at guest address
  // 0 leaves the area unloaded.
  bool complete = true;
  // One zero address is enough to leave the loaded flag clear. The fields are still stored below,
  // so readers must go by the flag and not by a single non-zero field.
  for (const DataBlock& b : kDataBlocks) complete = complete && LoadU32(work + b.work_word) != 0;
  complete = complete && LoadU32(work + src::kObjectTable) != 0 && LoadU32(work + src::kObjectGrid) != 0;
  if (!complete) ReportMissing("area 0 grid block");
  StoreU32(area + ta::kFlags, complete ? 1u : 0u);
  for (const DataBlock& b : kDataBlocks) StoreU32(area + b.field, LoadU32(work + b.work_word));
  LoadTileImageTables(area, LoadU32(work + src::kTileImages), archive, sub_archive);
  StoreU32(area + ta::kObjectTable, LoadU32(work + src::kObjectTable));
  StoreU32(area + ta::kObjectGrid, LoadU32(work + src::kObjectGrid));
  LoadAreaModels(area, archive, LoadU32(work + src::kModels));
  LoadAreaTextureLists(area, archive, sub_archive, LoadU32(work + src::kTextureLists));
  StoreU32(area + ta::kTextureRecord, LoadAreaTexture(LoadU32(work + src::kTexture)));
  LoadAreaLightObjects(area, archive, LoadU32(work + src::kLightObjects));
  StoreU32(area + ta::kSkyRecord, LoadU32(work + src::kSkyRecord));
  StoreU32(area + ta::kEnvironment, LoadU32(work + src::kEnvironment));

  LoadTerrainArea(map, LoadU32(work + src::kAreaArchive), 1);
  StoreU32(map + tm::kCurrentArea, 0);
  // LoadTerrainArea does not set these two fields, so they come from the work area. They are
  // stored even when it returned early and left area 1 unloaded.
  const std::uint32_t area1 = area + ta::kSize;
  StoreU32(area1 + ta::kEnvironment, LoadU32(work + src::kArea1Environment));
  StoreU32(area1 + ta::kSkyRecord, LoadU32(work + src::kArea1SkyRecord));
  UpdateTerrainMapArea(map);

  // Base distances to which SetupTerrainFrame adds its focal-length term for each view. With cells
  // 2048 units wide, the fixed first and last values are 4 and 16 cells; the middle two are copied
  // as raw float bits.
  StoreF32(map + tm::kScale80 + 0, 8192.0f);
  StoreU32(map + tm::kScale80 + 4, LoadU32(kDetailDistance1));
  StoreU32(map + tm::kScale80 + 8, LoadU32(kDetailDistance2));
  StoreF32(map + tm::kScale80 + 12, 32768.0f);

  // Only area 0's environment is adapted. The sky record is read through kSkyRecordWord, so that
  // word must already be set.
  AdaptOldEnvironment(map, LoadU32(area + ta::kEnvironment));
}

void LoadTerrainArea(std::uint32_t map, std::uint32_t data, std::uint32_t index) {
  const std::uint32_t areas = LoadU32(map + tm::kAreas);
  if (areas == 0) {
    ReportMissing("terrain area record");
    return;
  }
  const std::uint32_t area = areas + ta::kSize * index;
  // Cleared first, so that each early return below leaves the area marked as unloaded.
  StoreU32(area + ta::kFlags, 0);
  if (data == 0) {
    ReportMissing("area archive");
    return;
  }
  // Three records of 16 bytes. `archive` has to stay open to the end because the `entry` lambda
  // reads it, which is why the nested loaders are given `entries` and `sub_archive` to overwrite.
  GuestFrame frame(48);
  const std::uint32_t archive = frame.at(0), entries = frame.at(16), sub_archive = frame.at(32);
  OpenArchive(archive, data);
  const std::uint32_t count = BoundedEntryCount(archive, "area");
  if (count == 0) return;
  if (count < area_entry::kCount) {
    LogOnce("terrain:area-archive-short", platform::kLogWarn, "game",
            "LoadTerrainArea: the area archive at 0x%08X has %u of its %u entries; area %u left unloaded", data, count,
            area_entry::kCount, index);
    return;
  }
  // Set before the nested loaders run, so the flag says that the archive was usable, not that each
  // table found room in the arena.
  StoreU32(area + ta::kFlags, LoadU32(area + ta::kFlags) | 1u);
  const auto entry = [&](std::uint32_t i) { return GetArchiveEntry(archive, i); };
  for (const DataBlock& b : kDataBlocks) StoreU32(area + b.field, entry(b.entry));
  LoadTileImageTables(area, entry(area_entry::kTileImages), entries, sub_archive);
  StoreU32(area + ta::kObjectTable, entry(area_entry::kObjectTable));
  StoreU32(area + ta::kObjectGrid, entry(area_entry::kObjectGrid));
  LoadAreaModels(area, entries, entry(area_entry::kModels));
  LoadAreaTextureLists(area, entries, sub_archive, entry(area_entry::kTextureLists));
  StoreU32(area + ta::kTextureRecord, LoadAreaTexture(entry(area_entry::kTexture)));
  LoadAreaLightObjects(area, entries, entry(area_entry::kLightObjects));
}

// Address and count start at 0 and the count is stored last, so an early return never leaves a
// count without its instance array.
void LoadAreaModels(std::uint32_t area, std::uint32_t archive, std::uint32_t data) {
  StoreU32(area + ta::kObjectMeshes, 0);
  StoreU32(area + ta::kMeshCount, 0);
  if (data == 0) {
    ReportMissing("object model archive");
    return;
  }
  OpenArchive(archive, data);
  const std::uint32_t count = BoundedEntryCount(archive, "object model");
  const std::uint32_t defs = AllocOrLog(count * kModelDefSize, 16, "the object model definitions");
  if (defs == 0) return;
  const std::uint32_t instances = AllocOrLog(count * kModelInstanceSize, 16, "the object model instances");
  if (instances == 0) return;
  StoreU32(area + ta::kObjectMeshes, instances);
  // Entry, definition and instance share index i. The area keeps only the address of the instance
  // array, so both arrays have to stay in the arena as long as the area is used.
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t def = defs + kModelDefSize * i;
    InitModelDef(def, GetArchiveEntry(archive, i));
    InitModelInstance(instances + kModelInstanceSize * i, def);
  }
  StoreU32(area + ta::kMeshCount, count);
}

void LoadAreaLightObjects(std::uint32_t area, std::uint32_t archive, std::uint32_t data) {
  StoreU32(area + ta::kLightObjects, 0);
  StoreU32(area + ta::kLightObjectCount, 0);
  if (data == 0) {
    ReportMissing("light object archive");
    return;
  }
  OpenArchive(archive, data);
  const std::uint32_t count = BoundedEntryCount(archive, "light object");
  const std::uint32_t objects = AllocOrLog(count * 4, 16, "the light object list");
  if (objects == 0) return;
  StoreU32(area + ta::kLightObjects, objects);
  // The list holds the entries' addresses, not copies, so the archive data must stay in memory.
  for (std::uint32_t i = 0; i < count; ++i) StoreU32(objects + 4 * i, GetArchiveEntry(archive, i));
  StoreU32(area + ta::kLightObjectCount, count);
}

void LoadAreaTextureLists(std::uint32_t area, std::uint32_t archive, std::uint32_t sub_archive, std::uint32_t data) {
  StoreU32(area + ta::kTextureLists, 0);
  StoreU32(area + ta::kTextureListCount, 0);
  if (data == 0) {
    ReportMissing("texture list archive");
    return;
  }
  OpenArchive(archive, data);
  const std::uint32_t count = BoundedEntryCount(archive, "texture list");
  const std::uint32_t table = AllocOrLog(count * 4, 4, "the texture list table");
  if (table == 0) return;
  StoreU32(area + ta::kTextureLists, table);
  // The stored count covers the lists, including ones whose address is 0 because their table did
  // not fit. Readers must test each address.
  LoadArchiveEntryTables(archive, sub_archive, table, count);
  StoreU32(area + ta::kTextureListCount, count);
}

// Writes `count` table addresses to `table`, one per sub-archive: sub-archives of 3 and 5 entries
// get tables of 12 and 20 bytes. The lengths are not stored. The two records must differ, since
// `archive` is read again after `sub_archive` is opened. `count` must not exceed the outer
// archive's entries.
void LoadArchiveEntryTables(std::uint32_t archive, std::uint32_t sub_archive, std::uint32_t table,
                            std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    OpenArchive(sub_archive, GetArchiveEntry(archive, i));
    const std::uint32_t n = BoundedEntryCount(sub_archive, "nested");
    const std::uint32_t entries = AllocOrLog(n * 4, 4, "an entry address table");
    StoreU32(table + 4 * i, entries);
    // The 0 just stored marks this table as absent, and the remaining sub-archives are still
    // loaded.
    if (entries == 0) continue;
    for (std::uint32_t k = 0; k < n; ++k) StoreU32(entries + 4 * k, GetArchiveEntry(sub_archive, k));
  }
}

// The word at map + 184 is read as a signed integer and scaled in single precision. The product is
// then widened to double, because printf takes floating-point arguments as doubles, and passed as
// its 64 raw bits. The second value is already 64 bits wide and goes through unchanged.
OldEnvironmentValues OldEnvironmentDebugValues(std::uint32_t map) {
  const float word = guest::FpuFromDouble(static_cast<double>(static_cast<std::int32_t>(LoadU32(map + 184))));
  const double scaled = guest::FpuMul(word, LoadF32(kOldEnvironmentFactor));
  return {std::bit_cast<std::uint64_t>(scaled), LoadU64(kOldEnvironmentValue)};
}

}  // namespace tavo::game
