// Anti-aliasing of the GS back end: FXAA 3.11 or SMAA 1x over the region of a
// 3D view, run where the draw list marks the view's end. The target's colour
// image is copied whole into the input image, the filter's passes run as
// full-screen triangles limited by the view's scissor, and only the region is
// copied back, so nothing outside the view is touched. The output's alpha is
// the input's: GS frame buffers keep alpha that later draws use.
#include <algorithm>
#include <cstring>

#include "gs_renderer.h"
#include "session_log.h"
#include "shaders.h"
#include "vk_mem_alloc.h"
#include "vulkan_context.h"

namespace tavo::render {

namespace {

// The included tables hold the compiled shaders as 32-bit words, so sizeof gives the byte count
// that CreateModule takes beside the pointer.
const uint32_t kSmaaEdgesFrag[] = {
#include "aa_smaa_edges.frag.spv.inc"
};
const uint32_t kSmaaWeightsFrag[] = {
#include "aa_smaa_weights.frag.spv.inc"
};
const uint32_t kSmaaBlendFrag[] = {
#include "aa_smaa_blend.frag.spv.inc"
};
const uint32_t kFxaaFrag[] = {
#include "aa_fxaa.frag.spv.inc"
};

// SMAA's lookup textures (render/smaa/, made by render/tools/make_smaa_textures).
const uint8_t kAreaTex[] = {
#include "smaa_area_tex.inc"
};
const uint8_t kSearchTex[] = {
#include "smaa_search_tex.inc"
};
// The area table has two bytes per texel (160 * 560 * 2 = 179200) and the search table one (64 *
// 16 = 1024). The assertions below stop the build if a regenerated table no longer has these
// dimensions.
constexpr uint32_t kAreaTexWidth = 160, kAreaTexHeight = 560;
constexpr uint32_t kSearchTexWidth = 64, kSearchTexHeight = 16;
static_assert(sizeof(kAreaTex) == kAreaTexWidth * kAreaTexHeight * 2);
static_assert(sizeof(kSearchTex) == kSearchTexWidth * kSearchTexHeight);
// Both tables share one staging buffer, the search table directly behind the area table. The
// offset 179200 is a multiple of four, as buffer-to-image copies may require.
constexpr VkDeviceSize kSearchTexOffset = sizeof(kAreaTex);
constexpr VkDeviceSize kStagingBytes = sizeof(kAreaTex) + sizeof(kSearchTex);

// These numbers index aa_.pipelines and aa_.sets, and they fix the order of the fragment list in
// CreateAaPipelines and of the table rows in EnsureAaImages. Renumber one and the others must
// follow.
constexpr int kPassEdges = 0, kPassWeights = 1, kPassBlend = 2, kPassFxaa = 3;
// The index of these copies in the per-kind statistics. The copies in gs_feedback.cpp count under
// other kinds, 0 to 4.
constexpr int kCopyKindAntiAliasing = 6;

// The push constant block that the fragment shaders read, so its order and size are part of their
// interface. A 640x448 image gives 1/640, 1/448, 640 and 448.
struct AaMetrics {
  float inverse_width, inverse_height, width, height;
};
static_assert(sizeof(AaMetrics) == 16);

}  // namespace

// Any failure of the render passes, layouts, pool or sets has this one reason.
constexpr const char* kAaSetUpFailure = "cannot allocate the anti-aliasing descriptor sets";

// Makes what does not depend on the frame size, in dependency order: passes, set layout, pipeline
// layout, pool, sets. A failure returns at once with the failed handle null and the earlier
// objects in place, and InitAntiAliasing then has DestroyAntiAliasing remove them.
bool GsRenderer::CreateAaObjects(std::string& error) {
  // Two render passes, for the two-channel edges and the RGBA images.
  for (VkFormat format : {VK_FORMAT_R8G8_UNORM, VK_FORMAT_R8G8B8A8_UNORM}) {
    VkAttachmentDescription att{};
    att.format = format;
    att.samples = VK_SAMPLE_COUNT_1_BIT;
    // The clear covers the whole render area, not just the scissored region, so texels that a pass
    // does not draw hold zero when the next pass samples them around the region's edge.
    att.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    att.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    att.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    att.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // With equal initial and final layouts the render pass makes no transition of its own.
    // RunAaPass must bring the image into this layout first, and its caller must move it on before
    // it is sampled or copied.
    att.initialLayout = att.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription sub{};
    sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    sub.colorAttachmentCount = 1;
    sub.pColorAttachments = &ref;
    VkRenderPassCreateInfo rci{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    rci.attachmentCount = 1;
    rci.pAttachments = &att;
    rci.subpassCount = 1;
    rci.pSubpasses = &sub;
    VkRenderPass& pass = format == VK_FORMAT_R8G8_UNORM ? aa_.pass_rg : aa_.pass_rgba;
    if (vkCreateRenderPass(device_, &rci, nullptr, &pass) != VK_SUCCESS) {
      // The handle is reset explicitly because a failed create call gives no value that may later
      // be passed to a destroy call.
      pass = VK_NULL_HANDLE;
      error = kAaSetUpFailure;
      return false;
    }
  }
  // All four passes share this one layout of three samplers, so one pipeline layout serves them
  // all. EnsureAaImages writes each of the three bindings in each set, repeating the input image
  // where a pass has no other texture.
  VkDescriptorSetLayoutBinding bindings[3]{};
  for (uint32_t i = 0; i < 3; ++i)
    bindings[i] = {i, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
  VkDescriptorSetLayoutCreateInfo lci{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  lci.bindingCount = 3;
  lci.pBindings = bindings;
  // The range is visible to the fragment stage only, and the vkCmdPushConstants call in
  // ApplyAntiAliasing has to name the same stage.
  VkPushConstantRange range{VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(AaMetrics)};
  if (vkCreateDescriptorSetLayout(device_, &lci, nullptr, &aa_.set_layout) != VK_SUCCESS) {
    aa_.set_layout = VK_NULL_HANDLE;
    error = kAaSetUpFailure;
    return false;
  }
  VkPipelineLayoutCreateInfo plci{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  plci.setLayoutCount = 1;
  plci.pSetLayouts = &aa_.set_layout;
  plci.pushConstantRangeCount = 1;
  plci.pPushConstantRanges = &range;
  if (vkCreatePipelineLayout(device_, &plci, nullptr, &aa_.layout) != VK_SUCCESS) {
    aa_.layout = VK_NULL_HANDLE;
    error = kAaSetUpFailure;
    return false;
  }
  // Four sets of three combined samplers need exactly 12 descriptors. A further pass or binding
  // must raise this number, maxSets and the arrays in EnsureAaImages together.
  VkDescriptorPoolSize ps{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 12};
  VkDescriptorPoolCreateInfo dpci{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  dpci.maxSets = 4;
  dpci.poolSizeCount = 1;
  dpci.pPoolSizes = &ps;
  VkDescriptorSetLayout layouts[4] = {aa_.set_layout, aa_.set_layout, aa_.set_layout, aa_.set_layout};
  VkDescriptorSetAllocateInfo ai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  ai.descriptorSetCount = 4;
  ai.pSetLayouts = layouts;
  if (vkCreateDescriptorPool(device_, &dpci, nullptr, &aa_.pool) != VK_SUCCESS) {
    aa_.pool = VK_NULL_HANDLE;
  } else {
    ai.descriptorPool = aa_.pool;
    if (vkAllocateDescriptorSets(device_, &ai, aa_.sets) == VK_SUCCESS) return true;
  }
  // Reached when either the pool or the sets failed. The sets are nulled here, while a pool that
  // was made stays in aa_.pool until DestroyAntiAliasing frees it.
  for (VkDescriptorSet& set : aa_.sets) set = VK_NULL_HANDLE;
  error = kAaSetUpFailure;
  return false;
}

// Builds one pipeline per pass around a shared vertex module. It needs the layout and render
// passes from CreateAaObjects. The loop ends at the first failure, and the pipelines made so far
// stay in aa_.pipelines for DestroyAntiAliasing to release.
bool GsRenderer::CreateAaPipelines(std::string& error) {
  const ShaderCode vert = FullscreenVertexShader();
  VkShaderModule vertex = CreateModule(vert.words, vert.bytes);
  const ShaderCode fragments[4] = {{kSmaaEdgesFrag, sizeof(kSmaaEdgesFrag)},
                                   {kSmaaWeightsFrag, sizeof(kSmaaWeightsFrag)},
                                   {kSmaaBlendFrag, sizeof(kSmaaBlendFrag)},
                                   {kFxaaFrag, sizeof(kFxaaFrag)}};
  bool ok = vertex != VK_NULL_HANDLE;
  for (int i = 0; i < 4 && ok; ++i) {
    VkShaderModule fragment = CreateModule(fragments[i].words, fragments[i].bytes);
    if (!fragment) {
      ok = false;
      break;
    }
    // The edges image has only red and green, so its pass writes two channels. The others write
    // all four, alpha included, because the weights use all four and the output's alpha goes back
    // into the frame buffer.
    const VkColorComponentFlags mask = i == kPassEdges ? VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT
                                                       : VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                                                             VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    if (CreateFullscreenPipeline(device_, context_->pipeline_cache, vertex, fragment, aa_.layout,
                                 i == kPassEdges ? aa_.pass_rg : aa_.pass_rgba, mask,
                                 aa_.pipelines[i]) != VK_SUCCESS)
      ok = false;
    // Vulkan needs a shader module only while the pipeline is being created, so it can go whether
    // or not the creation succeeded.
    vkDestroyShaderModule(device_, fragment, nullptr);
  }
  if (vertex) vkDestroyShaderModule(device_, vertex, nullptr);
  if (!ok) error = "cannot create the anti-aliasing pipelines";
  return ok;
}

// Creates the two SMAA tables as images and fills them through a temporary buffer and command
// pool, blocking until the GPU has finished. It runs once at set-up, outside the commands of a
// frame.
bool GsRenderer::UploadAaLookupTextures(std::string& error) {
  const VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
  if (!CreateImage(aa_.area, kAreaTexWidth, kAreaTexHeight, usage, VK_FORMAT_R8G8_UNORM) ||
      !CreateImage(aa_.search, kSearchTexWidth, kSearchTexHeight, usage, VK_FORMAT_R8_UNORM)) {
    error = "cannot create the SMAA lookup textures";
    return false;
  }
  GsBuffer staging;
  bool made = false;
  // While fail_buffers_ is above zero, each attempt uses up one count and is treated as a failed
  // allocation without calling the allocator, which leads into the same error path as a real
  // failure.
  if (fail_buffers_ > 0) {
    --fail_buffers_;
  } else {
    VkBufferCreateInfo bci{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bci.size = kStagingBytes;
    bci.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    VmaAllocationCreateInfo aci{};
    aci.usage = VMA_MEMORY_USAGE_AUTO;
    aci.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT;
    VmaAllocationInfo info{};
    made = vmaCreateBuffer(context_->allocator, &bci, &aci, &staging.buffer, &staging.allocation, &info) ==
           VK_SUCCESS;
    if (made) {
      staging.mapped = info.pMappedData;
      staging.capacity = kStagingBytes;
    } else {
      staging = GsBuffer{};
    }
  }
  if (!made) {
    error = "cannot create the SMAA staging buffer";
    return false;
  }
  std::memcpy(staging.mapped, kAreaTex, sizeof(kAreaTex));
  std::memcpy(static_cast<uint8_t*>(staging.mapped) + kSearchTexOffset, kSearchTex, sizeof(kSearchTex));
  // The mapped memory may be of a type that is not host-coherent. Without the flush the GPU could
  // then read old bytes; on coherent memory the call does nothing.
  vmaFlushAllocation(context_->allocator, staging.allocation, 0, VK_WHOLE_SIZE);

  VkCommandPoolCreateInfo pci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  pci.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
  pci.queueFamilyIndex = context_->queue_family;
  VkCommandPool pool = VK_NULL_HANDLE;
  // From here r carries the first error through the chain. Each step runs only if the one before
  // it succeeded, so the clean-up below is reached in every case and needs no early return.
  VkResult r = vkCreateCommandPool(device_, &pci, nullptr, &pool);
  VkCommandBuffer cb = VK_NULL_HANDLE;
  if (r == VK_SUCCESS) {
    VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ai.commandPool = pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    r = vkAllocateCommandBuffers(device_, &ai, &cb);
  }
  if (r == VK_SUCCESS) {
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    r = vkBeginCommandBuffer(cb, &bi);
  }
  if (r == VK_SUCCESS) {
    TransitionImages(cb, {{&aa_.area, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL},
                          {&aa_.search, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL}});
    // A zero row length and image height mean tightly packed rows, which is how the tables are
    // stored. The same structure serves both copies, with only the offset and extent changed.
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {kAreaTexWidth, kAreaTexHeight, 1};
    vkCmdCopyBufferToImage(cb, staging.buffer, aa_.area.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    copy.bufferOffset = kSearchTexOffset;
    copy.imageExtent = {kSearchTexWidth, kSearchTexHeight, 1};
    vkCmdCopyBufferToImage(cb, staging.buffer, aa_.search.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    // Both tables end in the layout that EnsureAaImages names in their descriptors. Nothing later
    // in the anti-aliasing code moves them out of it.
    TransitionImages(cb, {{&aa_.area, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
                          {&aa_.search, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL}});
    r = vkEndCommandBuffer(cb);
  }
  if (r == VK_SUCCESS) {
    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.commandBufferCount = 1;
    si.pCommandBuffers = &cb;
    r = vkQueueSubmit(context_->queue, 1, &si, VK_NULL_HANDLE);
    // The staging buffer and the command pool are destroyed just below, so the GPU must have
    // finished with them first.
    if (r == VK_SUCCESS) r = vkQueueWaitIdle(context_->queue);
  }
  // Destroying the pool also frees the command buffer allocated from it.
  if (pool) vkDestroyCommandPool(device_, pool, nullptr);
  DestroyBuffer(staging);
  if (r != VK_SUCCESS) {
    error = "cannot upload the SMAA lookup textures: " + VkResultName(r);
    return false;
  }
  return true;
}

// The three steps run in this order because the pipelines need the layout and passes of the first
// one. The ready flag is set only at the end, and ApplyAntiAliasing returns at once while it is
// false.
bool GsRenderer::InitAntiAliasing(std::string& error) {
  aa_ready_ = false;
  if (!CreateAaObjects(error) || !CreateAaPipelines(error) || !UploadAaLookupTextures(error)) {
    // Nothing half-made stays behind: markers are ignored from here on.
    DestroyAntiAliasing();
    return false;
  }
  aa_ready_ = true;
  return true;
}

// Releases what depends on the frame size, framebuffers before the images whose views they refer
// to. The GPU must no longer be using them. The zeroed size makes the next EnsureAaImages build
// everything anew.
void GsRenderer::DestroyAaImages() {
  for (VkFramebuffer* f : {&aa_.edges_framebuffer, &aa_.weights_framebuffer, &aa_.output_framebuffer}) {
    if (*f && device_) vkDestroyFramebuffer(device_, *f, nullptr);
    *f = VK_NULL_HANDLE;
  }
  for (GsImage* image : {&aa_.input, &aa_.edges, &aa_.weights, &aa_.output}) DestroyImage(*image);
  aa_.width = aa_.height = 0;
}

// Works on a half-built state and can be called again, since null handles are skipped and released
// ones are nulled. It does not wait for the GPU itself, so submitted work that uses these objects
// must have completed before the call.
void GsRenderer::DestroyAntiAliasing() {
  aa_ready_ = false;
  if (!device_) return;
  DestroyAaImages();
  for (VkPipeline& p : aa_.pipelines) {
    if (p) vkDestroyPipeline(device_, p, nullptr);
    p = VK_NULL_HANDLE;
  }
  if (aa_.pool) vkDestroyDescriptorPool(device_, aa_.pool, nullptr);  // frees the sets
  aa_.pool = VK_NULL_HANDLE;
  for (VkDescriptorSet& set : aa_.sets) set = VK_NULL_HANDLE;
  if (aa_.layout) vkDestroyPipelineLayout(device_, aa_.layout, nullptr);
  if (aa_.set_layout) vkDestroyDescriptorSetLayout(device_, aa_.set_layout, nullptr);
  aa_.layout = VK_NULL_HANDLE;
  aa_.set_layout = VK_NULL_HANDLE;
  for (VkRenderPass* pass : {&aa_.pass_rg, &aa_.pass_rgba}) {
    if (*pass) vkDestroyRenderPass(device_, *pass, nullptr);
    *pass = VK_NULL_HANDLE;
  }
  // The lookup textures are released here and not in DestroyAaImages, because they do not depend
  // on the frame size and survive a resize.
  DestroyImage(aa_.area);
  DestroyImage(aa_.search);
}

// Keeps the four working images at exactly the size of the target. A matching size costs nothing;
// any other size rebuilds the images, framebuffers and descriptor sets together, since the sets
// refer to the image views.
bool GsRenderer::EnsureAaImages(int32_t width, int32_t height) {
  if (aa_.input.image && aa_.width == width && aa_.height == height) return true;
  // Earlier frames may still be using the old images and sets on the GPU, and both are about to be
  // replaced. ApplyAntiAliasing has already refused the case where the current frame's own
  // commands use them.
  WaitForDevice();
  DestroyAaImages();
  const VkImageUsageFlags attachment = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  // The chain stops at the first image that fails. The input is only copied into and sampled, so
  // it needs no attachment usage; the output is also the source of the copy back.
  bool ok = CreateImage(aa_.input, width, height, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                        VK_FORMAT_R8G8B8A8_UNORM) &&
            CreateImage(aa_.edges, width, height, attachment, VK_FORMAT_R8G8_UNORM) &&
            CreateImage(aa_.weights, width, height, attachment, VK_FORMAT_R8G8B8A8_UNORM) &&
            CreateImage(aa_.output, width, height, attachment | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                        VK_FORMAT_R8G8B8A8_UNORM);
  const std::pair<GsImage*, VkFramebuffer*> framebuffers[3] = {{&aa_.edges, &aa_.edges_framebuffer},
                                                               {&aa_.weights, &aa_.weights_framebuffer},
                                                               {&aa_.output, &aa_.output_framebuffer}};
  for (const auto& [image, framebuffer] : framebuffers) {
    if (!ok) break;
    VkFramebufferCreateInfo fci{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
    // A framebuffer has to be made with a render pass of the same attachment format, and only the
    // edges image has the two-channel one.
    fci.renderPass = image == &aa_.edges ? aa_.pass_rg : aa_.pass_rgba;
    fci.attachmentCount = 1;
    fci.pAttachments = &image->view;
    fci.width = static_cast<uint32_t>(width);
    fci.height = static_cast<uint32_t>(height);
    fci.layers = 1;
    if (vkCreateFramebuffer(device_, &fci, nullptr, framebuffer) != VK_SUCCESS) {
      *framebuffer = VK_NULL_HANDLE;
      ok = false;
    }
  }
  if (!ok) {
    // Images made before the failure are released too, so a partial set is not taken for a usable
    // one. The size is zero again, and the next marker tries once more.
    DestroyAaImages();
    WarnOnce("aa-images", "cannot create the anti-aliasing images (pass skipped)");
    return false;
  }
  // Bindings of the four sets: edge detection, blending weights,
  // neighbourhood blending, FXAA.
  const struct {
    // Rows follow the pass numbers and columns the binding numbers. Only the search table is read
    // through nearest_; the area table and the screen-sized images use linear_.
    const GsImage* image;
    VkSampler sampler;
  } table[4][3] = {{{&aa_.input, linear_}, {&aa_.input, linear_}, {&aa_.input, linear_}},
                   {{&aa_.edges, linear_}, {&aa_.area, linear_}, {&aa_.search, nearest_}},
                   {{&aa_.input, linear_}, {&aa_.weights, linear_}, {&aa_.input, linear_}},
                   {{&aa_.input, linear_}, {&aa_.input, linear_}, {&aa_.input, linear_}}};
  VkDescriptorImageInfo infos[12];
  VkWriteDescriptorSet writes[12];
  for (int s = 0; s < 4; ++s)
    for (int b = 0; b < 3; ++b) {
      // Set 2, binding 1 lands at index 7, the weights image. The infos array has to stay alive
      // until vkUpdateDescriptorSets, because each write holds a pointer into it.
      const int i = s * 3 + b;
      // The layout written here is a promise: each image must really be in it when its pass runs,
      // which is why ApplyAntiAliasing transitions the images between passes.
      infos[i] = {table[s][b].sampler, table[s][b].image->view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
      writes[i] = VkWriteDescriptorSet{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
      writes[i].dstSet = aa_.sets[s];
      writes[i].dstBinding = static_cast<uint32_t>(b);
      writes[i].descriptorCount = 1;
      writes[i].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
      writes[i].pImageInfo = &infos[i];
    }
  vkUpdateDescriptorSets(device_, 12, writes, 0, nullptr);
  // The size is recorded only after everything has succeeded, so the test at the top cannot match
  // an unfinished set.
  aa_.width = width;
  aa_.height = height;
  aa_.image_builds++;
  return true;
}

// Records one filter pass into the given image and leaves it in the colour attachment layout. No
// render pass may be open, the pass's inputs must already be readable, and the metrics must have
// been pushed.
void GsRenderer::RunAaPass(VkCommandBuffer cb, int pass, GsImage& image, VkFramebuffer framebuffer,
                           const VkRect2D& region) {
  TransitionImage(cb, image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
  VkClearValue clear{};
  VkRenderPassBeginInfo rbi{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
  rbi.renderPass = pass == kPassEdges ? aa_.pass_rg : aa_.pass_rgba;
  rbi.framebuffer = framebuffer;
  // Render area and viewport span the whole image and only the scissor narrows the draw, so a
  // pixel has the same position in the input, the intermediate images and the output.
  rbi.renderArea = {{0, 0}, {static_cast<uint32_t>(aa_.width), static_cast<uint32_t>(aa_.height)}};
  rbi.clearValueCount = 1;
  rbi.pClearValues = &clear;
  vkCmdBeginRenderPass(cb, &rbi, VK_SUBPASS_CONTENTS_INLINE);
  draw_stats_.render_passes++;
  VkViewport vp{0.0f, 0.0f, static_cast<float>(aa_.width), static_cast<float>(aa_.height), 0.0f, 1.0f};
  vkCmdSetViewport(cb, 0, 1, &vp);
  vkCmdSetScissor(cb, 0, 1, &region);
  vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, aa_.pipelines[pass]);
  vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, aa_.layout, 0, 1, &aa_.sets[pass], 0, nullptr);
  // Three vertices make the one triangle that covers the screen. No vertex buffer is bound here,
  // so the vertex shader has to derive the positions itself.
  vkCmdDraw(cb, 3, 1, 0, 0);
  vkCmdEndRenderPass(cb);
}

// Must be called with no render pass open, since it records copies and begins passes of its own.
// On success the target's colour image ends in the colour attachment layout; the early returns
// leave it as it was.
void GsRenderer::ApplyAntiAliasing(VkCommandBuffer cb, GsTarget& t, const gs::DrawRecord& marker) {
  if (!aa_ready_ || !t.color.image) return;
  const int32_t w = t.color.width, h = t.color.height, s = t.scale;
  const uint64_t sc = marker.scissor;
  // The scissor holds x0, x1, y0 and y1 in 11-bit fields at bits 0, 16, 32 and 48, with inclusive
  // ends, hence the + 1. For 0 to 639 at scale 2 the range is 0 to 1280, then clamped to the
  // image.
  const int32_t x0 = std::clamp(static_cast<int32_t>(sc & 0x7FF) * s, 0, w);
  const int32_t x1 = std::clamp((static_cast<int32_t>((sc >> 16) & 0x7FF) + 1) * s, 0, w);
  const int32_t y0 = std::clamp(static_cast<int32_t>((sc >> 32) & 0x7FF) * s, 0, h);
  const int32_t y1 = std::clamp((static_cast<int32_t>((sc >> 48) & 0x7FF) + 1) * s, 0, h);
  // An empty region ends here, before anything is recorded: a Vulkan copy may not have a zero
  // extent.
  if (x0 >= x1 || y0 >= y1) return;
  // The images and their descriptor sets cannot be replaced while this
  // frame's commands already use them: a second size in one frame waits for
  // a frame of its own.
  if ((aa_.width != w || aa_.height != h) && aa_.input.image && aa_.used_frame == frame_number_) {
    WarnOnce("aa-sizes", "anti-aliasing of frame buffers of two sizes in one frame (pass skipped for the second)");
    return;
  }
  if (!EnsureAaImages(w, h)) return;
  // Lets a later marker see that this frame's commands already refer to the images. A second
  // marker of the same size can share them, because the commands run in order and each marker
  // refills the input.
  aa_.used_frame = frame_number_;

  TransitionImages(cb, {{&t.color, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL},
                        {&aa_.input, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL}});
  // The whole image is copied although only a region is filtered, because the filter also samples
  // neighbours beyond the region's edges.
  VkImageCopy whole{};
  whole.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  whole.dstSubresource = whole.srcSubresource;
  whole.extent = {static_cast<uint32_t>(w), static_cast<uint32_t>(h), 1};
  vkCmdCopyImage(cb, t.color.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, aa_.input.image,
                 VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &whole);
  // Widened before multiplying so that the product is formed in 64 bits. A marker counts as two
  // copies: this full one and the region copied back.
  const uint64_t all = uint64_t(w) * uint64_t(h);
  draw_stats_.copies++;
  draw_stats_.copied_pixels += all;
  draw_stats_.copies_by_kind[kCopyKindAntiAliasing]++;
  draw_stats_.pixels_by_kind[kCopyKindAntiAliasing] += all;
  TransitionImage(cb, aa_.input, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);

  const AaMetrics metrics{1.0f / static_cast<float>(w), 1.0f / static_cast<float>(h), static_cast<float>(w),
                          static_cast<float>(h)};
  // One push serves up to three passes, because their pipelines share aa_.layout and binding
  // another of them does not disturb the values.
  vkCmdPushConstants(cb, aa_.layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof metrics, &metrics);
  const VkRect2D region{{x0, y0}, {static_cast<uint32_t>(x1 - x0), static_cast<uint32_t>(y1 - y0)}};
  int final_pass = kPassFxaa;
  // Mode 2 selects the three SMAA passes; any other value falls through to the single FXAA pass.
  // Both ways end in the output image, so the copy back is the same.
  if (aa_mode_ == 2) {
    RunAaPass(cb, kPassEdges, aa_.edges, aa_.edges_framebuffer, region);
    // The weights pass samples the edges and the blend pass samples the weights, so each result
    // must become readable before the next pass is recorded.
    TransitionImage(cb, aa_.edges, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    RunAaPass(cb, kPassWeights, aa_.weights, aa_.weights_framebuffer, region);
    TransitionImage(cb, aa_.weights, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    final_pass = kPassBlend;
  }
  RunAaPass(cb, final_pass, aa_.output, aa_.output_framebuffer, region);

  TransitionImages(cb, {{&aa_.output, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL},
                        {&t.color, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL}});
  VkImageCopy part = whole;
  // The offset is the same in both images. Outside the region the output holds only the clear
  // value, so copying more than the region would erase the rest of the frame buffer.
  part.srcOffset = part.dstOffset = {x0, y0, 0};
  part.extent = {region.extent.width, region.extent.height, 1};
  vkCmdCopyImage(cb, aa_.output.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, t.color.image,
                 VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &part);
  const uint64_t pixels = uint64_t(region.extent.width) * region.extent.height;
  draw_stats_.copies++;
  draw_stats_.copied_pixels += pixels;
  draw_stats_.copies_by_kind[kCopyKindAntiAliasing]++;
  draw_stats_.pixels_by_kind[kCopyKindAntiAliasing] += pixels;
  TransitionImage(cb, t.color, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
  // A new stamp marks the pixels as changed. FrameBufferTexture compares stamps, so a copy it took
  // before the filter ran is not reused afterwards.
  t.stamp = ++write_stamp_;
}

}  // namespace tavo::render
