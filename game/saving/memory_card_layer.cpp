/*
 * Runs memory-card work in non-blocking steps: the caller repeats the same call until it returns 1
 * (done) or -1 (failed) instead of 0. Save operations keep their step in the card work area, while
 * the card requests they issue keep theirs in the slot's record. A request is submitted in one
 * call and polled in later ones, and its outcome lands in the record for the operation to judge.
 * Poll counters, descriptors and the operation step are shared by both ports, so one operation
 * must end before another starts. InitMemoryCardLayer comes first, then SetCardSaveFile for the
 * files to be transferred.
 */
#include "saving/memory_card_layer.h"

#include "guest_libc.h"
#include "guest_memory.h"
#include "memory_card.h"
#include "framework/guest_frame.h"
#include "session_log.h"

namespace tavo::game {

using guest::LoadS32;
using guest::LoadU32;
using guest::StoreU32;

namespace {

// Step words of the single-request machines (guest words of the game's data).
constexpr std::uint32_t kInfoPolls = 0x4118A8u;
// Matching info answers in a row; the info counts as settled at 3, and a differing answer sets
// this back to 0.
constexpr std::uint32_t kInfoAgreeing = 0x4118ACu;
// Starts at 10 so that the first answer is taken as a change.
constexpr std::uint32_t kInfoPreviousResult = 0x4118B0u;
// The card library writes its answers into this word, kInfoFree and kInfoFormatted, so they must
// stay untouched while an info request is pending.
constexpr std::uint32_t kInfoType = 0x4118B4u;
constexpr std::uint32_t kInfoPreviousType = 0x4118B8u;
constexpr std::uint32_t kInfoFree = 0x4118BCu;
constexpr std::uint32_t kInfoPreviousFree = 0x4118C0u;
constexpr std::uint32_t kInfoFormatted = 0x4118C4u;
constexpr std::uint32_t kInfoPreviousFormatted = 0x4118C8u;
constexpr std::uint32_t kDirPolls = 0x4118CCu;
constexpr std::uint32_t kReadPolls = 0x4118D0u;
// The open answer's descriptor, kept in guest memory because the read and the close are submitted
// by later calls.
constexpr std::uint32_t kReadDescriptor = 0x4118D4u;
// 0 while the read goes well, -1 once it has failed but the file is still to be closed. The final
// step looks here, so a successful close cannot turn a failed read into a success.
constexpr std::uint32_t kReadPending = 0x4118D8u;
constexpr std::uint32_t kFormatPolls = 0x4118DCu;
constexpr std::uint32_t kMkdirPolls = 0x4118E4u;
constexpr std::uint32_t kWritePolls = 0x4118E8u;
constexpr std::uint32_t kWriteDescriptor = 0x4118ECu;
// Same role for the write machine as kReadPending has for the read machine.
constexpr std::uint32_t kWritePending = 0x4118F0u;
constexpr std::uint32_t kDeletePolls = 0x4118F4u;

// Counted in polls, not in time: 180 unanswered polls still report waiting and the 181st gives up.
constexpr std::int32_t kPollLimit = 180;
// Formatting gets a longer allowance: the 301st unanswered poll gives up.
constexpr std::int32_t kFormatPollLimit = 300;
constexpr std::int32_t kCardOpenReadOnly = 1;
constexpr std::int32_t kCardOpenWriteCreate = 0x203;

using namespace card_slot;

std::int32_t Get(std::uint32_t record, std::uint32_t field) { return LoadS32(record + field); }
void Set(std::uint32_t record, std::uint32_t field, std::int32_t value) {
  StoreU32(record + field, static_cast<std::uint32_t>(value));
}
std::int32_t GetWord(std::uint32_t address) { return LoadS32(address); }
void SetWord(std::uint32_t address, std::int32_t value) { StoreU32(address, static_cast<std::uint32_t>(value)); }

// Every library code below -10 means "no card".
std::int32_t Clamp(std::int32_t answer) { return answer < -10 ? kCardResultNoCard : answer; }

// Ends a machine: its request step returns to 0.
std::int32_t End(std::uint32_t record, std::int32_t result) {
  Set(record, kRequestStep, 0);
  return result;
}

// The card's info is no longer known: the next probe starts afresh.
void Invalidate(std::uint32_t record) {
  Set(record, kStatus, kCardStatusUnknown);
  Set(record, kCardType, -1);
}

// kTimedOut means PollCard has already set the result code and invalidated the record, so callers
// only have to end or redirect their machine.
enum class Poll { kWaiting, kDone, kTimedOut };

// One non-blocking poll of the pending request. Past the limit the counter is
// reset and the card's info invalidated with result code 4.
Poll PollCard(std::uint32_t record, std::uint32_t counter, std::int32_t limit, std::int32_t& answer) {
  // The library stores its answer through a guest address, so the answer word lives in a short
  // guest stack frame and is copied out before the frame goes.
  GuestFrame frame(16);
  // A return other than 1 counts as one more unanswered poll, so an error from the sync call
  // itself also runs into the limit instead of waiting forever.
  if (sce::SyncCardRequest(1, kCardCommandWord, frame.at(0)) == 1) {
    answer = LoadS32(frame.at(0));
    return Poll::kDone;
  }
  const std::int32_t polls = GetWord(counter) + 1;
  SetWord(counter, polls);
  if (polls <= limit) return Poll::kWaiting;
  SetWord(counter, 0);
  Invalidate(record);
  Set(record, kResultCode, kCardResultTimeout);
  return Poll::kTimedOut;
}

std::uint32_t Record(std::uint32_t work, std::int32_t port) { return CardSlotRecord(work, port); }
// One step word serves all the save operations. Calling a different operation while this is not 0
// would resume that one in the middle of its own steps.
std::int32_t OperationStep(std::uint32_t work) { return LoadS32(work + card_work::kOperationStep); }
void SetOperationStep(std::uint32_t work, std::int32_t step) {
  StoreU32(work + card_work::kOperationStep, static_cast<std::uint32_t>(step));
}
std::int32_t FileIndex(std::uint32_t work) { return LoadS32(work + card_work::kFileIndex); }
void SetFileIndex(std::uint32_t work, std::int32_t index) {
  StoreU32(work + card_work::kFileIndex, static_cast<std::uint32_t>(index));
}
// Bit n of the mask selects file n: a mask of 0x25 selects files 0, 2 and 5. The range test comes
// first because shifting a 32-bit value by a negative count or by 32 and more is undefined.
bool FileInMask(std::uint32_t work, std::int32_t index) {
  return index >= 0 && index < 32 && ((LoadU32(work + card_work::kFileMask) >> index) & 1u) != 0;
}
// The file table entry of an index; an index the game never sets (outside
// 0-5) is reported once and taken as entry 0.
std::uint32_t FileEntry(std::uint32_t work, std::int32_t index) {
  if (index < 0 || index >= static_cast<std::int32_t>(card_work::kFileEntries)) {
    LogOnce("saving:card-file-index", platform::kLogWarn, "game",
            "memory-card layer: file index %d outside the file table (entry 0 used)", index);
    index = 0;
  }
  return work + card_work::kFileTable + card_work::kFileEntryBytes * static_cast<std::uint32_t>(index);
}

// Only the operation step is cleared; the file index and the record's result code survive for the
// caller to read. With the step at 0 the next call starts a new operation.
std::int32_t EndOperation(std::uint32_t work, std::int32_t result) {
  SetOperationStep(work, 0);
  return result;
}

// The format reads n of the two words, so callers whose format takes a single string pass 1 and
// their b is ignored.
void FormatPath(std::uint32_t destination, std::uint32_t format, std::uint32_t a, std::uint32_t b, std::uint32_t n) {
  const std::uint64_t words[2] = {a, b};
  sce::FormatGuestString(destination, format, words, n);
}

// The main file's path: the folder path twice through the game's format.
void FormatMainFilePath(std::uint32_t destination, std::uint32_t record) {
  FormatPath(destination, kCardMainFileFormat, record + kFolderPath, record + kFolderPath, 2);
}

}  // namespace

std::uint32_t GetMemoryCardWork() { return kMemoryCardWork; }

// Puts a slot in its "no card seen yet" state. The result code is not touched here;
// ResetMemoryCardSteps clears it afterwards.
void InitCardSlotRecord(std::uint32_t record, std::int32_t port, std::int32_t slot, std::uint32_t name) {
  Set(record, kPort, port);
  Set(record, kSlot, slot);
  Set(record, kStatus, kCardResultNoCard);
  Set(record, kCardType, -1);
  Set(record, kEntryCount, 0);
  Set(record, kTransferCount, 0);
  Set(record, kRequestStep, 0);
  // The two prefix bytes must be in place before the append, which continues the string already in
  // the field. Writing them again also drops the path left by an earlier initialisation.
  guest::StoreU8(record + kFolderPath, guest::LoadU8(kCardFolderPrefix));
  guest::StoreU8(record + kFolderPath + 1, guest::LoadU8(kCardFolderPrefix + 1));
  sce::AppendGuestString(record + kFolderPath, name);
  guest::GuestMemory::Instance().Fill(record + kDirectory, 0, 64 * kDirectoryEntries);
}

// Returns the operation, the probe and both slots' requests to step 0, so the next call starts
// from the beginning instead of polling for an abandoned request. File table, mask and file index
// are kept.
void ResetMemoryCardSteps(std::uint32_t work) {
  SetOperationStep(work, 0);
  StoreU32(work + card_work::kProbeStep, 0);
  for (std::int32_t port = 0; port < 2; ++port) {
    Set(Record(work, port), kRequestStep, 0);
    Set(Record(work, port), kResultCode, 0);
  }
}

void InitMemoryCardLayer(std::uint32_t work) {
  // The save folder's name, built from two 8-byte halves and a terminator.
  GuestFrame name(32);
  // The array's size counts its terminator: 16 characters and the zero make 17 bytes, which fit
  // the 32-byte frame. The name may live in a temporary frame because each record gets its own
  // copy through the append.
  static constexpr char kFolderName[] = "BAKDPR-61437TAVO";
  guest::GuestMemory::Instance().Write(name.at(0), kFolderName, sizeof kFolderName);
  sce::ResetCardLibrary();
  InitCardSlotRecord(Record(work, 0), 0, 0, name.at(0));
  InitCardSlotRecord(Record(work, 1), 1, 0, name.at(0));
  ResetMemoryCardSteps(work);
}

// Asks for the card's info repeatedly until four answers agree: the first is only remembered, and
// the next three must match it. A card being inserted or pulled out thus cannot be taken for a
// settled one. Returns 1 when settled, even if what settled is "no card", so callers must still
// check the status and type.
std::int32_t StableCardInfoStep(std::uint32_t record) {
  switch (Get(record, kRequestStep)) {
    case 0:
      // Both the output words and the remembered values start from the record, so an answer is
      // compared with defined values from the start.
      SetWord(kInfoType, Get(record, kCardType));
      SetWord(kInfoPreviousType, Get(record, kCardType));
      SetWord(kInfoFree, Get(record, kFreeClusters));
      SetWord(kInfoPreviousFree, Get(record, kFreeClusters));
      SetWord(kInfoPreviousFormatted, 10);  // values no answer can have
      SetWord(kInfoPreviousResult, 10);
      SetWord(kInfoAgreeing, 0);
      Set(record, kResultCode, kCardResultBusy);
      Set(record, kRequestStep, 1);
      [[fallthrough]];
    case 1:
      // The counter restarts for each repeated request, so the poll limit applies to a single
      // answer and not to the whole series.
      SetWord(kInfoPolls, 0);
      if (sce::GetCardInfo(Get(record, kPort), Get(record, kSlot), kInfoType, kInfoFree, kInfoFormatted) != 0) {
        Invalidate(record);
        Set(record, kResultCode, kCardResultRefused);
        Set(record, kEntryCount, 0);
        return End(record, -1);
      }
      Set(record, kRequestStep, 2);
      return 0;
    case 2: {
      std::int32_t r = 0;
      const Poll poll = PollCard(record, kInfoPolls, kPollLimit, r);
      if (poll == Poll::kWaiting) return 0;
      if (poll == Poll::kTimedOut) {
        Set(record, kEntryCount, 0);
        return End(record, -1);
      }
      const std::int32_t previous = GetWord(kInfoPreviousResult);
      // An answer of 0 after -1 or -2 also counts as the same, since the library reports a changed
      // card only once and 0 from then on. With answers -1, 0, 0, 0 and equal info the remembered
      // result stays -1, the count reaches 3, and the status becomes -1.
      const bool same_result = r == previous || ((previous == -1 || previous == -2) && r == 0);
      const bool same_info = GetWord(kInfoType) == GetWord(kInfoPreviousType) &&
                             GetWord(kInfoFree) == GetWord(kInfoPreviousFree) &&
                             GetWord(kInfoFormatted) == GetWord(kInfoPreviousFormatted);
      // A difference restarts the series with this answer as the new reference, and step 1 submits
      // the next request on the following call.
      if (!(same_result && same_info)) {
        SetWord(kInfoPreviousType, GetWord(kInfoType));
        SetWord(kInfoPreviousFree, GetWord(kInfoFree));
        SetWord(kInfoPreviousFormatted, GetWord(kInfoFormatted));
        SetWord(kInfoAgreeing, 0);
        SetWord(kInfoPreviousResult, r);
        Set(record, kRequestStep, 1);
        return 0;
      }
      const std::int32_t agreeing = GetWord(kInfoAgreeing) + 1;
      SetWord(kInfoAgreeing, agreeing);
      // The remembered result is deliberately not replaced by r here, otherwise a -1 or -2 would
      // be lost to the 0 that follows it.
      if (agreeing < 3) {
        Set(record, kRequestStep, 1);
        return 0;
      }
      // The remembered result decides, not the latest answer. Codes below -10 collapse into the
      // one "no card" status.
      if (previous < -10) {
        SetWord(kInfoPreviousResult, kCardResultNoCard);
        Set(record, kStatus, kCardResultNoCard);
        Set(record, kEntryCount, 0);
      } else {
        // An answer of 0 with the formatted word at 0 is stored as -2, so an unformatted card has
        // the same status whether or not it was just changed.
        Set(record, kStatus, previous == 0 && GetWord(kInfoPreviousFormatted) == 0 ? -2 : previous);
      }
      Set(record, kCardType, GetWord(kInfoPreviousType));
      Set(record, kFreeClusters, GetWord(kInfoPreviousFree));
      Set(record, kFormatted, GetWord(kInfoPreviousFormatted));
      Set(record, kResultCode, kCardResultOk);
      return End(record, 1);
    }
    default:
      return 0;
  }
}

// Wraps StableCardInfoStep and turns its settled info into a verdict on whether the card can be
// used. Its step word is separate from the operation step, so an operation can stay in one step of
// its own while the probe runs over many calls.
std::int32_t ProbeCardSlot(std::uint32_t work, std::int32_t port) {
  const std::uint32_t record = Record(work, port);
  const std::uint32_t probe_step = work + card_work::kProbeStep;
  const std::int32_t step = LoadS32(probe_step);
  if (step == 0) {
    Set(record, kResultCode, 0);
    StoreU32(probe_step, 1);
  } else if (step != 1) {
    return 0;
  }
  const std::int32_t info = StableCardInfoStep(record);
  if (info == 0) return 0;
  std::int32_t result = info == 1 ? 1 : -1;
  const std::int32_t type = Get(record, kCardType);
  const std::int32_t status = Get(record, kStatus);
  // The type is tested before the status, so a card of type 1 or 3 is reported as the wrong card
  // whatever its status says.
  if (type == 1 || type == 3) {
    Set(record, kResultCode, kCardResultWrongCard);
    result = -1;
  } else if (status <= kCardResultNoCard) {
    Set(record, kResultCode, kCardResultNoCard);
    result = -1;
  } else if (status == kCardResultNotFormatted) {
    Set(record, kResultCode, kCardResultNotFormatted);
    result = -1;
  }
  // Cleared on success and failure alike; left at 1, the next probe would skip resetting the
  // result code.
  StoreU32(probe_step, 0);
  return result;
}

// Finds out what save is on the card. A return of 1 means only that the question was answered; the
// answer is the record's entry count: 0 for no save folder, -1 for a folder without its main file,
// above 0 when the main file was found.
std::int32_t CheckCardSave(std::uint32_t work, std::int32_t port) {
  const std::uint32_t record = Record(work, port);
  switch (OperationStep(work)) {
    case 0:
      // The pattern goes into a fixed guest buffer because the directory request that uses it is
      // submitted by a later call, when a stack frame of this call would be gone.
      FormatPath(kCardPatternBuffer, kCardFolderPatternFormat, record + kFolderPath, 0, 1);
      Set(record, kResultCode, 0);
      SetOperationStep(work, 1);
      return 0;
    case 1: {
      const std::int32_t r = ProbeCardSlot(work, port);
      if (r == -1) return EndOperation(work, -1);
      if (r == 1) SetOperationStep(work, 2);
      return 0;
    }
    case 2: {
      const std::int32_t r = CardDirStep(record, kCardPatternBuffer);
      if (r == -1) return EndOperation(work, -1);
      if (r == 0) return 0;
      if (Get(record, kEntryCount) == 0) return EndOperation(work, 1);  // no save folder
      // The buffer can be reused now, since the folder listing has been answered. CardDirStep is
      // back at step 0 and will submit this path as a new request.
      FormatMainFilePath(kCardPatternBuffer, record);
      SetOperationStep(work, 3);
      return 0;
    }
    case 3: {
      const std::int32_t r = CardDirStep(record, kCardPatternBuffer);
      if (r == -1) return EndOperation(work, -1);
      if (r == 0) return 0;
      // Tells this case apart from the missing folder, which ended in step 2 with a count of 0.
      if (Get(record, kEntryCount) == 0) Set(record, kEntryCount, -1);  // folder without its main file
      return EndOperation(work, 1);
    }
    default:
      return 0;
  }
}

// Step 1 of creating, reading and writing. A return of 0 means both "still probing" and "card
// accepted"; the second is visible only through the operation step, which moves to 2. Callers
// therefore test for -1 alone and return.
std::int32_t PrepareCardAccess(std::uint32_t work, std::int32_t port, std::uint32_t record) {
  const std::int32_t r = ProbeCardSlot(work, port);
  if (r == 0) return 0;
  if (r == -1) return -1;
  const std::int32_t status = Get(record, kStatus);
  // Status -1 is accepted next to 0: it marks a card changed since the last look, which is usable
  // once its info has settled.
  if (Get(record, kCardType) == 2 && (status == 0 || status == -1) && Get(record, kFormatted) == 1) {
    SetOperationStep(work, 2);
    return 0;
  }
  return -1;
}

// Steps: 1 probe, 2 check that the folder is absent, 3 make it, 4 pick the next file of the mask,
// 5 write it, 6 done. With files 0 and 2 in the mask, the index goes 0 (written), 1 (skipped), 2
// (written), then 3 to 5 (skipped), and reaching 6 ends the loop.
std::int32_t CreateCardSave(std::uint32_t work, std::int32_t port) {
  const std::uint32_t record = Record(work, port);
  switch (OperationStep(work)) {
    case 0:
      Set(record, kResultCode, 0);
      SetOperationStep(work, 1);
      SetFileIndex(work, 0);
      [[fallthrough]];
    case 1:
      if (PrepareCardAccess(work, port, record) == -1) return EndOperation(work, -1);
      return 0;
    case 2: {
      const std::int32_t r = CardDirStep(record, record + kFolderPath);
      if (r == -1) return EndOperation(work, -1);
      if (r == 0) return 0;
      // An existing folder is an error here, so this operation does not overwrite a save.
      if (Get(record, kEntryCount) != 0) {
        Set(record, kResultCode, kCardResultFolderExists);
        return EndOperation(work, -1);
      }
      SetOperationStep(work, 3);
      return 0;
    }
    case 3: {
      const std::int32_t r = CardMkdirStep(record, record + kFolderPath);
      if (r == -1) return EndOperation(work, -1);
      if (r == 1) SetOperationStep(work, 4);
      return 0;
    }
    case 4: {
      // One index is examined per call, so a run of skipped files costs one call each.
      const std::int32_t index = FileIndex(work);
      if (FileInMask(work, index)) {
        SetOperationStep(work, 5);
      } else {
        SetFileIndex(work, index + 1);
        if (index + 1 >= 6) SetOperationStep(work, 6);
      }
      return 0;
    }
    case 5: {
      // The entry is looked up again on each call while the write is under way, so the table and
      // the file index must not change until it ends.
      const std::uint32_t entry = FileEntry(work, FileIndex(work));
      const std::int32_t r =
          CardWriteFileSteps(record, LoadU32(entry + 4), LoadU32(entry + 0), LoadS32(entry + 8));
      if (r == -1) return EndOperation(work, -1);
      if (r == 1) {
        const std::int32_t index = FileIndex(work) + 1;
        SetFileIndex(work, index);
        SetOperationStep(work, index >= 6 ? 6 : 4);
      }
      return 0;
    }
    case 6:
      return EndOperation(work, 1);
    default:
      return 0;
  }
}

// Enters CreateCardSave at step 4 and so writes the masked files without probing the card or
// making the folder. Both must have been dealt with before. Later calls find a step other than 0
// and just pass through.
std::int32_t CreateCardSaveFiles(std::uint32_t work, std::int32_t port) {
  if (OperationStep(work) == 0) {
    Set(Record(work, port), kResultCode, 0);
    SetFileIndex(work, 0);
    SetOperationStep(work, 4);
  }
  return CreateCardSave(work, port);
}

namespace {

// The next file of the save to delete; past the last one the folder itself.
void NextCardDeleteIndex(std::uint32_t work) {
  std::int32_t index = FileIndex(work);
  for (;;) {  // ends at index 6 at the latest
    ++index;
    SetFileIndex(work, index);
    if (FileInMask(work, index)) return;
    if (index > 5) {
      SetOperationStep(work, 3);
      return;
    }
  }
}

}  // namespace

// Deletes the save's files one by one and then its folder. The first index, 0, is tried without
// consulting the mask; the mask decides from the second file on.
std::int32_t DeleteCardSave(std::uint32_t work, std::int32_t port) {
  const std::uint32_t record = Record(work, port);
  switch (OperationStep(work)) {
    case 0:
      Set(record, kResultCode, 0);
      SetOperationStep(work, 1);
      SetFileIndex(work, 0);
      return 0;
    case 1: {
      const std::int32_t r = ProbeCardSlot(work, port);
      if (r == -1) return EndOperation(work, -1);
      if (r == 1) SetOperationStep(work, 2);
      return 0;
    }
    case 2: {
      const std::int32_t index = FileIndex(work);
      std::int32_t r = 0;
      if (index == static_cast<std::int32_t>(card_work::kMainFileIndex)) {
        // The main file's path is built anew on each call instead of taken from the file table.
        // CardDeleteStep passes it on only when it submits, so the calls that merely poll ignore
        // it.
        GuestFrame path(256);
        FormatMainFilePath(path.at(0), record);
        r = CardDeleteStep(record, path.at(0));
      } else {
        r = CardDeleteStep(record, LoadU32(FileEntry(work, index)));
      }
      // A file that is not there counts as deleted, so a save whose creation stopped halfway can
      // still be removed. Other failures stop the operation.
      if (r == 1 || (r == -1 && Get(record, kResultCode) == kCardResultNotFound)) {
        NextCardDeleteIndex(work);
      } else if (r == -1) {
        return EndOperation(work, -1);
      }
      return 0;
    }
    case 3: {
      // The folder goes last because the card library does not delete one that still has entries.
      // A missing folder is a failure here, unlike a missing file.
      const std::int32_t r = CardDeleteStep(record, record + kFolderPath);
      return r == 0 ? 0 : EndOperation(work, r);
    }
    default:
      return 0;
  }
}

// Formats only a card that is not formatted yet, then probes it again; the operation succeeds only
// if that probe accepts the card.
std::int32_t FormatCardSlot(std::uint32_t work, std::int32_t port) {
  const std::uint32_t record = Record(work, port);
  switch (OperationStep(work)) {
    case 0:
      Set(record, kResultCode, 0);
      SetOperationStep(work, 1);
      [[fallthrough]];
    case 1: {
      // The info step is used directly because ProbeCardSlot would answer -1 for an unformatted
      // card, which is the very case wanted here.
      if (StableCardInfoStep(record) == 0) return 0;
      const std::int32_t type = Get(record, kCardType);
      if (type == 1 || type == 3) {
        Set(record, kResultCode, kCardResultWrongCard);
      } else if (Get(record, kStatus) <= kCardResultNoCard) {
        Set(record, kResultCode, kCardResultNoCard);
      } else if (Get(record, kFormatted) != 1) {
        SetOperationStep(work, 2);
        return 0;
      } else {
        Set(record, kResultCode, kCardResultAlreadyFormatted);
      }
      return EndOperation(work, -1);
    }
    case 2: {
      const std::int32_t r = CardFormatStep(record);
      if (r == -1) return EndOperation(work, -1);
      if (r == 1) SetOperationStep(work, 3);
      return 0;
    }
    case 3: {
      // Formatting changes the card, so the record is refreshed from new info before the caller
      // sees it.
      const std::int32_t r = ProbeCardSlot(work, port);
      return r == 0 ? 0 : EndOperation(work, r);
    }
    default:
      return 0;
  }
}

namespace {

// Moves one file between its buffer and the card. The file index is not set here: the caller
// selects it in the work area beforehand and leaves it alone until the result is 1 or -1.
std::int32_t TransferCardSaveFile(std::uint32_t work, std::int32_t port, bool store) {
  const std::uint32_t record = Record(work, port);
  switch (OperationStep(work)) {
    case 0:
      Set(record, kResultCode, 0);
      SetOperationStep(work, 1);
      [[fallthrough]];
    case 1:
      if (PrepareCardAccess(work, port, record) == -1) return EndOperation(work, -1);
      return 0;
    case 2: {
      const std::uint32_t entry = FileEntry(work, FileIndex(work));
      const std::uint32_t path = LoadU32(entry + 0);
      const std::uint32_t buffer = LoadU32(entry + 4);
      const std::int32_t size = LoadS32(entry + 8);
      const std::int32_t r = store ? CardWriteFileSteps(record, buffer, path, size)
                                   : CardReadFileSteps(record, buffer, path, size);
      return r == 0 ? 0 : EndOperation(work, r);
    }
    default:
      return 0;
  }
}

}  // namespace

std::int32_t LoadCardSaveFile(std::uint32_t work, std::int32_t port) { return TransferCardSaveFile(work, port, false); }
std::int32_t StoreCardSaveFile(std::uint32_t work, std::int32_t port) { return TransferCardSaveFile(work, port, true); }

// Reads as busy while a request is pending, and keeps the last outcome until the next operation
// clears it.
std::int32_t GetCardSlotResult(std::uint32_t work, std::int32_t port) { return Get(Record(work, port), kResultCode); }

// Fills one file table entry. It uses the slot's folder path, so the layer must be initialised
// before. Only the buffer's address is kept, so the buffer must stay valid until the transfer
// ends. The file mask is not changed; selecting the file for creation or deletion is a separate
// matter.
void SetCardSaveFile(std::uint32_t work, std::int32_t port, std::int32_t index, std::uint32_t name,
                     std::uint32_t buffer, std::int32_t size) {
  if (index < 0 || index >= static_cast<std::int32_t>(card_work::kFileEntries)) {
    LogOnce("saving:card-set-file-index", platform::kLogWarn, "game",
            "SetCardSaveFile: file index %d outside the file table (ignored)", index);
    return;
  }
  const std::uint32_t record = Record(work, port);
  // Each index owns 256 bytes, so paths of different files can be held at once: index 3 starts 768
  // bytes into the buffers.
  const std::uint32_t path = kCardPathBuffers + 256u * static_cast<std::uint32_t>(index);
  // The main file is named after its folder, so `name` is ignored for it.
  if (index == static_cast<std::int32_t>(card_work::kMainFileIndex))
    FormatMainFilePath(path, record);
  else
    FormatPath(path, kCardFileFormat, record + kFolderPath, name, 2);
  const std::uint32_t entry = FileEntry(work, index);
  StoreU32(entry + 0, path);
  StoreU32(entry + 4, buffer);
  StoreU32(entry + 8, static_cast<std::uint32_t>(size));
}

// Lists the entries matching a pattern into the record's directory area. On success the answer is
// the number of entries, so 0 is a valid result meaning "nothing matched".
std::int32_t CardDirStep(std::uint32_t record, std::uint32_t pattern) {
  switch (Get(record, kRequestStep)) {
    case 0:
      SetWord(kDirPolls, 0);
      // A nonzero return means nothing was submitted, so there is no answer to poll for and the
      // machine ends at once.
      if (sce::GetCardDirectory(Get(record, kPort), Get(record, kSlot), pattern, 0,
                                static_cast<std::int32_t>(kDirectoryEntries), record + kDirectory) != 0) {
        Invalidate(record);
        Set(record, kResultCode, kCardResultRefused);
        Set(record, kEntryCount, 0);
        return End(record, -1);
      }
      Set(record, kResultCode, kCardResultBusy);
      Set(record, kRequestStep, 1);
      return 0;
    case 1: {
      std::int32_t r = 0;
      const Poll poll = PollCard(record, kDirPolls, kPollLimit, r);
      if (poll == Poll::kWaiting) return 0;
      if (poll == Poll::kTimedOut) {
        Set(record, kEntryCount, 0);
        return End(record, -1);
      }
      if (r >= 0) {
        Set(record, kEntryCount, r);
        Set(record, kResultCode, kCardResultOk);
        return End(record, 1);
      }
      // The negative code becomes both status and result code: -12, for example, is stored as "no
      // card", while -4 is kept as it is.
      r = Clamp(r);
      Set(record, kStatus, r);
      Set(record, kResultCode, r);
      Set(record, kEntryCount, 0);
      return End(record, -1);
    }
    default:
      return 0;
  }
}

namespace {

// The single-request machines whose answer is 0 on success: make a folder,
// delete an entry, format. `issue` submits; `on_done` turns the answer into
// the record's fields and the result.
template <typename Issue, typename OnDone>
std::int32_t SimpleCardStep(std::uint32_t record, std::uint32_t counter, std::int32_t limit, Issue issue,
                            OnDone on_done) {
  switch (Get(record, kRequestStep)) {
    case 0:
      SetWord(counter, 0);
      // `issue` runs only in this step, so later calls may pass the same path without submitting
      // it twice.
      if (issue() != 0) {
        Set(record, kResultCode, kCardResultRefused);
        return End(record, -1);
      }
      Set(record, kResultCode, kCardResultBusy);
      Set(record, kRequestStep, 1);
      return 0;
    case 1: {
      std::int32_t r = 0;
      const Poll poll = PollCard(record, counter, limit, r);
      if (poll == Poll::kWaiting) return 0;
      if (poll == Poll::kTimedOut) return End(record, -1);
      // `on_done` sees the raw answer before End clears the step, and what it returns, 1 or -1, is
      // the result of the whole request.
      return End(record, on_done(r));
    }
    default:
      return 0;
  }
}

// Zero is success; anything else becomes the record's result code and status.
std::int32_t ZeroOrFailure(std::uint32_t record, std::int32_t r) {
  if (r == 0) {
    Set(record, kResultCode, kCardResultOk);
    return 1;
  }
  r = Clamp(r);
  Set(record, kResultCode, r);
  Set(record, kStatus, r);
  return -1;
}

}  // namespace

std::int32_t CardMkdirStep(std::uint32_t record, std::uint32_t path) {
  return SimpleCardStep(
      record, kMkdirPolls, kPollLimit,
      [&] { return sce::MakeCardDirectory(Get(record, kPort), Get(record, kSlot), path); },
      [&](std::int32_t r) {
        // Set for a failed answer too, so a count from an earlier listing does not outlive this
        // request.
        Set(record, kEntryCount, 0);
        return ZeroOrFailure(record, r);
      });
}

// On failure the result code carries the library's own code; DeleteCardSave depends on this to
// recognise a missing file. The entry count is left as the last listing set it.
std::int32_t CardDeleteStep(std::uint32_t record, std::uint32_t path) {
  return SimpleCardStep(
      record, kDeletePolls, kPollLimit,
      [&] { return sce::DeleteCardEntry(Get(record, kPort), Get(record, kSlot), path); },
      [&](std::int32_t r) { return ZeroOrFailure(record, r); });
}

// Unlike the other simple requests, a failed answer is replaced by a single "format failed" code
// and the status is not changed.
std::int32_t CardFormatStep(std::uint32_t record) {
  return SimpleCardStep(
      record, kFormatPolls, kFormatPollLimit, [&] { return sce::FormatCard(Get(record, kPort), Get(record, kSlot)); },
      [&](std::int32_t r) {
        Set(record, kEntryCount, 0);
        if (r == 0) {
          Set(record, kResultCode, kCardResultOk);
          return 1;
        }
        Set(record, kResultCode, kCardResultFormatFailed);
        return -1;
      });
}

// Steps: 0 open, 1 take the descriptor, 2 read, 3 take the byte count, 4 close, 5 take the close
// answer. Each call advances one step at most, so a successful read needs at least six calls, and
// `buffer` must stay in place throughout.
std::int32_t CardReadFileSteps(std::uint32_t record, std::uint32_t buffer, std::uint32_t path, std::int32_t size) {
  std::int32_t r = 0;
  switch (Get(record, kRequestStep)) {
    case 0:
      SetWord(kReadPolls, 0);
      SetWord(kReadPending, 0);
      if (sce::OpenCardFile(Get(record, kPort), Get(record, kSlot), path, kCardOpenReadOnly) != 0) {
        Set(record, kResultCode, kCardResultRefused);
        return End(record, -1);
      }
      Set(record, kResultCode, kCardResultBusy);
      Set(record, kRequestStep, 1);
      return 0;
    case 1: {
      const Poll poll = PollCard(record, kReadPolls, kPollLimit, r);
      if (poll == Poll::kWaiting) return 0;
      if (poll == Poll::kTimedOut) {
        SetWord(kReadPending, -1);
        Set(record, kRequestStep, 4);
        return 0;
      }
      if (r < 0) {
        r = Clamp(r);
        Set(record, kEntryCount, 0);
        Set(record, kStatus, r);
        Set(record, kResultCode, r);
        return End(record, -1);
      }
      SetWord(kReadDescriptor, r);
      Set(record, kRequestStep, 2);
      return 0;
    }
    case 2:
      // The counter restarts with each request, so opening, reading and closing get the full poll
      // limit each.
      SetWord(kReadPolls, 0);
      if (sce::ReadCardFile(GetWord(kReadDescriptor), buffer, size) != 0) {
        Invalidate(record);
        Set(record, kResultCode, kCardResultRefused);
        SetWord(kReadPending, -1);
        Set(record, kRequestStep, 4);
        return 0;
      }
      Set(record, kRequestStep, 3);
      return 0;
    case 3: {
      const Poll poll = PollCard(record, kReadPolls, kPollLimit, r);
      if (poll == Poll::kWaiting) return 0;
      if (poll == Poll::kTimedOut) {
        SetWord(kReadPending, -1);
        Set(record, kRequestStep, 4);
        return 0;
      }
      if (r < 0) {
        Invalidate(record);
        Set(record, kEntryCount, 0);
        // A -3 at this point gets its own result code, so callers can tell it from the same answer
        // given to other requests.
        Set(record, kResultCode, r == -3 ? kCardResultNoMainFile : Clamp(r));
        return End(record, -1);
      }
      // Only a complete read counts. If 1000 bytes were asked for and 512 arrived, the result code
      // is "wrong size", the transfer count stays as it was, and the file is closed before -1 is
      // returned.
      if (r == size) {
        Set(record, kTransferCount, r);
      } else {
        Set(record, kResultCode, kCardResultWrongSize);
        SetWord(kReadPending, -1);
      }
      Set(record, kRequestStep, 4);
      return 0;
    }
    case 4:
      SetWord(kReadPolls, 0);
      if (sce::CloseCardFile(GetWord(kReadDescriptor)) != 0) {
        Invalidate(record);
        Set(record, kResultCode, kCardResultRefused);
        return End(record, -1);
      }
      Set(record, kRequestStep, 5);
      return 0;
    case 5: {
      const Poll poll = PollCard(record, kReadPolls, kPollLimit, r);
      if (poll == Poll::kWaiting) return 0;
      if (poll == Poll::kTimedOut) return End(record, -1);
      if (r == 0) {
        // The close went well but the read did not: the result code set at the earlier failure is
        // left in place and becomes the outcome.
        if (GetWord(kReadPending) != 0) return End(record, -1);
        Set(record, kResultCode, kCardResultOk);
        return End(record, 1);
      }
      r = Clamp(r);
      Invalidate(record);
      Set(record, kResultCode, r);
      Set(record, kEntryCount, 0);
      return End(record, -1);
    }
    default:
      return 0;
  }
}

namespace {

// A failed answer of the write machine: the record takes it as result code
// and status.
void RecordWriteFailure(std::uint32_t record, std::int32_t r) {
  r = Clamp(r);
  Set(record, kEntryCount, 0);
  Set(record, kResultCode, r);
  Set(record, kStatus, r);
}

}  // namespace

// Steps: 0 open, 1 take the descriptor, 2 and 3 write, 4 and 5 flush, 6 and 7 close, so a
// successful write takes at least eight calls. Success is reported only after the close has been
// answered, since until then the data may not be fully on the card.
std::int32_t CardWriteFileSteps(std::uint32_t record, std::uint32_t buffer, std::uint32_t path, std::int32_t size) {
  std::int32_t r = 0;
  // Past the limit the card is invalidated with result code 4 (by the poll),
  // and the file is closed.
  auto timed_out = [&] {
    SetWord(kWritePending, -1);
    Set(record, kRequestStep, 6);
    return 0;
  };
  switch (Get(record, kRequestStep)) {
    case 0:
      SetWord(kWritePolls, 0);
      SetWord(kWritePending, 0);
      if (sce::OpenCardFile(Get(record, kPort), Get(record, kSlot), path, kCardOpenWriteCreate) != 0) {
        Set(record, kResultCode, kCardResultRefused);
        return End(record, -1);
      }
      Set(record, kResultCode, kCardResultBusy);
      Set(record, kRequestStep, 1);
      return 0;
    case 1: {
      const Poll poll = PollCard(record, kWritePolls, kPollLimit, r);
      if (poll == Poll::kWaiting) return 0;
      if (poll == Poll::kTimedOut) return timed_out();
      if (r < 0) {  // nothing is open
        RecordWriteFailure(record, r);
        return End(record, -1);
      }
      SetWord(kWriteDescriptor, r);
      Set(record, kRequestStep, 2);
      return 0;
    }
    // Writing and flushing share their submission and, below, their answer handling; the request
    // step tells which of the two is meant.
    case 2:
    case 4: {
      const bool write = Get(record, kRequestStep) == 2;
      SetWord(kWritePolls, 0);
      const std::int32_t submitted = write ? sce::WriteCardFile(GetWord(kWriteDescriptor), buffer, size)
                                           : sce::FlushCardFile(GetWord(kWriteDescriptor));
      if (submitted != 0) {
        Set(record, kResultCode, kCardResultRefused);
        SetWord(kWritePending, -1);
        Set(record, kRequestStep, 6);
        return 0;
      }
      Set(record, kRequestStep, write ? 3 : 5);
      return 0;
    }
    case 3:
    case 5: {
      const bool write = Get(record, kRequestStep) == 3;
      const Poll poll = PollCard(record, kWritePolls, kPollLimit, r);
      if (poll == Poll::kWaiting) return 0;
      if (poll == Poll::kTimedOut) return timed_out();
      // The two answers are read differently: a write answers with the bytes written, so only a
      // negative value is an error, whereas a flush must answer exactly 0.
      if (write ? r < 0 : r != 0) {
        // A failed write or flush still closes the file: left open, each such
        // failure would keep one of the library's eight descriptors until a
        // restart. The failure's code stays the operation's result.
        RecordWriteFailure(record, r);
        SetWord(kWritePending, -1);
        Set(record, kRequestStep, 6);
        return 0;
      }
      if (write) {
        // A short write skips the flush and goes straight to the close, with kWritePending holding
        // the failure.
        if (r == size) {
          Set(record, kTransferCount, r);
          Set(record, kRequestStep, 4);
        } else {
          Set(record, kResultCode, kCardResultWrongSize);
          SetWord(kWritePending, -1);
          Set(record, kRequestStep, 6);
        }
      } else {
        Set(record, kRequestStep, 6);
      }
      return 0;
    }
    case 6:
      SetWord(kWritePolls, 0);
      if (sce::CloseCardFile(GetWord(kWriteDescriptor)) != 0) {
        Set(record, kResultCode, kCardResultRefused);
        return End(record, -1);
      }
      Set(record, kRequestStep, 7);
      return 0;
    case 7: {
      const Poll poll = PollCard(record, kWritePolls, kPollLimit, r);
      if (poll == Poll::kWaiting) return 0;
      if (poll == Poll::kTimedOut) return End(record, -1);
      // A failed close is tested first, so its code replaces that of an earlier write or flush
      // failure; only after a good close does the earlier code remain.
      if (r != 0) {
        RecordWriteFailure(record, r);
        return End(record, -1);
      }
      if (GetWord(kWritePending) != 0) return End(record, -1);
      Set(record, kResultCode, kCardResultOk);
      return End(record, 1);
    }
    default:
      return 0;
  }
}

}  // namespace tavo::game
