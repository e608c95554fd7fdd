// GS packets and ordering tables. All drawing is built as DMA chains in
// per-frame packet memory: drawing code writes GIF data behind DMA tags,
// links the packets into ordering-table slots (sent by slot number first,
// then in the order they were linked), the tables are linked into the VIF1
// packet list, and the main loop kicks the list one pass later.
//
// Records in guest memory, addressed by offset:
//   PacketBufferPair (12 bytes): +0 buffer 0, +4 buffer 1, +8 current index.
//   PacketList (8 bytes): +0 first tag (0 = empty), +4 last tag of the chain.
//   OrderingTable (12 bytes): +0 slot tags, +4 slot pointer array, +8 slot count.
// The packet buffer record holds no size, and callers write a packet's words
// without checks (some packets grow before their size is known), so a busy
// frame could run past its buffer. The two buffers of the main context's pair
// are taken one after the other, so their distance is their size; the last
// 64 KiB of each (more than any single packet) are a reserve, and a 32 KiB
// room before it is kept for ordering tables and closing packets. Where the
// packet pointer lies in the current buffer of the pair, OtAllocPacket,
// OtAddCall, OtAddRef and BeginPacket hand out a sink at the reserve's start
// when the packet would pass the soft end (the start of that room): its words
// are written there and nothing is linked or moved, and EndPacket and
// OtInsertPacket link nothing for a packet that passes the soft end (LogOnce
// "packets:buffer-full"). OtCreate, the closing tag of OtInsertTable and
// OtAllocClosingPacket may use the room, so the tables a frame still makes
// after its buffer fills (a flight frame's second view makes about 22 KiB of
// them) stay clear of the sink and a closing packet (the effect pass's
// depth-write restore) is not dropped; with the room used up OtInsertTable
// leaves the nested table out, and OtCreate makes the table at the pointer
// all the same (LogOnce "packets:table-room-full"). Packet memory outside
// the pair's current buffer, and the writers that place packets themselves
// before linking them otherwise (OtOpenPacket, AllocTaggedPacket), are not
// checked: each scene sizes its buffers for its worst frame.
#pragma once

#include <cstdint>

namespace tavo::game {

// Packet fields of the main context.
namespace packet_field {
constexpr std::uint32_t kPacketPointer = 56;  // u32: where the next packet goes
constexpr std::uint32_t kBufferPair = 64;     // PacketBufferPair
constexpr std::uint32_t kGifList = 80;        // PacketList kicked on GIF without tag transfer
constexpr std::uint32_t kVif1List = 96;       // PacketList kicked on VIF1 with tag transfer
}  // namespace packet_field

// The start address BeginPacket remembers for EndPacket (0: none open).
constexpr std::uint32_t kPacketStartWord = 0x4117A4u;

// The reserve at the end of each packet buffer, and the room before it that
// only tables and closing packets may use.
constexpr std::uint32_t kPacketReserveBytes = 0x10000u;
constexpr std::uint32_t kClosingPacketRoomBytes = 0x8000u;

// DMA tag ids and the VIF codes drawing packets carry.
enum DmaTagId : std::uint32_t { kTagRefe = 0, kTagCnt = 1, kTagNext = 2, kTagRef = 3, kTagRefs = 4, kTagCall = 5,
                                kTagRet = 6, kTagEnd = 7 };
constexpr std::uint32_t kVifNop = 0x00000000u;
constexpr std::uint32_t kVifFlush = 0x11000000u;
constexpr std::uint32_t kVifMscal0 = 0x14000000u;
constexpr std::uint32_t VifDirect(std::uint32_t quadwords) { return 0x50000000u | quadwords; }
// Word 0 of a DMA tag.
constexpr std::uint32_t DmaTagWord(std::uint32_t id, std::uint32_t qwc) { return id << 28 | qwc; }
// A whole tag: ID and QWC, ADDR, two VIF codes.
void WriteDmaTag(std::uint32_t at, std::uint32_t id, std::uint32_t qwc, std::uint32_t address, std::uint32_t vif1,
                 std::uint32_t vif2);

// The current packet pointer of the main context, and setting it.
std::uint32_t PacketPointer();
void SetPacketPointer(std::uint32_t address);

// Packet memory and lists.
void ClearPacketBufferPair(std::uint32_t pair);
void ClearPacketList(std::uint32_t list);
void AllocPacketBuffers(std::uint32_t pair, std::uint32_t quadwords);
std::uint32_t AllocPacketMemory(std::uint32_t quadwords);
std::uint32_t SwapPacketBuffers(std::uint32_t pair);
// Sets or clears the channel's tag transfer (flag 1 sets it), sends the list
// when it is not empty, then empties it.
void KickPacketList(std::uint32_t channel, std::uint32_t list, std::uint32_t tag_transfer);
std::uint32_t StartPacketList(std::uint32_t list, std::uint32_t table);
void AppendPacketList(std::uint32_t list, std::uint32_t table);

// Ordering tables.
void OtCreate(std::uint32_t table, std::uint32_t slots);
std::uint32_t OtAllocPacket(std::uint32_t table, std::uint32_t slot, std::uint32_t quadwords, std::uint32_t vif1,
                            std::uint32_t vif2);
// OtAllocPacket for a packet that must not be dropped: it may use the room
// before the reserve.
std::uint32_t OtAllocClosingPacket(std::uint32_t table, std::uint32_t slot, std::uint32_t quadwords,
                                   std::uint32_t vif1, std::uint32_t vif2);
std::uint32_t OtOpenPacket(std::uint32_t table, std::uint32_t slot, std::uint32_t vif1, std::uint32_t vif2);
void OtAddRef(std::uint32_t table, std::uint32_t slot, std::uint32_t data, std::uint32_t quadwords);
std::uint32_t OtAddCall(std::uint32_t table, std::uint32_t slot, std::uint32_t chain, std::uint32_t quadwords);
std::uint32_t OtInsertPacket(std::uint32_t table, std::uint32_t slot, std::uint32_t start, std::uint32_t end);
void OtInsertTable(std::uint32_t table, std::uint32_t slot, std::uint32_t table2);
std::uint32_t BeginPacket();
std::uint32_t EndPacket(std::uint32_t table, std::uint32_t slot, std::uint32_t end);
std::uint32_t AllocTaggedPacket(std::uint32_t quadwords);

// Tag writers.
std::uint32_t CloseDirectPacket(std::uint32_t start, std::uint32_t end);
std::uint32_t WriteDmaCallTag(std::uint32_t address, std::uint32_t chain);

}  // namespace tavo::game
