/*
 * Brings the game executable from the disc into guest RAM and checks that it is the expected one.
 * LoadGameIntoGuestMemory prepares memory and calls LoadGameExecutable, which reads and hashes the
 * file, has LoadElfSegments place it, then compares entry and gp with the known values. Failures
 * travel back as text in `error` and are logged once, at the top. With `allow_unverified`, a wrong
 * digest or layout becomes a warning, but a missing file or a malformed ELF still stops the load.
 */
#include "exe_loader.h"

#include <cstdio>
#include <cstring>

#include "disc_verify.h"
#include "session_log.h"
#include "sha1.h"
#include "translated_registry.h"

namespace tavo::platform {

namespace {

// Every offset and end below is formed in 64 bits: a crafted header cannot
// wrap a bounds check into a small number and read outside the file.
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::uint64_t o) {
  // No bounds check here: callers must have tested the range with Inside or the header size. Each
  // byte is widened before its shift, so the top one cannot land in a sign bit. Bytes 08 00 10 00
  // read as 0x00100008.
  return std::uint32_t{b[o]} | std::uint32_t{b[o + 1]} << 8 | std::uint32_t{b[o + 2]} << 16 |
         std::uint32_t{b[o + 3]} << 24;
}
std::uint16_t Le16(const std::vector<std::uint8_t>& b, std::uint64_t o) {
  return static_cast<std::uint16_t>(b[o] | b[o + 1] << 8);
}
// The offset is tested first so that the subtraction cannot wrap. In a 100-byte file, offset 90
// with count 10 fits, count 11 does not, and offset 101 fails before any subtraction.
bool Inside(const std::vector<std::uint8_t>& b, std::uint64_t offset, std::uint64_t count) {
  return offset <= b.size() && count <= b.size() - offset;
}

}  // namespace

std::string HexAddressText(std::uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", address);
  return text;
}

bool LoadElfSegments(const std::vector<std::uint8_t>& b, guest::GuestMemory& memory, LoadedExecutable& exe,
                     std::string& error) {
  // 52 bytes is the whole ELF32 header, so this size test also covers the fixed-offset reads
  // below, the last of which ends at byte 50.
  if (b.size() < 52 || b[0] != 0x7F || b[1] != 'E' || b[2] != 'L' || b[3] != 'F' || b[4] != 1 || b[5] != 1) {
    error = "not a 32-bit little-endian ELF file";
    return false;
  }
  const std::uint16_t machine = Le16(b, 18);
  const std::uint64_t phoff = Le32(b, 28), shoff = Le32(b, 32);
  const std::uint16_t phentsize = Le16(b, 42), phnum = Le16(b, 44);
  const std::uint16_t shentsize = Le16(b, 46), shnum = Le16(b, 48);
  // Machine 8 is MIPS. The entry sizes must be at least those of the ELF32 tables; a file without
  // sections may leave its section entry size at anything.
  if (machine != 8 || phentsize < 32 || (shnum != 0 && shentsize < 40)) {
    error = "unexpected ELF header (machine " + std::to_string(machine) + ")";
    return false;
  }
  // Header errors above leave `exe` as it was. From here on a failure can leave it partly filled
  // and some segments already in guest RAM, so callers must not use either after false.
  exe = LoadedExecutable{};
  exe.entry = Le32(b, 24);

  for (std::uint32_t i = 0; i < phnum; ++i) {
    const std::uint64_t h = phoff + std::uint64_t{i} * phentsize;
    // 24 bytes reach to the end of the memory size at h + 20, the last field read here.
    if (!Inside(b, h, 24)) {
      error = "truncated program header table";
      return false;
    }
    if (Le32(b, h) != 1) continue;  // only PT_LOAD
    const std::uint32_t offset = Le32(b, h + 4), vaddr = Le32(b, h + 8);
    const std::uint32_t filesz = Le32(b, h + 16), memsz = Le32(b, h + 20);
    // A file size above the memory size is refused because the memset length below would wrap.
    if (!Inside(b, offset, filesz) || filesz > memsz) {
      error = "segment " + std::to_string(i) + " lies outside the file";
      return false;
    }
    // Asks for the full memory size, not just the file part, since the zeroed tail is written too.
    std::uint8_t* host = memory.TryHostPointer(vaddr, memsz);
    if (!host) {
      error = "segment " + std::to_string(i) + " at " + HexAddressText(vaddr) + " is not in guest RAM";
      return false;
    }
    std::memcpy(host, b.data() + offset, filesz);
    // The part of a segment with no bytes in the file must read as zero: 0x100 file bytes in 0x180
    // of memory clear the last 0x80.
    std::memset(host + filesz, 0, memsz - filesz);
    exe.segments.push_back({vaddr, filesz, memsz});
  }

  for (std::uint32_t j = 0; j < shnum; ++j) {
    const std::uint64_t h = shoff + std::uint64_t{j} * shentsize;
    // A truncated section table only ends the scan, because the segments are already loaded
    // without it.
    if (!Inside(b, h, 24)) break;
    const std::uint32_t type = Le32(b, h + 4), flags = Le32(b, h + 8), addr = Le32(b, h + 12);
    const std::uint32_t offset = Le32(b, h + 16), size = Le32(b, h + 20);
    // Type 8 with flag 2 is a section that occupies memory but has no file bytes (NOBITS, ALLOC).
    // One outside guest RAM is skipped, so `zeroed` lists only ranges really cleared.
    if (type == 8 && (flags & 2) && size != 0) {
      if (std::uint8_t* host = memory.TryHostPointer(addr, size)) {
        std::memset(host, 0, size);
        exe.zeroed.push_back({addr, size});
      }
    } else if (type == 0x70000006u && size >= 24 && Inside(b, offset, 24)) {
      // The MIPS register-info record ends with the gp value, at byte 20 of 24. Without such a
      // section gp stays 0, which the layout check in LoadGameExecutable then reports; with
      // several, the last one wins.
      exe.gp = Le32(b, std::uint64_t{offset} + 20);
    }
  }
  if (exe.segments.empty()) {
    error = "no loadable segments";
    return false;
  }
  return true;
}

