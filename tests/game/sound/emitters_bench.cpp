// Time of the flight's per-tick emitter work and the mixer's real-time
// factor.
//
// BM_EmitterTick: 64 units fly around two listeners, 32 missiles are in the
// air; every tick each player's four nearest units are bound (the HUD's
// part), the listeners take their five nearest missiles, both views' emitters
// run and the driver exchanges the commands they queued with the SOUND
// service. Counter "tick_share_percent": the share of a 16.68 ms tick.
//
// BM_MixerRealTimeFactor: the eleven flight channels of two players and 24
// effects playing (46 looping voices) mixed one tick (800.8 frames) at a
// time. Counter "real_time_factor": audio seconds mixed per wall second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "guest_math_tables.h"
#include "guest_memory.h"
#include "iop_services.h"
#include "sce_runtime.h"
#include "sound/sound.h"
#include "sound/sound_emitters.h"
#include "spu_mixer.h"
#include "synthetic_sound_tables.h"
#include "translated_registry.h"

namespace {

using namespace tavo;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;

constexpr std::uint32_t kMain = 0x300000, kContext = 0x300100, kState = 0x300200, kArea = 0x300400;
constexpr std::uint32_t kHeader = 0x301000, kListeners = 0x301200, kHear = 0x301300;
constexpr std::uint32_t kDescriptors = 0x302000, kUnits = 0x310000, kWeapons = 0x320000;
constexpr std::uint32_t kBankHeader = 0x340000;
constexpr std::uint32_t kUnitCount = 64;
constexpr double kTickSeconds = 0.01668;

void PlantBank(std::uint32_t header, std::int16_t id, std::uint16_t sounds) {
  StoreU16(header + 4, static_cast<std::uint16_t>(id));
  StoreU16(header + 8, sounds);
  StoreU32(header + 12, 64);
  for (std::uint32_t i = 0; i < sounds; ++i) {
    const std::uint32_t s = header + 16 + 48 * i - 24;
    StoreU8(s + 27, 10);
    StoreU8(s + 28, 1);  // looping
    StoreU16(s + 30, 0xFFFF);
    StoreU16(s + 36, 0x000F);
    StoreU16(s + 38, 0x1FC0);
    StoreU8(s + 42, 127);
    StoreU8(s + 48, 60);
    StoreU16(s + 58, 48000);
  }
}

void WriteVector(std::uint32_t at, float x, float y, float z, float w) {
  StoreF32(at, x);
  StoreF32(at + 4, y);
  StoreF32(at + 8, z);
  StoreF32(at + 12, w);
}

class EmitterWorld {
 public:
  EmitterWorld() {
    guest::SetGuestStackPointer(guest::kGuestStackStart);
    std::memset(sce::IopRam::Instance().Data(), 0, sce::IopRam::kSize);
    auto& services = sce::SceRuntime::Instance().rpc_services;
    services.clear();
    services.push_back(platform::iop::MakeSoundService(&mixer_, sce::MakeIopRamFetch()));
    test::PlantSyntheticSoundTables();
    StoreU8(0x33DF10, 0);
    StoreU8(0x33DF11, 47);
    game::InitSoundDriver();
    game::InitSoundDriver();
    test::WriteGuestMathTables(0x3FF000);
    test::WriteFittedVu0SineCoefficients();
    PlantBank(kBankHeader, 10, 150);
    game::RegisterBank(0, kBankHeader, 0);
    StoreU32(0x4104A8, kMain);
    StoreU16(kMain + 14, 11);
    StoreU32(0x4104A4, kContext);
    StoreU8(kContext + 37, 2);
    StoreU32(0x4104F4, kState);
    StoreU32(0x4104C4, kArea);
    StoreU32(0x410640, kHeader);
    StoreU32(0x4106AC, kWeapons);
    StoreF32(0x40FFC0, 3.14159265f);
    StoreF32(0x40FFD0, 3.14159265f);
    StoreF32(0x40FFD4, 300.0f);
    StoreF32(0x40FFD8, 600.0f);
    StoreF32(0x40FFDC, 1.0f);
    StoreF32(0x40FFE0, 0.5f);
    StoreF32(0x40FFE4, 2.5f);
    // Three emitter kinds on bank 10 with their layers, rumble and fly-bys.
    for (std::uint32_t kind = 2; kind < 5; ++kind) {
      const std::uint32_t k = 0x352130 + 320 * kind;
      StoreU8(k + 0, 10);
      StoreU8(k + 2, static_cast<std::uint8_t>(kind));
      StoreF32(k + 4, 40.0f);
      StoreU32(k + 8, 20);
      StoreF32(k + 12, 1.0f);
      StoreF32(k + 16, 0.5f);
      for (std::uint32_t layer : {20u, 40u}) {
        StoreU16(k + layer, 10);
        StoreU16(k + layer + 2, static_cast<std::uint16_t>(10 + layer / 20));
        StoreF32(k + layer + 4, 30.0f);
        StoreU32(k + layer + 8, 10);
        StoreF32(k + layer + 12, 0.5f);
        StoreF32(k + layer + 16, 1.0f);
      }
      StoreF32(k + 64, 60.0f);
      StoreU32(k + 68, 30);
      for (std::uint32_t f = 0; f < 2; ++f) {
        StoreF32(k + (f ? 196 : 72), 2000.0f);
        for (std::uint32_t band = 0; band < 3; ++band) {
          const std::uint32_t b = k + (f ? 200 : 76) + 40 * band;
          StoreU16(b, 10);
          for (std::uint32_t v = 0; v < 3; ++v) {
            StoreU16(b + 2 + 2 * v, static_cast<std::uint16_t>(20 + 3 * band + v));
            StoreF32(b + 12 + 4 * v, 64.0f);
            StoreF32(b + 28 + 4 * v, 2.0f + 10.0f * v);
          }
          StoreU32(b + 8, 40);
          StoreU32(b + 24, 30);
        }
      }
    }
    // Listeners of players 0 and 1 (views 1 and 2) at the two players.
    for (std::uint32_t p = 0; p < 2; ++p) {
      const std::uint32_t l = kListeners + 32 * p, hear = kHear + 32 * p;
      StoreU32(kHeader + 76 + 4 * p, l);
      StoreU32(l + 0, p);
      StoreU32(l + 4, 1 + p);
      StoreU32(l + 8, hear);
      StoreU32(l + 16, hear);
      StoreU32(l + 20, hear + 16);
      for (std::uint32_t k = 0; k < 4; ++k) StoreU32(kHeader + 4 + 16 * p + 4 * k, kDescriptors + 32 * (4 * p + k));
      for (std::uint32_t k = 0; k < 5; ++k)
        StoreU32(kHeader + 36 + 20 * p + 4 * k, kDescriptors + 0x200 + 32 * (5 * p + k));
    }
    for (std::uint32_t n = 0; n < kUnitCount; ++n) StoreU32(0x2A1F70 + 4 * n, kUnits + 160 * n);
    StoreU32(kWeapons + 35368, 0xFFFFFFFFu);
    for (std::uint32_t j = 0; j < 32; ++j) StoreU8(kWeapons + 0x4000 + 96 * j + 88, static_cast<std::uint8_t>(j % 3));
    game::ResetPlayerEmitterBlocks();
  }

