// Model definitions and instances. Every 3D model of a scene comes from a
// model data block loaded from the disc: a header, a tree of nodes (one per
// joint) and per node a mesh whose vertex data is already a VU1 packet, with
// optional joint and vertex key frames. InitModelDef builds the shared
// description of one block (ModelDef and its ModelJoint array, joints in
// pre-order of the node tree); InitModelInstance builds one drawn copy
// (ModelInstance: per-joint flags, matrices, packet pointers and the channel
// values that drive the animation). Both live in the work arena for the life
// of the scene.
//
// All records are guest memory reached through the offsets below. The block
// is data from the disc: its counts and node numbers are bounded here before
// they size a loop or a table (a tree is cut at kMaxModelJoints joints, so a
// cycle in it cannot recurse forever), and an allocation the arena cannot
// give stops the step that needed it instead of being used as an address.
#pragma once

#include <cstdint>

namespace tavo::game {

// ModelData header; every offset field counts from the block start.
namespace model_data_field {
constexpr std::uint32_t kVersion = 4;         // s32 V
constexpr std::uint32_t kSurfaceKind = 12;    // u32 copied to the instance
constexpr std::uint32_t kSetupPacket = 16;    // s32 offset of the model's set-up DMA chain
constexpr std::uint32_t kRootNode = 20;       // s32 offset of the root ModelNode
constexpr std::uint32_t kExtraWord = 24;      // u32 copied to the instance from V 190 on
constexpr std::uint32_t kExtentVector = 32;   // 16 bytes; float +12 the model's extent
constexpr std::uint32_t kSizeWord = 56;       // u32 the instance's size word from V 180 on
}  // namespace model_data_field

// ModelNode, one per joint.
namespace model_node_field {
constexpr std::uint32_t kRestTranslation = 0;  // 4 floats
constexpr std::uint32_t kRestAngles = 16;      // 4 floats, radians
constexpr std::uint32_t kJointKeys = 32;       // s32 offset of the JointKeyHeader, 0 = none
constexpr std::uint32_t kMesh = 36;            // s32 offset of the MeshHeader
constexpr std::uint32_t kSizeWord = 40;        // u32, the root's only, before V 180
constexpr std::uint32_t kChannel = 44;         // s32 animation channel index
constexpr std::uint32_t kChildCount = 48;      // s32
constexpr std::uint32_t kChildren = 52;        // inline offsets before V 180, else offset of the offset table
constexpr std::uint32_t kFlags = 56;           // u8: bit 0 dirty-only recompute, 0x10/0x20 hide groups
constexpr std::uint32_t kExtraIndex = 60;      // s32, 255 = none
}  // namespace model_node_field

namespace mesh_header_field {
constexpr std::uint32_t kSetup = 0;       // s32 offset of the mesh set-up data
constexpr std::uint32_t kPacket = 4;      // s32 offset of the MeshPacket
constexpr std::uint32_t kVertexKeys = 8;  // s32 offset of the VertexKeyHeader, 0 = none
constexpr std::uint32_t kFlags = 12;      // u32: bit 0 translucent, bit 3 fan primitives
}  // namespace mesh_header_field

namespace joint_key_header_field {
constexpr std::uint32_t kCount = 0;  // s32 n
constexpr std::uint32_t kTimes = 4;  // s32 offset of n signed byte key times (percent)
constexpr std::uint32_t kKeys = 8;   // s32 offset of n 36-byte JointKeys
}  // namespace joint_key_header_field
constexpr std::uint32_t kJointKeySize = 36;  // +0 translation xyz, +12 angles xyz

namespace vertex_key_header_field {
constexpr std::uint32_t kCount = 0;        // s32 n
constexpr std::uint32_t kTable = 4;        // s32 offset of n {u32 time, u32 frame index}
constexpr std::uint32_t kFrameCount = 12;  // s32 m
constexpr std::uint32_t kFrames = 16;      // m s32 offsets of VertexKeyFrames
}  // namespace vertex_key_header_field

// ModelDef (40 bytes, work arena).
namespace model_def_field {
constexpr std::uint32_t kData = 0;
constexpr std::uint32_t kChannelCount = 4;
constexpr std::uint32_t kJointCount = 8;
constexpr std::uint32_t kExtraCount = 12;
constexpr std::uint32_t kSetupPacket = 16;
constexpr std::uint32_t kRootNode = 20;
constexpr std::uint32_t kLastMesh = 24;  // InitModelDef's working word: the last node's MeshHeader
constexpr std::uint32_t kHeader = 28;
constexpr std::uint32_t kJoints = 32;      // ModelJoint array
constexpr std::uint32_t kExtraTable = 36;  // u16 joint index per extra index
}  // namespace model_def_field
constexpr std::uint32_t kModelDefSize = 40;

// ModelJoint (80 bytes; every address absolute).
namespace model_joint_field {
constexpr std::uint32_t kNode = 0;
constexpr std::uint32_t kJointKeyHeader = 4;
constexpr std::uint32_t kMeshHeader = 8;
constexpr std::uint32_t kVertexKeyHeader = 12;
constexpr std::uint32_t kFrameOffsets = 20;   // VertexKeyHeader + 16
constexpr std::uint32_t kFlags = 24;          // bit 0 translucent, bit 1 joint keys, bit 2 vertex keys
constexpr std::uint32_t kPacketQuadwords = 28;  // MeshPacket size, end quadword counted
constexpr std::uint32_t kKeyTimes = 32;
constexpr std::uint32_t kKeys = 36;
constexpr std::uint32_t kMeshSetup = 40;
constexpr std::uint32_t kMeshPacket = 44;
constexpr std::uint32_t kVertexKeys = 48;  // the VertexKeyHeader again
constexpr std::uint32_t kVertexKeyTable = 52;
constexpr std::uint32_t kVertexFrames = 56;  // array of m VertexKeyFrame addresses
constexpr std::uint32_t kFrameCount = 60;
constexpr std::uint32_t kChildCount = 64;
constexpr std::uint32_t kChildNodes = 68;  // array of the children's ModelNode addresses
}  // namespace model_joint_field
constexpr std::uint32_t kModelJointSize = 80;
constexpr std::uint32_t kJointTranslucent = 1, kJointHasJointKeys = 2, kJointHasVertexKeys = 4;

// ModelInstance (76 bytes, work arena).
namespace model_instance_field {
constexpr std::uint32_t kJointFlags = 0;      // J u32
constexpr std::uint32_t kChannelValues = 4;   // C floats, 0 when C < 2
constexpr std::uint32_t kJointChannels = 8;   // J s32
constexpr std::uint32_t kExtraIndices = 12;   // J u8
constexpr std::uint32_t kWorldMatrices = 16;  // J x 64 bytes
constexpr std::uint32_t kRotationMatrices = 20;
constexpr std::uint32_t kOrigins = 24;  // J x 16 bytes
constexpr std::uint32_t kAxes = 28;     // J x 16 bytes
constexpr std::uint32_t kSelectors = 32;  // J u8
constexpr std::uint32_t kPackets0 = 36;   // J u32
constexpr std::uint32_t kPackets1 = 40;
constexpr std::uint32_t kCurrentPackets = 44;
constexpr std::uint32_t kDef = 48;
constexpr std::uint32_t kExtent = 52;       // address of header +32
constexpr std::uint32_t kSurfaceKind = 56;  // header +12
constexpr std::uint32_t kVersion = 60;
constexpr std::uint32_t kSizeWord = 64;
constexpr std::uint32_t kExtraWord = 68;
constexpr std::uint32_t kTriangles = 72;
}  // namespace model_instance_field
constexpr std::uint32_t kModelInstanceSize = 76;

// Joint flag words (instance +0).
constexpr std::uint32_t kJointHiddenByChannel = 1, kJointHiddenByGroup = 2, kJointDirty = 4, kJointEmpty = 8;

// Versions from which the layout and behaviour change.
constexpr std::int32_t kChildTableVersion = 180;  // child offset table, header size word, dirty-only updates
constexpr std::int32_t kExtraWordVersion = 190;
constexpr std::int32_t kExtraTableVersion = 191;

constexpr std::uint32_t kMeshPacketEnd = 0x60000000u;  // first word of the end quadword (DMA ret)
constexpr std::int32_t kNoExtraIndex = 255;

// Bounds on the block's numbers. No model of the game comes near them; they
// keep a damaged block from recursing without end, overflowing a size or
// running a loop over billions of entries.
constexpr std::uint32_t kMaxModelJoints = 1024;
constexpr std::int32_t kMaxModelChannel = 1023;        // largest channel index counted
constexpr std::int32_t kMaxExtraIndex = 254;           // extra indices are bytes; 255 is none
constexpr std::uint32_t kMaxMeshPacketQuadwords = 0x10000;  // the end quadword's search
constexpr std::int32_t kMaxKeyCount = 4096;            // joint and vertex keys, vertex frames

void InitModelDef(std::uint32_t def, std::uint32_t data);
// Adds the subtree at `node` to the guest words `count`, `max_channel` and
// `max_extra`; stops at kMaxModelJoints nodes.
void CountModelNodes(std::uint32_t def, std::uint32_t node, std::uint32_t count, std::uint32_t max_channel,
                     std::uint32_t max_extra);
// Fills the ModelJoints of the subtree at `node` from the index in the guest
// word `counter` on; stops at the ModelDef's joint count. Returns false when
// `node` itself was not numbered (the count was reached before it).
bool InitModelJoints(std::uint32_t def, std::uint32_t node, std::uint32_t counter);
void InitModelInstance(std::uint32_t instance, std::uint32_t def);

}  // namespace tavo::game
