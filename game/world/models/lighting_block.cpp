/*
 * Fills a lighting block in guest memory and turns it into DMA packets for VU1. InitLightingBlock
 * must come first: it stores the DMA/VIF tags that BuildLightingPackets later copies unchanged
 * around the light data. The setters then change lights, ambient colour and texture in place, and
 * a packet takes whatever the block holds when it is built. Both packet builders write between
 * BeginPacket and EndPacket, which receives the table, the slot and the end address.
 */
#include "world/models/lighting_block.h"

#include "framework/ai_helpers.h"
#include "framework/arena.h"
#include "framework/packets.h"
#include "framework/sprite_packets.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "vu0_math.h"

namespace tavo::game {

using guest::LoadU32;
using guest::StoreF32;
using guest::StoreU32;

namespace {

namespace lb = lighting_block_field;

// The MainContext's context-2 pairs sent ahead of the additive pass.
constexpr std::uint32_t kContextFrame2 = 0x29F4D0u;
constexpr std::uint32_t kContextXyoffset2 = 0x29F4F0u;
constexpr std::uint32_t kContextZbuf2 = 0x29F4E0u;
constexpr std::uint32_t kCameraScissor2 = 432;
constexpr std::uint32_t kCameraMatrices = 224;  // world-to-screen, then world-to-clip: 8 quadwords

constexpr std::uint32_t kDmaCnt = 0x10000000u;
constexpr std::uint32_t kMscal0 = 0x14000000u;
constexpr std::uint32_t kLightUploadCode = 0x6C09800Cu;   // UNPACK V4-32, 9 qw to VU1 12 (buffer relative)
constexpr std::uint32_t kVectorUploadCode = 0x6C01801Eu;  // UNPACK V4-32, 1 qw to VU1 30
constexpr std::uint32_t kMatrixUploadCode = 0x6C088000u;  // UNPACK V4-32, 8 qw to VU1 0
// Four direction rows, four colours and the ambient colour. The count appears in the DMA tag and
// in the UNPACK code, so both must change with it.
constexpr std::uint32_t kUploadedQuadwords = 9;
constexpr std::uint32_t kTextureVuAddress = 26;
constexpr std::int32_t kTextureContext = 2;

// GS registers of the additive pass.
constexpr std::uint32_t kTex1_2 = 0x15, kAlpha2 = 0x43, kClamp2 = 0x09, kTest2 = 0x48;
constexpr std::uint32_t kTex1Bilinear = 0x60;      // bilinear magnification and minification
constexpr std::uint32_t kAlphaAdditive = 0x58;     // (Cs - 0) * Ad + Cd
constexpr std::uint32_t kTestDepthGequal = 0x50000;  // depth test, greater or equal

void PutQuadword(std::uint32_t at, std::uint32_t w0, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3) {
  StoreU32(at, w0);
  StoreU32(at + 4, w1);
  StoreU32(at + 8, w2);
  StoreU32(at + 12, w3);
}

void CopyQuadwords(std::uint32_t dst, std::uint32_t src, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) CopyGuestQuadword(dst + 16 * i, src + 16 * i);
}

// The GIF tag and the eight A+D pairs of the additive pass's set-up. Words
// the game leaves as packet memory held them are not written.
std::uint32_t PutAdditivePassSetup(std::uint32_t at, std::uint32_t camera) {
  // Nine quadwords follow the tag, the GIF tag and eight register pairs, and the DIRECT code names
  // the same nine. Adding a pair means raising both counts and NLOOP.
  PutQuadword(at, kDmaCnt | 9, 0, 0, 0x50000009u);
  StoreU32(at + 16, 0x8008);  // NLOOP 8, EOP
  StoreU32(at + 20, 0x10000000u);  // one register
  // With one register per loop only the lowest descriptor nibble counts, so the tag's last word
  // can stay unwritten.
  StoreU32(at + 24, 14);  // A+D
  CopyGuestQuadword(at + 32, kContextFrame2);
  CopyGuestQuadword(at + 48, kContextXyoffset2);
  CopyGuestQuadword(at + 64, camera + kCameraScissor2);
  CopyGuestQuadword(at + 80, kContextZbuf2);
  StoreU32(at + 96, kTex1Bilinear);
  StoreU32(at + 100, 0);
  StoreU32(at + 104, kTex1_2);
  PutQuadword(at + 112, kAlphaAdditive, 0, kAlpha2, 0);
  // Zero in CLAMP_2 means the texture repeats in both directions.
  StoreU32(at + 128, 0);
  StoreU32(at + 132, 0);
  StoreU32(at + 136, kClamp2);
  StoreU32(at + 144, kTestDepthGequal);
  StoreU32(at + 152, kTest2);
  return at + 160;
}

}  // namespace

