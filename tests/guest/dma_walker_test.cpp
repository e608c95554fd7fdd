// The DMA chain walker the drawing tests assert through: send order over
// every tag kind, the call stack and its limits, cycles, VIF payloads that
// cross tags, and GIF data decoded into register writes and vertices.
#include "dma_walker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gif_builder.h"
#include "guest_memory_fixture.h"

namespace tavo::test {
namespace dma_walker_test {
namespace {

class DmaWalkerTest : public GuestMemoryFixture {
 protected:
  // A tag: word 0 = ID << 28 | QWC, word 1 = ADDR, words 2 and 3 the VIF codes.
  static void Tag(std::uint32_t at, std::uint32_t id, std::uint32_t qwc, std::uint32_t addr, std::uint32_t vif0 = 0,
                  std::uint32_t vif1 = 0) {
    WriteWords(at, {id << 28 | qwc, addr, vif0, vif1});
  }
  // A GIF A+D tag with one register write, as one quadword pair.
  static void AdPacket(std::uint32_t at, std::uint32_t reg, std::uint64_t value) {
    WriteWords(at, {0x00008001u, 0x10000000u, 0x0000000Eu, 0u});  // NLOOP 1, EOP, NREG 1, A+D
    WriteU64(at + 16, value);
    WriteU64(at + 24, reg);
  }
  static std::vector<std::uint32_t> TagAddresses(const DmaWalk& walk) {
    std::vector<std::uint32_t> out;
    for (const WalkedTag& t : walk.tags) out.push_back(t.address);
    return out;
  }
};

TEST_F(DmaWalkerTest, OrderingTableSlotsAreSentBySlotThenByInsertion) {
  // Two slot tags at 0x100000, the end tag, then the pointer array; the table
  // record at 0x200000. Slot 0 holds two packets linked in order, slot 1 one.
  WriteWords(0x200000, {0x100000, 0x100030, 2});
  Tag(0x100000, 2, 0, 0x110000);  // slot 0 -> packet A
  Tag(0x100010, 2, 0, 0x120000);  // slot 1 -> packet C
  Tag(0x100020, 7, 0, 0);         // end
  Tag(0x110000, 2, 2, 0x130000, 0, 0x50000002);  // A: DIRECT 2, then packet B
  AdPacket(0x110010, 0x06, 0x1111);
  Tag(0x130000, 1, 2, 0, 0, 0x50000002);  // B: count, then its closing tag follows the data
  AdPacket(0x130010, 0x07, 0x2222);
  Tag(0x130030, 2, 0, 0x100010);  // B's closing tag -> slot tag 1
  Tag(0x120000, 2, 2, 0x100020, 0, 0x50000002);  // C, then the end tag
  AdPacket(0x120010, 0x42, 0x3333);

  const DmaWalk walk = WalkOrderingTable(0x200000);
  EXPECT_TRUE(walk.clean) << walk.problem;
  EXPECT_EQ(TagAddresses(walk), (std::vector<std::uint32_t>{0x100000, 0x110000, 0x130000, 0x130030, 0x100010,
                                                            0x120000, 0x100020}));
  EXPECT_EQ(GifRegisterWrites(walk.GifRecords()),
            (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{0x06, 0x1111}, {0x07, 0x2222}, {0x42, 0x3333}}));
  // Every tag gives two codes; the DIRECTs carry 32 bytes each.
  ASSERT_EQ(walk.codes.size(), 14u);
  EXPECT_EQ(walk.codes[3].command, 0x50u);
  EXPECT_EQ(walk.codes[3].address, 0x11000Cu);
  EXPECT_EQ(walk.codes[3].tag, 1u);
  EXPECT_EQ(walk.codes[3].gif_offset, 0u);
  EXPECT_EQ(walk.codes[3].gif_bytes, 32u);
  EXPECT_TRUE(walk.codes[3].complete);
  EXPECT_EQ(walk.codes[5].gif_offset, 32u);

