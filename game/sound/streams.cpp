// The VAG stream client: six stream channels over the service's four slots,
// the music command queue, the reads of track data from the disc into the
// IOP ring-buffer parts, the chaining of music entries, the per-channel
// level fades that end in voice volume changes, and pause.
#include <algorithm>

#include "dma.h"
#include "framework/cd_loader.h"
#include "guest_memory.h"
#include "ps2_float.h"
#include "session_log.h"
#include "sif_rpc.h"
#include "sound/sound.h"
#include "translated_registry.h"

namespace tavo::game {

using guest::LoadF32;
using guest::LoadS32;
using guest::LoadS8;
using guest::LoadU16;
using guest::LoadU32;
using guest::LoadU8;
using guest::StoreF32;
using guest::StoreU16;
using guest::StoreU32;
using guest::StoreU8;
namespace sa = sound_addr;
namespace sf = stream_field;

namespace {

constexpr std::uint32_t kVagServer = 0x81000102u;
constexpr std::uint32_t kBlockBytes = 256;
// Client block words.
constexpr std::uint32_t kCount = sa::kStreamClient + 0x00;
// Byte offset of the next command in the current send block. It restarts at 8 after each send,
// because the first two words of the block hold the command count and the feed mask.
constexpr std::uint32_t kOffset = sa::kStreamClient + 0x04;
// Two send blocks and two receive blocks used in turn; kCurrent picks the pair being filled and
// kLastReply the receive block whose answer is read.
constexpr std::uint32_t kSendBlocks = sa::kStreamClient + 0x08;
constexpr std::uint32_t kReceiveBlocks = sa::kStreamClient + 0x10;
constexpr std::uint32_t kCurrent = sa::kStreamClient + 0x18;
constexpr std::uint32_t kLastReply = sa::kStreamClient + 0x1C;
// One bit per channel, set while the channel's latest disc read has arrived and the channel is not
// paused.
constexpr std::uint32_t kFeedMask = sa::kStreamClient + 0x20;
constexpr std::uint32_t kClient = sa::kStreamClient + 0x24;
// The pan request records of the stream voices, channel 0 left first.
constexpr std::uint32_t kPanRecords[6] = {0x353FC0u, 0x354008u, 0x354050u, 0x354098u, 0x3540E0u, 0x354170u};
// The service slot of each channel.
constexpr std::uint32_t kSlot[6] = {0, 1, 2, 3, 2, 3};
// Ring-buffer part offsets from the base, per channel.
constexpr std::uint32_t kPartBase[6] = {0, 0x60000u, 0, 0x30000u, 0x60000u, 0x90000u};

std::uint32_t Ch(std::uint32_t c) { return StreamChannelAddress(c); }
std::uint32_t Get(std::uint32_t c, std::uint32_t field) { return LoadU32(Ch(c) + field); }
void Set(std::uint32_t c, std::uint32_t field, std::uint32_t value) { StoreU32(Ch(c) + field, value); }

// A stream file record has three words: the file's first sector, the address of its header block
// and the address of its track records.
std::uint32_t StreamFile(std::uint32_t file) { return sa::kStreamFiles + 12u * file; }
// A music entry starts with the stream file, the track and the entry that follows it, where -1
// means that nothing follows.
std::uint32_t MusicEntry(std::uint32_t entry) { return sa::kMusicEntries + 16u * entry; }
// Follows the table address that BuildStreamFileTable stores, so that call must come first. A
// track record gives the start sector within the file, the length per channel, the channel count,
// the pitch and the left and right levels.
std::uint32_t Track(std::uint32_t file, std::uint32_t track) { return LoadU32(StreamFile(file) + 8) + 24u * track; }

bool Idle(std::uint32_t c) { return Get(c, sf::kState) == 1; }

// A music entry may start on a channel only when the channels sharing its
// ring buffer are idle too.
bool ChannelAndPartnersIdle(std::uint32_t c) {
  // Channel 0 uses the same buffer range as channels 2 and 3 together, and channel 1 the same as 4
  // and 5 together (see kPartBase). Loading one while a partner still plays would overwrite the
  // partner's data.
  switch (c) {
    case 0: return Idle(0) && Idle(2) && Idle(3);
    case 1: return Idle(1) && Idle(4) && Idle(5);
    case 2:
    case 3: return Idle(c) && Idle(0);
    default: return Idle(c) && Idle(1);
  }
}

// The track length in sectors, rounded up: both the first read and the
// refills count it this way, so a track a little longer than a part is read
// to its end.
std::uint64_t TrackSectors(std::uint32_t c) {
  // The product is taken in 64 bits so that a long track cannot wrap. A length of 3000 with two
  // channels gives (6000 + 2047) / 2048 = 3 sectors.
  return (std::uint64_t{Get(c, sf::kLength)} * Get(c, sf::kChannelCount) + 2047) / 2048;
}

std::uint32_t CurrentSendBlock() { return LoadU32(kSendBlocks + 4u * LoadU32(kCurrent)); }

// Appends an 8-byte entry to the ring and returns 1, or returns -1 and changes nothing once 31
// entries wait. Nothing happens to a channel here; RunQueuePass carries the entry out later.
std::int32_t QueueMusicCommand(std::uint8_t channel, std::uint8_t command, std::uint16_t first, std::uint16_t second,
                               bool write_channel = true) {
  if (LoadU32(sa::kMusicQueueCount) >= 31) return -1;
  std::uint32_t write = LoadU32(sa::kMusicQueueWrite);
  if (write >= kMusicQueueEntryCount) write = 0;
  const std::uint32_t e = sa::kMusicQueueEntries + 8u * write;
  // The levels restore has no channel, so its entry keeps whatever this byte held before;
  // RunQueueEntry does not use the byte for that command.
  if (write_channel) StoreU8(e + 0, channel);
  StoreU8(e + 1, command);
  StoreU16(e + 2, first);
  StoreU16(e + 4, second);
  write = write + 1 >= kMusicQueueEntryCount ? 0 : write + 1;
  // The write index is stored already wrapped, and the count tells a full ring from an empty one.
  StoreU32(sa::kMusicQueueWrite, write);
  StoreU32(sa::kMusicQueueCount, LoadU32(sa::kMusicQueueCount) + 1u);
  return 1;
}

// Puts a channel into its idle state with full user levels and no track, entry or successor. Also
// fixes the part size that the read sizes and the buffer layout are derived from.
void ClearChannel(std::uint32_t c, std::uint32_t voice) {
  Set(c, sf::kReportedPart, 0);
  // Differs from the reported part on purpose: a first report of part 0 then counts as a part
  // change in UpdateStreamChannels.
  Set(c, sf::kPreviousPart, 2);
  StoreF32(Ch(c) + sf::kFadeTime, 0.0f);
  // Channels 0 and 1 drive two voices each and get parts twice as large as the channels with a
  // single voice.
  Set(c, sf::kPartSize, c < 2 ? 0x20000u : 0x10000u);
  Set(c, sf::kVoice, voice);
  Set(c, sf::kSector, 0);
  Set(c, sf::kSectorsRead, 0);
  Set(c, sf::kLoading, 0);
  Set(c, sf::kChained, 0);
  Set(c, sf::kTrack, 0xFFFFFFFFu);
  Set(c, sf::kEntry, 0xFFFFFFFFu);
  Set(c, sf::kSuccessor, 0xFFFFFFFFu);
  Set(c, sf::kState, 1);
  StoreU16(Ch(c) + sf::kFadeMode, 0);
  for (std::uint32_t f : {sf::kTrackLeft, sf::kTrackRight, sf::kTargetLeft, sf::kTargetRight, sf::kLevelLeft,
                          sf::kLevelRight, sf::kOutputLeft, sf::kOutputRight})
    Set(c, f, 0);
  Set(c, sf::kUserLeft, 255);
  Set(c, sf::kUserRight, 255);
}

// What one entry of the queue pass did: whether it was used up, and whether
// the pass goes on to the next entry.
struct QueueEntryResult {
  bool consumed;
  bool continues;
};

// One queue entry of the queue pass. A play (started or not), a stop of a
// busy channel and a restore of the levels end the pass; a stop of idle
// channels costs nothing and the pass goes on with the next entry.
QueueEntryResult RunQueueEntry(std::uint32_t e) {
  const std::uint8_t command = LoadU8(e + 1);
  const std::int32_t channel = LoadS8(e + 0);
  // The range check covers the plays only, since for a stop the same byte is a channel mask and
  // for a restore it has no meaning.
  if ((command == 0 || command == 1) && (channel < 0 || channel >= static_cast<std::int32_t>(kStreamChannelCount))) {
    LogOnce("sound:music-channel", platform::kLogWarn, "game", "UpdateStreams: music command for channel %d dropped",
            channel);
    return {true, false};
  }
  const auto c = static_cast<std::uint32_t>(channel);
  if ((command == 0 || command == 1) && LoadU32(kClient + 36) == 0) {
    // Without the VAG service no slot ever reports its channel idle again:
    // a started channel would stay busy for good and block every later
    // entry. The play is used up without starting, the game runs without
    // music (the bind has logged it).
    return {true, false};
  }
  switch (command) {
    case 1: {
      bool consumed = false;
      // The start takes several frames. Its first call makes the channel busy, so the idle test
      // would fail from then on; the pending flag lets the same entry keep polling until
      // StartStreamChannel returns 1.
      if (ChannelAndPartnersIdle(c) || LoadU32(sa::kMusicStartPending) != 0) {
        Set(c, sf::kChained, 0);
        const std::uint32_t entry = LoadU16(e + 2);
        consumed = StartStreamChannel(c, LoadU32(MusicEntry(entry) + 0), LoadU32(MusicEntry(entry) + 4),
                                      static_cast<std::int32_t>(entry)) != 0;
        StoreU32(sa::kMusicStartPending, 1);
      }
      if (consumed) StoreU32(sa::kMusicStartPending, 0);
      return {consumed, false};
    }
    case 0:
      Set(c, sf::kChained, 0);
      // Entry -1 means that no music entry stands behind the track, so no successor is looked up
      // for it. The command stays queued until the load is done and StartStreamChannel returns 1.
      return {StartStreamChannel(c, LoadU16(e + 2), LoadU16(e + 4), -1) != 0, false};
    case 3: {
      const std::uint8_t mask = LoadU8(e + 0);
      bool continues = true;
      for (std::uint32_t ch = 0; ch < kStreamChannelCount; ++ch) {
        // A channel that is idle gets no stop command, and if that holds for every channel in the
        // mask the pass continues at once.
        if (!((mask >> ch) & 1u) || Idle(ch)) continue;
        QueueStreamCommand(ch, 3);
        // A zero sector ends the refills, because UpdateStreamChannels reads on only while it is
        // nonzero.
        for (std::uint32_t f : {sf::kSector, sf::kSectorsRead, sf::kTrackOffset, sf::kOutputLeft, sf::kOutputRight})
          Set(ch, f, 0);
        StoreU16(Ch(ch) + sf::kFadeMode, 0);
        // Bit 0 marks the channel as ending. It turns idle only when the service also reports its
        // slot finished, so a play queued behind this stop has to wait for a later frame.
        Set(ch, sf::kFlags, Get(ch, sf::kFlags) | 1u);
        continues = false;
      }
      return {true, continues};
    }
    case 4: {
      for (std::uint32_t ch = 0; ch < kStreamChannelCount; ++ch)
        if (!Idle(ch)) return {false, false};
      const float time =
          guest::FpuMul(static_cast<float>(LoadU16(e + 2)), LoadF32(sa::kStopTimeFactor));
      const std::int32_t level = LoadU16(e + 4);
      // With every stream silent the levels can go back up for the next track; the pause flags are
      // cleared too, as a paused channel would not be fed.
      for (std::uint32_t ch = 0; ch < kStreamChannelCount; ++ch) {
        SetStreamFade(time, static_cast<std::int32_t>(ch), level, level, 1);
        Set(ch, sf::kPaused, 0);
      }
      return {true, false};
    }
    default:
      // No command of the game has another number; an entry that does is
      // dropped instead of blocking the queue, and the pass goes on.
      LogOnce("sound:music-command", platform::kLogWarn, "game", "UpdateStreams: music command %u dropped", command);
      return {true, true};
  }
}

void RunQueuePass() {
  // The consumed flag belongs to each entry: an entry that cannot start yet
  // stays queued even behind an entry used up in the same pass (the game
  // kept one flag for the whole pass, so a play behind a stop of idle
  // channels was dropped when its channels were busy).
  for (std::uint32_t step = 0; step < kMusicQueueEntryCount; ++step) {
    // The step bound keeps a run of entries that all allow the pass to go on from looping more
    // than once round the ring.
    std::uint32_t read = LoadU32(sa::kMusicQueueRead);
    if (read >= kMusicQueueEntryCount) read = 0;
    const QueueEntryResult result = RunQueueEntry(sa::kMusicQueueEntries + 8u * read);
    // The read index and the count stay as they are, so the same entry is tried again in the next
    // frame.
    if (!result.consumed) return;
    StoreU32(sa::kMusicQueueRead, read + 1 >= kMusicQueueEntryCount ? 0 : read + 1);
    const std::uint32_t count = LoadU32(sa::kMusicQueueCount);
    const std::uint32_t left = count == 0 ? 0 : count - 1;
    StoreU32(sa::kMusicQueueCount, left);
    if (left == 0) {
      // State 1 is the waiting state: UpdateStreams skips the pass until the count is nonzero
      // again.
      StoreU32(sa::kMusicQueueState, 1);
      return;
    }
    if (!result.continues) return;
  }
}

}  // namespace

// Bit c of the mask stands for channel c, so 0x3F reaches all six. The stop is only queued and
// takes effect when its turn comes.
std::int32_t StopStreams(std::uint32_t mask) { return QueueMusicCommand(static_cast<std::uint8_t>(mask), 3, 0, 0); }

std::int32_t PlayStreamTrack(std::int32_t channel, std::uint32_t stream_file, std::uint32_t track) {
  // The stop goes in front of the play so that the old track is ended first; channel 3 gives mask
  // 8. Masking the shift count keeps it defined for a negative channel: -1 gives bit 31, which the
  // cast to a byte turns into an empty mask, and the play itself is then dropped with a warning.
  if (StopStreams(1u << (static_cast<std::uint32_t>(channel) & 31u)) == -1) return -1;
  return QueueMusicCommand(static_cast<std::uint8_t>(channel), 0, static_cast<std::uint16_t>(stream_file),
                           static_cast<std::uint16_t>(track));
}

std::int32_t PlayMusic(std::int32_t channel, std::uint32_t entry) {
  // Only the channel itself is stopped, not the partners that share its buffer. The play stays
  // queued until those have ended as well.
  if (StopStreams(1u << (static_cast<std::uint32_t>(channel) & 31u)) == -1) return -1;
  return QueueMusicCommand(static_cast<std::uint8_t>(channel), 1, static_cast<std::uint16_t>(entry), 0);
}

void ClearMusicQueue() {
  StoreU32(sa::kMusicQueueWrite, 0);
  StoreU32(sa::kMusicQueueCount, 0);
  StoreU32(sa::kMusicQueueRead, 0);
}

void StopAllStreams(float seconds) {
  // Clearing first drops the plays that still wait, so none of them can start after the stop.
  ClearMusicQueue();
  StopStreams(0x3F);
  // Queue fields are 16 bits wide, so the time travels as a whole number of units and the restore
  // multiplies it back into a float. The 255 sent with it is the full level.
  const std::int32_t code = guest::FpuFloatToInt(guest::FpuDiv(seconds, LoadF32(sa::kStopTimeDivisor)));
  QueueMusicCommand(0, 4, static_cast<std::uint16_t>(code), 255, false);
}

// Arms a fade that StepStreamFade carries out frame by frame. Mode 0 leaves the levels alone, 2
// stops the stream when the fade ends, and other modes just end at the target. A channel out of
// range is ignored, yet the result is still 1.
std::int32_t SetStreamFade(float seconds, std::int32_t channel, std::int32_t left, std::int32_t right,
                           std::int32_t mode) {
  if (channel < 0 || channel >= static_cast<std::int32_t>(kStreamChannelCount)) return 1;
  const auto c = static_cast<std::uint32_t>(channel);
  StoreU16(Ch(c) + sf::kFadeMode, static_cast<std::uint16_t>(mode));
  // A time of zero makes the next step jump straight to the target.
  StoreF32(Ch(c) + sf::kFadeTime, seconds < 0.0f ? 0.0f : seconds);
  Set(c, sf::kTargetLeft, static_cast<std::uint32_t>(std::clamp(left, 0, 255)));
  Set(c, sf::kTargetRight, static_cast<std::uint32_t>(std::clamp(right, 0, 255)));
  return 1;
}

void StepStreamFade(std::uint32_t c) {
  const std::uint32_t ch = Ch(c);
  float time = LoadF32(ch + sf::kFadeTime);
  std::int32_t left, right;
  // The end of a fade sets the target exactly, which makes up for whatever the whole-number steps
  // left over.
  if (time <= LoadF32(sa::kFadeEndThreshold)) {
    time = 0.0f;
    if (LoadU16(ch + sf::kFadeMode) == 2) StopStreams(1u << c);
    StoreU16(ch + sf::kFadeMode, 0);
    left = LoadS32(ch + sf::kTargetLeft);
    right = LoadS32(ch + sf::kTargetRight);
  } else {
    // The step is worked out anew each frame from the remaining distance and time, so rounding
    // errors do not pile up. From 0 to 255 with one second left the first step is 255 / 60 = 4.25,
    // which moves the level by 4.
    const float frames = guest::FpuMul(time, 60.0f);
    const std::int32_t current_left = LoadS32(ch + sf::kLevelLeft), current_right = LoadS32(ch + sf::kLevelRight);
    left = current_left + guest::FpuFloatToInt(guest::FpuDiv(
                              static_cast<float>(LoadS32(ch + sf::kTargetLeft) - current_left), frames));
    right = current_right + guest::FpuFloatToInt(guest::FpuDiv(
                                static_cast<float>(LoadS32(ch + sf::kTargetRight) - current_right), frames));
    time = guest::FpuSub(time, LoadF32(sa::kFadeStep));
  }
  auto output = [&](std::uint32_t user, std::uint32_t track, std::int32_t level) {
    // Three levels of 0 to 255 are multiplied and divided by 255 * 255: user 255, track 128 and
    // fade 255 give 128. User and track levels are stored unclamped, hence the 64-bit product and
    // the clamp of the result.
    const std::int64_t v = std::int64_t{LoadS32(ch + user)} * LoadS32(ch + track) * level / 65025;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, 255));
  };
  std::int32_t out_left = output(sf::kUserLeft, sf::kTrackLeft, left);
  std::int32_t out_right = output(sf::kUserRight, sf::kTrackRight, right);
  Set(c, sf::kOutputLeft, static_cast<std::uint32_t>(out_left));
  Set(c, sf::kOutputRight, static_cast<std::uint32_t>(out_right));
  // Mode 2 plays the average of both sides on both. The stored output levels above keep the
  // separate values.
  if (GetSoundOutputMode() == 2) out_left = out_right = (out_left + out_right) / 2;
  const std::int32_t voice = 24 + static_cast<std::int32_t>(LoadU8(ch + sf::kVoice));
  // Channels 0 and 1 have one voice per side, each silent on the other side; the rest carry both
  // levels on one voice.
  if (c < 2) {
    SetVoiceVolume(voice, 0x3FFF, out_left, 0);
    SetVoiceVolume(voice + 1, 0x3FFF, 0, out_right);
  } else {
    SetVoiceVolume(voice, 0x3FFF, out_left, out_right);
  }
  // Only the fade level is stored as the starting point of the next step. Storing the scaled
  // output instead would apply the user and track levels again every frame.
  Set(c, sf::kLevelLeft, static_cast<std::uint32_t>(left));
  Set(c, sf::kLevelRight, static_cast<std::uint32_t>(right));
  StoreF32(ch + sf::kFadeTime, time);
}

