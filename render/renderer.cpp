#include "renderer.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <string>

#include "session_log.h"
#include "vk_mem_alloc.h"

namespace tavo::render {

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int32_t ClampScale(int32_t scale) { return std::clamp(scale, 1, 8); }

// The published size is always that of a created native target, a Vulkan image whose sides are within the
// device's image size limit (tens of thousands of pixels): 24 bits a side hold it.
constexpr uint64_t kSideMask = (uint64_t{1} << 24) - 1;
static_assert(std::atomic<uint64_t>::is_always_lock_free);

}  // namespace

void Renderer::PublishRenderSize() {
  const uint64_t packed = (static_cast<uint64_t>(native_width_) & kSideMask) |
                          (static_cast<uint64_t>(native_height_) & kSideMask) << 24 |
                          static_cast<uint64_t>(static_cast<uint16_t>(internal_scale_)) << 48;
  published_size_.store(packed, std::memory_order_release);
}

RenderSize Renderer::published_render_size() const {
  const uint64_t packed = published_size_.load(std::memory_order_acquire);
  return RenderSize{static_cast<int32_t>(packed & kSideMask), static_cast<int32_t>((packed >> 24) & kSideMask),
                    static_cast<int32_t>(packed >> 48)};
}

Renderer::Renderer() : gs_state_(std::make_unique<gs::GsState>()) {}

Renderer::~Renderer() { Shutdown(); }

