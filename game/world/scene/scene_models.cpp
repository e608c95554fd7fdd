/*
 * Turns a sequence's model data into linked model records inside a page pool in guest memory, and
 * lets callers relight, query and shadow them afterwards. Creation takes two passes: the data is
 * measured and checked first, then one run of pages is claimed and the sub-models are laid out in
 * it back to back, head first. Both passes must agree on every size, or a model would run into its
 * neighbour's pages. The pool base, page map, default light matrices and fog colour are shared
 * with the renderer and must be set before the first model is created.
 */
#include "world/scene/scene_models.h"

#include <bit>

#include "guest_memory.h"
#include "session_log.h"
#include "vu0_math.h"
#include "world/scene/scene_animation.h"
#include "world/scene/scene_part_packets.h"
#include "world/scene/scene_records.h"

namespace tavo::game {

namespace {

using guest::LoadS16;
using guest::LoadS8;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU64;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU64;
namespace mf = scene_model_field;
namespace pf = scene_part_field;
namespace df = scene_part_desc_field;
namespace sd = scene_sub_model_data_field;
namespace addr = scene_renderer_address;

// The pool block is 1 MiB used from its first 4 KiB boundary: 255 whole
// pages lie inside it wherever the block starts, so no model is placed past
// them although the page map has 512 entries.
constexpr std::uint32_t kPoolPages = 255;
// 255 pages of 4096 bytes are 1,044,480 bytes; divided by the 240-byte model header this gives
// 4352, the bound on the list walks below.
constexpr std::uint64_t kPoolBytes = std::uint64_t{kPoolPages} * kScenePageSize;
// No list of sub-models built in the pool is longer than this.
constexpr std::uint32_t kMaxListLength = static_cast<std::uint32_t>(kPoolBytes / kSceneModelSize);
constexpr std::uint32_t kExtraBlockSize = 32;

// Table offsets of the data blocks; the low two bits are not part of them.
std::uint32_t Entry(std::uint32_t block, std::uint32_t field) { return block + (LoadU32(block + field) & ~3u); }

// Sub-model offsets count from the start of the model data; the entries inside a sub-model count
// from that sub-model.
std::uint32_t SubModelData(std::uint32_t data, std::uint32_t i) {
  return Entry(data, scene_model_data_field::kSubModels + 4 * i);
}

// Rounds up to a quadword: 0x101 becomes 0x110, and 0x110 stays as it is.
std::uint32_t Align16(std::uint32_t a) { return (a + 15u) & ~15u; }

// The sub-model's PartFlagBlock when its header has that entry and the block
// counts, else 0.
std::uint32_t FlagBlock(std::uint32_t sub) {
  // Offsets at +4 to +16 are the first four entries, so the one at +20 exists only with a count of
  // 5 or more.
  if (LoadU32(sub + sd::kEntryCount) <= 4) return 0;
  const std::uint32_t block = Entry(sub, sd::kFlagBlock);
  return LoadU32(block + part_flag_block_field::kValid) != 0 ? block : 0;
}

// Bytes of all sub-models, their animation states and the shared extra
// block; 0 when the data is refused (a skeleton beyond the joint tables, or
// more than the pool holds).
std::uint64_t SceneModelBytes(std::uint32_t data, std::uint32_t count) {
  // 64 bits wide, so the sum cannot wrap before it is compared with the pool size.
  std::uint64_t a = 0;
  const bool head_skeleton = LoadU32(Entry(SubModelData(data, 0), sd::kAnimData)) != 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t sub = SubModelData(data, i);
    const std::uint32_t anim = Entry(sub, sd::kAnimData);
    if (!head_skeleton && LoadU32(anim) != 0) {
      // Every skeleton poses through the head's root joint, which a head
      // without a skeleton does not have.
      LogOnce("scene:model-rootless", platform::kLogWarn, "game",
              "scene model data 0x%08X: sub-model %u has a skeleton but the head has none; model not created",
              data, i);
      return 0;
    }
    a += std::uint64_t{kScenePartSize} * LoadU16(Entry(sub, sd::kPartTable) + scene_part_table_field::kPartCount);
    // The sum is a multiple of 16 here, so this adds 784 bytes: the 240-byte header and the
    // 544-byte animation state. A head with 2 parts and 10 joints gives 704, then 1488, then 3424
    // with the root joint and the ten joints.
    const std::uint64_t c = (a + 791) & ~std::uint64_t{15};
    if (LoadU32(anim) != 0) {
      const std::uint32_t joint_table = Entry(anim, scene_anim_data_field::kEntries);
      const std::int32_t joints = LoadS16(joint_table + scene_joint_table_field::kJointCount);
      // Zero joints is accepted and leaves just the root joint. A negative count must go before
      // the cast below turns it into a huge one.
      if (joints < 0 || joints > kMaxSceneJoints) {
        LogOnce("scene:model-joints", platform::kLogWarn, "game",
                "scene model data 0x%08X: sub-model %u has %d joints (at most %d); model not created", data, i,
                joints, kMaxSceneJoints);
        return 0;
      }
      a = c + kSceneJointSize + std::uint64_t{kSceneJointSize} * static_cast<std::uint32_t>(joints);
    } else if (i > 0) {
      // A further sub-model without a skeleton gets a header and parts but no room for an
      // animation state.
      a += kSceneModelSize;
    } else {
      // A head without a skeleton is still counted with an animation state and a root joint,
      // although CreateSceneModel builds neither for it.
      a = c + kSceneJointSize;
    }
    // Each pass adds at least 240 bytes, so even an absurd sub-model count ends here after a few
    // thousand passes. The check after the loop then does the refusing.
    if (a > kPoolBytes) break;
  }
  // Must be the same test as the one in CreateSceneModel that places this block after the last
  // sub-model.
  if (LoadU32(Entry(SubModelData(data, 0), sd::kExtraBlock)) != 0) a += kExtraBlockSize;
  if (a > kPoolBytes) {
    LogOnce("scene:model-size", platform::kLogWarn, "game",
            "scene model data 0x%08X needs more than the scene pool's %u pages; model not created", data, kPoolPages);
    return 0;
  }
  return a;
}

// First fit over the pool's pages: the first page of a free run of `pages`,
// marked n, n-1, ..., 1; -1 when there is none.
std::int32_t AllocatePages(std::uint32_t pages) {
  // Needs at least one page and at most 255, which holds for a size SceneModelBytes accepted; 255
  // is also the largest mark a map byte can hold.
  std::uint32_t p = 0;
  while (p + pages <= kPoolPages) {
    if (guest::LoadU8(addr::kPageMap + p) != 0) {
      ++p;
      continue;
    }
    std::uint32_t run = 0;
    while (run < pages && guest::LoadU8(addr::kPageMap + p + run) == 0) ++run;
    if (run == pages) {
      // Three pages are marked 3, 2, 1, so the byte of the first page gives the length of the run.
      for (std::uint32_t k = 0; k < pages; ++k) guest::StoreU8(addr::kPageMap + p + k, static_cast<std::uint8_t>(pages - k));
      return static_cast<std::int32_t>(p);
    }
    // The page at p + run is in use, so no run can start at or before it. With pages 0 and 1 free,
    // page 2 used and three wanted, the search goes on at page 3.
    p += run + 1;
  }
  return -1;
}

// The step limit ends the walk even if the links form a loop. Shadow models hang on their own
// field and are not reached through this list.
void CopyMatrixToList(std::uint32_t head, std::uint32_t matrix, std::uint32_t field) {
  std::uint32_t m = head;
  for (std::uint32_t n = 0; m != 0 && n < kMaxListLength; ++n) {
    sce::CopyMatrix(m + field, matrix);
    m = LoadU32(m + mf::kNext);
  }
}

}  // namespace

