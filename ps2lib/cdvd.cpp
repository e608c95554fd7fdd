/*
 * Answers the game's disc calls from an ISO image: a search fills a 32-byte guest record, and
 * sector reads copy data into guest memory or IOP RAM before they return. Both kinds of read share
 * one completion flag, set only after the data is delivered and consumed by the next poll with a
 * non-zero mode. Failed searches also go into a mutex-guarded list, which later serves to find a
 * path that has stayed missing and to log the totals.
 */
#include "cdvd.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "game_runtime.h"
#include "guest_memory.h"
#include "iso_image.h"
#include "sce_runtime.h"
#include "session_log.h"

namespace tavo::sce {

namespace {

constexpr std::uint32_t kPathMax = 4096;

std::uint8_t g_read_done = 0;

// Paths searched for without success, in the order first missed. The game's
// file table names a few dozen files; paths beyond this many are still
// logged but not followed.
constexpr std::size_t kMaxFollowedPaths = 256;
// An entry stays in the list after its file is found: only `missing` changes, while `failures`
// keeps counting across successes.
struct FailedSearch {
  std::string path;
  std::uint64_t failures = 0;
  std::uint64_t missing_since = 0;  // vblank of the first failure since the last success
  bool missing = true;
};
std::mutex g_failed_mutex;
std::vector<FailedSearch> g_failed;
bool g_failed_overflow_logged = false;

// The caller must hold g_failed_mutex, and the pointer is good only until the vector grows or is
// cleared.
FailedSearch* FindFailedSearch(const std::string& path) {
  for (FailedSearch& f : g_failed)
    if (f.path == path) return &f;
  return nullptr;
}

void NoteFailedSearch(const std::string& path) {
  const std::uint64_t now = GameRuntime::Instance().VblankCount();
  // Log takes its own mutex while this one is held, so code running under the log mutex must not
  // call into this list.
  std::lock_guard<std::mutex> lock(g_failed_mutex);
  if (FailedSearch* f = FindFailedSearch(path)) {
    ++f->failures;
    // Only the first failure after a success restarts the clock. Failures at vblanks 100 and 101
    // keep 100; a success and then a failure at 500 make it 500.
    if (!f->missing) f->missing = true, f->missing_since = now;
    return;
  }
  Log(platform::kLogWarn, "cdvd", "sceCdSearchFile: %s not found (logged once; the tries are counted at exit)",
      path.c_str());
  if (g_failed.size() < kMaxFollowedPaths) {
    g_failed.push_back({path, 1, now, true});
  } else if (!g_failed_overflow_logged) {
    g_failed_overflow_logged = true;
    Log(platform::kLogWarn, "cdvd", "more than %zu different files not found: later ones are not counted",
        kMaxFollowedPaths);
  }
}

void NoteFoundSearch(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_failed_mutex);
  // A path that never failed has no entry, and none is added.
  if (FailedSearch* f = FindFailedSearch(path)) f->missing = false;
}

// Reads whole sectors into `out`. A read larger than guest RAM could never be
// delivered anywhere and is refused before anything is allocated.
bool ReadSectors(std::uint32_t lsn, std::uint32_t count, std::vector<std::uint8_t>& out) {
  const platform::IsoFileSystem* disc = SceRuntime::Instance().disc;
  // The product needs 64 bits: 0x200000 sectors of 2048 bytes is 2^32, which would wrap to 0 in 32
  // bits and pass the size check.
  const std::uint64_t bytes = std::uint64_t{count} * kDiscSectorBytes;
  if (disc && bytes <= guest::kGuestRamSize) {
    out.resize(static_cast<std::size_t>(bytes));
    // A count of zero succeeds with an empty buffer without reading the image, though a disc must
    // still be present.
    if (count == 0 || disc->ReadSectors(lsn, count, out.data())) return true;
  }
  Log(platform::kLogError, "cdvd", "read of %u sectors at LSN %u failed", count, lsn);
  return false;
}

void PutBigEndian32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

}  // namespace

// The answer is constant: neither the mode nor the presence of an image changes it.
std::int32_t GetDiscReadyState(std::int32_t mode) { return 2; }

std::int32_t GetDiscType() { return 20; }

std::int32_t GetDiscToc(std::uint32_t address) {
  std::uint8_t toc[kDiscTocBytes] = {};
  const std::uint8_t head[6] = {0x04, 0x02, 0xF2, 0x00, 0x86, 0x72};
  std::memcpy(toc, head, sizeof head);
  toc[12] = 0x01;
  toc[13] = 0x02;
  toc[14] = 0x01;
  PutBigEndian32(toc + 16, 0x030000);
  const platform::IsoFileSystem* disc = SceRuntime::Instance().disc;
  // Counted from the image file's size, not the volume descriptor: the two
  // differ for a padded or cut image.
  const std::uint32_t sectors = disc ? static_cast<std::uint32_t>(disc->image_bytes() / 2048) : 0;
  // An image of 1000 whole sectors gives 0x2FFFF + 1000 = 0x303E7, stored as 00 03 03 E7. The
  // division above drops a partial last sector.
  PutBigEndian32(toc + 20, 0x2FFFFu + sectors);
  guest::GuestMemory::Instance().Write(address, toc, sizeof toc);
  return 1;
}

