// The presentation section of the settings as the renderer receives it. The
// shell's settings code fills it from settings.json; the renderer reads the
// filter, v-sync, internal scale and anti-aliasing and keeps a copy of the rest.
// The record lives here so the renderer can be built and tested on its own; the
// shell includes this header rather than declaring its own.
#pragma once

#include <cstdint>

namespace tavo::platform {

struct PresentationSettings {
  int32_t filter = 0;  // 0 "sharp", 1 "smooth"
  bool vsync = true;
  int32_t frame_cap = 360;
  int32_t window_mode = 1;  // 0 windowed, 1 fullscreen
  int32_t window_width = 1280;
  int32_t window_height = 960;
  int32_t internal_scale = 1;
  int32_t default_screen_ratio = 0;  // 0 monitor, 1 game
  int32_t antialiasing = 0;          // 0 off, 1 FXAA, 2 SMAA
  bool frame_interpolation = true;

  bool operator==(const PresentationSettings&) const = default;
};

}  // namespace tavo::platform
