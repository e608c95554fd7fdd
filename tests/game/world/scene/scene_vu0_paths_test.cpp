// The scene-model VU0 paths run through the VIF0 channel and the program S
// emulation: chains and their slots as VIF0 receives them, and the vertices
// each path leaves in the three output buffers.
#include "world/scene/scene_vu0_paths.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "guest_memory_fixture.h"
#include "sce_runtime.h"
#include "vif0.h"
#include "vif_handlers.h"
#include "vu0.h"

namespace tavo::game {
namespace scene_vu0_paths_test {
namespace {

using render::gs::GetVu0State;

constexpr std::uint32_t kModel = 0x100000, kPart = 0x100400;
// Positions above 16 MiB, so every byte of a slot's address word counts.
constexpr std::uint32_t kPositions = 0x1120000, kNormals = 0x124000;
constexpr std::uint32_t kMorphPositions2 = 0x128000, kMorphNormals2 = 0x12C000;
constexpr std::uint32_t kPartTable = 0x130000, kBatches = 0x138000;
constexpr std::uint32_t kPosOut = 0x36C240, kColOut = 0x374240, kEnvOut = 0x37C240;
constexpr std::uint32_t kUntouched = 0xA5A5A5A5u;

std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// One VIF0 transfer as the channel started it: the tag address and the four
// scratchpad slots at that moment.
struct Chain {
  std::uint32_t start = 0;
  std::uint32_t slots[4][4] = {};
};
std::vector<Chain>* g_chains = nullptr;

std::uint32_t RecordAndRun(std::uint32_t tag_address) {
  Chain c;
  c.start = tag_address;
  for (std::uint32_t s = 0; s < 4; ++s)
    for (std::uint32_t w = 0; w < 4; ++w) c.slots[s][w] = guest::LoadU32(0x70002200 + 16 * s + 4 * w);
  if (g_chains) g_chains->push_back(c);
  return render::gs::RunVif0Dma(tag_address);
}

class SceneVu0Paths : public test::GuestMemoryFixture {
 protected:
  void SetUp() override {
    GuestMemoryFixture::SetUp();
    GetVu0State().Reset();
    GetVu0State().program_s = true;
    g_chains = &chains_;
    sce::SetVifHandlers({nullptr, nullptr, &RecordAndRun});
    WriteU32(0x365F14, 0x10008000);  // VIF0 channel base
    // Fog: (far - w) x scale, so w = 2 gives 30.
    WriteF32(0x410D74, 3.0f);
    WriteF32(0x410D78, 12.0f);
    // Per-kind values: clip limits x, y < 8192 and w < 100; colour weight factor.
    const float second = std::bit_cast<float>(0x3B808081u);  // 255 of it rounds to 1.0 toward zero
    for (std::uint32_t base : {0x410018u, 0x410024u, 0x41003Cu}) {
      WriteF32(base, 8192.0f);
      WriteF32(base + 4, second);
      WriteU32(base + 8, Bits(100.0f));
    }
    WriteF32(0x410034, 8192.0f);
    WriteF32(0x410030, second);
    WriteU32(0x410038, Bits(100.0f));
    WriteF32(kModel + 192, 0.5f);
    // Light colours: r = 0.25 + 0.5 lx, g = 0.25 lx, b = 0.5 ly (times 255).
    WriteWords(kModel + 32, {Bits(0.5f), Bits(0.25f), 0, 0, 0, 0, Bits(0.5f), 0, 0, 0, 0, 0, Bits(0.25f), 0, 0, 0});
    WriteU32(kPart + 268, kPartTable);
    WriteU32(kPart + 272, kPositions);
    WriteU32(kPart + 276, kNormals);
    WriteU32(kPart + 264, kBatches);
    for (std::uint32_t a = 0; a < 0x8000; a += 4) {
      WriteU32(kPosOut + a, kUntouched);
      WriteU32(kColOut + a, kUntouched);
      WriteU32(kEnvOut + a, kUntouched);
    }
  }
  void TearDown() override {
    sce::SetVifHandlers({});
    g_chains = nullptr;
    GetVu0State().Reset();
    GuestMemoryFixture::TearDown();
  }

