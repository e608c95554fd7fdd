// The console's sound processor as far as the game uses it: 2 MiB of sound
// RAM holding ADPCM samples and reverb work areas, 48 voices in two cores of
// 24 with pitch, ADSR envelopes and volumes, per-core reverb, a PCM input
// stream read from IOP RAM (movie sound), per-core master volumes and the
// sound-RAM address interrupt the stream service refills its buffers from.
// It produces 48000 Hz signed 16-bit stereo into a ring that SDL's audio
// thread pulls from.
//
// Threads: everything but Pull and ClearOutput runs on the game thread (the
// IOP services and the vertical-blank tick); Pull (audio thread) and
// ClearOutput (main thread) touch only the output ring, under its mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "rpc_service.h"

// The mixer's AVX2 loops, picked at run time where the processor has AVX2;
// not in the Windows build, whose compiler does not align the stack for
// 32-byte spills.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#define CORVANEL_MIXER_WIDE 1
#else
#define CORVANEL_MIXER_WIDE 0
#endif

namespace tavo::platform::audio {

constexpr std::uint32_t kSoundRamSize = 0x200000u;
constexpr std::uint32_t kSoundRamMask = kSoundRamSize - 1;
constexpr int kVoiceCount = 48;
constexpr int kVoicesPerCore = 24;
constexpr std::uint32_t kRingFrames = 12000;

enum EnvelopePhase : std::uint8_t { kPhaseOff = 0, kPhaseAttack = 1, kPhaseDecay = 2, kPhaseSustain = 3, kPhaseRelease = 4 };

struct SpuVoice {
  std::uint8_t phase = kPhaseOff;
  std::uint8_t key_off = 0;
  std::uint8_t end_flag = 0;
  std::uint32_t current_address = 0;  // the ADPCM block being played, a multiple of 16
  std::uint32_t loop_address = 0;
  std::uint32_t pitch_counter = 0;  // fraction of the sample position in 1/4096 steps
  std::uint16_t pitch = 4096;       // 4096: one source sample per output sample
  std::uint16_t adsr1 = 0, adsr2 = 0;
  std::int32_t level = 0;  // envelope level 0..0x7FFF
  std::int32_t wait = 0;   // envelope wait counter
  std::int16_t volume_left = 0, volume_right = 0;
  std::int32_t history1 = 0, history2 = 0;  // the last two decoded samples
  std::int16_t decoded[28] = {};
  // The next decoded sample to take; 28: the block is used up; 29: no block
  // decoded since key-on.
  std::int32_t sample_index = 28;
  std::int16_t previous = 0, current = 0;
};

struct SpuKeyOn {
  std::uint32_t start_address = 0;
  std::uint16_t pitch = 4096;
  std::uint16_t adsr1 = 0, adsr2 = 0;
  std::int16_t volume_left = 0, volume_right = 0;
};

// One core's reverb: mode, registers, depth and its work area in sound RAM.
struct SpuReverbCore {
  std::uint8_t presets_loaded = 0;  // the mixer's flag when the mode was set
  std::uint8_t depth_set = 0;       // once a depth was set; never cleared
  std::uint32_t mode = 0;
  std::uint16_t registers[32] = {};
  std::int16_t depth_left = 0, depth_right = 0;
  std::uint32_t work_start = 0;  // in 16-bit units
  std::uint32_t work_size = 0;   // in 16-bit units
  std::uint32_t position = 0;
  std::uint8_t phase = 0;  // 0: the next step computes the left side
  std::uint32_t history_index = 0;
  // Down- and up-sampling histories; RunReverb stores only 16-bit values.
  std::int32_t down[2][128] = {};
  std::int32_t up[2][128] = {};
};

struct SpuPcmInput {
  platform::iop::IopRamFetch fetch;
  std::uint8_t active = 0;
  std::uint32_t address = 0;
  std::uint32_t size = 0;
  std::uint32_t position = 0;
  std::int16_t volume_left = 0, volume_right = 0;
};

struct SpuReverbOutput {
  std::int16_t left = 0, right = 0;
};

class SpuMixer {
 public:
  // The shell's one mixer; it lives until the process exits.
  static SpuMixer& Instance();

