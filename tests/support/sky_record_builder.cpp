/*
 * Lays the builder's fields out as a 336-byte little-endian record in a zeroed buffer, which Write
 * then copies to guest memory in one piece.
 */
#include "sky_record_builder.h"

#include <bit>

#include "guest_memory.h"

namespace tavo::test {

namespace {
// Shifting makes the byte order independent of the host: 0x11223344 at 4 gives 44 33 22 11 in
// bytes 4 to 7. Nothing checks the range, so at + 4 must not pass the buffer's end.
void U32(std::vector<std::uint8_t>& b, std::uint32_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void U16(std::vector<std::uint8_t>& b, std::uint32_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// Stores the float's bit pattern, not a converted integer: 1.0f goes in as 0x3F800000.
void F32(std::vector<std::uint8_t>& b, std::uint32_t at, float v) { U32(b, at, std::bit_cast<std::uint32_t>(v)); }
}  // namespace

std::vector<std::uint8_t> SkyRecordBuilder::Bytes() const {
  std::vector<std::uint8_t> b(336, 0);
  U32(b, 4, flags);
  F32(b, 8, fog_start);
  F32(b, 12, sky_distance);
  F32(b, 16, low_height);
  F32(b, 20, high_height);
  // The arrays abut: low_band's last word covers bytes 76 to 79, and high_band starts at 80.
  for (std::uint32_t i = 0; i < 12; ++i) {
    U32(b, 32 + 4 * i, low_band[i]);
    U32(b, 80 + 4 * i, high_band[i]);
  }
  U16(b, 128, cloud_seed);
  U16(b, 130, star_count);
  F32(b, 132, star_strength);
  U32(b, 136, colour7[0]);
  U32(b, 140, colour7[1]);
  U32(b, 144, colour8);
  F32(b, 152, dome_top);
  F32(b, 156, horizon_top);
  for (std::uint32_t i = 0; i < 4; ++i) {
    F32(b, 160 + 4 * i, bands_at_0[i]);
    F32(b, 176 + 4 * i, bands_at_1[i]);
  }
  U32(b, 192, layer_flags);
  F32(b, 196, cloud_height);
  F32(b, 208, drift_x);
  F32(b, 212, drift_z);
  U16(b, 306, blob_seed);
  return b;
}

void SkyRecordBuilder::Write(std::uint32_t address) const {
  const std::vector<std::uint8_t> b = Bytes();
  guest::GuestMemory::Instance().Write(address, b.data(), static_cast<std::uint32_t>(b.size()));
}

}  // namespace tavo::test
