// GS textures on the GPU: one image per live DecodedTexture, decoded on the GPU
// from a copy of GS local memory that follows the CPU's, or uploaded from the
// CPU decode; a reuse pool for released images; the GPU-versus-CPU decode
// check; and which texels of its texture a draw can reach.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "gs_renderer.h"
#include "session_log.h"
#include "vk_mem_alloc.h"
#include "vulkan_context.h"

namespace tavo::render {

namespace {

// Only images waiting in the pool count towards this, at 4 bytes a texel. Images still in
// texture_cache_ are outside the limit.
constexpr uint64_t kPoolLimitBytes = 0x8000000;  // 128 MiB
// Each image carries all four usages, so a pooled one can serve either path: storage for the
// compute decode, transfer destination for a CPU upload, transfer source for the decode check's
// readback, sampled for draws.
constexpr VkImageUsageFlags kTextureUsage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                            VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT;

// Rounds up to a multiple of 32 (33 gives 64, 64 stays 64), in 64 bits so the addition cannot
// wrap, and capped at 2^30 so the result fits an int32_t. Nearby sizes then share one pool key.
int32_t RoundUp32(uint32_t v) { return static_cast<int32_t>(std::min<uint64_t>((uint64_t{v} + 31) & ~31ull, 1u << 30)); }

// Push constants of the decode shader, filled by position in PrepareTextures. Adding or moving a
// field means changing that initialiser and the shader's block as well.
struct DecodePush {
  uint32_t psm, bp, bw, su, sv, w, h, dx, dy, texa;
};
static_assert(sizeof(DecodePush) == 40);

}  // namespace

// ---------------------------------------------------------------------------
// Texture reach.

TexelRect TextureRegionUsed(const gs::DrawRecord& draw, const GsVertex* vertices, uint64_t count) {
  // The size fields of TEX0 are exponents: 8 means 256 texels. Capping them at 10 keeps both sides
  // within 1024.
  const int32_t w = 1 << std::min<uint32_t>((draw.tex0 >> 26) & 0xF, 10);
  const int32_t h = 1 << std::min<uint32_t>((draw.tex0 >> 30) & 0xF, 10);
  // Turns false when there are no vertices or one of them has an unusable coordinate. The wrap
  // mode alone then decides the answer, which is the widest range that mode can reach.
  bool available = count > 0 && vertices;
  float umin = 0, umax = 0, vmin = 0, vmax = 0;
  for (uint64_t i = 0; i < count && available; ++i) {
    const GsVertex& v = vertices[i];
    float u = v.s, t = v.t;
    // With fst set, s and t are used as texel coordinates directly. Otherwise they are divided by
    // q and scaled by the texture size.
    if (!draw.fst) {
      // Written as a negated test so that a NaN q fails it too. With q at or below zero the
      // quotients at the vertices no longer bound what lies between them, so one such vertex gives
      // up the estimate for the whole draw.
      if (!(v.q > 0.0f)) {
        available = false;
        break;
      }
      u = v.s / v.q * static_cast<float>(w);
      t = v.t / v.q * static_cast<float>(h);
    }
    // Keeps the later float-to-int casts in range. An infinite coordinate becomes plus or minus a
    // million here and still counts as usable, while TextureRangesUsed tests before it clamps and
    // gives up on infinities.
    u = std::clamp(u, -1000000.0f, 1000000.0f);
    t = std::clamp(t, -1000000.0f, 1000000.0f);
    if (!std::isfinite(u) || !std::isfinite(t)) {
      available = false;
      break;
    }
    // The first vertex seeds both ends. Starting from the initial zeros would stretch a range of
    // 100 to 200 down to texel 0.
    if (i == 0) umin = umax = u, vmin = vmax = t;
    umin = std::min(umin, u), umax = std::max(umax, u);
    vmin = std::min(vmin, t), vmax = std::max(vmax, t);
  }
  auto axis = [&](uint32_t mode, int32_t mn, int32_t mx, int32_t size, float lo_f, float hi_f, int32_t& a0,
                  int32_t& a1) {
    // Results are half-open, [a0, a1), with a margin around the vertices' range: coordinates from
    // 10.5 to 20.25 give lo 9 and hi 23, so texels 9 to 22.
    const int32_t lo = static_cast<int32_t>(std::floor(lo_f)) - 1;
    const int32_t hi = static_cast<int32_t>(std::ceil(hi_f)) + 2;
    switch (mode) {
      // Repeat: the range is usable only if it never leaves the texture. At size 256, [9, 23) is
      // kept, but coordinates 250 to 260 give hi 262, which wraps, so the whole axis is returned.
      case 0:
        if (available && lo >= 0 && hi <= size) a0 = lo, a1 = hi;
        else a0 = 0, a1 = size;
        break;
      // Clamp: coordinates past an edge read the edge texel, so the range is pulled inside and
      // kept at least one texel long. At size 256, coordinates 300 to 310 give [255, 256).
      case 1:
        if (available) {
          a0 = std::clamp(lo, 0, size - 1);
          a1 = std::clamp(hi, a0 + 1, size);
        } else {
          a0 = 0, a1 = size;
        }
        break;
      // Region clamp: mn and mx are inclusive limits that need not lie inside the texture size.
      // Taking the larger for top keeps the clamp bounds ordered even if mx is below mn. With
      // limits 32 and 95, a range of [9, 23) becomes [32, 33).
      case 2: {
        const int32_t top = std::max(mn, mx) + 1;
        if (available) {
          a0 = std::clamp(lo, mn, top - 1);
          a1 = std::clamp(hi, a0 + 1, top);
        } else {
          a0 = mn, a1 = top;
        }
        break;
      }
      // Region repeat computes (c & mn) | mx, so the bits of mx are always set and the result lies
      // between mx and mn | mx whatever the vertices say. With mn 31 and mx 64 that is [64, 96).
      // TextureRangesUsed narrows this further.
      default:
        a0 = mx;
        a1 = (mn | mx) + 1;
        break;
    }
  };
  // CLAMP holds the horizontal mode in bits 0-1 and the vertical mode in bits 2-3, followed by
  // four ten-bit limits: two for u from bit 4, two for v from bit 24.
  const uint64_t clamp = draw.clamp;
  TexelRect r;
  axis(clamp & 3, static_cast<int32_t>((clamp >> 4) & 0x3FF), static_cast<int32_t>((clamp >> 14) & 0x3FF), w, umin,
       umax, r.x0, r.x1);
  axis((clamp >> 2) & 3, static_cast<int32_t>((clamp >> 24) & 0x3FF), static_cast<int32_t>((clamp >> 34) & 0x3FF), h,
       vmin, vmax, r.y0, r.y1);
  return r;
}

// Starts from the single rectangle and tries to split each axis into two runs. Each AxisRanges
// reads as start, end, second start, second end, with half-open runs and 0, 0 for no second run.
// Every early return therefore leaves a valid, merely coarser, answer.
TextureRanges TextureRangesUsed(const gs::DrawRecord& draw, const GsVertex* vertices, uint64_t count) {
  const TexelRect rect = TextureRegionUsed(draw, vertices, count);
  TextureRanges out;
  out.u = {rect.x0, rect.x1, 0, 0};
  out.v = {rect.y0, rect.y1, 0, 0};
  if (count == 0 || !vertices) return out;
  const int32_t w = 1 << std::min<uint32_t>((draw.tex0 >> 26) & 0xF, 10);
  const int32_t h = 1 << std::min<uint32_t>((draw.tex0 >> 30) & 0xF, 10);
  float umin = 0, umax = 0, vmin = 0, vmax = 0;
  for (uint64_t i = 0; i < count; ++i) {
    const GsVertex& v = vertices[i];
    float u = v.s, t = v.t;
    if (!draw.fst) {
      if (!(v.q > 0.0f)) return out;
      u = v.s / v.q * static_cast<float>(w);
      t = v.t / v.q * static_cast<float>(h);
    }
    if (!std::isfinite(u) || !std::isfinite(t)) return out;
    u = std::clamp(u, -1000000.0f, 1000000.0f);
    t = std::clamp(t, -1000000.0f, 1000000.0f);
    if (i == 0) umin = umax = u, vmin = vmax = t;
    umin = std::min(umin, u), umax = std::max(umax, u);
    vmin = std::min(vmin, t), vmax = std::max(vmax, t);
  }
  const uint64_t clamp = draw.clamp;
  // The coordinates the vertices reach, wrapped: at most two runs of texels.
  auto refine = [&](AxisRanges& a, uint32_t mode, int32_t mn, int32_t mx, int32_t size, float lo_f, float hi_f) {
    // The same margin as in TextureRegionUsed, so both functions agree on which texels a
    // coordinate range touches.
    const int32_t lo = static_cast<int32_t>(std::floor(lo_f)) - 1;
    const int32_t hi = static_cast<int32_t>(std::ceil(hi_f)) + 2;
    // Only the two repeating modes can split a range; the clamping modes already have one tight
    // run. A span of more than 1024 coordinates keeps the coarse range.
    if ((mode != 0 && mode != 3) || lo >= hi || hi - lo > 1024) return;
    bool marked[1024] = {};
    for (int32_t c = lo; c < hi; ++c) {
      // The size is a power of two, so the mask wraps negative coordinates correctly as well: -2 &
      // 255 is 254.
      const int32_t t = mode == 0 ? (c & (size - 1)) : (((c & mn) | mx) & 1023);
      marked[t & 1023] = true;
    }
    int32_t first = -1, last = -1;
    for (int32_t i = 0; i < 1024; ++i)
      if (marked[i]) {
        if (first < 0) first = i;
        last = i;
      }
    if (first < 0) return;
    // Finds the widest gap of unmarked texels; on a tie the earlier one wins. Narrower gaps stay
    // inside a run, so the result may include unreached texels but never omits a marked one.
    int32_t g0 = 0, g1 = 0;
    for (int32_t i = first; i <= last;) {
      if (marked[i]) {
        ++i;
        continue;
      }
      int32_t j = i;
      while (j <= last && !marked[j]) ++j;
      if (j - i > g1 - g0) g0 = i, g1 = j;
      i = j;
    }
    // At size 256, coordinates 250 to 260 mark 249 to 255 and 0 to 5. The gap is [6, 249), and the
    // result is {0, 6, 249, 256}: two short runs instead of the full width.
    if (g1 > g0) a = {first, g0, g1, last + 1};
    else a = {first, last + 1, 0, 0};
  };
  refine(out.u, clamp & 3, static_cast<int32_t>((clamp >> 4) & 0x3FF), static_cast<int32_t>((clamp >> 14) & 0x3FF), w,
         umin, umax);
  refine(out.v, (clamp >> 2) & 3, static_cast<int32_t>((clamp >> 24) & 0x3FF),
         static_cast<int32_t>((clamp >> 34) & 0x3FF), h, vmin, vmax);
  return out;
}

// ---------------------------------------------------------------------------
// The cache and the pool.

void GsRenderer::ReleaseTexture(GpuTexture& t) {
  // A set must go back to the descriptor pool it was allocated from, which is why each texture
  // remembers its pool. Everything is destroyed at once, so the GPU must already be done with the
  // image.
  if (device_ && t.set && t.pool) vkFreeDescriptorSets(device_, t.pool, 1, &t.set);
  t.set = VK_NULL_HANDLE;
  t.pool = VK_NULL_HANDLE;
  DestroyImage(t.image);
}

// The image keeps its view and descriptor set while pooled, so reuse needs no new descriptor work.
// The caller still has to erase the moved-from cache entry.
void GsRenderer::RetireToPool(GpuTexture&& t, uint64_t reuse_frame) {
  const auto size = std::make_pair(t.image.width, t.image.height);
  // TrimTexturePool and AcquireTexture subtract this same product when an image leaves the pool.
  // If the three expressions drift apart, the limit stops meaning anything.
  pool_bytes_ += static_cast<uint64_t>(t.image.width) * t.image.height * 4;
  // The first frame allowed to take the image. Callers pass the current frame plus 2, so an image
  // retired in frame 10 is available from frame 12.
  t.reuse_frame = reuse_frame;
  t.texture.reset();
  texture_pool_.emplace(size, std::move(t));
}

void GsRenderer::TrimTexturePool() {
  for (auto it = texture_cache_.begin(); it != texture_cache_.end();) {
    // The cache holds only weak references: once the last owner of the decoded texture lets go,
    // its image becomes available for reuse.
    if (it->second.texture.expired()) {
      RetireToPool(std::move(it->second), frame_number_ + 2);
      it = texture_cache_.erase(it);
    } else {
      ++it;
    }
  }
  // Frees in the container's order, not by age, and only until the total is back under the limit.
  // Images whose reuse frame has not come are skipped, so the pool can stay above the limit for a
  // while.
  for (auto it = texture_pool_.begin(); it != texture_pool_.end() && pool_bytes_ > kPoolLimitBytes;) {
    if (it->second.reuse_frame > frame_number_) {
      ++it;
      continue;
    }
    pool_bytes_ -= static_cast<uint64_t>(it->second.image.width) * it->second.image.height * 4;
    ReleaseTexture(it->second);
    it = texture_pool_.erase(it);
  }
}

// Returns an image whose contents are undefined until the caller fills it, or null if the texture
// is too large or a Vulkan object cannot be made. The pointer refers to the cache entry itself:
// PrepareTextures holds several across further calls, so the container must keep its elements in
// place.
GpuTexture* GsRenderer::AcquireTexture(const std::shared_ptr<const gs::DecodedTexture>& texture) {
  const uint64_t key = texture->id;
  auto existing = texture_cache_.find(key);
  if (existing != texture_cache_.end()) {
    // Refilled twice in one frame: the same image, written again in order.
    if (existing->second.acquired_frame == frame_number_) return &existing->second;
    // Filled by an earlier frame that may still be reading it: the old image
    // goes to the pool until that frame is done.
    RetireToPool(std::move(existing->second), frame_number_ + 2);
    texture_cache_.erase(existing);
  }
  // The image may be larger than the picture, which fills only the top left part: 100x50 gets a
  // 128x64 image.
  const int32_t w = RoundUp32(texture->buffer_width);
  const int32_t h = RoundUp32(texture->buffer_height);
  if (w > image_size_limit_ || h > image_size_limit_) {
    WarnOnce("tex-big", "texture larger than the device's image size limit (skipped)");
    return nullptr;
  }
  GpuTexture gpu;
  bool found = false;
  // Several pooled images can share one size. The walk covers just those and takes the first whose
  // reuse frame has come.
  for (auto it = texture_pool_.lower_bound({w, h}); it != texture_pool_.end() && it->first == std::make_pair(w, h);
       ++it) {
    if (it->second.reuse_frame > frame_number_) continue;
    gpu = std::move(it->second);
    texture_pool_.erase(it);
    pool_bytes_ -= static_cast<uint64_t>(w) * h * 4;
    found = true;
    break;
  }
  if (!found) {
    if (!CreateImage(gpu.image, w, h, kTextureUsage, VK_FORMAT_R8G8B8A8_UNORM)) {
      WarnOnce("tex-image", "cannot create a texture image (draws skipped)");
      return nullptr;
    }
    VkDescriptorSetAllocateInfo ai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    ai.descriptorSetCount = 1;
    ai.pSetLayouts = &texture_set_layout_;
    // Starts as a failure so that an empty pool list goes straight to creating the first
    // descriptor pool.
    VkResult r = VK_ERROR_OUT_OF_POOL_MEMORY;
    if (!texture_pools_.empty()) {
      ai.descriptorPool = texture_pools_.back();
      r = vkAllocateDescriptorSets(device_, &ai, &gpu.set);
    }
    // Any failure in the newest pool leads to a fresh one of 1024 sets and a second attempt.
    if (r != VK_SUCCESS) {
      VkDescriptorPoolSize ps{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1024};
      VkDescriptorPoolCreateInfo dpci{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
      // Without this flag, ReleaseTexture could not free sets one by one.
      dpci.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
      dpci.maxSets = 1024;
      dpci.poolSizeCount = 1;
      dpci.pPoolSizes = &ps;
      VkDescriptorPool pool = VK_NULL_HANDLE;
      if (vkCreateDescriptorPool(device_, &dpci, nullptr, &pool) == VK_SUCCESS) {
        texture_pools_.push_back(pool);
        ai.descriptorPool = pool;
        r = vkAllocateDescriptorSets(device_, &ai, &gpu.set);
      }
    }
    if (r != VK_SUCCESS) {
      gpu.set = VK_NULL_HANDLE;
      DestroyImage(gpu.image);
      WarnOnce("tex-set", "cannot create a texture descriptor set (draws skipped)");
      return nullptr;
    }
    gpu.pool = ai.descriptorPool;
    // Written once for the life of the image. The layout named here has to match the one
    // PrepareTextures leaves each image in before the draws sample it.
    VkDescriptorImageInfo ii{nearest_, gpu.image.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet wr{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    wr.dstSet = gpu.set;
    wr.dstBinding = 0;
    wr.descriptorCount = 1;
    wr.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    wr.pImageInfo = &ii;
    vkUpdateDescriptorSets(device_, 1, &wr, 0, nullptr);
  }
  // The old pixels are not needed, and a reused image still records the layout of its last use.
  // Resetting it makes the next transition discard the contents.
  gpu.image.layout = VK_IMAGE_LAYOUT_UNDEFINED;
  gpu.texture = texture;
  gpu.acquired_frame = frame_number_;
  // Remembered so that DropUnfilledTextures can find this frame's images if the frame's texture
  // work is given up.
  acquired_keys_.push_back(key);
  auto [it, inserted] = texture_cache_.insert_or_assign(key, std::move(gpu));
  return &it->second;
}

void GsRenderer::DropUnfilledTextures() {
  for (uint64_t key : acquired_keys_) {
    auto it = texture_cache_.find(key);
    // The frame check spares an entry that this frame did not acquire: only images still waiting
    // for their picture may leave.
    if (it == texture_cache_.end() || it->second.acquired_frame != frame_number_) continue;
    RetireToPool(std::move(it->second), frame_number_ + 2);
    texture_cache_.erase(it);
  }
  acquired_keys_.clear();
}

void GsRenderer::MarkForRefresh(const gs::MemoryUpdate& item) {
  // A mark records which texture or block is stale, not its bytes. Marking the same one again
  // costs nothing more, and ComposeTextureWork later reads whatever the emulation's memory then
  // holds.
  if (item.texture) {
    refresh_textures_[item.texture->id] = item.texture;
    return;
  }
  if (refresh_blocks_.empty()) refresh_blocks_.assign(gs::kGsBlockCount, 0);
  // Counts only blocks that came with all their bytes, the same rule PrepareTextures applies when
  // it copies a record.
  const size_t blocks = std::min(item.blocks.size(), item.bytes.size() / gs::kGsBlockBytes);
  for (size_t i = 0; i < blocks; ++i) {
    uint8_t& mark = refresh_blocks_[item.blocks[i] % gs::kGsBlockCount];
    // Keeps the count equal to the number of set marks, so a block marked twice counts once.
    if (!mark) refresh_block_count_++;
    mark = 1;
  }
}

// The marks of textures nobody draws any more go at once: while the window
// stays minimised a texture rewritten every frame is a new texture every
// frame, and its marks would pile up until a frame is drawn again.
void GsRenderer::DropUndrawnUpdates(std::vector<gs::MemoryUpdate>& updates) {
  for (const gs::MemoryUpdate& u : updates) MarkForRefresh(u);
  // The records must go before the sweep below: they hold shared references, which would keep the
  // textures just marked from counting as expired.
  updates.clear();
  std::erase_if(refresh_textures_, [](const auto& entry) { return entry.second.expired(); });
}

// Builds one list in a fixed order and records its boundaries for PrepareTextures: the block copy,
// records carried from earlier frames, this frame's own, then decode requests. With one copy,
// three carried, five own and two requests, work_lead_ is 1, work_carried_ 3 and work_own_end_ 9
// of 11.
void GsRenderer::ComposeTextureWork(std::vector<gs::MemoryUpdate>& updates) {
  work_lead_ = work_carried_ = 0;
  work_own_end_ = updates.size();
  for (auto it = refresh_textures_.begin(); it != refresh_textures_.end();) {
    if (it->second.expired()) it = refresh_textures_.erase(it);  // nobody draws it any more
    else ++it;
  }
  // With nothing to add, the list stays as it is and the boundaries set above already describe it.
  if (carry_updates_.empty() && refresh_block_count_ == 0 && refresh_textures_.empty()) return;
  std::vector<gs::MemoryUpdate> all;
  // All marked blocks go into a single record at the front, read from the emulation's memory as it
  // is now. The records after it then write their own bytes over it in their order.
  if (refresh_block_count_ > 0 && local_memory_bytes_) {
    gs::MemoryUpdate copy;
    copy.blocks.reserve(refresh_block_count_);
    for (uint32_t b = 0; b < gs::kGsBlockCount; ++b)
      if (refresh_blocks_[b]) copy.blocks.push_back(b);
    copy.bytes.resize(copy.blocks.size() * gs::kGsBlockBytes);
    for (size_t i = 0; i < copy.blocks.size(); ++i)
      std::memcpy(copy.bytes.data() + i * gs::kGsBlockBytes,
                  local_memory_bytes_ + size_t{copy.blocks[i]} * gs::kGsBlockBytes, gs::kGsBlockBytes);
    all.push_back(std::move(copy));
  }
  work_lead_ = all.size();
  work_carried_ = carry_updates_.size();
  for (auto& u : carry_updates_) all.push_back(std::move(u));
  carry_updates_.clear();
  for (auto& u : updates) all.push_back(std::move(u));
  work_own_end_ = all.size();
  // Decoded last, from the memory everything before them leaves.
  for (const auto& [key, weak] : refresh_textures_) {
    gs::MemoryUpdate request;
    // The texture may have lost its last owner, in which case lock gives null and the request is
    // left out.
    request.texture = weak.lock();
    if (request.texture) all.push_back(std::move(request));
  }
  updates = std::move(all);
}

void GsRenderer::TransitionMany(VkCommandBuffer cb, std::vector<std::pair<GsImage*, uint32_t>>& list) {
  std::vector<VkImageMemoryBarrier> barriers;
  VkPipelineStageFlags src = 0, dst = 0;
  for (auto& [image, layout] : list) {
    // The recorded layout is updated while the list is walked, so an image listed twice, as when
    // two batches decode into it, gets one barrier. Calls must be made in the order their commands
    // will run, since the recorded layout is taken as the state at that point.
    if (!image->image || image->layout == layout) continue;
    const LayoutAccessInfo from = LayoutAccess(image->layout), to = LayoutAccess(layout);
    VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    // Only writes have to be made available. Earlier reads need just the ordering that the stage
    // masks give.
    b.srcAccessMask = from.write;
    b.dstAccessMask = to.read | to.write;
    b.oldLayout = static_cast<VkImageLayout>(image->layout);
    b.newLayout = static_cast<VkImageLayout>(layout);
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image->image;
    b.subresourceRange = {image->aspect, 0, 1, 0, 1};
    src |= from.stages;
    dst |= to.stages;
    image->layout = layout;
    barriers.push_back(b);
  }
  if (barriers.empty()) return;
  vkCmdPipelineBarrier(cb, src, dst, 0, 0, nullptr, 0, nullptr, static_cast<uint32_t>(barriers.size()),
                       barriers.data());
  // Counts barrier commands, not images.
  draw_stats_.barriers++;
}

// Sets come from pools owned by the slot and are never freed singly: PrepareTextures resets the
// pools as a whole. The cursor skips pools that already failed an allocation this frame. Returns
// null if no set can be made.
VkDescriptorSet GsRenderer::AllocateDecodeSet(uint32_t slot) {
  Slot& s = slots_[slot];
  VkDescriptorSetAllocateInfo ai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  ai.descriptorSetCount = 1;
  ai.pSetLayouts = &decode_set_layout_;
  VkDescriptorSet set = VK_NULL_HANDLE;
  for (size_t i = s.decode_pool_cursor; i < s.decode_pools.size(); ++i) {
    ai.descriptorPool = s.decode_pools[i];
    if (vkAllocateDescriptorSets(device_, &ai, &set) == VK_SUCCESS) {
      s.decode_pool_cursor = i;
      return set;
    }
  }
  // A decode set uses three storage buffers and one storage image, so 256 sets need 768 and 256
  // descriptors.
  VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 768}, {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 256}};
  VkDescriptorPoolCreateInfo dpci{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  dpci.maxSets = 256;
  dpci.poolSizeCount = 2;
  dpci.pPoolSizes = sizes;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  if (vkCreateDescriptorPool(device_, &dpci, nullptr, &pool) != VK_SUCCESS) return VK_NULL_HANDLE;
  s.decode_pools.push_back(pool);
  s.decode_pool_cursor = s.decode_pools.size() - 1;
  ai.descriptorPool = pool;
  if (vkAllocateDescriptorSets(device_, &ai, &set) != VK_SUCCESS) return VK_NULL_HANDLE;
  return set;
}

// ---------------------------------------------------------------------------
// Per frame.

void GsRenderer::PrepareTextures(VkCommandBuffer cb, uint32_t slot, const gs::DrawList& list,
                                 std::vector<gs::MemoryUpdate>& updates) {
  Slot& sl = slots_[slot];
  Workspace& w = *work_;
  // Must come before the slot's buffers are prepared again, because it reads what the slot's
  // previous frame copied into the readback buffer. The caller must have waited for that frame to
  // finish on the GPU.
  CheckTextureDecodes(slot);
  TrimTexturePool();
  acquired_keys_.clear();
  w.batches.clear();
  w.uploads.clear();
  w.staged_updates.clear();
  texture_stats_ = GsTextureCounters{};

  // The running size of the staging buffer. The whole frame is planned first with offsets only, so
  // that each buffer can be sized once before any byte is written.
  uint64_t s = 0;
  // The number of palette slices of 1024 bytes, one for each decode.
  uint64_t n = 0;
  // A batch is a set of block copies followed by at most one decode. Batches keep the order of the
  // updates, so each decode sees the memory as it was at its place in the list and not as later
  // writes leave it.
  TextureBatch current;
  // A request that decodes nothing still ends the batch: a block written
  // again after it must not share one copy command with its earlier write
  // (the order of two regions with one destination is undefined there). The
  // blocks copied again from the emulation's memory form a batch of their own
  // for the same reason.
  auto close_batch = [&] {
    if (current.regions.empty()) return;
    w.batches.push_back(std::move(current));
    current = TextureBatch{};
  };
  for (size_t index = 0; index < updates.size(); ++index) {
    const gs::MemoryUpdate& item = updates[index];
    if (index == work_lead_) close_batch();
    if (!item.texture) {
      // Only whole blocks with their bytes are copied; a malformed record is ignored.
      const size_t blocks = std::min(item.blocks.size(), item.bytes.size() / gs::kGsBlockBytes);
      if (blocks == 0) continue;
      // Keeps a pointer into updates, so that vector must stay untouched until the bytes are in
      // the staging buffer.
      w.staged_updates.push_back({&item, s});
      for (size_t i = 0; i < blocks; ++i) {
        const uint64_t src = s + gs::kGsBlockBytes * i;
        const uint64_t dst = uint64_t{item.blocks[i] % gs::kGsBlockCount} * gs::kGsBlockBytes;
        if (!current.regions.empty()) {
          VkBufferCopy& last = current.regions.back();
          // Joins blocks that are neighbours on both sides into one region: blocks 10, 11 and 20
          // give a region of two blocks and a region of one.
          if (last.srcOffset + last.size == src && last.dstOffset + last.size == dst) {
            last.size += gs::kGsBlockBytes;
            continue;
          }
        }
        current.regions.push_back({src, dst, gs::kGsBlockBytes});
      }
      s += blocks * gs::kGsBlockBytes;
      continue;
    }
    if (item.texture.use_count() <= 1) {  // nobody draws it any more
      close_batch();
      continue;
    }
    GpuTexture* gpu = AcquireTexture(item.texture);
    // The copies gathered so far still go out, because later decodes depend on them; only this
    // decode is dropped.
    if (!gpu) {
      close_batch();
      continue;
    }
    current.texture = item.texture;
    current.gpu = gpu;
    current.palette_offset = n * 1024;
    ++n;
    w.batches.push_back(std::move(current));
    current = TextureBatch{};
  }
  if (!current.regions.empty()) w.batches.push_back(std::move(current));

  std::unordered_set<uint64_t> drawn;
  for (const gs::DrawRecord& d : list.draws) {
    if (!d.texture) continue;
    drawn.insert(d.texture->id);
    const gs::DecodedTexture& t = *d.texture;
    // Uploading the CPU decode is the fallback for a drawn texture that has no image.
    // AcquireTexture puts it in the cache, so further draws with the same texture stop here.
    if (t.buffer_width == 0 || t.buffer_height == 0 || texture_cache_.count(t.id)) continue;
    const uint64_t bytes = uint64_t{t.buffer_width} * t.buffer_height * 4;
    // Pixels are 32-bit values, hence the factor of 4. A shorter vector would make the staging
    // copy read past its end.
    if (t.pixels.size() * 4 < bytes) {
      WarnOnce("tex-lost", "texture without a decode (draws skipped)");
      continue;
    }
    GpuTexture* gpu = AcquireTexture(d.texture);
    if (!gpu) continue;
    w.uploads.push_back({d.texture, gpu, s});
    s += bytes;
  }
  texture_stats_.textures_drawn = static_cast<uint32_t>(drawn.size());

  auto abandon = [&] {
    // The textures acquired for this frame hold no picture: they leave the
    // cache. The frame's own memory updates and decode requests go out again
    // with the next frame. Those carried here already are not carried again
    // (while buffers cannot be made they would pile up frame after frame):
    // their blocks and textures are marked, and are copied and decoded again
    // from the emulation's memory as it is once buffers can be made. The
    // items doing that for earlier marks stay marked.
    DropUnfilledTextures();
    w.batches.clear();
    w.uploads.clear();
    // With work_lead_ 1, three carried records and work_own_end_ 9, records 1 to 3 are marked and
    // 4 to 8 are carried. Record 0 and those from 9 on need nothing, as their marks are cleared
    // only once both buffers exist.
    for (size_t i = work_lead_; i < work_own_end_ && i < updates.size(); ++i) {
      if (i < work_lead_ + work_carried_) MarkForRefresh(updates[i]);
      else carry_updates_.push_back(std::move(updates[i]));
    }
    updates.clear();
  };
  if (s > 0) {
    // Both exits through abandon come before anything is recorded into the command buffer, so
    // there are no commands to undo.
    if (!EnsureBuffer(sl.staging, s, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, false)) return abandon();
    uint8_t* base = static_cast<uint8_t*>(sl.staging.mapped);
    for (const auto& [item, offset] : w.staged_updates) {
      const size_t blocks = std::min(item->blocks.size(), item->bytes.size() / gs::kGsBlockBytes);
      std::memcpy(base + offset, item->bytes.data(), blocks * gs::kGsBlockBytes);
    }
    for (const Upload& u : w.uploads)
      std::memcpy(base + u.offset, u.texture->pixels.data(),
                  uint64_t{u.texture->buffer_width} * u.texture->buffer_height * 4);
    // Needed where the mapped memory is not host coherent; elsewhere it has no effect.
    vmaFlushAllocation(context_->allocator, sl.staging.allocation, 0, s);
  }
  if (n > 0) {
    if (!EnsureBuffer(sl.palette, n * 1024, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, false)) return abandon();
    uint8_t* base = static_cast<uint8_t*>(sl.palette.mapped);
    for (const TextureBatch& b : w.batches) {
      if (!b.texture) continue;
      if (b.texture->palette) std::memcpy(base + b.palette_offset, b.texture->palette->data(), 1024);
      else std::memset(base + b.palette_offset, 0, 1024);
    }
    vmaFlushAllocation(context_->allocator, sl.palette.allocation, 0, n * 1024);
  }
  texture_stats_.bytes_uploaded = s + n * 1024;
  // The marked work is in this frame's list now.
  if (refresh_block_count_ > 0) std::fill(refresh_blocks_.begin(), refresh_blocks_.end(), uint8_t{0});
  refresh_block_count_ = 0;
  refresh_textures_.clear();

  std::vector<std::pair<GsImage*, uint32_t>> moves;
  for (const TextureBatch& b : w.batches)
    if (b.gpu) moves.push_back({&b.gpu->image, VK_IMAGE_LAYOUT_GENERAL});
  for (const Upload& u : w.uploads) moves.push_back({&u.gpu->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL});
  // One barrier moves every image about to be written: decode targets to the layout for storage
  // writes, upload targets to the one for copies.
  TransitionMany(cb, moves);

  for (const Upload& u : w.uploads) {
    VkBufferImageCopy c{};
    c.bufferOffset = u.offset;
    c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    // The size of the picture, not of the rounded-up image.
    c.imageExtent = {u.texture->buffer_width, u.texture->buffer_height, 1};
    vkCmdCopyBufferToImage(cb, sl.staging.buffer, u.gpu->image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &c);
    texture_stats_.cpu_uploaded++;
  }

  // Frees all decode sets of the slot's previous frame at once, which again relies on the GPU
  // having finished with that frame.
  for (VkDescriptorPool p : sl.decode_pools) vkResetDescriptorPool(device_, p, 0);
  sl.decode_pool_cursor = 0;
  bool pipeline_bound = false;
  for (TextureBatch& b : w.batches) {
    if (!b.regions.empty()) {
      VkBufferMemoryBarrier bb{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
      // Earlier batches may still be reading or writing this memory. Without this wait, a decode
      // recorded before could pick up blocks that belong to a later moment.
      bb.srcAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
      bb.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
      bb.srcQueueFamilyIndex = bb.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
      bb.buffer = local_memory_.buffer;
      bb.size = VK_WHOLE_SIZE;
      vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT,
                           VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 1, &bb, 0, nullptr);
      vkCmdCopyBuffer(cb, sl.staging.buffer, local_memory_.buffer, static_cast<uint32_t>(b.regions.size()),
                      b.regions.data());
      // The reverse direction: the copied blocks must be visible to the decode shader before the
      // dispatch below reads them.
      bb.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
      bb.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
      vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 0, nullptr, 1,
                           &bb, 0, nullptr);
      draw_stats_.barriers += 2;
      texture_stats_.memory_updates++;
    }
    // Either the batch only copies blocks or its texture was dropped after a failed set
    // allocation; the copies above are still needed.
    if (!b.gpu) continue;
    VkDescriptorSet set = AllocateDecodeSet(slot);
    if (!set) {
      WarnOnce("decode-set", "cannot allocate a texture decode descriptor set (texture not decoded)");
      // Never sampled undecoded: it leaves the cache and the draws that use it are skipped.
      auto it = texture_cache_.find(b.texture->id);
      if (it != texture_cache_.end() && &it->second == b.gpu) {
        b.gpu->image.layout = VK_IMAGE_LAYOUT_GENERAL;
        RetireToPool(std::move(it->second), frame_number_ + 2);
        texture_cache_.erase(it);
      }
      // Several batches can point at the same cache entry, which has just been erased. Clearing
      // their pointers keeps the rest of this function from using it.
      for (TextureBatch& other : w.batches)
        if (other.gpu == b.gpu && &other != &b) other.gpu = nullptr;
      b.gpu = nullptr;
      continue;
    }
    // One write covers all three buffers from binding 0. The palette offset is a multiple of 1024,
    // which satisfies the largest storage buffer alignment Vulkan lets a device require (256).
    VkDescriptorBufferInfo bi[3] = {{local_memory_.buffer, 0, VK_WHOLE_SIZE},
                                    {swizzle_.buffer, 0, VK_WHOLE_SIZE},
                                    {sl.palette.buffer, b.palette_offset, 1024}};
    VkDescriptorImageInfo ii{VK_NULL_HANDLE, b.gpu->image.view, VK_IMAGE_LAYOUT_GENERAL};
    VkWriteDescriptorSet wr[2]{};
    wr[0] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    wr[0].dstSet = set;
    wr[0].dstBinding = 0;
    wr[0].descriptorCount = 3;
    wr[0].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    wr[0].pBufferInfo = bi;
    wr[1] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    wr[1].dstSet = set;
    wr[1].dstBinding = 3;
    wr[1].descriptorCount = 1;
    wr[1].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    wr[1].pImageInfo = &ii;
    vkUpdateDescriptorSets(device_, 2, wr, 0, nullptr);
    // Block copies between dispatches do not disturb the bound pipeline, so binding it once is
    // enough.
    if (!pipeline_bound) {
      vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, decode_pipeline_);
      pipeline_bound = true;
    }
    vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, decode_layout_, 0, 1, &set, 0, nullptr);
    const gs::DecodedTexture& t = *b.texture;
    // Each source rectangle is decoded by its own dispatch into its place in the one image.
    for (const gs::TextureSourceRect& r : t.sources) {
      if (r.w == 0 || r.h == 0) continue;
      // Regions come from guest registers: at most 1024 texels a side.
      const DecodePush push{t.psm, r.tbp, r.tbw, r.x, r.y, std::min(r.w, 1024u), std::min(r.h, 1024u),
                            r.dest_x, r.dest_y, t.texa};
      vkCmdPushConstants(cb, decode_layout_, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof push, &push);
      // Rounds up to whole groups of 8x8 texels: a 100x50 region takes 13 by 7 groups, which cover
      // 104x56.
      vkCmdDispatch(cb, (push.w + 7) / 8, (push.h + 7) / 8, 1);
    }
    texture_stats_.gpu_decoded++;
  }

