/*
 * Turns model archives into the table the unit code works on, then reads and animates the models
 * through it. CreateUnitModelTable has to run first: it loads the kinds with LoadUnitModelKind and
 * gives each unit its own instances of them, while definitions, textures and effect lists stay
 * shared by kind. The accessors resolve a unit through CurrentVariant, so they follow the variant
 * byte in the unit record at the moment of the call. Units 0 and 1 are the players, whose kinds,
 * radius and joint updates come from other sources than those of the remaining units.
 * UpdateUnitJointMatrices also marks the cached triangles as stale.
 */
#include "world/terrain/unit_models.h"

#include <string>

#include "framework/ai_helpers.h"
#include "framework/arena.h"
#include "framework/camera_setup.h"
#include "framework/guest_frame.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "vu0_math.h"
#include "world/models/joints.h"
#include "world/models/matrix_routines.h"
#include "world/models/model_channels.h"
#include "world/models/model_defs.h"
#include "world/models/model_sets.h"
#include "world/models/part_animation.h"
#include "world/render/world_state.h"
#include "world/terrain/unit_update.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuDiv;
using guest::FpuFloatToInt;
using guest::FpuMul;
using guest::FpuSub;
using guest::FpuUnsignedToFloat;
using guest::LoadF32;
using guest::LoadS32;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreU32;

namespace {

namespace tbl = unit_model_table_field;
namespace ent = unit_model_entry_field;
namespace var = unit_model_variant_field;
namespace kind_f = unit_model_kind_field;
namespace inst = model_instance_field;

constexpr std::uint32_t kWorkAreaUnitArchive = 5864;
constexpr std::uint32_t kWorkAreaPlayerArchives = 5980;  // + 64 per player
constexpr std::uint32_t kWorkAreaStepFrames = 5716;
constexpr std::uint32_t kWorkAreaFrames = 5724;
constexpr std::uint32_t kMainContextWord = 0x4104A8u;
// 32 MB, the size of the console's main memory; the first address past its end.
constexpr std::uint32_t kGuestRamEnd = 0x2000000u;
// In a unit's list of variant kinds, marks a variant that has no model.
constexpr std::uint32_t kNoKind = 255;

// Fixed numbers of instances the unit code touches.
constexpr std::uint32_t kChannelInstances = 3;
// Upper limits only: the loops take the smaller of these and the variant's own instance count.
constexpr std::uint32_t kJointInstances = 4;
constexpr float kMissingPlayerRadius = 10.0f;
constexpr float kNoTrailHalfSpan = 0.0f;

// Returns 0 when the arena is full, so each caller must test the result before storing through it.
// The log key contains `what`, which gives each caller its own single message.
std::uint32_t Alloc(std::uint32_t size, std::int32_t alignment, const char* what) {
  const std::uint32_t block = ArenaAlloc(size, alignment);
  if (block == 0)
    LogOnce(std::string("units:arena-exhausted:") + what, platform::kLogError, "game",
            "%s: the work arena has no room for %u bytes; unit models stop loading here", what, size);
  return block;
}

// The archive's entry count, bounded; `record` is a 12-byte guest record.
std::uint32_t OpenBoundedArchive(std::uint32_t record, std::uint32_t data, const char* what) {
  // Only the returned count is limited; the word in the record keeps the archive's own figure.
  // Loops over the entries must therefore run on the return value.
  OpenArchive(record, data);
  const std::uint32_t count = LoadU32(record);
  if (count > kMaxUnitModelArchiveEntries) {
    LogOnce(std::string("units:archive-count:") + what, platform::kLogError, "game",
            "%s archive at 0x%08X claims %u entries; the first %u are used", what, data, count,
            kMaxUnitModelArchiveEntries);
    return kMaxUnitModelArchiveEntries;
  }
  return count;
}

// An entry's address, 0 when its offset leads out of guest RAM.
std::uint32_t Entry(std::uint32_t record, std::uint32_t index) {
  const std::uint32_t address = GetArchiveEntry(record, index);
  if (address >= kGuestRamEnd) {
    LogOnce("units:archive-offset", platform::kLogError, "game",
            "Unit model archive at 0x%08X: entry %u lies outside guest memory; left out", LoadU32(record + 4), index);
    return 0;
  }
  return address;
}

// Clears the five words of a kind. A load that stops early then leaves a definition count of 0,
// and variants built on that kind have no instances.
void ClearKind(std::uint32_t kind) {
  for (std::uint32_t k = 0; k < kUnitModelKindSize; k += 4) StoreU32(kind + k, 0);
}

// The instance count of 0 is what the accessors test, so an empty variant yields neutral results
// instead of a read through a null instance address. Kind -1 cannot equal a real kind number,
// which is a byte.
void SetEmptyVariant(std::uint32_t variant) {
  StoreU32(variant + var::kInstances, 0);
  StoreU32(variant + var::kExtras, 0);
  StoreU32(variant + var::kTexture, 0);
  StoreU32(variant + var::kKind, 0xFFFFFFFFu);
  StoreU32(variant + var::kInstanceCount, 0);
  StoreU32(variant + var::kDetailClass, 0);
}

// The unit count of the unit table header, bounded like the unit update's.
std::uint32_t UnitCount() {
  // Two loads: the guest word holds the header's address, and the header's first word is the
  // count.
  const std::uint32_t count = LoadU32(LoadU32(kUnitTableHeaderWord));
  return count > kMaxUnits ? kMaxUnits : count;
}

// The current variant of a unit, 0 (logged once) when the unit or its
// variant is out of range.
std::uint32_t CurrentVariant(std::uint32_t table, std::uint32_t unit) {
  // The unit number is checked before it indexes the pointer table, and the variant byte before it
  // indexes the variant array. Variant 2 of a unit with three variants lies 64 bytes into the
  // array; a byte of 3 would be refused.
  if (unit >= UnitCount()) {
    LogOnce("units:model-unit", platform::kLogWarn, "game", "Unit model of unit %u asked for; the table has %u",
            unit, UnitCount());
    return 0;
  }
  const std::uint32_t entry = LoadU32(table + tbl::kEntries) + kUnitModelEntrySize * unit;
  const std::uint32_t v = LoadU8(LoadU32(kUnitPointerTable + 4 * unit) + unit_field::kVariant);
  if (v >= LoadU32(entry + ent::kVariantCount)) {
    LogOnce("units:model-variant", platform::kLogWarn, "game", "Unit %u is on model variant %u of %u", unit, v,
            LoadU32(entry + ent::kVariantCount));
    return 0;
  }
  return LoadU32(entry + ent::kVariants) + kUnitModelVariantSize * v;
}

// Accepts the 0 that CurrentVariant returns on failure, so callers can go straight to a count and
// need no separate null test.
std::uint32_t VariantInstanceCount(std::uint32_t variant) {
  return variant == 0 ? 0 : LoadU32(variant + var::kInstanceCount);
}

// The first instance of the unit's current variant; 0 for an empty one.
std::uint32_t FirstInstance(std::uint32_t table, std::uint32_t unit) {
  const std::uint32_t variant = CurrentVariant(table, unit);
  if (VariantInstanceCount(variant) == 0) return 0;
  return LoadU32(variant + var::kInstances);
}

std::uint32_t Min(std::uint32_t a, std::uint32_t b) { return a < b ? a : b; }

}  // namespace

