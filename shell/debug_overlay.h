// The debug overlay: a Dear ImGui interface drawn over the presented image.
// A frame-rate counter in the top-right corner and, behind a toggle key, a
// "Debug" window whose check boxes open the Performance, Scene, Memory, Log,
// Graphics and Input panels. It reads the game's state straight from guest
// memory (without reporting bad addresses), shows the session log, can change
// the presentation for the session or save it, and looks guest addresses up
// in symbols.csv. Built on the main thread once per presented frame; drawn by
// the renderer on the render thread inside its output pass.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <volk.h>

#include "settings.h"

struct SDL_Window;
union SDL_Event;

namespace tavo::render {
class Renderer;
}

namespace tavo::platform {

// One port as the Input panel shows it.
struct OverlayPortInfo {
  std::uint16_t buttons = 0xFFFF;
  std::uint8_t rx = 0x7F, ry = 0x7F, lx = 0x7F, ly = 0x7F;
  std::uint8_t pressure[12] = {};
  bool map_button = false;   // the port has a map button
  bool digital_map = false;  // it steps the map on each press
  std::string device_name;   // empty: no device
  int pressure_buttons = 0;  // pressure-sensitive buttons of the device
};

// The main loop's snapshot for one presented frame.
struct OverlayFrameData {
  double frame_seconds = 0.0;  // since the previous presented frame
  std::uint32_t ticks = 0;     // run for this frame
  std::uint64_t total_ticks = 0;
  std::uint64_t dropped_ticks = 0;
  double interpolation_factor = 0.0;
  bool simulation_running = false;
  double game_thread_ms = 0.0;
  double vif1_vu1_ms = 0.0;
  double render_wait_ms = 0.0;
  std::uint64_t gif_qw_last_tick = 0, vif1_qw_last_tick = 0, gif_sends = 0, vif1_sends = 0, bad_chains = 0;
  std::uint64_t pmode = 0, smode2 = 0, dispfb = 0, display = 0, bgcolor = 0;
  PresentationSettings presentation;
  std::int32_t render_width = 0, render_height = 0, internal_scale = 1;
  OverlayPortInfo ports[2];
};

// What the Graphics panel leaves for the main loop.
struct PresentationRequest {
  PresentationSettings settings;
  // With save: the fields the user changed in the panel since its last save;
  // only these are written (the rest holds the command line's overrides).
  std::uint32_t edited_fields = 0;
  bool save = false;
  bool apply = false;
};

// One change or button press in the Graphics panel: `edited` is the panel's
// copy of `in_effect` after it. Adds the fields that differ to
// `edited_since_save` and leaves the request; a save hands those fields over
// and starts counting anew.
void RecordGraphicsPanelEdit(const PresentationSettings& in_effect, const PresentationSettings& edited, bool save,
                             std::uint32_t& edited_since_save, PresentationRequest& request);

struct OverlaySymbol {
  std::uint32_t address = 0;
  std::string name;
};

// --- What the panels show, kept apart from ImGui so it can be checked -------------

// Guest reads that never report: RAM, scratchpad, the RAM mirrors; else `fallback`.
std::uint8_t PeekGuestByte(std::uint32_t address, std::uint8_t fallback);
std::uint16_t PeekGuestHalf(std::uint32_t address, std::uint16_t fallback);
std::uint32_t PeekGuestWord(std::uint32_t address, std::uint32_t fallback);

// symbols.csv: a header line, then "address,name[,anything]" lines; bad lines
// are skipped. The result is sorted by address.
std::vector<OverlaySymbol> ParseSymbolsCsv(const std::string& text);
// The symbol at or below `address`, or null.
const OverlaySymbol* NearestSymbol(const std::vector<OverlaySymbol>& symbols, std::uint32_t address);
// A go-to text: a whole hexadecimal number, else an exact symbol name.
bool ResolveGoTo(const std::string& text, const std::vector<OverlaySymbol>& symbols, std::uint32_t& address);

// max(floor(4 * height / 1080) / 4, 1); 1 when the height is unknown (<= 0).
float OverlayUiScale(int window_pixel_height);

constexpr int kFrameTimeCount = 240;
// The counter's average: the newest entries while their sum is below 500 ms,
// stopping at a 0 entry; 0 when there is none.
double CounterAverageMs(const std::array<float, kFrameTimeCount>& ring, int next_index);

const char* SceneName(std::uint32_t scene);
const char* PadTypeName(std::uint32_t type);
// The Scene panel's lines above the request table.
std::vector<std::string> SceneLines();
// The request table's rows (step, frame, from, request), newest first.
std::vector<std::array<std::string, 4>> SceneRequestRows();
// One Memory-panel row of 16 bytes: mode 0 bytes, 1 words, 2 floats.
std::string MemoryRowText(std::uint32_t row_address, int mode);
// The symbol note after a row; `starts_in_row` when the symbol begins in it.
std::string RowSymbolText(const std::vector<OverlaySymbol>& symbols, std::uint32_t row_address, bool& starts_in_row);
// The Input panel's lines of one port (0 or 1) above its pressure table.
std::vector<std::string> InputPortLines(int port, const OverlayPortInfo& info);

class DebugOverlay {
 public:
  DebugOverlay() = default;
  ~DebugOverlay();
  DebugOverlay(const DebugOverlay&) = delete;
  DebugOverlay& operator=(const DebugOverlay&) = delete;

