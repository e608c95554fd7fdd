#include "run.h"

#include <SDL3/SDL.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "audio_output.h"
#include "build_flavor.h"
#include "cdvd.h"
#include "command_line.h"
#include "controls_file.h"
#include "crash_handler.h"
#include "debug_overlay.h"
#include "dev_options.h"
#include "frame_interpolator.h"
#include "frame_job_executor.h"
#include "framework/boot.h"
#include "game_runtime.h"
#include "gs_frame_state.h"
#include "guest_memory.h"
#include "hash_log.h"
#include "input_devices.h"
#include "iop_services.h"
#include "main_loop.h"
#include "memory_card_folder.h"
#include "pad_source.h"
#include "paths.h"
#include "platform.h"
#include "prepare_disc.h"
#include "presentation.h"
#include "render_worker.h"
#include "renderer.h"
#include "sce_runtime.h"
#include "session_log.h"
#include "spu_mixer.h"
#include "translated_registry.h"
#include "vif1.h"
#include "window.h"

namespace tavo::platform {

namespace {

const char* const kErrorBoxTitle = "Corvanel - Error";

FrameJobFunction& TestFrameJobFunction() {
  static FrameJobFunction function;
  return function;
}

GameEntryFunction& TestGameEntry() {
  static GameEntryFunction entry = nullptr;
  return entry;
}

std::int64_t SceneRequestVblank(std::uint8_t, std::uint16_t, std::uint16_t, std::uint32_t) {
  return static_cast<std::int64_t>(sce::GameRuntime::Instance().VblankCount());
}

void SaveWindowSize(const Paths& paths, int width, int height) {
  SaveSettingsChange(
      [&](SettingsValues& v) {
        v.presentation.window_width = width;
        v.presentation.window_height = height;
      },
      paths.settings_json, nullptr);
}

// SDL_Quit closes the X connection and any window left: after the display
// was lost those X requests could crash Xlib, so SDL is then left to the
// process end (the window was left by Window::Destroy, the sound device is
// closed already).
void QuitSdl() {
  if (DisplayConnectionLost()) {
    Log(kLogInfo, "window", "the window and SDL are left to the end of the process: the display is gone");
    return;
  }
  SDL_Quit();
}

}  // namespace

void SetFrameJobFunctionForTesting(FrameJobFunction function) { TestFrameJobFunction() = std::move(function); }
void SetGameEntryForTesting(GameEntryFunction entry) { TestGameEntry() = entry; }

DisplayInfo DesktopDisplayMode(std::uint32_t display) {
  DisplayInfo info;
  if (const SDL_DisplayMode* mode = SDL_GetDesktopDisplayMode(display)) {
    info.width = mode->w;
    info.height = mode->h;
    info.refresh_hz = static_cast<int>(std::lround(mode->refresh_rate));
  }
  return info;
}

ProblemReport DataFolderReport(const std::string& reason) {
  return {"The port cannot create its data folder",
          "Settings, saves and the session log are kept in this folder.",
          {"Check that the drive has free space and that the folder can be written.",
           "Or start the port with  --user-data \"<another folder>\""},
          {{"Reason", reason}}};
}

ProblemReport SdlStartReport(const std::string& reason) {
  return {"The port could not start",
          "The window, sound and controller system (SDL) could not be initialised.",
          {"Update the graphics and audio drivers, then restart the computer."},
          {{"Reason", reason}}};
}

ProblemReport WindowReport(const std::string& reason) {
  return {"The game window could not be opened",
          "",
          {"Update the graphics driver.", "If it happens again, keep the session log for a bug report."},
          {{"Reason", reason}, {"Session log", PathToUtf8(SessionLogPath())}}};
}

ProblemReport RendererReport(const std::string& reason) {
  return {"The graphics renderer could not start",
          "The port needs a graphics card (GPU) with Vulkan 1.2 support and a driver from 2021 or later.",
          {"Update the graphics driver.",
           std::string("On a computer with two GPUs, make sure the port runs on the dedicated one (") +
               DedicatedGpuHint() + ")."},
          {{"Reason", reason}, {"Session log", PathToUtf8(SessionLogPath())}}};
}

int Run(int argc, char** argv) {
  // 1. Command line.
  const CommandLine cl = ParseCommandLine(argc, argv);
  if (cl.help || !cl.errors.empty() || cl.version) UseParentConsole();
  if (cl.help || !cl.errors.empty()) {
    std::string text;
    for (const std::string& e : cl.errors) text += "Error: " + e + "\n";
    if (!cl.errors.empty()) text += "\n";
    text += UsageText();
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);  // out before the box, which waits for a person
    const int exit_code = cl.errors.empty() ? 0 : 2;
    ShowInfoBox("Corvanel", text, nullptr, exit_code);
    return exit_code;
  }
  if (cl.version) {
    const std::string text = VersionText();
    std::puts(text.c_str());
    std::fflush(stdout);
    ShowInfoBox("Corvanel", text, nullptr);
    return 0;
  }

