// The CPU side of the emulated Graphics Synthesizer: the GIF packet parser,
// the GS register file, primitive assembly into draw lists, image transfers
// into local memory, CLUT loads and texture decoding. The renderer owns one
// GsState and feeds it every packet list on the render thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gs_local_memory.h"

namespace tavo::render::gs {

// GS register addresses the emulation gives a meaning to.
enum GsRegister : uint32_t {
  kRegPrim = 0x00,
  kRegRgbaq = 0x01,
  kRegSt = 0x02,
  kRegUv = 0x03,
  kRegXyzf2 = 0x04,
  kRegXyz2 = 0x05,
  kRegTex0_1 = 0x06,
  kRegTex0_2 = 0x07,
  kRegClamp1 = 0x08,
  kRegClamp2 = 0x09,
  kRegFog = 0x0A,
  kRegXyzf3 = 0x0C,
  kRegXyz3 = 0x0D,
  kRegTex1_1 = 0x14,
  kRegTex1_2 = 0x15,
  kRegTex2_1 = 0x16,
  kRegTex2_2 = 0x17,
  kRegXyOffset1 = 0x18,
  kRegXyOffset2 = 0x19,
  kRegPrmodecont = 0x1A,
  kRegPrmode = 0x1B,
  kRegTexclut = 0x1C,
  kRegMiptbp1_1 = 0x34,
  kRegMiptbp1_2 = 0x35,
  kRegMiptbp2_1 = 0x36,
  kRegMiptbp2_2 = 0x37,
  kRegTexa = 0x3B,
  kRegFogcol = 0x3D,
  kRegScissor1 = 0x40,
  kRegScissor2 = 0x41,
  kRegAlpha1 = 0x42,
  kRegAlpha2 = 0x43,
  kRegDthe = 0x45,
  kRegColclamp = 0x46,
  kRegTest1 = 0x47,
  kRegTest2 = 0x48,
  kRegPabe = 0x49,
  kRegFba1 = 0x4A,
  kRegFba2 = 0x4B,
  kRegFrame1 = 0x4C,
  kRegFrame2 = 0x4D,
  kRegZbuf1 = 0x4E,
  kRegZbuf2 = 0x4F,
  kRegBitbltbuf = 0x50,
  kRegTrxpos = 0x51,
  kRegTrxreg = 0x52,
  kRegTrxdir = 0x53,
};

// One record of a packet list's side list: a view mark (kind 1, no length)
// or a source record (kind 0) naming the guest bytes an IMAGE upload came
// from.
struct GifSideRecord {
  uint32_t position = 0;
  uint32_t length = 0;
  uint32_t guest_address = 0;
  uint16_t kind = 0;
  int16_t x0 = 0;
  int16_t y0 = 0;
  int16_t x1 = 0;
  int16_t y1 = 0;
};

struct VertexRecord {
  float x = 0.0f;  // pixels, XYOFFSET already taken off
  float y = 0.0f;
  uint32_t z = 0;
  uint8_t r = 0, g = 0, b = 0, a = 0;
  float s = 0.0f, t = 0.0f, q = 1.0f;
  float u = 0.0f, v = 0.0f;  // texels
  uint8_t f = 0;
  // No tail padding, so that every copy of a record moves the same pieces
  // (an assignment would otherwise leave the padding out and load the last
  // bytes across two of the pieces a copy stored).
  uint8_t unused[3] = {};
};

using Palette = std::array<uint32_t, 256>;

// One source rectangle of a decoded texture: level 0 first, then the mip
// levels, placed at (dest_x, dest_y) of the pixel buffer.
struct TextureSourceRect {
  uint32_t tbp = 0, tbw = 0, x = 0, y = 0, w = 0, h = 0, dest_x = 0, dest_y = 0;
};

// RGBA8 decode of a texel range and its mip levels. Never changed once it
// has been handed out: new contents always come in a new object.
struct DecodedTexture {
  int32_t left = 0;
  int32_t top = 0;
  uint32_t buffer_width = 0;
  uint32_t buffer_height = 0;
  int32_t range_width = 0;
  uint32_t range_height = 0;
  uint32_t mip_levels = 0;
  uint32_t texture_width = 0;
  uint32_t texture_height = 0;
  uint32_t psm = 0;
  uint32_t texa = 0;  // TA0 bits 0-7, AEM bit 15, TA1 bits 16-23
  std::shared_ptr<const Palette> palette;
  std::vector<TextureSourceRect> sources;
  std::vector<uint32_t> pixels;  // R bits 0-7 ... A bits 24-31; empty for GPU-only decodes
  uint64_t id = 0;
};

// Handed to the renderer in order: blocks of local memory (256 bytes each)
// or a GPU decode request for a texture.
struct MemoryUpdate {
  std::vector<uint32_t> blocks;
  std::vector<uint8_t> bytes;
  std::shared_ptr<const DecodedTexture> texture;
};

enum DrawKind : uint8_t { kDrawPoints = 0, kDrawLines = 1, kDrawTriangles = 2, kDrawSprites = 3 };

struct DrawRecord {
  uint8_t kind = kDrawTriangles;
  uint32_t first_vertex = 0;
  uint32_t vertex_count = 0;
  uint8_t iip = 0, tme = 0, fge = 0, abe = 0, aa1 = 0, fst = 0;
  uint64_t tex0 = 0, tex1 = 0, clamp = 0, alpha = 0, test = 0, frame = 0, zbuf = 0, scissor = 0;
  uint64_t texa = 0, fba = 0, fogcol = 0, miptbp1 = 0, miptbp2 = 0;
  uint8_t colclamp = 1, pabe = 0, dthe = 0;
  std::shared_ptr<const DecodedTexture> texture;
  int32_t gpu_texture_base = -1;
  std::shared_ptr<const Palette> palette;
  int32_t clut_from_gpu_base = -1;
  uint32_t image_source_address = 0;
  uint32_t image_source_width = 0;
  uint8_t mark = 0;

