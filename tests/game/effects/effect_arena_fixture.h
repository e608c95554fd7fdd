// Guest memory set up for the effect system: an effect arena at 0x1000000
// (the word 0x4106B4), a mission context block whose mission byte a test
// sets, the random table (entry i = i / 512) with its index word, and the
// guest rand() record with a known seed.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "call_recorder.h"
#include "guest_memory_fixture.h"

namespace tavo::test {

class EffectArenaTest : public GuestMemoryFixture {
 protected:
  static constexpr std::uint32_t kArena = 0x1000000u;
  static constexpr std::uint32_t kContext = 0x4C0000u;
  static constexpr std::uint32_t kRandRecord = 0x3F0000u;

  void SetUp() override {
    GuestMemoryFixture::SetUp();
    WriteU32(0x4106B4, kArena);
    WriteU32(0x4104A4, kContext);
    for (std::uint32_t i = 0; i < 512; ++i) WriteF32(0x411998 + 4 * i, static_cast<float>(i) / 512.0f);
    WriteU32(0x401D74, kRandRecord);
    WriteU32(kRandRecord + 88, 12345);
  }

  static void SetMission(std::uint8_t mission) { WriteU8(kContext + 39, mission); }
  static std::uint32_t RandomIndex() { return ReadU32(0x411780); }
  // The game data values a test gives, {address, float}.
  static void Seed(std::initializer_list<std::pair<std::uint32_t, float>> values) {
    for (const auto& [address, value] : values) WriteF32(address, value);
  }
  // The guest rand() values after `skip` draws from the fixture's seed.
  static std::vector<std::uint32_t> GuestRandoms(std::uint32_t skip, std::uint32_t count) {
    std::uint32_t seed = 12345;
    std::vector<std::uint32_t> out;
    for (std::uint32_t i = 0; i < skip + count; ++i) {
      seed = seed * 1103515245u + 12345u;
      if (i >= skip) out.push_back(seed & 0x7FFFFFFFu);
    }
    return out;
  }

  CallRecorder calls;
};

}  // namespace tavo::test
