/*
 * Lays out a model recipe as one block of bytes in 16-byte aligned pieces and records the offset
 * of each piece. BuildModelData reserves the header and the node records first, then adds each
 * node's child links, mesh and key frames, storing every new offset in the record that refers to
 * it. Mesh packets and vertex frames share WriteBatchBody and differ in the quadword before each
 * batch and in what surrounds the batches. CheckedQwc serves both the sizing and the writing, so
 * the space reserved matches what is written.
 */
#include "model_data_builder.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "guest_memory.h"

namespace tavo::test {
namespace {

// The block under construction: bytes that grow in 16-byte steps.
class Block {
 public:
  // Returns an offset, not a pointer, because growing the vector can move the bytes. The new space
  // is zeroed, so callers write only the fields that differ from zero. A size of 52 takes 64
  // bytes; a size of 0 takes none, and the next reservation then gets the same offset.
  std::uint32_t Reserve(std::uint32_t size) {
    const std::uint32_t at = static_cast<std::uint32_t>(bytes_.size());
    bytes_.resize(bytes_.size() + ((size + 15) & ~15u), 0);
    return at;
  }
  // The setters neither grow the block nor check the range, so the space must have been reserved
  // before. Values are stored in the host's byte order.
  void U32(std::uint32_t at, std::uint32_t v) { std::memcpy(&bytes_[at], &v, 4); }
  void S32(std::uint32_t at, std::int32_t v) { std::memcpy(&bytes_[at], &v, 4); }
  void F32(std::uint32_t at, float v) { std::memcpy(&bytes_[at], &v, 4); }
  void U16(std::uint32_t at, std::uint16_t v) { std::memcpy(&bytes_[at], &v, 2); }
  void U8(std::uint32_t at, std::uint8_t v) { bytes_[at] = v; }
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// UNPACK code words of the four arrays: V4-16, V4-8 (unsigned), V4-32, V4-16,
// each to its own VU1 address relative to the double-buffer base.
constexpr std::uint32_t kUnpackCodes[4] = {0x6D008000u, 0x6E00C020u, 0x6C008040u, 0x6D008060u};

// Gives the batch's data size in quadwords, or throws std::invalid_argument if a given qwc does
// not fit the vertex count exactly.
std::uint32_t CheckedQwc(const MeshBatch& batch) {
  if (batch.qwc == 0) return BatchQuadwords(batch.vertices.size());
  // Four words go to the UNPACK codes and nine to each vertex: 2 + 1 + 4 + 2 for the four arrays.
  // A qwc of 10, 11 or 12 holds 4 vertices, and 13 holds 5.
  const std::int32_t held = (4 * static_cast<std::int32_t>(batch.qwc) - 4) / 9;
  if (held != static_cast<std::int32_t>(batch.vertices.size()))
    throw std::invalid_argument("a batch of qwc " + std::to_string(batch.qwc) + " holds " + std::to_string(held) +
                                " vertices, not " + std::to_string(batch.vertices.size()));
  return batch.qwc;
}

// The batch's data quadwords and trailer at `at` + 16 (after its tag or
// header quadword, which the caller writes).
BatchLayout WriteBatchBody(Block& block, std::uint32_t at, const MeshBatch& batch, std::uint32_t qwc) {
  BatchLayout layout;
  layout.tag = at;
  layout.qwc = qwc;
  const std::int32_t w = 4 * static_cast<std::int32_t>(qwc) - 4;
  // The words left over once whole vertices are taken out go before the first code, so the arrays
  // end exactly at the trailer. Three vertices need 8 quadwords: w is 28, 27 words are used and 1
  // is padding.
  const std::int32_t padding = w - 9 * (w / 9);
  std::uint32_t p = at + 16;
  for (std::int32_t i = 0; i < padding; ++i, p += 4) block.U32(p, batch.padding_word);
  const auto v = static_cast<std::uint32_t>(batch.vertices.size());
  // Writes code word k at the cursor and moves past it. The low ten bits take the batch's own
  // address in place of the default, and bits 16 to 23 take the vertex count; 256 vertices are
  // stored as 0, which the VIF reads as 256.
  const auto code = [&](int k) {
    layout.codes[k] = p;
    block.U32(p, (kUnpackCodes[k] & ~0x3FFu) | (batch.unpack_addresses[k] & 0x3FFu) | (v & 0xFF) << 16);
    p += 4;
  };
  code(0);
  for (const MeshVertex& vertex : batch.vertices) {
    for (int k = 0; k < 4; ++k, p += 2) block.U16(p, static_cast<std::uint16_t>(vertex.a[k]));
  }
  code(1);
  for (const MeshVertex& vertex : batch.vertices) {
    for (int k = 0; k < 4; ++k, ++p) block.U8(p, vertex.b[k]);
  }
  code(2);
  for (const MeshVertex& vertex : batch.vertices) {
    for (int k = 0; k < 4; ++k, p += 4) block.F32(p, vertex.position[k]);
  }
  code(3);
  for (const MeshVertex& vertex : batch.vertices) {
    for (int k = 0; k < 4; ++k, p += 2) block.U16(p, static_cast<std::uint16_t>(vertex.d[k]));
  }
  // The data fills exactly qwc quadwords after the leading one, so the trailer's place follows
  // from qwc alone.
  layout.trailer = at + 16 + 16 * qwc;
  for (std::uint32_t k = 0; k < 20; ++k) block.U32(layout.trailer + 4 * k, batch.trailer[k]);
  return layout;
}

// Each batch takes its leading quadword, qwc of data and five of trailer, hence qwc + 6. The
// packet's end quadword and the frame's count quadword are not included; callers add 16 bytes for
// them.
std::uint32_t BatchesSize(const std::vector<MeshBatch>& batches) {
  std::uint32_t size = 0;
  for (const MeshBatch& batch : batches) size += 16 * (CheckedQwc(batch) + 6);
  return size;
}

// A MeshPacket: tag {cnt qwc, 0, NOP, STCYCL 4/1} per batch, then the end
// quadword (a DMA ret).
std::vector<BatchLayout> WriteMeshPacket(Block& block, std::uint32_t at, const std::vector<MeshBatch>& batches) {
  std::vector<BatchLayout> layouts;
  for (const MeshBatch& batch : batches) {
    const std::uint32_t qwc = CheckedQwc(batch);
    block.U32(at, 0x10000000u | qwc);
    block.U32(at + 12, 0x01000104u);
    layouts.push_back(WriteBatchBody(block, at, batch, qwc));
    // The DMA looks for its next tag right after the qwc data quadwords, which is the trailer. The
    // default trailer's cnt of four then leads to the next batch's tag or to the end quadword.
    at += 16 * (qwc + 6);
  }
  block.U32(at, 0x60000000u);
  return layouts;
}

// A VertexKeyFrame: batch count, 12 unread bytes, then per batch a header
// whose word +4 is qwc, the data and five quadwords.
std::vector<BatchLayout> WriteVertexFrame(Block& block, std::uint32_t at, const VertexFrame& frame) {
  std::vector<BatchLayout> layouts;
  // The batches need no end mark, since the count stands in front of them.
  block.U32(at, static_cast<std::uint32_t>(frame.batches.size()));
  at += 16;
  for (const MeshBatch& batch : frame.batches) {
    const std::uint32_t qwc = CheckedQwc(batch);
    block.U32(at + 4, qwc);
    layouts.push_back(WriteBatchBody(block, at, batch, qwc));
    at += 16 * (qwc + 6);
  }
  return layouts;
}

}  // namespace

std::array<std::uint32_t, 20> DefaultBatchTrailer() {
  std::array<std::uint32_t, 20> words{};
  words[0] = 0x10000004u;  // cnt 4; NOP, NOP; four quadwords of NOPs
  return words;
}

std::uint32_t BatchQuadwords(std::size_t vertices) {
  // Nine words per vertex and four codes, rounded up to whole quadwords: 4 vertices make 40 words,
  // so 10 quadwords. Rounding adds at most three words, too few for another vertex, so the result
  // passes the check in CheckedQwc.
  return static_cast<std::uint32_t>((9 * vertices + 4 + 3) / 4);
}

ModelBlock BuildModelData(const SyntheticModel& recipe) {
  Block block;
  ModelLayout layout;
  const std::size_t n = recipe.nodes.size();
  const bool table = recipe.version >= 180;

  const std::uint32_t header = block.Reserve(64);
  block.S32(header + 4, recipe.version);
  block.U32(header + 12, recipe.surface_kind);
  block.U32(header + 24, recipe.extra_word);
  for (int k = 0; k < 4; ++k) block.F32(header + 32 + 4 * k, recipe.extent[k]);
  block.U32(header + 56, recipe.size_word);
  // An empty chain: a lone DMA ret tag.
  layout.setup_packet = block.Reserve(16);
  block.U32(layout.setup_packet, 0x60000000u);
  block.S32(header + 16, static_cast<std::int32_t>(layout.setup_packet));

  // Node records first (a child may come before or after its parent).
  for (const SyntheticNode& node : recipe.nodes) {
    const std::uint32_t inline_size = 52 + 4 * static_cast<std::uint32_t>(node.children.size());
    // All records are reserved before any is filled, so a child's offset is known even when it
    // comes later in the recipe. A record has at least 64 bytes, up to the extra index at +60;
    // inline lists outgrow that from four children on.
    layout.node.push_back(block.Reserve(table || inline_size < 64 ? 64 : inline_size));
  }
  if (n > 0) block.S32(header + 20, static_cast<std::int32_t>(layout.node[0]));

  layout.mesh_header.resize(n);
  layout.mesh_setup.resize(n);
  layout.mesh_packet.resize(n);
  layout.joint_key_header.assign(n, 0);
  layout.key_times.assign(n, 0);
  layout.joint_keys.assign(n, 0);
  layout.vertex_key_header.assign(n, 0);
  layout.vertex_key_table.assign(n, 0);
  layout.vertex_frames.resize(n);
  layout.mesh_batches.resize(n);
  layout.frame_batches.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const SyntheticNode& node = recipe.nodes[i];
    const std::uint32_t at = layout.node[i];
    for (int k = 0; k < 4; ++k) {
      block.F32(at + 4 * k, node.translation[k]);
      block.F32(at + 16 + 4 * k, node.angles[k]);
    }
    block.U32(at + 40, node.size_word);
    block.S32(at + 44, node.channel);
    block.S32(at + 48, static_cast<std::int32_t>(node.children.size()));
    block.U8(at + 56, node.flags);
    block.S32(at + 60, node.extra);
    std::uint32_t list = at + 52;  // inline: over the flags and extra index with two or more children
    if (table) {
      list = block.Reserve(4 * static_cast<std::uint32_t>(node.children.size()));
      block.S32(at + 52, static_cast<std::int32_t>(list));
    }
    // Written after the flags and extra index, so an inline second child replaces the word at +56
    // and a third the one at +60. The call to at() throws for a child index outside the recipe.
    for (std::size_t k = 0; k < node.children.size(); ++k)
      block.S32(list + 4 * static_cast<std::uint32_t>(k), static_cast<std::int32_t>(layout.node.at(node.children[k])));

    const std::uint32_t mesh = layout.mesh_header[i] = block.Reserve(16);
    block.S32(at + 36, static_cast<std::int32_t>(mesh));
    layout.mesh_setup[i] = block.Reserve(16);
    block.U32(layout.mesh_setup[i], 0x60000000u);
    block.S32(mesh + 0, static_cast<std::int32_t>(layout.mesh_setup[i]));
    // A node without batches still gets a packet, holding just the end quadword.
    layout.mesh_packet[i] = block.Reserve(BatchesSize(node.mesh) + 16);
    layout.mesh_batches[i] = WriteMeshPacket(block, layout.mesh_packet[i], node.mesh);
    block.S32(mesh + 4, static_cast<std::int32_t>(layout.mesh_packet[i]));
    block.U32(mesh + 12, node.mesh_flags);

    if (!node.joint_keys.empty()) {
      const auto count = static_cast<std::uint32_t>(node.joint_keys.size());
      const std::uint32_t h = layout.joint_key_header[i] = block.Reserve(16);
      layout.key_times[i] = block.Reserve(count);
      // A key takes 36 bytes: translation at +0, angles at +12, and 12 bytes from +24 that stay
      // zero.
      layout.joint_keys[i] = block.Reserve(36 * count);
      block.S32(h, static_cast<std::int32_t>(count));
      block.S32(h + 4, static_cast<std::int32_t>(layout.key_times[i]));
      block.S32(h + 8, static_cast<std::int32_t>(layout.joint_keys[i]));
      for (std::uint32_t k = 0; k < count; ++k) {
        const JointKey& key = node.joint_keys[k];
        block.U8(layout.key_times[i] + k, static_cast<std::uint8_t>(key.time));
        const std::uint32_t r = layout.joint_keys[i] + 36 * k;
        for (int c = 0; c < 3; ++c) {
          block.F32(r + 4 * c, key.translation[c]);
          block.F32(r + 12 + 4 * c, key.angles[c]);
        }
      }
      block.S32(at + 32, static_cast<std::int32_t>(h));
    }

    if (!node.vertex_keys.empty() || !node.vertex_frames.empty()) {
      const auto keys = static_cast<std::uint32_t>(node.vertex_keys.size());
      const auto frames = static_cast<std::uint32_t>(node.vertex_frames.size());
      // The frame offsets follow the 16-byte header directly, one word per frame, while the keys
      // have a table of their own.
      const std::uint32_t h = layout.vertex_key_header[i] = block.Reserve(16 + 4 * frames);
      layout.vertex_key_table[i] = block.Reserve(8 * keys);
      block.S32(h, static_cast<std::int32_t>(keys));
      block.S32(h + 4, static_cast<std::int32_t>(layout.vertex_key_table[i]));
      block.S32(h + 12, static_cast<std::int32_t>(frames));
      for (std::uint32_t k = 0; k < keys; ++k) {
        block.U32(layout.vertex_key_table[i] + 8 * k, node.vertex_keys[k].time);
        block.U32(layout.vertex_key_table[i] + 8 * k + 4, node.vertex_keys[k].frame);
      }
      for (std::uint32_t f = 0; f < frames; ++f) {
        const std::uint32_t frame = block.Reserve(16 + BatchesSize(node.vertex_frames[f].batches));
        layout.vertex_frames[i].push_back(frame);
        layout.frame_batches[i].push_back(WriteVertexFrame(block, frame, node.vertex_frames[f]));
        block.S32(h + 16 + 4 * f, static_cast<std::int32_t>(frame));
      }
      block.S32(mesh + 8, static_cast<std::int32_t>(h));
    }
  }
  // Read before the return moves the bytes out of the block.
  layout.size = static_cast<std::uint32_t>(block.bytes().size());
  return {std::move(block.bytes()), std::move(layout)};
}

ModelLayout WriteModelData(std::uint32_t address, const SyntheticModel& recipe) {
  ModelBlock built = BuildModelData(recipe);
  guest::GuestMemory::Instance().Write(address, built.bytes.data(), static_cast<std::uint32_t>(built.bytes.size()));
  // The offsets still count from the block start; a caller adds the address to reach guest memory.
  return std::move(built.layout);
}

}  // namespace tavo::test
