#include "world/sky/sky_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <functional>
#include <string>
#include <vector>

#include "call_recorder.h"
#include "dma_walker.h"
#include "flight_frame_fixture.h"
#include "frame_trace.h"
#include "framework/packets.h"
#include "guest_libc.h"
#include "guest_math_tables.h"
#include "guest_random_counter.h"
#include "log_lines.h"
#include "sky_record_builder.h"
#include "world/sky/screen_overlays.h"
#include "world/sky/sky_dome.h"
#include "world/sky/sun_sprites.h"

namespace tavo::game {
namespace sky_pass_test {
namespace {

std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// The guest rand() the table is drawn from, written out here from its
// definition: state = state x 1103515245 + 12345, result state AND 0x7FFFFFFF.
struct Lcg {
  std::uint32_t state;
  std::uint32_t Next() {
    state = state * 1103515245u + 12345u;
    return state & 0x7FFFFFFFu;
  }
};

// The 4224-byte table the two seeds give, built from the table's format.
std::vector<std::uint16_t> ExpectedRandomTable(std::uint16_t cloud_seed, std::uint16_t blob_seed) {
  std::vector<std::uint16_t> t;
  Lcg r{cloud_seed};
  for (int i = 0; i < 400; ++i) {
    for (int k = 0; k < 3; ++k) t.push_back(static_cast<std::uint16_t>(r.Next() >> 15));
    t.push_back(static_cast<std::uint16_t>((r.Next() & 0x7FF) | 0x800));
  }
  r = Lcg{blob_seed};
  for (int i = 0; i < 128; ++i) {
    for (int k = 0; k < 3; ++k) {
      std::uint32_t sum = 0;
      for (int d = 0; d < 4; ++d) sum += r.Next();
      t.push_back(static_cast<std::uint16_t>(static_cast<std::int32_t>(sum) / 4 - 0x4000));
    }
    t.push_back(static_cast<std::uint16_t>((r.Next() & 0xFF) | 0x100));
  }
  return t;
}

std::vector<std::uint16_t> ReadTable(std::uint32_t at) {
  std::vector<std::uint16_t> t;
  for (std::uint32_t i = 0; i < 4224; i += 2) t.push_back(guest::LoadU16(at + i));
  return t;
}

class Sky : public test::FlightFrameFixture {
 protected:
  static constexpr std::uint32_t kTable = 0x4C4000u;
  static constexpr std::uint32_t kArena = 0x600000u;