// Fades to silence within half a second and keeps what is needed to come back. Values other than 0
// and 1 only set the flag, and any nonzero flag makes SendStreamCommands withhold the channel's
// feed bit.
void PauseStream(std::uint32_t c, std::uint32_t paused) {
  const std::uint32_t ch = Ch(c);
  Set(c, sf::kPaused, paused);
  if (paused == 1) {
    const std::uint16_t mode = LoadU16(ch + sf::kFadeMode);
    const bool armed = mode != 0;
    // While a fade is running its target is saved, not the level reached so far, so that after the
    // pause the fade still ends where it was heading. A mode 2 fade keeps its mode and still stops
    // the stream.
    Set(c, sf::kSavedLeft, Get(c, armed ? sf::kTargetLeft : sf::kLevelLeft));
    Set(c, sf::kSavedRight, Get(c, armed ? sf::kTargetRight : sf::kLevelRight));
    StoreU16(ch + sf::kSavedFadeMode, armed ? mode : 1);
    SetStreamFade(0.5f, static_cast<std::int32_t>(c), 0, 0, 1);
  } else if (paused == 0) {
    SetStreamFade(1.5f, static_cast<std::int32_t>(c), LoadS32(ch + sf::kSavedLeft), LoadS32(ch + sf::kSavedRight),
                  LoadU16(ch + sf::kSavedFadeMode));
  }
}