  // 2-5. Crash handler, timer resolution, user-data folder, session log.
  InstallCrashHandler();
  RaiseTimerResolution();
  Paths paths;
  std::string error;
  if (!ResolvePaths(PathFromUtf8(cl.user_data), paths, error)) {
    ShowErrorBox(kErrorBoxTitle, DataFolderReport(error), nullptr);
    return 1;
  }
  // One process per user-data folder, taken before the log is opened so that
  // a second one never replaces the first one's session.log. Where no lock
  // can be made at all (a file system without locks) the program runs on.
  UserDataLock data_lock;
  switch (data_lock.Take(paths, error)) {
    case UserDataLock::Result::kTaken: break;
    case UserDataLock::Result::kInUse:
      ShowErrorBox(kErrorBoxTitle, DataFolderInUseReport(paths.root), nullptr);
      return 1;
    case UserDataLock::Result::kFailed:
      Log(kLogWarn, "startup", "%s; a second copy of the port on this folder would not be noticed", error.c_str());
      break;
  }
  OpenSessionLog(paths.logs);
  Log(kLogInfo, "startup", "%s", VersionText().c_str());
  Log(kLogInfo, "startup", "OS: %s", OsVersionText().c_str());
  Log(kLogInfo, "startup", "user data: %s", PathToUtf8(paths.root).c_str());
  // From here on a termination request ends the run through the shutdown
  // below (SDL then leaves the requests alone), and always ends the process.
  TakeTerminationRequests();

  // 6. SDL.
  SetPs3PressureHint();
  if (!SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) {
    const std::string reason = SDL_GetError();
    Log(kLogError, "startup", "SDL_Init failed: %s", reason.c_str());
    ShowErrorBox(kErrorBoxTitle, SdlStartReport(reason), nullptr);
    return 1;
  }
  KeepGamepadLibraryLoaded();

  // 7-8. Desktop display and the defaults that follow from it.
  const DisplayInfo desktop = DesktopDisplayMode(SDL_GetPrimaryDisplay());
  SetDesktopDisplayInfo(desktop);
  const bool validation_run = IsValidationRunForSettings(cl);
  SetValidationRunDefaults(validation_run);
  Log(kLogInfo, "startup", "display: %dx%d, %d Hz (%s); default internal scale %dx%s", desktop.width, desktop.height,
      desktop.refresh_hz, DisplayWiderThan4x3(desktop) ? "wider than 4:3" : "4:3",
      MakeDefaultSettings(desktop).presentation.internal_scale, validation_run ? " (validation run)" : "");

  // 9. Settings.
  Settings settings;
  const int load_result = LoadSettingsAtStartup(settings, paths.settings_json);
  {
    SettingsValues values = settings.values();
    ApplyCommandLineOverrides(cl, values);
    settings.Apply(values);
  }
  Log(kLogInfo, "startup", "settings in effect:\n%s", settings.ToJsonText().c_str());

  // 10-11. Window.
  Window window;
  if (!window.Create(VersionText(), settings, error)) {
    Log(kLogError, "startup", "%s", error.c_str());
    ShowErrorBox(kErrorBoxTitle, WindowReport(error), nullptr);
    return 1;
  }

  // 12. Renderer.
  auto renderer = std::make_unique<render::Renderer>();
  renderer->set_gpu_profile(cl.gpu_profile);
  if (!renderer->Init(window.handle(), settings.values().presentation, cl.vk_validation, paths.pipelines_bin, error)) {
    Log(kLogError, "renderer", "%s", error.c_str());
    ShowErrorBox(kErrorBoxTitle, RendererReport(error), &window);
    return 1;
  }

  // 13. Integrated GPU: lighter defaults.
  if (renderer->context().integrated_gpu && ApplyIntegratedGpuDefaults(load_result, cl, desktop, settings))
    renderer->ApplySettings(settings.values().presentation);
  // 14. Texture decoding for development: compare GPU and CPU decodes, or
  // decode on the CPU only.
  ApplyTextureDecodeOptions(cl, *renderer);

