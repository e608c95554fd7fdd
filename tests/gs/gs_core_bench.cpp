// GIF parse and texture decode rates, each beside a copy of the same bytes
// (the packet list) or of the same size (a decode's RGBA8 output).
//
// Every benchmark times its work and the copy alternately in one loop and
// reports the work's rate with the medians (copy_us, work_us) and the median
// ratio. On a shared machine, pin to one core and take the medians of
// repetitions run in random order:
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

// A copy of `size` bytes from `from` into a buffer of its own, the
// baseline each benchmark's work is timed beside. The source is unknown to
// the compiler before the copy and the destination read after it (both
// escape), so the copy is neither folded nor dropped: it stands between the
// two clock reads.
class CopyBaseline {
 public:
  CopyBaseline(const uint8_t* from, std::size_t size) : from_(from), to_(size) {}
  void operator()() {
    benchmark::DoNotOptimize(from_);
    std::memcpy(to_.data(), from_, to_.size());
    benchmark::DoNotOptimize(to_.data());
  }

 private:
  const uint8_t* from_;
  std::vector<uint8_t> to_;
};

// Times `work` and `copy` alternately, once each per iteration, and reports
// the medians of both and of their ratio. Measured side by side in one loop,
// a change of machine load or clock speed moves both and leaves the ratio,
// the figure the goals are stated in, alone. The benchmark's own time (and
// so its rate) is the work's alone: every benchmark here is registered with
// manual time. All of them report the same counters, which the CSV reporter
// requires of runs printed together.
template <typename Work>
void AgainstCopy(benchmark::State& state, const Work& work, CopyBaseline& copy) {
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
    state.SetIterationTime(w / 1e9);
  }
  const auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["copy_us"] = median(copy_ns) / 1000.0;
  state.counters["work_us"] = median(work_ns) / 1000.0;
  state.counters["ratio"] = median(ratios);
}

// The parse beside a copy of the list's own bytes.
void BM_GifParseAgainstCopy(benchmark::State& state) {
  const std::vector<uint8_t> list = MakeFrameList();
  CopyBaseline copy(list.data(), list.size());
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
      copy);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * list.size()));
}
BENCHMARK(BM_GifParseAgainstCopy)->UseManualTime();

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

// A decode beside a copy of its RGBA8 output's size (256 x 256 x 4 bytes).
void DecodeAgainstCopy(benchmark::State& state, uint32_t psm) {
  DecodeFixture fixture(psm);
  const std::vector<uint8_t> output_sized(256 * 256 * 4, 1);
  CopyBaseline copy(output_sized.data(), output_sized.size());
  AgainstCopy(state, [&] { fixture.Decode(); }, copy);
  fixture.gs.LocalMemory().TakeDirtyBlocks();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 256 * 256));
  state.SetLabel("items = pixels");
}

void BM_DecodePsmct32AgainstCopy(benchmark::State& state) { DecodeAgainstCopy(state, kPsmCt32); }
void BM_DecodePsmt8AgainstCopy(benchmark::State& state) { DecodeAgainstCopy(state, kPsmT8); }
void BM_DecodePsmt4AgainstCopy(benchmark::State& state) { DecodeAgainstCopy(state, kPsmT4); }
BENCHMARK(BM_DecodePsmct32AgainstCopy)->UseManualTime();
BENCHMARK(BM_DecodePsmt8AgainstCopy)->UseManualTime();
BENCHMARK(BM_DecodePsmt4AgainstCopy)->UseManualTime();

}  // namespace
}  // namespace tavo::render::gs

BENCHMARK_MAIN();
