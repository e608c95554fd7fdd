#!/usr/bin/env bash
# Builds the Windows x64 package: a folder with corvanel.exe and the one DLL it
# needs (SDL3.dll; the C and C++ runtimes are linked in, vulkan-1.dll comes
# with the graphics driver), ready to copy to a Windows machine.
#   scripts/package-windows.sh [extra cmake arguments...]
# Output: dist/corvanel-<version>-windows-x64/ (and a .zip of it when zip is
# installed).
export CORVANEL_WINDOWS=1  # the set-up includes the Windows prefix
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
corvanel_setup
PKG_BUILD="${CORVANEL_WIN_PACKAGE_BUILD_DIR:-$ROOT/build-win64-release}"
cmake -S "$ROOT" -B "$PKG_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" -DCORVANEL_DEPS="$CORVANEL_DEPS" \
  -DCORVANEL_BUILD_TESTS=OFF -DCORVANEL_BUILD_BENCHMARKS=OFF -DCORVANEL_BUILD_FUZZERS=OFF "$@" >/dev/null
cmake --build "$PKG_BUILD" -j "$JOBS" --target corvanel
version=$(sed -n 's/^project(Corvanel VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
out="$ROOT/dist/corvanel-$version-windows-x64"
rm -rf "$out"
mkdir -p "$out"
cp "$PKG_BUILD/bin/corvanel.exe" "$PKG_BUILD/bin/SDL3.dll" "$out/"
# Debug information stays in the build tree; the package carries the code only.
x86_64-w64-mingw32-strip --strip-debug "$out/corvanel.exe"
cp "$ROOT/README.md" "$out/README.md"
if command -v zip >/dev/null; then
  ( cd "$(dirname "$out")" && rm -f "$(basename "$out").zip" && zip -qr "$(basename "$out").zip" "$(basename "$out")" )
fi
echo "package-windows: $out"
