// Descriptor pools held to their limits in the GPU tests: lavapipe hands out
// sets past a pool's counts, other drivers refuse them.
#pragma once

#include <map>

#include "vulkan_context.h"

namespace tavo::render::test {

// Holds every descriptor pool to its set count and to its descriptors of
// each type, as some drivers do and the one here does not, and counts the
// pools made by their set count; pools of one set count can be refused.
// Installed as the device's entry points are loaded, so the pools made at
// start-up are held too.
struct DescriptorPoolLimits {
  using Counts = std::map<VkDescriptorType, uint32_t>;
  struct Use {
    uint32_t max_sets = 0, sets = 0;
    Counts max, taken;
  };
  static inline PFN_vkCreateDescriptorSetLayout real_layout = nullptr;
  static inline PFN_vkCreateDescriptorPool real_create = nullptr;
  static inline PFN_vkAllocateDescriptorSets real_allocate = nullptr;
  static inline PFN_vkFreeDescriptorSets real_free = nullptr;
  static inline PFN_vkResetDescriptorPool real_reset = nullptr;
  static inline std::map<VkDescriptorSetLayout, Counts> layouts;
  static inline std::map<VkDescriptorPool, Use> pools;
  static inline std::map<VkDescriptorSet, std::pair<VkDescriptorPool, VkDescriptorSetLayout>> sets;
  static inline std::map<uint32_t, int> made;
  static inline uint32_t refused_max_sets = 0;  // pools of this many sets cannot be made (0: none)

  static void Install(VkDevice) {
    layouts.clear();
    pools.clear();
    sets.clear();
    made.clear();
    refused_max_sets = 0;
    real_layout = vkCreateDescriptorSetLayout;
    real_create = vkCreateDescriptorPool;
    real_allocate = vkAllocateDescriptorSets;
    real_free = vkFreeDescriptorSets;
    real_reset = vkResetDescriptorPool;
    vkCreateDescriptorSetLayout = Layout;
    vkCreateDescriptorPool = Create;
    vkAllocateDescriptorSets = Allocate;
    vkFreeDescriptorSets = Free;
    vkResetDescriptorPool = Reset;
  }
  static VKAPI_ATTR VkResult VKAPI_CALL Layout(VkDevice device, const VkDescriptorSetLayoutCreateInfo* info,
                                               const VkAllocationCallbacks* callbacks, VkDescriptorSetLayout* layout) {
    const VkResult r = real_layout(device, info, callbacks, layout);
    if (r == VK_SUCCESS) {
      Counts& c = layouts[*layout];
      c.clear();
      for (uint32_t i = 0; i < info->bindingCount; ++i)
        c[info->pBindings[i].descriptorType] += info->pBindings[i].descriptorCount;
    }
    return r;
  }
  static VKAPI_ATTR VkResult VKAPI_CALL Create(VkDevice device, const VkDescriptorPoolCreateInfo* info,
                                               const VkAllocationCallbacks* callbacks, VkDescriptorPool* pool) {
    if (refused_max_sets != 0 && info->maxSets == refused_max_sets) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    const VkResult r = real_create(device, info, callbacks, pool);
    if (r == VK_SUCCESS) {
      Use use;
      use.max_sets = info->maxSets;
      for (uint32_t i = 0; i < info->poolSizeCount; ++i)
        use.max[info->pPoolSizes[i].type] += info->pPoolSizes[i].descriptorCount;
      pools[*pool] = use;
      ++made[info->maxSets];
    }
    return r;
  }
  static VKAPI_ATTR VkResult VKAPI_CALL Allocate(VkDevice device, const VkDescriptorSetAllocateInfo* info,
                                                 VkDescriptorSet* out) {
    auto it = pools.find(info->descriptorPool);
    Counts need;
    if (it != pools.end()) {
      Use& use = it->second;
      for (uint32_t i = 0; i < info->descriptorSetCount; ++i)
        for (const auto& [type, n] : layouts[info->pSetLayouts[i]]) need[type] += n;
      if (use.sets + info->descriptorSetCount > use.max_sets) return VK_ERROR_OUT_OF_POOL_MEMORY;
      for (const auto& [type, n] : need)
        if (use.taken[type] + n > use.max[type]) return VK_ERROR_OUT_OF_POOL_MEMORY;
    }
    const VkResult r = real_allocate(device, info, out);
    // Only sets the driver made are counted against their pool.
    if (r == VK_SUCCESS && it != pools.end()) {
      Use& use = it->second;
      use.sets += info->descriptorSetCount;
      for (const auto& [type, n] : need) use.taken[type] += n;
      for (uint32_t i = 0; i < info->descriptorSetCount; ++i)
        sets[out[i]] = {info->descriptorPool, info->pSetLayouts[i]};
    }
    return r;
  }
  static VKAPI_ATTR VkResult VKAPI_CALL Free(VkDevice device, VkDescriptorPool pool, uint32_t count,
                                             const VkDescriptorSet* freed) {
    auto it = pools.find(pool);
    for (uint32_t i = 0; i < count && it != pools.end(); ++i) {
      auto set = sets.find(freed[i]);
      if (set == sets.end()) continue;
      it->second.sets--;
      for (const auto& [type, n] : layouts[set->second.second]) it->second.taken[type] -= n;
      sets.erase(set);
    }
    return real_free(device, pool, count, freed);
  }
  static VKAPI_ATTR VkResult VKAPI_CALL Reset(VkDevice device, VkDescriptorPool pool, VkDescriptorPoolResetFlags f) {
    if (auto it = pools.find(pool); it != pools.end()) {
      it->second.sets = 0;
      it->second.taken.clear();
      std::erase_if(sets, [pool](const auto& entry) { return entry.second.first == pool; });
    }
    return real_reset(device, pool, f);
  }
};

}  // namespace tavo::render::test
