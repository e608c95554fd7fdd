#!/usr/bin/env bash
# Sets up the machine (first time only), builds everything (release and
# development flavours in one tree) and runs every test. Window and Vulkan
# tests run under Xvfb on Mesa's lavapipe.
# Every test includes the Windows tree under Wine (set CORVANEL_WINDOWS=0 to
# leave it out); the set-up reads the same switch.
export CORVANEL_WINDOWS="${CORVANEL_WINDOWS:-1}"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
corvanel_setup
# Every tree runs each test program whole (one process for all its cases, long
# programs in a few shards; tests/CMakeLists.txt): starting a process per case
# took most of the main tree's test time, and gathering the case lists cost
# every program a run at build time.
corvanel_build -DCORVANEL_BUILD_TESTS=ON -DCORVANEL_BUILD_BENCHMARKS=ON -DCORVANEL_TESTS_WHOLE_PROGRAMS=ON

# Software Vulkan only, so results do not depend on the machine's GPU.
for icd in /usr/share/vulkan/icd.d/lvp_icd.x86_64.json /usr/share/vulkan/icd.d/lvp_icd.json; do
  if [ -f "$icd" ]; then export VK_DRIVER_FILES="$icd" VK_ICD_FILENAMES="$icd"; break; fi
done
export LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIO_DRIVER="${SDL_AUDIO_DRIVER:-dummy}"

# One Xvfb per tree, shared by every test program. -noreset: by default the X
# server resets when its last client leaves and refuses connections while it
# does, so a test program that quits SDL and starts it again (or the next
# program) could find "No available video device" whenever it happened to be
# the only client left.
XVFB_ARGS="-screen 0 1280x1024x24 -noreset"

# The next tree is built while a tree's tests run, at idle priority (Linux's
# SCHED_IDLE, or the lowest nice level where that is refused): the tests
# leave a core idle now and then (a program starting, waiting on Xvfb or on a
# vblank, the last long test running alone), and the build takes only those
# cycles, so the tests keep their pace. Its output is kept in a log in its
# tree and shown once the tests are done, followed live until it ends.
# Only one build runs beside the tests, so no more compilers are resident
# than the run's job count.
# The build runs in a process group of its own (job control on while it
# starts), so that a run that ends early (Ctrl-C, SIGTERM, SIGHUP, a failure)
# stops the whole build, compilers included, instead of leaving it running:
# without job control a background job ignores Ctrl-C, and nothing would stop
# it when the script is killed. A signal that arrives while a tree's tests run
# in the foreground is acted on once they end (bash runs a trap only after the
# foreground command); Ctrl-C reaches those tests too.
# background_build LOG COMMAND...: starts COMMAND in the background, sets
# BACKGROUND_PID.
BACKGROUND_PID=
stop_background_build() {
  if [ -n "$BACKGROUND_PID" ]; then
    kill -TERM -- "-$BACKGROUND_PID" 2>/dev/null || true
    wait "$BACKGROUND_PID" 2>/dev/null || true
    BACKGROUND_PID=
  fi
}
trap stop_background_build EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
background_build() {
  local log=$1
  shift
  # Emptied here, not by the build, so that what is shown of it is never an
  # earlier run's.
  mkdir -p "$(dirname "$log")" && : >"$log"
  set -m
  ( chrt -i -p 0 "$BASHPID" >/dev/null 2>&1 || renice -n 19 -p "$BASHPID" >/dev/null 2>&1 || true
    "$@" ) </dev/null >>"$log" 2>&1 &
  BACKGROUND_PID=$!
  set +m
}
# finish_background_build WHAT LOG: shows the build's output, waits for it
# and ends the script with its code if it failed.
finish_background_build() {
  local what=$1 log=$2 rc=0
  echo "test.sh: $what (built beside the tests before it; its output so far, then live):"
  # tail in the background: the script waits in `wait`, which a trapped
  # signal interrupts at once (a foreground tail would hold it off until the
  # build ends).
  tail -n +1 -f --pid="$BACKGROUND_PID" "$log" &
  local tail_pid=$!
  wait "$BACKGROUND_PID" || rc=$?
  BACKGROUND_PID=
  wait "$tail_pid" || true
  if [ "$rc" -ne 0 ]; then
    echo "test.sh: building $what failed (exit $rc; see its output above)" >&2
    exit "$rc"
  fi
}

# The sanitizer tree: clang with AddressSanitizer (leak detection on) and
# UndefinedBehaviorSanitizer, no recovery, over the whole suite and the
# libFuzzer targets. The suite runs again there, then each fuzzer briefly on
# its seed corpus (ten seconds each unless CORVANEL_FUZZ_SECONDS says
# otherwise: the run's fuzzing time stays what ten fuzzers had at twenty
# seconds as fuzzers are added). Leak suppressions (tests/sanitizer/lsan.supp)
# name only libraries outside the project. Any failure of any run fails the
# script.
SAN_BUILD="${CORVANEL_SAN_BUILD_DIR:-$ROOT/build-san}"
# The sanitizer tree has the main tree's line tables (common.sh), enough for
# the sanitizers' reports. The Windows tree carries no debug information at
# all: nothing reads it there (Wine's debugger is off, and no test symbolizes
# an address), and it cost its compiles and links time.
TEST_TREE_FLAGS=("${CORVANEL_OPTIMISED_FLAGS[@]}" -DCORVANEL_TESTS_WHOLE_PROGRAMS=ON)
WIN_TREE_FLAGS=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG"
  -DCORVANEL_TESTS_WHOLE_PROGRAMS=ON)
