/*
 * Enlarges a movie frame on the GPU with a chain of compute passes and keeps the result for others
 * to sample or read back. CreatePipeline makes what does not depend on the movie's size and must
 * succeed before Prepare does any work. Prepare checks the request, has CreateImages rebuild the
 * images when the size or factor changed, copies the pixels to a staging buffer and records the
 * upload and the passes into the caller's command buffer. The first pass reads source_, a later
 * one reads the pass before it, and the last entry of passes_ is the output.
 */
#include "movie_upscaler.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "session_log.h"
#include "shaders.h"
#include "vk_mem_alloc.h"

namespace tavo::render {

MovieUpscaleParams MakeMovieUpscaleParams(int32_t in_width, int32_t in_height, int32_t out_width,
                                          int32_t out_height) {
  const float w = static_cast<float>(in_width), h = static_cast<float>(in_height);
  const float ow = static_cast<float>(out_width), oh = static_cast<float>(out_height);
  MovieUpscaleParams p{};
  p.con0[0] = w / ow;
  p.con0[1] = h / oh;
  p.con0[2] = 0.5f * w / ow - 0.5f;
  p.con0[3] = 0.5f * h / oh - 0.5f;
  p.con1[0] = 1.0f / w;
  p.con1[1] = 1.0f / h;
  p.con1[2] = 1.0f / w;
  p.con1[3] = -1.0f / h;
  p.con2[0] = -1.0f / w;
  p.con2[1] = 2.0f / h;
  p.con2[2] = 1.0f / w;
  p.con2[3] = 2.0f / h;
  p.con3[0] = 0.0f;
  p.con3[1] = 4.0f / h;
  p.con3[2] = 0.0f;
  p.con3[3] = 0.0f;
  p.out_size[0] = out_width;
  p.out_size[1] = out_height;
  return p;
}

// d doubles until std::min caps it at the factor: for 6 it runs 2, 4, 6, so the last pass enlarges
// by only 1.5. The pass limit ends the loop at 16, short of any larger factor, which is why
// Prepare refuses those first.
int MovieUpscalePassScales(int32_t factor, int32_t (&scales)[kMaxMovieUpscalePasses]) {
  int passes = 0;
  int32_t d = 1;
  while (d < factor && passes < kMaxMovieUpscalePasses) {
    d = std::min(factor, 2 * d);
    scales[passes++] = d;
  }
  return passes;
}

namespace {

// A plain bundle of handles without a destructor: copying it into passes_ copies the handles, not
// the image, and only DestroyImage frees them. The default state, all null and zero, means that
// there is no image.
struct UpscaleImage {
  VkImage image = VK_NULL_HANDLE;
  VmaAllocation allocation = nullptr;
  VkImageView view = VK_NULL_HANDLE;
  int32_t width = 0;
  int32_t height = 0;
};

class Fsr1MovieUpscaler final : public MovieUpscaler {
 public:
  // Release reaches the device through the raw context_ pointer, so the context must outlive this
  // object unless Release was called earlier.
  ~Fsr1MovieUpscaler() override { Release(); }

  bool CreatePipeline(VulkanContext* context, std::string& error) override;
  void Release() override;
  bool Prepare(VkCommandBuffer cb, uint32_t slot, std::span<const uint8_t> pixels, int32_t width, int32_t height,
               int32_t factor) override;
  VkImage OutputImage() const override { return passes_.empty() ? VK_NULL_HANDLE : passes_.back().image; }
  VkImageView OutputView() const override { return passes_.empty() ? VK_NULL_HANDLE : passes_.back().view; }
  int32_t OutputWidth() const override { return passes_.empty() ? 0 : passes_.back().width; }
  int32_t OutputHeight() const override { return passes_.empty() ? 0 : passes_.back().height; }

 private:
  bool CreateImages(int32_t width, int32_t height, int32_t factor);
  void ReleaseImages();
  VkResult CreateImage(int32_t width, int32_t height, VkImageUsageFlags usage, UpscaleImage& out);
  void DestroyImage(UpscaleImage& image);