  // 15. Disc preparation, with the picker loop.
  LoadedExecutable executable;
  std::unique_ptr<IsoImage> image = MakeIsoImage();
  for (;;) {
    bool unverified = false;
    std::string chosen;
    if (PrepareDisc(cl, paths, settings, window, *renderer, *image, executable, unverified, chosen)) break;
    if (chosen.empty()) {
      renderer->Shutdown();
      window.Destroy();
      QuitSdl();
      CloseSessionLog();
      return 1;
    }
    Log(kLogInfo, "iso", "disc image chosen: %s", chosen.c_str());
    SettingsValues values = settings.values();
    values.iso = chosen;
    settings.Apply(values);
    SaveSettingsChange([&](SettingsValues& v) { v.iso = chosen; }, paths.settings_json, nullptr);
    image = MakeIsoImage();
  }

  // 16-17. Sound output and input devices.
  audio::AudioOutput audio;
  if (audio.Open(error))
    Log(kLogInfo, "audio", "output: %s, 48000 Hz stereo", audio.DeviceName().c_str());
  else
    Log(kLogError, "audio", "%s", error.c_str());
  audio.ApplySettings(settings.values().on_focus_loss);
  InputDevices input;
  input.ApplySettings(settings.values().modern_controls);
  ControlsFile controls(paths.controls_ini);
  input.SetBindings(controls.Load());
  input.OpenGamepads();

  // 18. Pacing, render worker, counters.
  FrameCap frame_cap;
  frame_cap.Reset(settings.values().presentation.vsync ? 0 : settings.values().presentation.frame_cap);
  sce::TickPacer pacer{0.0, 4, 0};
  render::RenderWorker worker;
  PresentationState presentation;
  presentation.start_ns = MonotonicNanoseconds();
  presentation.pacer = &pacer;
  presentation.renderer = renderer.get();
  presentation.window = &window;
  presentation.frame_cap = &frame_cap;

  // 19. Settings observers and the debug overlay.
  settings.AddObserver(kSettingsPresentation, [&](const Settings& s) { OnPresentationChanged(s, presentation); });
  settings.AddObserver(kSettingsAudio, [&](const Settings& s) { audio.ApplySettings(s.values().on_focus_loss); });
  settings.AddObserver(kSettingsInput, [&](const Settings& s) { input.ApplySettings(s.values().modern_controls); });
  DebugOverlay overlay;
  if (!overlay.Apply(settings.values().debug, window.handle(), *renderer, error))
    Log(kLogError, "overlay", "debug overlay unavailable: %s", error.c_str());
  settings.AddObserver(kSettingsDebug, [&](const Settings& s) {
    worker.WaitIdle();
    std::string overlay_error;
    if (!overlay.Apply(s.values().debug, window.handle(), *renderer, overlay_error))
      Log(kLogError, "overlay", "debug overlay unavailable: %s", overlay_error.c_str());
  });

  // 20. settings.json watcher: the command-line overrides stay in effect.
  SettingsWatcher settings_watcher(settings, [&](SettingsValues& v) { ApplyCommandLineOverrides(cl, v); });

  // 21-22. Sound mixer and its reverb presets.
  audio::SpuMixer& mixer = audio::SpuMixer::Instance();
  mixer.SetCapture(cl.dump_audio);
  {
    IsoEntry entry;
    std::vector<std::uint8_t> bytes;
    if (!image->filesystem().FindFile("IRX/LIBSD.IRX", entry) || !image->filesystem().ReadFile(entry, sce::IopRam::kSize, bytes) ||
        !mixer.LoadReverbPresets(bytes))
      Log(kLogWarn, "audio", "reverb presets not found in IRX/LIBSD.IRX: reverb is off");
  }

  // 23. Development hooks.
  ApplyGameOverrides(cl);

