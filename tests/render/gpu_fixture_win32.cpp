// The Windows build has no X server to read the window back from; the one
// program that grabs the window (renderer_present_test) is not built there.
#include "gpu_fixture.h"

namespace tavo::render::test {

std::vector<uint32_t> RendererGpuTest::GrabWindow(int& width, int& height) {
  SDL_GetWindowSizeInPixels(window_, &width, &height);
  ADD_FAILURE() << "no grab of the presented window on Windows";
  return {};
}

}  // namespace tavo::render::test
