// The Vulkan renderer: turns the GS output of each frame job into a presented
// frame. It owns the Vulkan context, the GPU timer, the GS emulation state, the
// native render target and the output pass that draws that target letterboxed
// into the swapchain image. Used by one thread at a time; no locks.
#pragma once

#include <volk.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "frame_job.h"
#include "gpu_timer.h"
#include "gs_renderer.h"
#include "gs_state.h"
#include "movie_upscaler.h"
#include "presentation_settings.h"
#include "render_stats.h"
#include "vulkan_context.h"

struct SDL_Window;
typedef struct VmaAllocation_T* VmaAllocation;

namespace tavo::render {


struct Rect {
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

// The largest rectangle of aspect numerator:denominator centred in the area.
Rect FitAspect(int32_t area_width, int32_t area_height, int32_t numerator, int32_t denominator);

// The output shader's colour scale on one 0-255 channel value.
uint8_t ScaleChannel(uint8_t value, float scale);

// Consecutive frames with an acquire, submit or present error (other than an
// out-of-date swapchain) after which DrawFrame gives up as on a lost device.
constexpr int kMaxConsecutiveFrameErrors = 8;

// The native render target's size and the internal scale, as the render
// thread last published them for other threads.
struct RenderSize {
  int32_t width = 0;
  int32_t height = 0;
  int32_t internal_scale = 1;
  bool operator==(const RenderSize&) const = default;
};

class Renderer {
 public:
  using OverlayCallback = std::function<void(VkCommandBuffer cb)>;

  Renderer();
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  bool Init(SDL_Window* window, const platform::PresentationSettings& presentation, bool validation,
            const std::filesystem::path& cache_path, std::string& error);
  void ApplySettings(const platform::PresentationSettings& presentation);
  void ProcessPacketLists(std::vector<std::vector<uint8_t>>& lists, std::vector<MarkList>& marks,
                          std::vector<std::vector<uint8_t>>& recycled);
  // Feeds one blended packet list of the frame interpolator; `generation` is
  // its capture counter. A list of the same generation as the last fully
  // processed one only has its vertices rewritten (packet-list replay).
  void ProcessInterpolatedPackets(std::span<const uint8_t> packets, std::span<const gs::GifSideRecord> list_table,
                                  uint64_t generation);
  void SetDisplayAspect(int32_t numerator, int32_t denominator);
  void SetMovieFrame(uint64_t id, uint32_t guest_address, uint32_t byte_size, int32_t width, int32_t height,
                     std::vector<uint8_t>& pixels);
  bool DrawFrame();
  bool ReadbackNativeTarget(std::vector<uint8_t>& pixels, int32_t& width, int32_t& height);
  bool ReadbackMovieFrame(std::vector<uint8_t>& pixels, int32_t& width, int32_t& height);
  void SetMovieUpscaleOverride(int32_t factor);
  void Shutdown();
  // Brings an initialised renderer back to the state Init leaves it in with
  // `presentation` on the same window, keeping the device, the swapchain and
  // the pipelines: the GS emulation, the back end's targets and textures, the
  // native target, the frame slots' state, the statistics and the timer start
  // over, and an upscaler that was handed a movie frame is made anew. For
  // test programs that share one renderer between their cases.
  void ResetForTesting(const platform::PresentationSettings& presentation);

  // Native render target and output pass.
  bool CreateNativeTarget(std::string& error, int32_t width, int32_t height);
  bool ClearNativeTarget(std::string& error);
  bool ResizeNativeTarget(int32_t width, int32_t height);
  bool RecreateSwapchain(std::string& error);
  void DestroyFramebuffers();
  bool CreateOutputPipeline(std::string& error);
  bool CopyImageToHost(VkImage image, int32_t width, int32_t height, std::vector<uint8_t>& pixels);
  // Fills the native target with `pixels` (RGBA, its exact size) through a
  // staging buffer and waits for the queue; ClearNativeTarget uses it for black.
  bool UploadNativeTarget(const std::vector<uint8_t>& pixels, std::string& error);

