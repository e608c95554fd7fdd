/*
 * Turns a model block in guest memory into a definition that instances can share, then builds the
 * arrays of an instance from it. InitModelDef walks the node tree twice: CountModelNodes finds the
 * joint, channel and extra counts, then InitModelJoints numbers the nodes in the same depth-first
 * order and resolves their block offsets to addresses. InitModelInstance must come after that,
 * since it sizes its arrays by the definition's counts and then runs a first joint update. The
 * tables come from the work arena, and a failed allocation shrinks or empties the model instead of
 * stopping the caller.
 */
#include "world/models/model_defs.h"

#include <algorithm>
#include <string>

#include "framework/arena.h"
#include "framework/guest_frame.h"
#include "guest_memory.h"
#include "session_log.h"
#include "vu0_math.h"
#include "world/models/joints.h"

namespace tavo::game {

using guest::LoadS32;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;

namespace {

namespace data = model_data_field;
namespace node_f = model_node_field;
namespace mesh = mesh_header_field;
namespace vkeys = vertex_key_header_field;
namespace def_f = model_def_field;
namespace joint_f = model_joint_field;
namespace inst = model_instance_field;

std::int32_t Version(std::uint32_t def) { return LoadS32(LoadU32(def + def_f::kHeader) + data::kVersion); }

// The node's child count; a negative one (a damaged block) counts as none.
std::int32_t ChildCount(std::uint32_t node) {
  const std::int32_t count = LoadS32(node + node_f::kChildCount);
  // A count of -1 would pass the test for children in InitModelJoints and make its list size
  // 0xFFFFFFFC bytes.
  if (count < 0) {
    LogOnce("models:negative-child-count", platform::kLogWarn, "game",
            "Model node at 0x%08X has a child count of %d; read as no children", node, count);
    return 0;
  }
  return count;
}

// Where the node's child offsets stand: inline from +52 before version 180,
// else in the table at the block offset in +52.
std::uint32_t ChildList(std::uint32_t block, std::uint32_t node, std::int32_t version) {
  if (version < kChildTableVersion) return node + node_f::kChildren;
  return block + static_cast<std::uint32_t>(LoadS32(node + node_f::kChildren));
}

std::uint32_t ChildNode(std::uint32_t block, std::uint32_t list, std::uint32_t k) {
  return block + static_cast<std::uint32_t>(LoadS32(list + 4 * k));
}

// Quadwords of the MeshPacket up to and with its end quadword; a packet with
// no end within the bound is taken as that long.
std::uint32_t MeshPacketQuadwords(std::uint32_t packet) {
  // Tests the first word of each quadword in turn, not just the batch tags. An end quadword at
  // index 9 gives a size of 10.
  for (std::uint32_t n = 0; n < kMaxMeshPacketQuadwords; ++n) {
    if (LoadU32(packet + 16 * n) == kMeshPacketEnd) return n + 1;
  }
  LogOnce("models:mesh-packet-no-end", platform::kLogWarn, "game",
          "MeshPacket at 0x%08X has no end quadword within %u quadwords", packet, kMaxMeshPacketQuadwords);
  return kMaxMeshPacketQuadwords;
}

// Triangles of a MeshPacket: v - 2 per batch of v vertices, the batches
// walked up to the end quadword and never past the packet's scanned size.
std::int32_t MeshPacketTriangles(std::uint32_t packet, std::uint32_t quadwords) {
  std::int32_t triangles = 0;
  std::uint32_t offset = 0;
  while (offset < quadwords) {
    const std::uint32_t tag = LoadU32(packet + 16 * offset);
    if (tag == kMeshPacketEnd) return triangles;
    const std::int32_t qwc = static_cast<std::int32_t>(tag & 0xFFFF);
    // The batch is 4 * qwc words, of which four are left out and nine make a vertex: qwc 10 gives
    // 36 / 9 = 4 vertices, so 2 triangles, and the next tag lies 16 quadwords on. The step is at
    // least 6 even for a qwc of 0, so the walk ends.
    triangles += (4 * qwc - 4) / 9 - 2;
    offset += static_cast<std::uint32_t>(qwc) + 6;
  }
  LogOnce("models:mesh-batches-past-end", platform::kLogWarn, "game",
          "MeshPacket at 0x%08X: its batches run past its end quadword", packet);
  return triangles;
}

// True, and reported once, when the count has reached the joint limit: the
// tree is cut there (a cycle in a damaged block ends here too).
bool JointLimitReached(std::uint32_t def, std::uint32_t count) {
  if (LoadU32(count) < kMaxModelJoints) return false;
  LogOnce("models:joint-limit", platform::kLogWarn, "game",
          "Model at 0x%08X has more than %u joints (or a cycle in its tree); cut there", LoadU32(def),
          kMaxModelJoints);
  return true;
}

// Returns 0 on failure and leaves the fallback to the caller, which must test the result before
// writing through it.
std::uint32_t Alloc(std::uint32_t size, std::int32_t alignment, const char* what) {
  const std::uint32_t block = ArenaAlloc(size, alignment);
  if (block == 0)
    LogOnce(std::string("models:arena-exhausted:") + what, platform::kLogError, "game",
            "%s: the work arena has no room for %u bytes; the model is left without it", what, size);
  return block;
}

// The instance arrays whose addresses InitModelInstance allocates.
constexpr std::uint32_t kInstanceArrays[] = {inst::kJointFlags, inst::kChannelValues, inst::kJointChannels,
                                             inst::kExtraIndices, inst::kWorldMatrices, inst::kRotationMatrices,
                                             inst::kOrigins, inst::kAxes, inst::kSelectors, inst::kPackets0,
                                             inst::kPackets1, inst::kCurrentPackets};

}  // namespace

// count, max_channel and max_extra are guest addresses of tallies shared by the whole recursion. A
// node is counted before its children, the order in which InitModelJoints numbers them, so a tree
// cut at the limit keeps the same nodes in both walks.
void CountModelNodes(std::uint32_t def, std::uint32_t node, std::uint32_t count, std::uint32_t max_channel,
                     std::uint32_t max_extra) {
  if (JointLimitReached(def, count)) return;
  StoreU32(count, LoadU32(count) + 1);

  const std::int32_t channel = LoadS32(node + node_f::kChannel);
  // The node still counts as a joint and keeps its channel number; it just does not enlarge the
  // value array, so ChannelInRange refuses that channel.
  if (channel > kMaxModelChannel) {
    LogOnce("models:channel-limit", platform::kLogWarn, "game",
            "Model node at 0x%08X uses channel %d, above %d; the channel is not counted", node, channel,
            kMaxModelChannel);
  } else if (LoadS32(max_channel) < channel) {
    StoreU32(max_channel, static_cast<std::uint32_t>(channel));
  }

  const std::int32_t extra = LoadS32(node + node_f::kExtraIndex);
  if (extra != kNoExtraIndex) {
    if (extra > kMaxExtraIndex) {
      LogOnce("models:extra-limit", platform::kLogWarn, "game",
              "Model node at 0x%08X has extra index %d, above %d; not listed", node, extra, kMaxExtraIndex);
    } else if (LoadS32(max_extra) < extra) {
      StoreU32(max_extra, static_cast<std::uint32_t>(extra));
    }
  }

  const std::uint32_t block = LoadU32(def + def_f::kData);
  const std::uint32_t list = ChildList(block, node, Version(def));
  const std::int32_t children = ChildCount(node);
  // The limit is asked again before each child, so an oversized child count stops the loop once
  // the limit is met.
  for (std::int32_t k = 0; k < children && !JointLimitReached(def, count); ++k)
    CountModelNodes(def, ChildNode(block, list, static_cast<std::uint32_t>(k)), count, max_channel, max_extra);
}

// Fills the joint record for node and then, recursively, those of its children; returns false when
// the node got no number. counter holds the next number: a root with children A and B, where A has
// a child C, gives root 0, A 1, C 2, B 3.
bool InitModelJoints(std::uint32_t def, std::uint32_t node, std::uint32_t counter) {
  const std::uint32_t index = LoadU32(counter);
  const std::uint32_t joints = LoadU32(def + def_f::kJointCount);
  if (index >= joints) return false;  // the tree was cut at the joint count
  const std::uint32_t j = LoadU32(def + def_f::kJoints) + kModelJointSize * index;
  const std::uint32_t block = LoadU32(def + def_f::kData);
  const std::int32_t version = Version(def);

  StoreU32(j + joint_f::kFlags, 0);
  StoreU32(j + joint_f::kNode, node);

  const std::int32_t extra = LoadS32(node + node_f::kExtraIndex);
  const std::uint32_t extra_count = LoadU32(def + def_f::kExtraCount);
  // The table leads from an extra index to a joint number; when two nodes share an index, the
  // later joint replaces the earlier.
  if (extra_count != 0 && extra >= 0 && static_cast<std::uint32_t>(extra) < extra_count)
    StoreU16(LoadU32(def + def_f::kExtraTable) + 2 * static_cast<std::uint32_t>(extra),
             static_cast<std::uint16_t>(index));

  const std::uint32_t mesh_header = block + static_cast<std::uint32_t>(LoadS32(node + node_f::kMesh));
  // Overwritten by each joint, so it ends as the mesh header of the last one numbered.
  StoreU32(def + def_f::kLastMesh, mesh_header);

  const std::int32_t key_offset = LoadS32(node + node_f::kJointKeys);
  const std::uint32_t key_header = key_offset != 0 ? block + static_cast<std::uint32_t>(key_offset) : 0;
  // Without keys both words stay 0. With keys this one is replaced below by the resolved key
  // address. kKeyTimes is written in that branch alone, so a reader must test kJointHasJointKeys
  // first.
  StoreU32(j + joint_f::kKeys, key_header);
  StoreU32(j + joint_f::kJointKeyHeader, key_header);
  if (key_header != 0) {
    StoreU32(j + joint_f::kFlags, LoadU32(j + joint_f::kFlags) | kJointHasJointKeys);
    StoreU32(j + joint_f::kKeys, block + static_cast<std::uint32_t>(LoadS32(key_header + joint_key_header_field::kKeys)));
    StoreU32(j + joint_f::kKeyTimes,
             block + static_cast<std::uint32_t>(LoadS32(key_header + joint_key_header_field::kTimes)));
  }

  // Children: no more than can still be numbered below the joint count.
  const std::uint32_t list = ChildList(block, node, version);
  std::int32_t children = ChildCount(node);
  // With 10 joints and index 7 there is room for 2 more, so a node with 5 children lists 2.
  const std::int32_t room = static_cast<std::int32_t>(joints - index - 1);
  const std::int32_t listed = std::min(children, room);
  std::uint32_t child_nodes = 0;
  if (children != 0) {
    child_nodes = Alloc(4 * static_cast<std::uint32_t>(listed), 4, "InitModelJoints");
    if (child_nodes == 0) children = 0;  // the subtree is left out
  }
  // Provisional: the count is lowered after the recursion if fewer children get a number.
  StoreU32(j + joint_f::kChildCount, static_cast<std::uint32_t>(children));
  StoreU32(j + joint_f::kChildNodes, child_nodes);
  for (std::int32_t k = 0; k < std::min(children, listed); ++k)
    StoreU32(child_nodes + 4 * static_cast<std::uint32_t>(k), ChildNode(block, list, static_cast<std::uint32_t>(k)));

  StoreU32(j + joint_f::kMeshSetup, block + static_cast<std::uint32_t>(LoadS32(mesh_header + mesh::kSetup)));
  const std::uint32_t packet = block + static_cast<std::uint32_t>(LoadS32(mesh_header + mesh::kPacket));
  StoreU32(j + joint_f::kMeshPacket, packet);
  StoreU32(j + joint_f::kMeshHeader, mesh_header);
  // These flags belong to the definition's joint and are shared by its instances; the hide and
  // dirty bits live in the instance's own words.
  if (LoadU8(mesh_header + mesh::kFlags) & 1)
    StoreU32(j + joint_f::kFlags, LoadU32(j + joint_f::kFlags) | kJointTranslucent);
  StoreU32(j + joint_f::kPacketQuadwords, MeshPacketQuadwords(packet));

  const std::int32_t vertex_offset = LoadS32(mesh_header + mesh::kVertexKeys);
  std::uint32_t frames = 0;
  std::int32_t frame_count = 0;
  if (vertex_offset != 0) {
    const std::uint32_t h = block + static_cast<std::uint32_t>(vertex_offset);
    frame_count = LoadS32(h + vkeys::kFrameCount);
    if (frame_count < 0 || frame_count > kMaxKeyCount) {
      LogOnce("models:frame-count", platform::kLogWarn, "game",
              "Vertex key header at 0x%08X has %d frames; read as none", h, frame_count);
      frame_count = 0;
    }
    frames = Alloc(4 * static_cast<std::uint32_t>(frame_count), 4, "InitModelJoints");
    // The flag is set only once the frame list exists. Without it the joint counts as having no
    // vertex keys, and its instances use the block's packet directly.
    if (frames != 0) {
      StoreU32(j + joint_f::kFlags, LoadU32(j + joint_f::kFlags) | kJointHasVertexKeys);
      StoreU32(j + joint_f::kVertexKeys, h);
      StoreU32(j + joint_f::kVertexKeyHeader, h);
      StoreU32(j + joint_f::kFrameOffsets, h + vkeys::kFrames);
      StoreU32(j + joint_f::kVertexKeyTable, block + static_cast<std::uint32_t>(LoadS32(h + vkeys::kTable)));
      for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(frame_count); ++k)
        StoreU32(frames + 4 * k, block + static_cast<std::uint32_t>(LoadS32(h + vkeys::kFrames + 4 * k)));
    }
  }
  if (frames == 0) {
    frame_count = 0;
    StoreU32(j + joint_f::kVertexKeyHeader, 0);
  }
  StoreU32(j + joint_f::kFrameCount, static_cast<std::uint32_t>(frame_count));
  StoreU32(j + joint_f::kVertexFrames, frames);