// The levels take effect at the next fade step; with no fade armed the voice volumes stay as they
// are.
void SetStreamUserLevels(std::uint32_t c, std::int32_t left, std::int32_t right) {
  Set(c, sf::kUserLeft, static_cast<std::uint32_t>(left));
  Set(c, sf::kUserRight, static_cast<std::uint32_t>(right));
}

void GetStreamLevels(std::uint32_t c, std::uint32_t left_address, std::uint32_t right_address) {
  // These are the fade levels, before the user and track levels are multiplied in.
  StoreU32(left_address, Get(c, sf::kLevelLeft));
  StoreU32(right_address, Get(c, sf::kLevelRight));
}

std::uint32_t GetStreamTrackLength(std::uint32_t stream_file, std::uint32_t track) {
  return LoadU32(Track(stream_file, track) + 4);
}

// Adds a 20-byte command to the block that SendStreamCommands sends next. As used here, 1 starts a
// stream with more data to come, 2 one that is fully loaded, 3 stops it and 4 says that its last
// read has been issued. Length, channel count and pitch are copied now, so the channel must be set
// up first.
std::int32_t QueueStreamCommand(std::uint32_t channel, std::uint32_t command) {
  const std::uint32_t offset = LoadU32(kOffset);
  // After the 8 header bytes 12 commands fit: the twelfth ends at byte 248, and a thirteenth would
  // need 268 of the 256 bytes and is refused with -1.
  if (std::uint64_t{offset} + 20 > kBlockBytes) return -1;
  const std::uint32_t at = CurrentSendBlock() + offset;
  StoreU32(at + 0, command);
  StoreU32(at + 4, channel);
  StoreU32(at + 8, Get(channel, sf::kLength));
  StoreU32(at + 12, Get(channel, sf::kChannelCount));
  StoreU32(at + 16, Get(channel, sf::kPitch));
  StoreU32(kCount, LoadU32(kCount) + 1u);
  StoreU32(kOffset, offset + 20);
  return 1;
}

