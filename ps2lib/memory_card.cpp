/*
 * Queues one memory-card call from the game in a shared request record and carries it out when the
 * game synchronises. Submitting functions claim the record through BeginRequest, fill in their
 * arguments and return 0, which means accepted, not succeeded. SyncCardRequest later delivers the
 * outcome: card info and directory listings are gathered at submission and only copied out there,
 * while the other functions first touch the card or the file slots at that point. Open files live
 * in a slot table that reads and writes work on, and FlushSlot is the step that hands a slot's
 * bytes to the card folder.
 */
#include "memory_card.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "guest_memory.h"
#include "game_runtime.h"
#include "sce_runtime.h"
#include "session_log.h"

namespace tavo::sce {

namespace {

constexpr std::uint32_t kCardNameMax = 1024;
constexpr std::uint32_t kDirectoryEntryBytes = 64;

CardRequest g_request;
CardFileSlot g_slots[kCardFileSlots];
std::int32_t g_card_type = 2;

// The card behind a port: only port 0 has one, and only while it is present.
MemoryCardFolder* CardFor(std::int32_t port) {
  MemoryCardFolder* card = port == 0 ? SceRuntime::Instance().memory_card : nullptr;
  return card && card->present() ? card : nullptr;
}

std::int64_t NowSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Starts a request of `type`; false (and -1 for the game) while another one is
// pending.
bool BeginRequest(std::int32_t type) {
  if (g_request.busy) {
    LogOnce("libmc:busy", platform::kLogWarn, "sce", "libmc: request issued while another one is running (rejected)");
    return false;
  }
  // Clearing the whole record keeps the last request's path, data, listing and result out of this
  // one, so callers must fill in their arguments after this call, not before.
  g_request = CardRequest{};
  g_request.busy = 1;
  g_request.type = type;
  // Issued at vertical blank 100, the request is due at 101, so a mode 1 sync returns 0 until the
  // count gets there.
  g_request.due = GameRuntime::Instance().VblankCount() + 1;
  return true;
}

// Fills eight bytes: a zero, then second, minute, hour, day and month, with the two-byte year at
// offset 6 in host byte order. For 2004-03-15 10:20:30 the first six are 0, 30, 20, 10, 15, 3.
void PutDate(std::uint8_t* out, const CardDateTime& d) {
  out[0] = 0;
  out[1] = d.second;
  out[2] = d.minute;
  out[3] = d.hour;
  out[4] = d.day;
  out[5] = d.month;
  std::memcpy(out + 6, &d.year, 2);
}

void WriteDirectoryEntry(std::uint32_t address, const CardFileRecord& r) {
  // Starting from zeros matters, since the bytes between the fields below are never set and would
  // otherwise carry stack contents into guest memory.
  std::uint8_t e[kDirectoryEntryBytes] = {};
  PutDate(e + 0, r.created);
  PutDate(e + 8, r.modified);
  std::memcpy(e + 16, &r.size, 4);
  std::memcpy(e + 20, &r.mode, 2);
  // A shorter name ends in zero padding; one of 32 bytes or more fills the field with no
  // terminator and loses the rest.
  std::memcpy(e + 32, r.name.data(), std::min<std::size_t>(r.name.size(), 32));
  guest::GuestMemory::Instance().Write(address, e, kDirectoryEntryBytes);
}

// The range test has to come before the table lookup, because fd arrives straight from the game. A
// closed slot gives null just like a number outside the table.
CardFileSlot* OpenSlot(std::int32_t fd) {
  if (fd < 0 || fd >= kCardFileSlots || !g_slots[fd].open) return nullptr;
  return &g_slots[fd];
}

const char* CardFailureText(std::int32_t code) {
  switch (code) {
    case kCardNoCard: return "no card";
    case kCardNotFormatted: return "the card is not formatted";
    case kCardNoSpace: return "not enough free space on the card";
    default: return "the card folder refused the file or could not be written";
  }
}

// Writes the slot's entire contents, not just the changed part. A slot without changes succeeds
// even when the card has gone, because the card is not looked up for it.
std::int32_t FlushSlot(CardFileSlot& slot) {
  if (!slot.dirty) return kCardOk;
  MemoryCardFolder* card = CardFor(slot.port);
  if (!card) return kCardNoCard;
  const int r = card->WriteFile(slot.path, slot.data, NowSeconds());
  // Only a successful write clears the mark, so after a failed flush a later flush or the close
  // tries again.
  if (r == kCardOk) slot.dirty = 0;
  return r;
}

// Builds the file in a local slot and moves it into the table as the last step, so a failed open
// leaves the table as it was. The lowest free index becomes the descriptor.
std::int32_t ExecuteOpen() {
  MemoryCardFolder* card = CardFor(g_request.port);
  if (!card) return kCardNoCard;
  if (!card->formatted()) return kCardNotFormatted;
  int index = -1;
  for (int i = 0; i < kCardFileSlots; ++i) {
    if (!g_slots[i].open) {
      index = i;
      break;
    }
  }
  if (index < 0) return kCardNoDescriptor;
  CardFileSlot slot;
  if (auto bytes = card->ReadFile(g_request.path)) {
    slot.data = std::move(*bytes);
  } else if (card->FileExists(g_request.path)) {
    // There, but too large for the card or unreadable: never open it as an
    // empty file that a flush would write over.
    return kCardNoEntry;
  } else {
    // The create flag counts only for a file that does not exist; an existing one is loaded above
    // with its contents kept.
    if (!(g_request.mode & kCardOpenCreate)) return kCardNoEntry;
    const std::size_t slash = g_request.path.rfind('/');
    // A file needs a parent folder: "/SAVE/DATA" has its last slash at 5, so "/SAVE" is looked up,
    // while "DATA" and "/DATA" are refused here.
    if (slash == std::string::npos || slash == 0) return kCardNoEntry;
    if (!card->FolderExists(g_request.path.substr(0, slash))) return kCardNoEntry;
    slot.dirty = 1;  // created at the next flush even when nothing is written
  }
  slot.open = 1;
  slot.port = g_request.port;
  slot.path = g_request.path;
  slot.mode = g_request.mode;
  slot.position = 0;
  g_slots[index] = std::move(slot);
  return index;
}

std::int32_t ExecuteRead(CardFileSlot& slot) {
  // Capping the position at the file size keeps this unsigned subtraction from wrapping. With 100
  // bytes, position 80 and a request for 50, 20 are available, so 20 are copied and the position
  // ends at 100.
  const std::uint64_t available = slot.data.size() - std::min<std::uint64_t>(slot.position, slot.data.size());
  // A negative size counts as 0, and the read then returns 0 without touching guest memory.
  const std::uint64_t count = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(g_request.size, 0)), available);
  if (count > 0)
    guest::GuestMemory::Instance().Write(g_request.buffer, slot.data.data() + slot.position,
                                         static_cast<std::uint32_t>(count));
  slot.position += count;
  return static_cast<std::int32_t>(count);
}

