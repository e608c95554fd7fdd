// The mixer on hand-made ADPCM blocks: decoding of every filter and shift,
// the block flags, the envelope frame by frame, pitch and interpolation, the
// output volume chain, the tick's frame count, the output ring, the PCM
// input and the sound-RAM interrupt. Every expected value is worked out by
// hand from the sound processor's rules.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "spu_mixer.h"
#include "spu_voice_state.h"
#include "synthetic_reverb_presets.h"

namespace tavo::platform::audio {
namespace spu_mixer_test {
namespace {

// A 16-byte ADPCM block; sample n is the low nibble of byte 2 + n/2 for even
// n, the high nibble for odd n.
std::array<std::uint8_t, 16> Block(std::uint8_t header, std::uint8_t flags, const std::vector<int>& nibbles) {
  std::array<std::uint8_t, 16> b{};
  b[0] = header;
  b[1] = flags;
  for (std::size_t n = 0; n < nibbles.size() && n < 28; ++n)
    b[2 + n / 2] |= static_cast<std::uint8_t>((nibbles[n] & 0xF) << ((n & 1) ? 4 : 0));
  return b;
}

class SpuMixerTest : public ::testing::Test {
 protected:
  std::unique_ptr<SpuMixer> mixer = std::make_unique<SpuMixer>();

