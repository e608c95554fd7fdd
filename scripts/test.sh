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

# The fuzz tree: clang with libFuzzer and AddressSanitizer, only the fuzz
# targets and the libraries they need; each fuzzer runs briefly on its seed
# corpus as a ctest test. Its summary is the last output; any failure of
# either run fails the script.
FUZZ_BUILD="${CORVANEL_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
SAN="-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$FUZZ_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVANEL_BUILD_TESTS=OFF -DCORVANEL_BUILD_BENCHMARKS=OFF -DCORVANEL_BUILD_FUZZERS=ON \
  -DCMAKE_C_FLAGS="$SAN" -DCMAKE_CXX_FLAGS="$SAN" >/dev/null
cmake --build "$FUZZ_BUILD" -j "$JOBS" --target corvanel_fuzzers
fuzz_rc=0
( cd "$FUZZ_BUILD" && ctest --output-on-failure -j "$JOBS" -L fuzz ) || fuzz_rc=$?

if [ "$main_rc" -ne 0 ]; then
  echo "test.sh: the main tests failed (see the summary further up)" >&2
  exit "$main_rc"
fi
exit "$fuzz_rc"
