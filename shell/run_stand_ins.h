// Stand-ins for the pieces of the running program that are not built yet:
// input devices, sound output and mixer, the game's own entry, the pad
// source, the debug overlay, the render thread's frame-job function and the
// RAM hash log. Each keeps its owner's interface and does the least that
// lets the program run: neutral pads, silence, the native target presented
// as it is, an entry that only waits for vertical sync. They are replaced by
// the real pieces as these land.
#pragma once

#include <SDL3/SDL_events.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "frame_job.h"
#include "pad_state.h"
#include "settings.h"

namespace tavo::render {
class Renderer;
}

namespace tavo::platform {

struct CommandLine;
struct Paths;

// Stand-in for the input devices: no gamepads, no keyboard bindings, both
// ports neutral and disconnected.
class InputDevicesStandIn {
 public:
  void Init() {}
  void ApplySettings(const SettingsValues&) {}
  void SetBindings() {}
  void OpenGamepads() {}
  void HandleEvent(const SDL_Event&) {}
  bool MouseStickEnabled() const { return false; }
  void TickMouse(bool /*captured*/) {}
  void BuildPadStates(bool /*keyboard_blocked*/) {}
  void SetRumble(int /*port*/, bool /*small_on*/, int /*large_level*/) {}
  std::string DescribePort(int /*port*/, int& pressure_count) const {
    pressure_count = 0;
    return {};
  }
};

// Stand-in for the audio output: no device is opened, nothing is played.
class AudioOutputStandIn {
 public:
  bool Open(std::string& /*error*/) { return true; }
  std::string DeviceName() const { return "none (silent stand-in)"; }
  void ApplySettings(const SettingsValues&) {}
  void SetFocused(bool) {}
  void Close() {}
};

// Stand-in for the sound mixer: ticks and queued output do nothing.
class SpuMixerStandIn {
 public:
  static SpuMixerStandIn& Instance();
  void SetCaptureAudio(bool) {}
  bool LoadReverbPresets(const std::vector<std::uint8_t>& bytes) { return !bytes.empty(); }
  void Tick() {}
  void DropQueuedOutput() {}
};

// Stand-in for the game's entry: waits for vertical sync every tick.
void GameThreadEntryStandIn();

// Stand-in for the pad source: live devices only, publishing neutral pads.
class PadSourceStandIn {
 public:
  static PadSourceStandIn& Instance();
  bool IsLive() const { return true; }
  void SetControlSchemes(std::uint8_t, std::uint8_t) {}
  void Publish(std::uint64_t /*vblank*/) {}
  sce::PadState Published(int /*port*/) const { return {}; }
};

// Stand-in for the debug overlay: never shown, never wants input.
class DebugOverlayStandIn {
 public:
  bool Apply(const DebugSettings&, std::string& /*error*/) { return true; }
  void HandleEvent(const SDL_Event&) {}
  bool Shown() const { return false; }
  bool FpsOverlay() const { return false; }
  bool WantsKeyboard() const { return false; }
  void Shutdown() {}
};

// Stand-in for the RAM hash log: never opened.
class HashLogStandIn {
 public:
  bool IsOpen() const { return false; }
};

// Stand-in for the render thread's frame job: passes the packet lists to the
// renderer (which hands their buffers back), sets the aspect, applies a
// presentation change and presents the native target as it stands. A frame
// the renderer cannot present any more marks the job's device as lost.
void ExecuteFrameJobStandIn(render::Renderer& renderer, render::FrameJob& job);

}  // namespace tavo::platform
