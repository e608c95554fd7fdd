// The GS draw back end: turns the GS emulation's draw lists into pixels on the
// GPU. It owns the GS render pass, the draw pipelines keyed by GS state, the
// GPU textures with the GPU copy of GS local memory and its decode program,
// the render targets (one per frame buffer, at the internal scale), the
// frame-buffer format conversions and the per-frame statistics. Render thread
// only, except the pipeline store, which the start-up prebuild threads share.
#pragma once

#include <volk.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gs_state.h"
#include "render_stats.h"

typedef struct VmaAllocation_T* VmaAllocation;

namespace tavo::render {

struct ShaderCode;
class VulkanContext;
class GpuTimer;

// ---------------------------------------------------------------------------
// Records of GPU resources.

struct GsImage {
  VkImage image = VK_NULL_HANDLE;
  VmaAllocation allocation = nullptr;
  VkImageView view = VK_NULL_HANDLE;
  uint32_t layout = 0;  // VK_IMAGE_LAYOUT_UNDEFINED
  uint32_t aspect = 1;  // VK_IMAGE_ASPECT_COLOR_BIT
  int32_t width = 0;
  int32_t height = 0;
};

struct GsBuffer {
  VkBuffer buffer = VK_NULL_HANDLE;
  VmaAllocation allocation = nullptr;
  void* mapped = nullptr;
  uint64_t capacity = 0;
};

// One texture image shown for a DecodedTexture.
struct GpuTexture {
  GsImage image;
  VkDescriptorSet set = VK_NULL_HANDLE;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  std::weak_ptr<const gs::DecodedTexture> texture;
  uint64_t reuse_frame = 0;     // pooled entries: first frame it may be reused in
  uint64_t acquired_frame = 0;  // the frame that (re)filled it
};

// A frame buffer drawn on the GPU.
struct GsTarget {
  GsImage color;
  GsImage depth;
  VkFramebuffer framebuffer = VK_NULL_HANDLE;
  uint32_t fbp = 0;
  uint32_t fbw = 0;
  uint32_t psm = 0;  // layout: 0x02, 0x0A or 0
  uint64_t stamp = 0;
  int32_t drawn_height = 0;
  int32_t scale = 1;
  int32_t width = 0;   // GS pixels
  int32_t height = 0;  // GS rows
};

// ---------------------------------------------------------------------------
// The vertex and the constants of the draw programs.

struct GsVertex {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  uint8_t r = 0, g = 0, b = 0, a = 0;
  float s = 0.0f, t = 0.0f, q = 1.0f;
  float fog = 0.0f;
};
static_assert(sizeof(GsVertex) == 32);

struct GsDrawConstants {
  float target_size[2] = {};
  int32_t pad0[2] = {};
  int32_t rect[4] = {};
  int32_t origin[2] = {};
  int32_t tex_size[2] = {};
  int32_t region[4] = {};
  int32_t flags = 0;
  int32_t aref = 0;
  float fix = 0.0f;
  int32_t fogcol = 0;
  int32_t tex1 = 0;
  int32_t scale = 1;
  int32_t tex_scale = 1;
  int32_t alpha = 0;
};
static_assert(sizeof(GsDrawConstants) == 96);

// Bits of GsDrawConstants::flags.
enum GsDrawFlags : uint32_t {
  kFlagTextured = 1u << 0,
  kFlagFst = 1u << 1,
  kFlagTcc = 1u << 4,
  kFlagMmag = 1u << 5,
  kFlagAlphaTest = 1u << 6,
  // Set when the texture may be filtered or read from a level other than 0
  // (see MayFilterTexture); clear, the draw reads one texel of level 0.
  kFlagFiltered = 1u << 10,
  // Set when the frame used as a texture is read at a scale other than 1.
  kFlagScaledFrameTexture = 1u << 11,
  kFlagFrameTexture = 1u << 16,
  kFlagFixFactor = 1u << 17,
  kFlagScaleSource = 1u << 18,
  kFlagAlphaFailPass = 1u << 19,
  kFlagFog = 1u << 20,
  kFlagDate = 1u << 22,
  kFlagDatm = 1u << 23,
  kFlag16Bit = 1u << 24,
  kFlagAlphaOne = 1u << 25,
  kFlagNativeCentre = 1u << 26,
  kFlagMovie = 1u << 27,
  kFlagShaderBlend = 1u << 28,
  kFlagGpuPalette = 1u << 29,
  // Set when the draw may read the texture image bound for it (any texture
  // but the frame's, and the frame's when it may read a mipmap level: see
  // MayReadMipLevels).
  kFlagTextureImage = 1u << 30,
  // Set when a filtered draw (kFlagFiltered) may read one texel or a mipmap
  // level at some LOD; clear, it blends four texels of level 0 at every LOD.
  kFlagNotAlwaysBilinear = 1u << 31,
};

// The flags that select the large parts of the fragment program (texturing
// and its sources, fog, the destination alpha test, the shader blend). A
// software device runs every part of the program for every pixel, whatever
// the flags select: there each draw is drawn by a copy of its pipeline built
// without the parts its clear flags leave out (the same results, most of the
// work gone). Building a copy costs about as much as drawing a few hundred
// thousand pixels with the whole program, so a copy is built only once the
// draws that can use it have covered kSpecialiseAfterPixels (between three
// and four full 640 x 448 frames, a few times a copy's cost); until then
// they use the whole program, and a short run of a few draws builds none. A
// GPU skips the parts for itself and keeps one pipeline per key.
constexpr uint32_t kSpecialisedFlags = kFlagTextured | kFlagFiltered | kFlagScaledFrameTexture | kFlagFrameTexture |
                                       kFlagTextureImage | kFlagNotAlwaysBilinear |
                                       kFlagFog | kFlagDate | kFlagNativeCentre | kFlagMovie | kFlagShaderBlend |
                                       kFlagGpuPalette;

// Whether a draw with GsDrawConstants::tex1 `tex1` (MMIN in bits 0-2, the
// mipmap levels in bits 3-5, MMAG in bit 21) can filter between texels or
// read a level other than 0 for some LOD: false when it reads the nearest
// texel of level 0 at every LOD (MMAG nearest, and MMIN nearest, or a
// mipmapped MMIN without levels that does not filter within a level).
bool MayFilterTexture(int32_t tex1);
// Whether such a draw can read a mipmap level other than 0 for some LOD (a
// mipmapped MMIN with levels).
bool MayReadMipLevels(int32_t tex1);
// Whether such a draw blends four texels of level 0 at every LOD (MMAG and
// MMIN both linear within a level, and no level but 0 to read).
bool AlwaysBlendsFourTexelsOfLevelZero(int32_t tex1);
constexpr uint64_t kSpecialiseAfterPixels = 1u << 20;

// Appends one vertex: colour and fog copied, z normalised by ZBUF's format.
void AppendDrawVertex(std::vector<GsVertex>& out, const gs::VertexRecord& v, const gs::DrawRecord& draw, float x,
                      float y, float s, float t, float q);

// The depth a vertex z gives for ZBUF PSM bits (low four bits used).
float NormaliseDepth(uint32_t z, uint32_t zpsm);

struct DrawRange {
  uint64_t first = 0;
  uint64_t count = 0;
};
struct DrawBounds {
  float min_x = 1e9f, min_y = 1e9f, max_x = -1e9f, max_y = -1e9f;
};

// Expands one draw record's primitives to triangles (sprites, lines and points
// to two triangles each); `target_scale` above 1 snaps sprite edges.
void ExpandDrawVertices(const gs::DrawList& list, const gs::DrawRecord& draw, int32_t target_scale,
                        std::vector<GsVertex>& out, DrawRange& range, DrawBounds& bounds);

// ---------------------------------------------------------------------------
// Pipelines.

// The GS blend equation as Vulkan fixed-function blend state.
struct BlendDecode {
  bool enable = true;
  uint32_t src = VK_BLEND_FACTOR_ONE;
  uint32_t dst = VK_BLEND_FACTOR_ZERO;
  uint32_t op = VK_BLEND_OP_ADD;
  bool exact = true;
  bool scale_source = false;
};
BlendDecode DecodeAlphaBlend(uint64_t alpha);

// Draw key: blend enable (bit 0), factors (1-7, 8-14), operation (15-19),
// write mask (20-23), depth compare (24-26), depth write (27).
uint64_t MakeDrawKey(bool blend, uint32_t src, uint32_t dst, uint32_t op, uint32_t mask, uint32_t compare,
                     bool depth_write);
// The pipeline a draw key needs: dynamic bits cleared, alpha written when blending.
uint64_t PipelineKeyOf(uint64_t draw_key);
// Whether a pipeline key reads the fragment program's second output.
bool UsesDualSource(uint64_t pipeline_key);
// Keys in lower-case hexadecimal, one space apart.
std::string PipelineKeysToText(const std::vector<uint64_t>& keys);
// The draw keys built at start-up.
extern const uint64_t kPrebuildDrawKeys[34];

// ---------------------------------------------------------------------------
// Texture reach.

struct TexelRect {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const TexelRect&) const = default;
};
struct AxisRanges {
  int32_t lo = 0, hi = 0, lo2 = 0, hi2 = 0;
  bool operator==(const AxisRanges&) const = default;
};
struct TextureRanges {
  AxisRanges u, v;
};
// Which texels of its texture a draw's output vertices can reach.
TexelRect TextureRegionUsed(const gs::DrawRecord& draw, const GsVertex* vertices, uint64_t count);
TextureRanges TextureRangesUsed(const gs::DrawRecord& draw, const GsVertex* vertices, uint64_t count);

