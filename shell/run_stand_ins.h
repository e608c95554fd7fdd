// Stand-ins for the pieces of the running program that are not built yet:
// the renderer's frame interpolation. It keeps its owner's interface and
// does the least that lets the program run: frames drawn from the newest tick
// as they are. It is replaced by the real piece when it lands.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "frame_job.h"
#include "settings.h"

namespace tavo::render {
class Renderer;
}

namespace tavo::platform {

struct CommandLine;
struct Paths;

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
