/*
 * Holds a posed model in one flat guest record and turns that record into DMA packets for an
 * ordering table. InitDisplayModel resets the record, and SetupDisplayModel fills in an instance
 * and a texture record from the work arena; either may stay 0, which the later calls check for.
 * Joint matrices are computed under a unit parent and so stay in model space, while the record's
 * own world and rotation matrices are applied only when DrawDisplayModel builds the joint packets.
 * The Send functions link the GS state and texture that this drawing relies on.
 */
#include "world/models/display_models.h"

#include <string>

#include "framework/arena.h"
#include "framework/display.h"
#include "framework/guest_frame.h"
#include "framework/packets.h"
#include "framework/sprite_packets.h"
#include "guest_memory.h"
#include "session_log.h"
#include "vu0_math.h"
#include "world/models/joints.h"
#include "world/models/matrix_routines.h"
#include "world/models/model_channels.h"
#include "world/models/model_defs.h"

namespace tavo::game {

using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU32;

namespace {

namespace dm = display_model_field;

constexpr float kInitialSize = 100.0f;
// 128 stands for 1.0 in GS blending, so the additive passes add the source colour at full strength
// until the byte at kAlpha is changed.
constexpr std::uint8_t kInitialAlpha = 128;
constexpr std::uint32_t kNoControlByteFlag = 1;  // +176 bit 0
constexpr std::uint32_t kUploadImageFlag = 1;    // SendDisplayModelTexture flags bit 0

// The register quadwords of the model packet: ALPHA_2 := (Cs - 0) x Ad + Cd
// for pass 0, (Cs - 0) x FIX + Cd for the additive passes.
constexpr std::uint32_t kAlphaSourceAlpha = 0x58;
constexpr std::uint32_t kAlphaFixed = 0x68;
constexpr std::uint32_t kGsAlpha2 = 0x43;
constexpr std::uint32_t kGsTex2 = 0x16;
constexpr std::uint32_t kVu1Tex2Unpack = 0x6C01C01Cu;  // UNPACK V4-32, one quadword to VU1 28, double-buffered

void PutWords(std::uint32_t at, std::uint32_t w0, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3) {
  StoreU32(at, w0);
  StoreU32(at + 4, w1);
  StoreU32(at + 8, w2);
  StoreU32(at + 12, w3);
}
// A quadword whose fourth word the packet leaves as it is.
void PutThreeWords(std::uint32_t at, std::uint32_t w0, std::uint32_t w1, std::uint32_t w2) {
  StoreU32(at, w0);
  StoreU32(at + 4, w1);
  StoreU32(at + 8, w2);
}

// cnt 2, FLUSH, DIRECT 2; a one-register A+D GIF tag with EOP; ALPHA_2.
std::uint32_t WriteAlphaPacket(std::uint32_t at, std::uint32_t alpha_low, std::uint32_t alpha_high) {
  // FLUSH holds the VIF until VU1 and the GIF transfers before it are finished, so geometry
  // already on its way is still blended with the old ALPHA_2.
  PutWords(at, DmaTagWord(kTagCnt, 2), 0, kVifFlush, VifDirect(2));
  PutThreeWords(at + 16, 0x8001u, 0x10000000u, 14);
  // The low word selects the blend inputs and the high word carries FIX in its low byte. Only
  // kAlphaFixed reads FIX, which is why pass 0 can hand in 0.
  PutWords(at + 32, alpha_low, alpha_high, kGsAlpha2, 0);
  return at + 48;
}

// A type outside 0 to 2 gives 0, and SendDisplayModelSetup then links nothing.
std::uint32_t SetupPacketOfType(std::int32_t type) {
  switch (type) {
    case 0: return kDisplaySetupPacketType0;
    case 1: return kDisplaySetupPacketType1;
    case 2: return kDisplaySetupPacketType2;
    default: return 0;
  }
}

// Returns a 16-byte aligned block, or 0 when the arena is full. The log key includes `what`, so
// each kind of block is reported once; callers must test for 0 before they write.
std::uint32_t Alloc(std::uint32_t size, const char* what) {
  const std::uint32_t block = ArenaAlloc(size, 16);
  if (block == 0)
    LogOnce(std::string("display-models:arena-exhausted:") + what, platform::kLogError, "game",
            "SetupDisplayModel: the work arena has no room for the %s (%u bytes); the display model is left without it",
            what, size);
  return block;
}

}  // namespace

// Has to run before SetupDisplayModel, which resets only the two counts and otherwise relies on
// the zeros stored here. The pixel formats are copies taken at this moment, so the main context
// must already be set up, and a later change of its formats does not reach the record.
void InitDisplayModel(std::uint32_t model, std::int32_t type) {
  guest::StoreU8(model + dm::kAlpha, kInitialAlpha);
  StoreU32(model + dm::kType, static_cast<std::uint32_t>(type));
  StoreU32(model + dm::kInstance, 0);
  StoreU32(model + dm::kUnused148, 0);
  StoreU32(model + dm::kSetupPacket, 0);
  StoreU32(model + dm::kTexture, 0);
  StoreU32(model + dm::kUnused164, 0);
  StoreU32(model + dm::kUnused168, 0);
  StoreU32(model + dm::kFlags, 0);
  const std::uint32_t context = MainContextAddress();
  StoreU32(model + dm::kDrawPsm, LoadU8(context + display_field::kDrawPsm));
  StoreU32(model + dm::kZero180, 0);
  StoreU32(model + dm::kZPsm, LoadU8(context + display_field::kZPsm));
  StoreU32(model + dm::kSetupPacket, SetupPacketOfType(type));
  StoreF32(model + dm::kSize, kInitialSize);
}

// When a part is left out or finds no arena room, its pointer keeps the value it had on entry: 0
// after InitDisplayModel.
void SetupDisplayModel(std::uint32_t model, std::uint32_t model_data, std::uint32_t texture_data) {
  StoreU32(model + dm::kTriangles, 0);
  StoreU32(model + dm::kJointCount, 0);
  if (model_data != 0) {
    const std::uint32_t def = Alloc(kModelDefSize, "model definition");
    const std::uint32_t instance = def == 0 ? 0 : Alloc(kModelInstanceSize, "model instance");
    // A non-zero instance implies a non-zero definition, so this one test covers both allocations.
    // The definition is initialised first because the instance is built on it.
    if (instance != 0) {
      InitModelDef(def, model_data);
      InitModelInstance(instance, def);
      StoreU32(model + dm::kInstance, instance);
      StoreU32(model + dm::kTriangles, LoadU32(instance + model_instance_field::kTriangles));
      // Copied as a raw word, so the float's bits arrive unconverted and replace the initial
      // 100.0.
      StoreU32(model + dm::kSize, LoadU32(instance + model_instance_field::kSizeWord));
      StoreU32(model + dm::kJointCount, LoadU32(def + model_def_field::kJointCount));
    }
  }
  if (texture_data != 0) {
    const std::uint32_t record = Alloc(texture_field::kSize, "texture record");
    if (record != 0) {
      InitTextureRecord(record, texture_data);
      StoreU32(model + dm::kTexture, record);
    }
  }
}

void SetDisplayModelTextureWords(std::uint32_t model, std::uint32_t texture_base, std::uint32_t clut_base) {
  if (const std::uint32_t record = LoadU32(model + dm::kTexture))
    SetTextureVramAddresses(record, texture_base, clut_base);
}

// Starts from identity on each call, so angles are absolute and do not add up from frame to frame.
// The rotation is kept apart from the world matrix because the joint packets also need a matrix
// without translation.
void PlaceDisplayModel(std::uint32_t model, std::uint32_t angles, std::uint32_t position) {
  const std::uint32_t rotation = model + dm::kRotationMatrix;
  SetIdentityMatrix(rotation);
  RotateMatrixYXZ(rotation, rotation, angles);
  sce::TranslateMatrix(model + dm::kWorldMatrix, rotation, position);
}

void SetDisplayModelMatrices(std::uint32_t model, std::uint32_t rotation, std::uint32_t world) {
  sce::CopyMatrix(model + dm::kRotationMatrix, rotation);
  sce::CopyMatrix(model + dm::kWorldMatrix, world);
}

void SetDisplayModelChannel(float value, std::uint32_t model, std::int32_t channel) {
  if (const std::uint32_t instance = LoadU32(model + dm::kInstance)) SetInstanceChannel(value, instance, channel);
}

// The 80-byte frame holds the unit matrix in bytes 0 to 63 and the joint counter at 64. Since the
// model's placement is not part of the parent, moving the model does not make its joints stale,
// and the dirty-only update stays correct.
void UpdateDisplayModelJoints(std::uint32_t model) {
  const std::uint32_t instance = LoadU32(model + dm::kInstance);
  if (instance == 0) return;
  GuestFrame frame(80);
  const std::uint32_t unit = frame.at(0), counter = frame.at(64);
  sce::MakeUnitMatrix(unit);
  StoreU32(counter, 0);
  UpdateJointMatrices(instance, counter, unit, unit, kJointUpdateDirtyOnly);
}

void SendDisplayModelSetup(std::uint32_t model, std::uint32_t table, std::uint32_t slot) {
  // The first quadword of the packet is a header with the count, so the reference starts 16 bytes
  // in.
  if (const std::uint32_t packet = LoadU32(model + dm::kSetupPacket))
    OtAddRef(table, slot, packet + 16, LoadU16(packet));
}

void SendDisplayModelTexture(std::uint32_t model, std::uint32_t table, std::uint32_t slot, std::uint32_t flags) {
  std::uint32_t at = BeginPacket();
  const std::uint32_t record = LoadU32(model + dm::kTexture);
  if (record == 0) {
    EndPacket(table, slot, at);  // empty: nothing is linked
    return;
  }
  // The upload comes ahead of the state packet, so the image is sent before the texture state that
  // goes with it.
  if ((flags & kUploadImageFlag) != 0) at = WriteTextureUploadPacket(record, at, 1, 0);
  at = WriteTextureStatePacket(record, at);

  // TEX2 through the VU1 program, once per VU1 buffer.
  const std::uint32_t tex2_low = std::uint32_t{LoadU8(LoadU32(record + texture_field::kHeader) + texture_header::kPsm)}
                                 << 20;
  // TEX2's high word: CBP starts at bit 5, CPSM at bit 19 and CLD at bit 29. A CLUT with base
  // 0x3000 and format 2 gives 0x60000 | 0x100000 | 0x20000000 = 0x20160000. Without a CLUT the
  // word stays 0 and no CLUT load is requested.
  std::uint32_t tex2_high = 0;
  if (const std::uint32_t clut = LoadU32(record + texture_field::kClutHeader))
    tex2_high = std::uint32_t{LoadU16(clut + texture_header::kBase)} << 5 |
                std::uint32_t{LoadU8(clut + texture_header::kPsm)} << 19 | 0x20000000u;  // CLD 1
  // Each copy is 48 bytes: a tag with the UNPACK, the quadword itself, and an empty tag whose
  // MSCAL runs the program. Starting the program swaps the VIF double buffer, so the second copy
  // lands in the other half.
  for (int copy = 0; copy < 2; ++copy) {
    PutWords(at, DmaTagWord(kTagCnt, 1), 0, kVifNop, kVu1Tex2Unpack);
    PutThreeWords(at + 16, tex2_low, tex2_high, kGsTex2);
    PutWords(at + 32, DmaTagWord(kTagCnt, 0), 0, kVifNop, kVifMscal0);
    at += 48;
  }
  EndPacket(table, slot, at);
}

void DrawDisplayModel(std::uint32_t model, std::uint32_t camera, std::uint32_t table, std::uint32_t slot,
                      std::uint32_t effect_table) {
  (void)effect_table;
  const std::uint32_t instance = LoadU32(model + dm::kInstance);
  // Tested before BeginPacket, so the early return leaves no packet open.
  if (instance == 0) {
    LogOnce("display-models:draw-without-model", platform::kLogWarn, "game",
            "DrawDisplayModel: display model at 0x%08X has no model loaded; nothing drawn", model);
    return;
  }
  const std::uint32_t world = model + dm::kWorldMatrix, rotation = model + dm::kRotationMatrix;
  std::uint32_t at = WriteAlphaPacket(BeginPacket(), kAlphaSourceAlpha, 0);
  // With the flag set, bit 8 of the joints' control word is 0 instead of 1.
  const std::uint32_t control =
      (LoadU32(model + dm::kFlags) & kNoControlByteFlag) != 0 ? 0 : kJointPacketControlBit;
  // kJointPacketNoSetup leaves out the call to the definition's own set-up packet; the display
  // model's comes from SendDisplayModelSetup.
  at = BuildJointPackets(instance, at, camera, world, rotation, control | kJointPacketNoSetup);
  // Pass 0 skips joints flagged kJointTranslucent, so those appear only for type 2. There they are
  // drawn twice, each time added to the frame with the alpha byte as factor; the two passes differ
  // in bit 0 of the control word.
  if (LoadU32(model + dm::kType) == kDisplayModelAdditiveType) {
    at = WriteAlphaPacket(at, kAlphaFixed, LoadU8(model + dm::kAlpha));
    at = BuildJointPackets(instance, at, camera, world, rotation, control | kJointPacketNoSetup | 2);  // pass 2
    at = BuildJointPackets(instance, at, camera, world, rotation, control | kJointPacketNoSetup | 1);  // pass 1
  }
  // An empty tag whose FLUSH makes the VIF wait for the last joint before whatever follows in the
  // table.
  PutWords(at, DmaTagWord(kTagCnt, 0), 0, kVifFlush, kVifNop);
  EndPacket(table, slot, at + 16);

  // The drawing ends with the packet above: the frame under the model is not
  // darkened with the shade overlay (DrawModelShadeOverlay at strength 32), so
  // the hangar's aircraft has no shade (docs/port/differences.md).
  //
  // Seam: the node effects of the model (the light and glow records of the
  // array at +164, placed on their joints) go here, into `effect_table`, once
  // the node-effect dispatch exists.
}

}  // namespace tavo::game
