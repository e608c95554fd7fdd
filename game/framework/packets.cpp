#include "framework/packets.h"

#include <algorithm>

#include "dma.h"
#include "framework/arena.h"
#include "framework/display.h"
#include "guest_memory.h"
#include "sce_runtime.h"
#include "session_log.h"

namespace tavo::game {

using guest::LoadU32;
using guest::StoreU32;

namespace {

constexpr std::uint32_t kChcrTte = 0x40u;
constexpr std::uint32_t kMaxDirectQuadwords = 0xFFFFu;

std::uint32_t TableSlotTags(std::uint32_t table) { return LoadU32(table); }
std::uint32_t TableSlotPointers(std::uint32_t table) { return LoadU32(table + 4); }
std::uint32_t TableEndTag(std::uint32_t table) { return LoadU32(table) + 16 * LoadU32(table + 8); }

// Links [first, ..., closing] into the slot: the slot's last tag now leads
// to `first`, `closing` leads where that tag led, and `closing` becomes the
// slot's last tag.
void LinkIntoSlot(std::uint32_t table, std::uint32_t slot, std::uint32_t first, std::uint32_t closing) {
  const std::uint32_t pointer = TableSlotPointers(table) + 4 * slot;
  const std::uint32_t last = LoadU32(pointer);
  const std::uint32_t continuation = LoadU32(last + 4);
  StoreU32(last + 4, first);
  StoreU32(closing + 4, continuation);
  StoreU32(pointer, closing);
}

// A next tag with no data, written where a packet ends.
void WriteClosingTag(std::uint32_t at) { WriteDmaTag(at, kTagNext, 0, 0, kVifNop, kVifNop); }

// The limits of the pair's current buffer when `address` lies in it: the
// soft end, where the room for tables and closing packets starts, and the
// sink, the reserve's start, after that room. Both 0 for packet memory
// outside it (nothing checked).
struct BufferLimits {
  std::uint32_t soft_end = 0;
  std::uint32_t sink = 0;
};

BufferLimits LimitsAt(std::uint32_t address) {
  const std::uint32_t pair = MainContextAddress() + packet_field::kBufferPair;
  const std::uint32_t first = LoadU32(pair);
  const std::uint32_t second = LoadU32(pair + 4);
  // AllocPacketBuffers takes the second buffer right after the first.
  const std::uint32_t size = second - first;
  if (first == 0 || second <= first || size <= kPacketReserveBytes + kClosingPacketRoomBytes) return {};
  const std::uint32_t start = LoadU32(pair + 4 * (LoadU32(pair + 8) != 0 ? 1 : 0));
  if (address < start || address - start > size) return {};
  const std::uint32_t sink = start + size - kPacketReserveBytes;
  return {sink - kClosingPacketRoomBytes, sink};
}

void ReportBufferFull() {
  LogOnce("packets:buffer-full", platform::kLogWarn, "game",
          "packet buffer full: packets past its soft end are dropped (frame drawn in part)");
}

// Where `bytes` of packet memory go: the packet pointer, or (false) the sink
// when they would pass the soft end (for tables and closing packets, which
// may use the room, the sink start).
struct Placement {
  std::uint32_t at;
  bool linked;
};

Placement PlacePacket(std::uint32_t bytes, bool closing) {
  const std::uint32_t at = PacketPointer();
  const BufferLimits limits = LimitsAt(at);
  if (limits.sink == 0) return {at, true};
  const std::uint32_t limit = closing ? limits.sink : limits.soft_end;
  if (at <= limit && bytes <= limit - at) return {at, true};
  ReportBufferFull();
  return {limits.sink, false};
}

// The bytes of a table of `slots`: its tags, its end tag and its slot
// pointers, rounded to quadwords.
std::uint32_t TableBytes(std::uint32_t slots) { return 16 * slots + 16 + 16 * ((slots + 3) / 4); }

std::uint32_t AllocSlotPacket(std::uint32_t table, std::uint32_t slot, std::uint32_t quadwords, std::uint32_t vif1,
                              std::uint32_t vif2, bool closing) {
  const Placement place = PlacePacket(16 * (quadwords + 1), closing);
  WriteDmaTag(place.at, kTagNext, quadwords, 0, vif1, vif2);
  if (place.linked) {
    LinkIntoSlot(table, slot, place.at, place.at);
    SetPacketPointer(place.at + 16 * (quadwords + 1));
  }
  return place.at + 16;
}

}  // namespace

void WriteDmaTag(std::uint32_t at, std::uint32_t id, std::uint32_t qwc, std::uint32_t address, std::uint32_t vif1,
                 std::uint32_t vif2) {
  StoreU32(at, DmaTagWord(id, qwc));
  StoreU32(at + 4, address);
  StoreU32(at + 8, vif1);
  StoreU32(at + 12, vif2);
}

std::uint32_t PacketPointer() { return LoadU32(MainContextAddress() + packet_field::kPacketPointer); }
void SetPacketPointer(std::uint32_t address) { StoreU32(MainContextAddress() + packet_field::kPacketPointer, address); }

// --- Packet memory and lists ------------------------------------------------------------

void ClearPacketBufferPair(std::uint32_t pair) {
  StoreU32(pair, 0);
  StoreU32(pair + 4, 0);
  StoreU32(pair + 8, 0);
}

void ClearPacketList(std::uint32_t list) {
  StoreU32(list, 0);
  StoreU32(list + 4, 0);
}

void AllocPacketBuffers(std::uint32_t pair, std::uint32_t quadwords) {
  StoreU32(pair, ArenaAlloc(quadwords * 16, 16));
  StoreU32(pair + 4, ArenaAlloc(quadwords * 16, 16));
}

std::uint32_t AllocPacketMemory(std::uint32_t quadwords) { return ArenaAlloc(quadwords * 16, 16); }

std::uint32_t SwapPacketBuffers(std::uint32_t pair) {
  const std::uint32_t index = LoadU32(pair + 8) == 0 ? 1 : 0;
  StoreU32(pair + 8, index);
  return LoadU32(pair + 4 * index);
}

void KickPacketList(std::uint32_t channel, std::uint32_t list, std::uint32_t tag_transfer) {
  const std::uint32_t base = sce::GetDmaChannel(channel);
  const std::uint32_t chcr = sce::ReadDmaChannelChcr(base);
  sce::WriteDmaChannelChcr(base, tag_transfer == 1 ? chcr | kChcrTte : chcr & ~kChcrTte);
  const std::uint32_t head = LoadU32(list);
  if (head != 0) sce::SendDmaChain(base, head);
  ClearPacketList(list);
}

std::uint32_t StartPacketList(std::uint32_t list, std::uint32_t table) {
  const std::uint32_t head = TableSlotTags(table);
  StoreU32(list, head);
  StoreU32(list + 4, TableEndTag(table));
  return head;
}

void AppendPacketList(std::uint32_t list, std::uint32_t table) {
  // The old tail becomes a next tag into the table; its VIF codes stay.
  const std::uint32_t tail = LoadU32(list + 4);
  StoreU32(tail, DmaTagWord(kTagNext, 0));
  StoreU32(tail + 4, TableSlotTags(table));
  StoreU32(list + 4, TableEndTag(table));
}

// --- Ordering tables --------------------------------------------------------------------

void OtCreate(std::uint32_t table, std::uint32_t slots) {
  // Past the soft end the table goes into the room: packets still link into
  // it and it must not lie on the sink. The room holds every table a frame
  // makes after its buffer fills; should it not, the table is made where the
  // pointer is, as ever (logged).
  if (!PlacePacket(TableBytes(slots), true).linked)
    LogOnce("packets:table-room-full", platform::kLogError, "game",
            "OtCreate: no room left for a %u-slot table past the packet buffer's soft end", slots);
  const std::uint32_t tags = PacketPointer();
  const std::uint32_t end_tag = tags + 16 * slots;
  const std::uint32_t pointers = end_tag + 16;
  for (std::uint32_t i = 0; i < slots; ++i) {
    WriteDmaTag(tags + 16 * i, kTagNext, 0, tags + 16 * (i + 1), kVifNop, kVifNop);
    StoreU32(pointers + 4 * i, tags + 16 * i);
  }
  WriteDmaTag(end_tag, kTagEnd, 0, 0, kVifNop, kVifNop);
  StoreU32(table, tags);
  StoreU32(table + 4, pointers);
  StoreU32(table + 8, slots);
  SetPacketPointer(pointers + 16 * ((slots + 3) / 4));
  StoreU32(kPacketStartWord, 0);
}

std::uint32_t OtAllocPacket(std::uint32_t table, std::uint32_t slot, std::uint32_t quadwords, std::uint32_t vif1,
                            std::uint32_t vif2) {
  return AllocSlotPacket(table, slot, quadwords, vif1, vif2, false);
}

std::uint32_t OtAllocClosingPacket(std::uint32_t table, std::uint32_t slot, std::uint32_t quadwords,
                                   std::uint32_t vif1, std::uint32_t vif2) {
  return AllocSlotPacket(table, slot, quadwords, vif1, vif2, true);
}

std::uint32_t OtOpenPacket(std::uint32_t table, std::uint32_t slot, std::uint32_t vif1, std::uint32_t vif2) {
  const std::uint32_t tag = PacketPointer();
  WriteDmaTag(tag, kTagNext, 0, 0, vif1, vif2);
  LinkIntoSlot(table, slot, tag, tag);
  return tag + 16;
}

void OtAddRef(std::uint32_t table, std::uint32_t slot, std::uint32_t data, std::uint32_t quadwords) {
  const Placement place = PlacePacket(32, false);
  if (!place.linked) return;
  const std::uint32_t tag = place.at;
  WriteDmaTag(tag, kTagRef, quadwords, data, kVifNop, kVifNop);
  WriteClosingTag(tag + 16);
  LinkIntoSlot(table, slot, tag, tag + 16);
  SetPacketPointer(tag + 32);
}

std::uint32_t OtAddCall(std::uint32_t table, std::uint32_t slot, std::uint32_t chain, std::uint32_t quadwords) {
  const Placement place = PlacePacket(16 * (quadwords + 2), false);
  const std::uint32_t tag = place.at;
  const std::uint32_t closing = tag + 16 * (quadwords + 1);
  WriteDmaTag(tag, kTagCall, quadwords, chain, kVifNop, kVifNop);
  WriteClosingTag(closing);  // the called chain returns here
  if (place.linked) {
    LinkIntoSlot(table, slot, tag, closing);
    SetPacketPointer(closing + 16);
  }
  return tag + 16;
}

std::uint32_t OtInsertPacket(std::uint32_t table, std::uint32_t slot, std::uint32_t start, std::uint32_t end) {
  // A packet written at the pointer that passes the soft end is dropped like
  // a builder packet: it could reach the sink.
  const BufferLimits limits = LimitsAt(start);
  if (limits.sink != 0 && end + 16 > limits.soft_end) {
    ReportBufferFull();
    return 0;
  }
  WriteClosingTag(end);
  LinkIntoSlot(table, slot, start, end);
  SetPacketPointer(end + 16);
  return end + 16;
}

void OtInsertTable(std::uint32_t table, std::uint32_t slot, std::uint32_t table2) {
  // The closing tag may use the room; with the room used up the nested
  // table is left out, and both tables stay whole.
  if (!PlacePacket(16, true).linked) return;
  const std::uint32_t closing = PacketPointer();
  WriteClosingTag(closing);
  LinkIntoSlot(table, slot, TableSlotTags(table2), closing);
  // The nested table's end tag now continues into the closing tag.
  const std::uint32_t end_tag = TableEndTag(table2);
  StoreU32(end_tag, DmaTagWord(kTagNext, 0));
  StoreU32(end_tag + 4, closing);
  SetPacketPointer(closing + 16);
}

std::uint32_t BeginPacket() {
  // The packet's size is not known yet: past the soft end it is begun in the
  // sink, which holds the largest packet.
  const Placement place = PlacePacket(0, false);
  StoreU32(kPacketStartWord, place.at);
  return place.at;
}

std::uint32_t EndPacket(std::uint32_t table, std::uint32_t slot, std::uint32_t end) {
  const std::uint32_t start_word = LoadU32(kPacketStartWord);
  if (end == start_word) {
    // Nothing was written: nothing is linked.
    StoreU32(kPacketStartWord, 0);
    return 0;
  }
  const std::uint32_t start = PacketPointer();
  const std::uint32_t closing = start + ((end - start_word) & ~15u);
  const BufferLimits limits = LimitsAt(start);
  if (limits.sink != 0 && (start_word != start || closing + 16 > limits.soft_end)) {
    // Begun in the sink, or grown past the soft end: dropped.
    ReportBufferFull();
    StoreU32(kPacketStartWord, 0);
    return 0;
  }
  WriteClosingTag(closing);
  LinkIntoSlot(table, slot, start, closing);
  SetPacketPointer(closing + 16);
  StoreU32(kPacketStartWord, 0);
  return start;
}

std::uint32_t AllocTaggedPacket(std::uint32_t quadwords) {
  const std::uint32_t tag = PacketPointer();
  StoreU32(tag, DmaTagWord(kTagNext, quadwords));
  SetPacketPointer(tag + 16 * (quadwords + 1));
  return tag;
}

// --- Tag writers ------------------------------------------------------------------------

std::uint32_t CloseDirectPacket(std::uint32_t start, std::uint32_t end) {
  const std::uint32_t quadwords = (end - start - 1) >> 4;
  if (quadwords <= kMaxDirectQuadwords) {
    WriteDmaTag(start, kTagCnt, quadwords, 0, kVifNop, VifDirect(quadwords));
    return end;
  }
  // Too long for one tag: the first piece follows a next tag that leads to
  // reference tags for the remaining pieces, written at `end`.
  WriteDmaTag(start, kTagNext, kMaxDirectQuadwords, end & 0x0FFFFFFFu, kVifNop, VifDirect(kMaxDirectQuadwords));
  std::uint32_t at = end;
  std::uint32_t remaining = quadwords - kMaxDirectQuadwords;
  for (std::uint32_t piece = 1; remaining > 0; ++piece, at += 16) {
    const std::uint32_t count = std::min(remaining, kMaxDirectQuadwords);
    WriteDmaTag(at, kTagRef, count, start + 16 + piece * (16 * kMaxDirectQuadwords), kVifNop, VifDirect(count));
    remaining -= count;
  }
  return at;
}

std::uint32_t WriteDmaCallTag(std::uint32_t address, std::uint32_t chain) {
  WriteDmaTag(address, kTagCall, 0, chain, kVifNop, kVifNop);
  return address + 16;
}

}  // namespace tavo::game
