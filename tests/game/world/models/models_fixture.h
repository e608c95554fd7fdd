// The fixture of the model tests: zeroed guest memory with a work arena, the
// sine and cosine series tables of the joint code filled with Taylor
// coefficients (synthetic values of the tests' own), and helpers that load a
// built model block as a definition and an instance at fixed addresses.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "guest_math_tables.h"
#include "guest_memory_fixture.h"
#include "reference_matrices.h"
#include "log_lines.h"
#include "model_data_builder.h"
#include "translated_registry.h"
#include "world/models/model_defs.h"

namespace tavo::game {

class ModelsTest : public test::GuestMemoryFixture {
 protected:
  static constexpr std::uint32_t kArenaBase = 0x800000, kArenaSize = 0x400000;
  static constexpr std::uint8_t kArenaFill = 0xA5;
  static constexpr std::uint32_t kData = 0x100000;    // the model data block
  static constexpr std::uint32_t kDef = 0x0F0000;     // its ModelDef (40 bytes)
  static constexpr std::uint32_t kInstance = 0x0F0100;  // its ModelInstance (76 bytes)

  void SetUp() override {
    GuestMemoryFixture::SetUp();
    SetArena(kArenaBase, kArenaSize);
    // The arena hands out blocks as the last scene left them: never zeroed.
    Memory().Fill(kArenaBase, kArenaFill, kArenaSize);
    test::WriteSeriesCoefficients();
  }
  void TearDown() override {
    // Every scratch frame was given back.
    EXPECT_EQ(guest::GetGuestStackPointer(), guest::kGuestStackStart);
    GuestMemoryFixture::TearDown();
  }

  static void SetArena(std::uint32_t base, std::uint32_t size) {
    WriteU32(0x411788, base);
    WriteU32(0x411784, size);
    WriteU32(0x41178C, 0);
  }
  static std::uint32_t ArenaTop() { return ReadU32(0x411788) + ReadU32(0x41178C); }

  // Writes the block at kData and builds the definition and the instance.
  test::ModelLayout Load(const test::SyntheticModel& recipe) {
    test::ModelLayout layout = test::WriteModelData(kData, recipe);
    InitModelDef(kDef, kData);
    InitModelInstance(kInstance, kDef);
    return layout;
  }

  // Records through the instance and definition words.
  static std::uint32_t Joint(std::uint32_t i) { return ReadU32(kDef + 32) + 80 * i; }
  static std::uint32_t World(std::uint32_t i) { return ReadU32(kInstance + 16) + 64 * i; }
  static std::uint32_t Rotation(std::uint32_t i) { return ReadU32(kInstance + 20) + 64 * i; }
  static std::uint32_t Origin(std::uint32_t i) { return ReadU32(kInstance + 24) + 16 * i; }
  static std::uint32_t Axis(std::uint32_t i) { return ReadU32(kInstance + 28) + 16 * i; }
  static std::uint32_t FlagWord(std::uint32_t i) { return ReadU32(kInstance + 0) + 4 * i; }
  static std::uint32_t Selector(std::uint32_t i) { return ReadU8(ReadU32(kInstance + 32) + i); }
  static std::uint32_t Buffer(std::uint32_t which, std::uint32_t i) { return ReadU32(ReadU32(kInstance + 36 + 4 * which) + 4 * i); }
  static std::uint32_t CurrentPacket(std::uint32_t i) { return ReadU32(ReadU32(kInstance + 44) + 4 * i); }
  static void SetChannel(std::uint32_t channel, float value) { WriteF32(ReadU32(kInstance + 4) + 4 * channel, value); }

  static std::array<float, 4> ReadVector(std::uint32_t a) {
    return {ReadF32(a), ReadF32(a + 4), ReadF32(a + 8), ReadF32(a + 12)};
  }
  static std::array<float, 16> ReadMatrix(std::uint32_t a) {
    std::array<float, 16> m{};
    for (std::uint32_t i = 0; i < 16; ++i) m[i] = ReadF32(a + 4 * i);
    return m;
  }
  static void WriteVector(std::uint32_t a, const std::array<float, 4>& v) {
    for (std::uint32_t i = 0; i < 4; ++i) WriteF32(a + 4 * i, v[i]);
  }
  static void WriteMatrix(std::uint32_t a, const std::array<float, 16>& m) {
    for (std::uint32_t i = 0; i < 16; ++i) WriteF32(a + 4 * i, m[i]);
  }
  static std::vector<std::uint32_t> ReadWords(std::uint32_t a, std::uint32_t count) {
    std::vector<std::uint32_t> words(count);
    for (std::uint32_t i = 0; i < count; ++i) words[i] = ReadU32(a + 4 * i);
    return words;
  }
};

// A node with a mesh of one batch of `vertices` vertices.
inline test::SyntheticNode MeshNode(std::size_t vertices = 3) {
  test::SyntheticNode node;
  test::MeshBatch batch;
  for (std::size_t v = 0; v < vertices; ++v) {
    test::MeshVertex vertex;
    vertex.position = {static_cast<float>(v), 1.0f, 2.0f, 1.0f};
    batch.vertices.push_back(vertex);
  }
  node.mesh.push_back(batch);
  return node;
}

// Double-precision 4x4 matrices of four columns, element 4c + r.
using ::tavo::test::reference::Mat;
using ::tavo::test::reference::Identity;
using ::tavo::test::reference::Mul;
using ::tavo::test::reference::RotX;
using ::tavo::test::reference::RotY;
using ::tavo::test::reference::RotZ;
using ::tavo::test::reference::Translate;
// A joint's local transform: turned about X, then Y, then Z, then moved.
inline Mat Local(const std::array<double, 3>& angles, const std::array<double, 3>& t) {
  return Mul(Translate(t[0], t[1], t[2]), Mul(RotZ(angles[2]), Mul(RotY(angles[1]), RotX(angles[0]))));
}
inline std::array<float, 16> ToFloats(const Mat& m) {
  std::array<float, 16> f{};
  for (int i = 0; i < 16; ++i) f[i] = static_cast<float>(m[i]);
  return f;
}

}  // namespace tavo::game
