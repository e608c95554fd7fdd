// The SOUND service: once per game frame a list of sound commands applied to
// the mixer, answered with a reply block of status records the game reads a
// frame later; and the USB flight-stick service with its neutral report.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "iop_services.h"
#include "session_log.h"
#include "spu_mixer.h"

namespace tavo::platform::iop {

namespace {

std::uint32_t U32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
// The shift happens in int after promotion, so the cast just drops back to 16 bits. S16
// reinterprets the same two bytes as signed, for volumes.
std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::int16_t S16(const std::uint8_t* p) { return static_cast<std::int16_t>(U16(p)); }
void PutU32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Size in bytes of commands 1-14.
constexpr std::uint32_t kCommandSize[15] = {0, 72, 72, 72, 72, 12, 16, 16, 16, 16, 20, 12, 12, 12, 8};
// Reverb work-area size of modes 0-9, in units of 8 bytes.
constexpr std::uint32_t kReverbWorkUnits[10] = {2, 1240, 1000, 2312, 3580, 5564, 7896, 12296, 12296, 1920};
// Last byte of each core's work area, hence the odd addresses. The start is counted back from
// here, so a larger mode begins lower in sound RAM.
constexpr std::uint32_t kReverbEnd[2] = {0x1DFFFFu, 0x1FFFFFu};
// The same addresses command 6 computes for mode 0, whose work area is 2 * 8 = 16 bytes.
constexpr std::uint32_t kReverbStartDefault[2] = {0x1DFFF0u, 0x1FFFF0u};

// Function 0 resets, function 1 runs a command list: RunCommandList walks it, Apply carries out
// each command, and the reply is built in reply_ on the way. State is kept even without a mixer,
// so the reply stays well formed when nothing can be played.
class SoundService final : public RpcService {
 public:
  SoundService(audio::SpuMixer* mixer, IopRamFetch fetch) : mixer_(mixer), fetch_(std::move(fetch)) {}
  std::uint32_t ServerId() const override { return kSoundServerId; }
  const char* Name() const override { return "SOUND"; }

  void Call(std::uint32_t fno, const std::uint8_t* input, std::uint32_t input_size, std::uint8_t* output,
            std::uint32_t output_size) override {
    // A null input counts as an empty one, so the size checks further down also guard the pointer.
    if (input == nullptr) input_size = 0;
    if (fno == 0) {
      // Just the first word is rewritten; the rest of the block keeps what the last command list
      // left there.
      PutU32(reply_, 2);
      std::memset(busy_, 0, sizeof(busy_));
      reverb_start_[0] = kReverbStartDefault[0];
      reverb_start_[1] = kReverbStartDefault[1];
    } else if (fno == 1) {
      RunCommandList(input, input_size);
    } else {
      WarnUnimplementedFno("SOUND", fno);
      // An unknown function leaves the output buffer untouched.
      return;
    }
    if (output != nullptr) std::memcpy(output, reply_, std::min(output_size, kSoundReplySize));
  }