  // Every field but the vertex range, references by identity.
  bool SameState(const DrawRecord& o) const;
};

struct DrawList {
  std::vector<DrawRecord> draws;
  std::vector<VertexRecord> vertices;

  // Moves everything of `other` to the end of this list; `other` is left empty.
  void Append(DrawList& other);
};

// Texel rectangle [left, right) x [top, bottom).
struct TexelRange {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const TexelRange&) const = default;
};

// The GS wrap modes (REPEAT, CLAMP, REGION_CLAMP, REGION_REPEAT).
int32_t WrapTexelCoordinate(int32_t c, int32_t size, uint32_t mode, int32_t min, int32_t max);

uint64_t HashClut(const uint32_t* entries, std::size_t n);

}  // namespace tavo::render::gs

#include "gs_replay.h"  // the replay record holds vertex records

namespace tavo::render::gs {

class GsState {
 public:
  GsState();
  GsState(const GsState&) = delete;
  GsState& operator=(const GsState&) = delete;

  // Parses `size` bytes of GIF packets; `marks` is the list's side list.
  void ProcessGifPackets(const uint8_t* data, std::size_t size, std::span<const GifSideRecord> marks = {});
  // Packet-list replay for interpolated frames (gs_replay.cpp): parse while
  // recording which register write made each vertex; then rewrite only the
  // vertices for a list of the same structure.
  void RecordGifPackets(const uint8_t* data, std::size_t size, std::span<const GifSideRecord> marks = {});
  bool TryReplayGifPackets(const uint8_t* data, std::size_t size, const DrawList& recorded_list,
                           std::vector<VertexRecord>& vertex_out);
  bool ReplayRegister(uint32_t address, uint64_t value);
  bool ReplayPossible() const { return replay_.possible; }
  void ClearReplay() { replay_.possible = false; }
  void TakeDraws(DrawList& list);
  std::vector<MemoryUpdate> TakeMemoryUpdates();
  void WriteRegister(uint32_t address, uint64_t value);
  void LogOnce(const char* name, const char* format, uint64_t a, uint64_t b);

  // Set by the renderer.
  void SetDrawingEnabled(bool enabled) { drawing_enabled_ = enabled; }
  bool DrawingEnabled() const { return drawing_enabled_; }
  // 0 CPU decode, 1 GPU decode, 2 both.
  void SetTextureDecodeMode(int mode) { decode_mode_ = mode; }
  int TextureDecodeMode() const { return decode_mode_; }
  // Whether the GS draw back end holds a render target at a block address.
  void SetGpuTargetQuery(std::function<bool(uint32_t)> query) { gpu_target_query_ = std::move(query); }

