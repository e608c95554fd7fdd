// The parsed command line: the per-run choices (disc image, user-data folder,
// overrides of a few settings, verification switch) and, in development
// builds, the testing options. Parsing never logs (it runs before the log
// exists) and never fails: every problem becomes one entry of `errors`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavo::platform {

struct CommandLine {
  bool help = false;
  bool version = false;
  std::string iso;
  std::string user_data;
  std::optional<std::int32_t> internal_scale;
  std::string antialiasing;
  std::optional<bool> debug_overlay;
  std::optional<bool> fps_overlay;
  bool gpu_profile = false;
  bool verify_iso = false;

  // Development options (accepted by development builds only).
  bool allow_unverified_iso = false;
  bool dump_ram_after_load = false;
  bool dump_ram_at_first_scenestep = false;
  std::optional<std::uint32_t> dump_ram_at;
  std::int32_t dump_ram_at_count = 1;
  std::string memcard;
  bool no_memcard = false;
  std::vector<std::uint32_t> screenshot_at;
  std::string pad_script;
  bool record_input = false;
  std::string replay_input;
  std::string replay_p2m2;
  std::int32_t p2m2_offset = 0;
  bool hash_log = false;
  bool stress_host = false;
  bool vk_validation = false;
  bool cpu_texture_decode = false;
  bool verify_texture_decode = false;
  std::optional<bool> frame_interpolation;
  bool dump_audio = false;
  std::optional<std::uint32_t> dump_dma_at;
  bool freeze_sim = false;
  std::int32_t mission = 0;
  std::int32_t mission_id = -1;
  bool mission_mode = false;
  std::int32_t heap_fill = -1;
  std::string play_gsdump;
  bool dump_vram = false;
  bool log_allocs = false;
  std::optional<std::uint32_t> fast_until;
  std::optional<std::uint32_t> exit_at;
  std::optional<std::int32_t> movie_upscale;

  std::vector<std::string> errors;
};

// argv holds UTF-8 texts; argv[0] is skipped.
CommandLine ParseCommandLine(int argc, const char* const* argv);
std::string UsageText();

}  // namespace tavo::platform