std::int32_t ExecuteWrite(CardFileSlot& slot) {
  // A file whose two low mode bits are exactly 1 does not accept writes.
  if ((slot.mode & 3) == 1) return kCardBadDescriptor;
  const std::uint64_t n = g_request.data.size();
  // The oversize flag needs its own test: such a request carries no data, so n is 0 and the sum
  // alone would let it pass.
  if (g_request.oversize || slot.position + n > kCardBytes) return kCardNoSpace;
  // The file grows only when the write runs past its end: 50 bytes at position 80 of a 100-byte
  // file make it 130. A write inside the file leaves the bytes after it alone.
  if (slot.data.size() < slot.position + n) slot.data.resize(slot.position + n, 0);
  std::copy(g_request.data.begin(), g_request.data.end(), slot.data.begin() + static_cast<std::ptrdiff_t>(slot.position));
  slot.position += n;
  slot.dirty = 1;
  return static_cast<std::int32_t>(n);
}

std::int32_t Execute() {
  switch (g_request.type) {
    case kCardFnOpen:
      return ExecuteOpen();
    case kCardFnClose:
    case kCardFnRead:
    case kCardFnWrite:
    case kCardFnFlush: {
      CardFileSlot* slot = OpenSlot(g_request.fd);
      if (!slot) return kCardBadDescriptor;
      if (g_request.type == kCardFnRead) return ExecuteRead(*slot);
      if (g_request.type == kCardFnWrite) return ExecuteWrite(*slot);
      // Flush and close share this step, so a close returns the code of its flush.
      const std::int32_t r = FlushSlot(*slot);
      if (g_request.type == kCardFnClose) {
        // The slot goes whatever the flush gave, and with it the bytes the
        // card never got: the game only sees the code, so say which save
        // was lost.
        if (r != kCardOk)
          Log(platform::kLogError, "sce", "libmc: closing %s dropped its unsaved data: %s (%d)", slot->path.c_str(),
              CardFailureText(r), r);
        *slot = CardFileSlot{};
      }
      return r;
    }
    case kCardFnMakeDirectory: {
      MemoryCardFolder* card = CardFor(g_request.port);
      return card ? card->MakeFolder(g_request.path, NowSeconds()) : kCardNoCard;
    }
    case kCardFnDelete: {
      MemoryCardFolder* card = CardFor(g_request.port);
      return card ? card->Delete(g_request.path) : kCardNoCard;
    }
    case kCardFnFormat: {
      MemoryCardFolder* card = CardFor(g_request.port);
      return card ? card->Format() : kCardNoCard;
    }
    default:
      return g_request.result;
  }
}

