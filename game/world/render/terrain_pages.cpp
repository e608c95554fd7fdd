/*
 * Lays out and uploads the terrain textures of one view. The texture pages use the same GS memory
 * in turn, so each has its own page table slot, where a flush, the tile uploads and later the
 * cells follow one another. BuildTerrainTexturePages gives visible cells a place in a page,
 * uploads the mip levels their distance calls for and writes slot codes that DrawTerrainCells
 * reads afterwards. InitTerrainPacketTemplates must have written the upload templates before that.
 * Near mirrored tiles are turned by the GS itself, through drawing context 2.
 */
#include "world/render/terrain_pages.h"

#include "framework/ai_helpers.h"
#include "framework/packets.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "world/render/terrain_cells.h"
#include "world/render/terrain_frame.h"
#include "world/render/terrain_packets.h"
#include "world/terrain/terrain_map.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;

namespace {

namespace tm = terrain_map;
namespace ts = terrain_scratch;

constexpr std::uint32_t kCameraFocal = 360;

// GS registers.
constexpr std::uint32_t kRegClamp2 = 0x09, kRegTex1_2 = 0x15, kRegXyoffset2 = 0x19;
constexpr std::uint32_t kRegTexa = 0x3B, kRegTexflush = 0x3F, kRegScissor2 = 0x41, kRegTest2 = 0x48;
constexpr std::uint32_t kRegFrame2 = 0x4D, kRegZbuf2 = 0x4F;
constexpr std::uint32_t kRegBitbltbuf = 0x50, kRegTrxpos = 0x51, kRegTrxreg = 0x52, kRegTrxdir = 0x53;

// GIF tag words.
constexpr std::uint32_t kGifEop = 0x8000;
constexpr std::uint32_t kGifOneRegister = 0x10000000u;
constexpr std::uint32_t kGifImage = 0x08000000u;
constexpr std::uint32_t kGifRegList = 0x04000000u;
constexpr std::uint32_t kGifAd = 14;

// Page memory: the four mip levels of the current page (64-word blocks),
// their buffer widths, the colour table and the mirrored-copy buffers.
constexpr std::uint32_t kLevelBlocks[4] = {0x2900, 0x2D00, 0x2E00, 0x2E40};
constexpr std::uint32_t kLevelWidths[4] = {8, 4, 2, 1};
constexpr std::uint32_t kPsmt8 = 0x13;
// Seven quadwords: DMA tag, GIF tag, four register pairs and the image tag.
constexpr std::uint32_t kUploadTemplateBytes = 112;
constexpr std::uint32_t kColourTableBitblt = 0x13F00;            // destination 0x3F00, width 1, PSMCT32
constexpr std::uint32_t kColourTableQuadwords = 64;
constexpr std::uint32_t kMirrorFrame = 0x101E8;                  // base 0x1E8 (block 0x3D00), width 1, PSMCT32
constexpr std::uint32_t kMirrorFrameMask = 0x00FFFFFF;           // only the top byte is written
constexpr std::uint32_t kMirrorScissor = 0x00400000;             // 0..64 in both halves
constexpr std::uint32_t kStagingBitblt = 0x1B013E00;             // destination 0x3E00, width 1, PSMT8H
// PSMT8H reads the top byte of each 32-bit pixel, the one byte that the mirrored sprite writes.
constexpr std::uint32_t kMirrorSourceBitblt = 0x1B013D00;        // source 0x3D00, width 1, PSMT8H
constexpr std::uint32_t kMirrorSpritePrim = 0x316;
constexpr std::uint32_t kStagingTex0Low = 0x98007E00u;            // 0x3E00, width 1, PSMCT32, 64 x 64, decal
constexpr std::uint32_t kStagingTex0High = 0xD;
constexpr std::uint32_t kMirrorRegisterList = 0x434370;           // PRIM, TEX0_2, UV, XYZF2, UV, XYZF2

// Tile word bits.
constexpr std::uint32_t kTileIndexMask = 0x3FF;
// These bits pass from the tile word into the slot code unchanged, while the slot number takes the
// place of the tile index in the low ten bits.
constexpr std::uint32_t kFlagBits = 0xFC00;
constexpr std::uint32_t kMirrorBits = 0x0C00;
constexpr std::uint32_t kMirrorU = 0x0400;  // bit 10
constexpr std::uint32_t kMirrorV = 0x0800;  // bit 11
constexpr std::uint32_t kPageTableSlots = 32;
std::uint32_t Put(std::uint32_t at, std::uint32_t w0, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3) {
  StoreU32(at, w0);
  StoreU32(at + 4, w1);
  StoreU32(at + 8, w2);
  StoreU32(at + 12, w3);
  return at + 16;
}

// An A+D pair: 64-bit value, register number.
std::uint32_t PutAd(std::uint32_t at, std::uint32_t low, std::uint32_t high, std::uint32_t reg) {
  return Put(at, low, high, reg, 0);
}

// The quadword count includes the GIF tag and anything the caller adds after the register pairs,
// such as an image tag; nloop counts the pairs alone. If the two disagree, the GIF reads data as
// tags.
std::uint32_t PutDirectHead(std::uint32_t at, std::uint32_t quadwords, std::uint32_t vif1, std::uint32_t nloop) {
  at = Put(at, DmaTagWord(kTagCnt, quadwords), 0, vif1, VifDirect(quadwords));
  return Put(at, nloop, kGifOneRegister, kGifAd, 0);
}

// Makes VIF1 wait until VU1 has ended and its output has reached the GS.
std::uint32_t PutFlush(std::uint32_t at) { return Put(at, DmaTagWord(kTagCnt, 0), 0, kVifNop, kVifFlush); }

// Needed between writing texels and sampling them, as the GS may otherwise still use the old
// contents of its texture buffer.
std::uint32_t PutTexflush(std::uint32_t at) {
  at = PutDirectHead(at, 2, kVifNop, kGifEop | 1);
  return PutAd(at, 0, 0, kRegTexflush);
}

// Slot 0's set-up: TEXA, the colour table upload and the context-2 state of
// the mirrored copies.
void PutPageSetup(std::uint32_t map, std::uint32_t table) {
  std::uint32_t at = BeginPacket();
  at = PutDirectHead(at, 2, kVifNop, kGifEop | 1);
  at = PutAd(at, 0, 0, kRegTexa);
  EndPacket(table, 0, at);

  at = BeginPacket();
  at = Put(at, DmaTagWord(kTagCnt, 6), 0, kVifFlush, VifDirect(6));
  at = Put(at, 4, kGifOneRegister, kGifAd, 0);
  at = PutAd(at, 0, kColourTableBitblt, kRegBitbltbuf);
  at = PutAd(at, 16, 16, kRegTrxreg);
  at = PutAd(at, 0, 0, kRegTrxpos);
  at = PutAd(at, 0, 0, kRegTrxdir);
  at = Put(at, kGifEop | kColourTableQuadwords, kGifImage, 0, 0);
  // The REF tag fetches the 16 * 16 * 4 = 1024 bytes from where they lie, so the colour table has
  // to stay in place until the chain has been sent.
  at = Put(at, DmaTagWord(kTagRef, kColourTableQuadwords), LoadU32(map + tm::kData52), kVifNop,
           VifDirect(kColourTableQuadwords));
  EndPacket(table, 0, at);

  at = BeginPacket();
  at = PutFlush(at);
  EndPacket(table, 0, at);
  at = BeginPacket();
  // One set-up serves all mirrored copies of the view, so it has to come before the first upload
  // in slot 0.
  at = PutDirectHead(at, 8, kVifNop, kGifEop | 7);
  at = PutAd(at, kMirrorFrame, kMirrorFrameMask, kRegFrame2);
  at = PutAd(at, 0x01000000u, 1, kRegZbuf2);
  at = PutAd(at, 0, 0, kRegXyoffset2);
  at = PutAd(at, kMirrorScissor, kMirrorScissor, kRegScissor2);
  at = PutAd(at, 0x30000, 0, kRegTest2);
  at = PutAd(at, 5, 0, kRegClamp2);
  at = PutAd(at, 0, 0, kRegTex1_2);
  EndPacket(table, 0, at);
  // Each later page starts by waiting for the drawing before it, because its uploads overwrite the
  // memory which the previous page's cells sample.
  for (std::uint32_t slot = 1; slot < kPageTableSlots; ++slot) {
    at = BeginPacket();
    at = PutFlush(at);
    EndPacket(table, slot, at);
  }
}

// The levels the cell needs from its distance: bit k for level k.
std::uint32_t MipMask(std::uint32_t map, float r) {
  const float d0 = LoadF32(map + tm::kMipDistances);
  const float d1 = LoadF32(map + tm::kMipDistances + 4);
  const float d2 = LoadF32(map + tm::kMipDistances + 8);
  const float d3 = LoadF32(map + tm::kMipDistances + 12);
  // The first match wins, so the distances must rise. The bands reach past the thresholds because
  // one cell spans a range of distances and may need several levels. With d0 = 10000, d1 = 20000
  // and d2 = 40000, r = 19000 is past 18704 but below 26144 and gives 7 (levels 0 to 2); r = 30000
  // gives 6.
  if (r < FpuSub(d0, 1296.0f)) return 1;
  if (r < FpuSub(d1, 1296.0f)) return 3;
  if (r < FpuAdd(d1, 6144.0f)) return 7;
  if (r < FpuSub(d2, 1024.0f)) return 6;
  if (r < FpuAdd(d2, 8192.0f)) return 14;
  if (r < FpuAdd(d3, 8192.0f)) return 12;
  return 8;
}

// Texture coordinate pair of a mirrored sprite corner in 12.4.
std::uint32_t Uv(std::uint32_t u, std::uint32_t v) { return (u << 4) | (v << 4) << 16; }

// One level of a mirrored tile: staged, drawn mirrored into the top byte of
// the copy target, and moved from there into the page at `px`, `py`.
std::uint32_t PutMirroredLevel(std::uint32_t at, std::uint32_t level, std::uint32_t image, std::uint32_t tile_word,
                               std::uint32_t px, std::uint32_t py) {
  const std::uint32_t size = 64u >> level;
  // At one byte per texel level 0 has 64 * 64 = 4096 bytes or 256 quadwords, and level 3 has 8 * 8
  // = 64 bytes or 4 quadwords.
  const std::uint32_t quadwords = 256u >> (2 * level);
  // The GIF tags carry no EOP until the last one, which keeps staging, drawing and moving a level
  // together in one GS packet.
  at = PutDirectHead(at, 6, kVifNop, 4);
  at = PutAd(at, 0, kStagingBitblt, kRegBitbltbuf);
  at = PutAd(at, 0, 0, kRegTrxpos);
  at = PutAd(at, size, size, kRegTrxreg);
  at = PutAd(at, 0, 0, kRegTrxdir);
  at = Put(at, quadwords, kGifImage, 0, 0);
  at = Put(at, DmaTagWord(kTagRef, quadwords), image, kVifNop, VifDirect(quadwords));

  at = PutDirectHead(at, 2, kVifNop, 1);
  at = PutAd(at, 0, 0, kRegTexflush);

  std::uint32_t uv0 = 0, uv1 = 0;
  switch (tile_word & kMirrorBits) {
    // A reversed axis starts at size - 1, not at size. At level 0, row y then samples 63 - 63y /
    // 64, which truncates to 63 - y: row 0 takes row 63 and row 63 takes row 0.
    case kMirrorV:
      uv0 = Uv(0, size - 1);
      uv1 = Uv(size, 0);
      break;
    case kMirrorU:
      uv0 = Uv(size - 1, 0);
      uv1 = Uv(0, size);
      break;
    // Both mirror bits are set here, since the caller comes only with at least one of them.
    default:
      uv0 = Uv(size - 1, size - 1);
      uv1 = Uv(0, 0);
      break;
  }
  at = Put(at, DmaTagWord(kTagCnt, 4), 0, kVifNop, VifDirect(4));
  // A register list packs two registers into a quadword, so the six take three, and the tag makes
  // four.
  at = Put(at, 1, kGifRegList | 6u << 28, kMirrorRegisterList, 0);  // six registers
  at = Put(at, kMirrorSpritePrim, 0, kStagingTex0Low, kStagingTex0High);
  at = Put(at, uv0, 0, 0, 0);
  at = Put(at, uv1, 0, (size << 4) | (size << 4) << 16, 0);

  at = PutDirectHead(at, 7, kVifNop, kGifEop | 6);
  at = PutAd(at, 0, 0, kRegTexflush);
  // The index is read from the top byte of the copy and written as plain 8-bit texels into the
  // page. The TEXFLUSH before it lets the sprite finish; the one at the end makes the new texels
  // visible to later drawing.
  at = PutAd(at, kMirrorSourceBitblt, kLevelBlocks[level] | kLevelWidths[level] << 16 | kPsmt8 << 24,
             kRegBitbltbuf);
  at = PutAd(at, 0, px | py << 16, kRegTrxpos);
  at = PutAd(at, size, size, kRegTrxreg);
  at = PutAd(at, 2, 0, kRegTrxdir);
  return PutAd(at, 0, 0, kRegTexflush);
}

}  // namespace

