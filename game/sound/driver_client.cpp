// The SOUND driver client: the control block, the two send and receive
// buffers, the start-up bind and first call, the once-per-frame exchange and
// its reply walk, the command builders and the volume curve.
#include <algorithm>
#include <vector>

#include "dma.h"
#include "guest_memory.h"
#include "session_log.h"
#include "sif_rpc.h"
#include "sound/sound.h"
#include "translated_registry.h"

namespace tavo::game {

using guest::LoadS16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;
namespace sa = sound_addr;
namespace sc = sound_control;

namespace {

// Commands for the SOUND service gather in one of two send buffers and go out together once per
// frame, while the service's answer is read a frame later. The control block holds the state they
// share: the current buffer, write offset, command count and transfer ids. InitSoundDriver fills
// the voice and bank tables and starts the driver, which must come before any queueing because it
// stores the control pointer. After that the builders append commands, and UpdateSoundDriver first
// walks the previous reply and then sends the current buffer and swaps.
constexpr std::uint32_t kSoundServer = 0x81000101u;

// Valid once StartSoundDriver has stored the pointer, so the queueing functions and the getters
// that go through it belong after the start.
std::uint32_t Control() { return LoadU32(sa::kControlPointerWord); }

std::uint32_t CurrentSendBuffer(std::uint32_t c) { return LoadU32(c + sc::kSendBuffer + 4u * LoadU32(c + sc::kCurrent)); }

// Appends `size` bytes at `command` to the current send buffer when the
// buffer has `room` bytes left at the write offset.
std::int32_t QueueBytes(std::uint32_t command, std::uint32_t size, std::uint32_t room) {
  const std::uint32_t c = Control();
  const std::uint32_t offset = LoadU32(c + sc::kWriteOffset);
  // The sum is taken in 64 bits so that a large offset can't wrap round and pass the test. A
  // refusal leaves offset and count as they were.
  if (std::uint64_t{offset} + room > kSoundSendBytes) return -1;
  CopyGuestBytes(CurrentSendBuffer(c) + offset, command, size);
  // Count and offset move together, as the exchange sends the count in word 0. From an empty
  // buffer at offset 4, two 12-byte commands lie at 4 and 16 and leave count 2 and offset 28.
  StoreU32(c + sc::kCount, LoadU32(c + sc::kCount) + 1u);
  StoreU32(c + sc::kWriteOffset, offset + size);
  return 1;
}

// A command built in a zero-filled guest stack frame, then queued.
template <typename Build>
void QueueBuilt(std::uint32_t size, Build build) {
  guest::GuestStackFrame frame;
  // The 32 bytes must hold the largest command built this way, which is the 20-byte SPU transfer.
  // Bytes a builder doesn't store go out as zero.
  guest::GuestStackPush(&frame, 32);
  build(frame.address);
  QueueBytes(frame.address, size, size);
  guest::GuestStackPop(&frame);
}

// The curve covers levels 0 to 255 only, so a negative level takes the value of its magnitude with
// the sign put back: -300 gives minus the value for 255.
std::int16_t SignedCurve(std::int32_t x) {
  return static_cast<std::int16_t>(x >= 0 ? VolumeCurveValue(std::min(x, 255)) : -VolumeCurveValue(std::min(-x, 255)));
}

}  // namespace

// The whole source is read into a host buffer before anything is written, so overlapping ranges
// copy correctly.
void CopyGuestBytes(std::uint32_t destination, std::uint32_t source, std::uint32_t size) {
  std::vector<std::uint8_t> bytes(size);
  guest::GuestMemory::Instance().Read(source, bytes.data(), size);
  guest::GuestMemory::Instance().Write(destination, bytes.data(), size);
}

bool BindSoundServiceClient(std::uint32_t client, std::uint32_t server_id, const char* service) {
  // The console tried again and again until the IOP module answered. Here a
  // try that fails ends the frame, so the main loop's ticks go on, and after
  // a bounded number of frames the game carries on without the service.
  for (std::uint32_t frame = 0;; ++frame) {
    sce::BindRpcClient(client, server_id, 0);
    // Word +36 of the RPC client data is the server pointer, which stays 0 until the IOP side has
    // registered that server id.
    if (LoadU32(client + 36) != 0) return true;
    // Tested before the wait, so the last failed try returns without spending another frame.
    if (frame + 1 >= kSoundBindFrames) break;
    sce::WaitVblankField(0);
  }
  LogOnce(std::string("sound:no-service:") + service, platform::kLogWarn, "game",
          "the %s service did not answer for %u frames: the game carries on without it", service, kSoundBindFrames);
  return false;
}

std::int32_t VolumeCurveValue(std::int32_t level) {
  // The 16-bit table is read downwards from its top: level 0 is the top entry and level 255 lies
  // 510 bytes below. The clamp keeps other levels inside it.
  return LoadS16(sa::kVolumeCurveTop - 2u * static_cast<std::uint32_t>(std::clamp(level, 0, 255)));
}

std::uint32_t GetSoundSendBuffer() { return CurrentSendBuffer(Control()); }

std::int32_t QueueSoundRequest(std::uint32_t command) { return QueueBytes(command, 72, 72); }
std::int32_t QueueSoundCommand12(std::uint32_t command) { return QueueBytes(command, 12, 12); }
std::int32_t QueueSoundCommand16(std::uint32_t command) { return QueueBytes(command, 16, 16); }

std::int32_t QueueSpuTransfer(std::uint32_t iop_address, std::uint32_t spu_address, std::uint32_t size) {
  const std::uint32_t c = Control();
  // Refused with less than 72 bytes left, although the command takes 20.
  if (std::uint64_t{LoadU32(c + sc::kWriteOffset)} + 72 > kSoundSendBytes) return -1;
  const std::uint32_t id = LoadU32(c + sc::kLastIssued) + 1u;
  // StartSoundDriver sets the last issued and last done ids to 1, so the first transfer gets id 2.
  // Reply record 10 later updates the last done id.
  StoreU32(c + sc::kLastIssued, id);
  QueueBuilt(20, [&](std::uint32_t f) {
    StoreU32(f + 0, 10);
    StoreU32(f + 4, iop_address);
    StoreU32(f + 8, spu_address);
    StoreU32(f + 12, size);
    StoreU32(f + 16, id);
  });
  return static_cast<std::int32_t>(id);
}

// Only asks for the mode. GetSoundOutputMode returns what the service last reported in reply
// record 15, so it doesn't change at once.
void SetSoundOutputMode(std::int32_t mode) {
  QueueBuilt(8, [&](std::uint32_t f) {
    StoreU32(f + 0, 14);
    StoreU32(f + 4, static_cast<std::uint32_t>(mode));
  });
}

void MakeMasterVolumeCommand(std::int32_t core, std::int32_t left, std::int32_t right, std::uint32_t destination) {
  auto scaled = [](std::int32_t x) {
    // Scales the curve's full range to half: 0x7FFF becomes 0x3FFF, and 1000 becomes 499 after
    // truncation. The negative side is the exact mirror, -499.
    return static_cast<std::int16_t>(x >= 0 ? VolumeCurveValue(std::min(x, 255)) * 0x3FFF / 0x7FFF
                                            : -(VolumeCurveValue(std::min(-x, 255)) * 0x3FFF / 0x7FFF));
  };
  StoreU32(destination + 0, 11);
  StoreU8(destination + 4, static_cast<std::uint8_t>(core));
  StoreS16(destination + 6, scaled(left));
  StoreS16(destination + 8, scaled(right));
}

void SetMasterVolumeLevels(std::int32_t core, std::int32_t left, std::int32_t right) {
  QueueBuilt(12, [&](std::uint32_t f) { MakeMasterVolumeCommand(core, left, right, f); });
}

// Unlike the master volume, the curve value goes out at full scale, without the halving.
void SetPcmInputVolume(std::int32_t core, std::int32_t left, std::int32_t right) {
  QueueBuilt(12, [&](std::uint32_t f) {
    StoreU32(f + 0, 13);
    StoreU8(f + 4, static_cast<std::uint8_t>(core));
    StoreS16(f + 6, SignedCurve(left));
    StoreS16(f + 8, SignedCurve(right));
  });
}

void SetReverbMode(std::int32_t core, std::int32_t mode) {
  QueueBuilt(16, [&](std::uint32_t f) {
    StoreU32(f + 0, 6);
    StoreU8(f + 4, static_cast<std::uint8_t>(core));
    StoreU32(f + 8, static_cast<std::uint32_t>(mode));
  });
}

void SetReverbDepth(std::int32_t core, std::int32_t left, std::int32_t right) {
  QueueBuilt(16, [&](std::uint32_t f) {
    StoreU32(f + 0, 7);
    StoreU8(f + 4, static_cast<std::uint8_t>(core));
    // The depths are sent as raw 16-bit values with no volume curve, so callers must keep them
    // within the signed 16-bit range.
    StoreS16(f + 12, static_cast<std::int16_t>(left));
    StoreS16(f + 14, static_cast<std::int16_t>(right));
  });
}

void ClearReverbDepths() {
  SetReverbDepth(0, 0, 0);
  SetReverbDepth(1, 0, 0);
}

// Sets core 1 only. Core 0 gets its mode from StartFlightSound and its depth from
// UpdatePlayerEngineSound.
void InitReverb() {
  SetReverbMode(1, 2);
  SetReverbDepth(1, 10000, 10000);
}

std::uint32_t GetPcmInputHalf() { return LoadU32(Control() + sc::kPcmHalf); }
std::uint32_t GetSoundOutputMode() { return LoadU32(sa::kOutputMode); }
void SetSoundDriverInitWord(std::uint32_t word) { StoreU32(Control() + sc::kInitWord, word); }

// 512 bytes make 256 entries of 16 bits, one for each level from 0 to 255.
void LoadVolumeCurve(std::uint32_t address) { CopyGuestBytes(sa::kVolumeCurve, address, 512); }

std::int32_t ExchangeSoundCommands() {
  const std::uint32_t c = Control();
  const std::uint32_t current = LoadU32(c + sc::kCurrent);
  const std::uint32_t send = LoadU32(c + sc::kSendBuffer + 4u * current);
  // The count must be in word 0 before the call sends the buffer. This is why commands start at
  // offset 4.
  StoreU32(send, LoadU32(c + sc::kCount));
  const std::int32_t result = sce::CallRpc(c + sc::kClient, 1, 1, send, kSoundSendBytes,
                                           LoadU32(c + sc::kReceiveBuffer + 4u * current), kSoundReceiveBytes, 0, 0);
  // The queue is emptied and the buffers swapped whatever the result, so without a service the
  // buffer doesn't fill up over the frames.
  StoreU32(c + sc::kWriteOffset, 4);
  // Remembers which receive buffer this call's reply goes to, since the current index moves on in
  // the next line.
  StoreU32(c + sc::kLastExchange, current);
  StoreU32(c + sc::kCurrent, 1u - current);
  StoreU32(c + sc::kCount, 0);
  return result;
}

namespace {

// The voice states of reply record 15 (status byte j at record + 8 + j).
void TakeVoiceStates(std::uint32_t record) {
  for (std::uint32_t j = 0; j < kSoundVoices; ++j) {
    const std::uint8_t reported = LoadU8(record + 8 + j);
    std::uint8_t state = LoadU8(sa::kVoiceStates + j);
    // A local state 3 outlives a report of 0, while any other report replaces it: 3 with 0
    // reported stays 3, 3 with 1 reported becomes 1.
    if (!(state == 3 && reported == 0)) state = reported;
    // While bit 0 of byte +28 in the voice's record is set, states 0 and 4 are turned into 1. A
    // state 3 kept by the line above is not affected.
    if ((LoadU8(sa::kVoiceRecords + kSoundRequestBytes * j + 28) & 1u) && (state == 0 || state == 4)) state = 1;
    StoreU8(sa::kVoiceStates + j, state);
  }
}

void WalkReply(std::uint32_t reply) {
  // The count comes from the service; a reply holds at most this many
  // 12-byte records.
  constexpr std::uint32_t kMaxRecords = kSoundReceiveBytes / 12;
  const std::uint32_t count = std::min(LoadU32(reply), kMaxRecords);
  const std::uint32_t c = Control();
  std::uint32_t at = reply + 4;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t kind = LoadU32(at);
    if ((kind >= 1 && kind <= 4) || (kind >= 7 && kind <= 9)) {
      at += 12;
    } else if (kind == 6) {
      StoreU32(sa::kReverbStart, LoadU32(at + 4));
      at += 12;
    } else if (kind == 10) {
      StoreU32(c + sc::kLastDone, LoadU32(at + 4));
      StoreU32(c + sc::kPcmHalf, LoadU32(at + 8));
      at += 12;
    } else if (kind == 15) {
      TakeVoiceStates(at);
      StoreU32(sa::kOutputMode, LoadU32(at + 4));
      // The last record: nothing follows it.
    }
    // Any other kind is counted but not skipped.
  }
}

}  // namespace

