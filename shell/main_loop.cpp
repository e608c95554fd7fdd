/*
 * Runs the game from the main thread, one pass per presented frame. A pass takes in events and
 * settings, works out how many ticks are due, advances the game by them and moves the packet lists
 * they left into a frame job. The job goes to the render worker, and the buffers that come back
 * return to the pools of the GS frame state. The game's singletons and the host settings block are
 * shared with the game, so they are written here between ticks, while it is parked. FrameCap
 * spaces the passes when a cap is set.
 */
#include "main_loop.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>
#include <limits>
#include <optional>
#include <string>

#include "audio_output.h"
#include "cdvd.h"
#include "command_line.h"
#include "controls_file.h"
#include "debug_overlay.h"
#include "dev_options.h"
#include "gs_frame_state.h"
#include "guest_memory.h"
#include "hash_log.h"
#include "input_devices.h"
#include "pad_source.h"
#include "platform.h"
#include "problem_report.h"
#include "render_worker.h"
#include "renderer.h"
#include "sce_runtime.h"
#include "session_log.h"
#include "spu_mixer.h"
#include "translated_registry.h"
#include "window.h"

namespace tavo::platform {

namespace {

// One game tick, about 1/59.94 s. It scales the pacer's remainder to a fraction: 0.00834 s left
// over gives an interpolation factor of about 0.5.
constexpr double kTickSeconds = 0.016683333333333335;
// Bit 16 of the game's main-context flags selects the 16:9 picture.
constexpr std::uint32_t kMainContextAddress = 0x29F380u;
// Fast-forward bursts: at most this much wall time per presented frame.
constexpr std::uint64_t kFastForwardBurstNs = 100'000'000;

double MillisecondsSince(std::uint64_t start_ns) {
  return static_cast<double>(MonotonicNanoseconds() - start_ns) / 1e6;
}

// The GS frame state's marks in the record the frame job carries; the
// emptied arrays go back to the GS frame state's pool.
void AppendMarks(std::vector<render::MarkList>& out, std::vector<std::vector<sce::GifListMark>>& marks) {
  sce::GsFrameState& gs = sce::GsFrameState::Instance();
  for (auto& list : marks) {
    // A list without marks still yields an entry, because the frame job pairs mark lists with
    // packet lists and the executor gives up blending on unequal counts.
    render::MarkList converted;
    converted.reserve(list.size());
    for (const sce::GifListMark& m : list)
      converted.push_back({m.offset, m.size, m.guest_address, m.kind, m.x0, m.y0, m.x1, m.y1});
    out.push_back(std::move(converted));
    list.clear();
    gs.RecycleMarks(std::move(list));
  }
  marks.clear();
}

// Moves the GS frame state's closed ticks into one tick output. Their
// interpolation records go to `records` when given, else back to the pool
// (ticks that are not drawn are not interpolated).
render::TickOutput TakeTickOutput(bool draw, std::vector<sce::Vu1CallCapture>* records) {
  sce::GsFrameState& gs = sce::GsFrameState::Instance();
  render::TickOutput out;
  out.draw = draw;
  std::vector<std::vector<sce::GifListMark>> marks;
  std::vector<sce::Vu1CallCapture> captures;
  gs.TakeClosedTicks(out.packet_lists, marks, captures);
  AppendMarks(out.mark_lists, marks);
  // Kept records stay in list order, since the executor pairs the last record with the last packet
  // list. Dropped ones are cleared here; kept ones are cleared by the executor once used.
  for (auto& capture : captures) {
    if (records) {
      records->push_back(std::move(capture));
    } else {
      capture.Clear();
      gs.RecycleCapture(std::move(capture));
    }
  }
  return out;
}

}  // namespace

// A cap of 0 or less means no waiting. Deadline 0 marks that no frame was timed yet, so the next
// wait starts a new rhythm.
void FrameCap::Reset(int cap) {
  cap_ = std::max(cap, 0);
  deadline_ = 0;
}

std::uint64_t FrameCap::Wait() { return WaitAt(MonotonicNanoseconds(), true); }

// Computes the next deadline from the last one rather than from now, so small delays do not add
// up. At a cap of 100 the period is 10 ms. After a deadline of 50 ms, a call at 53 sleeps until
// 60; a call at 65 also gets 60 and returns at once to catch up; a call at 75, more than two
// periods late, restarts from 75. Without a cap now_ns comes straight back.
std::uint64_t FrameCap::WaitAt(std::uint64_t now_ns, bool sleep) {
  const auto now = static_cast<std::int64_t>(now_ns);
  if (cap_ <= 0) return now_ns;
  const std::int64_t period = 1'000'000'000LL / cap_;
  std::int64_t next = now;
  if (deadline_ != 0 && deadline_ + 2 * period >= now) next = deadline_ + period;
  deadline_ = next;
  if (sleep && now < deadline_) SleepUntil(static_cast<std::uint64_t>(deadline_));
  return static_cast<std::uint64_t>(deadline_);
}

// Seconds per refresh, or 0 when the window, its mode or the rate is unknown. The exact fraction
// is preferred to the floating-point rate: 60000/1001 Hz gives 1001/60000 s.
double DisplayRefreshPeriod(SDL_Window* window) {
  if (!window) return 0;
  const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(window));
  if (!mode) return 0;
  if (mode->refresh_rate_numerator > 0 && mode->refresh_rate_denominator > 0)
    return static_cast<double>(mode->refresh_rate_denominator) / mode->refresh_rate_numerator;
  if (mode->refresh_rate > 0) return 1.0 / mode->refresh_rate;
  return 0;
}