std::uint32_t FlightUnitCount() { return UnitCount(); }

std::uint32_t CurrentUnitModelVariant(std::uint32_t table, std::uint32_t unit) { return CurrentVariant(table, unit); }

// Fills one kind from an archive in either of two layouts. The newer one holds a head, extra data,
// a texture and four models in entries 0 to 6; the older one holds the texture in entry 0 and a
// model in each further entry. The kind is cleared first, and the definition count is written only
// after the definitions are set up, so a load that fails before that point leaves a kind without
// models.
void LoadUnitModelKind(std::uint32_t /*table*/, std::uint32_t kind, std::uint32_t data) {
  ClearKind(kind);
  if (data == 0) return;
  GuestFrame frame(32);
  const std::uint32_t record = frame.at(0), extras = frame.at(16);
  const std::uint32_t n = OpenBoundedArchive(record, data, "Unit model");
  if (n == 0) {
    LogOnce("units:kind-empty-archive", platform::kLogError, "game",
            "Unit model archive at 0x%08X has no entries; the kind stays empty", data);
    return;
  }
  const std::uint32_t head = Entry(record, 0);
  if (head == 0) return;
  StoreU32(kind + kind_f::kDetailClass, LoadU32(head + 4));
  // Five entries are too few for the newer layout, so such an archive is given 150, below the
  // limit of 160, without reading its version word. For other counts the first word of entry 0
  // decides.
  const std::int32_t version = n == 5 ? kUnitModelFiveEntryVersion : LoadS32(head);

  if (version >= kUnitModelNewFormatVersion) {
    if (n < 7) {
      LogOnce("units:kind-short-archive", platform::kLogError, "game",
              "Unit model archive at 0x%08X has %u entries, fewer than its four models need; the kind stays empty",
              data, n);
      return;
    }
    StoreU32(kind + kind_f::kTexture, Entry(record, 2));
    const std::uint32_t defs = Alloc(4 * kModelDefSize, 16, "LoadUnitModelKind");
    if (defs == 0) return;
    StoreU32(kind + kind_f::kDefs, defs);
    for (std::uint32_t m = 0; m < 4; ++m) InitModelDef(defs + kModelDefSize * m, Entry(record, 3 + m));
    StoreU32(kind + kind_f::kDefCount, 4);
    // The effects are optional. The four models are already registered here, so a missing list, an
    // empty one or a failed allocation leaves kExtras at 0, and the drawing code then skips the
    // node effects.
    const std::uint32_t extra_data = Entry(record, 1);
    const std::uint32_t c = extra_data == 0 ? 0 : OpenBoundedArchive(extras, extra_data, "Unit extra data");
    if (c == 0) return;
    const std::uint32_t list = Alloc(4 * c, 16, "LoadUnitModelKind");
    if (list == 0) return;
    for (std::uint32_t k = 0; k < c; ++k) StoreU32(list + 4 * k, Entry(extras, k));
    StoreU32(kind + kind_f::kExtras, list);
    return;
  }

  StoreU32(kind + kind_f::kTexture, head);
  // 40n - 1 bytes for n - 1 definitions, as the game takes them: later
  // arena addresses depend on it.
  const std::uint32_t defs = Alloc(kModelDefSize * n - 1, 16, "LoadUnitModelKind");
  if (defs == 0) return;
  StoreU32(kind + kind_f::kDefs, defs);
  // Entry 0 is the texture, so entry m fills definition m - 1: an archive of five entries puts
  // entries 1 to 4 into definitions 0 to 3.
  for (std::uint32_t m = 1; m < n; ++m) InitModelDef(defs + kModelDefSize * (m - 1), Entry(record, m));
  StoreU32(kind + kind_f::kDefCount, n - 1);
}

