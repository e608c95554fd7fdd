#include "xtest_input.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

namespace tavo::test {

namespace {

Display* Dpy(void* d) { return static_cast<Display*>(d); }

// Another program's window may go away at any moment: X errors of the calls
// made on it are dropped instead of ending this process.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The shown top-level window whose _NET_WM_PID is `pid`, or 0.
Window ShownWindowOf(Display* d, long pid) {
  const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", True);
  if (pid_atom == 0) return 0;
  Window root = 0, parent = 0, found = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        data && format == 32 && items == 1 && static_cast<long>(*reinterpret_cast<unsigned long*>(data)) == pid) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(d, children[i], &attributes) && attributes.map_state == IsViewable) found = children[i];
    }
    if (data) XFree(data);
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

XTestInput::~XTestInput() {
  if (display_) {
    for (int code = 0; code < 256; ++code)
      if (keys_down_[code]) XTestFakeKeyEvent(Dpy(display_), static_cast<unsigned>(code), False, CurrentTime);
    for (unsigned b = 1; b < 8; ++b)
      if (buttons_down_[b]) XTestFakeButtonEvent(Dpy(display_), b, False, CurrentTime);
    XSync(Dpy(display_), False);
    XCloseDisplay(Dpy(display_));
  }
  if (window_) SDL_DestroyWindow(window_);
}

bool XTestInput::Open(std::string& error) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    error = "cannot open the X display";
    return false;
  }
  display_ = d;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(d, &event_base, &error_base, &major, &minor)) {
    error = "the X server has no XTest extension";
    return false;
  }
  window_ = SDL_CreateWindow("input test", 320, 240, 0);
  if (!window_) {
    error = std::string("SDL_CreateWindow: ") + SDL_GetError();
    return false;
  }
  x_window_ = static_cast<unsigned long>(
      SDL_GetNumberProperty(SDL_GetWindowProperties(window_), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
  if (x_window_ == 0) {
    error = "the SDL window is not an X11 window";
    return false;
  }
  SDL_ShowWindow(window_);
  XWindowAttributes attributes{};
  bool exposed = false;
  const bool mapped = PumpUntil(
      [&] {
        XGetWindowAttributes(d, x_window_, &attributes);
        return exposed && attributes.map_state == IsViewable;
      },
      [&](const SDL_Event& e) { exposed = exposed || e.type == SDL_EVENT_WINDOW_EXPOSED; });
  if (!mapped) {
    error = "the window was not mapped";
    return false;
  }
  // No window manager under Xvfb: the test gives the window the focus.
  focused_ = true;
  XSetInputFocus(d, x_window_, RevertToParent, CurrentTime);
  int root_x = 0, root_y = 0;
  Window child = 0;
  XTranslateCoordinates(d, x_window_, DefaultRootWindow(d), 160, 120, &root_x, &root_y, &child);
  XTestFakeMotionEvent(d, DefaultScreen(d), root_x, root_y, CurrentTime);
  XSync(d, False);
  if (!PumpUntil([&] { return SDL_GetKeyboardFocus() == window_ && SDL_GetMouseFocus() == window_; })) {
    error = "the window did not get the keyboard and mouse focus";
    return false;
  }
  // SDL takes pointer events some moments after the focus arrives: nudge the
  // pointer until a motion event comes through, so that the tests' first
  // button press is not lost.
  bool moved = false;
  for (int attempt = 0; attempt < 100 && !moved; ++attempt) {
    Refocus();
    XTestFakeMotionEvent(d, DefaultScreen(d), root_x + (attempt & 1), root_y, CurrentTime);
    XSync(d, False);
    moved = PumpUntil([&] { return moved; }, [&](const SDL_Event& e) { moved = moved || e.type == SDL_EVENT_MOUSE_MOTION; },
                      0.1);
  }
  if (!moved) {
    error = "no pointer motion reached the window";
    return false;
  }
  return true;
}

bool XTestInput::AttachToWindowOf(long pid, double seconds, std::string& error) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    error = "cannot open the X display";
    return false;
  }
  display_ = d;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(d, &event_base, &error_base, &major, &minor)) {
    error = "the X server has no XTest extension";
    return false;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  const XErrorHandler previous = XSetErrorHandler(IgnoreXError);
  while ((x_window_ = ShownWindowOf(d, pid)) == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  XSync(d, False);
  XSetErrorHandler(previous);
  if (x_window_ == 0) {
    error = "no shown window of process " + std::to_string(pid);
    return false;
  }
  focused_ = true;
  attached_ = true;
  Refocus();
  return true;
}

void XTestInput::Refocus() {
  if (display_ && x_window_ && focused_) {
    const XErrorHandler previous = attached_ ? XSetErrorHandler(IgnoreXError) : nullptr;
    // Without a window manager a window another test maps later lies on top
    // and takes the pointer's events where it covers this one: raise it back.
    XRaiseWindow(Dpy(display_), x_window_);
    XSetInputFocus(Dpy(display_), x_window_, RevertToParent, CurrentTime);
    XSync(Dpy(display_), False);
    if (attached_) XSetErrorHandler(previous);
  }
}

void XTestInput::Key(unsigned long keysym, bool down) {
  // A window of another test may have taken the focus since the last round:
  // the key would go to it and never reach this window's state.
  Refocus();
  const KeyCode code = XKeysymToKeycode(Dpy(display_), keysym);
  XTestFakeKeyEvent(Dpy(display_), code, down ? True : False, CurrentTime);
  XSync(Dpy(display_), False);
  keys_down_[code] = down ? 1 : 0;
}

void XTestInput::Button(unsigned int button, bool down) {
  Refocus();
  XTestFakeButtonEvent(Dpy(display_), button, down ? True : False, CurrentTime);
  XSync(Dpy(display_), False);
  if (button < 8) buttons_down_[button] = down;
}

bool XTestInput::PumpUntil(const std::function<bool()>& done, const std::function<void(const SDL_Event&)>& sink,
                           double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    // Other tests' windows on the same X server may take the focus when they
    // are shown: it is given back on every round.
    Refocus();
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PollEvent(&e))
      if (sink) sink(e);
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    SDL_Delay(5);
  }
}

}  // namespace tavo::test
