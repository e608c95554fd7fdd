#include "world_view_builder.h"

#include <cstring>
#include <stdexcept>

#include "framework/display.h"
#include "framework/maths.h"
#include "guest_math_tables.h"
#include "guest_memory.h"
#include "guest_memory_fixture.h"
#include "model_data_builder.h"
#include "sky_record_builder.h"
#include "texture_data_builder.h"
#include "translated_registry.h"
#include "world/models/joints.h"
#include "world/models/lighting_block.h"
#include "world/models/model_defs.h"
#include "world/render/terrain_pages.h"
#include "world/terrain/terrain_map.h"

namespace tavo::test {

namespace {

using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU64;
using guest::StoreU8;

constexpr float kLookDown = -1.5707964f;  // about X by minus a quarter turn: the view axis points down (+y)

// Guest addresses of this view's records (clear of the fixture's).
constexpr std::uint32_t kMissionContext = 0x4C0000u;
constexpr std::uint32_t kSkyState = 0x4C3000u;
constexpr std::uint32_t kMathTables = 0x4C8000u;
constexpr std::uint32_t kSeaBuffers = 0x1A00000u;  // four of 256 KiB
constexpr std::uint32_t kEffectArena = 0x1E00000u;
constexpr std::uint32_t kWorkArena = 0x1B00000u, kWorkArenaSize = 0x100000u;
constexpr std::uint32_t kObjectData = 0x1300000u, kObjectDef = 0x1308000u, kObjectInstances = 0x1309000u;
constexpr std::uint32_t kObjectLists = 0x130F000u, kObjectTextures = 0x1310000u;
constexpr std::uint32_t kUnits = 0x1320000u, kUnitHeader = 0x1328000u;
constexpr std::uint32_t kUnitTable = 0x1330000u, kUnitEntries = 0x1330100u, kUnitVariants = 0x1332000u;
constexpr std::uint32_t kUnitLevels = 0x1334000u;  // per unit 0x200: four level instances 76 bytes apart
constexpr std::uint32_t kUnitData = 0x1340000u, kUnitDef = 0x1348000u, kUnitTexture = 0x1349000u;
constexpr std::uint32_t kModelSet = 0x134C000u;
constexpr std::uint32_t kPoseScratch = 0x134E000u;  // identity parent matrix, joint counter
constexpr std::uint32_t kMaxUnits = 64, kMaxObjects = 64;

// A 1600 x 1600 square, level, `y` below the model origin, as one
// four-vertex strip: texture coordinates at the texture's centre (4096 is
// 1.0), the vertex colour bytes R, G, B, A of `colour`.
SyntheticModel SquareModel(float y, std::uint32_t colour) {
  SyntheticModel model;
  model.version = 191;
  SyntheticNode node;
  MeshBatch batch;
  const float corners[4][2] = {{-800.0f, -800.0f}, {800.0f, -800.0f}, {-800.0f, 800.0f}, {800.0f, 800.0f}};
  for (const auto& c : corners) {
    MeshVertex v;
    v.a = {2048, 2048, 4096, 0};
    v.b = {static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
           static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 24)};
    v.position = {c[0], y, c[1], 1.0f};
    batch.vertices.push_back(v);
  }
  // Interleaved as the model program reads them; the trailer sets the
  // write cycle back to 1/1, unpacks the batch header (vertex count 4, no
  // lighting, the whole strip) to 23 and starts the program.
  batch.unpack_addresses = {32, 33, 34, 35};
  batch.trailer = {};
  batch.trailer[0] = 0x10000004u;  // cnt 4
  batch.trailer[2] = 0x01000101u;  // STCYCL 1/1
  batch.trailer[3] = 0x6C018017u;  // UNPACK V4-32, one quadword to 23, relative
  batch.trailer[4] = 4;
  batch.trailer[8] = 0x17000000u;  // MSCNT
  node.mesh.push_back(batch);
  model.nodes.push_back(node);
  return model;
}

// A one-colour 8 x 8 32-bit texture without a CLUT.
void WriteUniformTexture(std::uint32_t at, std::uint32_t colour) {
  SyntheticTexture texture;
  texture.psm = 0;
  texture.width = 8;
  texture.height = 8;
  texture.clut = false;
  WriteTextureData(at, texture);
  for (std::uint32_t i = 0; i < 64; ++i) StoreU32(at + 32 + 4 * i, colour);
}

// The instance's joint matrices brought to the rest pose under an identity
// parent.
void RestPose(std::uint32_t instance) {
  const std::uint32_t parent = kPoseScratch, counter = kPoseScratch + 64;
  for (std::uint32_t k = 0; k < 16; ++k) StoreF32(parent + 4 * k, k % 5 == 0 ? 1.0f : 0.0f);
  StoreU32(counter, 0);
  game::UpdateJointMatrices(instance, counter, parent, parent, 0);
}

}  // namespace