// Allocates and fills in a fixed order: the two player kinds, the archive's kinds, the unit
// entries, then each unit's variants and their instances. Kinds have to be complete before the
// units, because the variants copy addresses and counts out of them. A failed allocation ends the
// build at that point.
void CreateUnitModelTable(std::uint32_t table) {
  const std::uint32_t work = LoadU32(kFlightWorkAreaWord);
  const std::uint32_t players = Alloc(2 * kUnitModelKindSize, 4, "CreateUnitModelTable");
  if (players == 0) return;
  for (std::uint32_t i = 0; i < 2; ++i)
    LoadUnitModelKind(table, players + kUnitModelKindSize * i, LoadU32(work + kWorkAreaPlayerArchives + 64 * i));

  GuestFrame frame(16);
  // This record stays in use until the last kind is loaded, since Entry looks up each archive
  // through it.
  const std::uint32_t record = frame.at(0);
  const std::uint32_t archive = LoadU32(work + kWorkAreaUnitArchive);
  const std::uint32_t kinds_count = archive == 0 ? 0 : OpenBoundedArchive(record, archive, "Unit model");
  StoreU32(table + tbl::kKindCount, kinds_count);
  const std::uint32_t kind_words = Alloc(4 * kinds_count, 16, "CreateUnitModelTable");
  if (kind_words == 0) return;
  StoreU32(table + tbl::kKindWords, kind_words);
  const std::uint32_t kinds = Alloc(kUnitModelKindSize * kinds_count, 4, "CreateUnitModelTable");
  if (kinds == 0) return;
  for (std::uint32_t k = 0; k < kinds_count; ++k)
    LoadUnitModelKind(table, kinds + kUnitModelKindSize * k, Entry(record, k));

  const std::uint32_t count = UnitCount();
  const std::uint32_t entries = Alloc(kUnitModelEntrySize * count, 16, "CreateUnitModelTable");
  if (entries == 0) return;
  StoreU32(table + tbl::kEntries, entries);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t unit = LoadU32(kUnitPointerTable + 4 * i);
    const std::uint32_t entry = entries + kUnitModelEntrySize * i;
    const std::uint32_t v_count = LoadU8(unit + unit_field::kVariantCount);
    StoreU32(entry + ent::kVariantCount, v_count);
    const std::uint32_t variants = Alloc(kUnitModelVariantSize * v_count, 16, "CreateUnitModelTable");
    if (variants == 0) return;
    StoreU32(entry + ent::kVariants, variants);
    for (std::uint32_t j = 0; j < v_count; ++j) {
      const std::uint32_t variant = variants + kUnitModelVariantSize * j;
      const std::uint32_t h = LoadU8(unit + unit_field::kVariantKinds + j);
      // The kind number is checked against the archive only from unit 2 on. A player's number
      // serves just to tell a model from none: unit 1 with number 7 uses the second player kind,
      // while unit 5 with number 7 uses the eighth archive kind and is left empty if the archive
      // has only seven.
      if (h == kNoKind || (i >= 2 && h >= kinds_count)) {
        if (h != kNoKind)
          LogOnce("units:variant-kind", platform::kLogError, "game",
                  "Unit %u variant %u names model kind %u of %u; left empty", i, j, h, kinds_count);
        SetEmptyVariant(variant);
        continue;
      }
      const std::uint32_t kind = i < 2 ? players + kUnitModelKindSize * i : kinds + kUnitModelKindSize * h;
      const std::uint32_t defs_count = LoadU32(kind + kind_f::kDefCount);
      StoreU32(variant + var::kKind, h);
      StoreU32(variant + var::kInstanceCount, defs_count);
      const std::uint32_t instances = Alloc(kModelInstanceSize * defs_count, 16, "CreateUnitModelTable");
      if (instances == 0) return;
      StoreU32(variant + var::kInstances, instances);
      const std::uint32_t defs = LoadU32(kind + kind_f::kDefs);
      // Instance m is built on definition m, so the position in this array is the level of detail
      // that SelectUnitModelLevels picks by.
      for (std::uint32_t m = 0; m < defs_count; ++m)
        InitModelInstance(instances + kModelInstanceSize * m, defs + kModelDefSize * m);
      // These are copies of addresses: all variants of one kind share a texture and a list of
      // effects, and only the instances are their own.
      StoreU32(variant + var::kTexture, LoadU32(kind + kind_f::kTexture));
      StoreU32(variant + var::kExtras, LoadU32(kind + kind_f::kExtras));
      StoreU32(variant + var::kDetailClass, LoadU32(kind + kind_f::kDetailClass));
    }
  }
  // No unit's triangles are cached yet; -1 matches no unit number.
  StoreU32(table + tbl::kCachedUnit, 0xFFFFFFFFu);
}