// The parts start right behind the header, so for an aligned model the result is 240 + 352 per
// part, or 944 for two parts.
std::uint32_t SetupSceneModelParts(std::uint32_t model, std::uint32_t part_table) {
  const std::uint32_t parts = Align16(model + kSceneModelSize);
  StoreU32(model + mf::kParts, parts);
  const std::uint32_t count = LoadU16(part_table + scene_part_table_field::kPartCount);
  StoreU32(model + mf::kPartCount, count);
  StoreU32(model + mf::kPositionScale, LoadU32(part_table + scene_part_table_field::kPositionScale));
  for (std::uint32_t k = 0; k < 4; ++k) StoreF32(model + mf::kScale + 4 * k, 1.0f);
  // The model takes copies of the default matrices. Later changes to the globals do not reach it;
  // the two list setters below do.
  sce::CopyMatrix(model + mf::kLightColour, addr::kLightColourMatrix);
  sce::CopyMatrix(model + mf::kNormalLight, addr::kNormalLightMatrix);
  StoreU16(model + mf::kSetupChainFlag, 1);

  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t desc = part_table + scene_part_table_field::kParts + kScenePartDescSize * i;
    const std::uint32_t part = parts + kScenePartSize * i;
    const std::int16_t kind = LoadS16(desc + df::kMeshKind);
    // The part keeps addresses into the part table rather than copies of the streams, so the data
    // must stay in place as long as the model is used.
    if (kind == 0 || kind == 1 || kind == 3) {
      StoreU16(part + pf::kMeshKind, static_cast<std::uint16_t>(kind));
      if (kind != 0) {
        StoreU16(part + pf::kSkinBatchCount, LoadU16(desc + df::kSkinBatchCount));
        StoreU32(part + pf::kSkinBatches, part_table + LoadU32(desc + df::kSkinBatches));
      }
      StoreU16(part + pf::kVertexCount, LoadU16(desc + df::kVertexCount));
      StoreU32(part + pf::kUvTable, part_table + LoadU32(desc + df::kUvTable));
      StoreU32(part + pf::kStrips, part_table + LoadU32(desc + df::kStrips));
      StoreU16(part + pf::kWord326, LoadU16(desc + df::kWord14));
      StoreU32(part + pf::kPositions, part_table + LoadU32(desc + df::kPositions));
      StoreU32(part + pf::kNormals, part_table + LoadU32(desc + df::kNormals));
      StoreU16(part + pf::kWord328, LoadU16(desc + df::kWord8));
      StoreU32(part + pf::kPartTable, part_table);
      StoreU16(part + pf::kStripCount, LoadU16(desc + df::kStripCount));
      StoreU64(part + pf::kTex0, LoadU64(desc + df::kTex0));
    }
    StoreU16(part + pf::kWord334, 0);
    StoreU32(part + pf::kWord316, 0);
  }
  // Comes last because it reads the part count, the parts address and each part's TEX0 stored
  // above.
  ResetSceneModelParts(model);
  return parts + kScenePartSize * count - model;
}

