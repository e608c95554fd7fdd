#include "audio_output.h"

#include <SDL3/SDL_audio.h>
#include <SDL3/SDL_error.h>

#include <algorithm>
#include <cstdint>

#include "spu_mixer.h"

namespace tavo::platform::audio {

bool AudioOutput::Open(std::string& error) {
  Close();
  SDL_AudioSpec spec{};
  spec.format = SDL_AUDIO_S16LE;
  spec.channels = 2;
  spec.freq = 48000;
  stream_ = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, &AudioOutput::StreamCallback, this);
  if (stream_ == nullptr) {
    error = std::string("cannot open the default audio device: ") + SDL_GetError();
    return false;
  }
  ApplyGain();
  SDL_ResumeAudioStreamDevice(stream_);
  return true;
}

std::string AudioOutput::DeviceName() const {
  if (stream_ == nullptr) return "(none)";
  const char* name = SDL_GetAudioDeviceName(SDL_GetAudioStreamDevice(stream_));
  return name != nullptr && *name != '\0' ? name : "(default device)";
}

void AudioOutput::ApplySettings(int on_focus_loss) {
  action_ = on_focus_loss == kFocusMute ? kFocusMute : kFocusKeepPlaying;
  ApplyGain();
}

void AudioOutput::SetFocused(bool focused) {
  focused_ = focused;
  ApplyGain();
}

void AudioOutput::Close() {
  if (stream_ == nullptr) return;
  SDL_DestroyAudioStream(stream_);
  stream_ = nullptr;
}

float AudioOutput::Gain() const { return stream_ != nullptr ? SDL_GetAudioStreamGain(stream_) : RuleGain(); }

void AudioOutput::ApplyGain() {
  if (stream_ != nullptr) SDL_SetAudioStreamGain(stream_, RuleGain());
}

void AudioOutput::StreamCallback(void* user_data, SDL_AudioStream* stream, int wanted, int /*total*/) {
  if (wanted <= 0) return;
  const auto* self = static_cast<const AudioOutput*>(user_data);
  SpuMixer* mixer = self->mixer_.load(std::memory_order_acquire);
  // The frames go to SDL in pieces of a fixed size, through a buffer on this
  // call's stack: nothing is kept for the audio thread between calls, so
  // nothing needs freeing when the thread ends. (The Windows build's emulated
  // thread-locals free their storage before a thread-local's destructor runs
  // at thread exit: a thread-local vector's destructor then freed whatever
  // it read there, corrupting the heap, and its own buffer stayed
  // allocated.)
  constexpr int kPieceFrames = 512;
  std::int16_t piece[kPieceFrames * 2];
  for (int left = wanted / 4; left > 0;) {
    const int frames = std::min(left, kPieceFrames);
    if (mixer)
      mixer->Pull(piece, static_cast<std::uint32_t>(frames));
    else
      std::fill_n(piece, frames * 2, std::int16_t{0});
    SDL_PutAudioStreamData(stream, piece, frames * 4);
    left -= frames;
  }
}

}  // namespace tavo::platform::audio
