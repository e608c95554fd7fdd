// The program's driver: every start-up step in a fixed order, the main loop,
// and the shutdown in a fixed order.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "frame_job.h"
#include "problem_report.h"
#include "settings.h"

struct SDL_Window;

namespace tavo::platform {

// The whole run; returns the process exit code.
int Run(int argc, char** argv);

// The desktop mode of a display (all zero when SDL has none).
DisplayInfo DesktopDisplayMode(std::uint32_t display);

// Reports of the start-up failures.
ProblemReport DataFolderReport(const std::string& reason);
ProblemReport SdlStartReport(const std::string& reason);
ProblemReport WindowReport(const std::string& reason);
ProblemReport RendererReport(const std::string& reason);

// The render thread's frame-job function; tests replace it (for instance to
// make the device look lost). Empty: the program's own.
using FrameJobFunction = std::function<void(render::FrameJob&)>;
void SetFrameJobFunctionForTesting(FrameJobFunction function);

// The game thread's entry; tests replace it (for instance with a guest-side
// client of the IOP services). Null: the program's own.
using GameEntryFunction = void (*)();
void SetGameEntryForTesting(GameEntryFunction entry);

}  // namespace tavo::platform