  void SetUp() override {
    FlightFrameFixture::SetUp();
    WriteU32(0x4104E8u, kTable);
    // A 1 MiB work arena.
    WriteU32(0x411788u, kArena);
    WriteU32(0x411784u, 0x100000u);
    WriteU32(0x41178Cu, 0);
    WriteU32(0x401D74u, 0x4CF000u);  // the C library's reentrancy record (rand()'s state at +88)
    sce::SeedGuestRandom(1);
  }
};

TEST_F(Sky, RandomTableDependsOnlyOnItsTwoSeeds) {
  struct Case {
    std::uint16_t cloud, blob;
  };
  for (const Case& c : {Case{0, 0}, Case{0x1234, 0xFFFF}, Case{0xFFFF, 7}}) {
    SCOPED_TRACE(c.cloud);
    test::SkyRecordBuilder record;
    record.cloud_seed = c.cloud;
    record.blob_seed = c.blob;
    record.Write(kSkyRecord);
    // The generator at the blob seed: after the fill it has taken exactly the
    // 128 x 13 blob draws from there.
    sce::SeedGuestRandom(c.blob);
    const test::GuestRandomCounter counter;
    FillSkyRandomTable(kSkyRecord);
    EXPECT_EQ(counter.Draws(), 128u * 13u);
    const std::vector<std::uint16_t> expected = ExpectedRandomTable(c.cloud, c.blob);
    EXPECT_EQ(ReadTable(kTable), expected);
    // Sizes: 0x800..0xFFF for clouds, 0x100..0x1FF for blobs. (Most blob
    // sums pass 2^31: their quarters are those of negative numbers, where
    // truncation toward zero and a shift differ by one.)
    for (int i = 0; i < 400; ++i) EXPECT_EQ(ReadU16(kTable + 8 * i + 6) & 0xF800u, 0x800u);
    for (int i = 0; i < 128; ++i) EXPECT_EQ(ReadU16(kTable + 3200 + 8 * i + 6) & 0xFF00u, 0x100u);
  }
}

TEST_F(Sky, InitSkyAllocatesPointsAndUploadsTheSkyTextures) {
  test::SkyRecordBuilder record;
  record.cloud_seed = 99;
  record.blob_seed = 5;
  record.Write(kSkyRecord);
  WriteU32(0x4104E8u, 0);
  WriteU32(0x4104D0u, 0);
  WriteU32(kWorkArea + 5876, 0x80000000u | kSkyRecord);  // an uncached-segment address
  WriteU32(kWorkArea + 5884, 0x700000u);
  // The sky textures' chain: one GIF packet setting TEXFLUSH, then end.
  const std::uint32_t chain = 0x4D0000u;
  WriteWords(chain, {0x70000002u, 0, 0, 0});
  WriteU64(chain + 16, 0x1000000000008001ull);
  WriteU64(chain + 24, 0xE);
  WriteU64(chain + 32, 0x1234);
  WriteU64(chain + 40, 0x3F);
  WriteU32(kWorkArea + 5880, 0x20000000u | chain);

  EXPECT_EQ(InitSky(), 0u);
  EXPECT_EQ(ReadU32(0x4104D4u), kSkyRecord);
  EXPECT_EQ(ReadU32(0x4104E8u), kArena);
  EXPECT_EQ(ReadU32(0x4104D0u), kArena + 4224);
  EXPECT_EQ(ReadU32(0x4104ECu), 0x700000u + 112);
  EXPECT_EQ(ReadTable(kArena), ExpectedRandomTable(99, 5));
  EXPECT_EQ(SentRegisterWrites(), (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{0x3F, 0x1234}}));
}

TEST_F(Sky, AnExhaustedArenaLeavesTheSkyWordsZeroAndItsReadersSkip) {
  test::SkyRecordBuilder record;
  record.flags = 0x81F;
  record.layer_flags = 0xF;
  record.Write(kSkyRecord);
  WriteU32(kWorkArea + 5876, kSkyRecord);
  WriteU32(0x411784u, 64);  // room for neither block
  WriteU32(0x4104E8u, 0x12345);
  WriteU32(0x4104D0u, 0x12345);
  WriteU8(kMissionContext + 39, 4);
  EXPECT_EQ(InitSky(), 0u);
  EXPECT_EQ(ReadU32(0x4104E8u), 0u);
  EXPECT_EQ(ReadU32(0x4104D0u), 0u);
  EXPECT_EQ(test::CountLogLinesEver("no room for the random table"), 1);
  EXPECT_EQ(test::CountLogLinesEver("no room for the sky state"), 1);
  const std::vector<std::uint8_t> low(64, 0);
  ResetSky();
  test::CallRecorder calls;
  DrawSky(Camera(0), 0x700000u);
  EXPECT_TRUE(calls.calls().empty());
  EXPECT_EQ(ReadBytes(0, 64), low) << "nothing written at address 0";
  // The mission bits still reach the record.
  EXPECT_EQ(ReadU32(kSkyRecord + 4), 0x81Fu);
}

TEST_F(Sky, ResetSkySetsItsFieldsAppliesTheMissionAndRefillsTheTable) {
  test::SkyRecordBuilder record;
  record.low_band[10] = 0xAB123456u;  // +72: the haze colour
  record.cloud_seed = 3;
  record.blob_seed = 4;
  record.Write(kSkyRecord);
  for (std::uint32_t i = 0; i < 64; i += 4) WriteU32(kSkyState + i, 0xEEEEEEEEu);
  WriteU8(kMissionContext + 39, 11);
  WriteU32(0x40DC2Cu, Bits(0.625f));
  ResetSky();
  std::vector<std::uint32_t> state;
  for (std::uint32_t i = 0; i < 64; i += 4) state.push_back(ReadU32(kSkyState + i));
  // +24 holds the level count 3 in its low half; +28 the glare strength.
  EXPECT_EQ(state, (std::vector<std::uint32_t>{0xEEEEEEEEu, 0x123456u, 8, 0, 0, 0xEEEEEEEEu, 0xEEEE0003u,
                                               Bits(0.625f), 0, 0, 0, 0, 0xEEEEEEEEu, 0xEEEEEEEEu, 0xEEEEEEEEu,
                                               0xEEEEEEEEu}));
  EXPECT_EQ(ReadU32(kSkyRecord + 4), 0xC00u);
  EXPECT_EQ(ReadTable(kTable), ExpectedRandomTable(3, 4));
}

TEST_F(Sky, MissionsAddTheirFlagBitsAndGlareSettings) {
  struct Case {
    std::uint32_t mission, bits;
    std::uint32_t strength_word;  // 0: unchanged
    std::uint16_t levels;         // 0xEEEE: unchanged
  };
  const Case cases[] = {
      {0, 0, 0, 0xEEEE},          {1, 0, 0, 0xEEEE},      {2, 0x400, 0, 0xEEEE},     {3, 0, 0, 0xEEEE},
      {4, 0x800, 0x40DC24u, 2},   {8, 0xA00, 0x40DC28u, 2}, {11, 0xC00, 0x40DC2Cu, 3}, {12, 0x900, 0x40DC30u, 2},
      {17, 0x400, 0, 0xEEEE},     {18, 0x100, 0, 0xEEEE}, {20, 0x500, 0, 0xEEEE},    {25, 0x400, 0, 0xEEEE},
      {40, 0x100, 0, 0xEEEE},     {41, 0, 0, 0xEEEE},     {255, 0, 0, 0xEEEE},       {39, 0, 0, 0xEEEE},
  };
  WriteU32(0x40DC24u, Bits(0.1f));
  WriteU32(0x40DC28u, Bits(0.2f));
  WriteU32(0x40DC2Cu, Bits(0.3f));
  WriteU32(0x40DC30u, Bits(0.4f));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mission);
    WriteU32(kSkyRecord + 4, 0x1);
    WriteU32(kSkyState + 28, 0xEEEEEEEEu);
    WriteU16(kSkyState + 24, 0xEEEE);
    ApplyMissionSkySettings(c.mission);
    EXPECT_EQ(ReadU32(kSkyRecord + 4), 0x1u | c.bits);
    EXPECT_EQ(ReadU32(kSkyState + 28), c.strength_word ? ReadU32(c.strength_word) : 0xEEEEEEEEu);
    EXPECT_EQ(ReadU16(kSkyState + 24), c.levels);
  }
  // Bits are only ever added.
  WriteU32(kSkyRecord + 4, 0x300);
  ApplyMissionSkySettings(4);
  EXPECT_EQ(ReadU32(kSkyRecord + 4), 0xB00u);
}