  if (verify_decodes_) {
    uint64_t bytes = 0;
    std::vector<const TextureBatch*> checked;
    for (const TextureBatch& b : w.batches) {
      // Only a texture that was decoded on the GPU and also has CPU pixels can be compared.
      if (!b.gpu || b.texture->pixels.empty() || b.gpu->image.layout != VK_IMAGE_LAYOUT_GENERAL) continue;
      // The rectangles must lie inside the picture and the pixels must cover it. Otherwise the
      // copy could leave the image, or CheckTextureDecodes could read past the CPU's pixels.
      bool inside = b.texture->pixels.size() >= uint64_t{b.texture->buffer_width} * b.texture->buffer_height;
      uint64_t texture_bytes = 0;
      for (const gs::TextureSourceRect& r : b.texture->sources) {
        inside = inside && r.dest_x + r.w <= b.texture->buffer_width && r.dest_y + r.h <= b.texture->buffer_height;
        texture_bytes += uint64_t{r.w} * r.h * 4;
      }
      if (!inside) continue;
      checked.push_back(&b);
      bytes += texture_bytes;
    }
    // If the buffer cannot be made, only the comparison is skipped for this frame; the textures
    // themselves are unaffected.
    if (!checked.empty() && bytes > 0 &&
        EnsureBuffer(sl.readback, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true)) {
      std::vector<std::pair<GsImage*, uint32_t>> to_src;
      for (const TextureBatch* b : checked) to_src.push_back({&b->gpu->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL});
      TransitionMany(cb, to_src);
      uint64_t offset = 0;
      for (const TextureBatch* b : checked) {
        // Only the start offset is stored. CheckTextureDecodes finds each rectangle by walking the
        // sources in the same order and skipping the same empty ones, so both loops must change
        // together.
        sl.readback_list.push_back({b->texture, offset});
        for (const gs::TextureSourceRect& r : b->texture->sources) {
          if (r.w == 0 || r.h == 0) continue;
          VkBufferImageCopy c{};
          c.bufferOffset = offset;
          c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
          c.imageOffset = {static_cast<int32_t>(r.dest_x), static_cast<int32_t>(r.dest_y), 0};
          c.imageExtent = {r.w, r.h, 1};
          vkCmdCopyImageToBuffer(cb, b->gpu->image.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, sl.readback.buffer, 1,
                                 &c);
          offset += uint64_t{r.w} * r.h * 4;
        }
      }
      // Makes the copies available to the CPU once the frame has finished; the reading side
      // completes this with its invalidate call.
      VkMemoryBarrier mb{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
      mb.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
      mb.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
      vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &mb, 0, nullptr, 0,
                           nullptr);
    }
  }