 private:
  // The input is a command count followed by packed commands of varying size, starting at offset
  // 4. The reply has the same shape: a record count, then records of 12 bytes.
  void RunCommandList(const std::uint8_t* in, std::uint32_t size) {
    // Must run before the commands: a transfer id from the previous list is published now, while
    // one from this list waits for the next call.
    if (pending_flag_) {
      reported_id_ = pending_id_;
      pending_flag_ = 0;
    }
    const std::uint32_t n = size >= 4 ? U32(in) : 0;
    std::uint32_t p = 4, w = 4, records = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      // Widened to 64 bits so that the sum cannot wrap and pass the check.
      if (std::uint64_t{p} + 4 > size) break;
      const std::uint32_t c = U32(in + p);
      if (c == 0 || c > 14) {
        WarnUnimplementedFno("SOUND command", c);
        // The size of an unknown command is unknown too, so the next one cannot be found. What was
        // applied before stays applied, and the trailing records are still written.
        break;
      }
      const std::uint32_t s = kCommandSize[c];
      if (std::uint64_t{p} + s > size) break;
      const std::uint8_t* cmd = in + p;
      Apply(c, cmd);
      // A full reply stops the records but not the commands. 127 records fit: 4 + 127 * 12 = 1528,
      // and one more would end at 1540, past 1536. Commands 5 and 10 to 14 get no record.
      if (((c >= 1 && c <= 4) || (c >= 6 && c <= 9)) && w + 12 <= kSoundReplySize) {
        std::uint8_t* r = reply_ + w;
        PutU32(r, c);
        if (c <= 4) {
          PutU32(r + 4, U32(cmd + 4));
          r[8] = cmd[14];
          r[9] = 1;
        } else {
          // Apply has already run, so the lower of the two cores' starts takes this command's mode
          // into account.
          if (c == 6) PutU32(r + 4, std::min(reverb_start_[0], reverb_start_[1]));
          r[8] = 1;
        }
        w += 12;
        ++records;
      }
      p += s;
    }
    // Trailing records, each field only where it fits.
    auto put = [&](std::uint32_t at, std::uint32_t v) {
      if (at + 4 <= kSoundReplySize) PutU32(reply_ + at, v);
    };
    // Two closing records: type 10 with the transfer id and PCM half flag, then type 15 with the
    // output mode and one status byte per voice.
    put(w, 10);
    put(w + 4, reported_id_);
    put(w + 8, PcmHalfFlag());
    put(w + 12, 15);
    put(w + 16, output_mode_);
    // 68 is the 20 bytes before the voice bytes plus 48 of them; the voice bytes are written
    // together or not at all.
    if (w + 68 <= kSoundReplySize)
      for (int v = 0; v < audio::kVoiceCount; ++v) reply_[w + 20 + static_cast<std::uint32_t>(v)] = VoiceStatus(v);
    PutU32(reply_, records + 2);
  }

  // Shared by key-on (1 and 3) and by the live update (2), so both derive volume and pitch from
  // the same fields in the same way.
  audio::SpuKeyOn KeyOnParameters(const std::uint8_t* cmd) const {
    audio::SpuKeyOn k;
    k.start_address = U32(cmd + 64);
    // The key's fine tune is a signed byte, the root's an unsigned one. The result is at most
    // 16383, so the narrowing loses nothing.
    k.pitch = static_cast<std::uint16_t>(
        PitchFromNotes(cmd[48], cmd[49], cmd[50], static_cast<std::int8_t>(cmd[51]), U16(cmd + 58)));
    k.adsr1 = U16(cmd + 36);
    k.adsr2 = U16(cmd + 38);
    std::int32_t left = std::clamp<std::int32_t>(S16(cmd + 44), -0x3FFF, 0x3FFF);
    std::int32_t right = std::clamp<std::int32_t>(S16(cmd + 46), -0x3FFF, 0x3FFF);
    // Output mode 2 gives both sides the average, so left 0x3000 and right 0x1000 become 0x2000
    // each.
    if (output_mode_ == 2) left = right = (left + right) / 2;
    k.volume_left = static_cast<std::int16_t>(left);
    k.volume_right = static_cast<std::int16_t>(right);
    return k;
  }

