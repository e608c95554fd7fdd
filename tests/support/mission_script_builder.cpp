/*
 * Assembles mission script bytecode and lays it out as a block of header, scripts and lists.
 * ScriptCode appends little-endian commands and returns itself for chaining; its bytes become the
 * scripts of a MissionScriptBlock. BuildMissionScriptBlock passes those through Writer, which
 * tracks guest addresses while filling a host vector, and fills the header last, once the
 * positions are known. WriteMissionScriptBlock does the same and copies the result into guest
 * memory.
 */
#include "mission_script_builder.h"

#include <bit>

#include "guest_memory.h"
#include "synthetic_bytes.h"

namespace tavo::test {

ScriptCode& ScriptCode::Byte(std::uint8_t op, std::uint8_t b1, std::uint8_t b2) {
  // The fourth byte is padding that keeps a command 4 bytes long.
  bytes_.insert(bytes_.end(), {op, b1, b2, 0});
  return *this;
}

ScriptCode& ScriptCode::Half(std::uint8_t op, std::uint8_t b1, std::int16_t h2) {
  const auto h = static_cast<std::uint16_t>(h2);
  // Low byte first: an h2 of -2 is stored as FE FF.
  bytes_.insert(bytes_.end(), {op, b1, static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8)});
  return *this;
}

ScriptCode& ScriptCode::Words(std::uint8_t op, std::uint8_t b1, std::uint8_t b2,
                              std::initializer_list<std::uint32_t> words) {
  // The operands follow the 4-byte command head, so two words make a 12-byte command.
  Byte(op, b1, b2);
  for (const std::uint32_t w : words) {
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<std::uint8_t>(w >> shift));
  }
  return *this;
}

ScriptCode& ScriptCode::Floats(std::uint8_t op, std::uint8_t b1, std::uint8_t b2, std::initializer_list<float> floats) {
  Byte(op, b1, b2);
  for (const float f : floats) {
    // Stores the float's bit pattern, not its converted value: 1.0f gives 0x3F800000, written as
    // 00 00 80 3F.
    const std::uint32_t w = std::bit_cast<std::uint32_t>(f);
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<std::uint8_t>(w >> shift));
  }
  return *this;
}

ScriptCode& ScriptCode::Halves(std::uint8_t op, std::uint8_t b1, std::int16_t h2, std::int16_t h4) {
  Half(op, b1, h2);
  const auto h = static_cast<std::uint16_t>(h4);
  // The second halfword opens another 4-byte unit and two zeros fill it, making 8 bytes in all.
  bytes_.insert(bytes_.end(), {static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8), 0, 0});
  return *this;
}

ScriptCode& ScriptCode::Raw(std::initializer_list<std::uint8_t> bytes) {
  // Adds no padding, so the caller has to keep later commands aligned.
  bytes_.insert(bytes_.end(), bytes);
  return *this;
}

ScriptCode& ScriptCode::End() {
  bytes_.insert(bytes_.end(), {0xFF, 0, 0, 0});
  return *this;
}

namespace {

// Lays the block out into a byte vector whose first byte stands at guest
// address `origin` (the layout names guest addresses).
class Writer {
 public:
  // Keeps a reference, so the vector must outlive the writer, and anything already in it counts
  // towards at().
  Writer(std::vector<std::uint8_t>& out, std::uint32_t origin) : out_(out), origin_(origin) {}
  std::uint32_t at() const { return origin_ + static_cast<std::uint32_t>(out_.size()); }
  std::uint32_t Bytes(const std::vector<std::uint8_t>& bytes) {
    const std::uint32_t start = at();
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    // Pads with zeros to a multiple of 4, so 5 bytes take up 8 and the next script or list starts
    // on a word of the block.
    out_.resize((out_.size() + 3u) & ~std::size_t{3}, 0);
    return start;
  }
  std::uint32_t Script(const std::vector<std::uint8_t>& script) {
    // An empty script is written as a lone end command, so its address still leads to something
    // that ends.
    static const std::vector<std::uint8_t> kEmpty = {0xFF, 0, 0, 0};
    return Bytes(script.empty() ? kEmpty : script);
  }
  void Entry(std::uint16_t first, std::uint16_t offset) {
    Put16(out_, out_.size(), first);
    Put16(out_, out_.size(), offset);
  }
  // Same 4-byte size as the other entry form, with the first halfword split into event and count.
  void Entry(std::uint8_t event, std::uint8_t count, std::uint16_t offset) {
    out_.insert(out_.end(), {event, count});
    Put16(out_, out_.size(), offset);
  }
  // Turns a guest address back into a vector index; used for header words whose space is already
  // reserved.
  void Word(std::uint32_t address, std::uint32_t value) { Put32(out_, address - origin_, value); }