// Run once before the first view. The templates hold what depends on the level alone; the tile's
// position in the page is patched into the packet's copy later.
void InitTerrainPacketTemplates(std::uint32_t map) {
  for (std::uint32_t level = 0; level < 4; ++level) {
    const std::uint32_t size = 64u >> level;
    const std::uint32_t buffer = kLevelBlocks[level] | kLevelWidths[level] << 16 | kPsmt8 << 24;
    std::uint32_t at = map + tm::kTextureUploads + kUploadTemplateBytes * level;
    at = Put(at, DmaTagWord(kTagCnt, 6), kVifNop, kVifNop, VifDirect(6));
    at = Put(at, 4, kGifOneRegister, kGifAd, 0);
    // Both halves get the same buffer, but a transfer from main memory uses only the upper,
    // destination half.
    at = PutAd(at, buffer, buffer, kRegBitbltbuf);
    at = PutAd(at, size, size, kRegTrxreg);
    at = PutAd(at, 0, 0, kRegTrxpos);
    at = PutAd(at, 0, 0, kRegTrxdir);
    Put(at, (256u >> (2 * level)) | kGifEop, kGifImage, 0, 0);
  }
  InitTerrainCellTemplates(map);
}

void BuildTerrainTexturePages(std::uint32_t map, std::uint32_t camera, std::uint32_t table) {
  if (!TerrainViewBuffersPresent(map, "BuildTerrainTexturePages")) return;
  PutPageSetup(map, table);

  const VisibleCellLists lists = ReadVisibleCellLists(map, "BuildTerrainTexturePages");
  const std::uint32_t count = lists.count;
  const std::int32_t vx = lists.viewer_x, vz = lists.viewer_z;
  const std::uint32_t cells_x = lists.cells_x, cells_z = lists.cells_z, distances = lists.distances;
  const std::uint32_t slot_codes = lists.slot_codes, tiles = lists.tiles;
  const std::uint32_t tile_slots = LoadU32(map + tm::kTileSlots);
  const std::uint32_t mip_masks = LoadU32(map + tm::kTileMipMasks);
  const std::uint32_t attribute_table = LoadU32(map + tm::kAttributeTable);
  const std::uint32_t attribute_grid = LoadU32(map + tm::kAttributeGrid);
  const float focal = LoadF32(camera + kCameraFocal);
  const float mirror_distance = FpuAdd(FpuAdd(focal, focal), 4096.0f);

  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t block = LoadU8(ts::kCellBlocks + i);
    const std::uint32_t position = LoadU8(ts::kCellPositions + i);
    // The attribute table byte picks a grid block of 512 bytes, which is 16 * 16 cells with a
    // 2-byte tile word each.
    const std::uint32_t grid_block = LoadU8(attribute_table + block);
    const std::uint32_t tile_word = LoadU16(attribute_grid + grid_block * 512 + position * 2);
    const std::uint32_t tile = tile_word & kTileIndexMask;
    const float r = guest::LoadF32(distances + 4 * i);
    std::uint32_t mask = MipMask(map, r);

    const std::int32_t dx = static_cast<std::int16_t>(LoadU16(cells_x + 2 * i)) - vx + 4;
    const std::int32_t dz = static_cast<std::int16_t>(LoadU16(cells_z + 2 * i)) - vz + 4;
    std::uint32_t slot = 0;
    // Cells from 4 before to 3 past the viewer on both axes have a fixed slot of their own in page
    // 0: two cells along x and one along z gives dx = 6, dz = 5 and slot 5 * 8 + 6 = 46. These
    // slots are not entered in tile_slots, so such cells upload all the levels in their mask.
    if (dx >= 0 && dx < 8 && dz >= 0 && dz < 8) {
      slot = static_cast<std::uint32_t>(dz * 8 + dx);
    } else {
      // Farther cells share one slot per tile, so a tile repeated over the landscape takes up page
      // space once.
      slot = LoadU16(tile_slots + 2 * tile);
      if (slot == kTerrainNoSlot) {
        slot = LoadU32(map + tm::kNextSlot);
        if (slot >= kTerrainNoSlot) {
          // The sixteen pages are full: a further slot would wrap its page
          // number into the flag bits. The tile's cells wait for a later view.
          LogOnce("world:terrain-pages-full", platform::kLogWarn, "game",
                  "BuildTerrainTexturePages: more distinct tiles than the 16 texture pages hold; cells of tile %u "
                  "and later new tiles are not drawn this frame",
                  tile);
          StoreU16(slot_codes + 2 * i, kTerrainCellNotDrawn);
          StoreU16(tiles + 2 * i, kTerrainCellNotDrawn);
          continue;
        }
        StoreU32(map + tm::kNextSlot, slot + 1);
        StoreU16(tile_slots + 2 * tile, static_cast<std::uint16_t>(slot));
        StoreU8(mip_masks + tile, static_cast<std::uint8_t>(mask));
      } else {
        // Levels recorded when the tile took its slot are not uploaded again: a cell needing 14
        // for a tile recorded with 6 adds just level 3, as 14 & ~6 = 8.
        mask &= ~static_cast<std::uint32_t>(LoadU8(mip_masks + tile));
      }
    }
    // Slot 200 is 3 * 64 + 8, so it reads as page 3, row 1, column 0, with the tile's flags above.
    std::uint32_t slot_code = (tile_word & kFlagBits) | slot;
    StoreU16(tiles + 2 * i, static_cast<std::uint16_t>(tile));

    // Mirrored copies depend on the context 2 state in page table slot 0, which serves page 0,
    // hence slots below 64 only.
    const bool mirrored = slot < 64 && (tile_word & kMirrorBits) != 0 && r < mirror_distance;
    std::uint32_t at = BeginPacket();
    for (std::uint32_t level = 0; level < 4; ++level) {
      if ((mask & (1u << level)) == 0) continue;
      const std::uint32_t size = 64u >> level;
      const std::uint32_t quadwords = 256u >> (2 * level);
      const std::uint32_t image = LoadU32(LoadU32(map + tm::kData36 + 4 * level) + 4 * tile);
      const std::uint32_t px = (slot & 7) * size;
      const std::uint32_t py = ((slot >> 3) & 7) * size;
      if (mirrored) {
        at = PutMirroredLevel(at, level, image, tile_word, px, py);
        continue;
      }
      const std::uint32_t upload = map + tm::kTextureUploads + kUploadTemplateBytes * level;
      // The position is set in the packet's copy, so the template in the map stays fit for the
      // next tile.
      for (std::uint32_t q = 0; q < kUploadTemplateBytes; q += 16) CopyGuestQuadword(at + q, upload + q);
      StoreU32(at + 4 * 16 + 4, px | py << 16);  // TRXPOS destination
      at += kUploadTemplateBytes;
      at = Put(at, DmaTagWord(kTagRef, quadwords), image, kVifNop, VifDirect(quadwords));
    }
    // The texels are already turned. With the bits left set, PutCell would mirror the coordinates
    // as well and undo it; cells without a mirrored copy keep the bits and are mirrored there.
    if (mirrored) slot_code &= ~kMirrorBits;
    StoreU16(slot_codes + 2 * i, static_cast<std::uint16_t>(slot_code));
    // This is the slot PutCell picks from the same code bits, which puts the cell behind its own
    // texture. If the mask was 0, the packet ends empty.
    EndPacket(table, (slot_code >> 6) & 15, at);
  }

  // Closes the uploads of each slot, used or not, so that the cells DrawTerrainCells links next
  // sample the new texels.
  for (std::uint32_t slot = 0; slot < kPageTableSlots; ++slot) {
    std::uint32_t at = BeginPacket();
    at = PutTexflush(at);
    EndPacket(table, slot, at);
    at = BeginPacket();
    at = PutFlush(at);
    EndPacket(table, slot, at);
  }
}

}  // namespace tavo::game
