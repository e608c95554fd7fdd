#include "frame_interpolator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <string>

#include "platform.h"
#include "session_log.h"
#include "vu1_programs.h"

namespace tavo::render {
namespace {

constexpr uint32_t kMemoryWords = 256;  // VU1 quadwords 0-63 captured in front of every buffer
constexpr float kMinimumW = 1e-6f;

// Input quadwords the pairing reads: a candidate needs more than 3 (the
// distance), a pair at least 16 (the jump and rotation tests, the blend); the
// ground-grid key reads its origin and vertex count within 24.
constexpr uint32_t kDistanceQuadwords = 4;
constexpr uint32_t kPairQuadwords = 16;
constexpr uint32_t kGridKeyQuadwords = 24;

// Input words of the ground-grid header: grid origin x and z, vertex count.
constexpr uint32_t kGridOriginX = 48;
constexpr uint32_t kGridOriginZ = 50;
constexpr uint32_t kGridCount = 92;

bool TakesPart(uint32_t microcode) {
  switch (microcode) {
    case gs::kVu1ModelProgramVariant0:
    case gs::kVu1ModelProgramVariant1:
    case gs::kVu1ModelProgramVariant2:
    case gs::kVu1ModelProgramVariant3:
    case gs::kVu1VolumeProgram:
    case gs::kVu1GridProgram: return true;
    default: return false;
  }
}

void Combine(uint64_t& h, uint64_t x) { h ^= x + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); }

// The call's buffer as captured; only valid for a usable call, and only
// words below 4 x buffer quadwords may be read.
const uint32_t* Input(const InterpolationFrame& frame, const gs::Vu1CallRecord& call) {
  return frame.words.data() + call.word_offset + kMemoryWords;
}
float InputFloat(const uint32_t* input, uint32_t word) { return gs::BitsToFloat(input[word]); }

struct Point {
  float x = 0, y = 0;
  bool ok = false;  // w above the minimum
};

// The point (x, 0, z, 1) through the column matrix at input quadwords 0-3.
Point Project(const uint32_t* input, float x, float z) {
  float m[16];
  for (int i = 0; i < 16; ++i) m[i] = InputFloat(input, static_cast<uint32_t>(i));
  Point p;
  const float w = x * m[3] + 0.0f * m[7] + z * m[11] + m[15];
  if (!(w > kMinimumW)) return p;
  p.x = (x * m[0] + 0.0f * m[4] + z * m[8] + m[12]) / w;
  p.y = (x * m[1] + 0.0f * m[5] + z * m[9] + m[13]) / w;
  p.ok = true;
  return p;
}

// A paired call moved farther on screen than motion between two ticks can
// explain (a camera cut): true when both projections are usable and apart
// by more than the jump distance.
bool ScreenJump(const uint32_t* current, const uint32_t* previous, uint32_t microcode) {
  float x = 0.0f, z = 0.0f;
  if (microcode == gs::kVu1GridProgram) {
    x = InputFloat(current, kGridOriginX);
    z = InputFloat(current, kGridOriginZ);
  }
  const Point a = Project(current, x, z);
  const Point b = Project(previous, x, z);
  if (!a.ok || !b.ok) return false;
  if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) return false;
  return std::hypot(a.x - b.x, a.y - b.y) > FrameInterpolator::kScreenJumpDistance;
}

// Whether one of the three axis columns at `base` turned by more than about
// 25 degrees between the frames.
bool Rotated(const uint32_t* current, const uint32_t* previous, uint32_t base) {
  for (uint32_t k = 0; k < 3; ++k) {
    const uint32_t q = (base + k) * 4;
    float aa = 0, bb = 0, ab = 0;
    for (uint32_t i = 0; i < 3; ++i) {
      const float a = InputFloat(current, q + i), b = InputFloat(previous, q + i);
      aa += a * a;
      bb += b * b;
      ab += a * b;
    }
    const float cosine = (aa > 0.0f && bb > 0.0f) ? ab / std::sqrt(aa * bb) : 1.0f;
    if (cosine < FrameInterpolator::kRotationCosine) return true;
  }
  return false;
}

struct BlendRange {
  uint32_t first, count;
};

}  // namespace

int FrameInterpolator::WorkerCountFor(unsigned hardware_threads) {
  if (hardware_threads <= 4) return 0;
  return static_cast<int>(std::min<unsigned>(hardware_threads - 3, kMaxWorkers));
}

FrameInterpolator::FrameInterpolator() : FrameInterpolator(WorkerCountFor(std::thread::hardware_concurrency())) {}