 private:
  std::vector<std::uint8_t>& out_;
  std::uint32_t origin_;
};

// A section's scripts at its base, then its list.
template <typename Entry, typename Key>
MissionScriptLayout::Section WriteSection(Writer& w, const std::vector<Entry>& entries, Key write_entry,
                                          void (*write_end)(Writer&)) {
  MissionScriptLayout::Section section;
  // With no entries, base and list are the same address and the section holds only its end entry.
  section.base = w.at();
  for (const Entry& e : entries) section.scripts.push_back(w.Script(e.script));
  section.list = w.at();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Offsets count from the section's base and must fit 16 bits, so the last script has to start
    // within 65535 bytes of it. Scripts of 8 and 4 bytes get offsets 0 and 8, and the list follows
    // at base + 12.
    write_entry(w, entries[i], static_cast<std::uint16_t>(section.scripts[i] - section.base));
  }
  write_end(w);
  return section;
}

}  // namespace

MissionScriptLayout BuildMissionScriptBlock(std::uint32_t address, const MissionScriptBlock& block,
                                            std::vector<std::uint8_t>& bytes) {
  // Four words, then a pair of words for each of nine sections: 16 + 9 * 8 = 88.
  constexpr std::uint32_t kHeaderBytes = 88;
  MissionScriptLayout layout;
  layout.header = address;
  // Discards what the vector held and reserves the header, so the first script lands at address +
  // 88. The header's first word is not written later and stays 0.
  bytes.assign(kHeaderBytes, 0);
  Writer w(bytes, address);
  layout.start = w.Script(block.start);
  layout.opening_end = w.Script(block.opening_end);
  layout.phase_change = w.Script(block.phase_change);

  const auto timed = [](Writer& out, const MissionScriptBlock::Timed& e, std::uint16_t offset) {
    out.Entry(e.time, offset);
  };
  // The end entry is FFFF 0000, so a time or unit number of 0xFFFF would look the same as the end
  // in its first halfword.
  const auto timed_end = [](Writer& out) { out.Entry(std::uint16_t{0xFFFF}, std::uint16_t{0}); };
  const auto counted = [](Writer& out, const MissionScriptBlock::Counted& e, std::uint16_t offset) {
    out.Entry(e.event, e.count, offset);
  };
  const auto counted_end = [](Writer& out) { out.Entry(std::uint8_t{0xFF}, std::uint8_t{0}, std::uint16_t{0}); };
  const auto unit = [](Writer& out, const MissionScriptBlock::UnitScript& e, std::uint16_t offset) {
    out.Entry(e.unit, offset);
  };

  layout.mission_time = WriteSection(w, block.mission_time, timed, timed_end);
  layout.phase_a_time = WriteSection(w, block.phase_a_time, timed, timed_end);
  layout.phase_b_time = WriteSection(w, block.phase_b_time, timed, timed_end);
  // Unit lists have the same entry layout as timed ones, a halfword key and an offset, and so
  // share their end entry.
  layout.first_unit = WriteSection(w, block.first_unit, unit, timed_end);
  layout.second_unit = WriteSection(w, block.second_unit, unit, timed_end);
  layout.third_unit = WriteSection(w, block.third_unit, unit, timed_end);
  layout.any_events = WriteSection(w, block.any_events, counted, counted_end);
  layout.phase_a_events = WriteSection(w, block.phase_a_events, counted, counted_end);
  layout.phase_b_events = WriteSection(w, block.phase_b_events, counted, counted_end);
  layout.end = w.at();

  // Header words hold distances from the block's start, while the returned layout holds full guest
  // addresses.
  const auto offset = [&](std::uint32_t a) { return a - address; };
  w.Word(address + 4, offset(layout.start));
  w.Word(address + 8, offset(layout.opening_end));
  w.Word(address + 12, offset(layout.phase_change));
  // The order here fixes each section's header slot, whatever order the sections were written in.
  const MissionScriptLayout::Section* sections[] = {
      &layout.mission_time, &layout.phase_a_time, &layout.phase_b_time, &layout.first_unit, &layout.second_unit,
      &layout.third_unit,   &layout.any_events,   &layout.phase_a_events, &layout.phase_b_events};
  for (std::uint32_t i = 0; i < 9; ++i) {
    // The list comes first and the base second: section 2 (phase_b_time) uses +32 and +36.
    w.Word(address + 16 + 8 * i, offset(sections[i]->list));
    w.Word(address + 20 + 8 * i, offset(sections[i]->base));
  }
  return layout;
}

MissionScriptLayout WriteMissionScriptBlock(std::uint32_t address, const MissionScriptBlock& block) {
  std::vector<std::uint8_t> bytes;
  const MissionScriptLayout layout = BuildMissionScriptBlock(address, block, bytes);
  // The copy goes to the same address the layout was computed for, which is what makes the
  // returned addresses valid in guest memory.
  guest::GuestMemory::Instance().Write(address, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  return layout;
}

}  // namespace tavo::test
