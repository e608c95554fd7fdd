/*
 * Runs the game's hard disk work as step machines that a caller polls: it checks, writes, reads
 * and deletes the save, and installs, opens, reads and removes a copy of a disc file. An operation
 * returns 0 while work remains, 1 when it is done and a negative value on failure or abort. The
 * operation id and step number live in the manager's guest memory and requests pass through one
 * channel to an I/O thread, so only one operation can be in progress, and starting another drops
 * the step of the current one. After a failure the longer operations still close and unmount, and
 * keep the error in a word of their own because later requests overwrite the last-error word.
 */
#include "saving/save_manager.h"

#include "framework/cd_loader.h"
#include "framework/display.h"
#include "framework/scene_manager.h"
#include "frontend/job_error_records.h"
#include "guest_libc.h"
#include "guest_memory.h"
#include "sce_runtime.h"
#include "session_log.h"

namespace tavo::game {

using guest::LoadS32;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;
using namespace save_manager;

namespace {

// Operation ids.
constexpr std::int32_t kOpCheckPartition = 2;
constexpr std::int32_t kOpUninstall = 5;
constexpr std::int32_t kOpInstall = 6;
constexpr std::int32_t kOpOpenCopy = 10;
constexpr std::int32_t kOpReadCopy = 11;
constexpr std::int32_t kOpCheckSave = 13;
constexpr std::int32_t kOpWriteSave = 14;
constexpr std::int32_t kOpDeleteSave = 15;
constexpr std::int32_t kOpWriteSaveFile = 16;
constexpr std::int32_t kOpReadSaveFile = 17;

// Request codes (indices into the I/O thread's handler table).
constexpr std::int32_t kCodeInstallPrepare = 2;
constexpr std::int32_t kCodeInstallRemove = 3;
constexpr std::int32_t kCodeRemount1 = 1;
constexpr std::int32_t kCodeRemount5 = 5;
constexpr std::int32_t kCodeRemount6 = 6;
constexpr std::int32_t kCodeWriteHeader = 13;
constexpr std::int32_t kCodePartition = 17;
constexpr std::int32_t kCodeMount = 18;
constexpr std::int32_t kCodeUnmount = 19;
constexpr std::int32_t kCodeMountCopy = 20;
constexpr std::int32_t kCodeFinishCopy = 21;
constexpr std::int32_t kCodeStat = 22;
constexpr std::int32_t kCodeChstat = 23;
constexpr std::int32_t kCodeOpen = 24;
constexpr std::int32_t kCodeClose = 25;
constexpr std::int32_t kCodeSeek = 26;
constexpr std::int32_t kCodeRead = 27;
constexpr std::int32_t kCodeWrite = 28;
constexpr std::int32_t kCodeRemove = 29;
constexpr std::int32_t kCodeReserve = 31;
constexpr std::int32_t kCodeMkdir = 34;
constexpr std::int32_t kCodeRmdir = 35;
constexpr std::int32_t kCodePrepareFolder = 37;
constexpr std::int32_t kCodeCountFolders = 38;

// The standard errno values ENOENT and ENOSPC. CheckHddSave takes the first as a plain answer, no
// save, while WriteHddSave answers the second with a remount and another try.
constexpr std::int32_t kErrorNotFound = 2;
constexpr std::int32_t kErrorNoSpace = 28;

// Guest words of the operations.
constexpr std::uint32_t kCopyErrorWord = 0x411624u;
constexpr std::uint32_t kInstallFailWord = kInstallJobFailureMarker;
constexpr std::uint32_t kInstallErrorWord = kInstallJobErrorCopy;
constexpr std::uint32_t kCheckFailWord = 0x411628u;
constexpr std::uint32_t kCheckErrorWord = 0x41162Cu;
constexpr std::uint32_t kWriteFailWord = kSaveJobFailureMarker;
constexpr std::uint32_t kWriteIndexWord = 0x411634u;
constexpr std::uint32_t kWriteErrorWord = kSaveJobErrorCopy;
constexpr std::uint32_t kWriteRemountWord = 0x41163Cu;
constexpr std::uint32_t kWriteResumeWord = 0x411890u;
constexpr std::uint32_t kDeleteIndexWord = 0x411640u;
constexpr std::uint32_t kFileWriteFailWord = 0x411644u;
constexpr std::uint32_t kFileWriteErrorWord = 0x411648u;
constexpr std::uint32_t kFileReadFailWord = 0x41164Cu;
constexpr std::uint32_t kFileReadErrorWord = 0x411650u;

// Guest data of the game: path formats and strings.
constexpr std::uint32_t kPathFormat = 0x40A430u;
constexpr std::uint32_t kFolderPathFormat = 0x40A340u;
constexpr std::uint32_t kPathPartString = 0x40A440u;
constexpr std::uint32_t kSaveFileString = 0x40A460u;
constexpr std::uint32_t kDeletedMessage = 0x40A4E0u;
constexpr std::uint32_t kInstallHeaderMember = 359;

// In octal these three are 0666, 0777 and 0600. The last is used by HddSaveFileTransfer when its
// direction is 0, which is the write and not the read.
constexpr std::uint16_t kFilePermissions = 438;
constexpr std::uint16_t kFolderPermissions = 511;
constexpr std::uint16_t kReadPermissions = 384;
constexpr std::uint32_t kOpenCreate = 515;
constexpr std::uint32_t kFolderAttributes = 50343;
constexpr std::uint32_t kFileAttributes = 33943;

std::int32_t Word(std::uint32_t address) { return LoadS32(address); }
void SetWord(std::uint32_t address, std::int32_t value) { StoreU32(address, static_cast<std::uint32_t>(value)); }

std::int32_t Step(std::uint32_t m) { return Word(m + kStep); }
void SetStep(std::uint32_t m, std::int32_t step) { SetWord(m + kStep, step); }
// Ends an operation but leaves its id in place, so calling the same operation again after a
// non-zero result starts it over from step 0. Callers must stop polling once they get one.
std::int32_t End(std::uint32_t m, std::int32_t result) {
  SetStep(m, 0);
  return result;
}

// An operation that finds another one's id takes the manager over from step 0.
void SetHddOperation(std::uint32_t m, std::int32_t id) {
  if (Word(m + kOperation) != id) {
    SetWord(m + kOperation, id);
    SetStep(m, 0);
  }
}

std::int32_t Request(std::uint32_t m, std::uint32_t block, std::int32_t code) {
  return SubmitHddRequest(m + kChannel, m + block, code);
}
std::uint32_t Block(std::uint32_t m, std::uint32_t block, std::uint32_t field) { return m + block + field; }

// An entry of the HDD save file table; an index the game never uses is
// reported once and read as entry 0.
std::uint32_t SaveFileEntry(std::uint32_t m, std::int32_t index) {
  if (index < 0 || index > 5) {
    LogOnce("saving:hdd-file-index", platform::kLogWarn, "game",
            "save manager: file index %d outside the HDD save file table (entry 0 used)", index);
    index = 0;
  }
  return m + kSaveFileTable + 12u * static_cast<std::uint32_t>(index);
}
// The range test comes first because a shift by a negative count or by 32 and more is undefined. A
// mask of 0x25, for example, selects files 0, 2 and 5.
bool SaveFileInMask(std::uint32_t m, std::int32_t index) {
  return index >= 0 && index < 32 && ((LoadU32(m + kSaveFileMask) >> index) & 1u) != 0;
}

// The file block gets the entry's path, size and buffer.
void PointFileBlockAt(std::uint32_t m, std::int32_t index) {
  const std::uint32_t entry = SaveFileEntry(m, index);
  FormatHddPath(m, LoadU32(entry + 0));
  StoreU32(Block(m, kSaveFileBlock, 112), kHddPathBuffer);
  StoreU32(Block(m, kSaveFileBlock, 16), LoadU32(entry + 8));
  StoreU32(Block(m, kSaveFileBlock, 24), LoadU32(entry + 4));
}

bool InstallAborted() { return Word(kInstallAbortWord) != 0; }

}  // namespace

std::uint32_t GetSaveManager() { return kSaveManager; }
std::int32_t GetSaveError() { return Word(kHddChannel + hdd_channel::kLastError); }
void SetSaveError(std::int32_t value) { SetWord(kHddChannel + hdd_channel::kLastError, value); }
std::uint8_t GetHddStatus(std::uint32_t manager) { return LoadU8(manager + kHddStatus); }
std::uint8_t GetHddNotice(std::uint32_t manager) { return LoadU8(manager + kHddNotice); }
// The subtraction is done unsigned and then read as signed, so a used count above the total gives
// a negative result instead of a huge one.
std::int32_t GetHddFreeSpace(std::uint32_t manager) {
  return static_cast<std::int32_t>(LoadU32(manager + kSpaceTotal) - LoadU32(manager + kSpaceUsed));
}
std::int32_t GetHddSaveSize(std::uint32_t manager) { return Word(manager + kSaveSize); }
std::uint16_t GetHddDirCount() { return LoadU16(kHddChannel + hdd_channel::kDirCount); }
std::uint16_t GetHddMarkedCount() { return LoadU16(kHddChannel + hdd_channel::kMarkedCount); }
// The count of bytes written by InstallToHdd so far. It grows only when a chunk is on the disk,
// and goes back to 0 when the next install starts.
std::uint32_t GetInstallProgress() { return LoadU32(kInstallCopiedWord); }
void SetInstallPause(std::uint32_t value) { StoreU32(kInstallPauseWord, value); }
// Only raises a flag, which the install tests when a request or read has finished, so the job
// still needs polling until it returns. Step 0 of the install clears the flag, so an abort asked
// before that step is lost.
void AbortHddInstall() { StoreU32(kInstallAbortWord, 1); }

// Sends a request on the first call and polls it on later ones: 0 means pending, 1 done and -1
// failed. The caller must pass the same block until the result is non-zero, since the status is
// read from the block given here.
std::int32_t SubmitHddRequest(std::uint32_t channel, std::uint32_t request, std::int32_t code) {
  using namespace hdd_channel;
  // A sequence word of 2 marks a request in progress. Any other value means the previous one was
  // finished, so the submit state is cleared and the call counts as a first one.
  if (Word(channel + kSequence) != 2) {
    SetWord(channel + kSequence, 2);
    SetWord(channel + kSubmitState, 0);
  }
  const bool idle = Word(channel + kServerState) == 1;
  if (Word(channel + kSubmitState) == 0) {
    // When the I/O thread is busy with something else, nothing is submitted and the last-error
    // word keeps its old value.
    if (!idle) {
      SetWord(channel + kSequence, 1);
      return -1;
    }
    SetWord(request + hdd_request::kCode, code);
    SetWord(request + hdd_request::kStatus, 0);
    StoreU32(channel + kRequest, request);
    SetWord(channel + kLastError, 0);
    // The signal comes after the block and the channel are filled in, because the woken thread may
    // read them at once.
    sce::SignalSema(Word(channel + kSemaphore));
    SetWord(channel + kSubmitState, 1);
    return 0;
  }
  // The status is copied out on each poll, but it only decides the result once the thread is idle
  // again.
  const std::int32_t status = Word(request + hdd_request::kStatus);
  SetWord(channel + kLastError, status);
  if (!idle) return 0;
  SetWord(channel + kSubmitState, 0);
  SetWord(channel + kSequence, 1);
  return status == 0 ? 1 : -1;
}

// Builds a path in the shared buffer from the mount block's word at 12. A name of 0 gives the path
// of the save folder itself, which uses a format with two arguments instead of three.
void FormatHddPath(std::uint32_t manager, std::uint32_t name) {
  const std::uint64_t words[3] = {LoadU32(manager + kSaveMountBlock + 12), kPathPartString, name};
  if (name != 0)
    sce::FormatGuestString(kHddPathBuffer, kPathFormat, words, 3);
  else
    sce::FormatGuestString(kHddPathBuffer, kFolderPathFormat, words, 2);
}

// Lets the write and the delete refuse before they touch the disk. Entry 5 is exempt: it may be
// selected without a name and does not count as missing.
bool HddSaveNamesMissing(std::uint32_t manager) {
  for (std::int32_t i = 0; i < 6; ++i)
    if (i != 5 && SaveFileInMask(manager, i) && LoadU32(SaveFileEntry(manager, i)) == 0) return true;
  return false;
}

// A single request, so the step stays 0 throughout. Taking over the operation id still matters,
// since it makes an interrupted operation start again from its first step.
std::int32_t CheckHddPartition(std::uint32_t m) {
  SetHddOperation(m, kOpCheckPartition);
  const std::int32_t r = Request(m, kPartitionBlock, kCodePartition);
  return r == 0 ? 0 : End(m, r);
}

// Leaves the operation id and step alone; the channel's own state is enough to follow this one
// request over several calls.
std::int32_t QueryHddSpace(std::uint32_t m) { return Request(m, kSaveMountBlock, kCodeCountFolders); }

// Closes the copy, unmounts and then removes it, in that order because the later requests act on
// what the earlier ones held open. The flags are cleared on one more call after the third request
// has finished, so the copy still counts as installed until then.
std::int32_t UninstallHddCopy(std::uint32_t m) {
  SetHddOperation(m, kOpUninstall);
  struct Stage {
    std::uint32_t block;
    std::int32_t code;
  };
  static constexpr Stage kStages[] = {
      {kCopyBlock, kCodeClose}, {kMountBlock, kCodeUnmount}, {kInstallBlock, kCodeInstallRemove}};
  const std::int32_t step = Step(m);
  if (step >= 0 && step < 3) {
    // Each request's outcome is ignored: the copy counts as gone either way.
    if (Request(m, kStages[step].block, kStages[step].code) != 0) SetStep(m, step + 1);
    return 0;
  }
  StoreU8(m + kInstalled, 0);
  StoreU8(m + kUseHddCopy, 0);
  return End(m, 1);
}

// On success the partition stays mounted and the copy file stays open, which is what ReadHddCopy
// relies on; UninstallHddCopy closes both. The second file is only opened and closed again, as a
// test that has to pass before the copy itself is opened.
std::int32_t OpenHddCopy(std::uint32_t m) {
  SetHddOperation(m, kOpOpenCopy);
  std::int32_t r = 0;
  switch (Step(m)) {
    case 0:
      SetWord(kCopyErrorWord, 0);
      if (LoadU8(m + kInstalled) != 1) return End(m, -1);
      SetStep(m, 1);
      return 0;
    case 1:
      StoreU32(Block(m, kMountBlock, 8), 1);
      r = Request(m, kMountBlock, kCodeMount);
      if (r == -1) return End(m, -1);
      if (r == 1) SetStep(m, 2);
      return 0;
    case 2:
    case 4: {
      const std::uint32_t block = Step(m) == 2 ? kSecondFileBlock : kCopyBlock;
      StoreU32(Block(m, block, 28), 1);
      r = Request(m, block, kCodeOpen);
      // Success leads from step 2 to 3, the close of the second file, and from step 4 to 6, the
      // end. A failed open of either file goes to step 5, which unmounts.
      if (r != 0) SetStep(m, r == 1 ? Step(m) + (Step(m) == 2 ? 1 : 2) : 5);
      return 0;
    }
    case 3:
      r = Request(m, kSecondFileBlock, kCodeClose);
      if (r != 0) SetStep(m, r == 1 ? 4 : 5);
      return 0;
    case 5:
      if (Request(m, kMountBlock, kCodeUnmount) == 0) return 0;
      SetSaveError(Word(kCopyErrorWord));
      StoreU8(m + kUseHddCopy, 0);
      return End(m, -1);
    case 6:
      StoreU8(m + kUseHddCopy, 1);
      return End(m, 1);
    default:
      return End(m, -1);
  }
}

// Serves a CD read request from the copy with a seek and then a read. It needs the file that
// OpenHddCopy left open, and reports failure as -2 rather than -1.
std::int32_t ReadHddCopy(std::uint32_t m, std::uint32_t cd_read) {
  SetHddOperation(m, kOpReadCopy);
  switch (Step(m)) {
    case 0:
      // The request counts in sectors of 2048 bytes and the file in bytes: sector offset 3 with a
      // count of 2 becomes a seek to 6144 and a read of 4096.
      StoreU32(Block(m, kCopyBlock, 36), LoadU32(cd_read + cd_request::kSectorOffset) * 2048u);
      StoreU32(Block(m, kCopyBlock, 24), LoadU32(cd_read + cd_request::kDestination));
      StoreU32(Block(m, kCopyBlock, 16), LoadU32(cd_read + cd_request::kSectorCount) * 2048u);
      StoreU32(Block(m, kCopyBlock, 40), 0);
      SetStep(m, 1);
      return 0;
    case 1:
    case 2: {
      const std::int32_t r = Request(m, kCopyBlock, Step(m) == 1 ? kCodeSeek : kCodeRead);
      if (r == -1) return End(m, -2);
      if (r == 1) {
        if (Step(m) == 2) return End(m, 1);
        SetStep(m, 2);
      }
      return 0;
    }
    default:
      return End(m, -2);
  }
}

namespace {

// Shared body of the save file write and read: mount, open, transfer, close, unmount. Direction 0
// is the write and 1 the read, and it is also handed to the mount. The fail word says whether
// something went wrong while the remaining steps clean up, and the result is given only after the
// unmount.
std::int32_t HddSaveFileTransfer(std::uint32_t m, std::int32_t index, std::int32_t id, std::uint32_t open_flags,
                                 std::uint32_t direction, std::int32_t transfer_code, std::uint32_t fail_word,
                                 std::uint32_t error_word) {
  SetHddOperation(m, id);
  auto failed = [&] { return Word(fail_word) != 0; };
  // A failure: the flag -1 and the last-error word as it stands.
  auto record = [&] {
    SetWord(fail_word, -1);
    SetWord(error_word, GetSaveError());
  };
  std::int32_t r = 0;
  switch (Step(m)) {
    case 0:
      PointFileBlockAt(m, index);
      StoreU32(Block(m, kSaveFileBlock, 28), open_flags);
      if (direction == 0) StoreU16(Block(m, kSaveFileBlock, 32), kReadPermissions);
      SetWord(fail_word, 0);
      SetWord(error_word, 0);
      SetStep(m, 1);
      return 0;
    case 1:
      StoreU32(Block(m, kSaveMountBlock, 8), direction);
      r = Request(m, kSaveMountBlock, kCodeMount);
      if (r == -1) return End(m, -1);
      if (r == 1) SetStep(m, 2);
      return 0;
    case 2:
      r = Request(m, kSaveFileBlock, kCodeOpen);
      if (r == -1) record();
      // A file that did not open needs no close, so a failure skips from step 2 straight to the
      // unmount.
      if (r != 0) SetStep(m, r == 1 ? 3 : 5);
      return 0;
    case 3:
      r = Request(m, kSaveFileBlock, transfer_code);
      if (r == -1) record();
      // A failed transfer goes on to the close just like a good one; only the fail word tells them
      // apart later.
      if (r != 0) SetStep(m, 4);
      return 0;
    case 4:
      r = Request(m, kSaveFileBlock, kCodeClose);
      // Records a failing close only if nothing failed before, so the caller sees the error that
      // came first.
      if (r == -1 && !failed()) record();
      if (r != 0) SetStep(m, 5);
      return 0;
    case 5:
      r = Request(m, kSaveMountBlock, kCodeUnmount);
      if (r == 0) return 0;
      if (r == 1 && !failed()) {
        SetStep(m, 6);
        return 0;
      }
      // The unmount has overwritten the last-error word, so the recorded error is put back before
      // the job ends.
      SetSaveError(Word(error_word));
      return End(m, -1);
    case 6:
      return End(m, 1);
    default:
      return End(m, -1);
  }
}

}  // namespace

// Writes over a file that WriteHddSave has made before: open flags 3 lack the 512 that kOpenCreate
// adds (515 = 512 + 3).
std::int32_t WriteHddSaveFile(std::uint32_t m, std::int32_t index) {
  return HddSaveFileTransfer(m, index, kOpWriteSaveFile, 3, 0, kCodeWrite, kFileWriteFailWord, kFileWriteErrorWord);
}
std::int32_t ReadHddSaveFile(std::uint32_t m, std::int32_t index) {
  return HddSaveFileTransfer(m, index, kOpReadSaveFile, 1, 1, kCodeRead, kFileReadFailWord, kFileReadErrorWord);
}

// Finds out whether the save's file exists and keeps the answer in the manager's present flag. A
// result of 1 means the question was answered, not that a save is there, so callers must look at
// the flag.
std::int32_t CheckHddSave(std::uint32_t m) {
  SetHddOperation(m, kOpCheckSave);
  std::int32_t r = 0;
  switch (Step(m)) {
    case 0: {
      const std::uint64_t words[3] = {LoadU32(m + kSaveMountBlock + 12), kPathPartString, kSaveFileString};
      sce::FormatGuestString(kHddPathBuffer, kPathFormat, words, 3);
      StoreU32(Block(m, kSaveFileBlock, 112), kHddPathBuffer);
      SetWord(kCheckFailWord, 0);
      SetWord(kCheckErrorWord, 0);
      SetStep(m, 1);
      return 0;
    }
    case 1:
      StoreU32(Block(m, kSaveMountBlock, 8), 1);
      r = Request(m, kSaveMountBlock, kCodeMount);
      if (r == -1) return End(m, -1);
      if (r == 1) SetStep(m, 2);
      return 0;
    case 2:
      r = Request(m, kSaveFileBlock, kCodeStat);
      if (r == 0) return 0;
      if (r == 1)
        StoreU8(m + kHddSavePresent, 1);
      else if (GetSaveError() == kErrorNotFound)
        StoreU8(m + kHddSavePresent, 0);
      else {
        SetWord(kCheckFailWord, -1);
        SetWord(kCheckErrorWord, GetSaveError());
      }
      SetStep(m, 3);
      return 0;
    case 3:
      // The unmount's own outcome does not count; the result depends on the stat alone.
      if (Request(m, kSaveMountBlock, kCodeUnmount) == 0) return 0;
      if (Word(kCheckFailWord) != 0) {
        SetSaveError(Word(kCheckErrorWord));
        return End(m, -1);
      }
      SetStep(m, 4);
      return 0;
    case 4:
      return End(m, 1);
    default:
      return End(m, -1);
  }
}

// Writes the whole save: mount, prepare and make the folder, then for each file in the mask open,
// write, close and set attributes, and finally unmount. When the disk reports no space, the job
// leaves through the unmount, runs the three remount requests of steps 11 to 13, mounts again and
// resumes at the step noted by remount_from, so one call sequence may pass step 1 several times.
std::int32_t WriteHddSave(std::uint32_t m) {
  SetHddOperation(m, kOpWriteSave);
  // A failed step goes on at `next` with the failure recorded.
  auto record = [&](std::int32_t next) { RecordSaveJobError(m, next, -1); };
  auto failed = [] { return Word(kWriteFailWord) != 0; };
  auto remount_from = [&](std::int32_t resume) {
    SetWord(kWriteResumeWord, resume);
    SetWord(kWriteRemountWord, 1);
  };
  // The error is taken from the file block that made the request, so this has to be asked right
  // after that request failed and before the block is used again.
  auto no_space = [&] { return Word(Block(m, kSaveFileBlock, 4)) == kErrorNoSpace; };
  std::int32_t r = 0;
  switch (Step(m)) {
    case 0:
      if (HddSaveNamesMissing(m)) return End(m, -1);
      for (const std::uint32_t w : {kWriteFailWord, kWriteIndexWord, kWriteErrorWord, kWriteRemountWord, kWriteResumeWord})
        SetWord(w, 0);
      FormatHddPath(m, 0);
      StoreU32(Block(m, kSaveFileBlock, 112), kHddPathBuffer);
      StoreU16(Block(m, kSaveFileBlock, 32), kFolderPermissions);
      SetStep(m, 1);
      return 0;
    case 1:
      StoreU32(Block(m, kSaveMountBlock, 8), 0);
      r = Request(m, kSaveMountBlock, kCodeMount);
      if (r == -1) return End(m, -1);
      if (r == 1) {
        // A second pass through the mount goes back to where space ran out: step 3 to make the
        // folder again, or step 5 to write the current file again.
        if (Word(kWriteRemountWord) != 0) {
          SetWord(kWriteRemountWord, 0);
          SetStep(m, Word(kWriteResumeWord));
        } else {
          SetStep(m, 2);
        }
      }
      return 0;
    case 2:
      r = Request(m, kSaveMountBlock, kCodePrepareFolder);
      if (r == -1) record(10);
      if (r == 1) SetStep(m, 3);
      return 0;
    case 3:
      r = Request(m, kSaveFileBlock, kCodeMkdir);
      if (r == -1) {
        if (no_space())
          remount_from(3);
        else
          record(10);
      }
      // Both kinds of failure go to step 10. The unmount there tells them apart by the remount
      // word.
      if (r != 0) SetStep(m, r == 1 ? 4 : 10);
      return 0;
    case 4:
      StoreU32(Block(m, kSaveFileBlock, 48), kFolderAttributes);
      r = Request(m, kSaveFileBlock, kCodeChstat);
      if (r == -1) record(10);
      if (r == 1) SetStep(m, 5);
      return 0;
    case 5: {
      // The search starts at the stored index, which moves on only after a file's attributes are
      // set. With files 0 and 2 selected and no space while writing 2, the retry starts at 2 again
      // and file 0 is not rewritten.
      std::int32_t index = Word(kWriteIndexWord);
      while (index <= 5 && !SaveFileInMask(m, index)) ++index;
      if (index > 5) {
        SetStep(m, 10);
        return 0;
      }
      SetWord(kWriteIndexWord, index);
      PointFileBlockAt(m, index);
      StoreU32(Block(m, kSaveFileBlock, 28), kOpenCreate);
      StoreU16(Block(m, kSaveFileBlock, 32), kFilePermissions);
      SetStep(m, 6);
      return 0;
    }
    case 6:
      r = Request(m, kSaveFileBlock, kCodeOpen);
      if (r == -1) {
        if (no_space())
          remount_from(5);
        else
          record(10);
      }
      if (r != 0) SetStep(m, r == 1 ? 7 : 10);
      return 0;
    case 7:
      r = Request(m, kSaveFileBlock, kCodeWrite);
      if (r == -1) {
        if (no_space())
          remount_from(5);
        else
          record(8);
      }
      // The file is open here, so even a failed write must pass through the close before the
      // unmount.
      if (r != 0) SetStep(m, 8);
      return 0;
    case 8:
      r = Request(m, kSaveFileBlock, kCodeClose);
      // Attributes are set only for a file that was written completely. A recorded failure or a
      // pending remount skips them and unmounts.
      if (r == 1) SetStep(m, !failed() && Word(kWriteRemountWord) == 0 ? 9 : 10);
      if (r == -1) {
        if (!failed()) record(10);
        // A close that fails cancels the retry, so a lack of space before it ends as a failure and
        // not as a remount.
        SetWord(kWriteRemountWord, 0);
        SetStep(m, 10);
      }
      return 0;
    case 9:
      StoreU32(Block(m, kSaveFileBlock, 48), kFileAttributes);
      r = Request(m, kSaveFileBlock, kCodeChstat);
      if (r == 1) {
        const std::int32_t index = Word(kWriteIndexWord) + 1;
        SetWord(kWriteIndexWord, index);
        SetStep(m, index > 5 ? 10 : 5);
      } else if (r == -1) {
        record(10);
      }
      return 0;
    case 10:
      r = Request(m, kSaveMountBlock, kCodeUnmount);
      if (r == 0) return 0;
      if (r == -1) return End(m, -1);
      // The remount word is tested before the fail word, so a retry takes precedence. It stays set
      // until step 1 has mounted again and clears it.
      if (Word(kWriteRemountWord) != 0) {
        SetWord(kWriteFailWord, 0);
        SetStep(m, 11);
        return 0;
      }
      if (failed()) {
        SetSaveError(Word(kWriteErrorWord));
        return End(m, -1);
      }
      return End(m, 1);
    case 11:
    case 12:
    case 13: {
      // Sent in this order, one per step. The outcome of the first two is ignored and the job
      // moves on whether they worked or not.
      static constexpr std::int32_t kCodes[] = {kCodeRemount5, kCodeRemount1, kCodeRemount6};
      const std::int32_t step = Step(m);
      if (step == 11) StoreU32(Block(m, kRemountBlock, 24), 3);
      r = Request(m, kRemountBlock, kCodes[step - 11]);
      if (r == 0) return 0;
      if (step < 13) {
        SetStep(m, step + 1);
        return 0;
      }
      if (failed()) return End(m, -1);
      SetStep(m, 1);
      return 0;
    }
    default:
      return End(m, -1);
  }
}

// Removes the selected files one by one, then the folder, then unmounts. Failed removals do not
// stop it, so a result of 1 means the job ran to its end and not that each file was there and is
// gone.
std::int32_t DeleteHddSave(std::uint32_t m) {
  SetHddOperation(m, kOpDeleteSave);
  std::int32_t r = 0;
  switch (Step(m)) {
    case 0:
      if (HddSaveNamesMissing(m)) return End(m, -1);
      SetWord(kDeleteIndexWord, 0);
      SetStep(m, 1);
      return 0;
    case 1:
      StoreU32(Block(m, kSaveMountBlock, 8), 0);
      r = Request(m, kSaveMountBlock, kCodeMount);
      if (r == -1) return End(m, -1);
      if (r == 1) SetStep(m, 2);
      return 0;
    case 2: {
      std::int32_t index = Word(kDeleteIndexWord);
      while (index <= 5 && !SaveFileInMask(m, index)) ++index;
      SetWord(kDeleteIndexWord, index);
      if (index > 5) {
        SetStep(m, 4);
        return 0;
      }
      PointFileBlockAt(m, index);
      StoreU32(Block(m, kSaveFileBlock, 28), kOpenCreate);
      SetStep(m, 3);
      return 0;
    }
    case 3:
      if (Request(m, kSaveFileBlock, kCodeRemove) != 0) {  // whatever its outcome
        // Moving the index on before going back to step 2 is what ends the loop; without it the
        // same file would be found and removed again.
        SetWord(kDeleteIndexWord, Word(kDeleteIndexWord) + 1);
        SetStep(m, 2);
      }
      return 0;
    case 4:
      // The folder goes last because a directory has to be empty to be removed. Formatting again
      // on each poll is harmless, as it writes the same path.
      FormatHddPath(m, 0);
      StoreU32(Block(m, kSaveFileBlock, 112), kHddPathBuffer);
      if (Request(m, kSaveFileBlock, kCodeRmdir) != 0) SetStep(m, 5);
      return 0;
    case 5:
      r = Request(m, kSaveMountBlock, kCodeUnmount);
      if (r == -1) return End(m, -1);
      if (r == 1) {
        sce::printf(kDeletedMessage, nullptr, 0);
        SetStep(m, 6);
      }
      return 0;
    case 6:
      return End(m, 1);
    default:
      return End(m, -1);
  }
}

// Installs in two parts. Steps 2 to 8 prepare the partition and write a header taken from the
// archive; steps 9 to 19 create the copy file, reserve its full size, fill it chunk by chunk from
// the disc and finish it. It returns 1 when installed, -1 on failure and -2 when aborted. The
// buffer belongs to the job until then and must hold chunk_bytes, which has to be a multiple of
// 2048.
std::int32_t InstallToHdd(std::uint32_t m, std::uint32_t buffer, std::uint32_t chunk_bytes) {
  SetHddOperation(m, kOpInstall);
  auto record = [] { RecordInstallJobError(-1); };
  auto failed = [] { return Word(kInstallFailWord) != 0; };
  const std::int32_t step = Step(m);
  std::int32_t r = 0;
  // A request's outcome: on 1 the step advances to `next` unless an abort
  // sends it to `on_abort` (-2: the job ends); on -1 it records the failure and
  // goes to `on_failure`.
  auto advance = [&](std::int32_t next, std::int32_t on_abort, std::int32_t on_failure) -> std::int32_t {
    if (r == 0) return 0;
    if (r == 1) {
      if (InstallAborted()) {
        if (on_abort == -2) return End(m, -2);
        SetStep(m, on_abort);
        return 0;
      }
      SetStep(m, next);
      return 0;
    }
    if (on_failure == -1) return End(m, -1);
    record();
    SetStep(m, on_failure);
    return 0;
  };
  std::int32_t result = 0;
  switch (step) {
    case 0:
      if (LoadU8(m + kInstalled) != 0) return End(m, -1);
      SetWord(kInstallTicketWord, -1);
      for (const std::uint32_t w : {kInstallCopiedWord, kInstallSavedStepWord, kInstallPauseWord, kInstallAbortWord,
                                    kInstallFailWord, kInstallErrorWord})
        SetWord(w, 0);
      SetStep(m, 2);
      return 0;
    case 2:
      r = Request(m, kInstallBlock, kCodeInstallPrepare);
      result = advance(3, -2, -1);
      break;
    case 3:
      r = Request(m, kMountBlock, kCodeMountCopy);
      result = advance(4, -2, 8);
      break;
    case 4:
      StoreU32(Block(m, kInstallBlock, 24), 3);
      r = Request(m, kInstallBlock, kCodeRemount5);
      result = advance(5, 8, 8);
      break;
    case 5: {
      const std::uint32_t size = GetTocEntrySize(0, kInstallHeaderMember);
      // The header is loaded into the caller's buffer in one piece, so one larger than the buffer
      // fails the job instead of writing past its end.
      if (size <= chunk_bytes) {
        LoadArchiveFile(kInstallHeaderMember, buffer);
        SetStep(m, 6);
      } else {
        SetWord(kInstallFailWord, -1);
        SetStep(m, 8);
      }
      return 0;
    }
    case 6:
      if (IsArchiveFileLoaded()) SetStep(m, InstallAborted() ? 8 : 7);
      break;
    case 7: {
      const std::uint32_t size = GetTocEntrySize(0, kInstallHeaderMember);
      // The header data starts at the offset held in the loaded file's second word. Its length is
      // the file size rounded up to whole 512-byte sectors: 1000 becomes 1024, and 1024 stays as
      // it is.
      StoreU32(Block(m, kInstallBlock, 28), buffer + LoadU32(buffer + 4));
      StoreU32(Block(m, kInstallBlock, 32), (size + 511u) & ~511u);
      r = Request(m, kInstallBlock, kCodeWriteHeader);
      // Success, abort and failure all go to step 8, which has to run in each case and then sorts
      // them out.
      result = advance(8, 8, 8);
      break;
    }
    case 8:
      r = Request(m, kInstallBlock, kCodeRemount6);
      if (r == -1) return End(m, -1);
      if (r == 1) {
        // The abort is tested before the failure, so an aborted job reports -2 even when a step
        // before it failed.
        if (InstallAborted()) return End(m, -2);
        if (failed()) {
          SetSaveError(Word(kInstallErrorWord));
          return End(m, -1);
        }
        SetStep(m, 9);
      }
      break;
    case 9:
      StoreU32(Block(m, kMountBlock, 8), 0);
      r = Request(m, kMountBlock, kCodeMount);
      result = advance(10, 19, 19);
      break;
    case 10:
      StoreU32(Block(m, kCopyBlock, 28), kOpenCreate);
      StoreU16(Block(m, kCopyBlock, 32), kFilePermissions);
      r = Request(m, kCopyBlock, kCodeOpen);
      result = advance(11, 15, 15);
      break;
    case 11:
      StoreU32(Block(m, kCopyBlock, 16), kInstallFileBytes);
      r = Request(m, kCopyBlock, kCodeReserve);
      result = advance(12, 15, 15);
      break;
    case 12: {
      // The last chunk is cut to what is left. With chunks of 65536 bytes and 131072 copied, the
      // read starts at sector 64 and takes 32 sectors. The start sector is a truncating division,
      // so the copied count must stay a multiple of 2048 until the last chunk, whose sector count
      // is rounded up.
      const std::uint32_t copied = LoadU32(kInstallCopiedWord);
      const std::uint32_t rest = kInstallFileBytes - copied;
      const std::uint32_t chunk = rest < chunk_bytes ? rest : chunk_bytes;
      const std::uint32_t ticket =
          QueueCdRead(1, GetCdFileLocation(0), 0, buffer, copied / 2048u, (chunk + 2047u) / 2048u, -1);
      if (ticket == 0xFFFFFFFFu) break;  // the queue is full: queued again next frame
      StoreU32(kInstallTicketWord, ticket);
      StoreU32(Block(m, kCopyBlock, 16), chunk);
      StoreU32(Block(m, kCopyBlock, 24), buffer);
      SetStep(m, 13);
      break;
    }
    case 13:
      // An abort also waits for the read to finish, so the disc is no longer filling the buffer
      // when the job gives it back.
      if (GetCdQueueDoneTicket(1) >= LoadU32(kInstallTicketWord)) SetStep(m, InstallAborted() ? 15 : 14);
      break;
    case 14:
      r = Request(m, kCopyBlock, kCodeWrite);
      if (r == 1) {
        // Adds the byte count the write request left in the block at 20. Until the total is
        // reached the job returns to step 12 for the next chunk; after an abort or failure it goes
        // to the close.
        const std::uint32_t copied = LoadU32(kInstallCopiedWord) + LoadU32(Block(m, kCopyBlock, 20));
        StoreU32(kInstallCopiedWord, copied);
        result = advance(copied < kInstallFileBytes ? 12 : 15, 15, 15);
      } else {
        result = advance(15, 15, 15);
      }
      break;
    case 15:
      r = Request(m, kCopyBlock, kCodeClose);
      // A failed copy still runs through the second file, the finish and the unmount, since the
      // fail word is what makes step 19 end with an error. An abort skips the second file.
      result = advance(16, 18, 16);
      break;
    case 16:
      StoreU32(Block(m, kSecondFileBlock, 28), kOpenCreate);
      StoreU16(Block(m, kSecondFileBlock, 32), kFilePermissions);
      r = Request(m, kSecondFileBlock, kCodeOpen);
      result = advance(17, 18, 17);
      break;
    case 17:
      r = Request(m, kSecondFileBlock, kCodeClose);
      result = advance(18, 18, 18);
      break;
    case 18:
      r = Request(m, kMountBlock, kCodeFinishCopy);
      result = advance(19, 19, 19);
      break;
    case 19:
      r = Request(m, kMountBlock, kCodeUnmount);
      if (r == 0) break;
      // An abort is reported only if the unmount worked; otherwise the job ends as a failure with
      // the error that was recorded first.
      if (r == 1 && InstallAborted()) return End(m, -2);
      if (r == -1 && !failed()) record();
      if (failed()) {
        SetSaveError(Word(kInstallErrorWord));
        return End(m, -1);
      }
      SetStep(m, 21);
      break;
    case 21:
      // Set only after the unmount, so an install that was cut short never counts as installed.
      // Reading from the copy starts later, once OpenHddCopy has succeeded.
      StoreU8(m + kInstalled, 1);
      return End(m, 1);
    case 22:
      // Paused: resumes where it was once the pause is lifted or an abort asked.
      if (Word(kInstallPauseWord) == 0 || InstallAborted()) SetStep(m, Word(kInstallSavedStepWord));
      return 0;
    default:
      return End(m, -1);
  }
  if (result != 0) return result;
  // A pause request of 1 is taken after the current step has run and becomes 2, so the step is
  // saved only once and step 22 is not saved over it. A request still in flight is picked up after
  // the pause, because the channel keeps its submit state, provided nothing else used the channel
  // meanwhile.
  if (Word(kInstallPauseWord) == 1 && Step(m) != 0) {
    SetWord(kInstallPauseWord, 2);
    SetWord(kInstallSavedStepWord, Step(m));
    SetStep(m, 22);
  }
  return 0;
}

// Notes the current scene in the word that the return pointer points to, so the error scene can
// lead back to it. This has to happen before RequestScene asks for the change.
void EnterHddErrorScene() {
  const std::uint32_t context = MainContextAddress();
  StoreU32(LoadU32(kHddErrorSceneReturnPointer), LoadU16(context + scene_field::kScene));
  if (LoadU16(context + 118) > 256) StoreU16(context + 140, 0x4200);
  RequestScene(static_cast<std::uint16_t>(kSceneHddError));
}

}  // namespace tavo::game
