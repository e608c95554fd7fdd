// The cores' reverb on synthetic presets: reading the presets out of a
// made-up LIBSD.IRX image, the mode's work area, the network's reads and
// stores worked out by hand, an impulse through the down-sampler, and when
// the mixer runs the reverb at all.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "spu_mixer.h"

namespace tavo::platform::audio {
namespace spu_reverb_test {
namespace {

constexpr std::size_t kPresetOffset = 16932;

// A file of `size` zero bytes whose preset p holds `registers` and whose
// preset 1 begins with the two words the loader recognises.
std::vector<std::uint8_t> PresetFile(std::size_t size, int p = -1, const std::vector<std::uint16_t>& registers = {},
                                     std::uint16_t second = 91) {
  std::vector<std::uint8_t> bytes(size, 0);
  auto put = [&](int preset, int r, std::uint16_t v) {
    const std::size_t at = kPresetOffset + 68 * static_cast<std::size_t>(preset) + 2 * static_cast<std::size_t>(r);
    if (at + 1 < bytes.size()) {
      bytes[at] = static_cast<std::uint8_t>(v);
      bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }
  };
  put(1, 0, 125);
  put(1, 1, second);
  for (std::size_t r = 0; r < registers.size(); ++r) put(p, static_cast<int>(r), registers[r]);
  return bytes;
}

class SpuReverbTest : public ::testing::Test {
 protected:
  std::unique_ptr<SpuMixer> mixer = std::make_unique<SpuMixer>();

  // Core 0's work area of 0x1000 16-bit units at byte 0x100000.
  static constexpr std::uint32_t kStart = 0x100000;
  static constexpr std::uint32_t kEnd = kStart + 2 * 0x1000 - 1;

