#include "sky_record_builder.h"

#include <bit>

#include "guest_memory.h"

namespace tavo::test {

namespace {
void U32(std::uint32_t a, std::uint32_t v) { guest::GuestMemory::Instance().Write(a, &v, 4); }
void U16(std::uint32_t a, std::uint16_t v) { guest::GuestMemory::Instance().Write(a, &v, 2); }
void F32(std::uint32_t a, float v) { U32(a, std::bit_cast<std::uint32_t>(v)); }
}  // namespace

void SkyRecordBuilder::Write(std::uint32_t address) const {
  for (std::uint32_t i = 0; i < 336; i += 4) U32(address + i, 0);
  U32(address + 4, flags);
  F32(address + 8, fog_start);
  F32(address + 12, sky_distance);
  F32(address + 16, low_height);
  F32(address + 20, high_height);
  for (std::uint32_t i = 0; i < 12; ++i) {
    U32(address + 32 + 4 * i, low_band[i]);
    U32(address + 80 + 4 * i, high_band[i]);
  }
  U16(address + 128, cloud_seed);
  U16(address + 130, star_count);
  F32(address + 132, star_strength);
  U32(address + 136, colour7[0]);
  U32(address + 140, colour7[1]);
  U32(address + 144, colour8);
  F32(address + 152, dome_top);
  F32(address + 156, horizon_top);
  for (std::uint32_t i = 0; i < 4; ++i) {
    F32(address + 160 + 4 * i, bands_at_0[i]);
    F32(address + 176 + 4 * i, bands_at_1[i]);
  }
  U32(address + 192, layer_flags);
  F32(address + 196, cloud_height);
  F32(address + 208, drift_x);
  F32(address + 212, drift_z);
  U16(address + 306, blob_seed);
}

}  // namespace tavo::test