WorldViewBuilder::WorldViewBuilder(const WorldViewRecipe& recipe) : recipe_(recipe) {
  if (recipe_.units > kMaxUnits || recipe_.objects > kMaxObjects)
    throw std::out_of_range("world view: too many models");
  WriteGuestMathTables(kMathTables);
  WriteFittedVu0SineCoefficients();
  WriteContext();
  terrain_.emplace();
  WriteCamera();
  WriteTerrain();
  WriteSea();
  WriteObjects();
  WriteUnits();
}

std::uint32_t WorldViewBuilder::TerrainColour(std::uint32_t i) { return 0x80000000u | (i * 0x010305u & 0xFFFFFFu); }

std::uint8_t WorldViewBuilder::TileTexel(std::uint32_t x, std::uint32_t y) {
  return static_cast<std::uint8_t>(((x / 8) * 3 + (y / 8) * 5) & 31);
}

std::uint32_t WorldViewBuilder::VifSetupList() {
  constexpr std::uint32_t kTag = 0x1F00000u, kList = 0x1F00100u;
  StoreU32(kTag, 0x70000000u);       // end, no quadwords
  StoreU32(kTag + 4, 0);
  StoreU32(kTag + 8, 0x03000000u);   // BASE 0
  StoreU32(kTag + 12, 0x02000200u);  // OFFSET 0x200
  StoreU32(kList, kTag);
  StoreU32(kList + 4, kTag);
  return kList;
}

void WorldViewBuilder::NextFrame() {
  StoreU32(kContext + 56, kPackets);
  guest::GetViewPacketMarks().current.clear();
}

void WorldViewBuilder::WriteContext() const {
  StoreU32(0x4104A8u, kContext);
  StoreU32(0x4104C4u, kWorkArea);
  StoreU32(0x4104A4u, kMissionContext);
  StoreU32(0x410688u, kLightingBlock);
  StoreU32(0x41068Cu, kSeaSurface);
  StoreU32(0x4104D0u, kSkyState);
  StoreU32(0x4104D4u, kSkyRecord);
  StoreU32(0x4106B4u, kEffectArena);
  // The work arena the model instances take their joint arrays from.
  StoreU32(0x411788u, kWorkArena);
  StoreU32(0x411784u, kWorkArenaSize);
  StoreU32(0x41178Cu, 0);
  StoreU32(kContext + 56, kPackets);
  const auto w = static_cast<std::uint16_t>(recipe_.width), h = static_cast<std::uint16_t>(recipe_.height);
  StoreU16(kContext + 112, w);
  StoreU16(kContext + 114, h);
  StoreU16(kContext + 116, w);
  StoreU16(kContext + 118, h);
  StoreU32(kContext + 120, 0x00303030u);
  StoreU8(kContext + 125, 0x31);  // 24-bit Z
  StoreU8(kContext + 126, 3);     // depth test GREATER
  game::SetupDisplayEnv();
  game::InitLightingBlock(kLightingBlock);
  // The clear primitive's GIF tag: one PACKED sprite with A+D, RGBAQ,
  // XYZ2, XYZ2, A+D.
  guest::StoreU64(0x404670u, 1 | 1ull << 15 | 1ull << 46 | 6ull << 47 | 5ull << 60);
  guest::StoreU64(0x404678u, 0xE551Eu);
  // The VU1 programs: terrain (its size word gives one quadword), model,
  // object.
  StoreU16(0x4021F0u, 1);
  StoreU32(0x402204u, 0x4A010000u);
  StoreU32(0x297C14u, 0x4A010000u);
  StoreU32(0x298AD4u, 0x4A010000u);
  StoreU64(kWorkArea + 6120, 5);  // CLAMP_1 of the 3D scene
  // One view: active, cleared, with its scene, of no player (no own
  // aircraft), view mode 1.
  StoreU8(kWorkArea + 5712, 1);
  StoreU32(kWorkArea, 0xC0000001u);
  StoreU8(kWorkArea + 5, 0);
  StoreU8(kWorkArea + 6, 5);
  StoreU8(kWorkArea + 7, 1);
  StoreF32(kWorkArea + 536, recipe_.focal);  // projection scale of the unit levels
  guest::GetViewPacketMarks().current.clear();
}