std::int32_t UpdateSoundDriver() {
  const std::uint32_t c = Control();
  // The reply must be walked before the next exchange, which overwrites the last exchange index.
  // If one frame sends buffer 0, the next frame reads receive buffer 0 and then sends buffer 1.
  if (LoadU32(sa::kReplyPending) == 1) {
    WalkReply(LoadU32(c + sc::kReceiveBuffer + 4u * LoadU32(c + sc::kLastExchange)));
    StoreU32(sa::kReplyPending, 0);
  }
  // After a failed exchange the flag stays 0, so the next frame doesn't take old buffer contents
  // for a reply.
  if (ExchangeSoundCommands() >= 0) StoreU32(sa::kReplyPending, 1);
  return 1;
}

std::int32_t StartSoundDriver(std::uint32_t control, std::uint32_t sends, std::uint32_t receives, std::uint32_t value,
                              std::uint32_t init_word) {
  // Returns 1 when the driver was already started and 0 when this call started it.
  if (LoadU32(sa::kDriverStartState) != 0) return 1;
  StoreU32(control + sc::kInitWord, init_word);
  StoreU32(control + sc::kBankHeaders, value);
  StoreU32(sa::kControlPointerWord, control);
  // Without the service the driver counts as started and every exchange
  // fails (no reply is read): the game runs silent.
  BindSoundServiceClient(control + sc::kClient, kSoundServer, "SOUND");
  StoreU32(control + sc::kWriteOffset, 4);
  StoreU32(control + sc::kCurrent, 0);
  // Starts as if buffer 1 had just been exchanged, which matches buffer 0 being current.
  StoreU32(control + sc::kLastExchange, 1);
  StoreU32(control + sc::kCount, 0);
  StoreU32(control + sc::kLastIssued, 1);
  StoreU32(control + sc::kLastDone, 1);
  StoreU32(control + sc::kPcmHalf, 0);
  StoreU32(sends, 0);
  StoreU32(control + sc::kSendBuffer, sends);
  // Both pairs of buffers are contiguous, so the caller must provide twice kSoundSendBytes at
  // sends and twice kSoundReceiveBytes at receives.
  StoreU32(control + sc::kSendBuffer + 4, sends + kSoundSendBytes);
  StoreU32(control + sc::kReceiveBuffer, receives);
  StoreU32(control + sc::kReceiveBuffer + 4, receives + kSoundReceiveBytes);
  StoreU32(sends + 4, LoadU32(control + sc::kInitWord));
  // Function 0 carries the init word in word 1, whereas the frame exchanges use function 1. Its
  // reply isn't marked as pending, so UpdateSoundDriver doesn't walk it.
  sce::CallRpc(control + sc::kClient, 0, 1, sends, kSoundSendBytes, receives, kSoundReceiveBytes, 0, 0);
  StoreU32(sa::kDriverStartState, 1);
  return 0;
}