// Copies the name out of guest memory at submission, so the game may reuse that buffer before the
// sync. The path itself is not checked until the request is carried out.
std::int32_t SubmitPath(std::int32_t type, std::int32_t port, std::uint32_t name, std::int32_t mode) {
  if (!BeginRequest(type)) return kCardBusy;
  g_request.port = port;
  g_request.path = ReadGuestString(name, kCardNameMax);
  g_request.mode = mode;
  return 0;
}

// The descriptor is stored unchecked; a bad one shows up as the result of the sync, not here.
std::int32_t SubmitFd(std::int32_t type, std::int32_t fd) {
  if (!BeginRequest(type)) return kCardBusy;
  g_request.fd = fd;
  return 0;
}

}  // namespace

std::int32_t GetCardInfo(std::int32_t port, std::int32_t slot, std::uint32_t type_address,
                         std::uint32_t free_address, std::uint32_t format_address) {
  if (!BeginRequest(kCardFnGetInfo)) return kCardBusy;
  g_request.port = port;
  g_request.info_address[0] = type_address;
  g_request.info_address[1] = free_address;
  g_request.info_address[2] = format_address;
  MemoryCardFolder* card = CardFor(port);
  if (!card) {
    // The three info values stay 0 from the reset and are still written to the game at the sync.
    g_request.result = kCardNoCard;
  } else if (!card->formatted()) {
    g_request.result = kCardNotFormatted;
    // Only the type is filled in; free clusters and the format flag stay 0.
    g_request.info_value[0] = g_card_type;
  } else {
    g_request.result = kCardOk;
    g_request.info_value[0] = g_card_type;
    g_request.info_value[1] = card->FreeClusters();
    g_request.info_value[2] = 1;
  }
  return 0;
}

std::int32_t GetCardDirectory(std::int32_t port, std::int32_t slot, std::uint32_t name, std::int32_t mode,
                              std::int32_t max_entries, std::uint32_t table_address) {
  if (!BeginRequest(kCardFnGetDirectory)) return kCardBusy;
  g_request.port = port;
  g_request.table = table_address;
  g_request.path = ReadGuestString(name, kCardNameMax);
  MemoryCardFolder* card = CardFor(port);
  if (!card) {
    g_request.result = kCardNoCard;
  } else if (!card->formatted()) {
    g_request.result = kCardNotFormatted;
  } else {
    // The listing is a snapshot taken now, so the sync only has to copy it out. A negative limit
    // becomes 0 and gives an empty listing with result 0.
    g_request.listing = card->List(g_request.path, static_cast<std::uint64_t>(std::max(max_entries, 0)));
    g_request.result = static_cast<std::int32_t>(g_request.listing.size());
  }
  return 0;
}

