/*
 * Brings up and tears down the Vulkan objects the renderer draws with: instance, surface, device,
 * queue, memory allocator and swapchain. Create must succeed first, because CreateSwapchain uses
 * the device and surface it leaves in the members; CreateSwapchain may then be called again to
 * replace the swapchain. A failing step returns false at once and leaves earlier handles in place,
 * and Shutdown releases whichever of them exist. Vulkan calls go through volk's global function
 * pointers, which are filled in stages as the loader, the instance and the device become
 * available.
 */
#include "vulkan_context.h"

#include <SDL3/SDL.h>
#include <SDL3/SDL_vulkan.h>

#include <algorithm>
#include <cstring>

#include "platform.h"
#include "session_log.h"
#include "vk_mem_alloc.h"

namespace tavo::render {

namespace {

// Shared by the whole process and null by default, in which case Create skips the call.
DeviceLoadedHook g_device_loaded_hook = nullptr;

// The allocator creates images and buffers through volk's current pointers
// rather than pointers it fetched once, so every creation of the renderer goes
// through the same table (and a test's failing replacement reaches it too).
VKAPI_ATTR VkResult VKAPI_CALL CreateImageThroughVolk(VkDevice d, const VkImageCreateInfo* ci,
                                                      const VkAllocationCallbacks* a, VkImage* out) {
  return vkCreateImage(d, ci, a, out);
}
VKAPI_ATTR VkResult VKAPI_CALL CreateBufferThroughVolk(VkDevice d, const VkBufferCreateInfo* ci,
                                                       const VkAllocationCallbacks* a, VkBuffer* out) {
  return vkCreateBuffer(d, ci, a, out);
}

// Exact, case-sensitive match; an empty list gives false.
bool HasExtension(const std::vector<VkExtensionProperties>& list, const char* name) {
  for (const auto& e : list)
    if (std::strcmp(e.extensionName, name) == 0) return true;
  return false;
}

// The default branch can name IMMEDIATE because CreateSwapchain picks among just these three
// modes. A fourth mode chosen there needs its own case here.
const char* PresentModeText(VkPresentModeKHR mode) {
  switch (mode) {
    case VK_PRESENT_MODE_FIFO_KHR: return "FIFO (v-sync)";
    case VK_PRESENT_MODE_MAILBOX_KHR: return "MAILBOX";
    default: return "IMMEDIATE";
  }
}

}  // namespace

// Takes effect on the next Create; a device that is already loaded is not revisited.
void SetDeviceLoadedHookForTesting(DeviceLoadedHook hook) { g_device_loaded_hook = hook; }

const char* VulkanLoaderName() { return platform::VulkanLoaderLibraryName(); }

// Unpacks Vulkan's packed version: 7 bits of major from bit 22, 10 bits of minor from bit 12 and
// 12 bits of patch. For 0x402000 the shifts give 1, then 0x402 & 0x3FF = 2, then 0, so the text is
// "1.2.0". The mask on the major number drops the variant bits above it.
std::string VulkanVersionText(uint32_t version) {
  return std::to_string((version >> 22) & 0x7F) + "." + std::to_string((version >> 12) & 0x3FF) + "." +
         std::to_string(version & 0xFFF);
}

// The cases are the numeric values of the VkResult codes. A code without a case, such as -5,
// becomes the generic text, so the number itself is lost from the message.
std::string VkResultName(VkResult result) {
  switch (static_cast<int64_t>(result)) {
    case 0: return "VK_SUCCESS";
    case 1: return "VK_NOT_READY";
    case 2: return "VK_TIMEOUT";
    case 1000001003: return "VK_SUBOPTIMAL_KHR";
    case -1: return "VK_ERROR_OUT_OF_HOST_MEMORY";
    case -2: return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
    case -3: return "VK_ERROR_INITIALIZATION_FAILED";
    case -4: return "VK_ERROR_DEVICE_LOST";
    case -6: return "VK_ERROR_LAYER_NOT_PRESENT";
    case -7: return "VK_ERROR_EXTENSION_NOT_PRESENT";
    case -9: return "VK_ERROR_INCOMPATIBLE_DRIVER";
    case -1000001004: return "VK_ERROR_OUT_OF_DATE_KHR";
    case -1000000000: return "VK_ERROR_SURFACE_LOST_KHR";
    default: return "VK_ERROR_(other)";
  }
}

// Vulkan's severity bits are 1 verbose, 16 info, 256 warning and 4096 error, so the comparisons
// below sort by the highest bit. Anything under 256 is dropped.
VKAPI_ATTR VkBool32 VKAPI_CALL OnVulkanDebugMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                    VkDebugUtilsMessageTypeFlagsEXT, 
                                                    const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
  const char* text = data && data->pMessage ? data->pMessage : "";
  if (severity > 4095) {
    Log(platform::kLogError, "vulkan", "%s", text);
  } else if (severity >= 256) {
    // Warnings are keyed by message id, so two warnings with the same id share a key even if their
    // texts name different objects. Without an id the text itself is the key.
    const char* key = data && data->pMessageIdName ? data->pMessageIdName : text;
    LogOnce(key, platform::kLogWarn, "vulkan", "%s", text);
  }
  // VK_FALSE lets the Vulkan call that triggered the message carry on; VK_TRUE would ask the layer
  // to abort it.
  return VK_FALSE;
}

