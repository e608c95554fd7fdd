// Synthetic sky records for tests of the sky code: the fields a test sets,
// written at their offsets in the sky record's data format (a record of the
// game's data files; tests make up every value).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tavo::test {

struct SkyRecordBuilder {
  std::uint32_t flags = 0;          // +4
  float fog_start = 0.0f;           // +8
  float sky_distance = 1.0f;        // +12
  float low_height = 0.0f;          // +16
  float high_height = 1.0f;         // +20
  std::array<std::uint32_t, 12> low_band{};   // +32, twelve RGBA words (+72 is word 10)
  std::array<std::uint32_t, 12> high_band{};  // +80
  std::uint16_t cloud_seed = 0;     // +128
  std::uint16_t star_count = 0;     // +130
  float star_strength = 0.0f;       // +132
  std::array<std::uint32_t, 2> colour7{};  // +136, +140: the two ends of dome colour 7
  std::uint32_t colour8 = 0;        // +144: dome colour 8
  float dome_top = 0.0f;            // +152: dome profile heights
  float horizon_top = 0.0f;         // +156
  std::array<float, 4> bands_at_0{};  // +160: dome band boundaries at facing factor 0
  std::array<float, 4> bands_at_1{};  // +176: and at facing factor 1
  std::uint32_t layer_flags = 0;    // +192
  float cloud_height = 0.0f;        // +196
  float drift_x = 0.0f;             // +208
  float drift_z = 0.0f;             // +212
  std::uint16_t blob_seed = 0;      // +306

  // The record's 336 bytes, every other byte 0 (as a data file holds it).
  std::vector<std::uint8_t> Bytes() const;
  // Writes the record at `address` (the 336 bytes it covers are zeroed first).
  void Write(std::uint32_t address) const;
};

}  // namespace tavo::test