  // A packet list names its head; an empty list is a clean walk of nothing.
  WriteWords(0x200020, {0x100010, 0x100020});
  EXPECT_EQ(TagAddresses(WalkPacketList(0x200020)), (std::vector<std::uint32_t>{0x100010, 0x120000, 0x100020}));
  const DmaWalk empty = WalkPacketList(0x200040);
  EXPECT_TRUE(empty.clean);
  EXPECT_TRUE(empty.tags.empty());
}

TEST_F(DmaWalkerTest, ReferenceAndCallTagsTakeTheirDataFromAddr) {
  AdPacket(0x150000, 0x08, 0xAAAA);  // data a ref tag points at
  // ref (data at ADDR, next tag right after), call (inline data first, then
  // the chain at ADDR, which returns behind the call's data), end.
  Tag(0x140000, 3, 2, 0x150008, 0, 0x50000002);  // ADDR's low four bits are not part of the address
  Tag(0x140010, 5, 0, 0x16000F);
  Tag(0x140020, 7, 0, 0);
  Tag(0x160000, 6, 2, 0, 0, 0x50000002);  // ret with its own data
  AdPacket(0x160010, 0x09, 0xBBBB);

  const DmaWalk walk = WalkDmaChain(0x140000);
  EXPECT_TRUE(walk.clean) << walk.problem;
  EXPECT_EQ(TagAddresses(walk), (std::vector<std::uint32_t>{0x140000, 0x140010, 0x160000, 0x140020}));
  EXPECT_EQ(walk.tags[0].data_address, 0x150000u);
  EXPECT_EQ(walk.tags[1].addr, 0x16000Fu);
  EXPECT_EQ(walk.tags[2].data_address, 0x160010u);
  EXPECT_EQ(GifRegisterWrites(walk.GifRecords()),
            (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{0x08, 0xAAAA}, {0x09, 0xBBBB}}));

  // refe sends its data and ends; a ret with nothing to return to ends cleanly.
  Tag(0x170000, 0, 2, 0x150000, 0, 0x50000002);
  const DmaWalk refe = WalkDmaChain(0x170000);
  EXPECT_TRUE(refe.clean);
  EXPECT_EQ(refe.tags.size(), 1u);
  EXPECT_EQ(refe.gif.size(), 32u);
  Tag(0x170010, 6, 0, 0);
  EXPECT_TRUE(WalkDmaChain(0x170010).clean);
  // refs reads at ADDR like ref; a reference of no quadwords reads nothing,
  // wherever it points.
  Tag(0x170020, 4, 2, 0x150000, 0, 0x50000002);
  Tag(0x170030, 3, 0, 0x50000000);
  Tag(0x170040, 7, 0, 0);
  const DmaWalk refs = WalkDmaChain(0x170020);
  EXPECT_TRUE(refs.clean) << refs.problem;
  EXPECT_EQ(TagAddresses(refs), (std::vector<std::uint32_t>{0x170020, 0x170030, 0x170040}));
  EXPECT_EQ(refs.tags[0].data_address, 0x150000u);
  EXPECT_EQ(GifRegisterWrites(refs.GifRecords()),
            (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{0x08, 0xAAAA}}));
}