VulkanContext::~VulkanContext() { Shutdown(); }

// Runs once per context, in an order the steps depend on: loader, instance, surface, GPU choice,
// device, allocator. On failure `error` holds text for the user. The window is not owned here, but
// it must outlive the surface made from it.
bool VulkanContext::Create(SDL_Window* window, bool validation, std::string& error) {
  window_ = window;
  // Has to precede every other Vulkan call, since volk's pointers are null until the loader
  // library is found.
  if (volkInitialize() != VK_SUCCESS) {
    error = std::string("No Vulkan driver found (") + VulkanLoaderName() +
            " missing). Install or update the GPU driver.";
    return false;
  }
  const uint32_t loader_version = volkGetInstanceVersion();
  if (loader_version < VK_API_VERSION_1_2) {
    error = "The Vulkan driver supports version " + VulkanVersionText(loader_version) +
            "; version 1.2 or newer is required. Update the GPU driver.";
    return false;
  }

  Uint32 sdl_count = 0;
  const char* const* sdl_exts = SDL_Vulkan_GetInstanceExtensions(&sdl_count);
  std::vector<const char*> extensions;
  // A null list from SDL adds nothing, and the failure then shows up when the surface is created.
  for (Uint32 i = 0; sdl_exts && i < sdl_count; ++i) extensions.push_back(sdl_exts[i]);

  std::vector<const char*> layers;
  bool validation_on = false;
  // Validation is optional: if the layer or the debug-utils extension is absent, Create continues
  // without it and the log line below says "off".
  if (validation) {
    uint32_t n = 0;
    vkEnumerateInstanceLayerProperties(&n, nullptr);
    std::vector<VkLayerProperties> props(n);
    vkEnumerateInstanceLayerProperties(&n, props.data());
    // The second enumeration call writes back how many entries it filled, which may be fewer than
    // first reported, so the vector is trimmed to that count. The other enumerations here follow
    // the same pattern.
    props.resize(n);
    bool have_layer = std::any_of(props.begin(), props.end(), [](const VkLayerProperties& p) {
      return std::strcmp(p.layerName, "VK_LAYER_KHRONOS_validation") == 0;
    });
    if (have_layer) {
      uint32_t en = 0;
      vkEnumerateInstanceExtensionProperties(nullptr, &en, nullptr);
      std::vector<VkExtensionProperties> eprops(en);
      vkEnumerateInstanceExtensionProperties(nullptr, &en, eprops.data());
      eprops.resize(en);
      if (HasExtension(eprops, VK_EXT_DEBUG_UTILS_EXTENSION_NAME)) {
        layers.push_back("VK_LAYER_KHRONOS_validation");
        extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
        validation_on = true;
      }
    }
  }

  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = "Corvanel";
  app.applicationVersion = VK_MAKE_VERSION(0, 1, 0);
  app.pEngineName = "Corvanel";
  app.engineVersion = 0;
  app.apiVersion = VK_API_VERSION_1_2;
  VkInstanceCreateInfo ici{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  ici.pApplicationInfo = &app;
  ici.enabledLayerCount = static_cast<uint32_t>(layers.size());
  ici.ppEnabledLayerNames = layers.data();
  ici.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
  ici.ppEnabledExtensionNames = extensions.data();
  VkResult r = vkCreateInstance(&ici, nullptr, &instance);
  if (r != VK_SUCCESS) {
    // Shutdown tests this handle, so it must be null rather than whatever a failed call left
    // behind.
    instance = VK_NULL_HANDLE;
    error = "vkCreateInstance failed: " + VkResultName(r);
    return false;
  }
  // Instance-level entry points, including the messenger and physical-device calls below, are
  // usable only after this.
  volkLoadInstance(instance);
  Log(platform::kLogInfo, "renderer", "Vulkan instance %s, validation %s", VulkanVersionText(loader_version).c_str(),
      validation_on ? "on" : "off");

  if (validation_on) {
    VkDebugUtilsMessengerCreateInfoEXT mci{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    mci.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    mci.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                      VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    mci.pfnUserCallback = OnVulkanDebugMessage;
    // A messenger that cannot be created costs only the validation messages; Create goes on.
    if (vkCreateDebugUtilsMessengerEXT(instance, &mci, nullptr, &debug_messenger) != VK_SUCCESS)
      debug_messenger = VK_NULL_HANDLE;
  }

  // The surface comes before the GPU choice because presentation support is asked per queue family
  // for this very surface.
  if (!SDL_Vulkan_CreateSurface(window, instance, nullptr, &surface)) {
    surface = VK_NULL_HANDLE;
    error = std::string("SDL_Vulkan_CreateSurface failed: ") + SDL_GetError();
    return false;
  }

  // First discrete GPU in enumeration order, else the first qualifying device.
  uint32_t count = 0;
  vkEnumeratePhysicalDevices(instance, &count, nullptr);
  std::vector<VkPhysicalDevice> gpus(count);
  if (count) vkEnumeratePhysicalDevices(instance, &count, gpus.data());
  gpus.resize(count);
  int best = -1;
  for (VkPhysicalDevice gpu : gpus) {
    VkPhysicalDeviceProperties props{};
    vkGetPhysicalDeviceProperties(gpu, &props);
    // A GPU's own version can be lower than the loader's checked above. Passing this test also
    // guarantees the core 1.1 and 1.2 queries used further down.
    if (props.apiVersion < VK_API_VERSION_1_2) continue;
    uint32_t en = 0;
    vkEnumerateDeviceExtensionProperties(gpu, nullptr, &en, nullptr);
    std::vector<VkExtensionProperties> exts(en);
    if (en) vkEnumerateDeviceExtensionProperties(gpu, nullptr, &en, exts.data());
    exts.resize(en);
    if (!HasExtension(exts, VK_KHR_SWAPCHAIN_EXTENSION_NAME) ||
        !HasExtension(exts, VK_EXT_EXTENDED_DYNAMIC_STATE_EXTENSION_NAME))
      continue;
    // A listed extension is not enough; the feature bit must be reported too before the device may
    // enable it.
    VkPhysicalDeviceExtendedDynamicStateFeaturesEXT eds{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTENDED_DYNAMIC_STATE_FEATURES_EXT};
    VkPhysicalDeviceFeatures2 f2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    f2.pNext = &eds;
    vkGetPhysicalDeviceFeatures2(gpu, &f2);
    if (!eds.extendedDynamicState) continue;
    uint32_t qn = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(gpu, &qn, nullptr);
    std::vector<VkQueueFamilyProperties> families(qn);
    vkGetPhysicalDeviceQueueFamilyProperties(gpu, &qn, families.data());
    int family = -1;
    // One family must offer both graphics and presentation, because a single queue does both jobs.
    // The first such family wins.
    for (uint32_t i = 0; i < qn; ++i) {
      if (!(families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT)) continue;
      VkBool32 present = VK_FALSE;
      vkGetPhysicalDeviceSurfaceSupportKHR(gpu, i, surface, &present);
      if (present) {
        family = static_cast<int>(i);
        break;
      }
    }
    if (family < 0) continue;
    const int score = props.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU ? 2 : 1;
    // The strict comparison keeps the earliest GPU of equal score. With an integrated GPU followed
    // by two discrete ones, 1 beats -1, 2 beats 1, and the last 2 does not beat 2, so the first
    // discrete GPU stays.
    if (score > best) {
      best = score;
      physical_device = gpu;
      queue_family = static_cast<uint32_t>(family);
    }
  }
  if (best < 0) {
    error = "No GPU with Vulkan 1.2 and VK_EXT_extended_dynamic_state, graphics and presentation support was found. "
            "Update the GPU driver.";
    return false;
  }

  VkPhysicalDeviceProperties props{};
  vkGetPhysicalDeviceProperties(physical_device, &props);
  device_name = props.deviceName;
  api_version_text = VulkanVersionText(props.apiVersion);
  integrated_gpu = props.deviceType == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
  software_device = props.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
  VkPhysicalDeviceDriverProperties driver{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES};
  VkPhysicalDeviceProperties2 p2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
  // Chaining the driver struct makes the properties query fill it in as well.
  p2.pNext = &driver;
  vkGetPhysicalDeviceProperties2(physical_device, &p2);
  driver_text = std::string(driver.driverName) + " " + driver.driverInfo;

  VkPhysicalDeviceFeatures have{};
  vkGetPhysicalDeviceFeatures(physical_device, &have);
  float priority = 1.0f;
  VkDeviceQueueCreateInfo qci{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  qci.queueFamilyIndex = queue_family;
  qci.queueCount = 1;
  qci.pQueuePriorities = &priority;
  const char* device_exts[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME, VK_EXT_EXTENDED_DYNAMIC_STATE_EXTENSION_NAME};
  VkPhysicalDeviceExtendedDynamicStateFeaturesEXT eds{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTENDED_DYNAMIC_STATE_FEATURES_EXT};
  // Extended dynamic state needs both the extension name in the list and this feature struct in
  // the pNext chain.
  eds.extendedDynamicState = VK_TRUE;
  VkPhysicalDeviceFeatures enable{};
  // Copied from what the GPU supports, since requesting an unsupported feature makes
  // vkCreateDevice fail. `dual_source_blending` records the outcome, so code that blends with a
  // second source can check it first.
  enable.dualSrcBlend = have.dualSrcBlend;
  dual_source_blending = have.dualSrcBlend == VK_TRUE;
  VkDeviceCreateInfo dci{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  dci.pNext = &eds;
  dci.queueCreateInfoCount = 1;
  dci.pQueueCreateInfos = &qci;
  dci.enabledExtensionCount = 2;
  dci.ppEnabledExtensionNames = device_exts;
  dci.pEnabledFeatures = &enable;
  r = vkCreateDevice(physical_device, &dci, nullptr, &device);
  if (r != VK_SUCCESS) {
    device = VK_NULL_HANDLE;
    error = "vkCreateDevice failed: " + VkResultName(r);
    return false;
  }
  volkLoadDevice(device);
  // Runs after volkLoadDevice, which would otherwise overwrite any pointers the hook replaces, and
  // before the queue and the allocator are obtained.
  if (g_device_loaded_hook) g_device_loaded_hook(device);
  vkGetDeviceQueue(device, queue_family, 0, &queue);

  VmaVulkanFunctions functions{};
  functions.vkGetInstanceProcAddr = vkGetInstanceProcAddr;
  functions.vkGetDeviceProcAddr = vkGetDeviceProcAddr;
  functions.vkCreateImage = CreateImageThroughVolk;
  functions.vkCreateBuffer = CreateBufferThroughVolk;
  VmaAllocatorCreateInfo aci{};
  aci.physicalDevice = physical_device;
  aci.device = device;
  aci.instance = instance;
  aci.vulkanApiVersion = VK_API_VERSION_1_2;
  aci.pVulkanFunctions = &functions;
  r = vmaCreateAllocator(&aci, &allocator);
  if (r != VK_SUCCESS) {
    allocator = nullptr;
    error = "vmaCreateAllocator failed: " + VkResultName(r);
    return false;
  }
  return true;
}

// Builds the swapchain and one view per image, replacing any current swapchain. The GPU must no
// longer be using the old views, because they are destroyed here. False with an empty `error`
// means there is no area to draw on and the old swapchain is kept; false with text means creation
// failed and the old one is gone.
bool VulkanContext::CreateSwapchain(int32_t width, int32_t height, bool vsync, std::string& error) {
  VkSurfaceCapabilitiesKHR caps{};
  vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical_device, surface, &caps);
  uint32_t fn = 0;
  vkGetPhysicalDeviceSurfaceFormatsKHR(physical_device, surface, &fn, nullptr);
  std::vector<VkSurfaceFormatKHR> formats(fn);
  if (fn) vkGetPhysicalDeviceSurfaceFormatsKHR(physical_device, surface, &fn, formats.data());
  formats.resize(fn);
  uint32_t mn = 0;
  vkGetPhysicalDeviceSurfacePresentModesKHR(physical_device, surface, &mn, nullptr);
  std::vector<VkPresentModeKHR> modes(mn);
  if (mn) vkGetPhysicalDeviceSurfacePresentModesKHR(physical_device, surface, &mn, modes.data());
  modes.resize(mn);

  // Three levels of preference: the first 8-bit UNORM format in sRGB colour space, else the
  // surface's first format, else this default when the list is empty. With UNORM the hardware
  // applies no sRGB encoding on write, so shaders must output encoded colours.
  VkSurfaceFormatKHR format{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
  if (!formats.empty()) format = formats[0];
  for (const auto& f : formats) {
    if ((f.format == VK_FORMAT_B8G8R8A8_UNORM || f.format == VK_FORMAT_R8G8B8A8_UNORM) &&
        f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
      format = f;
      break;
    }
  }
  auto listed = [&](VkPresentModeKHR m) { return std::find(modes.begin(), modes.end(), m) != modes.end(); };
  // FIFO needs no lookup because Vulkan requires every presentable surface to support it. Without
  // v-sync, MAILBOX is tried first as it does not tear.
  VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
  if (!vsync) {
    if (listed(VK_PRESENT_MODE_MAILBOX_KHR)) mode = VK_PRESENT_MODE_MAILBOX_KHR;
    else if (listed(VK_PRESENT_MODE_IMMEDIATE_KHR)) mode = VK_PRESENT_MODE_IMMEDIATE_KHR;
  }
  present_mode = mode;

  VkExtent2D extent = caps.currentExtent;
  // This special width means the surface takes its size from the swapchain, so the caller's size
  // is used, clamped to the limits. A width of -5 becomes 0 and then the minimum width; without
  // the max it would wrap to a huge unsigned value.
  if (caps.currentExtent.width == 0xFFFFFFFFu) {
    extent.width = std::clamp(static_cast<uint32_t>(std::max(width, 0)), caps.minImageExtent.width,
                              caps.maxImageExtent.width);
    extent.height = std::clamp(static_cast<uint32_t>(std::max(height, 0)), caps.minImageExtent.height,
                               caps.maxImageExtent.height);
  }
  if (extent.width == 0 || extent.height == 0) {
    error.clear();
    return false;
  }
  // Asks for one image above the minimum and at least three. A maximum of 0 means no limit:
  // minimum 2 with maximum 0 gives 3, while minimum 3 with maximum 3 gives 4, cut back to 3.
  uint32_t image_count = std::max(caps.minImageCount + 1, 3u);
  if (caps.maxImageCount != 0) image_count = std::min(image_count, caps.maxImageCount);

  VkSwapchainCreateInfoKHR sci{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
  sci.surface = surface;
  sci.minImageCount = image_count;
  sci.imageFormat = format.format;
  sci.imageColorSpace = format.colorSpace;
  sci.imageExtent = extent;
  sci.imageArrayLayers = 1;
  sci.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  sci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  sci.preTransform = caps.currentTransform;
  sci.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  sci.presentMode = mode;
  sci.clipped = VK_TRUE;
  // Handing over the old swapchain retires it, so it must still exist during the call and is
  // destroyed only afterwards.
  sci.oldSwapchain = swapchain;
  VkSwapchainKHR created = VK_NULL_HANDLE;
  VkResult r = vkCreateSwapchainKHR(device, &sci, nullptr, &created);
  // Comes before the result check because the old swapchain is retired even when creation fails.
  // It must also run before the members take the new handle, or it would destroy that one.
  DestroySwapchain();
  if (r != VK_SUCCESS) {
    error = "vkCreateSwapchainKHR failed: " + VkResultName(r);
    return false;
  }
  swapchain = created;
  swapchain_format = format.format;
  swapchain_width = extent.width;
  swapchain_height = extent.height;
  Log(platform::kLogInfo, "renderer", "swapchain %ux%u, %u images, present mode %s", extent.width, extent.height,
      image_count, PresentModeText(mode));

  uint32_t n = 0;
  vkGetSwapchainImagesKHR(device, swapchain, &n, nullptr);
  swapchain_images.resize(n);
  vkGetSwapchainImagesKHR(device, swapchain, &n, swapchain_images.data());
  swapchain_images.resize(n);
  // Views share their index with the images, so the index of an acquired image selects its view.
  swapchain_views.assign(n, VK_NULL_HANDLE);
  for (uint32_t i = 0; i < n; ++i) {
    VkImageViewCreateInfo vci{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    vci.image = swapchain_images[i];
    vci.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vci.format = swapchain_format;
    vci.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    if (vkCreateImageView(device, &vci, nullptr, &swapchain_views[i]) != VK_SUCCESS)
      swapchain_views[i] = VK_NULL_HANDLE;
  }
  return true;
}

// Views go before the swapchain whose images they refer to. The images belong to the swapchain, so
// their handles are just forgotten. Calling this with no device or no swapchain does nothing
// harmful.
void VulkanContext::DestroySwapchain() {
  if (device == VK_NULL_HANDLE) return;
  for (VkImageView v : swapchain_views)
    if (v) vkDestroyImageView(device, v, nullptr);
  swapchain_views.clear();
  swapchain_images.clear();
  if (swapchain) vkDestroySwapchainKHR(device, swapchain, nullptr);
  swapchain = VK_NULL_HANDLE;
}

// Releases everything in reverse order of dependence, and nulls each handle it tests so that a
// second call, such as the destructor's after an explicit one, finds nothing to do.
void VulkanContext::Shutdown() {
  if (device) {
    // Objects still in use by the GPU must not be destroyed, so pending work is drained first.
    vkDeviceWaitIdle(device);
    DestroySwapchain();
    // Images and buffers allocated through it must already have been freed by their owners, and
    // the device must still exist at this point.
    if (allocator) vmaDestroyAllocator(allocator);
    allocator = nullptr;
    vkDestroyDevice(device, nullptr);
    device = VK_NULL_HANDLE;
  }
  if (surface && instance) SDL_Vulkan_DestroySurface(instance, surface, nullptr);
  surface = VK_NULL_HANDLE;
  // Released just before the instance, so messages raised while the device and surface are torn
  // down still reach the log.
  if (debug_messenger && instance) vkDestroyDebugUtilsMessengerEXT(instance, debug_messenger, nullptr);
  debug_messenger = VK_NULL_HANDLE;
  if (instance) vkDestroyInstance(instance, nullptr);
  instance = VK_NULL_HANDLE;
}

}  // namespace tavo::render
