/*
 * Sets up the guest state that the sky's passes read, with recognisable register values. A test
 * calls NewTable before a pass, and SlotUsed afterwards tells which slots received packets.
 */
#include "sky_fixture.h"

#include "framework/packets.h"
#include "guest_math_tables.h"

namespace tavo::test {

void SkyFixture::SetUp() {
  GuestMemoryFixture::SetUp();
  WriteU32(0x4104A8u, kContext);
  WriteU32(0x4104D0u, kState);
  WriteU32(0x4104D4u, kRecord);
  WriteU32(0x4104E8u, kRandom);
  WriteU32(0x4104ECu, kGrid);
  WriteU32(0x410694u, kMap);
  WriteU32(0x4104C4u, kWork);

  WriteU32(kContext + 56, kPackets);
  const std::uint32_t offsets[] = {208, 224, 240, 272};
  const std::uint64_t values[] = {kFrame, kZbuf, kXyoffset, kTest};
  const std::uint64_t registers[] = {0x4C, 0x4E, 0x18, 0x47};
  for (std::uint32_t i = 0; i < 4; ++i) {
    WriteU64(kContext + offsets[i], values[i]);
    WriteU64(kContext + offsets[i] + 8, registers[i]);
  }
  WriteU32(kState + 8, kSkyDepth);

  // A step of 20 bytes walks the diagonal of a 4x4 float matrix; the other elements are not
  // written and must be zero.
  for (std::uint32_t i = 0; i < 4; ++i) WriteF32(kCamera + 32 + 20 * i, 1.0f);  // identity view
  WriteF32(kCamera + 360, 1.0f);
  WriteF32(kCamera + 384, 1.0f);
  WriteF32(kCamera + 388, 1.0f);
  WriteF32(kCamera + 376, 2048.0f);
  WriteF32(kCamera + 380, 2048.0f);
  WriteU16(kCamera + 396, 640);
  WriteU16(kCamera + 398, 448);
  WriteU64(kCamera + 416, kScissor);
  WriteU64(kCamera + 424, 0x40);
  WriteCameraRotationTables(0x4CF000u);
}

void SkyFixture::NewTable() {
  // OtCreate takes the table's memory from the packet pointer, so the pointer is moved there and
  // back.
  WriteU32(kContext + 56, kTableTags);
  game::OtCreate(kTable, 16);
  WriteU32(kContext + 56, kPackets);
}

// An empty slot's pointer holds its own tag's address: slot 3 holds 0x900030.
bool SkyFixture::SlotUsed(std::uint32_t slot) { return ReadU32(kTableTags + 272 + 4 * slot) != kTableTags + 16 * slot; }

void SkyFixture::FillSkyGrid(std::uint8_t cell) {
  // The multiplication copies the cell into all four bytes: 0x40 gives 0x40404040, density 0.5.
  for (std::uint32_t i = 0; i < 65536; i += 4) WriteU32(kGrid + i, cell * 0x01010101u);
  WriteF32(0x40DC78u, 1.0f / 128.0f);
}

}  // namespace tavo::test
