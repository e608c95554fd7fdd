// The Vulkan base objects of the renderer: instance, window surface, the chosen
// GPU, the device with its one queue, the memory allocator, the pipeline cache
// handle and the swapchain with its images. Entry points come from volk.
#pragma once

#include <volk.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct SDL_Window;
typedef struct VmaAllocator_T* VmaAllocator;
typedef struct VmaAllocation_T* VmaAllocation;

namespace tavo::render {

// "major.minor.patch" of a packed Vulkan version number.
std::string VulkanVersionText(uint32_t version);
// The name of a VkResult as failure messages show it.
std::string VkResultName(VkResult result);

VKAPI_ATTR VkBool32 VKAPI_CALL OnVulkanDebugMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                    VkDebugUtilsMessageTypeFlagsEXT types,
                                                    const VkDebugUtilsMessengerCallbackDataEXT* data, void* user);

// The text that names the Vulkan loader library of this platform in messages.
const char* VulkanLoaderName();

// Records a layout transition of a whole single-level colour image.
void ImageBarrier(VkCommandBuffer cb, VkImage image, VkImageLayout from, VkImageLayout to, VkPipelineStageFlags src_stage,
                  VkPipelineStageFlags dst_stage, VkAccessFlags src_access, VkAccessFlags dst_access);

// A host-visible buffer for transfers, persistently mapped.
struct Staging {
  VkBuffer buffer = VK_NULL_HANDLE;
  VmaAllocation allocation = nullptr;
  void* mapped = nullptr;
};

// Creates a staging buffer of `size` bytes: the source of uploads
// (sequential host writes) when `upload`, else the target of read-backs
// (random host access). On failure `out` is left empty.
VkResult CreateStaging(VmaAllocator allocator, VkDeviceSize size, bool upload, Staging& out);

// What sets the renderer's graphics pipelines apart. Everything else they
// share: triangle lists, filled without culling, one sample, one colour
// attachment, subpass 0, and viewport and scissor set when drawing.
struct GraphicsPipelineDesc {
  VkShaderModule vertex = VK_NULL_HANDLE;
  VkShaderModule fragment = VK_NULL_HANDLE;
  // Null: no vertex buffers (the vertex shader makes the positions).
  const VkPipelineVertexInputStateCreateInfo* vertex_input = nullptr;
  // Null: no depth or stencil attachment.
  const VkPipelineDepthStencilStateCreateInfo* depth_stencil = nullptr;
  VkPipelineColorBlendAttachmentState blend{};
  // Set when drawing, beyond the viewport and scissor.
  std::span<const VkDynamicState> more_dynamic_states;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  VkRenderPass render_pass = VK_NULL_HANDLE;
  // Null: the fragment shader's specialization constants keep their defaults.
  const VkSpecializationInfo* fragment_specialization = nullptr;
};

// Creates the pipeline `desc` describes. On failure `out` is left null.
VkResult CreateGraphicsPipeline(VkDevice device, VkPipelineCache cache, const GraphicsPipelineDesc& desc,
                                VkPipeline& out);

// Creates a pipeline that draws one full-screen triangle list without vertex
// input (the vertex shader makes the positions): no blending, one colour
// attachment written through `write_mask`. On failure `out` is left null.
VkResult CreateFullscreenPipeline(VkDevice device, VkPipelineCache cache, VkShaderModule vertex,
                                  VkShaderModule fragment, VkPipelineLayout layout, VkRenderPass render_pass,
                                  VkColorComponentFlags write_mask, VkPipeline& out);

class VulkanContext {
 public:
  VulkanContext() = default;
  ~VulkanContext();
  VulkanContext(const VulkanContext&) = delete;
  VulkanContext& operator=(const VulkanContext&) = delete;

  bool Create(SDL_Window* window, bool validation, std::string& error);
  bool CreateSwapchain(int32_t width, int32_t height, bool vsync, std::string& error);
  void DestroySwapchain();
  void Shutdown();

  VkInstance instance = VK_NULL_HANDLE;
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  VkPhysicalDevice physical_device = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  uint32_t queue_family = 0;
  VkQueue queue = VK_NULL_HANDLE;
  VmaAllocator allocator = nullptr;
  std::string device_name;
  std::string driver_text;
  std::string api_version_text;
  bool integrated_gpu = false;
  // A CPU implementation (a software rasterizer).
  bool software_device = false;
  bool dual_source_blending = false;
  VkPipelineCache pipeline_cache = VK_NULL_HANDLE;
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  VkFormat swapchain_format = VK_FORMAT_UNDEFINED;
  uint32_t swapchain_width = 0;
  uint32_t swapchain_height = 0;
  VkPresentModeKHR present_mode = VK_PRESENT_MODE_FIFO_KHR;
  std::vector<VkImage> swapchain_images;
  std::vector<VkImageView> swapchain_views;
  VkDebugUtilsMessengerEXT debug_messenger = VK_NULL_HANDLE;

 private:
  SDL_Window* window_ = nullptr;
};

// Failure-injection seam for tests: called right after the device's entry
// points are loaded and before anything is created on the device, so a test can
// replace volk's function pointers with failing ones. Null by default.
using DeviceLoadedHook = void (*)(VkDevice device);
void SetDeviceLoadedHookForTesting(DeviceLoadedHook hook);

}  // namespace tavo::render
