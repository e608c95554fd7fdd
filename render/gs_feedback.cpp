// The GS feedback and depth paths. On the console, frame buffers, Z buffers
// and textures share one local memory, and the game uses that: it clears Z
// buffers by drawing sprites into them, copies one Z buffer into another by
// drawing it as a texture, samples frame buffers it has just drawn, loads
// palettes from drawn pixels, reads the destination for the destination alpha
// test and for blends, and draws one memory as 32-bit and as 16-bit pixels.
// Here the frame buffers are render targets on the GPU, so each of these uses
// is a GPU-side clear, copy, blit or conversion, recorded between render
// passes by the draw loop.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu_timer.h"
#include "gs_local_memory.h"
#include "gs_renderer.h"
#include "session_log.h"
#include "vk_mem_alloc.h"
#include "vulkan_context.h"

namespace tavo::render {

namespace {

// Extracts width bits starting at shift: Field(v, 16, 11) yields bits 16 to 26. The width must
// stay below 64 for the shift to be defined, and a result wider than 32 bits would be cut.
uint32_t Field(uint64_t value, int shift, int width) {
  return static_cast<uint32_t>((value >> shift) & ((uint64_t{1} << width) - 1));
}

// This base counts in units 32 times larger than a texture base, so texture base 64 and frame base
// 2 are the same address. The lookups below convert with / 32 and * 32.
uint32_t FrameFbp(uint64_t frame) { return Field(frame, 0, 9); }

// A guest float as an integer in [lo, hi]; NaN gives lo.
int32_t ClampToInt(double v, int32_t lo, int32_t hi) {
  // The comparisons are negated because NaN fails every ordered comparison and so returns lo here.
  // Only values inside the range reach the cast, which would be undefined for others.
  if (!(v >= lo))
    return lo;
  if (!(v <= hi))
    return hi;
  return static_cast<int32_t>(v);
}

// Z bits of a ZBUF PSM code (its low four bits).
int ZBits(uint64_t zbuf) {
  // Code 0 has 32 bits and code 1 has 24; the remaining codes count as 16. DepthCopy needs only
  // the difference between two of these widths.
  const uint32_t psm = Field(zbuf, 24, 4);
  return psm == 0 ? 32 : psm == 1 ? 24 : 16;
}

// Push constants shared by the vertex and fragment stages of the depth copy, so the order must
// match the shaders. target_size is in guest pixels, while src_size is the real size of the source
// image, with its scale included.
struct DepthCopyPush {
  float target_size[2];
  int32_t src_scale;
  float ratio;
  int32_t src_size[2];
};
static_assert(sizeof(DepthCopyPush) == 24);

// Mip level 0 and a single layer, used for both sides of the copies and blits here.
VkImageSubresourceLayers ColorLayers() {
  return {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
}

} // namespace

// The kinds used in this file are 0 for a frame buffer read as a texture, 1 for the capture, 2 for
// destination reads, 3 for palettes and 4 for alias conversions. The value indexes the arrays
// without a check.
void GsRenderer::CountCopy(int kind, uint64_t pixels) {
  draw_stats_.copies++;
  draw_stats_.copied_pixels += pixels;
  draw_stats_.copies_by_kind[kind]++;
  draw_stats_.pixels_by_kind[kind] += pixels;
}

// Attributes the GPU time up to this point to a section. It does nothing unless a timer exists,
// supports section timing and has a frame open, so callers need no test of their own.
void GsRenderer::MarkFeedback(VkCommandBuffer cb, int section,
                              const GsTarget *t, uint32_t draws) {
  if (!(timer_ && timer_->available() && timer_->section_timing() &&
        timer_->frame_open()))
    return;
  // Packs the target's identity into one number: base in bits 0 to 8, width from bit 9, format
  // from bit 15. Base 2, width 10 and format 0 give 2 + 5120 = 5122.
  const uint32_t label = t ? (t->fbp | t->fbw << 9 | t->psm << 15) : 0;
  timer_->Mark(cb, section, label, t ? draws : 0);
}

// The game clears a Z buffer by drawing sprites into it as a colour buffer;
// the sprite colour is the Z value. Each sprite becomes a depth clear of its
// rectangle on the target whose depth image is that Z buffer.
void GsRenderer::ZClear(VkCommandBuffer cb, uint32_t slot,
                        const gs::DrawList &list, const gs::DrawRecord &d) {
  // depth_buffers_ leads from a Z base to the key of the target that owns the depth image and to
  // the ZBUF value it was used with. If either lookup fails, the draw has no effect.
  const auto entry = depth_buffers_.find(FrameFbp(d.frame));
  if (entry == depth_buffers_.end())
    return;
  const auto found = targets_.find(entry->second.first);
  if (found == targets_.end() || !found->second.framebuffer)
    return;
  GsTarget &t = found->second;
  const uint64_t zbuf = entry->second.second;
  // vkCmdClearAttachments is valid only inside a render pass, and it clears the depth attachment
  // of the pass that is open.
  BeginTargetPass(cb, slot, t);
  const int32_t s = t.scale;
  const int32_t sx0 = static_cast<int32_t>(Field(d.scissor, 0, 11));
  // The scissor's end is inclusive, so one is added to make it exclusive before it is limited to
  // the target's width.
  const int32_t sx1 = std::min<int32_t>(
      t.width, static_cast<int32_t>(Field(d.scissor, 16, 11)) + 1);
  const int32_t sy0 = static_cast<int32_t>(Field(d.scissor, 32, 11));
  const int32_t sy1 = std::min<int32_t>(
      t.height, static_cast<int32_t>(Field(d.scissor, 48, 11)) + 1);
  const uint64_t begin = d.first_vertex;
  const uint64_t end =
      std::min<uint64_t>(begin + d.vertex_count, list.vertices.size());
  // Two vertices make one sprite. An odd vertex at the end is ignored, so five vertices give two
  // clears, and the end was limited to the vertices that the list really holds.
  for (uint64_t i = begin; i + 1 < end; i += 2) {
    const gs::VertexRecord &a = list.vertices[i];
    const gs::VertexRecord &b = list.vertices[i + 1];
    // Rounding both edges up covers the pixels whose integer position is at or after the start and
    // before the end. A sprite from 10.5 to 20.5 becomes 11 to 21, which is pixels 11 to 20.
    auto edge = [](float v) { return std::ceil(static_cast<double>(v)); };
    const double lx = edge(std::min(a.x, b.x)), hx = edge(std::max(a.x, b.x));
    const double ly = edge(std::min(a.y, b.y)), hy = edge(std::max(a.y, b.y));
    // The upper limit is raised to at least sx0 so that the range stays valid when the scissor
    // starts beyond the target. Both edges then become equal and the sprite is skipped below.
    const int32_t x0 = ClampToInt(lx, sx0, std::max(sx0, sx1)),
                  x1 = ClampToInt(hx, sx0, std::max(sx0, sx1));
    const int32_t y0 = ClampToInt(ly, sy0, std::max(sy0, sy1)),
                  y1 = ClampToInt(hy, sy0, std::max(sy0, sy1));
    if (x0 >= x1 || y0 >= y1)
      continue;
    // The colour comes from the second vertex of the pair and is reassembled with red as the
    // lowest byte: r, g and b of 0xFF with a of 0 make the Z value 0x00FFFFFF.
    const uint32_t z = uint32_t{b.r} | uint32_t{b.g} << 8 |
                       uint32_t{b.b} << 16 | uint32_t{b.a} << 24;
    VkClearAttachment clear{};
    clear.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
    // The guest Z value is scaled by the format in the stored ZBUF value, since the frame register
    // of this draw describes the memory as colour.
    clear.clearValue.depthStencil = {NormaliseDepth(z, Field(zbuf, 24, 4)), 0};
    VkClearRect rect{};
    // Sprites are clipped in guest pixels and scaled only here. The clear ignores the scissor set
    // in the command buffer, so the clipping above is what keeps it inside the scissor.
    rect.rect = {{x0 * s, y0 * s},
                 {static_cast<uint32_t>((x1 - x0) * s),
                  static_cast<uint32_t>((y1 - y0) * s)}};
    rect.baseArrayLayer = 0;
    rect.layerCount = 1;
    vkCmdClearAttachments(cb, 1, &clear, 1, &rect);
  }
}

// A sprite that reads a Z format from one Z buffer while drawing into another:
// the source depth, rescaled between the two Z formats, is drawn as the depth
// of the destination.
void GsRenderer::DepthCopy(VkCommandBuffer cb, uint32_t slot,
                           const gs::DrawRecord &d, size_t index) {
  // The texture base is in smaller units than the keys of depth_buffers_, hence the division by
  // 32. Source and destination are then resolved in the same way, through the Z base to the owning
  // target.
  const uint32_t tbp = Field(d.tex0, 0, 14);
  const auto src_entry = depth_buffers_.find(tbp / 32);
  const auto dst_entry = depth_buffers_.find(FrameFbp(d.frame));
  if (src_entry == depth_buffers_.end() || dst_entry == depth_buffers_.end())
    return;
  const auto src_found = targets_.find(src_entry->second.first);
  const auto dst_found = targets_.find(dst_entry->second.first);
  // A depth image cannot be sampled here while it is the attachment being written, so a copy
  // within one target is dropped, as is one whose target is gone.
  if (src_found == targets_.end() || dst_found == targets_.end() ||
      src_found == dst_found)
    return;
  GsTarget &src = src_found->second;
  GsTarget &dst = dst_found->second;
  // Once depth_copies_ has reached 16, further copies are skipped. The count rises only after a
  // descriptor set has been obtained, so a failed allocation does not use one up.
  if (!src.depth.image || !dst.framebuffer || depth_copies_ >= 16)
    return;
  Slot &sl = slots_[slot];
  VkDescriptorSetAllocateInfo ai{
      VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  ai.descriptorPool = sl.depth_pool;
  ai.descriptorSetCount = 1;
  ai.pSetLayouts = &depth_set_layout_;
  // The set is allocated before any pass is ended, so a failure leaves the command buffer and the
  // open pass as they were.
  VkDescriptorSet set = VK_NULL_HANDLE;
  if (!sl.depth_pool ||
      vkAllocateDescriptorSets(device_, &ai, &set) != VK_SUCCESS)
    return;
  depth_copies_++;
  VkDescriptorImageInfo ii{nearest_, src.depth.view,
                           VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL};
  VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
  w.dstSet = set;
  w.dstBinding = 0;
  w.descriptorCount = 1;
  w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  w.pImageInfo = &ii;
  vkUpdateDescriptorSets(device_, 1, &w, 0, nullptr);

  // The order matters: a layout change cannot be recorded inside these passes, so the open one
  // ends first, the source becomes readable, and only then does the destination's pass begin.
  EndTargetPass(cb, kSectionDraws);
  TransitionImage(cb, src.depth,
                  VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
  BeginTargetPass(cb, slot, dst);
  const int32_t s = dst.scale;
  const int32_t sx0 = static_cast<int32_t>(Field(d.scissor, 0, 11));
  const int32_t sy0 = static_cast<int32_t>(Field(d.scissor, 32, 11));
  // A scissor that starts beyond the target would give a negative size, which is raised to zero
  // before the conversion to unsigned.
  const int32_t sw = std::max(
      0, std::min<int32_t>(dst.width,
                           static_cast<int32_t>(Field(d.scissor, 16, 11)) + 1) -
             sx0);
  const int32_t sh = std::max(
      0, std::min<int32_t>(dst.height,
                           static_cast<int32_t>(Field(d.scissor, 48, 11)) + 1) -
             sy0);
  VkRect2D scissor{
      {sx0 * s, sy0 * s},
      {static_cast<uint32_t>(sw * s), static_cast<uint32_t>(sh * s)}};
  vkCmdSetScissor(cb, 0, 1, &scissor);
  // pass_ keeps a record of the scissor last set, which has to agree with the command buffer after
  // this direct change.
  pass_.scissor = scissor;
  vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, depth_pipeline_);
  vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, depth_layout_, 0,
                          1, &set, 0, nullptr);
  // The ratio is two to the power of the difference in Z bits. A 32-bit source drawn into a 24-bit
  // buffer gives 2^8 = 256, a 16-bit source into a 24-bit one 2^-8, and equal formats give 1.
  DepthCopyPush push{
      {static_cast<float>(dst.width), static_cast<float>(dst.height)},
      src.scale,
      std::ldexp(1.0f, ZBits(src_entry->second.second) -
                           ZBits(dst_entry->second.second)),
      {src.depth.width, src.depth.height}};
  vkCmdPushConstants(cb, depth_layout_,
                     VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
                     0, sizeof push, &push);
  // Draws the vertices already prepared for this record, found by its index in the draw list. No
  // vertex buffer is bound in this function.
  const DrawRange &range = work_->ranges[index];
  vkCmdDraw(cb, static_cast<uint32_t>(range.count), 1,
            static_cast<uint32_t>(range.first), 0);
  pass_.draws++;
  draw_stats_.draw_calls++;
  // The pass is ended directly and not through EndTargetPass, so that its time is marked as a
  // depth copy. Clearing pass_.target records that no pass is open any more.
  vkCmdEndRenderPass(cb);
  MarkFeedback(cb, kSectionDepthCopies, &dst, pass_.draws);
  pass_.target = nullptr;
  // The source goes back to the attachment layout so that later draws into its target can test and
  // write depth again.
  TransitionImage(cb, src.depth,
                  VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
}

// Puts the pixels that a draw samples into fb_texture_ and returns their scale: the target's own
// after a direct copy, 1 after a conversion or when no target lies at the texture's base.
int32_t GsRenderer::FrameBufferTexture(VkCommandBuffer cb, uint32_t slot,
                                       const gs::DrawRecord &d, size_t index,
                                       GsTarget &target) {
  const uint32_t tbp = static_cast<uint32_t>(d.gpu_texture_base);
  const uint32_t tbw = Field(d.tex0, 14, 6);
  const uint32_t psm = Field(d.tex0, 20, 6);
  GsTarget *t = nullptr;
  for (auto &[key, o] : targets_) {
    if (o.fbp * 32 != tbp || !o.framebuffer)
      continue;
    // Several targets can share a base, and the most recently written one wins. Equal stamps occur
    // after ReconcileAliasTarget, which gives both targets the same one; the width that matches
    // the texture then decides.
    if (!t || o.stamp > t->stamp || (o.stamp == t->stamp && o.fbw == tbw))
      t = &o;
  }
  if (!t)
    return 1;
  const DrawRange &range = work_->ranges[index];
  const GsVertex *vertices = work_->vertices.data() + range.first;

  // With the same width and a 32-bit layout on both sides, texel and pixel positions agree and a
  // plain copy will do. Any other combination rearranges the memory and takes the conversion at
  // the end.
  if (t->psm == 0 && (psm == gs::kPsmCt32 || psm == gs::kPsmCt24) &&
      tbw == t->fbw) {
    const int32_t s = t->scale;
    const int32_t W = std::min(fb_texture_.width, t->color.width);
    const int32_t H = std::min(fb_texture_.height, t->color.height);
    const TexelRect used = TextureRegionUsed(d, vertices, range.count);
    // Scaled in 64 bits so that a large coordinate cannot overflow before it is clamped. The end
    // is clamped to at least the start, so an inverted range comes out empty and not negative.
    auto scaled = [s](int32_t v) { return static_cast<int64_t>(v) * s; };
    const int32_t x0 =
        static_cast<int32_t>(std::clamp<int64_t>(scaled(used.x0), 0, W));
    const int32_t x1 =
        static_cast<int32_t>(std::clamp<int64_t>(scaled(used.x1), x0, W));
    const int32_t y0 =
        static_cast<int32_t>(std::clamp<int64_t>(scaled(used.y0), 0, H));
    const int32_t y1 =
        static_cast<int32_t>(std::clamp<int64_t>(scaled(used.y1), y0, H));
    // The last copy can be reused if it came from the same image, nothing has been drawn there
    // since, and its rectangle contains this one. A copy of 0 to 640 therefore serves a later read
    // of 100 to 200.
    const bool covered = last_copy_.source == t->color.image &&
                         last_copy_.stamp == t->stamp && last_copy_.x0 <= x0 &&
                         last_copy_.y0 <= y0 && last_copy_.x1 >= x1 &&
                         last_copy_.y1 >= y1;
    const bool copy = x0 < x1 && y0 < y1 && !covered;
    // Only a buffer as wide as the one drawn into stands for the displayed
    // picture: a narrower one (a cloud texture rendered off screen, then
    // drawn as sprites into the frame) is a texture, not a copy to show.
    const bool capture =
        !captured_ &&
        (dispfb_ == 0 || (dispfb_ & 0x1FF) == FrameFbp(d.frame)) &&
        t->fbw == Field(d.frame, 16, 6) && capture_.image && W > 0 && H > 0;
    // The two are independent: the capture may be due although the texture region is already
    // covered. When neither is needed, the open pass is not interrupted at all.
    if (copy || capture) {
      EndTargetPass(cb, kSectionDraws);
      TransitionImages(cb, {{&t->color, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL},
                            {copy ? &fb_texture_ : nullptr,
                             VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL},
                            {capture ? &capture_ : nullptr,
                             VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL}});
      if (copy) {
        VkImageCopy c{};
        c.srcSubresource = c.dstSubresource = ColorLayers();
        c.srcOffset = c.dstOffset = {x0, y0, 0};
        c.extent = {static_cast<uint32_t>(x1 - x0),
                    static_cast<uint32_t>(y1 - y0), 1};
        vkCmdCopyImage(cb, t->color.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                       fb_texture_.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                       1, &c);
        CountCopy(0, uint64_t(x1 - x0) * uint64_t(y1 - y0));
        // The remembered rectangle is replaced, not merged with the previous one, so only the
        // newest copy can satisfy the test above.
        last_copy_ = {t->color.image, t->stamp, x0, y0, x1, y1};
      }
      if (capture) {
        // The capture starts at the top left corner and takes as much of the picture as fits,
        // whatever part of it the draw samples.
        const int32_t cw = std::min(W, capture_.width),
                      ch = std::min(H, capture_.height);
        VkImageCopy c{};
        c.srcSubresource = c.dstSubresource = ColorLayers();
        c.extent = {static_cast<uint32_t>(cw), static_cast<uint32_t>(ch), 1};
        vkCmdCopyImage(cb, t->color.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                       capture_.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                       &c);
        CountCopy(1, uint64_t(cw) * uint64_t(ch));
        captured_ = true;
        capture_fbp_ = t->fbp;
        capture_width_ = t->width;
        // At least 1, so that the recorded height is not zero even if the target has no drawn rows
        // noted yet.
        capture_height_ = std::max(t->drawn_height, 1);
        capture_scale_ = t->scale;
        capture_tint_[0] = capture_tint_[1] = capture_tint_[2] = 1.0f;
        // A MODULATE draw of the captured picture tints it with its colour.
        if (d.tme && Field(d.tex0, 35, 2) == 0 && range.count > 0) {
          // A colour of 128 leaves the picture unchanged: 64 gives a factor of 0.5 and 255 almost
          // 2. Only the first vertex is read, so the tint is one colour for the whole picture.
          capture_tint_[0] = vertices[0].r * (1.0f / 128.0f);
          capture_tint_[1] = vertices[0].g * (1.0f / 128.0f);
          capture_tint_[2] = vertices[0].b * (1.0f / 128.0f);
        }
      }
      // The texture must be readable and the current target drawable again before the draw that
      // asked for this. The capture is left as a transfer source.
      TransitionImages(
          cb, {{&fb_texture_, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
               {&capture_, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL},
               {&target.color, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL}});
      MarkFeedback(cb, copy ? kSectionFrameAsTexture : kSectionFieldCopy, t, 0);
    }
    // Also returned when nothing was copied, since the earlier copy that covers the region has the
    // same scale.
    return s;
  }
  // The conversion delivers pixels in the texture's own layout at guest resolution, hence the
  // scale of 1 whatever the target's scale is.
  EndTargetPass(cb, kSectionDraws);
  ConvertTextureRegions(cb, slot, *t, d,
                        TextureRangesUsed(d, vertices, range.count));
  return 1;
}

// Converts only the parts of the texture that the draw reads. Each axis has up to two ranges, so
// at most four rectangles are requested.
void GsRenderer::ConvertTextureRegions(VkCommandBuffer cb, uint32_t slot,
                                       GsTarget &source,
                                       const gs::DrawRecord &d,
                                       const TextureRanges &ranges) {
  ConversionRequest r;
  r.psm = Field(d.tex0, 20, 6);
  r.tbp = Field(d.tex0, 0, 14);
  r.tbw = Field(d.tex0, 14, 6);
  // Packs the two alpha values and the flag between them: bits 0 to 7 stay, bit 15 stays, and bits
  // 32 to 39 move to 16 to 23. A second value of 0x80 with the rest zero gives 0x800000, the
  // constant used in ReconcileAliasTarget.
  r.texa = Field(d.texa, 0, 8) | Field(d.texa, 15, 1) << 15 |
           Field(d.texa, 32, 8) << 16;
  // A borrowed pointer: the draw record keeps the palette alive, so the request must not outlive
  // it.
  r.palette = d.palette.get();
  const int32_t vs[2][2] = {{ranges.v.lo, ranges.v.hi},
                            {ranges.v.lo2, ranges.v.hi2}};
  const int32_t us[2][2] = {{ranges.u.lo, ranges.u.hi},
                            {ranges.u.lo2, ranges.u.hi2}};
  bool converted = false;
  for (const auto &v : vs) {
    for (const auto &u : us) {
      // Limits the rectangle to 2048 by 1024 texels. A range from -8 to 40 becomes 0 to 40, while
      // an unused or inverted range ends up empty and is skipped.
      r.x0 = std::clamp(u[0], 0, 2048);
      r.x1 = std::min(std::max(u[1], r.x0), 2048);
      r.y0 = std::clamp(v[0], 0, 1024);
      r.y1 = std::min(std::max(v[1], r.y0), 1024);
      if (r.x0 < r.x1 && r.y0 < r.y1)
        converted |= ConvertFrameBuffer(cb, slot, source, r);
    }
  }
  if (converted)
    MarkFeedback(cb, kSectionConversions, nullptr, 0);
}

// Fills the 256-entry palette image from pixels drawn on the GPU. On false nothing has been
// recorded and the open pass continues; on true the pass has been ended and the target's image is
// ready for a new one.
bool GsRenderer::PaletteFromFrameBuffer(VkCommandBuffer cb, uint32_t slot,
                                        const gs::DrawRecord &d,
                                        GsTarget &target) {
  const uint32_t cbp = static_cast<uint32_t>(d.clut_from_gpu_base);
  GsTarget *t = nullptr;
  for (auto &[key, o] : targets_) {
    // Only 32-bit targets whose base is the page holding the palette qualify, and the most
    // recently written of them is taken.
    if (o.fbp != cbp / 32 || o.psm != 0 || !o.framebuffer)
      continue;
    if (!t || o.stamp > t->stamp)
      t = &o;
  }
  // Where the palette's first block lies in its page.
  int32_t px = -1, py = -1;
  // Tries the 8x8 pixel blocks of the page, each 256 bytes long, until one has the block number
  // cbp % 32. The break leaves only the inner loop; the test of px ends the outer one.
  for (uint32_t y = 0; y < 32 && px < 0; y += 8)
    for (uint32_t x = 0; x < 64; x += 8)
      if (gs::SwizzleGsAddress(gs::kPsmCt32, 0, 1, x, y) / 256 == cbp % 32) {
        px = static_cast<int32_t>(x), py = static_cast<int32_t>(y);
        break;
      }
  // The palette is read as a square of 16 by 16 pixels that must lie wholly inside the target. A
  // block at px 48 therefore needs a width of at least 64.
  if (!t || px < 0 || t->width < px + 16 || t->height < py + 16) {
    WarnOnce("clut-frame", "palette drawn on the GPU without a 32-bit frame "
                           "buffer at its CBP (drawn with indices)");
    return false;
  }
  EndTargetPass(cb, kSectionDraws);
  // If the same memory was drawn later in another layout, those pixels are brought over first;
  // otherwise the palette would be read from outdated colours.
  if (GsTarget *newer = FindNewerAlias(*t))
    ReconcileAliasTarget(cb, slot, *t, *newer);
  TransitionImages(cb, {{&t->color, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL},
                        {&clut_, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL}});
  const int32_t s = t->scale;
  // Reduces a square of 16 * s pixels to 16 by 16. Nearest filtering takes one pixel for each
  // entry, where linear filtering could mix neighbouring palette entries.
  VkImageBlit b{};
  b.srcSubresource = b.dstSubresource = ColorLayers();
  b.srcOffsets[0] = {px * s, py * s, 0};
  b.srcOffsets[1] = {(px + 16) * s, (py + 16) * s, 1};
  b.dstOffsets[1] = {16, 16, 1};
  vkCmdBlitImage(cb, t->color.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                 clut_.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &b,
                 VK_FILTER_NEAREST);
  CountCopy(3, 256);
  TransitionImages(cb,
                   {{&clut_, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
                    {&target.color, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL}});
  MarkFeedback(cb, kSectionGpuPalettes, t, 0);
  return true;
}

// Copies the area under a draw into dst_copy_, so that the draw can read the destination while it
// writes the target. The limits are in guest pixels. It returns false with the pass still open if
// nothing is covered, otherwise with a new pass begun.
bool GsRenderer::DestinationCopy(VkCommandBuffer cb, uint32_t slot,
                                 size_t index, GsTarget &target, int32_t x0s,
                                 int32_t y0s, int32_t x1s, int32_t y1s) {
  const DrawBounds &b = work_->bounds[index];
  const int32_t s = target.scale;
  // The bounds are widened by one pixel at the start and two at the end. A draw from 10.4 to 20.2
  // copies from 9 up to but not including 23, then cut to the limits passed in.
  const int32_t x0 =
      std::clamp(ClampToInt(std::floor(b.min_x) - 1.0, -1, 4096), x0s, x1s);
  const int32_t y0 =
      std::clamp(ClampToInt(std::floor(b.min_y) - 1.0, -1, 4096), y0s, y1s);
  // The end is also limited to what dst_copy_ can hold at this scale. Raising it to at least the
  // start keeps the clamp below valid, since std::clamp needs its lower limit not to exceed the
  // upper.
  const int32_t xl = std::max(x0s, std::min(dst_copy_.width / s, x1s));
  const int32_t yl = std::max(y0s, std::min(dst_copy_.height / s, y1s));
  const int32_t x1 =
      std::clamp(ClampToInt(std::ceil(b.max_x) + 2.0, -1, 4096), x0s, xl);
  const int32_t y1 =
      std::clamp(ClampToInt(std::ceil(b.max_y) + 2.0, -1, 4096), y0s, yl);
  if (x1 <= x0 || y1 <= y0)
    return false;
  EndTargetPass(cb, kSectionDraws);
  TransitionImages(cb, {{&target.color, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL},
                        {&dst_copy_, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL}});
  VkImageCopy c{};
  // Source and destination offsets are equal, so a pixel can be looked up in the copy at its own
  // position in the target.
  c.srcSubresource = c.dstSubresource = ColorLayers();
  c.srcOffset = c.dstOffset = {x0 * s, y0 * s, 0};
  c.extent = {static_cast<uint32_t>((x1 - x0) * s),
              static_cast<uint32_t>((y1 - y0) * s), 1};
  vkCmdCopyImage(cb, target.color.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                 dst_copy_.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &c);
  CountCopy(2, uint64_t(c.extent.width) * c.extent.height);
  TransitionImages(cb,
                   {{&dst_copy_, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
                    {&target.color, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL}});
  MarkFeedback(cb, kSectionRegions, &target, 0);
  // The copy had to interrupt the pass, so it is begun again here and the caller can go on to
  // record the draw.
  BeginTargetPass(cb, slot, target);
  return true;
}

// The same memory drawn in the other layout more recently: its pixels are
// converted into this target's layout so that this draw lands on them.
void GsRenderer::ReconcileAliasTarget(VkCommandBuffer cb, uint32_t slot,
                                      GsTarget &t, GsTarget &newer) {
  if (!device_ || &t == &newer || !newer.color.image)
    return;
  EndTargetPass(cb, kSectionDraws);
  // Both sizes are in bytes because the two layouts may differ in width and pixel size. A newer
  // 16-bit buffer 640 wide with 448 rows holds 573440 bytes, which fill 224 rows of a 32-bit
  // target of that width. The division rounds up, to at most 1024 rows.
  const uint64_t row_bytes =
      uint64_t(std::max<uint32_t>(t.fbw, 1)) * 64 * (t.psm != 0 ? 2 : 4);
  const uint64_t bytes = uint64_t(std::max(newer.drawn_height, 1)) *
                         std::max<uint32_t>(newer.fbw, 1) * 64 *
                         (newer.psm != 0 ? 2 : 4);
  const int32_t rows = static_cast<int32_t>(
      std::min<uint64_t>((bytes + row_bytes - 1) / row_bytes, 1024));
  GsTarget *target = &t;
  // The newer pixels may reach further down than this target does, so a taller one is requested.
  // From here on the returned target is used and not the one passed in.
  if (t.height < rows) {
    target = GetTarget(cb, slot, t.fbp, t.fbw, t.psm, rows);
    if (!target)
      return;
  }
  GsTarget &T = *target;
  if (!T.color.image || !fb_texture_.image)
    return;
  ConversionRequest r;
  r.psm = T.psm;
  r.tbp = T.fbp * 32;
  r.tbw = T.fbw;
  // In the packing of ConvertTextureRegions this means alpha 0 or 0x80 for the alpha bit of a
  // 16-bit pixel.
  r.texa = 0x800000;
  r.x0 = 0;
  r.y0 = 0;
  r.x1 = std::min(T.width, 2048);
  r.y1 = std::min({T.height, 1024, rows});
  // If the conversion fails, the stamp stays as it was and the other target remains the newer one.
  if (!ConvertFrameBuffer(cb, slot, newer, r))
    return;
  const int32_t w = r.x1, h = r.y1, s = T.scale;
  TransitionImages(cb, {{&fb_texture_, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL},
                        {&T.color, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL}});
  // The converted pixels are at guest resolution in fb_texture_. At scale 1 they are copied
  // directly; otherwise a nearest blit repeats each of them s times both ways, so that no colours
  // are blended.
  if (s == 1) {
    VkImageCopy c{};
    c.srcSubresource = c.dstSubresource = ColorLayers();
    c.extent = {static_cast<uint32_t>(w), static_cast<uint32_t>(h), 1};
    vkCmdCopyImage(cb, fb_texture_.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                   T.color.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &c);
  } else {
    VkImageBlit b{};
    b.srcSubresource = b.dstSubresource = ColorLayers();
    b.srcOffsets[1] = {w, h, 1};
    b.dstOffsets[1] = {w * s, h * s, 1};
    vkCmdBlitImage(cb, fb_texture_.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                   T.color.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &b,
                   VK_FILTER_NEAREST);
  }
  // Counts the pixels written to the target: 640 by 224 at scale 2 makes 573440.
  CountCopy(4, uint64_t(w) * uint64_t(h) * uint64_t(s) * uint64_t(s));
  TransitionImages(cb,
                   {{&fb_texture_, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
                    {&T.color, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL}});
  // Takes over the other target's stamp and not a fresh one, because both now stand for the same
  // state of the memory. A fresh stamp would make this one look newer and call for a conversion
  // back.
  T.stamp = newer.stamp;
  MarkFeedback(cb, kSectionViewSyncs, &T, 0);
}

} // namespace tavo::render
