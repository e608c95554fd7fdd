// GIF parse and texture decode rates beside memcpy of the same bytes.
//
// The *AgainstCopy benchmarks time the work and its copy alternately in one
// loop and report the medians (copy_us, work_us) and the median ratio; the
// others are the plain rates. On a shared machine, pin to one core and take
// the medians of repetitions run in random order:
//   taskset -c 3 bench/gs_core_bench --benchmark_repetitions=7
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "gif_builder.h"
#include "gs_state.h"

namespace tavo::render::gs {
namespace {

// A frame-like packet list: textured, Gouraud-shaded triangle strips in
// PACKED mode (ST, RGBAQ, XYZF2 per vertex) with A+D state changes between
// batches, about 1 MiB.
std::vector<uint8_t> MakeFrameList() {
  test::GifBuilder b;
  b.SetRegisters({{kRegFrame1, test::GsFrame(0, 10, kPsmCt32)},
                  {kRegScissor1, test::GsScissor(0, 639, 0, 447)},
                  {kRegTex0_1, test::GsTex0(0x2000, 4, kPsmCt32, 8, 8, 1, 0)}});
  std::mt19937 rng(1);
  uint32_t batch = 0;
  while (b.size() < (1u << 20)) {
    b.SetRegisters({{kRegAlpha1, batch++ % 3}, {kRegTest1, 1u << 17}});
    b.Tag(48, test::kGifPacked, {test::kGifSt, test::kGifRgbaq, test::kGifXyzf2}, false,
          static_cast<int>(test::GsPrim(4, 1, 1)));
    for (int v = 0; v < 48; ++v) {
      b.PackedSt(0.5f, 0.5f, 1.0f);
      b.PackedRgbaq(static_cast<uint8_t>(rng()), 0x80, 0x40, 0x80);
      b.PackedXyzf(rng() % (640 * 16), rng() % (448 * 16), rng() & 0xFFFFFF, 0);
    }
  }
  return b.bytes();
}

// Times `work` and `copy` alternately, once each per iteration, and reports
// the medians of both and of their ratio. Measured side by side in one loop,
// a change of machine load or clock speed moves both and leaves the ratio,
// the figure the goals are stated in, alone.
template <typename Work, typename Copy>
void AgainstCopy(benchmark::State& state, const Work& work, const Copy& copy) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> work_ns, copy_ns, ratios;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    copy();
    const auto t1 = Clock::now();
    work();
    const auto t2 = Clock::now();
    const double c = std::chrono::duration<double, std::nano>(t1 - t0).count();
    const double w = std::chrono::duration<double, std::nano>(t2 - t1).count();
    copy_ns.push_back(c);
    work_ns.push_back(w);
    ratios.push_back(w / std::max(c, 1.0));
  }
  const auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["copy_us"] = median(copy_ns) / 1000.0;
  state.counters["work_us"] = median(work_ns) / 1000.0;
  state.counters["ratio"] = median(ratios);
}

void BM_GifParse(benchmark::State& state) {
  const std::vector<uint8_t> list = MakeFrameList();
  GsState gs;
  DrawList draws;
  for (auto _ : state) {
    gs.ProcessGifPackets(list.data(), list.size());
    gs.TakeDraws(draws);
    benchmark::DoNotOptimize(draws.vertices.data());
    draws.draws.clear();
    draws.vertices.clear();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * list.size()));
}
BENCHMARK(BM_GifParse);

void BM_MemcpyGifList(benchmark::State& state) {
  const std::vector<uint8_t> list = MakeFrameList();
  std::vector<uint8_t> copy(list.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), list.data(), list.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * list.size()));
}
BENCHMARK(BM_MemcpyGifList);

// The parse beside a copy of the same list, alternately.
void BM_GifParseAgainstCopy(benchmark::State& state) {
  const std::vector<uint8_t> list = MakeFrameList();
  std::vector<uint8_t> copy(list.size());
  GsState gs;
  DrawList draws;
  AgainstCopy(
      state,
      [&] {
        gs.ProcessGifPackets(list.data(), list.size());
        gs.TakeDraws(draws);
        benchmark::DoNotOptimize(draws.vertices.data());
        draws.draws.clear();
        draws.vertices.clear();
      },
      [&] {
        std::memcpy(copy.data(), list.data(), list.size());
        benchmark::ClobberMemory();
      });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * list.size()));
}
BENCHMARK(BM_GifParseAgainstCopy);

