// One presented frame's work for the render thread, moved from the main thread
// into the render worker's single slot, and moved back with its results.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "presentation_settings.h"

namespace tavo::render {

// Stand-ins for the GS core's side-list record and VU1 call capture, which the
// GS emulation defines; they are replaced by its types once it is built. Only
// their storage travels in a job here.
struct SideListRecord {
  uint32_t position = 0;  // byte position in the packet list
  uint32_t length = 0;
  uint32_t guest_address = 0;
  uint32_t kind = 0;  // 1 mark, 0 source record
  int16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
using MarkList = std::vector<SideListRecord>;

struct Vu1CallCaptureStandIn {
  std::vector<uint32_t> records;
  std::vector<uint32_t> memory;
};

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
  std::vector<TickOutput> ticks;
  std::vector<Vu1CallCaptureStandIn> call_captures;
  bool interpolate = false;
  bool interpolation_changed = false;
  int32_t ticks_run = 0;
  double interpolation_position = 0.0;
  uint64_t dispfb = 0;
  uint64_t display = 0;
  int32_t aspect_x = 4;
  int32_t aspect_y = 3;
  std::optional<MovieFrame> movie;
  std::optional<platform::PresentationSettings> presentation;
  bool swapchain_stale = false;
  int32_t window_width = 0;
  int32_t window_height = 0;
  bool screenshot = false;
  uint64_t frame_number = 0;
  bool device_lost = false;
  std::vector<std::vector<uint8_t>> recycled_buffers;

  FrameJob() = default;
  FrameJob(FrameJob&& other) noexcept { *this = std::move(other); }
  FrameJob& operator=(FrameJob&& other) noexcept;
  FrameJob(const FrameJob&) = delete;
  FrameJob& operator=(const FrameJob&) = delete;
};

}  // namespace tavo::render