  // One tick: everything moves, each player's four nearest units are bound,
  // then listeners, both views' emitters and the driver exchange.
  void Tick(std::uint32_t t) {
    const float time = 0.02f * static_cast<float>(t);
    for (std::uint32_t n = 0; n < kUnitCount; ++n) {
      const float a = time + 0.098f * static_cast<float>(n);
      const float r = 200.0f + 40.0f * static_cast<float>(n % 16);
      const std::uint32_t u = kUnits + 160 * n;
      WriteVector(u, r * std::cos(a), 50.0f * static_cast<float>(n % 5), r * std::sin(a), 1.0f);
      WriteVector(u + 16, 0.0f, a, 0.0f, 0.0f);
      WriteVector(u + 32, -r * std::sin(a) * 0.02f, 0.0f, r * std::cos(a) * 0.02f, 0.0f);
    }
    for (std::uint32_t j = 0; j < 32; ++j) {
      const float a = 2.0f * time + 0.2f * static_cast<float>(j);
      WriteVector(kWeapons + 0x4000 + 96 * j, 400.0f * std::sin(a), 10.0f, 400.0f * std::cos(1.3f * a), 1.0f);
      WriteVector(kWeapons + 0x4000 + 96 * j + 32, 8.0f, 0.0f, -8.0f, 0.0f);
    }
    for (std::uint32_t p = 0; p < 2; ++p) {
      WriteVector(kHear + 32 * p, 0.0f, 0.0f, p ? 300.0f : 0.0f, 1.0f);
      // The HUD's choice: four of the 64 units, turning over as they move.
      for (std::uint32_t k = 0; k < 4; ++k) {
        const std::uint32_t n = (t / 8 + 16 * k + 3 * p) % kUnitCount;
        const std::uint32_t d = kDescriptors + 32 * (4 * p + k), u = kUnits + 160 * n;
        StoreU32(d + 0, n);
        StoreU32(d + 4, 2 + n % 3);
        StoreU32(d + 8, u + 32);
        StoreU32(d + 12, u + 16);
        StoreU32(d + 16, u);
      }
      game::AssignEmitters(p, kHeader + 4 + 16 * p);
    }
    game::UpdateSoundListeners();
    game::UpdateSoundEmitters(kListeners);
    game::UpdateSoundEmitters(kListeners + 32);
    game::UpdateSoundDriver();
  }

