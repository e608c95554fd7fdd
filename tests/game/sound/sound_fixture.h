// The sound layer's tests run over the guest-memory fixture with the real
// SOUND and VAG services on a mixer of their own, and synthetic game data:
// a volume curve, a pan table, voice groups, category levels and the stream
// constants the tests plant themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "guest_memory_fixture.h"
#include "rpc_service.h"
#include "spu_mixer.h"

namespace tavo::test {

class SoundLayerTest : public GuestMemoryFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The synthetic volume curve: level v gives 128 v + v / 2 (0x7F7F at 255).
  static std::int32_t Curve(std::int32_t level) { return 128 * level + level / 2; }
  // The synthetic pan table: rising from 0x1000 by 64 per step.
  static std::int32_t Pan(std::int32_t index) { return 0x1000 + 64 * index; }

  // Starts the driver as the game's main function does.
  void StartDriver();
  // Plants a bank header of one or more sounds at `header` (sounds of 48
  // bytes, all alike but for the sample offset 32 x index).
  void PlantBank(std::uint32_t header, std::int16_t id, std::uint16_t sounds, std::uint32_t size,
                 std::uint8_t group = 0, std::uint8_t priority = 10, std::uint8_t flags = 0);
  // The voice group g: first and last voice, busy limit.
  void PlantVoiceGroup(std::uint32_t g, std::uint8_t first, std::uint8_t last, std::uint8_t most);

  std::unique_ptr<platform::audio::SpuMixer> mixer_;
};

}  // namespace tavo::test