// ---------------------------------------------------------------------------
// Render targets and resources.

uint64_t MakeTargetKey(uint32_t fbp, uint32_t fbw, uint32_t psm);
// Pipeline prebuild threads for a machine of `hardware_threads` threads (0
// when unknown): 1 up to 1, half of them up to 9, 4 from 10 on.
int PrebuildThreadCount(unsigned hardware_threads);

struct LayoutAccessInfo {
  VkPipelineStageFlags stages;
  VkAccessFlags read;
  VkAccessFlags write;
};
LayoutAccessInfo LayoutAccess(uint32_t layout);

// The eight per-page address tables of the decode and conversion programs.
std::vector<uint32_t> BuildSwizzleTables();
constexpr uint32_t kSwizzleTableEntries = 45056;

struct ConversionRequest {
  uint32_t psm = 0;
  uint32_t tbp = 0;
  uint32_t tbw = 0;
  uint32_t texa = 0;
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  const gs::Palette* palette = nullptr;
};

// ---------------------------------------------------------------------------

class GsRenderer {
 public:
  GsRenderer();
  ~GsRenderer();
  GsRenderer(const GsRenderer&) = delete;
  GsRenderer& operator=(const GsRenderer&) = delete;

  bool Init(VulkanContext* context, std::string& error);
  void Shutdown();
  // Brings an initialised back end to the state Init leaves it in, keeping
  // its device objects and the pipelines built so far: targets, textures,
  // work images, per-slot buffers, the GPU copy of local memory, counters and
  // test seams start over. For test programs that share one renderer between
  // their cases (making the pipelines is most of a start).
  void ResetForTesting();

