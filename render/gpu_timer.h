// GPU time per presented frame from timestamp queries, and, with the GPU
// profile on, per section of the frame and per GS render target. Results are
// fetched without waiting when a frame slot comes round again.
#pragma once

#include <volk.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tavo::render {

class VulkanContext;

constexpr uint32_t kGpuTimerQueriesPerSlot = 2048;
constexpr int kGpuSectionCount = 13;
constexpr uint8_t kGpuFrameStartSection = 13;

enum GpuSection : int {
  kSectionTextureWork = 0,
  kSectionDraws = 1,
  kSectionFrameAsTexture = 2,
  kSectionFieldCopy = 3,
  kSectionRegions = 4,
  kSectionGpuPalettes = 5,
  kSectionViewSyncs = 6,
  kSectionConversions = 7,
  kSectionDepthCopies = 8,
  kSectionAntiAliasing = 9,
  kSectionPresentCopy = 10,
  kSectionMovieUpscaling = 11,
  kSectionOutputPass = 12,
};

const char* GpuSectionName(int section);

class GpuTimer {
 public:
  struct Slot {
    uint32_t count = 0;
    bool has_gs_draws = false;
    std::vector<uint8_t> sections;
    std::vector<std::pair<uint32_t, uint32_t>> labels;
  };
  struct TargetTotals {
    double ms = 0.0;
    uint64_t passes = 0;
    uint64_t draws = 0;
  };

  void Init(VulkanContext* context, uint32_t slots, bool section_timing);
  void BeginFrame(VkCommandBuffer cb, uint32_t slot);
  void Mark(VkCommandBuffer cb, int section, uint32_t key, uint32_t count);
  void EndFrame(VkCommandBuffer cb, int section, bool has_gs_draws);
  void Resolve(uint32_t slot);
  // Forgets a slot's frame whose command buffer was never submitted.
  void DiscardFrame(uint32_t slot);
  void ResolveAll();
  void Destroy();

  // Adds one frame's timestamps (already read back) to the totals.
  void Accumulate(const Slot& slot, const uint64_t* results);
  // The report lines at shutdown (empty when no frame was resolved).
  std::vector<std::pair<int, std::string>> ReportLines() const;

  static uint64_t MaskForValidBits(uint32_t bits);
  double TicksToMs(uint64_t difference) const;

  bool available() const { return pool_ != VK_NULL_HANDLE; }
  bool section_timing() const { return section_timing_; }
  bool frame_open() const { return open_slot_ >= 0; }
  uint64_t frames_resolved() const { return frames_; }
  double last_frame_ms() const { return last_frame_ms_; }

  // Configures the arithmetic without a device (for the report and the mask).
  void ConfigureForTesting(double period_ns, uint64_t mask, bool section_timing);

 private:
  VulkanContext* context_ = nullptr;
  VkQueryPool pool_ = VK_NULL_HANDLE;
  bool section_timing_ = false;
  double period_ = 1.0;
  uint64_t mask_ = ~0ull;
  int open_slot_ = -1;
  std::vector<Slot> slots_;
  std::vector<uint64_t> results_;
  uint64_t frames_ = 0;
  double frames_ms_ = 0.0;
  uint64_t gs_frames_ = 0;
  double gs_frames_ms_ = 0.0;
  double slowest_ms_ = 0.0;
  double section_ms_[kGpuSectionCount] = {};
  uint64_t section_count_[kGpuSectionCount] = {};
  uint64_t over_budget_ = 0;
  std::map<uint32_t, TargetTotals> targets_;
  double last_frame_ms_ = 0.0;
};

}  // namespace tavo::render
