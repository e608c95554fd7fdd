// Synthetic mission unit files for tests of the unit spawning: a header of 26
// words (word i's upper halfword is the offset in words of table i, the lower
// halfword of word 1 the unit count), the placement table, the class record
// tables of classes 1..10, the AI behaviour records and the reference records
// of kinds 1..5, as bytes for a disc file or written at a guest address a
// test chooses (tests make up every value).
//
//   UnitFileBuilder file;
//   file.AddPlacement({.klass = 0});                              // player slot
//   const auto cls = file.AddClass(2, {.type = 60, .model = 255, .hit_points = 40});
//   file.AddPlacement({.klass = 2, .index = cls, .x = 100.0f});
//   file.Write(0x600000);
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tavo::test {

// One placement record (24 bytes).
struct UnitPlacement {
  std::uint8_t klass = 0;   // +0: 0 player slot, 1-10
  std::uint8_t index = 0;   // +1: record index in the class's table
  std::uint8_t flags2 = 0;  // +2: bits 0-1 side, 0x20, 0x40 bonus, 0x80
  std::uint8_t flags3 = 0;  // +3: 128 marked target, else bits 0-1, 4 phase B, 8, bits 4-6 respawn mode
  float x = 0.0f, y = 0.0f, z = 0.0f;                    // +4, +8, +12
  std::int16_t angle_x = 0, angle_y = 0, angle_z = 0;    // +16, +18, +20 degrees
  std::uint8_t event = 255;                              // +23
};

// The fields of a class record the spawning reads; the record's size follows
// its class (36, 20, 32, 36, 32, 40, 24, 32, 24, 20 bytes for classes 1..10).
struct UnitClass {
  std::uint8_t type = 0;         // +0
  std::uint8_t model = 255;      // +1
  std::uint8_t parameter = 255;  // +2
  std::uint8_t byte3 = 0;        // +3
  std::int16_t strength = 0;     // +4
  std::int16_t hit_points = 0;   // +6
  std::int16_t size = 0;         // +8
  std::uint8_t byte10 = 0;       // +10
  std::uint8_t flags = 0;        // +16
  std::uint8_t byte17 = 0;       // +17
  // Classes 2-10: +18 reference kind, +19 reference index.
  std::uint8_t reference_kind = 0, reference_index = 0;
  // Class 1: +29 behaviour index, +30/+31 and +32/+33 two references.
  std::uint8_t behaviour = 0;
  std::uint8_t first_kind = 0, first_index = 0, second_kind = 0, second_index = 0;
};

class UnitFileBuilder {
 public:
  // Returns the placement's unit index.
  std::uint32_t AddPlacement(const UnitPlacement& placement);
  // Returns the record's index in its class's table.
  std::uint8_t AddClass(std::uint32_t klass, const UnitClass& record);
  // An AI behaviour record (52 bytes) with its speed float at +12.
  std::uint8_t AddBehaviour(float speed);
  // A reference record of kind 1..5 (20, 16, 16, 12, 32 bytes); a kind-4
  // record holds a signed 16-bit base at +8 and spread at +10.
  std::uint8_t AddReference(std::uint32_t kind, std::int16_t base = 0, std::int16_t spread = 0);
  // Overrides the unit count the header gives (the placements are still written).
  void SetCount(std::int16_t count) { count_override_ = count; has_count_override_ = true; }

  // The file's bytes (its tables follow the header in layout word order, each
  // padded to 4 bytes), for a disc file.
  std::vector<std::uint8_t> Bytes();
  // Writes the file's bytes at `base`; returns its size in bytes.
  std::uint32_t Write(std::uint32_t base);
  // After Write: guest addresses of a table (layout word 1..25), a placement
  // record, a class record and a reference record.
  std::uint32_t TableAddress(std::uint32_t word) const { return base_ + 4 * offsets_[word]; }
  std::uint32_t PlacementAddress(std::uint32_t n) const { return TableAddress(1) + 24 * n; }
  std::uint32_t ClassAddress(std::uint32_t klass, std::uint32_t index) const;
  std::uint32_t ReferenceAddress(std::uint32_t kind, std::uint32_t index) const;

  static std::uint32_t ClassRecordSize(std::uint32_t klass);
  static std::uint32_t ReferenceRecordSize(std::uint32_t kind);

  // A three-variant container at `base`: word 0 = 3, words 1..3 the offsets
  // of the variants from `base`.
  static void WriteContainer(std::uint32_t base, const std::array<std::uint32_t, 3>& variant_offsets);

 private:
  std::array<std::vector<std::uint8_t>, 26> tables_{};
  std::array<std::uint32_t, 26> offsets_{};
  std::uint32_t placements_ = 0;
  std::uint32_t base_ = 0;
  std::int16_t count_override_ = 0;
  bool has_count_override_ = false;
};

}  // namespace tavo::test
