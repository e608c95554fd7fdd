// The renderer's counters: the last drawn frame's values (read by the debug
// overlay without a lock) and run totals, reported as averages at shutdown.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tavo::render {

constexpr int kCopyKindCount = 7;
const char* CopyKindName(int kind);

// The GS draw back end's per-frame work counters.
struct GsDrawStats {
  uint32_t render_passes = 0;
  uint32_t barriers = 0;
  uint32_t copies = 0;
  uint64_t copied_pixels = 0;
  uint32_t draw_calls = 0;
  uint32_t pipeline_binds = 0;
  uint32_t parameter_updates = 0;
  uint32_t texture_binds = 0;
  uint32_t depth_state_changes = 0;
  uint32_t copies_by_kind[kCopyKindCount] = {};
  uint64_t pixels_by_kind[kCopyKindCount] = {};
};

// The GS draw back end's per-frame texture counters.
struct GsTextureCounters {
  uint32_t textures_drawn = 0;
  uint32_t gpu_decoded = 0;
  uint32_t cpu_uploaded = 0;
  uint32_t memory_updates = 0;
  uint64_t bytes_uploaded = 0;
  uint32_t images_alive = 0;
  uint64_t image_bytes = 0;
};

struct RendererStats {
  // last frame
  double gs_ms = 0.0;
  double record_ms = 0.0;
  double fence_wait_ms = 0.0;
  GsTextureCounters textures;
  GsDrawStats draws;
  // since the last frame with GS draws
  double gs_accumulator_ms = 0.0;
  // run totals
  uint64_t frames_drawn = 0;
  double total_gs_ms = 0.0;
  double total_record_ms = 0.0;
  double total_fence_wait_ms = 0.0;
  uint64_t frames_presented = 0;
  uint64_t total_bytes_uploaded = 0;
  uint64_t total_cpu_uploaded = 0;
  uint64_t total_gpu_decoded = 0;
  uint64_t total_memory_updates = 0;
  uint64_t total_textures_drawn = 0;
  uint64_t total_render_passes = 0;
  uint64_t total_barriers = 0;
  uint64_t total_copies = 0;
  uint64_t total_copied_pixels = 0;
  uint64_t total_draw_calls = 0;
  uint64_t total_pipeline_binds = 0;
  uint64_t total_parameter_updates = 0;
  uint64_t total_texture_binds = 0;
  uint64_t total_depth_state_changes = 0;
  uint64_t total_copies_by_kind[kCopyKindCount] = {};
  uint64_t total_pixels_by_kind[kCopyKindCount] = {};
  uint64_t blended_processed = 0;
  uint64_t blended_reused = 0;

  void AddFenceWait(double ms);
  // After the back end recorded a frame: times and texture counters.
  void AddGsFrame(double record_ms, const GsTextureCounters& counters);
  // After the present copy: the back end's draw counters.
  void AddDrawStats(const GsDrawStats& stats);
  // The statistics lines of the shutdown report (level, text).
  std::vector<std::pair<int, std::string>> ReportLines() const;
};

}  // namespace tavo::render