  // Per frame.
  void RenderDrawList(VkCommandBuffer cb, uint32_t slot, const gs::DrawList& list,
                      std::vector<gs::MemoryUpdate>& updates);
  void GetDisplaySize(int32_t& width, int32_t& height) const;
  void CopyDisplayTo(VkCommandBuffer cb, VkImage dst, int32_t dst_width, int32_t dst_height);
  // Memory updates a recorded frame took that never reached the GPU (the frame
  // was not submitted): they go out again with the next frame.
  void RequeueFrameUpdates(uint32_t slot, std::vector<gs::MemoryUpdate>& into);
  // The frame of `slot` was submitted: its memory updates reached the GPU.
  void FrameSubmitted(uint32_t slot);
  // Memory updates of a frame that is not drawn (a window without a size):
  // the blocks and textures they touch are refreshed from the emulation's
  // memory once a frame is drawn again, so nothing piles up meanwhile.
  void DropUndrawnUpdates(std::vector<gs::MemoryUpdate>& updates);

  // Settings.
  void SetInternalScale(int32_t scale);
  int32_t internal_scale() const { return internal_scale_; }
  void set_antialiasing_mode(int mode) { aa_mode_ = (mode == 1 || mode == 2) ? mode : 0; }
  int antialiasing_mode() const { return aa_mode_; }
  void set_verify_decodes(bool on) { verify_decodes_ = on; }
  bool verify_decodes() const { return verify_decodes_; }
  void set_display_registers(uint64_t dispfb, uint64_t display) { dispfb_ = dispfb, display_ = display; }
  void set_gpu_timer(GpuTimer* timer) { timer_ = timer; }
  // The emulation's GS local memory (4 MiB), read when texture work that was
  // dropped is done again.
  void set_local_memory(const uint8_t* bytes) { local_memory_bytes_ = bytes; }
  void set_movie(uint32_t address, uint32_t bytes, int32_t width, int32_t height, VkImageView view);

