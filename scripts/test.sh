#!/usr/bin/env bash
# Sets up the machine (first time only), builds everything (release and
# development flavours in one tree) and runs every test. Window and Vulkan
# tests run under Xvfb on Mesa's lavapipe.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
corvanel_setup
corvanel_build -DCORVANEL_BUILD_TESTS=ON -DCORVANEL_BUILD_BENCHMARKS=ON

# Software Vulkan only, so results do not depend on the machine's GPU.
for icd in /usr/share/vulkan/icd.d/lvp_icd.x86_64.json /usr/share/vulkan/icd.d/lvp_icd.json; do
  if [ -f "$icd" ]; then export VK_DRIVER_FILES="$icd" VK_ICD_FILENAMES="$icd"; break; fi
done
export LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIO_DRIVER="${SDL_AUDIO_DRIVER:-dummy}"

main_rc=0
( cd "$BUILD" && xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --output-on-failure -j "$JOBS" --timeout 900 "$@" ) || main_rc=$?

# The sanitizer tree: clang with AddressSanitizer (leak detection on) and
# UndefinedBehaviorSanitizer, no recovery, over the whole suite and the
# libFuzzer targets. The suite runs again there, then each fuzzer briefly on
# its seed corpus. Leak suppressions (tests/sanitizer/lsan.supp) name only
# libraries outside the project. Any failure of any run fails the script.
SAN_BUILD="${CORVANEL_SAN_BUILD_DIR:-$ROOT/build-san}"
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$SAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVANEL_BUILD_TESTS=ON -DCORVANEL_BUILD_BENCHMARKS=OFF -DCORVANEL_BUILD_FUZZERS=ON -DCORVANEL_SANITIZE=ON >/dev/null
cmake --build "$SAN_BUILD" -j "$JOBS"
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$ROOT/tests/sanitizer/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
san_rc=0
( cd "$SAN_BUILD" && LD_PRELOAD="$SAN_BUILD/tests/libcorvanel_keep_modules.so" xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --output-on-failure -j "$JOBS" --timeout 900 -LE fuzz "$@" ) || san_rc=$?
fuzz_rc=0
( cd "$SAN_BUILD" && ctest --output-on-failure -j "$JOBS" -L fuzz ) || fuzz_rc=$?

if [ "$main_rc" -ne 0 ]; then
  echo "test.sh: the main tests failed (see the summary further up)" >&2
  exit "$main_rc"
fi
if [ "$san_rc" -ne 0 ]; then
  echo "test.sh: the tests failed in the sanitizer tree (see its summary further up)" >&2
  exit "$san_rc"
fi
exit "$fuzz_rc"