// Also 0 for a variant set up as empty, so callers must test the result in either case.
std::uint32_t GetUnitModelInstances(std::uint32_t table, std::uint32_t unit) {
  const std::uint32_t variant = CurrentVariant(table, unit);
  return variant == 0 ? 0 : LoadU32(variant + var::kInstances);
}

// Sets the channel on at most the first three instances: of four levels of detail the last is not
// touched, and a variant with two gets both. With no valid variant the count is 0, so the
// variant's address is never read.
void SetUnitModelChannel(float value, std::uint32_t table, std::uint32_t unit, std::int32_t channel) {
  const std::uint32_t variant = CurrentVariant(table, unit);
  const std::uint32_t n = Min(kChannelInstances, VariantInstanceCount(variant));
  for (std::uint32_t k = 0; k < n; ++k)
    SetInstanceChannel(value, LoadU32(variant + var::kInstances) + kModelInstanceSize * k, channel);
}

// Reads the first instance only and returns 0 when there is none, so a missing model cannot be
// told from a channel at rest.
float GetUnitModelChannel(std::uint32_t table, std::uint32_t unit, std::int32_t channel) {
  const std::uint32_t first = FirstInstance(table, unit);
  return first == 0 ? 0.0f : GetInstanceChannel(first, channel);
}

// Finds the joint by its id in the first instance and copies the first match, 64 bytes per matrix.
// Without a model or a matching joint the destination is left as it was, so a caller that needs a
// defined result must fill it beforehand.
void CopyUnitJointMatrix(std::uint32_t table, std::uint32_t dest, std::uint32_t unit, std::uint32_t joint_id) {
  const std::uint32_t first = FirstInstance(table, unit);
  if (first == 0) return;
  std::uint32_t joints = LoadU32(LoadU32(first + inst::kDef) + model_def_field::kJointCount);
  if (joints > kMaxModelJoints) joints = kMaxModelJoints;
  const std::uint32_t ids = LoadU32(first + inst::kJointChannels);
  for (std::uint32_t j = 0; j < joints; ++j) {
    if (LoadU32(ids + 4 * j) == joint_id) {
      sce::CopyMatrix(dest, LoadU32(first + inst::kWorldMatrices) + 64 * j);
      return;
    }
  }
}