  // Queries.
  bool IsTargetAt(uint32_t block_address) const;
  const GsDrawStats& draw_stats() const { return draw_stats_; }
  // The constant block the frame's last draw pushed.
  const GsDrawConstants& last_pushed_constants() const { return pass_.pushed; }
  const GsTextureCounters& texture_stats() const { return texture_stats_; }
  uint64_t decodes_compared() const { return decodes_compared_; }
  uint64_t decodes_differing() const { return decodes_differing_; }
  uint64_t frame_number() const { return frame_number_; }
  // The colour scale of the displayed picture: the capture's tint while a
  // capture is shown, none once it has ended.
  const float* capture_tint() const { return captured_ ? capture_tint_ : kNoTint; }
  size_t pipeline_count();
  size_t texture_cache_size() const { return texture_cache_.size(); }
  // Textures marked for a decode from current memory once frames are drawn.
  size_t refresh_texture_marks() const { return refresh_textures_.size(); }
  size_t texture_pool_size() const { return texture_pool_.size(); }
  uint64_t texture_pool_bytes() const { return pool_bytes_; }
  const std::map<uint64_t, GsTarget>& targets() const { return targets_; }
  const GsTarget* FindDisplayTarget() const;
  int32_t ScaleForWidth(int32_t width) const;
  void set_image_size_limit_for_testing(int32_t limit) { image_size_limit_ = limit; }
  bool prebuild_running() const { return prebuild_running_.load() != 0; }
  void WaitForPrebuildForTesting();

  // Resources (shared by the other parts of the back end; public for tests).
  bool CreateImage(GsImage& image, int32_t width, int32_t height, VkImageUsageFlags usage, VkFormat format);
  bool EnsureBuffer(GsBuffer& buffer, uint64_t size, VkBufferUsageFlags usage, bool random_access);
  void DestroyImage(GsImage& image);
  void DestroyBuffer(GsBuffer& buffer);
  void WarnOnce(const char* tag, const char* message);
  void TransitionImages(VkCommandBuffer cb, std::initializer_list<std::pair<GsImage*, uint32_t>> list);
  void TransitionImage(VkCommandBuffer cb, GsImage& image, uint32_t layout);
  void DeferImageDestruction(uint32_t slot, GsImage& image);
  void TrimTexturePool();
  VkPipeline GetPipeline(uint64_t pipeline_key);
  // `dropped_flags` (of kSpecialisedFlags): the parts of the fragment program
  // the pipeline is built without; a draw that sets none of them is drawn
  // the same by it.
  VkPipeline CreatePipeline(uint64_t pipeline_key, uint32_t dropped_flags = 0);
  // On a software device, the copy of the pipeline for `pipeline_key` built
  // without `dropped_flags` for a draw covering up to `pixels`: null until
  // the draws asking for it have covered kSpecialiseAfterPixels, or when it
  // cannot be made.
  VkPipeline GetSpecialisedPipeline(uint64_t pipeline_key, uint32_t dropped_flags, uint64_t pixels);
  // A pipeline drawing GsVertex triangles into the GS target with its depth
  // buffer (depth test on, compare and write set by the pipeline unless made
  // dynamic), through the draw vertex shader. Null on failure.
  VkPipeline CreateGsPipeline(VkShaderModule fragment, const VkPipelineColorBlendAttachmentState& blend,
                              std::span<const VkDynamicState> more_dynamic_states, VkPipelineLayout layout,
                              const VkSpecializationInfo* fragment_specialization = nullptr);
  GsTarget* GetTarget(VkCommandBuffer cb, uint32_t slot, uint32_t fbp, uint32_t fbw, uint32_t psm, int32_t hint);
  // Test seams: make the next buffer or image creations fail (images: after
  // `after` creations that succeed).
  void FailBufferCreationForTesting(int count) { fail_buffers_ = count; }
  void FailImageCreationForTesting(int count, int after = 0) { fail_images_ = count, pass_images_ = after; }
  // How often the back end waited for the device to be idle while frames ran.
  uint64_t device_waits() const { return device_waits_; }
  // Memory updates of abandoned texture work waiting for the next frame.
  size_t carried_update_count() const { return carry_updates_.size(); }

