// Time of the joint code per model: a full UpdateJointMatrices and the joint
// packets of the opaque pass (BuildJointPackets) of a 40-joint model whose
// joints all have joint key frames, in microseconds per model and as a share
// of the console's tick (1001/60000 s).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "guest_math_tables.h"
#include "guest_memory.h"
#include "model_data_builder.h"
#include "translated_registry.h"
#include "world/models/joints.h"
#include "world/models/model_defs.h"

namespace {

using namespace tavo;

constexpr double kTickMicroseconds = 1e6 * 1001.0 / 60000.0;
constexpr std::uint32_t kData = 0x100000, kDef = 0x0F0000, kInstance = 0x0F0100;
constexpr std::uint32_t kCounter = 0x1E0000, kWorld = 0x1E0100, kRotation = 0x1E0140, kCamera = 0x1D0000;
constexpr std::uint32_t kPacket = 0x400000;
constexpr std::uint32_t kJoints = 40;

void WriteIdentity(std::uint32_t at) {
  for (std::uint32_t i = 0; i < 16; ++i) guest::StoreF32(at + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
}

// Four chains of ten, ten, ten and nine joints under joint 0, every joint keyed and
// driven by one of four channels, each with a mesh of one 12-vertex batch.
void LoadModel() {
  guest::GuestMemory::Instance().Clear();
  guest::SetGuestStackPointer(guest::kGuestStackStart);
  guest::StoreU32(0x411788, 0x800000);  // the work arena
  guest::StoreU32(0x411784, 0x400000);
  test::WriteSeriesCoefficients();
  test::SyntheticModel recipe;
  recipe.version = 191;
  recipe.nodes.resize(kJoints);
  for (std::uint32_t i = 0; i < kJoints; ++i) {
    test::SyntheticNode& node = recipe.nodes[i];
    node.channel = static_cast<std::int32_t>(i % 4);
    node.translation = {1.0f, 0.5f * static_cast<float>(i % 3), -0.25f, 1.0f};
    node.angles = {0.05f * static_cast<float>(i % 7), 0.1f, -0.03f * static_cast<float>(i % 5), 0.0f};
    node.joint_keys = {{0, {1, 0, 0}, {0, 0.2f, 0}}, {50, {1, 1, 0}, {0.3f, 0, 0}}, {100, {0, 1, 1}, {0, 0, 0.4f}}};
    test::MeshBatch batch;
    batch.vertices.resize(12);
    node.mesh.push_back(batch);
    if (i == 0) {
      node.children = {1, 11, 21, 31};
    } else if (i % 10 != 0 && i + 1 < kJoints) {
      node.children = {i + 1};
    }
  }
  test::WriteModelData(kData, recipe);
  game::InitModelDef(kDef, kData);
  game::InitModelInstance(kInstance, kDef);
  for (std::uint32_t c = 0; c < 4; ++c)
    guest::StoreF32(guest::LoadU32(kInstance + 4) + 4 * c, 0.2f + 0.2f * static_cast<float>(c));
  WriteIdentity(kWorld);
  WriteIdentity(kRotation);
  WriteIdentity(kCamera + 224);
  WriteIdentity(kCamera + 288);
  guest::StoreF32(kCamera + 360, 512.0f);
}

// Rates inverted: seconds per (iterations x scale).
void Report(benchmark::State& state) {
  const double iterations = static_cast<double>(state.iterations());
  const auto inverted = benchmark::Counter::kIsRate | benchmark::Counter::kInvert;
  state.counters["us_per_model"] = benchmark::Counter(iterations * 1e-6, inverted);
  state.counters["percent_of_tick_per_model"] = benchmark::Counter(iterations * kTickMicroseconds * 1e-8, inverted);
}

void BM_UpdateJointMatricesFull40Joints(benchmark::State& state) {
  LoadModel();
  for (auto _ : state) {
    guest::StoreU32(kCounter, 0);
    game::UpdateJointMatrices(kInstance, kCounter, kWorld, kRotation, 0);
  }
  Report(state);
}
BENCHMARK(BM_UpdateJointMatricesFull40Joints);

void BM_BuildJointPackets40Joints(benchmark::State& state) {
  LoadModel();
  std::uint32_t end = 0;
  for (auto _ : state) {
    end = game::BuildJointPackets(kInstance, kPacket, kCamera, kWorld, kRotation, 0);
    benchmark::DoNotOptimize(end);
  }
  state.counters["bytes_per_model"] = static_cast<double>(end - kPacket);
  Report(state);
}
BENCHMARK(BM_BuildJointPackets40Joints);

}  // namespace

BENCHMARK_MAIN();
