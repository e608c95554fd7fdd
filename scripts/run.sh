#!/usr/bin/env bash
# Sets up the machine (first time only), builds Corvanel and runs it with the
# given arguments, for example: scripts/run.sh --iso ~/games/disc.iso
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
corvanel_setup
corvanel_build -DCORVANEL_BUILD_TESTS=OFF -DCORVANEL_BUILD_BENCHMARKS=OFF
exec "$BUILD/bin/corvanel" "$@"