std::int32_t OpenCardFile(std::int32_t port, std::int32_t slot, std::uint32_t name, std::int32_t mode) {
  return SubmitPath(kCardFnOpen, port, name, mode);
}

std::int32_t CloseCardFile(std::int32_t fd) { return SubmitFd(kCardFnClose, fd); }
std::int32_t FlushCardFile(std::int32_t fd) { return SubmitFd(kCardFnFlush, fd); }

std::int32_t ReadCardFile(std::int32_t fd, std::uint32_t buffer, std::int32_t size) {
  if (!BeginRequest(kCardFnRead)) return kCardBusy;
  g_request.fd = fd;
  g_request.buffer = buffer;
  g_request.size = size;
  return 0;
}

std::int32_t WriteCardFile(std::int32_t fd, std::uint32_t buffer, std::int32_t size) {
  if (!BeginRequest(kCardFnWrite)) return kCardBusy;
  g_request.fd = fd;
  g_request.buffer = buffer;
  g_request.size = size;
  // The bytes are taken now, so later changes of that guest memory do not
  // reach the file; a size the card could never hold is refused at once,
  // without copying anything.
  if (static_cast<std::uint64_t>(std::max(size, 0)) > kCardBytes) {
    g_request.oversize = 1;
  } else if (size > 0) {
    g_request.data.resize(static_cast<std::size_t>(size));
    guest::GuestMemory::Instance().Read(buffer, g_request.data.data(), static_cast<std::uint32_t>(size));
  }
  return 0;
}

std::int32_t MakeCardDirectory(std::int32_t port, std::int32_t slot, std::uint32_t name) {
  return SubmitPath(kCardFnMakeDirectory, port, name, 0);
}

std::int32_t DeleteCardEntry(std::int32_t port, std::int32_t slot, std::uint32_t name) {
  return SubmitPath(kCardFnDelete, port, name, 0);
}

std::int32_t FormatCard(std::int32_t port, std::int32_t slot) {
  if (!BeginRequest(kCardFnFormat)) return kCardBusy;
  g_request.port = port;
  return 0;
}

// Returns -1 when nothing is pending, 0 when a mode 1 poll comes too early, and 1 once the request
// has finished. Any other mode completes the request at once, whatever the vertical blank count.
// The card function's own outcome goes to result_address, not into the return value.
std::int32_t SyncCardRequest(std::int32_t mode, std::uint32_t command_address, std::uint32_t result_address) {
  if (!g_request.busy) return -1;
  if (mode == 1 && GameRuntime::Instance().VblankCount() < g_request.due) return 0;
  if (g_request.type == kCardFnGetInfo) {
    for (int i = 0; i < 3; ++i)
      if (g_request.info_address[i] != 0)
        guest::StoreU32(g_request.info_address[i], static_cast<std::uint32_t>(g_request.info_value[i]));
  } else if (g_request.type == kCardFnGetDirectory) {
    // Entries are packed 64 bytes apart, so the third one lands at table + 128.
    for (std::size_t i = 0; i < g_request.listing.size(); ++i)
      WriteDirectoryEntry(g_request.table + kDirectoryEntryBytes * static_cast<std::uint32_t>(i),
                          g_request.listing[i]);
  } else {
    g_request.result = Execute();
  }
  // Only the busy mark is dropped; type and result stay readable through PendingCardRequest until
  // the next request or a reset.
  g_request.busy = 0;
  if (command_address != 0) guest::StoreU32(command_address, static_cast<std::uint32_t>(g_request.type));
  if (result_address != 0) guest::StoreU32(result_address, static_cast<std::uint32_t>(g_request.result));
  return 1;
}

std::int32_t ResetCardLibrary() {
  g_request = CardRequest{};
  // Slots are emptied without a flush, so changes not yet flushed are discarded.
  for (auto& slot : g_slots) slot = CardFileSlot{};
  g_card_type = 2;
  return 0;
}

void SetCardTypeForTesting(std::int32_t type) { g_card_type = type; }

const CardRequest& PendingCardRequest() { return g_request; }
// The index must be from 0 to kCardFileSlots - 1.
const CardFileSlot& CardSlot(int index) { return g_slots[index]; }

}  // namespace tavo::sce
