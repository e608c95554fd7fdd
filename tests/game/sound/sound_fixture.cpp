#include "sound_fixture.h"

#include <cstring>

#include "iop_services.h"
#include "log_lines.h"
#include "sce_runtime.h"
#include "sound/sound.h"
#include "translated_registry.h"

namespace tavo::test {


void SoundLayerTest::SetUp() {
  GuestMemoryFixture::SetUp();
  MarkLog();
  std::memset(sce::IopRam::Instance().Data(), 0, sce::IopRam::kSize);
  mixer_ = std::make_unique<platform::audio::SpuMixer>();
  auto& services = sce::SceRuntime::Instance().rpc_services;
  services.clear();
  services.push_back(platform::iop::MakeSoundService(mixer_.get(), sce::MakeIopRamFetch()));
  services.push_back(platform::iop::MakeVagService(mixer_.get(), sce::MakeIopRamFetch()));
  // The volume curve (level v at 0x42A6E6 - 2v), the pan table (0x351B50),
  // the category base levels (0x34F540 + 4c), the first bank address in
  // sound RAM (0x410D04), the reverb start (0x410D08), the stream float
  // constants (0x40FFE8-0x40FFF4) and the random word (0x410D30).
  for (std::int32_t v = 0; v < 256; ++v)
    WriteU16(0x42A6E6 - 2u * static_cast<std::uint32_t>(v), static_cast<std::uint16_t>(Curve(v)));
  for (std::int32_t i = 0; i < 128; ++i)
    WriteU16(0x351B50 + 2u * static_cast<std::uint32_t>(i), static_cast<std::uint16_t>(Pan(i)));
  PlantVoiceGroup(0, 0, 23, 0);
  for (std::uint32_t c = 0; c < 16; ++c) WriteF32(0x34F540 + 4 * c, 255.0f);
  WriteU32(0x410D04, 0x5A10);
  WriteU32(0x410D08, 0x1DFFF0);  // as the driver reports it once reverb is set
  WriteF32(0x40FFE8, 0.001f);
  WriteF32(0x40FFEC, 1.0f / 60.0f);
  WriteF32(0x40FFF0, 1.0f / 60.0f);
  WriteF32(0x40FFF4, 1.0f / 60.0f);
  WriteU16(0x410D30, 0x1234);
  // The stored options' sound part as the start-up defaults leave it
  // (stereo, every volume group at level 15), which InitSoundVolumes applies.
  WriteBytes(0x2A15C4, {0, 0, 0, 0, 15, 15, 15, 15});
}

void SoundLayerTest::TearDown() {
  sce::SceRuntime::Instance().rpc_services.clear();
  mixer_.reset();
  GuestMemoryFixture::TearDown();
}

void SoundLayerTest::StartDriver() {
  ASSERT_EQ(game::InitSoundDriver(), 0);
  ASSERT_EQ(game::InitSoundDriver(), 1);
}

void SoundLayerTest::PlantBank(std::uint32_t header, std::int16_t id, std::uint16_t sounds, std::uint32_t size,
                               std::uint8_t group, std::uint8_t priority, std::uint8_t flags) {
  WriteU16(header + 4, static_cast<std::uint16_t>(id));
  WriteU16(header + 8, sounds);
  WriteU32(header + 12, size);
  for (std::uint32_t i = 0; i < sounds; ++i) {
    const std::uint32_t s = header + 16 + 48 * i - 24;  // request offsets
    WriteU8(s + 26, group);
    WriteU8(s + 27, priority);
    WriteU8(s + 28, flags);
    WriteU16(s + 30, 0xFFFF);  // no layer
    WriteU8(s + 32, 0);        // linear volume
    WriteU16(s + 36, 0x000F);  // fastest attack, sustain at the top
    WriteU16(s + 38, 0x1FC0);
    WriteU8(s + 42, 127);
    WriteU8(s + 48, 60);
    WriteU16(s + 58, 48000);
    WriteU32(s + 68, 32 * i);
  }
}

void SoundLayerTest::PlantVoiceGroup(std::uint32_t g, std::uint8_t first, std::uint8_t last, std::uint8_t most) {
  // Voice group g's 4-byte entry at 0x33DF10 + 4g.
  WriteU8(0x33DF10 + 4 * g + 0, first);
  WriteU8(0x33DF10 + 4 * g + 1, last);
  WriteU8(0x33DF10 + 4 * g + 2, most);
}

}  // namespace tavo::test
