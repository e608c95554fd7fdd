/*
 * Smoke tests for the graphics stack: SDL opens a Vulkan window, volk loads Vulkan and creates a
 * device with the extensions and blend feature asked for, and the Dear ImGui headers and library
 * agree on their version. The two Vulkan tests require a display and share no objects, so they can
 * run in either order.
 */
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <SDL3/SDL_vulkan.h>
#include <volk.h>

#include <cstring>
#include <string>
#include <vector>

#include "display.h"
#include "imgui.h"

namespace {

bool HasExtension(const std::vector<VkExtensionProperties>& list, const char* name) {
  for (const auto& e : list)
    if (std::strcmp(e.extensionName, name) == 0) return true;
  return false;
}

}  // namespace

TEST(StackSmoke, SdlOpensAVulkanWindow) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
  // The Vulkan flag also makes SDL load the Vulkan library, which the extension query below relies
  // on. SDL owns the array that query returns, so it is not freed here.
  SDL_Window* window = SDL_CreateWindow("smoke", 320, 240, SDL_WINDOW_VULKAN | SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  Uint32 count = 0;
  const char* const* exts = SDL_Vulkan_GetInstanceExtensions(&count);
  ASSERT_NE(exts, nullptr) << SDL_GetError();
  EXPECT_GE(count, 2u);  // surface + the window system's surface
  SDL_DestroyWindow(window);
  SDL_Quit();
}

TEST(StackSmoke, VolkCreatesAVulkan12DeviceWithTheRendererFeatures) {
  CORVANEL_REQUIRE_DISPLAY();
  ASSERT_EQ(volkInitialize(), VK_SUCCESS) << "libvulkan could not be loaded";
  ASSERT_GE(volkGetInstanceVersion(), VK_API_VERSION_1_2);

  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = "smoke";
  app.apiVersion = VK_API_VERSION_1_2;
  VkInstanceCreateInfo ici{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  ici.pApplicationInfo = &app;
  VkInstance instance = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateInstance(&ici, nullptr, &instance), VK_SUCCESS);
  // Instance-level function pointers are filled in here, so the device enumeration below must come
  // after it.
  volkLoadInstance(instance);

  uint32_t n = 0;
  // The first call only gets the count; the second fills an array of that size. The extension list
  // below is read the same way.
  vkEnumeratePhysicalDevices(instance, &n, nullptr);
  ASSERT_GT(n, 0u);
  std::vector<VkPhysicalDevice> devices(n);
  vkEnumeratePhysicalDevices(instance, &n, devices.data());
  // Only the first device listed is tested, even when the machine has several.
  VkPhysicalDevice gpu = devices[0];

  uint32_t en = 0;
  vkEnumerateDeviceExtensionProperties(gpu, nullptr, &en, nullptr);
  std::vector<VkExtensionProperties> exts(en);
  vkEnumerateDeviceExtensionProperties(gpu, nullptr, &en, exts.data());
  EXPECT_TRUE(HasExtension(exts, VK_KHR_SWAPCHAIN_EXTENSION_NAME));
  EXPECT_TRUE(HasExtension(exts, VK_EXT_EXTENDED_DYNAMIC_STATE_EXTENSION_NAME));

  VkPhysicalDeviceFeatures features{};
  vkGetPhysicalDeviceFeatures(gpu, &features);
  EXPECT_TRUE(features.dualSrcBlend);

  float priority = 1.0f;
  VkDeviceQueueCreateInfo qci{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  qci.queueFamilyIndex = 0;
  qci.queueCount = 1;
  qci.pQueuePriorities = &priority;
  const char* wanted[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME, VK_EXT_EXTENDED_DYNAMIC_STATE_EXTENSION_NAME};
  VkPhysicalDeviceExtendedDynamicStateFeaturesEXT eds{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTENDED_DYNAMIC_STATE_FEATURES_EXT};
  eds.extendedDynamicState = VK_TRUE;
  // Starts with every feature off and turns on one, so device creation does not depend on other
  // optional features the GPU reports.
  VkPhysicalDeviceFeatures enable{};
  enable.dualSrcBlend = VK_TRUE;
  VkDeviceCreateInfo dci{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  // Naming the extension does not enable its feature; the chained structure does that.
  dci.pNext = &eds;
  dci.queueCreateInfoCount = 1;
  dci.pQueueCreateInfos = &qci;
  dci.enabledExtensionCount = 2;
  dci.ppEnabledExtensionNames = wanted;
  dci.pEnabledFeatures = &enable;
  VkDevice device = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateDevice(gpu, &dci, nullptr, &device), VK_SUCCESS);
  volkLoadDevice(device);
  // The device must go before the instance it was created from.
  vkDestroyDevice(device, nullptr);
  vkDestroyInstance(instance, nullptr);
}

TEST(StackSmoke, ImGuiIsThe192Series) {
  EXPECT_TRUE(IMGUI_CHECKVERSION());
  // Integer division drops the last two digits, so 19200 to 19299 all pass.
  EXPECT_EQ(IMGUI_VERSION_NUM / 100, 192);
}