  // Advanced before the recursion, so the first child takes index + 1 and no child reuses this
  // number.
  StoreU32(counter, index + 1);
  std::int32_t numbered = 0;
  // Stops at the first refusal: the counter has then reached the joint count, and later siblings
  // would be refused too.
  while (numbered < std::min(children, listed) &&
         InitModelJoints(def, LoadU32(child_nodes + 4 * static_cast<std::uint32_t>(numbered)), counter))
    ++numbered;
  // Children past the joint count were not numbered: the joint has only the
  // others, so every walk of the tree numbers the joints the same way.
  if (numbered != children) StoreU32(j + joint_f::kChildCount, static_cast<std::uint32_t>(numbered));
  return true;
}

void InitModelDef(std::uint32_t def, std::uint32_t data_block) {
  // Both addresses go in before the walks, because Version and the child lookup read them back
  // from the definition.
  StoreU32(def + def_f::kData, data_block);
  StoreU32(def + def_f::kHeader, data_block);
  GuestFrame frame(16);
  const std::uint32_t count = frame.at(0), max_channel = frame.at(4), max_extra = frame.at(8);
  StoreU32(count, 0);
  StoreU32(max_channel, 0);
  // This is -1 when read signed: index 0 then counts as larger, and with no index found the + 1
  // below wraps to 0 extras.
  StoreU32(max_extra, 0xFFFFFFFFu);
  StoreU32(def + def_f::kSetupPacket,
           data_block + static_cast<std::uint32_t>(LoadS32(data_block + data::kSetupPacket)));
  const std::uint32_t root = data_block + static_cast<std::uint32_t>(LoadS32(data_block + data::kRootNode));
  StoreU32(def + def_f::kRootNode, root);

  CountModelNodes(def, root, count, max_channel, max_extra);

  const std::uint32_t joints = LoadU32(count);
  StoreU32(def + def_f::kJointCount, joints);
  // A highest channel of 4 gives 5 channels; the tally starts at 0, so a model that names no
  // channel still has a count of 1.
  StoreU32(def + def_f::kChannelCount, LoadU32(max_channel) + 1);
  const std::uint32_t extras =
      LoadS32(data_block + data::kVersion) >= kExtraTableVersion ? LoadU32(max_extra) + 1 : 0;
  StoreU32(def + def_f::kExtraCount, extras);
  const std::uint32_t extra_table = Alloc(2 * extras, 16, "InitModelDef");
  StoreU32(def + def_f::kExtraTable, extra_table);
  // A count of 0 makes InitModelJoints skip its writes to the missing table.
  if (extra_table == 0) StoreU32(def + def_f::kExtraCount, 0);
  const std::uint32_t joint_array = Alloc(kModelJointSize * joints, 16, "InitModelDef");
  StoreU32(def + def_f::kJoints, joint_array);
  if (joint_array == 0) {
    StoreU32(def + def_f::kJointCount, 0);  // a model without joints: nothing reads the array
    return;
  }
  // The tally now serves as the next joint number; the second walk takes its bound from the
  // kJointCount stored above.
  StoreU32(count, 0);
  InitModelJoints(def, root, count);
  // A subtree left out for want of arena room leaves fewer joints numbered.
  if (LoadU32(count) < joints) StoreU32(def + def_f::kJointCount, LoadU32(count));
}