void WorldViewBuilder::WriteCamera() const {
  const std::uint32_t c = kCamera;
  WriteGuestVector(c, 0.0f, -recipe_.camera_height, 0.0f, 1.0f);
  WriteGuestVector(c + 16, kLookDown, 0.0f, 0.0f, 0.0f);
  StoreF32(c + 352, static_cast<float>(recipe_.width));
  StoreF32(c + 356, static_cast<float>(recipe_.height));
  StoreF32(c + 360, recipe_.focal);
  StoreF32(c + 364, 16.0f);
  StoreF32(c + 368, 200000.0f);
  StoreF32(c + 376, 2048.0f);
  StoreF32(c + 380, 2048.0f);
  StoreF32(c + 384, 1.0f);
  StoreF32(c + 388, 1.0f);
  StoreF32(c + 400, 1.0f);
  StoreF32(c + 404, 16777000.0f);
  StoreU16(c + 392, 0);
  StoreU16(c + 394, 0);
  StoreU16(c + 396, static_cast<std::uint16_t>(recipe_.width));
  StoreU16(c + 398, static_cast<std::uint16_t>(recipe_.height));
  game::ComputeCameraMatrices(c);
  StoreU64(c + 424, 0x40);
  StoreU64(c + 440, 0x41);
}

void WorldViewBuilder::WriteTerrain() {
  const std::uint32_t map = terrain_->Map();
  game::InitTerrainPacketTemplates(map);
  // Flat at height byte 10 (y = -800), tile 1 on every cell.
  terrain_->FillHeights(0, 10);
  for (std::uint32_t z = 0; z < 256; ++z)
    for (std::uint32_t x = 0; x < 256; ++x) terrain_->SetAttribute(0, x, z, 1);
  for (std::uint32_t k = 0; k < 4; ++k) {
    const std::uint32_t m = 64u >> k;
    for (std::uint32_t y = 0; y < m; ++y)
      for (std::uint32_t x = 0; x < m; ++x)
        StoreU8(TerrainBuilder::TileImage(k, 1) + y * m + x, TileTexel(x << k, y << k));
  }
  for (std::uint32_t i = 0; i < 256; ++i) StoreU32(terrain_->ColourTable(0) + 4 * i, TerrainColour(i));
  // Vertex colours: shade 0 the land (alpha 0x80 keeps the sea out), shade
  // 1 lets the sea through (alpha 0x20).
  StoreU32(terrain_->Palette(0), 0x80808080u);
  StoreU32(terrain_->Palette(0) + 4, 0x20808080u);
  for (std::int32_t sz = 0; sz < 512; ++sz)
    for (std::int32_t sx = 0; sx < 512 - sz; ++sx) terrain_->SetShadeSample(sx, sz, 1);
  // Mip K bases of the terrain and the objects: with the focal length's
  // share (focal / 64) taken off, K = -240 (-15 levels), so level 0 serves
  // up to 2^15 units away.
  const auto k_base = static_cast<std::uint16_t>(-240 + static_cast<std::int32_t>(recipe_.focal) / 64);
  StoreU16(map + 236, k_base);
  StoreU16(map + 240, k_base);

  SkyRecordBuilder record;
  record.fog_start = 1e6f;
  record.sky_distance = 2e6f;  // the far distance
  record.high_height = 1000.0f;
  record.Write(kSkyRecord);
}

void WorldViewBuilder::WriteSea() const {
  // On, without the area's texture record (bit 7); its four vertex buffers
  // and set-up quadwords: ALPHA_1 = Cs x Ad + Cd, TEX0_1 the 64 x 64
  // texture at block 0x3C00 (one block wide, 32-bit), colour and alpha,
  // modulated.
  StoreU8(terrain_->Map() + 244, 0x81);
  for (std::uint32_t k = 0; k < 4; ++k) StoreU32(kSeaSurface + 32 + 4 * k, kSeaBuffers + 0x40000u * k);
  StoreU64(kSeaSurface + 56, 0x10000003);
  StoreU64(kSeaSurface + 64, 0x5000000300000000ull);
  StoreU64(kSeaSurface + 72, 0x1000000000000002ull);
  StoreU64(kSeaSurface + 80, 0xE);
  StoreU64(kSeaSurface + 88, 0x58);
  StoreU64(kSeaSurface + 96, 0x42);
  StoreU64(kSeaSurface + 120, 0x3C00ull | 1ull << 14 | 6ull << 26 | 6ull << 30 | 1ull << 34);
  StoreU64(kSeaSurface + 128, 0x06);
}

