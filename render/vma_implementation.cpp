// The one translation unit that holds the Vulkan Memory Allocator's code. Its
// entry points come from volk's tables (the allocator is given
// vkGetInstanceProcAddr and vkGetDeviceProcAddr and fetches the rest itself).
#include <volk.h>
#define VMA_IMPLEMENTATION
#define VMA_STATIC_VULKAN_FUNCTIONS 0
#define VMA_DYNAMIC_VULKAN_FUNCTIONS 1
#include "vk_mem_alloc.h"