FrameInterpolator::FrameInterpolator(int workers) : own_block_(std::make_unique<Vu1WorkBlock>()) {
  StartWorkers(std::clamp(workers, 0, kMaxWorkers));
}

FrameInterpolator::~FrameInterpolator() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = 1;
  }
  work_cv_.notify_all();
  for (Worker& w : workers_) w.thread.join();
}

void FrameInterpolator::StartWorkers(int count) {
  // Every block exists before the first thread runs, and the vector never
  // grows after that, so a worker's reference to its block stays valid.
  workers_.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) workers_.push_back(Worker{std::make_unique<Vu1WorkBlock>(), std::thread()});
  for (int i = 0; i < count; ++i) {
    try {
      workers_[static_cast<std::size_t>(i)].thread = std::thread(&FrameInterpolator::WorkerLoop, this, i);
    } catch (const std::exception& e) {
      // Fewer workers only make builds slower; the ones that started serve.
      Log(platform::kLogWarn, "renderer", "frame interpolation: cannot start worker %d (%s); %d in use", i + 1,
          e.what(), i);
      workers_.resize(static_cast<std::size_t>(i));
      break;
    }
  }
}

bool FrameInterpolator::CallUsable(const InterpolationFrame& frame, const gs::Vu1CallRecord& call) {
  if (call.buffer_quadwords > gs::kVu1Quadwords) return false;
  const uint64_t end = uint64_t{call.word_offset} + kMemoryWords + uint64_t{call.buffer_quadwords} * 4;
  return end <= frame.words.size();
}

uint64_t FrameInterpolator::CallKey(const InterpolationFrame& frame, const gs::Vu1CallRecord& call) {
  uint64_t h = call.microcode_address;
  Combine(h, call.start);
  if (call.microcode_address == gs::kVu1GridProgram && call.buffer_quadwords >= kGridKeyQuadwords) {
    const uint32_t* input = Input(frame, call);
    Combine(h, input[kGridOriginX]);
    Combine(h, input[kGridOriginZ]);
    Combine(h, input[kGridCount] & 0xFFFFu);
  } else {
    Combine(h, call.header_data_address);
  }
  return h;
}

void FrameInterpolator::Reset() {
  ++capture_counter_;
  frames_[0].valid = false;
  frames_[1].valid = false;
  jump_ = 0;
}

void FrameInterpolator::Capture(std::span<const uint8_t> gif, std::span<const gs::GifSideRecord> marks,
                                gs::Vu1CallCapture& capture) {
  // The former previous frame's arrays are reused for the new current frame.
  previous_index_ = 1 - previous_index_;
  ++capture_counter_;
  InterpolationFrame& frame = current_mutable();
  frame.valid = true;
  frame.gif.assign(gif.begin(), gif.end());
  frame.marks.assign(marks.begin(), marks.end());
  frame.calls.swap(capture.calls);
  frame.words.swap(capture.words);
  capture.calls.clear();
  capture.words.clear();
  MatchCalls();
}