  const GsLocalMemory& LocalMemory() const { return memory_; }
  GsLocalMemory& LocalMemory() { return memory_; }
  uint64_t Register(uint32_t address) const { return regs_[address & 0x7F]; }
  uint64_t ParsedLists() const { return parsed_lists_; }
  uint64_t StaleReads() const { return stale_reads_; }
  bool PageDrawn(uint32_t page) const { return drawn_pages_[page % kGsPageCount]; }
  bool IsOverwrittenTarget(uint32_t fbp) const { return overwritten_targets_.count(fbp) != 0; }
  std::size_t TextureCacheEntries() const { return texture_cache_.size(); }
  uint64_t TextureCacheBytes() const { return texture_cache_bytes_; }
  const std::array<uint32_t, 512>& ClutBuffer() const { return clut_; }
  int32_t ClutFromGpuBase() const { return clut_from_gpu_base_; }
  uint32_t Cbp0() const { return cbp0_; }
  uint32_t Cbp1() const { return cbp1_; }

  // Primitive assembly and draw-list bookkeeping.
  void KickVertex(bool drawing);
  TexelRange ComputeTexelRange(const DrawRecord& draw, const VertexRecord* vertices, int n) const;
  bool IsGpuTexture(uint64_t tex0) const;
  void NoteDrawTarget(const DrawRecord& draw);
  bool CopySprite(const VertexRecord& first, const VertexRecord& second, bool perform);

  // CLUTs and textures.
  void LoadClut(uint64_t tex0);
  std::shared_ptr<const Palette> DecodePalette(const DrawRecord& draw);
  std::shared_ptr<const DecodedTexture> DecodeTexture(const DrawRecord& draw, const VertexRecord* vertices, int n);

  // Transfers.
  void StartTransfer();
  void ImageData(const uint8_t* data, std::size_t size);

 private:
  struct RawClut {
    bool valid = false;
    uint32_t cbp = 0;
    uint32_t format = 0;
    uint32_t length = 0;
    std::array<uint8_t, 1024> bytes{};
  };
  struct PaletteSlot {
    RawClut raw;
    std::array<uint32_t, 256> entries{};
    uint64_t hash = 0;
    uint64_t stamp = 0;
  };
  using TextureKey = std::tuple<uint64_t, uint64_t, int32_t, int32_t, int32_t, int32_t>;
  struct TextureEntry {
    std::shared_ptr<const DecodedTexture> texture;
    std::vector<uint32_t> addresses;
    std::vector<uint32_t> versions;
    uint64_t memory_version = 0;
  };
  struct ImageSource {
    uint32_t guest_address = 0;
    uint32_t width = 0;
  };

  // PRIM's attribute bits, or PRMODE's when PRMODECONT says so, and the
  // context (CTXT, bit 9) they select.
  uint64_t AttributeBits() const { return (regs_[kRegPrmodecont] & 1) ? regs_[kRegPrim] : regs_[kRegPrmode]; }
  uint32_t CurrentContext() const { return static_cast<uint32_t>((AttributeBits() >> 9) & 1); }
  void ConsumeMarks(std::size_t position);
  void AppendMarkDraw(uint64_t frame, uint64_t scissor);
  void ApplyPackedDescriptor(uint32_t descriptor, uint64_t lo, uint64_t hi);
  // The PACKED fast path (gs_state.cpp): whole NLOOP iterations of a tag
  // whose descriptors only set vertex values and kick, while every primitive
  // they make extends the open draw. Returns the iterations it took (all of
  // `loops`, or none when the open draw cannot be extended).
  bool CanExtendOpenDraw() const;
  uint64_t PackedVertexRun(const uint8_t* data, uint64_t loops, const uint8_t* descriptors, uint32_t nreg);
  // The per-vertex path (gs_state.cpp): an XYZF2, XYZF3, XYZ2 or XYZ3 write
  // sets the vertex position and kicks it; a primitive is appended to the
  // open draw when nothing has changed, else EmitPrimitiveWithChecks
  // (gs_draw.cpp) runs the whole of the rule and makes new draws.
  void WriteXyz(uint32_t address, uint64_t value);
  void EmitPrimitive(const VertexRecord* vertices, int n, bool cpu_copy);
  void AppendVertices(DrawRecord& draw, const VertexRecord* vertices, int n);
  void EmitPrimitiveWithChecks(const VertexRecord* vertices, int n, bool cpu_copy);
  void CompareAndStore(uint32_t address, uint64_t value);
  void FillTemplate();
  void DecodeRows(DecodedTexture& texture, const TextureSourceRect& rect, uint32_t x, uint32_t y, uint32_t w,
                  uint32_t rows);
  void PagesOfRect(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                   uint32_t& first, uint32_t& last) const;