// Needs the list in ascending order. Entries that fall due together merge into one screenshot:
// with 100, 120, 250 at vblank 130, two are removed, 250 stays and the result is true.
bool TakeDueScreenshots(std::vector<std::uint32_t>& list, std::uint64_t vblank) {
  std::size_t due = 0;
  while (due < list.size() && vblank >= list[due]) ++due;
  list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(due));
  return due > 0;
}

bool InterpolationWanted(const CommandLine& cl, const PresentationSettings& p, bool validation_run, bool fast_forward,
                         double frame_rate) {
  // An explicit command-line choice also holds in validation runs, where the setting is ignored.
  // Fast-forward overrules both. The threshold keeps 60 Hz out, where there is about one tick per
  // frame anyway, and lets 120 Hz in.
  const bool asked = cl.frame_interpolation ? *cl.frame_interpolation : (p.frame_interpolation && !validation_run);
  return asked && !fast_forward && frame_rate > 62.0;
}

ProblemReport GpuLostReport(const std::string& reason) {
  ProblemReport report;
  report.title = "The graphics device stopped working";
  report.explanation = "The GPU stopped responding while the game was running.";
  report.steps = {"Restart the port.", "If it happens again, update the graphics driver and keep the session log."};
  if (!reason.empty()) report.details.push_back({"Vulkan failure", reason});
  report.details.push_back({"Session log", PathToUtf8(SessionLogPath())});
  return report;
}

std::string MissingDiscFileDetail(const std::string& path) {
  const std::string seconds = std::to_string(kMissingDiscFileVblanks / 60);
  if (path.empty()) return "no file (the game searched for a file with no name for " + seconds + " seconds)";
  return "no file " + path + " (the game searched for it for " + seconds + " seconds)";
}

MainLoop::MainLoop(MainLoopParts& parts) : MainLoop(parts, MonotonicNanoseconds()) {}

MainLoop::MainLoop(MainLoopParts& parts, std::uint64_t start_ns) : parts_(parts) {
  previous_pass_ns_ = start_ns;
  screenshots_ = parts.command_line->screenshot_at;
  // Both the stop before a screenshot in Pass and TakeDueScreenshots look at the front entry
  // first.
  std::sort(screenshots_.begin(), screenshots_.end());
  // 0 stands for no fast-forward.
  fast_target_ = parts.command_line->fast_until ? *parts.command_line->fast_until : 0;
  fast_start_ns_ = MonotonicNanoseconds();
}

LoopEnd RunMainLoop(MainLoopParts& parts) {
  MainLoop loop(parts);
  for (;;) {
    switch (loop.Pass(MonotonicNanoseconds())) {
      case MainLoop::PassResult::Continue: break;
      case MainLoop::PassResult::Quit: return LoopEnd::Quit;
      case MainLoop::PassResult::GpuLost: return LoopEnd::GpuLost;
      case MainLoop::PassResult::DisplayLost: return LoopEnd::DisplayLost;
      case MainLoop::PassResult::DiscFileMissing: return LoopEnd::DiscFileMissing;
    }
  }
}

