// The native render target, the swapchain-dependent objects, the output
// pipeline and the read-backs of the renderer.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "renderer.h"
#include "session_log.h"
#include "shaders.h"
#include "vk_mem_alloc.h"

namespace tavo::render {

// Fits the largest centred rectangle of aspect c:d into an area of a x b. For 4:3 in 1920 x 1080
// the result is 1440 x 1080 at x = 240; for 4:3 in 1280 x 1024 it is 1280 x 960 at y = 32. Any
// side of zero or less gives a default Rect.
Rect FitAspect(int32_t a, int32_t b, int32_t c, int32_t d) {
  if (a <= 0 || b <= 0 || c <= 0 || d <= 0) return {};
  Rect r;
  // Compares c/d with a/b by cross-multiplying, which avoids rounding; 64 bits keep the products
  // from overflowing. When the area is the wider one its height limits the result, otherwise its
  // width does. Divisions round down, so the rectangle does not stick out of the area.
  if (static_cast<int64_t>(c) * b < static_cast<int64_t>(a) * d) {
    r.width = static_cast<int32_t>(static_cast<int64_t>(c) * b / d);
    r.height = b;
  } else {
    r.width = a;
    r.height = static_cast<int32_t>(static_cast<int64_t>(a) * d / c);
  }
  r.x = (a - r.width) / 2;
  r.y = (b - r.height) / 2;
  return r;
}

// The small bias keeps a product that floating point left just below a whole number from dropping
// to the one beneath it. Other fractions are cut off: 101 at 0.5 gives 50. The clamp comes before
// the cast because converting a float outside the range of uint8_t is undefined; 200 at 1.5 gives
// 255.
uint8_t ScaleChannel(uint8_t value, float scale) {
  const float v = std::floor(static_cast<float>(value) * scale + 0.001f);
  return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

namespace {

// Resets and begins a command buffer for one submission; `call` names the
// call that failed.
VkResult BeginOneTime(VkCommandBuffer cb, const char*& call) {
  call = "vkResetCommandBuffer";
  // The buffer must not be pending on the GPU, and its pool must allow single buffers to be reset.
  VkResult r = vkResetCommandBuffer(cb, 0);
  if (r != VK_SUCCESS) return r;
  call = "vkBeginCommandBuffer";
  VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  return vkBeginCommandBuffer(cb, &bi);
}

// Ends a recorded one-time command buffer, submits it without semaphores or
// fence and waits for the queue. A buffer that failed to end is never
// submitted.
VkResult EndSubmitAndWait(VkQueue queue, VkCommandBuffer cb, const char*& call) {
  call = "vkEndCommandBuffer";
  VkResult r = vkEndCommandBuffer(cb);
  if (r != VK_SUCCESS) return r;
  call = "vkQueueSubmit";
  VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  si.commandBufferCount = 1;
  si.pCommandBuffers = &cb;
  r = vkQueueSubmit(queue, 1, &si, VK_NULL_HANDLE);
  if (r != VK_SUCCESS) return r;
  // Waits for all work on the queue, not just this buffer, so that the caller can free its staging
  // buffer and reuse `cb` straight away.
  call = "vkQueueWaitIdle";
  return vkQueueWaitIdle(queue);
}

}  // namespace

// Builds a pipeline for one colour attachment, one sample and triangle lists without culling.
// Viewport and scissor are dynamic, so whoever draws with it must set both first. On failure `out`
// is null.
VkResult CreateGraphicsPipeline(VkDevice device, VkPipelineCache cache, const GraphicsPipelineDesc& desc,
                                VkPipeline& out) {
  VkPipelineShaderStageCreateInfo stages[2]{};
  for (int i = 0; i < 2; ++i) {
    stages[i].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[i].stage = i == 0 ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[i].module = i == 0 ? desc.vertex : desc.fragment;
    stages[i].pName = "main";
  }
  // Only the fragment stage takes specialization constants; null leaves the shader's own defaults.
  stages[1].pSpecializationInfo = desc.fragment_specialization;
  // Used when the description brings no vertex layout; the vertex shader then has to work out its
  // positions without vertex buffers.
  const VkPipelineVertexInputStateCreateInfo no_vertex_input{
      VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  VkPipelineInputAssemblyStateCreateInfo ia{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  VkPipelineViewportStateCreateInfo vp{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
  vp.viewportCount = 1;
  vp.scissorCount = 1;
  VkPipelineRasterizationStateCreateInfo rs{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  rs.polygonMode = VK_POLYGON_MODE_FILL;
  rs.cullMode = VK_CULL_MODE_NONE;
  rs.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
  rs.lineWidth = 1.0f;
  VkPipelineMultisampleStateCreateInfo ms{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  VkPipelineColorBlendStateCreateInfo cb{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  cb.attachmentCount = 1;
  cb.pAttachments = &desc.blend;
  // The description's states are appended as they are. Vulkan forbids listing a state twice, so
  // they must not contain viewport or scissor again. The vector has to live until the create call,
  // which reads it through a pointer.
  std::vector<VkDynamicState> dyn = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  dyn.insert(dyn.end(), desc.more_dynamic_states.begin(), desc.more_dynamic_states.end());
  VkPipelineDynamicStateCreateInfo dy{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
  dy.dynamicStateCount = static_cast<uint32_t>(dyn.size());
  dy.pDynamicStates = dyn.data();
  VkGraphicsPipelineCreateInfo gci{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  gci.stageCount = 2;
  gci.pStages = stages;
  gci.pVertexInputState = desc.vertex_input ? desc.vertex_input : &no_vertex_input;
  gci.pInputAssemblyState = &ia;
  gci.pViewportState = &vp;
  gci.pRasterizationState = &rs;
  gci.pMultisampleState = &ms;
  gci.pDepthStencilState = desc.depth_stencil;
  gci.pColorBlendState = &cb;
  gci.pDynamicState = &dy;
  gci.layout = desc.layout;
  gci.renderPass = desc.render_pass;
  gci.subpass = 0;
  const VkResult r = vkCreateGraphicsPipelines(device, cache, 1, &gci, nullptr, &out);
  if (r != VK_SUCCESS) out = VK_NULL_HANDLE;
  return r;
}

// Sets only the shaders, layout, render pass and write mask; blending, depth, vertex input and
// extra dynamic states stay at the defaults of GraphicsPipelineDesc.
VkResult CreateFullscreenPipeline(VkDevice device, VkPipelineCache cache, VkShaderModule vertex,
                                  VkShaderModule fragment, VkPipelineLayout layout, VkRenderPass render_pass,
                                  VkColorComponentFlags write_mask, VkPipeline& out) {
  GraphicsPipelineDesc desc;
  desc.vertex = vertex;
  desc.fragment = fragment;
  desc.blend.colorWriteMask = write_mask;
  desc.layout = layout;
  desc.render_pass = render_pass;
  return CreateGraphicsPipeline(device, cache, desc, out);
}

// Makes a host-visible buffer that stays mapped for its whole life, so `mapped` can be used
// without map calls. The caller owns it and frees it with vmaDestroyBuffer. The memory need not be
// coherent: flush after writing, invalidate before reading.
VkResult CreateStaging(VmaAllocator allocator, VkDeviceSize size, bool upload, Staging& out) {
  VkBufferCreateInfo bci{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  bci.size = size;
  bci.usage = upload ? VK_BUFFER_USAGE_TRANSFER_SRC_BIT : VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  VmaAllocationCreateInfo aci{};
  aci.usage = VMA_MEMORY_USAGE_AUTO;
  // Uploads are written front to back and may get write-combined memory, which is very slow to
  // read. Read-backs ask for random access, which favours cached memory.
  aci.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT | (upload ? VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT
                                                         : VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT);
  VmaAllocationInfo info{};
  VkResult r = vmaCreateBuffer(allocator, &bci, &aci, &out.buffer, &out.allocation, &info);
  if (r != VK_SUCCESS) {
    out = Staging{};
    return r;
  }
  out.mapped = info.pMappedData;
  return VK_SUCCESS;
}

// Changes the layout of a colour image with one mip level and one layer, and orders the work
// before and after it. Passing UNDEFINED as `from` lets the driver throw the contents away, so use
// it only when the whole image is about to be rewritten.
void ImageBarrier(VkCommandBuffer cb, VkImage image, VkImageLayout from, VkImageLayout to, VkPipelineStageFlags src_stage,
                  VkPipelineStageFlags dst_stage, VkAccessFlags src_access, VkAccessFlags dst_access) {
  VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  b.oldLayout = from;
  b.newLayout = to;
  b.srcAccessMask = src_access;
  b.dstAccessMask = dst_access;
  b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = image;
  b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdPipelineBarrier(cb, src_stage, dst_stage, 0, 0, nullptr, 0, nullptr, 1, &b);
}

// Writes straight over the native_* members, so an existing target must be destroyed or set aside
// first, as ResizeNativeTarget does. A failure after the image was made leaves that image in the
// members for DestroyNativeTarget. The new image has no defined contents or layout until
// UploadNativeTarget has filled it.
bool Renderer::CreateNativeTarget(std::string& error, int32_t width, int32_t height) {
  // Remembers the scale this target was built with, as internal_scale_ may change while the target
  // lives on. A size of zero or less falls back to 512 x 448, which at scale 2 makes 1024 x 896.
  native_scale_ = internal_scale_;
  native_width_ = native_scale_ * (width > 0 ? width : 512);
  native_height_ = native_scale_ * (height > 0 ? height : 448);
  VkImageCreateInfo ici{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  ici.imageType = VK_IMAGE_TYPE_2D;
  ici.format = VK_FORMAT_R8G8B8A8_UNORM;
  ici.extent = {static_cast<uint32_t>(native_width_), static_cast<uint32_t>(native_height_), 1};
  ici.mipLevels = 1;
  ici.arrayLayers = 1;
  ici.samples = VK_SAMPLE_COUNT_1_BIT;
  ici.tiling = VK_IMAGE_TILING_OPTIMAL;
  ici.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
              VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  ici.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  VmaAllocationCreateInfo aci{};
  aci.usage = VMA_MEMORY_USAGE_AUTO_PREFER_DEVICE;
  VkResult r = vmaCreateImage(context_.allocator, &ici, &aci, &native_image_, &native_allocation_, nullptr);
  if (r != VK_SUCCESS) {
    native_image_ = VK_NULL_HANDLE;
    native_allocation_ = nullptr;
    error = "cannot create the native render target: " + VkResultName(r);
    return false;
  }
  VkImageViewCreateInfo vci{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  vci.image = native_image_;
  vci.viewType = VK_IMAGE_VIEW_TYPE_2D;
  vci.format = VK_FORMAT_R8G8B8A8_UNORM;
  vci.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  r = vkCreateImageView(context_.device, &vci, nullptr, &native_view_);
  if (r != VK_SUCCESS) {
    native_view_ = VK_NULL_HANDLE;
    error = "cannot create the native render target: " + VkResultName(r);
    return false;
  }
  // The sampler does not depend on the size, so it is made once and kept; DestroyNativeTarget
  // leaves it alone.
  if (!sampler_) {
    VkSamplerCreateInfo sci{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    sci.magFilter = VK_FILTER_LINEAR;
    sci.minFilter = VK_FILTER_LINEAR;
    sci.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    sci.addressModeU = sci.addressModeV = sci.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    sci.maxLod = 0.0f;
    r = vkCreateSampler(context_.device, &sci, nullptr, &sampler_);
    if (r != VK_SUCCESS) {
      sampler_ = VK_NULL_HANDLE;
      error = "cannot create the output sampler: " + VkResultName(r);
      return false;
    }
  }
  return true;
}

// Does not wait for the GPU, so the caller must make sure that no submitted frame still uses the
// target. The sizes and the scale keep their values.
void Renderer::DestroyNativeTarget() {
  if (!context_.device) return;
  if (native_view_) vkDestroyImageView(context_.device, native_view_, nullptr);
  if (native_image_) vmaDestroyImage(context_.allocator, native_image_, native_allocation_);
  native_view_ = VK_NULL_HANDLE;
  native_image_ = VK_NULL_HANDLE;
  native_allocation_ = nullptr;
}

// Fills the target with opaque black. Besides the colour this matters for the layout: the upload
// leaves the image in the read-only layout that the output descriptor names.
bool Renderer::ClearNativeTarget(std::string& error) {
  std::vector<uint8_t> black(static_cast<size_t>(native_width_) * native_height_ * 4, 0);
  for (size_t i = 3; i < black.size(); i += 4) black[i] = 255;
  return UploadNativeTarget(black, error);
}

bool Renderer::UploadNativeTarget(const std::vector<uint8_t>& pixels, std::string& error) {
  const VkDeviceSize size = static_cast<VkDeviceSize>(native_width_) * native_height_ * 4;
  // The copies below trust `size`, so the pixels must match the target exactly, for instance
  // 3,670,016 bytes for 1024 x 896.
  if (!native_image_ || pixels.size() != size) {
    error = "cannot fill the native render target: no target of that size";
    return false;
  }
  Staging staging;
  VkResult r = CreateStaging(context_.allocator, size, true, staging);
  if (r != VK_SUCCESS) {
    error = "cannot create a staging buffer: " + VkResultName(r);
    return false;
  }
  std::memcpy(staging.mapped, pixels.data(), size);
  vmaFlushAllocation(context_.allocator, staging.allocation, 0, VK_WHOLE_SIZE);

  // Slot 0's command buffer may still be in flight from a frame: wait for the
  // device first (this path is for start-up and re-creation, never per frame).
  vkDeviceWaitIdle(context_.device);
  VkCommandBuffer cb = command_buffers_[0];
  const char* call = "";
  r = BeginOneTime(cb, call);
  if (r != VK_SUCCESS) {
    vmaDestroyBuffer(context_.allocator, staging.buffer, staging.allocation);
    error = std::string("cannot fill the native render target: ") + call + ": " + VkResultName(r);
    return false;
  }
  // The device is idle and the old contents are not wanted, so there is nothing to wait for and
  // UNDEFINED is enough.
  ImageBarrier(cb, native_image_, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
               VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, VK_ACCESS_TRANSFER_WRITE_BIT);
  VkBufferImageCopy copy{};
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.imageExtent = {static_cast<uint32_t>(native_width_), static_cast<uint32_t>(native_height_), 1};
  vkCmdCopyBufferToImage(cb, staging.buffer, native_image_, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
  ImageBarrier(cb, native_image_, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
               VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
               VK_ACCESS_SHADER_READ_BIT);
  r = EndSubmitAndWait(context_.queue, cb, call);
  // The queue is idle once the submission succeeded, so the buffer can go; it is freed before the
  // result is checked so that the failure path does not leak it.
  vmaDestroyBuffer(context_.allocator, staging.buffer, staging.allocation);
  if (r != VK_SUCCESS) {
    error = std::string("cannot fill the native render target: ") + call + ": " + VkResultName(r);
    return false;
  }
  return true;
}

// Points the output pass at the present native view. It does nothing while the set or the view is
// missing, so the two can be made in either order: CreateOutputPipeline calls it after allocating
// the set, ResizeNativeTarget after replacing the view. No submitted command buffer may be using
// the set.
void Renderer::UpdateOutputDescriptor() {
  if (!descriptor_set_ || !native_view_) return;
  VkDescriptorImageInfo ii{sampler_, native_view_, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
  w.dstSet = descriptor_set_;
  w.dstBinding = 0;
  w.descriptorCount = 1;
  w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  w.pImageInfo = &ii;
  vkUpdateDescriptorSets(context_.device, 1, &w, 0, nullptr);
}

// The new target is made before the old one goes: when that fails, the old
// target and the descriptor that names it stay in use, and the same size is
// not tried again until the size or the scale changes.
bool Renderer::ResizeNativeTarget(int32_t width, int32_t height) {
  // Packs the request into one number: the scale from bit 40 up, the width in bits 20 to 39, the
  // height in bits 0 to 19. Scale 2 with 640 x 448 is (2 << 40) + (640 << 20) + 448. The scale is
  // part of it because a size that failed at one scale may fit at another.
  const int64_t key = (static_cast<int64_t>(internal_scale_) << 40) | (static_cast<int64_t>(width & 0xFFFFF) << 20) |
                      (height & 0xFFFFF);
  if (key == failed_resize_key_) return false;
  vkDeviceWaitIdle(context_.device);
  const VkImage old_image = native_image_;
  const VmaAllocation old_allocation = native_allocation_;
  const VkImageView old_view = native_view_;
  const int32_t old_width = native_width_, old_height = native_height_, old_scale = native_scale_;
  // With the members empty, CreateNativeTarget overwrites nothing, and the cleanup after a failure
  // destroys only the new objects. Both targets exist for a while, so memory has to hold the two
  // of them.
  native_image_ = VK_NULL_HANDLE;
  native_allocation_ = nullptr;
  native_view_ = VK_NULL_HANDLE;

  std::string error;
  // Clearing belongs to success: until then the new image is not in the layout that the descriptor
  // promises.
  if (CreateNativeTarget(error, width, height) && ClearNativeTarget(error)) {
    if (old_view) vkDestroyImageView(context_.device, old_view, nullptr);
    if (old_image) vmaDestroyImage(context_.allocator, old_image, old_allocation);
    UpdateOutputDescriptor();
    // No key made from a positive scale equals -1, so this means that no size is barred.
    failed_resize_key_ = -1;
    Log(platform::kLogInfo, "renderer", "native image %dx%d", width, height);
    return true;
  }
  // Removes whatever the failed attempt left. Sizes and scale are restored with the handles
  // because uploads and read-backs compute their byte counts from them.
  DestroyNativeTarget();
  native_image_ = old_image;
  native_allocation_ = old_allocation;
  native_view_ = old_view;
  native_width_ = old_width;
  native_height_ = old_height;
  native_scale_ = old_scale;
  failed_resize_key_ = key;
  Log(platform::kLogError, "renderer", "%s", error.c_str());
  return false;
}

// The framebuffers refer to swapchain views, so they go before the swapchain is replaced. Entries
// can be null when RecreateSwapchain stopped halfway. The device must be idle.
void Renderer::DestroyFramebuffers() {
  if (!context_.device) return;
  for (VkFramebuffer f : framebuffers_)
    if (f) vkDestroyFramebuffer(context_.device, f, nullptr);
  for (VkSemaphore s : render_finished_)
    if (s) vkDestroySemaphore(context_.device, s, nullptr);
  framebuffers_.clear();
  render_finished_.clear();
}

// Describes a single pass that clears a swapchain image, draws to it and leaves it ready to
// present. It depends on the swapchain's format, so the swapchain has to exist first.
bool Renderer::CreateRenderPass(std::string& error) {
  VkAttachmentDescription att{};
  att.format = context_.swapchain_format;
  att.samples = VK_SAMPLE_COUNT_1_BIT;
  att.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  att.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  att.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  att.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  // The clear makes the old contents worthless, so they need not be kept. The final layout is
  // reached at the end of the pass, which saves a separate barrier before presenting.
  att.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  att.finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  VkSubpassDescription sub{};
  sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  sub.colorAttachmentCount = 1;
  sub.pColorAttachments = &ref;
  // Holds the layout change at the colour output stage. A submission that waits there for the
  // acquired image then cannot have its transition run before the image is available.
  VkSubpassDependency dep{};
  dep.srcSubpass = VK_SUBPASS_EXTERNAL;
  dep.dstSubpass = 0;
  dep.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  dep.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  dep.srcAccessMask = 0;
  dep.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  VkRenderPassCreateInfo rci{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
  rci.attachmentCount = 1;
  rci.pAttachments = &att;
  rci.subpassCount = 1;
  rci.pSubpasses = &sub;
  rci.dependencyCount = 1;
  rci.pDependencies = &dep;
  VkResult r = vkCreateRenderPass(context_.device, &rci, nullptr, &render_pass_);
  if (r != VK_SUCCESS) {
    render_pass_ = VK_NULL_HANDLE;
    error = "cannot create the output render pass: " + VkResultName(r);
    return false;
  }
  return true;
}

// Rebuilds everything that hangs on the swapchain, in order of dependence: swapchain, then render
// pass and pipeline if the format calls for it, then framebuffers and semaphores. The old
// framebuffers are gone even if a later step fails, so after false there is nothing complete to
// draw to.
bool Renderer::RecreateSwapchain(std::string& error) {
  int32_t width = window_width_, height = window_height_;
  // A negative size means that none was recorded, so SDL is asked. Pixels are needed here, not
  // window units, which differ on high-density displays.
  if (width < 0 || height < 0) {
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window_, &w, &h);
    width = w;
    height = h;
  }
  vkDeviceWaitIdle(context_.device);
  const VkFormat old_format = context_.swapchain_format;
  DestroyFramebuffers();
  if (!context_.CreateSwapchain(width, height, presentation_.vsync, error)) {
    // CreateSwapchain can return false without an error text. That is taken as having no swapchain
    // for now, as with a window without a size, and not as a failure.
    swapchain_missing_ = error.empty();
    return false;
  }
  swapchain_missing_ = false;
  // Most rebuilds, such as a resize, keep the format, and then the render pass and pipeline carry
  // on unchanged.
  if (!render_pass_ || context_.swapchain_format != old_format) {
    if (render_pass_) vkDestroyRenderPass(context_.device, render_pass_, nullptr);
    render_pass_ = VK_NULL_HANDLE;
    if (!CreateRenderPass(error)) return false;
    // The pipeline is made for the render pass's format, so it follows it; the
    // first swapchain may come after start-up (a window without a size).
    DestroyOutputPipeline();
    if (!CreateOutputPipeline(error)) return false;
  }
  const size_t n = context_.swapchain_views.size();
  // Null entries first, so that DestroyFramebuffers can clean up if the loop stops partway.
  framebuffers_.assign(n, VK_NULL_HANDLE);
  render_finished_.assign(n, VK_NULL_HANDLE);
  for (size_t i = 0; i < n; ++i) {
    VkFramebufferCreateInfo fci{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
    fci.renderPass = render_pass_;
    fci.attachmentCount = 1;
    fci.pAttachments = &context_.swapchain_views[i];
    fci.width = context_.swapchain_width;
    fci.height = context_.swapchain_height;
    fci.layers = 1;
    VkResult r = vkCreateFramebuffer(context_.device, &fci, nullptr, &framebuffers_[i]);
    if (r != VK_SUCCESS) {
      framebuffers_[i] = VK_NULL_HANDLE;
      error = "cannot create a swapchain framebuffer: " + VkResultName(r);
      return false;
    }
    // There is one semaphore per swapchain image rather than per frame, because presentation may
    // hold on to it until that same image is acquired again.
    VkSemaphoreCreateInfo sci{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    r = vkCreateSemaphore(context_.device, &sci, nullptr, &render_finished_[i]);
    if (r != VK_SUCCESS) {
      render_finished_[i] = VK_NULL_HANDLE;
      error = "cannot create a swapchain semaphore: " + VkResultName(r);
      return false;
    }
  }
  // Reached only when the whole set is complete; the early returns leave the flag as it was.
  swapchain_out_of_date_ = false;
  return true;
}

// Copes with a half-built pipeline and with being called twice, since null handles are skipped and
// all handles are cleared. The descriptor set has no destroy call of its own: it is freed with its
// pool.
void Renderer::DestroyOutputPipeline() {
  if (!context_.device) return;
  if (output_pipeline_) vkDestroyPipeline(context_.device, output_pipeline_, nullptr);
  if (pipeline_layout_) vkDestroyPipelineLayout(context_.device, pipeline_layout_, nullptr);
  if (descriptor_pool_) vkDestroyDescriptorPool(context_.device, descriptor_pool_, nullptr);
  if (set_layout_) vkDestroyDescriptorSetLayout(context_.device, set_layout_, nullptr);
  output_pipeline_ = VK_NULL_HANDLE;
  pipeline_layout_ = VK_NULL_HANDLE;
  descriptor_pool_ = VK_NULL_HANDLE;
  descriptor_set_ = VK_NULL_HANDLE;
  set_layout_ = VK_NULL_HANDLE;
}

// Needs render_pass_ to exist, and the handles it fills to be null or already destroyed. The
// lambda frees whatever earlier steps made, so a failure leaves no partial pipeline.
bool Renderer::CreateOutputPipeline(std::string& error) {
  const VkDevice dev = context_.device;
  auto fail = [&](const char* what, VkResult r) {
    error = std::string("cannot create the output pipeline: ") + what + ": " + VkResultName(r);
    DestroyOutputPipeline();
    return false;
  };
  VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT,
                                       nullptr};
  VkDescriptorSetLayoutCreateInfo lci{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  lci.bindingCount = 1;
  lci.pBindings = &binding;
  VkResult r = vkCreateDescriptorSetLayout(dev, &lci, nullptr, &set_layout_);
  if (r != VK_SUCCESS) {
    set_layout_ = VK_NULL_HANDLE;
    return fail("descriptor set layout", r);
  }
  // Only the fragment stage sees these 48 bytes; the draw code must push them with the same stage
  // flag and stay within that range.
  VkPushConstantRange range{VK_SHADER_STAGE_FRAGMENT_BIT, 0, 48};
  VkPipelineLayoutCreateInfo plci{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  plci.setLayoutCount = 1;
  plci.pSetLayouts = &set_layout_;
  plci.pushConstantRangeCount = 1;
  plci.pPushConstantRanges = &range;
  r = vkCreatePipelineLayout(dev, &plci, nullptr, &pipeline_layout_);
  if (r != VK_SUCCESS) {
    pipeline_layout_ = VK_NULL_HANDLE;
    return fail("pipeline layout", r);
  }
  VkDescriptorPoolSize ps{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1};
  VkDescriptorPoolCreateInfo dpci{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  dpci.maxSets = 1;
  dpci.poolSizeCount = 1;
  dpci.pPoolSizes = &ps;
  r = vkCreateDescriptorPool(dev, &dpci, nullptr, &descriptor_pool_);
  if (r != VK_SUCCESS) {
    descriptor_pool_ = VK_NULL_HANDLE;
    return fail("descriptor pool", r);
  }
  VkDescriptorSetAllocateInfo dsai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  dsai.descriptorPool = descriptor_pool_;
  dsai.descriptorSetCount = 1;
  dsai.pSetLayouts = &set_layout_;
  r = vkAllocateDescriptorSets(dev, &dsai, &descriptor_set_);
  if (r != VK_SUCCESS) {
    descriptor_set_ = VK_NULL_HANDLE;
    return fail("descriptor set", r);
  }
  // A rebuilt pipeline comes with a new, empty descriptor set, which must be pointed at the native
  // view again before it is drawn with.
  UpdateOutputDescriptor();

  const ShaderCode vs = FullscreenVertexShader();
  const ShaderCode fs = OutputFragmentShader();
  VkShaderModule modules[2] = {};
  for (int i = 0; i < 2; ++i) {
    const ShaderCode& code = i == 0 ? vs : fs;
    VkShaderModuleCreateInfo smci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    smci.codeSize = code.bytes;
    smci.pCode = code.words;
    r = vkCreateShaderModule(dev, &smci, nullptr, &modules[i]);
    if (r != VK_SUCCESS) {
      // If the second module fails, the first one is still ours to destroy, as the lambda knows
      // only the members.
      if (i == 1) vkDestroyShaderModule(dev, modules[0], nullptr);
      return fail("shader module", r);
    }
  }
  r = CreateFullscreenPipeline(dev, context_.pipeline_cache, modules[0], modules[1], pipeline_layout_, render_pass_,
                               VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                                   VK_COLOR_COMPONENT_A_BIT,
                               output_pipeline_);
  vkDestroyShaderModule(dev, modules[0], nullptr);
  vkDestroyShaderModule(dev, modules[1], nullptr);
  if (r != VK_SUCCESS) {
    output_pipeline_ = VK_NULL_HANDLE;
    error = "cannot create the output pipeline: " + VkResultName(r);
    DestroyOutputPipeline();
    return false;
  }
  return true;
}

// Reads an RGBA image of four bytes per pixel into `pixels`, blocking until the GPU is done. The
// image must allow transfer reads and be in the read-only shader layout, to which it returns
// afterwards. `pixels` is changed only on success.
bool Renderer::CopyImageToHost(VkImage image, int32_t width, int32_t height, std::vector<uint8_t>& pixels) {
  if (!image || width <= 0 || height <= 0) return false;
  const VkDeviceSize size = static_cast<VkDeviceSize>(width) * height * 4;
  Staging staging;
  if (CreateStaging(context_.allocator, size, false, staging) != VK_SUCCESS) return false;
  // Borrows the current slot's command buffer, so that buffer must be neither recording nor
  // pending; ReadbackNativeTarget waits for the device first.
  VkCommandBuffer cb = command_buffers_[slot_];
  const char* call = "";
  VkResult r = BeginOneTime(cb, call);
  if (r != VK_SUCCESS) {
    vmaDestroyBuffer(context_.allocator, staging.buffer, staging.allocation);
    Log(platform::kLogError, "renderer", "cannot read an image back: %s: %s", call, VkResultName(r).c_str());
    return false;
  }
  // The function does not know who wrote the image last, so it waits for every stage and makes all
  // kinds of writes visible to the copy.
  ImageBarrier(cb, image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
               VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_MEMORY_WRITE_BIT,
               VK_ACCESS_TRANSFER_READ_BIT);
  VkBufferImageCopy copy{};
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.imageExtent = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1};
  vkCmdCopyImageToBuffer(cb, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, staging.buffer, 1, &copy);
  ImageBarrier(cb, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
               VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_TRANSFER_READ_BIT,
               VK_ACCESS_SHADER_READ_BIT);
  r = EndSubmitAndWait(context_.queue, cb, call);
  if (r != VK_SUCCESS)
    Log(platform::kLogError, "renderer", "cannot read an image back: %s: %s", call, VkResultName(r).c_str());
  if (r == VK_SUCCESS) {
    // On memory that is not coherent the CPU could otherwise read stale cache contents instead of
    // the copied image.
    vmaInvalidateAllocation(context_.allocator, staging.allocation, 0, VK_WHOLE_SIZE);
    pixels.resize(size);
    std::memcpy(pixels.data(), staging.mapped, size);
  }
  vmaDestroyBuffer(context_.allocator, staging.buffer, staging.allocation);
  return r == VK_SUCCESS;
}

// Returns the native image with color_scale_ applied to the CPU copy; the image on the GPU stays
// as it is. `width` and `height` are the scaled native size and are set even when the copy fails.
bool Renderer::ReadbackNativeTarget(std::vector<uint8_t>& pixels, int32_t& width, int32_t& height) {
  if (!context_.device) return false;
  vkDeviceWaitIdle(context_.device);
  width = native_width_;
  height = native_height_;
  if (!CopyImageToHost(native_image_, width, height, pixels)) return false;
  // Scales red, green and blue separately, so 200 at a scale of 0.5 becomes 100, and makes each
  // pixel opaque whatever alpha the rendering left behind.
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
    for (int c = 0; c < 3; ++c) pixels[i + c] = ScaleChannel(pixels[i + c], color_scale_[c]);
    pixels[i + 3] = 255;
  }
  return true;
}

}  // namespace tavo::render
