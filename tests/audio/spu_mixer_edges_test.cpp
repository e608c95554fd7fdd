// The chunked mix against the frame-by-frame mix at the edges: voices
// around the end of sound RAM (block addresses wrap to 0), reverb work areas
// at either end of it, pitches 0, 1, the highest and above it, pitch changes
// and key-offs between ticks; what the interrupt callback sees of the
// voices when a chunk ends at an interrupt and at a reverb cut at once; the
// first voice planned again after a cut by the last; a reverb switched off.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "spu_mixer.h"
#include "spu_voice_state.h"
#include "synthetic_reverb_presets.h"

namespace tavo::platform::audio {
namespace spu_mixer_edges_test {
namespace {

TEST(SpuMixerEdges, VoicesAroundTheEndOfSoundRamAndAtPitchEdgesMatchTheFrameByFrameMix) {
  for (int seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
    std::vector<std::uint8_t> tail(0x2000), head(0x2000);
    for (auto* v : {&tail, &head}) {
      for (auto& b : *v) b = static_cast<std::uint8_t>(rng());
      for (std::size_t b = 0; b < v->size(); b += 16) {
        (*v)[b] = static_cast<std::uint8_t>(rng() & 0x7F);
        const std::uint32_t kind = below(40);
        (*v)[b + 1] = static_cast<std::uint8_t>(kind == 0 ? 1 : kind < 4 ? 3 : kind < 7 ? 4 : kind < 9 ? 6 : 0);
      }
    }
    const std::vector<std::uint8_t> presets = test::SyntheticReverbPresets([&rng] { return rng(); });
    std::unique_ptr<SpuMixer> m[2] = {std::make_unique<SpuMixer>(), std::make_unique<SpuMixer>()};
    std::vector<int> calls[2];
    for (int s = 0; s < 2; ++s) {
      SpuMixer& x = *m[s];
      x.LoadReverbPresets(presets);
      std::mt19937 r2(seed * 5);
      // Reverb work areas at the top and at the bottom of sound RAM.
      if (r2() % 2) {
        x.SetReverbMode(0, 1 + r2() % 9, 0x1FF000, 0x1FFFFF);
        x.SetReverbDepth(0, 0x3000, 0x2000);
      }
      if (r2() % 2) {
        x.SetReverbMode(1, 1 + r2() % 9, 0x0, 0x0FFF);
        x.SetReverbDepth(1, 0x3000, 0x2000);
      }
      x.WriteRam(0x200000 - 0x2000, tail.data(), 0x2000);
      x.WriteRam(0, head.data(), 0x2000);
      for (int v = 0; v < kVoiceCount; ++v) {
        SpuKeyOn k;
        const std::uint32_t where = r2() % 3;
        k.start_address = where == 0   ? 0x1FFFF0 - 16 * (r2() % 40)
                          : where == 1 ? 0x200000 - 0x2000 + 16 * (r2() % 0x200)
                                       : 16 * (r2() % 0x200);
        const std::uint32_t p = r2() % 6;
        k.pitch = static_cast<std::uint16_t>(p == 0 ? 0 : p == 1 ? 0x3FFF : p == 2 ? 0xFFFF : p == 3 ? 1 : r2() % 0x4000);
        k.adsr1 = static_cast<std::uint16_t>(r2());
        k.adsr2 = static_cast<std::uint16_t>(r2());
        k.volume_left = static_cast<std::int16_t>(r2());
        k.volume_right = static_cast<std::int16_t>(r2());
        x.KeyOn(v, k);
        x.SetReverbSend(v, static_cast<std::uint8_t>(r2() % 2));
      }
      x.SetInterrupt(0, x.Voice(static_cast<int>(r2() % 24)).current_address + 16 * (r2() % 3), true);
      x.SetInterrupt(1, (x.Voice(24 + static_cast<int>(r2() % 24)).current_address + 16) & 0x1FFFF0, true);
      SpuMixer* self = &x;
      std::vector<int>* log = &calls[s];
      auto cb_rng = std::make_shared<std::mt19937>(seed * 11);
      x.SetInterruptCallback([self, log, cb_rng](int core) {
        log->push_back(core);
        const int voice = 24 * core + static_cast<int>((*cb_rng)() % 24);
        self->SetInterrupt(core, (self->Voice(voice).current_address + 16 * ((*cb_rng)() % 3)) & 0x1FFFF0, true);
      });
    }
    for (int tick = 0; tick < 30; ++tick) {
      const std::uint32_t frames = 1 + below(900);
      std::vector<std::int16_t> a(2 * frames), b(2 * frames);
      m[0]->Mix(a.data(), frames);
      m[1]->MixFrameByFrame(b.data(), frames);
      ASSERT_EQ(a, b) << "tick " << tick;
      std::mt19937 r3(seed * 100 + tick);
      for (int s = 0; s < 2; ++s) {
        std::mt19937 r4 = r3;
        for (int n = 0; n < 3; ++n) m[s]->KeyOff(static_cast<int>(r4() % kVoiceCount));
        for (int n = 0; n < 2; ++n)
          m[s]->SetPitch(static_cast<int>(r4() % kVoiceCount), static_cast<std::uint16_t>(r4() % 3 == 0 ? 0 : r4()));
      }
    }
    ASSERT_EQ(calls[0], calls[1]);
    for (int v = 0; v < kVoiceCount; ++v) {
      EXPECT_TRUE(test::SameVoiceState(m[0]->Voice(v), m[1]->Voice(v))) << v;
    }
  }
}

// Voice 0 plays from the start of core 0's reverb area (0x1000-0x10FF) at the
// highest pitch, so the last sample of its first block (28) and the first of
// its second (29) both fall in frame 7 of its play; reading the second block
// there cuts the chunk before frame 7. Voice 1 plays outside the area at
// pitch 4096 and reads its second block, at the interrupt address 0x2010, in
// frame 28, which is frame 6 of a mix started 22 frames after its key-on: so
// a chunk ends after frame 6 for both reasons at once and the callback runs
// there. After 7 frames at pitch 0x3FFF the counter is 7 x 16383 = 114681:
// 27 samples taken (27 x 4096 = 110592), 4089 left over, sample 28 not yet.
// (A chunk that kept sample 28 taken left the counter 7 below zero, wrapped:
// the next chunk of the same mix put it right, but the callback saw it, and a
// pitch lowered in the callback read far past the chunk's sample line.)
TEST(SpuMixerEdges, TheCallbackAtAReverbCutSeesTheVoiceAsFrameByFrame) {
  const std::vector<std::uint8_t> presets = test::SyntheticReverbPresets([i = std::size_t{16932}]() mutable { return i++ * 29 + 3; });
  std::vector<std::uint8_t> blocks(16 * 4);
  for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<std::uint8_t>(i * 37 + 11);
  for (std::size_t b = 0; b < blocks.size(); b += 16) {
    blocks[b] = static_cast<std::uint8_t>(0x13 + b);  // filter 1, shifts 3 to 6
    blocks[b + 1] = 0;
  }
  struct Seen {
    std::uint32_t pitch_counter = 0;
    std::int32_t sample_index = 0;
    std::int16_t previous = 0, current = 0;
  };
  std::unique_ptr<SpuMixer> mixers[2] = {std::make_unique<SpuMixer>(), std::make_unique<SpuMixer>()};
  std::vector<Seen> seen[2];
  std::vector<std::int16_t> out[2];
  for (int m = 0; m < 2; ++m) {
    SpuMixer& mixer = *mixers[m];
    ASSERT_TRUE(mixer.LoadReverbPresets(presets));
    mixer.SetReverbMode(0, 3, 0x1000, 0x10FF);
    mixer.SetReverbDepth(0, 0x3000, -0x3000);
    mixer.WriteRam(0x1000, blocks.data(), static_cast<std::uint32_t>(blocks.size()));
    mixer.WriteRam(0x2000, blocks.data(), static_cast<std::uint32_t>(blocks.size()));
    SpuKeyOn k;
    k.start_address = 0x2000;
    k.pitch = 4096;
    k.adsr1 = 0x00FF;
    k.adsr2 = 0x1FC0;
    k.volume_left = 0x2000;
    k.volume_right = 0x2000;
    mixer.KeyOn(1, k);
    mixer.SetInterrupt(0, 0x2010, true);
    mixer.SetInterruptCallback([&mixer, &seen, m](int) {
      const SpuVoice& v = mixer.Voice(0);
      seen[m].push_back(Seen{v.pitch_counter, v.sample_index, v.previous, v.current});
    });
    const auto mix = [&](std::uint32_t frames) {
      std::vector<std::int16_t> part(2 * frames);
      if (m == 0)
        mixer.Mix(part.data(), frames);
      else
        mixer.MixFrameByFrame(part.data(), frames);
      out[m].insert(out[m].end(), part.begin(), part.end());
    };
    mix(22);
    k.start_address = 0x1000;
    k.pitch = 0x3FFF;
    mixer.KeyOn(0, k);
    mix(30);
  }
  EXPECT_EQ(out[0], out[1]);
  ASSERT_EQ(seen[1].size(), 1u);
  EXPECT_EQ(seen[1][0].pitch_counter, 4089u);
  EXPECT_EQ(seen[1][0].sample_index, 27);
  ASSERT_EQ(seen[0].size(), 1u);
  EXPECT_EQ(seen[0][0].pitch_counter, seen[1][0].pitch_counter);
  EXPECT_EQ(seen[0][0].sample_index, seen[1][0].sample_index);
  EXPECT_EQ(seen[0][0].previous, seen[1][0].previous);
  EXPECT_EQ(seen[0][0].current, seen[1][0].current);
}

// The last voice, 47, attacks at rate 72: a step of 7 every 128 frames, so
// from its key-on its level is 7 from frame 0 and waits there through frame
// 127, the last frame of the first chunk. Its second block, at 0x2010, is
// core 1's interrupt address and is read in frame 28: the chunk is cut after
// it, and voice 0, planned first over the whole chunk, is put back and
// planned again up to the cut. (The three-block sample loops, so 0x2010
// comes again in frames 112 and 196.) The chunked mix must give the
// frame-by-frame samples, callbacks and voices, with either loop.
TEST(SpuMixerEdges, TheFirstVoicePlannedAgainAfterTheLastVoicesInterruptMatchesTheFrameByFrameMix) {
  std::vector<std::uint8_t> blocks(16 * 3);
  for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<std::uint8_t>(i * 53 + 7);
  for (std::size_t b = 0; b < blocks.size(); b += 16) {
    blocks[b] = static_cast<std::uint8_t>(0x24 + b / 16);  // filter 2, shifts 4 to 6
    blocks[b + 1] = b + 16 == blocks.size() ? 3 : 0;
  }
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "eight-frame loop allowed" : "four-frame loop");
    std::unique_ptr<SpuMixer> mixers[2] = {std::make_unique<SpuMixer>(), std::make_unique<SpuMixer>()};
    std::vector<int> calls[2];
    std::vector<std::int16_t> out[2];
    for (int m = 0; m < 2; ++m) {
      SpuMixer& mixer = *mixers[m];
      mixer.SetWideVectors(wide);
      mixer.WriteRam(0x2000, blocks.data(), static_cast<std::uint32_t>(blocks.size()));
      mixer.KeyOn(0, {.start_address = 0x2000, .adsr1 = 0x00FF, .adsr2 = 0x1FC0,
                      .volume_left = 0x3000, .volume_right = -0x2000});
      mixer.KeyOn(47, {.start_address = 0x2000, .adsr1 = 0x4800, .adsr2 = 0x1FC0,
                       .volume_left = 0x3000, .volume_right = -0x2000});
      mixer.SetInterrupt(1, 0x2010, true);
      mixer.SetInterruptCallback([&calls, m](int core) { calls[m].push_back(core); });
      out[m].resize(2 * 200);
      if (m == 0)
        mixer.Mix(out[m].data(), 200);
      else
        mixer.MixFrameByFrame(out[m].data(), 200);
    }
    EXPECT_EQ(out[0], out[1]);
    EXPECT_EQ(calls[0], calls[1]);
    EXPECT_EQ(calls[1], (std::vector<int>{1, 1, 1}));
    for (int v : {0, 47}) EXPECT_TRUE(test::SameVoiceState(mixers[0]->Voice(v), mixers[1]->Voice(v))) << v;
  }
}

// Core 0's reverb runs for 300 frames behind a voice that feeds it, then
// its mode is set to 0: from there on the core's output is its dry sum
// alone, with nothing of the reverb's last output left in it, with either
// loop, as frame by frame.
TEST(SpuMixerEdges, AReverbSwitchedOffLeavesNothingOfItsOutputBehind) {
  std::mt19937 rng(41);
  std::vector<std::uint8_t> blocks(16 * 8);
  for (auto& b : blocks) b = static_cast<std::uint8_t>(rng());
  for (std::size_t b = 0; b < blocks.size(); b += 16) {
    blocks[b] = static_cast<std::uint8_t>(0x12 + b / 16);  // filter 1, shifts 2 to 9
    blocks[b + 1] = b + 16 == blocks.size() ? 3 : 0;
  }
  const std::vector<std::uint8_t> presets = test::SyntheticReverbPresets([&rng] { return rng(); });
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "eight-frame loop allowed" : "four-frame loop");
    std::unique_ptr<SpuMixer> mixers[2] = {std::make_unique<SpuMixer>(), std::make_unique<SpuMixer>()};
    for (auto& m : mixers) {
      m->SetWideVectors(wide);
      ASSERT_TRUE(m->LoadReverbPresets(presets));
      m->SetReverbMode(0, 1, 0x10000, 0x11FFF);
      m->SetReverbDepth(0, 0x7000, -0x7000);
      m->WriteRam(0x2000, blocks.data(), static_cast<std::uint32_t>(blocks.size()));
      m->KeyOn(0, {.start_address = 0x2000, .pitch = 0x1800, .adsr1 = 0x00FF, .adsr2 = 0x1FC0,
                   .volume_left = 0x3FFF, .volume_right = 0x3FFF});
      m->SetReverbSend(0, 1);
    }
    for (const std::uint32_t frames : {300u, 300u}) {
      std::vector<std::int16_t> chunked(2 * frames), plain(2 * frames);
      mixers[0]->Mix(chunked.data(), frames);
      mixers[1]->MixFrameByFrame(plain.data(), frames);
      ASSERT_EQ(chunked, plain);
      for (auto& m : mixers) m->SetReverbMode(0, 0, 0x10000, 0x11FFF);
    }
  }
}

}  // namespace
}  // namespace spu_mixer_edges_test
}  // namespace tavo::platform::audio
