// The GS draw back end's resources: start-up and teardown, images and
// buffers, layout transitions, deferred destruction, the internal scale and
// the address tables of the decode and conversion programs.
#include <algorithm>
#include <cstring>

#include "gs_renderer.h"
#include "gpu_timer.h"
#include "session_log.h"
#include "shaders.h"
#include "vk_mem_alloc.h"
#include "vulkan_context.h"

namespace tavo::render {

namespace {

// Builds, tracks and frees the Vulkan objects the renderer draws with. Init creates them in
// dependency order and, on failure, returns with whatever exists still stored in the members, so
// Shutdown can release a half-built renderer by testing handles for null. Image creation,
// transitions and destruction share GsImage, whose layout field records the last layout put into a
// command buffer and so decides the next barrier. Destruction is either immediate, which needs an
// idle device, or deferred through one of two frame slots. ResetForTesting reuses the same
// helpers, so changes to what Init creates usually need matching changes in both the reset and the
// teardown.
constexpr VkImageUsageFlags kWorkUsage =
    VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;

}  // namespace

// Maps a layout to the pipeline stages that use it and to its read and write access bits, kept
// apart. TransitionImages needs the split: leaving a layout needs only its writes made available,
// while entering one needs both reads and writes made visible. The fields are stages, read, write,
// in that order.
LayoutAccessInfo LayoutAccess(uint32_t layout) {
  switch (layout) {
    // Nothing has to be waited for or flushed here, since a transition out of this layout is
    // allowed to discard the old contents. A freshly created image starts from this case.
    case VK_IMAGE_LAYOUT_UNDEFINED:
      return {VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0, 0};
    case VK_IMAGE_LAYOUT_GENERAL:
      return {VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT,
              VK_ACCESS_SHADER_WRITE_BIT};
    case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
      return {VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_COLOR_ATTACHMENT_READ_BIT,
              VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT};
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL:
      return {VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
              VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT, VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT};
    // The depth test stages are listed beside the fragment shader because this layout lets depth
    // be tested and sampled together. The write mask is 0, so leaving the layout flushes nothing
    // and just waits for those stages.
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL:
      return {VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
                  VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
              VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT, 0};
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL:
      return {VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT,
              0};
    case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL:
      return {VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT, 0};
    case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL:
      return {VK_PIPELINE_STAGE_TRANSFER_BIT, 0, VK_ACCESS_TRANSFER_WRITE_BIT};
    // An unlisted layout gets the widest stages and access, which costs speed but still orders the
    // work correctly. Add a case above when a new layout becomes common.
    default:
      return {VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_MEMORY_READ_BIT, VK_ACCESS_MEMORY_WRITE_BIT};
  }
}

// Fills one flat array with forward tables (pixel position to address) followed by inverse ones
// (address to pixel position), each covering a single page from address 0. The forward tables
// start at entry 0 for CT32, 2048 for CT16, 6144 for CT16S, 10240 for T8 and 18432 for T4, and end
// at 34816. Shaders that index this array depend on the order and the offsets, so a table cannot
// be moved or resized here alone.
std::vector<uint32_t> BuildSwizzleTables() {
  std::vector<uint32_t> t;
  t.reserve(kSwizzleTableEntries);
  // Rows are the outer loop, so the entry for a pixel is y * 64 + x. Dividing the byte address by
  // 4 turns it into a word index: byte address 20 is stored as 5. The 16-bit tables divide by 2
  // for the same reason, and the T8 table keeps the byte address.
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 64; ++x) t.push_back(gs::SwizzleGsAddress(gs::kPsmCt32, 0, 1, x, y) / 4);
  for (uint32_t psm : {gs::kPsmCt16, gs::kPsmCt16S})
    for (uint32_t y = 0; y < 64; ++y)
      for (uint32_t x = 0; x < 64; ++x) t.push_back(gs::SwizzleGsAddress(psm, 0, 1, x, y) / 2);
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 128; ++x) t.push_back(gs::SwizzleGsAddress(gs::kPsmT8, 0, 2, x, y));
  for (uint32_t y = 0; y < 128; ++y)
    for (uint32_t x = 0; x < 128; ++x) {
      uint32_t nibble = 0;
      // Two 4-bit pixels share a byte, so the address is counted in nibbles: byte 10 with nibble 1
      // gives 10 * 2 + 1 = 21. The nibble is reset to 0 for each pixel before the call fills it
      // in.
      const uint32_t a = gs::SwizzleGsAddress(gs::kPsmT4, 0, 2, x, y, &nibble);
      t.push_back(a * 2 + nibble);
    }
  // The inverse tables begin where the forward ones stop, at 34816. They take another 2048 + 4096
  // + 4096 = 10240 entries, so kSwizzleTableEntries must be at least 45056, or the writes below
  // run past the end of the vector.
  const size_t inverse = t.size();
  t.resize(kSwizzleTableEntries, 0);
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 64; ++x)
      t[inverse + gs::SwizzleGsAddress(gs::kPsmCt32, 0, 1, x, y) / 4] = y * 256 + x;
  // Skips the 2048 CT32 inverse entries. CT16 then starts at 36864 and CT16S at 40960, in the same
  // order as their forward tables.
  size_t base = inverse + 2048;
  for (uint32_t psm : {gs::kPsmCt16, gs::kPsmCt16S}) {
    for (uint32_t y = 0; y < 64; ++y)
      for (uint32_t x = 0; x < 64; ++x) t[base + gs::SwizzleGsAddress(psm, 0, 1, x, y) / 2] = y * 256 + x;
    base += 4096;
  }
  return t;
}

GsRenderer::GsRenderer() {
  texture_cache_.max_load_factor(1.0f);
  pipelines_.max_load_factor(1.0f);
}

// An earlier explicit Shutdown does no harm, because it clears device_ and the second call then
// returns early.
GsRenderer::~GsRenderer() { Shutdown(); }

// Blocks until the device is idle and counts the stall in device_waits_. Shutdown and
// ResetForTesting call vkDeviceWaitIdle directly, so their waits are not counted.
void GsRenderer::WaitForDevice() {
  vkDeviceWaitIdle(device_);
  device_waits_++;
}

// The tag identifies the warning, not the text, so two messages under the same tag count as one.
// The message is passed as an argument to "%s", so a percent sign in it is printed as it stands.
void GsRenderer::WarnOnce(const char* tag, const char* message) {
  LogOnce(std::string("gsvk:") + tag, platform::kLogWarn, "renderer", "%s", message);
}

