/*
 * Works in two passes over the same unit entries. SelectUnitModelLevels clips each unit against
 * the view and leaves a draw flag, texture, level and instance address in its entry;
 * DrawUnitModels then turns those entries into packets without testing visibility again. The
 * selection therefore has to run first, with the same table, for each view, because the next view
 * overwrites the entries. Both passes count units with FlightUnitCount and find the current
 * variant through CurrentUnitModelVariant. DirectionToAngles serves the node effects that need an
 * orientation as well as a position.
 */
#include "world/terrain/unit_drawing.h"

#include <algorithm>

#include "effects/stand_ins.h"
#include "framework/guest_frame.h"
#include "framework/maths.h"
#include "framework/packets.h"
#include "framework/sprite_packets.h"
#include "guest_math.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "vu0_math.h"
#include "world/models/joints.h"
#include "world/models/lighting_block.h"
#include "world/models/model_defs.h"
#include "world/models/model_sets.h"
#include "world/render/terrain_cells.h"
#include "world/sky/clip_tests.h"
#include "world/terrain/terrain_map.h"
#include "world/terrain/unit_models.h"
#include "world/terrain/unit_update.h"

namespace tavo::game {

using guest::FpuAdd;
using guest::FpuDiv;
using guest::FpuMul;
using guest::FpuSub;
using guest::LoadF32;
using guest::LoadS32;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU64;

namespace {

namespace ent = unit_model_entry_field;
namespace var = unit_model_variant_field;
namespace inst = model_instance_field;
namespace vf = unit_view_field;

constexpr std::uint32_t kUnitSlot = 6;
// Block 9472 is also the first mip level of the object textures in terrain_objects.h, so a unit
// texture and an object texture cannot both stay resident there.
constexpr std::uint32_t kUnitTextureBlock = 9472, kUnitClutBlock = 16168;
constexpr std::uint32_t kFlagsNear = 12, kFlagsFar = 8;
// Lies above the largest threshold, 100, so a unit given this size gets level 0 in every detail
// class.
constexpr float kCloseSize = 320.0f;
// Differs from the -1 of an empty variant and from the byte-sized kind numbers, so the first unit
// tested never matches it.
constexpr std::int32_t kNoGroup = -2;
constexpr std::uint32_t kDownAngleWord = 0x40E518u;
constexpr std::uint32_t kNodeEffectKind = 61, kNodeEffectAngles = 32;
constexpr std::uint32_t kNoExtra = 255;

// Projected-size thresholds of levels 0, 1 and 2 by the variant's class.
float Threshold(std::int32_t detail_class, std::uint32_t level) {
  static constexpr float kClass2[3] = {100.0f, 64.0f, 10.0f};
  static constexpr float kClass1[3] = {64.0f, 32.0f, 4.0f};
  static constexpr float kClass0[3] = {32.0f, 8.0f, 2.0f};
  if (detail_class == 2) return kClass2[level];
  if (detail_class == 1) return kClass1[level];
  return kClass0[level];
}

// Counts how many thresholds the size fails to exceed, giving 0 (largest) to 3 (smallest). The
// comparison is strict: in class 1 a size of 64 fails 64, passes 32 and gets level 1. In class 2 a
// size of 5 fails 100, 64 and 10 and gets level 3. Testing level < 3 first keeps Threshold inside
// its three-element arrays.
std::uint32_t LevelOfSize(std::int32_t detail_class, float size) {
  std::uint32_t level = 0;
  while (level < 3 && !(size > Threshold(detail_class, level))) ++level;
  return level;
}

void PutWords(std::uint32_t at, std::uint32_t w0, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3) {
  StoreU32(at, w0);
  StoreU32(at + 4, w1);
  StoreU32(at + 8, w2);
  StoreU32(at + 12, w3);
}
// One A+D quadword for the GS: the register's value in the low 64 bits, the register number in the
// high 64 bits.
void PutAd(std::uint32_t at, std::uint64_t value, std::uint64_t reg) {
  StoreU64(at, value);
  StoreU64(at + 8, reg);
}

std::uint32_t UnitAddress(std::uint32_t i) { return LoadU32(kUnitPointerTable + 4 * i); }

// Places and draws the effects attached to a model's joints. The joint data comes from the
// variant's first instance, whatever level was chosen for drawing. The effect records belong to
// the model kind and are shared by its units, so position and angles must be written again right
// before each draw.
void DrawUnitNodeEffects(std::uint32_t variant, std::uint32_t camera, std::uint32_t depth, std::uint32_t world,
                         std::uint32_t rotation, std::uint32_t direction) {
  const std::uint32_t extras = LoadU32(variant + var::kExtras);
  if (extras == 0) return;
  const std::uint32_t instance = LoadU32(variant + var::kInstances);
  const std::uint32_t joints =
      std::min(LoadU32(LoadU32(instance + inst::kDef) + model_def_field::kJointCount), kMaxModelJoints);
  const std::uint32_t indices = LoadU32(instance + inst::kExtraIndices);
  const std::uint32_t origins = LoadU32(instance + inst::kOrigins);
  const std::uint32_t axes = LoadU32(instance + inst::kAxes);
  for (std::uint32_t j = 0; j < joints; ++j) {
    // The byte is an index into the list of effect addresses: a value of 3 picks the word at
    // extras + 12, while 255 marks a joint without an effect.
    const std::uint32_t b = LoadU8(indices + j);
    if (b == kNoExtra) continue;
    const std::uint32_t effect = LoadU32(extras + 4 * b);
    sce::TransformVector(effect, world, origins + 16 * j);
    if (LoadU8(effect + kNodeEffectKind) > 2) {
      // The axis goes through the rotation matrix alone; the world matrix would add the unit's
      // position to what must stay a pure direction.
      sce::TransformVector(direction, rotation, axes + 16 * j);
      DirectionToAngles(effect + kNodeEffectAngles, direction);
    }
    DrawNodeEffect(camera, depth, effect);
  }
}

}  // namespace

void SelectUnitModelLevels(std::uint32_t table, std::uint32_t view) {
  GuestFrame frame(80);
  const std::uint32_t clip = frame.at(0), result = frame.at(64);
  std::int32_t group = kNoGroup;
  float radius = 0.0f;
  const std::uint32_t entries = LoadU32(table + unit_model_table_field::kEntries);
  const std::uint32_t model_set = LoadU32(kFlightModelSetWord);
  const std::uint32_t map = LoadU32(kTerrainMapWord);
  const std::uint32_t count = FlightUnitCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t entry = entries + kUnitModelEntrySize * i;
    // Cleared before any of the skips below, so a unit left out of this view cannot be drawn from
    // what an earlier view stored.
    StoreU32(entry + ent::kDrawFlags, 0);
    StoreU32(entry + ent::kChosenInstance, 0);
    const std::uint32_t unit = UnitAddress(i);
    if ((LoadU32(unit + unit_field::kFlags) & unit_flag::kHasModel) == 0) continue;
    const std::uint32_t variant = CurrentUnitModelVariant(table, i);
    if (variant == 0) continue;
    std::uint32_t instances;
    if (i > 1) {
      instances = LoadU32(variant + var::kInstances);
      StoreU32(entry + ent::kTexture, LoadU32(variant + var::kTexture));
    } else {
      // Only the low two bits of the mode byte count: a value of 5 gives mode 1 and keeps the
      // player's own aircraft in.
      if (i == LoadU8(view + vf::kUnitIndex) && (LoadU8(view + vf::kMode) & 3) != 1) continue;
      // Units 0 and 1 take instances and texture from the flight model set instead of the variant,
      // and their upload flag is set outright.
      instances = LoadU32(LoadU32(model_set + model_set_field::kCollisionInstances) + 4 * i);
      StoreU32(entry + ent::kTexture, LoadU32(LoadU32(model_set + model_set_field::kCollisionData) + 4 * i));
      StoreU32(entry + ent::kDrawFlags, kUnitEntryUploadTexture);
    }
    const std::int32_t kind = LoadS32(variant + var::kKind);
    if (kind != group) {
      radius = LoadF32(instances + inst::kSizeWord);
      StoreU32(entry + ent::kDrawFlags, LoadU32(entry + ent::kDrawFlags) | kUnitEntryUploadTexture);
      BuildClipViewMatrix(FpuAdd(-radius, -radius), LoadF32(map + terrain_map::kFarDistance), clip,
                          view + vf::kCamera);
    }
    LoadClipTestMatrix(clip);
    if (ClipTestPoint(unit + unit_field::kPosition, result) != 0) continue;
    StoreU32(entry + ent::kDrawFlags, LoadU32(entry + ent::kDrawFlags) | kUnitEntryDrawn);
    // The group advances only when a unit passes the clip test, so the upload flag falls on a unit
    // that is really drawn. Players leave it alone: their texture does not come from the numbered
    // kind, and a following unit with the same number must still upload its own.
    if (i > 1) group = kind;
    const float d = FpuSub(LoadF32(result + 12), radius);
    const float scale = LoadF32(view + vf::kProjectionScale);
    // Projected size is radius / distance x scale, with the distance measured to the near side of
    // the model's sphere. A radius of 10 at 1000 with a scale of 500 gives 5. Units nearer than
    // the scale value get the fixed size, which also keeps a zero or negative distance out of the
    // division for a positive scale.
    const float size = d < scale ? kCloseSize : FpuMul(FpuDiv(radius, d), scale);
    const std::uint32_t level = LevelOfSize(LoadS32(variant + var::kDetailClass), size);
    StoreU32(entry + ent::kChosenLevel, level);
    StoreU32(entry + ent::kChosenInstance, instances + kModelInstanceSize * level);
  }
}

