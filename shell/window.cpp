#include "window.h"

#include <SDL3/SDL.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "build_flavor.h"
#include "crash_handler.h"
#include "platform.h"
#include "session_log.h"

namespace tavo::platform {

namespace {

std::mutex g_responder_mutex;
DialogResponder g_responder;

bool Answered(const DialogRequest& request, DialogAnswer& answer) {
  DialogResponder responder;
  {
    std::lock_guard<std::mutex> lock(g_responder_mutex);
    responder = g_responder;
  }
  if (!responder) return false;
  answer = responder(request);
  return true;
}

// A problem report shown in a box also goes to standard error: without a
// display the box cannot appear, and the reason must not end up in the
// session log only.
void WriteProblemToStderr(const std::string& box_title, const std::string& text) {
  const std::string out = box_title + ": " + text + "\n";
  std::fputs(out.c_str(), stderr);
  std::fflush(stderr);
}

// Called once, on the thread whose X call met the loss.
void LogLostDisplay() {
  Log(kLogError, "window", "the connection to the display was lost: the run ends");
  FlushSessionLog();
}

}  // namespace

void SetDialogResponder(DialogResponder responder) {
  std::lock_guard<std::mutex> lock(g_responder_mutex);
  g_responder = std::move(responder);
}

bool Window::Create(const std::string& title, const Settings& settings, std::string& error) {
  const PresentationSettings& p = settings.values().presentation;
  window_ = SDL_CreateWindow(title.c_str(), p.window_width, p.window_height,
                             SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  if (!window_) {
    error = std::string("SDL_CreateWindow failed: ") + SDL_GetError();
    return false;
  }
  // Without this, Xlib would end the process from inside an SDL call when
  // the X server goes away; the run ends through its shutdown instead, with
  // exit code 1 as after a lost GPU.
  WatchDisplayConnection(
      SDL_GetPointerProperty(SDL_GetWindowProperties(window_), SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr),
      &LogLostDisplay, 1);
  SDL_SetWindowMinimumSize(window_, 320, 240);
  ApplyPresentation(p);
  SDL_ShowWindow(window_);
  SDL_SyncWindow(window_);
  LogWindowLine();
  SDL_StartTextInput(window_);
  return true;
}

void Window::ApplyPresentation(const PresentationSettings& p) {
  if (!window_) return;
  const bool mode_changed = !applied_ || p.window_mode != mode_;
  const bool size_changed = p.window_width != width_ || p.window_height != height_;
  if (p.window_mode == kWindowModeFullscreen) {
    if (mode_changed) {
      SDL_SetWindowFullscreenMode(window_, nullptr);
      SDL_SetWindowFullscreen(window_, true);
    }
  } else if (mode_changed) {
    SDL_SetWindowFullscreen(window_, false);
    SDL_SetWindowSize(window_, p.window_width, p.window_height);
  } else if (size_changed) {
    SDL_SetWindowSize(window_, p.window_width, p.window_height);
  }
  mode_ = p.window_mode;
  width_ = p.window_width;
  height_ = p.window_height;
  applied_ = true;
  SDL_SyncWindow(window_);
  if ((mode_changed || size_changed) && !(SDL_GetWindowFlags(window_) & SDL_WINDOW_HIDDEN)) LogWindowLine();
}

void Window::LogWindowLine() const {
  int w = 0, h = 0;
  SDL_GetWindowSizeInPixels(window_, &w, &h);
  Log(kLogInfo, "window", "%s, %dx%d pixels", WindowModeName(mode_), w, h);
}

void Window::Destroy() {
  // After the display was lost the window is left to the process end: Xlib
  // cannot take requests on the dead connection safely (one that no longer
  // fits its unsent buffer crashes it), and destroying a window sends some.
  if (window_ && !DisplayConnectionLost()) SDL_DestroyWindow(window_);
  window_ = nullptr;
}

void Window::SetTitle(const std::string& text) {
  if (window_) SDL_SetWindowTitle(window_, text.c_str());
}

void Window::GetSize(int& width, int& height) const {
  width = 0;
  height = 0;
  if (window_) SDL_GetWindowSize(window_, &width, &height);
}

namespace {

struct FileDialogState {
  std::string path;
  std::string failure;
  std::atomic<bool> finished{false};
};

void FileDialogDone(void* userdata, const char* const* files, int) {
  auto* state = static_cast<FileDialogState*>(userdata);
  if (!files) {
    // No list at all: the dialog could not be shown (for instance no file
    // dialog service on this desktop); SDL tells why on this thread.
    const char* why = SDL_GetError();
    state->failure = why && why[0] ? why : "the system offers no file dialog";
  } else if (files[0]) {
    state->path = files[0];
  }
  // The path is written before the flag; the waiting loop reads it after.
  state->finished.store(true, std::memory_order_release);
}

}  // namespace

std::string ShowOpenFileDialog(Window* window, const std::string& filter_name, const std::string& filter_pattern,
                               std::string& failure) {
  failure.clear();
  DialogRequest request;
  request.kind = DialogRequest::Kind::OpenFile;
  request.filter_name = filter_name;
  request.filter_pattern = filter_pattern;
  DialogAnswer answer;
  if (Answered(request, answer)) {
    failure = answer.failure;
    return answer.path;
  }

  // A termination request while the picker waits ends the run as a cancel
  // would (the picker's caller then ends with 1).
  const BlockingBoxGuard guard(1);
  FileDialogState state;
  const SDL_DialogFileFilter filter{filter_name.c_str(), filter_pattern.c_str()};
  SDL_ShowOpenFileDialog(FileDialogDone, &state, window ? window->handle() : nullptr, &filter, 1, nullptr, false);
  while (!state.finished.load(std::memory_order_acquire)) {
    SDL_PumpEvents();
    SDL_Delay(10);
  }
  failure = state.failure;
  return state.path;
}

ChoiceBoxButtons::ChoiceBoxButtons(const std::vector<std::string>& texts) : texts_(texts) {
  for (std::size_t i = 0; i < texts_.size(); ++i) {
    SDL_MessageBoxButtonFlags flags = 0;
    if (i == 0) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (i + 1 == texts_.size()) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    data_.push_back({flags, static_cast<int>(i), texts_[i].c_str()});
  }
}

ChoiceBoxButtons::~ChoiceBoxButtons() = default;

int ShowChoiceBox(const std::string& title, const ProblemReport& problem, const std::vector<std::string>& buttons,
                  bool is_error, Window* window, int exit_code) {
  const BlockingBoxGuard guard(exit_code);
  const std::string text = ProblemToText(problem);
  WriteProblemToStderr(title, text);
  DialogRequest request;
  request.kind = DialogRequest::Kind::ChoiceBox;
  request.title = title;
  request.text = text;
  request.buttons = buttons;
  request.is_error = is_error;
  DialogAnswer answer;
  if (Answered(request, answer)) return answer.choice;

  const ChoiceBoxButtons data(buttons);
  SDL_MessageBoxData box{};
  box.flags = (is_error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  box.window = window ? window->handle() : nullptr;
  box.title = title.c_str();
  box.message = text.c_str();
  box.numbuttons = static_cast<int>(data.data().size());
  box.buttons = data.data().data();
  box.colorScheme = nullptr;
  int pressed = -1;
  if (!SDL_ShowMessageBox(&box, &pressed)) return -1;
  return pressed;
}

void ShowErrorBox(const std::string& title, const ProblemReport& problem, Window* window, int exit_code) {
  const BlockingBoxGuard guard(exit_code);
  DialogRequest request;
  request.kind = DialogRequest::Kind::ErrorBox;
  request.title = title;
  request.text = ProblemToText(problem);
  request.is_error = true;
  WriteProblemToStderr(title, request.text);
  DialogAnswer answer;
  if (Answered(request, answer)) return;
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), request.text.c_str(), window ? window->handle() : nullptr);
}

void ShowInfoBox(const std::string& title, const std::string& text, Window* window, int exit_code) {
  const BlockingBoxGuard guard(exit_code);
  DialogRequest request;
  request.kind = DialogRequest::Kind::InfoBox;
  request.title = title;
  request.text = text;
  DialogAnswer answer;
  if (Answered(request, answer)) return;
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title.c_str(), text.c_str(), window ? window->handle() : nullptr);
}

std::string VersionText() {
  return std::string("Corvanel ") + CORVANEL_VERSION + " (" + CORVANEL_BUILD_ID + ", " + BuildFlavorName() + " build)";
}

bool DisplayWiderThan4x3(const DisplayInfo& d) {
  if (d.width <= 0 || d.height <= 0) return false;
  return 4LL * d.height + d.height / 10 < 3LL * d.width;
}

}  // namespace tavo::platform
