// Guest memory set up for the mission blocks and the event scripts: the main
// context, the mission context, the flight work area, the three mission
// blocks and eight unit records at fixed test addresses (literal numbers),
// with the stand-in calls of the neighbours recorded.
#pragma once

#include <cstdint>
#include <vector>

#include "call_recorder.h"
#include "guest_memory_fixture.h"
#include "mission_script_builder.h"

namespace tavo::test {

class ScriptFixture : public GuestMemoryFixture {
 protected:
  static constexpr std::uint32_t kMainContext = 0x29F380u;
  static constexpr std::uint32_t kMissionContext = 0x4C0000u;
  static constexpr std::uint32_t kWorkArea = 0x500000u;
  static constexpr std::uint32_t kDef = 0x480000u;
  static constexpr std::uint32_t kState = 0x480100u;
  static constexpr std::uint32_t kTable = 0x480200u;
  static constexpr std::uint32_t kScript = 0x4A0000u;
  static constexpr std::uint32_t kUnitBlocks = 0x4B0000u;
  static constexpr std::uint32_t kUnits = 8;

  void SetUp() override;

  static std::uint32_t Unit(std::uint32_t n) { return 0x490000u + 160 * n; }
  // The kind block of unit n (also stored at its +68).
  static std::uint32_t Block(std::uint32_t n) { return kUnitBlocks + 0x200 * n; }
  static void SetStep(std::uint16_t step) { WriteU16(kMainContext + 14, step); }
  static void SetPlayMode(std::uint8_t mode) { WriteU8(kMissionContext + 41, mode); }
  static void SetDifficulty(std::uint8_t level) { WriteU8(kMissionContext + 40, level); }
  static std::uint32_t Flags() { return ReadU32(kState + 32); }
  static void WriteScript(std::uint32_t address, const ScriptCode& code) { WriteBytes(address, code.bytes()); }
  // Writes the script at kScript and runs it.
  static void Run(const ScriptCode& code);

  CallRecorder calls_;
};

}  // namespace tavo::test
