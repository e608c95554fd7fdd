// Throughput of the VIF1 path into the model program: a synthetic model of
// 3036 vertices sent as 132 strips of 23 vertices (the most a model buffer
// holds below its output area), each unpacked with its header into the
// double buffer and started with MSCAL, as the game's model packets do.
// Reports vertices per second and GIF bytes out per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "vif1.h"
#include "vu1_programs.h"

namespace tavo::render::gs {
namespace {

constexpr int kStrips = 132;
constexpr int kStripVertices = 23;

uint32_t Code(uint32_t command, uint32_t num = 0, uint32_t imm = 0) { return (command << 24) | (num << 16) | imm; }
uint32_t F(float f) { return FloatToBits(f); }

struct Stream {
  std::vector<uint32_t> words;
  uint32_t microcode = 0;
};

// variant, flags (bit 0 culling, 1 lighting, 2 second pass), clipping.
Stream BuildModel(int variant, uint32_t flags, bool clipping) {
  static const uint32_t kAddress[4] = {kVu1ModelProgramVariant0, kVu1ModelProgramVariant1,
                                       kVu1ModelProgramVariant2, kVu1ModelProgramVariant3};
  Stream s;
  s.microcode = kAddress[variant];
  s.words = {Code(0x03, 0, 0), Code(0x02, 0, 0x200), Code(0x01, 0, 0x0101)};
  for (int strip = 0; strip < kStrips; ++strip) {
    std::vector<uint32_t> header(32 * 4, 0);
    auto set = [&](int q, int c, uint32_t v) { header[static_cast<std::size_t>(q * 4 + c)] = v; };
    // A perspective matrix: screen = (x, y) x 500 / z around (2048, 2048).
    set(0, 0, F(500));
    set(1, 1, F(500));
    set(2, 0, F(2048));
    set(2, 1, F(2048));
    set(2, 2, F(1));
    set(2, 3, F(1));
    // M4: clip position (x, y, z, z): every triangle far (w > 8192), drawn whole.
    for (int k = 0; k < 3; ++k) set(4 + k, k, F(1));
    set(6, 3, F(1));
    for (int k = 0; k < 4; ++k) set(8 + k, k, F(1));   // M8
    for (int k = 0; k < 4; ++k) set(16 + k, k, F(1));  // M16
    set(12, 0, F(0.5f));
    set(13, 1, F(0.5f));
    set(14, 2, F(0.5f));
    set(20, 0, F(0.2f));
    set(20, 1, F(0.2f));
    set(20, 2, F(0.2f));
    const uint64_t tag = (1ull << 46) | (4ull << 47) | (3ull << 60);
    for (int q : {21, 22, 25, 31}) {
      set(q, 0, static_cast<uint32_t>(tag));
      set(q, 1, static_cast<uint32_t>(tag >> 32));
      set(q, 2, 0x412);
    }
    const uint64_t ad = 1 | (1ull << 60);
    set(26, 0, static_cast<uint32_t>(ad));
    set(26, 1, static_cast<uint32_t>(ad >> 32));
    set(26, 2, 0xE);
    set(23, 0, kStripVertices);
    set(23, 1, flags);
    set(29, 1, clipping ? 1 : 0);
    set(30, 0, F(20000));
    set(30, 1, F(0.01f));
    s.words.push_back(Code(0x6C, 32 + 4 * kStripVertices, 0x8000));  // V4-32 at TOPS
    s.words.insert(s.words.end(), header.begin(), header.end());
    for (int i = 0; i < kStripVertices; ++i) {
      const float a = static_cast<float>(strip * kStripVertices + i) * 0.01f;
      const float x = std::cos(a) * 2000.0f, y = std::sin(a) * 1500.0f;
      const float z = 10000.0f + static_cast<float>(i % 2) * 300.0f;
      const uint32_t v[16] = {static_cast<uint32_t>(i * 256), 4096, 4096, 0, 128, 100, 90, 128,
                              F(x),  F(y), F(z), F(1), 0, 4096, 0, 0};
      s.words.insert(s.words.end(), v, v + 16);
    }
    s.words.push_back(Code(0x14, 0, 8));
  }
  return s;
}

void RunModel(benchmark::State& state, int variant, uint32_t flags, bool clipping) {
  const Stream s = BuildModel(variant, flags, clipping);
  auto vif = std::make_unique<Vif1State>();
  const uint32_t mpg[3] = {Code(0x4A, 1, 0), 0, 0};
  vif->Feed(mpg, 3, s.microcode - 4);
  GifByteList gif;
  gif.reserve(8 << 20);
  vif->gif_output = &gif;
  std::size_t bytes = 0;
  for (auto _ : state) {
    gif.clear();
    vif->Feed(s.words.data(), s.words.size(), 0x00400000);
    bytes += gif.size();
    benchmark::DoNotOptimize(gif.data());
  }
  state.SetItemsProcessed(state.iterations() * kStrips * kStripVertices);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["gif_bytes_per_frame"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}

void BM_ModelUnlit(benchmark::State& state) { RunModel(state, 0, 0, false); }
void BM_ModelLit(benchmark::State& state) { RunModel(state, 2, 2, false); }
void BM_ModelTwoPassCulledClipped(benchmark::State& state) { RunModel(state, 1, 1 | 2 | 4, true); }

BENCHMARK(BM_ModelUnlit);
BENCHMARK(BM_ModelLit);
BENCHMARK(BM_ModelTwoPassCulledClipped);

}  // namespace
}  // namespace tavo::render::gs

BENCHMARK_MAIN();