  std::vector<std::pair<GsImage*, uint32_t>> ready;
  for (const TextureBatch& b : w.batches) {
    if (!b.gpu) continue;
    auto it = texture_cache_.find(b.texture->id);
    // Only an image that its cache entry still owns is made ready for sampling.
    if (it != texture_cache_.end() && &it->second == b.gpu)
      ready.push_back({&b.gpu->image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
  }
  for (const Upload& u : w.uploads) ready.push_back({&u.gpu->image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
  TransitionMany(cb, ready);

  texture_stats_.images_alive = static_cast<uint32_t>(texture_cache_.size() + texture_pool_.size());
  // Pooled and cached images together, both at their rounded-up sizes.
  uint64_t held = pool_bytes_;
  for (const auto& [key, t] : texture_cache_) held += static_cast<uint64_t>(t.image.width) * t.image.height * 4;
  texture_stats_.image_bytes = held;
}

void GsRenderer::CheckTextureDecodes(uint32_t slot) {
  Slot& sl = slots_[slot];
  if (sl.readback_list.empty()) return;
  // Lets the CPU see what the GPU wrote when the mapped memory is not host coherent.
  vmaInvalidateAllocation(context_->allocator, sl.readback.allocation, 0, VK_WHOLE_SIZE);
  const uint8_t* base = static_cast<const uint8_t*>(sl.readback.mapped);
  for (const auto& [texture, start] : sl.readback_list) {
    decodes_compared_++;
    const gs::DecodedTexture& t = *texture;
    uint64_t offset = start;
    bool differs = false;
    uint32_t gx = 0, gy = 0, gpu_value = 0, cpu_value = 0;
    for (const gs::TextureSourceRect& r : t.sources) {
      if (r.w == 0 || r.h == 0) continue;
      for (uint32_t row = 0; row < r.h && !differs; ++row) {
        // Rows from the GPU are packed at the rectangle's width, while the CPU's rows are
        // buffer_width apart. For a rectangle 64 texels wide, row 2 starts 512 bytes in.
        const uint8_t* gpu = base + offset + uint64_t{row} * r.w * 4;
        const uint32_t* cpu = t.pixels.data() + uint64_t{r.dest_y + row} * t.buffer_width + r.dest_x;
        // Compares whole rows first; the search for the exact texel runs only in a row known to
        // differ.
        if (std::memcmp(gpu, cpu, uint64_t{r.w} * 4) == 0) continue;
        for (uint32_t x = 0; x < r.w; ++x) {
          uint32_t g = 0;
          std::memcpy(&g, gpu + x * 4, 4);
          if (g != cpu[x]) {
            differs = true;
            gx = r.dest_x + x, gy = r.dest_y + row, gpu_value = g, cpu_value = cpu[x];
            break;
          }
        }
      }
      // The first difference settles the texture, so it counts once however many texels are wrong.
      if (differs) break;
      offset += uint64_t{r.w} * r.h * 4;
    }
    if (!differs) continue;
    decodes_differing_++;
    // Only the first eight differences are logged; the counter goes on.
    if (decodes_differing_ <= 8) {
      // There is at least one source here, since a difference can only be found inside one. The
      // log describes the first rectangle even if the texel belongs to a later one.
      const gs::TextureSourceRect& r0 = t.sources.front();
      Log(platform::kLogWarn, "renderer",
          "texture decode differs (GPU vs CPU): PSM 0x%02X TBP 0x%X TBW %u, %ux%u at (%u,%u), %u mip levels; "
          "texel (%u,%u) of the image: GPU %08X, CPU %08X",
          t.psm, r0.tbp, r0.tbw, r0.w, r0.h, r0.x, r0.y, t.mip_levels, gx, gy, gpu_value, cpu_value);
    }
  }
  // Each readback is compared once; without this, the slot's next use would compare the same
  // entries again.
  sl.readback_list.clear();
}

}  // namespace tavo::render