  // Frame-buffer tracking.
  std::array<bool, kGsPageCount> drawn_pages_{};
  uint64_t stale_reads_ = 0;
  bool drawn_valid_ = false;
  uint64_t drawn_frame_ = 0;
  uint64_t drawn_scissor_ = 0;

  std::size_t mark_cursor_ = 0;
  GsLocalMemory memory_;
  std::array<uint64_t, 128> regs_{};

  // CLUT state.
  std::shared_ptr<const Palette> last_palette_;
  std::array<uint32_t, 512> clut_{};
  uint32_t cbp0_ = 0;
  uint32_t cbp1_ = 0;
  std::array<RawClut, 33> raw_cluts_{};
  std::array<PaletteSlot, 8> palette_slots_{};
  uint64_t palette_use_counter_ = 0;

  VertexRecord vertex_;
  float packed_q_ = 1.0f;
  // Where a PACKED run stores a chunk of primitives before they are appended.
  std::array<VertexRecord, 192> run_vertices_{};

  std::array<VertexRecord, 3> queue_{};
  int32_t queue_count_ = 0;
  int32_t fan_centre_valid_ = 0;
  VertexRecord fan_centre_;

  // Image transfer.
  struct TransferParams {
    uint32_t dbp = 0, dbw = 0, dpsm = 0, dsax = 0, dsay = 0, rrw = 0, rrh = 0;
  };
  TransferParams transfer_;
  bool transfer_active_ = false;
  uint32_t transfer_done_ = 0;
  std::array<uint8_t, 4> pending_{};
  uint32_t pending_count_ = 0;

  const uint8_t* list_base_ = nullptr;
  std::span<const GifSideRecord> side_list_;
  std::map<uint32_t, ImageSource> image_sources_;

  DrawList draws_;
  std::function<bool(uint32_t)> gpu_target_query_;

  // Target bookkeeping.
  std::unordered_map<uint32_t, uint32_t> drawn_targets_;
  std::unordered_set<uint32_t> overwritten_targets_;
  int32_t clut_from_gpu_base_ = -1;
  std::unordered_map<uint32_t, uint32_t> written_bits_;
  // FRAME and SCISSOR of the last draw entered by NoteDrawTarget: entering
  // them again changes nothing until a transfer marks a target overwritten.
  bool noted_valid_ = false;
  uint64_t noted_frame_ = 0;
  uint64_t noted_scissor_ = 0;

  std::map<TextureKey, TextureEntry> texture_cache_;
  uint64_t texture_cache_bytes_ = 0;
  int decode_mode_ = 0;

  std::vector<MemoryUpdate> memory_updates_;
  DrawRecord template_;
  bool state_changed_ = true;
  bool drawing_enabled_ = true;

  TexelRange last_range_{};
  std::shared_ptr<const Palette> sprite_palette_;  // decoded by the sprite-copy test
  int32_t clut_change_counter_ = 0;
  int32_t cached_clut_counter_ = -1;
  int64_t cached_clut_tag_ = -1;
  uint64_t cached_clut_hash_ = 0;
  bool last_decode_valid_ = false;
  TextureKey last_decode_key_{};
  uint64_t last_decode_version_ = 0;
  std::shared_ptr<const DecodedTexture> last_decode_;

  uint64_t parsed_lists_ = 0;
  GsReplayRecord replay_;
  void RecordVertexWrite();
};

}  // namespace tavo::render::gs