MainLoop::PassResult MainLoop::Pass(std::uint64_t now) {
  MainLoopParts& parts = parts_;
  const CommandLine& cl = *parts.command_line;
  Settings& settings = *parts.settings;
  render::RenderWorker& worker = *parts.render_worker;
  InputDevices& input = *parts.input;
  DebugOverlay* overlay = parts.overlay;
  sce::TickPacer& pacer = *parts.pacer;
  LoopStatistics& stats = *parts.statistics;
  PresentationState& presentation = *parts.presentation;
  sce::GameRuntime& game = sce::GameRuntime::Instance();
  sce::GsFrameState& gs = sce::GsFrameState::Instance();
  sce::SceRuntime& sce_runtime = sce::SceRuntime::Instance();
  PadSource& pads = PadSource::Instance();
  guest::HostSettingsBlock& host = *guest::GetHostSettingsBlock();
  SDL_Window* window = parts.window ? parts.window->handle() : nullptr;

  {
    // The wait comes ahead of the event loop because overlay->HandleEvent runs there, while the
    // render thread may still be reading the overlay's last frame.
    const bool overlay_visible = overlay && (overlay->IsShown() || overlay->FpsOverlayOn());
    double wait_ms = 0;
    if (overlay_visible) {
      const std::uint64_t w0 = MonotonicNanoseconds();
      worker.WaitIdle();
      wait_ms = MillisecondsSince(w0);
    }
    render::FrameJob job;

    SDL_Event event;
    // Clearing running_ here or further down does not by itself cut the pass short: the frame is
    // still built and submitted, and Quit is returned at the end.
    while (SDL_PollEvent(&event)) {
      switch (event.type) {
        case SDL_EVENT_QUIT:
        case SDL_EVENT_WINDOW_CLOSE_REQUESTED: running_ = false; break;
        case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED:
        case SDL_EVENT_WINDOW_RESTORED: job.swapchain_stale = true; break;
        case SDL_EVENT_WINDOW_FOCUS_GAINED: if (parts.audio) parts.audio->SetFocused(true); break;
        case SDL_EVENT_WINDOW_FOCUS_LOST: if (parts.audio) parts.audio->SetFocused(false); break;
        default: break;
      }
      if (overlay) overlay->HandleEvent(event);
      input.HandleEvent(event);
    }
    // Nothing more can be shown: the run ends without a report (the loss is
    // logged where it was met).
    if (DisplayConnectionLost()) return PassResult::DisplayLost;
    if (TerminationRequested()) running_ = false;
    if (parts.settings_watcher) parts.settings_watcher->Poll();
    if (parts.controls && parts.controls->PollChanged()) {
      Log(kLogInfo, "input", "controls.ini changed on disk, reloaded");
      if (std::optional<InputBindings> bindings = parts.controls->Reload()) input.SetBindings(*bindings);
    }

    const bool keyboard_blocked = overlay && overlay->WantsKeyboard();
    const bool focused = window && (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0;
    // The game has to ask for the mouse anew: flag 2 is cleared before a tick runs, so what is
    // read here was set during the latest tick.
    const bool want_relative = input.MouseStickEnabled() && pads.IsLive() && guest::GetPadExtraFlags()[2] != 0 &&
                               focused && !(overlay && overlay->IsShown());
    if (want_relative != relative_mouse_) {
      if (window) SDL_SetWindowRelativeMouseMode(window, want_relative);
      relative_mouse_ = want_relative;
    }
    input.BuildPadStates(keyboard_blocked);

    const std::uint64_t pass_start_ns = MonotonicNanoseconds();  // real time, for the fast-forward burst
    const double elapsed = static_cast<double>(now - previous_pass_ns_) / 1e9;
    previous_pass_ns_ = now;
    const PresentationSettings& p = settings.values().presentation;
    // Read on the first pass and then every 60 passes, so moving the window to another display is
    // noticed with a short delay.
    if (pass_count_ % 60 == 0) refresh_period_ = DisplayRefreshPeriod(window);
    const double credited = sce::RefreshLockedStep(&refresh_phase_, elapsed, p.vsync ? refresh_period_ : 0);
    const bool fast_forward = fast_target_ != 0 && game.VblankCount() < fast_target_;

    // Expected frames per second: a period of 1/144 s gives 144, an unknown one counts as 60, and
    // without vsync the cap is taken.
    const double frame_rate = p.vsync ? (refresh_period_ > 0 ? 1.0 / refresh_period_ : 60.0) : p.frame_cap;
    const bool interpolate = InterpolationWanted(cl, p, parts.validation_run, fast_forward, frame_rate);
    const bool interpolation_changed = interpolate != interpolation_on_;
    if (interpolation_changed)
      Log(kLogInfo, "renderer", "frame interpolation: %s (%.0f frames per second)", interpolate ? "on" : "off",
          frame_rate);
    interpolation_on_ = interpolate;
    gs.frame_interpolation = interpolate ? 1 : 0;

    // The default presentation for this display, as the game's graphics page offers it.
    const guest::GamePresentation display_defaults =
        PackPresentationForGame(MakeDefaultSettings(DesktopDisplayInfo()).presentation);
    // Fast-forward does not ask the pacer; the breaks inside the loop end its burst instead.
    const int ticks_due = fast_forward ? std::numeric_limits<int>::max() : pacer.TicksDue(credited);
    int tick_count = 0;
    double pass_tick_ms = 0, pass_hle_ms = 0;
    for (int i = 0; i < ticks_due;) {
      // A screenshot's vblank is the only tick of its pass, so the picture
      // does not depend on host speed: the pass stops before it, and after
      // it (the next tick's check sees it reached). The GS back end takes the
      // displayed picture at the first draw of a frame that reads the display
      // buffer back, which in a pass of several ticks belongs to an earlier
      // vblank than the pass's last.
      if (i > 0 && !screenshots_.empty() && game.VblankCount() + 1 >= screenshots_.front()) break;
      if (fast_forward) {
        const std::uint64_t v = game.VblankCount();
        if (v >= fast_target_) break;
        // Within 60 vblanks of the target or the next screenshot, passes shrink to one tick, so
        // the frames leading up to it are drawn normally. With a target of 600, bursts stop at 540
        // and the last 60 ticks are presented one by one.
        const bool near = v + 60 >= fast_target_ || (!screenshots_.empty() && v + 60 >= screenshots_.front());
        if (i > 0 && (near || (cl.exit_at && v >= *cl.exit_at) || MonotonicNanoseconds() - pass_start_ns > kFastForwardBurstNs))
          break;
        // Collects what the previous tick closed as an undrawn entry, ahead of running the next
        // tick. In a one-tick pass the leftovers stay for the drawn entry built after the loop.
        if (!(i == 0 && near)) job.ticks.push_back(TakeTickOutput(false, nullptr));
      }
      if (i > 0) SDL_PumpEvents();
      input.TickMouse(relative_mouse_);
      input.BuildPadStates(keyboard_blocked);

      // Repeated per tick because a settings request handled after the previous tick may have
      // changed the values.
      host.controls = ControlsValue(settings.values());
      host.presentation = PackPresentationForGame(settings.values().presentation);
      host.display_defaults = display_defaults;
      // The low byte belongs to port 0 and the next byte to port 1: 0x0100 turns the scheme on for
      // port 1 alone.
      pads.SetControlScheme(0, (host.controls & 0xFF) != 0);
      pads.SetControlScheme(1, ((host.controls >> 8) & 0xFF) != 0);
      pads.Publish(game.VblankCount() + 1);
      guest::GetPadExtraFlags()[2] = 0;
      guest::GetPadExtraFlags()[3] = 0;

      const std::uint64_t t0 = MonotonicNanoseconds();
      const std::uint64_t h0 = gs.vif1_nanoseconds;
      const bool ok = game.Advance(1);
      const double tick_ms = MillisecondsSince(t0);
      const double hle_ms = static_cast<double>(gs.vif1_nanoseconds - h0) / 1e6;
      pass_tick_ms += tick_ms;
      pass_hle_ms += hle_ms;
      if (!fast_forward) {
        stats.tick_total_ms += tick_ms;
        stats.hle_total_ms += hle_ms;
        ++stats.ticks_normal;
        stats.slowest_tick_ms = std::max(stats.slowest_tick_ms, tick_ms);
      }
      // The pass goes on without the tick being counted, so the window and overlay keep working
      // after the game has ended.
      if (!ok) {
        if (!game_end_logged_) Log(kLogWarn, "game", "the game thread has ended");
        game_end_logged_ = true;
        break;
      }
      HandleGameSettingsRequests(host, settings, parts.settings_watcher, game_previews_);
      if (parts.hash_log) AppendHashLog(*parts.hash_log, game.VblankCount());
      ++i;
      ++tick_count;
    }
    // Holds in a single pass, as fast_forward is false from the next pass on.
    if (fast_forward && game.VblankCount() >= fast_target_) {
      audio::SpuMixer::Instance().ClearOutput();
      Log(kLogInfo, "game", "fast-forward reached vblank %llu after %.1f s",
          static_cast<unsigned long long>(game.VblankCount()),
          static_cast<double>(MonotonicNanoseconds() - fast_start_ns_) / 1e9);
    }

    // The game is parked: what its disc searches left is read here.
    if (const auto missing = sce::DiscFileMissingFor(kMissingDiscFileVblanks, game.VblankCount())) {
      if (parts.report_missing_disc_file) parts.report_missing_disc_file(*missing);
      return PassResult::DiscFileMissing;
    }

    // Without fast-forward, the ticks of the pass end up together in this one entry. If none was
    // due it may be empty, and the executor may still blend a new picture from earlier captures.
    job.ticks.push_back(TakeTickOutput(true, &job.interpolation_records));
    job.interpolate = interpolate;
    job.interpolation_changed = interpolation_changed;
    job.tick_count = tick_count;
    job.interpolation_factor = pacer.accumulated / kTickSeconds;
    job.dispfb = gs.display[2];
    job.display = gs.display[3];

    for (int port = 0; port < 2; ++port) {
      // The low byte becomes an on/off value and the high byte a strength: 0x8001 gives true and
      // 0x80. While the pads are not live, zeros are sent instead of the game's last value.
      const std::uint16_t rumble = pads.IsLive() ? sce_runtime.rumble[port] : 0;
      input.SetRumble(port, (rumble & 0xFF) != 0, rumble >> 8);
    }

    const bool wide = (guest::LoadU32(kMainContextAddress) & 0x10000u) != 0;
    job.aspect_x = wide ? 16 : 4;
    job.aspect_y = wide ? 9 : 3;
    // Sent once per serial, so a movie picture that stays on screen is not handed over again; 0
    // means no picture yet.
    if (gs.movie.serial != 0 && gs.movie.serial != last_movie_serial_ && !gs.movie.rgba.empty()) {
      render::MovieFrame movie;
      movie.id = gs.movie.serial;
      movie.guest_address = gs.movie.guest_address;
      movie.byte_size = gs.movie.byte_count;
      movie.width = static_cast<std::int32_t>(gs.movie.width);
      movie.height = static_cast<std::int32_t>(gs.movie.height);
      movie.pixels = gs.movie.rgba;
      job.movie = std::move(movie);
      last_movie_serial_ = gs.movie.serial;
    }
    sce_runtime.movie_frame_copy = parts.renderer && parts.renderer->movie_upscale_factor() > 1 ? 1 : 0;

    if (overlay) {
      OverlayFrameData info;
      info.frame_seconds = elapsed;
      info.ticks = static_cast<std::uint32_t>(tick_count);
      info.total_ticks = game.VblankCount();
      info.dropped_ticks = pacer.dropped;
      info.interpolation_factor = job.interpolation_factor;
      info.simulation_running = !game_end_logged_;
      info.game_thread_ms = pass_tick_ms;
      info.vif1_vu1_ms = pass_hle_ms;
      // This pass's total is not known until Submit returns, so the overlay shows the one before.
      info.render_wait_ms = previous_wait_ms_;
      info.gif_qw_last_tick = gs.last_frame_gif_quadwords;
      info.vif1_qw_last_tick = gs.last_frame_vif1_quadwords;
      info.gif_sends = gs.chain_count[2];
      info.vif1_sends = gs.chain_count[1];
      info.bad_chains = gs.bad_chains;
      info.pmode = gs.display[0];
      info.smode2 = gs.display[1];
      info.dispfb = gs.display[2];
      info.display = gs.display[3];
      info.bgcolor = gs.display[4];
      info.presentation = settings.values().presentation;
      if (parts.renderer) {
        // The render thread may be drawing: its own members are not read here.
        const render::RenderSize size = parts.renderer->published_render_size();
        info.render_width = size.width;
        info.render_height = size.height;
        info.internal_scale = size.internal_scale;
      }
      for (int port = 0; port < 2; ++port) {
        const platform::PadState& pad = pads.Published(port);
        OverlayPortInfo& out = info.ports[port];
        out.buttons = pad.buttons;
        out.rx = pad.axes[0], out.ry = pad.axes[1], out.lx = pad.axes[2], out.ly = pad.axes[3];
        std::copy(std::begin(pad.pressure), std::end(pad.pressure), std::begin(out.pressure));
        out.device_name = input.DescribePort(port, out.pressure_buttons);
      }
      // ImGui's draw data of the previous frame is read by the render thread
      // until its job is done: build the new frame only once it is idle.
      if (overlay->IsShown() || overlay->FpsOverlayOn()) {
        const std::uint64_t w0 = MonotonicNanoseconds();
        worker.WaitIdle();
        wait_ms += MillisecondsSince(w0);
      }
      overlay->BuildFrame(info);
      PresentationRequest request;
      overlay->TakePresentationRequest(request);
      if (request.apply) {
        // Works on a copy so that settings outside presentation keep their values.
        SettingsValues values = settings.values();
        values.presentation = request.settings;
        settings.Apply(values);
        // The change is already in force if saving fails; the edited fields are then handed back
        // to the overlay.
        if (request.save &&
            !SaveOverlayPresentation(request.settings, request.edited_fields, settings.path(), parts.settings_watcher))
          overlay->KeepUnsavedFields(request.edited_fields);
      }
    }

    if (cl.exit_at && game.VblankCount() >= *cl.exit_at) running_ = false;
    if (host.quit_request && running_) {
      Log(kLogInfo, "game", "the game asked to quit (QUIT GAME): the main loop ends");
      running_ = false;
    }

    if (TakeDueScreenshots(screenshots_, game.VblankCount())) {
      job.screenshot = true;
      // Also becomes the number in the screenshot's file names.
      job.frame_number = game.VblankCount();
    }
    job.presentation = std::move(presentation.pending);
    // A std::optional still holds a value after being moved from, so without the reset the same
    // change would be sent with the next job.
    presentation.pending.reset();
    if (window) SDL_GetWindowSizeInPixels(window, &job.window_width, &job.window_height);

    const std::uint64_t t1 = MonotonicNanoseconds();
    // The job handed back carries used buffers and records, which go to the pools below so that
    // later ticks can fill them again.
    render::FrameJob returned = worker.Submit(job);
    const std::uint64_t t2 = MonotonicNanoseconds();

    for (auto& buffer : returned.spare_buffers) {
      buffer.clear();
      gs.RecycleGifList(std::move(buffer));
    }
    returned.spare_buffers.clear();
    for (auto& record : returned.interpolation_records) gs.RecycleCapture(std::move(record));
    returned.interpolation_records.clear();

    if (returned.gpu_lost) {
      // A window whose display went away loses its surface too, often before
      // the event pump has met the loss: pump once more to tell which it was.
      SDL_PumpEvents();
      if (DisplayConnectionLost()) return PassResult::DisplayLost;
      if (parts.report_gpu_lost) parts.report_gpu_lost(returned.gpu_lost_reason);
      return PassResult::GpuLost;
    }

    ++pass_count_;
    wait_ms += static_cast<double>(t2 - t1) / 1e6;
    previous_wait_ms_ = wait_ms;
    ++presentation.frames;
    // Fast-forward passes are left out of these averages and are not held to the frame cap.
    if (!fast_forward) {
      ++stats.frames_normal;
      stats.seconds_normal += elapsed;
      stats.wait_total_ms += wait_ms;
      parts.frame_cap->Wait();
    }
    if (cl.stress_host) {
      // Development stress: uneven pass times shake out pacing and hand-off faults.
      std::uniform_int_distribution<int> ms(0, 40);
      std::this_thread::sleep_for(std::chrono::milliseconds(ms(random_)));
    }
    return running_ ? PassResult::Continue : PassResult::Quit;
  }
}

}  // namespace tavo::platform