  // 24-25. EE registers, disc reader, pads and the SCE runtime's wiring.
  sce::SceRuntime& sce_runtime = sce::SceRuntime::Instance();
  sce::AttachEeRegisters(sce::EeRegisters::Instance(), guest::GuestMemory::Instance());
  sce_runtime.disc = &image->filesystem();
  if (cl.movie_upscale) renderer->SetMovieUpscaleOverride(*cl.movie_upscale);
  sce_runtime.movie_frame_copy = renderer->movie_upscale_factor() > 1 ? 1 : 0;
  PadSource& pad_source = PadSource::Instance();
  pad_source.SetDevices(input.PadStates());
  pad_source.Configure(cl, paths);
  InstallPadSource(pad_source);  // publishes tick 0; the pad callback reads it
  sce_runtime.rpc_services.clear();
  sce_runtime.rpc_services.push_back(iop::MakeSoundService(&mixer, sce::MakeIopRamFetch()));
  sce_runtime.rpc_services.push_back(iop::MakeVagService(&mixer, sce::MakeIopRamFetch()));
  sce_runtime.rpc_services.push_back(iop::MakeUsbJoyService());
  sce_runtime.vblank_callback = [&mixer] { mixer.Tick(); };
  audio.AttachMixer(&mixer);
  InstallStepCapture(cl, paths);

  // 26. Memory card.
  std::unique_ptr<sce::MemoryCardFolder> card;
  if (!ChooseDevelopmentMemoryCard(cl, card)) {
    const bool had_card = std::filesystem::exists(paths.saves / "_pcsx2_superblock");
    card = sce::MakeMemoryCardFolder(paths.saves, true);
    if (!had_card && card) {
      if (card->Format() == 0)
        Log(kLogInfo, "saves", "no memory card in %s: a new one was created (PCSX2 folder card, 8 MB, formatted)",
            PathToUtf8(paths.saves).c_str());
      else
        Log(kLogError, "saves", "cannot create the memory card in %s", PathToUtf8(paths.saves).c_str());
    }
  }
  sce_runtime.memory_card = card.get();

  // 27. Game runtime; scene requests carry their vblank.
  sce::GameRuntime& game = sce::GameRuntime::Instance();
  guest::SetSceneRequestObserver(&SceneRequestVblank);
  ArmRamDumpHooks(cl, paths);
  if (cl.log_allocs) OpenAllocationLog(paths);

  // 28. What the game adapts for the computer.
  {
    const bool validation = IsValidationRunForGame(cl, pad_source.IsLive());
    const int ratio = settings.values().presentation.default_screen_ratio;
    const bool monitor = ratio == kScreenRatioMonitor;
    const bool wide = DisplayWiderThan4x3(DesktopDisplayMode(SDL_GetDisplayForWindow(window.handle())));
    guest::GameAdaptationFlags* flags = guest::GetGameAdaptationFlags();
    flags->flags[0] = monitor && wide && !validation ? 1 : 0;
    flags->flags[1] = validation ? 0 : 1;
    flags->flags[2] = validation ? 0 : 1;
    Log(kLogInfo, "startup", "QUIT GAME in the main menu and save texts for a computer: %s",
        validation ? "off (validation run)" : "on");
    Log(kLogInfo, "startup", "SCREEN RATIO default: %s (%s)", flags->flags[0] ? "16:9" : "4:3",
        ratio == kScreenRatioGame ? "settings: game"
        : validation              ? "validation run: PS2 default"
        : wide                    ? "monitor wider than 4:3"
                                  : "4:3 monitor");
  }

  // 29. Boot: the game runs until it first waits for vertical sync. The DMA
  // walker reaches the VIF1/VIF0 emulation from the first transfer on.
  render::gs::InstallVifHandlers();
  game.Start(TestGameEntry() ? TestGameEntry() : &game::GameThreadEntry);
  Log(kLogInfo, "game", "boot reached the first vsync wait (%zu translated functions registered)",
      guest::CountTranslatedFunctions());
  Log(kLogInfo, "startup", "ready");
  FlushSessionLog();

  // 30-31. Hash log and the loop's state.
  HashLog hash_log;
  OpenHashLog(cl, paths, hash_log);
  render::FrameInterpolator interpolator;
  FrameJobContext frame_job_context;
  frame_job_context.renderer = renderer.get();
  frame_job_context.interpolator = &interpolator;
  frame_job_context.paths = &paths;
  frame_job_context.command_line = &cl;
  LoopStatistics statistics;
  MainLoopParts parts;
  parts.command_line = &cl;
  parts.settings = &settings;
  parts.settings_watcher = &settings_watcher;
  parts.window = &window;
  parts.renderer = renderer.get();
  parts.render_worker = &worker;
  parts.input = &input;
  parts.controls = &controls;
  parts.audio = &audio;
  parts.overlay = &overlay;
  parts.hash_log = &hash_log;
  parts.pacer = &pacer;
  parts.frame_cap = &frame_cap;
  parts.presentation = &presentation;
  parts.statistics = &statistics;
  parts.validation_run = validation_run;
  parts.report_gpu_lost = [&](const std::string& reason) {
    ShowErrorBox(kErrorBoxTitle, GpuLostReport(reason), &window);
  };
  // An image accepted by size and identifiers alone (no configured digest)
  // may lack a file the game waits for: it is not the supported disc. A
  // newly picked image is saved for the next start.
  parts.report_missing_disc_file = [&](const std::string& missing) {
    DiscCheckResult result;
    result.problem = DiscProblem::NotSupported;
    result.detail = MissingDiscFileDetail(missing);
    std::string chosen;
    OfferIsoPicker(result, PathToUtf8(image->path()), paths, window, chosen);
    if (chosen.empty()) return;
    Log(kLogInfo, "iso", "disc image chosen for the next start: %s", chosen.c_str());
    SaveSettingsChange([&](SettingsValues& v) { v.iso = chosen; }, paths.settings_json, nullptr);
  };

