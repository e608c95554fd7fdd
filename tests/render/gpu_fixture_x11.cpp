// The window's presented pixels, read back from the X server.
#include "gpu_fixture.h"

// Last: the X headers define names such as None and Bool, which GoogleTest's
// headers use.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tavo::render::test {

std::vector<uint32_t> RendererGpuTest::GrabWindow(int& width, int& height) {
  std::vector<uint32_t> out;
  SDL_GetWindowSizeInPixels(window_, &width, &height);
  SDL_PropertiesID props = SDL_GetWindowProperties(window_);
  auto* display = static_cast<Display*>(SDL_GetPointerProperty(props, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr));
  const auto xwindow = static_cast<::Window>(SDL_GetNumberProperty(props, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
  if (!display || !xwindow) {
    ADD_FAILURE() << "the window is not an X11 window";
    return out;
  }
  XSync(display, False);
  XImage* image = XGetImage(display, xwindow, 0, 0, width, height, AllPlanes, ZPixmap);
  if (!image) {
    ADD_FAILURE() << "XGetImage failed";
    return out;
  }
  out.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) out[static_cast<size_t>(y) * width + x] = XGetPixel(image, x, y) & 0xFFFFFF;
  XDestroyImage(image);
  return out;
}

}  // namespace tavo::render::test
