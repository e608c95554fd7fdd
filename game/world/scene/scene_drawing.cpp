/*
 * Turns a linked list of scene sub-models into GS packets in guest memory and links them into two
 * ordering tables. For each visible sub-model the joint matrix tables are filled first, then each
 * part is transformed into shared position, colour and environment buffers and its packets are
 * copied out of them. The buffers are reused by every part, so a part's packets must be written
 * before the next part is transformed. The table addresses travel through two guest globals that
 * DrawSceneModelList stores, so the part writers depend on that call having set them.
 */
#include "world/scene/scene_drawing.h"

#include "framework/packets.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "translated_registry.h"
#include "vu0_math.h"
#include "world/scene/scene_key_frames.h"
#include "world/scene/scene_records.h"
#include "world/scene/scene_vu0_paths.h"
#include "world/sky/screen_overlays.h"

namespace tavo::game {

namespace {

using guest::LoadF32;
using guest::LoadS16;
using guest::LoadU16;
using guest::LoadU32;
using guest::StoreF32;
using guest::StoreU32;
using guest::StoreU64;

namespace addr = scene_renderer_address;
namespace model_f = scene_model_field;
namespace part_f = scene_part_field;
namespace state_f = scene_anim_state_field;
namespace strip_f = scene_strip_vertex_field;

// Room of the packets the parts copy: the part's own register packet (256
// bytes), the environment-pass packet (up to the shadow-pass packet) and the
// shadow-pass packet (up to the VU0 fog vector).
constexpr std::uint32_t kMaxPartPacketQwc = 16;
constexpr std::uint32_t kMaxEnvPassQwc = 16;
constexpr std::uint32_t kMaxShadowPassQwc = 18;
// More sub-models than the scene pool can hold means a list that loops.
constexpr int kMaxSubModels = 4096;
// Bit 15 of a position's fourth word. In a packed GS vertex this is the bit that moves the vertex
// into the queue without drawing the triangle it completes.
constexpr std::uint32_t kClipFlag = 0x8000u;
constexpr std::int32_t kScreenAlpha = 128;

void CopyQuadwords(std::uint32_t dst, std::uint32_t src, std::uint32_t quadwords) {
  auto& memory = guest::GuestMemory::Instance();
  for (std::uint32_t q = 0; q < quadwords; ++q) {
    std::uint8_t bytes[16];
    memory.Read(src + 16 * q, bytes, 16);
    memory.Write(dst + 16 * q, bytes, 16);
  }
}

// The size must be 16 or less, because the bytes pass through a 16-byte local buffer. The strip
// writer copies 8, which leaves the upper half of the target quadword as it was.
void CopyBytes(std::uint32_t dst, std::uint32_t src, std::uint32_t size) {
  auto& memory = guest::GuestMemory::Instance();
  std::uint8_t bytes[16];
  memory.Read(src, bytes, size);
  memory.Write(dst, bytes, size);
}

// Keeps a copy length read from game data within the room of its source packet: 20 quadwords
// against a limit of 16 give 16. The key makes each kind of packet report only once.
std::uint32_t Bounded(std::uint32_t quadwords, std::uint32_t limit, const char* key, const char* what) {
  if (quadwords <= limit) return quadwords;
  LogOnce(key, platform::kLogWarn, "game", "Scene model %s of %u quadwords cut to %u", what, quadwords, limit);
  return limit;
}

// The index is not checked here; callers count down from the model's part count, so it stays
// between 0 and count - 1.
std::uint32_t PartAddress(std::uint32_t model, std::int32_t index) {
  return LoadU32(model + model_f::kParts) + kScenePartSize * static_cast<std::uint32_t>(index);
}

// The pass fixes the size of a vertex in the packet: three quadwords for lit and environment, one
// for shadow. That size must agree with the number of registers in the tag the caller passes.
enum class StripPass { kLit, kEnv, kShadow };

// Guest addresses of the tables the vertex indices point into. A pass leaves the ones it does not
// read at 0.
struct StripSources {
  std::uint32_t colours = 0;  // lit colours, or the environment coordinates
  std::uint32_t uv_table = 0;
  std::uint32_t positions = 0;
};

// The strip walk shared by the three writers. It stops once `count` strips
// are written, so a list without its end marker cannot run on.
std::uint32_t WriteStrips(StripPass pass, std::uint32_t out, std::uint32_t strips, std::int32_t count,
                          std::uint64_t tag, std::uint64_t registers, const StripSources& sources) {
  if (count <= 0) return out;
  std::uint32_t entry = strips;
  // Declared outside the strip loop, so a flag on a strip's last vertex runs on into the next
  // strip. There it marks the first two vertices, which complete no triangle anyway.
  std::int32_t clip = 0;  // vertices still to carry the clip flag
  for (std::int32_t left = count; left > 0; --left) {
    // The length comes from the first vertex record of the strip. The inner loop moves entry past
    // all n records, so the next round finds the following strip's length.
    const std::int32_t n = LoadS16(entry + strip_f::kCount);
    if (n <= 0) {
      LogOnce("scene:strip-length", platform::kLogWarn, "game",
              "Scene model strip at 0x%08X has length %d; strip list ends there", entry, n);
      break;
    }
    // The low 15 bits of a GIF tag hold the loop count and bit 15 ends the GS packet. As n comes
    // from a positive signed 16-bit value it cannot reach bit 15; a strip of 5 vertices gives
    // 0x8005 in the low half-word.
    StoreU64(out, tag | static_cast<std::uint64_t>(n) | 0x8000u);
    StoreU64(out + 8, registers);
    out += 16;
    for (std::int32_t k = 0; k < n; ++k, entry += kSceneStripVertexSize) {
      const std::uint32_t position = sources.positions + 16u * LoadU16(entry + strip_f::kPositionIndex);
      // For the shadow pass this address is computed from a base of 0 and never read.
      const std::uint32_t colour = sources.colours + 16u * LoadU16(entry + strip_f::kColourIndex);
      // A strip triangle uses its own vertex and the two before it, so one flagged position spoils
      // three triangles. Setting 3 marks this vertex and the next two, and another flagged vertex
      // on the way starts the count again.
      if (LoadU32(position + 12) & kClipFlag) clip = 3;
      std::uint32_t xyz = out;
      switch (pass) {
        case StripPass::kLit:
          CopyQuadwords(out, colour, 1);
          CopyBytes(out + 16, sources.uv_table + 8u * LoadU16(entry + strip_f::kUvIndex), 8);
          xyz = out + 32;
          out += 48;
          break;
        // The first quadword is skipped without being written, because the environment register
        // list begins with the GIF's no-operation register. The coordinates are found through the
        // colour index, not the UV index.
        case StripPass::kEnv:
          CopyBytes(out + 16, colour, 8);
          xyz = out + 32;
          out += 48;
          break;
        case StripPass::kShadow:
          out += 16;
          break;
      }
      CopyQuadwords(xyz, position, 1);
      // Must follow the position copy, which would otherwise overwrite the mark. The whole fourth
      // word is replaced, not just the one bit.
      if (clip > 0) {
        StoreU32(xyz + 12, kClipFlag);
        --clip;
      }
    }
  }
  // Two lit strips of 4 and 3 vertices advance the address by 2 x 16 + 7 x 48 = 368 bytes.
  return out;
}

// Copies `quadwords` of a fixed GS packet behind the packet's first quadword
// and returns where the strips go.
std::uint32_t BeginPartPacket(std::uint32_t start, std::uint32_t source, std::uint32_t quadwords) {
  // The quadword at start stays untouched here, and LinkPacket later hands the same start to
  // CloseDirectPacket. With 4 quadwords copied the strips begin at start + 80.
  CopyQuadwords(start + 16, source, quadwords);
  return start + 16 + 16 * quadwords;
}

// The packet is closed before it is inserted, since the closing call supplies the insert's last
// argument. Each pass therefore asks for PacketPointer again after linking the previous packet.
void LinkPacket(std::uint32_t table, std::uint32_t start, std::uint32_t end) {
  OtInsertPacket(table, 0, start, CloseDirectPacket(start, end));
}

// A model created from data without a skeleton has no animation state: it
// has no joints to animate or place its parts with.
bool HasAnimState(std::uint32_t model) {
  if (LoadU32(model + model_f::kAnimState) != 0) return true;
  LogOnce("scene:no-skeleton", platform::kLogWarn, "game",
          "Scene model at 0x%08X has no skeleton; it is neither animated nor drawn", model);
  return false;
}

}  // namespace

// Clears all 16 words before reading the scale, so dst must not overlap the scale vector. The
// diagonal lies at byte offsets 0, 20, 40 and 60.
void BuildScaleMatrix(std::uint32_t dst, std::uint32_t scale) {
  for (std::uint32_t k = 0; k < 16; ++k) StoreU32(dst + 4 * k, 0);
  StoreF32(dst + 0, LoadF32(scale + 0));
  StoreF32(dst + 20, LoadF32(scale + 4));
  StoreF32(dst + 40, LoadF32(scale + 8));
  StoreF32(dst + 60, 1.0f);
}

std::uint32_t WriteLitStripPacket(std::uint32_t out, std::uint32_t strips, std::int32_t count, std::uint64_t tag,
                                  std::uint64_t registers, std::uint32_t colours, std::uint32_t uv_table,
                                  std::uint32_t positions) {
  return WriteStrips(StripPass::kLit, out, strips, count, tag, registers, {colours, uv_table, positions});
}

// The environment coordinates take the place of the colour table, which is why they need one entry
// per colour index.
std::uint32_t WriteEnvStripPacket(std::uint32_t out, std::uint32_t strips, std::int32_t count, std::uint64_t tag,
                                  std::uint64_t registers, std::uint32_t environment, std::uint32_t positions) {
  return WriteStrips(StripPass::kEnv, out, strips, count, tag, registers, {environment, 0, positions});
}

std::uint32_t WriteShadowStripPacket(std::uint32_t out, std::uint32_t strips, std::int32_t count, std::uint64_t tag,
                                     std::uint64_t registers, std::uint32_t positions) {
  return WriteStrips(StripPass::kShadow, out, strips, count, tag, registers, {0, 0, positions});
}

// Both passes walk the same strip list over the same transformed positions, so the buffers must
// still hold this part when the second packet is written.
void WriteScenePartPacket(std::uint32_t model, std::int32_t part_index, std::uint32_t strips, std::uint32_t uv_table,
                          std::uint32_t colours, std::uint32_t positions, std::uint32_t environment,
                          std::int32_t strip_count) {
  const std::uint32_t part = PartAddress(model, part_index);
  const std::int32_t part_qwc = LoadS16(part + part_f::kGsPacketQwc);
  // A negative length is taken as 0 before the conversion to unsigned; -1 would otherwise become a
  // huge number and be cut to 16 quadwords instead of none.
  const std::uint32_t qwc = Bounded(part_qwc < 0 ? 0 : static_cast<std::uint32_t>(part_qwc), kMaxPartPacketQwc,
                                    "scene:part-packet-qwc", "part register packet");
  std::uint32_t start = PacketPointer();
  std::uint32_t q = BeginPartPacket(start, part + part_f::kGsPacket, qwc);
  q = WriteLitStripPacket(q, strips, strip_count, kSceneLitStripTag, kSceneLitStripRegisters, colours, uv_table,
                          positions);
  LinkPacket(LoadU32(addr::kMainTable), start, q);

  if (LoadS16(part + part_f::kEnvPass) == 0) return;
  start = PacketPointer();
  // Unlike the lit pass, which copies registers from the part itself, this pass uses one fixed
  // packet shared by all parts.
  q = BeginPartPacket(start, addr::kEnvPassPacket,
                      Bounded(LoadU32(addr::kEnvPassQwc), kMaxEnvPassQwc, "scene:env-pass-qwc",
                              "environment-pass packet"));
  q = WriteEnvStripPacket(q, strips, strip_count, kSceneEnvStripTag, kSceneEnvStripRegisters, environment,
                          positions);
  LinkPacket(LoadU32(addr::kEffectTable), start, q);
}

// The mesh kind selects the transform that fills the shared buffers, and the packets are written
// straight after it. A part count of 0 or less draws nothing.
void DrawSceneModelParts(std::uint32_t model) {
  for (std::int32_t i = LoadS16(model + model_f::kPartCount) - 1; i >= 0; --i) {
    const std::uint32_t part = PartAddress(model, i);
    switch (LoadS16(part + part_f::kMeshKind)) {
      case 0:
        TransformRigidPart(model, part, addr::kPositionBuffer, addr::kColourBuffer, addr::kEnvBuffer);
        break;
      case 1:
        TransformSkinnedPart(model, part, addr::kPositionBuffer, addr::kColourBuffer, addr::kEnvBuffer);
        break;
      case 3:
        TransformMorphSkinnedPart(model, part, addr::kPositionBuffer, addr::kColourBuffer, addr::kEnvBuffer);
        break;
      default:
        break;
    }
    WriteScenePartPacket(model, i, LoadU32(part + part_f::kStrips), LoadU32(part + part_f::kUvTable),
                         addr::kColourBuffer, addr::kPositionBuffer, addr::kEnvBuffer,
                         LoadU16(part + part_f::kStripCount));
  }
}

// Reuses the position buffer, so it may run only after the sub-model's own packets are written. No
// joint tables are refilled here: those in place belong to the sub-model drawn just before.
void DrawSceneShadowModel(std::uint32_t shadow) {
  const std::uint32_t effect = LoadU32(addr::kEffectTable);
  for (std::int32_t i = LoadS16(shadow + model_f::kPartCount) - 1; i >= 0; --i) {
    const std::uint32_t part = PartAddress(shadow, i);
    TransformShadowPart(shadow, part, addr::kPositionBuffer);
    const std::uint32_t start = PacketPointer();
    std::uint32_t q = BeginPartPacket(start, addr::kShadowPassPacket,
                                      Bounded(LoadU32(addr::kShadowPassQwc), kMaxShadowPassQwc,
                                              "scene:shadow-pass-qwc", "shadow-pass packet"));
    q = WriteShadowStripPacket(q, LoadU32(part + part_f::kStrips), LoadU16(part + part_f::kStripCount),
                               kSceneShadowStripTag, kSceneShadowStripRegisters, addr::kPositionBuffer);
    LinkPacket(effect, start, q);
  }
}

// The animation writes the joints' world matrices, and everything after it is derived from them.
// MultiplyMatrix takes the destination first, then the left and right factors, and the destination
// may be one of the factors.
void UpdateSceneModelMatrices(std::uint32_t model) {
  if (!HasAnimState(model)) return;
  const std::uint32_t head = LoadU32(model + model_f::kHead);
  // The frozen flag is read from the head, so one flag holds the whole list. A frozen sub-model
  // still gets its tables rebuilt, from the joint matrices of its last animated frame.
  if (LoadS16(head + model_f::kFrozen) == 0) AnimateSceneModel(model);

  const std::uint32_t state = LoadU32(model + model_f::kAnimState);
  const std::uint32_t root = LoadU32(state + state_f::kRootJoint) + scene_joint_field::kMatrix;
  const std::uint32_t joints = LoadU32(state + state_f::kJoints);
  const std::uint32_t pivots = LoadU32(state + state_f::kPivots);
  std::int32_t count = LoadS16(state + state_f::kJointCount);
  // The tables have a fixed number of entries, so surplus joints are left out. The animation code
  // treats the same case differently and animates none of them.
  if (count > kMaxSceneJoints) {
    LogOnce("scene:matrix-joints", platform::kLogWarn, "game",
            "Scene model with %d joints: only the first %d get matrices", count, kMaxSceneJoints);
    count = kMaxSceneJoints;
  }
  const std::uint32_t normal_light = model + model_f::kNormalLight;
  auto joint_matrix = [&](std::int32_t i) {
    return joints + kSceneJointSize * static_cast<std::uint32_t>(i) + scene_joint_field::kMatrix;
  };
  auto table = [](std::uint32_t base, std::int32_t i) { return base + 64u * static_cast<std::uint32_t>(i); };

  for (std::int32_t i = 0; i < count; ++i) {
    // Light matrices come from the unscaled joint matrices, so the model's scale does not alter
    // the lighting.
    sce::MultiplyMatrix(table(addr::kLightJointTable, i), normal_light, joint_matrix(i));
  }

  guest::GuestStackFrame frame;
  guest::GuestStackPush(&frame, 256);
  // The 256-byte frame holds three matrices of 64 bytes and, from offset 192, three vectors of 16
  // bytes.
  const std::uint32_t s = frame.address, tmp = frame.address + 64, drop = frame.address + 128;
  const std::uint32_t light = frame.address + 192, pivot = frame.address + 208, moved = frame.address + 224;

  // S scales about the root: R x scale x inverse(R).
  BuildScaleMatrix(tmp, model + model_f::kScale);
  // The order matters because tmp is used twice: the scale must be consumed here before the next
  // call overwrites it with the inverse root. With the root at x = 10 and a scale of 2, a point at
  // x = 12 moves to 14.
  sce::MultiplyMatrix(s, root, tmp);
  sce::InvertRigidMatrix(tmp, root);
  sce::MultiplyMatrix(s, s, tmp);

  // Gathers the first word of each of the four vectors, at offsets 0, 16, 32 and 48, which is one
  // row read across the light matrix.
  for (std::uint32_t k = 0; k < 4; ++k) StoreU32(light + 4 * k, LoadU32(normal_light + 16 * k));
  const float plane = LoadF32(model + model_f::kShadowPlane);
  // A plane of exactly 0 means that none is given, and the height is then the root's y translation
  // plus an offset. With y = 4 and an offset of 1, h is 0.2.
  const float h = plane != 0.0f
                      ? guest::FpuDiv(1.0f, plane)
                      : guest::FpuDiv(1.0f, guest::FpuAdd(LoadF32(root + 52), LoadF32(model + model_f::kShadowOffset)));
  // The plane is given as ax + by + cz = 1, so 0, h, 0 describes the level plane y = 1 / h. Mode 0
  // treats the light as parallel.
  sce::sceVu0DropShadowMatrix(drop, light, 0.0f, h, 0.0f, 0);
  // View and screen are folded into the drop matrix once, so each joint needs only one product to
  // take its shadow to the screen.
  sce::MultiplyMatrix(drop, addr::kViewMatrix, drop);
  sce::MultiplyMatrix(drop, addr::kScreenMatrix, drop);

  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint32_t j = joint_matrix(i);
    const std::uint32_t k_i = table(addr::kSkinTable, i);
    for (std::uint32_t c = 0; c < 3; ++c) StoreU32(pivot + 4 * c, LoadU32(pivots + 16u * static_cast<std::uint32_t>(i) + 4 * c));
    // With w at 0 the joint's translation drops out and the pivot is only rotated.
    StoreF32(pivot + 12, 0.0f);
    sce::TransformVector(moved, j, pivot);
    CopyQuadwords(tmp, j, 4);
    // Subtracting the rotated pivot makes the matrix turn vertices about the pivot and carry it to
    // the joint's position. For an unrotated joint at x = 7 with its pivot at 5 the translation is
    // 2, so a vertex at 6 lands at 8. The fourth word keeps the copied value.
    for (std::uint32_t c = 0; c < 3; ++c) {
      StoreF32(tmp + 48 + 4 * c, guest::FpuSub(LoadF32(j + 48 + 4 * c), LoadF32(moved + 4 * c)));
    }
    sce::MultiplyMatrix(k_i, s, tmp);
    // These tables build on each other: the view matrix needs k_i finished, and the screen matrix
    // needs the view one. The joint table uses the plain joint matrix, without scale or pivot.
    sce::MultiplyMatrix(table(addr::kViewSkinTable, i), addr::kViewMatrix, k_i);
    sce::MultiplyMatrix(table(addr::kScreenSkinTable, i), addr::kScreenMatrix, table(addr::kViewSkinTable, i));
    sce::MultiplyMatrix(table(addr::kViewJointTable, i), addr::kViewMatrix, j);
    sce::MultiplyMatrix(table(addr::kShadowSkinTable, i), drop, k_i);
  }
  guest::GuestStackPop(&frame);
}