TEST_F(Sky, ViewStateFollowsTheCameraWithTheFpuRules) {
  test::SkyRecordBuilder record;
  record.sky_distance = 1.0f;
  record.low_height = 0.75f;
  record.high_height = 33554428.0f;
  record.Write(kSkyRecord);
  const std::uint32_t camera = Camera(0);
  WriteU32(camera + 376, 0x7FC00001u);  // copied as words, whatever they hold
  WriteU32(camera + 380, 0x00000001u);
  WriteU16(camera + 396, static_cast<std::uint16_t>(-3));
  WriteU16(camera + 398, 641);
  // Depth M[3][2] / d + M[2][2]: the FPU add's alignment leaves 0.5 of the
  // 0.75 against 16777214 and the tie rounds to even (16777214); a plain or
  // VU add gives 16777214.75, rounded to 16777215.
  WriteF32(camera + 96 + 56, 16777214.0f);
  WriteF32(camera + 96 + 40, 0.75f);
  // Height 16777214: (16777214 - 0.75) / (33554428 - 0.75) is exactly 0.5
  // under the FPU rules (16777214 / 33554428) and 16777213 / 33554428 with
  // plain rounding.
  WriteF32(camera + 4, -16777214.0f);
  WriteU32(kSkyState + 12, 0xFFFFFFFFu);
  WriteU32(kSkyState + 16, 0xFFFFFFFFu);
  UpdateSkyViewState(kSkyState, camera);
  EXPECT_EQ(ReadU32(kSkyState + 48), 0x7FC00001u);
  EXPECT_EQ(ReadU32(kSkyState + 52), 0x00000001u);
  EXPECT_EQ(ReadF32(kSkyState + 56), -1.0f);  // -3 / 2 truncates toward zero
  EXPECT_EQ(ReadF32(kSkyState + 60), 320.0f);
  EXPECT_EQ(static_cast<std::int32_t>(ReadU32(kSkyState + 8)), 16777214);
  EXPECT_EQ(ReadU32(kSkyState + 20), Bits(0.5f));
  EXPECT_EQ(ReadU32(kSkyState + 12), 0u);
  EXPECT_EQ(ReadU32(kSkyState + 16), 0u);
}