  // The caller has checked that the command's full size lies inside the input, so the fixed
  // offsets here need no checks. Indices read from the command do, before they reach an array.
  void Apply(std::uint32_t c, const std::uint8_t* cmd) {
    switch (c) {
      case 1:
      case 3: {
        const int voice = cmd[14];
        if (voice >= audio::kVoiceCount) break;
        // Set without a mixer too, in which case VoiceStatus returns it unchanged.
        busy_[voice] = 1;
        if (mixer_) mixer_->KeyOn(voice, KeyOnParameters(cmd));
        break;
      }
      case 2: {
        const int voice = cmd[14];
        if (voice >= audio::kVoiceCount || !mixer_) break;
        const std::uint32_t flags = U32(cmd + 16);
        const audio::SpuKeyOn k = KeyOnParameters(cmd);
        if (flags & 1) mixer_->SetVolume(voice, k.volume_left, k.volume_right);
        // Bit 1 takes a ready-made pitch, bit 2 the one computed from notes. With both set the
        // computed pitch wins, because it is written last.
        if (flags & 2) mixer_->SetPitch(voice, U16(cmd + 56));
        if (flags & 4) mixer_->SetPitch(voice, k.pitch);
        break;
      }
      case 4: {
        const int voice = cmd[14];
        if (voice >= audio::kVoiceCount) break;
        busy_[voice] = 0;
        if (mixer_) mixer_->KeyOff(voice);
        break;
      }
      case 5: {
        const std::uint32_t masks[2] = {U32(cmd + 4), U32(cmd + 8)};
        for (int v = 0; v < audio::kVoiceCount; ++v) {
          // One bit per voice, 24 to a word: voice 30 is bit 6 of the second word.
          if (!((masks[v / 24] >> (v % 24)) & 1)) continue;
          busy_[v] = 0;
          if (mixer_) mixer_->KeyOff(v);
        }
        break;
      }
      case 6: {
        const std::uint32_t core = cmd[4], mode = U32(cmd + 8);
        // Both values index tables, so anything out of range drops the command before the state
        // changes.
        if (core >= 2 || mode >= 10) break;
        // Mode 1 on core 1: 0x1FFFFF - 9920 + 2 = 0x1FD941, rounded down to the even address
        // 0x1FD940. From there to the end is exactly 9920 bytes.
        const std::uint32_t start = (kReverbEnd[core] - kReverbWorkUnits[mode] * 8 + 2) & ~1u;
        if (mixer_) {
          if (mode == 7 || mode == 8)
            LogOnce("iop:sound:reverb-delay", kLogWarn, "iop",
                    "SOUND: reverb mode %u: echo delay and feedback not modelled", mode);
          mixer_->SetReverbMode(static_cast<int>(core), mode, start, kReverbEnd[core]);
        }
        reverb_start_[core] = start;
        break;
      }
      case 7:
        if (cmd[4] < 2 && mixer_) mixer_->SetReverbDepth(cmd[4], S16(cmd + 12), S16(cmd + 14));
        break;
      case 8:
      case 9:
        if (mixer_) mixer_->SetReverbSend(cmd[5], c == 8 ? 1 : 0);
        break;
      case 10:
        Transfer(U32(cmd + 4), U32(cmd + 8), U32(cmd + 12), U32(cmd + 16));
        break;
      case 11:
        if (mixer_) mixer_->SetMasterVolume(cmd[4] & 1, S16(cmd + 6), S16(cmd + 8));
        break;
      case 13:
        if (cmd[4] == 0 && mixer_) {
          mixer_->PcmInput().volume_left = S16(cmd + 6);
          mixer_->PcmInput().volume_right = S16(cmd + 8);
        }
        break;
      case 14:
        // Affects volumes computed from now on; voices already playing keep theirs until the next
        // command 1, 2 or 3.
        output_mode_ = U32(cmd + 4);
        break;
      default:  // 12: accepted, no effect
        break;
    }
  }

  // Sound address 0 selects the PCM input, which is started on a range of IOP RAM or stopped;
  // other addresses mean a copy into sound RAM. The id is noted before the mixer check, so it is
  // reported even without a mixer.
  void Transfer(std::uint32_t iop_address, std::uint32_t spu_address, std::uint32_t size, std::uint32_t id) {
    // Once a real transfer is in the list its id stays pending: an empty
    // transfer later in the same list neither clears the flag nor takes the
    // id's place.
    if (iop_address != 0 || spu_address != 0) {
      pending_id_ = id;
      pending_flag_ = 1;
    } else if (!pending_flag_) {
      pending_id_ = id;
    }
    if (!mixer_) return;
    if (spu_address == 0) {
      if (fetch_ && iop_address != 0 && size != 0)
        mixer_->StartPcmInput(fetch_, iop_address, size);
      else
        mixer_->PcmInput().active = 0;
      return;
    }
    if (!fetch_) return;
    // The fetch refuses any range that passes the end of IOP RAM, so the
    // size is bounded by 2 MiB before the mixer sees it.
    if (const std::uint8_t* bytes = fetch_(iop_address, size)) mixer_->WriteRam(spu_address, bytes, size);
  }

