// The VAG stream service: four stream slots whose ADPCM data the game reads
// from the disc into IOP RAM part by part; the service copies it, half a
// buffer at a time, into looping double buffers in sound RAM. The refills
// run in core 1's sound-RAM interrupt, armed on slot 1's second voice so
// that it fires at every crossing from one half buffer to the other.
#include <algorithm>
#include <cstring>
#include <vector>

#include "iop_services.h"
#include "spu_mixer.h"

namespace tavo::platform::iop {

namespace {

// The offset is 64-bit so that adding 4 cannot wrap round to a small value and pass the check.
std::uint32_t U32At(const std::uint8_t* in, std::uint32_t size, std::uint64_t at) {
  if (in == nullptr || at + 4 > size) return 0;  // a field outside the input reads 0
  const std::uint8_t* p = in + at;
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

constexpr std::uint32_t kStreamArea = 0x8DA40u;
constexpr std::uint32_t kSilenceStereo = 0x8DA40u;
constexpr std::uint32_t kSilenceMono = 0x8DB40u;
// Init lays the half buffers end to end from here: 1024 bytes for each stereo slot and 256 for
// each mono slot, ending at 0x5A10.
constexpr std::uint32_t kFirstHalfBuffer = 0x5010u;
// 0xEB4 is 3764, and 3764 / 4096 * 48000 is about 44.1 kHz. The mono pitch is exactly half, and so
// is the mono half buffer, so the four slots cross their halves at the same rate and one interrupt
// can serve them all.
constexpr std::uint32_t kPitchStereo = 0xEB4u;
constexpr std::uint32_t kPitchMono = 0x75Au;
constexpr std::uint32_t kPartBytes = 0x10000u;  // per channel
// Stereo parts lie 0x20000 apart because they hold two channels, mono parts 0x10000. Rows 2 and 3
// cover the same IOP RAM as row 0.
constexpr std::uint32_t kSlotParts[4][3] = {{0x8DBC0u, 0xADBC0u, 0xCDBC0u},
                                            {0xEDBC0u, 0x10DBC0u, 0x12DBC0u},
                                            {0x8DBC0u, 0x9DBC0u, 0xADBC0u},
                                            {0xBDBC0u, 0xCDBC0u, 0xDDBC0u}};
constexpr std::uint32_t kMonoBase[4] = {0x8DBC0u, 0xBDBC0u, 0xEDBC0u, 0x11DBC0u};

// A start state lasts until the next interrupt, which turns it into a playing state or, for a
// buffered start with another stream queued, into kBehindQueue. That one waits in silence for
// command 4.
enum : std::uint32_t {
  kIdle = 1, kStart = 4, kStartBuffered = 8, kPlaying = 0x20, kPlayingBuffered = 0x40, kBehindQueue = 0x80,
};

// The current part is being read and the next one follows it, in a ring of three. feed is 0 for no
// data, 1 while data keeps coming, and 2 when the current part is the last one ready.
struct Slot {
  std::uint32_t current = 0, next = 1, fill_half = 0, following_half = 1;
  std::uint32_t half[2][2] = {};  // sound-RAM address of [channel][half]
  std::uint32_t part[3] = {};
  std::uint32_t silence = 0;
  std::uint32_t read_position = 0, read_limit = 0, half_size = 0;
  std::uint32_t no_data = 1, previous_no_data = 1;
  std::uint32_t voice[2] = {};
  std::uint32_t channels = 1, pitch = 0, state = kIdle, restart = 0, total = 0, played = 0, feed = 0;
};

// Steps round the ring 0, 1, 2, 0 and rewinds the read window to the first half buffer of the new
// part.
void AdvancePart(Slot& s) {
  s.current = s.next;
  s.next = s.next + 1 > 2 ? 0 : s.next + 1;
  s.read_position = 0;
  s.read_limit = s.half_size;
}

// Command only records what the game wants; the sound data moves in ServiceIrq, which also updates
// the status block. A call to function 1 therefore returns the status as of the last interrupt,
// and a new start shows up after the next one.
class VagService final : public RpcService {
 public:
  VagService(audio::SpuMixer* mixer, IopRamFetch fetch) : mixer_(mixer), fetch_(std::move(fetch)) {
    PutStatus(80, 512);
    PutStatus(96, 512);
    if (mixer_)
      mixer_->SetInterruptCallback([this](int core) {
        // Interrupts are ignored until Init has set up the slots.
        if (core == 1 && started_) ServiceIrq();
      });
  }
  // The callback holds this service: it goes with it. (The mixer outlives
  // the services: the shell removes them once the game thread has ended.)
  ~VagService() override {
    if (mixer_) mixer_->SetInterruptCallback(nullptr);
  }
  VagService(const VagService&) = delete;
  VagService& operator=(const VagService&) = delete;
  std::uint32_t ServerId() const override { return kVagServerId; }
  const char* Name() const override { return "VAG"; }

  void Call(std::uint32_t fno, const std::uint8_t* input, std::uint32_t input_size, std::uint8_t* output,
            std::uint32_t output_size) override {
    if (input == nullptr) input_size = 0;
    if (fno == 0)
      Init(input, input_size);
    else if (fno == 1)
      Command(input, input_size);
    else {
      WarnUnimplementedFno("VAG", fno);
      return;
    }
    if (output != nullptr) std::memcpy(output, status_, std::min(output_size, kVagStatusSize));
  }

 private:
  void PutStatus(std::uint32_t at, std::uint32_t v) {
    status_[at] = static_cast<std::uint8_t>(v);
    status_[at + 1] = static_cast<std::uint8_t>(v >> 8);
    status_[at + 2] = static_cast<std::uint8_t>(v >> 16);
    status_[at + 3] = static_cast<std::uint8_t>(v >> 24);
  }

  // Half a buffer from IOP RAM (zeros when the fetch refuses the range, or
  // when the address does not fit in 32 bits), with the flag bytes that make
  // the voice loop over its two halves, into sound RAM.
  void WriteHalf(const Slot& s, int channel, std::uint32_t half, std::uint64_t source) {
    const std::uint32_t size = s.half_size;
    block_.assign(size, 0);
    if (fetch_ && source + size <= 0xFFFFFFFFull)
      if (const std::uint8_t* bytes = fetch_(static_cast<std::uint32_t>(source), size))
        std::memcpy(block_.data(), bytes, size);
    // Byte 1 of each 16-byte ADPCM block holds its flags: 1 ends the loop, 2 repeats, 4 marks the
    // loop start. The first half opens with 6, so the voice returns there.
    block_[1] = half == 0 ? 6 : 2;
    if (size > 17) block_[17] = 2;
    // The flag byte of the last block, at 241 for 256 bytes. The second half ends with 3, which
    // jumps back to the loop start; the first half gets 2 and runs on into the second.
    if (size >= 16) block_[size - 15] = half == 0 ? 2 : 3;
    mixer_->WriteRam(s.half[channel][half], block_.data(), size);
  }

  void Init(const std::uint8_t* in, std::uint32_t size) {
    // Later calls change nothing, so streams in progress survive a repeated init.
    if (started_) return;
    started_ = 1;
    std::uint32_t address = kFirstHalfBuffer;
    for (std::uint32_t k = 0; k < 4; ++k) {
      Slot& s = slots_[k];
      s = Slot{};
      const bool stereo = k < 2;
      s.half_size = stereo ? 256 : 128;
      s.channels = stereo ? 2 : 1;
      s.pitch = stereo ? kPitchStereo : kPitchMono;
      s.silence = stereo ? kSilenceStereo : kSilenceMono;
      for (std::uint32_t c = 0; c < s.channels; ++c) {
        // Word k of the input names the slot's first voice; a stereo slot takes the following one
        // as well.
        s.voice[c] = U32At(in, size, 4 * k) + c;
        for (int h = 0; h < 2; ++h) {
          s.half[c][h] = address;
          address += s.half_size;
        }
      }
      std::copy(std::begin(kSlotParts[k]), std::end(kSlotParts[k]), s.part);
    }
    std::copy(std::begin(kMonoBase), std::end(kMonoBase), mono_base_);
    for (std::uint32_t k = 0; k < 4; ++k) {
      Slot& s = slots_[k];
      // Both halves must hold silence before the voices are keyed on below, since they start
      // looping at once.
      if (mixer_ && s.half_size != 0)
        for (std::uint32_t c = 0; c < s.channels; ++c)
          for (std::uint32_t h = 0; h < 2; ++h) WriteHalf(s, static_cast<int>(c), h, s.silence);
      PutStatus(36 + 4 * k, s.next);
      AdvancePart(s);
    }
    PutStatus(0, kStreamArea);
    if (!mixer_) return;
    // The first interrupt comes as slot 1's second voice enters its second half, 0x5710, when the
    // first half is free to be refilled. The mask keeps the address inside sound RAM and on a
    // 16-byte block.
    mixer_->SetInterrupt(1, slots_[1].half[1][1] & 0x1FFFF0u, true);
    // The voices are keyed on once and loop from then on; starting or stopping a stream just
    // changes what is written into their buffers.
    for (const Slot& s : slots_) {
      for (std::uint32_t c = 0; c < s.channels; ++c) {
        audio::SpuKeyOn k;
        k.start_address = s.half[c][0];
        k.pitch = static_cast<std::uint16_t>(s.half_size == 256 ? kPitchStereo : kPitchMono);
        k.adsr1 = 0x00FF;
        k.adsr2 = 0x1FC0;
        // The input numbers voices within core 1, so 3 becomes mixer voice 27.
        mixer_->KeyOn(static_cast<int>((s.voice[c] & 0x1F) + 24), k);
      }
    }
  }

  void Command(const std::uint8_t* in, std::uint32_t size) {
    const std::uint32_t feed = U32At(in, size, 4);
    // Slots 2 and 3 each answer to two feed bits, matching channels 4 and 5, which share those
    // slots.
    static constexpr int kBits[4][2] = {{0, -1}, {1, -1}, {2, 4}, {3, 5}};
    for (int k = 0; k < 4; ++k) {
      Slot& s = slots_[k];
      for (int bit : kBits[k]) {
        if (bit < 0) continue;
        const bool set = (feed >> bit) & 1;
        if (s.state == kIdle) {
          s.feed = 0;
        } else if (s.feed == 1) {
          if (set) {
            // The current stream is already fed, so the bit is kept for the stream waiting behind
            // it.
            queued_[k].feed = 1;
          } else {
            // The bit has gone: play the current part to its end, then stop feeding.
            s.feed = 2;
            queued_[k].feed = 0;
          }
        } else if (set) {
          s.feed = 1;
        }
      }
    }
    const std::uint32_t n = U32At(in, size, 0);
    // Commands past the input read as command 0; the count cannot loop
    // further than one warning's worth past the input's end.
    const std::uint32_t commands = std::min<std::uint64_t>(n, size / 20 + 1);
    for (std::uint32_t i = 0; i < commands; ++i) {
      // Each command is 20 bytes: command, channel, total length, channel count and pitch.
      const std::uint64_t at = 8 + 20ull * i;
      const std::uint32_t command = U32At(in, size, at), channel = U32At(in, size, at + 4);
      if (channel >= 6) continue;
      const std::uint32_t k = channel == 4 ? 2 : channel == 5 ? 3 : channel;
      Slot& s = slots_[k];
      switch (command) {
        case 1:
        case 2: {
          // A busy slot has its new stream parked in the queue, to be picked up when the current
          // one ends. An idle slot takes it directly, and its queue entry is cleared so that no
          // older stream follows.
          Slot* target = &queued_[k];
          if (s.state == kIdle) {
            queued_[k].state = kIdle;
            target = &s;
          }
          // Channel 1 starts at 0x8DBC0 + 0x60000 = 0xEDBC0. Channels 4 and 5 use the last two
          // mono areas, so they can load while channels 2 and 3 play from theirs in the same
          // slots.
          for (std::uint32_t p = 0; p < 3; ++p)
            target->part[p] = channel < 2 ? slots_[0].part[0] + channel * 0x60000u + p * 0x20000u
                                          : mono_base_[channel - 2] + p * 0x10000u;
          target->total = U32At(in, size, at + 8);
          target->channels = U32At(in, size, at + 12);
          if (channel < 4) {
            const std::uint32_t pitch = U32At(in, size, at + 16);
            slots_[channel].pitch = pitch;
            slots_[channel].silence = pitch == kPitchStereo ? kSilenceStereo : kSilenceMono;
          }
          target->state = command == 1 ? kStart : kStartBuffered;
          break;
        }
        case 3:
          s.played = 0;
          s.feed = 0;
          // The voices keep looping; the coming interrupts overwrite their buffers with silence.
          s.state = kIdle;
          break;
        case 4:
          s.state = kPlayingBuffered;
          break;
        default:
          WarnUnimplementedFno("VAG command", command);
          break;
      }
    }
  }

  // IOP address of a channel's data at read position p of the current part;
  // 64-bit, since the channel count comes from the game.
  static std::uint64_t DataAddress(const Slot& s, std::uint32_t channel) {
    // Channels alternate in chunks of 2048 bytes. For stereo, position 5000 is 904 bytes into the
    // third chunk: 2 * 2048 * 2 + 904 = 9096, plus 2048 for channel 1. Half buffers divide 2048
    // evenly, so one never spans two chunks.
    const std::uint64_t p = s.read_position;
    return std::uint64_t{s.part[s.current % 3]} + (p / 2048) * 2048 * std::uint64_t{s.channels} + p % 2048 +
           2048ull * channel;
  }

  void ServiceIrq() {
    // Off while the buffers are refilled; the last line arms it again at the other half.
    mixer_->SetInterrupt(1, mixer_->InterruptAddress(1), false);
    for (std::uint32_t k = 0; k < 4; ++k) {
      Slot& s = slots_[k];
      Slot& q = queued_[k];
      std::uint32_t st = s.state;
      const std::uint32_t h = s.fill_half & 1;
      if (st == kStart || st == kStartBuffered) {
        // Moves to the part in s.next, the one the status block offers for loading. A stream taken
        // from the queue has already made this step when the previous one ended, and restart
        // prevents a second.
        if (!s.restart) AdvancePart(s);
        s.restart = 0;
        s.played = 0;
        st = st == kStart ? kPlaying : q.state == kIdle ? kPlayingBuffered : kBehindQueue;
        s.state = st;
      }
      enum { kData, kSilence, kNone } mode;
      if (s.feed != 0 && (st == kPlaying || st == kPlayingBuffered)) {
        s.no_data = s.previous_no_data = 0;
        mode = kData;
      } else {
        ++s.no_data;
        // After data stops, silence is written on three interrupts, which covers both halves. From
        // then on the buffers loop silence by themselves and need no more writes.
        mode = s.previous_no_data >= 3 ? kNone : kSilence;
      }
      if (mode != kNone && s.half_size > 0) {
        WriteHalf(s, 0, h, mode == kData ? DataAddress(s, 0) : s.silence);
        if (s.channels == 2) WriteHalf(s, 1, h, mode == kData ? DataAddress(s, 1) : s.silence);
      }
      bool advanced = false;
      if ((st == kPlaying || st == kPlayingBuffered || st == kBehindQueue) && s.no_data == 0) {
        advanced = true;
        // Counts bytes per channel in whole half buffers: a total of 1000 in a stereo slot ends at
        // the fourth refill, with 1024.
        s.played += s.half_size;
        s.read_position = s.read_limit;
        s.read_limit += s.half_size;
        if (s.played < s.total) {
          // A part lasts 65536 / 256 = 256 refills in a stereo slot and 512 in a mono one.
          if (s.read_position >= kPartBytes) {
            // The last part ready has been used up, so the slot falls silent, still in its playing
            // state, until its feed bit is set again.
            if (s.feed == 2) s.feed = 0;
            AdvancePart(s);
          }
        } else if (q.state == kIdle) {
          s.played = 0;
          s.state = kIdle;
          AdvancePart(s);
        } else {
          // Hands over to the queued stream. played is left alone so that the status still shows
          // the finished stream's final count; the next interrupt clears it.
          s.restart = 1;
          s.total = q.total;
          s.channels = q.channels;
          s.feed = q.feed;
          q.state = kIdle;
          // A mono stream may come from the slot's other channel, with its own area; stereo parts
          // are fixed per slot.
          if (s.channels < 2) std::copy(std::begin(q.part), std::end(q.part), s.part);
          s.state = kStart;
          AdvancePart(s);
        }
      }
      PutStatus(4 + 4 * k, advanced ? s.played : 0);
      // st is the state this interrupt worked with, so a stream that has just ended is reported as
      // idle one interrupt later.
      PutStatus(20 + 4 * k, st);
      PutStatus(36 + 4 * k, s.next);
      s.fill_half = s.following_half;
      s.following_half = s.following_half + 1 > 1 ? 0 : s.following_half + 1;
      s.previous_no_data = s.no_data;
    }
    // The halves have been swapped by now. After the first interrupt this is half 0: when playback
    // enters it, half 1 is the one to refill.
    mixer_->SetInterrupt(1, slots_[1].half[1][slots_[1].following_half & 1] & 0x1FFFF0u, true);
  }

  audio::SpuMixer* mixer_;
  IopRamFetch fetch_;
  std::uint8_t status_[kVagStatusSize] = {};
  Slot slots_[4];
  // Room for one waiting stream per slot; a further start replaces it.
  Slot queued_[4];
  std::uint32_t mono_base_[4] = {};
  std::uint8_t started_ = 0;
  std::vector<std::uint8_t> block_;
};

}  // namespace

std::unique_ptr<RpcService> MakeVagService(audio::SpuMixer* mixer, IopRamFetch fetch) {
  return std::make_unique<VagService>(mixer, std::move(fetch));
}

}  // namespace tavo::platform::iop
