/*
 * Measures GPU time with timestamp queries and turns it into running totals and a shutdown report.
 * Every frame slot owns a fixed range of one query pool: BeginFrame writes the first timestamp,
 * Mark closes a section, EndFrame writes the last. The results are read when BeginFrame reuses the
 * slot or ResolveAll runs, and Accumulate adds the differences between neighbouring timestamps to
 * the totals that ReportLines prints. Without a query pool the recording and resolving calls do
 * nothing.
 */
#include "gpu_timer.h"

#include <algorithm>
#include <cstdio>

#include "session_log.h"
#include "vulkan_context.h"

namespace tavo::render {

const char* GpuSectionName(int section) {
  // Indexed by the GpuSection values, so the order here must follow that enum.
  static const char* const kNames[kGpuSectionCount] = {
      "texture work",     "draws",        "frame as texture", "field copy",     "DATE / shader-blend regions",
      "GPU palettes",     "view syncs",   "conversions",      "depth copies",   "anti-aliasing",
      "present copy",     "movie upscaling", "output pass"};
  if (section < 0 || section >= kGpuSectionCount) return "?";
  return kNames[section];
}

uint64_t GpuTimer::MaskForValidBits(uint32_t bits) {
  // Shifting a 64-bit value by 64 is undefined, so the full width is handled apart. For 36 valid
  // bits the result is 0xFFFFFFFFF.
  if (bits >= 64) return ~0ull;
  return (1ull << bits) - 1;
}

double GpuTimer::TicksToMs(uint64_t difference) const {
  // Masking keeps a difference right across a counter wrap: with an 8-bit mask, from 250 to 4
  // gives 10 ticks. A step back by 5 gives 251, which lies in the upper half and counts as zero.
  const uint64_t d = difference & mask_;
  if (d > mask_ / 2) return 0.0;  // the counter went backwards
  return static_cast<double>(d) * period_ / 1000000.0;
}

void GpuTimer::ConfigureForTesting(double period_ns, uint64_t mask, bool section_timing) {
  period_ = period_ns;
  mask_ = mask;
  section_timing_ = section_timing;
}

void GpuTimer::Init(VulkanContext* context, uint32_t slots, bool section_timing) {
  context_ = context;
  section_timing_ = section_timing;
  uint32_t n = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(context->physical_device, &n, nullptr);
  std::vector<VkQueueFamilyProperties> families(n);
  vkGetPhysicalDeviceQueueFamilyProperties(context->physical_device, &n, families.data());
  // Returning before the pool exists leaves available() false.
  if (context->queue_family >= n || families[context->queue_family].timestampValidBits == 0) return;
  mask_ = MaskForValidBits(families[context->queue_family].timestampValidBits);
  VkPhysicalDeviceProperties props{};
  vkGetPhysicalDeviceProperties(context->physical_device, &props);
  period_ = props.limits.timestampPeriod;
  VkQueryPoolCreateInfo qci{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
  qci.queryType = VK_QUERY_TYPE_TIMESTAMP;
  qci.queryCount = slots * kGpuTimerQueriesPerSlot;
  if (vkCreateQueryPool(context->device, &qci, nullptr, &pool_) != VK_SUCCESS) {
    pool_ = VK_NULL_HANDLE;
    return;
  }
  slots_.assign(slots, Slot{});
  const size_t reserve = section_timing ? 512 : 2;
  for (auto& s : slots_) {
    s.sections.reserve(reserve);
    s.labels.reserve(reserve);
  }
  // One read-back buffer serves all slots, large enough for a full one.
  results_.assign(kGpuTimerQueriesPerSlot, 0);
}

void GpuTimer::BeginFrame(VkCommandBuffer cb, uint32_t slot) {
  if (!pool_ || slot >= slots_.size()) return;
  // The old timestamps must be read before the reset recorded below wipes them.
  Resolve(slot);
  vkCmdResetQueryPool(cb, pool_, slot * kGpuTimerQueriesPerSlot, kGpuTimerQueriesPerSlot);
  vkCmdWriteTimestamp(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, pool_, slot * kGpuTimerQueriesPerSlot);
  Slot& s = slots_[slot];
  s.count = 1;
  // Sections and labels run parallel to the queries: entry i describes the time from query i - 1
  // to query i. Entry 0 has no interval before it and gets a marker outside the section range.
  s.sections.assign(1, kGpuFrameStartSection);
  s.labels.assign(1, {0, 0});
  open_slot_ = static_cast<int>(slot);
}

// The section named here is the work recorded since the previous timestamp, so call this after
// that work, not before it.
void GpuTimer::Mark(VkCommandBuffer cb, int section, uint32_t key, uint32_t count) {
  if (!pool_ || open_slot_ < 0) return;
  Slot& s = slots_[open_slot_];
  // The last query stays free for EndFrame: after the start, 2046 marks fit, and query 2047 takes
  // the end of the frame.
  if (s.count + 1 < kGpuTimerQueriesPerSlot) {
    vkCmdWriteTimestamp(cb, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, pool_, open_slot_ * kGpuTimerQueriesPerSlot + s.count);
    s.count++;
    s.sections.push_back(static_cast<uint8_t>(section));
    s.labels.push_back({key, count});
  } else {
    over_budget_++;
  }
}

void GpuTimer::EndFrame(VkCommandBuffer cb, int section, bool has_gs_draws) {
  if (!pool_ || open_slot_ < 0) return;
  Slot& s = slots_[open_slot_];
  if (s.count < kGpuTimerQueriesPerSlot) {
    vkCmdWriteTimestamp(cb, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, pool_, open_slot_ * kGpuTimerQueriesPerSlot + s.count);
    s.count++;
    s.sections.push_back(static_cast<uint8_t>(section));
    s.labels.push_back({0, 0});
  }
  s.has_gs_draws = has_gs_draws;
  // Until the next BeginFrame, further marks are ignored and ResolveAll may read this slot.
  open_slot_ = -1;
}

void GpuTimer::Resolve(uint32_t slot) {
  if (!pool_ || slot >= slots_.size()) return;
  Slot& s = slots_[slot];
  const uint32_t n = s.count;
  if (n < 2) return;
  // Without the wait flag the call returns at once, and reports not ready if a timestamp is still
  // missing.
  VkResult r = vkGetQueryPoolResults(context_->device, pool_, slot * kGpuTimerQueriesPerSlot, n,
                                     n * sizeof(uint64_t), results_.data(), sizeof(uint64_t), VK_QUERY_RESULT_64_BIT);
  // Not ready yet: this frame's timings are dropped.
  if (r == VK_SUCCESS) Accumulate(s, results_.data());
  // Cleared on failure too, so a frame is never added twice.
  s.count = 0;
}

void GpuTimer::DiscardFrame(uint32_t slot) {
  if (slot >= slots_.size()) return;
  // The reset in an unsubmitted command buffer never ran, so a later Resolve could otherwise read
  // the slot's older timestamps as a new frame.
  slots_[slot].count = 0;
  if (open_slot_ == static_cast<int>(slot)) open_slot_ = -1;
}

void GpuTimer::Accumulate(const Slot& s, const uint64_t* results) {
  const uint32_t n = s.count;
  if (n < 2) return;
  const double frame = TicksToMs(results[n - 1] - results[0]);
  frames_++;
  frames_ms_ += frame;
  slowest_ms_ = std::max(slowest_ms_, frame);
  last_frame_ms_ = frame;
  // Section and target totals cover just the frames with GS draws, because the report divides them
  // by that count.
  if (!s.has_gs_draws) return;
  gs_frames_++;
  gs_frames_ms_ += frame;
  if (!section_timing_) return;
  for (uint32_t i = 1; i < n && i < s.sections.size(); ++i) {
    const int sec = s.sections[i];
    if (sec >= kGpuSectionCount) continue;
    const double t = TicksToMs(results[i] - results[i - 1]);
    section_ms_[sec] += t;
    section_count_[sec]++;
    if (sec == kSectionDraws) {
      TargetTotals& target = targets_[s.labels[i].first];
      target.ms += t;
      target.passes++;
      target.draws += s.labels[i].second;
    }
  }
}

void GpuTimer::ResolveAll() {
  // Resolving the open slot would zero its count in the middle of recording.
  for (uint32_t i = 0; i < slots_.size(); ++i)
    if (static_cast<int>(i) != open_slot_) Resolve(i);
}

void GpuTimer::Destroy() {
  if (pool_ && context_ && context_->device) vkDestroyQueryPool(context_->device, pool_, nullptr);
  // The totals are kept, so ReportLines still works afterwards.
  pool_ = VK_NULL_HANDLE;
  slots_.clear();
  open_slot_ = -1;
}

std::vector<std::pair<int, std::string>> GpuTimer::ReportLines() const {
  std::vector<std::pair<int, std::string>> lines;
  if (frames_ == 0) return lines;
  // With no GS frames the sums are zero, and dividing by 1 prints 0.00 instead of NaN.
  const double n = gs_frames_ ? static_cast<double>(gs_frames_) : 1.0;
  char buf[1024];
  std::snprintf(buf, sizeof buf,
                "GPU time per frame (timestamps): %.2f ms on average over %llu frames with GS draws (%.2f ms over all "
                "%llu presented), slowest %.2f ms",
                gs_frames_ms_ / n, static_cast<unsigned long long>(gs_frames_), frames_ms_ / frames_,
                static_cast<unsigned long long>(frames_), slowest_ms_);
  lines.push_back({platform::kLogInfo, buf});
  if (!section_timing_ || gs_frames_ == 0) return lines;
  int order[kGpuSectionCount];
  for (int i = 0; i < kGpuSectionCount; ++i) order[i] = i;
  std::stable_sort(order, order + kGpuSectionCount, [&](int a, int b) { return section_ms_[a] > section_ms_[b]; });
  std::string text;
  for (int i : order) {
    if (section_count_[i] == 0) continue;
    std::snprintf(buf, sizeof buf, "%s%s %.2f ms (%.1f)", text.empty() ? "" : ", ", GpuSectionName(i),
                  section_ms_[i] / n, section_count_[i] / n);
    text += buf;
  }
  lines.push_back({platform::kLogInfo, "GPU time per frame with GS draws by section (ms, sections per frame): " + text});
  std::vector<std::pair<uint32_t, TargetTotals>> targets(targets_.begin(), targets_.end());
  std::stable_sort(targets.begin(), targets.end(), [](const auto& a, const auto& b) { return a.second.ms > b.second.ms; });
  if (targets.size() > 8) targets.resize(8);
  text.clear();
  for (const auto& [key, t] : targets) {
    // The key holds FBP in bits 0-8, FBW in bits 9-14 and the format from bit 15 up. 0x11446
    // prints as FBP 0x46, FBW 10, CT16.
    const char* format = key < 0x8000 ? "32-bit" : (key >> 15) == 2 ? "CT16" : (key >> 15) == 10 ? "CT16S" : "16-bit";
    std::snprintf(buf, sizeof buf, "%sFBP 0x%X FBW %u %s %.2f ms (%.1f passes, %.1f draws)", text.empty() ? "" : ", ",
                  key & 0x1FF, (key >> 9) & 0x3F, format, t.ms / n, t.passes / n, t.draws / n);
    text += buf;
  }
  if (!targets.empty()) lines.push_back({platform::kLogInfo, "GPU time of the draws by target (per frame with GS draws): " + text});
  if (over_budget_) {
    std::snprintf(buf, sizeof buf, "GPU profile: %llu section marks over the per-frame budget (counted in the next section)",
                  static_cast<unsigned long long>(over_budget_));
    lines.push_back({platform::kLogWarn, buf});
  }
  return lines;
}

}  // namespace tavo::render