std::int32_t sceCdSearchFile(std::uint32_t record, std::uint32_t path_address) {
  const std::string path = ReadGuestString(path_address, kPathMax);
  const platform::IsoFileSystem* disc = SceRuntime::Instance().disc;
  platform::IsoEntry entry;
  // A directory counts as a missing file. On this path the guest record is left untouched.
  if (!disc || !disc->FindFile(path, entry) || entry.is_directory) {
    NoteFailedSearch(path);
    return 0;
  }
  NoteFoundSearch(path);
  std::uint8_t r[32] = {};
  std::memcpy(r + 0, &entry.location, 4);
  std::memcpy(r + 4, &entry.size, 4);
  const std::size_t sep = path.find_last_of("\\/");
  const std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
  // The name starts after the last slash of either kind. Copying at most 15 characters into the
  // zeroed record at offset 8 leaves byte 23 zero, so the name is always terminated.
  std::memcpy(r + 8, name.data(), std::min<std::size_t>(name.size(), 15));
  guest::GuestMemory::Instance().Write(record, r, sizeof r);
  return 1;
}

std::int32_t ReadDiscSectors(std::uint32_t lsn, std::uint32_t count, std::uint32_t destination, std::int32_t mode) {
  std::vector<std::uint8_t> data;
  if (!ReadSectors(lsn, count, data)) return 0;
  if (!data.empty())
    guest::GuestMemory::Instance().Write(destination, data.data(), static_cast<std::uint32_t>(data.size()));
  // Set only once the data is in place; a failed read leaves the flag as it was.
  g_read_done = 1;
  return 1;
}

std::int32_t ReadDiscSectorsToIop(std::uint32_t lsn, std::uint32_t count, std::uint32_t iop_address,
                                  std::int32_t mode) {
  std::vector<std::uint8_t> data;
  if (!ReadSectors(lsn, count, data)) return 0;
  // Keeps the low 21 bits, an offset within 2 MiB. At offset 0x1FF800 one sector ends exactly at
  // 0x200000 and fits, while two are refused before anything is copied.
  const std::uint32_t offset = iop_address & 0x1FFFFFu;
  if (std::uint64_t{offset} + data.size() > IopRam::kSize) {
    Log(platform::kLogError, "cdvd", "IOP read past 2 MiB (0x%08X + 0x%zX)", iop_address, data.size());
    return 0;
  }
  if (!data.empty()) std::memcpy(IopRam::Instance().Data() + offset, data.data(), data.size());
  g_read_done = 1;
  return 1;
}

std::int32_t ClearDiscReadDone() {
  g_read_done = 0;
  return 1;
}

// Mode 0 discards a pending completion and reports none. With another mode, the first poll after a
// read returns 1 and the next returns 0.
std::int32_t TakeDiscReadDone(std::int32_t mode) {
  if (mode == 0) {
    g_read_done = 0;
    return 0;
  }
  if (!g_read_done) return 0;
  g_read_done = 0;
  return 1;
}

std::optional<std::string> DiscFileMissingFor(std::uint64_t vblanks, std::uint64_t now_vblank) {
  std::lock_guard<std::mutex> lock(g_failed_mutex);
  std::optional<std::string> nameless;
  for (const FailedSearch& f : g_failed) {
    // The test that now is not before the start keeps the unsigned subtraction from wrapping. For
    // a path missing since 100 and a limit of 300, vblank 399 skips it and 400 reports it.
    if (!f.missing || now_vblank < f.missing_since || now_vblank - f.missing_since < vblanks) continue;
    if (!f.path.empty()) return f.path;
    // Remembered rather than returned, so that a named path further on in the list still wins.
    nameless = f.path;
  }
  return nameless;
}

// Entries are kept, so a second call logs them again.
void LogFailedDiscSearches() {
  std::lock_guard<std::mutex> lock(g_failed_mutex);
  for (const FailedSearch& f : g_failed)
    Log(platform::kLogWarn, "cdvd", "sceCdSearchFile: %s not found in %llu tries%s", f.path.c_str(),
        static_cast<unsigned long long>(f.failures), f.missing ? "" : " (found later)");
}

void ResetFailedDiscSearches() {
  std::lock_guard<std::mutex> lock(g_failed_mutex);
  g_failed.clear();
  // Lets the overflow warning appear again once the emptied list refills.
  g_failed_overflow_logged = false;
}

std::int32_t sceCdPowerOff(...) {
  WarnStub("sceCdPowerOff");
  return 0;
}

}  // namespace tavo::sce
