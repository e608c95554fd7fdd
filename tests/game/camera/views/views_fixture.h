// The view tests' fixture: zeroed guest memory with a flat synthetic terrain
// (ground y = -80 x the height byte), the maths tables a camera rotation
// reads, the main context with a 640 x 448 screen, the flight work area and
// its views, the mission context and MissionState, two player units with
// their AircraftState and FlightParams blocks, two weapon trackers, the
// weapon area, and the view constants of the executable's data as exact
// binary fractions chosen here. Every address is a literal test address.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>

#include "guest_math_tables.h"
#include "guest_memory_fixture.h"
#include "terrain_builder.h"
#include "world/terrain/terrain_map.h"

namespace tavo::test {

class ViewsFixture : public GuestMemoryFixture {
 protected:
  static constexpr std::uint32_t kMain = 0x29F380u;
  static constexpr std::uint32_t kWork = 0x500000u;
  static constexpr std::uint32_t kMissionContext = 0x4C0000u;
  static constexpr std::uint32_t kMissionState = 0x4C0400u;
  static constexpr std::uint32_t kUnitHeader = 0x4C0800u;
  static constexpr std::uint32_t kUnits = 0x4C1000u;      // 160 bytes apart
  static constexpr std::uint32_t kAircraft = 0x4C4000u;   // 0x800 apart
  static constexpr std::uint32_t kParams = 0x4C6000u;     // 0x100 apart
  static constexpr std::uint32_t kTrackers = 0x4C6400u;   // 0x20 apart
  static constexpr std::uint32_t kTargetList = 0x4C7000u;  // 12 bytes per unit
  static constexpr std::uint32_t kWeaponArea = 0x600000u;
  static constexpr std::uint32_t kReent = 0x4C8000u;

  void SetUp() override {
    GuestMemoryFixture::SetUp();
    WriteU32(0x411784, 0x400000);  // the work arena: size, base, used
    WriteU32(0x411788, 0x1400000);
    WriteU32(0x41178C, 0);
    terrain_.emplace();
    tavo::game::BuildTerrainDrawState(terrain_->DrawState());
    WriteF32(terrain_->Map() + 164, 40960.0f);
    WriteCameraRotationTables(kReent);
    WriteU32(0x4104A8, kMain);
    WriteU16(kMain + 112, 640);
    WriteU16(kMain + 114, 448);
    WriteU32(0x4104C4, kWork);
    WriteU32(0x4104A4, kMissionContext);
    WriteU8(kMissionContext + 37, 1);
    WriteU32(0x4104F4, kMissionState);
    WriteU32(0x410640, kUnitHeader);
    WriteU32(kUnitHeader, 2);
    WriteU32(0x4106AC, kWeaponArea);
    for (std::uint32_t p = 0; p < 2; ++p) {
      WriteU32(0x2A1F70 + 4 * p, Unit(p));
      WriteU32(Unit(p) + 68, Aircraft(p));
      WriteU32(Unit(p) + 76, 0x11000000u);
      WriteF32(Unit(p) + 12, 1.0f);
      WriteU8(Unit(p) + 98, 255);
      WriteU8(Aircraft(p) + 330, 255);
      WriteU32(0x410650 + 4 * p, Params(p));
      WriteU32(0x410680 + 4 * p, Tracker(p));
      WriteU32(Tracker(p) + 16, 0xFFFFFFFFu);
      WriteU32(Tracker(p) + 20, 0xFFFFFFFFu);
      WriteU32(0x410648 + 4 * p, kTargetList + 0x1000 * p);
    }
    WriteViewConstants();
  }

  static std::uint32_t Unit(std::uint32_t i) { return kUnits + 160 * i; }
  static std::uint32_t Aircraft(std::uint32_t p) { return kAircraft + 0x800 * p; }
  static std::uint32_t Params(std::uint32_t p) { return kParams + 0x100 * p; }
  static std::uint32_t Tracker(std::uint32_t p) { return kTrackers + 0x20 * p; }
  static std::uint32_t View(std::uint32_t i) { return kWork + 1088 * i; }
  static std::uint32_t Pad(std::uint32_t p) { return kMain + 720 + 32 * p; }
  static void SetStep(std::uint16_t step) { WriteU16(kMain + 14, step); }