// Fills in the channel from the track record and queues the read of its first part. Returns the
// read's ticket, which StartStreamChannel compares with the last finished one.
std::uint32_t BeginStreamLoad(std::uint32_t c, std::uint32_t stream_file, std::uint32_t track) {
  std::uint32_t part = Get(c, sf::kReportedPart);
  if (part > 2) part = 0;  // the reply's part index, bounded to the three parts
  // A chained track must not overwrite the part in play, so it goes into the following one, with
  // part 2 wrapping to 0.
  if (Get(c, sf::kChained) == 1) part = part + 1 > 2 ? 0 : part + 1;
  const std::uint32_t destination = Get(c, sf::kParts + 4u * part);
  const std::uint32_t t = Track(stream_file, track);
  Set(c, sf::kSector, LoadU32(StreamFile(stream_file)) + LoadU32(t + 0));
  Set(c, sf::kSectorsRead, 0);
  Set(c, sf::kTrackOffset, LoadU32(t + 0));
  Set(c, sf::kLength, LoadU32(t + 4));
  Set(c, sf::kPlayed, 0);
  Set(c, sf::kChannelCount, LoadU32(t + 8));
  Set(c, sf::kPitch, LoadU32(t + 12));
  Set(c, sf::kFlags, 0);
  const std::int32_t entry = LoadS32(Ch(c) + sf::kEntry);
  const bool successor = entry >= 0 && LoadS32(MusicEntry(static_cast<std::uint32_t>(entry)) + 8) != -1;
  Set(c, sf::kState, successor ? 128 : 2);
  const std::uint32_t part_sectors = Get(c, sf::kPartSize) / 2048;
  const std::uint32_t ticket = QueueCdRead(0, LoadS32(Ch(c) + sf::kSector), 1, destination, 0, part_sectors, -1);
  Set(c, sf::kSectorsRead, Get(c, sf::kSectorsRead) + part_sectors);
  // The whole track fits the first part, so no refill is needed and state 8 says so. On channel 2
  // a part is 0x10000 / 2048 = 32 sectors; a mono track of 60000 bytes needs 30 and ends here.
  if (Get(c, sf::kSectorsRead) >= TrackSectors(c)) {
    Set(c, sf::kSector, 0);
    Set(c, sf::kState, 8);
  }
  Set(c, sf::kTrackLeft, LoadU32(t + 16));
  Set(c, sf::kTrackRight, LoadU32(t + 20));
  const std::uint16_t mode = LoadU16(Ch(c) + sf::kFadeMode);
  // Arms the fade again with at least mode 1 even if none was set. Without an armed fade
  // StepStreamFade would not run and the new track's levels would never reach the voices.
  SetStreamFade(LoadF32(Ch(c) + sf::kFadeTime), static_cast<std::int32_t>(c), LoadS32(Ch(c) + sf::kTargetLeft),
                LoadS32(Ch(c) + sf::kTargetRight), mode != 0 ? mode : 1);
  return ticket;
}

