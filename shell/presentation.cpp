/*
 * Carries presentation changes between the live settings, the game's request block and
 * settings.json. A request from the game is turned into settings values and applied to the live
 * settings; the observer here then passes the presentation on to the renderer, the window and the
 * frame cap. Saving takes a separate path: the file is read again, only the wanted fields are
 * changed and the result is written back. Unsaved previews are remembered between calls, so that a
 * later save still knows which fields differ.
 */
#include "presentation.h"

#include <algorithm>
#include <string>
#include <vector>

#include "command_line.h"
#include "game_runtime.h"
#include "main_loop.h"
#include "platform.h"
#include "renderer.h"
#include "session_log.h"
#include "window.h"

namespace tavo::platform {

// Any window mode other than fullscreen packs as 0, which ApplyGamePresentation turns back into
// windowed.
guest::GamePresentation PackPresentationForGame(const PresentationSettings& p) {
  guest::GamePresentation g;
  g.fullscreen = p.window_mode == kWindowModeFullscreen ? 1 : 0;
  g.vsync = p.vsync ? 1 : 0;
  g.frame_cap = static_cast<std::uint32_t>(p.frame_cap);
  g.internal_scale = p.internal_scale;
  g.smooth_filter = p.filter == kFilterSmooth ? 1 : 0;
  g.antialiasing = static_cast<std::uint32_t>(p.antialiasing);
  g.frame_interpolation = p.frame_interpolation ? 1 : 0;
  return g;
}

// Both ports on gives 0x0101 (257), port 2 alone 0x0100 (256).
std::int16_t ControlsValue(const SettingsValues& v) {
  return static_cast<std::int16_t>((v.modern_controls[0] ? 1 : 0) | (v.modern_controls[1] ? 0x100 : 0));
}

// Any nonzero byte counts as on, not just 1. The unsigned copy makes the shift bring in zeros
// instead of the sign bit.
void SetControlsValue(SettingsValues& v, std::int16_t controls) {
  const auto bits = static_cast<std::uint16_t>(controls);
  v.modern_controls[0] = (bits & 0xFF) != 0;
  v.modern_controls[1] = (bits >> 8) != 0;
}

// Fields the request does not carry, such as the window size, stay as they are in `p`. A frame cap
// of 100 or an anti-aliasing value of 3 leaves the current one.
void ApplyGamePresentation(const guest::GamePresentation& r, PresentationSettings& p) {
  p.window_mode = r.fullscreen ? kWindowModeFullscreen : kWindowModeWindowed;
  p.vsync = r.vsync != 0;
  switch (r.frame_cap) {
    case 60: case 120: case 144: case 240: case 360: p.frame_cap = static_cast<int>(r.frame_cap); break;
    default: break;
  }
  // The scale is clamped instead of being ignored: 0 becomes 1 and 12 becomes 8.
  p.internal_scale = std::clamp(r.internal_scale, 1, 8);
  p.filter = r.smooth_filter ? kFilterSmooth : kFilterSharp;
  if (r.antialiasing <= 2) p.antialiasing = static_cast<int>(r.antialiasing);
  p.frame_interpolation = r.frame_interpolation != 0;
}

// The old presentation's counters are logged and restarted before the new values are handed out,
// so each log line covers one presentation. 600 frames in 10 s log as 60.0 fps; no elapsed time
// logs 0.0 instead of dividing by zero.
void OnPresentationChanged(const Settings& settings, PresentationState& state) {
  const std::uint64_t now = MonotonicNanoseconds();
  const double seconds = static_cast<double>(now - state.start_ns) / 1e9;
  const double rate = seconds > 0 ? static_cast<double>(state.frames) / seconds : 0.0;
  const std::uint64_t dropped = state.pacer ? state.pacer->dropped : 0;
  Log(kLogInfo, "settings", "previous presentation: %llu frames in %.1f s (%.1f fps), %llu ticks dropped",
      static_cast<unsigned long long>(state.frames), seconds, rate,
      static_cast<unsigned long long>(dropped - state.dropped_at_start));
  // The pacer's drop count is a running total, so only its baseline moves: 12 at the start and 15
  // now logs 3.
  state.frames = 0;
  state.dropped_at_start = dropped;
  state.start_ns = now;

  // While the render thread runs, the renderer is not touched from here. A second change before
  // the pending one is taken replaces it.
  const PresentationSettings& p = settings.values().presentation;
  if (state.render_thread_running)
    state.pending = p;
  else if (state.renderer)
    state.renderer->ApplySettings(p);
  if (state.window) state.window->ApplyPresentation(p);
  if (state.frame_cap) state.frame_cap->Reset(p.vsync ? 0 : p.frame_cap);

  Log(kLogInfo, "settings",
      "presentation: filter %s, vsync %s, cap %d%s, %s, internal scale %d, anti-aliasing %s, frame interpolation %s",
      FilterName(p.filter), p.vsync ? "on" : "off", p.frame_cap, p.vsync ? " (not used)" : "",
      WindowModeName(p.window_mode), p.internal_scale, AntialiasingName(p.antialiasing),
      p.frame_interpolation ? "on" : "off");
}

// The modifier runs on a copy of what the file holds, never on the live settings, and is not
// called at all when the file is rejected.
bool SaveSettingsChange(const std::function<void(SettingsValues&)>& modifier, const std::filesystem::path& settings_path,
                        SettingsWatcher* watcher) {
  Settings fresh;
  std::vector<std::string> warnings;
  std::string text;
  if (fresh.Load(settings_path, warnings, &text) == kSettingsRejected) {
    // Writing the defaults plus this one change would wipe every other
    // setting the user has there; the watcher has logged the warnings of a
    // rejected edit already, so the first one stands for all.
    const std::string first = warnings.empty() ? "settings.json cannot be read" : warnings.front();
    const std::string more = warnings.size() > 1 ? " and " + std::to_string(warnings.size() - 1) + " more" : "";
    Log(kLogWarn, "settings", "settings.json not saved: the file on disk was rejected (%s%s); it is left as it is",
        first.c_str(), more.c_str());
    return false;
  }
  SettingsValues copy = fresh.values();
  modifier(copy);
  fresh.Apply(copy);
  std::string error;
  // The backup comes first and its failure skips the save, so a commented file is not overwritten
  // without its copy.
  if (!KeepCommentedSettingsBeforeRewrite(settings_path, text, error) || !fresh.Save(error)) {
    Log(kLogError, "settings", "cannot save settings.json: %s", error.c_str());
    return false;
  }
  if (watcher) watcher->RefreshWriteTime();
  return true;
}

// `edited` may hold overrides in its other fields; the `fields` mask keeps those out of the file.
bool SaveOverlayPresentation(const PresentationSettings& edited, std::uint32_t fields,
                             const std::filesystem::path& settings_path, SettingsWatcher* watcher) {
  const bool saved = SaveSettingsChange(
      [&](SettingsValues& v) { CopyPresentationFields(edited, fields, v.presentation); }, settings_path, watcher);
  if (saved) Log(kLogInfo, "settings", "presentation saved to settings.json from the debug overlay");
  return saved;
}

// The integrated-GPU switch must be set before MakeDefaultSettings is called, since the lighter
// values are read from its result.
bool ApplyIntegratedGpuDefaults(int load_result, const CommandLine& command_line, const DisplayInfo& desktop,
                                Settings& live) {
  SetIntegratedGpuDefaults(true);
  const PresentationSettings defaults = MakeDefaultSettings(desktop).presentation;
  Log(kLogInfo, "startup", "integrated GPU: default internal scale %dx, anti-aliasing %s", defaults.internal_scale,
      AntialiasingName(defaults.antialiasing));
  // A file that loaded keeps its own values, and so do the live settings.
  if (load_result == kSettingsLoaded) return false;
  // The result is not checked: the live settings below change even when the file could not be
  // written.
  SaveSettingsChange(
      [&](SettingsValues& v) {
        v.presentation.internal_scale = defaults.internal_scale;
        v.presentation.antialiasing = defaults.antialiasing;
      },
      live.path(), nullptr);
  // With a default scale of 1 and a command-line scale of 3, the file gets 1 and the live settings
  // keep 3.
  SettingsValues values = live.values();
  if (!command_line.internal_scale) values.presentation.internal_scale = defaults.internal_scale;
  if (command_line.antialiasing.empty()) values.presentation.antialiasing = defaults.antialiasing;
  if (values == live.values()) return false;
  live.Apply(values);
  return true;
}

void HandleGameSettingsRequests(guest::HostSettingsBlock& block, Settings& live, SettingsWatcher* watcher,
                                GamePreviewState& previews) {
  if (!block.controls_request && !block.presentation_request) return;
  const bool controls_pending = block.controls_request != 0;
  const bool presentation_pending = block.presentation_request != 0;
  const std::int16_t controls = block.requested_controls;
  const guest::GamePresentation presentation = block.requested_presentation;
  // A controls request is saved even without save_request; only presentation requests can be
  // previews.
  const bool save = controls_pending || block.save_request != 0;
  block.controls_request = 0;
  block.presentation_request = 0;
  block.save_request = 0;

  SettingsValues values = live.values();
  const PresentationSettings before = values.presentation;
  if (controls_pending) SetControlsValue(values, controls);
  if (presentation_pending) ApplyGamePresentation(presentation, values.presentation);
  const PresentationSettings after = values.presentation;
  live.Apply(values);
  if (!save) {
    // A preview: remember where the previews started, and forget it once
    // they are back there (the page's cancel asks for its entry values).
    if (presentation_pending && !previews.before) previews.before = before;
    // Scale 2 previewed as 4 stores 2 as the start; a preview back to 2 clears it.
    if (previews.before && *previews.before == after) previews.before.reset();
    return;
  }

  // The game page sends the whole presentation in effect, command-line
  // overrides included; only the fields the game changed go into the file,
  // so an override (say --internal-scale) is never saved by accident. The
  // changes are counted from before the first unsaved preview: a confirm
  // after previews finds them in effect already and must still save them.
  const PresentationSettings base = presentation_pending ? previews.before.value_or(before) : before;
  // If scale 2 was previewed as 4 and then confirmed, before and after are both 4, but the base is
  // still 2, so the scale is written. A save of controls alone leaves the presentation and the
  // remembered previews untouched.
  const auto copy_request = [&](SettingsValues& file) {
    if (controls_pending) SetControlsValue(file, controls);
    if (presentation_pending) CopyPresentationFields(after, ChangedPresentationFields(base, after), file.presentation);
  };
  const bool saved = SaveSettingsChange(copy_request, live.path(), watcher);
  if (presentation_pending) {
    if (saved)
      previews.before.reset();
    else
      previews.before = base;  // the next save tries these fields again
  }
}

}  // namespace tavo::platform