  // Pipeline cache file.
  void LoadPipelineCache();
  void SavePipelineCache();

  void ReportGpuTiming();

  // Members set directly by the frame-job function and the application.
  void set_window_pixel_size(int32_t w, int32_t h) { window_width_ = w, window_height_ = h; }
  void set_swapchain_out_of_date() { swapchain_out_of_date_ = true; }
  void set_gpu_profile(bool on) { gpu_profile_ = on; }
  void set_overlay_callback(OverlayCallback cb) { overlay_ = std::move(cb); }
  // The output render pass the overlay draws in (null before the first swapchain).
  VkRenderPass output_render_pass() const { return render_pass_; }
  // The game's last display environment: DISPFB names the displayed frame buffer.
  void set_display_registers(uint64_t dispfb, uint64_t display) { gs_renderer_.set_display_registers(dispfb, display); }
  // 0 decode textures on the CPU and upload them, 1 decode on the GPU (the
  // default), 2 both, comparing the GPU decode with the CPU one.
  void SetTextureDecodeMode(int mode);

  VulkanContext& context() { return context_; }
  const RendererStats& stats() const { return stats_; }
  const GpuTimer& gpu_timer() const { return timer_; }
  const platform::PresentationSettings& presentation() const { return presentation_; }
  // The thread that drives the renderer only (the render thread while it runs).
  int32_t internal_scale() const { return internal_scale_; }
  int32_t native_width() const { return native_width_; }
  int32_t native_height() const { return native_height_; }
  int32_t native_scale() const { return native_scale_; }
  VkImage native_image() const { return native_image_; }
  bool swapchain_out_of_date() const { return swapchain_out_of_date_; }
  bool swapchain_missing() const { return swapchain_missing_; }
  int32_t aspect_numerator() const { return aspect_num_; }
  int32_t aspect_denominator() const { return aspect_den_; }
  int32_t movie_upscale_factor() const { return movie_factor_.load(); }
  // What made the last DrawFrame that returned false give up: the Vulkan call
  // and its result ("vkQueueSubmit: VK_ERROR_DEVICE_LOST"), or the swapchain
  // error text; empty while no frame has failed so.
  const std::string& frame_failure() const { return frame_failure_; }
  // True when the last DrawFrame submitted its frame, so the native target
  // holds that frame's picture; false when it skipped the frame (a minimised
  // window, an out-of-date swapchain, a frame error it retries next time).
  bool frame_drawn() const { return frame_drawn_; }
  // Any thread: the native target's size and the internal scale as of the
  // last Init, ApplySettings or DrawFrame, read together in one atomic load.
  RenderSize published_render_size() const;
  uint64_t pipeline_cache_bytes_loaded() const { return cache_bytes_loaded_; }
  VkPipeline output_pipeline() const { return output_pipeline_; }
  gs::GsState& gs_state() { return *gs_state_; }
  GsRenderer& gs_renderer() { return gs_renderer_; }
  bool gs_renderer_available() const { return gs_renderer_available_; }
  bool movie_upscaler_available() const { return upscaler_available_; }
  const gs::DrawList& frame_draws() const { return frame_draws_; }
  size_t pending_memory_updates() const { return memory_updates_.size(); }

 private:
  bool RecordAndSubmit(uint32_t image_index);
  void CollectMemoryUpdates();
  bool FrameError(const char* call, VkResult result);
  // Logs "call: result" and keeps it as the frame failure; returns false.
  bool EndRun(const char* call, VkResult result);
  bool AbandonFrame(const char* call, VkResult result, bool timer_frame_begun);
  bool RecreateSlotSync(uint32_t slot);
  void DestroyOutputPipeline();
  void DestroyNativeTarget();
  void UpdateOutputDescriptor();
  bool CreateRenderPass(std::string& error);
  // Init's last steps, repeated by ResetForTesting: the GS state wired to the
  // back end with the anti-aliasing mode, and a new movie upscaler.
  void StartGsState(int antialiasing);
  void MakeMovieUpscaler();