TEST_F(Sky, SkyDepthIsAtLeastEight) {
  struct Case {
    float m32, m22, distance;
    std::int32_t depth;
  };
  const Case cases[] = {
      {7.9f, 0.0f, 1.0f, 8},          {-100.0f, 0.0f, 1.0f, 8},   {9.0f, 0.5f, 1.0f, 9},
      {-1.0f, 0.0f, 0.0f, 8},         // -1 / 0 is the negative largest float: the integer limit, then 8
      {1.0f, 0.0f, 0.0f, 0x7FFFFFFF},  // 1 / 0 saturates
      {3.0e9f, 0.0f, 1.0f, 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m32);
    WriteF32(kSkyRecord + 12, c.distance);
    WriteF32(Camera(0) + 96 + 56, c.m32);
    WriteF32(Camera(0) + 96 + 40, c.m22);
    UpdateSkyViewState(kSkyState, Camera(0));
    EXPECT_EQ(static_cast<std::int32_t>(ReadU32(kSkyState + 8)), c.depth);
  }
}

TEST_F(Sky, HeightFactorIsClampedBetweenTheThresholds) {
  struct Case {
    float height, factor;
  };
  WriteF32(kSkyRecord + 12, 1.0f);
  WriteF32(kSkyRecord + 16, 1000.0f);
  WriteF32(kSkyRecord + 20, 3000.0f);
  for (const Case& c : {Case{1000.0f, 0.0f}, Case{3000.0f, 1.0f}, Case{2500.0f, 0.75f}, Case{-50.0f, 0.0f},
                        Case{1.0e30f, 1.0f}}) {
    SCOPED_TRACE(c.height);
    WriteF32(Camera(0) + 4, -c.height);
    UpdateSkyViewState(kSkyState, Camera(0));
    EXPECT_EQ(ReadF32(kSkyState + 20), c.factor);
  }
}