 private:
  struct TextureBatch {
    std::vector<VkBufferCopy> regions;
    std::shared_ptr<const gs::DecodedTexture> texture;
    GpuTexture* gpu = nullptr;
    uint64_t palette_offset = 0;
  };
  struct Upload {
    std::shared_ptr<const gs::DecodedTexture> texture;
    GpuTexture* gpu = nullptr;
    uint64_t offset = 0;
  };
  struct Workspace {
    std::vector<GsVertex> vertices;
    std::vector<DrawRange> ranges;
    std::vector<DrawBounds> bounds;
    std::vector<TextureBatch> batches;
    std::vector<Upload> uploads;
    std::vector<std::pair<const gs::MemoryUpdate*, uint64_t>> staged_updates;
    std::vector<uint8_t> skip;  // per draw: 1 when it draws into no colour target of its own
  };
  struct PassState {
    GsTarget* target = nullptr;
    uint64_t key = ~0ull;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkPipeline bound = VK_NULL_HANDLE;
    bool dynamic_valid = false;
    uint32_t compare = 0;
    uint32_t depth_write = 0;
    float blend_constant = 0.0f;
    bool constants_valid = false;
    GsDrawConstants pushed;
    VkRect2D scissor{};
    VkDescriptorSet texture_set = VK_NULL_HANDLE;
    uint32_t draws = 0;
  };
  struct Slot {
    GsBuffer staging, palette, vertex, readback;
    std::vector<std::pair<std::shared_ptr<const gs::DecodedTexture>, uint64_t>> readback_list;
    std::vector<VkDescriptorPool> decode_pools;
    size_t decode_pool_cursor = 0;
    VkDescriptorPool conversion_pool = VK_NULL_HANDLE;
    GsBuffer conversion;
    VkDescriptorPool depth_pool = VK_NULL_HANDLE;
    VkDescriptorSet frame_set = VK_NULL_HANDLE;
    std::vector<GsImage> retired_images;
    std::vector<VkFramebuffer> retired_framebuffers;
    // The memory updates this slot's frame took, kept until it is submitted.
    std::vector<gs::MemoryUpdate> pending_updates;
  };

  // Init steps.
  bool CreateRenderPass(std::string& error);
  bool CreateLayouts(std::string& error);
  bool InitLocalMemory(std::string& error);
  bool InitConversion(std::string& error);
  bool InitDepthCopy(std::string& error);
  bool RunInitCommands(std::string& error);
  void StartPrebuild();
  void PrebuildThread();
  void WritePipelineReport();
  // vkDeviceWaitIdle during frames, counted.
  void WaitForDevice();
  VkShaderModule CreateModule(const uint32_t* words, size_t bytes);
  // A compute pipeline with one descriptor set of `count` bindings and
  // `push_bytes` of push constants; false when any part cannot be made.
  bool CreateComputePipeline(const VkDescriptorSetLayoutBinding* bindings, uint32_t count, uint32_t push_bytes,
                             const ShaderCode& code, VkDescriptorSetLayout& set_layout, VkPipelineLayout& layout,
                             VkPipeline& pipeline);

  // Textures.
  void PrepareTextures(VkCommandBuffer cb, uint32_t slot, const gs::DrawList& list,
                       std::vector<gs::MemoryUpdate>& updates);
  GpuTexture* AcquireTexture(const std::shared_ptr<const gs::DecodedTexture>& texture);
  void CheckTextureDecodes(uint32_t slot);
  void ReleaseTexture(GpuTexture& texture);
  void RetireToPool(GpuTexture&& texture, uint64_t reuse_frame);
  // Textures acquired this frame that were never filled leave the cache.
  void DropUnfilledTextures();
  // Puts the frame's texture work list together (see work_lead_).
  void ComposeTextureWork(std::vector<gs::MemoryUpdate>& updates);
  void MarkForRefresh(const gs::MemoryUpdate& item);
  void TransitionMany(VkCommandBuffer cb, std::vector<std::pair<GsImage*, uint32_t>>& list);
  VkDescriptorSet AllocateDecodeSet(uint32_t slot);

