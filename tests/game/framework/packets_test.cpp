#include "framework/packets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dma.h"
#include "framework/arena.h"
#include "framework/display.h"
#include "gs_capture_fixture.h"
#include "gs_frame_state.h"
#include "log_lines.h"
#include "sce_runtime.h"

namespace tavo::game {
namespace packets_test {
namespace {

constexpr std::uint32_t kContext = 0x29F380u;
constexpr std::uint32_t kPackets = 0x800000u;   // this frame's packet memory
constexpr std::uint32_t kTables = 0x700000u;    // OrderingTable records
constexpr std::uint32_t kList = kContext + 96;
constexpr std::uint32_t kElsewhere = 0x600000u;  // data outside packet memory

// Drawing packets are kicked through the real VIF1 emulation; each test
// packet sets RGBAQ to its own number, so the order of the RGBAQ writes in
// the GIF list is the order the packets were sent.
class Packets : public test::GsCaptureFixture {
 protected:
  void SetUp() override {
    GsCaptureFixture::SetUp();
    WriteU32(0x4104A8u, kContext);
    SetPacketPointer(kPackets);
  }

  // The two quadwords of a marker: a GIF tag (NLOOP 1, EOP, A+D) and RGBAQ.
  static void WriteMarker(std::uint32_t at, std::uint32_t id) {
    WriteU64(at, 0x1000000000008001ull);
    WriteU64(at + 8, 0xE);
    WriteU64(at + 16, id);
    WriteU64(at + 24, 0x01);
  }
  // The common drawing pattern: a direct packet taken from the table's slot.
  static void LinkMarker(std::uint32_t table, std::uint32_t slot, std::uint32_t id) {
    WriteMarker(OtAllocPacket(table, slot, 2, 0x00000000u, VifDirect(2)), id);
  }
  static void Kick() { KickPacketList(1, kList, 1); }
  // The marker numbers in the order the GS received them.
  static std::vector<std::uint64_t> SentMarkers() {
    std::vector<std::uint64_t> ids;
    for (const auto& [reg, value] : SentRegisterWrites())
      if (reg == 0x01) ids.push_back(value);
    return ids;
  }
  static std::vector<std::uint64_t> Ids(std::initializer_list<std::uint64_t> ids) { return ids; }
  // A pair of two 128 KiB buffers from 0x1000000 (its sink at 0x1010000),
  // the first current and the pointer at its start.
  static void UseFirstBuffer() {
    WriteWords(kContext + 64, {0x1000000u, 0x1020000u, 0});
    SetPacketPointer(0x1000000u);
  }
  // The marker numbers a table's chain sends, and no bad chain.
  static std::vector<std::uint64_t> SendTable(std::uint32_t table) {
    StartPacketList(kList, table);
    ClearSent();
    Kick();
    EXPECT_EQ(sce::GsFrameState::Instance().bad_chains, 0u);
    return SentMarkers();
  }
  static std::vector<std::uint32_t> ReadWordsOfTag(std::uint32_t at) {
    return {ReadU32(at), ReadU32(at + 4), ReadU32(at + 8), ReadU32(at + 12)};
  }
};

TEST_F(Packets, SlotsAreSentInOrderAndPacketsInTheOrderTheyWereLinked) {
  const std::uint32_t table = kTables;
  guest::GuestMemory::Instance().Fill(kPackets, 0xCC, 0x100);
  WriteU32(0x4117A4u, 0x1234u);  // a packet-start word left behind
  OtCreate(table, 4);
  EXPECT_EQ(ReadU32(0x4117A4u), 0u);
  // Layout: 4 slot tags, the end tag, the slot pointers (one quadword).
  EXPECT_EQ(ReadU32(table), kPackets);
  EXPECT_EQ(ReadU32(table + 4), kPackets + 80);
  EXPECT_EQ(ReadU32(table + 8), 4u);
  EXPECT_EQ(PacketPointer(), kPackets + 96);
  // Slot tag i leads to slot tag i + 1 (the last one to the end tag), with
  // no data and VIF codes 0; pointer i starts at slot tag i. Nothing is
  // written behind the pointer quadword.
  for (std::uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(ReadWordsOfTag(kPackets + 16 * i), (std::vector<std::uint32_t>{0x20000000u, kPackets + 16 * (i + 1), 0, 0}))
        << "slot " << i;
    EXPECT_EQ(ReadU32(kPackets + 80 + 4 * i), kPackets + 16 * i) << "slot " << i;
  }
  EXPECT_EQ(ReadWordsOfTag(kPackets + 64), (std::vector<std::uint32_t>{0x70000000u, 0, 0, 0}));
  EXPECT_EQ(ReadU32(kPackets + 96), 0xCCCCCCCCu);

  LinkMarker(table, 2, 1);
  LinkMarker(table, 0, 2);
  LinkMarker(table, 2, 3);
  LinkMarker(table, 1, 4);
  LinkMarker(table, 0, 5);
  EXPECT_EQ(StartPacketList(kList, table), kPackets);
  EXPECT_EQ(ReadU32(kList + 4), kPackets + 64);
  Kick();
  EXPECT_EQ(SentMarkers(), Ids({2, 5, 4, 1, 3}));
  EXPECT_EQ(ReadU32(kList), 0u);
  EXPECT_EQ(ReadU32(kList + 4), 0u);
  EXPECT_EQ(sce::GsFrameState::Instance().bad_chains, 0u);
}

TEST_F(Packets, ANestedTableIsSentWholeWhereItWasInserted) {
  const std::uint32_t outer = kTables, inner = kTables + 16, appended = kTables + 32;
  OtCreate(outer, 2);
  OtCreate(inner, 3);
  OtCreate(appended, 1);
  LinkMarker(outer, 0, 1);
  const std::uint32_t closing = PacketPointer();
  OtInsertTable(outer, 0, inner);
  // The nested table's end tag (behind its 3 slot tags) now leads, with no
  // data, to the closing tag.
  EXPECT_EQ(ReadU32(ReadU32(inner) + 48), 0x20000000u);
  EXPECT_EQ(ReadU32(ReadU32(inner) + 52), closing);
  LinkMarker(outer, 1, 3);  // right behind the nested table's closing tag
  LinkMarker(outer, 0, 2);
  // Linked into the nested table after it was inserted: still sent there.
  LinkMarker(inner, 2, 10);
  LinkMarker(inner, 0, 11);
  LinkMarker(appended, 0, 20);
  StartPacketList(kList, outer);
  AppendPacketList(kList, appended);
  EXPECT_EQ(ReadU32(kList + 4), ReadU32(appended) + 16);
  Kick();
  EXPECT_EQ(SentMarkers(), Ids({1, 11, 10, 2, 3, 20}));
}

TEST_F(Packets, EveryWayOfLinkingAPacketKeepsTheSlotOrder) {
  const std::uint32_t table = kTables;
  OtCreate(table, 2);

  // Slot 1, first: a packet whose tag the caller finishes.
  const std::uint32_t open = OtOpenPacket(table, 1, 0x00000000u, VifDirect(2));
  EXPECT_EQ(PacketPointer(), open - 16);
  // Its tag: next, no data yet, leading where slot 1 led (the end tag).
  EXPECT_EQ(ReadWordsOfTag(open - 16),
            (std::vector<std::uint32_t>{0x20000000u, ReadU32(table) + 32, 0x00000000u, VifDirect(2)}));
  WriteMarker(open, 6);
  WriteU32(open - 16, DmaTagWord(kTagNext, 2));
  SetPacketPointer(open + 32);

  // Slot 0: data elsewhere, referenced (it carries its own VIF codes).
  WriteWords(kElsewhere, {0, 0, 0, VifDirect(2)});
  WriteMarker(kElsewhere + 16, 1);
  const std::uint32_t ref = PacketPointer();
  OtAddRef(table, 0, kElsewhere, 3);
  // A reference tag and a closing next tag that leads on to slot tag 1 and
  // is now slot 0's last tag.
  EXPECT_EQ(ReadWordsOfTag(ref), (std::vector<std::uint32_t>{0x30000003u, kElsewhere, 0, 0}));
  EXPECT_EQ(ReadWordsOfTag(ref + 16), (std::vector<std::uint32_t>{0x20000000u, ReadU32(table) + 16, 0, 0}));
  EXPECT_EQ(ReadU32(ReadU32(table + 4)), ref + 16);
  EXPECT_EQ(PacketPointer(), ref + 32);

  // Slot 0: inline data, then a call into a chain that returns.
  const std::uint32_t chain = kElsewhere + 0x100;
  WriteWords(chain, {DmaTagWord(kTagRet, 2), 0, 0x00000000u, VifDirect(2)});
  WriteMarker(chain + 16, 3);
  const std::uint32_t inline_data = OtAddCall(table, 0, chain, 3);
  WriteWords(inline_data, {0, 0, 0, VifDirect(2)});
  WriteMarker(inline_data + 16, 2);

  // Slot 0: a packet of unknown length, closed and linked at its end.
  std::uint32_t start = BeginPacket();
  EXPECT_EQ(ReadU32(0x4117A4u), start);
  WriteMarker(start + 16, 4);
  EXPECT_EQ(EndPacket(table, 0, CloseDirectPacket(start, start + 48)), start);
  EXPECT_EQ(ReadU32(0x4117A4u), 0u);
  EXPECT_EQ(ReadWordsOfTag(start), (std::vector<std::uint32_t>{DmaTagWord(kTagCnt, 2), 0, 0x00000000u, VifDirect(2)}));

  // Slot 0: a call of a fixed chain through a tag written in place.
  start = BeginPacket();
  const std::uint32_t fixed = kElsewhere + 0x200;
  WriteWords(fixed, {DmaTagWord(kTagRet, 2), 0, 0x00000000u, VifDirect(2)});
  WriteMarker(fixed + 16, 5);
  EXPECT_EQ(WriteDmaCallTag(start, fixed), start + 16);
  EndPacket(table, 0, start + 16);

  // Slot 1: a finished packet inserted by its end.
  start = PacketPointer();
  WriteMarker(start + 16, 7);
  CloseDirectPacket(start, start + 48);
  EXPECT_EQ(OtInsertPacket(table, 1, start, start + 48), start + 64);
  EXPECT_EQ(PacketPointer(), start + 64);

  StartPacketList(kList, table);
  Kick();
  EXPECT_EQ(SentMarkers(), Ids({1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(sce::GsFrameState::Instance().bad_chains, 0u);
}

// The tag words as written, over packet memory that held other bytes: an
// allocated packet's tag (ID 2, its QWC, both VIF codes) and the closing tag
// of an inserted packet (ID 2, QWC 0, NOPs) that the slot then links on.
TEST_F(Packets, TagsAreWrittenWordForWord) {
  const std::uint32_t table = kTables;
  guest::GuestMemory::Instance().Fill(kPackets, 0xCC, 0x400);
  OtCreate(table, 1);
  const std::uint32_t data = OtAllocPacket(table, 0, 3, 0x11000000u, VifDirect(3));
  EXPECT_EQ(PacketPointer(), data + 48);  // the tag and its 3 quadwords
  const std::uint32_t end_tag = ReadU32(table + 0) + 16;  // the table's end tag
  EXPECT_EQ(ReadWordsOfTag(data - 16), (std::vector<std::uint32_t>{0x20000003u, end_tag, 0x11000000u, 0x50000003u}));
  const std::uint32_t start = PacketPointer();
  WriteDmaTag(start, 1, 2, 0, 0x11000000u, VifDirect(2));
  EXPECT_EQ(ReadWordsOfTag(start), (std::vector<std::uint32_t>{0x10000002u, 0, 0x11000000u, 0x50000002u}));
  EXPECT_EQ(OtInsertPacket(table, 0, start, start + 48), start + 64);
  EXPECT_EQ(ReadWordsOfTag(start + 48), (std::vector<std::uint32_t>{0x20000000u, end_tag, 0, 0}));
  EXPECT_EQ(ReadU32(data - 16 + 4), start);  // the allocated packet now continues into it
}

// Clearing a pair or a list zeroes its own words only; the buffers come
// from the arena, 16-byte aligned, and leave the index alone.
TEST_F(Packets, PairsAndListsAreClearedAndBuffersAlignedToSixteen) {
  guest::GuestMemory::Instance().Fill(0x500000, 0xFF, 0x40);
  ClearPacketBufferPair(0x500004);
  ClearPacketList(0x500020);
  for (std::uint32_t a = 0x500000; a < 0x500040; a += 4) {
    const bool zeroed = (a >= 0x500004 && a < 0x500010) || (a >= 0x500020 && a < 0x500028);
    EXPECT_EQ(ReadU32(a), zeroed ? 0u : 0xFFFFFFFFu) << std::hex << a;
  }
  WriteU32(0x411788u, 0x1000008);  // arena base, 8 past a 16-byte boundary
  WriteU32(0x411784u, 0x10000);
  WriteU32(0x41178Cu, 0);
  WriteU32(0x500004 + 8, 1);
  AllocPacketBuffers(0x500004, 2);
  EXPECT_EQ(ReadU32(0x500004), 0x1000010u);
  EXPECT_EQ(ReadU32(0x500008), 0x1000030u);
  EXPECT_EQ(ReadU32(0x50000C), 1u);
  EXPECT_EQ(AllocPacketMemory(1), 0x1000050u);
}

// Appending a table rewrites the list's old tail as a next tag with no data.
TEST_F(Packets, AppendingATableTurnsTheOldTailIntoAnEmptyNextTag) {
  OtCreate(kTables, 1);
  OtCreate(kTables + 16, 1);
  StartPacketList(kList, kTables);
  const std::uint32_t old_tail = ReadU32(kList + 4);
  AppendPacketList(kList, kTables + 16);
  EXPECT_EQ(ReadU32(old_tail), 0x20000000u);
  EXPECT_EQ(ReadU32(old_tail + 4), ReadU32(kTables + 16));
  EXPECT_EQ(ReadU32(kList + 4), ReadU32(kTables + 16) + 16);
}

// A packet's length is rounded down to whole quadwords: the closing tag goes
// at the last quadword boundary at or before the end.
TEST_F(Packets, EndPacketClosesAtTheLastWholeQuadword) {
  const std::uint32_t table = kTables;
  OtCreate(table, 1);
  const std::uint32_t start = BeginPacket();
  EXPECT_EQ(EndPacket(table, 0, start + 41), start);
  EXPECT_EQ(ReadWordsOfTag(start + 32), (std::vector<std::uint32_t>{0x20000000u, ReadU32(table) + 16, 0, 0}));
  EXPECT_EQ(ReadU32(ReadU32(table) + 4), start);  // slot tag 0 leads into the packet
  EXPECT_EQ(ReadU32(ReadU32(table + 4)), start + 32);
  EXPECT_EQ(PacketPointer(), start + 48);
}

TEST_F(Packets, AnEmptyPacketLinksAndWritesNothing) {
  const std::uint32_t table = kTables;
  OtCreate(table, 1);
  const std::uint32_t start = BeginPacket();
  const auto before = ReadBytes(kPackets, 0x100);
  EXPECT_EQ(EndPacket(table, 0, start), 0u);
  EXPECT_EQ(ReadU32(0x4117A4u), 0u);
  EXPECT_EQ(PacketPointer(), start);
  EXPECT_EQ(ReadBytes(kPackets, 0x100), before);
}

TEST_F(Packets, CloseDirectPacketCutsLongPacketsInPiecesOf0xFFFFQuadwords) {
  struct Case {
    std::uint32_t quadwords;
    std::vector<std::uint32_t> pieces;  // reference tags after the first piece
  };
  for (const Case& c : {Case{0xFFFF, {}}, Case{0x10000, {1}}, Case{2 * 0xFFFF, {0xFFFF}},
                        Case{2 * 0xFFFF + 5, {0xFFFF, 5}}}) {
    SCOPED_TRACE(c.quadwords);
    const std::uint32_t start = 0x400000, end = start + 16 + 16 * c.quadwords;
    const std::uint32_t after = CloseDirectPacket(start, end);
    if (c.pieces.empty()) {
      EXPECT_EQ(ReadWordsOfTag(start), (std::vector<std::uint32_t>{DmaTagWord(kTagCnt, c.quadwords), 0, 0,
                                                                   VifDirect(c.quadwords)}));
      EXPECT_EQ(after, end);
      continue;
    }
    EXPECT_EQ(ReadWordsOfTag(start), (std::vector<std::uint32_t>{DmaTagWord(kTagNext, 0xFFFF), end, 0,
                                                                 VifDirect(0xFFFF)}));
    EXPECT_EQ(after, end + 16 * static_cast<std::uint32_t>(c.pieces.size()));
    for (std::uint32_t k = 0; k < c.pieces.size(); ++k) {
      EXPECT_EQ(ReadWordsOfTag(end + 16 * k),
                (std::vector<std::uint32_t>{DmaTagWord(kTagRef, c.pieces[k]), start + 16 + (k + 1) * 0xFFFF0, 0,
                                            VifDirect(c.pieces[k])}));
    }
  }
  // An end inside a quadword counts that quadword: two quadwords and a byte are three.
  EXPECT_EQ(CloseDirectPacket(0x400000, 0x400000 + 16 + 33), 0x400000u + 16 + 33);
  EXPECT_EQ(ReadWordsOfTag(0x400000), (std::vector<std::uint32_t>{0x10000003u, 0, 0, 0x50000003u}));
}

TEST_F(Packets, AnOversizedDirectPacketReachesTheGsWhole) {
  // 2 x 0xFFFF + 5 quadwords of GIF data: four image packets of 0x8000
  // quadwords and a last one of 3, every byte numbered.
  const std::uint32_t table = kTables;
  OtCreate(table, 1);
  const std::uint32_t start = BeginPacket();
  const std::uint32_t quadwords = 2 * 0xFFFF + 5;
  std::vector<std::uint8_t> data(16 * quadwords);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  auto image_tag = [&](std::size_t qw, std::uint64_t nloop) {
    const std::uint64_t tag = nloop | 0x8000 | 2ull << 58;
    std::memcpy(&data[16 * qw], &tag, 8);
  };
  for (std::size_t p = 0; p < 4; ++p) image_tag(p * 0x8000, 0x7FFF);
  image_tag(4 * 0x8000, 2);
  WriteBytes(start + 16, data);
  const std::uint32_t end = CloseDirectPacket(start, start + 16 + 16 * quadwords);
  EndPacket(table, 0, end);
  StartPacketList(kList, table);
  Kick();
  EXPECT_EQ(SentGif(), data);
  EXPECT_EQ(sce::GsFrameState::Instance().bad_chains, 0u);
}

TEST_F(Packets, KickingSetsTheTagTransferAndSendsOnlyAFilledList) {
  sce::WriteDmaChannelChcr(kVif1Base, 0x105);
  KickPacketList(1, kList, 1);  // empty
  EXPECT_EQ(sce::ReadDmaChannelChcr(kVif1Base), 0x145u);
  sce::WriteDmaChannelChcr(kGifBase, 0x145);
  KickPacketList(2, kContext + 80, 0);
  EXPECT_EQ(sce::ReadDmaChannelChcr(kGifBase), 0x105u);
  EXPECT_EQ(sce::GsFrameState::Instance().chain_count[1], 0u);
  EXPECT_EQ(sce::GsFrameState::Instance().chain_count[2], 0u);

  // A list kicked on the GIF channel without tag transfer: plain GIF data.
  const std::uint32_t table = kTables;
  OtCreate(table, 1);
  const std::uint32_t data = OtAllocPacket(table, 0, 2, 0x00000000u, 0x00000000u);
  WriteMarker(data, 9);
  StartPacketList(kContext + 80, table);
  KickPacketList(2, kContext + 80, 0);
  EXPECT_EQ(SentMarkers(), Ids({9}));
  EXPECT_EQ(sce::GsFrameState::Instance().chain_count[2], 1u);
}

TEST_F(Packets, PacketBuffersAlternateEveryFrame) {
  const std::uint32_t pair = kContext + 64;
  WriteU32(0x411788u, 0x1000008);
  WriteU32(0x411784u, 0x100000);
  WriteU32(0x41178Cu, 0);
  AllocPacketBuffers(pair, 0x100);
  EXPECT_EQ(ReadU32(pair), 0x1000010u);
  EXPECT_EQ(ReadU32(pair + 4), 0x1001010u);
  EXPECT_EQ(ReadU32(pair + 8), 0u);
  WriteU32(pair + 12, 0xFFFFFFFFu);
  EXPECT_EQ(SwapPacketBuffers(pair), 0x1001010u);
  EXPECT_EQ(ReadU32(pair + 8), 1u);
  EXPECT_EQ(SwapPacketBuffers(pair), 0x1000010u);
  EXPECT_EQ(ReadU32(pair + 8), 0u);
  EXPECT_EQ(ReadU32(pair + 12), 0xFFFFFFFFu);
  EXPECT_EQ(AllocPacketMemory(2), 0x1002010u);
  ClearPacketBufferPair(pair);
  EXPECT_EQ(ReadBytes(pair, 12), std::vector<std::uint8_t>(12, 0));

  SetPacketPointer(0x1003000);
  EXPECT_EQ(AllocTaggedPacket(5), 0x1003000u);
  EXPECT_EQ(ReadU32(0x1003000), DmaTagWord(kTagNext, 5));
  EXPECT_EQ(PacketPointer(), 0x1003060u);
}

// The last 64 KiB of each buffer of the pair are a reserve: a packet that
// would pass the soft end (32 KiB before it) is written into the reserve
// and linked nowhere, and only tables and closing packets may use the 32 KiB.
TEST_F(Packets, PacketsPastTheSoftEndAreDroppedButAClosingPacketIsKept) {
  const std::uint32_t pair = kContext + 64;
  constexpr std::uint32_t kFirst = 0x1000000u, kSize = 0x20000u;
  for (std::uint32_t index : {0u, 1u}) {
    SCOPED_TRACE(index);
    const std::uint32_t start = kFirst + index * kSize;
    const std::uint32_t soft_end = start + kSize - 0x10000 - 0x8000;
    const std::uint32_t sink = start + kSize - 0x10000;
    WriteWords(pair, {kFirst, kFirst + kSize, index});
    SetPacketPointer(start);
    const std::uint32_t table = kTables;
    OtCreate(table, 2);
    // Three quadwords from 32 bytes before the soft end would pass it.
    SetPacketPointer(soft_end - 32);
    EXPECT_EQ(OtAllocPacket(table, 0, 2, 0, VifDirect(2)), sink + 16);
    EXPECT_EQ(PacketPointer(), soft_end - 32);
    SetPacketPointer(soft_end - 48);
    LinkMarker(table, 0, 1);  // ends at the soft end exactly
    EXPECT_EQ(PacketPointer(), soft_end);
    const std::uint32_t dropped = OtAllocPacket(table, 0, 2, 0, VifDirect(2));
    EXPECT_EQ(dropped, sink + 16);
    WriteMarker(dropped, 2);
    EXPECT_EQ(OtAddCall(table, 0, kElsewhere, 0), sink + 16);
    OtAddRef(table, 0, kElsewhere, 2);
    EXPECT_EQ(PacketPointer(), soft_end);
    // The closing packet takes the room before the reserve.
    const std::uint32_t closing = OtAllocClosingPacket(table, 1, 2, 0, VifDirect(2));
    EXPECT_EQ(closing, soft_end + 16);
    WriteMarker(closing, 3);
    EXPECT_EQ(PacketPointer(), soft_end + 48);
    LinkMarker(table, 1, 4);  // past the soft end again: dropped
    // A builder packet begun past the soft end goes into the sink and links
    // nothing.
    EXPECT_EQ(BeginPacket(), sink);
    WriteMarker(sink + 16, 5);
    WriteDmaTag(sink, kTagCnt, 2, 0, 0, VifDirect(2));
    EXPECT_EQ(EndPacket(table, 1, sink + 48), 0u);
    EXPECT_EQ(ReadU32(0x4117A4u), 0u);
    EXPECT_EQ(PacketPointer(), soft_end + 48);
    StartPacketList(kList, table);
    ClearSent();
    Kick();
    EXPECT_EQ(SentMarkers(), Ids({1, 3}));
    EXPECT_EQ(sce::GsFrameState::Instance().bad_chains, 0u);
  }
  EXPECT_EQ(test::CountLogLinesEver("packet buffer full"), 1);
}

TEST_F(Packets, ABuilderPacketThatGrowsPastTheSoftEndIsDropped) {
  const std::uint32_t pair = kContext + 64;
  constexpr std::uint32_t kFirst = 0x1000000u, kSize = 0x20000u;
  const std::uint32_t soft_end = kFirst + kSize - 0x10000 - 0x8000;
  WriteWords(pair, {kFirst, kFirst + kSize, 0});
  SetPacketPointer(kFirst);
  OtCreate(kTables, 1);
  SetPacketPointer(soft_end - 64);
  // Its closing tag would start at the soft end.
  EXPECT_EQ(BeginPacket(), soft_end - 64);
  EXPECT_EQ(EndPacket(kTables, 0, soft_end + 8), 0u);
  EXPECT_EQ(PacketPointer(), soft_end - 64);
  EXPECT_EQ(ReadU32(ReadU32(kTables + 4)), kFirst);  // slot 0 still ends at its own tag
  // One that leaves room for its closing tag is linked.
  EXPECT_EQ(BeginPacket(), soft_end - 64);
  EXPECT_EQ(EndPacket(kTables, 0, soft_end - 16), soft_end - 64);
  EXPECT_EQ(PacketPointer(), soft_end);
  // A call and a reference take two quadwords each: they fit 32 bytes
  // before the soft end, not 16.
  SetPacketPointer(soft_end - 16);
  EXPECT_EQ(OtAddCall(kTables, 0, kElsewhere, 0), kFirst + kSize - 0x10000 + 16);  // the sink
  OtAddRef(kTables, 0, kElsewhere, 1);
  EXPECT_EQ(PacketPointer(), soft_end - 16);
  SetPacketPointer(soft_end - 32);
  EXPECT_EQ(OtAddCall(kTables, 0, kElsewhere, 0), soft_end - 16);
  EXPECT_EQ(PacketPointer(), soft_end);
  SetPacketPointer(soft_end - 32);
  OtAddRef(kTables, 0, kElsewhere, 1);
  EXPECT_EQ(PacketPointer(), soft_end);
  // A packet its writer placed and closed itself is linked while its closing
  // tag ends by the soft end.
  SetPacketPointer(soft_end - 64);
  EXPECT_EQ(OtInsertPacket(kTables, 0, soft_end - 64, soft_end - 16), soft_end);
  EXPECT_EQ(PacketPointer(), soft_end);
  SetPacketPointer(soft_end - 64);
  EXPECT_EQ(OtInsertPacket(kTables, 0, soft_end - 64, soft_end), 0u);
  EXPECT_EQ(PacketPointer(), soft_end - 64);
  // A pointer at the current buffer's very end is past its soft end.
  SetPacketPointer(kFirst + kSize);
  EXPECT_EQ(OtAllocPacket(kTables, 0, 2, 0, VifDirect(2)), kFirst + kSize - 0x10000 + 16);
  EXPECT_EQ(PacketPointer(), kFirst + kSize);
}

// A flight frame whose buffer fills in its effect pass still makes the next
// view's 2D table and its HUD table, links them, and closes the HUD with a
// packet that must reach the GS. The tables go into the room before the
// reserve: packets dropped into the sink afterwards leave their tags whole,
// and the closing packet is linked.
TEST_F(Packets, TablesMadeAfterTheBufferFillsStayClearOfTheSink) {
  constexpr std::uint32_t kSink = 0x1010000u;
  constexpr std::uint32_t kNext2d = kTables + 12, kHud = kTables + 24;
  UseFirstBuffer();
  OtCreate(kTables, 4);
  StartPacketList(kList, kTables);
  // Fill the buffer until a packet is dropped.
  std::uint32_t before = 0;
  while (PacketPointer() != before) {
    before = PacketPointer();
    OtAllocPacket(kTables, 0, 2, 0, VifDirect(2));
  }
  OtAllocClosingPacket(kTables, 3, 2, 0, VifDirect(2));  // the effect pass's last packet
  OtCreate(kNext2d, 4);
  AppendPacketList(kList, kNext2d);
  OtCreate(kHud, 8);
  OtInsertTable(kNext2d, 1, kHud);
  LinkMarker(kHud, 0, 1);  // the view's scissor: dropped
  WriteMarker(BeginPacket() + 16, 2);  // a message packet begun in the sink
  WriteDmaTag(kSink, kTagCnt, 2, 0, 0, VifDirect(2));
  EXPECT_EQ(EndPacket(kHud, 7, kSink + 48), 0u);
  // A packet its writer placed at the pointer, past the soft end: dropped.
  const std::uint32_t placed = PacketPointer();
  WriteMarker(placed + 16, 4);
  EXPECT_EQ(OtInsertPacket(kHud, 3, placed, CloseDirectPacket(placed, placed + 48)), 0u);
  EXPECT_EQ(PacketPointer(), placed);
  const std::uint32_t closing = OtAllocClosingPacket(kHud, 7, 2, 0, VifDirect(2));
  EXPECT_NE(closing, kSink + 16);
  WriteMarker(closing, 3);
  for (const std::uint32_t table : {kNext2d, kHud}) {
    const std::uint32_t tags = ReadU32(table), slots = ReadU32(table + 8);
    EXPECT_TRUE(ReadU32(table + 4) + 4 * slots <= kSink) << std::hex << tags;
    for (std::uint32_t i = 0; i < slots; ++i)
      EXPECT_EQ(ReadU32(tags + 16 * i), DmaTagWord(kTagNext, 0)) << "slot " << i;
  }
  // Only the 2D tables' chain is sent: the filler went into slot 0 of the
  // first table, which is left out here.
  EXPECT_EQ(SendTable(kNext2d), Ids({3}));
}

// With the room used up, a nested table's closing tag has no place: the
// table is left out and the outer table is sent whole.
TEST_F(Packets, ANestedTableIsLeftOutWhenTheRoomIsUsedUp) {
  constexpr std::uint32_t kSink = 0x1010000u;
  constexpr std::uint32_t kInner = kTables + 12;
  UseFirstBuffer();
  OtCreate(kTables, 2);
  OtCreate(kInner, 1);
  LinkMarker(kInner, 0, 1);
  SetPacketPointer(kSink - 8);
  OtInsertTable(kTables, 0, kInner);
  EXPECT_EQ(PacketPointer(), kSink - 8);
  EXPECT_EQ(ReadU32(0x1000050u), DmaTagWord(kTagEnd, 0));  // the inner table's end tag
  SetPacketPointer(kSink - 16);
  OtInsertTable(kTables, 0, kInner);  // its closing tag just fits
  EXPECT_EQ(PacketPointer(), kSink);
  EXPECT_EQ(SendTable(kTables), Ids({1}));
  // A table that just fits the room (four slots: 96 bytes) is made quietly;
  // one that does not is logged (and made at the pointer all the same).
  SetPacketPointer(kSink - 96);
  OtCreate(kTables + 24, 4);
  EXPECT_EQ(test::CountLogLinesEver("no room left"), 0);
  SetPacketPointer(kSink - 95);
  OtCreate(kTables + 24, 4);
  EXPECT_EQ(ReadU32(kTables + 24), kSink - 95);
  EXPECT_EQ(test::CountLogLinesEver("no room left for a 4-slot table"), 1);
}

// Packet memory outside the pair's current buffer, and a pair whose buffers
// are not two of the same size one after the other or too small to keep a
// reserve, are not checked: the packet is linked where the pointer is.
TEST_F(Packets, PacketMemoryTheReserveCannotBeFoundInIsNotChecked) {
  const std::uint32_t pair = kContext + 64;
  constexpr std::uint32_t kFirst = 0x1000000u, kSize = 0x20000u;
  struct Case {
    const char* name;
    std::vector<std::uint32_t> pair;
    std::uint32_t pointer;
  };
  const Case cases[] = {
      {"before the current buffer", {kFirst, kFirst + kSize, 1}, kFirst + kSize - 32},
      {"past the current buffer", {kFirst, kFirst + kSize, 0}, kFirst + kSize + 32},
      {"no buffers", {0, 0, 0}, kFirst + 32},
      {"no first buffer", {0, kFirst + kSize, 1}, kFirst + kSize + kSize - 32},
      {"second buffer before the first", {kFirst + kSize, kFirst, 0}, kFirst + 2 * kSize - 32},
      {"buffers too small for a reserve", {kFirst, kFirst + 0x18000, 0}, kFirst + 0x18000 - 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteWords(pair, {0, 0, 0});
    SetPacketPointer(kPackets);
    OtCreate(kTables, 1);
    WriteWords(pair, c.pair);
    SetPacketPointer(c.pointer);
    EXPECT_EQ(OtAllocPacket(kTables, 0, 2, 0, VifDirect(2)), c.pointer + 16);
    EXPECT_EQ(PacketPointer(), c.pointer + 48);
  }
}

}  // namespace
}  // namespace packets_test
}  // namespace tavo::game
