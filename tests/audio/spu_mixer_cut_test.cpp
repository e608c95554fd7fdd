// The chunked mix cuts a chunk before a frame that reads a block of a running
// reverb's work area, and ends one at a frame whose block decode hits the
// interrupt address. The interrupt callback runs between chunks: the voices
// it sees must be as the frame-by-frame mix leaves them after that frame.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "spu_mixer.h"

namespace tavo::platform::audio {
namespace {

// Voice 0 plays from the start of core 0's reverb area (0x1000-0x10FF) at the
// highest pitch, so the last sample of its first block (28) and the first of
// its second (29) both fall in frame 7 of its play; reading the second block
// there cuts the chunk before frame 7. Voice 1 plays outside the area at
// pitch 4096 and reads its second block, at the interrupt address 0x2010, in
// frame 28, which is frame 6 of a mix started 22 frames after its key-on: so
// a chunk ends after frame 6 for both reasons at once and the callback runs
// there. After 7 frames at pitch 0x3FFF the counter is 7 x 16383 = 114681:
// 27 samples taken (27 x 4096 = 110592), 4089 left over, sample 28 not yet.
TEST(SpuMixerCuts, DISABLED_TheCallbackAtAReverbCutSeesTheVoiceAsFrameByFrame) {
  std::vector<std::uint8_t> presets(17612);
  for (std::size_t i = 16932; i < presets.size(); ++i) presets[i] = static_cast<std::uint8_t>(i * 29 + 3);
  for (int p = 0; p < 10; ++p)
    for (int r = 10; r < 30; ++r) presets[16932 + 68 * p + 2 * r + 1] &= 0x03;
  presets[16932 + 68] = 125;
  presets[16932 + 69] = 0;
  presets[16932 + 70] = 91;
  presets[16932 + 71] = 0;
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

}  // namespace
}  // namespace tavo::platform::audio