  VulkanContext* context_ = nullptr;
  VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
  VkPipelineLayout pipeline_layout_ = VK_NULL_HANDLE;
  VkPipeline pipeline_ = VK_NULL_HANDLE;
  VkDescriptorPool pool_ = VK_NULL_HANDLE;
  // One set per possible pass, allocated once with the pipeline. A new size or factor only
  // rewrites the sets it uses.
  VkDescriptorSet sets_[kMaxMovieUpscalePasses] = {};
  VkSampler sampler_ = VK_NULL_HANDLE;
  Staging staging_[2];
  UpscaleImage source_;
  std::vector<UpscaleImage> passes_;
  // What the present images were made for. Zero stands for no images, and since Prepare refuses
  // zero sizes, the first accepted frame differs from it and creates them.
  int32_t current_width_ = 0;
  int32_t current_height_ = 0;
  int32_t current_factor_ = 0;
  uint32_t max_image_side_ = 0;  // the device's limit, read with the pipeline
};

bool Fsr1MovieUpscaler::CreatePipeline(VulkanContext* context, std::string& error) {
  // Makes a second call start from nothing instead of overwriting live handles.
  Release();
  if (!context || !context->device) {
    error = "no Vulkan device";
    return false;
  }
  // Set before the first object is made, because Release in the failure path finds the device
  // through it.
  context_ = context;
  const VkDevice dev = context->device;
  VkPhysicalDeviceProperties props{};
  vkGetPhysicalDeviceProperties(context->physical_device, &props);
  max_image_side_ = props.limits.maxImageDimension2D;

  // Every object the passes use must exist: a missing one would be bound as
  // a null handle. Whatever was made is released again on failure.
  auto fail = [&](const char* what, VkResult r) {
    error = std::string("cannot create the movie upscaling pipeline: ") + what + VkResultName(r);
    Release();
    return false;
  };

  VkDescriptorSetLayoutBinding bindings[2]{};
  bindings[0].binding = 0;
  bindings[0].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  bindings[0].descriptorCount = 1;
  bindings[0].stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
  bindings[1].binding = 1;
  bindings[1].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
  bindings[1].descriptorCount = 1;
  bindings[1].stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
  VkDescriptorSetLayoutCreateInfo lci{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  lci.bindingCount = 2;
  lci.pBindings = bindings;
  VkResult r = vkCreateDescriptorSetLayout(dev, &lci, nullptr, &set_layout_);
  // After a failed create call the output handle has no dependable value, so here and below it is
  // set to null before fail runs; Release destroys whatever is not null.
  if (r != VK_SUCCESS) {
    set_layout_ = VK_NULL_HANDLE;
    return fail("descriptor set layout: ", r);
  }

  VkPushConstantRange range{VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(MovieUpscaleParams)};
  VkPipelineLayoutCreateInfo plci{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  plci.setLayoutCount = 1;
  plci.pSetLayouts = &set_layout_;
  plci.pushConstantRangeCount = 1;
  plci.pPushConstantRanges = &range;
  r = vkCreatePipelineLayout(dev, &plci, nullptr, &pipeline_layout_);
  if (r != VK_SUCCESS) {
    pipeline_layout_ = VK_NULL_HANDLE;
    return fail("pipeline layout: ", r);
  }

  const ShaderCode code = MovieEasuShader();
  VkShaderModuleCreateInfo mci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
  mci.codeSize = code.bytes;
  mci.pCode = code.words;
  VkShaderModule module = VK_NULL_HANDLE;
  r = vkCreateShaderModule(dev, &mci, nullptr, &module);
  if (r != VK_SUCCESS) return fail("shader module: ", r);
  VkComputePipelineCreateInfo cpci{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
  cpci.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
  cpci.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  cpci.stage.module = module;
  cpci.stage.pName = "main";
  cpci.layout = pipeline_layout_;
  r = vkCreateComputePipelines(dev, context->pipeline_cache, 1, &cpci, nullptr, &pipeline_);
  // The module is needed only while the pipeline is being created, so it goes before the result is
  // looked at and neither outcome leaks it.
  vkDestroyShaderModule(dev, module, nullptr);
  if (r != VK_SUCCESS) {
    pipeline_ = VK_NULL_HANDLE;
    return fail("", r);
  }

  // Sized for the largest number of passes, one sampled and one storage image each, so that a
  // change of factor never needs a new pool.
  VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kMaxMovieUpscalePasses},
                                   {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, kMaxMovieUpscalePasses}};
  VkDescriptorPoolCreateInfo dpci{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  dpci.maxSets = kMaxMovieUpscalePasses;
  dpci.poolSizeCount = 2;
  dpci.pPoolSizes = sizes;
  r = vkCreateDescriptorPool(dev, &dpci, nullptr, &pool_);
  if (r != VK_SUCCESS) {
    pool_ = VK_NULL_HANDLE;
    return fail("descriptor pool: ", r);
  }
  VkDescriptorSetLayout layouts[kMaxMovieUpscalePasses];
  std::fill(std::begin(layouts), std::end(layouts), set_layout_);
  VkDescriptorSetAllocateInfo dsai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  dsai.descriptorPool = pool_;
  dsai.descriptorSetCount = kMaxMovieUpscalePasses;
  dsai.pSetLayouts = layouts;
  r = vkAllocateDescriptorSets(dev, &dsai, sets_);
  if (r != VK_SUCCESS) {
    std::fill(std::begin(sets_), std::end(sets_), VK_NULL_HANDLE);
    return fail("descriptor sets: ", r);
  }

  VkSamplerCreateInfo sci{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
  sci.magFilter = VK_FILTER_LINEAR;
  sci.minFilter = VK_FILTER_LINEAR;
  sci.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
  // Samples near the border fall outside the input (output pixel 0 of a doubling pass already maps
  // to -0.25). Clamping repeats the edge pixel there; wrapping would bleed in the opposite edge.
  sci.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  sci.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  sci.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  r = vkCreateSampler(dev, &sci, nullptr, &sampler_);
  if (r != VK_SUCCESS) {
    sampler_ = VK_NULL_HANDLE;
    return fail("sampler: ", r);
  }
  return true;
}

// On failure nothing is left behind and `out` is back in its empty state, so callers need not
// clean up a half-made image. The view has the image's own format and covers its single mip level
// and layer.
VkResult Fsr1MovieUpscaler::CreateImage(int32_t width, int32_t height, VkImageUsageFlags usage, UpscaleImage& out) {
  VkImageCreateInfo ici{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  ici.imageType = VK_IMAGE_TYPE_2D;
  ici.format = VK_FORMAT_R8G8B8A8_UNORM;
  ici.extent = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1};
  ici.mipLevels = 1;
  ici.arrayLayers = 1;
  ici.samples = VK_SAMPLE_COUNT_1_BIT;
  ici.tiling = VK_IMAGE_TILING_OPTIMAL;
  ici.usage = usage;
  ici.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  VmaAllocationCreateInfo aci{};
  aci.usage = VMA_MEMORY_USAGE_AUTO_PREFER_DEVICE;
  VkResult r = vmaCreateImage(context_->allocator, &ici, &aci, &out.image, &out.allocation, nullptr);
  if (r != VK_SUCCESS) {
    out = UpscaleImage{};
    return r;
  }
  out.width = width;
  out.height = height;
  VkImageViewCreateInfo vci{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  vci.image = out.image;
  vci.viewType = VK_IMAGE_VIEW_TYPE_2D;
  vci.format = VK_FORMAT_R8G8B8A8_UNORM;
  vci.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  r = vkCreateImageView(context_->device, &vci, nullptr, &out.view);
  if (r != VK_SUCCESS) {
    out.view = VK_NULL_HANDLE;
    DestroyImage(out);
  }
  return r;
}

void Fsr1MovieUpscaler::DestroyImage(UpscaleImage& image) {
  if (image.view) vkDestroyImageView(context_->device, image.view, nullptr);
  if (image.image) vmaDestroyImage(context_->allocator, image.image, image.allocation);
  image = UpscaleImage{};
}

// Frees what depends on the movie's size and leaves the pipeline, sets and sampler for the next
// CreateImages. It does not wait for the GPU, so the caller must know that the images are idle.
// Half-built states are fine, as null handles are skipped.
void Fsr1MovieUpscaler::ReleaseImages() {
  if (!context_ || !context_->device) return;
  for (UpscaleImage& image : passes_) DestroyImage(image);
  passes_.clear();
  DestroyImage(source_);
  for (Staging& s : staging_) {
    if (s.buffer) vmaDestroyBuffer(context_->allocator, s.buffer, s.allocation);
    s = Staging{};
  }
  current_width_ = current_height_ = current_factor_ = 0;
}

bool Fsr1MovieUpscaler::CreateImages(int32_t width, int32_t height, int32_t factor) {
  // The old images may still be read by a frame in flight.
  vkDeviceWaitIdle(context_->device);
  ReleaseImages();
  // Four bytes per RGBA pixel, widened before multiplying: 640 x 448 needs 1,146,880 bytes. On any
  // failure below, what was already made stays in the members and Prepare releases it.
  const VkDeviceSize bytes = static_cast<VkDeviceSize>(width) * static_cast<VkDeviceSize>(height) * 4;
  for (Staging& s : staging_)
    if (CreateStaging(context_->allocator, bytes, true, s) != VK_SUCCESS) return false;
  if (CreateImage(width, height, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, source_) != VK_SUCCESS)
    return false;
  int32_t scales[kMaxMovieUpscalePasses];
  const int passes = MovieUpscalePassScales(factor, scales);
  for (int j = 0; j < passes; ++j) {
    UpscaleImage image;
    // Scales are relative to the source, not to the previous pass: 640 x 448 at factor 3 gives
    // 1280 x 896 and then 1920 x 1344. Later passes and the renderer sample these images, the
    // shader writes them as storage, and read-backs need the transfer source usage.
    if (CreateImage(width * scales[j], height * scales[j],
                    VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT,
                    image) != VK_SUCCESS)
      return false;
    passes_.push_back(image);
  }
  VkDescriptorImageInfo inputs[kMaxMovieUpscalePasses]{};
  VkDescriptorImageInfo outputs[kMaxMovieUpscalePasses]{};
  VkWriteDescriptorSet writes[2 * kMaxMovieUpscalePasses]{};
  for (int j = 0; j < passes; ++j) {
    // The layouts named here are promises to the driver: Prepare's barriers must have the input in
    // the read-only layout and the output in GENERAL when the pass runs.
    inputs[j] = {sampler_, j == 0 ? source_.view : passes_[j - 1].view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    outputs[j] = {VK_NULL_HANDLE, passes_[j].view, VK_IMAGE_LAYOUT_GENERAL};
    VkWriteDescriptorSet& in = writes[2 * j];
    in = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    in.dstSet = sets_[j];
    in.dstBinding = 0;
    in.descriptorCount = 1;
    in.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    in.pImageInfo = &inputs[j];
    VkWriteDescriptorSet& out = writes[2 * j + 1];
    out = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    out.dstSet = sets_[j];
    out.dstBinding = 1;
    out.descriptorCount = 1;
    out.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    out.pImageInfo = &outputs[j];
  }
  // Sets must not be rewritten while a submitted command buffer uses them; the device wait at the
  // top of this method covers that too.
  vkUpdateDescriptorSets(context_->device, static_cast<uint32_t>(2 * passes), writes, 0, nullptr);
  current_width_ = width;
  current_height_ = height;
  current_factor_ = factor;
  Log(platform::kLogInfo, "renderer", "movie upscaling: %dx%d x%d (FSR 1 EASU, %d pass%s)", width, height, factor,
      passes, passes == 1 ? "" : "es");
  return true;
}

bool Fsr1MovieUpscaler::Prepare(VkCommandBuffer cb, uint32_t slot, std::span<const uint8_t> pixels, int32_t width,
                                int32_t height, int32_t factor) {
  // A non-null pipeline_ vouches for the sets and the sampler as well, since CreatePipeline
  // releases everything when one step fails. A refusal here or below leaves older images in place,
  // so the return value, not OutputImage, tells whether this frame was upscaled.
  if (!context_ || !pipeline_ || factor <= 1 || width <= 0 || height <= 0) return false;
  // The size comes from the movie stream and the factor from the settings or
  // the command line: both are bounded before they size images and copies.
  if (width > kMaxMovieSide || height > kMaxMovieSide || factor > kMaxMovieUpscaleFactor ||
      static_cast<int64_t>(width) * factor > max_image_side_ ||
      static_cast<int64_t>(height) * factor > max_image_side_) {
    LogOnce("renderer:movie-upscale-size", platform::kLogWarn, "renderer",
            "movie upscaling: a %dx%d movie at x%d is beyond what it can make; the movie is drawn unscaled", width,
            height, factor);
    return false;
  }
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  // The copy below reads exactly `bytes`, so a shorter span is refused; extra data at its end is
  // ignored.
  if (pixels.size() < bytes) return false;

  if (width != current_width_ || height != current_height_ || factor != current_factor_) {
    if (!CreateImages(width, height, factor)) {
      Log(platform::kLogError, "renderer", "movie upscaling: cannot create its images");
      ReleaseImages();
      return false;
    }
  }

  // Neighbouring slots use different buffers. The copy happens at once, not when `cb` runs, so the
  // previous submission that read this buffer must have finished by now.
  Staging& staging = staging_[slot % 2];
  std::memcpy(staging.mapped, pixels.data(), bytes);
  vmaFlushAllocation(context_->allocator, staging.allocation, 0, VK_WHOLE_SIZE);

  // UNDEFINED drops the old frame, which the copy overwrites in full. The compute stage as source
  // makes the copy wait for earlier passes that still read the shared source image.
  ImageBarrier(cb, source_.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
               VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, VK_ACCESS_TRANSFER_WRITE_BIT);
  VkBufferImageCopy copy{};
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.imageExtent = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1};
  vkCmdCopyBufferToImage(cb, staging.buffer, source_.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
  ImageBarrier(cb, source_.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
               VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
               VK_ACCESS_SHADER_READ_BIT);

  vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline_);
  int32_t in_w = width, in_h = height;
  for (size_t j = 0; j < passes_.size(); ++j) {
    const UpscaleImage& out = passes_[j];
    // The old contents are dropped, but earlier work may still be drawing, copying or computing
    // from this image. Waiting for those stages is enough: they only read, so there is no write to
    // flush and the source access is 0.
    ImageBarrier(cb, out.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL,
                 VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT |
                     VK_PIPELINE_STAGE_TRANSFER_BIT,
                 VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, VK_ACCESS_SHADER_WRITE_BIT);
    const MovieUpscaleParams params = MakeMovieUpscaleParams(in_w, in_h, out.width, out.height);
    vkCmdPushConstants(cb, pipeline_layout_, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(params), &params);
    vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline_layout_, 0, 1, &sets_[j], 0, nullptr);
    // One group per 8 x 8 block, rounded up so that the right and bottom edges are covered: 1350
    // rows give 1357 / 8 = 169 groups.
    vkCmdDispatch(cb, static_cast<uint32_t>(out.width + 7) / 8, static_cast<uint32_t>(out.height + 7) / 8, 1);
    // Hands the image to the next pass, to the renderer's fragment shader or to a read-back.
    // CopyImageToHost expects exactly this read-only layout.
    ImageBarrier(cb, out.image, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                 VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                 VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT |
                     VK_PIPELINE_STAGE_TRANSFER_BIT,
                 VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_TRANSFER_READ_BIT);
    in_w = out.width;
    in_h = out.height;
  }
  return true;
}

void Fsr1MovieUpscaler::Release() {
  if (!context_ || !context_->device) {
    context_ = nullptr;
    return;
  }
  const VkDevice dev = context_->device;
  // Submitted frames may still use these objects, and destroying them before the GPU is done is
  // not allowed.
  vkDeviceWaitIdle(dev);
  ReleaseImages();
  if (sampler_) vkDestroySampler(dev, sampler_, nullptr);
  if (pool_) vkDestroyDescriptorPool(dev, pool_, nullptr);
  if (pipeline_) vkDestroyPipeline(dev, pipeline_, nullptr);
  if (pipeline_layout_) vkDestroyPipelineLayout(dev, pipeline_layout_, nullptr);
  if (set_layout_) vkDestroyDescriptorSetLayout(dev, set_layout_, nullptr);
  sampler_ = VK_NULL_HANDLE;
  pool_ = VK_NULL_HANDLE;
  std::fill(std::begin(sets_), std::end(sets_), VK_NULL_HANDLE);
  pipeline_ = VK_NULL_HANDLE;
  pipeline_layout_ = VK_NULL_HANDLE;
  set_layout_ = VK_NULL_HANDLE;
  context_ = nullptr;
}

}  // namespace

std::unique_ptr<MovieUpscaler> CreateFsr1MovieUpscaler() { return std::make_unique<Fsr1MovieUpscaler>(); }

}  // namespace tavo::render
