// The render thread's work for one presented frame: presentation changes, the
// GIF packet lists of every tick the frame covers, frame interpolation, the
// display aspect and movie frame, an optional screenshot with its GS-memory
// dump and movie-frame PNG, then drawing and presenting. Also the DMA step
// capture files and the timing helper of the main loop's statistics.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "command_line.h"
#include "frame_job.h"  // render/: FrameJob, TickOutput, MarkList
#include "paths.h"

namespace tavo::render {
class Renderer;
}

namespace tavo::platform {

// Stand-in for the renderer's frame interpolator, which comes with the GS
// draw back end: it keeps no frames and never builds an in-between stream, so
// frames are drawn from the newest tick as they are. The executor drives it
// through the interpolator's operations.
class FrameInterpolatorStandIn {
 public:
  virtual ~FrameInterpolatorStandIn() = default;
  virtual void Reset() {}
  virtual void PushFrame(const std::vector<std::uint8_t>& gif_list, const render::MarkList& marks,
                         const render::gs::Vu1CallCapture& record) {
    (void)gif_list, (void)marks, (void)record;
  }
  // True when an in-between stream was built into `stream` and `marks`.
  virtual bool Build(double factor, std::vector<std::uint8_t>& stream, render::MarkList& marks) {
    (void)factor, (void)stream, (void)marks;
    return false;
  }
  virtual std::uint64_t Generation() const { return 0; }
};

// Stand-in for the renderer's call that draws an in-between stream in place
// of the newest tick's last list (it arrives with the GS draw back end):
// the stream is logged once and not drawn.
void ProcessInterpolatedPacketsStandIn(render::Renderer& renderer, std::vector<std::uint8_t>& stream,
                                       render::MarkList& marks, std::uint64_t generation);

// What the executor works with, owned by the main loop and fixed while the
// render thread runs.
struct FrameJobContext {
  render::Renderer* renderer = nullptr;
  FrameInterpolatorStandIn* interpolator = nullptr;
  std::vector<std::uint8_t> interpolated_stream;
  render::MarkList interpolated_marks;
  double interpolation_build_ms = 0.0;  // time spent in Build, read after the render thread stopped
  std::uint64_t interpolated_frames = 0;
  const Paths* paths = nullptr;
  const CommandLine* command_line = nullptr;
};

// Installs the context ExecuteFrameJob uses (null: none). Main thread, while
// the render thread is not running.
void SetFrameJobContext(FrameJobContext* context);

// Runs one job on the render thread; returns Renderer::DrawFrame's result
// (the outcome travels in the job's gpu_lost).
bool ExecuteFrameJob(render::FrameJob& job);

// Reads the frame presented last back and writes it as PNG: the internal
// picture when the scale is 2 or more, and always the native picture. True
// when the readback worked, whatever became of the files.
bool SaveScreenshot(render::Renderer& renderer, const std::filesystem::path& folder, const std::string& native_name,
                    const std::string& internal_name);

// Reduces an RGBA picture in place by `scale`: each output pixel is the
// rounded mean of its scale-by-scale block; sizes are divided rounding down.
void DownscaleImage(std::vector<std::uint8_t>& rgba, std::int32_t& width, std::int32_t& height, std::int32_t scale);

// Writes root/dumps/vif1_NNNNNN.bin (address, word pairs as little-endian
// u32) and gif_NNNNNN.bin for a captured vblank, and logs the sizes.
void WriteStepCapture(const Paths& paths, std::uint64_t vblank, const std::vector<std::uint32_t>& pairs,
                      const std::vector<std::uint8_t>& gif);

double MillisecondsSince(std::chrono::steady_clock::time_point start);

}  // namespace tavo::platform
