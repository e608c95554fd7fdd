/*
 * Builds the terrain drawing packets of one view from templates kept in the TerrainMap.
 * InitTerrainCellTemplates writes their fixed words and has to run before DrawTerrainCells, which
 * puts the VU1 constants and GS state into page table slot 0 and then walks the visible cells. For
 * each drawn cell it patches shared template fields; PutCell adds the vertices and copies the
 * result into a packet, so the fields hold one cell at a time. The slot codes come from
 * BuildTerrainTexturePages, which must have filled the same table first so that a page's cells
 * follow its uploads.
 */
#include "world/render/terrain_packets.h"

#include "framework/ai_helpers.h"
#include "framework/display.h"
#include "framework/guest_frame.h"
#include "framework/packets.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "world/render/terrain_cells.h"
#include "world/render/terrain_frame.h"
#include "world/sky/sky_colours.h"
#include "world/sky/sky_pass.h"
#include "world/terrain/terrain_map.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuDiv;
using guest::FpuFromDouble;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU32;
using guest::StoreU8;

namespace {

namespace tm = terrain_map;
namespace ts = terrain_scratch;

// Camera fields.
constexpr std::uint32_t kCameraY = 4;
constexpr std::uint32_t kCameraAngles = 16;
constexpr std::uint32_t kCameraMatrices = 224;  // world-to-screen, then world-to-clip
constexpr std::uint32_t kCameraFocal = 360;
constexpr std::uint32_t kCameraScissor2 = 432;

// MainContext pairs of drawing context 2.
constexpr std::uint32_t kContextFrame2 = 336;
constexpr std::uint32_t kContextZbuf2 = 352;
constexpr std::uint32_t kContextXyoffset2 = 368;

// SkyRecord flag byte: bit 2 the cloud shadow on the terrain.
constexpr std::uint32_t kSkyFlags = 192;

// The shade grid: block table, 1024-byte shade blocks, colour palette.
constexpr std::uint32_t kShadeBlockTable = tm::kData16;
constexpr std::uint32_t kShadeData = tm::kData16 + 4;
constexpr std::uint32_t kShadePalette = tm::kData16 + 8;

// Map fields of the cell templates.
constexpr std::uint32_t kCellCountVector = 316;
// Head, vertices and closing quadword lie back to back so that one copy takes them all: coarse is
// 16 + 4 * 16 + 16 = 96 bytes (320 to 415), fine is 16 + 10 * 16 + 16 = 192 bytes (416 to 607).
constexpr std::uint32_t kCoarseHead = 320;
constexpr std::uint32_t kCoarseVertices = 336;
constexpr std::uint32_t kFineHead = 416;
constexpr std::uint32_t kFineVertices = 432;
constexpr std::uint32_t kOriginHead = 608;
constexpr std::uint32_t kOrigin = 624;
// This word and the next are the data of the UNPACK code in the word before them, at 640: two
// vectors of four bytes.
constexpr std::uint32_t kCellOffsets = 644;
constexpr std::uint32_t kCellPageOffset = 648;
constexpr std::uint32_t kClampHead = 656;
constexpr std::uint32_t kClamp = 672;
constexpr std::uint32_t kVertexBytes = 16;

// GS registers.
constexpr std::uint32_t kRegTex0_1 = 0x06, kRegTex0_2 = 0x07, kRegClamp1 = 0x08, kRegClamp2 = 0x09;
constexpr std::uint32_t kRegTex1_1 = 0x14, kRegTex1_2 = 0x15, kRegFogcol = 0x3D, kRegTexa = 0x3B;
constexpr std::uint32_t kRegAlpha1 = 0x42, kRegAlpha2 = 0x43, kRegTest1 = 0x47, kRegTest2 = 0x48, kRegPabe = 0x49;

constexpr std::uint32_t kGifEop = 0x8000;
constexpr std::uint32_t kGifOneRegister = 0x10000000u;
constexpr std::uint32_t kGifAd = 14;
constexpr std::uint32_t kStcycl11 = 0x01000101u;
constexpr std::uint32_t kStcycl44 = 0x01000404u;
constexpr std::uint32_t kStcycl33 = 0x01000303u;
constexpr std::uint32_t kMscnt = 0x17000000u;

// Vertex positions (half cells) in fan order.
struct Sample {
  std::uint8_t x, z;
};
constexpr Sample kCoarseFan[] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
// The centre comes first, and the rim point (0, 0) both opens and closes the loop, so ten vertices
// make eight triangles.
constexpr Sample kFineFan[] = {{1, 1}, {0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}, {0, 0}};

std::uint32_t Put(std::uint32_t at, std::uint32_t w0, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3) {
  StoreU32(at, w0);
  StoreU32(at + 4, w1);
  StoreU32(at + 8, w2);
  StoreU32(at + 12, w3);
  return at + 16;
}

std::uint32_t PutAd(std::uint32_t at, std::uint32_t low, std::uint32_t high, std::uint32_t reg) {
  return Put(at, low, high, reg, 0);
}

std::uint32_t CopyQuadwords(std::uint32_t at, std::uint32_t src, std::uint32_t bytes) {
  for (std::uint32_t k = 0; k < bytes; k += 16) CopyGuestQuadword(at + k, src + k);
  return at + bytes;
}

// Writes only the bytes that are the same for each cell: the sample position at 8 and 10, repeated
// at 12 and 13, and the ones at 2, 11 and 14. Texture coordinates (0 and 1), colour (4 to 7) and
// height (9) are filled per cell by PutCell and PutSample.
void PutVertexTemplates(std::uint32_t at, const Sample* fan, std::uint32_t count) {
  for (std::uint32_t v = 0; v < count; ++v, at += kVertexBytes) {
    StoreU8(at + 2, 1);
    StoreU8(at + 8, fan[v].x);
    StoreU8(at + 10, fan[v].z);
    StoreU8(at + 11, 1);
    StoreU8(at + 12, fan[v].x);
    StoreU8(at + 13, fan[v].z);
    StoreU8(at + 14, 1);
  }
}

// Height byte and colour of the sample (i, j) half cells from cell (x, z)'s
// corner; samples past the block's last column or row come from the
// neighbouring cell's block.
void PutSample(std::uint32_t map, std::uint32_t vertex, std::int32_t x, std::int32_t z, std::uint32_t i,
               std::uint32_t j) {
  std::int32_t cx = x, cz = z;
  // A block has 32 samples per row, two per cell. Cell x = 31 starts at column 30, so i = 2 would
  // mean column 32, which is the first sample of the next row; sample 0 of cell 32 is read
  // instead.
  if (i == 2 && (x & 15) == 15) {
    cx = x + 1;
    i = 0;
  }
  if (j == 2 && (z & 15) == 15) {
    cz = z + 1;
    j = 0;
  }
  std::uint32_t height = 0, shade = 0;
  LocateTerrainCellData(map, ts::kDetailClasses, cx, cz, &height, &shade);
  // Height and shade blocks share one layout, so a single index serves both. The height byte is
  // used as it is, while the shade byte picks a 4-byte palette colour.
  const std::uint32_t k = i + 32 * j;
  StoreU8(vertex + 9, LoadU8(height + k));
  StoreU32(vertex + 4, LoadU32(LoadU32(map + kShadePalette) + 4 * LoadU8(shade + k)));
}

// Fills the shared vertex template, copies the cell's templates into one packet and ends it in the
// slot of the cell's texture page. The caller must already have set the origin, offset and clamp
// fields for this same cell, because they are copied as they stand.
void PutCell(std::uint32_t map, std::uint32_t table, std::int32_t x, std::int32_t z, std::uint32_t slot_code,
             std::uint32_t detail_class, const Sample* fan, std::uint32_t count, std::uint32_t vertices,
             std::uint32_t head, std::uint32_t head_bytes) {
  // Texture coordinates count half tiles, so a tile is 2 units wide. Slot code 0x40B means column
  // 3, row 1, mirrored in u: the vertex at x = 0 gets 6 + 2 = 8 and the one at x = 2 gets 6.
  const std::uint32_t u = 2 * (slot_code & 7);
  const std::uint32_t v = 2 * ((slot_code >> 3) & 7);
  for (std::uint32_t n = 0; n < count; ++n) {
    const std::uint32_t vertex = vertices + kVertexBytes * n;
    const std::uint32_t sx = (slot_code & 0x400) != 0 ? 2u - fan[n].x : fan[n].x;
    const std::uint32_t sz = (slot_code & 0x800) != 0 ? 2u - fan[n].z : fan[n].z;
    StoreU8(vertex, static_cast<std::uint8_t>(u + sx));
    StoreU8(vertex + 1, static_cast<std::uint8_t>(v + sz));
    // The sample position is passed unmirrored: the slot code's flags turn the texture, not the
    // ground.
    PutSample(map, vertex, x, z, fan[n].x, fan[n].z);
  }
  // The vertex count is the low byte and the class the next one: a coarse cell of class 4 gives 4
  // * 256 + 4 = 1028. It has to be stored before the copies below.
  StoreU32(map + kCellCountVector, detail_class * 256 + count);
  std::uint32_t at = BeginPacket();
  // The vertex template goes last because its closing quadword holds the MSCNT that lets the VU1
  // program continue; by then all the cell's data must be in VU memory.
  at = CopyQuadwords(at, map + kOriginHead, 48);
  at = CopyQuadwords(at, map + tm::kPacketTemplates, 16);
  at = CopyQuadwords(at, map + kClampHead, 32);
  at = CopyQuadwords(at, map + head, head_bytes);
  EndPacket(table, (slot_code >> 6) & 15, at);
}

// The VU1 constants of the terrain program, for one half of its double
// buffer.
void PutProgramConstants(std::uint32_t map, std::uint32_t camera, std::uint32_t table, std::uint32_t vectors) {
  // The UNPACK addresses are relative to the current buffer half, and the MSCAL at the end
  // switches halves. DrawTerrainCells therefore calls this twice with the same arguments, once for
  // each half.
  const bool sea = (LoadU32(map + tm::kPassFlags) & 1u) != 0;
  std::uint32_t at = BeginPacket();
  at = Put(at, DmaTagWord(kTagCnt, 4), 0, kVifNop, 0x6C04C00Fu);
  at = Put(at, 2, kGifOneRegister, kGifAd, 0);
  at = PutAd(at, 0x65322900u, 0x2007E006u, kRegTex0_1);
  at = Put(at, 0, sea ? 0x303EC000u : 0x301EC000u, 0x412, 0);
  at = Put(at, 0, 0x313EC000u, 0x412, 0);
  at = Put(at, DmaTagWord(kTagCnt, 1), 0, kVifNop, 0x6C01801Eu);
  at = CopyQuadwords(at, vectors, 16);
  at = Put(at, DmaTagWord(kTagCnt, 2), 0, kVifNop, 0x6C02800Du);
  at = CopyQuadwords(at, vectors + 16, 16);
  at = CopyQuadwords(at, camera, 16);
  // This DMA tag has no quadwords behind it: the one byte vector travels in the tag's own last
  // word and is 1 when the cloud shadow is on, otherwise 0.
  at = Put(at, DmaTagWord(kTagCnt, 0), 0, 0x6E018016u, (LoadU8(LoadU32(kSkyRecordWord) + kSkyFlags) >> 2) & 1u);
  // Nine quadwords are eight of matrices (128 bytes) and the one with the MSCAL, so the program
  // starts only after its constants have arrived.
  at = Put(at, DmaTagWord(kTagCnt, 9), 0, kVifNop, 0x6C088000u);
  at = CopyQuadwords(at, camera + kCameraMatrices, 128);
  at = Put(at, kVifNop, kVifNop, kVifNop, kVifMscal0);
  EndPacket(table, 0, at);
}

// Drawing context 2 for the cloud shadow over the terrain, then context 1.
void PutGsState(std::uint32_t map, std::uint32_t camera, std::uint32_t table) {
  const std::uint32_t context = LoadU32(kMainContextPointerWord);
  // Mirrored texture copies in slot 0 draw through context 2 with the settings of PutPageSetup.
  // This packet replaces those settings, so it has to be linked after the uploads.
  std::uint32_t at = BeginPacket();
  at = Put(at, DmaTagWord(kTagCnt, 10), 0, kVifNop, VifDirect(10));
  at = Put(at, kGifEop | 9, kGifOneRegister, kGifAd, 0);
  // The context's quadwords are already A+D pairs, so only the upper value word is replaced. For
  // FRAME_2 that is the write mask, which here protects the top byte of each pixel; for ZBUF_2 it
  // turns depth writes off.
  CopyGuestQuadword(at, context + kContextFrame2);
  StoreU32(at + 4, 0xFF000000u);
  at += 16;
  CopyGuestQuadword(at, context + kContextZbuf2);
  StoreU32(at + 4, 1);
  at += 16;
  CopyGuestQuadword(at, context + kContextXyoffset2);
  at += 16;
  CopyGuestQuadword(at, camera + kCameraScissor2);
  at += 16;
  at = PutAd(at, 0x50000, 0, kRegTest2);
  at = PutAd(at, 0x44, 0, kRegAlpha2);
  at = PutAd(at, 0xFF000FFFu, 0, kRegClamp2);
  at = PutAd(at, 0x20012500u, 6, kRegTex0_2);
  at = PutAd(at, 0x60, 0, kRegTex1_2);
  EndPacket(table, 0, at);

  at = BeginPacket();
  at = Put(at, DmaTagWord(kTagCnt, 7), 0, kStcycl11, VifDirect(7));
  at = Put(at, kGifEop | 6, kGifOneRegister, kGifAd, 0);
  at = PutAd(at, LoadU32(map + tm::kFogColour), 0, kRegFogcol);
  // The upper word of TEX1_1 is the LOD base K, taken from the map; pass flag bit 2 chooses
  // between two low words.
  at = PutAd(at, (LoadU32(map + tm::kPassFlags) & 4u) != 0 ? 0x36C : 0x32C, LoadU16(map + tm::kMipBase),
             kRegTex1_1);
  at = PutAd(at, 0x44, 0, kRegAlpha1);
  at = PutAd(at, 0x70000, 0, kRegTest1);
  at = PutAd(at, 0, 0, kRegTexa);
  at = PutAd(at, 0, 0, kRegPabe);
  EndPacket(table, 0, at);
}

}  // namespace