  // Takes new debug settings; sets ImGui up the first time it is needed.
  // False with a reason when a back end cannot start.
  bool Apply(const DebugSettings& settings, SDL_Window* window, render::Renderer& renderer, std::string& error);
  void BuildFrame(const OverlayFrameData& info);
  // True when the overlay used the event (toggle key) or ImGui wants it.
  bool HandleEvent(const SDL_Event& event);
  bool WantsKeyboard() const;
  void TakePresentationRequest(PresentationRequest& out);
  // A save of the panel's edits that was refused: those fields count as
  // edited again, so the next save still writes them.
  void KeepUnsavedFields(std::uint32_t fields) { edited_since_save_ |= fields; }
  bool IsShown() const { return ready_ && open_; }
  bool FpsOverlayOn() const { return ready_ && fps_; }
  void Shutdown();

  // Reads "symbols.csv" from the executable's folder (or `folder`).
  void LoadSymbols();
  void LoadSymbolsFrom(const std::filesystem::path& folder);

  bool ready() const { return ready_; }
  bool frame_built() const { return frame_built_.load(); }
  const std::string& toggle_text() const { return toggle_text_; }
  int toggle_scancode() const { return toggle_scancode_; }
  float ui_scale() const { return ui_scale_; }
  const std::vector<OverlaySymbol>& symbols() const { return symbols_; }
  // Memory panel go-to, as the "Go" button does it.
  void GoTo(const std::string& text);
  std::uint32_t view_address() const { return view_address_; }
  std::uint32_t marked_address() const { return marked_address_; }
  const std::string& goto_error() const { return goto_error_; }

 private:
  bool SetUp(SDL_Window* window, render::Renderer& renderer, std::string& error);
  bool InitVulkanBackend(std::string& error);
  void ApplyStyle();
  void Draw(VkCommandBuffer cb);
  void DrawCounter();
  void DrawPerformance(const OverlayFrameData& info);
  void DrawScene();
  void DrawMemory();
  void DrawLog();
  void DrawGraphics(const OverlayFrameData& info);
  void DrawInput(const OverlayFrameData& info);

  bool ready_ = false;
  bool enabled_ = false;
  bool fps_ = false;
  bool open_ = false;
  std::atomic<bool> frame_built_{false};
  std::string toggle_text_ = "\\";
  int toggle_scancode_ = 0;
  render::Renderer* renderer_ = nullptr;
  SDL_Window* window_ = nullptr;
  float ui_scale_ = 1.0f;
  VkRenderPass render_pass_ = VK_NULL_HANDLE;
  bool focus_reset_ = false;
  bool panels_[6] = {true, true, false, false, false, false};
  PresentationRequest request_;
  std::uint32_t edited_since_save_ = 0;
  std::array<float, kFrameTimeCount> frame_ms_{};
  int frame_index_ = 0;
  std::vector<OverlaySymbol> symbols_;
  std::string symbols_path_;
  std::uint32_t view_address_ = 0x29F380;
  std::uint32_t marked_address_ = 0x29F380;
  int view_mode_ = 0;
  char goto_text_[64] = {};
  std::string goto_error_;
  char log_filter_[64] = {};
};

}  // namespace tavo::platform
