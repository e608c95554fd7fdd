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

cd "$BUILD"
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --output-on-failure -j "$JOBS" --timeout 900 "$@"
