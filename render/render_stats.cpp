/*
 * Gathers the renderer's work counters and turns the run totals into the text lines of a report.
 * Each Add method overwrites the last-frame values and adds them to the totals, while ReportLines
 * only reads. AddGsFrame advances frames_drawn and AddFenceWait advances frames_presented, so the
 * two counts can differ and each average must use its own divisor.
 */
#include "render_stats.h"

#include <cstdio>

#include "session_log.h"

namespace tavo::render {

const char* CopyKindName(int kind) {
  // The position is the copy kind's number. Raising kCopyKindCount without adding a name here
  // would leave a null pointer at the end.
  static const char* const kNames[kCopyKindCount] = {"frame as texture", "field copy",   "DATE / shader-blend regions",
                                                     "GPU palettes",     "view syncs",   "conversions",
                                                     "anti-aliasing"};
  return kind >= 0 && kind < kCopyKindCount ? kNames[kind] : "?";
}

void RendererStats::AddFenceWait(double ms) {
  fence_wait_ms = ms;
  total_fence_wait_ms += ms;
  frames_presented++;
}

void RendererStats::AddGsFrame(double record, const GsTextureCounters& counters) {
  // GS time piles up between frames and is moved out here, then zeroed so that it counts once:
  // calls of 1.5 and 0.5 ms give this frame 2.0 ms.
  gs_ms = gs_accumulator_ms;
  gs_accumulator_ms = 0.0;
  record_ms = record;
  textures = counters;
  frames_drawn++;
  total_gs_ms += gs_ms;
  total_record_ms += record;
  total_bytes_uploaded += counters.bytes_uploaded;
  total_cpu_uploaded += counters.cpu_uploaded;
  total_gpu_decoded += counters.gpu_decoded;
  total_memory_updates += counters.memory_updates;
  total_textures_drawn += counters.textures_drawn;
}

// The per-frame counters are mostly 32-bit, but they are summed into 64-bit totals, which leaves
// room for long runs.
void RendererStats::AddDrawStats(const GsDrawStats& s) {
  draws = s;
  total_render_passes += s.render_passes;
  total_barriers += s.barriers;
  total_copies += s.copies;
  total_copied_pixels += s.copied_pixels;
  total_draw_calls += s.draw_calls;
  total_pipeline_binds += s.pipeline_binds;
  total_parameter_updates += s.parameter_updates;
  total_texture_binds += s.texture_binds;
  total_depth_state_changes += s.depth_state_changes;
  for (int k = 0; k < kCopyKindCount; ++k) {
    total_copies_by_kind[k] += s.copies_by_kind[k];
    total_pixels_by_kind[k] += s.pixels_by_kind[k];
  }
}

std::vector<std::pair<int, std::string>> RendererStats::ReportLines() const {
  std::vector<std::pair<int, std::string>> lines;
  // Nothing drawn means no report at all, and it keeps the divisions by n below away from zero.
  if (frames_drawn == 0) return lines;
  const double n = static_cast<double>(frames_drawn);
  char buf[1024];
  // Copies the current text of buf into a new line, so buf can be refilled right after each call.
  auto add = [&] { lines.push_back({platform::kLogInfo, buf}); };
  std::snprintf(buf, sizeof buf,
                "%llu frames drawn; per frame on average: GS processing %.2f ms, recording %.2f ms, %.1f textures drawn, "
                "%.2f decoded on the GPU, %.2f uploaded from the CPU, %.2f GPU memory updates, %.0f KiB uploaded",
                static_cast<unsigned long long>(frames_drawn), total_gs_ms / n, total_record_ms / n,
                total_textures_drawn / n, total_gpu_decoded / n, total_cpu_uploaded / n, total_memory_updates / n,
                total_bytes_uploaded / n / 1024);
  add();
  std::snprintf(buf, sizeof buf,
                "GPU work per frame on average: %.1f render passes, %.1f pipeline barriers, %.1f frame-buffer copies "
                "(%.2f Mpixels)",
                total_render_passes / n, total_barriers / n, total_copies / n, total_copied_pixels / n / 1000000);
  add();
  std::snprintf(buf, sizeof buf,
                "draw state per frame on average: %.1f draw calls, %.1f pipeline binds, %.1f depth state changes, %.1f "
                "parameter updates, %.1f texture binds",
                total_draw_calls / n, total_pipeline_binds / n, total_depth_state_changes / n,
                total_parameter_updates / n, total_texture_binds / n);
  add();
  // Joins the kinds that occurred into one line. With 10 frames, 20 copies of kind 0 and 5,000,000
  // pixels, the piece reads "frame as texture 2.0 (0.50 Mpixels)".
  std::string kinds;
  for (int k = 0; k < kCopyKindCount; ++k) {
    if (total_copies_by_kind[k] == 0) continue;
    std::snprintf(buf, sizeof buf, "%s%s %.1f (%.2f Mpixels)", kinds.empty() ? "" : ", ", CopyKindName(k),
                  total_copies_by_kind[k] / n, total_pixels_by_kind[k] / n / 1000000);
    kinds += buf;
  }
  // Pushed directly instead of through add, because buf holds only the last piece.
  if (!kinds.empty()) lines.push_back({platform::kLogInfo, "frame-buffer copies per frame by kind: " + kinds});
  // These are run totals, not averages, and the line is left out when no blended copy was handled.
  if (blended_processed + blended_reused != 0) {
    std::snprintf(buf, sizeof buf, "blended copies: %llu processed, %llu reused from the copy before (new vertices)",
                  static_cast<unsigned long long>(blended_processed), static_cast<unsigned long long>(blended_reused));
    add();
  }
  // Divides by frames_presented, not n; the check covers a run where frames were drawn but no
  // fence wait was counted.
  std::snprintf(buf, sizeof buf, "%llu frames presented; waiting for the GPU %.2f ms per frame on average",
                static_cast<unsigned long long>(frames_presented),
                frames_presented ? total_fence_wait_ms / frames_presented : 0.0);
  add();
  return lines;
}

}  // namespace tavo::render
