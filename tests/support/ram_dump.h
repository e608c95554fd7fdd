// A guest RAM dump written by the development program (--dump-ram-at), read
// back with bounds: an address past the dump reads as 0, so a short or missing
// dump fails the checks instead of the test program.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace tavo::test {

struct RamDump {
  std::vector<std::uint8_t> bytes;
  std::uint32_t U32(std::uint32_t address) const {
    std::uint32_t value = 0;
    if (bytes.size() >= 4 && address <= bytes.size() - 4) std::memcpy(&value, bytes.data() + address, 4);
    return value;
  }
  std::uint16_t U16(std::uint32_t address) const { return static_cast<std::uint16_t>(U32(address)); }
  std::uint8_t U8(std::uint32_t address) const { return static_cast<std::uint8_t>(U32(address)); }
  float F32(std::uint32_t address) const {
    const std::uint32_t bits = U32(address);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
};

}  // namespace tavo::test