void InitLightingBlock(std::uint32_t block) {
  for (std::uint32_t at = lb::kDirections; at < lb::kColours + 16; at += 4) StoreU32(block + at, 0);
  // Zero is what keeps BuildLightingPackets from adding the texture upload before a texture is
  // attached.
  StoreU32(block + lb::kTexture, 0);
  for (std::uint32_t k = 0; k < 4; ++k) StoreF32(block + lb::kAmbient + 4 * k, 0.5f);
  PutQuadword(block + lb::kUploadTag, kDmaCnt | kUploadedQuadwords, 0, 0, kLightUploadCode);
  PutQuadword(block + lb::kClosingTag, kDmaCnt, 0, 0, kMscal0);
}

// Byte k, counted from the low end, becomes float k. 0x80402010 gives 0.125, 0.25, 0.5, 1.0, and a
// byte of 255 gives just under 2.0, so lights can be brighter than 1.0.
void ConvertLightColour(std::uint32_t colour, std::uint32_t out) {
  for (std::uint32_t k = 0; k < 4; ++k)
    StoreF32(out + 4 * k, guest::FpuFromDouble(static_cast<double>((colour >> (8 * k)) & 0xFF)));
  sce::MultiplyVectorByScalar(out, out, 0.0078125f);
}

void SetAmbientLight(std::uint32_t block, std::uint32_t colour) { ConvertLightColour(colour, block + lb::kAmbient); }

// The direction is kept twice: negated as a whole vector, and with its own sign spread down column
// k of the direction rows. For slot 2 the y component goes to +104 (80 + 16 + 8). `slot` must be 0
// to 3; the vector of a slot 4 would land on the texture word at +64.
void SetDirectionalLight(std::uint32_t block, std::uint32_t direction, std::uint32_t colour, std::int32_t slot) {
  const std::uint32_t k = static_cast<std::uint32_t>(slot);
  sce::MultiplyVectorByScalar(block + lb::kLightVectors + 16 * k, direction, -1.0f);
  for (std::uint32_t row = 0; row < 4; ++row)
    StoreU32(block + lb::kDirections + 16 * row + 4 * k, LoadU32(direction + 4 * row));
  ConvertLightColour(colour, block + lb::kColours + 16 * k);
}

// The block holds only the record's address, so the arena memory must stay allocated for as long
// as the block is drawn with its texture. If the arena is full, the texture word stays as it was.
void AttachModelTexture(std::uint32_t block, std::uint32_t texture_data, std::uint32_t texture_base,
                        std::uint32_t clut_base) {
  const std::uint32_t record = ArenaAlloc(texture_field::kSize, 16);
  if (record == 0) {
    LogOnce("models:arena-exhausted:AttachModelTexture", platform::kLogError, "game",
            "AttachModelTexture: the work arena has no room for %u bytes; the lighting block keeps no texture",
            texture_field::kSize);
    return;
  }
  InitTextureRecord(record, texture_data);
  SetTextureVramAddresses(record, texture_base, clut_base);
  // Stored last, so the block does not point at a record that is still being filled.
  StoreU32(block + lb::kTexture, record);
}

void BuildLightingPackets(std::uint32_t block, std::uint32_t camera, std::uint32_t table, std::uint32_t slot,
                          std::uint32_t flags) {
  std::uint32_t at = BeginPacket();
  // Each copy ends in an MSCAL, which makes the VIF switch its double buffer, so the same
  // buffer-relative upload reaches the other half the second time. A copy is 176 bytes: tag, nine
  // quadwords, closing tag.
  for (int copy = 0; copy < 2; ++copy) {
    CopyGuestQuadword(at, block + lb::kUploadTag);
    CopyQuadwords(at + 16, block + lb::kDirections, kUploadedQuadwords);
    CopyGuestQuadword(at + 160, block + lb::kClosingTag);
    at += 176;
  }
  const std::uint32_t texture = LoadU32(block + lb::kTexture);
  if (texture != 0 && (flags & 1) != 0) {
    at = WriteTextureUploadPacket(texture, at, kTextureContext, kTextureVuAddress);
    at = PutAdditivePassSetup(at, camera);
  }
  EndPacket(table, slot, at);
}

void BuildViewMatrixPackets(std::uint32_t /*unused*/, std::uint32_t camera, std::uint32_t table, std::uint32_t slot,
                            std::uint32_t vector) {
  std::uint32_t at = BeginPacket();
  for (int copy = 0; copy < 2; ++copy) {
    PutQuadword(at, kDmaCnt | 1, 0, 0, kVectorUploadCode);
    CopyGuestQuadword(at + 16, vector);
    // The nine quadwords are the eight of the two matrices and the one at +176, whose words are
    // VIF codes: three NOPs and the MSCAL. The whole copy is 192 bytes.
    PutQuadword(at + 32, kDmaCnt | 9, 0, 0, kMatrixUploadCode);
    CopyQuadwords(at + 48, camera + kCameraMatrices, 8);
    PutQuadword(at + 176, 0, 0, 0, kMscal0);
    at += 192;
  }
  EndPacket(table, slot, at);
}

}  // namespace tavo::game