TEST_F(DmaWalkerTest, BadChainsStopWithTheirReason) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::uint32_t>> tags;  // address, id, qwc, addr
    std::size_t limit;
    const char* problem_start;
    std::size_t tags_walked;
  };
  const Case cases[] = {
      {"a next tag pointing at itself", {{0x180000, 2, 0, 0x180000}}, 65536, "cycle", 1},
      {"a two-tag loop", {{0x180000, 2, 0, 0x180010}, {0x180010, 2, 0, 0x180000}}, 65536, "cycle", 2},
      {"three nested calls", {{0x180000, 5, 0, 0x180100}, {0x180100, 5, 0, 0x180200}, {0x180200, 5, 0, 0x180300}},
       65536, "third call level", 3},
      {"the tag limit", {{0x180000, 1, 0, 0}, {0x180010, 1, 0, 0}, {0x180020, 1, 0, 0}}, 2, "tag limit", 2},
      {"a next into unmapped space", {{0x180000, 2, 0, 0x50000000}}, 65536, "tag at 0x50000000", 1},
      {"a reference to unmapped data", {{0x180000, 3, 4, 0x50000000}}, 65536, "data of the tag", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Memory().Clear();
    for (const auto& t : c.tags) Tag(t[0], t[1], t[2], t[3]);
    DmaWalkOptions options;
    options.tag_limit = c.limit;
    const DmaWalk walk = WalkDmaChain(0x180000, options);
    EXPECT_FALSE(walk.clean);
    EXPECT_EQ(walk.problem.rfind(c.problem_start, 0), 0u) << walk.problem;
    EXPECT_EQ(walk.tags.size(), c.tags_walked);
  }
  // The data of the whole walk is bounded: two tags of two quadwords pass a
  // limit of 4 and stop at a limit of 3, before the second tag's data.
  Memory().Clear();
  Tag(0x180000, 1, 2, 0);
  Tag(0x180030, 7, 2, 0);
  DmaWalkOptions options;
  options.quadword_limit = 4;
  EXPECT_TRUE(WalkDmaChain(0x180000, options).clean);
  options.quadword_limit = 3;
  const DmaWalk bounded = WalkDmaChain(0x180000, options);
  EXPECT_FALSE(bounded.clean);
  EXPECT_EQ(bounded.problem.rfind("quadword limit passed by the tag at 0x00180030", 0), 0u) << bounded.problem;
  EXPECT_EQ(bounded.tags.size(), 2u);
  // The same sub-chain called twice is no cycle: the return address differs,
  // at the first call level and at the second. The walk may start from an
  // address inside a tag: it is rounded down to the tag.
  Memory().Clear();
  Tag(0x180000, 5, 0, 0x180100);
  Tag(0x180010, 5, 0, 0x180100);
  Tag(0x180020, 7, 0, 0);
  Tag(0x180100, 5, 0, 0x180200);
  Tag(0x180110, 5, 0, 0x180200);
  Tag(0x180120, 6, 0, 0);
  Tag(0x180200, 6, 0, 0);
  const DmaWalk twice = WalkDmaChain(0x180009);
  EXPECT_TRUE(twice.clean) << twice.problem;
  EXPECT_EQ(TagAddresses(twice),
            (std::vector<std::uint32_t>{0x180000, 0x180100, 0x180200, 0x180110, 0x180200, 0x180120, 0x180010,
                                        0x180100, 0x180200, 0x180110, 0x180200, 0x180120, 0x180020}));
}

