// The sound device: an SDL 3 audio stream on the default playback device,
// signed 16-bit stereo at 48000 Hz, whose callback (SDL's audio thread)
// pulls the mixer's output. It plays silence until the mixer is attached,
// and is muted while the window is unfocused when the player chose "mute".
#pragma once

#include <atomic>
#include <string>

struct SDL_AudioStream;

namespace tavo::platform::audio {

class SpuMixer;

// The values of settings.json's audio.on_focus_loss.
enum FocusLossAction : int { kFocusKeepPlaying = 0, kFocusMute = 1 };

class AudioOutput {
 public:
  AudioOutput() = default;
  ~AudioOutput() { Close(); }
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Opens and starts the stream; false with the reason in `error`.
  bool Open(std::string& error);
  // The device the stream plays on; "(none)" while closed.
  std::string DeviceName() const;
  // The focus-loss action (FocusLossAction) of the audio settings.
  void ApplySettings(int on_focus_loss);
  void SetFocused(bool focused);
  void Close();

  // The mixer whose output is played; null plays silence.
  void AttachMixer(SpuMixer* mixer) { mixer_.store(mixer, std::memory_order_release); }
  bool IsOpen() const { return stream_ != nullptr; }
  bool Focused() const { return focused_; }
  // The gain in effect: the stream's, or the rule's value while closed.
  float Gain() const;

  // SDL's audio-stream callback: hands SDL the whole frames it asks for.
  static void StreamCallback(void* user_data, SDL_AudioStream* stream, int wanted, int total);

 private:
  void ApplyGain();
  float RuleGain() const { return !focused_ && action_ == kFocusMute ? 0.0f : 1.0f; }

  SDL_AudioStream* stream_ = nullptr;
  int action_ = kFocusKeepPlaying;
  bool focused_ = true;
  std::atomic<SpuMixer*> mixer_{nullptr};
};

}  // namespace tavo::platform::audio