void FrameInterpolator::MatchCalls() {
  jump_ = 0;
  InterpolationFrame& cur = current_mutable();
  const InterpolationFrame& prev = previous();
  cur.match.assign(cur.calls.size(), -1);
  cur.rotated.assign(cur.calls.size(), 0);
  if (!prev.valid) return;

  candidates_.clear();
  for (std::size_t i = 0; i < prev.calls.size(); ++i) {
    const gs::Vu1CallRecord& p = prev.calls[i];
    if (p.gif_bytes == 0 || !TakesPart(p.microcode_address) || !CallUsable(prev, p)) continue;
    candidates_[CallKey(prev, p)].calls.push_back(static_cast<uint32_t>(i));
  }
  used_.assign(prev.calls.size(), 0);

  for (std::size_t ci = 0; ci < cur.calls.size(); ++ci) {
    const gs::Vu1CallRecord& c = cur.calls[ci];
    if (c.gif_bytes == 0 || !TakesPart(c.microcode_address) || !CallUsable(cur, c)) continue;
    const auto found = candidates_.find(CallKey(cur, c));
    if (found == candidates_.end()) continue;
    const uint32_t* c_input = Input(cur, c);

    // The unused candidate whose leading matrix is nearest; the first of
    // equals wins and an exact match ends the search. The search starts at
    // the first candidate not yet taken and looks at a bounded window.
    CandidateList& list = found->second;
    while (list.first_free < list.calls.size() && used_[list.calls[list.first_free]]) ++list.first_free;
    const std::size_t window_end = std::min(list.calls.size(), list.first_free + kCandidateWindow);
    int64_t best = -1;
    double best_distance = 0.0;
    for (std::size_t j = list.first_free; j < window_end; ++j) {
      const uint32_t pi = list.calls[j];
      const gs::Vu1CallRecord& p = prev.calls[pi];
      if (used_[pi] || p.buffer_quadwords < kDistanceQuadwords || c.buffer_quadwords < kDistanceQuadwords) continue;
      const uint32_t* p_input = Input(prev, p);
      double distance = 0.0;
      for (uint32_t i = 0; i < 16; ++i)
        distance += std::fabs(static_cast<double>(InputFloat(c_input, i)) - InputFloat(p_input, i));
      if (std::isnan(distance)) distance = HUGE_VAL;
      if (best < 0 || distance < best_distance) {
        best = pi;
        best_distance = distance;
      }
      if (distance == 0.0) break;
    }
    if (best < 0) continue;
    used_[static_cast<std::size_t>(best)] = 1;

    const gs::Vu1CallRecord& p = prev.calls[static_cast<std::size_t>(best)];
    if (c.buffer_quadwords < kPairQuadwords || p.buffer_quadwords < kPairQuadwords) continue;
    const uint32_t* p_input = Input(prev, p);
    if (ScreenJump(c_input, p_input, c.microcode_address)) {
      // A cut of the ground grid is a cut of the whole view: no blended frame.
      if (c.microcode_address == gs::kVu1GridProgram) jump_ = 1;
      continue;
    }
    if (c.microcode_address != gs::kVu1GridProgram) {
      const uint32_t base = c.microcode_address == gs::kVu1VolumeProgram ? 0 : 8;
      if (Rotated(c_input, p_input, base)) cur.rotated[ci] = 1;
    }
    cur.match[ci] = static_cast<int32_t>(best);
  }
}

bool FrameInterpolator::Build(double factor, std::vector<uint8_t>& gif, std::vector<gs::GifSideRecord>& marks) {
  interpolated_calls_ = 0;
  const InterpolationFrame& cur = current();
  if (!previous().valid || !cur.valid || jump_) return false;
  // NaN compares false both ways and so becomes 0 here.
  const float t = factor > 0.0 ? (factor < 1.0 ? static_cast<float>(factor) : 1.0f) : 0.0f;

  // Calls that do not overlap the one before and lie inside the list.
  work_.clear();
  uint64_t last_end = 0;
  for (std::size_t i = 0; i < cur.calls.size(); ++i) {
    const gs::Vu1CallRecord& c = cur.calls[i];
    const uint64_t end = uint64_t{c.gif_offset} + c.gif_bytes;
    if (cur.match[i] < 0 || c.gif_offset < last_end || end > cur.gif.size()) continue;
    work_.push_back(static_cast<uint32_t>(i));
    last_end = end;
  }
  const std::size_t n = work_.size();
  if (n == 0) return false;
  if (outputs_.size() < n) outputs_.resize(n);

  const std::size_t w = workers_.size();
  if (w == 0 || n < kParallelMinimum) {
    RebuildCalls(0, n, *own_block_, t);
  } else {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      factor_ = t;
      ++generation_;
      pending_ = w;
    }
    work_cv_.notify_all();
    RebuildCalls(0, n / (w + 1), *own_block_, t);
    std::unique_lock<std::mutex> lock(mutex_);
    done_cv_.wait(lock, [this] { return pending_ == 0; });
  }

  // Splice the rebuilt packets into a copy of the current list.
  gif.clear();
  gif.reserve(cur.gif.size() + cur.gif.size() / 8);
  patches_.clear();
  std::size_t pos = 0;
  uint64_t delta = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const gs::Vu1CallRecord& c = cur.calls[work_[k]];
    gif.insert(gif.end(), cur.gif.begin() + static_cast<std::ptrdiff_t>(pos),
               cur.gif.begin() + static_cast<std::ptrdiff_t>(c.gif_offset));
    gif.insert(gif.end(), outputs_[k].begin(), outputs_[k].end());
    pos = std::size_t{c.gif_offset} + c.gif_bytes;
    delta += uint64_t{outputs_[k].size()} - c.gif_bytes;
    patches_.push_back(OffsetPatch{static_cast<uint32_t>(pos), delta});
  }
  gif.insert(gif.end(), cur.gif.begin() + static_cast<std::ptrdiff_t>(pos), cur.gif.end());
  interpolated_calls_ = static_cast<int32_t>(n);

  // Marks behind a rebuilt call move with the size change up to it.
  marks.assign(cur.marks.begin(), cur.marks.end());
  for (gs::GifSideRecord& mark : marks) {
    const auto after = std::upper_bound(patches_.begin(), patches_.end(), mark.position,
                                        [](uint32_t position, const OffsetPatch& p) { return position < p.old_end; });
    if (after != patches_.begin()) mark.position = static_cast<uint32_t>(mark.position + std::prev(after)->delta);
  }
  return true;
}

