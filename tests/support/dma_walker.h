// Follows a DMA chain in guest memory the way the VIF1 channel sends it (tag
// transfer on: each tag's upper words are two VIF codes), for assertions on
// what translated drawing code built: the tags in send order, the VIF codes
// with their payloads, and the GIF bytes the DIRECT codes pass on, decoded
// into register writes and vertices. It reads guest memory only and shares
// no code with the DMA and VIF1 emulation it helps to check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gif_decoder.h"

namespace tavo::test {

struct WalkedTag {
  std::uint32_t address = 0;       // the tag's own guest address
  std::uint32_t id = 0;            // bits 28-30
  std::uint32_t qwc = 0;           // bits 0-15
  std::uint32_t addr = 0;          // bits 32-63 as written
  std::uint32_t vif[2] = {0, 0};   // words 2 and 3
  std::uint32_t data_address = 0;  // where its QWC quadwords were read
};

struct VifCode {
  std::uint32_t address = 0;  // guest address of the code word
  std::uint32_t word = 0;
  std::uint32_t command = 0;    // bits 24-30
  std::uint32_t num = 0;        // bits 16-23 as written (0 stands for 256)
  std::uint32_t immediate = 0;  // bits 0-15
  std::size_t tag = 0;          // index in DmaWalk::tags of the tag that carried the code word
  std::vector<std::uint32_t> payload;  // STMASK, STROW, STCOL, MPG and UNPACK words
  std::uint32_t payload_address = 0;   // guest address of the first payload word
  std::size_t gif_offset = 0;          // DIRECT, DIRECTHL: where its words start in DmaWalk::gif
  std::size_t gif_bytes = 0;           // and how many bytes it passed
  bool complete = true;                // false when the chain ended inside the payload

  // UNPACK fields.
  std::uint32_t UnpackAddress() const { return immediate & 0x3FF; }
  bool UnpackUnsigned() const { return (immediate >> 14) & 1; }
  bool UnpackAddsTops() const { return (immediate >> 15) & 1; }
  bool UnpackMasked() const { return (command >> 4) & 1; }
  std::uint32_t UnpackVl() const { return command & 3; }
  std::uint32_t UnpackVn() const { return (command >> 2) & 3; }
  bool IsUnpack() const { return command >= 0x60; }
};

struct DmaWalk {
  std::vector<WalkedTag> tags;
  std::vector<VifCode> codes;
  std::vector<std::uint8_t> gif;  // every DIRECT payload, in order
  bool clean = false;             // ended on an end, refe or ret tag
  std::string problem;            // why the walk stopped otherwise

  std::vector<GifRecord> GifRecords() const { return DecodeGifList(gif); }
  // The commands (bits 24-30) of the codes in order, for short comparisons.
  std::vector<std::uint32_t> Commands() const;
};

struct DmaWalkOptions {
  std::size_t tag_limit = 65536;
  std::size_t quadword_limit = 1u << 20;  // data quadwords over the whole walk (16 MiB)
  bool tag_transfer = true;  // VIF1 as the main loop kicks it
};

// From the tag at `tag_address`. The walk stops, not clean, at the tag limit,
// at a tag whose data would pass the quadword limit (before reading it), on a
// tag it has already passed with the same call stack (a cycle), at a third
// call level, and at a tag or data it cannot read.
DmaWalk WalkDmaChain(std::uint32_t tag_address, const DmaWalkOptions& options = {});
// From the head of a packet list (guest u32 at +0; 0 is an empty list, a
// clean walk of nothing).
DmaWalk WalkPacketList(std::uint32_t list_address, const DmaWalkOptions& options = {});
// From slot tag 0 of an ordering table (guest u32 at +0).
DmaWalk WalkOrderingTable(std::uint32_t table_address, const DmaWalkOptions& options = {});
// The tags linked behind each slot of an ordering table (the table's own slot
// tags left out), in send order, up to the table's closing tag.
std::vector<std::vector<WalkedTag>> OrderingTableTagsBySlot(std::uint32_t table_address);
// The GIF bytes that the DIRECT codes behind each slot of an ordering table
// pass on, slot by slot in send order.
std::vector<std::vector<std::uint8_t>> OrderingTableGifBySlot(std::uint32_t table_address);

// A vertex as the GS would take it from GIF data: the register values in
// force when an XYZ write kicked it.
struct GifVertex {
  std::uint64_t prim = 0;   // PRIM register (from a tag's PRE or a write)
  std::uint64_t rgbaq = 0;  // RGBAQ register value (PACKED RGBAQ packs R, G, B, A and the tag's Q)
  std::uint64_t st = 0;
  std::uint64_t uv = 0;
  std::uint64_t xyz = 0;    // the XYZ register value, in its register packing
  std::uint32_t reg = 0;    // 0x04 XYZF2, 0x05 XYZ2, 0x0C XYZF3, 0x0D XYZ3
  std::uint32_t X() const { return static_cast<std::uint32_t>(xyz & 0xFFFF); }
  std::uint32_t Y() const { return static_cast<std::uint32_t>((xyz >> 16) & 0xFFFF); }
  std::uint32_t Z() const {
    return reg == 0x04 || reg == 0x0C ? static_cast<std::uint32_t>((xyz >> 32) & 0xFFFFFF)
                                      : static_cast<std::uint32_t>(xyz >> 32);
  }
};
std::vector<GifVertex> GifVertices(const std::vector<GifRecord>& records);

}  // namespace tavo::test