std::int32_t InitSoundDriver() {
  // The tables are filled once only, so a later call keeps the registered banks and the category
  // volumes.
  if (LoadU32(sa::kSoundInitState) == 0) {
    for (std::uint32_t i = 0; i < kSoundVoices; ++i) {
      // Byte +14 of each voice record holds the voice's own index.
      StoreU8(sa::kVoiceRecords + kSoundRequestBytes * i + 14, static_cast<std::uint8_t>(i));
      StoreU8(sa::kVoiceStates + i, 0);
    }
    for (std::uint32_t c = 0; c < 16; ++c) guest::StoreF32(sa::kCategoryVolumes + 4u * c, 1.0f);
    // End equal to start means that no bank RAM is in use yet.
    StoreU32(sa::kBankRamEnd, LoadU32(sa::kBankRamStart));
    StoreU32(sa::kBankCount, 0);
    for (std::uint32_t a = 0; a < kBankSlots; ++a) {
      StoreS16(sa::kBankIds + 2u * a, -1);
      StoreU32(sa::kBankAddresses + 4u * a, 0);
    }
    StoreU32(sa::kSoundInitState, 1);
  }
  return StartSoundDriver(sa::kControlBlock, sa::kSendBuffers, sa::kReceiveBuffers, sa::kBankHeaderDefault, 0);
}

}  // namespace tavo::game