  ~EmitterWorld() { sce::SceRuntime::Instance().rpc_services.clear(); }

 private:
  platform::audio::SpuMixer mixer_;
};

void BM_EmitterTick(benchmark::State& state) {
  auto world = std::make_unique<EmitterWorld>();
  std::uint32_t t = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    world->Tick(t++);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["tick_share_percent"] = 100.0 * seconds / static_cast<double>(state.iterations()) / kTickSeconds;
}
BENCHMARK(BM_EmitterTick)->MinTime(1.0);

void BM_MixerRealTimeFactor(benchmark::State& state) {
  platform::audio::SpuMixer mixer;
  // A looping two-block sample per voice, each at its own place and pitch.
  for (int v = 0; v < 46; ++v) {
    std::uint8_t blocks[32] = {};
    for (int i = 2; i < 16; ++i) blocks[i] = static_cast<std::uint8_t>(0x13 * (i + v));
    for (int i = 18; i < 32; ++i) blocks[i] = static_cast<std::uint8_t>(0x29 * (i + 2 * v));
    blocks[1] = 4;   // loop start
    blocks[17] = 3;  // loop end, repeat
    const std::uint32_t address = 0x6000 + 32 * static_cast<std::uint32_t>(v);
    mixer.WriteRam(address, blocks, 32);
    platform::audio::SpuKeyOn k;
    k.start_address = address;
    k.pitch = static_cast<std::uint16_t>(2048 + 97 * v);
    k.adsr1 = 0x000F;
    k.adsr2 = 0x1FC0;
    k.volume_left = static_cast<std::int16_t>(1200 + 50 * v);
    k.volume_right = static_cast<std::int16_t>(-900 - 40 * v);
    mixer.KeyOn(v, k);
  }
  std::vector<std::int16_t> out(2 * 801);
  std::uint32_t carry = 0, frames = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    // 4004 frames per 5 ticks, as the vertical-blank tick hands them out.
    const std::uint32_t n = (carry + 4004) / 5;
    carry = (carry + 4004) % 5;
    const auto start = std::chrono::steady_clock::now();
    mixer.Mix(out.data(), n);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    frames += n;
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["real_time_factor"] = (static_cast<double>(frames) / 48000.0) / seconds;
}
BENCHMARK(BM_MixerRealTimeFactor)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