// Works in two phases and is called again each frame until it returns 1. The first call queues the
// read and notes the track and entry; later calls only wait for that read and ignore the other
// arguments. The return of 1 comes once, with the start command queued.
std::int32_t StartStreamChannel(std::uint32_t c, std::uint32_t stream_file, std::uint32_t track, std::int32_t entry) {
  if (Get(c, sf::kLoading) == 0) {
    Set(c, sf::kTicket, BeginStreamLoad(c, stream_file, track));
    // The part has no valid data until the read finishes, so the feed bit is taken away for that
    // time.
    StoreU32(kFeedMask, LoadU32(kFeedMask) & ~(1u << c));
    Set(c, sf::kTrack, track);
    Set(c, sf::kEntry, static_cast<std::uint32_t>(entry));
    Set(c, sf::kLoading, 1);
    return 0;
  }
  if (Get(c, sf::kLoading) == 1 && GetCdQueueDoneTicket(0) >= Get(c, sf::kTicket)) {
    StoreU32(kFeedMask, LoadU32(kFeedMask) | (1u << c));
    // State 64 means that all data has been read, state 32 that UpdateStreamChannels must refill
    // parts as they are played.
    if (Get(c, sf::kState) == 8) {
      QueueStreamCommand(c, 2);
      Set(c, sf::kState, 64);
    } else {
      QueueStreamCommand(c, 1);
      Set(c, sf::kState, 32);
    }
    Set(c, sf::kLoading, 0);
    Set(c, sf::kSuccessor, 0xFFFFFFFFu);
    return 1;
  }
  return 0;
}