  static void WriteVector(std::uint32_t address, int x, int y, int z) {
    WriteU16(address, static_cast<std::uint16_t>(x));
    WriteU16(address + 2, static_cast<std::uint16_t>(y));
    WriteU16(address + 4, static_cast<std::uint16_t>(z));
  }
  // Joint j of a table: 2 x identity (xyz), translation t, w 2.
  static void WritePositionMatrix(std::uint32_t table, int j, float tx, float ty) {
    const std::uint32_t m = table + 64 * static_cast<std::uint32_t>(j);
    WriteWords(m, {Bits(2), 0, 0, 0, 0, Bits(2), 0, 0, 0, 0, Bits(2), 0, Bits(tx), Bits(ty), Bits(1000), Bits(2)});
  }
  // Joint j of a table: s x identity.
  static void WriteScaleMatrix(std::uint32_t table, int j, float s) {
    const std::uint32_t m = table + 64 * static_cast<std::uint32_t>(j);
    WriteWords(m, {Bits(s), 0, 0, 0, 0, Bits(s), 0, 0, 0, 0, Bits(s), 0, 0, 0, 0, Bits(s)});
  }
  static std::int32_t Out(std::uint32_t buffer, int v, int c) {
    return static_cast<std::int32_t>(ReadU32(buffer + 16 * static_cast<std::uint32_t>(v) + 4 * static_cast<std::uint32_t>(c)));
  }
  // The colour program S gives a light vector l under the colours above.
  static void ExpectColour(int v, double lx, double ly) {
    EXPECT_EQ(Out(kColOut, v, 0), static_cast<int>(std::floor(255 * (0.25 + 0.5 * lx)))) << "vertex " << v;
    EXPECT_EQ(Out(kColOut, v, 1), static_cast<int>(std::floor(255 * 0.25 * lx))) << "vertex " << v;
    EXPECT_EQ(Out(kColOut, v, 2), static_cast<int>(std::floor(255 * 0.5 * ly))) << "vertex " << v;
    EXPECT_EQ(Out(kColOut, v, 3), 255) << "vertex " << v;
  }
  static void ExpectSlot(const Chain& c, int slot, std::vector<std::uint32_t> words) {
    for (int w = 0; w < 4; ++w) EXPECT_EQ(c.slots[slot][w], words[static_cast<std::size_t>(w)]) << "slot " << slot << " word " << w;
  }

