/*
 * Draws an ImGui overlay through a callback of the renderer and fills it from guest memory, the
 * log and figures handed in per frame. Free functions turn those sources into plain values and
 * texts, and the DebugOverlay methods lay them out in panels. Apply creates or tears down the
 * ImGui back ends, HandleEvent opens and closes the panels and filters input, BuildFrame prepares
 * the draw data and Draw records it. `ready_` guards this life cycle, and `frame_built_` passes
 * each finished frame to Draw. Edits in the Graphics panel wait in `request_` until
 * TakePresentationRequest collects them.
 */
#include "debug_overlay.h"

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl3.h>
#include <imgui_impl_vulkan.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "guest_memory.h"
#include "platform.h"
#include "renderer.h"
#include "session_log.h"
#include "translated_registry.h"
#include "user_file.h"

namespace tavo::platform {
namespace {

// The two context slots hold guest pointers, not the contexts themselves: the word stored there is
// read first, and zero is taken as not set up.
constexpr std::uint32_t kMainContextSlot = 0x4104A8;
constexpr std::uint32_t kMissionContextSlot = 0x4104A4;
constexpr std::uint32_t kGamePadReadBase = 0x412218;
// DrawGraphics pairs these values with its label list by index, so both lists need the same order
// and length.
constexpr int kFrameCaps[] = {60, 120, 144, 240, 360};
// The index is also the panel's index in `panels_`.
constexpr const char* kPanelNames[6] = {"Performance", "Scene", "Memory", "Log", "Graphics", "Input"};
constexpr const char* kPressureNames[12] = {"Right", "Left", "Up", "Down", "Triangle", "Circle",
                                            "Cross", "Square", "L1", "R1", "L2", "R2"};

std::string Format(const char* format, ...) TAVO_PRINTF_FORMAT(1, 2);
std::string Format(const char* format, ...) {
  // vsnprintf cuts the text at 511 bytes and still terminates it, so a very long symbol or device
  // name loses its end.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

bool ParseHex(const std::string& text, std::uint32_t& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 16);
  // `end` is compared with the full length, so trailing text is refused. strtoull works with at
  // least 64 bits, so "100000000" parses without an error and needs the explicit 32-bit limit.
  if (errno != 0 || end != text.c_str() + text.size() || v > 0xFFFFFFFFull) return false;
  // strtoull also takes leading blanks and a sign; a go-to or an address column is plain hex.
  if (std::isspace(static_cast<unsigned char>(text[0])) || text[0] == '-' || text[0] == '+') return false;
  value = static_cast<std::uint32_t>(v);
  return true;
}

bool ContainsNoCase(const std::string& haystack, const char* needle) {
  // An empty filter matches every line, so the Log panel starts unfiltered.
  if (!*needle) return true;
  // tolower is undefined for negative values, which the bytes of UTF-8 text can be where char is
  // signed; hence the casts in the comparison.
  auto it = std::search(haystack.begin(), haystack.end(), needle, needle + std::strlen(needle),
                        [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                    std::tolower(static_cast<unsigned char>(b)); });
  return it != haystack.end();
}

// Given to the ImGui back end as its result check. Anything but VK_SUCCESS is logged, including
// positive status codes that are not failures in Vulkan's terms.
void OnVulkanResult(VkResult result) {
  if (result != VK_SUCCESS) LogOnce("overlay:vk", kLogError, "overlay", "ImGui Vulkan error %d", static_cast<int>(result));
}

}  // namespace

// --- Panel data ----------------------------------------------------------------------------

std::uint8_t PeekGuestByte(std::uint32_t address, std::uint8_t fallback) {
  // A null host pointer becomes `fallback`, so the panels can follow guest pointers that lead
  // nowhere. The length passed equals the size read: 1 here, 2 and 4 in the wider variants.
  const std::uint8_t* p = guest::GuestMemory::Instance().TryHostPointer(address, 1);
  return p ? *p : fallback;
}

std::uint16_t PeekGuestHalf(std::uint32_t address, std::uint16_t fallback) {
  const std::uint8_t* p = guest::GuestMemory::Instance().TryHostPointer(address, 2);
  return p ? guest::LoadAt<std::uint16_t>(p) : fallback;
}

std::uint32_t PeekGuestWord(std::uint32_t address, std::uint32_t fallback) {
  const std::uint8_t* p = guest::GuestMemory::Instance().TryHostPointer(address, 4);
  return p ? guest::LoadAt<std::uint32_t>(p) : fallback;
}

std::vector<OverlaySymbol> ParseSymbolsCsv(const std::string& text) {
  std::vector<OverlaySymbol> out;
  std::istringstream in(text);
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    // The first line is dropped whatever it holds, so a table without a header line would lose its
    // first symbol.
    if (header) {
      header = false;
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    std::uint32_t address = 0;
    if (!ParseHex(line.substr(0, comma), address)) continue;
    const std::size_t end = line.find(',', comma + 1);
    // Takes the second column and ignores later ones: in "00100000,Foo,12" the commas are at 8 and
    // 12, which gives 3 characters from position 9. Quotes have no special meaning.
    std::string name = line.substr(comma + 1, end == std::string::npos ? std::string::npos : end - comma - 1);
    if (name.empty()) continue;
    out.push_back({address, std::move(name)});
  }
  // NearestSymbol searches by halving and needs this order. The stable sort keeps symbols of equal
  // address in file order, so the last one listed is the one NearestSymbol returns.
  std::stable_sort(out.begin(), out.end(),
                   [](const OverlaySymbol& a, const OverlaySymbol& b) { return a.address < b.address; });
  return out;
}

const OverlaySymbol* NearestSymbol(const std::vector<OverlaySymbol>& symbols, std::uint32_t address) {
  // Finds the first symbol above `address`; the one before it is the last at or below. With
  // symbols at 0x100 and 0x200, 0x1FF gives the first and 0xFF gives null. The result points into
  // `symbols` and is valid until that vector changes.
  auto it = std::upper_bound(symbols.begin(), symbols.end(), address,
                             [](std::uint32_t a, const OverlaySymbol& s) { return a < s.address; });
  if (it == symbols.begin()) return nullptr;
  return &*std::prev(it);
}

bool ResolveGoTo(const std::string& text, const std::vector<OverlaySymbol>& symbols, std::uint32_t& address) {
  // Hexadecimal wins over names: a symbol called "face" cannot be reached by name, since the text
  // reads as 0xFACE. Names must match exactly, including case.
  if (ParseHex(text, address)) return true;
  for (const OverlaySymbol& s : symbols) {
    if (s.name == text) {
      address = s.address;
      return true;
    }
  }
  return false;
}

float OverlayUiScale(int window_pixel_height) {
  if (window_pixel_height <= 0) return 1.0f;
  // Rounds down to quarter steps of the 1080-line size: 1440 lines give floor(5.33) / 4 = 1.25.
  // The result for 720 lines, 0.5, is raised to 1 below.
  const float scale = std::floor(4.0f * static_cast<float>(window_pixel_height) / 1080.0f) / 4.0f;
  return std::max(scale, 1.0f);
}

double CounterAverageMs(const std::array<float, kFrameTimeCount>& ring, int next_index) {
  double sum = 0.0;
  int n = 0;
  for (int k = 0; k < kFrameTimeCount; ++k) {
    // Walks back from the newest entry, which is just before `next_index`. Adding twice the ring
    // size keeps the left side of % positive; a negative one would give a negative index.
    const float v = ring[static_cast<std::size_t>((next_index - 1 - k + 2 * kFrameTimeCount) % kFrameTimeCount)];
    // A zero is taken as a slot that was not filled yet.
    if (v == 0.0f) break;
    sum += v;
    ++n;
    // Half a second of frames is enough: at 10 ms each the walk stops after 50, if the ring holds
    // that many. So the counter follows changes quickly at a low frame rate too.
    if (sum >= 500.0) break;
  }
  return n ? sum / n : 0.0;
}

const char* SceneName(std::uint32_t scene) {
  static constexpr const char* kNames[] = {"SceneBootLoader", "SceneMenuEntry (dead)", "SceneFlight",
                                           "SceneMovie (dead)", "SceneMenu", "SceneResults",
                                           "SceneStartup", "SceneHddError"};
  return scene < 8 ? kNames[scene] : "?";
}

const char* PadTypeName(std::uint32_t type) {
  switch (type) {
    case 5: return "DualShock 2, pressure mode";
    case 4: return "analog";
    case 6: return "USB joystick";
    case 255: return "digital";
    case 128: return "not connected";
    default: return "?";
  }
}

std::vector<std::string> SceneLines() {
  std::vector<std::string> lines;
  // The offsets below are relative to the context this slot points to. Reading stops at a zero
  // pointer, as they would otherwise become low guest addresses.
  const std::uint32_t ctx = PeekGuestWord(kMainContextSlot, 0);
  if (ctx == 0) {
    lines.emplace_back("MainContext not set up yet");
    return lines;
  }
  const unsigned scene = PeekGuestHalf(ctx + 8, 0);
  lines.push_back(Format("Scene %u: %s", scene, SceneName(scene)));
  lines.push_back(Format("Sub-state %u   prev scene %u", unsigned{PeekGuestHalf(ctx + 14, 0)},
                         unsigned{PeekGuestHalf(ctx + 10, 0)}));
  lines.push_back(Format("Next scene %u / sub %u   req %08X", unsigned{PeekGuestHalf(ctx + 12, 0)},
                         unsigned{PeekGuestHalf(ctx + 16, 0)}, PeekGuestWord(ctx + 4, 0)));
  lines.push_back(Format("Flags %08X", PeekGuestWord(ctx + 0, 0)));
  lines.push_back(Format("frame_count %u   unpaused %u", PeekGuestWord(ctx + 40, 0), PeekGuestWord(ctx + 44, 0)));
  lines.push_back(Format("scene_frame %u   unpaused %u", PeekGuestWord(ctx + 48, 0), PeekGuestWord(ctx + 52, 0)));
  const std::uint32_t mission = PeekGuestWord(kMissionContextSlot, 0);
  if (mission != 0) {
    const unsigned id = PeekGuestByte(mission + 0x27, 0);
    lines.push_back(Format("Mission id (game+0x27): 0x%02X (%u)", id, id));
  }
  return lines;
}

std::vector<std::array<std::string, 4>> SceneRequestRows() {
  const guest::SceneRequestRing& ring = guest::GetSceneRequestRing();
  std::vector<std::array<std::string, 4>> rows;
  // `count` goes on growing after the ring is full, so it is limited to the ring size here and
  // reduced by % below. For example, with 4 slots and a count of 10 the rows come from slots 1, 0,
  // 3 and 2, newest first.
  const std::uint64_t n = std::min<std::uint64_t>(ring.count, guest::kSceneRequestRingSize);
  for (std::uint64_t i = 0; i < n; ++i) {
    const guest::SceneRequestRecord& r = ring.records[(ring.count - 1 - i) % guest::kSceneRequestRingSize];
    rows.push_back({Format("%llu", static_cast<unsigned long long>(r.result)), Format("%u", r.c),
                    Format("%u", unsigned{r.b}),
                    Format(r.kind == 0 ? "RequestScene(%u)" : "RequestSubState(%u)", unsigned{r.a})});
  }
  return rows;
}

std::string MemoryRowText(std::uint32_t row_address, int mode) {
  std::string text = Format("%08X  ", row_address);
  // All 16 bytes are asked for at once, so a row is shown whole or not at all.
  const std::uint8_t* p = guest::GuestMemory::Instance().TryHostPointer(row_address, 16);
  if (!p) return text + "-- not RAM/scratchpad --";
  if (mode == 1) {
    for (int i = 0; i < 4; ++i) text += Format("%08X  ", guest::LoadAt<std::uint32_t>(p + 4 * i));
  } else if (mode == 2) {
    for (int i = 0; i < 4; ++i) text += Format("%14.6g ", static_cast<double>(guest::LoadAt<float>(p + 4 * i)));
  } else {
    for (int i = 0; i < 16; ++i) text += Format("%02X ", p[i]);
    for (int i = 0; i < 16; ++i) text += (p[i] >= 0x20 && p[i] < 0x7F) ? static_cast<char>(p[i]) : '.';
  }
  return text;
}

std::string RowSymbolText(const std::vector<OverlaySymbol>& symbols, std::uint32_t row_address, bool& starts_in_row) {
  starts_in_row = false;
  // The search starts from the row's last byte, so that a symbol beginning inside the row is found
  // before one that merely covers its start. For row 0x1000 a symbol at 0x1008 is found through
  // 0x100F and shown with its own address.
  const OverlaySymbol* s = NearestSymbol(symbols, row_address + 15);
  if (!s) return {};
  if (s->address >= row_address) {
    starts_in_row = true;
    return Format("%s @%08X", s->name.c_str(), s->address);
  }
  // A symbol 64 KiB or more before the row is not shown, since the row is unlikely to belong to
  // it.
  if (row_address - s->address >= 0x10000) return {};
  return Format("%s+%X", s->name.c_str(), row_address - s->address);
}

std::vector<std::string> InputPortLines(int port, const OverlayPortInfo& info) {
  std::vector<std::string> lines;
  if (!info.device_name.empty()) {
    lines.push_back(Format("Port %d: %s", port + 1, info.device_name.c_str()));
    // DrawInput colours the second line of a port with a device, so the pressure line has to stay
    // right after the name.
    lines.push_back(info.pressure_buttons == 0
                        ? std::string("  pressure: triggers only (other buttons 0 or 255)")
                        : Format("  pressure-sensitive buttons: %d", info.pressure_buttons));
  } else {
    lines.push_back(Format("Port %d: %s", port + 1, port == 0 ? "keyboard" : "no gamepad"));
  }
  lines.push_back(Format("  buttons %04X  L %02X %02X  R %02X %02X", unsigned{info.buttons}, unsigned{info.lx},
                         unsigned{info.ly}, unsigned{info.rx}, unsigned{info.ry}));
  if (info.map_button) {
    lines.push_back(Format("  map button: %s",
                           info.digital_map ? "each press steps the map (digital)" : "held, zoom by pressure"));
  }
  const std::uint32_t ctx = PeekGuestWord(kMainContextSlot, 0);
  // The type words lie 80 bytes apart: context + 528 for port 0 and + 608 for port 1.
  const std::uint32_t type = ctx ? PeekGuestWord(ctx + 528 + 80 * static_cast<std::uint32_t>(port), 0) : 0;
  lines.push_back(Format("  game pad type %u (%s)", type, ctx ? PadTypeName(type) : "?"));
  return lines;
}

// --- The overlay ------------------------------------------------------------------------------

DebugOverlay::~DebugOverlay() { Shutdown(); }

// Can be called again whenever the settings change. It reads the toggle anew, then shuts the
// overlay down, keeps the running set-up or creates one. `window` and `renderer` are used when a
// set-up is created; an overlay that is already running keeps the ones it has. False comes from a
// failed SetUp, with `error` filled.
bool DebugOverlay::Apply(const DebugSettings& settings, SDL_Window* window, render::Renderer& renderer,
                         std::string& error) {
  toggle_text_ = settings.overlay_toggle.empty() ? "\\" : settings.overlay_toggle;
  toggle_scancode_ = 0;
  // "key:F1" names a key, while other texts are compared with typed characters. A zero scancode
  // stands for the second way, so an unknown key name falls back to the backslash.
  if (toggle_text_.size() > 3 && toggle_text_.rfind("key:", 0) == 0) {
    toggle_scancode_ = SDL_GetScancodeFromName(toggle_text_.c_str() + 4);
    if (toggle_scancode_ == 0) {
      Log(kLogWarn, "overlay", "unknown overlay toggle key '%s'; using '\\'", toggle_text_.c_str());
      toggle_text_ = "\\";
    }
  }
  enabled_ = settings.overlay_enabled;
  fps_ = settings.fps_overlay;
  // The frame counter can stay on without the panels, so closing them is separate from the
  // shutdown below.
  if (!enabled_) open_ = false;
  if (!enabled_ && !fps_) {
    Shutdown();
    return true;
  }
  if (ready_) {
    // The overlay may have been set up for the counter alone, without symbols. An empty path also
    // means that the last read failed, so each later call tries again.
    if (enabled_ && symbols_path_.empty()) LoadSymbols();
    return true;
  }
  if (!SetUp(window, renderer, error)) return false;
  if (enabled_) {
    LoadSymbols();
    Log(kLogInfo, "overlay", "debug overlay ready (toggle '%s'); %zu symbols from %s", toggle_text_.c_str(),
        symbols_.size(), symbols_path_.empty() ? "nowhere" : symbols_path_.c_str());
  }
  return true;
}

// Builds the ImGui context, then the SDL back end, then the Vulkan one; each failure undoes the
// steps before it in reverse order. `ready_` is set last, so a failed attempt leaves the overlay
// off and a later Apply can retry.
bool DebugOverlay::SetUp(SDL_Window* window, render::Renderer& renderer, std::string& error) {
  // Checks that the headers we were compiled with match the library's layout.
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // Keeps ImGui from writing its layout file, so window positions last as long as this ImGui
  // context.
  io.IniFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  io.Fonts->AddFontDefault();
  int w = 0, h = 0;
  const bool known = window && SDL_GetWindowSizeInPixels(window, &w, &h);
  ui_scale_ = OverlayUiScale(known ? h : 0);
  ApplyStyle();
  if (!ImGui_ImplSDL3_InitForVulkan(window)) {
    error = "ImGui SDL3 backend failed";
    ImGui::DestroyContext();
    return false;
  }
  // InitVulkanBackend reads these members, so they are set before the call and the pointers are
  // cleared again if it fails.
  renderer_ = &renderer;
  window_ = window;
  render_pass_ = renderer.output_render_pass();
  if (!InitVulkanBackend(error)) {
    ImGui_ImplSDL3_Shutdown();
    ImGui::DestroyContext();
    renderer_ = nullptr;
    window_ = nullptr;
    return false;
  }
  // The callback holds `this`, so it has to be removed before the overlay goes away; Shutdown and
  // the failure path of BuildFrame do that.
  renderer.set_overlay_callback([this](VkCommandBuffer cb) { Draw(cb); });
  ready_ = true;
  open_ = false;
  return true;
}

bool DebugOverlay::InitVulkanBackend(std::string& error) {
  render::VulkanContext& vk = renderer_->context();
  ImGui_ImplVulkan_InitInfo info{};
  info.ApiVersion = VK_API_VERSION_1_2;
  info.Instance = vk.instance;
  info.PhysicalDevice = vk.physical_device;
  info.Device = vk.device;
  info.QueueFamily = vk.queue_family;
  info.Queue = vk.queue;
  // A size above zero makes the back end create and own its descriptor pool.
  info.DescriptorPoolSize = 16;
  info.RenderPass = render_pass_;
  info.MinImageCount = 2;
  // ImGui requires an image count no smaller than `MinImageCount`, which a swapchain without
  // images would not meet.
  info.ImageCount = std::max<std::uint32_t>(static_cast<std::uint32_t>(vk.swapchain_images.size()), 2);
  info.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
  info.CheckVkResultFn = OnVulkanResult;
  // Without a render pass (a window that has no swapchain yet) the back end
  // cannot make its pipeline; it is set up once the pass exists.
  if (render_pass_ == VK_NULL_HANDLE || !ImGui_ImplVulkan_Init(&info)) {
    error = "ImGui Vulkan backend failed";
    return false;
  }
  return true;
}

void DebugOverlay::ApplyStyle() {
  ImGuiStyle& style = ImGui::GetStyle();
  // Starts again from the default style because ScaleAllSizes multiplies the present values:
  // applying 1.5 twice would give 2.25. This lets BuildFrame call the method on each scale change.
  style = ImGuiStyle();
  ImGui::StyleColorsDark(&style);
  style.WindowRounding = style.ChildRounding = style.PopupRounding = style.FrameRounding = 0.0f;
  style.ScrollbarRounding = style.GrabRounding = style.TabRounding = 0.0f;
  style.WindowBorderSize = 1.0f;
  style.Colors[ImGuiCol_WindowBg].w = 0.88f;
  style.ScaleAllSizes(ui_scale_);
  style.FontScaleDpi = ui_scale_;
}

// Runs from the renderer's callback while `cb` is being recorded. ImGui's draw data stays valid
// from Render to the next NewFrame, so nothing is drawn unless BuildFrame has finished. Clearing
// the flag afterwards keeps the same frame from being recorded twice.
void DebugOverlay::Draw(VkCommandBuffer cb) {
  if (!frame_built_.load()) return;
  ImGui_ImplVulkan_RenderDrawData(ImGui::GetDrawData(), cb);
  frame_built_.store(false);
}

void DebugOverlay::Shutdown() {
  // Makes a second call do nothing, which the destructor relies on after an earlier shutdown.
  if (!ready_) return;
  if (renderer_) {
    // Submitted command buffers may still use ImGui's buffers and pipeline, so the device must be
    // idle before they are destroyed. The renderer therefore has to outlive this call.
    vkDeviceWaitIdle(renderer_->context().device);
    renderer_->set_overlay_callback({});
  }
  // The back ends keep their state in the ImGui context, so they are shut down before it is
  // destroyed.
  ImGui_ImplVulkan_Shutdown();
  // After the display was lost the SDL side is left to the process end: its
  // cursors are freed through X requests that the dead connection can crash
  // Xlib on.
  if (!DisplayConnectionLost()) {
    ImGui_ImplSDL3_Shutdown();
    ImGui::DestroyContext();
  }
  ready_ = open_ = false;
  frame_built_.store(false);
  renderer_ = nullptr;
  window_ = nullptr;
}

void DebugOverlay::LoadSymbols() { LoadSymbolsFrom(ExecutableFolder()); }

void DebugOverlay::LoadSymbolsFrom(const std::filesystem::path& folder) {
  // Emptied before reading, so a failed read leaves no symbols of another folder behind.
  symbols_.clear();
  symbols_path_.clear();
  const std::filesystem::path path = folder / "symbols.csv";
  // A file that cannot be read, or one above the size bound, is treated as
  // missing: the Memory panel then says there are no symbols.
  std::string text;
  if (ReadUserFile(path, text) != UserFileRead::kOk) return;
  symbols_ = ParseSymbolsCsv(text);
  symbols_path_ = PathToUtf8(path);
}

void DebugOverlay::GoTo(const std::string& text) {
  std::uint32_t address = 0;
  if (ResolveGoTo(text, symbols_, address)) {
    marked_address_ = address;
    // Rows start on multiples of 16: going to 0x1234 shows rows from 0x1230 and marks the first. A
    // failed lookup leaves the view where it was.
    view_address_ = address & ~0xFu;
    goto_error_.clear();
  } else {
    goto_error_ = "not found";
  }
}

// True tells the caller that the overlay has used the event and the game should not see it. The
// toggle is tested before ImGui gets the event, so it also works while a text field has the
// keyboard. With the panels disabled, nothing is taken.
bool DebugOverlay::HandleEvent(const SDL_Event& event) {
  if (!ready_ || !enabled_) return false;
  bool toggle = false;
  if (toggle_scancode_ != 0) {
    // Repeats are left out, or holding the key would open and close the panels in turn.
    toggle = event.type == SDL_EVENT_KEY_DOWN && !event.key.repeat &&
             static_cast<int>(event.key.scancode) == toggle_scancode_;
  } else {
    toggle = event.type == SDL_EVENT_TEXT_INPUT && event.text.text && toggle_text_ == event.text.text;
  }
  if (toggle) {
    open_ = !open_;
    // Lets BuildFrame drop the focus that newly opened windows would take, so the keyboard stays
    // with the game at first.
    if (open_) focus_reset_ = true;
    return true;
  }
  if (!open_) return false;
  // ImGui gets each event while the panels are open, whether or not it is then withheld from the
  // game. The capture flags read below were worked out when the last frame was built.
  ImGui_ImplSDL3_ProcessEvent(&event);
  const ImGuiIO& io = ImGui::GetIO();
  switch (event.type) {
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP:
    case SDL_EVENT_TEXT_INPUT:
      return io.WantCaptureKeyboard;
    case SDL_EVENT_MOUSE_MOTION:
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
    case SDL_EVENT_MOUSE_WHEEL:
      return io.WantCaptureMouse;
    default:
      return false;
  }
}

// `ready_` is tested first because GetIO needs an ImGui context.
bool DebugOverlay::WantsKeyboard() const { return ready_ && open_ && ImGui::GetIO().WantCaptureKeyboard; }

void RecordGraphicsPanelEdit(const PresentationSettings& in_effect, const PresentationSettings& edited, bool save,
                             std::uint32_t& edited_since_save, PresentationRequest& request) {
  // Settings apply at once, so `in_effect` soon contains earlier edits and no longer shows them as
  // changes. Their bits are therefore gathered here until a save. Changing v-sync, then the
  // filter, and then saving sends no fields with the two edits and both bits with the save, after
  // which the collection is emptied.
  edited_since_save |= ChangedPresentationFields(in_effect, edited);
  request.settings = edited;
  request.save = save;
  request.apply = true;
  request.edited_fields = save ? edited_since_save : 0;
  if (save) edited_since_save = 0;
}

void DebugOverlay::TakePresentationRequest(PresentationRequest& out) {
  // Copies the request even when nothing is new, so the caller has to look at `apply`. Clearing it
  // here makes each edit act once; the other fields keep their old values.
  out = request_;
  request_.apply = false;
}

void DebugOverlay::BuildFrame(const OverlayFrameData& info) {
  // Cleared before anything else, so Draw skips data that is about to be rebuilt.
  frame_built_.store(false);
  if (!ready_) return;
  // Times are recorded even while nothing is shown, so the counter has a history as soon as it is
  // switched on.
  frame_ms_[static_cast<std::size_t>(frame_index_)] = static_cast<float>(info.frame_seconds * 1000.0);
  frame_index_ = (frame_index_ + 1) % kFrameTimeCount;
  if (!open_ && !fps_) return;

  if (renderer_->output_render_pass() != render_pass_) {
    // The swapchain's format changed: ImGui's pipeline must follow the new pass.
    vkDeviceWaitIdle(renderer_->context().device);
    // The back end's pipeline was made for the old pass, so it is rebuilt while the ImGui context,
    // with its window positions, stays.
    ImGui_ImplVulkan_Shutdown();
    render_pass_ = renderer_->output_render_pass();
    std::string error;
    if (!InitVulkanBackend(error)) {
      Log(kLogError, "overlay", "debug overlay unavailable: %s", error.c_str());
      // The Vulkan side is already down. The rest is taken down by hand, because Shutdown would
      // call the Vulkan shutdown again and would do nothing once `ready_` is false.
      ImGui_ImplSDL3_Shutdown();
      ImGui::DestroyContext();
      renderer_->set_overlay_callback({});
      ready_ = open_ = false;
      renderer_ = nullptr;
      window_ = nullptr;
      return;
    }
  }
  int w = 0, h = 0;
  // Checked on each frame, so the overlay follows a resized window.
  const float scale = OverlayUiScale(SDL_GetWindowSizeInPixels(window_, &w, &h) ? h : 0);
  if (scale != ui_scale_) {
    ui_scale_ = scale;
    ApplyStyle();
  }

  // The back ends go first: they supply the font texture, display size and input that
  // ImGui::NewFrame works with.
  ImGui_ImplVulkan_NewFrame();
  ImGui_ImplSDL3_NewFrame();
  ImGui::NewFrame();
  if (fps_) DrawCounter();
  if (open_) {
    const float s = ui_scale_;
    // FirstUseEver places a window when it first appears and then leaves it where the user moved
    // it.
    ImGui::SetNextWindowPos(ImVec2(8 * s, 8 * s), ImGuiCond_FirstUseEver);
    ImGui::Begin("Debug", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::TextUnformatted("Debug layer panels (Graphics: presentation only)");
    for (int i = 0; i < 6; ++i) {
      // Breaks the line before entries 0 and 4, giving a row of four and a row of two.
      if (i != 0 && i != 4) ImGui::SameLine();
      // The same flag goes to the panel's Begin, so its close button also clears this box.
      ImGui::Checkbox(kPanelNames[i], &panels_[i]);
    }
    ImGui::TextDisabled("Toggle: %s", toggle_text_.c_str());
    ImGui::End();
    if (panels_[0]) DrawPerformance(info);
    if (panels_[1]) DrawScene();
    if (panels_[2]) DrawMemory();
    if (panels_[3]) DrawLog();
    if (panels_[4]) DrawGraphics(info);
    if (panels_[5]) DrawInput(info);
    // Done after the panels, because a window takes the focus when it first appears.
    if (focus_reset_) {
      ImGui::SetWindowFocus(nullptr);
      focus_reset_ = false;
    }
  }
  ImGui::Render();
  // Set after Render has completed the draw data, as Draw acts on this flag alone.
  frame_built_.store(true);
  // SDL sends typed characters only while text input is active; the panels' fields and a text
  // toggle depend on them.
  if (window_ && !SDL_TextInputActive(window_)) SDL_StartTextInput(window_);
}

void DebugOverlay::DrawCounter() {
  const double average = CounterAverageMs(frame_ms_, frame_index_);
  const std::string text = Format("%.0f FPS\n%.2f ms", average > 0 ? 1000.0 / average : 0.0, average);
  // The foreground list needs no window, so the counter shows with the panels closed and takes no
  // mouse input.
  ImDrawList* draw = ImGui::GetForegroundDrawList();
  const ImVec2 size = ImGui::CalcTextSize(text.c_str());
  const ImVec2 pos(ImGui::GetIO().DisplaySize.x - size.x - 8 * ui_scale_, 6 * ui_scale_);
  // A dark copy, one pixel lower and to the right, keeps the text readable on bright pictures; it
  // is drawn first so that it lies underneath.
  draw->AddText(ImVec2(pos.x + 1, pos.y + 1), 0xC8000000u, text.c_str());
  draw->AddText(pos, 0xE6FFFFFFu, text.c_str());
}

void DebugOverlay::DrawPerformance(const OverlayFrameData& info) {
  const float s = ui_scale_;
  ImGui::SetNextWindowPos(ImVec2(8 * s, 100 * s), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(440 * s, 0), ImGuiCond_FirstUseEver);
  if (ImGui::Begin("Performance", &panels_[0])) {
    // Covers the whole ring, while the counter covers about the last half second, so the two rates
    // can differ. Slots not filled yet count as zero and lower this average.
    double sum = 0, worst = 0;
    for (float v : frame_ms_) {
      sum += v;
      worst = std::max<double>(worst, v);
    }
    const double average = sum / kFrameTimeCount;
    ImGui::Text("Presented: %.1f fps (avg %.2f ms, worst %.2f ms)", average > 0 ? 1000.0 / average : 0.0, average,
                worst);
    // `frame_index_` is the next slot to overwrite, so the plot starts with the oldest entry and
    // ends with the newest.
    ImGui::PlotLines("##frame", frame_ms_.data(), kFrameTimeCount, frame_index_, "frame ms", 0.0f, 40.0f,
                     ImVec2(0, 50 * s));
    ImGui::Checkbox("FPS overlay (top right)", &fps_);
    if (renderer_) {
      const render::RendererStats& st = renderer_->stats();
      ImGui::Text("Renderer CPU: GS %.2f ms, record %.2f ms", st.gs_ms, st.record_ms);
      ImGui::Text("Textures: %u drawn, %u GPU decodes, %u CPU uploads, %u memory updates, %.0f KiB",
                  st.textures.textures_drawn, st.textures.gpu_decoded, st.textures.cpu_uploaded,
                  st.textures.memory_updates, static_cast<double>(st.textures.bytes_uploaded) / 1024.0);
      ImGui::Text("Texture images: %u (%.0f MiB)", st.textures.images_alive,
                  static_cast<double>(st.textures.image_bytes) / (1024.0 * 1024.0));
      ImGui::Text("GPU work: %u render passes, %u barriers, %u frame-buffer copies (%.2f Mpixels)",
                  st.draws.render_passes, st.draws.barriers, st.draws.copies,
                  static_cast<double>(st.draws.copied_pixels) / 1e6);
    }
    ImGui::Separator();
    ImGui::Text("Simulation: %s, 59.94 Hz fixed step", info.simulation_running ? "running" : "stopped");
    ImGui::Text("Steps this frame: %u   total: %llu", info.ticks, static_cast<unsigned long long>(info.total_ticks));
    ImGui::Text("Dropped steps (catch-up limit 4): %llu", static_cast<unsigned long long>(info.dropped_ticks));
    ImGui::Text("Game thread: %.2f ms for these steps (VIF1 + VU1 HLE %.2f ms)", info.game_thread_ms,
                info.vif1_vu1_ms);
    ImGui::Text("Waiting for the render thread (incl. v-sync): %.2f ms (last frame)", info.render_wait_ms);
    ImGui::Text("Interpolation alpha: %.3f", info.interpolation_factor);
    ImGui::Separator();
    ImGui::TextUnformatted("DMA intake (counted, not drawn yet)");
    ImGui::Text("GIF  ch2: %llu qw last step, %llu sends", static_cast<unsigned long long>(info.gif_qw_last_tick),
                static_cast<unsigned long long>(info.gif_sends));
    ImGui::Text("VIF1 ch1: %llu qw last step, %llu sends", static_cast<unsigned long long>(info.vif1_qw_last_tick),
                static_cast<unsigned long long>(info.vif1_sends));
    if (info.bad_chains) {
      ImGui::TextColored(ImVec4(1.0f, 0.5f, 0.3f, 1.0f), "Bad chains: %llu",
                         static_cast<unsigned long long>(info.bad_chains));
    }
    ImGui::Text("DISPFB %08llX  DISPLAY %016llX", static_cast<unsigned long long>(info.dispfb),
                static_cast<unsigned long long>(info.display));
  }
  // ImGui wants End after each Begin, even one that returned false for a collapsed window. The
  // same holds for BeginChild and EndChild.
  ImGui::End();
}

void DebugOverlay::DrawScene() {
  const float s = ui_scale_;
  ImGui::SetNextWindowPos(ImVec2(460 * s, 8 * s), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(470 * s, 440 * s), ImGuiCond_FirstUseEver);
  if (ImGui::Begin("Scene", &panels_[1])) {
    const std::vector<std::string> lines = SceneLines();
    for (const std::string& line : lines) ImGui::TextUnformatted(line.c_str());
    if (PeekGuestWord(kMainContextSlot, 0) != 0) {
      ImGui::Separator();
      ImGui::Text("Requests (%llu total, newest first)",
                  static_cast<unsigned long long>(guest::GetSceneRequestRing().count));
      const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders | ImGuiTableFlags_ScrollY;
      if (ImGui::BeginTable("requests", 4, flags, ImVec2(0, std::max(120 * s, ImGui::GetContentRegionAvail().y)))) {
        ImGui::TableSetupScrollFreeze(0, 1);
        ImGui::TableSetupColumn("step", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn("frame", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn("from", ImGuiTableColumnFlags_WidthStretch, 0.6f);
        ImGui::TableSetupColumn("request", ImGuiTableColumnFlags_WidthStretch, 2.6f);
        // The cells of SceneRequestRows come in the order of these columns.
        ImGui::TableHeadersRow();
        for (const auto& row : SceneRequestRows()) {
          ImGui::TableNextRow();
          for (int c = 0; c < 4; ++c) {
            ImGui::TableSetColumnIndex(c);
            ImGui::TextUnformatted(row[static_cast<std::size_t>(c)].c_str());
          }
        }
        // Unlike End, EndTable may be called only when BeginTable returned true.
        ImGui::EndTable();
      }
    }
  }
  ImGui::End();
}

void DebugOverlay::DrawMemory() {
  const float s = ui_scale_;
  ImGui::SetNextWindowPos(ImVec2(940 * s, 8 * s), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(800 * s, 440 * s), ImGuiCond_FirstUseEver);
  if (ImGui::Begin("Memory", &panels_[2])) {
    bool go = ImGui::InputTextWithHint("##goto", "address (hex) or symbol name", goto_text_, sizeof goto_text_,
                                       ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    // The button stands on the left of `||` so that it is drawn each time; the other way round it
    // would vanish for the frame in which Enter is pressed.
    go = ImGui::Button("Go") || go;
    if (go) GoTo(goto_text_);
    ImGui::SameLine();
    static constexpr const char* kModes[] = {"bytes", "words", "floats"};
    ImGui::SetNextItemWidth(100 * s);
    ImGui::Combo("##view", &view_mode_, kModes, 3);
    ImGui::SameLine();
    // The address is unsigned and wraps: 0x100 below zero is 0xFFFFFF00. Steps of 0x100 keep the
    // rows on multiples of 16.
    if (ImGui::Button("-0x100")) view_address_ -= 0x100;
    ImGui::SameLine();
    if (ImGui::Button("+0x100")) view_address_ += 0x100;
    if (!goto_error_.empty()) ImGui::TextColored(ImVec4(1.0f, 0.4f, 0.4f, 1.0f), "%s", goto_error_.c_str());
    if (symbols_.empty()) ImGui::TextUnformatted("No symbols.csv found (development builds read docs/symbols.csv)");
    if (ImGui::BeginChild("rows")) {
      for (std::uint32_t row = 0; row < 32; ++row) {
        const std::uint32_t address = view_address_ + 16 * row;
        const std::string text = MemoryRowText(address, view_mode_);
        // One unsigned comparison tests both ends of the row. With 0x1234 marked, row 0x1230 gives
        // 4 and is coloured; row 0x1240 wraps to 0xFFFFFFF4 and is not.
        if (marked_address_ - address < 16) {
          ImGui::TextColored(ImVec4(1.0f, 0.85f, 0.4f, 1.0f), "%s", text.c_str());
        } else {
          ImGui::TextUnformatted(text.c_str());
        }
        bool starts = false;
        const std::string note = RowSymbolText(symbols_, address, starts);
        if (!note.empty()) {
          ImGui::SameLine();
          if (starts) {
            ImGui::TextColored(ImVec4(0.5f, 0.9f, 0.5f, 1.0f), "%s", note.c_str());
          } else {
            ImGui::TextUnformatted(note.c_str());
          }
        }
      }
    }
    ImGui::EndChild();
  }
  ImGui::End();
}

void DebugOverlay::DrawLog() {
  const float s = ui_scale_;
  ImGui::SetNextWindowPos(ImVec2(8 * s, 480 * s), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(920 * s, 300 * s), ImGuiCond_FirstUseEver);
  if (ImGui::Begin("Log", &panels_[3])) {
    ImGui::SetNextItemWidth(240 * s);
    ImGui::InputTextWithHint("##filter", "filter (module or text, any case)", log_filter_, sizeof log_filter_);
    if (ImGui::BeginChild("lines", ImVec2(0, 0), ImGuiChildFlags_Borders, ImGuiWindowFlags_HorizontalScrollbar)) {
      // Read before the lines are added, so it tells whether the user was at the end. In that case
      // the view follows new lines; otherwise it stays where it was scrolled to.
      const bool at_bottom = ImGui::GetScrollY() >= ImGui::GetScrollMaxY();
      for (const std::string& line : RecentLogLines(400)) {
        if (!ContainsNoCase(line, log_filter_)) continue;
        // The level is recognised by its text in the line, so this search has to match the form in
        // which the log writes it.
        if (line.find("] ERROR") != std::string::npos) {
          ImGui::TextColored(ImVec4(1.0f, 0.4f, 0.4f, 1.0f), "%s", line.c_str());
        } else if (line.find("] WARN") != std::string::npos) {
          ImGui::TextColored(ImVec4(1.0f, 0.8f, 0.3f, 1.0f), "%s", line.c_str());
        } else {
          ImGui::TextUnformatted(line.c_str());
        }
      }
      if (at_bottom) ImGui::SetScrollHereY(1.0f);
    }
    ImGui::EndChild();
  }
  ImGui::End();
}

void DebugOverlay::DrawGraphics(const OverlayFrameData& info) {
  const float s = ui_scale_;
  ImGui::SetNextWindowPos(ImVec2(940 * s, 8 * s), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(380 * s, 0), ImGuiCond_FirstUseEver);
  if (ImGui::Begin("Graphics", &panels_[4])) {
    // The controls edit a copy. Nothing takes effect here; the result leaves through `request_` at
    // the end.
    PresentationSettings p = info.presentation;
    bool changed = false, save = false;
    // The setting uses 1 for fullscreen, but the list has Fullscreen at index 0, so the value is
    // swapped here and swapped back after a choice.
    int window_mode = p.window_mode == 1 ? 0 : 1;
    static constexpr const char* kWindow[] = {"Fullscreen", "Windowed"};
    if (ImGui::Combo("Window", &window_mode, kWindow, 2)) {
      p.window_mode = window_mode == 0 ? 1 : 0;
      changed = true;
    }
    changed |= ImGui::Checkbox("V-sync", &p.vsync);
    // A cap that is not in the list leaves the index at 0.
    int cap_index = 0;
    for (int i = 0; i < 5; ++i)
      if (kFrameCaps[i] == p.frame_cap) cap_index = i;
    static constexpr const char* kCaps[] = {"60 fps", "120 fps", "144 fps", "240 fps", "360 fps"};
    ImGui::BeginDisabled(p.vsync);
    if (ImGui::Combo("Frame cap", &cap_index, kCaps, 5)) changed = true;
    ImGui::EndDisabled();
    if (p.vsync) {
      ImGui::SameLine();
      ImGui::TextUnformatted("  frame cap: not used with v-sync on");
    }
    changed |= ImGui::Checkbox("Frame interpolation", &p.frame_interpolation);
    // At least 1, because it divides the sizes below. A render size of 2560 x 1792 at scale 4
    // gives a native 640 x 448, from which the list works out each factor.
    const int current_scale = std::clamp(info.internal_scale > 0 ? info.internal_scale : 1, 1, 8);
    const int native_w = info.render_width / current_scale, native_h = info.render_height / current_scale;
    const bool known = info.render_width > 0 && info.render_height > 0;
    auto scale_text = [&](int n) {
      return known ? Format("%dx%s  (%d x %d)", n, n == 1 ? " native" : "", native_w * n, native_h * n)
                   : Format("%dx%s  (%d lines)", n, n == 1 ? " native" : "", 448 * n);
    };
    // Clamped for display alone: a value outside the range stays in `p` until the user picks
    // another. The filter and anti-aliasing below work the same way.
    int scale = std::clamp(p.internal_scale, 1, 8);
    if (ImGui::BeginCombo("Internal resolution", scale_text(scale).c_str())) {
      for (int n = 1; n <= 8; ++n) {
        if (ImGui::Selectable(scale_text(n).c_str(), n == scale)) {
          p.internal_scale = n;
          changed = true;
        }
      }
      ImGui::EndCombo();
    }
    if (known) {
      ImGui::Text("  render resolution now: %d x %d (%dx of %d x %d)", info.render_width, info.render_height,
                  current_scale, native_w, native_h);
    }
    static constexpr const char* kFilters[] = {"Sharp", "Smooth"};
    static constexpr const char* kAa[] = {"Off", "FXAA", "SMAA"};
    int filter = std::clamp(p.filter, 0, 1), aa = std::clamp(p.antialiasing, 0, 2);
    if (ImGui::Combo("Scaling filter", &filter, kFilters, 2)) p.filter = filter, changed = true;
    if (ImGui::Combo("Anti-aliasing", &aa, kAa, 3)) p.antialiasing = aa, changed = true;
    ImGui::Separator();
    if (ImGui::Button("Defaults for this display")) {
      // Fields are copied one by one, so settings the button does not cover, such as
      // `default_screen_ratio`, keep their values.
      const PresentationSettings d = MakeDefaultSettings(DesktopDisplayInfo()).presentation;
      p.filter = d.filter;
      p.vsync = d.vsync;
      p.frame_cap = d.frame_cap;
      p.window_mode = d.window_mode;
      p.internal_scale = d.internal_scale;
      p.antialiasing = d.antialiasing;
      p.frame_interpolation = d.frame_interpolation;
      // `frame_cap` is written from `cap_index` at the end, so without this step the old choice
      // would replace the default.
      for (int i = 0; i < 5; ++i)
        if (kFrameCaps[i] == p.frame_cap) cap_index = i;
      changed = true;
    }
    ImGui::SameLine();
    // Saving counts as a change even when no control was touched, so the edits gathered since the
    // last save are sent.
    if (ImGui::Button("Save to settings.json")) changed = save = true;
    ImGui::TextUnformatted("Changes apply at once for this session.");
    ImGui::Text("Applied at the next start only: SCREEN RATIO default (%s).", ScreenRatioName(p.default_screen_ratio));
    if (changed) {
      // A cap outside the list shows as its first entry and is stored so.
      p.frame_cap = kFrameCaps[cap_index];
      // `info.presentation` is what this frame started from, so the comparison finds the edits
      // made in it.
      RecordGraphicsPanelEdit(info.presentation, p, save, edited_since_save_, request_);
    }
  }
  ImGui::End();
}

void DebugOverlay::DrawInput(const OverlayFrameData& info) {
  const float s = ui_scale_;
  ImGui::SetNextWindowPos(ImVec2(940 * s, 330 * s), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(380 * s, 0), ImGuiCond_FirstUseEver);
  if (ImGui::Begin("Input", &panels_[5])) {
    for (int port = 0; port < 2; ++port) {
      if (port == 1) ImGui::Separator();
      const OverlayPortInfo& pi = info.ports[port];
      const std::vector<std::string> lines = InputPortLines(port, pi);
      for (std::size_t i = 0; i < lines.size(); ++i) {
        // Index 1 is the pressure line InputPortLines adds for a named device; without a device,
        // the second line is the button state.
        if (i == 1 && !pi.device_name.empty() && pi.pressure_buttons > 0) {
          ImGui::TextColored(ImVec4(0.5f, 1.0f, 0.5f, 1.0f), "%s", lines[i].c_str());
        } else {
          ImGui::TextUnformatted(lines[i].c_str());
        }
      }
      // Both ports use the same table name, so the port number is needed to give the tables
      // separate ImGui ids.
      ImGui::PushID(port);
      if (ImGui::BeginTable("pressures", 3, ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn("Button");
        ImGui::TableSetupColumn("Host");
        ImGui::TableSetupColumn("Game read");
        ImGui::TableHeadersRow();
        for (int b = 0; b < 12; ++b) {
          ImGui::TableNextRow();
          ImGui::TableSetColumnIndex(0);
          ImGui::TextUnformatted(kPressureNames[b]);
          ImGui::TableSetColumnIndex(1);
          ImGui::Text("%3u", unsigned{pi.pressure[b]});
          ImGui::TableSetColumnIndex(2);
          // The bytes follow the order of `kPressureNames`, with 100 bytes between the ports:
          // button 3 of port 1 is at the base + 103. Unreadable memory shows as 0.
          ImGui::Text("%3u", unsigned{PeekGuestByte(kGamePadReadBase + 100u * static_cast<std::uint32_t>(port) +
                                                        static_cast<std::uint32_t>(b), 0)});
        }
        ImGui::EndTable();
      }
      ImGui::PopID();
    }
  }
  ImGui::End();
}

}  // namespace tavo::platform