TEST_F(DmaWalkerTest, VifPayloadsAreCollectedAcrossTheTagWordsAndTheData) {
  // STCYCL and an UNPACK V4-32 with FLG in the first tag's words, its eight
  // payload words being the tag's two quadwords; an MPG (NUM 1: two words)
  // and a STROW whose four words are the next tag's two VIF words and two
  // data words; MSCAL; an unsigned UNPACK V4-8 (NUM 2: two words) whose
  // payload is the end tag's VIF words.
  Tag(0x190000, 1, 2, 0, 0x01000404, 0x6C028010);
  WriteWords(0x190010, {1, 2, 3, 4, 5, 6, 7, 8});
  Tag(0x190030, 1, 1, 0, 0, 0);
  WriteWords(0x190040, {0x4A010000, 0xAAAA0000, 0xBBBB0000, 0x30000000});
  Tag(0x190050, 1, 1, 0, 0x21, 0x22);
  WriteWords(0x190060, {0x23, 0x24, 0x14000000, 0x6E024005});
  Tag(0x190070, 7, 0, 0, 0x807F0001, 0xFF020304);

  const DmaWalk walk = WalkDmaChain(0x190000);
  ASSERT_TRUE(walk.clean) << walk.problem;
  EXPECT_EQ(walk.Commands(), (std::vector<std::uint32_t>{0x01, 0x6C, 0x00, 0x00, 0x4A, 0x30, 0x14, 0x6E}));
  EXPECT_EQ(walk.tags[0].vif[0], 0x01000404u);
  EXPECT_EQ(walk.tags[0].vif[1], 0x6C028010u);
  EXPECT_EQ(walk.tags[0].id, 1u);
  EXPECT_EQ(walk.tags[0].qwc, 2u);
  const VifCode& unpack = walk.codes[1];
  EXPECT_TRUE(unpack.IsUnpack());
  EXPECT_EQ(unpack.address, 0x19000Cu);
  EXPECT_EQ(unpack.num, 2u);
  EXPECT_EQ(unpack.UnpackAddress(), 0x10u);
  EXPECT_TRUE(unpack.UnpackAddsTops());
  EXPECT_FALSE(unpack.UnpackUnsigned());
  EXPECT_FALSE(unpack.UnpackMasked());
  EXPECT_EQ(unpack.UnpackVn(), 3u);
  EXPECT_EQ(unpack.UnpackVl(), 0u);
  EXPECT_EQ(unpack.payload, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(unpack.payload_address, 0x190010u);
  EXPECT_EQ(walk.codes[4].payload, (std::vector<std::uint32_t>{0xAAAA0000, 0xBBBB0000}));
  EXPECT_EQ(walk.codes[4].payload_address, 0x190044u);
  const VifCode& row = walk.codes[5];
  EXPECT_EQ(row.address, 0x19004Cu);
  EXPECT_EQ(row.tag, 1u);
  EXPECT_EQ(row.payload, (std::vector<std::uint32_t>{0x21, 0x22, 0x23, 0x24}));
  EXPECT_EQ(row.payload_address, 0x190058u);
  EXPECT_EQ(walk.codes[6].address, 0x190068u);
  const VifCode& bytes = walk.codes[7];
  EXPECT_EQ(bytes.tag, 2u);
  EXPECT_TRUE(bytes.UnpackUnsigned());
  EXPECT_EQ(bytes.UnpackVl(), 2u);
  EXPECT_EQ(bytes.UnpackAddress(), 5u);
  EXPECT_EQ(bytes.payload, (std::vector<std::uint32_t>{0x807F0001, 0xFF020304}));
  EXPECT_EQ(bytes.payload_address, 0x190078u);
  EXPECT_TRUE(bytes.complete);
}

TEST_F(DmaWalkerTest, UnfinishedPayloadsAreMarkedIncomplete) {
  // DIRECT 3 with only one quadword behind it before the end tag.
  Tag(0x1A0000, 1, 1, 0, 0, 0x50000003);
  WriteWords(0x1A0010, {1, 2, 3, 4});
  Tag(0x1A0020, 7, 0, 0);
  const DmaWalk walk = WalkDmaChain(0x1A0000);
  ASSERT_EQ(walk.codes.size(), 2u);
  EXPECT_FALSE(walk.codes[1].complete);
  // The end tag's two VIF words went on as DIRECT data too.
  EXPECT_EQ(walk.codes[1].gif_bytes, 24u);
  // An UNPACK V4-32 of NUM 1 (four words) in an end tag with no data.
  Tag(0x1A0040, 7, 0, 0, 0, 0x6C010000);
  const DmaWalk unpack = WalkDmaChain(0x1A0040);
  ASSERT_EQ(unpack.codes.size(), 2u);
  EXPECT_TRUE(unpack.codes[0].complete);
  EXPECT_FALSE(unpack.codes[1].complete);
  // A DIRECT immediate of 0 stands for 65536 quadwords.
  Tag(0x1A0060, 7, 1, 0, 0, 0x50000000);
  const DmaWalk zero = WalkDmaChain(0x1A0060);
  EXPECT_FALSE(zero.codes[1].complete);
  EXPECT_EQ(zero.codes[1].gif_bytes, 16u);
}

TEST(GifVertices, FollowThePackedAndRegisterForms) {
  GifBuilder g;
  // PACKED, PRE with PRIM 6, NLOOP 2: RGBAQ, ST, XYZ2 (the second with ADC).
  g.Tag(2, kGifPacked, {kGifRgbaq, kGifSt, kGifXyz2}, false, 6);
  for (std::uint32_t i = 0; i < 2; ++i)
    g.PackedRgbaq(0x10 + i, 0x20, 0x30, 0x40).PackedSt(3.0f, 2.0f, 0.5f).PackedXyz(0x100 + i, 0x200, 0x1234, i == 1);
  // REGLIST: PRIM 4, then XYZF2 as a register.
  g.Tag(1, kGifReglist, {kGifPrim, kGifXyzf2}).Dword(4).Dword(0x12ABCDEF00300020ull);
  const std::vector<GifVertex> v = GifVertices(DecodeGifList(g.bytes()));
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].prim, 6u);
  EXPECT_EQ(v[0].rgbaq, 0x3F80000040302010ull);  // Q of the tag (1.0) until an ST comes
  EXPECT_EQ(v[0].st, 0x4000000040400000ull);
  EXPECT_EQ(v[0].reg, 0x05u);
  EXPECT_EQ(v[0].X(), 0x100u);
  EXPECT_EQ(v[0].Y(), 0x200u);
  EXPECT_EQ(v[0].Z(), 0x1234u);
  EXPECT_EQ(v[1].rgbaq, 0x3F00000040302011ull);  // the first ST's Q
  EXPECT_EQ(v[1].reg, 0x0Du);                    // ADC: XYZ3
  EXPECT_EQ(v[2].prim, 4u);
  EXPECT_EQ(v[2].reg, 0x04u);
  EXPECT_EQ(v[2].X(), 0x20u);
  EXPECT_EQ(v[2].Y(), 0x30u);
  EXPECT_EQ(v[2].Z(), 0xABCDEFu);
}

