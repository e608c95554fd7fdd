// Speed of the hot guest-runtime paths: the RAM case of the pointer accessor
// and the float helpers in ns per call, the DMA walker in bytes of chain data
// per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "dma.h"
#include "gs_frame_state.h"
#include "guest_memory.h"
#include "ps2_float.h"

namespace {

using namespace tavo;

void BM_HostPointerRam(benchmark::State& state) {
  guest::GuestMemory& memory = guest::GuestMemory::Instance();
  std::uint32_t address = 0x100000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(memory.HostPointer(address, 4));
    // The stride and the mask are multiples of 4, so the address stays word-aligned and wraps at
    // 0x01FFFFFC, the last RAM word. A 4-byte access therefore always hits the RAM case.
    address = (address + 0x1234) & 0x01FFFFFC;
  }
}
BENCHMARK(BM_HostPointerRam);

void BM_LoadU32(benchmark::State& state) {
  std::uint32_t address = 0x100000, sum = 0;
  for (auto _ : state) {
    sum += guest::LoadU32(address);
    address = (address + 0x1234) & 0x01FFFFFC;
  }
  // Using the sum once after the loop keeps the loads from being removed, without adding a barrier
  // to each timed pass.
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_LoadU32);

// The operation is a template argument, not a runtime pointer, so the compiler can inline it as it
// would at a normal call site.
template <float (*Op)(float, float)>
void BM_Binary(benchmark::State& state) {
  float a = 1.2345f, b = 0.00071f;
  for (auto _ : state) {
    // Makes the compiler treat the operands as unknown on each pass; otherwise it could fold the
    // constants or move the work out of the loop.
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    float r = Op(a, b);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_Binary<guest::FpuAdd>)->Name("BM_FpuAdd");
BENCHMARK(BM_Binary<guest::FpuSub>)->Name("BM_FpuSub");
BENCHMARK(BM_Binary<guest::FpuMul>)->Name("BM_FpuMul");
BENCHMARK(BM_Binary<guest::FpuDiv>)->Name("BM_FpuDiv");
BENCHMARK(BM_Binary<guest::VuAdd>)->Name("BM_VuAdd");
BENCHMARK(BM_Binary<guest::VuMul>)->Name("BM_VuMul");

void BM_VuMadd(benchmark::State& state) {
  float a = 1.0f, b = 3.0f, c = 0.3333f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(c);
    float r = guest::VuMadd(a, b, c);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_VuMadd);

void BM_FpuFromDouble(benchmark::State& state) {
  double x = 1.0 / 3.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(x);
    float r = guest::FpuFromDouble(x);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_FpuFromDouble);

// A GIF chain of cnt tags, each followed by `qwc` quadwords, ending in end.
void BM_DmaWalkerGif(benchmark::State& state) {
  const std::uint32_t qwc = static_cast<std::uint32_t>(state.range(0));
  const std::uint32_t tags = 64;
  guest::GuestMemory& memory = guest::GuestMemory::Instance();
  memory.Clear();
  // Entry 2 becomes 0x1000A000, the channel the chain is sent on below.
  for (std::uint32_t n = 0; n < 10; ++n) guest::StoreU32(sce::kDmaChannelTable + 4 * n, 0x10008000u + 0x1000u * n);
  std::uint32_t t = 0x100000;
  for (std::uint32_t i = 0; i < tags; ++i) {
    // The tag id sits from bit 28 up (1 is cnt, 7 is end) and the quadword count in the low bits:
    // for qwc 8 the tags are 0x10000008 and finally 0x70000008.
    guest::StoreU64(t, (i + 1 == tags ? 7ull : 1ull) << 28 | qwc);
    // A cnt tag's successor lies right after its data. At qwc 4096 the chain ends at 0x500400,
    // well inside RAM.
    t += 16 + 16 * qwc;
  }
  sce::GsFrameState& frame = sce::GsFrameState::Instance();
  for (auto _ : state) {
    frame.current_gif.clear();
    sce::SendDmaChain(0x1000A000u, 0x100000);
    benchmark::DoNotOptimize(frame.current_gif.data());
  }
  // Counts payload only, not the 16-byte tags: qwc 8 gives 64 * 8 * 16 = 8192 bytes per pass.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * tags * qwc * 16);
}
BENCHMARK(BM_DmaWalkerGif)->Arg(8)->Arg(256)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
