/*
 * Lays out a two-area terrain map in guest memory and lets a test fill it with heights,
 * attributes, shades and meshes. The constructor writes the area records and lookup tables and
 * points the game's data at the map; the setters then change bytes behind those addresses. The map
 * is 512 x 512 samples, two to a cell each way, cut into 16 x 16 blocks of 16 x 16 cells. A byte
 * table picks the block for a map square, so changing a table entry redirects later writes there.
 * Meshes come from one region shared by both areas, handed out front to back.
 */
#include "terrain_builder.h"

#include <stdexcept>

#include "guest_memory.h"

namespace tavo::test {

namespace {

using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;

// Inside an area's data region.
constexpr std::uint32_t kHeightTable = 0x0;
constexpr std::uint32_t kAttributeTable = 0x100;
constexpr std::uint32_t kObjectTable = 0x200;
// 76 bytes per mesh, so the 0x7000 bytes up to the object grid hold 377 records.
constexpr std::uint32_t kInstances = 0x1000;
// The grids fill their gaps exactly: 256 blocks of 256 bytes here, of 256 halfwords in the
// attribute grid and of 1024 bytes in the height data. None can grow without moving what follows.
constexpr std::uint32_t kObjectGrid = 0x8000;
constexpr std::uint32_t kAttributeGrid = 0x18000;
constexpr std::uint32_t kHeightData = 0x38000;
constexpr std::uint32_t kShadeTable = 0x300;
constexpr std::uint32_t kPalette = 0x400;       // 256 colour words
constexpr std::uint32_t kColourTable = 0x800;   // 64 quadwords
constexpr std::uint32_t kImageArrays = 0x78000; // + 0x1000 per level: 1024 image addresses
constexpr std::uint32_t kEnvironment = 0x7C000;

// Outside the areas: the shade blocks (shared by both areas), the per-view
// buffers of the map, and the tile images.
constexpr std::uint32_t kViewBuffers = 0x200000;  // from the base, 16 KiB each
constexpr std::uint32_t kShadeData = 0x240000;    // from the base, 256 blocks of 1024 bytes
constexpr std::uint32_t kTileImages = 0x1800000u;
constexpr std::uint32_t kTileImageStride = 0x1540;
// Each level takes a quarter of the bytes of the one before: 0x1000, 0x400, 0x100 and 0x40, which
// add up to the stride.
constexpr std::uint32_t kLevelImageOffsets[4] = {0, 0x1000, 0x1400, 0x1500};
constexpr std::uint32_t kViewBufferFields[] = {116, 120, 128, 132, 256, 264, 268, 276, 280, 292, 296, 300};

// The cell vertex template's sample offsets: the centre, then the fan
// boundary from the minimum corner, closed.
constexpr std::uint8_t kTemplateX[10] = {1, 0, 1, 2, 2, 2, 1, 0, 0, 0};
// A cell is two samples wide, so an offset of 2 lands on the first sample of the next cell.
constexpr std::uint8_t kTemplateZ[10] = {1, 0, 0, 0, 1, 2, 2, 2, 1, 0};

}  // namespace

// The height data, attribute grid, palette, colour table, shade blocks and environment are not
// written here and keep what guest memory held, so a test fills those it depends on. The two game
// words hold one map, so the builder made last is the one they point at.
TerrainBuilder::TerrainBuilder(std::uint32_t base)
    : base_(base), map_(base), draw_state_(base + 0x1000), data_(base + 0x10000), next_(base + 0x110000), end_(base + 0x200000) {
  StoreU32(0x410694u, map_);
  StoreU32(0x41069Cu, draw_state_);
  StoreU32(map_ + 0, Area(0));
  for (std::uint32_t k = 0; k < 10; ++k) {
    StoreU8(map_ + 440 + 16 * k, kTemplateX[k]);
    StoreU8(map_ + 442 + 16 * k, kTemplateZ[k]);
    StoreU8(map_ + 443 + 16 * k, 1);
  }
  for (std::uint32_t a = 0; a < 2; ++a) {
    const std::uint32_t area = Area(a);
    const std::uint32_t data = Data(a);
    StoreU32(area + 0, data + kHeightTable);
    StoreU32(area + 4, data + kHeightData);
    StoreU32(area + 20, data + kAttributeTable);
    StoreU32(area + 24, data + kAttributeGrid);
    StoreU32(area + 48, data + kObjectTable);
    StoreU32(area + 52, data + kObjectGrid);
    StoreU32(area + 56, data + kInstances);
    StoreU32(area + 72, 0);
    StoreU8(area + 96, 1);
    StoreU32(area + 8, data + kShadeTable);
    StoreU32(area + 12, base + kShadeData);
    StoreU32(area + 16, data + kPalette);
    StoreU32(area + 28, data + kColourTable);
    StoreU32(area + 84, data + kEnvironment);
    for (std::uint32_t level = 0; level < 4; ++level) {
      StoreU32(area + 32 + 4 * level, data + kImageArrays + 0x1000 * level);
      for (std::uint32_t t = 0; t < 1024; ++t)
        StoreU32(data + kImageArrays + 0x1000 * level + 4 * t, TileImage(level, t));
    }
    // Entry i names block i, which gives every map square a block of its own until a test changes
    // the table.
    for (std::uint32_t i = 0; i < 256; ++i) {
      StoreU8(data + kHeightTable + i, static_cast<std::uint8_t>(i));
      StoreU8(data + kAttributeTable + i, static_cast<std::uint8_t>(i));
      StoreU8(data + kObjectTable + i, static_cast<std::uint8_t>(i));
      StoreU8(data + kShadeTable + i, static_cast<std::uint8_t>(i));
    }
    // Meshes are numbered from 0, so a zeroed grid would name the first mesh in every cell.
    guest::GuestMemory::Instance().Fill(data + kObjectGrid, 255, 0x10000);
  }
  for (std::uint32_t k = 0; k < std::size(kViewBufferFields); ++k)
    StoreU32(map_ + kViewBufferFields[k], base + kViewBuffers + 0x4000 * k);
  // This copies from the area records, so it has to come after they are filled.
  SetCurrentArea(0);
}

void TerrainBuilder::FillHeights(std::uint32_t a, std::uint8_t height) {
  guest::GuestMemory::Instance().Fill(Data(a) + kHeightData, height, 256 * 1024);
}

// The offset is (sz & 31) * 32 + (sx & 31) in a block of 32 x 32 samples. Sample (35, 18) is in
// cell (17, 9), so table entry 1 and offset 9 * 64 + 2 + 1 = 579. If several entries name the same
// block, the height changes in all their squares.
void TerrainBuilder::SetSample(std::uint32_t a, std::int32_t sx, std::int32_t sz, std::uint8_t height) {
  if (sx < 0 || sx > 511 || sz < 0 || sz > 511) throw std::out_of_range("terrain sample outside the map");
  const std::uint32_t cx = static_cast<std::uint32_t>(sx) >> 1, cz = static_cast<std::uint32_t>(sz) >> 1;
  const std::uint32_t block = LoadU8(Data(a) + kHeightTable + (cz >> 4) * 16 + (cx >> 4));
  const std::uint32_t offset = (cz & 15) * 64 + (cx & 15) * 2 + (static_cast<std::uint32_t>(sx) & 1) +
                               32 * (static_cast<std::uint32_t>(sz) & 1);
  SetHeightByte(a, block, offset, height);
}

void TerrainBuilder::SetHeightBlock(std::uint32_t a, std::uint32_t entry, std::uint8_t block) {
  StoreU8(Data(a) + kHeightTable + (entry & 255), block);
}
void TerrainBuilder::SetAttributeBlock(std::uint32_t a, std::uint32_t entry, std::uint8_t block) {
  StoreU8(Data(a) + kAttributeTable + (entry & 255), block);
}
void TerrainBuilder::SetObjectBlock(std::uint32_t a, std::uint32_t entry, std::uint8_t block) {
  StoreU8(Data(a) + kObjectTable + (entry & 255), block);
}

void TerrainBuilder::SetHeightByte(std::uint32_t a, std::uint32_t block, std::uint32_t offset, std::uint8_t height) {
  StoreU8(Data(a) + kHeightData + (block & 255) * 1024 + (offset & 1023), height);
}

// Cells wrap at 256 instead of throwing. Cell (20, 35) reads table entry 2 * 16 + 1 = 33 and, with
// the starting table, writes word 256 * 33 + 3 * 16 + 4 = 8500 of the grid.
void TerrainBuilder::SetAttribute(std::uint32_t a, std::uint32_t cx, std::uint32_t cz, std::uint16_t word) {
  const std::uint32_t block = LoadU8(Data(a) + kAttributeTable + ((cz >> 4) & 15) * 16 + ((cx >> 4) & 15));
  StoreU16(Data(a) + kAttributeGrid + 2 * ((cz & 15) * 16 + (cx & 15) + 256 * block), word);
}

void TerrainBuilder::SetObject(std::uint32_t a, std::uint32_t cx, std::uint32_t cz, std::uint8_t mesh) {
  const std::uint32_t block = LoadU8(Data(a) + kObjectTable + ((cz >> 4) & 15) * 16 + ((cx >> 4) & 15));
  StoreU8(Data(a) + kObjectGrid + block * 256 + (cz & 15) * 16 + (cx & 15), mesh);
}

// Sizes round up to 16 bytes, so 40 takes 48 and every block keeps the alignment of the region's
// start. Nothing is given back, and a request that throws has already moved next_ on.
std::uint32_t TerrainBuilder::Take(std::uint32_t size) {
  const std::uint32_t at = next_;
  next_ += (size + 15) & ~15u;
  if (next_ > end_) throw std::length_error("terrain builder: mesh data region full");
  return at;
}

// The vertex data is 9n + 4 words, rounded up to quadwords: 3 vertices need 31 words, so 8
// quadwords.
std::uint32_t TerrainBuilder::StripQuadwords(std::uint32_t vertices) { return (9 * vertices + 4 + 3) / 4; }

// A batch: the tag quadword (qwc in its low 16 bits), qwc quadwords of vertex
// data whose position array ends 8n + 4 bytes before the data's end, then
// five quadwords with the winding byte at +14 and MSCNT at +28.
std::uint32_t TerrainBuilder::WriteStrip(const TerrainStrip& strip) {
  const auto n = static_cast<std::uint32_t>(strip.vertices.size());
  // A size given by the strip must satisfy 4q >= 6n + 1, or the positions run back over the tag; 3
  // vertices need at least 5.
  const std::uint32_t q = strip.quadwords != 0 ? strip.quadwords : StripQuadwords(n);
  const std::uint32_t packet = Take(16 * q + 96);
  StoreU32(packet, 0x10000000u | q);
  // With n = 3 and q = 8 the positions start at +68 and end at +116, which is 8 * 3 + 4 = 28 bytes
  // before the data's end at +144.
  const std::uint32_t positions = packet + 16 * q + 12 - 24 * n;
  for (std::uint32_t k = 0; k < n; ++k) {
    for (std::uint32_t i = 0; i < 4; ++i) StoreF32(positions + 16 * k + 4 * i, strip.vertices[k][i]);
  }
  const std::uint32_t trailer = packet + 16 + 16 * q;
  StoreU8(trailer + 14, strip.winding);
  if (strip.marker) StoreU32(trailer + 28, 0x17000000u);
  return packet;
}

// The area's mesh count is the next free index and is raised only once the record is complete, so
// a throw on the way leaves the mesh uncounted.
std::uint32_t TerrainBuilder::AddMesh(std::uint32_t a, const TerrainMesh& mesh) {
  const std::uint32_t m = LoadU32(Area(a) + 72);
  if (m >= kMaxMeshes) throw std::length_error("terrain builder: too many meshes");
  const std::uint32_t instance = MeshInstance(a, m);
  const auto joints = static_cast<std::uint32_t>(mesh.joints.size());
  const std::uint32_t def = Take(40);
  // The spare 16 bytes here and below keep the two arrays at separate addresses even for a mesh
  // without joints.
  const std::uint32_t matrices = Take(64 * joints + 16);
  const std::uint32_t packets = Take(4 * joints + 16);
  StoreU32(def + 8, joints);
  std::int32_t triangles = 0;
  for (std::uint32_t j = 0; j < joints; ++j) {
    const TerrainJoint& joint = mesh.joints[j];
    for (std::uint32_t i = 0; i < 16; ++i) StoreF32(matrices + 64 * j + 4 * i, joint.matrix[i]);
    std::uint32_t first = 0;
    for (const TerrainStrip& strip : joint.strips) {
      const std::uint32_t packet = WriteStrip(strip);
      if (first == 0) first = packet;
      const auto n = static_cast<std::int32_t>(strip.vertices.size());
      // A strip of n vertices makes n - 2 triangles, so strips of 4 and 5 count 5; shorter strips
      // add none.
      if (n >= 3) triangles += n - 2;
    }
    // Only the first packet's address is stored. The joint's other strips and this return tag are
    // found by lying directly behind it, so nothing else may be taken in between.
    const std::uint32_t end = Take(16);
    StoreU32(end, 0x60000000u);
    StoreU32(packets + 4 * j, first != 0 ? first : end);
  }
  StoreU32(instance + 16, matrices);
  StoreU32(instance + 44, packets);
  StoreU32(instance + 48, def);
  StoreU32(instance + 56, mesh.surface);
  StoreF32(instance + 64, mesh.top);
  // A count of 0 or more from the mesh replaces the computed one, and only its low byte is kept:
  // 260 is stored as 4.
  StoreU8(instance + 72, static_cast<std::uint8_t>(mesh.triangle_count >= 0 ? mesh.triangle_count : triangles));
  StoreU32(Area(a) + 72, m + 1);
  if (LoadU32(map_ + 4) == a) SetCurrentArea(a);
  return m;
}

std::uint32_t TerrainBuilder::MeshInstance(std::uint32_t a, std::uint32_t m) const {
  return Data(a) + kInstances + 76 * m;
}

// AddMesh takes its next index from this count, so lowering it makes the next mesh overwrite an
// existing record.
void TerrainBuilder::SetMeshCount(std::uint32_t a, std::uint32_t count) { StoreU32(Area(a) + 72, count); }

void TerrainBuilder::SetAreaFlags(std::uint32_t a, std::uint8_t flags) { StoreU8(Area(a) + 96, flags); }

// The map keeps copies of the area's addresses, not of the data, so table and sample changes show
// without another call, while a changed address in the area record needs one.
void TerrainBuilder::SetCurrentArea(std::uint32_t a) {
  const std::uint32_t area = Area(a);
  StoreU32(map_ + 4, a);
  StoreU32(map_ + 8, LoadU32(area + 0));
  StoreU32(map_ + 12, LoadU32(area + 4));
  for (std::uint32_t k = 0; k < 3; ++k) StoreU32(map_ + 16 + 4 * k, LoadU32(area + 8 + 4 * k));
  StoreU32(map_ + 28, LoadU32(area + 20));
  StoreU32(map_ + 32, LoadU32(area + 24));
  for (std::uint32_t k = 0; k < 4; ++k) StoreU32(map_ + 36 + 4 * k, LoadU32(area + 32 + 4 * k));
  StoreU32(map_ + 52, LoadU32(area + 28));
}

// Both areas get the same images, and the address does not depend on the base. Level 1 of tile 2
// is 0x1800000 + 0x2A80 + 0x1000 = 0x1803A80.
std::uint32_t TerrainBuilder::TileImage(std::uint32_t level, std::uint32_t tile) {
  return kTileImages + kTileImageStride * (tile & 1023) + kLevelImageOffsets[level & 3];
}

std::uint32_t TerrainBuilder::Environment(std::uint32_t a) const { return Data(a) + kEnvironment; }
std::uint32_t TerrainBuilder::Palette(std::uint32_t a) const { return Data(a) + kPalette; }
std::uint32_t TerrainBuilder::ColourTable(std::uint32_t a) const { return Data(a) + kColourTable; }
// The field is a byte offset in the map record: 116 gives the first buffer, 120 the one 0x4000
// bytes on.
std::uint32_t TerrainBuilder::ViewBuffer(std::uint32_t field) const {
  for (std::uint32_t k = 0; k < std::size(kViewBufferFields); ++k)
    if (kViewBufferFields[k] == field) return base_ + kViewBuffers + 0x4000 * k;
  throw std::out_of_range("not a per-view buffer of the map");
}

// Takes the map square itself as the block number, which matches the shade tables as the
// constructor fills them. The blocks are shared, so a shade changes in both areas.
void TerrainBuilder::SetShadeSample(std::int32_t sx, std::int32_t sz, std::uint8_t shade) {
  if (sx < 0 || sx > 511 || sz < 0 || sz > 511) throw std::out_of_range("terrain sample outside the map");
  const std::uint32_t cx = static_cast<std::uint32_t>(sx) >> 1, cz = static_cast<std::uint32_t>(sz) >> 1;
  const std::uint32_t offset = (cz & 15) * 64 + (cx & 15) * 2 + (static_cast<std::uint32_t>(sx) & 1) +
                               32 * (static_cast<std::uint32_t>(sz) & 1);
  StoreU8(base_ + kShadeData + 1024 * ((cz >> 4) * 16 + (cx >> 4)) + offset, shade);
}

}  // namespace tavo::test
