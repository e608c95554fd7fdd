// GS pipelines: the GS ALPHA register as blend factors, the pipeline key,
// pipeline creation and lookup (shared with the start-up prebuild threads),
// the per-draw binding of state, and the pipeline report.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gs_renderer.h"
#include "platform.h"
#include "session_log.h"
#include "vulkan_context.h"

namespace tavo::render {

namespace {

// With c other than 1, the GS factor C reaches the blender through the fragment program's second
// colour output, so pipelines using these two factors need dual-source blending.
constexpr uint32_t kSrc1 = VK_BLEND_FACTOR_SRC1_COLOR;
constexpr uint32_t kOneMinusSrc1 = VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR;

double MsBetween(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

// These are draw keys, so several share one pipeline: 0x470011f, 0x4f0011f and 0x670011f all
// become 0xf0011f in PipelineKeyOf. PrebuildThread skips such repeats.
const uint64_t kPrebuildDrawKeys[34] = {
    0x470011f, 0x470101f, 0x4800002, 0x4f00002, 0x4f0011f, 0x4f0101f, 0x670011f, 0x670101f, 0x6f00111,
    0x6f0011f, 0x6f0101f, 0x7300002, 0x7700002, 0x7700111, 0x770011f, 0x770101f, 0x7800002, 0x7f00002,
    0x7f0001f, 0x7f00101, 0x7f00111, 0x7f0011f, 0x7f0101f, 0x7f1011f, 0xc700002, 0xcf00002, 0xcf0011f,
    0xcf0101f, 0xef00002, 0xef00111, 0xef0011f, 0xef00f01, 0xef0101f, 0xff00002};

// The GS computes (A - B) x C + D, where a, b and d pick source colour (0), destination colour (1)
// or zero (2). The result is sorted into three cases: no product, destination alpha as C, or a
// table lookup. `exact` turns false when fixed-function blending cannot give the GS result.
BlendDecode DecodeAlphaBlend(uint64_t alpha) {
  const uint32_t a = alpha & 3, b = (alpha >> 2) & 3, c = (alpha >> 4) & 3, d = (alpha >> 6) & 3;
  BlendDecode r;
  // A - B is zero here, so only D is left: the source (blending off), the unchanged destination
  // (ZERO, ONE) or black (ZERO, ZERO).
  if (a == b) {
    if (d == 0) {
      r.enable = false;
    } else {
      r.src = VK_BLEND_FACTOR_ZERO;
      r.dst = d == 1 ? VK_BLEND_FACTOR_ONE : VK_BLEND_FACTOR_ZERO;
    }
    return r;
  }
  if (c == 1) {
    // Cs x Ad + Cd would be DST_ALPHA x (Cs / 128) + Cd, but a colour output
    // above 1.0 is clamped before blending on an 8-bit target, so source
    // colours above 128 would come out as 128: every blend by the destination
    // alpha is drawn by the shader from a copy of the destination.
    r.src = VK_BLEND_FACTOR_DST_ALPHA;
    r.dst = (a == 0 && b == 2 && d == 1) ? VK_BLEND_FACTOR_ONE : VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    r.exact = false;
    return r;
  }
  struct Row {
    uint32_t a, b, d, src, dst, op;
  };
  // Each row is the equation multiplied out, with F as the second output. {0, 1, 1} is (Cs - Cd) x
  // F + Cd = Cs x F + Cd x (1 - F), hence SRC1 and ONE_MINUS_SRC1. Vulkan's SUBTRACT is source
  // minus destination and REVERSE_SUBTRACT the opposite, so {2, 0, 1}, Cd - Cs x F, takes the
  // reverse one.
  static const Row kRows[] = {
      {0, 1, 1, kSrc1, kOneMinusSrc1, VK_BLEND_OP_ADD},
      {0, 1, 2, kSrc1, kSrc1, VK_BLEND_OP_SUBTRACT},
      {0, 2, 1, kSrc1, VK_BLEND_FACTOR_ONE, VK_BLEND_OP_ADD},
      {0, 2, 2, kSrc1, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD},
      {1, 0, 0, kOneMinusSrc1, kSrc1, VK_BLEND_OP_ADD},
      {1, 0, 2, kSrc1, kSrc1, VK_BLEND_OP_REVERSE_SUBTRACT},
      {1, 2, 0, VK_BLEND_FACTOR_ONE, kSrc1, VK_BLEND_OP_ADD},
      {1, 2, 2, VK_BLEND_FACTOR_ZERO, kSrc1, VK_BLEND_OP_ADD},
      {2, 0, 0, kOneMinusSrc1, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD},
      {2, 0, 1, kSrc1, VK_BLEND_FACTOR_ONE, VK_BLEND_OP_REVERSE_SUBTRACT},
      {2, 0, 2, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD},
      {2, 1, 0, VK_BLEND_FACTOR_ONE, kSrc1, VK_BLEND_OP_SUBTRACT},
      {2, 1, 1, VK_BLEND_FACTOR_ZERO, kOneMinusSrc1, VK_BLEND_OP_ADD},
      {2, 1, 2, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD},
  };
  for (const Row& row : kRows) {
    if (row.a == a && row.b == b && row.d == d) {
      r.src = row.src;
      r.dst = row.dst;
      r.op = row.op;
      return r;
    }
  }
  // Reached by equations that need a factor of 1 + F, such as {0, 1, 0} = Cs x (1 + F) - Cd x F,
  // and by the selector value 3. Ordinary mixing is returned as an approximation, marked inexact.
  r.src = kSrc1;
  r.dst = kOneMinusSrc1;
  r.exact = false;
  return r;
}

// Packs the state without checking it: bits beyond a field's width are cut off. MakeDrawKey(true,
// 15, 1, 0, 7, 6, true) gives 0xe70011f. Pipeline creation and binding unpack the same positions,
// so a change of layout must be made in all of them.
uint64_t MakeDrawKey(bool blend, uint32_t src, uint32_t dst, uint32_t op, uint32_t mask, uint32_t compare,
                     bool depth_write) {
  return (blend ? 1ull : 0ull) | uint64_t{src & 0x7F} << 1 | uint64_t{dst & 0x7F} << 8 | uint64_t{op & 0x1F} << 15 |
         uint64_t{mask & 0xF} << 20 | uint64_t{compare & 7} << 24 | (depth_write ? 1ull << 27 : 0ull);
}

// Clears compare and depth write, which are set while recording, and forces the alpha write bit
// for blended keys: 0xe70011f becomes 0xf0011f. BindDrawState then protects alpha through the
// blend constant, which saves a second pipeline. Applying this to a pipeline key changes nothing.
uint64_t PipelineKeyOf(uint64_t draw_key) {
  uint64_t p = draw_key & ~(0xFull << 24);
  if (p & 1) p |= 1ull << 23;
  return p;
}

bool UsesDualSource(uint64_t key) {
  if (!(key & 1)) return false;
  const uint32_t src = (key >> 1) & 0x7F, dst = (key >> 8) & 0x7F;
  // 15 to 18 are Vulkan's four SRC1 blend factors, colour and alpha, plain and one-minus.
  auto dual = [](uint32_t f) { return f >= 15 && f <= 18; };
  return dual(src) || dual(dst);
}

std::string PipelineKeysToText(const std::vector<uint64_t>& keys) {
  std::string text;
  char buf[32];
  for (uint64_t k : keys) {
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(k));
    if (!text.empty()) text += ' ';
    text += buf;
  }
  return text;
}

VkPipeline GsRenderer::CreateGsPipeline(VkShaderModule fragment, const VkPipelineColorBlendAttachmentState& blend,
                                        std::span<const VkDynamicState> more_dynamic_states,
                                        VkPipelineLayout layout,
                                        const VkSpecializationInfo* fragment_specialization) {
  if (!device_) return VK_NULL_HANDLE;
  VkVertexInputBindingDescription vb{0, sizeof(GsVertex), VK_VERTEX_INPUT_RATE_VERTEX};
  // Offsets and formats must follow GsVertex: position at 0, colour bytes at 12, s, t, q at 16 and
  // fog at 28. The UINT format hands the shader integers from 0 to 255, not normalised values.
  VkVertexInputAttributeDescription va[4] = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},
                                             {1, 0, VK_FORMAT_R8G8B8A8_UINT, 12},
                                             {2, 0, VK_FORMAT_R32G32B32_SFLOAT, 16},
                                             {3, 0, VK_FORMAT_R32_SFLOAT, 28}};
  VkPipelineVertexInputStateCreateInfo vi{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  vi.vertexBindingDescriptionCount = 1;
  vi.pVertexBindingDescriptions = &vb;
  vi.vertexAttributeDescriptionCount = 4;
  vi.pVertexAttributeDescriptions = va;
  // The compare and write values here take effect only for a caller that does not list them as
  // dynamic; CreatePipeline lists both.
  VkPipelineDepthStencilStateCreateInfo ds{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
  ds.depthTestEnable = VK_TRUE;
  ds.depthWriteEnable = VK_TRUE;
  ds.depthCompareOp = VK_COMPARE_OP_ALWAYS;
  GraphicsPipelineDesc desc;
  desc.vertex = vertex_module_;
  desc.fragment = fragment;
  desc.vertex_input = &vi;
  desc.depth_stencil = &ds;
  desc.blend = blend;
  desc.more_dynamic_states = more_dynamic_states;
  desc.layout = layout;
  desc.render_pass = render_pass_;
  desc.fragment_specialization = fragment_specialization;
  VkPipeline pipeline = VK_NULL_HANDLE;
  CreateGraphicsPipeline(device_, context_->pipeline_cache, desc, pipeline);
  return pipeline;
}

// Touches none of the shared pipeline maps, so the prebuild threads and the render thread call it
// without holding pipeline_mutex_.
VkPipeline GsRenderer::CreatePipeline(uint64_t key, uint32_t dropped_flags) {
  VkPipelineColorBlendAttachmentState cba{};
  const bool blend = key & 1;
  cba.blendEnable = blend ? VK_TRUE : VK_FALSE;
  cba.srcColorBlendFactor = static_cast<VkBlendFactor>((key >> 1) & 0x7F);
  cba.dstColorBlendFactor = static_cast<VkBlendFactor>((key >> 8) & 0x7F);
  cba.colorBlendOp = static_cast<VkBlendOp>((key >> 15) & 0x1F);
  // With blending on, the blend constant mixes alpha: 1 writes the source alpha and 0 keeps the
  // destination's. Without blending, the write mask alone decides.
  cba.srcAlphaBlendFactor = blend ? VK_BLEND_FACTOR_CONSTANT_ALPHA : VK_BLEND_FACTOR_ONE;
  cba.dstAlphaBlendFactor = blend ? VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA : VK_BLEND_FACTOR_ZERO;
  cba.alphaBlendOp = VK_BLEND_OP_ADD;
  cba.colorWriteMask = static_cast<VkColorComponentFlags>((key >> 20) & 0xF);
  static constexpr VkDynamicState kDynamic[3] = {VK_DYNAMIC_STATE_DEPTH_COMPARE_OP_EXT,
                                                 VK_DYNAMIC_STATE_DEPTH_WRITE_ENABLE_EXT,
                                                 VK_DYNAMIC_STATE_BLEND_CONSTANTS};
  // Specialisation constant 0 receives the dropped flags; 0 keeps the whole program. The data
  // lives on this stack frame, which suffices because Vulkan reads it during creation only.
  const int32_t dropped = static_cast<int32_t>(dropped_flags & kSpecialisedFlags);
  const VkSpecializationMapEntry entry{0, 0, sizeof dropped};
  const VkSpecializationInfo specialization{1, &entry, sizeof dropped, &dropped};
  return CreateGsPipeline(UsesDualSource(key) ? fragment_a_ : fragment_b_, cba, kDynamic, draw_layout_,
                          &specialization);
}

// Waits if a prebuild thread is already making this key, otherwise builds it with the mutex
// released so that other threads can go on. The key is not entered in building_, so a prebuild
// thread may make the same one meanwhile; the second lookup settles which is kept.
VkPipeline GsRenderer::GetPipeline(uint64_t key) {
  {
    std::unique_lock<std::mutex> lock(pipeline_mutex_);
    pipeline_cv_.wait(lock, [&] { return building_.count(key) == 0; });
    const auto it = pipelines_.find(key);
    if (it != pipelines_.end()) return it->second;
  }
  const auto start = std::chrono::steady_clock::now();
  VkPipeline made = CreatePipeline(key);
  const double ms = MsBetween(start, std::chrono::steady_clock::now());
  if (!made) WarnOnce("pipeline", "cannot create a GS pipeline");
  std::lock_guard<std::mutex> lock(pipeline_mutex_);
  const auto it = pipelines_.find(key);
  if (it == pipelines_.end()) {
    built_in_frames_.push_back(key);
    built_total_ms_ += ms;
    built_slowest_ms_ = std::max(built_slowest_ms_, ms);
    // A null result is stored too, so a failed key is not built again for each draw that asks for
    // it.
    pipelines_.emplace(key, made);
    return made;
  }
  // Another thread stored its pipeline first. That handle stays and this one, never bound, is
  // destroyed.
  if (made) vkDestroyPipeline(device_, made, nullptr);
  return it->second;
}

VkPipeline GsRenderer::GetSpecialisedPipeline(uint64_t key, uint32_t dropped_flags, uint64_t pixels) {
  // Pipeline keys end at bit 23, so the flags above bit 32 cannot collide with them.
  Specialised& s = specialised_[key | uint64_t{dropped_flags} << 32];
  if (s.tried) return s.pipeline;
  s.pixels += pixels;
  // The draw that reaches the limit already gets the copy: with draws of 400,000 pixels, two
  // return null and the third, at 1,200,000, builds it.
  if (s.pixels < kSpecialiseAfterPixels) return VK_NULL_HANDLE;
  // Made once: a failure is not tried again (the whole program draws instead).
  s.tried = true;
  s.pipeline = CreatePipeline(key, dropped_flags);
  if (!s.pipeline) WarnOnce("specialised pipeline", "cannot create a specialised GS pipeline; its draws use the whole one");
  return s.pipeline;
}

size_t GsRenderer::pipeline_count() {
  std::lock_guard<std::mutex> lock(pipeline_mutex_);
  return pipelines_.size();
}

// The halving rounds down: 3 threads give 1 and 9 give 4, so the limit of 4 joins on without a
// jump.
int PrebuildThreadCount(unsigned h) { return h <= 1 ? 1 : (h <= 9 ? static_cast<int>(h / 2) : 4); }

void GsRenderer::StartPrebuild() {
  const int n = PrebuildThreadCount(std::thread::hardware_concurrency());
  prebuild_index_.store(0);
  prebuild_stop_.store(false);
  // Set to the full count before any thread starts; otherwise an early finisher could take itself
  // for the last one and log too soon.
  prebuild_running_.store(n);
  prebuild_start_ = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) prebuild_threads_.emplace_back([this] { PrebuildThread(); });
}

void GsRenderer::PrebuildThread() {
  const platform::ThreadCrashStack crash_stack("shader builds");
  for (;;) {
    // Each thread draws its own index, so no entry is handled twice. The stop flag is read between
    // builds only, so a pipeline already begun is still finished.
    const size_t i = prebuild_index_.fetch_add(1);
    if (prebuild_stop_.load() || i >= std::size(kPrebuildDrawKeys)) break;
    const uint64_t key = PipelineKeyOf(kPrebuildDrawKeys[i]);
    {
      std::lock_guard<std::mutex> lock(pipeline_mutex_);
      if (pipelines_.count(key) || building_.count(key)) continue;
      building_.insert(key);
    }
    VkPipeline made = CreatePipeline(key);
    {
      std::lock_guard<std::mutex> lock(pipeline_mutex_);
      // GetPipeline may have stored this key during the build. Its handle may already be in use by
      // recorded commands, so the new one is the one to go. A failure is not stored, which leaves
      // GetPipeline to try once itself.
      if (pipelines_.count(key)) {
        if (made) vkDestroyPipeline(device_, made, nullptr);
      } else if (made) {
        pipelines_.emplace(key, made);
      }
      // Removed under the same lock as the insertion, so a waiter never sees the key as finished
      // while its pipeline is still absent.
      building_.erase(key);
    }
    pipeline_cv_.notify_all();
  }
  // fetch_sub returns the value before the subtraction, so 1 marks the last thread to finish.
  if (prebuild_running_.fetch_sub(1) == 1 && !prebuild_stop_.load()) {
    size_t count = 0;
    {
      std::lock_guard<std::mutex> lock(pipeline_mutex_);
      count = pipelines_.size();
    }
    Log(platform::kLogInfo, "renderer", "GS pipelines prepared at startup: %zu in %.0f ms", count,
        MsBetween(prebuild_start_, std::chrono::steady_clock::now()));
  }
}

// Does not set prebuild_stop_, so the threads work through the rest of the table before the joins
// return.
void GsRenderer::WaitForPrebuildForTesting() {
  for (std::thread& t : prebuild_threads_)
    if (t.joinable()) t.join();
  prebuild_threads_.clear();
}

// Copies the keys under the lock, then sorts and logs without it. Sorting gives a stable order,
// which the unordered map does not.
void GsRenderer::WritePipelineReport() {
  std::vector<uint64_t> keys;
  std::vector<uint64_t> built;
  {
    std::lock_guard<std::mutex> lock(pipeline_mutex_);
    for (const auto& [key, p] : pipelines_) keys.push_back(key);
    built = built_in_frames_;
  }
  if (keys.empty()) return;
  std::sort(keys.begin(), keys.end());
  std::sort(built.begin(), built.end());
  const size_t single = static_cast<size_t>(std::count_if(keys.begin(), keys.end(), [](uint64_t k) {
    return !UsesDualSource(k);
  }));
  Log(platform::kLogInfo, "renderer", "GS pipelines: %zu in use (%zu without dual-source blending); keys: %s",
      keys.size(), single, PipelineKeysToText(keys).c_str());
  if (!built.empty())
    Log(platform::kLogInfo, "renderer", "GS pipelines: %zu built during frames (%.1f ms in total, slowest %.1f ms): %s",
        built.size(), built_total_ms_, built_slowest_ms_, PipelineKeysToText(built).c_str());
}

// Records only what differs from pass_, the state already set in this command buffer. Vulkan state
// does not carry over to another command buffer, so the valid flags and `bound` must be reset
// before recording into a new one.
bool GsRenderer::BindDrawState(VkCommandBuffer cb, uint64_t draw_key, const GsDrawConstants& constants,
                               uint64_t pixels) {
  PassState& p = pass_;
  const uint64_t key = PipelineKeyOf(draw_key);
  // Successive draws with one pipeline key skip GetPipeline and its lock.
  if (!p.pipeline || key != p.key) {
    p.pipeline = GetPipeline(key);
    p.key = key;
  }
  // A key whose pipeline cannot be made is never drawn with another one.
  if (!p.pipeline) return false;
  // Software device: the flags the draw leaves clear pick a copy of the
  // pipeline built without the parts of the program they select.
  VkPipeline pipeline = p.pipeline;
  const uint32_t dropped =
      context_->software_device ? kSpecialisedFlags & ~static_cast<uint32_t>(constants.flags) : 0u;
  if (dropped != 0) {
    if (VkPipeline specialised = GetSpecialisedPipeline(key, dropped, pixels)) pipeline = specialised;
  }
  // Read from the draw key, because PipelineKeyOf has cleared these bits in `key`.
  const uint32_t compare = (draw_key >> 24) & 7;
  const uint32_t write = (draw_key >> 27) & 1;
  if (!p.dynamic_valid || compare != p.compare) {
    vkCmdSetDepthCompareOpEXT(cb, static_cast<VkCompareOp>(compare));
    p.compare = compare;
    draw_stats_.depth_state_changes++;
  }
  if (!p.dynamic_valid || write != p.depth_write) {
    vkCmdSetDepthWriteEnableEXT(cb, write ? VK_TRUE : VK_FALSE);
    p.depth_write = write;
    draw_stats_.depth_state_changes++;
  }
  // The counterpart of the forced alpha bit: 0 only for a blended draw whose mask leaves alpha
  // out, so the destination alpha survives. Key 0xe70011f gives 0, 0xef0011f gives 1.
  const float c = ((draw_key & 1) && !((draw_key >> 23) & 1)) ? 0.0f : 1.0f;
  if (!p.dynamic_valid || c != p.blend_constant) {
    const float constants4[4] = {0.0f, 0.0f, 0.0f, c};
    vkCmdSetBlendConstants(cb, constants4);
    p.blend_constant = c;
  }
  p.dynamic_valid = true;
  // Compared with `bound`, not p.pipeline, since draws of one key can switch between the whole
  // program and a specialised copy. The dynamic values set above survive the bind, as
  // CreatePipeline makes the same states dynamic in every pipeline.
  if (pipeline != p.bound) {
    vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    p.bound = pipeline;
    draw_stats_.pipeline_binds++;
  }
  // The struct is 96 bytes of four-byte fields without hidden padding, so comparing bytes is
  // reliable. At worst, values such as 0.0 and -0.0 count as different and cause one more push.
  if (!p.constants_valid || std::memcmp(&constants, &p.pushed, sizeof constants) != 0) {
    vkCmdPushConstants(cb, draw_layout_, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                       sizeof constants, &constants);
    draw_stats_.parameter_updates++;
    p.pushed = constants;
    p.constants_valid = true;
  }
  return true;
}

}  // namespace tavo::render