// Takes each channel one step on from the service's last reply: refills on a part change, picks
// the successor once all data is read, returns ended channels to idle, polls chained starts and
// steps the fades. Channels on the same slot see the same reply words and share one chain flag.
void UpdateStreamChannels() {
  const std::uint32_t reply = LoadU32(kReceiveBlocks + 4u * LoadU32(kLastReply));
  for (std::uint32_t c = 0; c < kStreamChannelCount; ++c) {
    const std::uint32_t s = kSlot[c];
    const std::uint32_t chain = sa::kSlotChainFlags + 4u * s;
    const std::uint32_t part = LoadU32(reply + 36 + 4u * s);
    Set(c, sf::kReportedPart, part);
    Set(c, sf::kPlayed, LoadU32(reply + 4 + 4u * s));
    // A new part number means that the service has moved on in the ring buffer, which leaves room
    // for the next read.
    if (part != Get(c, sf::kPreviousPart)) {
      if (Get(c, sf::kState) == 32 && Get(c, sf::kSector) != 0) {
        if (Get(c, sf::kChained) != 0) {
          Set(c, sf::kChained, 0);  // that part was filled by a chained start
        } else {
          const std::uint32_t sectors = Get(c, sf::kPartSize) / 2048;
          const std::uint32_t destination = Get(c, sf::kParts + 4u * (part > 2 ? 0 : part));
          Set(c, sf::kTicket,
              QueueCdRead(0, LoadS32(Ch(c) + sf::kSector), 1, destination, Get(c, sf::kSectorsRead), sectors, -1));
          Set(c, sf::kSectorsRead, Get(c, sf::kSectorsRead) + sectors);
          // The last refill has been queued. On channel 0 a part is 64 sectors, so a 200-sector
          // track reads 64 at the start and reaches 128, 192 and 256 with its refills; the third
          // passes 200 and sends command 4.
          if (Get(c, sf::kSectorsRead) >= TrackSectors(c)) {
            QueueStreamCommand(c, 4);
            Set(c, sf::kState, 64);
            Set(c, sf::kSector, 0);
            Set(c, sf::kSectorsRead, 0);
          }
        }
      }
      // Matches states 8, 16, 64 and 128, but not 32, where reads are still due. A refill that has
      // just set state 64 is therefore handled in the same frame.
      if (Get(c, sf::kState) & 0xD8u) {
        std::int32_t successor = -1;
        const std::int32_t entry = LoadS32(Ch(c) + sf::kEntry);
        // A channel already marked as ending, with no chain under way, gets no successor;
        // otherwise a stopped track would still run on into its next entry.
        if (!((Get(c, sf::kFlags) & 1u) && LoadU32(chain) == 0) && entry >= 0)
          successor = LoadS32(MusicEntry(static_cast<std::uint32_t>(entry)) + 8);
        Set(c, sf::kSuccessor, static_cast<std::uint32_t>(successor));
        if (successor == -1) {
          Set(c, sf::kFlags, Get(c, sf::kFlags) | 1u);
        } else {
          Set(c, sf::kState, 128);
          StoreU32(chain, 1);
          // Makes BeginStreamLoad use the following part and, later, makes the first part change
          // skip its refill.
          Set(c, sf::kChained, 1);
        }
      }
    }
    // Both conditions are needed: the slot's finished bit alone says nothing about a channel that
    // has not been marked as ending.
    if ((Get(c, sf::kFlags) & 1u) && (LoadU32(reply + 20 + 4u * s) & 1u)) {
      Set(c, sf::kFlags, 0);
      Set(c, sf::kState, 1);
      Set(c, sf::kEntry, 0xFFFFFFFFu);
      Set(c, sf::kSuccessor, 0xFFFFFFFFu);
      Set(c, sf::kTrack, 0xFFFFFFFFu);
      Set(c, sf::kOutputLeft, 0);
      Set(c, sf::kOutputRight, 0);
      Set(c, sf::kChained, 0);
      Set(c, sf::kLoading, 0);
      StoreU32(chain, 0);
    }
    Set(c, sf::kPreviousPart, part);
    const std::int32_t successor = LoadS32(Ch(c) + sf::kSuccessor);
    if (LoadU32(chain) != 0 && successor != -1) {
      const std::uint32_t m = MusicEntry(static_cast<std::uint32_t>(successor));
      // Repeated every frame until the successor's first part is loaded; the chain flag stays set
      // until then.
      if (StartStreamChannel(c, LoadU32(m + 0), LoadU32(m + 4), successor) == 1) {
        StoreU32(chain, 0);
        if (Get(c, sf::kFlags) & 1u) Set(c, sf::kState, Get(c, sf::kState) | 0x40u);
      }
    }
    if (LoadU16(Ch(c) + sf::kFadeMode) != 0) StepStreamFade(c);
  }
}

