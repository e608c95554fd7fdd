// Records of the cut-scene scene models: the data blocks a sequence archive
// holds, the models, parts and animation state built from them in the scene
// pool, and the scene renderer's globals at fixed guest addresses.
//
// The sequence code reads and writes these records directly, so they stay in
// guest memory at the game's offsets and are reached only through the offsets
// below (docs/port/translated-code.md). Offsets inside the data blocks are
// byte offsets from the block that holds them; counts in the data are bounded
// by the functions that read them (kMaxSceneJoints and the batch limits).
#pragma once

#include <cstdint>

namespace tavo::game {

// Joint tables, the scratchpad matrices and the skeleton hold 64 joints.
constexpr std::int32_t kMaxSceneJoints = 64;

// ---------------------------------------------------------------------------
// Data blocks of a sequence archive.

// SceneModelData: +0 sub-model count N, then N offsets of SceneSubModelData.
namespace scene_model_data_field {
constexpr std::uint32_t kSubModelCount = 0;  // u32 N (1 or more)
constexpr std::uint32_t kSubModels = 4;      // u32 offsets, low two bits ignored
}  // namespace scene_model_data_field

namespace scene_sub_model_data_field {
constexpr std::uint32_t kEntryCount = 0;   // u32; the flag block entry exists when > 4
constexpr std::uint32_t kPartTable = 4;    // u32 offset of the ScenePartTable
constexpr std::uint32_t kSetupChain = 8;   // u32 offset of the set-up DMA chain
constexpr std::uint32_t kExtraBlock = 12;  // u32 offset of the extra block
constexpr std::uint32_t kAnimData = 16;    // u32 offset of the SceneAnimData
constexpr std::uint32_t kFlagBlock = 20;   // u32 offset of the PartFlagBlock
}  // namespace scene_sub_model_data_field

namespace scene_part_table_field {
constexpr std::uint32_t kPartCount = 2;      // u16 P
constexpr std::uint32_t kPositionScale = 8;  // float
constexpr std::uint32_t kParts = 16;         // P ScenePartDesc of 48 bytes
}  // namespace scene_part_table_field
constexpr std::uint32_t kScenePartDescSize = 48;

// ScenePartDesc; stream offsets count from the ScenePartTable and are used whole.
namespace scene_part_desc_field {
constexpr std::uint32_t kMeshKind = 0;       // s16: 0 rigid, 1 skinned, 3 morph skinned
constexpr std::uint32_t kStripCount = 4;     // s16
constexpr std::uint32_t kWord8 = 8;          // s16, copied only
constexpr std::uint32_t kSkinBatchCount = 10;  // s16 (kinds 1 and 3)
constexpr std::uint32_t kVertexCount = 12;   // s16 (kind 0)
constexpr std::uint32_t kWord14 = 14;        // s16, copied only
constexpr std::uint32_t kStrips = 16;        // u32 offset of the strip list
constexpr std::uint32_t kUvTable = 20;       // u32 offset of the UV table
constexpr std::uint32_t kPositions = 24;     // u32 offset of the position stream
constexpr std::uint32_t kNormals = 28;       // u32 offset of the normal stream
constexpr std::uint32_t kSkinBatches = 32;   // u32 offset of the skin batch table
constexpr std::uint32_t kTex0 = 40;          // u64 GS TEX0
}  // namespace scene_part_desc_field

// PartFlagBlock: counts when its first word is nonzero; +80 + i the signed
// environment-pass flag of part i.
namespace part_flag_block_field {
constexpr std::uint32_t kValid = 0;
constexpr std::uint32_t kEnvFlags = 80;
}  // namespace part_flag_block_field

// SceneAnimData: +0 u16 entry count (0 = no skeleton), +4 + 4e entry offsets
// (entry 0 the joint table, then the animations).
namespace scene_anim_data_field {
constexpr std::uint32_t kEntryCount = 0;
constexpr std::uint32_t kEntries = 4;
}  // namespace scene_anim_data_field

namespace scene_joint_table_field {
constexpr std::uint32_t kJointCount = 0;  // s16, at most 64
constexpr std::uint32_t kJointBlock = 4;  // u32 offset of the per-joint block
constexpr std::uint32_t kPivots = 8;      // u32 offset of the pivots (16 bytes per joint)
constexpr std::uint32_t kParents = 12;    // s16 per joint, -1 = none
}  // namespace scene_joint_table_field

// Animation block (entry e >= 1 of the SceneAnimData).
namespace scene_anim_block_field {
constexpr std::uint32_t kFrameCount = 2;    // s16
constexpr std::uint32_t kTrackBlock = 24;   // u32 offset from the animation block
constexpr std::uint32_t kPlayOnce = 72;     // s16
constexpr std::uint32_t kSyncGroup = 74;    // s16
constexpr std::uint32_t kFadeLength = 76;   // s16; negative: a quarter of the new length
constexpr std::uint32_t kFadeEnable = 80;   // s16
constexpr std::uint32_t kSlotWord = 82;     // s16, copied to slot +52 as value + 2
}  // namespace scene_anim_block_field

// Track block of an animation.
namespace scene_track_block_field {
constexpr std::uint32_t kTrackedJoints = 2;     // s16 T
constexpr std::uint32_t kTotalFrames = 4;       // s16
constexpr std::uint32_t kRootOffset = 8;        // 3 floats
constexpr std::uint32_t kTranslationScale = 20; // float
constexpr std::uint32_t kTracks = 24;           // T translation tracks, then T rotation tracks
}  // namespace scene_track_block_field

// Transition table entry (24 bytes).
namespace scene_transition_field {
constexpr std::uint32_t kAnimation = 0;   // s16
constexpr std::uint32_t kPlayOnce = 2;    // s16
constexpr std::uint32_t kSyncGroup = 4;   // s16
constexpr std::uint32_t kValue20 = 6;     // s16 -> slot +20
constexpr std::uint32_t kValue24 = 8;     // s16 -> slot +24
constexpr std::uint32_t kFadeEnable = 10; // s16 -> slot +50
constexpr std::uint32_t kSlotWord = 12;   // s16 -> slot +52 as value + 2
}  // namespace scene_transition_field
constexpr std::uint32_t kSceneTransitionSize = 24;

// SceneSkinBatch (32 bytes).
namespace scene_skin_batch_field {
constexpr std::uint32_t kJoints = 0;       // 4 x s16, negative = joint 0
constexpr std::uint32_t kVertexCount = 8;  // u16
constexpr std::uint32_t kPositions = 16;   // u32 offset within the position stream(s)
constexpr std::uint32_t kWeights = 20;     // u32 offset from the part table
constexpr std::uint32_t kNormals = 24;     // u32 offset within the normal stream(s)
}  // namespace scene_skin_batch_field
constexpr std::uint32_t kSceneSkinBatchSize = 32;

// SceneStripVertex (8 bytes).
namespace scene_strip_vertex_field {
constexpr std::uint32_t kColourIndex = 0;    // u16, also the environment index
constexpr std::uint32_t kUvIndex = 2;        // u16
constexpr std::uint32_t kPositionIndex = 4;  // u16
constexpr std::uint32_t kCount = 6;          // s16: strip length on the first entry, negative at the end
}  // namespace scene_strip_vertex_field
constexpr std::uint32_t kSceneStripVertexSize = 8;

// ---------------------------------------------------------------------------
// Records built in the scene pool.

// SceneModel: one sub-model; 240 bytes, its parts follow at +240.
namespace scene_model_field {
constexpr std::uint32_t kScale = 0;           // floats x, y, z, then 1.0
constexpr std::uint32_t kAnimState = 16;      // SceneAnimState (the head's when none of its own)
constexpr std::uint32_t kLightColour = 32;    // 64-byte light-colour matrix
constexpr std::uint32_t kNormalLight = 96;    // 64-byte normal-light matrix
constexpr std::uint32_t kPartCount = 160;
constexpr std::uint32_t kSetupChain = 164;
constexpr std::uint32_t kExtraBlock = 172;
constexpr std::uint32_t kFlagBlock = 184;
constexpr std::uint32_t kPositionScale = 192;  // float
constexpr std::uint32_t kParts = 196;          // first SceneModelPart
constexpr std::uint32_t kNext = 200;
constexpr std::uint32_t kHead = 204;
constexpr std::uint32_t kMaskBit = 212;
constexpr std::uint32_t kDisplayMask = 216;    // head only
constexpr std::uint32_t kFrozen = 220;         // s16, head only
constexpr std::uint32_t kSetupChainFlag = 222; // s16
constexpr std::uint32_t kSharedExtra = 224;
constexpr std::uint32_t kShadowModel = 228;
constexpr std::uint32_t kShadowPlane = 232;    // float
constexpr std::uint32_t kShadowOffset = 236;   // float
}  // namespace scene_model_field
constexpr std::uint32_t kSceneModelSize = 240;

// SceneModelPart (352 bytes).
namespace scene_part_field {
constexpr std::uint32_t kGsPacket = 0;        // 256 bytes, A+D register packet
constexpr std::uint32_t kTex0 = 256;          // u64
constexpr std::uint32_t kSkinBatches = 264;
constexpr std::uint32_t kPartTable = 268;
constexpr std::uint32_t kPositions = 272;
constexpr std::uint32_t kNormals = 276;
constexpr std::uint32_t kMorphPositions1 = 280;
constexpr std::uint32_t kMorphNormals1 = 284;
constexpr std::uint32_t kMorphPositions2 = 288;
constexpr std::uint32_t kMorphNormals2 = 292;
constexpr std::uint32_t kUvTable = 296;
constexpr std::uint32_t kStrips = 300;
constexpr std::uint32_t kMorphWeight = 312;   // float
constexpr std::uint32_t kWord316 = 316;
constexpr std::uint32_t kMeshKind = 320;      // s16
constexpr std::uint32_t kSkinBatchCount = 322; // s16
constexpr std::uint32_t kVertexCount = 324;   // s16
constexpr std::uint32_t kWord326 = 326;       // s16
constexpr std::uint32_t kWord328 = 328;       // s16
constexpr std::uint32_t kStripCount = 330;    // u16
constexpr std::uint32_t kWord334 = 334;       // s16
constexpr std::uint32_t kGsPacketQwc = 336;   // s16
constexpr std::uint32_t kEnvPass = 338;       // s16
}  // namespace scene_part_field
constexpr std::uint32_t kScenePartSize = 352;

// SceneAnimState: 544 bytes, then the root SceneJoint and the joints.
namespace scene_anim_state_field {
constexpr std::uint32_t kAnimData = 0;
constexpr std::uint32_t kOne = 4;              // float 1.0
constexpr std::uint32_t kAnimation = 8;        // s16 current animation number
constexpr std::uint32_t kEntryCount = 10;      // s16
constexpr std::uint32_t kRootJoint = 12;
constexpr std::uint32_t kJoints = 16;          // joint 0; joint i at +176 i
constexpr std::uint32_t kJointTable = 20;
constexpr std::uint32_t kJointBlock = 24;
constexpr std::uint32_t kPivots = 28;
constexpr std::uint32_t kJointCount = 32;      // s16
constexpr std::uint32_t kCurrentSlot = 34;     // s16
constexpr std::uint32_t kFadingSlot = 38;      // s16
constexpr std::uint32_t kTransitions = 300;
constexpr std::uint32_t kSlots = 304;          // 4 SceneAnimSlot of 56 bytes
constexpr std::uint32_t kEndFlag = 528;        // s16: 1 play-once end, 2 loop wrapped
}  // namespace scene_anim_state_field
constexpr std::uint32_t kSceneAnimStateSize = 544;
constexpr std::uint32_t kSceneAnimSlotSize = 56;
constexpr std::int32_t kSceneAnimSlotCount = 4;

namespace scene_anim_slot_field {
constexpr std::uint32_t kTime = 0;        // float, frames
constexpr std::uint32_t kLength = 4;      // float
constexpr std::uint32_t kSpeed = 8;       // float
constexpr std::uint32_t kWeight = 12;     // float
constexpr std::uint32_t kTableOne = 16;   // float
constexpr std::uint32_t kValue20 = 20;    // float
constexpr std::uint32_t kFadeFrames = 24; // float
constexpr std::uint32_t kAllOnes = 32;    // 8 bytes
constexpr std::uint32_t kAnimBlock = 40;
constexpr std::uint32_t kPlayOnce = 44;   // s16
constexpr std::uint32_t kState = 46;      // s16: 0 free, 1 playing, 2 fading, 3 table start
constexpr std::uint32_t kSyncGroup = 48;  // s16
constexpr std::uint32_t kFadeEnable = 50; // s16
constexpr std::uint32_t kSlotWord = 52;   // s16
}  // namespace scene_anim_slot_field

// SceneJoint (176 bytes).
namespace scene_joint_field {
constexpr std::uint32_t kAngles = 0;    // 4 floats, w 0
constexpr std::uint32_t kPosition = 16; // 4 floats, w 1.0
constexpr std::uint32_t kMatrix = 32;   // 64 bytes
constexpr std::uint32_t kParent = 164;  // joint address, 0 = none
constexpr std::uint32_t kMark = 168;    // s32: 0, 1 done, -1 root pose set
}  // namespace scene_joint_field
constexpr std::uint32_t kSceneJointSize = 176;

// ---------------------------------------------------------------------------
// Scene renderer globals (guest addresses).
namespace scene_renderer_address {
constexpr std::uint32_t kDmaChannel0 = 0x365F14;   // VIF0 register base
constexpr std::uint32_t kDmaChannel1 = 0x365F18;
constexpr std::uint32_t kDmaChannel2 = 0x365F1C;
constexpr std::uint32_t kDmaChannel8 = 0x365F30;
constexpr std::uint32_t kDmaChannel9 = 0x365F34;
constexpr std::uint32_t kViewMatrix = 0x365F40;
constexpr std::uint32_t kScreenMatrix = 0x365F80;
constexpr std::uint32_t kNormalLightMatrix = 0x365FC0;
constexpr std::uint32_t kLightColourMatrix = 0x366000;
constexpr std::uint32_t kPageMap = 0x366040;       // 512 bytes
constexpr std::uint32_t kEnvPassPacket = 0x384240;
constexpr std::uint32_t kShadowPassPacket = 0x384340;
constexpr std::uint32_t kMainTable = 0x410D40;
constexpr std::uint32_t kEffectTable = 0x410D44;
constexpr std::uint32_t kPoolBase = 0x410D50;
constexpr std::uint32_t kEnvPassQwc = 0x410D60;
constexpr std::uint32_t kEnvPassAlpha = 0x410D64;
constexpr std::uint32_t kShadowPassQwc = 0x410D68;
constexpr std::uint32_t kFogColour = 0x410D70;
constexpr std::uint32_t kFogScale = 0x410D74;
constexpr std::uint32_t kFogFar = 0x410D78;
// Joint matrix tables (64 matrices each) and the VU0 output buffers.
constexpr std::uint32_t kScreenSkinTable = 0x366240;
constexpr std::uint32_t kViewSkinTable = 0x367240;
constexpr std::uint32_t kViewJointTable = 0x368240;
constexpr std::uint32_t kLightJointTable = 0x369240;
constexpr std::uint32_t kSkinTable = 0x36A240;
constexpr std::uint32_t kShadowSkinTable = 0x36B240;
constexpr std::uint32_t kPositionBuffer = 0x36C240;
constexpr std::uint32_t kColourBuffer = 0x374240;
constexpr std::uint32_t kEnvBuffer = 0x37C240;
}  // namespace scene_renderer_address
constexpr std::uint32_t kScenePageMapSize = 512;
constexpr std::uint32_t kScenePageSize = 4096;

}  // namespace tavo::game
