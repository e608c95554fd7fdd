// Builds synthetic model data blocks, as a model archive holds them, for
// tests of the model code: the header, the node tree (children inline before
// version 180, through an offset table from it on), per node a mesh header,
// a MeshPacket of batches (tag, padding, the four UNPACKed vertex arrays,
// five trailing quadwords; then the end quadword) and optional joint key
// frames and vertex key frames. Every offset in the block counts from its
// start, so a block can be written anywhere, on its own or as an archive
// entry (archive_builder.h).
//
// The format's offsets are written here as numbers of their own, never
// through the game's headers, so that a wrong constant there fails a test.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavo::test {

// One vertex: the four attribute arrays of a batch.
struct MeshVertex {
  std::array<std::int16_t, 4> a{};         // array 1: four signed 16-bit values
  std::array<std::uint8_t, 4> b{};         // array 2: four bytes
  std::array<float, 4> position{};         // array 3: x, y, z and a fourth word
  std::array<std::int16_t, 4> d{};         // array 4: four signed 16-bit values
};

// The five quadwords after a batch's data, by default a DMA cnt of four
// quadwords of VIF NOPs (a chain the DMA walker can follow).
std::array<std::uint32_t, 20> DefaultBatchTrailer();

struct MeshBatch {
  std::vector<MeshVertex> vertices;
  // Data quadwords; 0 takes the smallest that holds the vertices. Given, it
  // must hold exactly vertices.size() vertices ((4 qwc - 4) / 9).
  std::uint32_t qwc = 0;
  std::uint32_t padding_word = 0;  // the value of the padding words before the arrays
  // The VU1 addresses of the four UNPACK codes (relative to the double
  // buffer); {32, 33, 34, 35} with the strip's STCYCL 4/1 interleaves the
  // arrays four quadwords per vertex, as the model program reads them.
  std::array<std::uint32_t, 4> unpack_addresses{0, 32, 64, 96};
  std::array<std::uint32_t, 20> trailer = DefaultBatchTrailer();
};

// Where a batch's parts were written, from the block start.
struct BatchLayout {
  std::uint32_t tag = 0;         // the batch's tag quadword (a key frame's batch header)
  std::uint32_t qwc = 0;
  std::uint32_t codes[4] = {};   // the four UNPACK code words
  std::uint32_t trailer = 0;     // the five trailing quadwords
};

struct JointKey {
  std::int8_t time = 0;  // percent
  std::array<float, 3> translation{};
  std::array<float, 3> angles{};
};

struct VertexKey {
  std::uint32_t time = 0;   // percent
  std::uint32_t frame = 0;  // index into the node's vertex_frames
};

// A vertex key frame: batches with the same qwc, batch for batch, as the
// node's mesh.
struct VertexFrame {
  std::vector<MeshBatch> batches;
};

struct SyntheticNode {
  std::array<float, 4> translation{0.0f, 0.0f, 0.0f, 1.0f};
  std::array<float, 4> angles{};
  std::int32_t channel = 0;
  std::uint8_t flags = 0;    // bit 0 recomputed in dirty-only updates, 0x10/0x20 hide groups
  std::int32_t extra = 255;  // extra index, 255 = none
  std::uint32_t size_word = 0;   // +40 (read from the root before version 180)
  std::uint32_t mesh_flags = 0;  // bit 0 translucent, bit 3 fans
  std::vector<MeshBatch> mesh;
  std::vector<JointKey> joint_keys;  // none: no joint key header
  // With frames (or keys) the mesh gets a vertex key header.
  std::vector<VertexKey> vertex_keys;
  std::vector<VertexFrame> vertex_frames;
  std::vector<std::size_t> children;  // indices into SyntheticModel::nodes, in order
};

struct SyntheticModel {
  std::int32_t version = 191;
  std::uint32_t surface_kind = 0;  // header +12
  std::uint32_t extra_word = 0;    // header +24
  std::array<float, 4> extent{};   // header +32
  std::uint32_t size_word = 0;     // header +56
  std::vector<SyntheticNode> nodes;  // nodes[0] is the root
};

// Offsets from the block start, per node where a vector.
struct ModelLayout {
  std::uint32_t size = 0;
  std::uint32_t setup_packet = 0;
  std::vector<std::uint32_t> node, mesh_header, mesh_setup, mesh_packet;
  std::vector<std::uint32_t> joint_key_header, key_times, joint_keys;  // 0 without joint keys
  std::vector<std::uint32_t> vertex_key_header, vertex_key_table;     // 0 without vertex keys
  std::vector<std::vector<std::uint32_t>> vertex_frames;               // per node, per frame
  std::vector<std::vector<BatchLayout>> mesh_batches;                  // per node
  std::vector<std::vector<std::vector<BatchLayout>>> frame_batches;    // per node, frame, batch
};

struct ModelBlock {
  std::vector<std::uint8_t> bytes;
  ModelLayout layout;
};

ModelBlock BuildModelData(const SyntheticModel& recipe);
// Builds the block and writes it into guest memory at `address`.
ModelLayout WriteModelData(std::uint32_t address, const SyntheticModel& recipe);

// The smallest batch data size for v vertices.
std::uint32_t BatchQuadwords(std::size_t vertices);

}  // namespace tavo::test
