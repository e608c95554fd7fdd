/*
 * Draws the object meshes that stand in visible terrain cells by writing DMA packets of GS
 * registers, texture uploads and joint geometry into slots of an ordering table. The main pass
 * queues its register set-up in slot 0, texture list i in slot i, each mesh in the slot its model
 * header names, and the restoring registers in slot 31. A second entry point draws one mesh into
 * the frame buffer's alpha alone, in a single self-contained packet. The visible-cell lists, the
 * draw state and the main context must be filled in beforehand, as they are only read here.
 */
#include "world/terrain/terrain_objects.h"

#include "framework/display.h"
#include "framework/guest_frame.h"
#include "framework/packets.h"
#include "framework/sprite_packets.h"
#include "guest_memory.h"
#include "session_log.h"
#include "vu0_math.h"
#include "world/models/joints.h"
#include "world/models/model_defs.h"
#include "world/sky/sky_colours.h"
#include "world/terrain/terrain_map.h"

namespace tavo::game {

using guest::LoadF32;
using guest::LoadS16;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU64;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU64;

namespace {

namespace ds = terrain_draw_state;
namespace tm = terrain_map;

// GS registers (A+D addresses).
constexpr std::uint64_t kRegTex1 = 0x14, kRegTexa = 0x3B, kRegFogcol = 0x3D, kRegTest = 0x47;
constexpr std::uint32_t kGifAd = 14;
constexpr std::uint32_t kGifNreg1 = 0x10000000u;
// Alpha-fail mode is 0 (KEEP), so a texel with alpha 64 or less changes neither colour nor depth.
constexpr std::uint64_t kObjectTest = 0x7040D;  // alpha GREATER than 64, depth GREATER
constexpr std::uint32_t kObjectTex1Low = 0x36C;  // 3 mip levels, bilinear / trilinear, automatic bases

// MainContext A+D quadwords of the default draw environment.
constexpr std::uint32_t kContextFrame1 = 208, kContextZbuf1 = 224, kContextTest1 = 272;
constexpr std::uint32_t kCameraAngles = 16, kCameraY = 4, kCameraScissor1 = 416;
constexpr std::uint32_t kDefHeader = 28, kHeaderSlot = 28;
constexpr std::uint32_t kTableSlots = 8;  // OrderingTable slot count
// Both slots go to EndPacket without passing through SlotInTable, so the table needs at least 32
// slots.
constexpr std::uint32_t kClosingSlot = 31, kMaskSlot = 8;
constexpr std::uint32_t kTextureLevels = 4;
// Used as a mask: classes 1, 2 and 3 in the low two bits all select kFlagsFine, while a class byte
// of 4 masks to 0 and selects kFlagsCoarse.
constexpr std::uint32_t kDetailClassFine = 3;  // bits 0-1
constexpr std::uint32_t kFlagsFine = 12, kFlagsCoarse = 8, kMaskMeshFlags = 76;

void PutWords(std::uint32_t at, std::uint32_t w0, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3) {
  StoreU32(at, w0);
  StoreU32(at + 4, w1);
  StoreU32(at + 8, w2);
  StoreU32(at + 12, w3);
}
// An A+D quadword carries the register value in its low 64 bits and the register address in its
// high 64 bits.
void PutAd(std::uint32_t at, std::uint64_t value, std::uint64_t reg) {
  StoreU64(at, value);
  StoreU64(at + 8, reg);
}
// The A+D quadword at `source` with the upper data word replaced.
void PutAdHigh(std::uint32_t at, std::uint32_t source, std::uint32_t high) {
  StoreU32(at, LoadU32(source));
  StoreU32(at + 4, high);
  StoreU64(at + 8, LoadU64(source + 8));
}
void CopyQuadword(std::uint32_t at, std::uint32_t source) {
  StoreU64(at, LoadU64(source));
  StoreU64(at + 8, LoadU64(source + 8));
}
std::uint32_t RoundUp16(std::uint32_t a) { return (a + 15) & ~15u; }

void MakeIdentity(std::uint32_t m) { sce::MakeUnitMatrix(m); }

// The texture record of one texture placed at the object texture block.
void PlaceTexture(std::uint32_t record, std::uint32_t data, std::uint32_t block) {
  // Must run first, because the header and CLUT addresses used below are read back out of the
  // record. The block numbers are written into those headers, and a CLUT header of 0 means there
  // is no palette to place.
  InitTextureRecord(record, data);
  StoreU16(LoadU32(record + texture_field::kHeader) + texture_header::kBase, static_cast<std::uint16_t>(block));
  const std::uint32_t clut = LoadU32(record + texture_field::kClutHeader);
  if (clut != 0) StoreU16(clut + texture_header::kBase, static_cast<std::uint16_t>(kObjectClutBlock));
}

// Callers test the slot before BeginPacket, so a rejected mesh leaves no packet begun. A 32-slot
// table accepts 0 to 31.
bool SlotInTable(std::uint32_t table, std::uint32_t slot, const char* what) {
  const std::uint32_t slots = LoadU32(table + kTableSlots);
  if (slot < slots) return true;
  LogOnce(std::string("objects:slot:") + what, platform::kLogWarn, "game",
          "%s: slot %u named by the terrain data is outside the %u-slot table; not drawn", what, slot, slots);
  return false;
}

// Every list is uploaded to the same texture blocks, so one list replaces another. Giving list i
// slot i keeps each upload in the slot of the meshes that use it, which is why DrawAreaObjects
// calls this before DrawObjects.
void DrawTextureLists(std::uint32_t draw_state, std::uint32_t table, std::uint32_t record) {
  std::uint32_t lists = LoadU32(draw_state + ds::kTextureListCount);
  const std::uint32_t slots = LoadU32(table + kTableSlots);
  if (lists > slots) {
    LogOnce("objects:texture-lists", platform::kLogWarn, "game",
            "DrawAreaObjects: %u texture lists for a %u-slot table; the first %u are uploaded", lists, slots, slots);
    lists = slots;
  }
  const std::uint32_t array = LoadU32(draw_state + ds::kTextureLists);
  for (std::uint32_t i = 0; i < lists; ++i) {
    const std::uint32_t list = LoadU32(array + 4 * i);
    std::uint32_t at = BeginPacket();
    for (std::uint32_t level = 0; level < kTextureLevels; ++level) {
      PlaceTexture(record, LoadU32(list + 4 * level), kObjectTextureBlocks[level]);
      at = WriteTextureUploadPacket(record, at, 1, 0);
    }
    // The loop leaves the record describing the last level, so it is set back to level 0 before
    // the state packet is built from it.
    PlaceTexture(record, LoadU32(list), kObjectTextureBlocks[0]);
    at = WriteTextureStatePacket(record, at);
    // DMA counts in quadwords, so the end is rounded up: an end at offset 36 becomes 48, and one
    // at 32 stays.
    EndPacket(table, i, RoundUp16(at));
  }
}

void DrawObjects(std::uint32_t draw_state, std::uint32_t camera, std::uint32_t table, std::uint32_t world,
                 std::uint32_t identity, std::uint32_t translation) {
  const std::uint32_t map = LoadU32(kTerrainMapWord);
  std::uint32_t cells = LoadU32(map + tm::kVisibleCellCount);
  if (cells > kMaxVisibleCells) {
    LogOnce("objects:visible-cells", platform::kLogWarn, "game",
            "DrawAreaObjects: %u visible cells, the lists hold %u; the first %u are drawn", cells, kMaxVisibleCells,
            kMaxVisibleCells);
    cells = kMaxVisibleCells;
  }
  const std::uint32_t grid = LoadU32(draw_state + ds::kObjectGrid);
  const std::uint32_t blocks = LoadU32(draw_state + ds::kObjectTable);
  const std::uint32_t meshes = LoadU32(draw_state + ds::kMeshes);
  const std::uint32_t mesh_count = LoadU32(draw_state + ds::kMeshCount);
  const std::uint32_t xs = LoadU32(map + tm::kVisibleCellsX), zs = LoadU32(map + tm::kVisibleCellsZ);
  const std::uint32_t classes = LoadU32(map + tm::kDetailClasses);
  for (std::uint32_t i = 0; i < cells; ++i) {
    // Two-step lookup: the cell's block index selects a grid block through the table, and the
    // in-block position selects one of its 256 bytes. Grid block 3 at position 17 reads byte 3 *
    // 256 + 17 = 785.
    const std::uint32_t block = LoadU8(blocks + LoadU8(kVisibleCellBlockList + i));
    const std::uint32_t object = LoadU8(grid + block * 256 + LoadU8(kVisibleCellInBlockList + i));
    if (object == kTerrainNoObject) continue;
    if (object >= mesh_count) {
      LogOnce("objects:mesh-index", platform::kLogWarn, "game",
              "DrawAreaObjects: a cell names object mesh %u of %u; not drawn", object, mesh_count);
      continue;
    }
    // Gives the cell's low corner, not its centre: cell 130 becomes 4096 and cell 0 becomes
    // -262144.
    const float x = static_cast<float>((LoadS16(xs + 2 * i) - kTerrainCellBias) * kTerrainCellSize);
    const float z = static_cast<float>((LoadS16(zs + 2 * i) - kTerrainCellBias) * kTerrainCellSize);
    StoreF32(translation, x);
    StoreF32(translation + 8, z);
    // Starts from the identity for each cell, so offsets do not accumulate. Only x and z change; y
    // = 0 and w = 1 were set by DrawAreaObjects.
    sce::TranslateMatrix(world, identity, translation);
    const std::uint32_t mesh = meshes + kModelInstanceSize * object;
    const std::uint32_t flags = (LoadU8(classes + i) & kDetailClassFine) != 0 ? kFlagsFine : kFlagsCoarse;
    const std::uint32_t slot = LoadU32(LoadU32(LoadU32(mesh + model_instance_field::kDef) + kDefHeader) + kHeaderSlot);
    if (!SlotInTable(table, slot, "DrawAreaObjects")) continue;
    const std::uint32_t start = BeginPacket();
    EndPacket(table, slot, BuildJointPackets(mesh, start, camera, world, identity, flags));
  }
}

}  // namespace

// Writes a DMA tag and a GIF tag, then moves the cursor 32 bytes past them. The counts are fixed,
// so the caller must follow with exactly two A+D quadwords: 3 quadwords of DMA data are the GIF
// tag plus those two.
void WriteRegisterPacketHead(std::uint32_t cursor) {
  const std::uint32_t at = LoadU32(cursor);
  PutWords(at, 0x10000003u, 0, kVifFlush, VifDirect(3));
  PutWords(at + 16, 0x8002, kGifNreg1, kGifAd, 0);
  StoreU32(cursor, at + 32);
}

void DrawTerrainObjects(std::uint32_t camera, std::uint32_t table) {
  DrawAreaObjects(LoadU32(kTerrainDrawStateWord), camera, table);
}

void DrawAreaObjects(std::uint32_t draw_state, std::uint32_t camera, std::uint32_t table) {
  GuestFrame frame(224);
  // Scratch layout in the frame: the texture record has bytes 0-47, the translation vector 48-63,
  // and the two 64-byte matrices follow.
  const std::uint32_t record = frame.at(0), translation = frame.at(48), identity = frame.at(64),
                      world = frame.at(128);
  const std::uint32_t context = MainContextAddress();
  const std::uint32_t map = LoadU32(kTerrainMapWord);

  std::uint32_t at = BeginPacket();
  PutWords(at, 0x10000002u, 0, kVifFlush, VifDirect(2));
  PutWords(at + 16, 0x8001, kGifNreg1, kGifAd, 0);
  CopyQuadword(at + 32, camera + kCameraScissor1);
  EndPacket(table, 0, at + 48);

  at = BeginPacket();
  // This packet chains two DMA tags. The first covers a GIF tag and four registers, 5 quadwords,
  // so the second tag sits at 16 + 80 = 96; its 2 quadwords end the packet at 144.
  PutWords(at, 0x10000005u, 0, kVifFlush, VifDirect(5));
  PutWords(at + 16, 0x8004, kGifNreg1, kGifAd, 0);
  PutAd(at + 32, kObjectTest, kRegTest);
  // The mip K goes in the upper word of TEX1. It is signed, so a stored 0xFFF0 is widened to
  // 0xFFFFFFF0 and stays negative in the register's K field.
  const std::uint32_t k = static_cast<std::uint32_t>(static_cast<std::int32_t>(LoadS16(map + tm::kObjectPassValue)));
  PutAd(at + 48, static_cast<std::uint64_t>(k) << 32 | kObjectTex1Low, kRegTex1);
  PutAd(at + 64, 0, kRegTexa);
  // The upper word of FRAME is the write mask, where set bits are protected, so objects draw
  // colour but leave frame-buffer alpha as it was.
  PutAdHigh(at + 80, context + kContextFrame1, 0xFF000000u);
  PutWords(at + 96, 0x10000002u, 0, kVifNop, VifDirect(2));
  PutWords(at + 112, 0x8001, kGifNreg1, kGifAd, 0);
  // The fog colour is taken from the sky for this camera's angles and height, not from the map's
  // kFogColour field.
  const std::uint32_t fog = SkyColourAt(camera + kCameraAngles, LoadF32(map + tm::kDirectionAngleY),
                                        LoadF32(camera + kCameraY));
  PutAd(at + 128, fog, kRegFogcol);
  EndPacket(table, 0, at + 144);

  DrawTextureLists(draw_state, table, record);

  MakeIdentity(identity);
  PutWords(translation, 0, 0, 0, 0x3F800000u);
  DrawObjects(draw_state, camera, table, world, identity, translation);

  // Puts back the default TEST and FRAME, undoing the object alpha test and the alpha write mask.
  // The trailing empty tag only carries a VIF flush.
  at = BeginPacket();
  PutWords(at, 0x10000003u, 0, kVifFlush, VifDirect(3));
  PutWords(at + 16, 0x8002, kGifNreg1, kGifAd, 0);
  CopyQuadword(at + 32, context + kContextTest1);
  CopyQuadword(at + 48, context + kContextFrame1);
  PutWords(at + 64, 0x10000000u, 0, kVifNop, kVifFlush);
  EndPacket(table, kClosingSlot, at + 80);
}

// Draws the first mesh of the area's array untranslated, so that array must hold at least one
// instance. State change, geometry and restore share one packet, so nothing else in the slot can
// fall between them.
void DrawAreaMaskMesh(std::uint32_t draw_state, std::uint32_t camera, std::uint32_t table) {
  GuestFrame frame(80);
  const std::uint32_t identity = frame.at(0), cursor = frame.at(64);
  const std::uint32_t context = MainContextAddress();
  MakeIdentity(identity);

  StoreU32(cursor, BeginPacket());
  WriteRegisterPacketHead(cursor);
  std::uint32_t at = LoadU32(cursor);
  // Masks off colour so only alpha is written, and the 1 in the upper word of ZBUF turns depth
  // writes off.
  PutAdHigh(at, context + kContextFrame1, 0x00FFFFFFu);
  PutAdHigh(at + 16, context + kContextZbuf1, 1);
  at = BuildJointPackets(LoadU32(draw_state + ds::kMeshes), at + 32, camera, identity, identity, kMaskMeshFlags);
  // The geometry's length varies, so the cursor must be moved to its end before the second head is
  // written there.
  StoreU32(cursor, at);
  WriteRegisterPacketHead(cursor);
  at = LoadU32(cursor);
  CopyQuadword(at, context + kContextFrame1);
  CopyQuadword(at + 16, context + kContextZbuf1);
  EndPacket(table, kMaskSlot, at + 32);
}

}  // namespace tavo::game
