// The per-frame GS draw: releasing what the slot's previous frame left,
// texture preparation, vertex expansion into one triangle vertex buffer,
// target sizing, the Z-buffer map, descriptor set 0, and the loop that maps
// each draw's GS state to a pipeline key and constants and records it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "gpu_timer.h"
#include "gs_renderer.h"
#include "session_log.h"
#include "vk_mem_alloc.h"
#include "vulkan_context.h"

namespace tavo::render {

namespace {

// Extracts an unsigned bit field from a 64-bit register: Field(0x000A0000, 16, 6) shifts down 16,
// keeps six bits and gives 10. The width must stay below 64, and a field wider than 32 bits would
// lose its top in the cast.
uint32_t Field(uint64_t value, int shift, int width) {
  return static_cast<uint32_t>((value >> shift) & ((uint64_t{1} << width) - 1));
}

uint32_t FrameFbp(uint64_t frame) { return Field(frame, 0, 9); }
uint32_t FrameFbw(uint64_t frame) { return Field(frame, 16, 6); }
uint32_t FramePsm(uint64_t frame) { return Field(frame, 24, 6); }

uint64_t DrawTargetKey(const gs::DrawRecord& d) {
  return MakeTargetKey(FrameFbp(d.frame), FrameFbw(d.frame), FramePsm(d.frame));
}

}  // namespace

// Takes the packed word that DrawLoop builds into k.tex1, not the raw TEX1 register: bits 0-2 hold
// MMIN and bits 3-5 the number of extra levels. MMIN 4 with two levels (4 | 2 << 3 = 20) gives
// true; with no levels it gives false, whatever MMIN asks for.
bool MayReadMipLevels(int32_t tex1) { return (tex1 & 7) >= 2 && ((tex1 >> 3) & 7) != 0; }

namespace {

// MMAG linear (bit 21), and MMIN linear within a level (1, 4 or 5).
bool MagnifiesLinear(int32_t tex1) { return (tex1 >> 21) & 1; }
bool MinifiesLinear(int32_t tex1) {
  const int32_t mmin = tex1 & 7;
  return mmin == 1 || mmin == 4 || mmin == 5;
}

}  // namespace

// True as soon as one of the three cases could apply, so a texture that is linear in one direction
// only still counts as filtered.
bool MayFilterTexture(int32_t tex1) {
  return MagnifiesLinear(tex1) || MinifiesLinear(tex1) || MayReadMipLevels(tex1);
}

// The strict counterpart of MayFilterTexture: both directions must be linear and no mip level
// reachable. Linear magnification with MMIN 0 may filter but does not always do so, and DrawLoop
// then sets kFlagNotAlwaysBilinear.
bool AlwaysBlendsFourTexelsOfLevelZero(int32_t tex1) {
  return MagnifiesLinear(tex1) && MinifiesLinear(tex1) && !MayReadMipLevels(tex1);
}

// Scales z by its format's full range, so larger z stays larger and the depth compares keep their
// direction. A 24-bit z of 0x800000 gives 0.5. Values above a 24-bit or 16-bit range are clamped
// to its maximum first. Those two formats convert exactly; near the top of the 32-bit range
// neighbouring values can round to the same float, and 0xFFFFFFFF rounds to 1.0.
float NormaliseDepth(uint32_t z, uint32_t zpsm) {
  switch (zpsm & 0xF) {
    case 0:
      return static_cast<float>(static_cast<double>(z) / 4294967296.0);
    case 1:
      return static_cast<float>(static_cast<double>(std::min<uint32_t>(z, 0xFFFFFF)) / 16777216.0);
    default:
      return static_cast<float>(static_cast<double>(std::min<uint32_t>(z, 0xFFFF)) / 65536.0);
  }
}

// Position and texture coordinates come from the caller and the rest from v, so the corners made
// for a sprite, line or point can share one record's colour, depth and fog. The depth format is
// read from the draw's ZBUF value.
void AppendDrawVertex(std::vector<GsVertex>& out, const gs::VertexRecord& v, const gs::DrawRecord& draw, float x,
                      float y, float s, float t, float q) {
  GsVertex o;
  o.x = x;
  o.y = y;
  o.z = NormaliseDepth(v.z, Field(draw.zbuf, 24, 4));
  o.r = v.r, o.g = v.g, o.b = v.b, o.a = v.a;
  o.s = s, o.t = t, o.q = q;
  o.fog = static_cast<float>(v.f);
  out.push_back(o);
}

// Appends the draw's triangles to out and reports where they start and how many vertices they
// take. Marks and draws with no vertices in the list leave an empty range, which the callers test.
// A last vertex without a partner is dropped for sprites and lines.
void ExpandDrawVertices(const gs::DrawList& list, const gs::DrawRecord& d, int32_t target_scale,
                        std::vector<GsVertex>& out, DrawRange& range, DrawBounds& bounds) {
  const size_t first = out.size();
  range = {first, 0};
  bounds = DrawBounds{};
  const uint64_t begin = d.first_vertex;
  // Cut to the vertices the list really holds: first 10 and count 6 in a list of 14 ends at 14.
  // The sum is formed in 64 bits, so it does not wrap.
  const uint64_t end = std::min<uint64_t>(begin + d.vertex_count, list.vertices.size());
  if (d.mark || begin >= end) return;
  const gs::VertexRecord* v = list.vertices.data();
  // With FST set the coordinates are u and v, and q is 1 so that a division by q leaves them
  // unchanged.
  auto st = [&](const gs::VertexRecord& r, float& s, float& t, float& q) {
    if (d.fst) s = r.u, t = r.v, q = 1.0f;
    else s = r.s, t = r.t, q = r.q;
  };
  switch (d.kind) {
    case gs::kDrawTriangles:
      for (uint64_t i = begin; i < end; ++i) {
        float s, t, q;
        st(v[i], s, t, q);
        AppendDrawVertex(out, v[i], d, v[i].x, v[i].y, s, t, q);
      }
      break;
    case gs::kDrawSprites:
      for (uint64_t i = begin; i + 1 < end; i += 2) {
        const gs::VertexRecord& a = v[i];
        const gs::VertexRecord& b = v[i + 1];
        float s0, t0, q0, s1, t1, q1;
        st(a, s0, t0, q0);
        st(b, s1, t1, q1);
        float x0 = a.x, x1 = b.x, y0 = a.y, y1 = b.y;
        if (target_scale > 1) {
          // Moves both edges to the midpoint before the first native pixel at or after them, so a
          // scaled sprite covers whole native pixels. The texture coordinates move along the same
          // slope: edges 10 and 20 with s 0 and 10 become 9.5 and 19.5 with s -0.5 and 9.5. The
          // originals are copied first because both results need the old values.
          auto snap = [](float& c0, float& c1, float& e0, float& e1) {
            // A sprite with no extent has no slope; going on would divide by zero.
            if (c0 == c1) return;
            const float o0 = c0, o1 = c1, f0 = e0, f1 = e1;
            const float n0 = std::ceil(o0) - 0.5f, n1 = std::ceil(o1) - 0.5f;
            e0 = f0 + (n0 - o0) * (f1 - f0) / (o1 - o0);
            e1 = f0 + (n1 - o0) * (f1 - f0) / (o1 - o0);
            c0 = n0, c1 = n1;
          };
          snap(x0, x1, s0, s1);
          snap(y0, y1, t0, t1);
        }
        const float xs[6] = {x0, x1, x0, x1, x1, x0};
        const float ys[6] = {y0, y0, y1, y0, y1, y1};
        const float ss[6] = {s0, s1, s0, s1, s1, s0};
        const float ts[6] = {t0, t0, t1, t0, t1, t1};
        // The second vertex supplies colour, depth, fog and q for all six corners, so a sprite is
        // flat in these; only position, s and t come from both.
        for (int k = 0; k < 6; ++k) AppendDrawVertex(out, b, d, xs[k], ys[k], ss[k], ts[k], q1);
      }
      break;
    case gs::kDrawLines:
      for (uint64_t i = begin; i + 1 < end; i += 2) {
        const gs::VertexRecord& a = v[i];
        const gs::VertexRecord& b = v[i + 1];
        const float ex = b.x - a.x, ey = b.y - a.y;
        const float len = std::sqrt(ex * ex + ey * ey);
        // A line of zero length has no direction to widen along and is dropped. Written as a
        // negated test, it also drops a NaN length.
        if (!(len > 0.0f)) continue;
        // Half a pixel at right angles to the line, added on one side and subtracted on the other,
        // makes a quad one pixel wide: a line from (0,0) to (10,0) covers y from -0.5 to 0.5.
        const float dx = -ey / len * 0.5f, dy = ex / len * 0.5f;
        float sa, ta, qa, sb, tb, qb;
        st(a, sa, ta, qa);
        st(b, sb, tb, qb);
        AppendDrawVertex(out, a, d, a.x + dx, a.y + dy, sa, ta, qa);
        AppendDrawVertex(out, b, d, b.x + dx, b.y + dy, sb, tb, qb);
        AppendDrawVertex(out, a, d, a.x - dx, a.y - dy, sa, ta, qa);
        AppendDrawVertex(out, b, d, b.x + dx, b.y + dy, sb, tb, qb);
        AppendDrawVertex(out, b, d, b.x - dx, b.y - dy, sb, tb, qb);
        AppendDrawVertex(out, a, d, a.x - dx, a.y - dy, sa, ta, qa);
      }
      break;
    default:  // points
      for (uint64_t i = begin; i < end; ++i) {
        float s, t, q;
        st(v[i], s, t, q);
        const float x = v[i].x, y = v[i].y;
        // A point becomes the unit square from (x, y) to (x + 1, y + 1), with the same texture
        // coordinate at all its corners.
        const float xs[6] = {x, x + 1, x, x + 1, x + 1, x};
        const float ys[6] = {y, y, y + 1, y, y + 1, y + 1};
        for (int k = 0; k < 6; ++k) AppendDrawVertex(out, v[i], d, xs[k], ys[k], s, t, q);
      }
      break;
  }
  range.count = out.size() - first;
  // Measured on the expanded vertices, so snapped sprite edges and widened lines and points are
  // included. The bounds are in native pixels; the target's scale is not applied.
  for (size_t i = first; i < out.size(); ++i) {
    bounds.min_x = std::min(bounds.min_x, out[i].x);
    bounds.min_y = std::min(bounds.min_y, out[i].y);
    bounds.max_x = std::max(bounds.max_x, out[i].x);
    bounds.max_y = std::max(bounds.max_y, out[i].y);
  }
}

// An untextured sprite aimed at a page known as a Z buffer writes depth through the colour path.
// The answer depends on what depth_buffers_ holds at the time of the call, so the map must be
// filled before draws are sorted out with it.
bool GsRenderer::IsZWriteSprite(const gs::DrawRecord& d) const {
  return d.kind == gs::kDrawSprites && !d.tme && depth_buffers_.count(FrameFbp(d.frame));
}

bool GsRenderer::IsDepthCopySprite(const gs::DrawRecord& d) const {
  if (d.kind != gs::kDrawSprites || !d.tme) return false;
  const uint32_t psm = Field(d.tex0, 20, 6), tbp = Field(d.tex0, 0, 14);
  // TEX0 counts its base in units 32 times finer than FRAME and ZBUF do, so only a multiple of 32
  // can match a Z buffer: base 4480 is page 140. Source and destination must both be known Z
  // buffers.
  return psm > 47 && tbp % 32 == 0 && depth_buffers_.count(tbp / 32) && depth_buffers_.count(FrameFbp(d.frame));
}

// A snapshot of what a frame can change in a target. DrawLoop gives a target a new stamp when it
// draws there, so even a draw that leaves images and layouts alone makes the snapshots differ.
GsRenderer::TargetState GsRenderer::StateOf(uint64_t key, const GsTarget& t) {
  return {key, t.color.image, t.depth.image, t.color.layout, t.depth.layout, t.framebuffer, t.stamp, t.drawn_height};
}

// Once the frame is submitted its memory updates need not be repeated. Until this call they stay
// in the slot, so that RequeueFrameUpdates can hand them back.
void GsRenderer::FrameSubmitted(uint32_t slot) { slots_[slot & 1].pending_updates.clear(); }

void GsRenderer::RequeueFrameUpdates(uint32_t slot, std::vector<gs::MemoryUpdate>& into) {
  Slot& sl = slots_[slot & 1];
  if (!device_) return;
  // Nothing the frame recorded ran: the layouts it recorded are wrong. The
  // targets it touched (made, grown, drawn, copied from or moved to another
  // layout) are made anew (the next frame redraws them); the others are as
  // the device has them and stay. Textures the frame filled leave the cache.
  // The work images and the anti-aliasing images hold nothing a later frame
  // needs: their layouts become unknown, and the next use moves them from
  // there.
  WaitForDevice();
  for (auto it = targets_.begin(); it != targets_.end();) {
    const TargetState now = StateOf(it->first, it->second);
    // The whole snapshot must match. A target made during the frame is not in the list, so it
    // counts as touched.
    const bool untouched = std::find(frame_start_targets_.begin(), frame_start_targets_.end(), now) !=
                           frame_start_targets_.end();
    if (untouched) {
      ++it;
      continue;
    }
    DestroyTarget(it->second);
    it = targets_.erase(it);
  }
  frame_start_targets_.clear();
  captured_ = false;
  pass_ = PassState{};
  DropUnfilledTextures();
  for (GsImage* image : {&fb_texture_, &dst_copy_, &capture_, &clut_, &aa_.input, &aa_.edges, &aa_.weights,
                         &aa_.output})
    image->layout = VK_IMAGE_LAYOUT_UNDEFINED;
  sl.readback_list.clear();
  // The memory updates it took go out first with the next frame.
  std::vector<gs::MemoryUpdate> again = std::move(sl.pending_updates);
  sl.pending_updates.clear();
  // Order matters, since later updates may overwrite the same memory: first those of the frame
  // that did not run, then the carried ones, then the caller's own. Lists {A}, {B} and {C} come
  // back in into as A, B, C.
  for (auto& u : carry_updates_) again.push_back(std::move(u));
  carry_updates_.clear();
  for (auto& u : into) again.push_back(std::move(u));
  into = std::move(again);
}

void GsRenderer::RenderDrawList(VkCommandBuffer cb, uint32_t slot, const gs::DrawList& list,
                                std::vector<gs::MemoryUpdate>& updates) {
  if (!device_) return;
  slot &= 1;
  Slot& sl = slots_[slot];
  // Retired objects wait for their slot to come round again because its earlier commands may still
  // use them. The caller must therefore know that the slot's previous submission has finished.
  for (GsImage& image : sl.retired_images) DestroyImage(image);
  sl.retired_images.clear();
  for (VkFramebuffer f : sl.retired_framebuffers) vkDestroyFramebuffer(device_, f, nullptr);
  sl.retired_framebuffers.clear();
  ++frame_number_;
  draw_stats_ = GsDrawStats{};
  last_copy_ = LastCopy{};
  if (!work_) work_ = std::make_unique<Workspace>();
  Workspace& w = *work_;
  // Taken before anything is recorded. Later, RequeueFrameUpdates would mistake targets this frame
  // has already changed for untouched ones.
  frame_start_targets_.clear();
  for (const auto& [key, t] : targets_) frame_start_targets_.push_back(StateOf(key, t));

  ComposeTextureWork(updates);
  // Work images whose layout is not known (after a frame that never ran).
  TransitionImages(cb, {{&fb_texture_, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
                        {&dst_copy_, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
                        {&capture_, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL}});

  PrepareTextures(cb, slot, list, updates);
  // Kept until the frame is known to be submitted.
  sl.pending_updates = std::move(updates);
  updates.clear();
  if (timer_ && timer_->available() && timer_->section_timing() && timer_->frame_open())
    timer_->Mark(cb, kSectionTextureWork, 0, 0);
  // The memory updates and texture work above are still recorded for a list without draws.
  if (list.draws.empty()) return;

  // Vertex expansion.
  w.vertices.clear();
  w.ranges.clear();
  w.bounds.clear();
  // Sprites and lines turn two vertices into six, three for each one, and triangles need fewer.
  // Points need six each, so a list full of them makes the vector grow.
  w.vertices.reserve(list.vertices.size() * 3);
  for (const gs::DrawRecord& d : list.draws) {
    // Expansion has to know the scale before GetTarget has made the target, so a missing target's
    // scale is worked out from its width. FBW counts 64 pixels: 10 gives 640, and 0 is raised to
    // 64.
    int32_t scale = 1;
    const auto t = targets_.find(DrawTargetKey(d));
    if (t != targets_.end()) scale = t->second.scale;
    else scale = ScaleForWidth(std::max<int32_t>(64, static_cast<int32_t>(FrameFbw(d.frame)) * 64));
    DrawRange range;
    DrawBounds bounds;
    ExpandDrawVertices(list, d, scale, w.vertices, range, bounds);
    // One entry is pushed for each draw, marks included, because ranges and bounds are later
    // indexed by the draw's place in the list.
    w.ranges.push_back(range);
    w.bounds.push_back(bounds);
  }
  if (!w.vertices.empty()) {
    const uint64_t bytes = w.vertices.size() * sizeof(GsVertex);
    if (!EnsureBuffer(sl.vertex, bytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, false)) {
      // Never draw from a missing or short buffer: the frame's draws are skipped.
      WarnOnce("vertex", "cannot create the vertex buffer (the frame's draws skipped)");
      return;
    }
    std::memcpy(sl.vertex.mapped, w.vertices.data(), bytes);
    // Makes the written vertices visible to the device where the mapped memory is not coherent; on
    // coherent memory it does nothing.
    vmaFlushAllocation(context_->allocator, sl.vertex.allocation, 0, VK_WHOLE_SIZE);
  }
  // Without vertices no draw opens a render pass (the vertex buffer is bound
  // only there), but the loop still runs: view markers, and the end of the
  // last frame's display capture with its tint.

  // Z buffers, first pass.
  for (const gs::DrawRecord& d : list.draws) {
    // Registers the first draw that really compares depth (ZTE set and the high bit of ZTST, so
    // GEQUAL or GREATER) for each Z base. Done ahead of the loop, this lets a clearing sprite at
    // draw 0 be recognised even if the first depth-tested draw is draw 5.
    if (d.mark || IsZWriteSprite(d)) continue;
    const uint32_t zbp = Field(d.zbuf, 0, 9);
    if (Field(d.test, 16, 1) && Field(d.test, 18, 1) && !depth_buffers_.count(zbp))
      depth_buffers_[zbp] = {DrawTargetKey(d), d.zbuf};
  }
  w.skip.assign(list.draws.size(), 0);
  std::map<uint64_t, int32_t> heights;
  for (size_t i = 0; i < list.draws.size(); ++i) {
    const gs::DrawRecord& d = list.draws[i];
    if (d.mark || IsZWriteSprite(d) || IsDepthCopySprite(d)) {
      w.skip[i] = 1;
      continue;
    }
    if (w.ranges[i].count == 0) continue;
    const int32_t scay1 = static_cast<int32_t>(Field(d.scissor, 48, 11));
    // Clamped before the cast, since converting a float outside the int range is undefined.
    const float max_y = std::max(0.0f, std::min(w.bounds[i].max_y, 4096.0f));
    // The lower of the geometry's bottom, with two rows to spare, and the scissor's. A max_y of
    // 447.5 gives 450, but a scissor ending at row 447 limits it to 448.
    int32_t h = std::min(static_cast<int32_t>(std::ceil(max_y)) + 2, scay1 + 1);
    h = std::min(h, 1024);
    // Keeps the tallest need of the whole frame for each target, so GetTarget below is asked for
    // the final height at once.
    int32_t& slot_height = heights[DrawTargetKey(d)];
    slot_height = std::max(slot_height, h);
  }
  for (size_t i = 0; i < list.draws.size(); ++i) {
    if (w.skip[i]) continue;
    const gs::DrawRecord& d = list.draws[i];
    const auto it = heights.find(DrawTargetKey(d));
    GetTarget(cb, slot, FrameFbp(d.frame), FrameFbw(d.frame), FramePsm(d.frame), it == heights.end() ? 0 : it->second);
  }
  // Only scaled targets count towards the scratch size; without one, both maxima stay 0.
  int32_t max_w = 0, max_h = 0;
  for (const auto& [key, t] : targets_) {
    if (t.scale == 1) continue;
    max_w = std::max(max_w, t.color.width);
    max_h = std::max(max_h, t.color.height);
  }
  // Work images that cannot grow leave the frame drawn: the copies into them
  // are clamped to their size.
  EnsureScratchImages(slot, cb, max_w, max_h);
  // The layout is unknown on first use or after a frame that never ran. Clearing gives the image
  // defined contents before a shader can sample it; otherwise its contents are kept.
  if (clut_.layout != VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) {
    TransitionImage(cb, clut_, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkClearColorValue zero{};
    VkImageSubresourceRange r{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(cb, clut_.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &r);
    TransitionImage(cb, clut_, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  }
  // Written after EnsureScratchImages, which may replace the images behind these views, and before
  // the set is bound, since updating a set already bound in the command buffer would invalidate
  // it. The array order gives bindings 1 to 4. Without a movie the dummy view fills its place, as
  // the binding needs a valid image.
  VkDescriptorImageInfo ii[4] = {
      {nearest_, fb_texture_.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
      {nearest_, dst_copy_.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
      {linear_, movie_view_ ? movie_view_ : dummy_.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
      {nearest_, clut_.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL}};
  VkWriteDescriptorSet wr[4]{};
  for (uint32_t i = 0; i < 4; ++i) {
    wr[i] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    wr[i].dstSet = sl.frame_set;
    wr[i].dstBinding = i + 1;
    wr[i].descriptorCount = 1;
    wr[i].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    wr[i].pImageInfo = &ii[i];
  }
  vkUpdateDescriptorSets(device_, 4, wr, 0, nullptr);
  DrawLoop(cb, slot, list);
}

// Walks the draws in list order, with w.ranges and w.bounds already filled for the same indices.
// Marks, Z clears and depth copies branch off first; the others get a target, their sources, a
// pass, constants and a pipeline key. A draw that cannot be completed is skipped and the loop goes
// on.
void GsRenderer::DrawLoop(VkCommandBuffer cb, uint32_t slot, const gs::DrawList& list) {
  Slot& sl = slots_[slot];
  Workspace& w = *work_;
  // Frees at once the descriptor sets of the slot's previous frame, which must have finished on
  // the device.
  if (sl.conversion_pool) vkResetDescriptorPool(device_, sl.conversion_pool, 0);
  if (sl.depth_pool) vkResetDescriptorPool(device_, sl.depth_pool, 0);
  captured_ = false;
  conversions_ = 0;
  depth_copies_ = 0;
  // pass_ remembers what is bound in order to skip repeated binds. A new command buffer has
  // nothing bound, so old entries would suppress binds it needs.
  pass_ = PassState{};
  const bool timing = timer_ && timer_->available() && timer_->section_timing() && timer_->frame_open();

  for (size_t i = 0; i < list.draws.size(); ++i) {
    const gs::DrawRecord& d = list.draws[i];
    if (d.mark) {
      if (aa_mode_ != 0 && aa_ready_) {
        auto it = targets_.find(DrawTargetKey(d));
        if (it != targets_.end()) {
          // Closing the pass here puts the anti-aliasing between the draws before the mark and
          // those after it.
          EndTargetPass(cb, kSectionDraws);
          ApplyAntiAliasing(cb, it->second, d);
          if (timing) timer_->Mark(cb, kSectionAntiAliasing, 0, 0);
        }
      }
      continue;
    }
    const DrawRange& range = w.ranges[i];
    if (range.count == 0) continue;
    if (IsZWriteSprite(d)) {
      ZClear(cb, slot, list, d);
      continue;
    }
    if (IsDepthCopySprite(d)) {
      DepthCopy(cb, slot, d, i);
      continue;
    }
    const uint32_t tex_psm = Field(d.tex0, 20, 6);
    if (d.tme && tex_psm > 47) {
      WarnOnce("z-texture", "Z buffer read as a texture outside a depth copy (not drawn)");
      continue;
    }
    // Targets are made before the draws (making one records clears and
    // copies, which a render pass does not allow): a frame buffer whose target
    // could not be made then has none, and its draws wait for the next frame.
    const auto found = targets_.find(DrawTargetKey(d));
    if (found == targets_.end() || !found->second.framebuffer) continue;
    GsTarget* target = &found->second;
    if (GsTarget* newer = FindNewerAlias(*target)) {
      EndTargetPass(cb, kSectionDraws);
      ReconcileAliasTarget(cb, slot, *target, *newer);
    }
    // A base of -1 means the texture does not come from a frame buffer. These sources are fetched
    // before BeginTargetPass because copies cannot be recorded inside a render pass.
    const bool fb_texture = d.tme && d.gpu_texture_base != -1;
    int32_t fb_texture_scale = 1;
    if (fb_texture) fb_texture_scale = FrameBufferTexture(cb, slot, d, i, *target);
    const bool gpu_palette = d.tme && d.clut_from_gpu_base != -1 && PaletteFromFrameBuffer(cb, slot, d, *target);

    BeginTargetPass(cb, slot, *target);
    // The rising stamp orders targets by their last write and also marks this one as touched for
    // RequeueFrameUpdates.
    target->stamp = ++write_stamp_;
    // Replaces the entry from the first pass, so the map follows the latest draw that compared
    // depth against this Z base.
    if (Field(d.test, 16, 1) && Field(d.test, 18, 1))
      depth_buffers_[Field(d.zbuf, 0, 9)] = {DrawTargetKey(d), d.zbuf};

    const int32_t tw = target->width, th = target->height, s = target->scale;
    // The scissor register includes its last pixel, while these ranges stop before their end,
    // hence the + 1: 0 to 639 becomes 0 to 640. Clamping to the target can leave nothing, and the
    // draw is then skipped.
    const int32_t x0 = std::min<int32_t>(tw, Field(d.scissor, 0, 11));
    const int32_t x1 = std::min<int32_t>(tw, Field(d.scissor, 16, 11) + 1);
    const int32_t y0 = std::min<int32_t>(th, Field(d.scissor, 32, 11));
    const int32_t y1 = std::min<int32_t>(th, Field(d.scissor, 48, 11) + 1);
    if (x0 >= x1 || y0 >= y1) continue;
    target->drawn_height = std::max(target->drawn_height, y1);

    const bool blend = d.abe || d.aa1;
    BlendDecode decode;
    if (blend) decode = DecodeAlphaBlend(d.alpha);
    const bool shader_blend = blend && !decode.exact;
    const bool date = Field(d.test, 14, 1);
    // The destination alpha test and shader blending both read pixels already in the target, which
    // cannot be sampled as an ordinary texture while being drawn to. If the copy fails the draw is
    // left out.
    if ((date || shader_blend) && !DestinationCopy(cb, slot, i, *target, x0, y0, x1, y1)) continue;
    VkRect2D scissor{{x0 * s, y0 * s}, {static_cast<uint32_t>((x1 - x0) * s), static_cast<uint32_t>((y1 - y0) * s)}};
    if (std::memcmp(&scissor, &pass_.scissor, sizeof scissor) != 0) {
      vkCmdSetScissor(cb, 0, 1, &scissor);
      pass_.scissor = scissor;
    }

    // ONE, ZERO and ADD store the source unchanged. Draws without blending and those blended in
    // the shader keep these values and so can share a pipeline.
    bool key_blend = false, scale_source = false;
    uint32_t src = VK_BLEND_FACTOR_ONE, dst = VK_BLEND_FACTOR_ZERO, op = VK_BLEND_OP_ADD;
    if (blend && decode.exact) {
      key_blend = decode.enable;
      src = decode.src, dst = decode.dst, op = decode.op;
      scale_source = decode.scale_source;
    }
    if (blend) {
      if (d.pabe) WarnOnce("pabe", "PABE not implemented");
      if (d.colclamp == 0) WarnOnce("colclamp", "COLCLAMP 0 (wrap) not implemented");
    }
    uint32_t mask = 0;
    // A set FBMSK bit protects its target bit, so a channel is switched off only when its whole
    // byte is 0xFF. FBMSK 0xFF000000 gives mask 7: red, green and blue are written and alpha is
    // kept.
    for (int c = 0; c < 4; ++c) {
      const uint32_t byte = Field(d.frame, 32 + 8 * c, 8);
      if (byte != 0xFF) mask |= 1u << c;
      if (byte != 0 && byte != 0xFF) WarnOnce("fbmsk", "partial FBMSK channel mask not implemented");
    }

    GsDrawConstants k{};
    k.target_size[0] = static_cast<float>(tw);
    k.target_size[1] = static_cast<float>(th);
    k.scale = s;
    k.tex_scale = fb_texture_scale;
    uint32_t flags = 0;
    VkDescriptorSet texture_set = VK_NULL_HANDLE;
    if (d.tme) {
      flags |= kFlagTextured;
      if (d.fst) flags |= kFlagFst;
      flags |= Field(d.tex0, 35, 2) << 2;
      if (Field(d.tex0, 34, 1)) flags |= kFlagTcc;
      if (Field(d.tex1, 5, 1)) flags |= kFlagMmag;
      flags |= Field(d.clamp, 0, 2) << 12 | Field(d.clamp, 2, 2) << 14;
      // TW and TH are powers of two, so 8 means 256 texels; the exponent is capped at 10, or 1024.
      k.tex_size[0] = 1 << std::min<uint32_t>(Field(d.tex0, 26, 4), 10);
      k.tex_size[1] = 1 << std::min<uint32_t>(Field(d.tex0, 30, 4), 10);
      k.region[0] = static_cast<int32_t>(Field(d.clamp, 4, 10));
      k.region[1] = static_cast<int32_t>(Field(d.clamp, 14, 10));
      k.region[2] = static_cast<int32_t>(Field(d.clamp, 24, 10));
      k.region[3] = static_cast<int32_t>(Field(d.clamp, 34, 10));
      // Limited to 7 because the packed word has three bits for it. Zero levels make
      // MayReadMipLevels false.
      const uint32_t levels = d.texture ? std::min<uint32_t>(d.texture->mip_levels, 7) : 0;
      // Packs the sampling state into one word: MMIN in bits 0-2, levels in 3-5, LCM in 6, L in
      // 7-8, K in 9-20 and MMAG in 21. MMIN 5 with three levels and MMAG set gives 0x20001D.
      k.tex1 = static_cast<int32_t>(Field(d.tex1, 6, 3) | levels << 3 | Field(d.tex1, 0, 1) << 6 |
                                    Field(d.tex1, 19, 2) << 7 | Field(d.tex1, 32, 12) << 9 | Field(d.tex1, 5, 1) << 21);
      if (MayFilterTexture(k.tex1)) {
        flags |= kFlagFiltered;
        if (!AlwaysBlendsFourTexelsOfLevelZero(k.tex1)) flags |= kFlagNotAlwaysBilinear;
      }
      if (fb_texture) {
        flags |= kFlagFrameTexture;
        if (fb_texture_scale != 1) flags |= kFlagScaledFrameTexture;
      } else {
        if (!d.texture) continue;
        const auto entry = texture_cache_.find(d.texture->id);
        // An image not yet in the shader-read layout has no texels ready to sample, so the draw is
        // skipped.
        if (entry == texture_cache_.end() ||
            entry->second.image.layout != VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL)
          continue;
        texture_set = entry->second.set;
        k.rect[2] = d.texture->range_width;
        k.rect[3] = static_cast<int32_t>(d.texture->range_height);
        k.origin[0] = d.texture->left;
        k.origin[1] = d.texture->top;
        if (s > 1) {
          const uint32_t a = d.image_source_address, m = movie_address_;
          const int32_t mh = movie_height_;
          // The movie replaces a texture only if its source address lies inside the movie's memory
          // and starts a row of 16 four-byte pixels, hence the multiple of 64. The sum is 64-bit
          // so that it cannot wrap.
          if (movie_view_ && a != 0 && d.image_source_width == 16 && mh >= 1 && a >= m &&
              uint64_t{a} < uint64_t{m} + movie_bytes_ && (a - m) % 64 == 0) {
            // The movie lies in memory as strips 16 pixels wide and mh rows tall, one after
            // another. With mh 448 a strip has 7168 pixels, so byte offset 28800 is pixel 7200,
            // which gives x 16 and y 2.
            const uint32_t p = (a - m) / 4;
            k.rect[0] = static_cast<int32_t>(p / (16u * mh) * 16);
            k.rect[1] = static_cast<int32_t>((p % (16u * mh)) / 16);
            k.rect[2] = movie_width_;
            k.rect[3] = mh;
            flags |= kFlagMovie;
          } else if (d.kind == gs::kDrawSprites) {
            flags |= kFlagNativeCentre;
          }
        }
      }
      if (gpu_palette) flags |= kFlagGpuPalette;
      if (!fb_texture || MayReadMipLevels(k.tex1)) flags |= kFlagTextureImage;
    }
    const bool ate = Field(d.test, 0, 1);
    const uint32_t afail = Field(d.test, 12, 2);
    if (ate) {
      flags |= Field(d.test, 1, 3) << 7;
      k.aref = static_cast<int32_t>(Field(d.test, 4, 8));
      if (afail != 1) flags |= kFlagAlphaTest;
    }
    if (Field(d.alpha, 4, 2) == 2) flags |= kFlagFixFactor;
    if (date) flags |= kFlagDate | (Field(d.test, 15, 1) ? uint32_t{kFlagDatm} : 0u);
    if (shader_blend) {
      flags |= kFlagShaderBlend;
      k.alpha = static_cast<int32_t>(Field(d.alpha, 0, 8));
    }
    if (key_blend && scale_source) flags |= kFlagScaleSource;
    if (d.aa1 && !d.abe) flags |= kFlagAlphaOne;
    if (target->psm != 0) flags |= kFlag16Bit;
    if (d.fge) {
      flags |= kFlagFog;
      k.fogcol = static_cast<int32_t>(d.fogcol & 0xFFFFFF);
    }
    k.fix = static_cast<float>(Field(d.alpha, 32, 8));
    k.flags = static_cast<int32_t>(flags);

    uint32_t compare = VK_COMPARE_OP_ALWAYS;
    if (Field(d.test, 16, 1)) {
      // Indexed by ZTST: 0 never, 1 always, 2 greater or equal, 3 greater. With ZTE clear the
      // compare stays at always.
      static const uint32_t kCompare[4] = {VK_COMPARE_OP_NEVER, VK_COMPARE_OP_ALWAYS, VK_COMPARE_OP_GREATER_OR_EQUAL,
                                           VK_COMPARE_OP_GREATER};
      compare = kCompare[Field(d.test, 17, 2)];
    }
    // Bit 32 of ZBUF is the write mask: set means that depth is kept.
    const bool depth_write = !Field(d.zbuf, 32, 1);

    // A draw without a cached texture leaves the earlier set bound, and pass_ still describes it
    // correctly.
    if (texture_set && texture_set != pass_.texture_set) {
      vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, draw_layout_, 1, 1, &texture_set, 0, nullptr);
      pass_.texture_set = texture_set;
      draw_stats_.texture_binds++;
    }
    const uint64_t key = MakeDrawKey(key_blend, src, dst, op, mask, compare, depth_write);
    const DrawBounds& b = w.bounds[i];
    // Length of the overlap between the draw's bounds and the scissor, rounded up: 10.5 to 20
    // against 0 to 16 is 5.5, counted as 6. No overlap gives 0. The product is an estimate from
    // the bounding box, not the pixels really covered.
    const auto span = [](float lo, float hi, int32_t from, int32_t to) {
      const double a = std::max<double>(lo, from), z = std::min<double>(hi, to);
      return z > a ? static_cast<uint64_t>(std::ceil(z - a)) : uint64_t{0};
    };
    // Counted toward a software device's specialised pipelines only.
    const uint64_t pixels = context_->software_device
                                ? span(b.min_x, b.max_x, x0, x1) * span(b.min_y, b.max_y, y0, y1) * uint64_t(s * s)
                                : 0;
    if (!BindDrawState(cb, key, k, pixels)) continue;
    vkCmdDraw(cb, static_cast<uint32_t>(range.count), 1, static_cast<uint32_t>(range.first), 0);
    pass_.draws++;
    draw_stats_.draw_calls++;
    // AFAIL 3 lets pixels that fail the alpha test still write colour but not alpha, which one
    // draw with one channel mask cannot do. The same vertices are drawn again with the fail flag
    // set and alpha masked off, so mask 15 becomes 7. If no colour channel is writable the second
    // draw is left out.
    if ((flags & kFlagAlphaTest) && afail == 3 && (mask & 7)) {
      GsDrawConstants second = k;
      second.flags = static_cast<int32_t>(flags | kFlagAlphaFailPass);
      const uint64_t rgb = MakeDrawKey(key_blend, src, dst, op, mask & 7, compare, depth_write);
      if (BindDrawState(cb, rgb, second, pixels)) {
        vkCmdDraw(cb, static_cast<uint32_t>(range.count), 1, static_cast<uint32_t>(range.first), 0);
        pass_.draws++;
        draw_stats_.draw_calls++;
      }
    }
  }
  // Closes the last pass, so the caller can record copies or another pass after this returns.
  EndTargetPass(cb, kSectionDraws);
}

}  // namespace tavo::render
