// Frame interpolation cost per presented frame for a synthetic frame of 200
// model-program calls (23 vertices each, every call paired with the previous
// frame): the blended build with 0 and 3 workers, against re-running the same
// calls on their captured memory without pairing, blending or splicing; and
// the capture with its pairing, once per simulated frame. Built with the
// tests, not run by ctest:
//   build/tests/frame_interpolator_bench
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "frame_interpolator.h"
#include "vu1_frame_builder.h"
#include "vu1_programs.h"

namespace tavo::render {
namespace {

constexpr int kCalls = 200;
constexpr int kVertices = 23;

void ModelFrame(test::Vu1FrameBuilder& frame, float x) {
  frame.Microcode(gs::kVu1ModelProgramVariant0);
  for (int i = 0; i < kCalls; ++i) {
    frame.Filler(2);
    const float offset = x + static_cast<float>(i % 10);
    frame.Call(test::ModelBuffer(test::ModelScreenMatrix(offset), test::VuMatrix::RotationZ(static_cast<float>(i % 5)),
                                 kVertices),
               0x00500000 + 0x400 * static_cast<uint32_t>(i));
  }
}

struct Frames {
  test::Vu1FrameBuilder previous, current;
  Frames() {
    ModelFrame(previous, 0);
    ModelFrame(current, 12);
  }
};

Frames& GetFrames() {
  static Frames frames;
  return frames;
}

void Capture(FrameInterpolator& fi, test::Vu1FrameBuilder& frame) {
  gs::Vu1CallCapture copy = frame.capture();
  fi.Capture(frame.gif(), frame.marks(), copy);
}

void BM_BuildBlendedFrame(benchmark::State& state) {
  Frames& frames = GetFrames();
  FrameInterpolator fi(static_cast<int>(state.range(0)));
  Capture(fi, frames.previous);
  Capture(fi, frames.current);
  std::vector<uint8_t> out;
  std::vector<gs::GifSideRecord> marks;
  double factor = 0.1;
  for (auto _ : state) {
    if (!fi.Build(factor, out, marks)) {
      state.SkipWithError("nothing was blended");
      break;
    }
    factor = factor > 0.8 ? 0.1 : factor + 0.1;
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["workers"] = fi.worker_count();
  state.counters["calls"] = fi.interpolated_calls();
  state.counters["gif_bytes"] = static_cast<double>(out.size());
}

// The same calls run again as they were captured: the rewrites alone.
void BM_RerunCallsWithoutBlending(benchmark::State& state) {
  Frames& frames = GetFrames();
  const gs::Vu1CallCapture& capture = frames.current.capture();
  auto block = std::make_unique<Vu1WorkBlock>();
  std::vector<std::vector<uint8_t>> outputs(capture.calls.size());
  for (auto _ : state) {
    for (std::size_t k = 0; k < capture.calls.size(); ++k) {
      const gs::Vu1CallRecord& c = capture.calls[k];
      const uint32_t* words = capture.words.data() + c.word_offset;
      std::memcpy(block->memory.words, words, 256 * sizeof(uint32_t));
      for (uint32_t q = 0; q < c.buffer_quadwords; ++q)
        std::memcpy(&gs::Vu1Word(block->memory, c.tops + q, 0), words + 256 + q * 4, 16);
      block->memory.tops = c.tops;
      block->memory.itop = c.itop;
      outputs[k].clear();
      uint32_t start_left = 0;
      gs::RunVu1Program(block->memory, c.microcode_address, c.start, outputs[k], start_left);
    }
    benchmark::DoNotOptimize(outputs.data());
  }
  state.counters["calls"] = static_cast<double>(capture.calls.size());
}

// Once per simulated frame: the copy of the list and the pairing (the
// capture's records are taken over, not copied; refilling them is left out).
void BM_CaptureAndPair(benchmark::State& state) {
  Frames& frames = GetFrames();
  FrameInterpolator fi(0);
  bool odd = false;
  gs::Vu1CallCapture capture;
  for (auto _ : state) {
    test::Vu1FrameBuilder& frame = odd ? frames.previous : frames.current;
    state.PauseTiming();
    capture = frame.capture();
    state.ResumeTiming();
    fi.Capture(frame.gif(), frame.marks(), capture);
    odd = !odd;
  }
}

BENCHMARK(BM_BuildBlendedFrame)->Arg(0)->Arg(3)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RerunCallsWithoutBlending)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CaptureAndPair)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tavo::render

BENCHMARK_MAIN();
