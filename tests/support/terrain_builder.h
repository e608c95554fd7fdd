// Builds a synthetic terrain in guest memory for the terrain tests: a
// TerrainMap with its cell vertex template, two TerrainArea records and the
// TerrainDrawState, and per area a height cell table with its 1024-byte height
// blocks, the attribute and object block tables with their grids, and object
// meshes (ModelInstance records with their ModelDef joint count, joint
// matrices and strip mesh packets). Every block table starts as the identity
// (entry i names block i), every height and attribute 0 and every object cell
// empty (255). The guest words 0x410694 and 0x41069C point at the map and the
// draw state; area 0 is current and its fields are copied into the map.
// For the drawing passes each area also has a shade block table (identity)
// over shade blocks both areas share, a 256-colour palette, a terrain colour
// table, an environment record and the four image arrays of the tiles (tile t
// of level k at TileImage(k, t)); the map has its per-view buffers (cell and
// block lists, slot codes, tile caches), 16 KiB each, zeroed.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tavo::test {

using TerrainVertex = std::array<float, 4>;
using TerrainMatrix = std::array<float, 16>;  // four columns, translation in column 3

constexpr TerrainMatrix kTerrainIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// One batch of a mesh packet: a triangle strip.
struct TerrainStrip {
  std::vector<TerrainVertex> vertices;
  std::uint8_t winding = 0;     // the flag byte 14 bytes before the batch's MSCNT word
  bool marker = true;           // false: the batch holds no MSCNT word
  std::uint32_t quadwords = 0;  // the tag's qwc; 0 = the smallest that holds the vertices
};

struct TerrainJoint {
  TerrainMatrix matrix = kTerrainIdentity;  // the joint's world matrix (instance +16)
  std::vector<TerrainStrip> strips;
};

struct TerrainMesh {
  std::vector<TerrainJoint> joints;
  float top = 0.0f;                // +64: height of the top above the ground
  std::uint32_t surface = 0;       // +56: the word a hit reports
  std::int32_t triangle_count = -1;  // +72; -1 = the strips' own count
};

class TerrainBuilder {
 public:
  static constexpr std::uint32_t kDefaultBase = 0x1000000u;
  static constexpr std::uint32_t kMaxMeshes = 300;  // instance records reserved per area

  explicit TerrainBuilder(std::uint32_t base = kDefaultBase);

  std::uint32_t Map() const { return map_; }
  std::uint32_t Area(std::uint32_t a) const { return map_ + 0x800 + 100 * a; }
  std::uint32_t DrawState() const { return draw_state_; }

  // Heights: samples are 1024 units apart, two per cell on each axis; sample
  // (sx, sz) for sx, sz in 0..511 is the one at world (sx * 1024 - 262144,
  // sz * 1024 - 262144), stored in the block the cell table names for its cell.
  void FillHeights(std::uint32_t a, std::uint8_t height);
  void SetSample(std::uint32_t a, std::int32_t sx, std::int32_t sz, std::uint8_t height);
  // Entry `entry` of the height cell table (or the attribute / object tables).
  void SetHeightBlock(std::uint32_t a, std::uint32_t entry, std::uint8_t block);
  void SetAttributeBlock(std::uint32_t a, std::uint32_t entry, std::uint8_t block);
  void SetObjectBlock(std::uint32_t a, std::uint32_t entry, std::uint8_t block);
  // The raw byte of a height block.
  void SetHeightByte(std::uint32_t a, std::uint32_t block, std::uint32_t offset, std::uint8_t height);

  // The 16-bit attribute word of cell (cx, cz), 0..255 each.
  void SetAttribute(std::uint32_t a, std::uint32_t cx, std::uint32_t cz, std::uint16_t word);
  // The object byte of cell (cx, cz): the mesh standing there, 255 none.
  void SetObject(std::uint32_t a, std::uint32_t cx, std::uint32_t cz, std::uint8_t mesh);
  // Appends a mesh to the area's ModelInstance array (area +56, count +72);
  // returns its index.
  std::uint32_t AddMesh(std::uint32_t a, const TerrainMesh& mesh);
  std::uint32_t MeshInstance(std::uint32_t a, std::uint32_t m) const;
  // Sets the area's mesh count word without adding records.
  void SetMeshCount(std::uint32_t a, std::uint32_t count);

  void SetAreaFlags(std::uint32_t a, std::uint8_t flags);
  // Makes area a current: map +4 and the map's working copies.
  void SetCurrentArea(std::uint32_t a);

  // The shade byte of sample (sx, sz), as SetSample places heights.
  void SetShadeSample(std::int32_t sx, std::int32_t sz, std::uint8_t shade);
  std::uint32_t Palette(std::uint32_t a) const;       // 256 colour words
  std::uint32_t ColourTable(std::uint32_t a) const;   // 64 quadwords
  std::uint32_t Environment(std::uint32_t a) const;   // the AreaEnvironment record (area +84)
  // The buffer a per-view field of the map (+116, +256, +300, ...) holds.
  std::uint32_t ViewBuffer(std::uint32_t field) const;
  // Where tile t's image of level k lies (the image arrays hold these).
  static std::uint32_t TileImage(std::uint32_t level, std::uint32_t tile);

  // The strip's qwc when none is given: the smallest with (4q - 4) / 9 = n.
  static std::uint32_t StripQuadwords(std::uint32_t vertices);

 private:
  std::uint32_t Data(std::uint32_t a) const { return data_ + 0x80000 * a; }
  std::uint32_t Take(std::uint32_t size);
  std::uint32_t WriteStrip(const TerrainStrip& strip);

  std::uint32_t base_;
  std::uint32_t map_;
  std::uint32_t draw_state_;
  std::uint32_t data_;
  std::uint32_t next_;  // bump pointer for mesh data
  std::uint32_t end_;
};

}  // namespace tavo::test