  // Targets.
  bool CreateTargetImages(GsTarget& t, uint32_t slot, VkCommandBuffer cb);
  void RetireTarget(uint32_t slot, GsTarget& t);
  void RescaleTargetTo1x(VkCommandBuffer cb, uint32_t slot, GsTarget& t);
  bool EnsureScratchImages(uint32_t slot, VkCommandBuffer cb, int32_t w, int32_t h);
  GsTarget* FindNewerAlias(const GsTarget& t);
  void BeginTargetPass(VkCommandBuffer cb, uint32_t slot, GsTarget& t);
  void EndTargetPass(VkCommandBuffer cb, int section);
  bool ConvertFrameBuffer(VkCommandBuffer cb, uint32_t slot, GsTarget& s, const ConversionRequest& r);
  void DestroyTarget(GsTarget& t);

  // Draws.
  void DrawLoop(VkCommandBuffer cb, uint32_t slot, const gs::DrawList& list);
  // `pixels`: how many pixels the draw may cover (its bounds within the
  // scissor, at the target's scale).
  bool BindDrawState(VkCommandBuffer cb, uint64_t draw_key, const GsDrawConstants& constants, uint64_t pixels);
  bool IsZWriteSprite(const gs::DrawRecord& d) const;
  bool IsDepthCopySprite(const gs::DrawRecord& d) const;

  // Anti-aliasing: see the block at the end of the class.

  // ---- Feedback and depth paths (gs_feedback.cpp) ------------------------
  // Frame buffers, palettes and Z buffers drawn on the GPU that later draws
  // read: Z clears, depth copies, frame buffers sampled as textures (with the
  // display capture), palettes from frame buffers, destination copies for
  // DATE and shader blending, and the content carried between two layouts of
  // one frame buffer. Entered from the draw loop outside a render pass.
 public:
  void ReconcileAliasTarget(VkCommandBuffer cb, uint32_t slot, GsTarget& t, GsTarget& newer);
  bool display_captured() const { return captured_; }
  uint32_t captured_fbp() const { return capture_fbp_; }
  uint32_t depth_copies_this_frame() const { return depth_copies_; }

 private:
  void ZClear(VkCommandBuffer cb, uint32_t slot, const gs::DrawList& list, const gs::DrawRecord& d);
  void DepthCopy(VkCommandBuffer cb, uint32_t slot, const gs::DrawRecord& d, size_t index);
  // The scale of the frame-buffer texture in the FrameBufferTextureImage.
  int32_t FrameBufferTexture(VkCommandBuffer cb, uint32_t slot, const gs::DrawRecord& d, size_t index,
                             GsTarget& target);
  // True when the palette now lies in the ClutImage.
  bool PaletteFromFrameBuffer(VkCommandBuffer cb, uint32_t slot, const gs::DrawRecord& d, GsTarget& target);
  // False when the draw is skipped (nothing of it lies inside the scissor).
  bool DestinationCopy(VkCommandBuffer cb, uint32_t slot, size_t index, GsTarget& target, int32_t x0s, int32_t y0s,
                       int32_t x1s, int32_t y1s);
  void ConvertTextureRegions(VkCommandBuffer cb, uint32_t slot, GsTarget& source, const gs::DrawRecord& d,
                             const TextureRanges& ranges);
  void CountCopy(int kind, uint64_t pixels);
  void MarkFeedback(VkCommandBuffer cb, int section, const GsTarget* t, uint32_t draws);
  // ---- End of the feedback and depth paths --------------------------------

  // 1. Context.
  VulkanContext* context_ = nullptr;
  VkDevice device_ = VK_NULL_HANDLE;
  GpuTimer* timer_ = nullptr;

  // 2. Draw objects.
  VkRenderPass render_pass_ = VK_NULL_HANDLE;
  VkDescriptorSetLayout frame_set_layout_ = VK_NULL_HANDLE;
  VkDescriptorSetLayout texture_set_layout_ = VK_NULL_HANDLE;
  VkPipelineLayout draw_layout_ = VK_NULL_HANDLE;
  VkDescriptorPool frame_pool_ = VK_NULL_HANDLE;
  VkSampler nearest_ = VK_NULL_HANDLE;
  VkSampler linear_ = VK_NULL_HANDLE;
  VkShaderModule vertex_module_ = VK_NULL_HANDLE;
  VkShaderModule fragment_a_ = VK_NULL_HANDLE;
  VkShaderModule fragment_b_ = VK_NULL_HANDLE;
  VkShaderModule depth_copy_module_ = VK_NULL_HANDLE;

