// The terrain of a flight mission: a square of 256 x 256 grid cells of 2048
// world units centred on the origin, in blocks of 16 x 16 cells, with a height
// grid, a surface-kind grid and the object meshes standing in some cells.
// Three guest records hold it: the TerrainMap (the map and the working copy of
// its current area), the two TerrainArea records it points at, and the
// TerrainDrawState with the per-area object instance tables that drawing and
// collision read. All offsets below are byte offsets of the game's data
// format; y grows downward, so a height above the ground is a negative y.
#pragma once

#include <cstdint>

namespace tavo::game {

// Guest words holding the addresses of the two records.
constexpr std::uint32_t kTerrainMapWord = 0x410694u;
constexpr std::uint32_t kTerrainDrawStateWord = 0x41069Cu;

// Grid geometry.
constexpr std::int32_t kTerrainCellSize = 2048;      // world units per grid cell
constexpr std::int32_t kTerrainCellsPerSide = 256;   // cells 0..255 on each axis
constexpr std::int32_t kTerrainCellBias = 128;       // cell = floor(c / 2048) + 128
constexpr std::int32_t kTerrainBlockCells = 16;      // a block is 16 x 16 cells
constexpr std::uint32_t kTerrainHeightBlockBytes = 1024;  // 32 x 32 height bytes
constexpr std::uint32_t kTerrainNoObject = 255;      // object byte of an empty cell

namespace terrain_area {
constexpr std::uint32_t kHeightCellTable = 0;     // u32: 256-byte block table
constexpr std::uint32_t kHeightData = 4;          // u32: 1024-byte height blocks
constexpr std::uint32_t kData8 = 8;               // u32 x 3: copied to map +16, +20, +24
constexpr std::uint32_t kAttributeTable = 20;     // u32: 256-byte block table
constexpr std::uint32_t kAttributeGrid = 24;      // u32: blocks of 256 u16 words
constexpr std::uint32_t kData28 = 28;             // u32: copied to map +52
constexpr std::uint32_t kData32 = 32;             // u32 x 4: copied to map +36..+48
constexpr std::uint32_t kObjectTable = 48;        // u32: 256-byte block table
constexpr std::uint32_t kObjectGrid = 52;         // u32: blocks of 256 mesh bytes
constexpr std::uint32_t kObjectMeshes = 56;       // u32: array of ModelInstance records
constexpr std::uint32_t kTextureLists = 60;       // u32: array of texture-list pointers
constexpr std::uint32_t kTextureRecord = 64;      // u32: copied to map +248
constexpr std::uint32_t kLightObjects = 68;       // u32: array of light-object addresses
constexpr std::uint32_t kMeshCount = 72;          // u32
constexpr std::uint32_t kTextureListCount = 76;   // u32
constexpr std::uint32_t kLightObjectCount = 80;   // u32
constexpr std::uint32_t kEnvironment = 84;        // u32: AreaEnvironment record
constexpr std::uint32_t kWorkBlock = 88;          // u32: 64-byte block allocated at set-up
constexpr std::uint32_t kSkyRecord = 92;          // u32: the area's SkyRecord
constexpr std::uint32_t kFlags = 96;              // u8
constexpr std::uint32_t kSize = 100;
constexpr std::uint32_t kCount = 2;
constexpr std::uint8_t kFlagObjectTables = 0x01;  // the area has object tables in the draw state
}  // namespace terrain_area

namespace terrain_map {
constexpr std::uint32_t kAreas = 0;               // u32: the two TerrainArea records
constexpr std::uint32_t kCurrentArea = 4;         // u32: 0 or 1
constexpr std::uint32_t kHeightCellTable = 8;     // u32: copy of area +0
constexpr std::uint32_t kHeightData = 12;         // u32: copy of area +4
constexpr std::uint32_t kData16 = 16;             // u32 x 3: copies of area +8, +12, +16
constexpr std::uint32_t kAttributeTable = 28;     // u32: copy of area +20
constexpr std::uint32_t kAttributeGrid = 32;      // u32: copy of area +24
constexpr std::uint32_t kData36 = 36;             // u32 x 4: copies of area +32..+44
constexpr std::uint32_t kData52 = 52;             // u32: copy of area +28
constexpr std::uint32_t kLightDirection = 64;     // vec4: unit direction from the angles at +136, +140
constexpr std::uint32_t kScale80 = 80;            // 4 floats (+80, +84, +88, +92)
constexpr std::uint32_t kDetailDistances = 96;   // 4 floats: this view's +80.. plus 3, 4, 5, 6 x focal length
constexpr std::uint32_t kVisibleCellCount = 112;  // u32
constexpr std::uint32_t kVisibleCellsX = 116;     // u32: 16-bit cell x per entry
constexpr std::uint32_t kVisibleCellsZ = 120;     // u32: 16-bit cell z per entry
constexpr std::uint32_t kVisibleBlockCount = 124; // u32: visible 8 x 8-cell blocks
constexpr std::uint32_t kVisibleBlocksX = 128;    // u32: 16-bit x of each block's first cell
constexpr std::uint32_t kVisibleBlocksZ = 132;    // u32: 16-bit z of each block's first cell
constexpr std::uint32_t kDirectionAngleX = 136;   // f32 radians
constexpr std::uint32_t kDirectionAngleY = 140;   // f32 radians
constexpr std::uint32_t kEnvironment144 = 144;    // environment values +144..+184
constexpr std::uint32_t kFogColour = 160;         // u32: this view's fog colour
constexpr std::uint32_t kFarDistance = 164;       // f32: fog end, also the draw distance
constexpr std::uint32_t kFogStart = 168;          // f32
constexpr std::uint32_t kEnvironment236 = 236;    // environment values +236..+244
constexpr std::uint32_t kMipBase = 238;           // s16: this view's mip K, +236 less focal / 64
constexpr std::uint32_t kObjectPassBase = 240;    // s16
constexpr std::uint32_t kObjectPassValue = 242;   // u16: placed in the object pass's set-up packet
constexpr std::uint32_t kPassFlags = 244;         // u32: bit 0 sea on, bit 2 trilinear terrain
constexpr std::uint32_t kTextureRecord = 248;     // u32: copy of area +64
constexpr std::uint32_t kDetailClasses = 256;     // u32: visible cells' detail class bytes
constexpr std::uint32_t kWorkBuffers = 260;       // u32 words +260..+300
constexpr std::uint32_t kCellBlocks = 264;        // u32: visible cells' block index bytes
constexpr std::uint32_t kCellPositions = 268;     // u32: visible cells' in-block position bytes
constexpr std::uint32_t kCellDistances = 276;     // u32: visible cells' distance floats
constexpr std::uint32_t kTileMipMasks = 280;      // u32: byte per tile, the levels uploaded with its slot
constexpr std::uint32_t kViewerCellX = 284;       // u16
constexpr std::uint32_t kViewerCellZ = 286;       // u16
constexpr std::uint32_t kNextSlot = 288;          // u32: next free texture slot
constexpr std::uint32_t kCellSlotCodes = 292;     // u32: visible cells' 16-bit slot codes
constexpr std::uint32_t kCellTiles = 296;         // u32: visible cells' 16-bit tile indices
constexpr std::uint32_t kTileSlots = 300;         // u32: 16-bit slot per tile (1024 = none)
constexpr std::uint32_t kPacketTemplates = 304;   // +304..+668
// Cell vertex template: ten 16-byte slots; byte +0 sample x offset (0..2),
// +1 height byte, +2 sample z offset (0..2), +3 set to 1. Slot 0 is the cell
// centre, slots 1..9 the fan boundary closed back to its first sample.
constexpr std::uint32_t kCellVertexTemplate = 440;
constexpr std::uint32_t kCellVertexSlotBytes = 16;
constexpr std::uint32_t kCellVertexSlots = 10;
constexpr std::uint32_t kCellVertexHeight = 1;    // byte offset of the height inside a slot
constexpr std::uint32_t kTextureUploads = 688;    // + 112 x level, level 0..3
constexpr std::uint32_t kMipDistances = 1136;     // 4 floats
constexpr std::uint32_t kAmbientColour = 1200;    // u32
constexpr std::uint32_t kCollisionCellsX = 1208;  // 16 x u16
constexpr std::uint32_t kCollisionCellsZ = 1240;  // 16 x u16
constexpr std::uint32_t kCollisionCellCapacity = 16;
constexpr std::uint32_t kColumnRows = 1272;       // up to 18 x s32: the segment's row at each column boundary
constexpr std::uint32_t kColumnRowCapacity = 18;
}  // namespace terrain_map

namespace terrain_draw_state {
constexpr std::uint32_t kMeshCount = 0x7000;           // u32: current area's mesh count
constexpr std::uint32_t kMeshes = 0x7004;              // u32: current area's ModelInstance array
constexpr std::uint32_t kTextureListCount = 0x700C;    // u32
constexpr std::uint32_t kTextureLists = 0x7010;        // u32
constexpr std::uint32_t kObjectGrid = 0x7014;          // u32
constexpr std::uint32_t kObjectTable = 0x7018;         // u32
constexpr std::uint32_t kAreaInstanceLists = 0x7020;   // + 4a: per mesh, a word -> array of triangle lists
constexpr std::uint32_t kInstanceLists = 0x7028;       // current copy of +0x7020 + 4a
constexpr std::uint32_t kMeshCountAgain = 0x702C;      // u32: current mesh count (again)
constexpr std::uint32_t kInstanceCounts = 0x7030;      // current copy of +0x7034 + 4a
constexpr std::uint32_t kAreaInstanceCounts = 0x7034;  // + 4a: per mesh, a byte
constexpr std::uint32_t kAreaCellsX = 0x703C;          // + 4a: per mesh, a word -> cell-x bytes
constexpr std::uint32_t kAreaCellsZ = 0x7044;          // + 4a: per mesh, a word -> cell-z bytes
constexpr std::uint32_t kCellsX = 0x704C;              // current copy of +0x703C + 4a
constexpr std::uint32_t kCellsZ = 0x7050;              // current copy of +0x7044 + 4a
constexpr std::uint32_t kAreaTriangleCounts = 0x7054;  // + 4a: per mesh, a byte
constexpr std::uint32_t kTriangleCounts = 0x705C;      // current copy of +0x7054 + 4a
}  // namespace terrain_draw_state

// The fields of a ModelInstance and its ModelDef the terrain code reads.
namespace terrain_mesh {
constexpr std::uint32_t kJointMatrices = 16;     // u32: 64-byte matrix per joint
constexpr std::uint32_t kJointPackets = 44;      // u32: array of per-joint mesh packet addresses
constexpr std::uint32_t kDef = 48;               // u32: ModelDef
constexpr std::uint32_t kSurfaceKind = 56;       // u32: returned on a hit
constexpr std::uint32_t kTopHeight = 64;         // f32: height of the top above the ground
constexpr std::uint32_t kTriangleCount = 72;     // u8: strip triangles over all joints
constexpr std::uint32_t kInstanceBytes = 76;
constexpr std::uint32_t kDefJointCount = 8;      // ModelDef +8
}  // namespace terrain_mesh

namespace collision_triangle {
constexpr std::uint32_t kVertex0 = 0;   // x, y, z, w floats, world space
constexpr std::uint32_t kVertex1 = 16;
constexpr std::uint32_t kVertex2 = 32;
constexpr std::uint32_t kNormal = 48;   // unit normal x, y, z and its w
constexpr std::uint32_t kSize = 64;
}  // namespace collision_triangle

namespace segment_hit {
constexpr std::uint32_t kPoint = 0;      // x, y, z floats
constexpr std::uint32_t kFraction = 12;  // f32: 0 at the start, 1 at the end (1 = no hit)
constexpr std::uint32_t kSize = 16;
}  // namespace segment_hit

// Builds the object instance tables of both areas (those with the object
// table flag) from the work arena, then loads the register block for the
// current area. Run once per mission after the areas are loaded.
void BuildTerrainDrawState(std::uint32_t draw_state);
// Points the register block at the current area's (TerrainMap +4) tables.
void LoadTerrainAreaRegisters(std::uint32_t draw_state);
// Turns the strips of a mesh instance, placed by `matrix` (64 bytes, four
// column vectors), into CollisionTriangle records at `triangles`; returns how
// many it wrote, at most `limit` (a buffer of fixed size stops there).
std::uint32_t BuildMeshTriangles(std::uint32_t instance, std::uint32_t triangles, std::uint32_t matrix,
                                 std::uint32_t limit = 0xFFFFFFFFu);
// How many triangles BuildMeshTriangles would write for the instance, without
// writing any: the draw state sizes each list by the larger of this and the
// instance's own count byte.
std::uint32_t CountMeshTriangles(std::uint32_t instance);

}  // namespace tavo::game