std::uint32_t CreateSceneModel(std::uint32_t data) {
  // Checked first because SceneModelBytes reads sub-model 0 before its loop.
  const std::uint32_t count = LoadU32(data + scene_model_data_field::kSubModelCount);
  if (count == 0) {
    LogOnce("scene:model-empty", platform::kLogWarn, "game",
            "scene model data 0x%08X has no sub-model; model not created", data);
    return 0;
  }
  const std::uint64_t bytes = SceneModelBytes(data, count);
  if (bytes == 0) return 0;
  // Rounds up to whole pages: 3424 bytes take one page, 4720 take two.
  const std::uint32_t pages = static_cast<std::uint32_t>((bytes + kScenePageSize - 1) / kScenePageSize);
  const std::int32_t first = AllocatePages(pages);
  if (first < 0) {
    LogOnce("scene:pool-full", platform::kLogWarn, "game",
            "scene pool: no run of %u free pages for the model data 0x%08X; model not created", pages, data);
    return 0;
  }

  // The head.
  const std::uint32_t head = LoadU32(addr::kPoolBase) + kScenePageSize * static_cast<std::uint32_t>(first);
  const std::uint32_t head_data = SubModelData(data, 0);
  StoreU32(head + mf::kHead, head);
  StoreU32(head + mf::kNext, 0);
  // From here on `free` is the next unused address in the run, kept on a 16-byte boundary after
  // each block.
  std::uint32_t free = Align16(head + SetupSceneModelParts(head, Entry(head_data, sd::kPartTable)));
  const std::uint32_t head_anim = Entry(head_data, sd::kAnimData);
  if (LoadU32(head_anim) != 0) {
    free = Align16(free + SetupSceneAnimState(head, head_anim, free));
  } else {
    // No skeleton: no animation state to point at.
    StoreU32(head + mf::kAnimState, 0);
  }
  StoreU32(head + mf::kShadowModel, 0);
  StoreF32(head + mf::kShadowPlane, 0.0f);
  StoreF32(head + mf::kShadowOffset, 0.0f);
  // Stored without looking at the chain's first word. It has to be set before the loop below,
  // where sub-models with an empty chain borrow it.
  StoreU32(head + mf::kSetupChain, Entry(head_data, sd::kSetupChain));
  StoreU32(head + mf::kExtraBlock, Entry(head_data, sd::kExtraBlock));
  StoreU32(head + mf::kFlagBlock, FlagBlock(head_data));
  StoreU32(head + mf::kMaskBit, 1);
  // Only the head's own bit is set, so a new model shows its head until the mask is changed.
  StoreU32(head + mf::kDisplayMask, 1);
  StoreU16(head + mf::kFrozen, 0);

  // The further sub-models, each after the previous one's parts and state.
  std::uint32_t previous = head;
  std::uint32_t mask = 1;
  for (std::uint32_t i = 1; i < count; ++i) {
    const std::uint32_t sub_data = SubModelData(data, i);
    const std::uint32_t m = free;
    StoreU32(previous + mf::kNext, m);
    StoreU32(m + mf::kNext, 0);
    StoreU32(m + mf::kHead, head);
    free = Align16(m + SetupSceneModelParts(m, Entry(sub_data, sd::kPartTable)));
    // Called with or without a skeleton, unlike for the head; SceneModelBytes reserves state space
    // only for sub-models that have one.
    free = Align16(free + SetupSceneAnimState(m, Entry(sub_data, sd::kAnimData), free));
    const std::uint32_t chain = Entry(sub_data, sd::kSetupChain);
    StoreU32(m + mf::kSetupChain, LoadU32(chain) != 0 ? chain : LoadU32(head + mf::kSetupChain));
    const std::uint32_t extra = Entry(sub_data, sd::kExtraBlock);
    StoreU32(m + mf::kExtraBlock, LoadU32(extra) != 0 ? extra : 0);
    StoreU32(m + mf::kFlagBlock, FlagBlock(sub_data));
    // Sub-model 1 gets 2, sub-model 2 gets 4, and sub-model 32 comes round to 1, sharing the
    // head's bit. A plain shift would give 0 there, which FindVisibleSubModel would match against
    // any display mask.
    mask = std::rotl(mask, 1);
    StoreU32(m + mf::kMaskBit, mask);
    previous = m;
  }

  // The extra block all sub-models share, and the environment-pass flags.
  std::uint32_t shared = 0;
  if (LoadU32(Entry(head_data, sd::kExtraBlock)) != 0) {
    shared = free;
    StoreU64(shared, 0);
    StoreU32(shared + 8, 0);
  }
  // A second walk, because the shared block's address is known only once the last sub-model has
  // been placed.
  for (std::uint32_t m = head; m != 0; m = LoadU32(m + mf::kNext)) {
    StoreU32(m + mf::kSharedExtra, shared);
    const std::uint32_t flags = LoadU32(m + mf::kFlagBlock);
    const std::uint32_t parts = LoadU32(m + mf::kParts);
    const std::uint32_t part_count = LoadU32(m + mf::kPartCount);
    for (std::uint32_t i = 0; i < part_count; ++i) {
      // Sign-extended from a byte, so a flag of -1 is stored as 0xFFFF and still reads as -1 from
      // the part. Without a flag block each part gets 0.
      const std::int16_t env = flags != 0 ? LoadS8(flags + part_flag_block_field::kEnvFlags + i) : 0;
      StoreU16(parts + kScenePartSize * i + pf::kEnvPass, static_cast<std::uint16_t>(env));
    }
  }
  return head;
}

