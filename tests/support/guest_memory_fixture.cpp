/*
 * Moves host values in and out of the one guest memory by address and byte count, with each
 * scalar's bytes copied as the host holds them. WriteWords builds on WriteU32, while WriteVector
 * hands over to the free WriteGuestVector, which uses the guest store helper so that code outside
 * a fixture can share it.
 */
#include "guest_memory_fixture.h"

#include <cstring>

#include "translated_registry.h"

namespace tavo::test {

void GuestMemoryFixture::SetUp() {
  Memory().Clear();
  guest::SetGuestStackPointer(guest::kGuestStackStart);
}

// Repeats the reset of SetUp, so that a later test without this fixture does not inherit guest
// data or a moved stack pointer.
void GuestMemoryFixture::TearDown() {
  Memory().Clear();
  guest::SetGuestStackPointer(guest::kGuestStackStart);
}

void GuestMemoryFixture::WriteU8(std::uint32_t a, std::uint8_t v) { Memory().Write(a, &v, 1); }
void GuestMemoryFixture::WriteU16(std::uint32_t a, std::uint16_t v) { Memory().Write(a, &v, 2); }
void GuestMemoryFixture::WriteU32(std::uint32_t a, std::uint32_t v) { Memory().Write(a, &v, 4); }
void GuestMemoryFixture::WriteU64(std::uint32_t a, std::uint64_t v) { Memory().Write(a, &v, 8); }
void GuestMemoryFixture::WriteF32(std::uint32_t a, float v) { Memory().Write(a, &v, 4); }

void GuestMemoryFixture::WriteVector(std::uint32_t a, float x, float y, float z, float w) {
  WriteGuestVector(a, x, y, z, w);
}

void WriteGuestVector(std::uint32_t a, float x, float y, float z, float w) {
  guest::StoreF32(a, x);
  guest::StoreF32(a + 4, y);
  guest::StoreF32(a + 8, z);
  guest::StoreF32(a + 12, w);
}

void GuestMemoryFixture::WriteWords(std::uint32_t a, const std::vector<std::uint32_t>& words) {
  // Words stand 4 bytes apart, so words[3] goes to a + 12.
  for (std::size_t i = 0; i < words.size(); ++i) WriteU32(a + static_cast<std::uint32_t>(4 * i), words[i]);
}

void GuestMemoryFixture::WriteBytes(std::uint32_t a, const std::vector<std::uint8_t>& bytes) {
  // data() of an empty vector may be null, so nothing is passed on then.
  if (!bytes.empty()) Memory().Write(a, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

void GuestMemoryFixture::WriteString(std::uint32_t a, const std::string& text) {
  // The extra byte is the NUL that c_str() guarantees: "abc" writes 4 bytes.
  Memory().Write(a, text.c_str(), static_cast<std::uint32_t>(text.size() + 1));
}

std::uint8_t GuestMemoryFixture::ReadU8(std::uint32_t a) {
  std::uint8_t v;
  Memory().Read(a, &v, 1);
  return v;
}
std::uint16_t GuestMemoryFixture::ReadU16(std::uint32_t a) {
  std::uint16_t v;
  Memory().Read(a, &v, 2);
  return v;
}
std::uint32_t GuestMemoryFixture::ReadU32(std::uint32_t a) {
  std::uint32_t v;
  Memory().Read(a, &v, 4);
  return v;
}
std::uint64_t GuestMemoryFixture::ReadU64(std::uint32_t a) {
  std::uint64_t v;
  Memory().Read(a, &v, 8);
  return v;
}
float GuestMemoryFixture::ReadF32(std::uint32_t a) {
  float v;
  Memory().Read(a, &v, 4);
  return v;
}
std::vector<std::uint8_t> GuestMemoryFixture::ReadBytes(std::uint32_t a, std::uint32_t size) {
  std::vector<std::uint8_t> bytes(size);
  // Size 0 gives an empty vector without a guest read.
  if (size) Memory().Read(a, bytes.data(), size);
  return bytes;
}

}  // namespace tavo::test