void SendStreamCommands() {
  std::uint32_t mask = LoadU32(kFeedMask);
  const std::uint32_t done = GetCdQueueDoneTicket(0);
  for (std::uint32_t c = 0; c < kStreamChannelCount; ++c) {
    const std::uint32_t bit = 1u << c;
    // The bit follows the channel's newest read: it drops while a refill is outstanding and
    // returns once the finished ticket has caught up.
    mask = done < Get(c, sf::kTicket) ? mask & ~bit : mask | bit;
    if (Get(c, sf::kPaused) != 0) {
      mask &= ~bit;
      static constexpr std::uint32_t kExtra[6] = {0x10, 0x10, 0x10, 0x20, 0x04, 0x0C};
      mask &= ~kExtra[c];
    }
  }
  StoreU32(kFeedMask, mask);
  const std::uint32_t current = LoadU32(kCurrent);
  const std::uint32_t send = LoadU32(kSendBlocks + 4u * current);
  StoreU32(send + 0, LoadU32(kCount));
  StoreU32(send + 4, mask);
  // The call does not wait for the answer. Swapping the blocks below keeps the next frame's
  // commands out of the block being sent, and the reply is read through kLastReply in the next
  // update.
  sce::CallRpc(kClient, 1, 1, send, kBlockBytes, LoadU32(kReceiveBlocks + 4u * current), kBlockBytes, 0, 0);
  StoreU32(kLastReply, current);
  StoreU32(kCount, 0);
  StoreU32(kOffset, 8);
  StoreU32(kCurrent, 1u - current);
}