  std::uint32_t PcmHalfFlag() const {
    if (!mixer_) return 0;
    const audio::SpuPcmInput& pcm = mixer_->PcmInput();
    // 1 while playback is in the second half: with size 4096, from position 2048 on. The size test
    // keeps an empty buffer from counting as past its half.
    return pcm.active && pcm.size != 0 && pcm.position >= pcm.size / 2 ? 1 : 0;
  }

  // Gives 1 for a keyed-on voice that has not reached its end, 4 for one that still sounds after
  // key-off or its end flag, and 0 for a silent one.
  std::uint8_t VoiceStatus(int v) const {
    std::uint8_t s = busy_[v];
    if (!mixer_) return s;
    const audio::SpuVoice& voice = mixer_->Voice(v);
    // Changes the local copy alone, so busy_ stays 1 until a key-off or reset. The next line then
    // chooses between 4 and 0.
    if (s == 1 && voice.end_flag) s = 0;
    if (s == 0 || s == 4) s = voice.phase != 0 && voice.level != 0 ? 4 : 0;
    return s;
  }

  audio::SpuMixer* mixer_;
  IopRamFetch fetch_;
  std::uint8_t busy_[audio::kVoiceCount] = {};
  // Kept between calls: bytes a record does not set still hold what earlier replies put there.
  std::uint8_t reply_[kSoundReplySize] = {};
  std::uint32_t reported_id_ = 0, pending_id_ = 0;
  std::uint8_t pending_flag_ = 0;
  std::uint32_t output_mode_ = 0;
  std::uint32_t reverb_start_[2] = {kReverbStartDefault[0], kReverbStartDefault[1]};
};

class UsbJoyService final : public RpcService {
 public:
  std::uint32_t ServerId() const override { return kUsbJoyServerId; }
  const char* Name() const override { return "USBJOY"; }
  void Call(std::uint32_t fno, const std::uint8_t*, std::uint32_t, std::uint8_t* output,
            std::uint32_t output_size) override {
    if (fno != 2) {
      WarnUnimplementedFno("USBJOY", fno);
      return;
    }
    if (output == nullptr) return;
    // A stick at rest: centred axes (128) and released buttons (255).
    std::memset(output, 0, output_size);
    // Pairs of byte offset and word value; offsets not listed keep the zero from the memset. A
    // short buffer gets just the words that fit whole.
    static constexpr std::uint32_t kWords[][2] = {
        {8, 128},  {12, 128}, {16, 128}, {20, 128}, {24, 128}, {28, 128}, {40, 255},
        {44, 255}, {48, 128}, {52, 128}, {56, 128}, {60, 128}, {64, 128}, {68, 128},
        {80, 255}, {84, 255}};
    for (const auto& [at, value] : kWords)
      if (at + 4 <= output_size) PutU32(output + at, value);
  }
};

}  // namespace

// The log key joins name and number, so number 15 under "SOUND" and under "SOUND command" are
// logged separately.
void WarnUnimplementedFno(const char* name, std::uint32_t number) {
  LogOnce(std::string("iop:") + name + ":" + std::to_string(number), kLogWarn, "iop",
          "%s: fno %u not implemented (accepted)", name, number);
}

// Twelve semitones double the pitch. A 24000 Hz sample played an octave above its root gives 2 *
// 4096 * 24000 / 48000 = 4096. A 48000 Hz sample two octaves up would give 16384 and is held at
// 16383.
int PitchFromNotes(int root_key, int root_fine, int key, int fine, int rate) {
  const double semitones = (key - root_key) + (fine - root_fine) / 128.0;
  const double pitch = std::pow(2.0, semitones / 12.0) * 4096.0 * rate / 48000.0;
  return static_cast<int>(std::clamp(pitch, 0.0, 16383.0));
}

std::unique_ptr<RpcService> MakeSoundService(audio::SpuMixer* mixer, IopRamFetch fetch) {
  return std::make_unique<SoundService>(mixer, std::move(fetch));
}

std::unique_ptr<RpcService> MakeUsbJoyService() { return std::make_unique<UsbJoyService>(); }

}  // namespace tavo::platform::iop