// The counts in each template depend on each other. A vertex is four byte vectors, so the coarse
// UNPACK has 4 * 4 = 0x10 vectors and its DMA tag 5 quadwords with the closing one; the fine
// template has 0x28 and 11. A new vertex count must change both, and the copy size given to
// PutCell.
void InitTerrainCellTemplates(std::uint32_t map) {
  Put(map + tm::kPacketTemplates, DmaTagWord(kTagCnt, 0), kVifNop, 0x6E01C017u, 0);
  Put(map + kCoarseHead, DmaTagWord(kTagCnt, 5), kVifNop, kStcycl44, 0x6E10C020u);
  PutVertexTemplates(map + kCoarseVertices, kCoarseFan, 4);
  Put(map + kCoarseVertices + 4 * kVertexBytes, kStcycl33, kVifNop, kVifNop, kMscnt);
  Put(map + kFineHead, DmaTagWord(kTagCnt, 11), kVifNop, kStcycl44, 0x6E28C020u);
  PutVertexTemplates(map + kFineVertices, kFineFan, 10);
  Put(map + kFineVertices + 10 * kVertexBytes, kStcycl33, kMscnt, kVifFlush, kVifNop);
  Put(map + kOriginHead, DmaTagWord(kTagCnt, 2), kVifNop, kVifNop, 0x6C01800Cu);
  // Height 0 and w = 1.0 stay as set here; DrawTerrainCells replaces x and z for each cell.
  Put(map + kOrigin, 0, 0, 0, 0x3F800000u);
  Put(map + kOrigin + 16, 0x6E028014u, 0, 0, kVifNop);
  Put(map + kClampHead, DmaTagWord(kTagCnt, 1), kVifNop, kVifNop, 0x6C01C013u);
  Put(map + kClamp, 0, 0, kRegClamp1, 0);
}