bool LoadGameExecutable(const IsoFileSystem& disc, guest::GuestMemory& memory, bool allow_unverified,
                        LoadedExecutable& exe, std::string& error) {
  const std::string name = kGameExecutableName;
  IsoEntry entry;
  if (!disc.FindFile(name, entry) || entry.is_directory) {
    error = name + " was not found on the disc image";
    return false;
  }
  std::vector<std::uint8_t> bytes;
  if (!disc.ReadFile(entry, guest::kGuestRamSize, bytes)) {  // no larger executable fits in guest RAM
    error = "cannot read " + name + " from the disc image";
    return false;
  }
  // Hashed before anything is placed, so a refused digest leaves guest memory as the caller
  // prepared it.
  const std::string digest = Sha1Hex(bytes.data(), bytes.size());
  const std::string expected = ExpectedExecutableSha1();
  if (expected.empty()) {
    // A build configured without the digest cannot tell: the load goes on
    // as for an unverified image.
    Log(kLogWarn, "loader", "%s SHA-1 %s not compared: this build has no expected digest of the executable (unverified image)",
        name.c_str(), digest.c_str());
  } else if (digest != expected) {
    if (!allow_unverified) {
      error = name + " has SHA-1 " + digest + " (expected " + expected + ")";
      return false;
    }
    Log(kLogWarn, "loader", "%s SHA-1 %s differs from the supported version (continuing: unverified image)", name.c_str(),
        digest.c_str());
  }
  if (!LoadElfSegments(bytes, memory, exe, error)) return false;
  exe.sha1 = digest;
  // Entry and gp are known only after the segments are in place, so a layout refused below has
  // already been written to guest RAM.
  if (exe.entry == kGameEntry && exe.gp == kGameGp) return true;
  const std::string layout = "entry " + HexAddressText(exe.entry) + " / gp " + HexAddressText(exe.gp) + " (expected " +
                             HexAddressText(kGameEntry) + " / " + HexAddressText(kGameGp) + ")";
  if (!allow_unverified) {
    error = "unexpected executable layout: " + layout;
    return false;
  }
  Log(kLogWarn, "loader", "unexpected executable layout: %s", layout.c_str());
  return true;
}

bool LoadGameIntoGuestMemory(const IsoFileSystem& disc, guest::GuestMemory& memory, bool allow_unverified,
                             LoadedExecutable& exe, std::string& error) {
  error.clear();
  // LoadElfSegments writes only the ranges the file names, so anything left from an earlier load
  // has to be cleared beforehand.
  memory.Clear();
  guest::SetGuestStackPointer(guest::kGuestStackStart);
  if (!LoadGameExecutable(disc, memory, allow_unverified, exe, error)) {
    Log(kLogError, "loader", "%s", error.c_str());
    return false;
  }
  for (const LoadedSegment& s : exe.segments)
    Log(kLogInfo, "loader", "segment 0x%08X: %u bytes from the file, %u in memory", s.address, s.file_bytes, s.memory_bytes);
  for (const ZeroedRange& z : exe.zeroed) Log(kLogInfo, "loader", "zeroed 0x%08X (+0x%X)", z.address, z.bytes);
  Log(kLogInfo, "loader", "%s loaded: entry 0x%08X, gp 0x%08X, SHA-1 %s, guest sp 0x%08X", kGameExecutableName, exe.entry,
      exe.gp, exe.sha1.c_str(), guest::GetGuestStackPointer());
  return true;
}

}  // namespace tavo::platform