// Creates a single-level 2D image with its view and writes to the GsImage only once both exist, so
// a failure leaves the caller's struct as it was. Success overwrites the old handles without
// freeing them: destroy or defer the previous image first. The new image is in the undefined
// layout and needs a transition before use.
bool GsRenderer::CreateImage(GsImage& image, int32_t width, int32_t height, VkImageUsageFlags usage,
                             VkFormat format) {
  if (width <= 0 || height <= 0) return false;
  // Forced failures for tests. The first pass_images_ calls go through, then the next fail_images_
  // calls fail: with 2 and 1, the third call fails and the fourth succeeds again. Calls with a bad
  // size return before this and use up neither counter.
  if (pass_images_ > 0) {
    --pass_images_;
  } else if (fail_images_ > 0) {
    --fail_images_;
    return false;
  }
  VkImageCreateInfo ici{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  ici.imageType = VK_IMAGE_TYPE_2D;
  ici.format = format;
  ici.extent = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1};
  ici.mipLevels = 1;
  ici.arrayLayers = 1;
  ici.samples = VK_SAMPLE_COUNT_1_BIT;
  ici.tiling = VK_IMAGE_TILING_OPTIMAL;
  ici.usage = usage;
  ici.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  ici.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  VmaAllocationCreateInfo aci{};
  aci.usage = VMA_MEMORY_USAGE_AUTO_PREFER_DEVICE;
  VkImage handle = VK_NULL_HANDLE;
  VmaAllocation allocation = nullptr;
  if (vmaCreateImage(context_->allocator, &ici, &aci, &handle, &allocation, nullptr) != VK_SUCCESS) return false;
  // The view and later barriers must name the aspect that the format has. D32 is the one depth
  // format recognised here, so another depth format would need adding to this test.
  const uint32_t aspect = format == VK_FORMAT_D32_SFLOAT ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
  VkImageViewCreateInfo vci{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  vci.image = handle;
  vci.viewType = VK_IMAGE_VIEW_TYPE_2D;
  vci.format = format;
  vci.subresourceRange = {aspect, 0, 1, 0, 1};
  VkImageView view = VK_NULL_HANDLE;
  if (vkCreateImageView(device_, &vci, nullptr, &view) != VK_SUCCESS) {
    // The image has no owner yet, so it has to be freed here or it would leak.
    vmaDestroyImage(context_->allocator, handle, allocation);
    return false;
  }
  image.image = handle;
  image.allocation = allocation;
  image.view = view;
  image.layout = VK_IMAGE_LAYOUT_UNDEFINED;
  image.aspect = aspect;
  image.width = width;
  image.height = height;
  return true;
}

// Makes sure the buffer holds at least size bytes, keeping the present one if it is large enough.
// Growing destroys the old buffer at once and drops its contents, so the device must have finished
// with it and the caller must write its data again. If creation fails the buffer is left empty,
// not at its old size.
bool GsRenderer::EnsureBuffer(GsBuffer& buffer, uint64_t size, VkBufferUsageFlags usage, bool random_access) {
  // Only the capacity is compared. A caller that asks for a different usage or access pattern gets
  // the existing buffer unchanged, so keep those arguments the same for a given buffer.
  if (buffer.buffer && buffer.capacity >= size) return true;
  DestroyBuffer(buffer);
  if (fail_buffers_ > 0) {
    --fail_buffers_;
    return false;
  }
  // Capacity doubles from 64 KiB so that slowly growing requests do not reallocate every time. A
  // request for 100000 bytes gets 131072, and one for 524288 gets exactly that after three
  // doublings.
  uint64_t capacity = 65536;
  while (capacity < size) capacity <<= 1;
  VkBufferCreateInfo bci{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  bci.size = capacity;
  bci.usage = usage;
  VmaAllocationCreateInfo aci{};
  aci.usage = VMA_MEMORY_USAGE_AUTO;
  // The memory stays mapped for the life of the buffer, so callers write through buffer.mapped
  // without map calls. Sequential-write memory may be uncached and very slow to read on the CPU,
  // so buffers the CPU reads back should ask for random access.
  aci.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT | (random_access ? VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT
                                                                : VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT);
  VmaAllocationInfo info{};
  if (vmaCreateBuffer(context_->allocator, &bci, &aci, &buffer.buffer, &buffer.allocation, &info) != VK_SUCCESS) {
    buffer = GsBuffer{};
    return false;
  }
  buffer.mapped = info.pMappedData;
  buffer.capacity = capacity;
  return true;
}

// Frees at once, view before image, so no pending command buffer may still use it;
// DeferImageDestruction is for images that might be in use. An empty image is accepted, and with
// no device the struct is simply cleared.
void GsRenderer::DestroyImage(GsImage& image) {
  if (device_) {
    if (image.view) vkDestroyImageView(device_, image.view, nullptr);
    if (image.image) vmaDestroyImage(context_->allocator, image.image, image.allocation);
  }
  image = GsImage{};
}

void GsRenderer::DestroyBuffer(GsBuffer& buffer) {
  if (device_ && buffer.buffer) vmaDestroyBuffer(context_->allocator, buffer.buffer, buffer.allocation);
  buffer = GsBuffer{};
}

// Moves up to four images to new layouts with a single barrier call, taking each old layout from
// image->layout. That field changes when the command is recorded, not when it runs, so command
// buffers must be submitted in the order they were recorded.
void GsRenderer::TransitionImages(VkCommandBuffer cb, std::initializer_list<std::pair<GsImage*, uint32_t>> list) {
  VkImageMemoryBarrier barriers[4];
  uint32_t n = 0;
  VkPipelineStageFlags src = 0, dst = 0;
  for (const auto& [image, layout] : list) {
    // An image already in the requested layout gets no barrier, so two writes in a row in the same
    // layout need a barrier from the caller. Entries beyond the fourth real transition are skipped
    // and keep their recorded layout, so longer lists must be split.
    if (!image || !image->image || image->layout == layout || n >= 4) continue;
    const LayoutAccessInfo from = LayoutAccess(image->layout);
    const LayoutAccessInfo to = LayoutAccess(layout);
    VkImageMemoryBarrier& b = barriers[n++];
    b = VkImageMemoryBarrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    // Reads need no flush, so just the old layout's writes go in the source mask. From transfer
    // destination to shader read-only this gives transfer write as the source, and shader read in
    // the compute and fragment stages as the destination.
    b.srcAccessMask = from.write;
    b.dstAccessMask = to.read | to.write;
    b.oldLayout = static_cast<VkImageLayout>(image->layout);
    b.newLayout = static_cast<VkImageLayout>(layout);
    b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image->image;
    b.subresourceRange = {image->aspect, 0, 1, 0, 1};
    // The stage masks are shared by the whole call, so each image waits for the old stages of all
    // the others in the list. Grouping saves calls at the price of this wider wait.
    src |= from.stages;
    dst |= to.stages;
    image->layout = layout;
  }
  // With no barriers the stage masks would be 0, so the call is left out. The counter below counts
  // barrier calls, not images.
  if (n == 0) return;
  vkCmdPipelineBarrier(cb, src, dst, 0, 0, nullptr, 0, nullptr, n, barriers);
  draw_stats_.barriers++;
}

void GsRenderer::TransitionImage(VkCommandBuffer cb, GsImage& image, uint32_t layout) {
  TransitionImages(cb, {{&image, layout}});
}

// Hands ownership of the image to a frame slot's retired list and empties the caller's struct, so
// the same handles cannot be freed twice. The slot number is reduced to its lowest bit: frame 7
// uses slot 1 and frame 8 uses slot 0.
void GsRenderer::DeferImageDestruction(uint32_t slot, GsImage& image) {
  if (image.image) slots_[slot & 1].retired_images.push_back(image);
  image = GsImage{};
}

// The framebuffer goes first because it refers to the views of both images. Destruction is
// immediate, so the device must be idle, and the entry stays in targets_ until the caller erases
// it.
void GsRenderer::DestroyTarget(GsTarget& t) {
  if (device_ && t.framebuffer) vkDestroyFramebuffer(device_, t.framebuffer, nullptr);
  t.framebuffer = VK_NULL_HANDLE;
  DestroyImage(t.color);
  DestroyImage(t.depth);
}

// Clamps to 1 through 8, so 0 becomes 1 and 12 becomes 8. Before Init the value is just stored.
// Afterwards a real change drops the targets, which were sized for the old scale, together with
// their contents.
void GsRenderer::SetInternalScale(int32_t scale) {
  scale = std::clamp(scale, 1, 8);
  if (scale == internal_scale_) return;
  internal_scale_ = scale;
  if (!device_) return;
  // DestroyTarget frees at once, and frames already submitted may still be drawing to these
  // targets.
  WaitForDevice();
  for (auto& [key, t] : targets_) DestroyTarget(t);
  targets_.clear();
  // The captured picture came from the old scale, so it must not be presented as current.
  captured_ = false;
  Log(platform::kLogInfo, "renderer", "internal scale %dx", scale);
}

// Compares in 256-byte blocks, while fbp counts 8192-byte pages, hence the factor of 32: fbp 70
// starts at block 2240. Just the start address matches, so a block inside a target gives false.
bool GsRenderer::IsTargetAt(uint32_t block_address) const {
  for (const auto& [key, t] : targets_)
    if (t.fbp * 32 == block_address) return true;
  return false;
}

// Stores a borrowed view. Neither Shutdown nor ResetForTesting destroys it, so its owner must keep
// it alive for as long as it is set here and clear it with a null view before freeing it.
void GsRenderer::set_movie(uint32_t address, uint32_t bytes, int32_t width, int32_t height, VkImageView view) {
  movie_address_ = address;
  movie_bytes_ = bytes;
  movie_width_ = width;
  movie_height_ = height;
  movie_view_ = view;
}

// The size is in bytes, though the code pointer is to 32-bit words. The caller owns the module; it
// can be destroyed as soon as the pipelines built from it exist.
VkShaderModule GsRenderer::CreateModule(const uint32_t* words, size_t bytes) {
  VkShaderModuleCreateInfo ci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
  ci.codeSize = bytes;
  ci.pCode = words;
  VkShaderModule module = VK_NULL_HANDLE;
  if (vkCreateShaderModule(device_, &ci, nullptr, &module) != VK_SUCCESS) return VK_NULL_HANDLE;
  return module;
}

// Creates the set layout, pipeline layout and pipeline in turn, stopping at the first failure.
// Handles made before the failure stay in the caller's variables, which are members here, so
// Shutdown frees them. push_bytes must match the push constant block in the shader.
bool GsRenderer::CreateComputePipeline(const VkDescriptorSetLayoutBinding* bindings, uint32_t count,
                                       uint32_t push_bytes, const ShaderCode& code,
                                       VkDescriptorSetLayout& set_layout, VkPipelineLayout& layout,
                                       VkPipeline& pipeline) {
  VkDescriptorSetLayoutCreateInfo lci{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  lci.bindingCount = count;
  lci.pBindings = bindings;
  VkPushConstantRange range{VK_SHADER_STAGE_COMPUTE_BIT, 0, push_bytes};
  VkPipelineLayoutCreateInfo plci{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  plci.setLayoutCount = 1;
  // This points at the output parameter, which is still unset here. It is filled by the first call
  // in the && chain below, so the order of that chain matters.
  plci.pSetLayouts = &set_layout;
  plci.pushConstantRangeCount = 1;
  plci.pPushConstantRanges = &range;
  VkShaderModule module = VK_NULL_HANDLE;
  bool ok = vkCreateDescriptorSetLayout(device_, &lci, nullptr, &set_layout) == VK_SUCCESS &&
            vkCreatePipelineLayout(device_, &plci, nullptr, &layout) == VK_SUCCESS &&
            (module = CreateModule(code.words, code.bytes)) != VK_NULL_HANDLE;
  if (ok) {
    VkComputePipelineCreateInfo cpci{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    cpci.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
    cpci.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    cpci.stage.module = module;
    cpci.stage.pName = "main";
    cpci.layout = layout;
    ok = vkCreateComputePipelines(device_, context_->pipeline_cache, 1, &cpci, nullptr, &pipeline) == VK_SUCCESS;
    if (!ok) pipeline = VK_NULL_HANDLE;
  }
  // Runs on success and failure alike, since the finished pipeline no longer needs the module.
  if (module) vkDestroyShaderModule(device_, module, nullptr);
  return ok;
}

// ---------------------------------------------------------------------------
// Start-up.

bool GsRenderer::CreateRenderPass(std::string& error) {
  VkAttachmentDescription att[2]{};
  att[0].format = VK_FORMAT_R8G8B8A8_UNORM;
  att[1].format = VK_FORMAT_D32_SFLOAT;
  for (int i = 0; i < 2; ++i) {
    att[i].samples = VK_SAMPLE_COUNT_1_BIT;
    // Loading and storing both attachments keeps their contents between passes, so a pass can be
    // ended for a copy or a texture read and then resumed on the same target.
    att[i].loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    att[i].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    att[i].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    att[i].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  }
  // Equal initial and final layouts mean the pass changes no layout itself. Both images must be
  // moved to these layouts before it begins, and the layout recorded in GsImage is still right
  // after it ends.
  att[0].initialLayout = att[0].finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  att[1].initialLayout = att[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
  VkAttachmentReference color{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  VkAttachmentReference depth{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
  VkSubpassDescription sub{};
  sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  sub.colorAttachmentCount = 1;
  sub.pColorAttachments = &color;
  sub.pDepthStencilAttachment = &depth;
  VkRenderPassCreateInfo rci{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
  rci.attachmentCount = 2;
  rci.pAttachments = att;
  rci.subpassCount = 1;
  rci.pSubpasses = &sub;
  if (vkCreateRenderPass(device_, &rci, nullptr, &render_pass_) != VK_SUCCESS) {
    render_pass_ = VK_NULL_HANDLE;
    error = "cannot create the GS render pass";
    return false;
  }
  return true;
}

bool GsRenderer::CreateLayouts(std::string& error) {
  VkDescriptorSetLayoutBinding frame[4]{};
  for (uint32_t i = 0; i < 4; ++i)
    frame[i] = {i + 1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
  VkDescriptorSetLayoutCreateInfo lci{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  lci.bindingCount = 4;
  lci.pBindings = frame;
  VkDescriptorSetLayoutBinding texture{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT,
                                       nullptr};
  VkDescriptorSetLayoutCreateInfo tci{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  tci.bindingCount = 1;
  tci.pBindings = &texture;
  if (vkCreateDescriptorSetLayout(device_, &lci, nullptr, &frame_set_layout_) != VK_SUCCESS ||
      vkCreateDescriptorSetLayout(device_, &tci, nullptr, &texture_set_layout_) != VK_SUCCESS) {
    error = "cannot create the GS descriptor set layouts";
    return false;
  }
  // Array position gives the set number in the shaders: the frame set is 0 and the texture set is
  // 1. Swapping them would break each draw pipeline built on this layout.
  VkDescriptorSetLayout sets[2] = {frame_set_layout_, texture_set_layout_};
  // One range covers both stages, so a push into it must name the vertex and fragment stages
  // together. Vulkan guarantees only 128 bytes of push constants, which limits how far
  // GsDrawConstants can grow on every device.
  VkPushConstantRange range{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(GsDrawConstants)};
  VkPipelineLayoutCreateInfo plci{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  plci.setLayoutCount = 2;
  plci.pSetLayouts = sets;
  plci.pushConstantRangeCount = 1;
  plci.pPushConstantRanges = &range;
  if (vkCreatePipelineLayout(device_, &plci, nullptr, &draw_layout_) != VK_SUCCESS) {
    draw_layout_ = VK_NULL_HANDLE;
    error = "cannot create the GS pipeline layout";
    return false;
  }
  return true;
}

// Creates the GPU copy of GS memory, the texture decode pipeline, and a 1x1 dummy texture with its
// own descriptor set. It uses texture_set_layout_ and nearest_, so CreateLayouts and the sampler
// creation must come first. The memory is zeroed later, by RunInitCommands.
bool GsRenderer::InitLocalMemory(std::string& error) {
  // Device memory where the device prefers it; never mapped.
  {
    VkBufferCreateInfo bci{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bci.size = gs::kGsMemoryBytes;
    // The CPU cannot write here directly, so updates arrive as transfers from another buffer, and
    // compute programs read it as a storage buffer.
    bci.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    VmaAllocationCreateInfo aci{};
    aci.usage = VMA_MEMORY_USAGE_AUTO_PREFER_DEVICE;
    if (vmaCreateBuffer(context_->allocator, &bci, &aci, &local_memory_.buffer, &local_memory_.allocation, nullptr) !=
        VK_SUCCESS) {
      local_memory_ = GsBuffer{};
      error = "cannot create the GPU copy of GS local memory";
      return false;
    }
    local_memory_.capacity = gs::kGsMemoryBytes;
  }
  VkDescriptorSetLayoutBinding b[4]{};
  for (uint32_t i = 0; i < 3; ++i)
    b[i] = {i, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
  b[3] = {3, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
  // The 40 bytes are ten 32-bit push constants and must agree with the decode program's block, as
  // must the three buffers and one image bound above.
  if (!CreateComputePipeline(b, 4, 40, GsTextureDecodeShader(), decode_set_layout_, decode_layout_,
                             decode_pipeline_)) {
    error = "cannot create the GS texture decode pipeline";
    return false;
  }
  if (!CreateImage(dummy_, 1, 1, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                   VK_FORMAT_R8G8B8A8_UNORM)) {
    error = "cannot create the GS renderer images";
    return false;
  }
  VkDescriptorPoolSize ps{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1024};
  VkDescriptorPoolCreateInfo dpci{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  // Allows one set to be returned without resetting the pool, which Shutdown relies on when it
  // frees dummy_set_.
  dpci.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
  dpci.maxSets = 1024;
  dpci.poolSizeCount = 1;
  dpci.pPoolSizes = &ps;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  if (vkCreateDescriptorPool(device_, &dpci, nullptr, &pool) != VK_SUCCESS) {
    error = "cannot create the GS texture descriptor pool";
    return false;
  }
  // Stored before the allocation below, so that Shutdown still destroys the pool if that
  // allocation fails.
  texture_pools_.push_back(pool);
  VkDescriptorSetAllocateInfo ai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  ai.descriptorPool = pool;
  ai.descriptorSetCount = 1;
  ai.pSetLayouts = &texture_set_layout_;
  if (vkAllocateDescriptorSets(device_, &ai, &dummy_set_) != VK_SUCCESS) {
    dummy_set_ = VK_NULL_HANDLE;
    error = "cannot create the GS texture descriptor pool";
    return false;
  }
  // Remembered so that ResetForTesting can drop the other texture pools and keep the one that
  // holds dummy_set_.
  dummy_pool_ = pool;
  // The set names the layout the image will have when it is read. The image is still undefined at
  // this point; RunInitCommands moves it to this layout before Init returns.
  VkDescriptorImageInfo ii{nearest_, dummy_.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
  w.dstSet = dummy_set_;
  w.dstBinding = 0;
  w.descriptorCount = 1;
  w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  w.pImageInfo = &ii;
  vkUpdateDescriptorSets(device_, 1, &w, 0, nullptr);
  return true;
}

bool GsRenderer::InitConversion(std::string& error) {
  VkDescriptorSetLayoutBinding b[4]{};
  b[0] = {0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
  b[1] = {1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
  b[2] = {2, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
  b[3] = {3, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
  if (!CreateComputePipeline(b, 4, 56, GsConversionShader(), conversion_set_layout_, conversion_layout_,
                             conversion_pipeline_)) {
    error = "cannot create the GS format conversion pipeline";
    return false;
  }
  for (Slot& s : slots_) {
    // A set takes one sampler, two storage buffers and one storage image, so 512 sets need 512,
    // 1024 and 512 descriptors. The pool lacks the flag for freeing single sets, so they can only
    // be reclaimed by resetting the whole pool.
    VkDescriptorPoolSize sizes[3] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 512},
                                     {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1024},
                                     {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 512}};
    VkDescriptorPoolCreateInfo dpci{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    dpci.maxSets = 512;
    dpci.poolSizeCount = 3;
    dpci.pPoolSizes = sizes;
    if (vkCreateDescriptorPool(device_, &dpci, nullptr, &s.conversion_pool) != VK_SUCCESS) {
      s.conversion_pool = VK_NULL_HANDLE;
      error = "cannot create the GS conversion buffers";
      return false;
    }
    if (!EnsureBuffer(s.conversion, 524288, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, false)) {
      error = "cannot create the GS conversion buffers";
      return false;
    }
  }
  const std::vector<uint32_t> tables = BuildSwizzleTables();
  // The tables take four bytes per entry, so 262144 bytes hold up to 65536 entries. If
  // kSwizzleTableEntries grows past that, this size must grow too, or the copy below overruns the
  // buffer.
  if (!EnsureBuffer(swizzle_, 262144, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, false)) {
    error = "cannot create the GS conversion buffers";
    return false;
  }
  std::memcpy(swizzle_.mapped, tables.data(), tables.size() * sizeof(uint32_t));
  // Mapped memory need not be coherent, and without the flush the GPU could read stale tables. On
  // coherent memory VMA makes this a no-op.
  vmaFlushAllocation(context_->allocator, swizzle_.allocation, 0, VK_WHOLE_SIZE);
  return true;
}

// Builds a graphics pipeline that copies depth through a fragment shader, plus a small descriptor
// pool for each slot. As in CreateComputePipeline, the chain stops at the first failure and leaves
// earlier handles in members for Shutdown.
bool GsRenderer::InitDepthCopy(std::string& error) {
  VkDescriptorSetLayoutBinding b{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT,
                                 nullptr};
  VkDescriptorSetLayoutCreateInfo lci{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  lci.bindingCount = 1;
  lci.pBindings = &b;
  VkPushConstantRange range{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, 24};
  VkPipelineLayoutCreateInfo plci{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  plci.setLayoutCount = 1;
  plci.pSetLayouts = &depth_set_layout_;
  plci.pushConstantRangeCount = 1;
  plci.pPushConstantRanges = &range;
  const ShaderCode code = GsDepthCopyFragmentShader();
  VkShaderModule module = VK_NULL_HANDLE;
  bool ok = vkCreateDescriptorSetLayout(device_, &lci, nullptr, &depth_set_layout_) == VK_SUCCESS &&
            vkCreatePipelineLayout(device_, &plci, nullptr, &depth_layout_) == VK_SUCCESS &&
            (module = CreateModule(code.words, code.bytes)) != VK_NULL_HANDLE;
  if (ok) {
    // A zeroed state has an empty colour write mask, so the copy can run in the common render pass
    // without touching the colour attachment bound there.
    const VkPipelineColorBlendAttachmentState no_colour{};  // depth only
    depth_pipeline_ = CreateGsPipeline(module, no_colour, {}, depth_layout_);
    ok = depth_pipeline_ != VK_NULL_HANDLE;
  }
  if (module) vkDestroyShaderModule(device_, module, nullptr);
  if (!ok) {
    error = "cannot create the GS depth copy pipeline";
    return false;
  }
  for (Slot& s : slots_) {
    // One sampler per set, so a slot can hold 16 depth copy sets before its pool has to be reset.
    VkDescriptorPoolSize ps{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 16};
    VkDescriptorPoolCreateInfo dpci{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    dpci.maxSets = 16;
    dpci.poolSizeCount = 1;
    dpci.pPoolSizes = &ps;
    if (vkCreateDescriptorPool(device_, &dpci, nullptr, &s.depth_pool) != VK_SUCCESS) {
      s.depth_pool = VK_NULL_HANDLE;
      error = "cannot create the GS depth copy pipeline";
      return false;
    }
  }
  return true;
}

// Records, submits and waits for a one-off command buffer that zeroes the work images and the GPU
// copy of GS memory, then leaves the images in their starting layouts. It runs from Init and again
// from ResetForTesting, so the images may arrive in any recorded layout. The images and
// local_memory_ must exist first.
bool GsRenderer::RunInitCommands(std::string& error) {
  VkCommandPoolCreateInfo pci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  pci.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
  pci.queueFamilyIndex = context_->queue_family;
  VkCommandPool pool = VK_NULL_HANDLE;
  if (vkCreateCommandPool(device_, &pci, nullptr, &pool) != VK_SUCCESS) {
    error = "cannot create the GS renderer's command pool";
    return false;
  }
  VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  ai.commandPool = pool;
  ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  ai.commandBufferCount = 1;
  VkCommandBuffer cb = VK_NULL_HANDLE;
  VkResult r = vkAllocateCommandBuffers(device_, &ai, &cb);
  if (r == VK_SUCCESS) {
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    r = vkBeginCommandBuffer(cb, &bi);
  }
  if (r == VK_SUCCESS) {
    // Four images is the most one TransitionImages call accepts, so a fifth needs a call of its
    // own. clut_ is not in the list and keeps the layout it came with.
    TransitionImages(cb, {{&dummy_, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL},
                          {&fb_texture_, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL},
                          {&dst_copy_, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL},
                          {&capture_, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL}});
    VkClearColorValue zero{};
    VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    for (GsImage* image : {&dummy_, &fb_texture_, &dst_copy_, &capture_})
      vkCmdClearColorImage(cb, image->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
    vkCmdFillBuffer(cb, local_memory_.buffer, 0, gs::kGsMemoryBytes, 0);
    // Makes the zeros visible to compute reads and orders the fill before later uploads into the
    // same buffer. TransitionImages handles images only, so the buffer needs this barrier by hand.
    VkBufferMemoryBarrier bb{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
    bb.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    bb.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
    bb.srcQueueFamilyIndex = bb.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    bb.buffer = local_memory_.buffer;
    bb.size = VK_WHOLE_SIZE;
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT,
                         VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 1, &bb,
                         0, nullptr);
    TransitionImages(cb, {{&dummy_, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
                          {&fb_texture_, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
                          {&dst_copy_, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
                          {&capture_, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL}});
    r = vkEndCommandBuffer(cb);
  }
  if (r == VK_SUCCESS) {
    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.commandBufferCount = 1;
    si.pCommandBuffers = &cb;
    r = vkQueueSubmit(context_->queue, 1, &si, VK_NULL_HANDLE);
    // The command pool is destroyed next, which is not allowed while its command buffer is still
    // running.
    if (r == VK_SUCCESS) r = vkQueueWaitIdle(context_->queue);
  }
  vkDestroyCommandPool(device_, pool, nullptr);
  // TransitionImages counted the set-up barriers. Clearing the statistics here keeps them out of
  // the first frame's figures.
  draw_stats_ = GsDrawStats{};
  if (r != VK_SUCCESS) {
    error = "cannot prepare the GS renderer images: " + VkResultName(r);
    return false;
  }
  return true;
}

// Each step uses objects made by earlier ones, so the order is part of the contract. On false the
// caller gets the reason in error, and Shutdown frees what was already made. Calling Init again
// without Shutdown would overwrite live handles.
bool GsRenderer::Init(VulkanContext* context, std::string& error) {
  // Stored before the first check, because Shutdown and the destroy helpers need both to clean up
  // after a later failure.
  context_ = context;
  device_ = context->device;
  if (!context->dual_source_blending) {
    error = "the GPU does not support dual-source blending (needed for the GS blend equation)";
    return false;
  }
  if (!CreateRenderPass(error)) return false;
  VkPhysicalDeviceProperties props{};
  vkGetPhysicalDeviceProperties(context->physical_device, &props);
  // The cap keeps the unsigned limit within int32_t range. A device limit of 16384 passes through
  // unchanged.
  image_size_limit_ = static_cast<int32_t>(std::min<uint32_t>(props.limits.maxImageDimension2D, 1u << 30));
  if (!CreateLayouts(error)) return false;

  VkSamplerCreateInfo sci{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
  sci.magFilter = sci.minFilter = VK_FILTER_NEAREST;
  sci.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
  sci.addressModeU = sci.addressModeV = sci.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  // Images from CreateImage have one mip level, so the level of detail is pinned to 0. The linear
  // sampler below reuses this structure and changes just the two filters.
  sci.minLod = sci.maxLod = 0.0f;
  if (vkCreateSampler(device_, &sci, nullptr, &nearest_) != VK_SUCCESS) {
    nearest_ = VK_NULL_HANDLE;
    error = "cannot create the GS samplers";
    return false;
  }
  sci.magFilter = sci.minFilter = VK_FILTER_LINEAR;
  if (vkCreateSampler(device_, &sci, nullptr, &linear_) != VK_SUCCESS) {
    linear_ = VK_NULL_HANDLE;
    error = "cannot create the GS samplers";
    return false;
  }

  // ResetForTesting holds a table with these same sizes and usage flags for rebuilding the images.
  // Change both together, or a reset renderer will differ from a fresh one.
  if (!CreateImage(fb_texture_, 2048, 1024, kWorkUsage | VK_IMAGE_USAGE_STORAGE_BIT, VK_FORMAT_R8G8B8A8_UNORM) ||
      !CreateImage(dst_copy_, 2048, 1024, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                   VK_FORMAT_R8G8B8A8_UNORM) ||
      !CreateImage(clut_, 16, 16, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                   VK_FORMAT_R8G8B8A8_UNORM) ||
      !CreateImage(capture_, 2048, 1024, kWorkUsage, VK_FORMAT_R8G8B8A8_UNORM)) {
    error = "cannot create the GS renderer images";
    return false;
  }

  // Two slots with one frame set each, and four samplers per set, make 8 descriptors. A longer
  // slots_ array or another frame binding needs larger numbers here.
  VkDescriptorPoolSize ps{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 8};
  VkDescriptorPoolCreateInfo dpci{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  dpci.maxSets = 2;
  dpci.poolSizeCount = 1;
  dpci.pPoolSizes = &ps;
  if (vkCreateDescriptorPool(device_, &dpci, nullptr, &frame_pool_) != VK_SUCCESS) {
    frame_pool_ = VK_NULL_HANDLE;
    error = "cannot create the GS frame descriptor sets";
    return false;
  }
  for (Slot& s : slots_) {
    VkDescriptorSetAllocateInfo ai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    ai.descriptorPool = frame_pool_;
    ai.descriptorSetCount = 1;
    ai.pSetLayouts = &frame_set_layout_;
    if (vkAllocateDescriptorSets(device_, &ai, &s.frame_set) != VK_SUCCESS) {
      s.frame_set = VK_NULL_HANDLE;
      error = "cannot create the GS frame descriptor sets";
      return false;
    }
  }

  if (!InitLocalMemory(error)) return false;

  const ShaderCode vert = GsDrawVertexShader(), frag_a = GsDrawFragmentShaderDual(),
                   frag_b = GsDrawFragmentShaderSingle();
  // These modules are kept until Shutdown, unlike those of the compute and depth copy pipelines,
  // so draw pipelines can be built from them later.
  vertex_module_ = CreateModule(vert.words, vert.bytes);
  fragment_a_ = CreateModule(frag_a.words, frag_a.bytes);
  fragment_b_ = CreateModule(frag_b.words, frag_b.bytes);
  if (!vertex_module_ || !fragment_a_ || !fragment_b_) {
    error = "cannot create the GS shader modules";
    return false;
  }
  if (!RunInitCommands(error)) return false;
  if (!InitConversion(error) || !InitDepthCopy(error)) return false;
  std::string aa_error;
  // Anti-aliasing is optional: its failure is logged under a separate error string, and Init still
  // succeeds.
  if (!InitAntiAliasing(aa_error))
    Log(platform::kLogError, "renderer", "anti-aliasing unavailable: %s", aa_error.c_str());
  // Comes last because the background threads need the layouts, shader modules and render pass to
  // be complete. Shutdown joins them before destroying any of those.
  StartPrebuild();
  return true;
}

// ---------------------------------------------------------------------------
// Back to the state Init leaves (tests that share one renderer).

void GsRenderer::ResetForTesting() {
  // Keeps the costly objects, such as general pipelines, layouts, samplers and conversion buffers,
  // and returns the rest to its starting value. A new member that changes during frames needs a
  // line here, or one test case will influence the next.
  if (!context_ || !device_) return;
  vkDeviceWaitIdle(device_);
  // A background build could otherwise still be running while the state below is being changed.
  WaitForPrebuildForTesting();
  for (auto& [key, t] : targets_) DestroyTarget(t);
  targets_.clear();
  for (auto& [key, t] : texture_cache_) ReleaseTexture(t);
  texture_cache_.clear();
  for (auto& [size, t] : texture_pool_) ReleaseTexture(t);
  texture_pool_.clear();
  pool_bytes_ = 0;
  // The software device's specialised pipelines go, with the pixels counted
  // toward them: a case must not bind one that an earlier case's draws earned.
  for (auto& [key, s] : specialised_)
    if (s.pipeline) vkDestroyPipeline(device_, s.pipeline, nullptr);
  specialised_.clear();
  // Init makes one texture descriptor pool (the dummy texture's); the frames
  // may have added more.
  for (VkDescriptorPool p : texture_pools_)
    if (p != dummy_pool_) vkDestroyDescriptorPool(device_, p, nullptr);
  // Leaves the dummy texture's pool as the single entry, so dummy_set_ stays valid and need not be
  // written again.
  texture_pools_.assign(1, dummy_pool_);
  for (Slot& s : slots_) {
    for (GsImage& image : s.retired_images) DestroyImage(image);
    s.retired_images.clear();
    for (VkFramebuffer f : s.retired_framebuffers) vkDestroyFramebuffer(device_, f, nullptr);
    s.retired_framebuffers.clear();
    for (VkDescriptorPool p : s.decode_pools) vkDestroyDescriptorPool(device_, p, nullptr);
    s.decode_pools.clear();
    s.decode_pool_cursor = 0;
    // These are left empty, and EnsureBuffer makes them again at the first request, back at the
    // smallest capacity that fits.
    for (GsBuffer* b : {&s.staging, &s.palette, &s.vertex, &s.readback}) DestroyBuffer(*b);
    s.readback_list.clear();
    s.pending_updates.clear();
  }
  DestroyAaImages();
  aa_.used_frame = 0;
  aa_.image_builds = 0;

  // Work images that a frame grew go back to Init's size; RunInitCommands
  // clears them and the GPU copy of local memory as Init does.
  struct Work {
    GsImage* image;
    int32_t width, height;
    VkImageUsageFlags usage;
  } work[] = {{&fb_texture_, 2048, 1024, kWorkUsage | VK_IMAGE_USAGE_STORAGE_BIT},
              {&dst_copy_, 2048, 1024, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT},
              {&clut_, 16, 16, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT},
              {&capture_, 2048, 1024, kWorkUsage}};
  // Must come before the images are made again, since a forced failure left over from a test would
  // otherwise make CreateImage fail here.
  fail_buffers_ = fail_images_ = pass_images_ = 0;
  for (Work& w : work) {
    // Images still at Init's size are kept, which avoids a new allocation for most cases.
    if (w.image->image && w.image->width == w.width && w.image->height == w.height) continue;
    DestroyImage(*w.image);
    if (!CreateImage(*w.image, w.width, w.height, w.usage, VK_FORMAT_R8G8B8A8_UNORM))
      Log(platform::kLogError, "renderer", "reset: cannot make the GS renderer images again");
  }
  std::string error;
  if (!RunInitCommands(error)) Log(platform::kLogError, "renderer", "reset: %s", error.c_str());

  VkPhysicalDeviceProperties props{};
  vkGetPhysicalDeviceProperties(context_->physical_device, &props);
  // Worked out again as in Init, so that a limit altered since then does not carry over.
  image_size_limit_ = static_cast<int32_t>(std::min<uint32_t>(props.limits.maxImageDimension2D, 1u << 30));
  built_in_frames_.clear();
  built_total_ms_ = built_slowest_ms_ = 0.0;
  last_copy_ = LastCopy{};
  write_stamp_ = 0;
  fbps_at_1x_.clear();
  captured_ = false;
  capture_width_ = capture_height_ = 0;
  capture_scale_ = 1;
  std::fill(std::begin(capture_tint_), std::end(capture_tint_), 1.0f);
  capture_fbp_ = 0;
  dispfb_ = display_ = 0;
  depth_buffers_.clear();
  conversions_ = depth_copies_ = 0;
  aa_mode_ = 0;
  frame_number_ = 0;
  texture_stats_ = GsTextureCounters{};
  draw_stats_ = GsDrawStats{};
  decodes_compared_ = decodes_differing_ = 0;
  verify_decodes_ = false;
  work_.reset();
  pass_ = PassState{};
  movie_address_ = movie_bytes_ = 0;
  movie_width_ = movie_height_ = 0;
  movie_view_ = VK_NULL_HANDLE;
  device_waits_ = 0;
  carry_updates_.clear();
  refresh_blocks_.clear();
  refresh_block_count_ = 0;
  refresh_textures_.clear();
  work_lead_ = work_carried_ = work_own_end_ = 0;
  acquired_keys_.clear();
  frame_start_targets_.clear();
  // The renderer sets the scale again as Init does.
  internal_scale_ = 1;
}

// ---------------------------------------------------------------------------
// Teardown.

void GsRenderer::Shutdown() {
  // Covers a renderer that was never initialised and one already shut down. Past this point any
  // handle may still be null after a partial Init, which is why the destroy calls below test for
  // it.
  if (!context_ || !device_) {
    // A failed Init may have stored the context before failing early.
    context_ = nullptr;
    device_ = VK_NULL_HANDLE;
    return;
  }
  // Everything below frees at once, including the retired images, so no submitted work may remain.
  vkDeviceWaitIdle(device_);
  DestroyAntiAliasing();
  // The flag must be raised before the joins so the threads can stop early. They must be finished
  // before the pipelines, modules and layouts go, since they may be using them.
  prebuild_stop_.exchange(true);
  for (std::thread& t : prebuild_threads_)
    if (t.joinable()) t.join();
  prebuild_threads_.clear();
  // Placed after the joins, when no thread can still add results, and before pipelines_ is
  // emptied.
  WritePipelineReport();
  for (auto& [key, p] : pipelines_)
    if (p) vkDestroyPipeline(device_, p, nullptr);
  pipelines_.clear();
  for (auto& [key, s] : specialised_)
    if (s.pipeline) vkDestroyPipeline(device_, s.pipeline, nullptr);
  specialised_.clear();
  for (auto& [key, t] : targets_) DestroyTarget(t);
  targets_.clear();
  for (Slot& s : slots_) {
    for (GsImage& image : s.retired_images) DestroyImage(image);
    s.retired_images.clear();
    for (VkFramebuffer f : s.retired_framebuffers) vkDestroyFramebuffer(device_, f, nullptr);
    s.retired_framebuffers.clear();
    if (s.conversion_pool) vkDestroyDescriptorPool(device_, s.conversion_pool, nullptr);
    s.conversion_pool = VK_NULL_HANDLE;
    DestroyBuffer(s.conversion);
  }
  DestroyBuffer(swizzle_);
  if (depth_pipeline_) vkDestroyPipeline(device_, depth_pipeline_, nullptr);
  if (depth_layout_) vkDestroyPipelineLayout(device_, depth_layout_, nullptr);
  if (depth_set_layout_) vkDestroyDescriptorSetLayout(device_, depth_set_layout_, nullptr);
  depth_pipeline_ = VK_NULL_HANDLE;
  depth_layout_ = VK_NULL_HANDLE;
  depth_set_layout_ = VK_NULL_HANDLE;
  for (Slot& s : slots_) {
    if (s.depth_pool) vkDestroyDescriptorPool(device_, s.depth_pool, nullptr);
    s.depth_pool = VK_NULL_HANDLE;
  }
  if (conversion_pipeline_) vkDestroyPipeline(device_, conversion_pipeline_, nullptr);
  if (conversion_layout_) vkDestroyPipelineLayout(device_, conversion_layout_, nullptr);
  if (conversion_set_layout_) vkDestroyDescriptorSetLayout(device_, conversion_set_layout_, nullptr);
  conversion_pipeline_ = VK_NULL_HANDLE;
  conversion_layout_ = VK_NULL_HANDLE;
  conversion_set_layout_ = VK_NULL_HANDLE;
  for (auto& [key, t] : texture_cache_) ReleaseTexture(t);
  texture_cache_.clear();
  for (auto& [size, t] : texture_pool_) ReleaseTexture(t);
  texture_pool_.clear();
  pool_bytes_ = 0;
  // The set has to be returned while its pool exists. dummy_pool_ itself is also in
  // texture_pools_, so the loop below destroys it, and here the member is just cleared.
  if (dummy_set_ && dummy_pool_) vkFreeDescriptorSets(device_, dummy_pool_, 1, &dummy_set_);
  dummy_set_ = VK_NULL_HANDLE;
  dummy_pool_ = VK_NULL_HANDLE;
  DestroyImage(dummy_);
  for (VkDescriptorPool p : texture_pools_) vkDestroyDescriptorPool(device_, p, nullptr);
  texture_pools_.clear();
  for (Slot& s : slots_) {
    for (VkDescriptorPool p : s.decode_pools) vkDestroyDescriptorPool(device_, p, nullptr);
    s.decode_pools.clear();
    DestroyBuffer(s.palette);
    DestroyBuffer(s.readback);
    s.readback_list.clear();
  }
  DestroyBuffer(local_memory_);
  if (decode_pipeline_) vkDestroyPipeline(device_, decode_pipeline_, nullptr);
  if (decode_layout_) vkDestroyPipelineLayout(device_, decode_layout_, nullptr);
  if (decode_set_layout_) vkDestroyDescriptorSetLayout(device_, decode_set_layout_, nullptr);
  decode_pipeline_ = VK_NULL_HANDLE;
  decode_layout_ = VK_NULL_HANDLE;
  decode_set_layout_ = VK_NULL_HANDLE;
  for (GsImage* image : {&fb_texture_, &dst_copy_, &capture_, &clut_}) DestroyImage(*image);
  for (Slot& s : slots_) {
    DestroyBuffer(s.staging);
    DestroyBuffer(s.vertex);
    // Frame sets are not freed one by one; they go when frame_pool_ is destroyed below.
    s.frame_set = VK_NULL_HANDLE;
    s.pending_updates.clear();
  }
  for (VkShaderModule* m : {&vertex_module_, &fragment_a_, &fragment_b_, &depth_copy_module_}) {
    if (*m) vkDestroyShaderModule(device_, *m, nullptr);
    *m = VK_NULL_HANDLE;
  }
  if (nearest_) vkDestroySampler(device_, nearest_, nullptr);
  if (linear_) vkDestroySampler(device_, linear_, nullptr);
  nearest_ = linear_ = VK_NULL_HANDLE;
  if (frame_pool_) vkDestroyDescriptorPool(device_, frame_pool_, nullptr);
  frame_pool_ = VK_NULL_HANDLE;
  if (draw_layout_) vkDestroyPipelineLayout(device_, draw_layout_, nullptr);
  draw_layout_ = VK_NULL_HANDLE;
  if (frame_set_layout_) vkDestroyDescriptorSetLayout(device_, frame_set_layout_, nullptr);
  if (texture_set_layout_) vkDestroyDescriptorSetLayout(device_, texture_set_layout_, nullptr);
  frame_set_layout_ = texture_set_layout_ = VK_NULL_HANDLE;
  // Destroyed after the framebuffers and pipelines that were made against it.
  if (render_pass_) vkDestroyRenderPass(device_, render_pass_, nullptr);
  render_pass_ = VK_NULL_HANDLE;
  work_.reset();
  pass_ = PassState{};
  // Cleared last, because DestroyImage and DestroyBuffer free nothing once device_ is null.
  // Clearing it any earlier would leak whatever they were asked to destroy afterwards.
  device_ = VK_NULL_HANDLE;
  context_ = nullptr;
}

}  // namespace tavo::render