// The shadow model takes its own run of pages. If its creation is refused, 0 is stored and the
// model has no shadow model.
void AttachChildModel(std::uint32_t model, std::uint32_t data) {
  if (model == 0) return;
  StoreU32(model + mf::kShadowModel, data != 0 ? CreateSceneModel(data) : 0);
}

void SetModelShadowOffset(std::uint32_t model, float offset) {
  if (model == 0) return;
  StoreF32(model + mf::kShadowOffset, offset);
}

void SetModelListLightMatrix(std::uint32_t head, std::uint32_t matrix) {
  CopyMatrixToList(head, matrix, mf::kNormalLight);
}

void SetModelListLightColorMatrix(std::uint32_t head, std::uint32_t matrix) {
  CopyMatrixToList(head, matrix, mf::kLightColour);
}

// Any sub-model may be passed, since the search starts again from its head. With a display mask of
// 6 the head's bit 1 fails and sub-model 1, with bit 2, is returned.
std::uint32_t FindVisibleSubModel(std::uint32_t model) {
  if (model == 0) return 0;
  const std::uint32_t head = LoadU32(model + mf::kHead);
  if (head == 0) return 0;
  const std::uint32_t shown = LoadU32(head + mf::kDisplayMask);
  std::uint32_t m = head;
  for (std::uint32_t n = 0; m != 0 && n < kMaxListLength; ++n) {
    const std::uint32_t bit = LoadU32(m + mf::kMaskBit);
    if ((bit & shown) == bit) return m;
    m = LoadU32(m + mf::kNext);
  }
  return 0;
}

// Clears only the map, not the models. Addresses handed out earlier must be dropped, as the next
// creation may build over them.
void ResetSceneModelPool() { guest::GuestMemory::Instance().Fill(addr::kPageMap, 0, kScenePageMapSize); }

}  // namespace tavo::game
