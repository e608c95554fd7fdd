/*
 * Turns the vertices of a scene-model part into screen positions, lit colours and, when flagged,
 * environment coordinates by running VU0 micro program entries over them. The four Transform
 * functions clear the tag slots and load the path constants first, since both are shared state
 * left over from the previous part. They then work upload by upload: write DMA tags in the
 * scratchpad, start VIF0, load matrices into VF16 onwards while data moves, wait, then run an
 * entry per vertex. Program S must already be in VU0, and the VIF0 channel base and joint tables
 * must be set before any of this runs.
 */
#include "world/scene/scene_vu0_paths.h"

#include <algorithm>

#include "dma.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "sce_runtime.h"
#include "session_log.h"
#include "translated_registry.h"
#include "vu0.h"
#include "world/scene/scene_records.h"

namespace tavo::game {

namespace {

using guest::LoadF32;
using guest::LoadS16;
using guest::LoadU16;
using guest::LoadU32;
using guest::StoreF32;
using guest::StoreU32;
using render::gs::CallVu0Microprogram;
using render::gs::LoadVu0Qword;
using render::gs::SetVu0IntRegister;
using render::gs::StoreVu0Qword;

namespace addr = scene_renderer_address;
namespace part_f = scene_part_field;
namespace batch_f = scene_skin_batch_field;

// The four VIF0 tag slots in the scratchpad, and the chain start addresses
// (scratchpad bit set) of the first and the last.
constexpr std::uint32_t kSlot0 = 0x70002200u;
constexpr std::uint32_t kSlot1 = 0x70002210u;
constexpr std::uint32_t kSlot2 = 0x70002220u;
constexpr std::uint32_t kSlot3 = 0x70002230u;
constexpr std::uint32_t kScratchpadTagBit = 0x80000000u;

// The VF7 quadword the paths build and load.
constexpr std::uint32_t kFogVector = 0x384460u;

// DMA tag ids in word 0 of a slot, and the CHCR bits.
constexpr std::uint32_t kRefTag = 0x30000000u;
// A ref tag sends its data and goes on to the tag in the next slot, while refe sends its data and
// ends the chain. The last slot of a chain must therefore be refe, or the DMA runs on into
// whatever the next slot holds.
constexpr std::uint32_t kRefeTag = 0x00000000u;
// Bit 3 is the upper of the two CHCR mode bits. Clearing it while 0x104 sets bit 2 and STR leaves
// the mode at 01, chain.
constexpr std::uint32_t kChcrTie = 0x8u;
constexpr std::uint32_t kChcrStart = 0x100u;
constexpr std::uint32_t kChcrChainStart = 0x104u;
// Polls of STR before giving up; the emulated transfer ends inside the write.
constexpr int kStartPolls = 1000;

// VIF UNPACK codes: V3-16 to VU0 address 0 and 64, V4-8 unsigned to 128.
std::uint32_t UnpackV3To0(std::uint32_t n) { return (n | 0x6900u) << 16; }
// The count sits in bits 16 to 23 and the VU0 address in the low bits: 64 vectors give 0x69400040.
// Each vector fills one VU0 quadword, so 64 vertices at address 0 end just before this second
// stream at 64, and that one ends just before the weights at 128.
std::uint32_t UnpackV3To64(std::uint32_t n) { return 0x69000040u | n << 16; }
std::uint32_t UnpackWeightsTo128(std::uint32_t n) { return 0x6E004080u | n << 16; }

// Quadwords of n 6-byte vectors and of n 4-byte weight sets.
std::uint32_t VectorQuadwords(std::uint32_t n) { return 6 * n / 16 + (n % 8 != 0 ? 1 : 0); }
// Rounds up to whole quadwords, since DMA moves nothing smaller: 36 weight sets are 144 bytes,
// exactly 9, and 37 sets need 10. The vector form above does the same, 36 vectors being 216 bytes,
// 13 full quadwords and one part-filled, so 14.
std::uint32_t WeightQuadwords(std::uint32_t n) { return 4 * n / 16 + (n % 4 != 0 ? 1 : 0); }

// Micro program entries of program S.
constexpr std::uint32_t kRigidPosition = 0, kSkinnedPosition = 2, kMorphPosition = 6;
// For the same kind of mesh the colour entry lies 8 above the position entry and the environment
// entry 16 above it. The shadow path has no entry of its own and uses kSkinnedPosition.
constexpr std::uint32_t kRigidColour = 8, kSkinnedColour = 10, kMorphColour = 14;
constexpr std::uint32_t kRigidEnv = 16, kSkinnedEnv = 18, kMorphEnv = 22;

// Per-path values of the game's data: first float, second float, word.
struct PathValues {
  // These fields hold guest addresses, not the values; LoadPathConstants reads through them on
  // each call.
  std::uint32_t first;
  std::uint32_t second;
  std::uint32_t word;
};
constexpr PathValues kRigidValues{0x410018u, 0x41001Cu, 0x410020u};
constexpr PathValues kSkinnedValues{0x410024u, 0x410028u, 0x41002Cu};
// Here the first float lies at the higher address, the reverse of the other three rows, so the
// order must not be "tidied".
constexpr PathValues kMorphValues{0x410034u, 0x410030u, 0x410038u};
constexpr PathValues kShadowValues{0x41003Cu, 0x410040u, 0x410044u};

// Fills one 16-byte DMA tag: count and id, source address, then two VIF words. The zero is a VIF
// NOP and the last word is the UNPACK that places the data following it. VIF0 receives those two
// words only when the channel transfers tags.
void WriteSlot(std::uint32_t slot, std::uint32_t tag, std::uint32_t quadwords, std::uint32_t source,
               std::uint32_t unpack) {
  StoreU32(slot, quadwords | tag);
  StoreU32(slot + 4, source);
  StoreU32(slot + 8, 0);
  StoreU32(slot + 12, unpack);
}

std::uint32_t Vif0Channel() { return LoadU32(addr::kDmaChannel0); }

void StartChain(std::uint32_t slot) {
  const std::uint32_t base = Vif0Channel();
  // The old CHCR is read so that its other bits survive, among them the tag transfer bit that
  // carries the UNPACK code to VIF0.
  const std::uint32_t chcr = sce::ReadDmaChannelChcr(base);
  // The address and a zero count go in before CHCR, because the CHCR write starts the transfer. A
  // leftover count would be sent as plain data ahead of the first tag.
  sce::WriteDmaChannelTadr(base, slot | kScratchpadTagBit);
  sce::WriteDmaChannelQwc(base, 0);
  sce::WriteDmaChannelChcr(base, (chcr & ~kChcrTie) | kChcrChainStart);
}

void WaitForStart() {
  const std::uint32_t base = Vif0Channel();
  for (int polls = 0; polls < kStartPolls && (sce::ReadDmaChannelChcr(base) & kChcrStart) != 0; ++polls) {
  }
}

void SyncChain() { sce::SyncDmaChannel(Vif0Channel(), 0); }

// VF16..VF31 from the joint table entries of the batch's four joints.
void LoadMatrices(std::uint32_t table, const std::int32_t joints[4]) {
  // Joint m fills VF(16 + 4m) to VF(19 + 4m). With joints[1] = 5, the matrix at table + 320 goes
  // into VF20 to VF23. The indices must already have passed BatchJoints, as nothing here checks
  // them.
  for (std::uint32_t m = 0; m < 4; ++m) {
    const std::uint32_t matrix = table + 64u * static_cast<std::uint32_t>(joints[m]);
    for (std::uint32_t row = 0; row < 4; ++row) LoadVu0Qword(16 + 4 * m + row, matrix + 16 * row);
  }
}

void LoadMatrix(std::uint32_t table) {
  for (std::uint32_t row = 0; row < 4; ++row) LoadVu0Qword(16 + row, table + 16 * row);
}

// Points VI1, VI2 and VI3 at the start of the first stream, the morph stream and the weights,
// matching the UNPACK addresses. RunEntry passes no vertex index, so these have to be set back
// before each new pass over the same upload.
void SetVertexRegisters(bool morph) {
  SetVu0IntRegister(1, 0);
  if (morph) SetVu0IntRegister(2, 64);
  SetVu0IntRegister(3, 128);
}

// Runs `entry` once per vertex and stores each result at `output`.
std::uint32_t RunEntry(std::uint32_t entry, std::uint32_t n, std::uint32_t output) {
  for (std::uint32_t v = 0; v < n; ++v) {
    CallVu0Microprogram(entry);
    // The result of an entry is read from VF1. The returned address is where the next upload of
    // the same part goes on writing.
    StoreVu0Qword(1, output);
    output += 16;
  }
  return output;
}

// Builds the path's constants in a block on the guest stack.
void LoadPathConstants(std::uint32_t model, const PathValues& values, bool morph, float one_minus_w, float w) {
  guest::GuestStackFrame frame;
  guest::GuestStackPush(&frame, 48);
  LoadSceneVu0Constants(model, frame.address, LoadF32(values.first), LoadF32(values.second), LoadU32(values.word),
                        morph ? 1 : 0, one_minus_w, w);
  // The block can be released at once, since its contents are in VU0 registers by now.
  guest::GuestStackPop(&frame);
}

// The four joints of a skin batch; a negative index stands for joint 0.
// False (logged once) when one lies past the joint tables.
bool BatchJoints(std::uint32_t batch, std::int32_t joints[4]) {
  // On failure the array may be partly filled, so the caller must not use it.
  for (std::uint32_t k = 0; k < 4; ++k) {
    const std::int32_t j = LoadS16(batch + batch_f::kJoints + 2 * k);
    if (j >= kMaxSceneJoints) {
      LogOnce("scene:skin-batch-joint", platform::kLogWarn, "game",
              "Scene model skin batch at 0x%08X names joint %d past the %d joint matrices; batch skipped", batch, j,
              kMaxSceneJoints);
      return false;
    }
    joints[k] = j < 0 ? 0 : j;
  }
  return true;
}

// How many of n more vertices still fit the output buffers after `done`.
std::uint32_t FittingVertices(std::uint32_t done, std::uint32_t n) {
  // With 2000 vertices done and 100 more asked, the room is 48 and 48 is returned. Once the
  // buffers are full the result is 0.
  const std::uint32_t room = done < kSceneMaxPartVertices ? kSceneMaxPartVertices - done : 0;
  if (n > room) {
    LogOnce("scene:part-vertices", platform::kLogWarn, "game",
            "Scene model part has more than %d vertices; the rest is not transformed", kSceneMaxPartVertices);
    return room;
  }
  return n;
}

enum class SkinPath { kSkinned, kMorph, kShadow };

// Walks the skin batches of a part, splitting each into uploads of at most 64 vertices, and packs
// the results of all batches one after another. The shadow path writes positions only, so its
// colour and environment addresses may be 0.
void TransformSkinBatches(std::uint32_t part, SkinPath path, std::uint32_t positions, std::uint32_t colours,
                          std::uint32_t environment) {
  const std::uint32_t table = LoadU32(part + part_f::kSkinBatches);
  const std::int32_t count = LoadS16(part + part_f::kSkinBatchCount);
  const bool env = path != SkinPath::kShadow && LoadS16(part + part_f::kEnvPass) != 0;
  std::uint32_t done = 0;
  for (std::int32_t b = 0; b < count; ++b) {
    const std::uint32_t batch = table + kSceneSkinBatchSize * static_cast<std::uint32_t>(b);
    const std::uint32_t total = FittingVertices(done, LoadU16(batch + batch_f::kVertexCount));
    // Covers both an empty batch and full output buffers; neither moves the output addresses.
    if (total == 0) continue;
    std::int32_t joints[4];
    if (!BatchJoints(batch, joints)) {
      // The later batches keep their places in the output buffers.
      positions += 16 * total;
      colours += 16 * total;
      environment += 16 * total;
      done += total;
      continue;
    }
    const std::uint32_t position_offset = LoadU32(batch + batch_f::kPositions);
    const std::uint32_t normal_offset = LoadU32(batch + batch_f::kNormals);
    // Weight offsets count from the part table, while position and normal offsets count from the
    // part's own stream addresses. The morph streams share the offsets of the plain ones.
    std::uint32_t weights = LoadU32(part + part_f::kPartTable) + LoadU32(batch + batch_f::kWeights);
    std::uint32_t pos = LoadU32(part + part_f::kPositions) + position_offset;
    std::uint32_t nrm = LoadU32(part + part_f::kNormals) + normal_offset;
    std::uint32_t pos1 = LoadU32(part + part_f::kMorphPositions1) + position_offset;
    std::uint32_t pos2 = LoadU32(part + part_f::kMorphPositions2) + position_offset;
    std::uint32_t nrm1 = LoadU32(part + part_f::kMorphNormals1) + normal_offset;
    std::uint32_t nrm2 = LoadU32(part + part_f::kMorphNormals2) + normal_offset;
    // A batch of 100 vertices goes as 64 and then 36.
    for (std::uint32_t left = total; left > 0;) {
      const std::uint32_t n = std::min<std::uint32_t>(left, kSceneSkinnedBatch);
      const std::uint32_t vq = VectorQuadwords(n), wq = WeightQuadwords(n);
      if (path == SkinPath::kMorph) {
        WriteSlot(kSlot0, kRefTag, vq, pos1, UnpackV3To0(n));
        WriteSlot(kSlot1, kRefTag, vq, pos2, UnpackV3To64(n));
        WriteSlot(kSlot2, kRefeTag, wq, weights, UnpackWeightsTo128(n));
        StartChain(kSlot0);
        // Matrices go to VF registers and the DMA fills VU0 data memory, so both can proceed
        // together. The sync must still come before RunEntry, or the program would read vertices
        // that have not arrived.
        LoadMatrices(addr::kScreenSkinTable, joints);
        SyncChain();
        SetVertexRegisters(true);
        positions = RunEntry(kMorphPosition, n, positions);

        WriteSlot(kSlot0, kRefTag, vq, nrm1, UnpackV3To0(n));
        // This chain ends at slot 1, so the weights tag still in slot 2 is not sent again; the
        // weights uploaded for the positions stay at VU0 address 128.
        WriteSlot(kSlot1, kRefeTag, vq, nrm2, UnpackV3To64(n));
        StartChain(kSlot0);
        LoadMatrices(addr::kLightJointTable, joints);
        SyncChain();
        SetVertexRegisters(true);
        colours = RunEntry(kMorphColour, n, colours);
        // No upload is needed for the environment pass: the normals and weights are still in VU0
        // memory, and only the matrices change to the view set.
        if (env) {
          LoadMatrices(addr::kViewJointTable, joints);
          SetVertexRegisters(true);
          environment = RunEntry(kMorphEnv, n, environment);
        }
      } else {
        WriteSlot(kSlot0, kRefTag, vq, pos, UnpackV3To0(n));
        WriteSlot(kSlot1, kRefeTag, wq, weights, UnpackWeightsTo128(n));
        StartChain(kSlot0);
        LoadMatrices(path == SkinPath::kShadow ? addr::kShadowSkinTable : addr::kScreenSkinTable, joints);
        WaitForStart();
        SetVertexRegisters(false);
        positions = RunEntry(kSkinnedPosition, n, positions);
        if (path == SkinPath::kSkinned) {
          // Normals replace the positions at VU0 address 0, and the weights at 128 are reused. A
          // single refe tag makes up this whole chain.
          WriteSlot(kSlot3, kRefeTag, vq, nrm, UnpackV3To0(n));
          StartChain(kSlot3);
          LoadMatrices(addr::kLightJointTable, joints);
          SyncChain();
          SetVertexRegisters(false);
          colours = RunEntry(kSkinnedColour, n, colours);
          if (env) {
            LoadMatrices(addr::kViewJointTable, joints);
            SetVertexRegisters(false);
            environment = RunEntry(kSkinnedEnv, n, environment);
          }
        }
      }
      left -= n;
      // Steps are those of a full upload, 64 x 6 bytes for vectors and 64 x 4 for weights. Only
      // the last upload can be shorter, and the addresses are not used after it.
      pos += 384;
      nrm += 384;
      pos1 += 384;
      pos2 += 384;
      nrm1 += 384;
      nrm2 += 384;
      weights += 256;
    }
    done += total;
  }
}

}  // namespace

// A zeroed slot reads as a refe tag with no data, so a chain reaching it would simply end.
void ClearVif0TagSlots() {
  for (std::uint32_t slot = kSlot0; slot <= kSlot3; slot += 16) {
    guest::StoreU64(slot, 0);
    guest::StoreU64(slot + 8, 0);
  }
}

void LoadSceneVu0Constants(std::uint32_t model, std::uint32_t block, float first, float second, std::uint32_t word,
                           std::int32_t morph, float one_minus_w, float w) {
  // VF7 becomes (255, 0, fog scale, fog far). It is built at a fixed guest address, which each
  // call overwrites.
  StoreF32(kFogVector, 255.0f);
  StoreF32(kFogVector + 4, 0.0f);
  StoreF32(kFogVector + 8, LoadF32(addr::kFogScale));
  StoreF32(kFogVector + 12, LoadF32(addr::kFogFar));
  // The block holds three quadwords: position scale, second float and the two morph weights; the
  // first float twice, 32 and the raw word; then 255 three times and 2048. It must be complete
  // before the register loads below.
  StoreF32(block, LoadF32(model + scene_model_field::kPositionScale));
  StoreF32(block + 4, second);
  StoreF32(block + 8, morph != 0 ? one_minus_w : 0.0f);
  StoreF32(block + 12, morph != 0 ? w : 0.0f);
  StoreF32(block + 16, first);
  StoreF32(block + 20, first);
  StoreF32(block + 24, 32.0f);
  // Stored as raw bits, with no conversion to float.
  StoreU32(block + 28, word);
  for (std::uint32_t k = 0; k < 3; ++k) StoreF32(block + 32 + 4 * k, 255.0f);
  StoreF32(block + 44, 2048.0f);

  LoadVu0Qword(7, kFogVector);
  LoadVu0Qword(8, block);
  // VF8 and VF10 receive the same quadword.
  LoadVu0Qword(10, block);
  LoadVu0Qword(9, block + 16);
  LoadVu0Qword(11, block + 32);
  for (std::uint32_t row = 0; row < 4; ++row) {
    LoadVu0Qword(12 + row, model + scene_model_field::kLightColour + 16 * row);
  }
  SetVu0IntRegister(4, 0x8000);
  SetVu0IntRegister(5, 0xD0);
}

void TransformRigidPart(std::uint32_t model, std::uint32_t part, std::uint32_t positions, std::uint32_t colours,
                        std::uint32_t environment) {
  ClearVif0TagSlots();
  LoadPathConstants(model, kRigidValues, false, 0.0f, 0.0f);
  const std::int32_t count = LoadS16(part + part_f::kVertexCount);
  // A zero or negative count leaves the outputs untouched, though the constants and tag slots have
  // already been set.
  if (count <= 0) return;
  const std::uint32_t total = FittingVertices(0, static_cast<std::uint32_t>(count));
  const bool env = LoadS16(part + part_f::kEnvPass) != 0;
  std::uint32_t pos = LoadU32(part + part_f::kPositions);
  std::uint32_t nrm = LoadU32(part + part_f::kNormals);
  for (std::uint32_t left = total; left > 0;) {
    // With no weights or second stream to hold, an upload may fill VU0 addresses 0 to 127. A part
    // of 300 vertices goes as 128, 128 and 44.
    const std::uint32_t n = std::min<std::uint32_t>(left, kSceneRigidBatch);
    WriteSlot(kSlot0, kRefeTag, VectorQuadwords(n), pos, UnpackV3To0(n));
    StartChain(kSlot0);
    // A rigid part uses only the first matrix of each joint table, in VF16 to VF19.
    LoadMatrix(addr::kScreenSkinTable);
    WaitForStart();
    SetVu0IntRegister(1, 0);
    positions = RunEntry(kRigidPosition, n, positions);

    WriteSlot(kSlot3, kRefeTag, VectorQuadwords(n), nrm, UnpackV3To0(n));
    StartChain(kSlot3);
    LoadMatrix(addr::kLightJointTable);
    WaitForStart();
    SetVu0IntRegister(1, 0);
    colours = RunEntry(kRigidColour, n, colours);
    if (env) {
      LoadMatrix(addr::kViewJointTable);
      SetVu0IntRegister(1, 0);
      environment = RunEntry(kRigidEnv, n, environment);
    }
    left -= n;
    // 128 vectors of 6 bytes, the size of a full upload.
    pos += 768;
    nrm += 768;
  }
}

void TransformSkinnedPart(std::uint32_t model, std::uint32_t part, std::uint32_t positions, std::uint32_t colours,
                          std::uint32_t environment) {
  ClearVif0TagSlots();
  LoadPathConstants(model, kSkinnedValues, false, 0.0f, 0.0f);
  TransformSkinBatches(part, SkinPath::kSkinned, positions, colours, environment);
}

void TransformMorphSkinnedPart(std::uint32_t model, std::uint32_t part, std::uint32_t positions,
                               std::uint32_t colours, std::uint32_t environment) {
  ClearVif0TagSlots();
  const float w = LoadF32(part + part_f::kMorphWeight);
  // Weights are blended as 1 - w and w, so w = 0.25 gives 0.75 and 0.25; the subtraction follows
  // the guest FPU's rules.
  LoadPathConstants(model, kMorphValues, true, guest::FpuSub(1.0f, w), w);
  TransformSkinBatches(part, SkinPath::kMorph, positions, colours, environment);
}

void TransformShadowPart(std::uint32_t model, std::uint32_t part, std::uint32_t positions) {
  ClearVif0TagSlots();
  LoadPathConstants(model, kShadowValues, false, 0.0f, 0.0f);
  // The zero addresses are never written through, because the shadow path skips the colour and
  // environment passes.
  TransformSkinBatches(part, SkinPath::kShadow, positions, 0, 0);
}

}  // namespace tavo::game