  void Put(std::uint32_t address, const std::array<std::uint8_t, 16>& block) {
    mixer->WriteRam(address, block.data(), 16);
  }
  void KeyOn(int voice, std::uint32_t start, std::uint16_t pitch = 4096, std::uint16_t adsr1 = 0x00FF,
             std::uint16_t adsr2 = 0x1FC0, std::int16_t volume = 0x3FFF) {
    SpuKeyOn k;
    k.start_address = start;
    k.pitch = pitch;
    k.adsr1 = adsr1;
    k.adsr2 = adsr2;
    k.volume_left = k.volume_right = volume;
    mixer->KeyOn(voice, k);
  }
  std::vector<std::int16_t> MixFrames(std::uint32_t frames) {
    std::vector<std::int16_t> out(2 * frames);
    mixer->Mix(out.data(), frames);
    return out;
  }
};

TEST_F(SpuMixerTest, DecodesEveryFilterAndShiftExactly) {
  struct Case {
    const char* what;
    std::uint8_t header;
    std::vector<int> nibbles;
    std::vector<int> expected;  // the first decoded samples
  };
  const Case cases[] = {
      {"filter 0, shift 0: the nibble in the top bits", 0x00, {7, 8, 0xF, 1}, {28672, -32768, -4096, 4096}},
      {"shift 12", 0x0C, {7, 8, 0xF, 1}, {7, -8, -1, 1}},
      {"shift 13 is capped at 12", 0x0D, {7, 8, 0xF, 1}, {7, -8, -1, 1}},
      {"filter 1", 0x1C, {1, 1, 0, 0}, {1, 2, 2, 2}},
      // (115 * -1 + 32) / 64 = -1.3 and (-115 + 52 + 32) / 64 = -0.48 truncate
      // toward zero; then (0 + 52 + 32) / 64 = 1.3.
      {"filter 2 truncates toward zero", 0x2C, {0xF, 0, 0, 0}, {-1, -1, 0, 1}},
      // 28672 + 43904 clamps; then -32768 + (98 * 32767 - 55 * 28672 + 32) / 64.
      {"filter 3 clamps", 0x30, {7, 7, 8}, {28672, 32767, -7234}},
      {"filter 5 and shift 13 are capped at 4 and 12", 0x5D, {7, 0, 0, 0, 8}, {7, 13, 18, 22, 17}},
      // Full-scale histories, where a coefficient one off moves a sample by
      // hundreds: filter 1 (60, 0): (60 x 28672 + 32) / 64 = 26880, then
      // (60 x 26880 + 0 x 28672 + 32) / 64 = 25200 and 23625.
      {"filter 1 on full-scale history", 0x10, {7, 0, 0, 0}, {28672, 26880, 25200, 23625}},
      // Filter 2 (115, -52), shift 1: 14336; (115 x 14336 + 32) / 64 = 25760;
      // -16384 + (115 x 25760 - 52 x 14336 + 32) / 64 = 18256; then
      // (115 x 18256 - 52 x 25760 + 32) / 64 = 11874.
      {"filter 2 on full-scale history", 0x21, {7, 0, 8, 0}, {14336, 25760, 18256, 11874}},
      // Filter 4 (122, -60), shift 1: 14336; 27328; -16384 + 38654 = 22270;
      // (122 x 22270 - 60 x 27328 + 32) / 64 = 16832.
      {"filter 4 on full-scale history", 0x41, {7, 0, 8, 0}, {14336, 27328, 22270, 16832}},
      // Filter 2, shift 1: 2048; -16384 + (115 x 2048 + 32) / 64 = -12704;
      // (115 x -12704 - 52 x 2048 + 32) / 64 is exactly -24491 (the +32 is
      // what makes it whole); then -33684 clamps to -32768.
      {"filter 2 rounds with +32 and clamps at the low end", 0x21, {1, 8, 0, 0}, {2048, -12704, -24491, -32768}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mixer = std::make_unique<SpuMixer>();
    Put(0x1000, Block(c.header, 3, c.nibbles));
    KeyOn(0, 0x1000);
    MixFrames(1);
    const SpuVoice& v = mixer->Voice(0);
    for (std::size_t n = 0; n < c.expected.size(); ++n) EXPECT_EQ(v.decoded[n], c.expected[n]) << "sample " << n;
  }
}

TEST_F(SpuMixerTest, EndAndLoopFlags) {
  // One block with flags 1: 28 samples, then the voice stops at the end.
  Put(0x2000, Block(0x0C, 1, {1}));
  KeyOn(0, 0x2000);
  MixFrames(28);
  EXPECT_NE(mixer->Voice(0).phase, kPhaseOff);
  EXPECT_EQ(mixer->Voice(0).end_flag, 0);
  MixFrames(1);
  EXPECT_EQ(mixer->Voice(0).phase, kPhaseOff);
  EXPECT_EQ(mixer->Voice(0).level, 0);
  EXPECT_EQ(mixer->Voice(0).end_flag, 1);

  // Blocks A, B (loop start), C (end and repeat): after C the voice goes on
  // at B; without the loop-start block it returns to its start.
  for (bool with_loop_start : {true, false}) {
    SCOPED_TRACE(with_loop_start ? "loop start in B" : "no loop start");
    mixer = std::make_unique<SpuMixer>();
    Put(0x3000, Block(0x0C, 0, {1}));
    Put(0x3010, Block(0x0C, with_loop_start ? 4 : 0, {2}));
    Put(0x3020, Block(0x0C, 3, {3}));
    KeyOn(1, 0x3000);
    MixFrames(56);
    EXPECT_EQ(mixer->Voice(1).current_address, 0x3010u);
    MixFrames(28);
    EXPECT_EQ(mixer->Voice(1).current_address, 0x3020u);
    EXPECT_EQ(mixer->Voice(1).end_flag, 0);
    MixFrames(1);
    EXPECT_EQ(mixer->Voice(1).current_address, with_loop_start ? 0x3010u : 0x3000u);
    EXPECT_EQ(mixer->Voice(1).end_flag, 1);
    EXPECT_NE(mixer->Voice(1).phase, kPhaseOff);
    EXPECT_EQ(mixer->Voice(1).current, with_loop_start ? 2 : 1);
  }
}

TEST_F(SpuMixerTest, EnvelopePhasesFrameByFrame) {
  Put(0x1000, Block(0x0C, 3, {1}));
  struct Step {
    int frames;
    int level;
    int phase;
  };
  // Linear attack at rate 0 adds 0x3800 a frame; decay (rate 60) takes 8 x
  // level >> 15 once and then waits 15 frames, already in sustain (level
  // <= 16 x 0x800); sustain rate 127 increasing adds 4 and waits 2^20 frames.
  const std::vector<Step> linear = {{1, 0x3800, kPhaseAttack}, {1, 0x7000, kPhaseAttack}, {1, 0x7FFF, kPhaseDecay},
                                    {1, 0x7FF7, kPhaseSustain}, {15, 0x7FF7, kPhaseSustain},
                                    {1, 0x7FFB, kPhaseSustain}, {100, 0x7FFB, kPhaseSustain}};
  KeyOn(0, 0x1000, 4096, 0x00FF, 0x1FC0);
  for (const Step& s : linear) {
    MixFrames(static_cast<std::uint32_t>(s.frames));
    EXPECT_EQ(mixer->Voice(0).level, s.level);
    EXPECT_EQ(mixer->Voice(0).phase, s.phase);
  }
  // Release at rate 0, linear: 0x4000 a frame, then off.
  mixer->KeyOff(0);
  EXPECT_EQ(mixer->Voice(0).key_off, 1);
  MixFrames(1);
  EXPECT_EQ(mixer->Voice(0).level, 0x3FFB);
  EXPECT_EQ(mixer->Voice(0).phase, kPhaseRelease);
  MixFrames(1);
  EXPECT_EQ(mixer->Voice(0).level, 0);
  EXPECT_EQ(mixer->Voice(0).phase, kPhaseOff);

  // Exponential attack: above 0x6000 a step waits 4 frames, so the decay
  // step comes three frames later.
  KeyOn(2, 0x1000, 4096, 0x80FF, 0x1FC0);
  const std::vector<Step> exponential = {{2, 0x7000, kPhaseAttack}, {1, 0x7FFF, kPhaseDecay},
                                         {3, 0x7FFF, kPhaseDecay}, {1, 0x7FF7, kPhaseSustain}};
  for (const Step& s : exponential) {
    MixFrames(static_cast<std::uint32_t>(s.frames));
    EXPECT_EQ(mixer->Voice(2).level, s.level);
    EXPECT_EQ(mixer->Voice(2).phase, s.phase);
  }
  // Exponential release (ADSR2 bit 5) at rate 4 x 31: 1 << 20 frames per step.
  mixer->KeyOff(2);
  mixer->SetVolume(2, 0, 0);
  KeyOn(3, 0x1000, 4096, 0x00FF, 0x1FC0 | 0x20 | 0x1F);
  MixFrames(3);
  mixer->KeyOff(3);
  MixFrames(1);
  // rate 124: shift 20, delta (0 - 8) << 0, times level >> 15.
  EXPECT_EQ(mixer->Voice(3).level, 0x7FFF - 8);
  MixFrames(10);
  EXPECT_EQ(mixer->Voice(3).level, 0x7FFF - 8);

  // A decay that lands exactly on its sustain level: decay rate 4 x 9 takes
  // (-8 << 2) x level >> 15 every frame, -32 while the level is above
  // 0x7C00 (32 steps from 0x7FFF to 0x7BFF), then -31 (33 steps to 0x7800),
  // which is (14 + 1) x 0x800: sustain begins there, and its first step
  // (rate 127 increasing, step 3) adds 4.
  KeyOn(6, 0x1000, 4096, 0x009E, 0x1FC0);
  const std::vector<Step> onto_sustain = {{3, 0x7FFF, kPhaseDecay}, {32, 0x7BFF, kPhaseDecay},
                                          {32, 0x781F, kPhaseDecay}, {1, 0x7800, kPhaseSustain},
                                          {1, 0x7804, kPhaseSustain}};
  for (const Step& s : onto_sustain) {
    MixFrames(static_cast<std::uint32_t>(s.frames));
    EXPECT_EQ(mixer->Voice(6).level, s.level);
    EXPECT_EQ(mixer->Voice(6).phase, s.phase);
  }
}

// The phase changes at their exact edges: a level one step short of the
// edge keeps its phase, the step onto or past it changes it.
TEST_F(SpuMixerTest, EnvelopePhasesChangeExactlyAtTheirEdges) {
  Put(0x1000, Block(0x0C, 3, {1}));
  struct Step {
    int frames;
    int level;
    int phase;
  };
  struct Case {
    const char* what;
    std::uint16_t adsr1, adsr2;
    std::vector<Step> before_key_off, after_key_off;
  };
  const Case cases[] = {
      // Linear attack at rate 45 (step 1): (7 - 1) << 0 = 6 a frame, so 5461
      // frames reach 0x7FFE, still below 0x7FFF: the attack goes on; the
      // next step clamps to 0x7FFF and decay begins.
      {"attack one short of the top", 0x2D0F, 0x1FC0, {{5461, 0x7FFE, kPhaseAttack}, {1, 0x7FFF, kPhaseDecay}}, {}},
      // Decay rate 4 x 6: -256 x level >> 15 a frame; 105 steps from 0x7FFF
      // give 0x3806, 6 above (6 + 1) x 0x800 (decay goes on), the next
      // -113 gives 0x3795 (sustain).
      {"decay just above the sustain level", 0x0066, 0x1FC0,
       {{3, 0x7FFF, kPhaseDecay}, {105, 0x3806, kPhaseDecay}, {1, 0x3795, kPhaseSustain}}, {}},
      // Attack rate 0 and decay rate 0 into sustain at 0x3FFF; sustain rate
      // 45 (step 1), increasing, linear: +6 a frame, three frames to 0x4011.
      // Release rate 4 x 11, linear: -8 a frame, 2050 frames to 1, still
      // sounding; the next frame ends it.
      {"release down to 1", 0x0007, 0x0B4B,
       {{3, 0x7FFF, kPhaseDecay}, {1, 0x3FFF, kPhaseSustain}, {3, 0x4011, kPhaseSustain}},
       {{2050, 1, kPhaseRelease}, {1, 0, kPhaseOff}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyOn(7, 0x1000, 4096, c.adsr1, c.adsr2);
    for (const auto* steps : {&c.before_key_off, &c.after_key_off}) {
      if (steps == &c.after_key_off) mixer->KeyOff(7);
      for (const Step& s : *steps) {
        MixFrames(static_cast<std::uint32_t>(s.frames));
        EXPECT_EQ(mixer->Voice(7).level, s.level);
        EXPECT_EQ(mixer->Voice(7).phase, s.phase);
      }
    }
  }
}

// Each envelope parameter from its own bits of ADSR1 and ADSR2, with values
// whose neighbouring bits differ, so a field read one bit off changes the
// levels. Levels after each frame, worked out from the envelope rules.
TEST_F(SpuMixerTest, EnvelopeRatesStepsAndDirectionsComeFromTheirBits) {
  Put(0x1000, Block(0x0C, 3, {1}));
  struct Case {
    const char* what;
    std::uint16_t adsr1, adsr2;
    int key_off_after;  // frames before the key-off (-1: none)
    std::vector<int> levels;
  };
  const Case cases[] = {
      // Attack rate 5 (bits 8-14), step 1 (bits 8-9), linear: (7 - 1) << (11
      // - 1) = 0x1800 a frame. Decay rate 4 x 8 (bits 4-7): -8 << 3 times
      // level >> 15 = -64 a frame toward sustain level 0x800.
      {"attack rate and step, decay rate", 0x0580, 0x1FC0, -1,
       {0x1800, 0x3000, 0x4800, 0x6000, 0x7800, 0x7FFF, 0x7FBF, 0x7F7F, 0x7F3F}},
      // The same attack exponential (bit 15): a step from exactly 0x6000 is
      // not yet slowed; the one from 0x7800 waits 4 frames, so the first
      // decay step comes at frame 10.
      {"exponential attack from 0x6000", 0x8580, 0x1FC0, -1,
       {0x1800, 0x3000, 0x4800, 0x6000, 0x7800, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FBF, 0x7F7F}},
      // Attack rate 0 (0x3800 a frame), decay rate 0 (-16384 x level >> 15)
      // into sustain (level 0x3FFF <= 8 x 0x800). Sustain rate 37 (bits
      // 6-12), step 1 (bits 6-7), increasing, linear: 6 << 2 = 24 a frame;
      // ADSR2 bit 0 (release) is set and must not count as direction or curve.
      {"sustain increasing", 0x0007, 0x0941, -1, {0x3800, 0x7000, 0x7FFF, 0x3FFF, 0x4017, 0x402F, 0x4047}},
      // The same decreasing (bit 14), linear: (1 - 8) << 2 = -28 a frame.
      {"sustain decreasing, linear", 0x0007, 0x4941, -1, {0x3800, 0x7000, 0x7FFF, 0x3FFF, 0x3FE3, 0x3FC7, 0x3FAB}},
      // Release rate 4 x 5 (bits 0-4), linear: -8 << 6 = -512 a frame.
      {"release linear", 0x0007, 0x0005, 4, {0x3800, 0x7000, 0x7FFF, 0x3FFF, 0x3DFF, 0x3BFF, 0x39FF, 0x37FF}},
      // Exponential (bit 5): -512 x level >> 15: -256, -252, -249, -245.
      {"release exponential", 0x0007, 0x0025, 4, {0x3800, 0x7000, 0x7FFF, 0x3FFF, 0x3EFF, 0x3E03, 0x3D0A, 0x3C15}},
  };
  // Exponential attack at rate 44, step 0: 7 a frame, so frame 3511 reaches
  // 0x6001, just above 0x6000: the step from there already waits 4 frames.
  KeyOn(5, 0x1000, 4096, 0xAC00, 0x1FC0);
  MixFrames(3511);
  EXPECT_EQ(mixer->Voice(5).level, 0x6001);
  MixFrames(2);
  EXPECT_EQ(mixer->Voice(5).level, 0x6008);
  MixFrames(3);
  EXPECT_EQ(mixer->Voice(5).level, 0x600F);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyOn(4, 0x1000, 4096, c.adsr1, c.adsr2);
    for (std::size_t f = 0; f < c.levels.size(); ++f) {
      if (static_cast<int>(f) == c.key_off_after) mixer->KeyOff(4);
      MixFrames(1);
      EXPECT_EQ(mixer->Voice(4).level, c.levels[f]) << "frame " << f + 1;
    }
  }
}

TEST_F(SpuMixerTest, PitchIsOneFrameBehindAndTheVolumeChainRoundsDown) {
  // At pitch 4096 the interpolation weight is 0: the voice outputs its
  // previous sample: 0, then sample 0, then sample 1 (0x4000).
  Put(0x1000, Block(0x00, 3, {4, 4, 1}));
  KeyOn(5, 0x1000);
  const std::vector<std::int16_t> out = MixFrames(3);
  // Frame 2: 0x4000 x 0x7000 >> 15 = 0x3800, x 0x3FFF >> 14 = 14335, x 0x3FFF >> 14 = 14334.
  // Frame 3 at level 0x7FFF: 0x3FFF, 0x3FFE, 0x3FFD.
  EXPECT_EQ(out, (std::vector<std::int16_t>{0, 0, 14334, 14334, 0x3FFD, 0x3FFD}));
  EXPECT_EQ(mixer->Voice(5).previous, 0x4000);
  EXPECT_EQ(mixer->Voice(5).pitch_counter, 0u);

  // Negative volume inverts; a voice on core 1 goes through core 1's master.
  mixer = std::make_unique<SpuMixer>();
  Put(0x1000, Block(0x00, 3, {4, 4, 1}));
  KeyOn(30, 0x1000, 4096, 0x00FF, 0x1FC0, -0x3FFF);
  mixer->SetMasterVolume(1, 0x3FFF, 0);
  const std::vector<std::int16_t> inverted = MixFrames(3);
  // 0x3FFF x -0x3FFF >> 14 = -16382.00006 rounds down to -0x3FFF, and again.
  EXPECT_EQ(inverted[4], -0x3FFF);
  EXPECT_EQ(inverted[5], 0);
}

// A voice's volumes and each core's master volumes, changed while the voice
// sounds, apply from the next frame, each to its own voice, core and side.
// Every sample of the block is 0x4000; after the attack and the decay step
// the level stays 0x7FF7 for 15 frames, so from frame 5 on the voice's
// sample is 0x4000 x 0x7FF7 >> 15 = 16379.
TEST_F(SpuMixerTest, VolumeChangesApplyToTheirOwnVoiceCoreAndSide) {
  Put(0x1000, Block(0x00, 3, std::vector<int>(28, 4)));
  KeyOn(0, 0x1000);
  MixFrames(5);
  mixer->SetVolume(0, 0x2000, -0x1000);
  // l = 16379 x 0x2000 >> 14 = 8189, x 0x3FFF >> 14 = 8188;
  // r = 16379 x -0x1000 >> 14 = -4095 (rounded down), x 0x3FFF >> 14 = -4095.
  EXPECT_EQ(MixFrames(1), (std::vector<std::int16_t>{8188, -4095}));
  // Core 1's master volumes leave core 0's voice as it was.
  mixer->SetMasterVolume(1, 0x2000, 0x1000);
  EXPECT_EQ(MixFrames(1), (std::vector<std::int16_t>{8188, -4095}));

  // A voice on core 1 goes through core 1's master volumes, left and right
  // apart: 16379 x 0x3FFF >> 14 = 16378; x 0x2000 >> 14 = 8189 and x 0x1000
  // >> 14 = 4094.
  mixer->SetMasterVolume(0, 0, 0);
  KeyOn(30, 0x1000);
  MixFrames(5);
  EXPECT_EQ(MixFrames(1), (std::vector<std::int16_t>{8189, 4094}));
}

TEST_F(SpuMixerTest, PitchAboveTheLimitPlaysAtTheLimitAndInterpolates) {
  Put(0x1000, Block(0x0C, 3, {1, 2, 3, 4, 5, 6}));
  KeyOn(0, 0x1000, 0x4000);
  MixFrames(1);
  // 0x3FFF: three whole samples and 4095/4096 of the next.
  EXPECT_EQ(mixer->Voice(0).sample_index, 3);
  EXPECT_EQ(mixer->Voice(0).pitch_counter, 4095u);
  EXPECT_EQ(mixer->Voice(0).previous, 2);
  EXPECT_EQ(mixer->Voice(0).current, 3);

  // Half pitch: every other frame lies half-way between two samples.
  mixer = std::make_unique<SpuMixer>();
  Put(0x1000, Block(0x00, 3, {0, 2, 4}));  // 0, 0x2000, 0x4000
  KeyOn(0, 0x1000, 2048, 0x00FF, 0x1FC0, 0x3FFF);
  mixer->SetMasterVolume(0, 0x4000, 0x4000);
  const std::vector<std::int16_t> out = MixFrames(6);
  // Frame 5 (level 0x7FF7 after the decay step), counter 2048, half-way
  // from 0 to 0x2000: 0x1000 x 0x7FF7 >> 15 = 4094, x 0x3FFF >> 14 = 4093,
  // x 0x4000 >> 14 = 4093.
  EXPECT_EQ(out[8], 4093);
  // Frame 6, on 0x2000 exactly: 8189, 8188, 8188.
  EXPECT_EQ(out[10], 8188);
}

TEST_F(SpuMixerTest, LoudVoicesClipInsteadOfWrapping) {
  // Five voices at full level and volume on one core: the dry sum (143345)
  // times the master volume passes 32 bits.
  Put(0x1000, Block(0x00, 3, std::vector<int>(28, 7)));  // 28672 throughout
  for (int v = 0; v < 5; ++v) KeyOn(v, 0x1000);
  const std::vector<std::int16_t> out = MixFrames(4);
  EXPECT_EQ(out[6], 32767);
  EXPECT_EQ(out[7], 32767);
  // The other way round as well.
  mixer->SetMasterVolume(0, -0x3FFF, -0x3FFF);
  const std::vector<std::int16_t> negative = MixFrames(1);
  EXPECT_EQ(negative[0], -32768);
}

TEST_F(SpuMixerTest, TicksMake4004FramesPerFiveAndTheRingDropsAndUnderruns) {
  std::vector<std::uint32_t> per_tick;
  for (int i = 0; i < 5; ++i) {
    const std::uint32_t before = mixer->QueuedFrames();
    mixer->Tick();
    per_tick.push_back(mixer->QueuedFrames() - before);
  }
  EXPECT_EQ(per_tick, (std::vector<std::uint32_t>{800, 801, 801, 801, 801}));

  // 600 queued, 1000 pulled: 400 silent frames counted as underruns.
  mixer->ClearOutput();
  EXPECT_EQ(mixer->QueuedFrames(), 0u);
  Put(0x1000, Block(0x00, 3, std::vector<int>(28, 1)));
  KeyOn(0, 0x1000);
  mixer->Tick();  // 800
  std::vector<std::int16_t> first(400);
  mixer->Pull(first.data(), 200);
  EXPECT_EQ(first[0], 0);     // the voice's first frame
  EXPECT_NE(first[398], 0);   // and sound after it
  std::vector<std::int16_t> pulled(2000, 99);
  mixer->Pull(pulled.data(), 1000);
  EXPECT_NE(pulled[2 * 599], 0);
  EXPECT_EQ(std::vector<std::int16_t>(pulled.begin() + 1200, pulled.end()), std::vector<std::int16_t>(800, 0));
  EXPECT_EQ(mixer->Underruns(), 400u);

  // 16 more ticks from carry 4 (801, 801, 801, 801, 800, ...: 12813 frames)
  // into the 12000-frame ring drop the oldest 813.
  for (int i = 0; i < 16; ++i) mixer->Tick();
  EXPECT_EQ(mixer->QueuedFrames(), 12000u);
  EXPECT_EQ(mixer->Drops(), 813u);
}

// The sides differ (the right volume is lower and inverted), so a side or a
// frame taken from the wrong place in the capture or the ring shows.
TEST_F(SpuMixerTest, CaptureKeepsEveryTickedSampleInOrder) {
  Put(0x1000, Block(0x00, 3, {1, 2, 3}));
  KeyOn(0, 0x1000);
  mixer->SetVolume(0, 0x3FFF, -0x2000);
  mixer->SetCapture(true);
  mixer->Tick();
  mixer->Tick();
  ASSERT_EQ(mixer->Captured().size(), 2u * (800 + 801));
  // Frame 1 plays sample 0 (0x1000) at level 0x7000: 3584; left 3584 x
  // 0x3FFF >> 14 = 3583, x 0x3FFF >> 14 = 3582; right 3584 x -0x2000 >> 14
  // = -1792, x 0x3FFF >> 14 = -1792 (rounded down).
  EXPECT_EQ(mixer->Captured()[2], 3582);
  EXPECT_EQ(mixer->Captured()[3], -1792);
  std::vector<std::int16_t> pulled(2 * 1601);
  mixer->Pull(pulled.data(), 1601);
  EXPECT_EQ(pulled, mixer->Captured());
}

// A full ring drops its oldest frames: what stays is the newest 12000 frames
// in order, also when the ring's storage wraps around (frames pulled before
// the overflow move the read index off 0).
TEST_F(SpuMixerTest, AFullRingKeepsItsNewestFramesInOrder) {
  // Four looping blocks of different nibbles at an uneven pitch: no run of
  // frames repeats soon.
  for (std::uint32_t b = 0; b < 4; ++b) {
    std::vector<int> nibbles(28);
    for (int n = 0; n < 28; ++n) nibbles[n] = (n * n + 7 * n + 5 * static_cast<int>(b)) & 0xF;
    Put(0x1000 + 16 * b, Block(static_cast<std::uint8_t>(0x08 + b), b == 3 ? 3 : 0, nibbles));
  }
  KeyOn(0, 0x1000, 0x0D31);
  mixer->SetCapture(true);
  for (int i = 0; i < 3; ++i) mixer->Tick();  // 800 + 801 + 801
  std::vector<std::int16_t> early(2 * 700);
  mixer->Pull(early.data(), 700);
  for (int i = 0; i < 14; ++i) mixer->Tick();
  // 17 ticks make 3 x 4004 + 800 + 801 = 13613 frames; 700 were pulled, so
  // 913 more than the ring holds were dropped.
  const std::vector<std::int16_t>& all = mixer->Captured();
  ASSERT_EQ(all.size(), 2u * 13613);
  EXPECT_EQ(mixer->Drops(), 913u);
  EXPECT_EQ(early, std::vector<std::int16_t>(all.begin(), all.begin() + 2 * 700));
  std::vector<std::int16_t> kept(2 * 12000);
  mixer->Pull(kept.data(), 12000);
  EXPECT_EQ(kept, std::vector<std::int16_t>(all.end() - 2 * 12000, all.end()));
  EXPECT_EQ(mixer->Underruns(), 0u);
}

TEST_F(SpuMixerTest, GuestAddressesStayInsideSoundRam) {
  // A write across the end of sound RAM wraps to its start.
  const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  EXPECT_EQ(mixer->WriteRam(0xFFFFFFF8u, bytes.data(), 16), 16u);
  EXPECT_EQ(mixer->Ram()[0x1FFFF8], 1);
  EXPECT_EQ(mixer->Ram()[0x1FFFFF], 8);
  EXPECT_EQ(mixer->Ram()[0], 9);
  EXPECT_EQ(mixer->Ram()[7], 16);
  // A block longer than sound RAM: the last 2 MiB survive.
  std::vector<std::uint8_t> big(0x200000u + 4, 0);
  big[3] = 0x55;
  big[4] = 0x66;
  big[0x200000u + 3] = 0x77;
  mixer->WriteRam(0x10, big.data(), static_cast<std::uint32_t>(big.size()));
  EXPECT_EQ(mixer->Ram()[0x14], 0x66);
  EXPECT_EQ(mixer->Ram()[0x13], 0x77);
  // A single byte lands; no bytes at all write nothing but still answer the size.
  const std::uint8_t one = 0x5A;
  EXPECT_EQ(mixer->WriteRam(0x123, &one, 1), 1u);
  EXPECT_EQ(mixer->Ram()[0x123], 0x5A);
  EXPECT_EQ(mixer->WriteRam(0x124, nullptr, 16), 16u);
  EXPECT_EQ(mixer->Ram()[0x124], 0);

  // Start addresses keep their block alignment inside 2 MiB; a voice that
  // runs off the end continues at 0.
  std::vector<std::uint8_t> clear(0x200000u, 0);
  mixer->WriteRam(0, clear.data(), 0x200000u);
  Put(0x1FFFF0, Block(0x0C, 0, {1}));
  Put(0x000000, Block(0x0C, 3, {2}));
  KeyOn(47, 0xFFFFFFFFu);
  EXPECT_EQ(mixer->Voice(47).current_address, 0x1FFFF0u);
  EXPECT_EQ(mixer->Voice(47).sample_index, 29) << "no block decoded since the key-on";
  MixFrames(29);
  EXPECT_EQ(mixer->Voice(47).current_address, 0u);
  EXPECT_EQ(mixer->Voice(47).current, 2);
  // Voice numbers outside 0-47 change nothing: neither the voices nor what
  // lies beside them (the reverb sends and presets: mode 0 still takes
  // preset 0 as the file gives it).
  const std::vector<std::uint8_t> presets = test::SyntheticReverbPresets([i = 0u]() mutable { return 0x40 + i++ % 0x80; });
  ASSERT_TRUE(mixer->LoadReverbPresets(presets));
  for (int voice : {48, 49, -1}) {
    KeyOn(voice, 0x1000);
    mixer->KeyOff(voice);
    mixer->SetVolume(voice, 0x1234, 0x1234);
    mixer->SetPitch(voice, 1);
    mixer->SetReverbSend(voice, 1);
  }
  mixer->SetPitch(100, 1);
  mixer->SetReverbSend(-5, 1);
  EXPECT_EQ(mixer->Voice(47).current_address, 0u);
  EXPECT_EQ(mixer->Voice(47).pitch, 4096);
  EXPECT_EQ(mixer->Voice(0).phase, kPhaseOff);
  mixer->SetReverbMode(0, 0, 0x1000, 0x1FFF);
  for (int r = 0; r < 32; ++r)
    EXPECT_EQ(mixer->ReverbCore(0).registers[r], presets[16932 + 2 * r] | (presets[16932 + 2 * r + 1] << 8)) << r;
}

// A reset mixer is a new mixer on the old one's buffers: after a use that
// changes everything it keeps (sound RAM, voices and their reverb sends,
// presets, both reverbs, master volumes, the interrupt and its callback, the
// PCM input, capture, the ring and its counts, the tick's carry, the vector
// loops), its state is a new mixer's, and the same use from there gives the
// same samples and voices as on a new mixer. (The block cache it also clears
// changes no sample.)
TEST(SpuMixerReset, AResetMixerActsAsANewOne) {
  std::mt19937 rng(5);
  std::vector<std::uint8_t> ram(0x4000);
  for (auto& b : ram) b = static_cast<std::uint8_t>(rng());
  for (std::size_t b = 0; b < ram.size(); b += 16) {
    ram[b] &= 0x4F;
    ram[b + 1] = b % 0x400 == 0x3F0 ? 3 : 0;  // loops of 64 blocks
  }
  const std::vector<std::uint8_t> presets = test::SyntheticReverbPresets([&rng] { return rng(); });
  std::vector<std::uint8_t> iop(0x4000, 0x11);
  const platform::iop::IopRamFetch fetch = [&](std::uint32_t address, std::uint32_t size) -> const std::uint8_t* {
    return std::uint64_t{address} + size <= iop.size() ? iop.data() + address : nullptr;
  };
  int calls = 0;
  auto key_on = [](SpuMixer& m, int voice, std::uint32_t start, std::uint16_t pitch) {
    SpuKeyOn k;
    k.start_address = start;
    k.pitch = pitch;
    k.adsr1 = 0x00FF;
    k.adsr2 = 0x1FC0;
    k.volume_left = 0x2000;
    k.volume_right = -0x1800;
    m.KeyOn(voice, k);
  };

  auto used = std::make_unique<SpuMixer>();
  used->WriteRam(0, ram.data(), static_cast<std::uint32_t>(ram.size()));
  used->WriteRam(0x100000, ram.data(), 0x1000);
  for (int v = 0; v < kVoiceCount; v += 3) {
    key_on(*used, v, 0x400 * (v % 16), static_cast<std::uint16_t>(0x800 + 0x100 * v));
    used->SetVolume(v, 0x1000, 0x3000);
    used->SetReverbSend(v, 1);
  }
  used->LoadReverbPresets(presets);
  used->SetReverbMode(0, 4, 0x2000, 0x2FFF);
  used->SetReverbMode(1, 7, 0x3000, 0x3FFF);
  used->SetReverbDepth(0, 0x3000, 0x2000);
  used->SetReverbDepth(1, -0x2000, 0x1000);
  used->SetMasterVolume(0, 0x1234, 0x2345);
  used->SetMasterVolume(1, 0x0345, 0x3456);
  used->SetInterruptCallback([&calls](int) { ++calls; });
  used->SetInterrupt(1, 0x400 * 3, true);
  used->StartPcmInput(fetch, 0x800, 0x1000);
  used->PcmInput().volume_left = 0x3000;
  used->SetCapture(true);
  used->SetWideVectors(!used->WideVectors());
  for (int t = 0; t < 2; ++t) used->Tick();  // leaves a carry of 3
  std::vector<std::int16_t> pulled(2 * 2000);
  used->Pull(pulled.data(), 2000);  // underruns
  for (int t = 0; t < 16; ++t) used->Tick();  // drops
  ASSERT_GT(used->Drops(), 0u);
  ASSERT_GT(used->Underruns(), 0u);

  used->Reset();
  const auto fresh = std::make_unique<SpuMixer>();
  for (int v = 0; v < kVoiceCount; ++v) EXPECT_TRUE(test::SameVoiceState(used->Voice(v), fresh->Voice(v))) << v;
  EXPECT_EQ(std::memcmp(used->Ram(), fresh->Ram(), kSoundRamSize), 0);
  EXPECT_EQ(used->PresetsLoaded(), fresh->PresetsLoaded());
  for (int core = 0; core < 2; ++core) {
    SCOPED_TRACE(core);
    const SpuReverbCore &a = used->ReverbCore(core), &b = fresh->ReverbCore(core);
    EXPECT_EQ(a.mode, b.mode);
    EXPECT_EQ(a.depth_set, b.depth_set);
    EXPECT_EQ(a.depth_left, b.depth_left);
    EXPECT_EQ(a.work_start, b.work_start);
    EXPECT_EQ(a.work_size, b.work_size);
    EXPECT_EQ(a.position, b.position);
    EXPECT_EQ(std::memcmp(a.registers, b.registers, sizeof a.registers), 0);
    EXPECT_EQ(std::memcmp(a.down, b.down, sizeof a.down), 0);
    EXPECT_EQ(used->InterruptAddress(core), fresh->InterruptAddress(core));
    EXPECT_EQ(used->InterruptEnabled(core), fresh->InterruptEnabled(core));
  }
  EXPECT_FALSE(used->HasInterruptCallback());
  EXPECT_EQ(used->PcmInput().active, 0);
  EXPECT_FALSE(used->PcmInput().fetch);
  EXPECT_EQ(used->PcmInput().volume_left, fresh->PcmInput().volume_left);
  EXPECT_EQ(used->QueuedFrames(), 0u);
  EXPECT_EQ(used->Underruns(), 0u);
  EXPECT_EQ(used->Drops(), 0u);
  EXPECT_TRUE(used->Captured().empty());
  EXPECT_EQ(used->WideVectors(), fresh->WideVectors());

  // The same use of both: a reverb mode set before any presets are loaded
  // (it takes its registers from the mixer's table), voices on the old
  // voices' blocks with no reverb send of their own, one that sends, core
  // 0's reverb and two ticks (whose frame counts follow the carry).
  std::vector<std::int16_t> out[2];
  for (int side = 0; side < 2; ++side) {
    SpuMixer& m = side == 0 ? *used : *fresh;
    m.SetReverbMode(1, 7, 0x3000, 0x3FFF);
    m.WriteRam(0, ram.data(), static_cast<std::uint32_t>(ram.size()));
    m.LoadReverbPresets(presets);
    m.SetReverbMode(0, 4, 0x2000, 0x2FFF);
    m.SetReverbDepth(0, 0x3000, 0x2000);
    for (int v = 0; v < 12; ++v) key_on(m, v, 0x400 * (v % 16), static_cast<std::uint16_t>(0x900 + 0x80 * v));
    m.SetReverbSend(1, 1);
    for (int t = 0; t < 2; ++t) m.Tick();
    out[side].resize(2 * m.QueuedFrames());
    m.Pull(out[side].data(), m.QueuedFrames());
  }
  EXPECT_EQ(std::memcmp(used->ReverbCore(1).registers, fresh->ReverbCore(1).registers,
                        sizeof fresh->ReverbCore(1).registers),
            0);
  EXPECT_EQ(out[0], out[1]);
  EXPECT_TRUE(used->Captured().empty()) << "capture stays off";
  for (int v = 0; v < kVoiceCount; ++v) EXPECT_TRUE(test::SameVoiceState(used->Voice(v), fresh->Voice(v))) << v;
  EXPECT_EQ(calls, 0) << "the old callback is never called";
}

TEST_F(SpuMixerTest, PcmInputReadsBlocksOfLeftThenRightAndLoops) {
  // 2048 bytes of IOP RAM: two blocks of 256 left and 256 right samples.
  // (IOP RAM ends at 0x10000; the bytes after it only catch reads past it.)
  std::vector<std::uint8_t> iop(0x10000 + 16, 0);
  auto put16 = [&](std::uint32_t at, std::int16_t v) {
    iop[at] = static_cast<std::uint8_t>(v);
    iop[at + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8);
  };
  const std::uint32_t base = 0x1000;
  put16(base + 0, 1000);        // frame 0 left
  put16(base + 512, -2000);     // frame 0 right
  put16(base + 2, 4000);        // frame 1 left
  put16(base + 1024, 3000);     // frame 256: second block's first left sample
  platform::iop::IopRamFetch fetch = [&](std::uint32_t address, std::uint32_t size) -> const std::uint8_t* {
    return std::uint64_t{address} + size <= 0x10000 ? iop.data() + address : nullptr;
  };
  mixer->StartPcmInput(fetch, base, 2048 + 0x3FF);  // the size is taken in whole KiB
  mixer->PcmInput().volume_left = 0x4000;
  mixer->PcmInput().volume_right = 0x7FFF;
  mixer->SetMasterVolume(0, 0x4000, 0x4000);
  const std::vector<std::int16_t> out = MixFrames(513);
  EXPECT_EQ(out[0], 500);     // 1000 x 0x4000 >> 15
  EXPECT_EQ(out[1], -2000);   // -2000 x 0x7FFF >> 15 = -1999.9 -> -2000
  EXPECT_EQ(out[2], 2000);
  EXPECT_EQ(out[512], 1500);  // frame 256
  EXPECT_EQ(out[1024], 500);  // frame 512: back at the start
  EXPECT_EQ(mixer->PcmInput().position, 4u);
  EXPECT_EQ(mixer->PcmInput().size, 2048u);
  // Stopped (the sound service clears the active flag and leaves the fetch
  // in place): nothing is read, in either form of the mix.
  mixer->PcmInput().active = 0;
  EXPECT_EQ(MixFrames(2), std::vector<std::int16_t>(4, 0));
  std::vector<std::int16_t> plain(4, 99);
  mixer->MixFrameByFrame(plain.data(), 2);
  EXPECT_EQ(plain, std::vector<std::int16_t>(4, 0));
  EXPECT_EQ(mixer->PcmInput().position, 4u);

  // Below 1 KiB the input does not run; beyond IOP RAM it contributes
  // nothing, even where the address passes 4 GiB and would wrap around to
  // the start of IOP RAM in 32 bits.
  mixer->StartPcmInput(fetch, base, 1023);
  EXPECT_EQ(mixer->PcmInput().active, 0);
  EXPECT_EQ(mixer->PcmInput().position, 0u) << "a new start reads from the beginning";
  mixer->StartPcmInput(fetch, base, 1024);  // one whole KiB runs
  EXPECT_EQ(mixer->PcmInput().active, 1);
  EXPECT_EQ(mixer->PcmInput().size, 1024u);
  put16(0, 1111);
  put16(512, 2222);
  mixer->StartPcmInput(fetch, 0xFFFFFC00u, 4096);
  EXPECT_EQ(mixer->PcmInput().active, 1);
  EXPECT_EQ(MixFrames(300), std::vector<std::int16_t>(600, 0));

  // A block at the very end of IOP RAM: frame 255's right sample is its last
  // two bytes. 1000 x 0x4000 >> 15 = 500 and 3000 x 0x7FFF >> 15 = 2999,
  // each x 0x4000 >> 14.
  put16(0x10000 - 514, 1000);
  put16(0x10000 - 2, 3000);
  mixer->StartPcmInput(fetch, 0x10000 - 1024, 1024);
  const std::vector<std::int16_t> at_end = MixFrames(256);
  EXPECT_EQ(at_end[510], 500);
  EXPECT_EQ(at_end[511], 2999);
  // One byte further on, frame 255's right sample would straddle the end:
  // refused, and its left sample (read) adds nothing either.
  put16(0x10000 - 513, 1000);
  put16(0x10000 - 1, 3000);
  mixer->StartPcmInput(fetch, 0x10000 - 1023, 1024);
  const std::vector<std::int16_t> straddling = MixFrames(256);
  EXPECT_EQ(straddling[510], 0);
  EXPECT_EQ(straddling[511], 0);
}

TEST_F(SpuMixerTest, InterruptFiresOnItsCoreAtTheBlockAddress) {
  std::vector<int> calls;
  mixer->SetInterruptCallback([&](int core) { calls.push_back(core); });
  Put(0x4000, Block(0x0C, 0, {1}));
  Put(0x4010, Block(0x0C, 3, {1}));
  KeyOn(3, 0x4000);   // core 0
  KeyOn(30, 0x4000);  // core 1
  mixer->SetInterrupt(1, 0x4010, true);
  MixFrames(28);
  EXPECT_TRUE(calls.empty());
  MixFrames(1);  // both voices decode 0x4010; only core 1's interrupt is armed
  EXPECT_EQ(calls, std::vector<int>{1});
  // The end block loops back to 0x4000, so 0x4010 is decoded again at
  // frame 85; with the interrupt off nothing is called.
  mixer->SetInterrupt(1, 0x4010, false);
  MixFrames(56);
  EXPECT_EQ(calls.size(), 1u);
  mixer->SetInterrupt(0, 0x4010, true);
  MixFrames(56);
  EXPECT_EQ(calls, (std::vector<int>{1, 0}));
}

// Mix works voice by voice over chunks of frames; MixFrameByFrame is the
// plain frame-by-frame form. On random voices, blocks and envelopes, with
// both reverbs running over work areas the voices also play from, the PCM
// input, interrupts whose callback rewrites sound RAM the voices are about
// to play and moves the interrupt, and key-offs between ticks, the two must
// give the same samples and leave the same voices behind, with the AVX2
// loops allowed and with the SSE2 loops alone.
TEST(SpuMixerChunks, MixMatchesTheFrameByFrameMixOnRandomVoices) {
  for (const bool wide : {true, false})
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    SCOPED_TRACE(wide ? "AVX2 loops allowed" : "SSE2 loops");
    std::mt19937 rng(seed);
    auto random = [&](std::uint32_t below) { return static_cast<std::uint32_t>(rng() % below); };
    std::vector<std::uint8_t> ram(0x8000);
    for (std::size_t i = 0; i < ram.size(); ++i) ram[i] = static_cast<std::uint8_t>(rng());
    for (std::size_t b = 0; b < ram.size(); b += 16) {
      ram[b] = static_cast<std::uint8_t>(rng() & 0x7F);
      const std::uint32_t kind = random(64);  // mostly plain blocks
      ram[b + 1] = static_cast<std::uint8_t>(kind == 0 ? 1 : kind < 4 ? 3 : kind < 7 ? 4 : 0);
    }
    const std::vector<std::uint8_t> presets = test::SyntheticReverbPresets([&rng] { return rng(); });
    std::vector<std::uint8_t> iop(0x4000);
    for (auto& b : iop) b = static_cast<std::uint8_t>(rng());
    platform::iop::IopRamFetch fetch = [&iop](std::uint32_t address, std::uint32_t size) -> const std::uint8_t* {
      return std::uint64_t{address} + size <= iop.size() ? iop.data() + address : nullptr;
    };

    struct Side {
      std::unique_ptr<SpuMixer> mixer = std::make_unique<SpuMixer>();
      std::mt19937 callback_rng;
      std::vector<int> calls;
    };
    Side sides[2];
    sides[0].mixer->SetWideVectors(wide);
    for (Side& side : sides) {
      SpuMixer& m = *side.mixer;
      side.callback_rng.seed(seed * 7);
      m.WriteRam(0, ram.data(), static_cast<std::uint32_t>(ram.size()));
      m.LoadReverbPresets(presets);
      m.StartPcmInput(fetch, 0x400, 0x2000);
      m.PcmInput().volume_left = 0x3000;
      m.PcmInput().volume_right = -0x2000;
      Side* self = &side;
      m.SetInterruptCallback([self](int core) {
        SpuMixer& mm = *self->mixer;
        self->calls.push_back(core);
        // Rewrite a stretch of blocks and move the interrupt, as the
        // stream service does with its half buffers.
        std::uint8_t bytes[64];
        for (auto& b : bytes) b = static_cast<std::uint8_t>(self->callback_rng());
        bytes[1] = 0;
        bytes[17] = 0;
        bytes[33] = 2;
        bytes[49] = 0;
        mm.WriteRam((self->callback_rng() % 0x800) * 16, bytes, sizeof(bytes));
        const int voice = 24 * core + static_cast<int>(self->callback_rng() % 24);
        const std::uint32_t ahead = 16 * (self->callback_rng() % 3);
        mm.SetInterrupt(core, mm.Voice(voice).current_address + ahead, self->callback_rng() % 8 != 0);
      });
    }
    std::mt19937 setup(seed * 13);
    auto set_up = [&](auto&& apply) {
      const std::mt19937 saved = setup;
      for (Side& side : sides) {
        setup = saved;
        apply(*side.mixer);
      }
    };
    set_up([&](SpuMixer& m) {
      for (int v = 0; v < kVoiceCount; ++v) {
        SpuKeyOn k;
        k.start_address = (setup() % 0x800) * 16;
        k.pitch = static_cast<std::uint16_t>(setup() % 0x5000);
        k.adsr1 = static_cast<std::uint16_t>(setup());
        k.adsr2 = static_cast<std::uint16_t>(setup());
        k.volume_left = static_cast<std::int16_t>(setup());
        k.volume_right = static_cast<std::int16_t>(setup());
        m.KeyOn(v, k);
        m.SetReverbSend(v, static_cast<std::uint8_t>(setup() % 2));
      }
      m.SetReverbMode(0, 1 + setup() % 9, 0x1000, 0x2FFF);
      m.SetReverbMode(1, 1 + setup() % 9, 0x5000, 0x5FFF);
      m.SetReverbDepth(0, static_cast<std::int16_t>(setup()), static_cast<std::int16_t>(setup()));
      m.SetReverbDepth(1, static_cast<std::int16_t>(setup()), static_cast<std::int16_t>(setup()));
      m.SetInterrupt(0, m.Voice(static_cast<int>(setup() % 24)).current_address + 16, true);
      m.SetInterrupt(1, m.Voice(24 + static_cast<int>(setup() % 24)).current_address + 16, true);
    });
    for (int tick = 0; tick < 40; ++tick) {
      const std::uint32_t frames = 1 + random(700);
      std::vector<std::int16_t> fast(2 * frames), plain(2 * frames);
      sides[0].mixer->Mix(fast.data(), frames);
      sides[1].mixer->MixFrameByFrame(plain.data(), frames);
      ASSERT_EQ(fast, plain) << "tick " << tick;
      set_up([&](SpuMixer& m) {
        for (int n = 0; n < 4; ++n) m.KeyOff(static_cast<int>(setup() % kVoiceCount));
        for (int n = 0; n < 4; ++n) {
          SpuKeyOn k;
          k.start_address = (setup() % 0x800) * 16;
          k.pitch = static_cast<std::uint16_t>(setup() % 0x5000);
          k.adsr1 = static_cast<std::uint16_t>(setup());
          k.adsr2 = static_cast<std::uint16_t>(setup());
          k.volume_left = static_cast<std::int16_t>(setup());
          k.volume_right = static_cast<std::int16_t>(setup());
          m.KeyOn(static_cast<int>(setup() % kVoiceCount), k);
        }
        if (setup() % 4 == 0) {
          const int core = static_cast<int>(setup() % 2);
          m.SetInterrupt(core, m.Voice(24 * core + static_cast<int>(setup() % 24)).current_address + 16, true);
        }
      });
    }
    ASSERT_EQ(sides[0].calls, sides[1].calls);
    EXPECT_GT(sides[0].calls.size(), 5u);
    for (int v = 0; v < kVoiceCount; ++v) {
      const SpuVoice& a = sides[0].mixer->Voice(v);
      const SpuVoice& b = sides[1].mixer->Voice(v);
      EXPECT_TRUE(test::SameVoiceState(a, b)) << v;
    }
    EXPECT_EQ(std::memcmp(sides[0].mixer->Ram(), sides[1].mixer->Ram(), 0x200000u), 0);
  }
}

// Releases and envelope phase changes that fall inside a chunk or across
// its boundary (128 frames), a release ending in the frame a block without
// repeat ends the sample or in the frame of an interrupt block, compared
// with the frame-by-frame mix sample for sample and field for field.
TEST(SpuMixerChunks, EnvelopesEndingInsideAndAcrossChunksMatchTheFrameByFrameMix) {
  struct Case {
    const char* what;
    std::uint16_t pitch;
    std::uint16_t adsr1, adsr2;
    std::uint32_t key_off_after;  // frames mixed before the key-off
    std::uint32_t end_block;      // index of the block with flags 1 (end, no repeat), 0: none
    bool interrupt;               // the interrupt on block 2 of the sample
    bool ends;                    // the voice is off by the last frame
  };
  const Case cases[] = {
      {"linear release at rate 0 ends two frames in, mid-chunk", 4096, 0x00FF, 0x1FC0, 60, 0, false, true},
      {"release across the chunk boundary", 3000, 0x00FF, 0x1FC0 | 8, 120, 0, false, true},
      {"exponential release over several chunks", 6000, 0x00FF, 0x1FC0 | 0x20 | 4, 90, 0, false, true},
      {"release ends in the frame the end block stops the voice", 4096, 0x00FF, 0x1FC0 | 1, 100, 5, false, true},
      {"release still running when the end block stops the voice", 4096, 0x00FF, 0x1FC0 | 12, 100, 5, false, true},
      {"release through an interrupt block", 9000, 0x00FF, 0x1FC0 | 6, 20, 0, true, true},
      {"slow attack, decay and sustain across chunks", 5000, 0x3A57, 0x4A80, 400, 0, false, true},
      {"exponential attack into an exponential decreasing sustain, slow release", 2500, 0xB2F3, 0xCB5F, 300, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<SpuMixer> mixers[2] = {std::make_unique<SpuMixer>(), std::make_unique<SpuMixer>()};
    std::vector<int> calls[2];
    for (int m = 0; m < 2; ++m) {
      SpuMixer& mixer = *mixers[m];
      std::vector<std::uint8_t> sample(16 * 40);
      for (std::size_t i = 0; i < sample.size(); ++i) sample[i] = static_cast<std::uint8_t>(i * 73 + 5);
      for (std::uint32_t b = 0; b < 40; ++b) {
        sample[16 * b] = static_cast<std::uint8_t>(((b % 5) << 4) | (1 + b % 9));
        sample[16 * b + 1] = b == 39 ? 3 : (c.end_block != 0 && b == c.end_block) ? 1 : 0;
      }
      mixer.WriteRam(0x3000, sample.data(), static_cast<std::uint32_t>(sample.size()));
      SpuKeyOn k;
      k.start_address = 0x3000;
      k.pitch = c.pitch;
      k.adsr1 = c.adsr1;
      k.adsr2 = c.adsr2;
      k.volume_left = 0x3000;
      k.volume_right = -0x2800;
      mixer.KeyOn(5, k);
      k.pitch = 4096;
      mixer.KeyOn(7, k);  // a steady neighbour in the same chunks
      mixer.SetReverbSend(5, 1);
      if (c.interrupt) {
        mixer.SetInterrupt(0, 0x3000 + 2 * 16, true);
        mixer.SetInterruptCallback([&calls, m](int core) { calls[m].push_back(core); });
      }
    }
    auto both = [&](std::uint32_t frames) {
      std::vector<std::int16_t> chunked(2 * frames), plain(2 * frames);
      mixers[0]->Mix(chunked.data(), frames);
      mixers[1]->MixFrameByFrame(plain.data(), frames);
      EXPECT_EQ(chunked, plain);
    };
    both(c.key_off_after);
    mixers[0]->KeyOff(5);
    mixers[1]->KeyOff(5);
    // Pieces that start and end at odd places within the chunks.
    for (std::uint32_t frames : {1u, 37u, 200u, 129u, 700u}) both(frames);
    const SpuVoice& a = mixers[0]->Voice(5);
    const SpuVoice& b = mixers[1]->Voice(5);
    EXPECT_TRUE(test::SameVoiceState(a, b));
    EXPECT_EQ(a.phase == kPhaseOff, c.ends);
    EXPECT_EQ(calls[0], calls[1]);
    EXPECT_EQ(!calls[0].empty(), c.interrupt);
  }
}

// Voices that play blocks inside the work area of the one core whose reverb
// runs (the reverb rewrites that sound RAM every frame), first on core 0
// alone, then on core 1 alone: the chunked mix must see each frame's writes
// as the frame-by-frame mix does.
TEST(SpuMixerChunks, VoicesInTheWorkAreaOfTheOnlyRunningReverbMatchTheFrameByFrameMix) {
  for (int core = 0; core < 2; ++core) {
    SCOPED_TRACE(core);
    std::mt19937 rng(77 + static_cast<std::uint32_t>(core));
    std::vector<std::uint8_t> ram(0x4000);
    for (auto& b : ram) b = static_cast<std::uint8_t>(rng());
    for (std::size_t b = 0; b < ram.size(); b += 16) {
      ram[b] = static_cast<std::uint8_t>(rng() & 0x4F);
      ram[b + 1] = 0;
    }
    ram[0x10F0 + 1] = 3;  // the last block of the area loops back
    const std::vector<std::uint8_t> presets = test::SyntheticReverbPresets([&rng] { return rng(); });
    std::unique_ptr<SpuMixer> mixers[2] = {std::make_unique<SpuMixer>(), std::make_unique<SpuMixer>()};
    for (auto& m : mixers) {
      m->LoadReverbPresets(presets);
      // The reverb's small area is where the voices play, its taps wrapping
      // all over it; the other core's reverb has no depth and does not run.
      m->SetReverbMode(core, 3, 0x1000, 0x10FF);
      m->SetReverbDepth(core, 0x3000, -0x3000);
      m->SetReverbMode(1 - core, 3, 0x3000, 0x3FFF);
      m->WriteRam(0, ram.data(), static_cast<std::uint32_t>(ram.size()));
      for (int n = 0; n < 6; ++n) {
        SpuKeyOn k;
        k.start_address = 0x1000 + 0x20 * static_cast<std::uint32_t>(n);
        k.pitch = static_cast<std::uint16_t>(0x1800 + 0x700 * n);
        k.adsr1 = 0x00FF;
        k.adsr2 = 0x1FC0;
        k.volume_left = 0x2000;
        k.volume_right = -0x1800;
        m->KeyOn(24 * core + n, k);
        m->SetReverbSend(24 * core + n, 1);
      }
    }
    for (std::uint32_t frames : {300u, 1u, 517u, 128u, 1000u}) {
      std::vector<std::int16_t> chunked(2 * frames), plain(2 * frames);
      mixers[0]->Mix(chunked.data(), frames);
      mixers[1]->MixFrameByFrame(plain.data(), frames);
      ASSERT_EQ(chunked, plain) << frames;
    }
    EXPECT_EQ(std::memcmp(mixers[0]->Ram(), mixers[1]->Ram(), 0x200000u), 0);
  }
}

// Every voice sounding at once, each decoding several blocks in every chunk
// (the chunked mix decodes the voices' blocks side by side, one voice per
// lane, so here all 48 lanes are busy), at pitches from below 4096 to past
// the cap, half of them feeding the reverbs: the same samples and voices as
// the frame-by-frame mix.
TEST(SpuMixerChunks, AllFortyEightVoicesDecodingAtOnceMatchTheFrameByFrameMix) {
  std::mt19937 rng(31);
  std::vector<std::uint8_t> ram(0x2000);
  for (auto& b : ram) b = static_cast<std::uint8_t>(rng());
  for (std::size_t b = 0; b < ram.size(); b += 16) {
    ram[b] = static_cast<std::uint8_t>(rng() & 0x7F);  // every filter and shift, the capped ones too
    ram[b + 1] = b + 16 == ram.size() ? 3 : 0;         // the last block loops back to the start
  }
  const std::vector<std::uint8_t> presets = test::SyntheticReverbPresets([&rng] { return rng(); });
  std::unique_ptr<SpuMixer> mixers[2] = {std::make_unique<SpuMixer>(), std::make_unique<SpuMixer>()};
  for (auto& m : mixers) {
    m->WriteRam(0x10000, ram.data(), static_cast<std::uint32_t>(ram.size()));
    m->LoadReverbPresets(presets);
    m->SetReverbMode(0, 3, 0x1DB7C0, 0x1DFFFF);
    m->SetReverbMode(1, 3, 0x1FB7C0, 0x1FFFFF);
    m->SetReverbDepth(0, 0x3000, -0x2000);
    m->SetReverbDepth(1, -0x3000, 0x2000);
    for (int v = 0; v < kVoiceCount; ++v) {
      SpuKeyOn k;
      k.start_address = 0x10000 + 16 * static_cast<std::uint32_t>((v * 37) % 512);
      k.pitch = static_cast<std::uint16_t>(0x0E00 + 0x0160 * v);  // 0x0E00 .. 0x4E20
      k.adsr1 = 0x00FF;
      k.adsr2 = 0x1FC0;
      k.volume_left = static_cast<std::int16_t>(0x0400 + 0x10 * v);
      k.volume_right = static_cast<std::int16_t>(-0x0300 - 0x10 * v);
      m->KeyOn(v, k);
      m->SetReverbSend(v, static_cast<std::uint8_t>(v % 2));
    }
  }
  for (std::uint32_t frames : {128u, 300u, 77u, 1000u}) {
    std::vector<std::int16_t> chunked(2 * frames), plain(2 * frames);
    mixers[0]->Mix(chunked.data(), frames);
    mixers[1]->MixFrameByFrame(plain.data(), frames);
    ASSERT_EQ(chunked, plain) << frames;
  }
  for (int v = 0; v < kVoiceCount; ++v) {
    const SpuVoice& a = mixers[0]->Voice(v);
    const SpuVoice& b = mixers[1]->Voice(v);
    EXPECT_TRUE(test::SameVoiceState(a, b)) << v;
  }
}

// The chunked mix keeps the samples of blocks it decoded for when the same
// block comes again. A looping three-block sample (a no-prediction block,
// one predicted from the two samples before it, a no-prediction block that
// loops back) is played until every block has come round several times;
// then one byte of sound RAM is rewritten, and the mix must follow it
// exactly as the frame-by-frame mix decodes afresh; then the byte is put
// back, and the blocks meet the same bytes and histories as before the
// rewrite, beside those they met after it.
TEST(SpuMixerChunks, BlocksPlayedAgainAfterARewriteOrFromANewHistoryMatchTheFrameByFrameMix) {
  struct Case {
    const char* what;
    std::uint32_t address;
    std::uint8_t value;
  };
  // The sample at 0x2000: the first block has shift 12 and no prediction,
  // so its last byte 0x35 makes the history of the second block (last
  // sample 3, the one before 5).
  const Case cases[] = {
      {"the predicted block's last byte", 0x201F, 0x8E},
      {"a data byte in the middle of the predicted block", 0x2018, 0x11},
      {"the predicted block's shift", 0x2010, 0x33},
      {"the predicted block's filter", 0x2010, 0x27},
      {"the predicted block's flags: the loop starts there", 0x2011, 0x04},
      {"the block before: its last sample only", 0x200F, 0x75},
      {"the block before: the sample before its last only", 0x200F, 0x3B},
      {"the block before: both its last samples", 0x200F, 0x44},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937 rng(5);
    std::vector<std::uint8_t> sample(48);
    for (auto& b : sample) b = static_cast<std::uint8_t>(rng());
    sample[0] = 0x0C;  // no prediction, shift 12: the samples are the nibbles
    sample[1] = 0;
    sample[15] = 0x35;
    sample[16] = 0x37;  // filter 3 (98, -55), shift 7
    sample[17] = 0;
    sample[32] = 0x02;  // no prediction, shift 2: the loop comes back to the first block from one history
    sample[33] = 3;     // end, repeat from the start
    std::unique_ptr<SpuMixer> mixers[2] = {std::make_unique<SpuMixer>(), std::make_unique<SpuMixer>()};
    const std::uint16_t pitches[] = {0x0C00, 0x1000, 0x1234, 0x2800, 0x3FFF};
    for (auto& m : mixers) {
      m->WriteRam(0x2000, sample.data(), static_cast<std::uint32_t>(sample.size()));
      for (int v = 0; v < 5; ++v) {
        SpuKeyOn k;
        k.start_address = 0x2000;
        k.pitch = pitches[v];
        k.adsr1 = 0x00FF;
        k.adsr2 = 0x1FC0;
        k.volume_left = 0x3FFF;
        k.volume_right = static_cast<std::int16_t>(-0x1000 * (v + 1));
        m->KeyOn(9 * v, k);
      }
    }
    auto both = [&](std::uint32_t frames) {
      std::vector<std::int16_t> chunked(2 * frames), plain(2 * frames);
      mixers[0]->Mix(chunked.data(), frames);
      mixers[1]->MixFrameByFrame(plain.data(), frames);
      ASSERT_EQ(chunked, plain) << frames;
      for (int v = 0; v < kVoiceCount; ++v) {
        const SpuVoice& a = mixers[0]->Voice(v);
        const SpuVoice& b = mixers[1]->Voice(v);
        ASSERT_TRUE(test::SameVoiceState(a, b)) << v;
      }
    };
    auto write = [&](std::uint8_t value) {
      for (auto& m : mixers) m->WriteRam(c.address, &value, 1);
    };
    both(700);
    write(c.value);
    both(500);
    both(129);
    write(sample[c.address - 0x2000]);
    both(600);
  }
}

// The chunked mix renders a voice with one of two loops: eight frames at a
// time with AVX2 where the processor has it (its samples picked from one
// sixteen-byte window per four frames for pitches up to 8192, from two
// above), four at a time with SSE2 otherwise. Each row is one voice beside
// a steady neighbour, mixed with either loop and frame by frame in pieces
// that start and end at odd places within the 128-frame chunks: pitches on
// both sides of 8192 and the cap, envelope phases that change inside a
// chunk, a key-off and a pitch change between pieces, voices stopped by an
// end block and voices looping over a short sample. Both reverbs run, and
// the depths and master volumes are at their extremes, so the finishing of
// the frames (four at a time with AVX2) is compared too. Where the processor
// has no AVX2 (and in the Windows build, which leaves the AVX2 loops out),
// only the SSE2 loops are compared and the test says so.
TEST(SpuMixerChunks, TheEightAndFourFrameLoopsBothMatchTheFrameByFrameMix) {
  struct Case {
    const char* what;
    std::uint16_t pitch;
    std::uint16_t adsr1, adsr2;
    std::uint16_t pitch_after;  // set after the first piece (four frames), 0: unchanged
    bool key_off;               // key-off after the third piece
    std::uint8_t last_flags;    // flags of the sample's last block: 1 ends, 3 loops
    std::uint32_t run_in = 0;   // frames mixed before the pieces, 4000 at a time
  };
  const Case cases[] = {
      // A linear decreasing sustain at rate 76 steps by 8 every 256 frames:
      // from 0x800 to 0 in 65536 frames, then waits at 0, whole chunks at a
      // time, after a chunk whose first frames were still above 0 (played
      // on a block of -32768).
      {"a sustain fallen to level 0 waiting there", 0x1000, 0x0000, 0x5300, 0, true, 3, 68000},
      {"a sustain fallen to level 0 waiting there, pitch 0x2400", 0x2400, 0x0000, 0x5300, 0, true, 3, 68000},
      {"pitch 1", 1, 0x00FF, 0x1FC0, 0, false, 3},
      {"pitch 0x0C00 looping", 0x0C00, 0x00FF, 0x1FC0, 0, false, 3},
      {"pitch 4096 through an attack, decay and sustain", 4096, 0x0A52, 0x4A80, 0, true, 3},
      {"pitch 8191", 8191, 0x00FF, 0x1FC0, 0, false, 3},
      // 8191 for four frames leaves the counter's fraction at 4092: at 8192
      // every frame keeps it, at 8193 the next frame's is 4093, and the
      // frames of a group of four then reach seven samples on.
      {"pitch 8192 from a fraction of 4092, the widest step of one window", 8191, 0x8F37, 0xC0C3, 8192, true, 3},
      {"pitch 8193 from a fraction of 4092", 8191, 0x00FF, 0x1FC0, 8193, false, 3},
      {"pitch 8192 stopped by an end block", 8192, 0x00FF, 0x1FC0, 0, false, 1},
      {"pitch 0x1234 stopped by an end block", 0x1234, 0x00FF, 0x1FC0, 0, false, 1},
      {"pitch 0x0E00 stopped by an end block", 0x0E00, 0x00FF, 0x1FC0, 0, false, 1},
      {"pitch 0x3FFF stopped by an end block", 0x3FFF, 0x00FF, 0x1FC0, 0, false, 1},
      {"pitch above the cap", 0x5123, 0x00FF, 0x1FC0, 0, true, 3},
      {"from 0x1F00 to 0x2300 between pieces", 0x1F00, 0x00FF, 0x1FC0, 0x2300, false, 3},
      {"from 0x2300 to 0x0900 between pieces, released", 0x2300, 0x00FF, 0x1FC0 | 0x24, 0x0900, true, 3},
  };
  std::mt19937 rng(8);
  std::vector<std::uint8_t> sample(16 * 24);
  for (auto& b : sample) b = static_cast<std::uint8_t>(rng());
  for (std::size_t b = 0; b < sample.size(); b += 16) {
    sample[b] = static_cast<std::uint8_t>(rng() & 0x4F);
    sample[b + 1] = 0;
  }
  const std::vector<std::uint8_t> presets = test::SyntheticReverbPresets([&rng] { return rng(); });
  // A new mixer takes the eight-frame loop wherever the processor can run
  // it, and switched off it keeps to the four-frame loop: otherwise the
  // rows below would compare one loop twice.
#if CORVANEL_MIXER_WIDE
  __builtin_cpu_init();
  const bool has_avx2 = __builtin_cpu_supports("avx2") != 0;
#else
  const bool has_avx2 = false;
#endif
  EXPECT_EQ(std::make_unique<SpuMixer>()->WideVectors(), has_avx2);
  bool no_wide = false;
  for (const Case& c : cases) {
    for (bool wide : {false, true}) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(wide ? "eight-frame loop allowed" : "four-frame loop");
      if (wide && !has_avx2) {
        no_wide = true;
        continue;
      }
      std::unique_ptr<SpuMixer> mixers[2] = {std::make_unique<SpuMixer>(), std::make_unique<SpuMixer>()};
      sample[sample.size() - 15] = c.last_flags;
      for (auto& m : mixers) {
        m->SetWideVectors(wide);
        ASSERT_EQ(m->WideVectors(), wide);
        // Both reverbs and the master volumes at their extremes, for the
        // frames' finishing (sums, reverb outputs, masters, clipping).
        m->LoadReverbPresets(presets);
        m->SetReverbMode(0, 4, 0x10000, 0x11FFF);
        m->SetReverbMode(1, 7, 0x14000, 0x15FFF);
        m->SetReverbDepth(0, 0x7FFF, -0x8000);
        m->SetReverbDepth(1, -0x4321, 0x1234);
        m->SetMasterVolume(0, 0x7FFF, -0x8000);
        m->SetMasterVolume(1, -0x8000, 0x5678);
        m->WriteRam(0x4000, sample.data(), static_cast<std::uint32_t>(sample.size()));
        // A looping block of -32768 in every sample: at any level above 0 a
        // frame adds something.
        std::uint8_t low[16];
        std::memset(low, 0x88, sizeof(low));
        low[0] = 0x00;
        low[1] = 3;
        m->WriteRam(0x5000, low, sizeof(low));
        SpuKeyOn k;
        k.start_address = c.run_in != 0 ? 0x5000 : 0x4000;
        k.pitch = c.pitch;
        k.adsr1 = c.adsr1;
        k.adsr2 = c.adsr2;
        k.volume_left = 0x3FFF;
        k.volume_right = -0x2345;
        m->KeyOn(30, k);
        k.start_address = 0x4040;
        k.pitch = 0x1100;
        k.adsr1 = 0x00FF;
        k.adsr2 = 0x1FC0;
        m->KeyOn(3, k);
        m->SetReverbSend(3, 1);
        m->SetReverbSend(30, 1);
      }
      for (std::uint32_t done = 0; done < c.run_in; done += 4000) {
        std::vector<std::int16_t> chunked(2 * 4000), plain(2 * 4000);
        mixers[0]->Mix(chunked.data(), 4000);
        mixers[1]->MixFrameByFrame(plain.data(), 4000);
        ASSERT_EQ(chunked, plain) << done;
      }
      if (c.run_in != 0) {
        ASSERT_EQ(mixers[1]->Voice(30).phase, kPhaseSustain);
        ASSERT_EQ(mixers[1]->Voice(30).level, 0);
      }
      const std::uint32_t pieces[] = {4, 125, 300, 77, 700};
      for (std::size_t n = 0; n < std::size(pieces); ++n) {
        if (n == 1 && c.pitch_after != 0)
          for (auto& m : mixers) m->SetPitch(30, c.pitch_after);
        if (n == 3 && c.key_off)
          for (auto& m : mixers) m->KeyOff(30);
        std::vector<std::int16_t> chunked(2 * pieces[n]), plain(2 * pieces[n]);
        mixers[0]->Mix(chunked.data(), pieces[n]);
        mixers[1]->MixFrameByFrame(plain.data(), pieces[n]);
        ASSERT_EQ(chunked, plain) << pieces[n];
      }
      const SpuVoice& a = mixers[0]->Voice(30);
      const SpuVoice& b = mixers[1]->Voice(30);
      EXPECT_TRUE(test::SameVoiceState(a, b));
    }
  }
  if (no_wide) {
    GTEST_SKIP() << "no AVX2 loops here (a processor without AVX2, or the Windows build): "
                    "only the SSE2 loops were compared";
  }
}

}  // namespace
}  // namespace spu_mixer_test
}  // namespace tavo::platform::audio