// The cell picks a block of 16 by 16 cells, and that block's byte in each table picks the data
// block, so several places on the map can share data. Cell (18, 5) has the offset 5 * 64 + 2 * 2 =
// 324.
std::uint32_t LocateTerrainCellData(std::uint32_t map, std::uint32_t scratch, std::int32_t x, std::int32_t z,
                                    std::uint32_t* height_address, std::uint32_t* shade_address) {
  (void)scratch;  // not read: the offsets come from the cell indices alone
  const std::uint32_t block = TerrainBlockIndex(x, z);
  const std::uint32_t offset = static_cast<std::uint32_t>((z & 15) * 64 + (x & 15) * 2);
  const std::uint32_t height_block = LoadU8(LoadU32(map + tm::kHeightCellTable) + block);
  const std::uint32_t shade_block = LoadU8(LoadU32(map + kShadeBlockTable) + block);
  *height_address = LoadU32(map + tm::kHeightData) + kTerrainHeightBlockBytes * height_block + offset;
  *shade_address = LoadU32(map + kShadeData) + kTerrainHeightBlockBytes * shade_block + offset;
  return offset;
}

void PutTerrainCellCoarse(std::uint32_t map, std::uint32_t table, std::uint32_t block, std::uint32_t position,
                          std::int32_t x, std::int32_t z, std::uint32_t slot_code, std::uint32_t detail_class) {
  (void)block;
  (void)position;
  PutCell(map, table, x, z, slot_code, detail_class, kCoarseFan, 4, map + kCoarseVertices, kCoarseHead, 96);
}