  // 3. Pipelines.
  std::mutex pipeline_mutex_;
  std::condition_variable pipeline_cv_;
  std::unordered_map<uint64_t, VkPipeline> pipelines_;
  // Software device only: the pipelines built without parts of the fragment
  // program, by pipeline key with the dropped flags above bit 32, and the
  // pixels their draws covered before they were built. Used by the render
  // thread alone; not counted or reported with the pipelines above.
  struct Specialised {
    VkPipeline pipeline = VK_NULL_HANDLE;
    uint64_t pixels = 0;
    bool tried = false;
  };
  std::unordered_map<uint64_t, Specialised> specialised_;
  std::unordered_set<uint64_t> building_;
  std::vector<std::thread> prebuild_threads_;
  std::atomic<size_t> prebuild_index_{0};
  std::atomic<int> prebuild_running_{0};
  std::atomic<bool> prebuild_stop_{false};
  std::chrono::steady_clock::time_point prebuild_start_;
  std::vector<uint64_t> built_in_frames_;
  double built_total_ms_ = 0.0;
  double built_slowest_ms_ = 0.0;

  // 4. Textures.
  std::unordered_map<uint64_t, GpuTexture> texture_cache_;
  std::multimap<std::pair<int32_t, int32_t>, GpuTexture> texture_pool_;
  uint64_t pool_bytes_ = 0;
  std::vector<VkDescriptorPool> texture_pools_;
  GsImage dummy_;
  VkDescriptorSet dummy_set_ = VK_NULL_HANDLE;
  VkDescriptorPool dummy_pool_ = VK_NULL_HANDLE;

  // 5. Work images.
  GsImage fb_texture_;
  GsImage dst_copy_;
  GsImage capture_;
  GsImage clut_;
  struct LastCopy {
    VkImage source = VK_NULL_HANDLE;
    uint64_t stamp = 0;
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  } last_copy_;

  // 6. Local memory.
  GsBuffer local_memory_;
  GsBuffer swizzle_;
  VkDescriptorSetLayout decode_set_layout_ = VK_NULL_HANDLE;
  VkPipelineLayout decode_layout_ = VK_NULL_HANDLE;
  VkPipeline decode_pipeline_ = VK_NULL_HANDLE;

  // 7. Per slot.
  Slot slots_[2];

  // 8. Targets.
  std::map<uint64_t, GsTarget> targets_;
  uint64_t write_stamp_ = 0;
  std::unordered_set<uint32_t> fbps_at_1x_;
  int32_t internal_scale_ = 1;
  int32_t image_size_limit_ = 16384;
  bool captured_ = false;
  int32_t capture_width_ = 0, capture_height_ = 0, capture_scale_ = 1;
  float capture_tint_[3] = {1.0f, 1.0f, 1.0f};
  static constexpr float kNoTint[3] = {1.0f, 1.0f, 1.0f};
  uint32_t capture_fbp_ = 0;
  uint64_t dispfb_ = 0;
  uint64_t display_ = 0;
  std::map<uint32_t, std::pair<uint64_t, uint64_t>> depth_buffers_;  // ZBP -> (target key, ZBUF)

  // 9. Conversions and depth copy.
  VkDescriptorSetLayout conversion_set_layout_ = VK_NULL_HANDLE;
  VkPipelineLayout conversion_layout_ = VK_NULL_HANDLE;
  VkPipeline conversion_pipeline_ = VK_NULL_HANDLE;
  uint32_t conversions_ = 0;
  VkDescriptorSetLayout depth_set_layout_ = VK_NULL_HANDLE;
  VkPipelineLayout depth_layout_ = VK_NULL_HANDLE;
  VkPipeline depth_pipeline_ = VK_NULL_HANDLE;
  uint32_t depth_copies_ = 0;

  // 10. Anti-aliasing.
  int aa_mode_ = 0;
  bool aa_ready_ = false;

