// The SDL window the renderer draws into, the program's dialogs (open-file
// dialog, choice box, error and information boxes) and the version text.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "problem_report.h"
#include "settings.h"

struct SDL_Window;
struct SDL_MessageBoxButtonData;

namespace tavo::platform {

class Window {
 public:
  Window() = default;
  ~Window() { Destroy(); }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  bool Create(const std::string& title, const Settings& settings, std::string& error);
  void ApplyPresentation(const PresentationSettings& presentation);
  void Destroy();
  void SetTitle(const std::string& text);
  void GetSize(int& width, int& height) const;
  SDL_Window* handle() const { return window_; }

 private:
  void LogWindowLine() const;

  SDL_Window* window_ = nullptr;
  int mode_ = kWindowModeWindowed;
  int width_ = 0;
  int height_ = 0;
  bool applied_ = false;
};

// `window` may be null (a box without a parent) in all the dialogs below. A
// termination request (SIGTERM, SIGINT) while a box is open ends the process
// at once with `exit_code`: the code the path showing the box returns (1
// after a problem report; an information box says 0 unless told otherwise).

// The chosen file, empty when the user cancels or no dialog could be shown;
// `failure` then says why none could be shown (empty after a cancel).
std::string ShowOpenFileDialog(Window* window, const std::string& filter_name, const std::string& filter_pattern,
                               std::string& failure);
// The boxes that show a problem report also write it to standard error, so
// that it is not lost where no box can be shown (no display).
int ShowChoiceBox(const std::string& title, const ProblemReport& problem, const std::vector<std::string>& buttons,
                  bool is_error, Window* window, int exit_code = 1);
void ShowErrorBox(const std::string& title, const ProblemReport& problem, Window* window, int exit_code = 1);
void ShowInfoBox(const std::string& title, const std::string& text, Window* window, int exit_code = 0);

// "Corvanel 0.9.7 (<12 hex digits>, <release|development> build)".
std::string VersionText();

bool DisplayWiderThan4x3(const DisplayInfo& display);

// The choice box's buttons: ids in order, Enter on the first, Escape on the
// last. The object keeps its own copy of the texts the button data points
// to, so it stays valid whatever happens to the texts it was made from; it
// cannot be copied or moved, which would leave the pointers behind.
class ChoiceBoxButtons {
 public:
  explicit ChoiceBoxButtons(const std::vector<std::string>& texts);
  ~ChoiceBoxButtons();
  ChoiceBoxButtons(const ChoiceBoxButtons&) = delete;
  ChoiceBoxButtons& operator=(const ChoiceBoxButtons&) = delete;

  const std::vector<SDL_MessageBoxButtonData>& data() const { return data_; }

 private:
  const std::vector<std::string> texts_;
  std::vector<SDL_MessageBoxButtonData> data_;
};

// Dialogs wait for a person. Tests (and anything else that must not wait)
// install a responder that answers each dialog instead of showing it; with no
// responder the real SDL dialogs are shown. A responder answers where the box
// would wait, under the same rule for termination requests.
struct DialogRequest {
  enum class Kind { OpenFile, ChoiceBox, ErrorBox, InfoBox };
  Kind kind = Kind::InfoBox;
  std::string title;
  std::string text;
  std::vector<std::string> buttons;
  bool is_error = false;
  std::string filter_name;
  std::string filter_pattern;
};
struct DialogAnswer {
  int choice = -1;   // choice box: the pressed button, -1 when it could not be shown
  std::string path;  // open-file dialog: the chosen file, empty when cancelled
  std::string failure;  // open-file dialog: why none could be shown, empty when one was
};
using DialogResponder = std::function<DialogAnswer(const DialogRequest&)>;
void SetDialogResponder(DialogResponder responder);

}  // namespace tavo::platform