TEST(GifVertices, PrimComesFromPreOnPackedAndReglistTagsAndFieldsAreMasked) {
  GifBuilder g;
  // PACKED, PRE, PRIM 6: PRIM descriptor (0x7FF of the word), XYZF2 with
  // every field beside its neighbours' bits, XYZ2 likewise, UV, XYZF3 with
  // ADC (its register regardless), XYZ3.
  g.Tag(1, kGifPacked, {kGifPrim, kGifXyzf2, kGifXyz2, kGifUv, kGifXyzf3, kGifXyz3}, false, 6);
  g.Qword(0xFFFFF805u, 0);
  g.Qword(0xBEEF7FFFDEAD1235ull, 0xFull | 0xABCDEFull << 4 | 0xFFull << 28 | 0x5Bull << 36 | 0x7ull << 44);
  g.Qword(0xFFFF0005FFFF0003ull, 0x7FFF000089ABCDEFull);
  g.Qword(0x0000FABDFFFFC123ull, 0);
  g.Qword(0x0000000200000001ull, 0x0000800000000010ull);
  g.Qword(0x0000000400000003ull, 0x0000800000000020ull);
  // An IMAGE tag with PRE and PRIM 2, then PACKED without PRE (its PRIM
  // field 3 unused): neither changes PRIM.
  g.Tag(1, kGifImage, {}, false, 2).Qword(0, 0);
  g.Raw({1 | std::uint64_t{3} << 47 | std::uint64_t{1} << 60, kGifXyz2}).Qword(0x0000000700000006ull, 0);
  // XYZF2 with ADC: XYZF3.
  g.Tag(1, kGifPacked, {kGifXyzf2}).Qword(0x0000000900000008ull, 0x0000800000000000ull);
  // REGLIST with PRE and PRIM 1, then XYZ2, XYZ3 and XYZF3 as registers.
  g.Tag(1, kGifReglist, {kGifXyz2, kGifXyz3, kGifXyzf3}, false, 1);
  g.Dword(0x0000004400330022ull).Dword(0x0000005500330022ull).Dword(0x0000006600330022ull).Dword(0);
  const std::vector<GifVertex> v = GifVertices(DecodeGifList(g.bytes()));
  ASSERT_EQ(v.size(), 9u);
  EXPECT_EQ(v[0].prim, 5u);
  EXPECT_EQ(v[0].reg, 0x04u);
  EXPECT_EQ(v[0].xyz, 0x1235ull | 0x7FFFull << 16 | 0xABCDEFull << 32 | 0x5Bull << 56);
  EXPECT_EQ(v[0].Z(), 0xABCDEFu);
  EXPECT_EQ(v[1].reg, 0x05u);
  EXPECT_EQ(v[1].xyz, 0x89ABCDEF00050003ull);
  EXPECT_EQ(v[2].uv, 0x3ABD0123u);
  EXPECT_EQ(v[2].reg, 0x0Cu);
  EXPECT_EQ(v[2].xyz, 0x0000000000020001ull | 0x1ull << 32);
  EXPECT_EQ(v[3].reg, 0x0Du);
  EXPECT_EQ(v[3].xyz, 0x0000002000040003ull);
  EXPECT_EQ(v[4].prim, 5u);
  EXPECT_EQ(v[4].xyz, 0x0000000000070006ull);
  EXPECT_EQ(v[5].reg, 0x0Cu);
  EXPECT_EQ(v[5].xyz, 0x0000000000090008ull);
  EXPECT_EQ(v[6].prim, 1u);
  EXPECT_EQ(v[6].reg, 0x05u);
  EXPECT_EQ(v[6].xyz, 0x0000004400330022ull);
  EXPECT_EQ(v[7].reg, 0x0Du);
  EXPECT_EQ(v[7].xyz, 0x0000005500330022ull);
  EXPECT_EQ(v[8].reg, 0x0Cu);
  EXPECT_EQ(v[8].Z(), 0x000066u);
}

}  // namespace
}  // namespace dma_walker_test
}  // namespace tavo::test