  SDL_Window* window_ = nullptr;
  int32_t window_width_ = -1;
  int32_t window_height_ = -1;
  VulkanContext context_;
  std::filesystem::path cache_path_;
  uint64_t cache_bytes_loaded_ = 0;
  platform::PresentationSettings presentation_;
  int32_t internal_scale_ = 1;
  int32_t aspect_num_ = 4;
  int32_t aspect_den_ = 3;
  bool swapchain_out_of_date_ = false;
  bool swapchain_missing_ = false;

  // Output pass and native render target.
  VkRenderPass render_pass_ = VK_NULL_HANDLE;
  std::vector<VkFramebuffer> framebuffers_;
  VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
  VkPipelineLayout pipeline_layout_ = VK_NULL_HANDLE;
  VkPipeline output_pipeline_ = VK_NULL_HANDLE;
  VkDescriptorPool descriptor_pool_ = VK_NULL_HANDLE;
  VkDescriptorSet descriptor_set_ = VK_NULL_HANDLE;
  VkSampler sampler_ = VK_NULL_HANDLE;
  VkImage native_image_ = VK_NULL_HANDLE;
  VmaAllocation native_allocation_ = nullptr;
  VkImageView native_view_ = VK_NULL_HANDLE;
  int32_t native_width_ = 0;
  int32_t native_height_ = 0;
  int32_t native_scale_ = 1;
  // The last resize that failed, so a failing size is not retried every frame.
  int64_t failed_resize_key_ = -1;

  // Frame slots.
  VkCommandPool command_pool_ = VK_NULL_HANDLE;
  VkCommandBuffer command_buffers_[2] = {};
  VkSemaphore image_available_[2] = {};
  VkFence in_flight_[2] = {};
  std::vector<VkSemaphore> render_finished_;
  uint32_t slot_ = 0;
  int consecutive_frame_errors_ = 0;
  std::string frame_failure_;
  bool frame_drawn_ = false;

  OverlayCallback overlay_;
  RendererStats stats_;
  GpuTimer timer_;
  bool gpu_profile_ = false;
  std::unique_ptr<gs::GsState> gs_state_;  // 4 MiB of local memory: on the heap
  GsRenderer gs_renderer_;
  bool gs_renderer_available_ = false;
  bool gs_frame_recorded_ = false;  // the frame being recorded holds GS work
  gs::DrawList frame_draws_;                     // draws of every list since the last frame
  std::vector<gs::MemoryUpdate> memory_updates_;  // local-memory updates collected with them

  // The blended-copy cache: the draw list of the last fully processed blended
  // list (valid while the GS state can replay it) and the working list whose
  // vertices a replay rewrites.
  bool blended_valid_ = false;
  uint64_t blended_generation_ = 0;
  gs::DrawList blended_cached_;
  gs::DrawList blended_working_;

  int32_t gs_display_width_ = 0;
  int32_t gs_display_height_ = 0;
  float color_scale_[3] = {1.0f, 1.0f, 1.0f};

  // Written by PublishRenderSize on the driving thread, read by
  // published_render_size on any other: width, height and internal scale
  // packed into one word (24, 24 and 16 bits) so they are read as one.
  void PublishRenderSize();
  std::atomic<uint64_t> published_size_{uint64_t{1} << 48};  // no target yet, scale 1

  // Movie upscaling and the current movie frame.
  std::unique_ptr<MovieUpscaler> upscaler_;
  bool upscaler_available_ = false;
  bool upscaled_this_frame_ = false;  // the frame being recorded ran the upscaler
  std::atomic<int32_t> movie_factor_{1};
  uint64_t movie_id_ = 0;
  uint64_t movie_upscaled_id_ = 0;
  uint32_t movie_address_ = 0;
  uint32_t movie_bytes_ = 0;
  int32_t movie_width_ = 0;
  int32_t movie_height_ = 0;
  bool movie_factor_locked_ = false;
  std::vector<uint8_t> movie_pixels_;
};

}  // namespace tavo::render
