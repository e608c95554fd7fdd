// The data archive's table of contents and its members come from the disc.
// The input gives, in order: the work arena's used count before the loads
// (4 bytes), a count of table entries (1 byte, up to 255 entries of {sector,
// size} follow), a count of loads (1 byte, up to 16) and the members to load
// (2 bytes each: the member and one byte of entry indices), and last the
// disc's sectors, which the drive
// delivers from the archive's first sector on. Each member is loaded into the
// arena as the game loads it (the block from the arena, the read through the
// CD loader's queue and service over a drive of the harness's own), then read
// as an archive: its entry count and offsets, and one entry opened again as an
// archive inside it, as the start-up and text-window data are. Besides not
// crashing: a member is read only into a block the arena handed out, never
// past that block or the arena's end, and the loader finishes every read.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fake_cd_drive.h"
#include "framework/arena.h"
#include "framework/camera_setup.h"
#include "framework/cd_loader.h"
#include "guest_memory.h"

using namespace tavo;
using namespace tavo::game;

namespace {

constexpr std::uint32_t kArenaBase = 0x800000;
constexpr std::uint32_t kArenaBytes = 0x400000;
constexpr std::uint32_t kArchiveLsn = 5000;
constexpr std::uint32_t kRecord = 0x700000;
constexpr std::uint32_t kInnerRecord = 0x700010;
constexpr std::size_t kMaxLoads = 16;

void Check(bool ok) {
  if (!ok) std::abort();
}

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const std::uint32_t used = Le32(data) % (kArenaBytes + 1);
  const std::size_t entries = data[4];
  data += 5;
  size -= 5;
  if (size < 8 * entries) return 0;
  auto& memory = guest::GuestMemory::Instance();
  memory.Fill(kTocBlocks, 0, 4096);
  if (entries > 0) memory.Write(kTocBlocks, data, static_cast<std::uint32_t>(8 * entries));
  data += 8 * entries;
  size -= 8 * entries;
  if (size < 1) return 0;
  const std::size_t loads = std::min<std::size_t>(data[0] % (kMaxLoads + 1), (size - 1) / 2);
  std::vector<std::pair<std::uint8_t, std::uint8_t>> members;
  for (std::size_t i = 0; i < loads; ++i) members.push_back({data[1 + 2 * i], data[2 + 2 * i]});
  data += 1 + 2 * loads;
  size -= 1 + 2 * loads;

  test::FakeCdDrive drive;
  // The archive's sectors: the rest of the input from its first sector on.
  drive.PutBytes(kArchiveLsn, std::vector<std::uint8_t>(data, data + std::min<std::size_t>(size, 64 * 2048)));
  InitCdLoader(0x29F180u, 0x29C980u, 0x29D180u);
  guest::StoreU32(kCdFileTable + 4, kArchiveLsn);  // file 0: the data archive
  guest::StoreU32(kArenaBaseWord, kArenaBase);
  guest::StoreU32(kArenaSizeWord, kArenaBytes);
  guest::StoreU32(kArenaUsedWord, used);

  for (const auto& [member, indices] : members) {
    drive.reads.clear();
    const std::uint32_t top = guest::LoadU32(kArenaUsedWord);
    const std::uint32_t block = ArenaAllocLoad(member);
    if (block == 0) {
      Check(drive.reads.empty());
      continue;
    }
    Check(block >= kArenaBase + top && block - kArenaBase < kArenaBytes);
    int calls = 0;
    while (!IsArchiveFileLoaded() && calls < 16) {
      ServiceCdLoader();
      ++calls;
    }
    Check(IsArchiveFileLoaded());
    Check(drive.reads.size() == 1);
    const test::FakeCdRead& read = drive.reads[0];
    Check(read.destination == block && !read.to_iop);
    Check(std::uint64_t{read.count} * 2048 <= std::uint64_t{kArenaBase} + kArenaBytes - block);

    OpenArchive(kRecord, block);
    const std::uint32_t count = guest::LoadU32(kRecord);
    const std::uint32_t first = indices & 15u, second = indices >> 4;
    const std::uint32_t entry = GetArchiveEntry(kRecord, first);
    if (first < count) Check(entry == block + guest::LoadU32(block + 4 + 4 * first));
    OpenArchive(kInnerRecord, entry);
    GetArchiveEntry(kInnerRecord, second);
    guest::StoreU32(kArenaUsedWord, used);
  }
  return 0;
}
