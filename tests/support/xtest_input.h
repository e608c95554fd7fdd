// Real keyboard and mouse input for tests under an X server (Xvfb in CI):
// an SDL window that holds the keyboard focus, and key and button presses
// sent through the XTest extension, so that SDL's keyboard and mouse state
// changes as it does for a person at the keyboard (events pushed into SDL's
// queue would not change that state). Needs SDL's video subsystem.
#pragma once

#include <SDL3/SDL.h>

#include <functional>
#include <string>

namespace tavo::test {

class XTestInput {
 public:
  XTestInput() = default;
  ~XTestInput();
  XTestInput(const XTestInput&) = delete;
  XTestInput& operator=(const XTestInput&) = delete;

  // Opens the X display and an SDL window, gives the window the keyboard
  // focus and puts the pointer over it; false with the reason.
  bool Open(std::string& error);
  // Instead of a window of its own: waits up to `seconds` for a shown
  // top-level window of the process `pid` (another program under the same
  // X server) and gives it the keyboard focus; keys then go to it (given the
  // focus again before each one). False with the reason. PumpUntil is not for
  // this use: the window's events are its program's.
  bool AttachToWindowOf(long pid, double seconds, std::string& error);
  SDL_Window* window() const { return window_; }

  // `keysym` is an X key symbol (XK_w, XK_Shift_L, ...). Released keys and
  // buttons are released again when the object goes away.
  void Key(unsigned long keysym, bool down);
  // X pointer buttons: 1 left, 2 middle, 3 right, 4 wheel up, 5 wheel down.
  void Button(unsigned int button, bool down);

  // Pumps SDL events, each handed to `sink` when given, until `done` holds or
  // `seconds` have passed; returns whether `done` held. The window is given
  // the keyboard focus again on every round (windows of other tests on the
  // same X server may take it when they are shown).
  bool PumpUntil(const std::function<bool()>& done, const std::function<void(const SDL_Event&)>& sink = {},
                 double seconds = 10);

 private:
  // Gives the window the keyboard focus again (once Open has given it).
  void Refocus();

  void* display_ = nullptr;  // Display*
  SDL_Window* window_ = nullptr;
  unsigned long x_window_ = 0;
  bool focused_ = false;
  bool attached_ = false;  // the window is another program's
  unsigned char keys_down_[256] = {};
  bool buttons_down_[8] = {};
};

}  // namespace tavo::test