  // The view constants at 0x40DA94..0x40DBBC and 0x40DE50..0x40DE80.
  static void WriteViewConstants() {
    // Crash direction step, its upper bound and wrap.
    WriteF32(0x40DA94, 1.5f);
    WriteF32(0x40DA98, 3.0f);
    WriteF32(0x40DA9C, 6.25f);
    // Set-up and the view cases.
    WriteF32(0x40DAA0, 864.0f);
    WriteF32(0x40DAA4, 384.0f);
    WriteF32(0x40DAA8, 0.75f);
    WriteF32(0x40DAAC, 448.0f);
    WriteF32(0x40DAB0, 0.5f);
    WriteF32(0x40DAB4, 320.0f);
    WriteF32(0x40DAB8, 0.75f);
    WriteF32(0x40DABC, 288.0f);
    WriteF32(0x40DAC0, 352.0f);
    WriteF32(0x40DAC4, 416.0f);
    WriteF32(0x40DAC8, 272.0f);
    WriteF32(0x40DACC, 336.0f);
    WriteF32(0x40DAD0, 0.25f);
    WriteF32(0x40DAD4, 0.03125f);
    WriteF32(0x40DAD8, 0.0078125f);
    // Placement.
    WriteF32(0x40DAEC, 1.5f);
    for (const std::uint32_t table : {0x40DAF0u, 0x40DB20u}) {
      for (std::uint32_t axis = 0; axis < 3; ++axis) {
        WriteVector(table + 16 * axis, 3.0f, 6.0f, -3.0f, 6.0f);
      }
    }
    WriteF32(0x40DB50, 1.25f);
    WriteF32(0x40DB54, 0.75f);
    WriteF32(0x40DB58, 0.5f);
    WriteF32(0x40DB5C, 3.0f);
    WriteF32(0x40DB6C, -3.0f);
    for (std::uint32_t i = 0; i < 3; ++i) {
      WriteF32(0x40DB60 + 4 * i, 6.0f);
      WriteF32(0x40DB70 + 4 * i, 6.0f);
      WriteF32(0x40DB7C + 4 * i, 6.0f);
      WriteF32(0x40DB88 + 4 * i, 6.0f);
    }
    WriteF32(0x40DB94, 0.25f);
    WriteF32(0x40DB98, 0.75f);
    WriteF32(0x40DB9C, -1.5f);
    WriteF32(0x40DBA0, -3.0f);
    WriteF32(0x40DBA4, 3.25f);
    WriteF32(0x40DBA8, 3.125f);
    WriteF32(0x40DBAC, 2.75f);
    WriteF32(0x40DBB0, 1.5f);
    WriteF32(0x40DBB4, 3.0f);
    WriteF32(0x40DBB8, 2.875f);
    WriteF32(0x40DBBC, 2.5f);
    // View control.
    WriteF32(0x40DE50, 0.5f);
    WriteF32(0x40DE54, 0.25f);
    WriteF32(0x40DE58, 1.0f);
    WriteF32(0x40DE5C, -0.5f);
    WriteF32(0x40DE60, 0.75f);
    WriteF32(0x40DE64, 0.625f);
    WriteF32(0x40DE68, 0.125f);
    WriteF32(0x40DE6C, 0.5f);
    WriteF32(0x40DE70, 2.0f);
    WriteF32(0x40DE74, 3.0f);
    WriteF32(0x40DE78, 6.0f);
    WriteF32(0x40DE7C, -3.0f);
    WriteF32(0x40DE80, 6.0f);
  }

  // Ground y of the whole terrain: -80 x height.
  void SetGround(std::uint8_t height) {
    terrain_->FillHeights(0, height);
    tavo::game::BuildTerrainDrawState(terrain_->DrawState());
  }

  // The random table's index word, and a table whose entries are given
  // (entries after them 0).
  static std::uint32_t RandomIndex() { return ReadU32(0x411780); }
  static void WriteRandomTable(std::initializer_list<float> values) {
    std::uint32_t i = 0;
    for (const float v : values) WriteF32(0x411998 + 4 * i++, v);
    WriteU32(0x411780, 0);
  }
  // Player p's vibration level: the small-motor level word and the level
  // that stands for it.
  static void SetVibration(std::uint32_t p, float level) {
    WriteU32(0x411880 + 4 * p, level == 0.0f ? 0 : 1);
    WriteF32(0x41045C, level);
  }

  std::optional<TerrainBuilder> terrain_;
};

}  // namespace tavo::test
