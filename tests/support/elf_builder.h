// Synthetic ELF32 little-endian MIPS executables for the loader's tests.
#pragma once

#include <cstdint>
#include <vector>

namespace tavo::test {

struct ElfSegmentSpec {
  std::uint32_t type = 1;  // PT_LOAD
  std::uint32_t vaddr = 0;
  std::uint32_t memsz = 0;  // 0: the data size
  std::vector<std::uint8_t> data;
};

struct ElfSectionSpec {
  std::uint32_t type = 0;
  std::uint32_t flags = 0;
  std::uint32_t addr = 0;
  std::uint32_t size = 0;           // 0: the data size
  std::vector<std::uint8_t> data;   // placed in the file
};

struct ElfLayout {
  std::uint16_t machine = 8;
  std::uint32_t entry = 0;
  std::uint16_t phentsize = 32;
  std::uint16_t shentsize = 40;
  std::vector<ElfSegmentSpec> segments;
  std::vector<ElfSectionSpec> sections;
};

// Header at 0, program headers at 52, section headers after them, then the
// segment and section data in order.
std::vector<std::uint8_t> BuildElf(const ElfLayout& layout);

// A .reginfo section holding `gp` at byte 20.
ElfSectionSpec RegInfoSection(std::uint32_t gp);

void PutLe32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value);
void PutLe16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value);

}  // namespace tavo::test