  // 32. Render thread, then the loop.
  SetFrameJobContext(&frame_job_context);
  if (TestFrameJobFunction())
    worker.Start(TestFrameJobFunction());
  else
    worker.Start([](render::FrameJob& job) { ExecuteFrameJob(job); });
  presentation.render_thread_running = true;
  const LoopEnd end = RunMainLoop(parts);

  // Shutdown.
  worker.Stop();
  presentation.render_thread_running = false;
  SetFrameJobContext(nullptr);
  if (settings.values().presentation.window_mode == kWindowModeWindowed) {
    int w = 0, h = 0;
    window.GetSize(w, h);
    const PresentationSettings& p = settings.values().presentation;
    if (w > 0 && h > 0 && (w != p.window_width || h != p.window_height)) SaveWindowSize(paths, w, h);
  }
  game.Stop();
  // The IOP services go with the game thread, while the mixer they hold
  // (and whose interrupt callback the stream service holds) is still there.
  sce_runtime.rpc_services.clear();
  sce::LogFailedDiscSearches();
  pad_source.StopRecording();  // the input log is complete once Run returns
  input.Close();               // the gamepads go before SDL does
  CloseAllocationLog();
  if (cl.dump_audio) {
    const std::vector<std::int16_t>& samples = mixer.Captured();
    // Interleaved little-endian 16-bit samples, as the host stores them.
    if (!WriteAudioDump(paths, reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size() * 2))
      Log(kLogError, "audio", "cannot write the audio dump");
  }
  overlay.Shutdown();
  Log(kLogInfo, "game", "stopped after %llu vblanks (%llu ticks dropped)",
      static_cast<unsigned long long>(game.VblankCount()), static_cast<unsigned long long>(pacer.dropped));
  if (statistics.frames_normal > 0 && statistics.seconds_normal > 0)
    Log(kLogInfo, "renderer", "%llu frames at normal speed in %.1f s (%.1f fps); %llu with a blended copy (%.2f ms each to build)",
        static_cast<unsigned long long>(statistics.frames_normal), statistics.seconds_normal,
        static_cast<double>(statistics.frames_normal) / statistics.seconds_normal,
        static_cast<unsigned long long>(frame_job_context.interpolated_frames),
        frame_job_context.interpolated_frames > 0
            ? frame_job_context.interpolation_build_ms / static_cast<double>(frame_job_context.interpolated_frames)
            : 0.0);
  if (statistics.ticks_normal > 0 && statistics.frames_normal > 0) {
    const double ticks = static_cast<double>(statistics.ticks_normal);
    Log(kLogInfo, "game",
        "game thread per tick at normal speed: %.2f ms on average over %llu ticks (VIF1 and VU1 HLE %.2f ms of it), "
        "slowest %.2f ms; main thread waiting for the render thread (presentation and v-sync included) %.2f ms per frame",
        statistics.tick_total_ms / ticks, static_cast<unsigned long long>(statistics.ticks_normal),
        statistics.hle_total_ms / ticks, statistics.slowest_tick_ms,
        statistics.wait_total_ms / static_cast<double>(statistics.frames_normal));
  }
  renderer->Shutdown();
  audio.Close();
  window.Destroy();
  QuitSdl();
  Log(kLogInfo, "startup", "clean exit");
  CloseSessionLog();
  sce_runtime.memory_card = nullptr;
  sce_runtime.disc = nullptr;
  // A run that lost its GPU, its display or its disc files did not end as
  // the player wanted: it is a failure.
  return end == LoopEnd::Quit ? 0 : 1;
}

}  // namespace tavo::platform
