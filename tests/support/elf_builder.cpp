/*
 * Builds a small ELF32 image in one byte vector. The file header and both header tables are sized
 * first and zero-filled; segment bytes and then section bytes are appended behind them, and each
 * table entry is filled with the offset where its data landed. The Put functions overwrite bytes
 * in place and never grow the vector, so the space must exist before they are called.
 */
#include "elf_builder.h"

namespace tavo::test {

void PutLe32(std::vector<std::uint8_t>& b, std::size_t o, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[o + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void PutLe16(std::vector<std::uint8_t>& b, std::size_t o, std::uint16_t v) {
  b[o] = static_cast<std::uint8_t>(v);
  b[o + 1] = static_cast<std::uint8_t>(v >> 8);
}

ElfSectionSpec RegInfoSection(std::uint32_t gp) {
  ElfSectionSpec s;
  s.type = 0x70000006;
  s.flags = 2;
  s.data.assign(24, 0);
  PutLe32(s.data, 20, gp);
  return s;
}

std::vector<std::uint8_t> BuildElf(const ElfLayout& layout) {
  const std::size_t phoff = 52;
  // With the default entry sizes, one segment and one section put the section table at 52 + 32 =
  // 84 and the first data at 84 + 40 = 124.
  const std::size_t shoff = phoff + layout.segments.size() * layout.phentsize;
  std::size_t data_at = shoff + layout.sections.size() * layout.shentsize;
  std::vector<std::uint8_t> out(data_at, 0);
  out[0] = 0x7F;
  out[1] = 'E';
  out[2] = 'L';
  out[3] = 'F';
  out[4] = 1;  // 32-bit
  out[5] = 1;  // little-endian
  out[6] = 1;
  PutLe16(out, 16, 2);  // executable
  PutLe16(out, 18, layout.machine);
  PutLe32(out, 20, 1);
  PutLe32(out, 24, layout.entry);
  PutLe32(out, 28, layout.segments.empty() ? 0 : static_cast<std::uint32_t>(phoff));
  PutLe32(out, 32, layout.sections.empty() ? 0 : static_cast<std::uint32_t>(shoff));
  PutLe16(out, 40, 52);
  PutLe16(out, 42, layout.phentsize);
  PutLe16(out, 44, static_cast<std::uint16_t>(layout.segments.size()));
  PutLe16(out, 46, layout.shentsize);
  PutLe16(out, 48, static_cast<std::uint16_t>(layout.sections.size()));

  for (std::size_t i = 0; i < layout.segments.size(); ++i) {
    const ElfSegmentSpec& s = layout.segments[i];
    std::size_t h = phoff + i * layout.phentsize;
    // Taken before the append, because the old end of the image is the file offset of this data.
    std::size_t at = out.size();
    out.insert(out.end(), s.data.begin(), s.data.end());
    PutLe32(out, h + 0, s.type);
    PutLe32(out, h + 4, static_cast<std::uint32_t>(at));
    PutLe32(out, h + 8, s.vaddr);
    PutLe32(out, h + 12, s.vaddr);
    PutLe32(out, h + 16, static_cast<std::uint32_t>(s.data.size()));
    // The memory size fills bytes 20 to 23 of the entry, so a shorter entry size omits it instead
    // of writing over what follows.
    if (layout.phentsize >= 24)
      PutLe32(out, h + 20, s.memsz ? s.memsz : static_cast<std::uint32_t>(s.data.size()));
  }
  for (std::size_t j = 0; j < layout.sections.size(); ++j) {
    const ElfSectionSpec& s = layout.sections[j];
    std::size_t h = shoff + j * layout.shentsize;
    std::size_t at = out.size();
    out.insert(out.end(), s.data.begin(), s.data.end());
    // With shorter entries the section data is still appended, but its header stays zero.
    if (layout.shentsize >= 24) {
      PutLe32(out, h + 4, s.type);
      PutLe32(out, h + 8, s.flags);
      PutLe32(out, h + 12, s.addr);
      PutLe32(out, h + 16, static_cast<std::uint32_t>(at));
      PutLe32(out, h + 20, s.size ? s.size : static_cast<std::uint32_t>(s.data.size()));
    }
  }
  return out;
}

}  // namespace tavo::test