void PutTerrainCellFine(std::uint32_t map, std::uint32_t table, std::uint32_t block, std::uint32_t position,
                        std::int32_t x, std::int32_t z, std::uint32_t slot_code, std::uint32_t detail_class) {
  (void)block;
  (void)position;
  PutCell(map, table, x, z, slot_code, detail_class, kFineFan, 10, map + kFineVertices, kFineHead, 192);
}

void DrawTerrainCells(std::uint32_t map, std::uint32_t camera, std::uint32_t table) {
  if (!TerrainViewBuffersPresent(map, "DrawTerrainCells")) return;
  // Stored before the packets are built because PutGsState reads it back for FOGCOL.
  StoreU32(map + tm::kFogColour, SkyColourAt(camera + kCameraAngles, LoadF32(map + tm::kDirectionAngleY),
                                             LoadF32(camera + kCameraY)));
  GuestFrame frame(32);
  const std::uint32_t fog = frame.at(0);
  const std::uint32_t detail = frame.at(16);
  const float fog_end = LoadF32(map + tm::kFarDistance);
  // Linear fog needs the far distance and the step per unit: with far 40000 and start 14500 the
  // second word is 255 / 25500 = 0.01.
  StoreF32(fog, fog_end);
  StoreF32(fog + 4, FpuDiv(255.0f, FpuSub(fog_end, LoadF32(map + tm::kFogStart))));
  for (std::uint32_t k = 0; k < 4; ++k) {
    const float d = LoadF32(map + tm::kDetailDistances + 4 * k);
    StoreF32(detail + 4 * k, guest::VuMul(d, d));
  }
  // Replaces the first square by the reciprocal of the gap between the next two, so it must follow
  // the loop. Distances 2000 and 3000 in words 1 and 2 give 1 / (9000000 - 4000000) = 0.0000002.
  StoreF32(detail, FpuDiv(1.0f, FpuSub(LoadF32(detail + 8), LoadF32(detail + 4))));

  PutProgramConstants(map, camera, table, fog);
  PutProgramConstants(map, camera, table, fog);
  PutGsState(map, camera, table);

  const VisibleCellLists lists = ReadVisibleCellLists(map, "DrawTerrainCells");
  const std::uint32_t count = lists.count;
  const std::int32_t vx = lists.viewer_x, vz = lists.viewer_z;
  const std::uint32_t cells_x = lists.cells_x, cells_z = lists.cells_z, distances = lists.distances;
  const std::uint32_t slot_codes = lists.slot_codes, tiles = lists.tiles;
  const float focal = LoadF32(camera + kCameraFocal);
  // The same formula limits the mirrored copies in BuildTerrainTexturePages; a focal length of 512
  // gives 5120.
  const float near_distance = FpuAdd(FpuAdd(focal, focal), 4096.0f);
  for (std::uint32_t i = 0; i < count; ++i) {
    // A cell whose tile found no texture slot is left out of this view.
    if (LoadU16(tiles + 2 * i) == kTerrainCellNotDrawn) continue;
    const std::uint32_t code = LoadU16(slot_codes + 2 * i);
    const std::uint32_t detail_class = LoadU8(ts::kDetailClasses + i);
    const float r = LoadF32(distances + 4 * i);
    const std::int32_t x = static_cast<std::int16_t>(LoadU16(cells_x + 2 * i));
    const std::int32_t z = static_cast<std::int16_t>(LoadU16(cells_z + 2 * i));
    const std::uint32_t u = code & 7;
    const std::uint32_t v = (code >> 3) & 7;
    // Code bits 6 to 9 are the texture page, so this case takes the near cells of page 0.
    if ((code & 0x3C0) == 0 && r < near_distance) {
      StoreU32(map + kClamp, 5);
      StoreU32(map + kClamp + 4, 0);
    } else {
      // Region clamp to the cell's own 64 by 64 texels, from 64u, 64v to 64u + 63, 64v + 63, which
      // keeps filtering out of the neighbouring tiles. The minimum of v crosses the word boundary:
      // for v = 5 the low word keeps 64 of it and bit 0 of the upper word adds 256, together 320.
      StoreU32(map + kClamp, (v * 0x100000u + u * 1025u) * 1024u + 0xFC00Au);
      StoreU32(map + kClamp + 4, ((v + 1008u) >> 2) | v << 8);
    }
    StoreU32(map + kClamp + 8, kRegClamp1);
    // A cell is 2048 units wide and cell 128 starts at world 0, so x = 130 gives 4096.
    StoreF32(map + kOrigin, FpuFromDouble((x - 128) * 2048));
    StoreF32(map + kOrigin + 8, FpuFromDouble((z - 128) * 2048));
    // Low byte 2u, next byte 2v: the tile's corner in the same half-tile units as the vertex
    // coordinates.
    StoreU32(map + kCellPageOffset, ((v << 8) | u) * 2);
    // The bytes are the cell's offsets from the viewer plus 32, then a 1. They are joined with OR,
    // so x - vx and z - vz must not be below -32, or sign bits would spill into the other bytes.
    StoreU32(map + kCellOffsets, static_cast<std::uint32_t>(x - vx + 32) |
                                     static_cast<std::uint32_t>(z - vz + 32) << 8 | 0x10000u);
    const std::uint32_t block = LoadU8(ts::kCellBlocks + i);
    const std::uint32_t position = LoadU8(ts::kCellPositions + i);
    if (detail_class == 4)
      PutTerrainCellCoarse(map, table, block, position, x, z, code, detail_class);
    else
      PutTerrainCellFine(map, table, block, position, x, z, code, detail_class);
  }

  // Cells use slots 0 to 15, so slot 29 is clear of them. The FLUSH waits for VU1 before CLAMP_1
  // goes from the last cell's value back to 0.
  std::uint32_t at = BeginPacket();
  at = Put(at, DmaTagWord(kTagCnt, 3), 0, kVifFlush, VifDirect(3));
  at = Put(at, kGifEop | 2, kGifOneRegister, kGifAd, 0);
  at = PutAd(at, 0, 0, kRegClamp1);
  at = PutAd(at, 0, 0, kRegPabe);
  EndPacket(table, 29, at);
}

}  // namespace tavo::game
