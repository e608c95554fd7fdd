/*
 * Turns one frame job into renderer calls on the render thread. The job's older ticks are replayed
 * first so that their packets take effect, then the newest tick, whose last packet list may be
 * replaced by a blended stream; after that come the drawing and the optional screenshot files. The
 * renderer, interpolator and paths come from a context that SetFrameJobContext must install
 * beforehand. Emptied buffers and records travel back inside the job, where the main loop picks
 * them up for reuse.
 */
#include "frame_job_executor.h"

#include <cstdio>
#include <system_error>

#include "frame_interpolator.h"
#include "gs_state.h"
#include "png_writer.h"
#include "renderer.h"
#include "session_log.h"

namespace tavo::platform {
namespace {

// Not owned. While it is null, ExecuteFrameJob returns false before it touches the job.
FrameJobContext* g_context = nullptr;

constexpr std::size_t kMaxSpareBuffers = 4;

// snprintf cuts a longer result to 95 characters. %06llu pads but does not cut, so 42 gives 000042
// and 1234567 keeps its seven digits.
std::string Numbered(const char* format, unsigned long long number) {
  char text[96];
  std::snprintf(text, sizeof text, format, number);
  return text;
}

void Feed(render::Renderer& renderer, render::TickOutput& tick, render::FrameJob& job) {
  renderer.ProcessPacketLists(tick.packet_lists, tick.mark_lists, job.spare_buffers);
}

void SetDrawRecording(render::Renderer& renderer, bool on) { renderer.gs_state().SetDrawingEnabled(on); }

void WriteBytes(const std::filesystem::path& path, const void* data, std::size_t size) {
  // Dump files that cannot be written (nor anything under their names that is
  // not a regular file, which is never waited on) are skipped silently.
  std::error_code ec;
  WriteFileContents(path, data, size, ec);
}

}  // namespace

void SetFrameJobContext(FrameJobContext* context) { g_context = context; }

bool ExecuteFrameJob(render::FrameJob& job) {
  if (!g_context || !g_context->renderer) return false;
  FrameJobContext& ctx = *g_context;
  render::Renderer& renderer = *ctx.renderer;

  if (job.presentation) renderer.ApplySettings(*job.presentation);
  if (job.swapchain_stale) renderer.set_swapchain_out_of_date();
  renderer.set_window_pixel_size(job.window_width, job.window_height);
  // Captures made under the former setting must not be blended with those that follow.
  if (job.interpolation_changed && ctx.interpolator) ctx.interpolator->Reset();

  // Written as i + 1 < size because size() - 1 would wrap around on an empty vector. Three ticks
  // feed 0 and 1 here and leave 2 as the newest.
  for (std::size_t i = 0; i + 1 < job.ticks.size(); ++i) {
    SetDrawRecording(renderer, job.ticks[i].draw);
    Feed(renderer, job.ticks[i], job);
  }
  // A skipped tick may have left recording off; the newest tick is drawn whatever its own draw
  // flag says.
  SetDrawRecording(renderer, true);
  if (job.ticks.empty()) job.ticks.emplace_back();  // a newest tick always exists
  // Taken after emplace_back, which may move the elements.
  render::TickOutput& newest = job.ticks.back();

  bool built = false;
  bool fed = false;
  if (job.interpolate && ctx.interpolator) {
    render::FrameInterpolator& interpolator = *ctx.interpolator;
    const std::size_t lists = newest.packet_lists.size();
    if (lists > 0 && (job.interpolation_records.size() != lists || newest.mark_lists.size() != lists)) {
      // Records that do not match the lists: start the interpolator over and
      // draw the tick as it is.
      interpolator.Reset();
      Feed(renderer, newest, job);
      fed = true;
    } else {
      // Only the last list is captured, as it is the one a blend replaces. With no new list, Build
      // below is still asked for a picture, with the job's new factor.
      if (lists > 0) {
        interpolator.Capture(newest.packet_lists.back(), newest.mark_lists.back(), job.interpolation_records.back());
      }
      // A screenshot shows its vblank's own tick, never a blend whose
      // factor depends on host timing.
      if (job.tick_count <= 1 && !job.screenshot) {
        const auto start = std::chrono::steady_clock::now();
        built = interpolator.Build(job.interpolation_factor, ctx.interpolated_stream, ctx.interpolated_marks);
        if (built) {
          // The statistics give the time per blended frame: builds that
          // found nothing to blend are not counted.
          ctx.interpolation_build_ms += MillisecondsSince(start);
          ++ctx.interpolated_frames;
          // The blended stream takes the place of the last list, so that list must not be fed as
          // well. Three lists become two plus the stream, and the mark lists shrink to two with
          // them to keep one mark list per packet list.
          if (lists > 0) {
            std::vector<std::uint8_t> taken = std::move(newest.packet_lists.back());
            newest.packet_lists.pop_back();
            taken.clear();
            if (job.spare_buffers.size() < kMaxSpareBuffers) job.spare_buffers.push_back(std::move(taken));
            if (newest.mark_lists.size() > newest.packet_lists.size()) {
              newest.mark_lists.resize(newest.packet_lists.size());
            }
          }
        }
      }
    }
  }
  if (!fed) {
    Feed(renderer, newest, job);
    if (built) {
      renderer.ProcessInterpolatedPackets(ctx.interpolated_stream, ctx.interpolated_marks,
                                          ctx.interpolator->capture_counter());
    }
  }
  // The main loop hands these records to the capture pool without clearing them itself.
  for (render::gs::Vu1CallCapture& record : job.interpolation_records) record.Clear();

  // The displayed-frame registers name the frame buffer the GS back end shows.
  renderer.set_display_registers(job.dispfb, job.display);
  renderer.SetDisplayAspect(job.aspect_x, job.aspect_y);
  if (job.movie) {
    render::MovieFrame& m = *job.movie;
    renderer.SetMovieFrame(m.id, m.guest_address, m.byte_size, m.width, m.height, m.pixels);
  }

  const bool ok = renderer.DrawFrame();
  if (!ok) {
    job.gpu_lost = true;
    job.gpu_lost_reason = renderer.frame_failure();
    return false;
  }
  // The native target holds this job's picture only once it is drawn: read
  // before, it would be the frame of the previous job, whose vblank depends
  // on how the main loop split its passes. A frame the renderer skipped
  // without giving up left that older picture there too, so it gives none.
  if (job.screenshot && ctx.paths) {
    const unsigned long long number = job.frame_number;
    if (!renderer.frame_drawn()) {
      LogOnce("screenshot:not-drawn:" + std::to_string(number), kLogWarn, "renderer",
              "screenshot %s skipped: its frame was not drawn", Numbered("native_%06llu", number).c_str());
      return true;
    }
    const std::filesystem::path folder = ctx.paths->root / "screenshots";
    // The picture read back is at the scale the native target was made with.
    const std::string internal_name = "internal_x" + std::to_string(renderer.native_scale()) + "_" +
                                      Numbered("%06llu", number);
    // The memory dump and the movie picture depend on a successful readback, not on whether the
    // PNG files were written.
    if (SaveScreenshot(renderer, folder, Numbered("native_%06llu", number), internal_name)) {
      if (ctx.command_line && ctx.command_line->dump_vram) {
        std::error_code ec;
        std::filesystem::create_directories(ctx.paths->root / "dumps", ec);
        WriteBytes(ctx.paths->root / "dumps" / Numbered("vram_%06llu.bin", number),
                   renderer.gs_state().LocalMemory().Bytes(), render::gs::kGsMemoryBytes);
      }
      const int factor = renderer.movie_upscale_factor();
      std::vector<std::uint8_t> pixels;
      std::int32_t w = 0, h = 0;
      if (factor > 1 && renderer.ReadbackMovieFrame(pixels, w, h)) {
        char name[64];
        std::snprintf(name, sizeof name, "movie_x%d_%06llu.png", factor, number);
        if (!WritePngFile(folder / name, pixels.data(), w, h)) {
          Log(kLogError, "renderer", "cannot write the screenshot %s", name);
        }
      }
    }
  }
  return true;
}

bool SaveScreenshot(render::Renderer& renderer, const std::filesystem::path& folder, const std::string& native_name,
                    const std::string& internal_name) {
  std::vector<std::uint8_t> pixels;
  std::int32_t width = 0, height = 0;
  if (!renderer.ReadbackNativeTarget(pixels, width, height)) return false;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  bool ok = true;
  const std::int32_t scale = renderer.native_scale();
  // One pixel buffer serves both pictures, so the internal one must be written before
  // DownscaleImage shrinks it in place.
  if (scale >= 2) {
    ok = WritePngFile(folder / (internal_name + ".png"), pixels.data(), width, height) && ok;
    DownscaleImage(pixels, width, height, scale);
  }
  // The write stands left of && so that it runs even when the internal picture failed.
  ok = WritePngFile(folder / (native_name + ".png"), pixels.data(), width, height) && ok;
  if (!ok) Log(kLogError, "renderer", "cannot write the screenshot %s", native_name.c_str());
  return true;
}

void DownscaleImage(std::vector<std::uint8_t>& pixels, int& width, int& height, int factor) {
  if (factor < 1) factor = 1;
  // Integer division drops the remainder: a 5 by 5 image at factor 2 becomes 2 by 2, and its fifth
  // row and column are not read.
  const int out_w = width / factor, out_h = height / factor;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(out_w) * out_h * 4, 0);
  const std::uint32_t area = static_cast<std::uint32_t>(factor) * factor;
  for (int y = 0; y < out_h; ++y)
    for (int x = 0; x < out_w; ++x)
      for (int c = 0; c < 4; ++c) {
        std::uint32_t sum = 0;
        for (int dy = 0; dy < factor; ++dy)
          for (int dx = 0; dx < factor; ++dx)
            sum += pixels[(static_cast<std::size_t>(y * factor + dy) * width + (x * factor + dx)) * 4 + c];
        // Adding half the area rounds to nearest: a block of four summing to 10 gives (10 + 2) / 4
        // = 3, where plain division gives 2.
        out[(static_cast<std::size_t>(y) * out_w + x) * 4 + c] = static_cast<std::uint8_t>((sum + area / 2) / area);
      }
  // The sizes change last, because the loops index the source by its old width.
  pixels = std::move(out);
  width = out_w;
  height = out_h;
}

