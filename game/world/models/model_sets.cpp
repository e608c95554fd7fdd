/*
 * Builds the two model records of the flight scene from archives already in guest memory: each
 * archive word found in the work area is checked and opened, its entries become ModelDef and
 * ModelInstance arrays or texture records in the work arena, and the resulting addresses go into
 * the set. LoadFlightModelSet allocates the per-player blocks, fills them player by player and
 * then runs LoadProjectileModelSet, which opens the aircraft archives again for the weapon pairs.
 * The small archive records live in a GuestFrame and are reused from one archive to the next. An
 * absent archive or a failed allocation leaves zeros or a zero count.
 */
#include "world/models/model_sets.h"

#include <string>

#include "framework/ai_helpers.h"
#include "framework/arena.h"
#include "framework/camera_setup.h"
#include "framework/guest_frame.h"
#include "framework/sprite_packets.h"
#include "guest_memory.h"
#include "session_log.h"
#include "world/models/model_defs.h"

namespace tavo::game {

using guest::LoadS32;
using guest::LoadU16;
using guest::LoadU32;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;

namespace {

namespace set_f = model_set_field;
namespace proj_f = projectile_set_field;
namespace arc = model_archive_word;

// Decides both how many variant models are read and where the weapon entries begin, so the two
// uses must change together: 2 + 4 puts the first weapon at entry 6, 2 + 5 at entry 7.
constexpr std::int32_t kFiveVariantVersion = 180;  // aircraft archives with five variant models
constexpr std::uint32_t kCollisionArchiveWithoutModels = 5;
constexpr std::int32_t kProjectileModelsAfterHeaderVersion = 160;
// Lies below 160 on purpose, so a two-entry sub-archive takes its models from entries 0 and 1.
constexpr std::int32_t kTwoEntryProjectileVersion = 150;  // what a two-entry sub-archive counts as
constexpr std::uint32_t kModelPairDefs = 2 * kModelDefSize;
constexpr std::uint32_t kModelPairInstances = 2 * kModelInstanceSize;

// GS placement of the player textures 0 and 1 and of the projectile texture
// (64-word blocks).
constexpr std::uint8_t kPlayerTexturePsm = 27;
// Indexed by the texture's number in its archive, not by the player, so both players' headers get
// the same places.
constexpr std::uint16_t kPlayerTextureBase[2] = {0xE00, 0x2300};
constexpr std::uint16_t kPlayerClutBase[2] = {0x3F04, 0x3F14};
constexpr std::uint16_t kProjectileTextureBase = 0x1F00;
constexpr std::uint16_t kProjectileClutBase = 0x3F0C;

constexpr std::uint32_t kLightColourDefault = 0x80000000u;

std::uint32_t WorkArea() { return LoadU32(kFlightWorkAreaWord); }

// Returns 0 when the arena is full, and the caller must test for that before storing through the
// result. The log key contains `what`, so each distinct label is reported separately.
std::uint32_t Alloc(std::uint32_t size, std::int32_t alignment, const char* what) {
  const std::uint32_t block = ArenaAlloc(size, alignment);
  if (block == 0)
    LogOnce(std::string("models:arena-exhausted:") + what, platform::kLogError, "game",
            "%s: the work arena has no room for %u bytes; that part of the model set is left out", what, size);
  return block;
}

// The per-player word or byte of a two-entry block; nothing is written when
// the block could not be allocated.
std::uint32_t PlayerSlot(std::uint32_t record, std::uint32_t field, std::uint32_t p, std::uint32_t size) {
  // `p` must be 0 or 1 and `size` the width of one element: with words, player 1 is at block + 4,
  // with bytes at block + 1.
  const std::uint32_t block = LoadU32(record + field);
  return block == 0 ? 0 : block + size * p;
}
void PutPlayerWord(std::uint32_t record, std::uint32_t field, std::uint32_t p, std::uint32_t value) {
  if (const std::uint32_t slot = PlayerSlot(record, field, p, 4)) StoreU32(slot, value);
}
void PutPlayerByte(std::uint32_t record, std::uint32_t field, std::uint32_t p, std::uint8_t value) {
  if (const std::uint32_t slot = PlayerSlot(record, field, p, 1)) StoreU8(slot, value);
}

// Allocates a per-player block into `field`; with `clear` both words start 0.
void AllocPlayerBlock(std::uint32_t record, std::uint32_t field, std::uint32_t size, std::int32_t alignment,
                      bool clear, const char* what) {
  // Clearing goes in 4-byte steps, so `clear` needs a size that is a multiple of 4. The 2-byte
  // variant count block would be overrun by it and is therefore allocated without clearing.
  const std::uint32_t block = Alloc(size, alignment, what);
  // Stored even when it is 0, because PlayerSlot recognises a missing block by this word.
  StoreU32(record + field, block);
  if (block != 0 && clear)
    for (std::uint32_t at = 0; at < size; at += 4) StoreU32(block + at, 0);
}

// Opens the archive at `data` into `record` when its offset table lies in
// guest memory; an archive word of 0 is an absent archive. Returns false
// (logged once under `key`) otherwise.
bool OpenCheckedArchive(std::uint32_t record, std::uint32_t data, const char* key, const char* what) {
  if (data == 0) {
    LogOnce(std::string("models:archive-absent:") + key, platform::kLogWarn, "game",
            "%s archive word is 0; nothing is loaded from it", what);
    return false;
  }
  // The count is read only once its own four bytes are known to be in guest memory; the offset
  // table behind it, from data + 4, is then checked with that count.
  const bool readable = guest::GuestMemory::Instance().TryHostPointer(data, 4) != nullptr;
  const std::uint32_t count = readable ? LoadU32(data) : 0;
  if (!readable || !ArchiveOffsetsInGuest(data + 4, count)) {
    LogOnce(std::string("models:archive-bad:") + key, platform::kLogWarn, "game",
            "%s archive at 0x%08X with %u entries does not fit in guest memory; nothing is loaded from it", what, data,
            count);
    return false;
  }
  // `record` is written only on success. After a false return it still describes whatever archive
  // was opened in it before, so callers must not read it then.
  OpenArchive(record, data);
  return true;
}

// First word of an archive entry (a model version).
std::int32_t EntryVersion(std::uint32_t record, std::uint32_t index) {
  return LoadS32(GetArchiveEntry(record, index));
}

// The order matters: the instance is built from the definition that the first call fills in.
void InitModel(std::uint32_t def, std::uint32_t instance, std::uint32_t data) {
  InitModelDef(def, data);
  InitModelInstance(instance, def);
}

// A pair of models from the archive's entries `first` and `first` + 1 into
// newly allocated 80-byte definitions and 152-byte instances; both addresses
// are 0 when the arena has no room.
void LoadModelPair(std::uint32_t archive, std::uint32_t first, std::uint32_t& defs, std::uint32_t& instances,
                   const char* what) {
  instances = Alloc(kModelPairInstances, 16, what);
  defs = Alloc(kModelPairDefs, 16, what);
  // The two addresses are either both usable or both 0, so a reader need not handle a definition
  // without an instance.
  if (instances == 0 || defs == 0) {
    defs = instances = 0;
    return;
  }
  for (std::uint32_t k = 0; k < 2; ++k)
    InitModel(defs + kModelDefSize * k, instances + kModelInstanceSize * k, GetArchiveEntry(archive, first + k));
}

// The player's textures: a data address table and a TextureRecord per entry;
// textures 0 and 1 get the fixed indexed format and GS places.
void LoadPlayerTextures(std::uint32_t set, std::uint32_t p, std::uint32_t archive) {
  const std::uint32_t data = LoadU32(WorkArea() + arc::kTextures + arc::kPlayerStride * p);
  // Both words are reset before the first early return, so a player whose texture archive is
  // missing or empty ends with no tables.
  PutPlayerWord(set, set_f::kTextureData, p, 0);
  PutPlayerWord(set, set_f::kTextures, p, 0);
  if (!OpenCheckedArchive(archive, data, "textures", "A player texture")) return;
  const std::uint32_t count = LoadU32(archive);
  if (count == 0) return;
  const std::uint32_t table = Alloc(4 * count, 16, "LoadFlightModelSet textures");
  const std::uint32_t records = Alloc(texture_field::kSize * count, 16, "LoadFlightModelSet textures");
  if (table == 0 || records == 0) return;
  // Published only after both allocations succeeded; the table and the records are parallel arrays
  // sharing the index j.
  PutPlayerWord(set, set_f::kTextureData, p, table);
  PutPlayerWord(set, set_f::kTextures, p, records);
  for (std::uint32_t j = 0; j < count; ++j) {
    const std::uint32_t entry = GetArchiveEntry(archive, j);
    const std::uint32_t record = records + texture_field::kSize * j;
    StoreU32(table + 4 * j, entry);
    InitTextureRecord(record, entry);
    // Later textures keep the format and placement given in their own data.
    if (j >= 2) continue;
    // This word is an address, so the stores below change the texture header it points to and not
    // the record.
    const std::uint32_t header = LoadU32(record + texture_field::kHeader);
    StoreU8(header + texture_header::kPsm, kPlayerTexturePsm);
    StoreU16(header + texture_header::kBase, kPlayerTextureBase[j]);
    // Buffer width counts units of 64 texels, rounded up: a width of 256 gives 319 / 64 = 4, and a
    // width of 100 gives 163 / 64 = 2.
    StoreU8(header + texture_header::kBufferWidth,
            static_cast<std::uint8_t>((LoadU16(header + texture_header::kWidth) + 63) / 64));
    // A texture without a palette header has 0 here and gets no palette place.
    if (const std::uint32_t clut = LoadU32(record + texture_field::kClutHeader))
      StoreU16(clut + texture_header::kBase, kPlayerClutBase[j]);
  }
}

// The four collision models, unless the archive has exactly five entries.
void LoadCollisionModels(std::uint32_t set, std::uint32_t p, std::uint32_t archive) {
  const std::uint32_t data = LoadU32(WorkArea() + arc::kCollision + arc::kPlayerStride * p);
  if (!OpenCheckedArchive(archive, data, "collision", "A player collision-model")) return;
  // Leaving here keeps the collision addresses at the 0 that LoadPlayerAircraft wrote, and the
  // data and upload words at the 0 from their allocation.
  if (LoadU32(archive) == kCollisionArchiveWithoutModels) return;
  const std::uint32_t instances = Alloc(4 * kModelInstanceSize, 16, "LoadFlightModelSet collision models");
  const std::uint32_t defs = Alloc(4 * kModelDefSize, 16, "LoadFlightModelSet collision models");
  if (instances == 0 || defs == 0) return;
  PutPlayerWord(set, set_f::kCollisionInstances, p, instances);
  PutPlayerWord(set, set_f::kCollisionDefs, p, defs);
  // The models are entries 3 to 6, behind the collision data in entry 2.
  for (std::uint32_t j = 0; j < 4; ++j)
    InitModel(defs + kModelDefSize * j, instances + kModelInstanceSize * j, GetArchiveEntry(archive, j + 3));
  PutPlayerWord(set, set_f::kCollisionData, p, GetArchiveEntry(archive, 2));
  // Reached only when the collision models were built; on the earlier returns the flag stays 0.
  PutPlayerWord(set, set_f::kUploadFlags, p, 1);
}

// Fills one player's slots. `archive` and `nested` are scratch archive records owned by the
// caller. Without an aircraft archive the player's textures and collision models are not loaded
// either, whatever their own archive words hold.
void LoadPlayerAircraft(std::uint32_t set, std::uint32_t p, std::uint32_t archive, std::uint32_t nested) {
  const std::uint32_t work = WorkArea();
  // These blocks are allocated uncleared, so the resets here and just below are what give a player
  // without an aircraft defined values.
  for (const std::uint32_t field : {set_f::kInstances, set_f::kDefs, set_f::kCollisionDefs,
                                    set_f::kCollisionInstances})
    PutPlayerWord(set, field, p, 0);
  PutPlayerByte(set, set_f::kVariantCounts, p, 0);
  PutPlayerWord(set, set_f::kTextures, p, 0);

  const std::uint32_t aircraft = LoadU32(work + arc::kAircraft + arc::kPlayerStride * p);
  if (aircraft == 0) return;
  if (!OpenCheckedArchive(archive, aircraft, "aircraft", "A player aircraft")) return;
  // Version 179 gives 4 models in entries 2 to 5, version 180 gives 5 in entries 2 to 6.
  const std::uint32_t variants = EntryVersion(archive, 0) < kFiveVariantVersion ? 4 : 5;

  const std::uint32_t instances = Alloc(kModelInstanceSize * variants, 16, "LoadFlightModelSet variants");
  const std::uint32_t defs = Alloc(kModelDefSize * variants, 16, "LoadFlightModelSet variants");
  // If either allocation fails the variant count stays 0, but node effects, textures and collision
  // models are still tried.
  if (instances != 0 && defs != 0) {
    PutPlayerByte(set, set_f::kVariantCounts, p, static_cast<std::uint8_t>(variants));
    PutPlayerWord(set, set_f::kInstances, p, instances);
    PutPlayerWord(set, set_f::kDefs, p, defs);
    for (std::uint32_t j = 0; j < variants; ++j)
      InitModel(defs + kModelDefSize * j, instances + kModelInstanceSize * j, GetArchiveEntry(archive, j + 2));
  }

  // The node-effect records of entry 1, by address.
  if (OpenCheckedArchive(nested, GetArchiveEntry(archive, 1), "node-effects", "A player node-effect")) {
    // `nested` is used here so that `archive` stays open on the aircraft while its entry 1 is
    // read.
    const std::uint32_t count = LoadU32(nested);
    const std::uint32_t table = Alloc(4 * count, 16, "LoadFlightModelSet node effects");
    if (table != 0) {
      PutPlayerWord(set, set_f::kNodeEffects, p, table);
      for (std::uint32_t j = 0; j < count; ++j) StoreU32(table + 4 * j, GetArchiveEntry(nested, j));
    }
  }

  // From here on `archive` is reopened on the texture and then the collision archive, so anything
  // that needs the aircraft's entries has to come before this call.
  LoadPlayerTextures(set, p, archive);
  LoadCollisionModels(set, p, archive);
}

// The player's weapon model pairs: the aircraft archive's entries after the
// variant models, each a sub-archive with its two models in entries 2 and 3.
void LoadWeaponModels(std::uint32_t set, std::uint32_t p, std::uint32_t archive, std::uint32_t nested) {
  const std::uint32_t aircraft = LoadU32(WorkArea() + arc::kAircraft + arc::kPlayerStride * p);
  // Cleared first: a player with no weapon pairs keeps no stale addresses.
  PutPlayerWord(set, proj_f::kWeaponInstancePairs, p, 0);
  PutPlayerWord(set, proj_f::kWeaponDefPairs, p, 0);
  PutPlayerWord(set, proj_f::kWeaponCounts, p, 0);
  if (aircraft == 0) return;
  if (!OpenCheckedArchive(archive, aircraft, "aircraft", "A player aircraft")) return;
  const std::uint32_t first = EntryVersion(archive, 0) >= kFiveVariantVersion ? 7 : 6;
  // The subtraction wraps in unsigned arithmetic and the cast turns it back into a signed number:
  // 4 entries with `first` 6 give -2. The value is stored as it is, since readers take 0 or less
  // as no weapons.
  const std::int32_t pairs = static_cast<std::int32_t>(LoadU32(archive) - first);
  PutPlayerWord(set, proj_f::kWeaponCounts, p, static_cast<std::uint32_t>(pairs));
  if (pairs <= 0) return;
  const std::uint32_t count = static_cast<std::uint32_t>(pairs);
  const std::uint32_t instance_table = Alloc(4 * count, 16, "LoadProjectileModelSet weapons");
  const std::uint32_t def_table = Alloc(4 * count, 16, "LoadProjectileModelSet weapons");
  if (instance_table == 0 || def_table == 0) {
    // Takes back the count stored above, so that it never promises pairs without tables.
    PutPlayerWord(set, proj_f::kWeaponCounts, p, 0);
    return;
  }
  PutPlayerWord(set, proj_f::kWeaponInstancePairs, p, instance_table);
  PutPlayerWord(set, proj_f::kWeaponDefPairs, p, def_table);
  for (std::uint32_t j = 0; j < count; ++j) {
    // Reset for each pair; a pair the arena cannot hold leaves 0 in both tables at its index while
    // the later ones are still tried.
    std::uint32_t defs = 0, instances = 0;
    OpenArchive(nested, GetArchiveEntry(archive, first + j));
    LoadModelPair(nested, 2, defs, instances, "LoadProjectileModelSet weapons");
    StoreU32(instance_table + 4 * j, instances);
    StoreU32(def_table + 4 * j, defs);
  }
}

}  // namespace

// The per-player blocks have to exist before the players are loaded, because PutPlayerWord and
// PutPlayerByte silently drop values for a missing block. The fields marked uncleared are the ones
// LoadPlayerAircraft writes on every path.
void LoadFlightModelSet(std::uint32_t set) {
  struct Block {
    std::uint32_t field, size;
    std::int32_t alignment;
    bool clear;  // words that only some paths write start 0
  };
  static constexpr Block kBlocks[] = {
      {set_f::kInstances, 8, 16, false},      {set_f::kDefs, 8, 16, false},
      {set_f::kTextureData, 8, 16, true},     {set_f::kTextures, 8, 16, false},
      {set_f::kNodeEffects, 8, 16, true},     {set_f::kUploadFlags, 8, 4, true},
      {set_f::kVariantCounts, 2, 1, false},   {set_f::kCollisionInstances, 8, 16, false},
      {set_f::kCollisionDefs, 8, 16, false},  {set_f::kCollisionData, 8, 16, true},
  };
  for (const Block& block : kBlocks)
    AllocPlayerBlock(set, block.field, block.size, block.alignment, block.clear, "LoadFlightModelSet");

  // Two scratch archive records, 16 bytes apart, shared by both players in turn.
  GuestFrame frame(32);
  for (std::uint32_t p = 0; p < 2; ++p) LoadPlayerAircraft(set, p, frame.at(0), frame.at(16));

  // The projectile record's address comes from its own guest word and not from `set`; its loader
  // does not read this set.
  LoadProjectileModelSet(LoadU32(kProjectileModelSetWord));

  StoreU32(set + set_f::kModeWord, 3);
  // Starting at 0 means that both the shade overlay and the drop shadow are drawn.
  AllocPlayerBlock(set, set_f::kDrawFlags, 8, 4, true, "LoadFlightModelSet");
  for (std::uint32_t p = 0; p < 2; ++p) {
    StoreU32(set + set_f::kLightColour + 4 * p, kLightColourDefault);
    // Light directions and colours lie inside the record itself, 16 and 4 bytes per player, so
    // they need no block. The default direction is (0, 0, 1) with a fourth component of 1.
    const std::uint32_t direction = set + set_f::kLightDirection + 16 * p;
    StoreF32(direction, 0.0f);
    StoreF32(direction + 4, 0.0f);
    StoreF32(direction + 8, 1.0f);
    StoreF32(direction + 12, 1.0f);
    StoreU32(set + set_f::kSecondLightColour + 4 * p, kLightColourDefault);
  }
  StoreU32(set + set_f::kFlags, 0);
}

// Can run without the flight set's results, since it reads the archive words and opens the
// aircraft archives itself. Four scratch archive records are kept apart because the weapon and
// projectile loops each need an outer and a nested archive open together.
void LoadProjectileModelSet(std::uint32_t set) {
  StoreU32(set + proj_f::kFlags, 0);
  GuestFrame frame(64);
  const std::uint32_t aircraft_archive = frame.at(0), weapon_archive = frame.at(16);
  const std::uint32_t projectiles = frame.at(32), sub_archive = frame.at(48);
  const std::uint32_t work = WorkArea();

  // The common projectiles' model pairs.
  std::uint32_t count = 0;
  if (OpenCheckedArchive(projectiles, LoadU32(work + arc::kProjectiles), "projectiles", "The projectile"))
    count = LoadU32(projectiles);
  const std::uint32_t instance_table = Alloc(4 * count, 16, "LoadProjectileModelSet");
  const std::uint32_t def_table = Alloc(4 * count, 16, "LoadProjectileModelSet");
  // If only one table was allocated, its address is still stored below, so readers must go by the
  // count and not by a nonzero table address.
  if (instance_table == 0 || def_table == 0) count = 0;
  StoreU32(set + proj_f::kCount, count);
  StoreU32(set + proj_f::kInstancePairs, instance_table);
  StoreU32(set + proj_f::kDefPairs, def_table);
  for (std::uint32_t i = 0; i < count; ++i) {
    OpenArchive(sub_archive, GetArchiveEntry(projectiles, i));
    const std::int32_t version = EntryVersion(sub_archive, 0);
    // With two entries, entry 0 is itself a model. A first word of 180 there would select entries
    // 2 and 3, which do not exist; counting it as 150 selects 0 and 1. Larger sub-archives go by
    // their version: 159 selects 0 and 1, 160 selects 2 and 3.
    const std::int32_t effective = LoadU32(sub_archive) == 2 ? kTwoEntryProjectileVersion : version;
    std::uint32_t defs = 0, instances = 0;
    LoadModelPair(sub_archive, effective >= kProjectileModelsAfterHeaderVersion ? 2 : 0, defs, instances,
                  "LoadProjectileModelSet");
    StoreU32(instance_table + 4 * i, instances);
    StoreU32(def_table + 4 * i, defs);
  }

  // The shared projectile texture.
  const std::uint32_t texture = set + proj_f::kTexture;
  const std::uint32_t texture_data = LoadU32(work + arc::kProjectileTexture);
  if (texture_data != 0) {
    InitTextureRecord(texture, texture_data);
    StoreU16(LoadU32(texture + texture_field::kHeader) + texture_header::kBase, kProjectileTextureBase);
    if (const std::uint32_t clut = LoadU32(texture + texture_field::kClutHeader))
      StoreU16(clut + texture_header::kBase, kProjectileClutBase);
  } else {
    LogOnce("models:archive-absent:projectile-texture", platform::kLogWarn, "game",
            "The projectile texture word is 0; no projectile texture is loaded");
    // Zeroes the whole embedded record, so no earlier header or palette address remains in it.
    for (std::uint32_t at = 0; at < texture_field::kSize; at += 4) StoreU32(texture + at, 0);
  }

  // Left uncleared because the player loop below writes both entries of all five: the display
  // words directly, the weapon fields through LoadWeaponModels, which resets them before its first
  // return.
  for (const std::uint32_t field : {proj_f::kWeaponInstancePairs, proj_f::kWeaponDefPairs, proj_f::kWeaponCounts,
                                    proj_f::kFixedWeaponWords, proj_f::kPylonWeaponWords})
    AllocPlayerBlock(set, field, 8, 16, false, "LoadProjectileModelSet");

  for (std::uint32_t p = 0; p < 2; ++p) {
    const std::uint32_t fixed = Alloc(4 * kFixedWeaponModels, 16, "LoadProjectileModelSet display words");
    if (fixed != 0)
      for (std::uint32_t k = 0; k < kFixedWeaponModels; ++k) StoreU32(fixed + 4 * k, 0);
    // A failed allocation is stored as 0, marking the player's display words as absent.
    PutPlayerWord(set, proj_f::kFixedWeaponWords, p, fixed);
    const std::uint32_t pylon = Alloc(4 * kPylonWeapons, 16, "LoadProjectileModelSet display words");
    if (pylon != 0)
      for (std::uint32_t k = 0; k < kPylonWeapons; ++k) StoreU32(pylon + 4 * k, 0);
    PutPlayerWord(set, proj_f::kPylonWeaponWords, p, pylon);
    LoadWeaponModels(set, p, aircraft_archive, weapon_archive);
  }

  // Bit 1 requests the texture upload and is set last, only when there is texture data; otherwise
  // the flags keep the 0 written at the start.
  if (texture_data != 0) StoreU32(set + proj_f::kFlags, LoadU32(set + proj_f::kFlags) | 2);
}

}  // namespace tavo::game
