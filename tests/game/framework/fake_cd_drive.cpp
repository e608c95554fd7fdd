/*
 * Free functions in a call table pass the loader's drive calls to the live FakeCdDrive, which they
 * reach through a shared pointer without checking it. The constructor therefore sets that pointer
 * before installing the table, and the destructor removes the table before clearing it. A
 * successful read finishes its copying at once and leaves only a flag for the poll to consume.
 */
#include "fake_cd_drive.h"

#include <algorithm>

#include "framework/cd_loader.h"
#include "guest_memory.h"
#include "sce_runtime.h"

namespace tavo::test {

namespace {

// One drive at a time: a second would take over this pointer, and destroying either would null it.
FakeCdDrive* g_drive = nullptr;

std::int32_t ReadyState(std::int32_t mode) {
  g_drive->last_ready_mode = mode;
  return g_drive->ready_answer;
}
std::int32_t DiscType() { return g_drive->disc_type; }
std::int32_t ReadToc(std::uint32_t address) {
  guest::StoreU8(address + 17, g_drive->toc_byte17);
  return 1;
}
std::int32_t SearchFile(std::uint32_t record, std::uint32_t path) {
  const auto it = g_drive->files.find(sce::ReadGuestString(path, 256));
  if (it == g_drive->files.end()) return 0;
  guest::StoreU32(record, it->second);
  return 1;
}
std::int32_t Read(std::uint32_t lsn, std::uint32_t count, std::uint32_t destination, bool to_iop) {
  // Recorded before the failure check, so failed reads are listed too.
  g_drive->reads.push_back({lsn, count, destination, to_iop});
  if (g_drive->fail_reads) return 0;
  // A read to the IOP is only recorded; no data moves.
  if (!to_iop) {
    for (std::uint32_t i = 0; i < count; ++i) {
      const auto it = g_drive->sectors.find(lsn + i);
      // Absent sectors, and the tail of short ones, read as zeros.
      std::vector<std::uint8_t> sector(2048, 0);
      if (it != g_drive->sectors.end()) std::copy(it->second.begin(), it->second.end(), sector.begin());
      guest::GuestMemory::Instance().Write(destination + 2048 * i, sector.data(), 2048);
    }
  }
  g_drive->pending_done = true;
  // Latched per read: changing never_finishes later affects only the next one.
  g_drive->stuck = g_drive->never_finishes;
  return 1;
}
std::int32_t ReadSectors(std::uint32_t lsn, std::uint32_t count, std::uint32_t destination, std::int32_t) {
  return Read(lsn, count, destination, false);
}
std::int32_t ReadSectorsToIop(std::uint32_t lsn, std::uint32_t count, std::uint32_t destination, std::int32_t) {
  return Read(lsn, count, destination, true);
}
std::int32_t BreakRead() {
  ++g_drive->breaks;
  if (g_drive->break_answer != 0) {
    g_drive->pending_done = false;
    g_drive->stuck = false;
  }
  return g_drive->break_answer;
}
std::int32_t TakeReadDone(std::int32_t mode) {
  ++g_drive->polls;
  g_drive->last_poll_mode = mode;
  // Tested first and not reset here, so each poll stays busy until BreakRead succeeds.
  if (g_drive->stuck) return 1;
  if (!g_drive->pending_done) return 0;
  g_drive->pending_done = false;
  return 1;
}

constexpr game::CdDriveCalls kCalls = {&ReadyState, &DiscType,         &ReadToc,   &SearchFile,
                                       &ReadSectors, &ReadSectorsToIop, &BreakRead, &TakeReadDone};

}  // namespace

FakeCdDrive::FakeCdDrive() {
  g_drive = this;
  game::SetCdDriveCalls(&kCalls);
}

FakeCdDrive::~FakeCdDrive() {
  game::SetCdDriveCalls(nullptr);
  g_drive = nullptr;
}

void FakeCdDrive::PutBytes(std::uint32_t lsn, const std::vector<std::uint8_t>& bytes) {
  // 3000 bytes at LSN 100 become 2048 in sector 100 and 952 in sector 101.
  for (std::size_t at = 0; at < bytes.size(); at += 2048, ++lsn) {
    const std::size_t n = std::min<std::size_t>(2048, bytes.size() - at);
    sectors[lsn] = std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                             bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
}

}  // namespace tavo::test