bool Renderer::Init(SDL_Window* window, const platform::PresentationSettings& presentation, bool /*validation*/,
                    const std::filesystem::path& cache_path, std::string& error) {
  window_ = window;
  presentation_ = presentation;
  internal_scale_ = ClampScale(presentation.internal_scale);
  movie_factor_.store(internal_scale_);
  PublishRenderSize();

  // Validation is driven from outside (the loader's environment), never here.
  if (!context_.Create(window, false, error)) return false;
  Log(platform::kLogInfo, "renderer", "GPU: %s, Vulkan %s, driver %s", context_.device_name.c_str(),
      context_.api_version_text.c_str(), context_.driver_text.c_str());

  cache_path_ = cache_path;
  LoadPipelineCache();

  VkCommandPoolCreateInfo pci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pci.queueFamilyIndex = context_.queue_family;
  VkResult r = vkCreateCommandPool(context_.device, &pci, nullptr, &command_pool_);
  if (r != VK_SUCCESS) {
    command_pool_ = VK_NULL_HANDLE;
    error = "cannot create the command pool: " + VkResultName(r);
    return false;
  }
  VkCommandBufferAllocateInfo cai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  cai.commandPool = command_pool_;
  cai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  cai.commandBufferCount = 2;
  r = vkAllocateCommandBuffers(context_.device, &cai, command_buffers_);
  if (r != VK_SUCCESS) {
    command_buffers_[0] = command_buffers_[1] = VK_NULL_HANDLE;
    error = "cannot allocate the frame command buffers: " + VkResultName(r);
    return false;
  }
  for (uint32_t slot = 0; slot < 2; ++slot) {
    VkSemaphoreCreateInfo sci{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    r = vkCreateSemaphore(context_.device, &sci, nullptr, &image_available_[slot]);
    if (r != VK_SUCCESS) {
      image_available_[slot] = VK_NULL_HANDLE;
      error = "cannot create a frame semaphore: " + VkResultName(r);
      return false;
    }
    VkFenceCreateInfo fci{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    fci.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    r = vkCreateFence(context_.device, &fci, nullptr, &in_flight_[slot]);
    if (r != VK_SUCCESS) {
      in_flight_[slot] = VK_NULL_HANDLE;
      error = "cannot create a frame fence: " + VkResultName(r);
      return false;
    }
  }

  if (!CreateNativeTarget(error, 0, 0)) return false;
  PublishRenderSize();
  if (!ClearNativeTarget(error)) return false;
  // The output pipeline is made with the first swapchain's render pass; a
  // window without a size has none yet and gets both at a later frame.
  if (!RecreateSwapchain(error) && !swapchain_missing_) return false;

  timer_.Init(&context_, 2, gpu_profile_);
  gs_renderer_.set_gpu_timer(&timer_);
  std::string gs_error;
  gs_renderer_available_ = gs_renderer_.Init(&context_, gs_error);
  if (!gs_renderer_available_) Log(platform::kLogError, "renderer", "GS renderer unavailable: %s", gs_error.c_str());
  gs_renderer_.SetInternalScale(internal_scale_);
  StartGsState(presentation.antialiasing);
  MakeMovieUpscaler();
  return true;
}

void Renderer::StartGsState(int antialiasing) {
  gs_renderer_.set_antialiasing_mode(antialiasing);
  gs_state_->SetGpuTargetQuery([this](uint32_t address) { return gs_renderer_.IsTargetAt(address); });
  gs_renderer_.set_local_memory(gs_state_->LocalMemory().Bytes());
  SetTextureDecodeMode(1);
  gs_state_->ClearReplay();
}

void Renderer::MakeMovieUpscaler() {
  upscaler_ = CreateFsr1MovieUpscaler();
  std::string upscale_error;
  upscaler_available_ = upscaler_->CreatePipeline(&context_, upscale_error);
  if (!upscaler_available_)
    Log(platform::kLogError, "renderer", "movie upscaling unavailable: %s", upscale_error.c_str());
}

void Renderer::ResetForTesting(const platform::PresentationSettings& presentation) {
  if (!context_.device) return;
  vkDeviceWaitIdle(context_.device);
  if (presentation.vsync != presentation_.vsync) swapchain_out_of_date_ = true;
  presentation_ = presentation;
  // A size a case told the renderer (ResizeWindow) goes: the swapchain
  // follows the window's own size again, as after Init.
  window_width_ = window_height_ = -1;
  internal_scale_ = ClampScale(presentation.internal_scale);
  movie_factor_.store(internal_scale_);
  movie_factor_locked_ = false;
  // An upscaler that was handed a movie frame holds its images and buffers:
  // a new one, as Init makes.
  if (movie_id_ != 0 || !upscaler_available_) {
    if (upscaler_) upscaler_->Release();
    MakeMovieUpscaler();
  }
  movie_id_ = movie_upscaled_id_ = 0;
  movie_address_ = movie_bytes_ = 0;
  movie_width_ = movie_height_ = 0;
  movie_pixels_.clear();
  upscaled_this_frame_ = false;
  aspect_num_ = 4;
  aspect_den_ = 3;
  std::fill(std::begin(color_scale_), std::end(color_scale_), 1.0f);
  gs_display_width_ = gs_display_height_ = 0;
  blended_valid_ = false;
  blended_generation_ = 0;
  blended_cached_ = gs::DrawList{};
  blended_working_ = gs::DrawList{};
  gs_frame_recorded_ = false;
  frame_draws_ = gs::DrawList{};
  memory_updates_.clear();
  slot_ = 0;
  consecutive_frame_errors_ = 0;
  frame_failure_.clear();
  frame_drawn_ = false;
  overlay_ = nullptr;
  stats_ = RendererStats{};
  gpu_profile_ = false;
  timer_.Destroy();
  timer_ = GpuTimer{};
  timer_.Init(&context_, 2, gpu_profile_);

  failed_resize_key_ = -1;
  std::string error;
  if (native_scale_ != internal_scale_ || native_width_ != 512 * internal_scale_ ||
      native_height_ != 448 * internal_scale_) {
    ResizeNativeTarget(0, 0);
  } else if (!ClearNativeTarget(error)) {
    Log(platform::kLogError, "renderer", "reset: %s", error.c_str());
  }
  PublishRenderSize();

  gs_state_ = std::make_unique<gs::GsState>();
  gs_renderer_.set_gpu_timer(&timer_);
  if (gs_renderer_available_) {
    gs_renderer_.ResetForTesting();
    gs_renderer_.SetInternalScale(internal_scale_);
  }
  StartGsState(presentation.antialiasing);
}

void Renderer::SetTextureDecodeMode(int mode) {
  gs_state_->SetTextureDecodeMode(mode);
  gs_renderer_.set_verify_decodes(mode == 2);
}

void Renderer::ApplySettings(const platform::PresentationSettings& presentation) {
  gs_renderer_.set_antialiasing_mode(presentation.antialiasing);
  if (presentation.vsync != presentation_.vsync) swapchain_out_of_date_ = true;
  presentation_ = presentation;
  const int32_t scale = ClampScale(presentation.internal_scale);
  if (scale != internal_scale_) {
    internal_scale_ = scale;
    if (!movie_factor_locked_) movie_factor_.store(scale);
    if (gs_renderer_available_) gs_renderer_.SetInternalScale(scale);
    PublishRenderSize();
  }
}

void Renderer::ProcessPacketLists(std::vector<std::vector<uint8_t>>& lists, std::vector<MarkList>& marks,
                                  std::vector<std::vector<uint8_t>>& recycled) {
  const auto start = Clock::now();
  // A real list moves the GS state on: the cached blended copy no longer fits.
  if (!lists.empty()) {
    blended_valid_ = false;
    blended_cached_.draws.clear();
    blended_cached_.vertices.clear();
  }
  for (size_t i = 0; i < lists.size(); ++i) {
    std::span<const gs::GifSideRecord> side;
    if (i < marks.size()) side = marks[i];
    gs_state_->ProcessGifPackets(lists[i].data(), lists[i].size(), side);
    gs_state_->TakeDraws(frame_draws_);
    CollectMemoryUpdates();
  }
  for (auto& list : lists) {
    if (recycled.size() >= 4) break;
    list.clear();
    recycled.push_back(std::move(list));
  }
  lists.clear();
  marks.clear();
  stats_.gs_accumulator_ms += MsSince(start);
}

void Renderer::CollectMemoryUpdates() {
  std::vector<gs::MemoryUpdate> updates = gs_state_->TakeMemoryUpdates();
  if (gs_renderer_available_)
    for (auto& u : updates) memory_updates_.push_back(std::move(u));
}

void Renderer::ProcessInterpolatedPackets(std::span<const uint8_t> packets,
                                          std::span<const gs::GifSideRecord> list_table, uint64_t generation) {
  const auto start = Clock::now();
  if (blended_valid_ && generation == blended_generation_ &&
      gs_state_->TryReplayGifPackets(packets.data(), packets.size(), blended_cached_, blended_working_.vertices)) {
    // Same structure as the cached list: its draws with the new vertices.
    blended_working_.draws = blended_cached_.draws;
    frame_draws_.Append(blended_working_);
    stats_.blended_reused++;
  } else {
    gs_state_->RecordGifPackets(packets.data(), packets.size(), list_table);
    blended_cached_.draws.clear();
    blended_cached_.vertices.clear();
    gs_state_->TakeDraws(blended_cached_);
    CollectMemoryUpdates();
    blended_valid_ = gs_state_->ReplayPossible();
    blended_generation_ = generation;
    blended_working_.draws = blended_cached_.draws;
    blended_working_.vertices = blended_cached_.vertices;
    frame_draws_.Append(blended_working_);
    stats_.blended_processed++;
  }
  stats_.gs_accumulator_ms += MsSince(start);
}

void Renderer::SetDisplayAspect(int32_t numerator, int32_t denominator) {
  if (numerator == aspect_num_ && denominator == aspect_den_) return;
  aspect_num_ = numerator;
  aspect_den_ = denominator;
  Log(platform::kLogInfo, "renderer", "display aspect %d:%d", numerator, denominator);
}

void Renderer::SetMovieFrame(uint64_t id, uint32_t guest_address, uint32_t byte_size, int32_t width, int32_t height,
                             std::vector<uint8_t>& pixels) {
  if (id == movie_id_ || pixels.empty()) return;
  movie_id_ = id;
  movie_width_ = width;
  movie_address_ = guest_address;
  movie_bytes_ = byte_size;
  movie_height_ = height;
  movie_pixels_.swap(pixels);
}

void Renderer::SetMovieUpscaleOverride(int32_t factor) {
  movie_factor_.store(std::max(factor, 1));
  movie_factor_locked_ = true;
}

bool Renderer::ReadbackMovieFrame(std::vector<uint8_t>& pixels, int32_t& width, int32_t& height) {
  if (!context_.device || !upscaler_available_ || movie_upscaled_id_ == 0 || !upscaler_->OutputImage()) return false;
  vkDeviceWaitIdle(context_.device);
  width = upscaler_->OutputWidth();
  height = upscaler_->OutputHeight();
  if (!CopyImageToHost(upscaler_->OutputImage(), width, height, pixels)) return false;
  for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
  return true;
}

// An acquire, submit or present error that is not a device loss: logged once
// per call and result code (each ERROR line flushes the log), the swapchain is
// re-created at the next frame, and after too many failing frames in a row the
// run ends as on a lost device.
bool Renderer::EndRun(const char* call, VkResult result) {
  frame_failure_ = std::string(call) + ": " + VkResultName(result);
  Log(platform::kLogError, "renderer", "%s", frame_failure_.c_str());
  return false;
}

bool Renderer::FrameError(const char* call, VkResult result) {
  LogOnce(std::string("renderer:") + call + ":" + std::to_string(static_cast<int>(result)), platform::kLogError,
          "renderer", "%s: %s", call, VkResultName(result).c_str());
  swapchain_out_of_date_ = true;
  if (++consecutive_frame_errors_ >= kMaxConsecutiveFrameErrors) {
    frame_failure_ = std::string(call) + ": " + VkResultName(result);
    Log(platform::kLogError, "renderer", "%d frames in a row failed, the last with %s; giving up as on a lost GPU",
        consecutive_frame_errors_, frame_failure_.c_str());
    return false;
  }
  return true;
}

// After a failed submit the slot's fence was reset and is never signalled, and
// its image-available semaphore was signalled by the acquire and never waited
// on: both are made anew so the slot can be used again.
bool Renderer::RecreateSlotSync(uint32_t slot) {
  vkDeviceWaitIdle(context_.device);
  vkDestroyFence(context_.device, in_flight_[slot], nullptr);
  vkDestroySemaphore(context_.device, image_available_[slot], nullptr);
  in_flight_[slot] = VK_NULL_HANDLE;
  image_available_[slot] = VK_NULL_HANDLE;
  VkFenceCreateInfo fci{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  fci.flags = VK_FENCE_CREATE_SIGNALED_BIT;
  VkSemaphoreCreateInfo sci{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  if (vkCreateFence(context_.device, &fci, nullptr, &in_flight_[slot]) != VK_SUCCESS) {
    in_flight_[slot] = VK_NULL_HANDLE;
    return false;
  }
  if (vkCreateSemaphore(context_.device, &sci, nullptr, &image_available_[slot]) != VK_SUCCESS) {
    image_available_[slot] = VK_NULL_HANDLE;
    return false;
  }
  return true;
}

// A frame that failed after its image was acquired is not submitted: its
// timestamps never run, and the slot's semaphore (signalled by the acquire and
// never waited on) and fence are made anew. A device loss ends the run; any
// other failure is a frame error.
bool Renderer::AbandonFrame(const char* call, VkResult result, bool timer_frame_begun) {
  if (timer_frame_begun) timer_.DiscardFrame(slot_);
  // The GS local-memory updates the frame took never reached the GPU copy:
  // they go out again with the next frame.
  if (gs_frame_recorded_) gs_renderer_.RequeueFrameUpdates(slot_, memory_updates_);
  gs_frame_recorded_ = false;
  // The upscaling passes never ran: no upscaled frame exists until the next
  // frame runs them again.
  if (upscaled_this_frame_) movie_upscaled_id_ = 0;
  upscaled_this_frame_ = false;
  const bool slot_ok = RecreateSlotSync(slot_);
  if (result == VK_ERROR_DEVICE_LOST || !slot_ok) return EndRun(call, result);
  return FrameError(call, result);
}

bool Renderer::DrawFrame() {
  frame_drawn_ = false;
  if (!context_.device) {
    frame_failure_ = "no Vulkan device";
    return false;
  }
  std::string error;
  if (swapchain_out_of_date_ || swapchain_missing_) {
    if (!RecreateSwapchain(error)) {
      if (swapchain_missing_) {
        // A minimised window draws nothing for as long as it stays so: the
        // frame's draws go, and its memory updates become marks for a refresh
        // from current memory, instead of growing every frame until it is back.
        frame_draws_.draws.clear();
        frame_draws_.vertices.clear();
        if (gs_renderer_available_) gs_renderer_.DropUndrawnUpdates(memory_updates_);
        memory_updates_.clear();
        return true;
      }
      frame_failure_ = error;
      Log(platform::kLogError, "renderer", "%s", error.c_str());
      return false;
    }
  }

  if (gs_display_width_ > 0 &&
      (internal_scale_ * gs_display_width_ != native_width_ || internal_scale_ * gs_display_height_ != native_height_ ||
       internal_scale_ != native_scale_)) {
    ResizeNativeTarget(gs_display_width_, gs_display_height_);
  }
  PublishRenderSize();

  const uint32_t slot = slot_;
  const auto wait_start = Clock::now();
  VkResult r = vkWaitForFences(context_.device, 1, &in_flight_[slot], VK_TRUE, UINT64_MAX);
  stats_.AddFenceWait(MsSince(wait_start));
  if (r == VK_ERROR_DEVICE_LOST) return EndRun("vkWaitForFences", r);
  // Without the wait the slot's command buffer may still be in use: no frame.
  if (r != VK_SUCCESS) return FrameError("vkWaitForFences", r);

  uint32_t image_index = 0;
  r = vkAcquireNextImageKHR(context_.device, context_.swapchain, UINT64_MAX, image_available_[slot], VK_NULL_HANDLE,
                            &image_index);
  if (r == VK_ERROR_OUT_OF_DATE_KHR) {
    swapchain_out_of_date_ = true;
    return true;
  }
  // A lost surface (its window's display went away) cannot come back.
  if (r == VK_ERROR_DEVICE_LOST || r == VK_ERROR_SURFACE_LOST_KHR) return EndRun("vkAcquireNextImageKHR", r);
  if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) return FrameError("vkAcquireNextImageKHR", r);

  return RecordAndSubmit(image_index);
}

bool Renderer::RecordAndSubmit(uint32_t image_index) {
  const uint32_t slot = slot_;
  VkCommandBuffer cb = command_buffers_[slot];
  VkResult r = vkResetCommandBuffer(cb, 0);
  if (r != VK_SUCCESS) return AbandonFrame("vkResetCommandBuffer", r, false);
  VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  r = vkBeginCommandBuffer(cb, &bi);
  if (r != VK_SUCCESS) return AbandonFrame("vkBeginCommandBuffer", r, false);
  timer_.BeginFrame(cb, slot);

  // A new movie frame is upscaled once; the GS back end then draws the
  // upscaled picture in place of the movie texture the game uploaded.
  const int32_t factor = movie_factor_.load();
  upscaled_this_frame_ = false;
  if (upscaler_available_ && factor > 1 && movie_id_ != movie_upscaled_id_ && !movie_pixels_.empty()) {
    if (upscaler_->Prepare(cb, slot, movie_pixels_, movie_width_, movie_height_, factor)) {
      movie_upscaled_id_ = movie_id_;
      upscaled_this_frame_ = true;
    } else {
      // A frame the upscaler refused is drawn from its texture: the images
      // still hold an older frame, which must not stand in for it.
      movie_upscaled_id_ = 0;
    }
  }
  if (timer_.available() && timer_.section_timing() && timer_.frame_open())
    timer_.Mark(cb, kSectionMovieUpscaling, 0, 0);
  if (internal_scale_ >= 2 && factor >= 2 && upscaler_available_ && movie_upscaled_id_ != 0 &&
      upscaler_->OutputView())
    gs_renderer_.set_movie(movie_address_, movie_bytes_, movie_width_, movie_height_, upscaler_->OutputView());
  else
    gs_renderer_.set_movie(0, 0, 0, 0, VK_NULL_HANDLE);

  // The GS draw back end records the frame's draw list and copies the
  // displayed picture into the native render target. Without it nothing
  // would ever take the collected draws, so they are dropped with the frame.
  bool has_gs_draws = false;
  gs_frame_recorded_ = false;
  if (!gs_renderer_available_) {
    frame_draws_.draws.clear();
    frame_draws_.vertices.clear();
    memory_updates_.clear();
  } else if (!frame_draws_.draws.empty() || !memory_updates_.empty()) {
    const auto start = Clock::now();
    gs_renderer_.RenderDrawList(cb, slot, frame_draws_, memory_updates_);
    gs_frame_recorded_ = true;
    frame_draws_.draws.clear();
    frame_draws_.vertices.clear();
    memory_updates_.clear();
    stats_.AddGsFrame(MsSince(start), gs_renderer_.texture_stats());
    int32_t w = 0, h = 0;
    gs_renderer_.GetDisplaySize(w, h);
    if (w > 0 && h >= 16) {
      gs_display_width_ = w;
      gs_display_height_ = h;
      gs_renderer_.CopyDisplayTo(cb, native_image_, native_width_, native_height_);
      const float* tint = gs_renderer_.capture_tint();
      color_scale_[0] = tint[0], color_scale_[1] = tint[1], color_scale_[2] = tint[2];
      if (timer_.available() && timer_.section_timing() && timer_.frame_open())
        timer_.Mark(cb, kSectionPresentCopy, 0, 0);
    }
    stats_.AddDrawStats(gs_renderer_.draw_stats());
    has_gs_draws = true;
  }

  VkClearValue clear{};
  clear.color = {{0.0f, 0.0f, 0.0f, 1.0f}};
  VkRenderPassBeginInfo rbi{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
  rbi.renderPass = render_pass_;
  rbi.framebuffer = framebuffers_[image_index];
  rbi.renderArea = {{0, 0}, {context_.swapchain_width, context_.swapchain_height}};
  rbi.clearValueCount = 1;
  rbi.pClearValues = &clear;
  vkCmdBeginRenderPass(cb, &rbi, VK_SUBPASS_CONTENTS_INLINE);
  const Rect rect = FitAspect(static_cast<int32_t>(context_.swapchain_width),
                              static_cast<int32_t>(context_.swapchain_height), aspect_num_, aspect_den_);
  if (rect.width > 0 && rect.height > 0 && native_view_ && output_pipeline_ && descriptor_set_) {
    VkViewport vp{static_cast<float>(rect.x), static_cast<float>(rect.y), static_cast<float>(rect.width),
                  static_cast<float>(rect.height), 0.0f, 1.0f};
    VkRect2D sc{{rect.x, rect.y}, {static_cast<uint32_t>(rect.width), static_cast<uint32_t>(rect.height)}};
    vkCmdSetViewport(cb, 0, 1, &vp);
    vkCmdSetScissor(cb, 0, 1, &sc);
    vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, output_pipeline_);
    vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_layout_, 0, 1, &descriptor_set_, 0, nullptr);
    struct {
      float source_size[2];
      float output_size[2];
      int32_t filter_mode;
      int32_t pad[3];
      float color_scale[4];
    } params{};
    static_assert(sizeof(params) == 48);
    params.source_size[0] = static_cast<float>(native_width_);
    params.source_size[1] = static_cast<float>(native_height_);
    params.output_size[0] = static_cast<float>(rect.width);
    params.output_size[1] = static_cast<float>(rect.height);
    params.filter_mode = presentation_.filter == 0 ? 0 : 1;
    params.color_scale[0] = color_scale_[0];
    params.color_scale[1] = color_scale_[1];
    params.color_scale[2] = color_scale_[2];
    params.color_scale[3] = 1.0f;
    vkCmdPushConstants(cb, pipeline_layout_, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(params), &params);
    vkCmdDraw(cb, 3, 1, 0, 0);
  }
  if (overlay_) {
    VkViewport vp{0.0f, 0.0f, static_cast<float>(context_.swapchain_width),
                  static_cast<float>(context_.swapchain_height), 0.0f, 1.0f};
    VkRect2D sc{{0, 0}, {context_.swapchain_width, context_.swapchain_height}};
    vkCmdSetViewport(cb, 0, 1, &vp);
    vkCmdSetScissor(cb, 0, 1, &sc);
    overlay_(cb);
  }
  vkCmdEndRenderPass(cb);
  timer_.EndFrame(cb, kSectionOutputPass, has_gs_draws);
  r = vkEndCommandBuffer(cb);
  if (r != VK_SUCCESS) return AbandonFrame("vkEndCommandBuffer", r, true);

  VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  si.waitSemaphoreCount = 1;
  si.pWaitSemaphores = &image_available_[slot];
  si.pWaitDstStageMask = &wait_stage;
  si.commandBufferCount = 1;
  si.pCommandBuffers = &cb;
  si.signalSemaphoreCount = 1;
  si.pSignalSemaphores = &render_finished_[image_index];
  // The fence is reset only right before the submit; a failed submit leaves it
  // unsignalled, so the slot's fence and semaphore are then made anew.
  r = vkResetFences(context_.device, 1, &in_flight_[slot]);
  if (r != VK_SUCCESS) return AbandonFrame("vkResetFences", r, true);
  r = vkQueueSubmit(context_.queue, 1, &si, in_flight_[slot]);
  if (r != VK_SUCCESS) return AbandonFrame("vkQueueSubmit", r, true);
  frame_drawn_ = true;
  upscaled_this_frame_ = false;
  if (gs_frame_recorded_) gs_renderer_.FrameSubmitted(slot);
  gs_frame_recorded_ = false;

  VkPresentInfoKHR pi{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
  pi.waitSemaphoreCount = 1;
  pi.pWaitSemaphores = &render_finished_[image_index];
  pi.swapchainCount = 1;
  pi.pSwapchains = &context_.swapchain;
  pi.pImageIndices = &image_index;
  r = vkQueuePresentKHR(context_.queue, &pi);
  slot_ = (slot_ + 1) % 2;
  if (r == VK_SUCCESS) {
    consecutive_frame_errors_ = 0;
    return true;
  }
  if (r == VK_SUBOPTIMAL_KHR || r == VK_ERROR_OUT_OF_DATE_KHR) {
    consecutive_frame_errors_ = 0;
    swapchain_out_of_date_ = true;
    return true;
  }
  if (r == VK_ERROR_SURFACE_LOST_KHR) return EndRun("vkQueuePresentKHR", r);
  if (r == VK_ERROR_DEVICE_LOST) {
    // The next fence wait or acquire reports the loss.
    Log(platform::kLogError, "renderer", "vkQueuePresentKHR: %s", VkResultName(r).c_str());
    return true;
  }
  return FrameError("vkQueuePresentKHR", r);
}

void Renderer::ReportGpuTiming() {
  for (const auto& [level, text] : timer_.ReportLines()) Log(level, "renderer", "%s", text.c_str());
}

void Renderer::Shutdown() {
  if (!context_.device) return;
  for (const auto& [level, text] : stats_.ReportLines()) Log(level, "renderer", "%s", text.c_str());
  const uint64_t compared = gs_renderer_.decodes_compared(), differing = gs_renderer_.decodes_differing();
  if (compared != 0) {
    if (differing != 0)
      Log(platform::kLogWarn, "renderer", "texture decode check: %llu of %llu GPU decodes differ from the CPU decode",
          static_cast<unsigned long long>(differing), static_cast<unsigned long long>(compared));
    else
      Log(platform::kLogInfo, "renderer", "texture decode check: %llu GPU decodes equal to the CPU decode",
          static_cast<unsigned long long>(compared));
  }
  vkDeviceWaitIdle(context_.device);
  timer_.ResolveAll();
  ReportGpuTiming();
  timer_.Destroy();

  DestroyFramebuffers();
  if (upscaler_) upscaler_->Release();
  upscaler_available_ = false;
  gs_renderer_.Shutdown();
  gs_renderer_available_ = false;
  DestroyOutputPipeline();
  if (render_pass_) vkDestroyRenderPass(context_.device, render_pass_, nullptr);
  render_pass_ = VK_NULL_HANDLE;
  if (sampler_) vkDestroySampler(context_.device, sampler_, nullptr);
  sampler_ = VK_NULL_HANDLE;
  DestroyNativeTarget();
  for (uint32_t slot = 0; slot < 2; ++slot) {
    if (image_available_[slot]) vkDestroySemaphore(context_.device, image_available_[slot], nullptr);
    if (in_flight_[slot]) vkDestroyFence(context_.device, in_flight_[slot], nullptr);
    image_available_[slot] = VK_NULL_HANDLE;
    in_flight_[slot] = VK_NULL_HANDLE;
  }
  if (command_pool_) vkDestroyCommandPool(context_.device, command_pool_, nullptr);
  command_pool_ = VK_NULL_HANDLE;
  command_buffers_[0] = command_buffers_[1] = VK_NULL_HANDLE;

  SavePipelineCache();
  context_.Shutdown();
}

}  // namespace tavo::render