float GetUnitTrailHalfSpan(std::uint32_t table, std::uint32_t unit) {
  const std::uint32_t variant = CurrentVariant(table, unit);
  if (VariantInstanceCount(variant) < 3) {
    LogOnce("units:trail-instance", platform::kLogWarn, "game",
            "Unit %u's model has no third instance for its trail span; 0 used", unit);
    return kNoTrailHalfSpan;
  }
  // Index 2 is the third instance, which is why fewer than three instances give 0 above.
  return GetModelExtent(LoadU32(variant + var::kInstances) + 2 * kModelInstanceSize);
}

float GetUnitModelRadius(std::uint32_t table, std::uint32_t unit) {
  if (unit > 1) {
    const std::uint32_t first = FirstInstance(table, unit);
    return first == 0 ? 0.0f : LoadF32(first + inst::kSizeWord);
  }
  const std::uint32_t model_set = LoadU32(kFlightModelSetWord);
  const std::uint32_t instance = LoadU32(LoadU32(model_set + model_set_field::kCollisionInstances) + 4 * unit);
  return instance == 0 ? kMissingPlayerRadius : LoadF32(instance + inst::kSizeWord);
}

float GetUnitModelGroundOffset(std::uint32_t table, std::uint32_t unit) {
  const std::uint32_t first = FirstInstance(table, unit);
  return first == 0 ? 0.0f : LoadF32(first + inst::kExtraWord);
}

void UpdateUnitJointMatrices(std::uint32_t table) {
  GuestFrame frame(144);
  const std::uint32_t world = frame.at(0), rotation = frame.at(64), counter = frame.at(128);
  // With identity matrices as placement, the unit's position and angles do not enter the joint
  // matrices here; DrawUnitModels supplies them when it draws.
  SetIdentityMatrix(world);
  SetIdentityMatrix(rotation);
  const std::uint32_t count = UnitCount();
  constexpr std::uint32_t kUpdated = unit_flag::kHasModel | unit_flag::kActive | unit_flag::kClose;
  for (std::uint32_t i = 2; i < count; ++i) {
    // All three flags must be set together: a unit that has a model and is active but not close
    // keeps the joint matrices it had.
    if ((LoadU32(LoadU32(kUnitPointerTable + 4 * i) + unit_field::kFlags) & kUpdated) != kUpdated) continue;
    const std::uint32_t variant = CurrentVariant(table, i);
    const std::uint32_t n = Min(kJointInstances, VariantInstanceCount(variant));
    for (std::uint32_t k = 0; k < n; ++k) {
      // The counter is passed by address, so it is set back to 0 for each instance and nothing
      // carries over from the one before.
      StoreU32(counter, 0);
      UpdateJointMatrices(LoadU32(variant + var::kInstances) + kModelInstanceSize * k, counter, world, rotation,
                          kJointUpdateDirtyOnly);
    }
  }
  // The loop starts at unit 2; both players' joints are updated here through the flight model set.
  UpdatePlayerModelJoints(LoadU32(kFlightModelSetWord));
  // Joints may have moved, so triangles cached for a unit before this update no longer fit its
  // model.
  StoreU32(table + tbl::kCachedUnit, 0xFFFFFFFFu);
}

void AnimateTargetMarker(std::uint32_t unit) {
  const std::uint32_t table = LoadU32(kUnitModelTableWord);
  const std::uint32_t work = LoadU32(kFlightWorkAreaWord);
  // A sawtooth over 240 frames: frame 300 gives 60 / 240 = 0.25, frame 239 just under 1, and frame
  // 240 starts again at 0.
  const float phase = FpuDiv(FpuUnsignedToFloat(LoadU32(work + kWorkAreaFrames) % 240u), 240.0f);
  SetUnitModelChannel(phase, table, unit, 1);
  // Channels 2 and 3 change only in steps 20 and 25; in other steps they keep their last values,
  // while channel 1 runs on every call.
  const std::uint32_t step = LoadU16(LoadU32(kMainContextWord) + 14);
  if (step == 20) {
    SetUnitModelChannel(0.0f, table, unit, 2);
    SetUnitModelChannel(0.0f, table, unit, 3);
  } else if (step == 25) {
    // Grows by 1 every 120 frames: 60 frames give 0.5 and 240 give 2, as no upper limit is applied
    // here.
    const float g = FpuDiv(FpuUnsignedToFloat(LoadU32(work + kWorkAreaStepFrames)), 120.0f);
    // The mission flag selects which of the two channels receives the growing value; the other is
    // held at 0, so they never rise together.
    const bool first = (LoadU32(LoadU32(kMissionStateWord) + 32) & 0x4000000u) != 0;
    SetUnitModelChannel(first ? g : 0.0f, table, unit, 2);
    SetUnitModelChannel(first ? 0.0f : g, table, unit, 3);
  }
}

}  // namespace tavo::game
