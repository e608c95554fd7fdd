// The GS's 4 MiB local memory in its own swizzled layouts, with per-block
// change versions and a dirty-block list so that decoded textures, uploads
// and the GPU copy of the memory can be validated without comparing bytes.
// Render thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

namespace tavo::render::gs {

constexpr uint32_t kGsMemoryBytes = 4u * 1024u * 1024u;
constexpr uint32_t kGsAddressMask = kGsMemoryBytes - 1;
constexpr uint32_t kGsBlockBytes = 256;
constexpr uint32_t kGsBlockCount = kGsMemoryBytes / kGsBlockBytes;  // 16384
constexpr uint32_t kGsPageBytes = 8192;
constexpr uint32_t kGsPageCount = kGsMemoryBytes / kGsPageBytes;  // 512

// The GS's 6-bit pixel storage mode codes.
enum GsPsm : uint32_t {
  kPsmCt32 = 0x00,
  kPsmCt24 = 0x01,
  kPsmCt16 = 0x02,
  kPsmCt16S = 0x0A,
  kPsmT8 = 0x13,
  kPsmT4 = 0x14,
  kPsmT8H = 0x1B,
  kPsmT4HL = 0x24,
  kPsmT4HH = 0x2C,
  kPsmZ32 = 0x30,
  kPsmZ24 = 0x31,
  kPsmZ16 = 0x32,
  kPsmZ16S = 0x3A,
};

// 32, 24, 16, 8 or 4; 0 for a code the GS emulation does not support.
uint32_t PsmBitsPerPixel(uint32_t psm);

// Block size in pixels of a mode (8 x 8 for unsupported codes).
uint32_t PsmBlockWidth(uint32_t psm);
uint32_t PsmBlockHeight(uint32_t psm);

// Byte address of pixel (x, y) of buffer (bp, bw) in mode `psm`, reduced
// modulo 4 MiB. x and y are taken as 16-bit values. `nibble` (optional) is
// set to 0, then to 1 for the high nibble of a PSMT4 pixel. Unsupported
// codes give 0.
uint32_t SwizzleGsAddress(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y,
                          uint32_t* nibble = nullptr);

// A rectangle of a buffer: base in blocks, width in 64-pixel units.
struct GsRect {
  uint32_t bp = 0;
  uint32_t bw = 0;
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t w = 0;
  uint32_t h = 0;
};

class GsLocalMemory {
 public:
  GsLocalMemory();
  GsLocalMemory(const GsLocalMemory&) = delete;
  GsLocalMemory& operator=(const GsLocalMemory&) = delete;

  // All 4,194,304 bytes in local-memory order (renderer uploads, VRAM dump).
  const uint8_t* Bytes() const { return bytes_->data; }

  uint32_t ReadPixel(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) const;
  // w * h raw values, row by row; zeros for an unsupported mode.
  void ReadRect(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                uint32_t* out) const;
  // The same values into rows `stride` values apart. For the indexed modes a
  // non-null `lut` (256 entries for PSMT8/PSMT8H, 16 for the 4-bit modes) is
  // applied to every value in the same pass: the palette lookup of a texture
  // decode. Other modes ignore it.
  void ReadRect(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                uint32_t* out, std::size_t stride, const uint32_t* lut = nullptr) const;
  // Stores the bits the mode holds; marks the block only when they change.
  void WritePixel(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value);

  void MarkBlockDirty(uint32_t address);
  // The blocks changed since the last call, ascending, each once.
  std::vector<uint32_t> TakeDirtyBlocks();
  bool HasDirtyBlocks() const { return !dirty_list_.empty(); }
  bool IsBlockDirty(uint32_t block) const { return dirty_flags_[block % kGsBlockCount] != 0; }

  uint32_t BlockVersion(uint32_t block) const { return versions_[block % kGsBlockCount]; }
  uint64_t ChangeCounter() const { return change_counter_; }

  // Block addresses (and their versions) touched by the rectangles, in the
  // fixed order rectangles, block rows, block columns.
  void CollectRectBlocks(uint32_t psm, std::span<const GsRect> rectangles, std::vector<uint32_t>& addresses,
                         std::vector<uint32_t>& versions) const;

  // Writes `size` bytes of linear pixel data into rectangle (x, y, w, h) of
  // buffer (bp, bw, psm) from pixel index `done` of the rectangle on;
  // returns the new pixel index. Goes through the transfer cache.
  uint32_t WriteTransfer(uint32_t bp, uint32_t bw, uint32_t psm, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                         uint32_t done, const uint8_t* data, std::size_t size);

  std::size_t TransferCacheEntries() const { return transfer_cache_.size(); }

 private:
  struct alignas(32) Storage {
    uint8_t data[kGsMemoryBytes];
  };
  struct TransferKey {
    uint32_t v[9];
    bool operator==(const TransferKey& o) const;
  };
  struct TransferKeyHash {
    std::size_t operator()(const TransferKey& k) const;
  };
  struct TransferEntry {
    std::vector<uint8_t> bytes;
    std::vector<std::pair<uint32_t, uint32_t>> blocks;  // (block number, version)
    std::vector<uint8_t> images;                        // 256 bytes per listed block, or empty
  };

  uint32_t WritePerPixel(uint32_t bp, uint32_t bw, uint32_t psm, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                         uint32_t done, const uint8_t* data, std::size_t size);
  void AssembleBlock(uint32_t psm, const uint8_t* data, uint32_t row_pixels, uint32_t px, uint32_t py,
                     uint8_t* out) const;

  std::unique_ptr<Storage> bytes_;
  std::vector<uint32_t> versions_;
  uint64_t change_counter_ = 0;
  std::vector<uint8_t> dirty_flags_;
  std::vector<uint32_t> dirty_list_;
  std::unordered_map<TransferKey, TransferEntry, TransferKeyHash> transfer_cache_;
};

}  // namespace tavo::render::gs