  SpuMixer();
  SpuMixer(const SpuMixer&) = delete;
  SpuMixer& operator=(const SpuMixer&) = delete;

  // Puts the mixer back in the state of a new one (sound RAM and the output
  // ring cleared, every voice, reverb core, setting, count and the interrupt
  // callback as a new mixer has them) without allocating its buffers again.
  // Game thread only, with nothing pulling from the ring.
  void Reset();

  // --- Voices (game thread) ---
  void KeyOn(int voice, const SpuKeyOn& parameters);
  void KeyOff(int voice);
  void SetVolume(int voice, std::int16_t left, std::int16_t right);
  void SetPitch(int voice, std::uint16_t pitch);
  void SetReverbSend(int voice, std::uint8_t on);
  void SetMasterVolume(int core, std::int16_t left, std::int16_t right);
  const SpuVoice& Voice(int voice) const { return voices_[static_cast<std::size_t>(voice < 0 || voice >= kVoiceCount ? 0 : voice)]; }

  // Byte i goes to sound RAM at (address + i) AND 0x1FFFFF; returns the size.
  std::uint32_t WriteRam(std::uint32_t address, const std::uint8_t* bytes, std::uint32_t size);
  const std::uint8_t* Ram() const { return ram_.get(); }

  // --- PCM input (core 0) ---
  void StartPcmInput(platform::iop::IopRamFetch fetch, std::uint32_t address, std::uint32_t size);
  SpuPcmInput& PcmInput() { return pcm_; }
  const SpuPcmInput& PcmInput() const { return pcm_; }

  // --- Sound-RAM interrupt ---
  void SetInterrupt(int core, std::uint32_t address, bool enabled);
  std::uint32_t InterruptAddress(int core) const { return irq_address_[core & 1]; }
  bool InterruptEnabled(int core) const { return irq_enabled_[core & 1] != 0; }
  // Called with the core number from inside Mix, after the frame whose
  // block decode hit the core's interrupt address.
  void SetInterruptCallback(std::function<void(int core)> callback) { irq_callback_ = std::move(callback); }
  bool HasInterruptCallback() const { return static_cast<bool>(irq_callback_); }

  // --- Reverb ---
  // True when the bytes of LIBSD.IRX hold the presets; sets or clears the
  // presets-loaded flag (a file too short leaves it unchanged).
  bool LoadReverbPresets(const std::vector<std::uint8_t>& bytes);
  bool PresetsLoaded() const { return presets_loaded_ != 0; }
  void SetReverbMode(int core, std::uint32_t mode, std::uint32_t start, std::uint32_t end);
  void SetReverbDepth(int core, std::int16_t left, std::int16_t right);
  const SpuReverbCore& ReverbCore(int core) const { return reverb_[core & 1]; }
  SpuReverbCore& ReverbCore(int core) { return reverb_[core & 1]; }
  // One step of the core's reverb network (left and right on alternate
  // calls); the result is the up-sampled stereo output.
  SpuReverbOutput RunReverb(SpuReverbCore& core, std::int32_t in_left, std::int32_t in_right);

  // --- Output ---
  // One vertical blank's frames (4004 per 5 ticks) into the ring.
  void Tick();
  // Mixes n frames into `out` (2n samples, left first).
  void Mix(std::int16_t* out, std::uint32_t frames);
  // The same mix worked out frame by frame, every voice in turn within each
  // frame: the plain form of the rules. Mix runs each voice over many
  // frames at a time and must give exactly these samples.
  void MixFrameByFrame(std::int16_t* out, std::uint32_t frames);
  // Fills `out` with n frames from the ring; missing frames are silence and
  // counted as underruns. Any thread.
  void Pull(std::int16_t* out, std::uint32_t frames);
  // Drops the queued output. Any thread.
  void ClearOutput();
  std::uint64_t Underruns() const;
  std::uint64_t Drops() const;
  std::uint32_t QueuedFrames() const;

  // Whether Mix may use its AVX2 loops (on by default where the processor
  // has AVX2); off, it takes the SSE2 loops every x86-64 has. The results
  // are the same; tests run both.
  void SetWideVectors(bool on);
  bool WideVectors() const { return wide_ != 0; }