// def must have been through InitModelDef. The instance refers to it and to the model block by
// address, so both must stay in place as long as the instance is used.
void InitModelInstance(std::uint32_t instance, std::uint32_t def) {
  const std::uint32_t joints = LoadU32(def + def_f::kJointCount);
  const std::uint32_t channels = LoadU32(def + def_f::kChannelCount);
  const std::uint32_t header = LoadU32(def + def_f::kHeader);
  const std::uint32_t joint_array = LoadU32(def + def_f::kJoints);
  const std::int32_t version = LoadS32(header + data::kVersion);
  StoreU32(instance + inst::kDef, def);
  StoreU32(instance + inst::kVersion, static_cast<std::uint32_t>(version));
  StoreU32(instance + inst::kSurfaceKind, LoadU32(header + data::kSurfaceKind));

  StoreU32(instance + inst::kExtent, header + data::kExtentVector);
  // From kChildTableVersion on the size word stands in the block header, before that in the root
  // node.
  StoreU32(instance + inst::kSizeWord, version >= kChildTableVersion
                                           ? LoadU32(header + data::kSizeWord)
                                           : LoadU32(LoadU32(def + def_f::kRootNode) + node_f::kSizeWord));
  StoreU32(instance + inst::kExtraWord, version >= kExtraWordVersion ? LoadU32(header + data::kExtraWord) : 0);
  StoreU32(instance + inst::kTriangles, 0);

  struct Allocation {
    std::uint32_t field, size;
    std::int32_t alignment;
  };
  // Ten joints take 640 bytes for each matrix array, 160 each for origins and axes, 40 for the
  // flags and 10 for the selectors.
  const Allocation allocations[] = {
      {inst::kWorldMatrices, 64 * joints, 16}, {inst::kRotationMatrices, 64 * joints, 16},
      {inst::kOrigins, 16 * joints, 16},       {inst::kAxes, 16 * joints, 16},
      {inst::kJointFlags, 4 * joints, 16},     {inst::kSelectors, joints, 1},
      {inst::kExtraIndices, joints, 1},        {inst::kChannelValues, 4 * channels, 16},
      {inst::kJointChannels, 4 * joints, 16},  {inst::kPackets0, 4 * joints, 16},
      {inst::kPackets1, 4 * joints, 16},       {inst::kCurrentPackets, 4 * joints, 16}};
  bool complete = true;
  for (const Allocation& a : allocations) {
    std::uint32_t block = 0;
    // A single channel gets no value array, and the 0 stored for it does not count as a failure.
    if (a.field != inst::kChannelValues || channels > 1) {
      block = Alloc(a.size, a.alignment, "InitModelInstance");
      complete = complete && block != 0;
    }
    StoreU32(instance + a.field, block);
  }

  const std::uint32_t world = LoadU32(instance + inst::kWorldMatrices);
  const std::uint32_t rotation = LoadU32(instance + inst::kRotationMatrices);
  const std::uint32_t packets0 = LoadU32(instance + inst::kPackets0);
  const std::uint32_t packets1 = LoadU32(instance + inst::kPackets1);
  // Testing complete here keeps the loop from writing through a missing array, and stops it when a
  // vertex buffer cannot be had.
  for (std::uint32_t i = 0; i < joints && complete; ++i) {
    const std::uint32_t j = joint_array + kModelJointSize * i;
    sce::MakeUnitMatrix(world + 64 * i);
    sce::MakeUnitMatrix(rotation + 64 * i);
    StoreU8(LoadU32(instance + inst::kSelectors) + i, 0);
    StoreU32(LoadU32(instance + inst::kJointFlags) + 4 * i, 0);
    // A joint without vertex keys uses the definition's packet as both buffers, shared with other
    // instances; one with keys gets two buffers of its own, which this loop does not fill.
    std::uint32_t buffer0 = LoadU32(j + joint_f::kMeshPacket), buffer1 = buffer0;
    if (LoadU32(j + joint_f::kFlags) & kJointHasVertexKeys) {
      const std::uint32_t size = 64 * LoadU32(j + joint_f::kPacketQuadwords);
      buffer0 = Alloc(size, 16, "InitModelInstance");
      buffer1 = buffer0 != 0 ? Alloc(size, 16, "InitModelInstance") : 0;
      complete = buffer1 != 0;
    }
    StoreU32(packets0 + 4 * i, buffer0);
    StoreU32(packets1 + 4 * i, buffer1);
    StoreU32(LoadU32(instance + inst::kCurrentPackets) + 4 * i, buffer0);
  }
  if (!complete) {
    // An instance without all its arrays is left with none: every reader
    // finds the addresses 0 and leaves it alone.
    for (std::uint32_t field : kInstanceArrays) StoreU32(instance + field, 0);
    return;
  }

  if (const std::uint32_t values = LoadU32(instance + inst::kChannelValues); values != 0) {
    // Channels start at 0.5, not 0, and must be filled before the joint update below.
    for (std::uint32_t c = 0; c < channels; ++c) StoreF32(values + 4 * c, 0.5f);
  }
  for (std::uint32_t i = 0; i < joints; ++i) {
    const std::uint32_t node = LoadU32(joint_array + kModelJointSize * i + joint_f::kNode);
    StoreU32(LoadU32(instance + inst::kJointChannels) + 4 * i, LoadU32(node + node_f::kChannel));
  }

  {
    // Room for two 64-byte matrices and a counter. Unit parents make the root's world matrix
    // relative to the model itself, and the counter starts the walk at joint 0.
    GuestFrame frame(144);
    const std::uint32_t parent_world = frame.at(0), parent_rotation = frame.at(64), counter = frame.at(128);
    sce::MakeUnitMatrix(parent_world);
    sce::MakeUnitMatrix(parent_rotation);
    StoreU32(counter, 0);
    if (joints != 0) UpdateJointMatrices(instance, counter, parent_world, parent_rotation, 0);
  }

  for (std::uint32_t i = 0; i < joints; ++i) {
    const std::uint32_t node = LoadU32(joint_array + kModelJointSize * i + joint_f::kNode);
    StoreU8(LoadU32(instance + inst::kExtraIndices) + i, LoadU8(node + node_f::kExtraIndex));
  }

  std::int32_t total = 0;
  const std::uint32_t flags = LoadU32(instance + inst::kJointFlags);
  for (std::uint32_t i = 0; i < joints; ++i) {
    const std::uint32_t j = joint_array + kModelJointSize * i;
    const std::int32_t triangles =
        MeshPacketTriangles(LoadU32(j + joint_f::kMeshPacket), LoadU32(j + joint_f::kPacketQuadwords));
    // Triangle counts of 12, 0 and 30 give a total of 42 and mark the second joint empty. The bit
    // is added to the word, so flags left by the update stay.
    if (triangles == 0) StoreU32(flags + 4 * i, LoadU32(flags + 4 * i) | kJointEmpty);
    total += triangles;
  }
  StoreU32(instance + inst::kTriangles, static_cast<std::uint32_t>(total));
}

}  // namespace tavo::game
