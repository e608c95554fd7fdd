/*
 * Queues sector reads in two rings in guest memory and carries them out one at a time. QueueCdRead
 * fills a slot and returns a ticket; repeated ServiceCdLoader calls pick a request and move it
 * through the steps of StepCdRead until its ticket is published as done, which is what waiting
 * code compares against. The progress lives in the loader's state words, reached through a pointer
 * that InitCdLoader stores, so that call comes first. Archive loads use queue 1 and take a
 * member's place and size from the table of contents, which must already be in memory.
 */
#include "framework/cd_loader.h"

#include <cstdint>
#include <string>

#include "cdvd.h"
#include "dma.h"
#include "guest_libc.h"
#include "guest_memory.h"
#include "sce_runtime.h"
#include "session_log.h"
#include "saving/save_manager.h"
#include "translated_registry.h"

namespace tavo::game {

using guest::LoadS32;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreU32;
using guest::StoreU8;

namespace {

// The entries are positional, so their order must follow the members of CdDriveCalls; break_read
// reaches ClearDiscReadDone.
constexpr CdDriveCalls kLibraryDrive = {
    &sce::GetDiscReadyState, &sce::GetDiscType,          &sce::GetDiscToc,        &sce::sceCdSearchFile,
    &sce::ReadDiscSectors,   &sce::ReadDiscSectorsToIop, &sce::ClearDiscReadDone, &sce::TakeDiscReadDone,
};
const CdDriveCalls* g_drive = &kLibraryDrive;

constexpr std::int32_t kDriveNotReady = 6;
constexpr std::int32_t kDriveReady = 2;
constexpr std::uint32_t kSaveManagerHddArchive = 14;  // byte: the data archive is on the hard disk
constexpr std::uint32_t kResolveRecordBytes = 48;
constexpr std::uint32_t kCdPathMax = 256;  // bytes of a path shown in a report

// A 12-byte descriptor holds the ring's base address, read index and write index. Equal indices
// mean an empty ring.
std::uint32_t QueueDescriptor(std::uint32_t q) { return kCdQueueDescriptors + 12u * q; }
std::uint32_t QueueBase(std::uint32_t q) { return LoadU32(QueueDescriptor(q)); }
std::uint32_t QueueReadIndex(std::uint32_t q) { return LoadU32(QueueDescriptor(q) + 4); }
std::uint32_t QueueWriteIndex(std::uint32_t q) { return LoadU32(QueueDescriptor(q) + 8); }
std::uint32_t NextSlot(std::uint32_t index) { return index >= kCdQueueSlots - 1 ? 0 : index + 1; }
std::uint32_t SlotAddress(std::uint32_t q, std::uint32_t index) {
  return QueueBase(q) + kCdReadRequestBytes * index;
}

void SetWord(std::uint32_t k, std::uint32_t value) { StoreU32(CdLoaderWordAddress(k), value); }

// The read in service has finished (or was aborted): its ticket counts as
// done and the queue moves on.
void CompleteRequest(std::uint32_t q) {
  // The done tickets and ticket counters are addressed as queue 0's word plus q, so each pair must
  // stay adjacent in the state block.
  SetWord(cd_word::kDoneTicket0 + q, CdLoaderWord(cd_word::kTicketInService));
  SetWord(cd_word::kServiceState, 1);
  StoreU32(QueueDescriptor(q) + 4, NextSlot(QueueReadIndex(q)));
  SetWord(cd_word::kReadStep, 0);
}

// Breaks the busy read off; true when the drive accepted it.
bool BreakRead() { return g_drive->break_read() != 0; }

// Guest address of the bytes behind the 16 state words, which InitCdLoader zeroes; the read calls
// take it as their mode argument.
std::uint32_t ModeArgument() { return CdLoaderWordAddress(0) + 64; }

}  // namespace

// The pointer is kept, not the table's contents, so the table must outlive its use. Null restores
// the library's drive.
void SetCdDriveCalls(const CdDriveCalls* calls) { g_drive = calls ? calls : &kLibraryDrive; }

std::uint32_t CdLoaderWordAddress(std::uint32_t k) { return LoadU32(kCdLoaderStatePointer) + 4u * k; }
std::uint32_t CdLoaderWord(std::uint32_t k) { return LoadU32(CdLoaderWordAddress(k)); }

// The state pointer is stored first because SetWord goes through it. Queue 0 tickets count up from
// 0 and queue 1 tickets from 0x80000000, so bit 31 of a ticket names its queue. Each done ticket
// starts equal to its counter, meaning nothing is outstanding.
void InitCdLoader(std::uint32_t state_address, std::uint32_t toc_buffer, std::uint32_t) {
  StoreU32(kCdLoaderStatePointer, state_address);
  StoreU8(state_address + 64, 0);
  StoreU8(state_address + 65, 0);
  StoreU8(state_address + 66, 0);
  SetWord(cd_word::kTocBuffer, toc_buffer);
  SetWord(cd_word::kTicketCounter0, 0);
  SetWord(cd_word::kTicketCounter1, 0x80000000u);
  SetWord(cd_word::kDoneTicket0, 0);
  SetWord(cd_word::kDoneTicket1, 0x80000000u);
  SetWord(cd_word::kUnused10, 0xFFFFFFFFu);
  SetWord(cd_word::kUnused11, 0xFFFFFFFFu);
  SetWord(cd_word::kServiceState, 1);
  SetWord(cd_word::kUnused13, 1);
  SetWord(cd_word::kAbortRequest, 0);
  SetWord(cd_word::kReadStep, 0);

  const std::int32_t type = g_drive->disc_type();
  // A type other than these two leaves the word as it was.
  if (type == 18) SetWord(cd_word::kDiscKind, 1);
  if (type == 20) SetWord(cd_word::kDiscKind, 2);

  StoreU32(QueueDescriptor(0), kCdQueue0);
  StoreU32(QueueDescriptor(0) + 4, 0);
  StoreU32(QueueDescriptor(0) + 8, 0);
  StoreU32(QueueDescriptor(1), kCdQueue1);
  StoreU32(QueueDescriptor(1) + 4, 0);
  StoreU32(QueueDescriptor(1) + 8, 0);

  // The console blocks in these calls until the drive answers; here a try
  // that fails waits for the next frame, so the run can still be stopped.
  while (g_drive->ready_state(0) != kDriveReady) sce::WaitVblankField(0);
  while (g_drive->read_toc(toc_buffer) == 0) sce::WaitVblankField(0);
  // Two decimal digits packed in one byte: 0x25 becomes 5 + 2 * 10 = 25. The byte is valid once
  // read_toc has succeeded.
  const std::uint8_t bcd = LoadU8(toc_buffer + 17);
  SetWord(cd_word::kTocByte17, static_cast<std::uint32_t>(bcd & 0x0F) + static_cast<std::uint32_t>(bcd >> 4) * 10u);
}

// Looks up each file of the table by its path and stores the sector found in the entry's second
// word, where GetCdFileLocation reads it. The search result goes into a record on the guest stack,
// so the push and pop must stay paired. It does not return until each file has a nonzero sector.
void ResolveCdFileTable() {
  guest::GuestStackFrame frame;
  guest::GuestStackPush(&frame, kResolveRecordBytes);
  const std::uint32_t record = frame.address;
  for (std::uint32_t i = 0; i < kCdFileCount; ++i) {
    const std::uint32_t entry = kCdFileTable + 8u * i;
    const std::uint32_t path = LoadU32(entry);
    for (;;) {
      if (g_drive->search_file(record, path) == 0) {
        // The game's own message; the guest printf logs it once per format.
        const std::uint64_t argument = path;
        sce::printf(kCdNotFoundFormat, &argument, 1);
      } else if (LoadU32(record) != 0) {
        StoreU32(entry + 4, LoadU32(record));
        break;
      } else {
        // Found, but at sector 0 (an empty file of a rebuilt image can sit
        // there): the game searches again without a message of its own.
        LogOnce("cd:location-zero:" + std::to_string(i), platform::kLogWarn, "game",
                "CD file %s found at sector 0: searched again every frame",
                sce::ReadGuestString(path, kCdPathMax).c_str());
      }
      // The disc was verified before the run, so the file is retried without
      // end; one try per frame keeps a missing file from hanging the thread.
      sce::WaitVblankField(0);
    }
  }
  guest::GuestStackPop(&frame);
}

// Writes the request into the slot at the write index, which is never a pending one, so a full
// ring can be detected afterwards without harming queued reads. When full, the write index stays
// put and no ticket is used up. A location of -1 marks a read served from the hard disk.
std::uint32_t QueueCdRead(std::uint32_t q, std::int32_t location, std::uint32_t flags, std::uint32_t destination,
                          std::uint32_t sector_offset, std::uint32_t sector_count, std::int32_t) {
  q &= 1u;
  const std::uint32_t write_index = QueueWriteIndex(q);
  const std::uint32_t slot = SlotAddress(q, write_index);
  StoreU32(slot + cd_request::kLocation, static_cast<std::uint32_t>(location));
  StoreU32(slot + cd_request::kDestination, destination);
  StoreU32(slot + cd_request::kFlags, flags);
  StoreU32(slot + cd_request::kFromHdd, location == -1 ? 1u : 0u);
  StoreU32(slot + cd_request::kSectorOffset, sector_offset);
  StoreU32(slot + cd_request::kSectorCount, sector_count);
  const std::uint32_t next = NextSlot(write_index);
  if (next == QueueReadIndex(q)) return 0xFFFFFFFFu;  // full: one slot always stays free
  StoreU32(QueueDescriptor(q) + 8, next);

  std::uint32_t counter = CdLoaderWord(cd_word::kTicketCounter0 + q) + 1u;
  // Each counter restarts before leaving its half of the range: queue 0 goes from 0x7FFFFEFF to 0,
  // queue 1 from 0xFFFFFEFF to 0x80000000. Without this, bit 31 would stop telling the queues
  // apart.
  if (q == 0 && counter > 0x7FFFFEFFu) counter = 0;
  if (q == 1 && static_cast<std::int32_t>(counter) >= -256) counter = 0x80000000u;
  SetWord(cd_word::kTicketCounter0 + q, counter);
  StoreU32(slot + cd_request::kTicket, counter);
  return counter;
}

// A ring is served in order, so between counter restarts a value at or above a ticket means that
// read has finished or was aborted.
std::uint32_t GetCdQueueDoneTicket(std::uint32_t queue) { return CdLoaderWord(cd_word::kDoneTicket0 + (queue & 1u)); }

// State 1 means no read is in service, and a request is chosen, queue 0 first. Otherwise the read
// under way continues, so a new queue 0 request does not interrupt one from queue 1. Returns -1
// when both rings are empty, else StepCdRead's answer.
std::int32_t ServiceCdLoader() {
  if (CdLoaderWord(cd_word::kServiceState) == 1) {
    std::uint32_t q;
    if (QueueReadIndex(0) != QueueWriteIndex(0)) {
      q = 0;
    } else if (QueueReadIndex(1) != QueueWriteIndex(1)) {
      q = 1;
    } else {
      return -1;
    }
    const std::uint32_t request = SlotAddress(q, QueueReadIndex(q));
    // Recorded before the first step: later calls recover the queue from this ticket's sign, and
    // CompleteRequest publishes it.
    SetWord(cd_word::kTicketInService, LoadU32(request + cd_request::kTicket));
    return StepCdRead(request, q);
  }
  const std::uint32_t q = static_cast<std::int32_t>(CdLoaderWord(cd_word::kTicketInService)) < 0 ? 1 : 0;
  return StepCdRead(SlotAddress(q, QueueReadIndex(q)), q);
}

// Advances one read without blocking. Step 0 waits for the drive, 1 issues the read, 2 waits for
// its end, 3 prepares another try or gives up on the hard disk, and 4 finishes an abort. Returns 0
// while work goes on, 1 on an end and -2 on an abort or hard-disk error; other hard-disk answers
// pass through.
std::int32_t StepCdRead(std::uint32_t request, std::uint32_t q) {
  const bool from_hdd = LoadU32(request + cd_request::kFromHdd) != 0;
  if (!from_hdd) {
    const std::uint32_t busy = static_cast<std::uint32_t>(g_drive->take_read_done(1));
    if (busy != CdLoaderWord(cd_word::kDriveBusy)) SetWord(cd_word::kDriveBusyCopy, busy);
    SetWord(cd_word::kDriveBusy, busy);
  }
  // Hard-disk requests skip the drive poll above; for them this word is a flag that steps 1 and 2
  // set themselves.
  const bool busy = CdLoaderWord(cd_word::kDriveBusy) != 0;

  switch (CdLoaderWord(cd_word::kReadStep)) {
    case 0: {
      // Set even while the drive is busy, which ties the loader to this request until it ends.
      SetWord(cd_word::kServiceState, 2);
      if (busy) return 0;
      const std::int32_t ready = g_drive->ready_state(1);
      SetWord(cd_word::kReadyAnswer, static_cast<std::uint32_t>(ready));
      if (ready == kDriveNotReady) return 0;
      // An abort asked for before the read starts is dropped here. A retry enters at step 1
      // instead, so an abort raised during step 3 still counts.
      SetWord(cd_word::kAbortRequest, 0);
      SetWord(cd_word::kReadStep, 1);
      [[fallthrough]];
    }
    case 1: {
      if (from_hdd) {
        // Without the busy mark, step 2 would take the read as finished before ReadHddCopy had
        // run.
        SetWord(cd_word::kDriveBusy, 1);  // the hard-disk code runs the read
        SetWord(cd_word::kReadStep, 2);
        return 0;
      }
      // Restarted with each issue, so a retried read gets the full timeout again.
      SetWord(cd_word::kWaitFrames, 0);
      const std::uint32_t lsn =
          LoadU32(request + cd_request::kLocation) + LoadU32(request + cd_request::kSectorOffset);
      const std::uint32_t count = LoadU32(request + cd_request::kSectorCount);
      const std::uint32_t destination = LoadU32(request + cd_request::kDestination);
      const std::int32_t mode = static_cast<std::int32_t>(ModeArgument());
      const std::int32_t ok = (LoadU32(request + cd_request::kFlags) & 1u)
                                  ? g_drive->read_sectors_to_iop(lsn, count, destination, mode)
                                  : g_drive->read_sectors(lsn, count, destination, mode);
      SetWord(cd_word::kReadStep, ok == 0 ? 3 : 2);
      return 0;
    }
    case 2: {
      // Tested ahead of the abort flag: a read that has already ended completes normally.
      if (!busy) {
        CompleteRequest(q);
        return 1;
      }
      if (from_hdd) {
        const std::int32_t answer = ReadHddCopy(GetSaveManager(), request);
        if (answer == 0) {
          SetWord(cd_word::kDriveBusy, 1);
          return 0;
        }
        if (answer == 1) {
          // The ticket is not published yet. The next call finds the busy word clear and runs
          // CompleteRequest, so a hard-disk read is done one call after its last piece.
          SetWord(cd_word::kDriveBusy, 0);
          return 1;
        }
        if (answer == -2) {
          GetSaveError();  // asked for, as the game does; the error scene follows in step 3
          SetWord(cd_word::kReadStep, 3);
          SetWord(cd_word::kDriveBusy, 0);
          return -2;
        }
        return answer;
      }
      // If the drive refuses the break, control goes on to the timeout count and the abort is
      // tried again on the next call.
      if (CdLoaderWord(cd_word::kAbortRequest) != 0 && BreakRead()) {
        SetWord(cd_word::kReadStep, 4);
        return 0;
      }
      const std::uint32_t frames = CdLoaderWord(cd_word::kWaitFrames) + 1u;
      SetWord(cd_word::kWaitFrames, frames);
      // The count rises once per call. From the limit on, each call tries to break the read until
      // the drive accepts; step 3 then leads to a new issue.
      if (frames < kCdReadTimeoutFrames) return 0;
      if (frames == kCdReadTimeoutFrames) {
        LogOnce("cd:read-timeout", platform::kLogWarn, "game",
                "disc read at LSN %u stayed busy for %u frames: broken off and issued again",
                LoadU32(request + cd_request::kLocation) + LoadU32(request + cd_request::kSectorOffset),
                kCdReadTimeoutFrames);
      }
      if (BreakRead()) SetWord(cd_word::kReadStep, 3);
      return 0;
    }
    case 3: {
      if (busy) return 0;
      if (from_hdd) {
        // Clearing the byte makes GetCdFileLocation(0) give the disc location from now on. Moving
        // queue 1's write index back to its read index drops its requests, this one included,
        // without marking them done.
        StoreU8(GetSaveManager() + kSaveManagerHddArchive, 0);
        SetWord(cd_word::kServiceState, 1);
        SetWord(cd_word::kReadStep, 0);
        StoreU32(QueueDescriptor(1) + 8, QueueReadIndex(1));
        EnterHddErrorScene();
        return 0;
      }
      const std::int32_t ready = g_drive->ready_state(1);
      SetWord(cd_word::kReadyAnswer, static_cast<std::uint32_t>(ready));
      if (ready != kDriveNotReady) SetWord(cd_word::kReadStep, 1);
      return 0;
    }
    case 4: {
      if (busy) return 0;
      // Reached once the broken-off read has left the drive idle. The ticket is published as for a
      // normal end, and -2 tells the caller of the service step the difference.
      CompleteRequest(q);
      return -2;
    }
    default:
      // Only this loader writes the step; a value from elsewhere starts over.
      LogOnce("cd:bad-step", platform::kLogWarn, "game", "CD loader step %u unknown: starting the read again",
              CdLoaderWord(cd_word::kReadStep));
      SetWord(cd_word::kReadStep, 0);
      return 0;
  }
}

// Only raises a flag that step 2 looks at for disc reads; hard-disk reads do not check it.
void RequestCdReadAbort() { SetWord(cd_word::kAbortRequest, 1); }

std::int32_t GetCdFileLocation(std::uint32_t file_id) {
  if (file_id >= kCdFileCount) {
    LogOnce("cd:file-id", platform::kLogWarn, "game", "CD file %u asked for: the table has %u files (location 0)",
            file_id, kCdFileCount);
    return 0;
  }
  // File 0 is the data archive. The -1 travels through QueueCdRead, which turns it into the
  // request's hard-disk mark.
  if (file_id == 0 && LoadU8(GetSaveManager() + kSaveManagerHddArchive) != 0) return -1;
  return LoadS32(kCdFileTable + 8u * file_id + 4);
}

// Queues the member's sectors and returns at once; IsArchiveFileLoaded tells when they have
// arrived. The uncut sector count must match ArchiveFileLoadSize, or the read would overrun a
// block sized by it: 5000 bytes give 3 sectors, 6144 bytes in both.
void LoadArchiveFile(std::uint32_t member, std::uint32_t destination) {
  const std::int32_t location = GetCdFileLocation(0);
  const std::uint32_t size = GetTocEntrySize(0, member);
  std::uint32_t count = size / 2048u + 1u;
  // The size comes from the disc: a member that cannot fit in guest RAM
  // behind its destination is cut to what fits.
  const std::uint32_t room = destination < guest::kGuestRamSize ? (guest::kGuestRamSize - destination) / 2048u : 0;
  if (count > room) {
    LogOnce("cd:member-size", platform::kLogWarn, "game",
            "archive member %u of %u bytes does not fit in guest RAM at 0x%08X: read cut to %u sectors", member, size,
            destination, room);
    count = room;
  }
  const std::uint32_t ticket = QueueCdRead(1, location, 0, destination, GetTocEntrySector(0, member), count, -1);
  // One word holds the latest load's ticket. Queue 1 runs in order, so reaching it covers the
  // loads queued before it too.
  StoreU32(kArchiveLoadTicket, ticket);
}

bool IsArchiveFileLoaded() { return GetCdQueueDoneTicket(1) >= LoadU32(kArchiveLoadTicket); }

// Adds a whole sector even to an exact multiple: 4096 gives 6144, and 0 gives 2048. The result
// exceeds the size unless it wraps past 32 bits, which ArenaAllocLoad relies on to refuse a
// member.
std::uint32_t ArchiveFileLoadSize(std::uint32_t member) { return (GetTocEntrySize(0, member) / 2048u) * 2048u + 2048u; }

// Blocks are 4096 bytes apart, room for 512 entries of 8 bytes: the sector counted from the
// archive's start, then the size in bytes. The index is not checked.
std::uint32_t TocBlockAddress(std::uint32_t n) { return kTocBlocks + 4096u * n; }
std::uint32_t GetTocEntrySector(std::uint32_t n, std::uint32_t i) { return LoadU32(TocBlockAddress(n) + 8u * i); }
std::uint32_t GetTocEntrySize(std::uint32_t n, std::uint32_t i) { return LoadU32(TocBlockAddress(n) + 8u * i + 4); }

}  // namespace tavo::game