  void Plant(std::int64_t offset, std::int16_t value) {
    const std::uint32_t at = kStart + 2 * static_cast<std::uint32_t>((offset % 0x1000 + 0x1000) % 0x1000);
    const std::uint8_t b[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(static_cast<std::uint16_t>(value) >> 8)};
    mixer->WriteRam(at, b, 2);
  }
  std::int16_t Work(std::int64_t offset) const {
    const std::uint32_t at = kStart + 2 * static_cast<std::uint32_t>((offset % 0x1000 + 0x1000) % 0x1000);
    return static_cast<std::int16_t>(mixer->Ram()[at] | (mixer->Ram()[at + 1] << 8));
  }
  void UseMode3(const std::vector<std::uint16_t>& registers) {
    ASSERT_TRUE(mixer->LoadReverbPresets(PresetFile(17612, 3, registers)));
    mixer->SetReverbMode(0, 3, kStart, kEnd);
  }
};

TEST_F(SpuReverbTest, PresetsAreReadOnlyFromALongEnoughRecognisedFile) {
  const std::vector<std::uint16_t> registers = {1, 2, 3};
  EXPECT_FALSE(mixer->LoadReverbPresets(PresetFile(17611)));
  EXPECT_FALSE(mixer->PresetsLoaded());
  EXPECT_TRUE(mixer->LoadReverbPresets(PresetFile(17612, 9, registers)));
  EXPECT_TRUE(mixer->PresetsLoaded());
  // Too short: refused, the loaded presets stay.
  EXPECT_FALSE(mixer->LoadReverbPresets(PresetFile(17611)));
  EXPECT_TRUE(mixer->PresetsLoaded());
  mixer->SetReverbMode(1, 9, 0x1F0000, 0x1FFFFF);
  EXPECT_EQ(mixer->ReverbCore(1).registers[0], 1);
  EXPECT_EQ(mixer->ReverbCore(1).registers[2], 3);
  EXPECT_EQ(mixer->ReverbCore(1).presets_loaded, 1);
  // Not recognised (125, 92): refused, and the flag is cleared.
  EXPECT_FALSE(mixer->LoadReverbPresets(PresetFile(20000, -1, {}, 92)));
  EXPECT_FALSE(mixer->PresetsLoaded());
  mixer->SetReverbMode(1, 9, 0x1F0000, 0x1FFFFF);
  EXPECT_EQ(mixer->ReverbCore(1).presets_loaded, 0);
}

// Every register of every preset comes from its own two bytes: preset p
// register r at 16932 + 68 p + 2 r holds 0x1000 + 0x100 p + r (preset 1
// begins with the recognised 125, 91), and each mode takes its preset.
TEST_F(SpuReverbTest, EveryRegisterOfEveryPresetIsReadFromItsPlace) {
  std::vector<std::uint8_t> bytes(17612, 0);
  auto value = [](int p, int r) -> std::uint16_t {
    if (p == 1 && r == 0) return 125;
    if (p == 1 && r == 1) return 91;
    return static_cast<std::uint16_t>(0x1000 + 0x100 * p + r);
  };
  for (int p = 0; p < 10; ++p) {
    for (int r = 0; r < 32; ++r) {
      const std::size_t at = 16932 + 68 * static_cast<std::size_t>(p) + 2 * static_cast<std::size_t>(r);
      bytes[at] = static_cast<std::uint8_t>(value(p, r));
      bytes[at + 1] = static_cast<std::uint8_t>(value(p, r) >> 8);
    }
  }
  ASSERT_TRUE(mixer->LoadReverbPresets(bytes));
  for (int mode = 0; mode < 10; ++mode) {
    mixer->SetReverbMode(0, static_cast<std::uint32_t>(mode), kStart, kEnd);
    for (int r = 0; r < 32; ++r) EXPECT_EQ(mixer->ReverbCore(0).registers[r], value(mode, r)) << mode << " " << r;
  }
}

TEST_F(SpuReverbTest, ModeChangeClearsItsWorkAreaAndResetsTheDepth) {
  std::vector<std::uint8_t> fill(0x200000u, 0xAA);
  mixer->WriteRam(0, fill.data(), 0x200000u);
  mixer->SetReverbDepth(1, 0x1000, 0x2000);
  // The SOUND service's work area for mode 2 on core 1.
  mixer->SetReverbMode(1, 2, 0x1FE0C0, 0x1FFFFF);
  const SpuReverbCore& core = mixer->ReverbCore(1);
  EXPECT_EQ(core.work_size, 0xFA0u);
  EXPECT_EQ(core.work_start, 0x1FE0C0u / 2);
  EXPECT_EQ(core.mode, 2u);
  EXPECT_EQ(core.depth_left, 0);
  EXPECT_EQ(core.depth_right, 0);
  EXPECT_EQ(core.depth_set, 1);
  EXPECT_EQ(mixer->Ram()[0x1FE0BF], 0xAA);
  std::size_t cleared = 0;
  for (std::uint32_t a = 0x1FE0C0; a < 0x200000u; ++a) cleared += mixer->Ram()[a] == 0;
  EXPECT_EQ(cleared, 0x1F40u);

  // An odd count of bytes (end - start + 1 = 0xFFF): 0x7FF units, and only
  // the 0xFFE bytes of whole units cleared.
  mixer->SetReverbMode(0, 1, 0x3000, 0x3FFE);
  EXPECT_EQ(mixer->ReverbCore(0).work_size, 0x7FFu);
  EXPECT_EQ(mixer->Ram()[0x3FFD], 0);
  EXPECT_EQ(mixer->Ram()[0x3FFE], 0xAA);
  EXPECT_EQ(mixer->Ram()[0x3FFF], 0xAA);
  // Two bytes: one unit, cleared.
  mixer->SetReverbMode(0, 1, 0x4000, 0x4001);
  EXPECT_EQ(mixer->ReverbCore(0).work_size, 1u);
  EXPECT_EQ(mixer->Ram()[0x4000], 0);
  EXPECT_EQ(mixer->Ram()[0x4001], 0);
  EXPECT_EQ(mixer->Ram()[0x4002], 0xAA);
  // An end below the start: an empty work area, nothing cleared.
  mixer->SetReverbMode(0, 1, 0x1000, 0x0FFF);
  EXPECT_EQ(mixer->ReverbCore(0).work_size, 0u);
  EXPECT_EQ(mixer->Ram()[0x1000], 0xAA);
  // Mode 10: nothing at all.
  mixer->SetReverbMode(0, 10, 0x2000, 0x3000);
  EXPECT_EQ(mixer->ReverbCore(0).mode, 1u);
  EXPECT_EQ(mixer->Ram()[0x2000], 0xAA);
}

TEST_F(SpuReverbTest, OneStepOfEachSideReadsFirstThenStores) {
  // Registers: all-pass offsets 1, 1; reflection volume, comb 1 volume,
  // wall and both all-pass volumes one half; left taps same 10, comb 1 20,
  // same source 30, cross 40, apf1 60, apf2 70; the right side's cross
  // source (read by the left network) 50; left input volume 0x7FFF.
  std::vector<std::uint16_t> r(32, 0);
  r[0] = 1, r[1] = 1, r[2] = 0x4000, r[3] = 0x4000, r[7] = 0x4000, r[8] = 0x4000, r[9] = 0x4000;
  r[10] = 10, r[12] = 20, r[16] = 30, r[18] = 40, r[25] = 50, r[26] = 60, r[28] = 70, r[30] = 0x7FFF;
  UseMode3(r);
  Plant(39, 100), Plant(120, 1000), Plant(159, 200), Plant(200, 2000), Plant(80, 4000), Plant(236, 800),
      Plant(276, 600), Plant(0, 64);

  SpuReverbCore& core = mixer->ReverbCore(0);
  // Left, input 0: reflection ((500 - 100) / 2) + 100 = 300; crossed
  // ((1000 - 200) / 2) + 200 = 600; combs 2000; all-pass 1: a1 = 2000 - 400,
  // out 800 + 800; all-pass 2: a2 = 1600 - 300, out 600 + 650 = 1250.
  SpuReverbOutput o = mixer->RunReverb(core, 0, 0);
  EXPECT_EQ(Work(40), 300);
  EXPECT_EQ(Work(160), 600);
  EXPECT_EQ(Work(240), 1600);
  EXPECT_EQ(Work(280), 1300);
  // 1250 enters the up-sampler at its newest tap (-1): -1250 >> 14 = -1.
  EXPECT_EQ(o.left, -1);
  EXPECT_EQ(o.right, 0);
  EXPECT_EQ(core.phase, 1);
  EXPECT_EQ(core.position, 0u);

  // Right: every tap at offset 0 (64), all-pass sources at -4 (0). Source
  // 32, reflection 16, crossed 16, combs 32, a1 32 and out 16, a2 16 and
  // out 8; the four stores land on one word, the last (a2) stays.
  o = mixer->RunReverb(core, 0, 0);
  EXPECT_EQ(Work(0), 16);
  EXPECT_EQ(o.left, 0);  // the left 1250 now sits on a zero tap
  EXPECT_EQ(o.right, -1);
  EXPECT_EQ(core.phase, 0);
  EXPECT_EQ(core.position, 1u);
  EXPECT_EQ(core.history_index, 2u);
}

// Taps before the start of the work area and at or past its end wrap into
// the area: with the sound RAM just below and just above the area holding
// other values, only the wrapped reads give these stores.
TEST_F(SpuReverbTest, TapsOutsideTheWorkAreaWrapIntoIt) {
  // Left side at position 0: same-side reflection at 0 (its previous value
  // at -1), same source at 0x400 (x 4 = 0x1000, the area's size: 0), cross
  // reflection at 2 (8), all-pass 1 at 3 (12) with offset 4 (source -4),
  // all-pass 2 at 4 (16) with offset 6 (source -8); reflection, wall and
  // both all-pass volumes one half, input volume and combs 0.
  std::vector<std::uint16_t> r(32, 0);
  r[0] = 4, r[1] = 6, r[2] = 0x4000, r[7] = 0x4000, r[8] = 0x4000, r[9] = 0x4000;
  r[10] = 0, r[16] = 0x400, r[18] = 2, r[26] = 3, r[28] = 4;
  UseMode3(r);
  Plant(0xFFF, 1000), Plant(0, 800), Plant(0xFFC, 2000), Plant(0xFF8, 4000);
  auto put = [&](std::uint32_t at, std::int16_t v) {
    const std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8)};
    mixer->WriteRam(at, b, 2);
  };
  put(0x100000 - 2, 30000), put(0x100000 - 8, -3000), put(0x100000 - 16, 5000);  // below the area
  put(0x100000 + 0x2000, -20000);                                                // just above it