TEST_F(Sky, GridDriftsOnlyInAreaZeroWithTheDriftBit) {
  struct Case {
    std::uint32_t area, layers, frames;
    float x, z;
  };
  // Drift -(velocity) x frames x scale; frames read unsigned.
  const Case cases[] = {
      {0, 0x8, 10, -15.0f, 5.0f},
      {0, 0x8, 0x80000000u, -3.0f * 1073741824.0f, 1073741824.0f},
      {1, 0x8, 10, 0.0f, 0.0f},
      {0, 0x7, 10, 0.0f, 0.0f},
  };
  WriteF32(0x40DC34u, 0.5f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    test::SkyRecordBuilder record;
    record.layer_flags = c.layers;
    record.drift_x = 3.0f;
    record.drift_z = -1.0f;
    record.Write(kSkyRecord);
    WriteU32(kTerrainMap + 4, c.area);
    WriteU32(kWorkArea + 5728, c.frames);
    WriteF32(kSkyState + 32, 99.0f);
    WriteF32(kSkyState + 40, 99.0f);
    UpdateSkyViewState(kSkyState, Camera(0));
    EXPECT_EQ(ReadF32(kSkyState + 32), c.x);
    EXPECT_EQ(ReadF32(kSkyState + 40), c.z);
  }
}

class SkyPass : public Sky {
 protected:
  void SetUp() override {
    Sky::SetUp();
    test::LinkPassMarkers(calls);
    OtCreate(kMain, 16);
    OtCreate(kEffects, 4);
    OtInsertTable(kMain, 12, kEffects);
    StartPacketList(kVif1List, kMain);
    WriteF32(kTerrainMap + 136, 0.5f);
    WriteF32(kTerrainMap + 140, 1.5f);
    WriteF32(kTerrainMap + 172, -0.25f);
    WriteF32(kTerrainMap + 176, 2.5f);
  }
  static constexpr std::uint32_t kMain = 0x700000u, kEffects = 0x700400u;
  test::CallRecorder calls;
};

TEST_F(SkyPass, FlagsChooseTheLayersInTheirBindingOrder) {
  struct Case {
    std::uint32_t flags, layers;
  };
  const Case cases[] = {
      {0, 0}, {0x1F, 0xFF}, {0x10, 0}, {0x1, 0}, {0x8, 0}, {0x6, 0x1}, {0, 0x2}, {0, 0x4}, {0, 0x108},
  };
  // One star on the screen: the screen matrix puts every star at (2048,
  // 2048) with W = its depth + 57344, and table entry 0 holds a star 20000
  // units above the view at the cube's centre.
  WriteF32(Camera(0) + 128, 2048.0f);
  WriteF32(Camera(0) + 132, 2048.0f);
  WriteF32(Camera(0) + 140, 1.0f);
  WriteF32(Camera(0) + 384, 1.0f);
  WriteF32(Camera(0) + 388, 1.0f);
  // The sky grid file the cloud shadow calls: its upload returns at once.
  WriteU32(kWorkArea + 5884, 0x4D0000u);
  WriteWords(0x4D0000u, {0x60000000u, 0, 0, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    calls.Clear();
    test::SkyRecordBuilder record;
    record.flags = c.flags;
    record.layer_flags = c.layers;
    record.star_strength = 0.375f;
    record.star_count = 321;
    record.low_band[10] = record.low_band[11] = 0x11ABCDEFu;  // haze colour C6 at any facing
    record.Write(kSkyRecord);
    WriteU16(kSkyRecord + 320, 1);  // one deck element
    WriteU16(kSkyRecord + 322, 1);
    WriteU16(kTable, 0x8000u);
    WriteU16(kTable + 2, 12768);
    WriteU16(kTable + 4, 24576);
    WriteU32(kSkyState, 1);  // the flash request of the frame
    WriteU32(kSkyState + 4, 0x777777u);
    OtCreate(kMain, 16);
    DrawSky(Camera(0), kMain);
    EXPECT_TRUE(calls.Names().empty());  // no layer is a stand-in
    EXPECT_EQ(ReadU32(kSkyState), 0u);
    EXPECT_EQ(ReadU32(kSkyState + 4), 0xABCDEFu);
    // The dome's packet in slot 1, its haze layers in slot 5 with flag 0x4.
    const test::DmaWalk walk = test::WalkOrderingTable(kMain);
    ASSERT_TRUE(walk.clean) << walk.problem;
    const std::vector<std::string> trace = test::FrameTrace(walk);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "dome"), 1);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "haze"), (c.flags & 0x4) ? 1 : 0);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "stars"), (c.flags & 0x8) ? 1 : 0);
    // The deck's packet (none of its elements on the screen).
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "deck"), (c.layers & 0x1) ? 1 : 0);
    // The cloud shadow's packet with flag 0x4: in slot 3, after the dome and
    // before the haze layers of slot 5.
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "cloud-shadow"), (c.layers & 0x4) ? 1 : 0);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "clouds"), (c.layers & 0x2) ? 1 : 0);
    if (c.flags == 0x1F) {
      const auto at = [&](const char* token) { return std::find(trace.begin(), trace.end(), token) - trace.begin(); };
      EXPECT_LT(at("dome"), at("cloud-shadow"));
      EXPECT_LT(at("cloud-shadow"), at("haze"));
      // Slot 11 in call order: stars, deck, clouds (the sky body and the sun
      // are not on this camera's screen).
      std::vector<std::string> slot11;
      for (const std::string& t : trace) {
        if (t == "stars" || t == "deck" || t == "clouds") slot11.push_back(t);
      }
      EXPECT_EQ(slot11, (std::vector<std::string>{"stars", "deck", "clouds"}));
    }
    if (c.flags & 0x8) {
      // The record's strength 0.375 is the stars' fixed alpha 48; its count
      // 321 draws 321 stars (the zero entries past entry 0 all land on the
      // screen too).
      std::uint64_t alpha = 0;
      std::uint32_t stars = 0;
      for (const test::GifRecord& r : walk.GifRecords()) {
        if (r.kind == test::GifRecord::kRegister && r.reg == 0x43 && alpha == 0) alpha = r.value;
        if (r.kind == test::GifRecord::kTag && r.regs == 0x535310u) stars = r.nloop;
      }
      EXPECT_EQ(alpha, std::uint64_t{48} << 32 | 0x68);
      EXPECT_EQ(stars, 321u);
    }
  }
}