void WriteStepCapture(const Paths& paths, std::uint64_t vblank, const std::vector<std::uint32_t>& pairs,
                      const std::vector<std::uint8_t>& gif) {
  std::error_code ec;
  std::filesystem::create_directories(paths.root / "dumps", ec);
  // The %llu formats need exactly this type; std::uint64_t is unsigned long on some platforms.
  const unsigned long long number = vblank;
  std::vector<std::uint8_t> words;
  words.reserve(pairs.size() * 4);
  // Shifting yields little-endian bytes on any host: 0x11223344 is stored as 44 33 22 11.
  for (std::uint32_t word : pairs)
    for (int shift = 0; shift < 32; shift += 8) words.push_back(static_cast<std::uint8_t>(word >> shift));
  WriteBytes(paths.root / "dumps" / Numbered("vif1_%06llu.bin", number), words.data(), words.size());
  WriteBytes(paths.root / "dumps" / Numbered("gif_%06llu.bin", number), gif.data(), gif.size());
  // pairs holds an address and a word per entry, so eight elements are logged as four words.
  Log(kLogInfo, "dma", "step capture at vblank %llu: %zu VIF1 words, %zu GIF bytes", number, pairs.size() / 2,
      gif.size());
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return static_cast<double>(
             std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count()) /
         1e6;
}

}  // namespace tavo::platform