build_sanitizer_tree() {
  CC=clang CXX=clang++ cmake -S "$ROOT" -B "$SAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${TEST_TREE_FLAGS[@]}" \
    -DCORVANEL_DEPS="$CORVANEL_DEPS" -DCORVANEL_BUILD_TESTS=ON -DCORVANEL_BUILD_BENCHMARKS=OFF -DCORVANEL_BUILD_FUZZERS=ON -DCORVANEL_SANITIZE=ON \
    -DCORVANEL_FUZZ_SECONDS="${CORVANEL_FUZZ_SECONDS:-10}" >/dev/null
  cmake --build "$SAN_BUILD" -j "$JOBS"
}
WIN_BUILD="${CORVANEL_WIN_BUILD_DIR:-$ROOT/build-win64}"
build_windows_tree() {
  cmake -S "$ROOT" -B "$WIN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${WIN_TREE_FLAGS[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" -DCMAKE_CROSSCOMPILING_EMULATOR="$ROOT/tests/windows/wine-run.sh" \
    -DCORVANEL_DEPS="$CORVANEL_DEPS" -DCORVANEL_BUILD_TESTS=ON -DCORVANEL_BUILD_BENCHMARKS=OFF -DCORVANEL_BUILD_FUZZERS=OFF >/dev/null
  cmake --build "$WIN_BUILD" -j "$JOBS"
}

SAN_BUILD_LOG="$SAN_BUILD/Testing/background-build.log"
background_build "$SAN_BUILD_LOG" build_sanitizer_tree

main_rc=0
( cd "$BUILD" && xvfb-run -a -s "$XVFB_ARGS" \
  ctest --no-tests=error --output-on-failure -j "$JOBS" --timeout 900 "$@" ) || main_rc=$?

finish_background_build "the sanitizer tree" "$SAN_BUILD_LOG"
if [ "$CORVANEL_WINDOWS" = 1 ]; then
  WIN_BUILD_LOG="$WIN_BUILD/Testing/background-build.log"
  background_build "$WIN_BUILD_LOG" build_windows_tree
fi
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$ROOT/tests/sanitizer/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
san_rc=0
( cd "$SAN_BUILD" && LD_PRELOAD="$SAN_BUILD/tests/libcorvanel_keep_modules.so" xvfb-run -a -s "$XVFB_ARGS" \
  ctest --no-tests=error --output-on-failure -j "$JOBS" --timeout 900 -LE fuzz "$@" ) || san_rc=$?
fuzz_rc=0
( cd "$SAN_BUILD" && ctest --no-tests=error --output-on-failure -j "$JOBS" -L fuzz ) || fuzz_rc=$?

# The Windows tree (unless CORVANEL_WINDOWS=0): the program and the whole
# suite (no benchmarks, no fuzzers) cross-built with mingw-w64 and run under
# Wine inside Xvfb (Wine's Vulkan reaches lavapipe only with an X display),
# with one wineserver for the whole run (one left running by an earlier run
# of the prefix is taken over) and Wine's debugger off (a crashing test would
# start it and hang). Exit codes reach Linux modulo 256: tests
# compare the program's own codes. Wine's windows are unmanaged (set in the
# prefix at every run, so a cached prefix gets it too): with no window manager
# on Xvfb, Wine otherwise waits about 2 s for one whenever a window is hidden
# or closed. Only a speed-up: if it cannot be set the tests still run, after
# a message. One more test runs at a time than there are cores: the programs
# under Wine leave about a third of the processors idle (waiting on Wine's
# server and on process start-up), which the extra one fills.
win_rc=0
if [ "$CORVANEL_WINDOWS" = 1 ]; then
  finish_background_build "the Windows tree" "$WIN_BUILD_LOG"
  export WINEPREFIX="${CORVANEL_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/corvanel-wine}"
  export WINEDEBUG=-all WINEDLLOVERRIDES="winedbg.exe=d;mscoree,mshtml="
  # Each failing run's exit code and duration, printed after the summary.
  export CORVANEL_WINE_FAILURES="$WIN_BUILD/Testing/wine-failures.log"
  mkdir -p "$WIN_BUILD/Testing" && rm -f "$CORVANEL_WINE_FAILURES"
  ( cd "$WIN_BUILD" && xvfb-run -a -s "$XVFB_ARGS" \
    sh -c 'mkdir -p "$WINEPREFIX" && { wineserver -p 2>/dev/null || true; } \
             && { wineboot -i >/dev/null 2>&1 || { echo "test.sh: wineboot -i failed in $WINEPREFIX" >&2; false; }; } \
             && { wine reg add "HKCU\\Software\\Wine\\X11 Driver" /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 \
                  || echo "test.sh: cannot set Managed=N in $WINEPREFIX: the tests run with managed windows" >&2; } \
             && ctest --no-tests=error --output-on-failure -j "$(($0 + 1))" --timeout 600 "$@"
           rc=$?; wineserver -k; exit $rc' \
    "$JOBS" "$@" ) || win_rc=$?
  if [ -s "$CORVANEL_WINE_FAILURES" ]; then
    echo "test.sh: failing runs under Wine:" >&2
    cat "$CORVANEL_WINE_FAILURES" >&2
  fi
fi

if [ "$main_rc" -ne 0 ]; then
  echo "test.sh: the main tests failed (see the summary further up)" >&2
  exit "$main_rc"
fi
if [ "$san_rc" -ne 0 ]; then
  echo "test.sh: the tests failed in the sanitizer tree (see its summary further up)" >&2
  exit "$san_rc"
fi
if [ "$win_rc" -ne 0 ]; then
  echo "test.sh: the tests failed in the Windows tree under Wine (see its summary further up)" >&2
  exit "$win_rc"
fi
exit "$fuzz_rc"
