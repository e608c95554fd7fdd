#!/usr/bin/env bash
# One-time (and idempotent) set-up of a Debian 12 machine for building Corvanel.
# Installs the Debian packages by name and builds SDL 3, Dear ImGui and the
# Vulkan Memory Allocator header from Debian's source packages into a cached
# prefix (default /opt/corvanel-deps, override with CORVANEL_DEPS). With
# CORVANEL_WINDOWS=1 also the cross compiler, Wine and the Windows
# cross-build prefix (scripts/setup-windows.sh).
set -euo pipefail

DEPS="${CORVANEL_DEPS:-/opt/corvanel-deps}"
SDL_SERIES_SUITE=trixie     # libsdl3 3.2 series
IMGUI_SUITE=sid             # imgui 1.92 series
VMA_SUITE=sid               # vulkan-memory-allocator (header only)
STAMP_VERSION=3             # bump when the way the prefix is built changes

say()  { printf 'setup: %s\n' "$*" >&2; }
fail() { printf 'setup: FAILED: %s\n' "$1" >&2; [ $# -gt 1 ] && printf 'setup: what to do: %s\n' "$2" >&2; exit 1; }

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || fail "this script installs packages and must run as root" "run it as root or install sudo"
  SUDO="sudo"
fi

PACKAGES=(
  build-essential g++ clang libclang-rt-14-dev lld cmake ninja-build ccache pkg-config git dpkg-dev
  libvulkan-dev libvulkan-volk-dev vulkan-validationlayers mesa-vulkan-drivers vulkan-tools
  glslang-tools glslc spirv-tools
  nlohmann-json3-dev libmpeg2-4-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xorriso openssl
  libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxfixes-dev libxi-dev libxss-dev libxtst-dev
  libxkbcommon-dev libwayland-dev wayland-protocols libdecor-0-dev libegl-dev libgl-dev
  libpulse-dev libpipewire-0.3-dev libasound2-dev libudev-dev libdbus-1-dev libibus-1.0-dev libdrm-dev libgbm-dev
)
if [ "${CORVANEL_WINDOWS:-0}" = 1 ]; then
  # The Windows cross build (scripts/setup-windows.sh) and its test run.
  PACKAGES+=(mingw-w64 gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

SRC_LIST=/etc/apt/sources.list.d/corvanel-src.sources
need_update=0
if [ ! -f "$SRC_LIST" ]; then
  # Source entries only: binary packages from newer suites would pull a newer C library.
  $SUDO tee "$SRC_LIST" >/dev/null <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: trixie sid
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  need_update=1
fi

if [ ${#missing[@]} -gt 0 ] || [ $need_update -eq 1 ]; then
  say "apt-get update"
  $SUDO apt-get update -qq || fail "apt-get update failed" "check the network access to Debian's package servers and run the script again"
fi
if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" \
    || fail "could not install Debian packages: ${missing[*]}" "run 'apt-get update' and the script again; check that the machine runs Debian 12"
fi

# --- Source packages ---------------------------------------------------------
jobs=$(nproc 2>/dev/null || echo 2)
mkdir -p "$DEPS"
work="$DEPS/src"
# Sources are unpacked afresh on every run that needs them: a folder left by
# an interrupted run is never trusted.
rm -rf "$work"
mkdir -p "$work"

fetch_source() { # name suite -> prints unpacked dir
  local name=$1 suite=$2 dir
  dir=$(find "$work" -maxdepth 1 -type d -name "${name}-*" | sort | tail -n 1)
  if [ -z "$dir" ]; then
    ( cd "$work" && apt-get source -qq -t "$suite" "$name" >&2 ) \
      || ( cd "$work" && apt-get source -qq "$name/$suite" >&2 ) \
      || fail "apt-get source $name ($suite) failed" "run 'apt-get update' (the script adds deb-src entries for trixie and sid in $SRC_LIST) and try again"
    dir=$(find "$work" -maxdepth 1 -type d -name "${name}-*" | sort | tail -n 1)
  fi
  [ -n "$dir" ] || fail "source of $name was not unpacked" "remove $work and run the script again"
  printf '%s\n' "$dir"
}

# SDL 3: built and installed into $DEPS/sdl3-<version>; the stamp file is written last,
# so a half-built prefix is never trusted.
sdl_prefix_ok() { [ -f "$1/.corvanel-ok-$STAMP_VERSION" ] && [ -f "$1/lib/cmake/SDL3/SDL3Config.cmake" ]; }
current=$(find "$DEPS" -maxdepth 1 -type d -name 'sdl3-*' | sort -V | tail -n 1)
if [ -z "$current" ] || ! sdl_prefix_ok "$current"; then
  src=$(fetch_source libsdl3 "$SDL_SERIES_SUITE")
  ver=$(basename "$src" | sed 's/^libsdl3-//')
  prefix="$DEPS/sdl3-$ver"
  rm -rf "$prefix" "$src/build-corvanel"
  say "building SDL $ver into $prefix"
  cmake -S "$src" -B "$src/build-corvanel" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX="$prefix" -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF -DSDL_STATIC=OFF -DSDL_SHARED=ON \
      -DCMAKE_INSTALL_LIBDIR=lib >/dev/null \
    && cmake --build "$src/build-corvanel" -j "$jobs" >/dev/null \
    && cmake --install "$src/build-corvanel" >/dev/null \
    || { rm -rf "$prefix"; fail "building SDL 3 failed" "see the messages above; remove $DEPS and run the script again"; }
  touch "$prefix/.corvanel-ok-$STAMP_VERSION"
  rm -rf "$src/build-corvanel"
  current="$prefix"
fi
ln -sfn "$(basename "$current")" "$DEPS/sdl3"

# Dear ImGui: our CMake compiles its sources; keep an unpacked copy.
if [ ! -f "$DEPS/imgui/.corvanel-ok-$STAMP_VERSION" ]; then
  src=$(fetch_source imgui "$IMGUI_SUITE")
  rm -rf "$DEPS/imgui.tmp"; mkdir -p "$DEPS/imgui.tmp"
  cp "$src"/*.h "$src"/*.cpp "$DEPS/imgui.tmp/" 2>/dev/null || fail "imgui source layout not recognised" "remove $work and run again"
  mkdir -p "$DEPS/imgui.tmp/backends"
  cp "$src"/backends/imgui_impl_sdl3.* "$src"/backends/imgui_impl_vulkan.* "$DEPS/imgui.tmp/backends/" \
    || fail "imgui's SDL3/Vulkan back ends are missing" "the imgui source package must be 1.92 or newer"
  grep -q 'IMGUI_VERSION_NUM *192' "$DEPS/imgui.tmp/imgui.h" || fail "imgui is not of the 1.92 series" "check the sid imgui source package"
  touch "$DEPS/imgui.tmp/.corvanel-ok-$STAMP_VERSION"
  rm -rf "$DEPS/imgui"; mv "$DEPS/imgui.tmp" "$DEPS/imgui"
fi

# Vulkan Memory Allocator: header only.
if [ ! -f "$DEPS/vma/.corvanel-ok-$STAMP_VERSION" ]; then
  src=$(fetch_source vulkan-memory-allocator "$VMA_SUITE")
  hdr=$(find "$src" -name vk_mem_alloc.h | head -n 1)
  [ -n "$hdr" ] || fail "vk_mem_alloc.h not found in the VMA source" "remove $work and run again"
  rm -rf "$DEPS/vma.tmp"; mkdir -p "$DEPS/vma.tmp/include"
  cp "$hdr" "$DEPS/vma.tmp/include/"
  touch "$DEPS/vma.tmp/.corvanel-ok-$STAMP_VERSION"
  rm -rf "$DEPS/vma"; mv "$DEPS/vma.tmp" "$DEPS/vma"
fi

rm -rf "$work"
say "dependencies ready in $DEPS"

# The Windows x64 prefix, in $DEPS/win64.
if [ "${CORVANEL_WINDOWS:-0}" = 1 ]; then
  bash "$(dirname "${BASH_SOURCE[0]}")/setup-windows.sh"
fi
