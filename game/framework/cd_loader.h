// The game's disc loader: the table of the 57 disc files it reads, resolved
// to disc locations at boot, two request queues with tickets (queue 0 for
// streaming reads, always served first; queue 1 for file loads), and the
// per-frame service that runs one request at a time over the CD/DVD library
// with a one-minute timeout, retry and abort. Archive members are read by
// their index in the data archive's table of contents.
//
// Everything lives in guest memory at the game's own addresses; the functions
// are translated game code and run on the game thread.
#pragma once

#include <cstdint>

namespace tavo::game {

constexpr std::uint32_t kCdFileTable = 0x2BCBA8u;  // 57 x {u32 path address, u32 location}
constexpr std::uint32_t kCdFileCount = 57;
constexpr std::uint32_t kTocBlocks = 0x421880u;  // 4096-byte blocks of 512 {u32 sector, u32 size}
constexpr std::uint32_t kTocEntriesPerBlock = 512;
constexpr std::uint32_t kCdQueue0 = 0x2BBD08u;
constexpr std::uint32_t kCdQueue1 = 0x2BC408u;
constexpr std::uint32_t kCdQueueDescriptors = 0x2BCB08u;  // per queue: base, read index, write index
constexpr std::uint32_t kCdQueueSlots = 64;
constexpr std::uint32_t kCdReadRequestBytes = 28;
constexpr std::uint32_t kCdLoaderStatePointer = 0x410C68u;
constexpr std::uint32_t kArchiveLoadTicket = 0x4117F4u;
constexpr std::uint32_t kCdNotFoundFormat = 0x405F38u;  // the game's "file not found" printf format
// Frames a disc read may stay busy before it is broken off and issued again.
constexpr std::uint32_t kCdReadTimeoutFrames = 3600;

// Fields of a queued read request (28 bytes).
namespace cd_request {
constexpr std::uint32_t kLocation = 0;  // s32 LSN; -1 = the hard-disk copy of the data archive
constexpr std::uint32_t kDestination = 4;
constexpr std::uint32_t kFlags = 8;  // bit 0: destination in IOP memory
constexpr std::uint32_t kFromHdd = 12;
constexpr std::uint32_t kSectorOffset = 16;
constexpr std::uint32_t kSectorCount = 20;
constexpr std::uint32_t kTicket = 24;
}  // namespace cd_request

// Words of the loader state block (CdLoaderWord(k) is at block + 4k).
namespace cd_word {
constexpr std::uint32_t kTocBuffer = 0;
constexpr std::uint32_t kTocByte17 = 1;
constexpr std::uint32_t kDiscKind = 2;
constexpr std::uint32_t kTicketCounter0 = 5;
constexpr std::uint32_t kTicketCounter1 = 6;
constexpr std::uint32_t kTicketInService = 7;
constexpr std::uint32_t kDoneTicket0 = 8;
constexpr std::uint32_t kDoneTicket1 = 9;
constexpr std::uint32_t kUnused10 = 10;
constexpr std::uint32_t kUnused11 = 11;
constexpr std::uint32_t kServiceState = 12;  // 1 idle, 2 a request in service
constexpr std::uint32_t kUnused13 = 13;
constexpr std::uint32_t kAbortRequest = 14;
constexpr std::uint32_t kReadStep = 15;  // 0 start, 1 issue, 2 wait, 3 error, 4 aborted
constexpr std::uint32_t kDriveBusy = 17;
constexpr std::uint32_t kDriveBusyCopy = 18;
constexpr std::uint32_t kReadyAnswer = 19;
constexpr std::uint32_t kWaitFrames = 20;
}  // namespace cd_word

// The CD/DVD library calls the loader makes. Tests put a drive of their own
// here; the game runs on the library replacement.
struct CdDriveCalls {
  std::int32_t (*ready_state)(std::int32_t mode);
  std::int32_t (*disc_type)();
  std::int32_t (*read_toc)(std::uint32_t address);
  std::int32_t (*search_file)(std::uint32_t record, std::uint32_t path);
  std::int32_t (*read_sectors)(std::uint32_t lsn, std::uint32_t count, std::uint32_t destination, std::int32_t mode);
  std::int32_t (*read_sectors_to_iop)(std::uint32_t lsn, std::uint32_t count, std::uint32_t destination,
                                      std::int32_t mode);
  std::int32_t (*break_read)();
  std::int32_t (*take_read_done)(std::int32_t mode);
};
// Null restores the library.
void SetCdDriveCalls(const CdDriveCalls* calls);

std::uint32_t CdLoaderWordAddress(std::uint32_t k);
std::uint32_t CdLoaderWord(std::uint32_t k);

void InitCdLoader(std::uint32_t state_address, std::uint32_t toc_buffer, std::uint32_t unused);
void ResolveCdFileTable();
// Returns the ticket, or 0xFFFFFFFF when the queue is full. The chunk size is
// -1 at every call: one request for the whole range.
std::uint32_t QueueCdRead(std::uint32_t queue, std::int32_t location, std::uint32_t flags, std::uint32_t destination,
                          std::uint32_t sector_offset, std::uint32_t sector_count, std::int32_t chunk_size);
std::uint32_t GetCdQueueDoneTicket(std::uint32_t queue);
std::int32_t ServiceCdLoader();
std::int32_t StepCdRead(std::uint32_t request, std::uint32_t queue);
void RequestCdReadAbort();
std::int32_t GetCdFileLocation(std::uint32_t file_id);
void LoadArchiveFile(std::uint32_t member, std::uint32_t destination);
bool IsArchiveFileLoaded();
std::uint32_t ArchiveFileLoadSize(std::uint32_t member);
std::uint32_t TocBlockAddress(std::uint32_t n);
std::uint32_t GetTocEntrySector(std::uint32_t n, std::uint32_t i);
std::uint32_t GetTocEntrySize(std::uint32_t n, std::uint32_t i);

}  // namespace tavo::game
