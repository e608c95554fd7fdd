/*
 * Builds the guest-memory state that terrain view tests run on, then turns the resulting DMA chain
 * back into per-slot contents. SetUp must run first, since the other writers go through the
 * terrain builder it creates; StartView and PutCell then fill the view header and cell lists.
 * MakePageTable has to precede the code under test, and WalkPages reads the same 32-entry table
 * afterwards. The SlotContent accessors decode what WalkPages collected for one slot.
 */
#include "terrain_view_fixture.h"

#include <gtest/gtest.h>

#include "framework/packets.h"
#include "gif_decoder.h"
#include "guest_math_tables.h"

namespace tavo::game::test_terrain_view {

std::vector<std::pair<std::uint32_t, std::uint64_t>> SlotContent::Writes() const {
  return test::GifRegisterWrites(test::DecodeGifList(gif));
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> SlotContent::Refs() const {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> refs;
  // Tag id 3 is the DMA controller's REF, whose data lies at the tag's address rather than behind
  // the tag, so each pair is a source address and its length in quadwords.
  for (const test::WalkedTag& t : tags)
    if (t.id == 3) refs.emplace_back(t.addr, t.qwc);
  return refs;
}

// The pointers refer into codes, so they last no longer than this SlotContent and its unchanged
// vector.
std::vector<const test::VifCode*> SlotContent::Unpacks() const {
  std::vector<const test::VifCode*> unpacks;
  for (const test::VifCode& c : codes)
    if (c.IsUnpack()) unpacks.push_back(&c);
  return unpacks;
}

void TerrainViewFixture::SetUp() {
  GuestMemoryFixture::SetUp();
  terrain_.emplace();
  test::WriteGuestMathTables(kReentRecord);
  test::WriteFittedVu0SineCoefficients();
  WriteU32(0x4104A8u, kContext);
  WriteU32(kContext + 56, kPackets);
  WriteU32(0x4104D4u, kSkyRecord);
  WriteU32(0x410688u, kLighting);
  WriteU32(0x4106B4u, kArena);
  SetCamera(0.0f, -1000.0f, 0.0f, 0.0f, 0.0f, 0.0f);
}

void TerrainViewFixture::SetCamera(float x, float y, float z, float ax, float ay, float az, float focal) {
  WriteF32(kCamera + 0, x);
  WriteF32(kCamera + 4, y);
  WriteF32(kCamera + 8, z);
  WriteF32(kCamera + 12, 1.0f);
  WriteF32(kCamera + 16, ax);
  WriteF32(kCamera + 20, ay);
  WriteF32(kCamera + 24, az);
  WriteF32(kCamera + 352, 640.0f);
  WriteF32(kCamera + 356, 448.0f);
  WriteF32(kCamera + 360, focal);
  WriteF32(kCamera + 364, 16.0f);
  WriteF32(kCamera + 368, 100000.0f);
}

// The cell count becomes i + 1, so fill cells in ascending order: a later call with a lower i
// shortens the list. Coordinates are split into a position within a 16 x 16 block and the block's
// own position; x = 140, z = 100 gives bytes 76 (4 * 16 + 12) and 104 (6 * 16 + 8).
void TerrainViewFixture::PutCell(std::uint32_t i, std::int32_t x, std::int32_t z, float r,
                                 std::uint8_t detail) const {
  WriteU8(0x70000000u + i, detail);
  WriteU8(0x70001000u + i, static_cast<std::uint8_t>((z & 15) * 16 + (x & 15)));
  WriteU8(0x70002000u + i, static_cast<std::uint8_t>((z >> 4) * 16 + (x >> 4)));
  WriteU16(terrain_->ViewBuffer(116) + 2 * i, static_cast<std::uint16_t>(x));
  WriteU16(terrain_->ViewBuffer(120) + 2 * i, static_cast<std::uint16_t>(z));
  WriteF32(terrain_->ViewBuffer(276) + 4 * i, r);
  WriteU32(Map() + 112, i + 1);
}

void TerrainViewFixture::StartView(std::int32_t vx, std::int32_t vz, float d0, float d1, float d2, float d3) const {
  WriteU16(Map() + 284, static_cast<std::uint16_t>(vx));
  WriteU16(Map() + 286, static_cast<std::uint16_t>(vz));
  // 1024 marks a tile that has no slot yet; slots handed out on demand start at 64.
  for (std::uint32_t t = 0; t < 1024; ++t) WriteU16(terrain_->ViewBuffer(300) + 2 * t, 1024);
  WriteU32(Map() + 288, 64);
  WriteF32(Map() + 1136, d0);
  WriteF32(Map() + 1140, d1);
  WriteF32(Map() + 1144, d2);
  WriteF32(Map() + 1148, d3);
}

void TerrainViewFixture::MakePageTable() { OtCreate(kTable, 32); }

std::vector<SlotContent> TerrainViewFixture::WalkPages() {
  const test::DmaWalk walk = test::WalkOrderingTable(kTable);
  EXPECT_TRUE(walk.clean) << walk.problem;
  const std::uint32_t slot_tags = ReadU32(kTable);
  std::vector<SlotContent> slots(32);
  std::vector<std::size_t> slot_of(walk.tags.size(), 0);
  std::size_t slot = 0;
  for (std::size_t t = 0; t < walk.tags.size(); ++t) {
    const std::uint32_t a = walk.tags[t].address;
    // A tag inside the 32 table entries switches the slot, e.g. slot_tags + 48 selects slot 3.
    // Packet tags elsewhere keep the slot of the last entry passed, which relies on visiting tags
    // in chain order.
    if (a >= slot_tags && a < slot_tags + 16 * 32 && (a - slot_tags) % 16 == 0) slot = (a - slot_tags) / 16;
    slot_of[t] = slot;
    slots[slot].tags.push_back(walk.tags[t]);
  }
  for (const test::VifCode& c : walk.codes) {
    SlotContent& s = slots[slot_of.at(c.tag)];
    s.codes.push_back(c);
    // 0x50 is VIF DIRECT, whose payload goes to the GIF; payloads are joined in walk order so
    // Writes can decode them as one stream.
    if (c.command == 0x50 && c.gif_bytes != 0)
      s.gif.insert(s.gif.end(), walk.gif.begin() + static_cast<std::ptrdiff_t>(c.gif_offset),
                   walk.gif.begin() + static_cast<std::ptrdiff_t>(c.gif_offset + c.gif_bytes));
  }
  return slots;
}

}  // namespace tavo::game::test_terrain_view