  // The audio dump: with capture on, every tick's samples are kept too.
  void SetCapture(bool on) { capture_enabled_ = on ? 1 : 0; }
  const std::vector<std::int16_t>& Captured() const { return capture_; }

 private:
  // Frames mixed voice by voice at a time (a multiple of 4), and what the
  // voices add to each frame: rows for the left and right of core 0 and
  // core 1 of the voices that do not feed the reverb, then the same for those
  // that do (the reverb inputs; a frame's dry sums are both together).
  static constexpr std::uint32_t kChunkFrames = 128;
  // A voice takes at most (4095 + 128 x 0x3FFF) >> 12 = 512 samples in a
  // chunk, so it decodes at most 19 blocks.
  static constexpr std::uint32_t kChunkSamples = 512;
  static constexpr std::uint32_t kChunkBlocks = 20;
  // Previous and current sample, the chunk's samples, the rest of the last
  // block decoded and the zeros the last group of frames may read (32 from
  // the last sample taken, which this leaves room for).
  static constexpr std::uint32_t kLineSize = 2 + kChunkSamples + 28 + 18;
  struct ChunkSums {
    alignas(16) std::int32_t row[8][kChunkFrames];
  };
  // The fields of a voice that planning changes, kept to put a voice back
  // when the chunk is cut before its plan's end.
  struct PlannedFields {
    std::uint8_t phase, end_flag;
    std::uint32_t current_address, loop_address, pitch_counter;
    std::int32_t level, wait, sample_index;
    void Take(const SpuVoice& v) {
      phase = v.phase;
      end_flag = v.end_flag;
      current_address = v.current_address;
      loop_address = v.loop_address;
      pitch_counter = v.pitch_counter;
      level = v.level;
      wait = v.wait;
      sample_index = v.sample_index;
    }
    void PutBack(SpuVoice& v) const {
      v.phase = phase;
      v.end_flag = end_flag;
      v.current_address = current_address;
      v.loop_address = loop_address;
      v.pitch_counter = pitch_counter;
      v.level = level;
      v.wait = wait;
      v.sample_index = sample_index;
    }
  };
  // What one voice does over a chunk, worked out before any block of the
  // chunk is decoded.
  struct VoicePlan {
    std::uint32_t frames = 0;      // frames that output a sample
    std::uint32_t frames_run = 0;  // frames whose work changed the voice
    std::int32_t hit_frame = -1;   // the frame whose block decode hit the interrupt address
    std::uint32_t start = 0;       // the pitch counter before the chunk
    std::uint32_t taken = 0;       // source samples taken
    std::uint32_t blocks = 0;      // blocks to decode, in order
    std::uint32_t first_block = 0;  // where the first of them starts in the voice's line
    std::uint8_t stops = 0;         // an end block without repeat stops the voice
    std::int32_t constant_level = -1;  // the level in every frame, -1: level_of's row
    std::uint32_t block_address[kChunkBlocks] = {};
  };
  // Blocks decoded before, by block address and history: a decode is a
  // function of the block's 16 bytes and the two samples before it alone,
  // so an entry whose bytes and history match the block being decoded holds
  // its samples, whatever wrote sound RAM since (the bytes are compared at
  // every use). Looping samples decode the same blocks from the same
  // histories over and over. Sets of two entries, the newer first. An
  // all-zero entry is the true decode of a zero block from a zero history,
  // so the table needs no valid flags.
  static constexpr std::uint32_t kCacheSetBits = 11;
  struct CachedBlock {
    alignas(16) std::uint8_t bytes[16] = {};
    std::int16_t history1 = 0, history2 = 0;  // the two samples before the block
    std::int16_t samples[28] = {};
    std::int16_t unused[2] = {};
  };
  struct ChunkWork {
    CachedBlock cache[1u << kCacheSetBits][2];
    ChunkSums sums;
    VoicePlan plan[kVoiceCount];
    // line[0], line[1]: previous and current sample; line[j + 1]: sample j.
    alignas(16) std::int16_t line[kVoiceCount][kLineSize];
    // The envelope's level in each frame, 0 past the voice's frames.
    alignas(16) std::int16_t level_of[kVoiceCount][kChunkFrames];
    PlannedFields saved[kVoiceCount];
    // Each core's reverb output over the chunk, left and right.
    alignas(16) std::int16_t wet[2][2][kChunkFrames];
  };
  void PlanVoice(int index, std::uint32_t& limit, ChunkWork& work);
  void DecodePlannedBlocks(ChunkWork& work);
  void RenderVoice(int index, ChunkWork& work);
  // A voice's envelope fields alone, for stepping ahead of the voice.
  struct EnvelopeState {
    std::uint8_t phase;
    std::uint16_t adsr1, adsr2;
    std::int32_t level, wait;
    static EnvelopeState Of(const SpuVoice& v) { return {v.phase, v.adsr1, v.adsr2, v.level, v.wait}; }
  };
  static std::uint32_t StepEnvelopeOver(EnvelopeState& envelope, std::uint32_t frames, std::int16_t* level_of);
  template <typename Envelope>
  static void StepEnvelopeOf(Envelope& envelope);
  bool InRunningReverbArea(std::uint32_t block_address) const;
  void WatchReverbAreas();
  bool ReverbRuns(int core) const;
  void FinishFrame(std::int64_t (&dry)[2][2], const std::int64_t (&reverb_in)[2][2], std::int16_t* out);
  void FinishOutput(std::int64_t (&dry)[2][2], std::int16_t* out);
  // RunReverb over n consecutive frames (at most a chunk), each frame's
  // output into out_left[f], out_right[f]: the same steps, worked out in
  // passes over the chunk.
  void RunReverbChunk(SpuReverbCore& core, const std::int32_t* in_left, const std::int32_t* in_right, std::uint32_t n,
                      std::int16_t* out_left, std::int16_t* out_right);

