/*
 * Prepares the state that scene models are drawn with: matrices, fog, two ready-made GS register
 * packets and the model pool, all kept at fixed guest addresses. InitSceneModelRenderer fills
 * everything with defaults, and the setters and packet builders can replace single pieces later.
 * It has to run before any model is created, because creation reads the pool base, page map, light
 * matrices and fog colour. The shadow packet also copies registers from the main drawing context,
 * so that context must be filled in beforehand.
 */
#include "world/scene/scene_renderer.h"

#include "dma.h"
#include "framework/display.h"
#include "framework/gif_writer.h"
#include "framework/guest_frame.h"
#include "framework/packets.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "sce_runtime.h"
#include "session_log.h"
#include "vu0_math.h"
#include "world/scene/scene_records.h"

namespace tavo::game {

namespace {

using guest::LoadF32;
using guest::LoadU32;
using guest::LoadU64;
using guest::StoreF32;
using guest::StoreU32;
using guest::StoreU64;
namespace addr = scene_renderer_address;

// Data of the fixed pass registers.
constexpr std::uint64_t kTex1Bilinear = 0x60;
constexpr std::uint64_t kEnvTest = 0x50003;          // alpha always, depth GEQUAL
constexpr std::uint64_t kEnvAlpha = 0x7F00000068;    // Cs x FIX + Cd, FIX 0x7F
// The 0xC000 part sets DATE and DATM, so a pixel passes only where the top bit of the destination
// alpha is 1.
constexpr std::uint64_t kShadowTest = 0x5C003;       // destination alpha test on, depth GEQUAL
constexpr std::uint64_t kShadowAlphaSelect = 0xA9;   // Cd x FIX
constexpr std::uint64_t kShadowColour = 0x50505050;
constexpr std::uint64_t kDefaultEnvTex0 = 0xFFFFFFFFDDB09E00ull;
// FIX counts 128 as 1.0, so 64 halves the colours already in the frame.
constexpr std::uint8_t kDefaultShadowBrightness = 64;

// Context-2 register pairs of the main context's drawing environment that the
// shadow pass sends again, in this order.
constexpr std::uint32_t kShadowContextPairs[] = {336, 384, 368, 352};

// The game's data: the camera's depth range, the light colours and the fog
// distance of the scene defaults.
constexpr std::uint32_t kCameraDepthFar = 0x40FFF8;
constexpr std::uint32_t kCameraDepthZ1 = 0x40FFFC;
constexpr std::uint32_t kLightWordA = 0x410000;
constexpr std::uint32_t kLightWordB = 0x410004;
constexpr std::uint32_t kLightWordC = 0x410008;
constexpr std::uint32_t kDefaultFogFar = 0x410048;
constexpr float kDefaultFogNear = 4000.0f;
constexpr std::uint32_t kDefaultFogColour = 0x808080;

// The scene pool: one block of packet memory, used from its first 4 KiB
// boundary.
constexpr std::uint32_t kPoolQuadwords = 0x10000;

// The VIF0 chain of the game's data that uploads program S.
constexpr std::uint32_t kProgramSChain = 0x29C200;
constexpr int kEeD0Chcr = 2, kEeD0Qwc = 3, kEeD0Tadr = 4, kEeDStat = 16;
constexpr std::uint32_t kChcrChainFromMemory = 0x145;  // from memory, chain, tag transfer, start

// Takes raw words, so floats go through Bits first while words loaded from guest memory are stored
// unchanged.
void StoreVector(std::uint32_t at, std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t w) {
  StoreU32(at, x);
  StoreU32(at + 4, y);
  StoreU32(at + 8, z);
  StoreU32(at + 12, w);
}

std::uint32_t Bits(float f) { return guest::FloatBits(f); }

}  // namespace

void InitSceneModelRenderer() {
  StoreU32(addr::kDmaChannel0, sce::GetDmaChannel(0));
  StoreU32(addr::kDmaChannel1, sce::GetDmaChannel(1));
  StoreU32(addr::kDmaChannel2, sce::GetDmaChannel(2));
  StoreU32(addr::kDmaChannel9, sce::GetDmaChannel(9));
  StoreU32(addr::kDmaChannel8, sce::GetDmaChannel(8));
  InitSceneCamera();
  InitSceneLights();
  const std::uint32_t block = AllocPacketMemory(kPoolQuadwords);
  // Rounds up to the next 4 KiB boundary: a block at 0x1234010 would give 0x1235000. Page
  // addresses are computed from this base.
  StoreU32(addr::kPoolBase, (block + (kScenePageSize - 1)) & ~(kScenePageSize - 1));
  BuildEnvPassPacket(kDefaultEnvTex0);
  BuildShadowPassPacket(kDefaultShadowBrightness);
  guest::GuestMemory::Instance().Fill(addr::kPageMap, 0, kScenePageMapSize);
  SetSceneModelFog(kDefaultFogColour, kDefaultFogNear, LoadF32(kDefaultFogFar));
}

void UploadSceneVu0Program() {
  // The first wait keeps a running transfer from having its registers changed. The count is zeroed
  // so that the chain begins with the tag at the tag address, and writing 1 to the status register
  // clears channel 0's interrupt bit. The control register comes last because it starts the
  // transfer; the second wait holds the caller until the upload is done.
  const std::uint32_t vif0 = sce::GetDmaChannel(0);
  sce::SyncDmaChannel(vif0, 0);
  sce::WriteEeRegisterByIndex(kEeD0Qwc, 0);
  sce::WriteEeRegisterByIndex(kEeD0Tadr, kProgramSChain);
  sce::WriteEeRegisterByIndex(kEeDStat, 1);
  sce::WriteEeRegisterByIndex(kEeD0Chcr, kChcrChainFromMemory);
  sce::SyncDmaChannel(vif0, 0);
}

void SetSceneViewMatrix(std::uint32_t matrix) { sce::CopyMatrix(addr::kViewMatrix, matrix); }

void SetSceneScreenMatrix(std::uint32_t matrix) { sce::CopyMatrix(addr::kScreenMatrix, matrix); }

// The scale is 255 / (far - near): 4000 and 8000 give 0.06375. Part packets hold their own copy of
// the colour, so existing models show a new one only after ResetSceneModelParts.
void SetSceneModelFog(std::uint32_t colour, float near_distance, float far_distance) {
  StoreF32(addr::kFogFar, far_distance);
  StoreU32(addr::kFogColour, colour);
  const float range = guest::FpuSub(far_distance, near_distance);
  float scale;
  // The sign bit is masked off so that -0.0 counts as zero too.
  if ((Bits(range) & 0x7FFFFFFFu) == 0) {
    // Equal distances: the console's division gives its largest float rather
    // than an infinity that would poison every vertex's fog value.
    LogOnce("scene:fog-range-zero", platform::kLogWarn, "game",
            "scene fog with far equal to near (%g): largest fog scale used", static_cast<double>(far_distance));
    // The multiplication has to follow the console's rules as well; a host multiply of the largest
    // float by 255 would overflow to infinity.
    scale = guest::FpuMul(guest::FpuDiv(1.0f, range), 255.0f);
  } else {
    scale = (1.0f / range) * 255.0f;
  }
  StoreF32(addr::kFogScale, scale);
}

void BuildEnvPassPacket(std::uint64_t tex0) {
  GifWriter w{addr::kEnvPassPacket};
  w.AdTag(4, false);
  w.Ad(gs_reg::kTex0_2, tex0);
  w.Ad(gs_reg::kTex1_2, kTex1Bilinear);
  w.Ad(gs_reg::kTest2, kEnvTest);
  // Saved before the pair is written, so it is the address of the ALPHA data itself, and the blend
  // can be changed there without rebuilding the packet.
  StoreU32(addr::kEnvPassAlpha, w.at);
  w.Ad(gs_reg::kAlpha2, kEnvAlpha);
  // The tag and four register pairs.
  StoreU32(addr::kEnvPassQwc, 5);
}

// The pairs are written first, from the second quadword on, and the tag last. The quadword count
// doubles as the index of the next free entry: it starts at 5 after the tag and four fixed pairs
// and reaches 9 after the four context pairs.
void BuildShadowPassPacket(std::uint8_t brightness) {
  const std::uint32_t packet = addr::kShadowPassPacket;
  GifWriter w{packet + 16};
  w.Ad(gs_reg::kTest2, kShadowTest);
  // FIX sits in bits 32 to 39; a brightness of 64 gives 0x40000000A9.
  w.Ad(gs_reg::kAlpha2, std::uint64_t{brightness} << 32 | kShadowAlphaSelect);
  w.Ad(gs_reg::kFba2, 0);
  w.Ad(gs_reg::kRgbaq, kShadowColour);
  StoreU32(addr::kShadowPassQwc, 5);
  const std::uint32_t ctx = MainContextAddress();
  for (const std::uint32_t field : kShadowContextPairs) {
    const std::uint32_t count = LoadU32(addr::kShadowPassQwc);
    const std::uint32_t entry = packet + 16 * count;
    // Copies the register data and its address as they are now; later changes to the main context
    // need a rebuild.
    StoreU64(entry, LoadU64(ctx + field));
    StoreU64(entry + 8, LoadU64(ctx + field + 8));
    StoreU32(addr::kShadowPassQwc, count + 1);
  }
  GifWriter tag{packet};
  // The 8 here and the 9 below count the four fixed pairs plus the entries of kShadowContextPairs,
  // so they must change along with that list.
  tag.AdTag(8, false);
  StoreU32(addr::kShadowPassQwc, 9);
}

void InitSceneCamera() {
  GuestFrame frame(48);
  const std::uint32_t position = frame.at(0), zdir = frame.at(16), ydir = frame.at(32);
  const std::uint32_t zero = Bits(0.0f), one = Bits(1.0f);
  StoreVector(position, zero, zero, zero, one);
  StoreVector(zdir, zero, zero, one, one);
  StoreVector(ydir, zero, one, zero, one);
  // The default camera stands at the origin, looks along +z and has +y up.
  sce::BuildCameraMatrix(addr::kViewMatrix, position, zdir, ydir);
  sce::BuildScreenProjectionMatrix(addr::kScreenMatrix, 640.0f, 1.0f, 1.0f, 2048.0f, 2048.0f, 1.0f,
                                   LoadF32(kCameraDepthZ1), 1.0f, LoadF32(kCameraDepthFar));
}

void InitSceneLights() {
  GuestFrame frame(112);
  const std::uint32_t l0 = frame.at(0), l1 = frame.at(16), l2 = frame.at(32);
  const std::uint32_t zero = Bits(0.0f), half = Bits(0.5f), minus_half = Bits(-0.5f);
  StoreVector(l0, half, half, zero, zero);
  StoreVector(l1, minus_half, minus_half, zero, zero);
  StoreVector(l2, zero, zero, zero, zero);
  // The first two lights point in opposite directions along the x-y diagonal; the third is a zero
  // vector.
  sce::BuildLightDirectionMatrix(addr::kNormalLightMatrix, l0, l1, l2);

  // Each word fills x, y and z alike, so the lights are grey. The first word serves both the third
  // light and the ambient term.
  const std::uint32_t a = LoadU32(kLightWordA), b = LoadU32(kLightWordB), c = LoadU32(kLightWordC);
  const std::uint32_t c0 = frame.at(48), c1 = frame.at(64), c2 = frame.at(80), ambient = frame.at(96);
  StoreVector(c0, b, b, b, zero);
  StoreVector(c1, c, c, c, zero);
  StoreVector(c2, a, a, a, zero);
  StoreVector(ambient, a, a, a, zero);
  sce::BuildLightColorMatrix(addr::kLightColourMatrix, c0, c1, c2, ambient);
}

}  // namespace tavo::game
