// Stand-ins for the pieces of the running program that are not built yet:
// the input devices and the renderer's frame interpolation. Each keeps its
// owner's interface and does the least that lets the program run: neutral
// pads, frames drawn from the newest tick as they are. They are replaced by
// the real pieces as these land.
#pragma once

#include <SDL3/SDL_events.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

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
  // The two ports' current records (port 0, port 1), read by the pad source.
  const sce::PadState* PadStates() const { return pads_; }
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

 private:
  sce::PadState pads_[2] = {};
};


// Stand-in for the renderer's frame interpolator, which comes with the GS
// draw back end: it keeps no frames and never builds an in-between stream, so
// frames are drawn from the newest tick as they are. The frame job drives it
// through the interpolator's operations.
class FrameInterpolatorStandIn {
 public:
  virtual ~FrameInterpolatorStandIn() = default;
  virtual void Reset() {}
  virtual void PushFrame(const std::vector<std::uint8_t>& gif_list, const render::MarkList& marks,
                         const render::gs::Vu1CallCapture& record) {
    (void)gif_list, (void)marks, (void)record;
  }
  // True when an in-between stream was built into `stream` and `marks`.
  virtual bool Build(double factor, std::vector<std::uint8_t>& stream, render::MarkList& marks) {
    (void)factor, (void)stream, (void)marks;
    return false;
  }
  virtual std::uint64_t Generation() const { return 0; }
};

}  // namespace tavo::platform