void DrawUnitModels(std::uint32_t table, std::uint32_t camera, std::uint32_t ordering_table,
                    std::uint32_t depth_table) {
  GuestFrame frame(272);
  const std::uint32_t identity = frame.at(0), rotation = frame.at(64), world = frame.at(128),
                      direction = frame.at(192), record = frame.at(208);
  std::uint32_t at = BeginPacket();
  // The DMA tag and the VIF DIRECT code both announce four quadwords: the GIF tag and the three
  // register writes after it. Adding a register means raising both counts, the GIF tag's loop
  // count of 3 and the final size of 80 bytes together.
  PutWords(at, 0x10000004u, 0, kVifNop, VifDirect(4));
  PutWords(at + 16, 0x8003, 0x10000000u, 14, 0);
  PutAd(at + 32, 0x60, 0x14);     // TEX1_1: bilinear, no mip-maps
  PutAd(at + 48, 0x5040D, 0x47);  // TEST_1: alpha GREATER than 64, depth GEQUAL
  PutAd(at + 64, 0, 0x3B);        // TEXA
  EndPacket(ordering_table, kUnitSlot, at + 80);

  BuildLightingPackets(LoadU32(kFlightLightingBlockWord), camera, ordering_table, kUnitSlot, 0);

  sce::MakeUnitMatrix(identity);
  const std::uint32_t entries = LoadU32(table + unit_model_table_field::kEntries);
  const std::uint32_t count = FlightUnitCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t entry = entries + kUnitModelEntrySize * i;
    const std::uint32_t flags = LoadU32(entry + ent::kDrawFlags);
    if ((flags & kUnitEntryDrawn) == 0) continue;
    const std::uint32_t unit = UnitAddress(i);
    RotateMatrixZXY(rotation, identity, unit + unit_field::kAngles);
    // The rotation is kept apart from the world matrix because the joint packets and the effect
    // axes need it without the translation.
    sce::TranslateMatrix(world, rotation, unit + unit_field::kPosition);

    InitTextureRecord(record, LoadU32(entry + ent::kTexture));
    // Every unit texture is sent to the same GS block and replaces the one before. An entry
    // without the upload flag gets only a state packet and relies on the texture of the unit drawn
    // before it.
    StoreU16(LoadU32(record + texture_field::kHeader) + texture_header::kBase, kUnitTextureBlock);
    const std::uint32_t clut = LoadU32(record + texture_field::kClutHeader);
    if (clut != 0) StoreU16(clut + texture_header::kBase, kUnitClutBlock);
    at = BeginPacket();
    at = (flags & kUnitEntryUploadTexture) != 0 ? WriteTextureUploadPacket(record, at, 1, 0)
                                                : WriteTextureStatePacket(record, at);
    const std::uint32_t level = LoadU32(entry + ent::kChosenLevel);
    at = BuildJointPackets(LoadU32(entry + ent::kChosenInstance), at, camera, world, rotation,
                           level < 2 ? kFlagsNear : kFlagsFar);
    // Rounds the end up to a whole quadword, the unit of DMA transfers: 0x1004 becomes 0x1010, and
    // 0x1010 stays.
    EndPacket(ordering_table, kUnitSlot, (at + 15) & ~15u);

    const std::uint32_t variant = CurrentUnitModelVariant(table, i);
    if (variant != 0) DrawUnitNodeEffects(variant, camera, depth_table, world, rotation, direction);
  }

  at = BeginPacket();
  // Carries no data; its FLUSH makes the VIF wait until the VU1 program and the GIF transfers it
  // started have finished.
  PutWords(at, 0x10000000u, 0, kVifNop, kVifFlush);
  EndPacket(ordering_table, kUnitSlot, at + 16);
}

// Yaw is measured from +z towards +x, and pitch is negative for a direction with positive y: (0,
// 1, 1) gives yaw 0 and pitch -pi/4. The output must not overlap the input, because LengthXZ reads
// the vector again after yaw has been stored.
void DirectionToAngles(std::uint32_t out, std::uint32_t direction) {
  const float x = LoadF32(direction), y = LoadF32(direction + 4), z = LoadF32(direction + 8);
  if (x != 0.0f || z != 0.0f) {
    StoreF32(out + 4, sce::GuestArcTangent2(x, z));
    StoreF32(out, sce::GuestArcTangent2(-y, LengthXZ(direction)));
    StoreU32(out + 8, 0);
    StoreU32(out + 12, 0);
    return;
  }
  // With x and z both zero the direction has no heading, so yaw is fixed at 0.
  StoreU32(out + 4, 0);
  const std::uint32_t pitch = y >= 0.0f ? 0u : LoadU32(kDownAngleWord);
  StoreU32(out, pitch);
  StoreU32(out + 8, pitch);
}

}  // namespace tavo::game
