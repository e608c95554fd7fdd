// How the game's picture is presented (scaling filter, v-sync, frame cap,
// window, internal scale, screen ratio, anti-aliasing, frame interpolation):
// the record the renderer applies. settings.json stores it (the shell's
// settings reader and writer), so it lives here, below both.
#pragma once

namespace tavo::platform {

enum ScalingFilter : int { kFilterSharp = 0, kFilterSmooth = 1 };
enum WindowMode : int { kWindowModeWindowed = 0, kWindowModeFullscreen = 1 };
enum ScreenRatioDefault : int { kScreenRatioMonitor = 0, kScreenRatioGame = 1 };
enum AntiAliasingMode : int { kAntiAliasingOff = 0, kAntiAliasingFxaa = 1, kAntiAliasingSmaa = 2 };

struct PresentationSettings {
  int filter = kFilterSharp;
  bool vsync = true;
  int frame_cap = 360;
  int window_mode = kWindowModeFullscreen;
  int window_width = 1280;
  int window_height = 960;
  int internal_scale = 1;
  int default_screen_ratio = kScreenRatioMonitor;
  int antialiasing = kAntiAliasingOff;
  bool frame_interpolation = true;
  bool operator==(const PresentationSettings&) const = default;
};

}  // namespace tavo::platform
