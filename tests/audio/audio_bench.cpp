// Mixing cost: one second of output (48000 frames) with all 48 voices
// sounding and both cores' reverb running. The "x_real_time" counter is the
// real-time factor: seconds of audio mixed per second of one core's time.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

#include "spu_mixer.h"

namespace tavo::platform::audio {
namespace {

std::vector<std::uint8_t> SyntheticPresets() {
  // A made-up preset file: preset 1 carries the recognised first words and
  // mode 3 a network with every tap and volume in use.
  std::vector<std::uint8_t> bytes(17612, 0);
  auto put = [&](int preset, int r, std::uint16_t v) {
    const std::size_t at = 16932 + 68 * static_cast<std::size_t>(preset) + 2 * static_cast<std::size_t>(r);
    bytes[at] = static_cast<std::uint8_t>(v);
    bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  put(1, 0, 125);
  put(1, 1, 91);
  const std::uint16_t registers[32] = {50,  40,  0x6000, 0x5000, 0x4800, 0x4000, 0x3800, 0x3000,
                                       0x5000, 0x4000, 300, 290, 250, 240, 200, 190,
                                       310, 300, 280, 270, 180, 170, 150, 140,
                                       260, 255, 120, 110, 80,  70,  0x7000, 0x7000};
  for (int r = 0; r < 32; ++r) put(3, r, registers[r]);
  return bytes;
}

void BM_MixOneSecond48VoicesBothReverbs(benchmark::State& state) {
  auto mixer = std::make_unique<SpuMixer>();
  mixer->LoadReverbPresets(SyntheticPresets());
  // 64 blocks of varied ADPCM, the last one looping back to the first.
  std::vector<std::uint8_t> sample(64 * 16);
  for (std::size_t i = 0; i < sample.size(); ++i) sample[i] = static_cast<std::uint8_t>(i * 37 + 11);
  for (int b = 0; b < 64; ++b) {
    sample[static_cast<std::size_t>(b) * 16] = static_cast<std::uint8_t>(((b % 5) << 4) | (2 + b % 8));
    sample[static_cast<std::size_t>(b) * 16 + 1] = b == 0 ? 4 : b == 63 ? 3 : 0;
  }
  mixer->WriteRam(0x10000, sample.data(), static_cast<std::uint32_t>(sample.size()));
  for (int v = 0; v < kVoiceCount; ++v) {
    SpuKeyOn k;
    k.start_address = 0x10000;
    k.pitch = static_cast<std::uint16_t>(2000 + 150 * v);
    k.adsr1 = 0x00FF;
    k.adsr2 = 0x1FC0;
    k.volume_left = 0x0800;
    k.volume_right = 0x0700;
    mixer->KeyOn(v, k);
    mixer->SetReverbSend(v, 1);
  }
  mixer->SetReverbMode(0, 3, 0x1DB7C0, 0x1DFFFF);
  mixer->SetReverbMode(1, 3, 0x1FB7C0, 0x1FFFFF);
  mixer->SetReverbDepth(0, 0x3000, 0x3000);
  mixer->SetReverbDepth(1, 0x3000, 0x3000);
  std::vector<std::int16_t> out(2 * 48000);
  for (auto _ : state) {
    mixer->Mix(out.data(), 48000);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixOneSecond48VoicesBothReverbs)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavo::platform::audio

BENCHMARK_MAIN();