void FrameInterpolator::RebuildCalls(std::size_t first, std::size_t end, Vu1WorkBlock& block, float t) {
  const InterpolationFrame& cur = current();
  const InterpolationFrame& prev = previous();
  gs::Vu1Memory& memory = block.memory;
  // The blend is plain single precision in the threads' own (default) mode;
  // RunVu1Program sets the VU mode around each rewrite itself.
  const float keep = 1.0f - t;
  for (std::size_t k = first; k < end; ++k) {
    const std::size_t ci = work_[k];
    const gs::Vu1CallRecord& c = cur.calls[ci];
    const gs::Vu1CallRecord& p = prev.calls[static_cast<std::size_t>(cur.match[ci])];
    const uint32_t* c_words = cur.words.data() + c.word_offset;
    const uint32_t* c_input = c_words + kMemoryWords;
    const uint32_t* p_input = Input(prev, p);

    std::memcpy(memory.words, c_words, kMemoryWords * sizeof(uint32_t));
    for (uint32_t q = 0; q < c.buffer_quadwords; ++q)
      std::memcpy(&gs::Vu1Word(memory, c.tops + q, 0), c_input + q * 4, 16);

    BlendRange ranges[2] = {};
    int range_count = 1;
    if (cur.rotated[ci]) {
      // Across a large turn a blended rotation would shrink the model: only
      // the translations move.
      ranges[0] = {3, 1};
      if (c.microcode_address != gs::kVu1VolumeProgram) ranges[1] = {7, 1}, range_count = 2;
    } else if (c.microcode_address == gs::kVu1GridProgram) {
      ranges[0] = {0, 8};
      ranges[1] = {14, 1};
      range_count = 2;
    } else if (c.microcode_address == gs::kVu1VolumeProgram) {
      ranges[0] = {0, 4};
    } else {
      ranges[0] = {0, 12};
    }
    for (int r = 0; r < range_count; ++r) {
      for (uint32_t j = ranges[r].first; j < ranges[r].first + ranges[r].count; ++j) {
        if (j >= c.buffer_quadwords || j >= p.buffer_quadwords) continue;
        for (int i = 0; i < 4; ++i) {
          const uint32_t word = j * 4 + static_cast<uint32_t>(i);
          const float blended = keep * InputFloat(p_input, word) + t * InputFloat(c_input, word);
          gs::Vu1Word(memory, c.tops + j, i) = gs::FloatToBits(blended);
        }
      }
    }

    memory.tops = c.tops;
    memory.itop = c.itop;
    std::vector<uint8_t>& out = outputs_[k];
    out.clear();
    uint32_t start_left = 0;
    if (!gs::RunVu1Program(memory, c.microcode_address, c.start, out, start_left)) {
      // Only programs with a rewrite take part, so this does not happen; the
      // call's own packets stand in for it if it ever does.
      const auto from = cur.gif.begin() + c.gif_offset;
      out.assign(from, from + c.gif_bytes);
    }
  }
}

void FrameInterpolator::WorkerLoop(int index) {
  const std::string name = "interpolation " + std::to_string(index + 1);
  const platform::ThreadCrashStack crash_stack(name.c_str());
  Vu1WorkBlock& block = *workers_[static_cast<std::size_t>(index)].block;
  uint64_t handled = 0;
  for (;;) {
    std::size_t n = 0, w = 0;
    float t = 0.0f;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_cv_.wait(lock, [&] { return stop_ != 0 || generation_ != handled; });
      if (stop_) return;
      handled = generation_;
      n = work_.size();
      w = workers_.size();
      t = factor_;
    }
    const std::size_t i = static_cast<std::size_t>(index);
    RebuildCalls((i + 1) * n / (w + 1), (i + 2) * n / (w + 1), block, t);
    std::lock_guard<std::mutex> lock(mutex_);
    if (--pending_ == 0) done_cv_.notify_one();
  }
}

}  // namespace tavo::render