  void DecodeBlock(SpuVoice& voice);
  static void StepEnvelope(SpuVoice& voice);
  // The reverb's 16-bit reads and clamped stores; little-endian, the address
  // taken modulo 2 MiB and rounded down to even.
  std::int16_t ReadRam16(std::uint32_t byte_address) const {
    // (The hosts are little-endian, as is sound RAM.)
    std::int16_t value;
    std::memcpy(&value, ram_.get() + (byte_address & (kSoundRamMask & ~1u)), sizeof(value));
    return value;
  }
  void WriteRam16(std::uint32_t byte_address, std::int32_t value) {
    const std::int16_t v = static_cast<std::int16_t>(value < -32768 ? -32768 : value > 32767 ? 32767 : value);
    std::memcpy(ram_.get() + (byte_address & (kSoundRamMask & ~1u)), &v, sizeof(v));
  }

  // Reset() gives each member below its initial value, but for what is
  // written before it is read (the ring's frames past its count, the tick's
  // buffer, the watched reverb areas): a member added here needs its line
  // there too.
  std::unique_ptr<std::uint8_t[]> ram_;
  SpuVoice voices_[kVoiceCount];
  std::uint8_t reverb_send_[kVoiceCount] = {};
  std::uint16_t presets_[10][32] = {};
  std::uint8_t presets_loaded_ = 0;
  SpuReverbCore reverb_[2];
  static constexpr std::int16_t kInitialMasterVolume = 0x3FFF;
  std::int16_t master_[2][2] = {{kInitialMasterVolume, kInitialMasterVolume}, {kInitialMasterVolume, kInitialMasterVolume}};
  std::uint32_t carry_ = 0;
  std::uint32_t irq_address_[2] = {};
  std::uint8_t irq_enabled_[2] = {};
  std::function<void(int)> irq_callback_;
  SpuPcmInput pcm_;

  mutable std::mutex ring_mutex_;
  std::unique_ptr<std::int16_t[]> ring_;
  std::uint32_t ring_read_ = 0;
  std::uint32_t ring_count_ = 0;
  std::uint64_t underruns_ = 0;
  std::uint64_t drops_ = 0;

  std::uint8_t capture_enabled_ = 0;
  std::vector<std::int16_t> capture_;
  std::vector<std::int16_t> tick_buffer_;
  std::unique_ptr<ChunkWork> work_;
  std::uint32_t watched_base_[2] = {}, watched_length_[2] = {};
  std::uint8_t wide_ = 0;
};

}  // namespace tavo::platform::audio
