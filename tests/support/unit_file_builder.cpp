/*
 * Collects unit file records in one byte vector per layout word and joins them into a file on
 * demand. The Add methods append a zeroed record, fill in its fields and return its index, which
 * other records can then refer to. Bytes places the tables behind the header and remembers their
 * offsets; Write also keeps the base address. The address methods combine the two, so they hold
 * only after Write.
 */
#include "unit_file_builder.h"

#include "guest_memory.h"
#include "synthetic_bytes.h"

namespace tavo::test {

namespace {

void Put8(std::vector<std::uint8_t>& t, std::size_t at, std::uint8_t v) { t[at] = v; }

// Layout words of the tables.
constexpr std::uint32_t kPlacementWord = 1;
constexpr std::uint32_t kBehaviourWord = 14;
constexpr std::uint32_t kFirstReferenceWord = 15;  // kinds 1..5 at words 15..19

}  // namespace

// Classes count from 1, so klass must be 1..10; the placement value 0 for a player slot has no
// record size here.
std::uint32_t UnitFileBuilder::ClassRecordSize(std::uint32_t klass) {
  static constexpr std::uint32_t kSizes[10] = {36, 20, 32, 36, 32, 40, 24, 32, 24, 20};
  return kSizes[klass - 1];
}

std::uint32_t UnitFileBuilder::ReferenceRecordSize(std::uint32_t kind) {
  static constexpr std::uint32_t kSizes[5] = {20, 16, 16, 12, 32};
  return kSizes[kind - 1];
}

std::uint32_t UnitFileBuilder::AddPlacement(const UnitPlacement& p) {
  auto& t = tables_[kPlacementWord];
  const std::size_t at = t.size();
  t.resize(at + 24, 0);
  Put8(t, at + 0, p.klass);
  Put8(t, at + 1, p.index);
  Put8(t, at + 2, p.flags2);
  Put8(t, at + 3, p.flags3);
  PutF32(t, at + 4, p.x);
  PutF32(t, at + 8, p.y);
  PutF32(t, at + 12, p.z);
  Put16(t, at + 16, static_cast<std::uint16_t>(p.angle_x));
  Put16(t, at + 18, static_cast<std::uint16_t>(p.angle_y));
  Put16(t, at + 20, static_cast<std::uint16_t>(p.angle_z));
  Put8(t, at + 23, p.event);
  return placements_++;
}

// Class k's table sits at layout word k + 1, so classes 1..10 fill words 2..11, between the
// placements and the behaviours at word 14.
std::uint8_t UnitFileBuilder::AddClass(std::uint32_t klass, const UnitClass& c) {
  auto& t = tables_[klass + 1];
  const std::uint32_t size = ClassRecordSize(klass);
  const std::size_t at = t.size();
  t.resize(at + size, 0);
  Put8(t, at + 0, c.type);
  Put8(t, at + 1, c.model);
  Put8(t, at + 2, c.parameter);
  Put8(t, at + 3, c.byte3);
  Put16(t, at + 4, static_cast<std::uint16_t>(c.strength));
  Put16(t, at + 6, static_cast<std::uint16_t>(c.hit_points));
  Put16(t, at + 8, static_cast<std::uint16_t>(c.size));
  Put8(t, at + 10, c.byte10);
  Put8(t, at + 16, c.flags);
  Put8(t, at + 17, c.byte17);
  if (klass == 1) {
    Put8(t, at + 29, c.behaviour);
    Put8(t, at + 30, c.first_kind);
    Put8(t, at + 31, c.first_index);
    Put8(t, at + 32, c.second_kind);
    Put8(t, at + 33, c.second_index);
  } else {
    // Offsets 18 and 19 are the last two bytes of the smallest records (20 bytes, classes 2 and
    // 10), so these writes fit every class.
    Put8(t, at + 18, c.reference_kind);
    Put8(t, at + 19, c.reference_index);
  }
  // The offset before the append divided by the record size gives the index: a third 20-byte
  // record starts at 40 and gets 2. The result is 8 bits wide, as are the index fields that hold
  // it.
  return static_cast<std::uint8_t>(at / size);
}

std::uint8_t UnitFileBuilder::AddBehaviour(float speed) {
  auto& t = tables_[kBehaviourWord];
  const std::size_t at = t.size();
  t.resize(at + 52, 0);
  PutF32(t, at + 12, speed);
  return static_cast<std::uint8_t>(at / 52);
}

std::uint8_t UnitFileBuilder::AddReference(std::uint32_t kind, std::int16_t base, std::int16_t spread) {
  auto& t = tables_[kFirstReferenceWord + kind - 1];
  const std::uint32_t size = ReferenceRecordSize(kind);
  const std::size_t at = t.size();
  t.resize(at + size, 0);
  // Every record is marked with its own index in its first byte so that a
  // test can tell which one a block points at.
  Put8(t, at, static_cast<std::uint8_t>(at / size));
  if (kind == 4) {
    Put16(t, at + 8, static_cast<std::uint16_t>(base));
    Put16(t, at + 10, static_cast<std::uint16_t>(spread));
  }
  return static_cast<std::uint8_t>(at / size);
}

// Also refreshes offsets_, which is why it is not const. Each table is padded to 4 bytes because
// offsets count words: the 104-byte header puts table 1 at word 26, and with one 24-byte placement
// table 2 starts at word 32. An empty table shares its offset with the next one.
std::vector<std::uint8_t> UnitFileBuilder::Bytes() {
  std::vector<std::uint8_t> file(104, 0);  // the header
  for (std::uint32_t word = 1; word < 26; ++word) {
    const std::uint32_t offset_words = static_cast<std::uint32_t>(file.size() / 4);
    offsets_[word] = offset_words;
    Put16(file, 4 * word + 2, static_cast<std::uint16_t>(offset_words));
    PutBytes(file, file.size(), tables_[word]);
    file.resize((file.size() + 3) & ~std::size_t{3}, 0);
  }
  // The count takes the lower halfword of word 1 (bytes 4 and 5); the offset of table 1 is in
  // bytes 6 and 7 and stays as written.
  Put16(file, 4, static_cast<std::uint16_t>(has_count_override_ ? count_override_ : static_cast<std::int16_t>(placements_)));
  return file;
}

// Records added after this call are not in guest memory, and the address methods keep using the
// old offsets until the file is written again.
std::uint32_t UnitFileBuilder::Write(std::uint32_t base) {
  base_ = base;
  const std::vector<std::uint8_t> file = Bytes();
  guest::GuestMemory::Instance().Write(base, file.data(), static_cast<std::uint32_t>(file.size()));
  return static_cast<std::uint32_t>(file.size());
}

std::uint32_t UnitFileBuilder::ClassAddress(std::uint32_t klass, std::uint32_t index) const {
  return TableAddress(klass + 1) + ClassRecordSize(klass) * index;
}

std::uint32_t UnitFileBuilder::ReferenceAddress(std::uint32_t kind, std::uint32_t index) const {
  return TableAddress(kFirstReferenceWord + kind - 1) + ReferenceRecordSize(kind) * index;
}

// Writes only the four header words; the variants themselves must be written separately at base
// plus their offsets.
void UnitFileBuilder::WriteContainer(std::uint32_t base, const std::array<std::uint32_t, 3>& variant_offsets) {
  auto& memory = guest::GuestMemory::Instance();
  const std::uint32_t words[4] = {3, variant_offsets[0], variant_offsets[1], variant_offsets[2]};
  memory.Write(base, words, 16);
}

}  // namespace tavo::test