std::vector<std::uint8_t> WorldViewBuilder::SeaTextureUpload() const {
  // A+D: BITBLTBUF (block 0x3C00, width 1, 32-bit), TRXPOS 0, TRXREG
  // 64 x 64, TRXDIR 0; then IMAGE of 1024 quadwords.
  std::vector<std::uint64_t> q = {0x1000000000008004ull, 0xE, 0x3C00ull << 32 | 1ull << 48, 0x50, 0, 0x51,
                                  64 | 64ull << 32, 0x52, 0, 0x53, 0x0800000000008400ull, 0};
  const std::uint64_t c = recipe_.sea_colour;
  for (int i = 0; i < 64 * 64 / 2; ++i) q.push_back(c | c << 32);
  std::vector<std::uint8_t> bytes(8 * q.size());
  std::memcpy(bytes.data(), q.data(), bytes.size());
  return bytes;
}

void WorldViewBuilder::WriteObjects() {
  // One mesh (the square 1600 above the ground) standing in cells
  // (129 + 2k, 126); one texture list of four uniform levels in slot 0.
  WriteModelData(kObjectData, SquareModel(-1600.0f, recipe_.object_colour));
  game::InitModelDef(kObjectDef, kObjectData);
  game::InitModelInstance(kObjectInstances, kObjectDef);
  RestPose(kObjectInstances);
  const std::uint32_t area = terrain_->Area(0);
  StoreU32(area + 56, kObjectInstances);
  StoreU32(area + 72, 1);
  StoreU32(area + 76, 1);
  StoreU32(area + 60, kObjectLists);
  StoreU32(kObjectLists, kObjectLists + 16);
  for (std::uint32_t j = 0; j < 4; ++j) {
    WriteUniformTexture(kObjectTextures + 0x400 * j, recipe_.object_texel);
    StoreU32(kObjectLists + 16 + 4 * j, kObjectTextures + 0x400 * j);
  }
  for (std::uint32_t k = 0; k < recipe_.objects; ++k) terrain_->SetObject(0, 129 + 2 * (k % 8), 126 - 2 * (k / 8), 0);
  game::LoadTerrainAreaRegisters(terrain_->DrawState());
}

void WorldViewBuilder::WriteUnits() const {
  // Units 0 and 1 (the players) have no model; units 2.. one kind, class 0,
  // the square 400 above their origin, in a row west of the view's centre.
  const std::uint32_t count = recipe_.units + 2;
  StoreU32(0x410640u, kUnitHeader);
  StoreU32(kUnitHeader, count);
  StoreU32(0x4106A0u, kUnitTable);
  StoreU32(0x4106A4u, kModelSet);
  StoreU32(kUnitTable, kUnitEntries);
  WriteModelData(kUnitData, SquareModel(-400.0f, recipe_.unit_colour));
  game::InitModelDef(kUnitDef, kUnitData);
  WriteUniformTexture(kUnitTexture, recipe_.unit_texel);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t unit = kUnits + 0x100 * i;
    StoreU32(0x2A1F70u + 4 * i, unit);
    if (i < 2) continue;
    const std::uint32_t entry = kUnitEntries + 24 * i, variant = kUnitVariants + 32 * i;
    const std::uint32_t levels = kUnitLevels + 0x200 * i;
    StoreU32(unit + 76, 0x20000000u);
    StoreU8(unit + 90, 0);
    StoreU32(entry + 4, 1);
    StoreU32(entry + 8, variant);
    StoreU32(variant + 0, levels);
    StoreU32(variant + 8, kUnitTexture);
    StoreU32(variant + 12, 7);
    StoreU32(variant + 16, 4);
    StoreU32(variant + 20, 0);
    for (std::uint32_t level = 0; level < 4; ++level) {
      game::InitModelInstance(levels + 76 * level, kUnitDef);
      RestPose(levels + 76 * level);
    }
    const float k = static_cast<float>((i - 2) % 8), row = static_cast<float>((i - 2) / 8);
    WriteGuestVector(unit, -4096.0f - 3072.0f * k, -2800.0f, 2048.0f + 3072.0f * row, 1.0f);
  }
}

}  // namespace tavo::test
