// The unit model table: per unit of the mission its model variants (intact,
// destroyed, ...), each with up to four ModelInstances, its levels of
// detail. It is built once when the units are spawned, from the unit model
// archive and the players' own archives; the unit code animates it through
// the channel setters below and UpdateUnitJointMatrices brings its joint
// matrices up to date once per frame.
//
// Archive counts and offsets come from the disc and unit bytes from the unit
// records: both are bounded before use, and an allocation the arena cannot
// give stops that load step with an error line instead of writing at 0.
#pragma once

#include <cstdint>

namespace tavo::game {

constexpr std::uint32_t kUnitModelTableWord = 0x4106A0u;

// UnitModelTable (address in the guest word above).
namespace unit_model_table_field {
constexpr std::uint32_t kEntries = 0;     // UnitModelEntry array
constexpr std::uint32_t kKindWords = 8;   // 4 bytes per kind
constexpr std::uint32_t kKindCount = 12;  // K
constexpr std::uint32_t kTriangles = 32;  // triangle cache of the segment test
constexpr std::uint32_t kTriangleCount = 32800;
constexpr std::uint32_t kCachedUnit = 32804;  // -1 when stale
}  // namespace unit_model_table_field

// UnitModelEntry, one per unit.
namespace unit_model_entry_field {
constexpr std::uint32_t kDrawFlags = 0;
constexpr std::uint32_t kVariantCount = 4;
constexpr std::uint32_t kVariants = 8;
constexpr std::uint32_t kChosenInstance = 12;
constexpr std::uint32_t kTexture = 16;
constexpr std::uint32_t kChosenLevel = 20;
}  // namespace unit_model_entry_field
constexpr std::uint32_t kUnitModelEntrySize = 24;

// UnitModelVariant; the unit's current one is entry UnitRecord +90.
namespace unit_model_variant_field {
constexpr std::uint32_t kInstances = 0;
constexpr std::uint32_t kExtras = 4;
constexpr std::uint32_t kTexture = 8;
constexpr std::uint32_t kKind = 12;  // -1 for an empty variant
constexpr std::uint32_t kInstanceCount = 16;
constexpr std::uint32_t kDetailClass = 20;
}  // namespace unit_model_variant_field
constexpr std::uint32_t kUnitModelVariantSize = 32;

// UnitModelKind, one per entry of the unit model archive and one per player.
namespace unit_model_kind_field {
constexpr std::uint32_t kDefs = 0;
constexpr std::uint32_t kExtras = 4;
constexpr std::uint32_t kTexture = 8;
constexpr std::uint32_t kDetailClass = 12;
constexpr std::uint32_t kDefCount = 16;
}  // namespace unit_model_kind_field
constexpr std::uint32_t kUnitModelKindSize = 20;

// Archives of the new layout (extra data, texture, four levels of detail).
constexpr std::int32_t kUnitModelNewFormatVersion = 160;
constexpr std::int32_t kUnitModelFiveEntryVersion = 150;
// Bound on an archive's entry count; no archive of the game comes near it.
constexpr std::uint32_t kMaxUnitModelArchiveEntries = 4096;

void CreateUnitModelTable(std::uint32_t table);
// The flight's unit count, bounded to kMaxUnits.
std::uint32_t FlightUnitCount();
// The UnitModelVariant the unit is on; 0 (logged once) when the unit or its
// variant is out of range.
std::uint32_t CurrentUnitModelVariant(std::uint32_t table, std::uint32_t unit);
void LoadUnitModelKind(std::uint32_t table, std::uint32_t kind, std::uint32_t archive_data);
// 0 when the unit or its current variant is out of range (logged once).
std::uint32_t GetUnitModelInstances(std::uint32_t table, std::uint32_t unit);
void SetUnitModelChannel(float value, std::uint32_t table, std::uint32_t unit, std::int32_t channel);
float GetUnitModelChannel(std::uint32_t table, std::uint32_t unit, std::int32_t channel);
void CopyUnitJointMatrix(std::uint32_t table, std::uint32_t dest, std::uint32_t unit, std::uint32_t joint_id);
float GetUnitTrailHalfSpan(std::uint32_t table, std::uint32_t unit);
float GetUnitModelRadius(std::uint32_t table, std::uint32_t unit);
float GetUnitModelGroundOffset(std::uint32_t table, std::uint32_t unit);
void UpdateUnitJointMatrices(std::uint32_t table);
void AnimateTargetMarker(std::uint32_t unit);

}  // namespace tavo::game
