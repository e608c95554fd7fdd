// Window and Vulkan tests need an X display (Xvfb in CI) and a Vulkan driver
// (Mesa's lavapipe). Outside CI a machine without a display skips them; in CI
// (CI=true) a missing display is a failure, so such tests can never pass by
// not running.
#pragma once

#include <gtest/gtest.h>

namespace tavo::test {

bool HaveDisplay();
bool RunningInCi();

}  // namespace tavo::test

#define CORVANEL_REQUIRE_DISPLAY()                                                   \
  do {                                                                               \
    if (!::tavo::test::HaveDisplay()) {                                              \
      if (::tavo::test::RunningInCi()) FAIL() << "no display in CI (run under xvfb-run)"; \
      GTEST_SKIP() << "no display (run the tests with scripts/test.sh)";             \
    }                                                                                \
  } while (0)
