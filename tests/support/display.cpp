/*
 * Answers from environment variables alone, without opening a display; a display variable that is
 * set but empty counts as none.
 */
#include "display.h"

#include <cstdlib>
#include <cstring>

namespace tavo::test {

bool HaveDisplay() {
  const char* d = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (d && *d) || (w && *w);
}

bool RunningInCi() {
  const char* ci = std::getenv("CI");
  return ci && (std::strcmp(ci, "true") == 0 || std::strcmp(ci, "1") == 0);
}

}  // namespace tavo::test
