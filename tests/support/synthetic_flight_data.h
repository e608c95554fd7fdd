// The flight scene's part of the synthetic game disc, made-up values only:
// the guest data the flight steps read (the step table, the players' sound
// bank table, the title card's texts and constants, the fade steps, the
// unit set-up constants and aircraft records, a mission list so that a
// campaign mission number names a mission) and the data archive members one
// mission loads: its mission data file (48 entries: terrain, sky, lighting
// texture, unit file, mission script block, effect resource block, message
// tables ...), the player's aircraft file (16 entries: model, texture and
// collision archives, part lists, aircraft data record, sound bank header and
// parameters), the extra data file and the aircraft's sound bank in the sound
// data's table of contents.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "synthetic_boot_disc.h"

namespace tavo::test {

// One unit of the synthetic unit file.
struct SyntheticUnit {
  std::uint8_t unit_class = 0;  // 0 a player slot, 1 computer aircraft, 2 ground unit
  std::array<float, 3> position{0.0f, 0.0f, 0.0f};
  std::int16_t heading = 0;     // degrees about the vertical axis
  std::uint8_t placement_flags = 0;  // placement record byte +2
  std::uint8_t type = 30;       // the class record's unit type
  bool scripted = false;        // gets a first unit script (run on every occasion)
};

struct SyntheticMission {
  std::uint8_t mission_id = 5;
  std::vector<SyntheticUnit> units;  // empty: one player slot and one ground unit
  // Schedule entries of the mission-time scripts (times in units of 6
  // frames, rising), each running a script that sets two mission values.
  std::vector<std::uint16_t> scheduled_times;
};

// The campaign mission number whose mission list entry is the synthetic
// mission, for `--mission`.
constexpr int kSyntheticCampaignMission = 2;
// The mission list entries (campaign numbers 1, 2, 3) name these mission ids.
constexpr std::uint8_t kSyntheticMissionIds[3] = {4, 5, 6};
// The aircraft the synthetic disc's clamped selection gives (the selection
// words of a new card are 0) and its data archive member.
constexpr std::uint32_t kSyntheticAircraft = 2;
// The colour of every band and dome colour of the sky records (RGB, red in
// the low byte; alpha 0x80 is added).
constexpr std::uint32_t kSyntheticSkyColour = 0x00C08040u;
// The player views' data: the base projection distance of the full screen,
// the near factor of the views other than view mode 2's, and the aircraft
// data record's eye offset of view modes 0 and 1 (x, y, z).
constexpr float kSyntheticViewProjection = 512.0f;
constexpr float kSyntheticViewNearFactor = 0.0625f;
constexpr std::array<float, 3> kSyntheticEyeOffset{0.0f, -2.0f, 6.0f};

// Adds the flight data to a boot disc: the guest data and, in new sectors of
// the data archive, the mission file of `mission` (member mission id + 1),
// the aircraft file (member 101 + aircraft), the extra data file (member
// 173) and the aircraft's sound bank.
void AddFlightData(SyntheticBootDisc& disc, const SyntheticMission& mission = {});

// The files on their own, for tests that put them into guest memory.
std::vector<std::uint8_t> SyntheticMissionFile(const SyntheticMission& mission);
std::vector<std::uint8_t> SyntheticAircraftFile();
// The guest data regions of the flight (step table, constants, texts ...).
std::vector<GuestRegion> SyntheticFlightGuestData();

}  // namespace tavo::test
