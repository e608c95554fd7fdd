// Synthetic mission script blocks: the event-script byte code and the block
// a mission's data file carries (a header of byte offsets from the header,
// then the scripts, the time schedules, the event lists and the unit script
// lists), as bytes for a disc file or written at a guest address a test
// chooses.
//
//   ScriptCode start;
//   start.Byte(0x03, 5).Half(0x01, 0, 90).Floats(0x0C, 0, 0, {1.0f, 2.0f, 3.0f}).End();
//   MissionScriptBlock block;
//   block.start = start.bytes();
//   block.any_events = {{2, 1, ScriptCode().Byte(0x28).End().bytes()}};
//   const MissionScriptLayout layout = WriteMissionScriptBlock(0x4A0000, block);
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace tavo::test {

// One script, command by command. Every command starts with its opcode byte;
// the operands sit at +1 and +2 (bytes) or +2 (16-bit) and from +4 on (words
// or floats).
class ScriptCode {
 public:
  // A 4-byte command: opcode, B1, B2.
  ScriptCode& Byte(std::uint8_t op, std::uint8_t b1 = 0, std::uint8_t b2 = 0);
  // A 4-byte command: opcode, B1 and the 16-bit value at +2.
  ScriptCode& Half(std::uint8_t op, std::uint8_t b1, std::int16_t h2);
  // A command of 4 + 4n bytes: opcode, B1, B2, then n 32-bit words.
  ScriptCode& Words(std::uint8_t op, std::uint8_t b1, std::uint8_t b2, std::initializer_list<std::uint32_t> words);
  // The same with floats.
  ScriptCode& Floats(std::uint8_t op, std::uint8_t b1, std::uint8_t b2, std::initializer_list<float> floats);
  // An 8-byte command with two 16-bit values at +2 and +4.
  ScriptCode& Halves(std::uint8_t op, std::uint8_t b1, std::int16_t h2, std::int16_t h4);
  // Raw bytes, as they stand.
  ScriptCode& Raw(std::initializer_list<std::uint8_t> bytes);
  // The end byte 0xFF, padded to 4 bytes.
  ScriptCode& End();

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

struct MissionScriptBlock {
  struct Timed {
    std::uint16_t time;  // in units of six frames
    std::vector<std::uint8_t> script;
  };
  struct Counted {
    std::uint8_t event;
    std::uint8_t count;
    std::vector<std::uint8_t> script;
  };
  struct UnitScript {
    std::uint16_t unit;
    std::vector<std::uint8_t> script;
  };
  // Empty scripts are written as a lone end byte.
  std::vector<std::uint8_t> start, opening_end, phase_change;
  // Schedules and lists get their end entries appended.
  std::vector<Timed> mission_time, phase_a_time, phase_b_time;
  std::vector<Counted> any_events, phase_a_events, phase_b_events;
  std::vector<UnitScript> first_unit, second_unit, third_unit;
};

// Where the parts of a written block lie (guest addresses).
struct MissionScriptLayout {
  std::uint32_t header = 0;
  std::uint32_t end = 0;  // first byte after the block
  std::uint32_t start = 0, opening_end = 0, phase_change = 0;
  // Per section: the base the list offsets count from, the list itself and
  // each entry's script, in entry order.
  struct Section {
    std::uint32_t base = 0;
    std::uint32_t list = 0;
    std::vector<std::uint32_t> scripts;
  };
  Section mission_time, phase_a_time, phase_b_time;
  Section any_events, phase_a_events, phase_b_events;
  Section first_unit, second_unit, third_unit;
};

// Writes the block at `address`: the 88-byte header (word +0 zero, then for
// each section the offset of its list and of its script base), then the three
// single scripts and every section's list and scripts.
MissionScriptLayout WriteMissionScriptBlock(std::uint32_t address, const MissionScriptBlock& block);
// The same block as bytes (into `bytes`), laid out as if at `address`: 0 for a
// disc file, whose layout then holds offsets from the block's start.
MissionScriptLayout BuildMissionScriptBlock(std::uint32_t address, const MissionScriptBlock& block,
                                            std::vector<std::uint8_t>& bytes);

}  // namespace tavo::test