  // 11. Statistics.
  uint64_t frame_number_ = 0;
  GsTextureCounters texture_stats_;
  GsDrawStats draw_stats_;
  uint64_t decodes_compared_ = 0;
  uint64_t decodes_differing_ = 0;

  // 12. Verification and the workspace.
  bool verify_decodes_ = false;
  std::unique_ptr<Workspace> work_;
  PassState pass_;

  // Movie frame handed over by the renderer with its upscaled picture (none
  // while no upscaled frame is to be drawn).
  uint32_t movie_address_ = 0;
  uint32_t movie_bytes_ = 0;
  int32_t movie_width_ = 0;
  int32_t movie_height_ = 0;
  VkImageView movie_view_ = VK_NULL_HANDLE;

  int fail_buffers_ = 0;
  int fail_images_ = 0;
  int pass_images_ = 0;
  uint64_t device_waits_ = 0;
  // Memory updates of a frame whose texture work was abandoned or which was
  // never submitted: they go to the GPU with the next frame, first.
  std::vector<gs::MemoryUpdate> carry_updates_;
  // Work that would have been carried a second time, dropped: the blocks to
  // copy again from the emulation's memory (one byte per block) and the
  // textures to decode again, once the texture work of a frame succeeds.
  const uint8_t* local_memory_bytes_ = nullptr;
  std::vector<uint8_t> refresh_blocks_;
  uint32_t refresh_block_count_ = 0;
  std::map<uint64_t, std::weak_ptr<const gs::DecodedTexture>> refresh_textures_;
  // How the frame's texture work list is made up: [0, lead) the blocks copied
  // again, then `carried` items an earlier frame carried, the frame's own
  // items up to `own_end`, and the textures decoded again after them.
  size_t work_lead_ = 0, work_carried_ = 0, work_own_end_ = 0;
  std::vector<uint64_t> acquired_keys_;  // textures (re)filled by the frame being recorded
  // The targets as the frame being recorded found them: a frame that is never
  // submitted leaves those it did not touch usable.
  struct TargetState {
    uint64_t key = 0;
    VkImage color = VK_NULL_HANDLE, depth = VK_NULL_HANDLE;
    uint32_t color_layout = 0, depth_layout = 0;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    uint64_t stamp = 0;
    int32_t drawn_height = 0;
    bool operator==(const TargetState&) const = default;
  };
  static TargetState StateOf(uint64_t key, const GsTarget& t);
  std::vector<TargetState> frame_start_targets_;

  // -------------------------------------------------------------------------
  // Anti-aliasing (gs_antialiasing.cpp): FXAA or SMAA over the scissor region
  // of a view marker, run by the draw loop.
 public:
  bool antialiasing_ready() const { return aa_ready_; }
  // How often the size-dependent images were made.
  uint32_t antialiasing_image_builds() const { return aa_.image_builds; }

 private:
  struct AntiAliasing {
    // Size-dependent: input copy, edges, blending weights, output.
    GsImage input, edges, weights, output;
    VkFramebuffer edges_framebuffer = VK_NULL_HANDLE;
    VkFramebuffer weights_framebuffer = VK_NULL_HANDLE;
    VkFramebuffer output_framebuffer = VK_NULL_HANDLE;
    int32_t width = 0, height = 0;
    uint64_t used_frame = 0;  // frame number of the last frame that recorded a pass
    uint32_t image_builds = 0;
    // SMAA's lookup textures.
    GsImage area, search;
    VkRenderPass pass_rg = VK_NULL_HANDLE;
    VkRenderPass pass_rgba = VK_NULL_HANDLE;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSet sets[4] = {};
    // Edge detection, blending weights, neighbourhood blending, FXAA.
    VkPipeline pipelines[4] = {};
  };
  bool InitAntiAliasing(std::string& error);
  bool CreateAaObjects(std::string& error);
  bool CreateAaPipelines(std::string& error);
  bool UploadAaLookupTextures(std::string& error);
  bool EnsureAaImages(int32_t width, int32_t height);
  void DestroyAaImages();
  void DestroyAntiAliasing();
  void ApplyAntiAliasing(VkCommandBuffer cb, GsTarget& target, const gs::DrawRecord& marker);
  void RunAaPass(VkCommandBuffer cb, int pass, GsImage& image, VkFramebuffer framebuffer, const VkRect2D& region);
  AntiAliasing aa_;
};

}  // namespace tavo::render
