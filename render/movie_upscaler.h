// Upscaling of decoded movie frames on the GPU. The renderer hands every new
// movie frame to the upscaler at internal scales of 2 and above; the GS draw
// back end then samples the upscaled image in place of the movie texture the
// game uploaded, and movie screenshots read it back.
#pragma once

#include <volk.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "vulkan_context.h"

namespace tavo::render {

// The largest movie side taken from a stream (MPEG-2 streams of the game are
// far smaller; anything above is a damaged or foreign stream).
constexpr int32_t kMaxMovieSide = 4096;
// The largest upscale factor: four passes that each at most double.
constexpr int32_t kMaxMovieUpscaleFactor = 16;
constexpr int kMaxMovieUpscalePasses = 4;

// The push constants of one upscaling pass (the shader's `Params` block).
struct MovieUpscaleParams {
  float con0[4];
  float con1[4];
  float con2[4];
  float con3[4];
  int32_t out_size[2];
};
static_assert(sizeof(MovieUpscaleParams) == 72);

// The constants of one pass from an input of w x h pixels to an output of
// W x H pixels, the input viewport being the whole input image.
MovieUpscaleParams MakeMovieUpscaleParams(int32_t in_width, int32_t in_height, int32_t out_width, int32_t out_height);

// The scale each pass reaches for a factor: each at most doubles, the last
// reaches the factor (2: {2}; 3: {2, 3}; 4: {2, 4}; 5 to 8: {2, 4, f}).
// Empty for a factor of 1 or less; at most four entries.
int MovieUpscalePassScales(int32_t factor, int32_t (&scales)[kMaxMovieUpscalePasses]);

class MovieUpscaler {
 public:
  virtual ~MovieUpscaler() = default;
  virtual bool CreatePipeline(VulkanContext* context, std::string& error) = 0;
  virtual void Release() = 0;
  // Records the upload of `pixels` (RGBA rows, top first, tightly packed) and
  // the upscaling passes into `cb`; `slot` is the renderer's frame slot,
  // which picks the staging buffer. False when nothing was recorded.
  virtual bool Prepare(VkCommandBuffer cb, uint32_t slot, std::span<const uint8_t> pixels, int32_t width,
                       int32_t height, int32_t factor) = 0;
  virtual VkImage OutputImage() const = 0;
  virtual VkImageView OutputView() const = 0;
  virtual int32_t OutputWidth() const = 0;
  virtual int32_t OutputHeight() const = 0;
};

// The FSR 1 EASU upscaler.
std::unique_ptr<MovieUpscaler> CreateFsr1MovieUpscaler();

}  // namespace tavo::render