TEST_F(SkyPass, GlareOverlayFollowsTheEffectTableInSlotTwelve) {
  struct Case {
    const char* name;
    std::uint32_t flags;
    float height, strength;
    std::uint16_t levels;
    bool glare;
  };
  // Height factor 0.25 between thresholds 0 and 1000 at height 250.
  const Case cases[] = {
      {"glare", 0x800, 250.0f, 0.5f, 2, true},
      {"no glare flag", 0x400, 250.0f, 0.5f, 2, false},
      {"at the high threshold the strength is 0", 0x800, 1000.0f, 0.5f, 2, false},
      {"no strength", 0x800, 250.0f, 0.0f, 2, false},
      {"no levels", 0x800, 250.0f, 0.5f, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::SkyRecordBuilder record;
    record.flags = c.flags;
    record.high_height = 1000.0f;
    record.Write(kSkyRecord);
    WriteF32(Camera(0) + 4, -c.height);
    WriteF32(kSkyState + 28, c.strength);
    WriteU16(kSkyState + 24, c.levels);
    OtCreate(kMain, 16);
    OtCreate(kEffects, 4);
    OtInsertTable(kMain, 12, kEffects);
    StartPacketList(kVif1List, kMain);
    OtAddRef(kEffects, 3, 0x1F80000u, 1);  // the last effect
    DrawSky(Camera(0), kMain);
    const test::DmaWalk walk = test::WalkPacketList(kVif1List);
    ASSERT_TRUE(walk.clean) << walk.problem;
    std::vector<std::string> trace = test::FrameTrace(walk);
    EXPECT_EQ(trace.front(), "dome");
    EXPECT_EQ(trace.at(1), "ref:1F80000/1");
    EXPECT_EQ(trace.size(), c.glare ? 3u : 2u);
  }
}

TEST_F(SkyPass, GlareIsTheColourOverlayOfTheLowViewersStrengthBetweenSlotsElevenAndThirteen) {
  struct Case {
    float height, strength;
    std::uint16_t levels;
    float overlay;  // (1 - height factor) x strength
  };
  // Thresholds 0 and 1000; at full strength the tint is the glare colour itself.
  for (const Case& c : {Case{250.0f, 0.5f, 3, 0.375f}, Case{0.0f, 1.0f, 1, 1.0f}}) {
    SCOPED_TRACE(c.height);
    test::SkyRecordBuilder record;
    record.flags = 0x800;
    record.high_height = 1000.0f;
    record.Write(kSkyRecord);
    WriteF32(Camera(0) + 4, -c.height);
    WriteF32(kSkyState + 28, c.strength);
    WriteU16(kSkyState + 24, c.levels);
    OtCreate(kMain, 16);
    OtCreate(kEffects, 4);
    OtInsertTable(kMain, 12, kEffects);
    StartPacketList(kVif1List, kMain);
    OtAddRef(kMain, 11, 0x1F80000u, 1);
    OtAddRef(kMain, 13, 0x1F80010u, 1);
    DrawSky(Camera(0), kMain);
    const test::DmaWalk walk = test::WalkPacketList(kVif1List);
    ASSERT_TRUE(walk.clean) << walk.problem;
    const std::vector<std::string> trace = test::FrameTrace(walk);
    ASSERT_EQ(trace.size(), 4u);
    EXPECT_EQ(trace[1], "ref:1F80000/1");
    EXPECT_EQ(trace[3], "ref:1F80010/1");

    // The same overlay drawn by hand with the glare colour.
    constexpr std::uint32_t kOther = 0x708000u;
    OtCreate(kOther, 1);
    DrawColourOverlay(c.overlay, kOther, 0, Camera(0), c.levels, 0xC0C0C0u);
    const test::DmaWalk expected = test::WalkOrderingTable(kOther);
    ASSERT_TRUE(expected.clean) << expected.problem;
    // The frame's writes are the dome's (its depth state set and restored:
    // this camera projects no vertex), then the overlay's.
    const auto overlay = test::GifRegisterWrites(expected.GifRecords());
    auto writes = test::GifRegisterWrites(walk.GifRecords());
    EXPECT_FALSE(overlay.empty());
    ASSERT_EQ(writes.size(), overlay.size() + 4);
    EXPECT_EQ(trace[0], "dome");
    writes.erase(writes.begin(), writes.begin() + 4);
    EXPECT_EQ(writes, overlay);
  }
}

TEST_F(SkyPass, SkyBodyAndSunTakeTheMapsAnglesAndTheDomeSeesTheNewGlare) {
  // A camera looking along +z with an identity view: a direction along +z
  // lands on the screen centre (2048, 2048), X = x + 2048 z, Y = y + 2048 z,
  // W = z. The sun's angles (0, 0) put it on the centre (glare factor 1); the
  // sky body's (0.03, -0.02) a little off it.
  const std::uint32_t camera = Camera(0);
  for (std::uint32_t i = 0; i < 16; ++i) WriteF32(camera + 32 + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
  const float screen[16] = {1, 0, 0, 0, 0, 1, 0, 0, 2048, 2048, 0, 1, 0, 0, 0, 0};
  for (std::uint32_t i = 0; i < 16; ++i) WriteF32(camera + 96 + 4 * i, screen[i]);
  WriteF32(camera + 360, 1.0f);
  WriteF32(camera + 376, 2048.0f);
  WriteF32(camera + 380, 2048.0f);
  WriteF32(camera + 384, 1.0f);
  WriteF32(camera + 388, 1.0f);
  WriteU16(camera + 396, 640);
  WriteU16(camera + 398, 448);
  test::WriteCameraRotationTables(0x4CF000u);
  const float corners[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, 1.0f}};
  for (std::uint32_t i = 0; i < 4; ++i) {
    WriteF32(0x2A1B50u + 16 * i, corners[i][0]);
    WriteF32(0x2A1B50u + 16 * i + 4, corners[i][1]);
    WriteF32(0x2A1B50u + 16 * i + 8, 1.0f);
    WriteF32(0x2A1B50u + 16 * i + 12, 1.0f);
    WriteU32(0x2A1B90u + 4 * i, 0x00100010u * (i + 1));
    WriteU32(0x2A1BA0u + 4 * i, 0x00200020u * (i + 1));
  }
  WriteF32(0x40DCB0u, 0.01f);  // the sky body's size
  WriteF32(0x40DCBCu, 1.0f);
  WriteF32(0x40DCC0u, 1.0f);
  WriteF32(0x40DCC4u, 16.0f);
  WriteF32(0x40DCB4u, 1.0e6f);
  WriteF32(0x40DCD8u, 1.0f / 16384.0f);
  WriteF32(0x40DCECu, 1.0f);
  // The dome brightens by 1 - cos(factor - 0.5) when that is above 0: with
  // the new factor 1 it does, with last frame's 0.25 it does not.
  WriteF32(0x40DC0Cu, 1.0f);
  WriteF32(0x40DC14u, 0.0f);
  WriteF32(kTerrainMap + 136, 0.0f);
  WriteF32(kTerrainMap + 140, 0.0f);
  WriteF32(kTerrainMap + 172, 0.03f);
  WriteF32(kTerrainMap + 176, -0.02f);
  test::SkyRecordBuilder record;
  record.flags = 0x11;  // sky body and sun
  record.low_band[10] = record.low_band[11] = 0x11ABCDEFu;
  record.Write(kSkyRecord);

  const std::uint32_t packets = ReadU32(kContext + 56);
  const auto run = [&](const std::function<void()>& draw) {
    WriteU32(kContext + 56, packets);
    WriteF32(kSkyState + 12, 0.25f);  // last frame's glare factor
    OtCreate(kMain, 16);
    OtCreate(kEffects, 4);
    OtInsertTable(kMain, 12, kEffects);
    StartPacketList(kVif1List, kMain);
    draw();
    const test::DmaWalk walk = test::WalkPacketList(kVif1List);
    EXPECT_TRUE(walk.clean) << walk.problem;
    return walk.gif;
  };
  const std::vector<std::uint8_t> sky = run([&] { DrawSky(camera, kMain); });
  EXPECT_EQ(ReadF32(kSkyState + 12), 1.0f);
  // The dome, drawn after the sun, took the new factor: its colour C0
  // (scratchpad +1084, black in the record) is brightened by
  // 96 x (1 - cos(1 - 0.5)) = 11.75 in each channel; last frame's 0.25 would
  // have left it black.
  EXPECT_EQ(ReadU32(0x70000000u + 1084), 0x800B0B0Bu);
  // The same passes called by hand with the map's angles give the same
  // packets; the two directions swapped, or a direction's angles swapped,
  // give others.
  const auto passes = [&](float body_x, float body_y, float sun_x, float sun_y) {
    return run([&] {
      UpdateSkyViewState(kSkyState, camera);
      DrawSkyBodySprite(body_x, body_y, camera, kMain);
      DrawSunSprites(sun_x, sun_y, camera, kMain);
      DrawSkyDome(camera, kMain);
    });
  };
  EXPECT_EQ(sky, passes(0.03f, -0.02f, 0.0f, 0.0f));
  EXPECT_NE(sky, passes(0.0f, 0.0f, 0.03f, -0.02f));
  EXPECT_NE(sky, passes(-0.02f, 0.03f, 0.0f, 0.0f));
}

}  // namespace
}  // namespace sky_pass_test
}  // namespace tavo::game
