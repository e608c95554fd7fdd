// Time of one per-frame unit update over a full unit table: one player and
// 254 computer-controlled aircraft and ground units spread over 160000
// units around it, a tenth of them always in range, with the kind updates
// and the radio as the stand-ins leave them (goal: well under 1 % of a
// 16.68 ms frame). Its guest records lie clear of the terrain benchmarks'.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "guest_math_tables.h"
#include "guest_memory.h"
#include "translated_registry.h"
#include "world/terrain/unit_update.h"

namespace {

using namespace tavo;

constexpr std::uint32_t kMain = 0x300000, kContext = 0x300100, kState = 0x300200, kDefinition = 0x300300;
constexpr std::uint32_t kHeader = 0x300400, kSpeakers = 0x300600, kTriggers = 0x300700;
constexpr std::uint32_t kRelations = 0x301000, kWork = 0x310000;
// Unit records are 160 bytes apart, so 255 of them end at 0x409F60, below the floats stored from
// 0x40DD2C. More than 353 units would overwrite those floats.
constexpr std::uint32_t kUnits = 0x400000, kAircraft = 0x480000;
constexpr std::uint32_t kModelTable = 0x5A0000, kEntries = 0x5B0000, kVariants = 0x5C0000;
constexpr std::uint32_t kModelSet = 0x5D0000;
constexpr std::uint32_t kUnitCount = 255;

// Fills guest memory in place: fixed words receive the record addresses, then each unit gets its
// own record, pointer slot and model entry. Fields not stored here keep whatever the memory
// already held.
void BuildUnits() {
  using guest::StoreF32;
  using guest::StoreU16;
  using guest::StoreU32;
  using guest::StoreU8;
  guest::SetGuestStackPointer(guest::kGuestStackStart);
  test::WriteGuestMathTables(0x3FF000);
  test::WriteFittedVu0SineCoefficients();
  StoreU32(0x4104A8, kMain);
  StoreU32(0x4104A4, kContext);
  StoreU32(0x4104F4, kState);
  StoreU32(0x4104F0, kDefinition);
  StoreU32(0x410640, kHeader);
  StoreU32(0x410B28, kSpeakers);
  StoreU32(0x410B2C, kTriggers);
  StoreU32(0x410648, kRelations);
  StoreU32(0x4104C4, kWork);
  StoreU32(0x4106A0, kModelTable);
  StoreU32(0x4106A4, kModelSet);
  StoreU8(kContext + 37, 1);
  StoreU8(kContext + 39, 3);
  StoreU16(kMain + 14, 11);
  StoreF32(0x40DD2C, 0.5f);
  StoreF32(0x40DD30, 3.14159265f);
  StoreF32(0x40DD34, 6.2831853f);
  StoreF32(0x40DD38, -3.14159265f);
  StoreF32(0x40DD3C, 6.2831853f);
  StoreF32(0x40DD40, 0.5f);
  StoreF32(0x40DD44, -0.5f);
  StoreF32(0x40DD48, 6.2831853f);
  StoreF32(0x40DD4C, 2.0f);
  StoreF32(0x40DD50, 6.2831853f);
  StoreF32(0x40DD54, 6.2831853f);
  StoreF32(0x40DD58, 2.0f);
  StoreU32(kHeader, kUnitCount);
  StoreU32(kModelTable, kEntries);
  // The fixed seed gives the same layout on each run, so timings stay comparable. Adding or
  // reordering draws changes the layout.
  std::mt19937 random(11);
  for (std::uint32_t i = 0; i < kUnitCount; ++i) {
    const std::uint32_t unit = kUnits + 160 * i;
    StoreU32(0x2A1F70 + 4 * i, unit);
    // Unit 0 is kind 0, odd units are kind 2 and the other even units kind 1.
    const std::uint8_t kind = i == 0 ? 0 : static_cast<std::uint8_t>(1 + i % 2);
    StoreU8(unit + 84, kind);
    // Kind 2 gets no aircraft record. Slots are indexed by unit, so theirs stay as gaps.
    if (kind <= 1) StoreU32(unit + 68, kAircraft + 1216 * i);
    // Steps by two to fill the floats at +0 and +8; the one at +4 has its own, narrower range
    // below.
    for (std::uint32_t k = 0; k < 3; k += 2)
      StoreF32(unit + 4 * k, i == 0 ? 0.0f : static_cast<float>(random() % 160000) - 80000.0f);
    StoreF32(unit + 4, i == 0 ? -3000.0f : -static_cast<float>(random() % 4000));
    StoreF32(unit + 12, 1.0f);
    StoreF32(unit + 20, static_cast<float>(random() % 628) / 100.0f);
    // Unit 0 gets 0x1001001, unit 3 0x1000002, unit 10 0x1002 and unit 30 0x1001002.
    StoreU32(unit + 72, (i % 10 == 0 ? 0x1000u : 0u) | (i == 0 ? 1u : 2u) | (i % 3 == 0 ? 0x1000000u : 0u));
    StoreU32(unit + 76, 0x31000000);
    StoreU16(unit + 94, 100);
    StoreU8(unit + 98, 255);
    StoreU8(unit + 99, 255);
    StoreU32(kEntries + 24 * i + 4, 1);
    StoreU32(kEntries + 24 * i + 8, kVariants + 32 * i);
  }
}

// Setup stays outside the timed loop. Units are not reset between iterations, so each update
// starts from the state the previous one left.
void BM_UpdateAllUnits255(benchmark::State& state) {
  BuildUnits();
  for (auto _ : state) game::UpdateAllUnits();
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kUnitCount);
}
BENCHMARK(BM_UpdateAllUnits255)->MinTime(1.0);

}  // namespace
