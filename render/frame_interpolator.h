// Frame interpolation for displays that refresh faster than the game ticks.
//
// The interpolator keeps the final GIF packet list of the last two simulated
// frames with the record of every VU1 program start that produced them. For a
// presented frame that falls between two ticks it pairs the VU1 calls of the
// current frame with those of the previous one, blends the matrices at the
// start of each pair's input buffer, runs the VU1 program rewrites again on
// the blended input and splices the regenerated packets into a copy of the
// current list. Everything outside the paired calls (2D, HUD, models without a
// partner) is drawn as in the current frame.
//
// Capture, Reset and Build run on the render thread. Build may hand slices of
// its work to up to three worker threads, each with its own VU1 memory block.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <unordered_map>
#include <vector>

#include "gs_state.h"
#include "vif1.h"
#include "vu1_memory.h"

namespace tavo::render {

// What a VU1 program rewrite takes as its memory, laid out like the start of
// the VIF1 state: the data memory with TOPS and ITOP, then an area in the
// place of the microcode source map (left zero) and one more word.
struct Vu1WorkBlock {
  gs::Vu1Memory memory;
  uint32_t source_map[gs::kVu1MicrocodeSlots];
  uint32_t spare;
};
static_assert(sizeof(Vu1WorkBlock) == 24588);

// One simulated frame as the interpolator keeps it.
struct InterpolationFrame {
  bool valid = false;
  std::vector<uint8_t> gif;              // the frame's final packet list
  std::vector<gs::GifSideRecord> marks;  // its marks; position is a byte offset into `gif`
  std::vector<gs::Vu1CallRecord> calls;  // every VU1 program start of the list
  std::vector<uint32_t> words;           // per call: VU1 quadwords 0-63, then its buffer from TOPS
  std::vector<int32_t> match;            // per call: the paired call of the previous frame, or -1
  std::vector<uint8_t> rotated;          // per call: paired across a large rotation
};

class FrameInterpolator {
 public:
  static constexpr int kMaxWorkers = 3;
  // Below this many calls Build rebuilds on the calling thread alone: waking
  // the workers costs more than it saves.
  static constexpr std::size_t kParallelMinimum = 64;
  // Farther than this (in screen units) between the two frames, a call is a
  // cut rather than motion.
  static constexpr float kScreenJumpDistance = 160.0f;
  // Below this cosine between a matrix column of the two frames (about 25
  // degrees), only the translation is blended.
  static constexpr float kRotationCosine = 0.906f;
  // A current call compares its matrix with at most this many candidates of
  // its key, counted from the first one not yet taken: a frame that draws
  // one model thousands of times must not make the pairing quadratic.
  static constexpr std::size_t kCandidateWindow = 256;

  // Workers from the host's hardware thread count.
  FrameInterpolator();
  // A given number of workers (clamped to 0..3); tests and benchmarks.
  explicit FrameInterpolator(int workers);
  ~FrameInterpolator();
  FrameInterpolator(const FrameInterpolator&) = delete;
  FrameInterpolator& operator=(const FrameInterpolator&) = delete;

  // Workers for a host with `hardware_threads` threads: none up to 4, else
  // n - 3, at most 3.
  static int WorkerCountFor(unsigned hardware_threads);

  // Forgets both frames (interpolation was switched, or the records did not
  // fit the lists).
  void Reset();
  // The current frame becomes the previous one and this one the current: the
  // list and marks are copied, the capture's two arrays taken over (the
  // capture is left empty). Then the calls are paired.
  void Capture(std::span<const uint8_t> gif, std::span<const gs::GifSideRecord> marks, gs::Vu1CallCapture& capture);
  // Writes the frame at `factor` (clamped to 0..1) between the previous and
  // the current frame into the two outputs; false (outputs untouched) when
  // there is nothing to blend: fewer than two frames, a screen jump, or no
  // paired call.
  bool Build(double factor, std::vector<uint8_t>& gif, std::vector<gs::GifSideRecord>& marks);

  // Changes with every Capture and Reset; the renderer keys its cache of
  // interpolated results with it.
  uint64_t capture_counter() const { return capture_counter_; }
  int32_t interpolated_calls() const { return interpolated_calls_; }
  int worker_count() const { return static_cast<int>(workers_.size()); }
  bool jump() const { return jump_ != 0; }
  const InterpolationFrame& previous() const { return frames_[previous_index_]; }
  const InterpolationFrame& current() const { return frames_[1 - previous_index_]; }

  // The key under which calls of the two frames may pair: program, start,
  // and the header's source address (for the ground grid: its origin and
  // vertex count). `call` must be usable (see CallUsable).
  static uint64_t CallKey(const InterpolationFrame& frame, const gs::Vu1CallRecord& call);
  // Whether the record's captured words lie inside the frame's word array and
  // its buffer inside VU1 memory, so that its input may be read.
  static bool CallUsable(const InterpolationFrame& frame, const gs::Vu1CallRecord& call);

 private:
  struct OffsetPatch {
    uint32_t old_end = 0;  // end offset of the rebuilt call in the current list
    uint64_t delta = 0;    // cumulative size change up to here (wrap-around arithmetic)
  };
  struct Worker {
    std::unique_ptr<Vu1WorkBlock> block;
    std::thread thread;
  };

  InterpolationFrame& previous_mutable() { return frames_[previous_index_]; }
  InterpolationFrame& current_mutable() { return frames_[1 - previous_index_]; }
  void StartWorkers(int count);
  void MatchCalls();
  void RebuildCalls(std::size_t first, std::size_t end, Vu1WorkBlock& block, float t);
  void WorkerLoop(int index);

  InterpolationFrame frames_[2];
  int previous_index_ = 0;
  uint8_t jump_ = 0;
  uint64_t capture_counter_ = 0;
  std::unique_ptr<Vu1WorkBlock> own_block_;
  int32_t interpolated_calls_ = 0;
  std::vector<uint32_t> work_;                 // current-frame call indices to rebuild
  std::vector<std::vector<uint8_t>> outputs_;  // rebuilt bytes, one per work item
  std::vector<OffsetPatch> patches_;
  // The previous frame's calls under one key, in index order, and the first
  // of them that may still be free (those before it are all taken).
  struct CandidateList {
    std::vector<uint32_t> calls;
    std::size_t first_free = 0;
  };
  std::unordered_map<uint64_t, CandidateList> candidates_;
  std::vector<uint8_t> used_;

  std::vector<Worker> workers_;
  std::mutex mutex_;
  std::condition_variable work_cv_;
  std::condition_variable done_cv_;
  uint64_t generation_ = 0;
  uint64_t pending_ = 0;
  float factor_ = 0.0f;
  uint8_t stop_ = 0;
};

}  // namespace tavo::render
