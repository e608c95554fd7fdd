/*
 * Serves hard-disk requests, one file, directory, partition or device operation per handler,
 * through the sce file calls. func_0025BF70 waits on a semaphore, takes the request from the
 * channel and picks a handler by the request's first word. A handler reads its arguments from the
 * request, leaves its results there and usually passes the call's answer through Report, which
 * fills the request's status word. Facts about the whole device, such as its size, piece size and
 * totals, are kept in the channel; func_0025C410 relies on the ones that func_0025CD70 and
 * func_0025CF10 put there.
 */
#include "saving/hdd_library.h"

#include "cdvd.h"
#include "guest_libc.h"
#include "guest_memory.h"
#include "framework/guest_frame.h"
#include "saving/save_manager.h"
#include "sce_runtime.h"
#include "session_log.h"

namespace tavo::game {

using guest::GuestCallArgs;
using guest::GuestCallResult;
using guest::LoadS32;
using guest::LoadU16;
using guest::LoadU32;
using guest::StoreU32;
using guest::StoreU8;
using namespace hdd_channel;

namespace {

// Guest data of the game: formats and names.
constexpr std::uint32_t kDeviceNameFormat = 0x4116A8u;
constexpr std::uint32_t kPartitionNameFormat = 0x4116C8u;
constexpr std::uint32_t kPartitionPathFormat = 0x4116D0u;
constexpr std::uint32_t kFormatDeviceString = 0x4116D8u;
constexpr std::uint32_t kReserveSizeString = 0x4116E0u;
constexpr std::uint32_t kNamedPathFormat = 0x411690u;
constexpr std::uint32_t kSizeFormatLarge = 0x411698u;
constexpr std::uint32_t kSizeFormatSmall = 0x4116A0u;
constexpr std::uint32_t kRequestPathFormat = 0x40A8E0u;
constexpr std::uint32_t kRequestPathFormat5 = 0x40A900u;
constexpr std::uint32_t kFolderFormat = 0x40A918u;
constexpr std::uint32_t kSaveFolderString = 0x40A928u;
constexpr std::uint32_t kSavePartitionString = 0x40A938u;
// Words holding the addresses of names. The path builders take index 0 to mean that no named entry
// is wanted, so they do not read entry 0. kCountPartitionPointer is entry 5 of this table:
// 0x3F6A74 - 0x3F6A60 = 20 = 5 * 4.
constexpr std::uint32_t kNamedPathTable = 0x3F6A60u;
constexpr std::uint32_t kCountPartitionPointer = 0x3F6A74u;
constexpr std::uint32_t kGameEntryName = 0x4116B0u;
constexpr std::uint32_t kDotName = 0x4116B8u;
constexpr std::uint32_t kDotDotName = 0x4116C0u;
constexpr std::uint32_t kCountFolderNames = 0x4116F0u;  // two words
constexpr std::uint32_t kPowerOffDevice0 = 0x411680u;
constexpr std::uint32_t kPowerOffDevice1 = 0x411688u;

// Request fields.
constexpr std::uint32_t kStatus = 4;
// Offsets are shared between kinds of request. The word at 8 is a descriptor for the file and
// directory handlers but an argument of the mount call in func_0025D2A8, and the word at 12 is a
// name index, a unit number, an entry count or a file position depending on the handler.
constexpr std::uint32_t kDescriptor = 8;
// Room for 256 bytes of text: 52 + 256 = 308, where kPathCopy starts, and 308 + 256 = 564, where
// the request's own name strings start.
constexpr std::uint32_t kPath = 52;
constexpr std::uint32_t kPathCopy = 308;
// These two hold addresses of paths, not text. They lie inside the range of kPath, so a request
// uses either the built path or these pointers, not both.
constexpr std::uint32_t kPathA = 112;
constexpr std::uint32_t kPathB = 116;

// Directory entry fields as the file-system reads them.
constexpr std::uint32_t kDirentBytes = 336;
// The top four bits of the mode give the kind of entry. func_0025DAD0 sets 0x1000 on a directory
// it makes and func_0025D6B8 sets 0x2000 on a file it creates; the counting code tests the same
// bits.
constexpr std::uint32_t kDirentMode = 0;
constexpr std::uint32_t kDirentSize = 8;
constexpr std::uint32_t kDirentAttr = 40;
constexpr std::uint32_t kDirentAttr2 = 44;
constexpr std::uint32_t kDirentName = 64;

// File-system errors come back negative and are stored positive: the literal 28 that func_0025C410
// writes to the status is the same error as kErrNoSpace passed through Report.
constexpr std::int32_t kErrNoEntry = -2;
constexpr std::int32_t kErrNoSpace = -28;

struct Call {
  std::uint32_t channel;
  std::uint32_t request;
};
// Slot 0 is the channel and slot 1 the request, the order in which func_0025BF70 fills them.
Call Arguments(const GuestCallArgs* args) {
  return {static_cast<std::uint32_t>(args->slot[0]), static_cast<std::uint32_t>(args->slot[1])};
}

GuestCallResult* Return(GuestCallResult* result, std::int32_t value) {
  *result = GuestCallResult{};
  // Sign-extended to the full 64-bit register, so -1 becomes all ones and not 0x00000000FFFFFFFF.
  result->value[0] = static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
  return result;
}

std::int32_t Word(std::uint32_t address) { return LoadS32(address); }
void SetWord(std::uint32_t address, std::int32_t value) { StoreU32(address, static_cast<std::uint32_t>(value)); }

// A library answer into the request: 0 or the positive error, and 1 or -1.
std::int32_t Report(std::uint32_t request, std::int32_t answer) {
  // For example, -28 stores 28 and returns -1, while a descriptor or byte count of 5 stores 0 and
  // returns 1. The number itself is lost here, so a handler that needs it stores it in the request
  // separately.
  if (answer < 0) {
    SetWord(request + kStatus, -answer);
    return -1;
  }
  SetWord(request + kStatus, 0);
  return 1;
}

// Handlers on a descriptor: a closed one (negative) fails without a call.
bool DescriptorClosed(std::uint32_t request) {
  if (Word(request + kDescriptor) >= 0) return false;
  // The status is -1 here, where Report would have stored a positive error.
  SetWord(request + kStatus, -1);
  return true;
}

void Format(std::uint32_t destination, std::uint32_t format, std::initializer_list<std::uint32_t> values) {
  // Six values at most: that is what the longest path format takes, and a seventh would be written
  // past the array.
  std::uint64_t words[6] = {};
  std::uint32_t n = 0;
  for (const std::uint32_t v : values) words[n++] = v;
  sce::FormatGuestString(destination, format, words, n);
}

// The name is text inside the channel record, so this is its address and not a loaded word.
std::uint32_t DeviceName(std::uint32_t channel) { return channel + kDeviceName; }

// The request's path: a named entry of the game's path table, or the path
// built from the request's own strings.
void HddRequestPath(std::uint32_t channel, std::uint32_t request) {
  // Writes to kPath and replaces the text of an earlier call, so handlers build the path right
  // before using it. Index 2, for example, takes the name whose address is at kNamedPathTable + 8.
  const std::uint32_t index = LoadU32(request + 12);
  if (index != 0)
    Format(request + kPath, kNamedPathFormat, {DeviceName(channel), LoadU32(kNamedPathTable + 4u * index)});
  else
    Format(request + kPath, kRequestPathFormat,
           {DeviceName(channel), request + 564, request + 630, request + 639, request + 648, request + 653});
}

// Reads a directory until the stub (or a real file system) answers 0 or
// fails, at most kHddMaxDirectoryReads entries; `entry` sees each one.
template <typename Entry>
std::int32_t ReadDirectory(std::int32_t descriptor, std::uint32_t dirent, Entry entry) {
  // The entry callback gets no argument: it reads the caller's dirent buffer, which the next read
  // overwrites, so it has to take what it needs at once. The descriptor stays open on return, and
  // closing it is left to the caller or a later request.
  for (int i = 0; i < kHddMaxDirectoryReads; ++i) {
    const std::int32_t r = sce::sceDread(descriptor, dirent);
    if (r <= 0) return r;
    entry();
  }
  LogOnce("saving:hdd-dread-limit", platform::kLogWarn, "game",
          "HDD directory listing stopped after %d entries", kHddMaxDirectoryReads);
  // Reaching the limit counts as a normal end, so callers keep what they have gathered so far.
  return 0;
}

bool NameIs(std::uint32_t dirent, std::uint32_t name) {
  return sce::CompareGuestStrings(dirent + kDirentName, name) == 0;
}

// Counts a folder's entries that are the game's files.
std::int32_t HddCountEntries(std::int32_t descriptor) {
  // An entry counts only if it passes all the tests below. The two dot names, the 0x4000 kind and
  // files with a colon in their name are left out, and what remains needs both attribute words
  // equal to 0xFFFF.
  GuestFrame dirent(kDirentBytes);
  std::int32_t count = 0;
  const std::int32_t r = ReadDirectory(descriptor, dirent.at(0), [&] {
    const std::uint32_t d = dirent.at(0);
    const std::uint32_t mode = LoadU32(d + kDirentMode) & 0xF000u;
    const std::uint32_t attr = LoadU32(d + kDirentAttr);
    if (NameIs(d, kDotName) || NameIs(d, kDotDotName)) return;
    if (mode == 0x4000u) return;
    // A directory needs bit 0x4000 in its first attribute word. 0xFFFF contains that bit, so a
    // directory that meets the last test meets this one too.
    if (mode == 0x1000u && !(attr & 0x4000u)) return;
    if (mode == 0x2000u && sce::FindGuestChar(d + kDirentName, ':') != 0) return;
    if (LoadU32(d + kDirentAttr) != 0xFFFFu || LoadU32(d + kDirentAttr2) != 0xFFFFu) return;
    ++count;
  });
  // A read error wins over the entries counted before it, so a negative answer is an error and not
  // a count.
  return r < 0 ? r : count;
}

}  // namespace

// The I/O thread: waits for a request, serves it through the handler table.
// With the semaphore stub failing at once the wait never blocks, so the body
// serves at most one request per call and returns when the wait fails.
GuestCallResult* func_0025BF70(GuestCallResult* result, GuestCallArgs* args) {
  const std::uint32_t channel = static_cast<std::uint32_t>(args->slot[0]);
  if (sce::WaitSema(Word(channel + kSemaphore)) < 0) {
    LogOnce("saving:hdd-io-thread", platform::kLogWarn, "game",
            "HDD I/O thread: its semaphore wait failed (the thread ends)");
    return Return(result, 0);
  }
  // The state word is 2 while a request is being served and goes back to 1 afterwards, also when
  // the code is out of range and no handler runs.
  SetWord(channel + kServerState, 2);
  const std::uint32_t request = LoadU32(channel + kRequest);
  const std::uint32_t code = LoadU32(request);
  if (code < kHddHandlerCount) {
    GuestCallArgs call{};
    call.slot[0] = channel;
    call.slot[1] = request;
    // The handler's return value is dropped. The outcome reaches the requester through what the
    // handler wrote into the request and the channel.
    GuestCallResult ignored{};
    guest::CallTranslatedIndirect(&ignored, LoadU32(kHddHandlerTable + 4u * code), &call);
  }
  SetWord(channel + kServerState, 1);
  return Return(result, 0);
}

// The power-off thread: on its semaphore, the devices' power-off calls. A
// failed wait ends it (the stub fails at once; a loop would never end).
GuestCallResult* func_0025C108(GuestCallResult* result, GuestCallArgs* args) {
  if (sce::WaitSema(static_cast<std::int32_t>(args->slot[0])) < 0) {
    LogOnce("saving:hdd-power-thread", platform::kLogWarn, "game",
            "HDD power-off thread: its semaphore wait failed (the thread ends)");
    return Return(result, 0);
  }
  // The answers are not looked at, so an error from one device does not keep the others from being
  // switched off. sceCdPowerOff turns the console itself off and therefore comes last.
  sce::sceDevctl(kPowerOffDevice0, 0x5003, 0, 0, 0, 0);
  sce::sceDevctl(kPowerOffDevice1, 0x4806, 0, 0, 0, 0);
  sce::sceCdPowerOff(0);
  return Return(result, 0);
}

// Signals the semaphore whose number arrives in slot 0. The i form of the call is the one meant
// for interrupt handlers, where the plain SignalSema must not be used.
GuestCallResult* func_0025C178(GuestCallResult* result, GuestCallArgs* args) {
  return Return(result, sce::iSignalSema(static_cast<std::int32_t>(args->slot[0])));
}

// Creates the entry and closes it again at once: flag 0x200 is the create flag. A failed open goes
// straight to Report; otherwise the answer of the close decides the outcome.
GuestCallResult* func_0025C340(GuestCallResult* result, GuestCallArgs* args) {
  const Call c = Arguments(args);
  HddRequestPath(c.channel, c.request);
  std::int32_t answer = sce::sceOpen(c.request + kPath, 0x200);
  if (answer >= 0) answer = sce::sceClose(answer);
  return Return(result, Report(c.request, answer));
}

GuestCallResult* func_0025C3A0(GuestCallResult* result, GuestCallArgs* args) {
  const Call c = Arguments(args);
  // Size text from the request, sent with the same command that func_0025C410 uses to add a piece.
  // The length includes the closing zero, hence the + 1.
  const std::uint32_t text = c.request + 648;
  return Return(result, Report(c.request, sce::sceIoctl2(Word(c.request + kDescriptor), 0x6801, text,
                                                         sce::GuestStringLength(text) + 1, 0, 0)));
}

// Creates a file of the wanted size (+20) from pieces, halving the piece size
// while the device answers "no space".
GuestCallResult* func_0025C410(GuestCallResult* result, GuestCallArgs* args) {
  const Call c = Arguments(args);
  std::uint32_t wanted = LoadU32(c.request + 20);
  // The space taken by entries other than the game's is subtracted from the device size, and the
  // wanted size must be strictly below the rest. With a device size of 1000 and 400 in other
  // entries, 599 passes and 600 is refused. Both channel words have to be filled by earlier
  // requests.
  if (wanted >= LoadU32(c.channel + kDeviceSize) - LoadU32(c.channel + kOtherSizes)) {
    SetWord(c.request + kStatus, 28);
    return Return(result, -1);
  }
  GuestFrame size_text(32);
  // Turns a piece size into the text the device expects: 0x40000 gives 0x40000 / 2048 = 128 in the
  // small format, and 0x400000 gives 2 in the large one. It is called again after each halving,
  // because the text does not follow the number by itself.
  auto piece_text = [&](std::uint32_t piece) {
    if (piece < 0x200000u)
      Format(size_text.at(0), kSizeFormatSmall, {piece / 2048u});
    else
      Format(size_text.at(0), kSizeFormatLarge, {piece / 0x200000u});
  };
  std::uint32_t piece = LoadU32(c.channel + kPieceSize);
  std::int32_t fd = -1;
  for (;;) {  // halves each time: ends below 0x40000 at the latest
    if (piece < 0x40000u) {
      SetWord(c.request + kStatus, 28);
      return Return(result, -1);
    }
    piece_text(piece);
    // A named entry has its text fixed in the table, so both paths are equal. A built path takes
    // the piece size from size_text, and its two versions differ only in the second string: +564
    // for creating, +597 for opening again.
    if (LoadU32(c.request + 12) != 0) {
      HddRequestPath(c.channel, c.request);
      sce::CopyGuestString(c.request + kPathCopy, c.request + kPath);
    } else {
      Format(c.request + kPath, kRequestPathFormat,
             {DeviceName(c.channel), c.request + 564, c.request + 630, c.request + 639, size_text.at(0),
              c.request + 653});
      Format(c.request + kPathCopy, kRequestPathFormat,
             {DeviceName(c.channel), c.request + 597, c.request + 630, c.request + 639, size_text.at(0),
              c.request + 653});
    }
    fd = sce::sceOpen(c.request + kPath, 0x200);
    // Only "no space" is retried, and only above 0x80000. Starting at 0x200000, the sizes tried
    // are 0x200000, 0x100000 and 0x80000; if the last one fails as well, its error is reported
    // below.
    if (fd != kErrNoSpace || piece <= 0x80000u) break;
    piece /= 2;
  }
  if (fd < 0) return Return(result, Report(c.request, fd));
  sce::sceClose(fd);
  // The file now holds one piece. The comparison keeps the unsigned remainder from wrapping below
  // zero: 0x500000 wanted with pieces of 0x200000 leaves 0x300000, then 0x100000, then 0.
  wanted = piece >= wanted ? 0 : wanted - piece;
  if (wanted > 0) {
    // The rest is added to the existing file through an open descriptor, so it is opened again
    // under the second path.
    fd = sce::sceOpen(c.request + kPathCopy, 3);
    if (fd < 0) return Return(result, Report(c.request, fd));
    while (wanted > 0) {  // each round uses a piece up or halves it
      // Adding may go one step smaller than creating: a piece of 0x40000 is still tried, and the
      // next halving to 0x20000 ends the request. The descriptor is closed on this and every other
      // way out of the loop.
      if (piece < 0x40000u) {
        sce::sceClose(fd);
        return Return(result, Report(c.request, kErrNoSpace));
      }
      piece_text(piece);
      const std::int32_t r =
          sce::sceIoctl2(fd, 0x6801, size_text.at(0), sce::GuestStringLength(size_text.at(0)) + 1, 0, 0);
      if (r == kErrNoSpace) {
        piece /= 2;
        continue;
      }
      if (r < 0) {
        sce::sceClose(fd);
        return Return(result, Report(c.request, r));
      }
      wanted = piece >= wanted ? 0 : wanted - piece;
    }
    sce::sceClose(fd);
  }
  return Return(result, Report(c.request, 0));
}

// Removes the entry at the built path; the answer of the removal is the outcome.
GuestCallResult* func_0025C7E0(GuestCallResult* result, GuestCallArgs* args) {
  const Call c = Arguments(args);
  HddRequestPath(c.channel, c.request);
  return Return(result, Report(c.request, sce::sceRemove(c.request + kPath)));
}

GuestCallResult* func_0025C838(GuestCallResult* result, GuestCallArgs* args) {
  const Call c = Arguments(args);
  HddRequestPath(c.channel, c.request);
  // The file's record goes to +660, behind the request's name strings. The return value is 0
  // whatever happens, and the status word is written only on failure, so a requester has to look
  // at the status.
  const std::int32_t r = sce::sceGetstat(c.request + kPath, c.request + 660);
  if (r < 0) SetWord(c.request + kStatus, -r);
  return Return(result, 0);
}

GuestCallResult* func_0025C888(GuestCallResult* result, GuestCallArgs* args) {
  const Call c = Arguments(args);
  HddRequestPath(c.channel, c.request);
  const std::int32_t fd = sce::sceOpen(c.request + kPath, Word(c.request + 24));
  // Stored even when the open failed: the negative value is what DescriptorClosed recognises in a
  // later request.
  SetWord(c.request + kDescriptor, fd);
  return Return(result, Report(c.request, fd));
}

GuestCallResult* func_0025C8E8(GuestCallResult* result, GuestCallArgs* args) {
  const Call c = Arguments(args);
  if (DescriptorClosed(c.request)) return Return(result, -1);
  const std::int32_t r = Report(c.request, sce::sceClose(Word(c.request + kDescriptor)));
  // The descriptor is given up only after a successful close. A second close then fails in
  // DescriptorClosed without reaching the device, while a failed close can be requested again.
  if (r == 1) SetWord(c.request + kDescriptor, -1);
  return Return(result, r);
}

GuestCallResult* func_0025C948(GuestCallResult* result, GuestCallArgs* args) {
  const Call c = Arguments(args);
  const std::int32_t fd = sce::sceDopen(DeviceName(c.channel));
  if (fd < 0) return Return(result, Report(c.request, fd));
  GuestFrame dirent(kDirentBytes);
  // Becomes 1 if the device has an entry named as the text at +564. It is cleared only after the
  // device has opened, so it is meaningful only when the request succeeds.
  SetWord(c.request + 16, 0);
  const std::int32_t r = ReadDirectory(fd, dirent.at(0), [&] {
    if (NameIs(dirent.at(0), c.request + 564)) SetWord(c.request + 16, 1);
  });
  // Closed before the read result is examined, so a failed listing does not keep the descriptor
  // open.
  sce::sceDclose(fd);
  return Return(result, Report(c.request, r < 0 ? r : 0));
}

GuestCallResult* func_0025CA50(GuestCallResult* result, GuestCallArgs* args) {
  const Call c = Arguments(args);
  GuestFrame name(16);
  Format(name.at(0), kDeviceNameFormat, {LoadU32(c.request + 12)});
  // Only an answer of 1 sets the device flag and leads to the second command, whose answer is then
  // reported. Any other answer, errors included, clears the flag and is reported as success, so
  // the flag tells the difference.
  if (sce::sceDevctl(name.at(0), 0x5004, 0, 0, 0, 0) == 1) {
    StoreU8(c.channel + kDeviceFlag, 1);
    return Return(result, Report(c.request, sce::sceDevctl(name.at(0), 0x5005, 0, 0, 0, 0)));
  }
  StoreU8(c.channel + kDeviceFlag, 0);
  return Return(result, Report(c.request, 0));
}

GuestCallResult* func_0025CB00(GuestCallResult* result, GuestCallArgs* args) {
  const Call c = Arguments(args);
  const std::int32_t fd = sce::sceDopen(DeviceName(c.channel));
  SetWord(c.request + kDescriptor, fd);
  // Counts the entries read so far; func_0025CBB0 adds to it, so opening starts it at zero.
  SetWord(c.request + 12, 0);
  return Return(result, Report(c.request, fd));
}

GuestCallResult* func_0025CB50(GuestCallResult* result, GuestCallArgs* args) {
  const Call c = Arguments(args);
  if (DescriptorClosed(c.request)) return Return(result, -1);
  const std::int32_t r = Report(c.request, sce::sceDclose(Word(c.request + kDescriptor)));
  if (r == 1) SetWord(c.request + kDescriptor, -1);
  return Return(result, r);
}

GuestCallResult* func_0025CBB0(GuestCallResult* result, GuestCallArgs* args) {
  const Call c = Arguments(args);
  if (DescriptorClosed(c.request)) return Return(result, -1);
  // Reads one entry into the buffer whose address is at +16. The end of the directory (0) is
  // reported as 1 just like an entry, so the requester recognises the end by the count at +12 not
  // having moved.
  const std::int32_t r = sce::sceDread(Word(c.request + kDescriptor), LoadU32(c.request + 16));
  if (r > 0) SetWord(c.request + 12, Word(c.request + 12) + 1);
  return Return(result, Report(c.request, r));
}

namespace {

// Read or write on descriptor +8: buffer +28, size +32, count into +36.
GuestCallResult* HddTransferB(GuestCallResult* result, GuestCallArgs* args, bool write) {
  const Call c = Arguments(args);
  if (DescriptorClosed(c.request)) return Return(result, -1);
  const std::int32_t fd = Word(c.request + kDescriptor);
  const std::uint32_t buffer = LoadU32(c.request + 28);
  const std::int32_t size = Word(c.request + 32);
  const std::int32_t n = write ? sce::sceWrite(fd, buffer, size) : sce::sceRead(fd, buffer, size);
  // The byte count may be smaller than the size asked for and still be reported as success. On an
  // error the old value stays in place.
  if (n >= 0) SetWord(c.request + 36, n);
  return Return(result, Report(c.request, n));
}

// Read or write on descriptor +8: buffer +24, size +16; count into +20 and
// added to the position +12.
GuestCallResult* HddTransferA(GuestCallResult* result, GuestCallArgs* args, bool write) {
  const Call c = Arguments(args);
  const std::int32_t fd = Word(c.request + kDescriptor);
  const std::uint32_t buffer = LoadU32(c.request + 24);
  const std::int32_t size = Word(c.request + 16);
  const std::int32_t n = write ? sce::sceWrite(fd, buffer, size) : sce::sceRead(fd, buffer, size);
  // The position follows the bytes really moved: at position 4096, a read of 512 that gets 100
  // leaves 4196. An error changes neither word.
  if (n >= 0) {
    SetWord(c.request + 20, n);
    SetWord(c.request + 12, Word(c.request + 12) + n);
  }
  return Return(result, Report(c.request, n));
}

void PartitionPath(std::uint32_t channel, std::uint32_t request) {
  // Works as HddRequestPath does, but with this kind of request's layout: the index is at +16 and
  // the text is written from +28 on.
  const std::uint32_t index = LoadU32(request + 16);
  if (index != 0)
    Format(request + 28, kPartitionPathFormat, {DeviceName(channel), LoadU32(kNamedPathTable + 4u * index)});
  else
    Format(request + 28, kRequestPathFormat5,
           {DeviceName(channel), request + 564, request + 630, request + 639, request + 648, request + 653});
}

}  // namespace

GuestCallResult* func_0025CC20(GuestCallResult* result, GuestCallArgs* args) { return HddTransferB(result, args, false); }
GuestCallResult* func_0025CC90(GuestCallResult* result, GuestCallArgs* args) { return HddTransferB(result, args, true); }

GuestCallResult* func_0025CD00(GuestCallResult* result, GuestCallArgs* args) {
  const Call c = Arguments(args);
  if (DescriptorClosed(c.request)) return Return(result, -1);
  // Offset at +40, origin at +44; the resulting position goes to +48.
  const std::int32_t r = sce::sceLseek(Word(c.request + kDescriptor), Word(c.request + 40), Word(c.request + 44));
  if (r >= 0) SetWord(c.request + 48, r);
  return Return(result, Report(c.request, r));
}

GuestCallResult* func_0025CD70(GuestCallResult* result, GuestCallArgs* args) {
  const Call c = Arguments(args);
  const std::uint32_t device = DeviceName(c.channel);
  const std::int32_t state = sce::sceDevctl(device, 0x4807, 0, 0, 0, 0);
  // An error is kept in the channel as state 3 as well as being reported.
  StoreU8(c.channel + kDeviceState, static_cast<std::uint8_t>(state < 0 ? 3 : state));
  if (state < 0) return Return(result, Report(c.request, state));
  // The sizes are asked for only in state 0, and the other two values only if the device size is
  // above 0. In other cases the channel keeps its earlier numbers while the request succeeds. An
  // error halfway keeps the values already stored.
  if (state == 0) {
    const std::int32_t size = sce::sceDevctl(device, 0x4802, 0, 0, 0, 0);
    if (size < 0) return Return(result, Report(c.request, size));
    SetWord(c.channel + kDeviceSize, size);
    if (size > 0) {
      const std::int32_t word = sce::sceDevctl(device, 0x480A, 0, 0, 0, 0);
      if (word < 0) return Return(result, Report(c.request, word));
      SetWord(c.channel + kDeviceWord, word);
      const std::int32_t piece = sce::sceDevctl(device, 0x4801, 0, 0, 0, 0);
      if (piece < 0) return Return(result, Report(c.request, piece));
      SetWord(c.channel + kPieceSize, piece);
    }
  }
  return Return(result, Report(c.request, 0));
}

// Refuses whatever is asked and leaves the request's status word alone.
GuestCallResult* func_0025CF08(GuestCallResult* result, GuestCallArgs*) { return Return(result, -1); }

GuestCallResult* func_0025CF10(GuestCallResult* result, GuestCallArgs* args) {
  const Call c = Arguments(args);
  // On failure the three totals are set to -1 together, so that sums from an earlier listing are
  // not taken for current ones.
  auto fail = [&](std::int32_t answer) {
    for (const std::uint32_t f : {kGameSizes, kLargestGameSize, kOtherSizes}) SetWord(c.channel + f, -1);
    return Return(result, Report(c.request, answer));
  };
  const std::int32_t fd = sce::sceDopen(DeviceName(c.channel));
  if (fd < 0) return fail(fd);
  GuestFrame dirent(kDirentBytes);
  // Entries named kGameEntryName are summed apart from the rest, and the largest is kept. Sizes of
  // 100 and 300 for the game and 50 for another entry give 400, 300 and 50. The channel is written
  // only after the whole listing has succeeded.
  std::uint32_t game = 0, largest = 0, other = 0;
  const std::int32_t r = ReadDirectory(fd, dirent.at(0), [&] {
    const std::uint32_t size = LoadU32(dirent.at(0) + kDirentSize);
    if (NameIs(dirent.at(0), kGameEntryName)) {
      game += size;
      if (size > largest) largest = size;
    } else {
      other += size;
    }
  });
  sce::sceDclose(fd);
  if (r < 0) return fail(r);
  StoreU32(c.channel + kGameSizes, game);
  StoreU32(c.channel + kLargestGameSize, largest);
  StoreU32(c.channel + kOtherSizes, other);
  return Return(result, Report(c.request, 0));
}

GuestCallResult* func_0025D2A8(GuestCallResult* result, GuestCallArgs* args) {
  const Call c = Arguments(args);
  GuestFrame name(16);
  // The unit number at +12 makes the name to mount under; func_0025D488 and func_0025D5B8 build
  // the same name from it to unmount or sync.
  Format(name.at(0), kPartitionNameFormat, {LoadU32(c.request + 12)});
  PartitionPath(c.channel, c.request);
  const std::int32_t mounted = sce::sceMount(name.at(0), c.request + 28, Word(c.request + 8), 0);
  if (mounted < 0) return Return(result, Report(c.request, mounted));
  const std::int32_t a = sce::sceDevctl(name.at(0), 0x5001, 0, 0, 0, 0);
  // The second command is skipped when the first has failed, and b then carries the first error.
  const std::int32_t b = a < 0 ? a : sce::sceDevctl(name.at(0), 0x5002, 0, 0, 0, 0);
  if (a < 0 || b < 0) {
    // Undoes the mount, so a failed request does not leave the unit occupied. After success the
    // partition stays mounted until it is unmounted by another request.
    sce::sceUmount(name.at(0));
    return Return(result, Report(c.request, a < 0 ? a : b));
  }
  SetWord(c.request + 20, a);
  SetWord(c.request + 24, b);
  return Return(result, Report(c.request, 0));
}

GuestCallResult* func_0025D488(GuestCallResult* result, GuestCallArgs* args) {
  const Call c = Arguments(args);
  GuestFrame name(16);
  Format(name.at(0), kPartitionNameFormat, {LoadU32(c.request + 12)});
  return Return(result, Report(c.request, sce::sceUmount(name.at(0))));
}

GuestCallResult* func_0025D4E8(GuestCallResult* result, GuestCallArgs* args) {
  const Call c = Arguments(args);
  // sceFormat takes its argument by address with a length, so the word from +20 is copied to guest
  // memory and passed as 4 bytes.
  GuestFrame word(16);
  StoreU32(word.at(0), LoadU32(c.request + 20));
  PartitionPath(c.channel, c.request);
  return Return(result, Report(c.request, sce::sceFormat(kFormatDeviceString, c.request + 28, word.at(0), 4)));
}

GuestCallResult* func_0025D5B8(GuestCallResult* result, GuestCallArgs* args) {
  const Call c = Arguments(args);
  GuestFrame name(16);
  Format(name.at(0), kPartitionNameFormat, {LoadU32(c.request + 12)});
  return Return(result, Report(c.request, sce::sceSync(name.at(0), 0)));
}

GuestCallResult* func_0025D618(GuestCallResult* result, GuestCallArgs* args) {
  const Call c = Arguments(args);
  // The file's record is written into the request from +44 on and ends before the path pointer at
  // 112; func_0025D668 takes the record from the same place to set it.
  return Return(result, Report(c.request, sce::sceGetstat(LoadU32(c.request + kPathA), c.request + 44)));
}

GuestCallResult* func_0025D668(GuestCallResult* result, GuestCallArgs* args) {
  const Call c = Arguments(args);
  return Return(result, Report(c.request, sce::sceChstat(LoadU32(c.request + kPathA), c.request + 44, 2)));
}

GuestCallResult* func_0025D6B8(GuestCallResult* result, GuestCallArgs* args) {
  const Call c = Arguments(args);
  const std::uint32_t path = LoadU32(c.request + kPathA);
  const std::int32_t flags = Word(c.request + 28);
  const std::int32_t fd = sce::sceOpen(path, flags);
  // Any failure is stored as plain -1, while the real error goes to the status through Report. The
  // count and the position start at zero with every open.
  SetWord(c.request + kDescriptor, fd < 0 ? -1 : fd);
  SetWord(c.request + 20, 0);
  SetWord(c.request + 12, 0);
  // A file opened with the create flag gets its mode set too: a mode of 0x1FF becomes 0x21FF. The
  // answer is not looked at, so the outcome of the request is that of the open.
  if (fd >= 0 && (flags & 0x200)) {
    GuestFrame mode(16);
    StoreU32(mode.at(0), LoadU16(c.request + 32) | 0x2000u);
    sce::sceChstat(path, mode.at(0), 1);
  }
  return Return(result, Report(c.request, fd));
}

GuestCallResult* func_0025D788(GuestCallResult* result, GuestCallArgs* args) {
  const Call c = Arguments(args);
  // Closes without checking for a negative descriptor first. After success the position is reset
  // together with the descriptor, ready for the next open.
  const std::int32_t r = Report(c.request, sce::sceClose(Word(c.request + kDescriptor)));
  if (r == 1) {
    SetWord(c.request + kDescriptor, -1);
    SetWord(c.request + 12, 0);
  }
  return Return(result, r);
}

GuestCallResult* func_0025D7E0(GuestCallResult* result, GuestCallArgs* args) {
  const Call c = Arguments(args);
  const std::int32_t r = sce::sceLseek(Word(c.request + kDescriptor), Word(c.request + 36), Word(c.request + 40));
  // The seek answers with the absolute position, which replaces the running one that HddTransferA
  // adds to.
  if (r >= 0) SetWord(c.request + 12, r);
  return Return(result, Report(c.request, r));
}

GuestCallResult* func_0025D838(GuestCallResult* result, GuestCallArgs* args) { return HddTransferA(result, args, false); }
GuestCallResult* func_0025D8A0(GuestCallResult* result, GuestCallArgs* args) { return HddTransferA(result, args, true); }

GuestCallResult* func_0025D908(GuestCallResult* result, GuestCallArgs* args) {
  const Call c = Arguments(args);
  return Return(result, Report(c.request, sce::sceRemove(LoadU32(c.request + kPathA))));
}

GuestCallResult* func_0025D950(GuestCallResult* result, GuestCallArgs* args) {
  const Call c = Arguments(args);
  return Return(result,
                Report(c.request, sce::sceRename(LoadU32(c.request + kPathA), LoadU32(c.request + kPathB))));
}

GuestCallResult* func_0025D9A0(GuestCallResult* result, GuestCallArgs* args) {
  const Call c = Arguments(args);
  GuestFrame word(16);
  // Rounds the size up to a multiple of 512: 1 gives 512, 512 stays 512, 513 gives 1024, and 0
  // stays 0.
  StoreU32(word.at(0), (LoadU32(c.request + 16) + 511u) & ~511u);
  return Return(result, Report(c.request, sce::sceIoctl2(Word(c.request + kDescriptor), 0x7001, word.at(0), 4, 0, 0)));
}

GuestCallResult* func_0025DA30(GuestCallResult* result, GuestCallArgs* args) {
  const Call c = Arguments(args);
  const std::int32_t fd = sce::sceDopen(LoadU32(c.request + kPathA));
  SetWord(c.request + kDescriptor, fd < 0 ? -1 : fd);
  return Return(result, Report(c.request, fd));
}

GuestCallResult* func_0025DA80(GuestCallResult* result, GuestCallArgs* args) {
  const Call c = Arguments(args);
  const std::int32_t r = Report(c.request, sce::sceDclose(Word(c.request + kDescriptor)));
  if (r == 1) SetWord(c.request + kDescriptor, -1);
  return Return(result, r);
}

GuestCallResult* func_0025DAD0(GuestCallResult* result, GuestCallArgs* args) {
  const Call c = Arguments(args);
  const std::uint32_t path = LoadU32(c.request + kPathA);
  const std::int32_t r = sce::sceMkdir(path, LoadU16(c.request + 32));
  if (r < 0) return Return(result, Report(c.request, r));
  GuestFrame mode(16);
  // The mode is set in a second call with the directory bit added: 0x1FF becomes 0x11FF. If this
  // call fails the request fails, but the directory has already been made.
  StoreU32(mode.at(0), LoadU16(c.request + 32) | 0x1000u);
  return Return(result, Report(c.request, sce::sceChstat(path, mode.at(0), 1)));
}

GuestCallResult* func_0025DB78(GuestCallResult* result, GuestCallArgs* args) {
  const Call c = Arguments(args);
  return Return(result, Report(c.request, sce::sceRmdir(LoadU32(c.request + kPathA))));
}

// Reads the open directory to its end. The game reads on after a failed read
// and would never end on a file system that keeps failing (as the stub does):
// a failed read ends the listing here, with its error.
GuestCallResult* func_0025DBC0(GuestCallResult* result, GuestCallArgs* args) {
  const Call c = Arguments(args);
  GuestFrame dirent(kDirentBytes);
  // The entries are read and dropped, and the descriptor stays open; func_0025DA80 is the handler
  // that closes it.
  const std::int32_t r = ReadDirectory(Word(c.request + kDescriptor), dirent.at(0), [] {});
  if (r < 0) {
    LogOnce("saving:hdd-dread-failed", platform::kLogWarn, "game",
            "HDD directory read failed (%d): listing ended", r);
    return Return(result, Report(c.request, r));
  }
  SetWord(c.request + kStatus, 0);
  SetWord(c.request + 20, 0);
  return Return(result, 1);
}

// Prepares the game's save folder: open it (making it, and growing the
// partition when it is full), then count what it holds. The states can
// cycle (make, set mode, open again; grow, mount, make again); the rounds
// are bounded.
GuestCallResult* func_0025DC20(GuestCallResult* result, GuestCallArgs* args) {
  // The unit at +12 has to be mounted already, since the first step opens a folder on it;
  // func_0025D2A8 does the mounting.
  const Call c = Arguments(args);
  GuestFrame path(256);
  Format(path.at(0), kFolderFormat, {LoadU32(c.request + 12), kSaveFolderString});
  std::int32_t fd = -1;
  std::int32_t count = 0;
  int state = 0;
  // An existing folder takes three rounds (0, 3, 4) and a missing one six (0, 1, 2, 0, 3, 4). Each
  // growth adds six more (5, 6, 7, 8, 9, 1), so 32 rounds leave room for four growths: 6 + 4 * 6 =
  // 30.
  for (int round = 0; round < 32; ++round) {
    switch (state) {
      case 0:
        fd = sce::sceDopen(path.at(0));
        if (fd >= 0) {
          // Only a missing folder leads on to making it. Any other open error ends the request at
          // once.
          state = 3;
        } else if (fd == kErrNoEntry) {
          state = 1;
        } else {
          return Return(result, Report(c.request, fd));
        }
        break;
      case 1: {
        const std::int32_t r = sce::sceMkdir(path.at(0), 511);
        if (r >= 0)
          state = 2;
        else if (r == kErrNoSpace)
          state = 5;
        else
          return Return(result, Report(c.request, r));
        break;
      }
      case 2: {
        // 0x11FF is the directory bit 0x1000 with the 511 (0x1FF) that was given to sceMkdir. The
        // folder is then opened afresh from state 0, because making it gives no descriptor.
        const std::int32_t r = sce::sceChstat(path.at(0), 0x11FF, 1);
        if (r < 0) return Return(result, Report(c.request, r));
        state = 0;
        break;
      }
      case 3:
        count = HddCountEntries(fd);
        if (count < 0) {
          // The listing has failed, so the folder is closed here; state 4, which closes it
          // otherwise, is not reached.
          sce::sceDclose(fd);
          return Return(result, Report(c.request, count));
        }
        state = 4;
        break;
      case 4: {
        const std::int32_t r = sce::sceDclose(fd);
        if (r < 0) return Return(result, Report(c.request, r));
        guest::StoreU16(c.channel + kDirCount, static_cast<std::uint16_t>(count));
        return Return(result, Report(c.request, 0));
      }
      case 5: {
        // To grow, the partition is unmounted first, then opened as a whole, extended, closed and
        // mounted again in state 9.
        GuestFrame name(16);
        Format(name.at(0), kPartitionNameFormat, {LoadU32(c.request + 12)});
        const std::int32_t r = sce::sceUmount(name.at(0));
        if (r < 0) return Return(result, Report(c.request, r));
        state = 6;
        break;
      }
      case 6:
        // State 9 mounts from this same text at +28, so nothing in between may overwrite it. fd
        // can be reused for the partition, because no folder is open when the growth starts.
        Format(c.request + 28, kPartitionPathFormat, {DeviceName(c.channel), kSavePartitionString});
        fd = sce::sceOpen(c.request + 28, 3);
        if (fd < 0) return Return(result, Report(c.request, fd));
        state = 7;
        break;
      case 7: {
        const std::int32_t r = sce::sceIoctl2(fd, 0x6801, kReserveSizeString, 3, 0, 0);
        if (r < 0) {
          sce::sceClose(fd);
          return Return(result, Report(c.request, r));
        }
        state = 8;
        break;
      }
      case 8: {
        const std::int32_t r = sce::sceClose(fd);
        if (r < 0) return Return(result, Report(c.request, r));
        state = 9;
        break;
      }
      case 9: {
        GuestFrame name(16);
        Format(name.at(0), kPartitionNameFormat, {LoadU32(c.request + 12)});
        const std::int32_t r = sce::sceMount(name.at(0), c.request + 28, 0, 0);
        if (r < 0) return Return(result, Report(c.request, r));
        // Back to making the folder, which was the step that had run out of space.
        state = 1;
        break;
      }
      default:
        break;
    }
  }
  LogOnce("saving:hdd-prepare-rounds", platform::kLogWarn, "game",
          "HDD save folder preparation did not settle: given up");
  // Giving up is reported as "no space", so the status becomes 28.
  return Return(result, Report(c.request, kErrNoSpace));
}

// Counts the game's two folders on the device.
GuestCallResult* func_0025DF68(GuestCallResult* result, GuestCallArgs* args) {
  const Call c = Arguments(args);
  GuestFrame name(16);
  GuestFrame path(256);
  Format(name.at(0), kPartitionNameFormat, {LoadU32(c.request + 12)});
  // Mounts table entry 5 by itself and unmounts it on every way out after that, unlike
  // func_0025DC20, which works on a unit that is already mounted.
  Format(c.request + 28, kPartitionPathFormat, {DeviceName(c.channel), LoadU32(kCountPartitionPointer)});
  const std::int32_t mounted = sce::sceMount(name.at(0), c.request + 28, 0, 0);
  if (mounted < 0) return Return(result, Report(c.request, mounted));
  std::int32_t counts[2] = {0, 0};
  for (std::uint32_t k = 0; k < 2; ++k) {
    Format(path.at(0), kFolderFormat, {LoadU32(c.request + 12), LoadU32(kCountFolderNames + 4u * k)});
    const std::int32_t fd = sce::sceDopen(path.at(0));
    if (fd < 0) {
      if (k == 0) continue;  // a missing first folder counts nothing
      sce::sceUmount(name.at(0));
      // For the second folder any open failure is reported as a missing entry, whatever the real
      // error was.
      return Return(result, Report(c.request, kErrNoEntry));
    }
    // The first folder is counted by the rules of HddCountEntries. In the second only directories
    // count, and only those with both attribute words equal to 0xFFFF.
    if (k == 0) {
      counts[0] = HddCountEntries(fd);
    } else {
      GuestFrame dirent(kDirentBytes);
      std::int32_t marked = 0;
      const std::int32_t r = ReadDirectory(fd, dirent.at(0), [&] {
        const std::uint32_t d = dirent.at(0);
        if (NameIs(d, kDotName) || NameIs(d, kDotDotName)) return;
        if ((LoadU32(d + kDirentMode) & 0xF000u) != 0x1000u) return;
        if (LoadU32(d + kDirentAttr) != 0xFFFFu || LoadU32(d + kDirentAttr2) != 0xFFFFu) return;
        ++marked;
      });
      counts[1] = r < 0 ? r : marked;
    }
    sce::sceDclose(fd);
    // Checked after the close, so the folder is closed for a failed count as well.
    if (counts[k] < 0) {
      sce::sceUmount(name.at(0));
      return Return(result, Report(c.request, counts[k]));
    }
  }
  sce::sceUmount(name.at(0));
  // Both counts are stored only now, cut to 16 bits; a request that fails earlier leaves the
  // channel's old counts in place.
  guest::StoreU16(c.channel + kDirCount, static_cast<std::uint16_t>(counts[0]));
  guest::StoreU16(c.channel + kMarkedCount, static_cast<std::uint16_t>(counts[1]));
  return Return(result, Report(c.request, 0));
}

}  // namespace tavo::game
