// The sound banks: the 32-slot bank table packed upwards in sound RAM from
// the end of the stream buffers, the bank list loader, and the sample loader
// that reads a bank's ADPCM data from the disc into IOP RAM and sends it to
// sound RAM in 0x30000-byte chunks through alternating transfer areas.
#include <algorithm>

#include "framework/cd_loader.h"
#include "guest_memory.h"
#include "session_log.h"
#include "sound/sound.h"

namespace tavo::game {

using guest::LoadS16;
using guest::LoadU16;
using guest::LoadU32;
using guest::StoreU32;
namespace sa = sound_addr;

namespace {

// Sample loader words.
constexpr std::uint32_t kState = sa::kBankLoaderState;
constexpr std::uint32_t kTicket = kState + 0x04;
constexpr std::uint32_t kAreas = kState + 0x08;  // two words
constexpr std::uint32_t kArea = kState + 0x10;
constexpr std::uint32_t kDestination = kState + 0x14;
constexpr std::uint32_t kAreaIndex = kState + 0x18;
constexpr std::uint32_t kChunk = kState + 0x1C;
constexpr std::uint32_t kSectors = kState + 0x20;
constexpr std::uint32_t kSent = kState + 0x24;
constexpr std::uint32_t kSectorOffset = kState + 0x28;
constexpr std::uint32_t kTotal = kState + 0x2C;
constexpr std::uint32_t kTransferId = kState + 0x30;

constexpr std::uint32_t kChunkBytes = 0x30000u;
constexpr std::uint32_t kChunkSectors = 96;
constexpr std::uint32_t kFirstBankAddress = 0x5A10u;  // the first byte after the stream buffers
constexpr std::uint32_t kSoundRamBytes = 0x200000u;
constexpr std::uint32_t kBankDataFile = 1;
constexpr std::uint32_t kBankTocBlock = 1;

void QueueChunkRead() {
  const std::uint32_t ticket = QueueCdRead(1, GetCdFileLocation(kBankDataFile), 1, LoadU32(kArea),
                                           LoadU32(kSectorOffset), LoadU32(kSectors), -1);
  StoreU32(kTicket, ticket);
}

// The sound-RAM address of the first registered slot with this id, or -1.
std::int64_t FindBankAddress(std::uint32_t id) {
  const std::uint32_t count = std::min(LoadU32(sa::kBankCount), kBankSlots);
  for (std::uint32_t a = 0; a < count; ++a)
    if (static_cast<std::uint16_t>(LoadS16(sa::kBankIds + 2u * a)) == static_cast<std::uint16_t>(id))
      return LoadU32(sa::kBankAddresses + 4u * a);
  return -1;
}

}  // namespace

std::uint32_t GetSoundBankListBuffer() { return sa::kBankListBuffer; }
std::uint32_t GetSoundSetupBuffer() { return sa::kSoundSetupBuffer; }

std::uint32_t GetBankEnd(std::uint32_t slot) {
  return LoadU32(sa::kBankAddresses + 4u * slot) + LoadU32(LoadU32(sa::kBankHeaders + 4u * slot) + 12);
}

std::uint32_t GetBankCount() { return LoadU32(sa::kBankCount); }
std::uint32_t GetBankId(std::uint32_t slot) { return LoadU16(sa::kBankIds + 2u * slot); }

std::int32_t RegisterBank(std::uint32_t slot, std::uint32_t header, std::uint32_t address) {
  if (slot >= kBankSlots) {
    LogOnce("sound:bank-slot", platform::kLogWarn, "game", "RegisterBank: slot %u is past the %u bank slots", slot,
            kBankSlots);
    return -1;
  }
  StoreU32(sa::kBankHeaders + 4u * slot, header);
  const std::uint32_t placed = address != 0 ? address : slot > 0 ? GetBankEnd(slot - 1) : kFirstBankAddress;
  StoreU32(sa::kBankAddresses + 4u * slot, placed);
  StoreS16(sa::kBankIds + 2u * slot, LoadS16(header + 4));
  // The size word comes from the disc: an end past 4 GiB must not wrap to a
  // small address that passes for one below the reverb area.
  const std::uint64_t end = std::uint64_t{placed} + LoadU32(header + 12);
  if (end >= LoadU32(sa::kBankRamEnd)) {
    if (LoadU32(sa::kReverbStart) < end) return -1;  // the slot keeps what was written
    StoreU32(sa::kBankRamEnd, static_cast<std::uint32_t>(end));
  }
  if (slot >= LoadU32(sa::kBankCount)) StoreU32(sa::kBankCount, slot + 1);
  return 0;
}

std::int32_t RegisterBankAt(std::int32_t slot, std::uint32_t header) {
  return RegisterBank(slot < 0 ? LoadU32(sa::kBankCount) : static_cast<std::uint32_t>(slot), header, 0);
}

std::int32_t UnregisterBanksFrom(std::uint32_t slot) {
  const std::uint32_t count = LoadU32(sa::kBankCount);
  if (std::uint64_t{count} < std::uint64_t{slot} + 1) return -1;
  StoreU32(sa::kBankRamEnd, slot > 0 ? GetBankEnd(slot - 1) : LoadU32(sa::kBankRamStart));
  for (std::uint32_t a = slot; a < std::min(count, kBankSlots); ++a) {
    StoreU32(sa::kBankAddresses + 4u * a, 0);
    StoreS16(sa::kBankIds + 2u * a, -1);
  }
  StoreU32(sa::kBankCount, slot);
  return 0;
}

std::int32_t LoadSoundBanks(std::uint32_t archive_file, std::uint32_t buffer) {
  const std::uint32_t state = LoadU32(kState);
  if (state == 0 || state == 1) {
    LoadArchiveFile(archive_file, buffer);
    StoreU32(kState, 2);
    return 0;
  }
  if (state != 2) return 0;
  if (!IsArchiveFileLoaded()) return 0;
  std::uint32_t n = LoadU32(buffer);
  if (n > kBankSlots) {
    LogOnce("sound:bank-list-count", platform::kLogWarn, "game",
            "LoadSoundBanks: the bank list names %u banks: only %u slots exist", n, kBankSlots);
    n = kBankSlots;
  }
  StoreU32(LoadU32(sa::kControlPointerWord) + sound_control::kBankHeaders, buffer + LoadU32(buffer + 4));
  for (std::uint32_t k = 1; k <= n; ++k) RegisterBank(LoadU32(sa::kBankCount), buffer + LoadU32(buffer + 4u * k), 0);
  StoreU32(kState, 0);
  return 1;
}

void ResetBankSampleLoader() {
  StoreU32(kState, 0);
  StoreU32(kTicket, 0);
  const std::uint32_t area = LoadU32(LoadU32(sa::kControlPointerWord) + sound_control::kInitWord);
  StoreU32(kAreas, area);
  StoreU32(kAreas + 4, area + kChunkBytes);
  StoreU32(kAreaIndex, 0);
}

std::int32_t LoadBankSamples(std::uint32_t bank_id, std::uint32_t toc_entry) {
  std::uint32_t state = LoadU32(kState);
  if (state == 0) {
    StoreU32(kSent, 0);
    StoreU32(kAreaIndex, 0);
    state = 3;
    StoreU32(kState, state);
  }
  switch (state) {
    case 3: {
      // Without the SOUND service no transfer is ever reported done: the
      // loader would wait for it for good and hold up its caller (the boot
      // never got past its sample load). The game carries on silent instead.
      const std::uint32_t control = LoadU32(sa::kControlPointerWord);
      if (LoadU32(control + sound_control::kBound) == 0) {
        LogOnce("sound:bank-samples-no-service", platform::kLogWarn, "game",
                "LoadBankSamples: no SOUND service: the samples of bank %u are not loaded", bank_id);
        StoreU32(kState, 0);
        return -1;
      }
      const std::uint32_t total = GetTocEntrySize(kBankTocBlock, toc_entry);
      // The bank must have a slot and its data must fit in sound RAM from
      // the slot's address on; otherwise the console wrote the chunks from
      // 0x1FFFFF on, wrapping over sound RAM from address 0.
      const std::int64_t destination = FindBankAddress(bank_id);
      if (destination < 0 || std::uint64_t(destination) + total > kSoundRamBytes) {
        LogOnce("sound:bank-samples-refused", platform::kLogWarn, "game",
                "LoadBankSamples: bank %u has no registered slot or its %u bytes do not fit in sound RAM: its "
                "samples are not loaded",
                bank_id, total);
        StoreU32(kState, 0);
        return -1;
      }
      StoreU32(kArea, LoadU32(kAreas + 4u * (LoadU32(kAreaIndex) & 1u)));
      StoreU32(kSectorOffset, GetTocEntrySector(kBankTocBlock, toc_entry));
      StoreU32(kTotal, total);
      if (total > kChunkBytes - 1) {
        StoreU32(kChunk, kChunkBytes);
        StoreU32(kSectors, kChunkSectors);
      } else {
        StoreU32(kChunk, total);
        StoreU32(kSectors, total / 2048 + 1);
      }
      QueueChunkRead();
      StoreU32(kDestination, static_cast<std::uint32_t>(destination));
      StoreU32(kState, 4);
      return 0;
    }
    case 4:
      if (GetCdQueueDoneTicket(1) >= LoadU32(kTicket)) {
        const std::int32_t id = QueueSpuTransfer(LoadU32(kArea), LoadU32(kDestination), LoadU32(kChunk));
        if (id != -1) {
          StoreU32(kTransferId, static_cast<std::uint32_t>(id));
          StoreU32(kState, 5);
        }
      }
      return 0;
    case 5: {
      const std::uint32_t done = LoadU32(LoadU32(sa::kControlPointerWord) + sound_control::kLastDone);
      if (done < LoadU32(kTransferId)) return 0;
      const std::uint32_t index = (LoadU32(kAreaIndex) + 1u) & 1u;
      StoreU32(kAreaIndex, index);
      StoreU32(kSectorOffset, LoadU32(kSectorOffset) + LoadU32(kSectors));
      StoreU32(kArea, LoadU32(kAreas + 4u * index));
      const std::uint32_t sent = LoadU32(kSent) + LoadU32(kChunk);
      StoreU32(kSent, sent);
      const std::uint32_t total = LoadU32(kTotal);
      if (sent < total) {
        StoreU32(kDestination, LoadU32(kDestination) + LoadU32(kChunk));
        const std::uint32_t chunk = std::min(total - sent, kChunkBytes);
        StoreU32(kChunk, chunk);
        StoreU32(kSectors, std::min(chunk / 2048 + 1, kChunkSectors));
        QueueChunkRead();
        StoreU32(kState, 4);
      } else {
        StoreU32(kState, 6);
      }
      return 0;
    }
    case 6:
      StoreU32(kState, 0);
      return 1;
    default:
      return 0;
  }
}

}  // namespace tavo::game