  mixer->RunReverb(mixer->ReverbCore(0), 0, 0);
  // Reflection: ((800 / 2 - 1000) / 2) + 1000 = 700 at 0; the cross
  // reflection reads the right side's source (0, holding 800). All-pass 1:
  // a1 = 0 - 2000 / 2 = -1000 at 12, out 2000 - 500 = 1500. All-pass 2:
  // a2 = 1500 - 4000 / 2 = -500 at 16.
  EXPECT_EQ(Work(0), 700);
  EXPECT_EQ(Work(12), -1000);
  EXPECT_EQ(Work(16), -500);
  EXPECT_EQ(Work(8), 200) << "the cross reflection: (800 / 2) / 2";
}

TEST_F(SpuReverbTest, ImpulseThroughTheDownSamplerAndTheReflection) {
  // Only the left input volume and the reflection volume (0x7FFF) and the
  // left same-side reflection at 2 (offset 8): each left step stores
  // r = ((in - previous r) x 0x7FFF >> 15) + previous r at position + 8.
  std::vector<std::uint16_t> r(32, 0);
  r[2] = 0x7FFF, r[10] = 2, r[30] = 0x7FFF;
  UseMode3(r);
  SpuReverbCore& core = mixer->ReverbCore(0);
  mixer->RunReverb(core, 32767, 32767);
  for (int call = 1; call < 10; ++call) mixer->RunReverb(core, 0, 0);
  // The left steps see the impulse through the filter's even taps from the
  // newest: -1, 2, -10, 35, -103 (x 32767 >> 15, then the input volume):
  // in = -1, 0, -10, 33, -103; the reflection follows as -1, -1, -10, 32, -103.
  EXPECT_EQ(Work(8), -1);
  EXPECT_EQ(Work(9), -1);
  EXPECT_EQ(Work(10), -10);
  EXPECT_EQ(Work(11), 32);
  EXPECT_EQ(Work(12), -103);
  EXPECT_EQ(core.position, 5u);
}

// The same impulse on the right side, taken in by the first right step
// (history index 1): the right steps read the right history, its right
// input volume (register 31) and store at its own same-side reflection
// (register 11, offset 8), one position further each time, with the
// filter's even taps from the newest as on the left.
TEST_F(SpuReverbTest, ImpulseThroughTheRightSide) {
  std::vector<std::uint16_t> r(32, 0);
  r[2] = 0x7FFF, r[11] = 2, r[31] = 0x7FFF;
  UseMode3(r);
  SpuReverbCore& core = mixer->ReverbCore(0);
  mixer->RunReverb(core, 0, 0);
  mixer->RunReverb(core, 0, 32767);
  for (int call = 2; call < 11; ++call) mixer->RunReverb(core, 0, 0);
  EXPECT_EQ(Work(8), -1);
  EXPECT_EQ(Work(9), -1);
  EXPECT_EQ(Work(10), -10);
  EXPECT_EQ(Work(11), 32);
  EXPECT_EQ(Work(12), -103);
  EXPECT_EQ(Work(13), 0);
  EXPECT_EQ(core.position, 5u);
}

// A right step (silent input) takes each tap from the right side's
// register: with the left side's register pointing at a different value,
// only the right one gives the store. Reflection and wall volumes one half;
// the all-pass offsets 0, so an all-pass reads and stores at one place.
TEST_F(SpuReverbTest, ARightStepTakesEachTapFromTheRightRegister) {
  struct Plant {
    std::int64_t at;
    std::int16_t value;
  };
  struct Case {
    const char* what;
    std::vector<std::pair<int, std::uint16_t>> registers;
    std::vector<Plant> plants;
    std::int64_t stored_at;
    std::int16_t stored;
  };
  const Case cases[] = {
      // (800 / 2) / 2 at the right reflection (register 11: 8).
      {"same-side source, register 17", {{11, 2}, {16, 0x20}, {17, 0x10}}, {{64, 800}, {128, 1600}}, 8, 200},
      // The right cross reflection (register 19: 12) reads the source of
      // register 24, the left's own source being register 25.
      {"cross reflection 19 from source 24", {{19, 3}, {24, 0x10}, {25, 0x20}}, {{64, 800}, {128, 1600}}, 12, 200},
      // All-pass 1 at register 27 (16): a1 = 0 - 1000 / 2.
      {"all-pass 1, register 27", {{8, 0x4000}, {26, 5}, {27, 4}}, {{16, 1000}, {20, 2000}}, 16, -500},
      // All-pass 2 at register 29 (24): a2 = 0 - 1000 / 2.
      {"all-pass 2, register 29", {{9, 0x4000}, {28, 7}, {29, 6}}, {{24, 1000}, {28, 2000}}, 24, -500},
      // The four combs at registers 13, 15, 21 and 23 with volumes 1/2, 1/4,
      // 1/8 and 1/16: 400 + 150 + 50 + 12, through all-pass 1 (register 27:
      // 24) at volume 0.
      {"combs 13, 15, 21, 23",
       {{3, 0x4000}, {4, 0x2000}, {5, 0x1000}, {6, 0x0800}, {13, 0x10}, {15, 0x11}, {21, 0x12}, {23, 0x13},
        {12, 0x20}, {14, 0x21}, {20, 0x22}, {22, 0x23}, {27, 6}},
       {{64, 800}, {68, 600}, {72, 400}, {76, 200}, {128, 1600}, {132, 1600}, {136, 1600}, {140, 1600}},
       24,
       612},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mixer = std::make_unique<SpuMixer>();
    std::vector<std::uint16_t> r(32, 0);
    r[2] = 0x4000, r[7] = 0x4000;
    for (const auto& [index, value] : c.registers) r[static_cast<std::size_t>(index)] = value;
    UseMode3(r);
    for (const Plant& p : c.plants) this->Plant(p.at, p.value);
    SpuReverbCore& core = mixer->ReverbCore(0);
    core.phase = 1;
    core.history_index = 1;
    mixer->RunReverb(core, 0, 0);
    EXPECT_EQ(Work(c.stored_at), c.stored);
  }
}

TEST_F(SpuReverbTest, EveryTapOfTheHalfBandFilterWeighsAsItShould) {
  // One full-scale history entry at a time under each tap t of a left step
  // (history index 0: the taps read entries 26 + t; tap 38 is the new
  // input itself). Down-sampling: with input and reflection volumes
  // 0x8000 the stored reflection is the filtered input, 32767 x F[t] >> 15.
  // Up-sampling: the left result is 32767 x F[t] >> 14, clamped (tap 38
  // holds this step's own output, 0 here).
  std::vector<std::uint16_t> r(32, 0);
  r[2] = 0x8000, r[10] = 1, r[30] = 0x8000;
  struct Case {
    int tap;
    std::int16_t down, up;
  };
  const Case cases[] = {
      {0, -1, -2},        {1, 0, 0},          {2, 1, 3},        {4, -10, -20},  {6, 34, 69},
      {8, -103, -206},    {10, 265, 531},     {12, -616, -1232}, {14, 1331, 2663}, {16, -2960, -5920},
      {17, 0, 0},         {18, 10245, 20491}, {19, 16383, 32767}, {20, 10245, 20491}, {21, 0, 0},
      {22, -2960, -5920}, {24, 1331, 2663},   {26, -616, -1232}, {28, 265, 531},  {30, -103, -206},
      {32, 34, 69},       {34, -10, -20},     {36, 1, 3},       {37, 0, 0},     {38, -1, 0},
      // The other odd taps weigh 0 on both filters.
      {3, 0, 0},          {5, 0, 0},          {7, 0, 0},        {9, 0, 0},      {11, 0, 0},
      {13, 0, 0},         {15, 0, 0},         {23, 0, 0},       {25, 0, 0},     {27, 0, 0},
      {29, 0, 0},         {31, 0, 0},         {33, 0, 0},       {35, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tap);
    UseMode3(r);
    SpuReverbCore& core = mixer->ReverbCore(0);
    core.history_index = 0;
    core.phase = 0;
    if (c.tap < 38) {
      core.down[0][26 + c.tap] = 32767;
      core.up[0][26 + c.tap] = 32767;
    }
    const SpuReverbOutput out = mixer->RunReverb(core, c.tap == 38 ? 32767 : 0, 0);
    EXPECT_EQ(Work(4), c.down);
    EXPECT_EQ(out.left, c.up);
    EXPECT_EQ(out.right, 0);
  }
}

// The right output up-samples the right history just as the left one does
// the left: one entry of 16384 under tap t of a left step gives F[t] on the
// right (16384 x F[t] >> 14), and nothing on the left.
TEST_F(SpuReverbTest, TheRightOutputFiltersTheRightUpSamplingHistory) {
  std::vector<std::uint16_t> r(32, 0);
  r[2] = 0x8000, r[10] = 1, r[30] = 0x8000;
  struct Case {
    int tap;
    std::int16_t right;
  };
  const Case cases[] = {{0, -1}, {2, 2}, {18, 10246}, {19, 16384}, {21, 0}, {30, -103}, {36, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tap);
    UseMode3(r);
    SpuReverbCore& core = mixer->ReverbCore(0);
    core.history_index = 0;
    core.phase = 0;
    core.up[1][26 + c.tap] = 16384;
    const SpuReverbOutput out = mixer->RunReverb(core, 0, 0);
    EXPECT_EQ(out.right, c.right);
    EXPECT_EQ(out.left, 0);
  }
}

// One left step's output, from the second all-pass, comes back out of the
// up-sampler 19 steps later under the centre tap (16384 x o >> 14 = o),
// through the copy stored 64 entries on; the right output meanwhile sees
// only the zeros the left steps put in its history. All-pass 1 at 16
// (volume 0) passes 1000 on; all-pass 2 at 24 holds 600 at volume 1/2:
// a2 = 1000 - 300 = 700, o = 600 + 350 = 950. Nothing else sounds.
TEST_F(SpuReverbTest, AStepsOutputComesBackThroughTheCentreTap) {
  std::vector<std::uint16_t> r(32, 0);
  r[9] = 0x4000, r[26] = 4, r[28] = 6;
  UseMode3(r);
  mixer->SetReverbMode(1, 3, 0x1F0000, 0x1FFFFF);
  Plant(16, 1000), Plant(24, 600);
  SpuReverbCore& core = mixer->ReverbCore(0);
  SpuReverbOutput out = mixer->RunReverb(core, 0, 0);
  EXPECT_EQ(Work(24), 700);
  EXPECT_EQ(out.left, -1) << "tap 38: -950 >> 14";
  for (int call = 1; call < 19; ++call) mixer->RunReverb(core, 0, 0);
  out = mixer->RunReverb(core, 0, 0);
  EXPECT_EQ(out.left, 950);
  EXPECT_EQ(out.right, 0);
  // Core 0's steps keep to core 0's histories.
  EXPECT_EQ(mixer->ReverbCore(1).mode, 3u);
  EXPECT_EQ(mixer->ReverbCore(1).registers[26], 4);
}

TEST_F(SpuReverbTest, LoudReflectionClipsInsteadOfWrapping) {
  // in 16382 (a history entry on the centre tap), source 32767 at full
  // wall volume, previous -32768: (16382 + 32766 + 32768) x 0x7FFF passes
  // 32 bits; the stored reflection must clip high.
  std::vector<std::uint16_t> r(32, 0);
  r[2] = 0x7FFF, r[7] = 0x7FFF, r[10] = 10, r[16] = 30, r[30] = 0x7FFF;
  UseMode3(r);
  Plant(39, -32768), Plant(120, 32767);
  SpuReverbCore& core = mixer->ReverbCore(0);
  core.down[0][45] = 32767;
  mixer->RunReverb(core, 0, 0);
  EXPECT_EQ(Work(40), 32767);
}

TEST_F(SpuReverbTest, TheMixerRunsTheReverbOnlyWhenItIsSetUp) {
  std::vector<std::uint16_t> r(32, 0);
  r[2] = 0x7FFF, r[10] = 2, r[30] = 0x7FFF, r[31] = 0x7FFF;
  std::vector<std::int16_t> out(2 * 10);
  // Presets loaded and a mode set, but never a depth: the reverb does not run.
  UseMode3(r);
  mixer->Mix(out.data(), 10);
  EXPECT_EQ(mixer->ReverbCore(0).history_index, 0u);
  // A depth: it runs, one step per frame; core 1, with a mode and no
  // depth, does not.
  mixer->SetReverbMode(1, 3, 0x1F0000, 0x1FFFFF);
  mixer->SetReverbDepth(0, 0x7FFF, 0x7FFF);
  mixer->Mix(out.data(), 10);
  EXPECT_EQ(mixer->ReverbCore(0).history_index, 10u);
  EXPECT_EQ(mixer->ReverbCore(0).position, 5u);
  EXPECT_EQ(mixer->ReverbCore(1).history_index, 0u);
  // A new mode sets the depths to 0 but keeps the depth-set flag: it runs
  // and adds nothing.
  mixer->SetReverbMode(0, 3, kStart, kEnd);
  mixer->Mix(out.data(), 10);
  EXPECT_EQ(mixer->ReverbCore(0).position, 5u);
  EXPECT_EQ(mixer->ReverbCore(0).history_index, 20u);
  // Mode 0, an empty work area (its end below its start) or presets not
  // recognised: no reverb.
  mixer->SetReverbMode(0, 0, kStart, kEnd);
  mixer->Mix(out.data(), 10);
  EXPECT_EQ(mixer->ReverbCore(0).history_index, 20u);
  mixer->SetReverbMode(0, 3, 0x100000, 0xFFFFF);
  mixer->SetReverbDepth(0, 0x7FFF, 0x7FFF);
  mixer->Mix(out.data(), 10);
  EXPECT_EQ(mixer->ReverbCore(0).history_index, 20u);
  mixer->LoadReverbPresets(PresetFile(17612, -1, {}, 92));
  mixer->SetReverbMode(0, 3, kStart, kEnd);
  mixer->SetReverbDepth(0, 0x7FFF, 0x7FFF);
  mixer->Mix(out.data(), 10);
  EXPECT_EQ(mixer->ReverbCore(0).history_index, 20u);
}

// All-pass 2 volume (register 9) 0, so a step's output is what it reads at
// the all-pass 2 source: registers 28, 29 at 0x40, 0x41 less register 1 at
// 0x240 put it 2048 and 2052 units on, in the cleared part of the area and
// past every store, so the reverb's output stays 0.
void SilenceNetwork(SpuReverbCore& c) {
  c.registers[9] = 0;
  c.registers[1] = 0x240;
  c.registers[28] = 0x40;
  c.registers[29] = 0x41;
}

// Mix runs each core's reverb over a whole chunk of frames at a time; the
// frame-by-frame mix runs it one step per frame. On states at the edges of
// the chunked form (an area ending exactly at the top of sound RAM, an area
// smaller than its taps, a chunk starting on a right step late in the
// history ring, histories written from outside that break the pattern of
// zeros the up-sampler relies on, a position outside the area, an area
// past the end of sound RAM) both must give the same samples, sound RAM and
// reverb state, and the same samples again once the reverb is switched off.
TEST(SpuReverbChunks, TheChunkedReverbMatchesTheStepByStepReverb) {
  const std::vector<std::uint16_t> registers = {50,     40,     0x7000, 0x5000, 0x4800, 0x4000, 0x3800, 0x7FFF,
                                                0x5000, 0xC000, 300,    290,    250,    240,    200,    190,
                                                310,    300,    280,    270,    180,    170,    150,    140,
                                                260,    255,    120,    110,    80,     70,     0x7FFF, 0x8000};
  struct Case {
    const char* what;
    std::uint32_t start, end;
    std::function<void(SpuReverbCore&)> poke;
  };
  std::vector<Case> cases = {
      {"an area ending at the top of sound RAM", 0x1FC000, 0x1FFFFF, [](SpuReverbCore&) {}},
      {"an area of 5 units, smaller than every tap", 0x2000, 0x2009, [](SpuReverbCore&) {}},
      {"an area of 1 unit", 0x2000, 0x2001, [](SpuReverbCore&) {}},
      // 0x400 units: the taps (up to 1240 units) are taken modulo the area,
      // and over the run the position passes every tap's wrap point.
      {"an area of 0x400 units whose taps wrap during the run", 0x8000, 0x87FF, [](SpuReverbCore&) {}},
      {"a right step first, at history index 63",
       0x8000,
       0x9FFF,
       [](SpuReverbCore& c) {
         c.phase = 1;
         c.history_index = 63;
       }},
      {"up-sampling histories written on both sides",
       0x8000,
       0x9FFF,
       [](SpuReverbCore& c) {
         for (int i = 0; i < 128; ++i) {
           c.up[0][i] = (i * 977) % 20001 - 10000;
           c.up[1][i] = (i * 613) % 30001 - 15000;
         }
       }},
      {"one non-zero entry where the left side's zeros are",
       0x8000,
       0x9FFF,
       [](SpuReverbCore& c) {
         // At history index 0 the 38 entries before the first (left) step
         // are 26-63; those of right steps (odd from 26) hold zeros on the
         // left.
         c.up[0][27] = c.up[0][27 + 64] = 12345;
       }},
      {"one non-zero entry where the right side's zeros are",
       0x8000,
       0x9FFF,
       [](SpuReverbCore& c) { c.up[1][26] = c.up[1][26 + 64] = -32768; }},
      // The newest entries before the first step, 63 (a right step's, so
      // zero on the left) and 62 (a left step's): loud, so that the taps
      // they meet over the chunk move the output by whole steps.
      {"the newest entry loud where the left side's zeros are",
       0x8000,
       0x9FFF,
       [](SpuReverbCore& c) { c.up[0][63] = c.up[0][63 + 64] = 30000; }},
      {"the entry before it loud where the right side's zeros are",
       0x8000,
       0x9FFF,
       [](SpuReverbCore& c) { c.up[1][62] = c.up[1][62 + 64] = -30000; }},
      // A silent network (see SilenceNetwork) and one loud entry: the entry
      // is the only thing off the pattern.
      {"a silent network and one loud entry where the left side's zeros are",
       0x8000,
       0x9FFF,
       [](SpuReverbCore& c) {
         SilenceNetwork(c);
         c.up[0][63] = c.up[0][63 + 64] = 30000;
       }},
      {"the same with the entry older, where the right side's zeros are",
       0x8000,
       0x9FFF,
       [](SpuReverbCore& c) {
         SilenceNetwork(c);
         c.up[1][36] = c.up[1][36 + 64] = -30000;
       }},
      {"histories beyond 16 bits", 0x8000, 0x9FFF,
       [](SpuReverbCore& c) {
         c.down[0][40] = c.down[0][104] = 70000;
         c.down[1][50] = c.down[1][114] = -70000;
       }},
      {"a position outside the area", 0x8000, 0x9FFF, [](SpuReverbCore& c) { c.position = c.work_size + 3; }},
      {"a position at the end of the area", 0x8000, 0x9FFF, [](SpuReverbCore& c) { c.position = c.work_size; }},
      {"an area past the end of sound RAM", 0x8000, 0x9FFF,
       [](SpuReverbCore& c) { c.work_start = 0x100000 - 0x400; }},
  };
  // A chunk starting on a right step (phase 1) with the network silent and
  // one loud entry anywhere in either side's history: wherever the zeros of
  // that phase's pattern are, the entry is the only thing off it.
  static const std::string kPhaseOneWhat[2] = {"phase 1, one loud left entry", "phase 1, one loud right entry"};
  for (int side = 0; side < 2; ++side)
    for (int k = 0; k < 64; ++k)
      cases.push_back({kPhaseOneWhat[side].c_str(), 0x8000, 0x9FFF, [side, k](SpuReverbCore& c) {
                         c.phase = 1;
                         c.history_index = 63;
                         SilenceNetwork(c);
                         c.up[side][k] = c.up[side][k + 64] = side == 0 ? 30000 : -30000;
                       }});
  // The same with an entry of 1, off the pattern by its lowest bit alone, on
  // either side where its zeros are: on phase 0 at history index 0 entry 36
  // is a left step's and 37 a right step's, on phase 1 at index 63 36 is a
  // left step's and 35 a right step's.
  struct LowBit {
    int phase, side, entry;
  };
  static constexpr LowBit kLowBits[] = {{0, 1, 36}, {0, 0, 37}, {1, 1, 36}, {1, 0, 35}};
  for (const LowBit& low : kLowBits)
    cases.push_back({"a silent network and one entry of 1 where its side's zeros are", 0x8000, 0x9FFF,
                     [low](SpuReverbCore& c) {
                       c.phase = static_cast<std::uint8_t>(low.phase);
                       c.history_index = low.phase == 0 ? 0 : 63;
                       SilenceNetwork(c);
                       c.up[low.side][low.entry] = c.up[low.side][low.entry + 64] = 1;
                     }});
  std::vector<std::uint8_t> sample(64 * 16);
  for (std::size_t i = 0; i < sample.size(); ++i) sample[i] = static_cast<std::uint8_t>(i * 91 + 7);
  for (int b = 0; b < 64; ++b) {
    sample[static_cast<std::size_t>(b) * 16] = static_cast<std::uint8_t>(((b % 5) << 4) | (b % 3));
    sample[static_cast<std::size_t>(b) * 16 + 1] = b == 63 ? 3 : 0;
  }
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(std::string(c.what) + " (row " + std::to_string(n) + ")");
    std::unique_ptr<SpuMixer> mixers[2] = {std::make_unique<SpuMixer>(), std::make_unique<SpuMixer>()};
    for (auto& m : mixers) {
      ASSERT_TRUE(m->LoadReverbPresets(PresetFile(17612, 3, registers)));
      m->WriteRam(0x40000, sample.data(), static_cast<std::uint32_t>(sample.size()));
      // Both cores: core 0 on the case's area, core 1 on a plain one.
      m->SetReverbMode(0, 3, c.start, c.end);
      m->SetReverbMode(1, 3, 0x30000, 0x33FFF);
      m->SetReverbDepth(0, 0x7FFF, -0x8000);
      m->SetReverbDepth(1, 0x4000, 0x2000);
      m->SetMasterVolume(0, 0x2000, 0x7FFF);
      m->SetMasterVolume(1, 0x7FFF, -0x3000);
      std::mt19937 rng(5);
      for (std::uint32_t i = 0; i < 0x200; ++i) {
        // Something already in the work areas.
        const std::uint8_t b[2] = {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng())};
        m->WriteRam(c.start + 2 * (i % ((c.end - c.start + 1) / 2)), b, 2);
        m->WriteRam(0x30000 + 2 * i, b, 2);
      }
      c.poke(m->ReverbCore(0));
      for (int v = 0; v < 8; ++v) {
        // Loud voices on both cores, so the reverb inputs pass 16 bits.
        SpuKeyOn k;
        k.start_address = 0x40000;
        k.pitch = static_cast<std::uint16_t>(0x0C00 + 0x0500 * v);
        k.adsr1 = 0x00FF;
        k.adsr2 = 0x1FC0;
        k.volume_left = static_cast<std::int16_t>(v % 2 ? 0x7FFF : -0x8000);
        k.volume_right = 0x7000;
        const int voice = v < 4 ? v : 20 + v;
        m->KeyOn(voice, k);
        m->SetReverbSend(voice, 1);
      }
    }
    // (A whole chunk first: the states above meet the chunked form there.)
    for (std::uint32_t frames : {128u, 1u, 2u, 127u, 300u, 129u, 3u, 1000u}) {
      std::vector<std::int16_t> chunked(2 * frames), plain(2 * frames);
      mixers[0]->Mix(chunked.data(), frames);
      mixers[1]->MixFrameByFrame(plain.data(), frames);
      ASSERT_EQ(chunked, plain) << frames;
    }
    for (int core = 0; core < 2; ++core) {
      const SpuReverbCore& a = mixers[0]->ReverbCore(core);
      const SpuReverbCore& b = mixers[1]->ReverbCore(core);
      EXPECT_EQ(a.position, b.position) << core;
      EXPECT_EQ(a.phase, b.phase) << core;
      EXPECT_EQ(a.history_index, b.history_index) << core;
      EXPECT_EQ(std::memcmp(a.down, b.down, sizeof(a.down)), 0) << core;
      EXPECT_EQ(std::memcmp(a.up, b.up, sizeof(a.up)), 0) << core;
    }
    EXPECT_EQ(std::memcmp(mixers[0]->Ram(), mixers[1]->Ram(), 0x200000u), 0);
    // Core 0's reverb switched off (mode 0) with a depth set again:
    // nothing of its last outputs stays in the mix.
    for (auto& m : mixers) {
      m->SetReverbMode(0, 0, c.start, c.end);
      m->SetReverbDepth(0, 0x7FFF, -0x8000);
    }
    std::vector<std::int16_t> chunked(2 * 300), plain(2 * 300);
    mixers[0]->Mix(chunked.data(), 300);
    mixers[1]->MixFrameByFrame(plain.data(), 300);
    EXPECT_EQ(chunked, plain);
  }
}

}  // namespace
}  // namespace spu_reverb_test
}  // namespace tavo::platform::audio
