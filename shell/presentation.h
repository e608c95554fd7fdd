// Presentation changes while the program runs (settings.json edited on disk,
// the debug overlay, the game's own graphics page) and the settings saves
// that write one change into settings.json without the command line's
// per-run overrides.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "settings.h"
#include "translated_registry.h"

namespace tavo::render {
class Renderer;
}
namespace tavo::sce {
struct TickPacer;
}

namespace tavo::platform {

class Window;
class FrameCap;

// The presentation as the game's graphics page sees it.
guest::GamePresentation PackPresentationForGame(const PresentationSettings& presentation);

// The settings' 16-bit controls value: low byte the modern-controls flag of
// port 1, high byte that of port 2.
std::int16_t ControlsValue(const SettingsValues& values);
void SetControlsValue(SettingsValues& values, std::int16_t controls);

// The rules for a presentation the game requests: values outside the lists
// the game page offers keep the current ones.
void ApplyGamePresentation(const guest::GamePresentation& requested, PresentationSettings& presentation);

// What the presentation observer needs; owned by the main loop.
struct PresentationState {
  std::uint64_t start_ns = 0;
  std::uint64_t frames = 0;  // presented since the presentation changed
  std::uint64_t dropped_at_start = 0;
  const sce::TickPacer* pacer = nullptr;
  bool render_thread_running = false;
  std::optional<PresentationSettings> pending;  // carried by the next frame job
  render::Renderer* renderer = nullptr;
  Window* window = nullptr;
  FrameCap* frame_cap = nullptr;
};

// The observer of the presentation section: logs how the previous one did,
// hands the new one to the renderer (or to the next frame job while the
// render thread runs), the window and the frame cap, and logs it.
void OnPresentationChanged(const Settings& settings, PresentationState& state);

// Writes one change into settings.json: re-reads the file, applies
// `modifier` to what it holds and saves it, then tells the watcher (when
// given) the new write time so the save is not reloaded as an outside edit.
// A missing file starts from the defaults. A file that is rejected or cannot
// be read is the user's to mend: it is left as it is and one line says the
// change was not saved and why. A file with comments is first copied to
// settings.json.bak (once per run). True when the file was written.
bool SaveSettingsChange(const std::function<void(SettingsValues&)>& modifier, const std::filesystem::path& settings_path,
                        SettingsWatcher* watcher);

// The debug overlay's "Save to settings.json": writes the values of `fields`
// (what the user changed in the Graphics panel) from `edited`, so the
// command line's per-run overrides in the rest never reach the file; logs
// the save. True when the file was written.
bool SaveOverlayPresentation(const PresentationSettings& edited, std::uint32_t fields,
                             const std::filesystem::path& settings_path, SettingsWatcher* watcher);

// Start-up on an integrated GPU: lighter defaults (internal scale and
// anti-aliasing). When the file was written from the defaults at start-up
// (load result absent or rejected) the file takes the new defaults, and so do
// the live settings unless the command line set them. True when the live
// presentation changed (the caller hands it to the renderer).
bool ApplyIntegratedGpuDefaults(int load_result, const CommandLine& command_line, const DisplayInfo& desktop,
                                Settings& live);

// The game graphics page's previews not saved yet: the live presentation
// before the first of them. A confirm after previews arrives when the live
// settings already hold the previewed values, so its save writes the fields
// that differ from this one, not only those the confirm itself changed.
struct GamePreviewState {
  std::optional<PresentationSettings> before;
};

// The game's requests in the host settings block, handled after each tick the
// game completed: applied to the live settings and, when asked, saved.
void HandleGameSettingsRequests(guest::HostSettingsBlock& block, Settings& live, SettingsWatcher* watcher,
                                GamePreviewState& previews);

}  // namespace tavo::platform
