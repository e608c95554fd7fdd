#!/usr/bin/env bash
# Sets up the machine (first time only), builds Corvanel and runs it with the
# given arguments, for example: scripts/run.sh --iso ~/games/disc.iso
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
# A tree of its own, build-run/ (or CORVANEL_RUN_BUILD_DIR): test.sh's build/
# has the tests and the development program on, and sharing it, each command
# switched the other's settings back and rebuilt.
BUILD="${CORVANEL_RUN_BUILD_DIR:-$ROOT/build-run}"
corvanel_setup
corvanel_build -DCORVANEL_BUILD_TESTS=OFF -DCORVANEL_BUILD_BENCHMARKS=OFF
exec "$BUILD/bin/corvanel" "$@"
