/*
 * Turns the flight scene's fixed guest words into addresses that callers load through, and adds
 * helpers that set flag bits, fill vectors and scale degree values. Nothing is cached here, so an
 * address a caller keeps goes stale once its word is rewritten.
 */
#include "aircraft/player/scene_accessors.h"

#include "ps2_float.h"
#include "guest_memory.h"
#include "session_log.h"

namespace tavo::game {

using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;

// Unlike its neighbours this does no load, so the caller must load once more to reach the context.
std::uint32_t GetMissionContextSlot() { return scene_word::kMissionContext; }

std::uint32_t GetMissionPlacementHeader() { return LoadU32(scene_word::kPlacementHeader); }

std::uint32_t GetMissionStateFlags() {
  return LoadU32(LoadU32(scene_word::kMissionState) + scene_word::kMissionStateFlags);
}

std::uint32_t GetUnitTableInfo() { return LoadU32(scene_word::kUnitTableHeader); }

std::uint32_t GetTerrainMap() { return LoadU32(scene_word::kTerrainMap); }

std::uint32_t GetUnitModelTable() { return LoadU32(scene_word::kUnitModelTable); }

std::uint32_t GetSpeakerZoneBlock() { return LoadU32(scene_word::kSpeakerZoneBlock); }

std::uint32_t GetGroundUnit() { return LoadU32(scene_word::kGroundUnit); }

std::uint32_t GetGroundUnitState() { return LoadU32(scene_word::kGroundUnitState); }

std::uint32_t GetUnitByIndex(std::uint32_t index) {
  // Indices past the count but inside the table read what the table holds
  // there, as the game does; past the table's 255 words there is no unit.
  if (index >= scene_word::kUnitPointerCount) {
    LogOnce("scene:unit-index", platform::kLogWarn, "game",
            "GetUnitByIndex: unit index %u is past the unit table; no unit", index);
    return 0;
  }
  // Entries are four bytes apart: index 3 reads the word at 0x2A1F7C.
  return LoadU32(scene_word::kUnitPointers + 4 * index);
}

void OrGuestByte(std::uint32_t address, std::uint32_t mask) {
  // The cast drops mask bits above the low eight, so a wider mask cannot reach the next byte.
  StoreU8(address, static_cast<std::uint8_t>(LoadU8(address) | mask));
}

void OrGuestHalfword(std::uint32_t address, std::uint32_t mask) {
  StoreU16(address, static_cast<std::uint16_t>(LoadU16(address) | mask));
}

void SetVectorW1(std::uint32_t address) {
  StoreU32(address + 0, 0);
  StoreU32(address + 4, 0);
  StoreU32(address + 8, 0);
  StoreU32(address + 12, 0x3F800000u);
}

void ZeroVector4(std::uint32_t address) {
  for (std::uint32_t i = 0; i < 16; i += 4) StoreU32(address + i, 0);
}

float ScaleAngleValue(std::int32_t n, float factor) {
  // The conversion follows the console's FPU; the product and quotient are
  // plain single precision.
  const float value = guest::FpuFromDouble(static_cast<double>(n));
  // Multiplying before dividing fixes the rounding; a precomputed factor / 180 could differ in the
  // last bit. For n = 90 and factor 2.0 the product is 180 and the result 1.0.
  const float product = value * factor;
  return product / 180.0f;
}

}  // namespace tavo::game