// Decodes a 256 x 256 texture of the given format on the CPU. Each round
// marks every block of the texture changed so that the cached entry is stale
// and the whole texture is decoded again.
struct DecodeFixture {
  GsState gs;
  DrawRecord draw;
  std::vector<uint32_t> blocks;

  explicit DecodeFixture(uint32_t psm);
  void Decode() {
    for (uint32_t address : blocks) gs.LocalMemory().MarkBlockDirty(address);
    auto texture = gs.DecodeTexture(draw, nullptr, 0);
    benchmark::DoNotOptimize(texture->pixels.data());
  }
};

DecodeFixture::DecodeFixture(uint32_t psm) {
  gs.SetTextureDecodeMode(0);
  GsLocalMemory& mem = gs.LocalMemory();
  std::mt19937 rng(3);
  const uint32_t tbw = 4;
  for (uint32_t y = 0; y < 256; ++y)
    for (uint32_t x = 0; x < 256; ++x) mem.WritePixel(psm, 0x1000, tbw, x, y, rng());
  for (uint32_t p = 0; p < 256; ++p) mem.WritePixel(kPsmCt32, 0x3000, 1, p % 16, p / 16, rng());
  gs.WriteRegister(kRegTex0_1, test::GsTex0(0x1000, tbw, psm, 8, 8, 1, 0, 0x3000, 0, 0, 0, 1));
  draw.kind = kDrawTriangles;
  draw.tme = 1;
  draw.tex0 = gs.Register(kRegTex0_1);
  std::vector<uint32_t> versions;
  const GsRect rect{0x1000, tbw, 0, 0, 256, 256};
  mem.CollectRectBlocks(psm, std::span(&rect, 1), blocks, versions);
}

void DecodeBench(benchmark::State& state, uint32_t psm) {
  DecodeFixture fixture(psm);
  for (auto _ : state) fixture.Decode();
  fixture.gs.LocalMemory().TakeDirtyBlocks();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 256 * 256));
  state.SetLabel("items = pixels");
}

void BM_DecodePsmct32(benchmark::State& state) { DecodeBench(state, kPsmCt32); }
void BM_DecodePsmt8Clut(benchmark::State& state) { DecodeBench(state, kPsmT8); }
void BM_DecodePsmt4Clut(benchmark::State& state) { DecodeBench(state, kPsmT4); }
BENCHMARK(BM_DecodePsmct32);
BENCHMARK(BM_DecodePsmt8Clut);
BENCHMARK(BM_DecodePsmt4Clut);

// The PSMT4 decode beside a copy of its RGBA8 output's size, alternately.
void BM_DecodePsmt4AgainstCopy(benchmark::State& state) {
  DecodeFixture fixture(kPsmT4);
  std::vector<uint8_t> from(256 * 256 * 4, 1), to(256 * 256 * 4);
  AgainstCopy(
      state, [&] { fixture.Decode(); },
      [&] {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
      });
  fixture.gs.LocalMemory().TakeDirtyBlocks();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 256 * 256));
}
BENCHMARK(BM_DecodePsmt4AgainstCopy);

// memcpy of the texture's own bytes in local memory (and of its RGBA8
// output), reported in pixels of that format per second.
void MemcpyBench(benchmark::State& state, std::size_t bytes) {
  std::vector<uint8_t> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 256 * 256));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
void BM_MemcpyPsmct32Bytes(benchmark::State& state) { MemcpyBench(state, 256 * 256 * 4); }
void BM_MemcpyPsmt8Bytes(benchmark::State& state) { MemcpyBench(state, 256 * 256); }
void BM_MemcpyPsmt4Bytes(benchmark::State& state) { MemcpyBench(state, 256 * 256 / 2); }
BENCHMARK(BM_MemcpyPsmct32Bytes);
BENCHMARK(BM_MemcpyPsmt8Bytes);
BENCHMARK(BM_MemcpyPsmt4Bytes);

}  // namespace
}  // namespace tavo::render::gs

BENCHMARK_MAIN();
