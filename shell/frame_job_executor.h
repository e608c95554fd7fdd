// The render thread's work for one presented frame: presentation changes, the
// GIF packet lists of every tick the frame covers, frame interpolation, the
// display aspect and movie frame, drawing and presenting, then an optional
// screenshot of the frame just drawn (none when it was not drawn) with its
// GS-memory dump and movie-frame PNG. Also the DMA step capture files and the
// timing helper of the main loop's statistics.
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
class FrameInterpolator;
class Renderer;
}

namespace tavo::platform {

// What the executor works with, owned by the main loop and fixed while the
// render thread runs.
struct FrameJobContext {
  render::Renderer* renderer = nullptr;
  render::FrameInterpolator* interpolator = nullptr;  // none: frames are drawn as the ticks left them
  std::vector<std::uint8_t> interpolated_stream;
  render::MarkList interpolated_marks;
  double interpolation_build_ms = 0.0;  // in the builds that blended a frame; read after the render thread stopped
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

// Box-filtered reduction of an RGBA8 image by `factor` (at least 1): each
// output channel is the rounded mean of its factor-by-factor block, alpha
// included; width and height become the reduced size (rounded down, so a
// factor larger than a side leaves no pixels).
void DownscaleImage(std::vector<std::uint8_t>& pixels, int& width, int& height, int factor);

// Writes root/dumps/vif1_NNNNNN.bin (address, word pairs as little-endian
// u32) and gif_NNNNNN.bin for a captured vblank, and logs the sizes.
void WriteStepCapture(const Paths& paths, std::uint64_t vblank, const std::vector<std::uint32_t>& pairs,
                      const std::vector<std::uint8_t>& gif);

double MillisecondsSince(std::chrono::steady_clock::time_point start);

}  // namespace tavo::platform
