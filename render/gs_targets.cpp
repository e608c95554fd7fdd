// Render targets: one colour and one depth image per GS frame buffer at the
// internal scale, found and grown from the FRAME register; the work images
// sized after them; the displayed frame buffer and its copy into the native
// render target; the render-pass bracket; and the frame-buffer format
// conversions on the GPU.
#include <algorithm>
#include <cstring>

#include "gpu_timer.h"
#include "gs_renderer.h"
#include "session_log.h"
#include "vk_mem_alloc.h"
#include "vulkan_context.h"

namespace tavo::render {

namespace {

constexpr VkImageUsageFlags kColorUsage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                          VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
constexpr VkImageUsageFlags kDepthUsage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                          VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;

// Only the two 16-bit formats keep their own value; every other format folds to 0 and so shares
// one target with the 32-bit layout. The two 16-bit formats also stay apart from each other.
uint32_t LayoutPsm(uint32_t psm) { return (psm == gs::kPsmCt16 || psm == gs::kPsmCt16S) ? psm : 0; }

// Push constants for the conversion shader. ConvertFrameBuffer fills this by position, so
// reordering fields means changing that initializer as well as the shader block.
struct ConversionPush {
  uint32_t src_psm, src_fbp, src_fbw, dst_psm, dst_tbp, dst_tbw;
  int32_t origin[2], size[2], src_size[2];
  uint32_t texa;
  int32_t src_scale;
};
// Fourteen 4-byte fields with no padding make 56 bytes; a failure here means the layout has moved
// away from the one the shader is given.
static_assert(sizeof(ConversionPush) == 56);

}  // namespace

uint64_t MakeTargetKey(uint32_t fbp, uint32_t fbw, uint32_t psm) {
  // FBP sits from bit 16, FBW from bit 8 and the folded format below them. FBP 0x46 with FBW 10 in
  // a 32-bit layout gives 0x460A00.
  return uint64_t{fbp & 0x1FF} << 16 | uint64_t{fbw & 0x3F} << 8 | LayoutPsm(psm);
}

// Widths under 512 stay at 1x. Others get the largest whole scale that fits the image limit,
// capped at the internal scale. Dividing by at least 1024 also leaves room for the tallest target,
// 1024 rows. With a limit of 4096 and an internal scale of 8, width 640 gives 4096 / 1024 = 4 and
// width 1280 gives 3.
int32_t GsRenderer::ScaleForWidth(int32_t width) const {
  if (width < 512) return 1;
  const int32_t s = std::min(image_size_limit_ / std::max(width, 1024), internal_scale_);
  return s < 2 ? 1 : s;
}

// Makes both images and the framebuffer from the scale, width and height already set in t, then
// records clears so no draw or copy reads undefined texels. On failure, what was made goes to the
// slot's deferred destruction and the caller must drop t. The clears are only legal outside a
// render pass.
bool GsRenderer::CreateTargetImages(GsTarget& t, uint32_t slot, VkCommandBuffer cb) {
  const int32_t w = t.scale * t.width, h = t.scale * t.height;
  if (!CreateImage(t.color, w, h, kColorUsage, VK_FORMAT_R8G8B8A8_UNORM)) {
    WarnOnce("target", "cannot create a render target");
    return false;
  }
  if (!CreateImage(t.depth, w, h, kDepthUsage, VK_FORMAT_D32_SFLOAT)) {
    WarnOnce("target", "cannot create a render target");
    DeferImageDestruction(slot, t.color);
    return false;
  }
  VkImageView views[2] = {t.color.view, t.depth.view};
  VkFramebufferCreateInfo fci{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
  fci.renderPass = render_pass_;
  fci.attachmentCount = 2;
  fci.pAttachments = views;
  fci.width = static_cast<uint32_t>(w);
  fci.height = static_cast<uint32_t>(h);
  fci.layers = 1;
  if (vkCreateFramebuffer(device_, &fci, nullptr, &t.framebuffer) != VK_SUCCESS) {
    t.framebuffer = VK_NULL_HANDLE;
    WarnOnce("target", "cannot create a render target");
    DeferImageDestruction(slot, t.color);
    DeferImageDestruction(slot, t.depth);
    return false;
  }
  TransitionImages(cb, {{&t.color, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL}, {&t.depth, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL}});
  VkClearColorValue zero{};
  VkImageSubresourceRange cr{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdClearColorImage(cb, t.color.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &cr);
  // Depth starts at 0, not the more common 1: GS depth tests pass for greater values, so 0 is the
  // farthest depth.
  VkClearDepthStencilValue far{0.0f, 0};
  VkImageSubresourceRange dr{VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
  vkCmdClearDepthStencilImage(cb, t.depth.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &far, 1, &dr);
  TransitionImages(cb, {{&t.color, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL},
                        {&t.depth, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL}});
  return true;
}

// Hands the images and framebuffer to the slot instead of destroying them at once, since recorded
// commands may still use them. Clearing the handle keeps a second call from queuing the same
// framebuffer twice.
void GsRenderer::RetireTarget(uint32_t slot, GsTarget& t) {
  DeferImageDestruction(slot, t.color);
  DeferImageDestruction(slot, t.depth);
  if (t.framebuffer) slots_[slot].retired_framebuffers.push_back(t.framebuffer);
  t.framebuffer = VK_NULL_HANDLE;
}

// Replaces t in place with a 1x version, keeping its other fields. Only colour is carried over;
// depth restarts at the cleared 0. If the new images cannot be made, t keeps its old images and
// scale.
void GsRenderer::RescaleTargetTo1x(VkCommandBuffer cb, uint32_t slot, GsTarget& t) {
  GsTarget n = t;
  // The struct copy shares t's handles, so they are emptied before new images are created into n.
  n.color = GsImage{};
  n.depth = GsImage{};
  n.framebuffer = VK_NULL_HANDLE;
  n.scale = 1;
  // 1024 is the most GetTarget ever asks for, so a 1x target never has to grow.
  n.height = 1024;
  if (!CreateTargetImages(n, slot, cb)) return;
  TransitionImages(cb, {{&t.color, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL}, {&n.color, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL}});
  VkImageBlit blit{};
  blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  blit.srcOffsets[1] = {t.color.width, t.color.height, 1};
  blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  // A 4x target of 640x448 shrinks from 2560x1792 to 640x448. Rows below the old height keep the
  // cleared zero.
  blit.dstOffsets[1] = {t.width, std::min(t.height, n.height), 1};
  vkCmdBlitImage(cb, t.color.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, n.color.image,
                 VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_NEAREST);
  // The new depth image needs no transition: CreateTargetImages left it in its attachment layout
  // and nothing here touched it.
  TransitionImage(cb, n.color, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
  RetireTarget(slot, t);
  t = n;
}

// Finds the target for this FBP, FBW and folded format, growing it if the hint asks for more rows,
// or makes a new one. Returns null only when a new target cannot be created. Creating or growing
// records clears and copies, so no render pass may be open then.
GsTarget* GsRenderer::GetTarget(VkCommandBuffer cb, uint32_t slot, uint32_t fbp, uint32_t fbw, uint32_t psm,
                                int32_t hint) {
  fbp &= 0x1FF;
  fbw &= 0x3F;
  const int32_t h = std::clamp(hint, 0, 1024);
  const uint64_t key = MakeTargetKey(fbp, fbw, psm);
  auto found = targets_.find(key);
  if (found != targets_.end()) {
    GsTarget& t = found->second;
    // Only scaled targets grow, since 1x ones already have 1024 rows. Heights round up to 64: a
    // hint of 500 gives 563 / 64 * 64 = 512. If the larger images cannot be made, the old target
    // is returned at its old height.
    if (t.height < h && t.scale != 1) {
      GsTarget n = t;
      n.color = GsImage{};
      n.depth = GsImage{};
      n.framebuffer = VK_NULL_HANDLE;
      n.height = (h + 63) / 64 * 64;
      WaitForDevice();
      if (CreateTargetImages(n, slot, cb)) {
        TransitionImages(cb, {{&t.color, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL},
                              {&t.depth, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL},
                              {&n.color, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL},
                              {&n.depth, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL}});
        VkImageCopy c{};
        c.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        c.dstSubresource = c.srcSubresource;
        // The scale is unchanged, so texels copy one to one. The extent is the old image's, and
        // the added rows stay cleared.
        c.extent = {static_cast<uint32_t>(t.color.width), static_cast<uint32_t>(t.color.height), 1};
        vkCmdCopyImage(cb, t.color.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, n.color.image,
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &c);
        // Growth keeps depth as well, unlike the drop to 1x, so later draws still test against
        // what was drawn before.
        c.srcSubresource.aspectMask = c.dstSubresource.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
        vkCmdCopyImage(cb, t.depth.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, n.depth.image,
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &c);
        TransitionImages(cb, {{&n.color, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL},
                              {&n.depth, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL}});
        // The old handles must be queued before the assignment overwrites them.
        RetireTarget(slot, t);
        t = n;
      }
    }
    return &t;
  }

  const uint32_t layout = LayoutPsm(psm);
  for (auto& [other_key, other] : targets_) {
    // Looks for a target at the same FBP in another layout, whatever its width. One match is
    // enough to pin the FBP to 1x, and nothing in this function lifts that again.
    if (other.fbp != fbp || other.psm == layout) continue;
    if (!fbps_at_1x_.count(fbp)) {
      fbps_at_1x_.insert(fbp);
      // Logged only if a scale is really lost, either by the existing target or by the one about
      // to be made.
      if (other.scale >= 2 || ScaleForWidth(std::max<int32_t>(64, static_cast<int32_t>(fbw) * 64)) >= 2)
        Log(platform::kLogInfo, "renderer", "frame buffer FBP 0x%X drawn in 32- and 16-bit layouts: kept at 1x", fbp);
    }
    break;
  }
  // Every scaled target at a pinned FBP is brought down, including one whose earlier rescale
  // failed. Entries are replaced in place, so the loop over the map stays valid.
  if (fbps_at_1x_.count(fbp)) {
    for (auto& [other_key, other] : targets_)
      if (other.fbp == fbp && other.scale >= 2) RescaleTargetTo1x(cb, slot, other);
  }
  GsTarget t;
  t.fbp = fbp;
  t.fbw = fbw;
  t.psm = layout;
  // FBW counts 64 pixels, so 10 means 640. An FBW of 0 still gets a 64-pixel image.
  t.width = std::max<int32_t>(64, static_cast<int32_t>(fbw) * 64);
  if (fbps_at_1x_.count(fbp) || t.width < 512) {
    t.scale = 1;
    t.height = 1024;
  } else {
    t.scale = ScaleForWidth(t.width);
    // A scaled target starts only as tall as needed and grows later: a hint of 448 gives 448, and
    // 0 gives the 64-row minimum.
    t.height = t.scale == 1 ? 1024 : std::max(64, (h + 63) / 64 * 64);
  }
  // Nothing is inserted on failure, so the next call for this key tries again.
  if (!CreateTargetImages(t, slot, cb)) return nullptr;
  return &targets_.emplace(key, t).first->second;
}

// Grows the three work images together, in scaled pixels, and never shrinks them. Returns false
// when they cannot be made, leaving the current ones in use.
bool GsRenderer::EnsureScratchImages(uint32_t slot, VkCommandBuffer cb, int32_t w, int32_t h) {
  const int32_t ww = std::max(w, 2048), hh = std::max(h, 1024);
  // Testing one image is enough because all three are replaced with the same size rules.
  if (fb_texture_.width >= ww && fb_texture_.height >= hh) return true;
  struct Work {
    GsImage* image;
    VkImageUsageFlags usage;
    GsImage fresh;
  } work[3] = {{&fb_texture_, VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                  VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT, {}},
               {&dst_copy_, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, {}},
               {&capture_, VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                               VK_IMAGE_USAGE_SAMPLED_BIT, {}}};
  // All three are made before any is replaced, and before the device is
  // waited for: when they cannot be made, the frame goes on with the images
  // it has (the copy paths clamp to them) and costs no wait.
  for (Work& wk : work) {
    // Each side keeps the larger of old and new: 2048x1792 asked for 2560x1024 becomes 2560x1792.
    const int32_t nw = std::max(ww, wk.image->width), nh = std::max(hh, wk.image->height);
    if (!CreateImage(wk.fresh, nw, nh, wk.usage, VK_FORMAT_R8G8B8A8_UNORM)) {
      // The fresh images were never used by a command, so they can be destroyed directly, without
      // the slot's deferral.
      for (Work& made : work) DestroyImage(made.fresh);
      WarnOnce("scratch", "cannot create the GS renderer images for this internal scale");
      return false;
    }
  }
  WaitForDevice();
  for (Work& wk : work) {
    DeferImageDestruction(slot, *wk.image);
    *wk.image = wk.fresh;
    TransitionImage(cb, *wk.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkClearColorValue zero{};
    VkImageSubresourceRange r{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(cb, wk.image->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &r);
  }
  TransitionImages(cb, {{&fb_texture_, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
                        {&dst_copy_, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
                        {&capture_, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL}});
  // The captured frame and the last copy lived in the replaced images. Both records must be
  // dropped, or later code would trust contents that are now zero.
  captured_ = false;
  last_copy_ = LastCopy{};
  return true;
}

// Prefers the 32-bit target named by the display register: 0x1446 means FBP 0x46 and FBW 10. With
// a zero register or no match, it takes the first 32-bit target at FBP 0, of any width, or null if
// there is none.
const GsTarget* GsRenderer::FindDisplayTarget() const {
  const uint64_t d = dispfb_;
  if (d != 0) {
    const uint32_t fbp = d & 0x1FF, fbw = (d >> 9) & 0x3F;
    for (const auto& [key, t] : targets_)
      if (t.fbp == fbp && t.fbw == fbw && t.psm == 0) return &t;
  }
  for (const auto& [key, t] : targets_)
    if (t.fbp == 0 && t.psm == 0) return &t;
  return nullptr;
}

// Gives the size in unscaled pixels, at most 448 rows. A captured frame wins over the live target;
// with neither, both values are 0. A target not drawn yet counts as one row.
void GsRenderer::GetDisplaySize(int32_t& width, int32_t& height) const {
  if (captured_) {
    width = capture_width_;
    height = std::min(capture_height_, 448);
    return;
  }
  const GsTarget* t = FindDisplayTarget();
  if (!t) {
    width = height = 0;
    return;
  }
  width = t->width;
  height = std::min(std::max(t->drawn_height, 1), 448);
}

// Writes the captured frame or the display target into dst. dst must arrive in the shader-read
// layout and is returned to it; the source also gets its earlier layout back, so callers see no
// change.
void GsRenderer::CopyDisplayTo(VkCommandBuffer cb, VkImage dst, int32_t dst_width, int32_t dst_height) {
  if (!device_ || !dst) return;
  GsImage* source = nullptr;
  int32_t w = 0, h = 0, scale = 1;
  if (captured_) {
    source = &capture_;
    w = capture_width_, h = capture_height_, scale = capture_scale_;
  } else {
    // The const is cast away because the layout transitions need a mutable image.
    GsTarget* t = const_cast<GsTarget*>(FindDisplayTarget());
    if (!t) return;
    source = &t->color;
    w = t->width, h = std::max(t->drawn_height, 1), scale = t->scale;
  }
  h = std::min(h, 448);
  if (!source->image || w <= 0 || h <= 0) return;
  const uint32_t remembered = source->layout;
  TransitionImage(cb, *source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  ImageBarrier(cb, dst, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
               VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_SHADER_READ_BIT,
               VK_ACCESS_TRANSFER_WRITE_BIT);
  draw_stats_.barriers++;
  // The drawn height can exceed the image's rows, so the source region is clamped to the image.
  const int32_t sw = std::min(scale * w, source->width), sh = std::min(scale * h, source->height);
  // At the internal scale texels copy exactly. Otherwise a filtered blit stretches the picture: a
  // 1x 640x448 source at internal scale 4 fills 2560x1792.
  if (scale == internal_scale_) {
    VkImageCopy c{};
    c.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    c.dstSubresource = c.srcSubresource;
    c.extent = {static_cast<uint32_t>(std::min(dst_width, sw)), static_cast<uint32_t>(std::min(dst_height, sh)), 1};
    if (c.extent.width > 0 && c.extent.height > 0)
      vkCmdCopyImage(cb, source->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                     1, &c);
  } else {
    VkImageBlit b{};
    b.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    b.dstSubresource = b.srcSubresource;
    b.srcOffsets[1] = {sw, sh, 1};
    b.dstOffsets[1] = {std::min(dst_width, internal_scale_ * w), std::min(dst_height, internal_scale_ * h), 1};
    if (b.dstOffsets[1].x > 0 && b.dstOffsets[1].y > 0)
      vkCmdBlitImage(cb, source->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                     1, &b, VK_FILTER_LINEAR);
  }
  ImageBarrier(cb, dst, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
               VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
               VK_ACCESS_SHADER_READ_BIT);
  draw_stats_.barriers++;
  TransitionImage(cb, *source, remembered);
}

// Finds the most recently stamped other target at the same FBP, in any width or format, or null
// when t is newest. With t at 5 and others at 3, 7 and 9, the one at 9 is returned; equal stamps
// do not count as newer.
GsTarget* GsRenderer::FindNewerAlias(const GsTarget& t) {
  GsTarget* best = nullptr;
  for (auto& [key, o] : targets_) {
    if (&o == &t || o.fbp != t.fbp || o.stamp <= t.stamp) continue;
    if (!best || o.stamp > best->stamp) best = &o;
  }
  return best;
}

void GsRenderer::BeginTargetPass(VkCommandBuffer cb, uint32_t slot, GsTarget& t) {
  // The pass stays open across calls for the same target, along with its cached bindings.
  if (pass_.target == &t) return;
  // Layout transitions and a new pass cannot be recorded here until the previous pass has ended.
  EndTargetPass(cb, kSectionDraws);
  TransitionImage(cb, t.color, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
  VkRenderPassBeginInfo rbi{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
  rbi.renderPass = render_pass_;
  rbi.framebuffer = t.framebuffer;
  rbi.renderArea = {{0, 0}, {static_cast<uint32_t>(t.color.width), static_cast<uint32_t>(t.color.height)}};
  vkCmdBeginRenderPass(cb, &rbi, VK_SUBPASS_CONTENTS_INLINE);
  draw_stats_.render_passes++;
  // The cached state must describe what this pass has bound, so nothing from the previous pass may
  // survive.
  pass_ = PassState{};
  pass_.target = &t;
  // No real scissor has a zero size: the first draw of the pass sets it.
  pass_.scissor = {{-1, -1}, {0, 0}};
  VkViewport vp{0.0f, 0.0f, static_cast<float>(t.color.width), static_cast<float>(t.color.height), 0.0f, 1.0f};
  vkCmdSetViewport(cb, 0, 1, &vp);
  const VkDeviceSize offset = 0;
  vkCmdBindVertexBuffers(cb, 0, 1, &slots_[slot].vertex.buffer, &offset);
  VkDescriptorSet sets[2] = {slots_[slot].frame_set, dummy_set_};
  vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, draw_layout_, 0, 2, sets, 0, nullptr);
  pass_.texture_set = dummy_set_;
}

void GsRenderer::EndTargetPass(VkCommandBuffer cb, int section) {
  if (!pass_.target) return;
  vkCmdEndRenderPass(cb);
  if (timer_ && timer_->available() && timer_->section_timing() && timer_->frame_open()) {
    const GsTarget& t = *pass_.target;
    // The tag packs FBP from bit 0, FBW from bit 9 and the format from bit 15. FBP 0x46 with FBW
    // 10 and format 0 gives 0x1446.
    timer_->Mark(cb, section, t.psm << 15 | t.fbw << 9 | t.fbp, pass_.draws);
  }
  // Clearing the target alone marks the pass as closed; BeginTargetPass resets the rest.
  pass_.target = nullptr;
}

// Runs a compute shader that reads s as the GS would lay it out in memory and writes the requested
// rectangle, in another format, to fb_texture_. Returns false for an empty rectangle, a full
// conversion count or a failed descriptor allocation. The dispatch must be outside a render pass,
// and s is left in the shader-read layout, which BeginTargetPass changes back.
bool GsRenderer::ConvertFrameBuffer(VkCommandBuffer cb, uint32_t slot, GsTarget& s, const ConversionRequest& r) {
  if (r.x0 >= r.x1 || r.y0 >= r.y1) return false;
  if (conversions_ >= 512) {
    WarnOnce("conv-full", "too many frame-buffer format conversions in one frame (skipped)");
    return false;
  }
  // Each conversion owns one 1024-byte palette block in the slot's buffer: number 3 starts at byte
  // 3072. Reusing a block before the GPU has run would change the palette of an earlier dispatch.
  const uint32_t n = conversions_++;
  Slot& sl = slots_[slot];
  uint8_t* palette = static_cast<uint8_t*>(sl.conversion.mapped) + uint64_t{n} * 1024;
  // Without a palette the block is zeroed, so the shader cannot pick up one left from earlier use.
  if (r.palette) std::memcpy(palette, r.palette->data(), 1024);
  else std::memset(palette, 0, 1024);
  // Makes the CPU write visible to the GPU when the memory is not host-coherent.
  vmaFlushAllocation(context_->allocator, sl.conversion.allocation, uint64_t{n} * 1024, 1024);
  VkDescriptorSetAllocateInfo ai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  ai.descriptorPool = sl.conversion_pool;
  ai.descriptorSetCount = 1;
  ai.pSetLayouts = &conversion_set_layout_;
  VkDescriptorSet set = VK_NULL_HANDLE;
  if (vkAllocateDescriptorSets(device_, &ai, &set) != VK_SUCCESS) return false;
  VkDescriptorImageInfo src{nearest_, s.color.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  VkDescriptorBufferInfo tables{swizzle_.buffer, 0, VK_WHOLE_SIZE};
  VkDescriptorBufferInfo clut{sl.conversion.buffer, uint64_t{n} * 1024, 1024};
  VkDescriptorImageInfo dst{VK_NULL_HANDLE, fb_texture_.view, VK_IMAGE_LAYOUT_GENERAL};
  VkWriteDescriptorSet w[4]{};
  for (uint32_t i = 0; i < 4; ++i) {
    w[i] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    w[i].dstSet = set;
    w[i].dstBinding = i;
    w[i].descriptorCount = 1;
  }
  w[0].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  w[0].pImageInfo = &src;
  w[1].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  w[1].pBufferInfo = &tables;
  w[2].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  w[2].pBufferInfo = &clut;
  w[3].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
  w[3].pImageInfo = &dst;
  vkUpdateDescriptorSets(device_, 4, w, 0, nullptr);
  // These layouts must match the ones written into the descriptors above by the time the dispatch
  // runs.
  TransitionImages(cb, {{&s.color, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL}, {&fb_texture_, VK_IMAGE_LAYOUT_GENERAL}});
  // The shader is about to overwrite fb_texture_, so the record of the last copy no longer
  // describes it.
  last_copy_ = LastCopy{};
  vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, conversion_pipeline_);
  vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, conversion_layout_, 0, 1, &set, 0, nullptr);
  ConversionPush push{s.psm, s.fbp, s.fbw, r.psm, r.tbp, r.tbw, {r.x0, r.y0}, {r.x1 - r.x0, r.y1 - r.y0},
                      {s.width, s.height}, r.texa, s.scale};
  vkCmdPushConstants(cb, conversion_layout_, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof push, &push);
  // One group is dispatched per 8x8 pixels, rounded up: a width of 100 gives 107 / 8 = 13 groups.
  // The exact size goes along in the push constants.
  vkCmdDispatch(cb, static_cast<uint32_t>(r.x1 - r.x0 + 7) / 8, static_cast<uint32_t>(r.y1 - r.y0 + 7) / 8, 1);
  // Widening before the multiplication keeps large rectangles from overflowing 32 bits.
  const uint64_t pixels = uint64_t(r.x1 - r.x0) * uint64_t(r.y1 - r.y0);
  draw_stats_.copies++;
  draw_stats_.copied_pixels += pixels;
  draw_stats_.copies_by_kind[5]++;
  draw_stats_.pixels_by_kind[5] += pixels;
  TransitionImage(cb, fb_texture_, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  return true;
}

}  // namespace tavo::render