void DrawSceneModelList(std::uint32_t head, std::uint32_t main_table, std::uint32_t effect_table) {
  StoreU32(addr::kMainTable, main_table);
  StoreU32(addr::kEffectTable, effect_table);
  // The 16-bit mask is sign-extended, so a mask with its top bit set also matches mask bits 16 to
  // 31, and -1 shows every sub-model that has a mask bit.
  const std::uint32_t mask = static_cast<std::uint32_t>(static_cast<std::int32_t>(LoadS16(head + model_f::kDisplayMask)));
  int visited = 0;
  for (std::uint32_t m = head; m != 0; m = LoadU32(m + model_f::kNext)) {
    if (++visited > kMaxSubModels) {
      LogOnce("scene:list-loop", platform::kLogWarn, "game", "Scene model list at 0x%08X does not end; drawing stopped",
              head);
      break;
    }
    if ((LoadU32(m + model_f::kMaskBit) & mask) == 0) continue;
    // Tested here as well, because UpdateSceneModelMatrices just returns for such a model and its
    // parts would be drawn with the previous sub-model's tables.
    if (!HasAnimState(m)) continue;
    UpdateSceneModelMatrices(m);
    if (LoadS16(m + model_f::kSetupChainFlag) == 1) {
      const std::uint32_t chain = LoadU32(m + model_f::kSetupChain);
      // The word at chain + 4 is an offset from the chain's start; its two low bits are masked
      // off, so 0x32 leads to chain + 0x30.
      OtAddCall(main_table, 0, chain + (LoadU32(chain + 4) & ~3u), 0);
    }
    DrawSceneModelParts(m);
    // The shadow model hangs on the head, not on the sub-model, so it is drawn again for each
    // sub-model shown, with that one's matrices.
    const std::uint32_t shadow = LoadU32(head + model_f::kShadowModel);
    if (shadow != 0) {
      DrawScreenAlphaPass(effect_table, 0, kScreenAlpha);
      DrawSceneShadowModel(shadow);
    }
  }
}

}  // namespace tavo::game
