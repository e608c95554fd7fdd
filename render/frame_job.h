// One presented frame's work for the render thread, moved from the main thread
// into the render worker's single slot, and moved back with its results.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gs_state.h"
#include "presentation_settings.h"
#include "vif1.h"

namespace tavo::render {

using MarkList = std::vector<gs::GifSideRecord>;

struct TickOutput {
  bool draw = true;
  std::vector<std::vector<uint8_t>> packet_lists;
  std::vector<MarkList> mark_lists;
};

struct MovieFrame {
  uint64_t id = 0;
  uint32_t guest_address = 0;
  uint32_t byte_size = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;  // RGBA
};

struct FrameJob {
  std::vector<TickOutput> ticks;  // one per game tick run for this frame; the last is always drawn
  std::vector<gs::Vu1CallCapture> interpolation_records;  // one per list closed at a vsync wait
  bool interpolate = false;
  bool interpolation_changed = false;  // the executor resets the interpolator
  int32_t tick_count = 0;              // ticks the pacer ran for this frame
  double interpolation_factor = 0.0;   // time since the last tick / 0.016683333333333335 s
  uint64_t dispfb = 0;                 // of the game's last display environment
  uint64_t display = 0;
  int32_t aspect_x = 4;  // 16:9 when bit 16 of the main context's first word is set
  int32_t aspect_y = 3;
  std::optional<MovieFrame> movie;
  std::optional<platform::PresentationSettings> presentation;  // changed settings, applied first
  bool swapchain_stale = false;                                // set after a window resize
  int32_t window_width = 0;                                    // pixel size as SDL reports it
  int32_t window_height = 0;
  bool screenshot = false;
  uint64_t frame_number = 0;  // for screenshot and dump file names
  // Results on the way back to the main thread.
  bool gpu_lost = false;
  std::string gpu_lost_reason;  // the Vulkan call and result that ended the run, when the renderer knows them
  std::vector<std::vector<uint8_t>> spare_buffers;  // up to 4 emptied packet buffers for reuse

  FrameJob() = default;
  FrameJob(FrameJob&& other) noexcept { *this = std::move(other); }
  FrameJob& operator=(FrameJob&& other) noexcept;
  FrameJob(const FrameJob&) = delete;
  FrameJob& operator=(const FrameJob&) = delete;
};

}  // namespace tavo::render