  std::vector<Chain> chains_;
};

TEST_F(SceneVu0Paths, ConstantsFillTheRegistersFromTheModelAndTheBlock) {
  WriteU32(0x410D74, 0x3D028F5C);
  WriteU32(0x410D78, 0x460CA000);
  // The VF7 quadword is rebuilt whole: its 0 in y replaces what lay there.
  WriteU32(0x384464, 0xA5A5A5A5u);
  struct Case {
    std::int32_t morph;
    std::uint32_t z, w;
  };
  // The normal-light matrix behind the light colours is not loaded.
  WriteWords(kModel + 96, {Bits(3), Bits(4), Bits(5), Bits(6)});
  for (const Case& c : {Case{0, 0, 0}, Case{1, Bits(0.75f), Bits(0.25f)}}) {
    GetVu0State().Reset();
    for (int k = 0; k < 4; ++k) GetVu0State().vf[16][k] = kUntouched;
    LoadSceneVu0Constants(kModel, 0x200000, 7.0f, 9.0f, 0x1234, c.morph, 0.75f, 0.25f);
    const auto& vu = GetVu0State();
    const std::uint32_t vf7[4] = {Bits(255), 0, 0x3D028F5C, 0x460CA000};
    const std::uint32_t vf8[4] = {Bits(0.5f), Bits(9), c.z, c.w};
    const std::uint32_t vf9[4] = {Bits(7), Bits(7), Bits(32), 0x1234};
    const std::uint32_t vf11[4] = {Bits(255), Bits(255), Bits(255), Bits(2048)};
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(vu.vf[7][k], vf7[k]);
      EXPECT_EQ(ReadU32(0x384460 + 4 * static_cast<std::uint32_t>(k)), vf7[k]);
      EXPECT_EQ(vu.vf[8][k], vf8[k]);
      EXPECT_EQ(vu.vf[10][k], vf8[k]);
      EXPECT_EQ(ReadU32(0x200000 + 4 * static_cast<std::uint32_t>(k)), vf8[k]);
      EXPECT_EQ(vu.vf[9][k], vf9[k]);
      EXPECT_EQ(vu.vf[11][k], vf11[k]);
      for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(vu.vf[12 + r][k], ReadU32(kModel + 32 + 16 * static_cast<std::uint32_t>(r) + 4 * static_cast<std::uint32_t>(k)));
      }
      EXPECT_EQ(vu.vf[16][k], kUntouched);
    }
    EXPECT_EQ(vu.vi[4], 0x8000);
    EXPECT_EQ(vu.vi[5], 0xD0);
  }
}

// Each path takes its first float, second float and word from its own words
// of the game's data: VF9 x and y, VF10 y and VF9 w.
TEST_F(SceneVu0Paths, EachPathLoadsItsOwnValuesOfTheGameData) {
  // Twelve words whose bytes all differ, so a read one byte off shows.
  for (std::uint32_t k = 0; k < 12; ++k) WriteU32(0x410018 + 4 * k, 0x3F101234 + 0x10101 * k);
  struct Case {
    const char* path;
    void (*run)();
    std::uint32_t first, second, word;
  };
  const Case cases[] = {
      {"rigid", +[] { TransformRigidPart(kModel, kPart, kPosOut, kColOut, kEnvOut); }, 0x410018, 0x41001C, 0x410020},
      {"skinned", +[] { TransformSkinnedPart(kModel, kPart, kPosOut, kColOut, kEnvOut); }, 0x410024, 0x410028,
       0x41002C},
      {"morph", +[] { TransformMorphSkinnedPart(kModel, kPart, kPosOut, kColOut, kEnvOut); }, 0x410034, 0x410030,
       0x410038},
      {"shadow", +[] { TransformShadowPart(kModel, kPart, kPosOut); }, 0x41003C, 0x410040, 0x410044},
  };
  // No vertices and no skin batches: only the constants are loaded.
  for (const Case& c : cases) {
    GetVu0State().Reset();
    c.run();
    const auto& vu = GetVu0State();
    EXPECT_EQ(vu.vf[9][0], ReadU32(c.first)) << c.path;
    EXPECT_EQ(vu.vf[9][1], ReadU32(c.first)) << c.path;
    EXPECT_EQ(vu.vf[10][1], ReadU32(c.second)) << c.path;
    EXPECT_EQ(vu.vf[8][1], ReadU32(c.second)) << c.path;
    EXPECT_EQ(vu.vf[9][3], ReadU32(c.word)) << c.path;
  }
}

TEST_F(SceneVu0Paths, RigidPartRunsInBatchesOf128WithPositionsColoursAndEnvironment) {
  const int n = 300;
  for (int v = 0; v < n; ++v) {
    WriteVector(kPositions + 6 * static_cast<std::uint32_t>(v), v, -v, 3);
    WriteVector(kNormals + 6 * static_cast<std::uint32_t>(v), 16 * v, 2048, 0);
  }
  WriteU16(kPart + 320, 0);
  WriteU16(kPart + 324, n);
  WriteU16(kPart + 338, 1);
  WritePositionMatrix(0x366240, 0, 200, 400);
  WriteScaleMatrix(0x369240, 0, 1.0f);
  WriteScaleMatrix(0x368240, 0, 0.5f);
  // The chain start keeps the channel's other control bits and clears TIE.
  sce::WriteDmaChannelChcr(0x10008000, 0xF);
  // The scratchpad word before the first slot is not the paths'.
  WriteU32(0x700021F8, kUntouched);
  TransformRigidPart(kModel, kPart, kPosOut, kColOut, kEnvOut);
  EXPECT_EQ(sce::ReadDmaChannelChcr(0x10008000), 0x7u);
  EXPECT_EQ(ReadU32(0x700021F8), kUntouched);

  // Two chains per batch: positions from slot 0, normals from slot 3.
  const std::uint32_t counts[] = {128, 128, 44};
  const std::uint32_t quadwords[] = {48, 48, 17};
  ASSERT_EQ(chains_.size(), 6u);
  for (std::size_t b = 0; b < 3; ++b) {
    const Chain& p = chains_[2 * b];
    const Chain& q = chains_[2 * b + 1];
    EXPECT_EQ(p.start, 0xF0002200u);
    EXPECT_EQ(q.start, 0xF0002230u);
    const std::uint32_t unpack = (counts[b] | 0x6900) << 16;
    ExpectSlot(p, 0, {quadwords[b], kPositions + 768 * static_cast<std::uint32_t>(b), 0, unpack});
    ExpectSlot(q, 3, {quadwords[b], kNormals + 768 * static_cast<std::uint32_t>(b), 0, unpack});
  }
  EXPECT_EQ(chains_[0].slots[3][0], 0u) << "the slots start cleared";

  for (int v = 0; v < n; ++v) {
    // ((2 x 0.5 p + t) / 2) in 12.4; fog (12 - 2) x 3 = 30.
    EXPECT_EQ(Out(kPosOut, v, 0), 8 * (v + 200)) << v;
    EXPECT_EQ(Out(kPosOut, v, 1), 8 * (-v + 400)) << v;
    EXPECT_EQ(Out(kPosOut, v, 2), 8 * (3 + 1000)) << v;
    EXPECT_EQ(Out(kPosOut, v, 3), 30 * 16) << v;
    ExpectColour(v, v / 256.0, 0.5);
    // 32 (0.5 n + 1) in 12.4.
    EXPECT_EQ(Out(kEnvOut, v, 0), static_cast<int>(512 * (1 + 0.5 * v / 256.0))) << v;
    EXPECT_EQ(Out(kEnvOut, v, 1), static_cast<int>(512 * 1.25)) << v;
  }
  EXPECT_EQ(ReadU32(kPosOut + 16 * n), kUntouched);
  EXPECT_EQ(ReadU32(kColOut + 16 * n), kUntouched);
  EXPECT_EQ(ReadU32(kEnvOut + 16 * n), kUntouched);

  // From control bits that hold neither direction nor mode, the start sets
  // chain mode alone.
  for (const std::uint32_t before : {0x0u, 0xF0u}) {
    sce::WriteDmaChannelChcr(0x10008000, before);
    TransformRigidPart(kModel, kPart, kPosOut, kColOut, kEnvOut);
    EXPECT_EQ(sce::ReadDmaChannelChcr(0x10008000), before | 0x4u) << before;
  }
}

TEST_F(SceneVu0Paths, RigidVertexOutsideTheClipVolumeCarriesTheNoCloseFlag) {
  WriteVector(kPositions, -500, 0, 0);  // x = -150 on screen
  WriteVector(kPositions + 6, 0, 0, 0);
  WriteU16(kPart + 324, 2);
  WritePositionMatrix(0x366240, 0, 200, 400);
  TransformRigidPart(kModel, kPart, kPosOut, kColOut, kEnvOut);
  EXPECT_EQ(Out(kPosOut, 0, 0), -2400);
  EXPECT_EQ(ReadU32(kPosOut + 12) & 0xFFFF, 0x8000u);
  EXPECT_EQ(Out(kPosOut, 1, 3), 480);
}

TEST_F(SceneVu0Paths, EnvironmentFlagZeroAndEmptyPartsLeaveBuffersAlone) {
  for (int v = 0; v < 4; ++v) WriteVector(kPositions + 6 * static_cast<std::uint32_t>(v), v, v, v);
  WritePositionMatrix(0x366240, 0, 200, 400);
  WriteScaleMatrix(0x369240, 0, 1.0f);
  WriteScaleMatrix(0x368240, 0, 1.0f);
  WriteU16(kPart + 324, 4);
  TransformRigidPart(kModel, kPart, kPosOut, kColOut, kEnvOut);
  EXPECT_EQ(Out(kPosOut, 3, 0), 8 * 203);
  EXPECT_EQ(ReadU32(kEnvOut), kUntouched);

  // Skinned: one batch of 4 vertices, no environment.
  WriteU16(kPart + 320, 1);
  WriteU16(kPart + 322, 1);
  WriteU16(kBatches + 8, 4);
  for (int v = 0; v < 4; ++v) WriteU32(kPartTable + 4 * static_cast<std::uint32_t>(v), 255);
  TransformSkinnedPart(kModel, kPart, kPosOut, kColOut, kEnvOut);
  EXPECT_EQ(ReadU32(kEnvOut), kUntouched);
  WriteU16(kPart + 320, 3);
  TransformMorphSkinnedPart(kModel, kPart, kPosOut, kColOut, kEnvOut);
  EXPECT_EQ(ReadU32(kEnvOut), kUntouched);

  // No vertices, no batches, batches of 0 vertices: nothing written, no chain.
  for (std::uint32_t a = 0; a < 64; a += 4) WriteU32(kPosOut + a, kUntouched);
  chains_.clear();
  WriteU16(kPart + 324, 0);
  TransformRigidPart(kModel, kPart, kPosOut, kColOut, kEnvOut);
  WriteU16(kBatches + 8, 0);
  TransformSkinnedPart(kModel, kPart, kPosOut, kColOut, kEnvOut);
  TransformMorphSkinnedPart(kModel, kPart, kPosOut, kColOut, kEnvOut);
  TransformShadowPart(kModel, kPart, kPosOut);
  WriteU16(kPart + 322, 0);
  WriteU16(kBatches + 8, 4);
  TransformSkinnedPart(kModel, kPart, kPosOut, kColOut, kEnvOut);
  EXPECT_TRUE(chains_.empty());
  EXPECT_EQ(ReadU32(kPosOut), kUntouched);
}

TEST_F(SceneVu0Paths, PartsPastTheOutputBuffersKeepToTheirFirst2048Vertices) {
  WriteU16(kPart + 324, 2100);
  WriteU16(kPart + 338, 1);
  WritePositionMatrix(0x366240, 0, 200, 400);
  WriteScaleMatrix(0x369240, 0, 1.0f);
  WriteScaleMatrix(0x368240, 0, 1.0f);
  WriteU32(0x384240, kUntouched);
  TransformRigidPart(kModel, kPart, kPosOut, kColOut, kEnvOut);
  // Each buffer holds its own 2048 vertices; nothing runs into the next.
  EXPECT_EQ(ReadU32(kPosOut + 16 * 2047 + 12), 480u);
  EXPECT_EQ(ReadU32(kColOut + 12), 255u);
  EXPECT_EQ(ReadU32(kEnvOut + 16 * 2047), 512u);
  EXPECT_EQ(ReadU32(kEnvOut), 512u);
  EXPECT_EQ(ReadU32(0x384240), kUntouched);
  ASSERT_EQ(chains_.size(), 32u);
  EXPECT_EQ(chains_.back().slots[3][3], (128u | 0x6900) << 16);
}

TEST_F(SceneVu0Paths, SkinBatchesStopAtTheOutputBuffersEnd) {
  // Batches of 2000, 100 and 10 vertices: 48 of the second fit, none of the third.
  WriteU16(kPart + 322, 3);
  const std::uint32_t counts[] = {2000, 100, 10};
  for (std::uint32_t b = 0; b < 3; ++b) WriteWords(kBatches + 32 * b, {0, 0, counts[b], 0, 0, 0, 0, 0});
  for (std::uint32_t v = 0; v < 64; ++v) WriteU32(kPartTable + 4 * v, 255);
  WritePositionMatrix(0x366240, 0, 200, 400);
  WriteScaleMatrix(0x369240, 0, 1.0f);
  TransformSkinnedPart(kModel, kPart, kPosOut, kColOut, kEnvOut);
  EXPECT_NEAR(Out(kPosOut, 2047, 0), 8 * 200, 1);
  // The colour buffer's first vertex is still a colour, not a position.
  EXPECT_EQ(ReadU32(kColOut + 12), 255u);
  EXPECT_EQ(ReadU32(kColOut + 16 * 2047 + 12), 255u);
  EXPECT_EQ(ReadU32(kEnvOut), kUntouched);
}

// A skin batch of 70 vertices with joints (-1, 1, 2, 3): vertex v is weighted
// wholly on matrix v % 4, so each output names the joint that was loaded.
// Program S lights matrix slot 2 from a mix of the second and third matrices,
// so the colours of those vertices are left to the emulation's own tests.
class SkinBatch : public SceneVu0Paths {
 protected:
  static constexpr int kCount = 70;
  void SetUp() override {
    SceneVu0Paths::SetUp();
    WriteU16(kPart + 322, 2);
    // Batch 0: empty (skipped); batch 1: the 70 vertices.
    WriteWords(kBatches + 32, {0, 0, kCount, 0, 0x60, 0x200, 0x90, 0});
    WriteU16(kBatches + 32, 0xFFFF);
    WriteU16(kBatches + 34, 1);
    WriteU16(kBatches + 36, 2);
    WriteU16(kBatches + 38, 3);
    for (int v = 0; v < kCount; ++v) {
      const std::uint32_t u = static_cast<std::uint32_t>(v);
      WriteVector(kPositions + 0x60 + 6 * u, v, 2 * v, 5);
      WriteVector(kNormals + 0x90 + 6 * u, 4096 - 16 * v, 1024, 0);
      WriteU32(kPartTable + 0x200 + 4 * u, 255u << (8 * (u % 4)));
    }
    for (int j = 0; j < 4; ++j) {
      WritePositionMatrix(0x366240, j, 200 + 1000.0f * j, 400 + 500.0f * j);
      WritePositionMatrix(0x36B240, j, 100 + 1000.0f * j, 300 + 500.0f * j);
      WriteScaleMatrix(0x369240, j, 0.25f * (j + 1));
      WriteScaleMatrix(0x368240, j, 0.125f * (j + 1));
    }
    // Joints past the batch's own must never be read.
    WritePositionMatrix(0x366240, 4, 9000, 9000);
  }
  static int Joint(int v) { return v % 4; }
  // Positions come out within one 1/16 pixel: the weights are 255 x (1/255 rounded down).
  static void ExpectPositions(std::uint32_t tx, std::uint32_t ty, int px_per_v, int py_per_v, int pz) {
    for (int v = 0; v < kCount; ++v) {
      const int j = Joint(v);
      EXPECT_NEAR(Out(kPosOut, v, 0), 8 * (px_per_v * v + static_cast<int>(tx) + 1000 * j), 1) << v;
      EXPECT_NEAR(Out(kPosOut, v, 1), 8 * (py_per_v * v + static_cast<int>(ty) + 500 * j), 1) << v;
      EXPECT_NEAR(Out(kPosOut, v, 2), 8 * (pz + 1000), 1) << v;
      EXPECT_NEAR(Out(kPosOut, v, 3), 480, 1) << v;
    }
  }
};

TEST_F(SkinBatch, SkinnedPartSplitsBatchesIntoSixtyFourAndTheRest) {
  WriteU16(kPart + 320, 1);
  WriteU16(kPart + 338, 1);
  TransformSkinnedPart(kModel, kPart, kPosOut, kColOut, kEnvOut);

  ASSERT_EQ(chains_.size(), 4u);
  const std::uint32_t n[] = {64, 6}, vq[] = {24, 3}, wq[] = {16, 2};
  for (std::size_t s = 0; s < 2; ++s) {
    const Chain& p = chains_[2 * s];
    const Chain& q = chains_[2 * s + 1];
    EXPECT_EQ(p.start, 0xF0002200u);
    EXPECT_EQ(q.start, 0xF0002230u);
    const std::uint32_t step = static_cast<std::uint32_t>(s);
    ExpectSlot(p, 0, {0x30000000u | vq[s], kPositions + 0x60 + 384 * step, 0, (n[s] | 0x6900) << 16});
    ExpectSlot(p, 1, {wq[s], kPartTable + 0x200 + 256 * step, 0, 0x6E004080u | n[s] << 16});
    ExpectSlot(q, 3, {vq[s], kNormals + 0x90 + 384 * step, 0, (n[s] | 0x6900) << 16});
  }
  ExpectPositions(200, 400, 1, 2, 5);
  for (int v = 0; v < kCount; ++v) {
    const double s = 0.25 * (Joint(v) + 1);
    if (Joint(v) != 2) ExpectColour(v, s * (1 - v / 256.0), s * 0.25);
    const double e = 0.125 * (Joint(v) + 1);
    EXPECT_EQ(Out(kEnvOut, v, 0), static_cast<int>(512 * (1 + e * (1 - v / 256.0)))) << v;
    EXPECT_EQ(Out(kEnvOut, v, 1), static_cast<int>(512 * (1 + e * 0.25))) << v;
  }
  EXPECT_EQ(ReadU32(kPosOut + 16 * kCount), kUntouched);
}

TEST_F(SkinBatch, MorphPartBlendsTwoTargetsByThePartWeight) {
  WriteU16(kPart + 320, 3);
  WriteU16(kPart + 338, 1);
  WriteU32(kPart + 280, kPositions);
  WriteU32(kPart + 284, kNormals);
  WriteU32(kPart + 288, kMorphPositions2);
  WriteU32(kPart + 292, kMorphNormals2);
  WriteF32(kPart + 312, 0.25f);
  for (int v = 0; v < kCount; ++v) {
    const std::uint32_t u = static_cast<std::uint32_t>(v);
    WriteVector(kMorphPositions2 + 0x60 + 6 * u, 5 * v, -2 * v, 9);  // with weight 1/4
    WriteVector(kMorphNormals2 + 0x90 + 6 * u, 0, 2048, 4096);
  }
  // The morph entry scales the weights by the I register as the skinned
  // entry leaves it (1/255).
  GetVu0State().i = std::bit_cast<float>(0x3B808080u);
  TransformMorphSkinnedPart(kModel, kPart, kPosOut, kColOut, kEnvOut);

  ASSERT_EQ(chains_.size(), 4u);
  const std::uint32_t n[] = {64, 6}, vq[] = {24, 3}, wq[] = {16, 2};
  for (std::size_t s = 0; s < 2; ++s) {
    const Chain& p = chains_[2 * s];
    const Chain& q = chains_[2 * s + 1];
    EXPECT_EQ(p.start, 0xF0002200u);
    EXPECT_EQ(q.start, 0xF0002200u);
    const std::uint32_t step = 384 * static_cast<std::uint32_t>(s);
    ExpectSlot(p, 0, {0x30000000u | vq[s], kPositions + 0x60 + step, 0, (n[s] | 0x6900) << 16});
    ExpectSlot(p, 1, {0x30000000u | vq[s], kMorphPositions2 + 0x60 + step, 0, 0x69000040u | n[s] << 16});
    ExpectSlot(p, 2, {wq[s], kPartTable + 0x200 + 256 * static_cast<std::uint32_t>(s), 0, 0x6E004080u | n[s] << 16});
    ExpectSlot(q, 0, {0x30000000u | vq[s], kNormals + 0x90 + step, 0, (n[s] | 0x6900) << 16});
    ExpectSlot(q, 1, {vq[s], kMorphNormals2 + 0x90 + step, 0, 0x69000040u | n[s] << 16});
  }
  // 0.75 a + 0.25 b: x = 0.75 v + 1.25 v = 2v, y = 1.5v - 0.5v = v, z = 3.75 + 2.25 = 6.
  ExpectPositions(200, 400, 2, 1, 6);
  for (int v = 0; v < kCount; ++v) {
    const double s = 0.25 * (Joint(v) + 1);
    const double nx = 0.75 * (1 - v / 256.0), ny = 0.75 * 0.25 + 0.25 * 0.5;
    if (Joint(v) != 2) ExpectColour(v, s * nx, s * ny);
    const double e = 0.125 * (Joint(v) + 1);
    EXPECT_EQ(Out(kEnvOut, v, 0), static_cast<int>(512 * (1 + e * nx))) << v;
    EXPECT_EQ(Out(kEnvOut, v, 1), static_cast<int>(512 * (1 + e * ny))) << v;
  }
}

TEST_F(SkinBatch, MorphComplementFollowsTheFpuSubtraction) {
  // 1 - 3 x 2^-25: the FPU's aligned subtraction drops the small operand and
  // keeps 1.0; plain rounding gives 1 - 2^-24.
  WriteU16(kPart + 320, 3);
  WriteU16(kPart + 322, 0);
  WriteU32(kPart + 312, 0x33400000);
  TransformMorphSkinnedPart(kModel, kPart, kPosOut, kColOut, kEnvOut);
  EXPECT_EQ(GetVu0State().vf[10][3], 0x33400000u);
  EXPECT_EQ(GetVu0State().vf[10][2], 0x3F800000u);
}

TEST_F(SkinBatch, ShadowPartUsesTheDropShadowMatricesAndItsOwnLightColours) {
  WriteU16(kPart + 338, 1);  // no environment or colour output on this path
  const std::uint32_t shadow = 0x102000;
  WriteF32(shadow + 192, 0.5f);
  WriteWords(shadow + 32, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  TransformShadowPart(shadow, kPart, kPosOut);
  ASSERT_EQ(chains_.size(), 2u);
  for (std::size_t s = 0; s < 2; ++s) {
    EXPECT_EQ(chains_[s].start, 0xF0002200u);
    EXPECT_EQ(chains_[s].slots[0][1], kPositions + 0x60 + 384 * static_cast<std::uint32_t>(s));
    EXPECT_EQ(chains_[s].slots[1][1], kPartTable + 0x200 + 256 * static_cast<std::uint32_t>(s));
  }
  ExpectPositions(100, 300, 1, 2, 5);
  EXPECT_EQ(ReadU32(kColOut), kUntouched);
  EXPECT_EQ(ReadU32(kEnvOut), kUntouched);
  EXPECT_EQ(GetVu0State().vf[12][0], 1u);
  EXPECT_EQ(GetVu0State().vf[15][3], 16u);
}

TEST_F(SkinBatch, JointsPastTheTablesSkipTheBatchButKeepLaterVerticesInPlace) {
  WriteU16(kPart + 320, 1);
  WriteU16(kPart + 322, 3);
  WriteWords(kBatches + 64, {0, 0, 2, 0, 0x60, 0x200, 0x90, 0});
  WriteU16(kBatches + 38, 64);  // batch 1 names joint 64
  WriteU16(kPart + 338, 1);
  TransformSkinnedPart(kModel, kPart, kPosOut, kColOut, kEnvOut);
  // Batch 2 (joint 0 everywhere) lands after the 70 skipped places in all three buffers.
  for (std::uint32_t buffer : {kPosOut, kColOut, kEnvOut}) {
    EXPECT_EQ(ReadU32(buffer), kUntouched);
    EXPECT_EQ(ReadU32(buffer + 16 * (kCount - 1)), kUntouched);
    EXPECT_NE(ReadU32(buffer + 16 * kCount), kUntouched);
    EXPECT_EQ(ReadU32(buffer + 16 * (kCount + 2)), kUntouched);
  }
  EXPECT_NEAR(Out(kPosOut, kCount, 0), 8 * 200, 1);
  EXPECT_EQ(Out(kColOut, kCount, 3), 255);
}

}  // namespace
}  // namespace scene_vu0_paths_test
}  // namespace tavo::game
