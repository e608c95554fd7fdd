// The main loop: window events, the configuration watchers, turning real
// time into whole game ticks (locked to the display refresh with v-sync),
// running them one at a time with freshly published pads, packing what they
// produced into one frame job per presented frame, recycling the buffers of
// the job the render thread hands back, and the frame cap.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "frame_job.h"
#include "game_runtime.h"
#include "presentation.h"

struct SDL_Window;

namespace tavo::render {
class Renderer;
class RenderWorker;
}  // namespace tavo::render

namespace tavo::platform::audio {
class AudioOutput;
}  // namespace tavo::platform::audio

namespace tavo::platform {

struct CommandLine;
struct Paths;
class Window;
class InputDevices;
class ControlsFile;
class DebugOverlay;
class HashLog;

// Caps the presented frames per second (0: no cap) on a steady cadence that
// restarts from now after a stall of more than two periods.
class FrameCap {
 public:
  void Reset(int cap);
  // Sleeps until the next frame's deadline and returns it.
  std::uint64_t Wait();
  std::uint64_t WaitAt(std::uint64_t now_ns, bool sleep);
  int cap() const { return cap_; }

 private:
  int cap_ = 0;
  std::int64_t deadline_ = 0;
};

// The refresh period of the display that holds the window, in seconds; 0
// when SDL does not know it.
double DisplayRefreshPeriod(SDL_Window* window);

// Removes the due entries of a sorted screenshot list; true when one or more
// were due (several due entries make one screenshot).
bool TakeDueScreenshots(std::vector<std::uint32_t>& list, std::uint64_t vblank);

// Whether frames are built with frame interpolation in this pass.
bool InterpolationWanted(const CommandLine& command_line, const PresentationSettings& presentation, bool validation_run,
                         bool fast_forward, double frame_rate);

enum class LoopEnd { Quit, GpuLost, DisplayLost, DiscFileMissing };

// How long a file the game searches for may stay missing from the disc image
// before the run ends with a report: ten seconds of vertical syncs. The game
// itself would wait for ever, with a black window.
constexpr std::uint64_t kMissingDiscFileVblanks = 600;

// The run's running totals, read by the shutdown lines.
struct LoopStatistics {
  std::uint64_t frames_normal = 0;
  double seconds_normal = 0;
  double wait_total_ms = 0;
  std::uint64_t ticks_normal = 0;
  double tick_total_ms = 0;
  double hle_total_ms = 0;
  double slowest_tick_ms = 0;
};

// Everything the loop works with; owned by Run.
struct MainLoopParts {
  const CommandLine* command_line = nullptr;
  Settings* settings = nullptr;
  SettingsWatcher* settings_watcher = nullptr;
  Window* window = nullptr;
  render::Renderer* renderer = nullptr;
  render::RenderWorker* render_worker = nullptr;
  InputDevices* input = nullptr;
  ControlsFile* controls = nullptr;  // null: controls.ini is not watched
  audio::AudioOutput* audio = nullptr;
  DebugOverlay* overlay = nullptr;  // null: none
  HashLog* hash_log = nullptr;      // null or closed: no RAM hash log
  sce::TickPacer* pacer = nullptr;
  FrameCap* frame_cap = nullptr;
  PresentationState* presentation = nullptr;
  LoopStatistics* statistics = nullptr;
  bool validation_run = false;
  // Shows the lost-GPU report (the run's window is its parent) with what the
  // renderer gave up on (the Vulkan call and result; may be empty).
  std::function<void(const std::string& reason)> report_gpu_lost;
  // Shows the report of an image without a file the game needs (`path`, as
  // the game searched for it; empty when it searched for an empty name).
  std::function<void(const std::string& path)> report_missing_disc_file;
};

// The loop's state between passes (owned by Run for the loop's lifetime).
class MainLoop {
 public:
  enum class PassResult { Continue, Quit, GpuLost, DisplayLost, DiscFileMissing };

  explicit MainLoop(MainLoopParts& parts);
  // The loop's clock starts at `start_ns` (the time the first pass measures
  // its elapsed time from; tests that step the pass times set it).
  MainLoop(MainLoopParts& parts, std::uint64_t start_ns);
  // One pass with `now_ns` as the pass's time (the monotonic clock in the
  // program; tests and benchmarks may step it).
  PassResult Pass(std::uint64_t now_ns);
  std::uint64_t pass_count() const { return pass_count_; }

 private:
  MainLoopParts& parts_;
  bool running_ = true;
  std::uint64_t pass_count_ = 0;
  std::uint64_t previous_pass_ns_ = 0;
  double refresh_phase_ = 0;
  double refresh_period_ = 0;
  bool interpolation_on_ = false;
  bool relative_mouse_ = false;
  bool game_end_logged_ = false;
  std::uint64_t last_movie_serial_ = 0;
  std::vector<std::uint32_t> screenshots_;
  std::uint64_t fast_target_ = 0;
  std::uint64_t fast_start_ns_ = 0;
  double previous_wait_ms_ = 0;  // the last frame's wait, for the debug overlay's performance panel
  std::mt19937 random_{std::random_device{}()};
  GamePreviewState game_previews_;
};

// Runs passes until the program is told to stop (a termination request
// included), the GPU or the display is lost or a file the game needs stays
// missing from the disc image.
LoopEnd RunMainLoop(MainLoopParts& parts);

// The report of a GPU that stopped working while the game ran; `reason` (the
// failing Vulkan call and its result) is named when known.
struct ProblemReport;
ProblemReport GpuLostReport(const std::string& reason);

// What the report of a disc image without a file the game needs says was
// found: no file of the name the game searched for, or, when it searched for
// an empty name, that it searched for a file with no name.
std::string MissingDiscFileDetail(const std::string& path);

}  // namespace tavo::platform