// Needs two calls with time between them. The first binds the service, resets the channels, sends
// the voices and returns 0; the second reads the buffer address from the reply, lays out the parts
// and returns 1.
std::int32_t InitStreamClient(std::uint32_t send_base, std::uint32_t receive_base, std::uint32_t voice_list) {
  if (LoadU32(sa::kStreamClientState) == 0) {
    // Without the service the channels stay idle and every exchange fails:
    // the game runs without music.
    BindSoundServiceClient(kClient, kVagServer, "VAG");
    StoreU32(kLastReply, 1);
    StoreU32(kOffset, 8);
    StoreU32(kFeedMask, 0);
    StoreU32(kCurrent, 0);
    StoreU32(kCount, 0);
    StoreU32(kSendBlocks, send_base);
    StoreU32(kSendBlocks + 4, send_base + kBlockBytes);
    StoreU32(kReceiveBlocks, receive_base);
    StoreU32(kReceiveBlocks + 4, receive_base + kBlockBytes);
    for (std::uint32_t c = 0; c < kStreamChannelCount; ++c) ClearChannel(c, LoadU32(voice_list + 4u * c));
    const std::uint32_t send = CurrentSendBlock();
    // One voice for each of the four service slots. Channels 4 and 5 play through slots 2 and 3
    // and are not sent.
    for (std::uint32_t c = 0; c < 4; ++c) StoreU32(send + 4u * c, Get(c, sf::kVoice));
    sce::CallRpc(kClient, 0, 1, send, kBlockBytes, LoadU32(kReceiveBlocks + 4u * LoadU32(kCurrent)), kBlockBytes, 0,
                 0);
    StoreU32(sa::kStreamClientState, 1);
    return 0;
  }
  const std::uint32_t current = LoadU32(kCurrent);
  // The first call left kCurrent unchanged, so this is the reply to the voice list. Its first word
  // is the address that the ring buffers are placed behind.
  const std::uint32_t base = LoadU32(LoadU32(kReceiveBlocks + 4u * current)) + 384u;
  for (std::uint32_t c = 0; c < kStreamChannelCount; ++c) {
    const std::uint32_t step = Get(c, sf::kPartSize);
    // Channel 3 has its parts at 0x30000, 0x40000 and 0x50000 from the base, so it ends at
    // 0x60000, where channel 1 begins.
    for (std::uint32_t p = 0; p < 3; ++p) Set(c, sf::kParts + 4u * p, base + kPartBase[c] + step * p);
  }
  StoreU32(kLastReply, current);
  StoreU32(kCurrent, 1u - current);
  for (std::uint32_t i = 0; i < 6; ++i) {
    // Records 0 to 3 are the voice pairs of channels 0 and 1, records 4 and 5 the single voices of
    // channels 2 and 3. With the voices from InitStreams this gives 42 to 47.
    const std::uint32_t c = i < 4 ? i / 2 : i - 2;
    const std::uint32_t voice = 24u + LoadU8(Ch(c) + sf::kVoice) + (i < 4 ? (i & 1u) : 0u);
    StoreU8(kPanRecords[i] + 14, static_cast<std::uint8_t>(voice));
  }
  SetRequestVolume(0x3FFF, 0, kPanRecords[0]);
  SetRequestVolume(0, 0x3FFF, kPanRecords[1]);
  SetRequestVolume(0x3FFF, 0, kPanRecords[2]);
  SetRequestVolume(0, 0x3FFF, kPanRecords[3]);
  SetRequestVolume(0x3FFF, 0x3FFF, kPanRecords[4]);
  SetRequestVolume(0x3FFF, 0x3FFF, kPanRecords[5]);
  return 1;
}

// Blocks until the stream client is set up. The voice list is put on the guest stack because
// InitStreamClient reads it through a guest address, so the frame may be released only after the
// loop.
void InitStreams() {
  constexpr std::uint32_t kVoices[6] = {18, 20, 22, 23, 22, 23};
  guest::GuestStackFrame frame;
  guest::GuestStackPush(&frame, 24);
  for (std::uint32_t c = 0; c < 6; ++c) StoreU32(frame.address + 4u * c, kVoices[c]);
  while (InitStreamClient(sa::kStreamSendBlocks, sa::kStreamReceiveBlocks, frame.address) != 1) {
    // The disc loader is kept running and a field passes between the two calls, which gives the
    // service time to answer.
    ServiceCdLoader();
    sce::WaitVblankField(0);
  }
  guest::GuestStackPop(&frame);
}

// State 0 makes the next UpdateStreams empty the queue, so commands queued between this call and
// that update are lost.
void ResetMusicQueue() { StoreU32(sa::kMusicQueueState, 0); }

// BeginStreamLoad adds this sector to each track's own start sector, so it must be set before a
// track of the file is played.
void SetStreamFileSector(std::uint32_t stream_file, std::uint32_t sector) {
  if (stream_file >= kStreamFileCount) {
    LogOnce("sound:stream-file", platform::kLogWarn, "game", "SetStreamFileSector: no stream file %u", stream_file);
    return;
  }
  StoreU32(StreamFile(stream_file), sector);
}

std::uint32_t GetStreamFileLocation(std::uint32_t stream_file) {
  return static_cast<std::uint32_t>(GetCdFileLocation(LoadU32(sa::kStreamFileCdIds + 4u * stream_file)));
}

std::uint32_t GetStreamHeaderAddress() { return sa::kStreamHeader; }

// The stream header must already be in memory. Its offsets begin at the second word, and each
// points to a block whose track records follow one leading word. The sector word of each record is
// left for SetStreamFileSector.
void BuildStreamFileTable() {
  for (std::uint32_t i = 0; i < kStreamFileCount; ++i) {
    const std::uint32_t offset = LoadU32(sa::kStreamHeader + 4 + 4u * i);
    StoreU32(StreamFile(i) + 4, sa::kStreamHeader + offset);
    StoreU32(StreamFile(i) + 8, sa::kStreamHeader + 4 + offset);
  }
}

// Runs once per frame, in a fixed order: the queue pass comes first and the send last, so that
// commands queued by the pass and by the channel update leave in the same frame.
void UpdateStreams() {
  std::uint32_t state = LoadU32(sa::kMusicQueueState);
  if (state == 0) {
    StoreU32(0x42CE90u, 1);
    ClearMusicQueue();
    for (std::uint32_t a = 0x42CE94u; a <= 0x42CEA8u; a += 4) StoreU32(a, 1);
    state = 1;
    StoreU32(sa::kMusicQueueState, state);
  }
  // State 2 means that a pass is under way and lasts until the queue runs empty, so an entry
  // waiting for its load or for an idle channel is tried again every frame.
  if ((state == 1 && LoadU32(sa::kMusicQueueCount) != 0) || state == 2) {
    StoreU32(sa::kMusicQueueState, 2);
    RunQueuePass();
  }
  UpdateStreamChannels();
  SendStreamCommands();
}

}  // namespace tavo::game
