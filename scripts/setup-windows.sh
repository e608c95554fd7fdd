#!/usr/bin/env bash
# The Windows x64 prefix for the cross build (scripts/setup.sh runs this after
# the Linux part; it can also run alone). Cross-builds with mingw-w64, into
# $CORVANEL_DEPS/win64 (default /opt/corvanel-deps/win64):
#   sdl3-<version>/  SDL 3 from the same Debian source package as the Linux build
#   libmpeg2/        libmpeg2 from Debian's mpeg2dec source package (static)
#   gtest/           GoogleTest from the sources libgtest-dev ships (static)
#   include/         the Vulkan, volk and nlohmann-json headers (and volk.c),
#                    copied so that /usr/include is never on the mingw include path
# Each part is trusted only when its stamp file, written last, is there.
# Needs the packages setup.sh installs (mingw-w64, libz-mingw-w64-dev, the
# Linux -dev packages whose headers are copied) and its deb-src entries.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DEPS="${CORVANEL_DEPS:-/opt/corvanel-deps}"
WIN="$DEPS/win64"
SDL_SERIES_SUITE=trixie     # libsdl3 3.2 series, as for Linux
STAMP_VERSION=1             # bump when the way this prefix is built changes
TOOLCHAIN="$ROOT/cmake/mingw-w64-x86_64-gcc.cmake"
HOST=x86_64-w64-mingw32

say()  { printf 'setup-windows: %s\n' "$*" >&2; }
fail() { printf 'setup-windows: FAILED: %s\n' "$1" >&2; [ $# -gt 1 ] && printf 'setup-windows: what to do: %s\n' "$2" >&2; exit 1; }

command -v "$HOST-g++-posix" >/dev/null || fail "$HOST-g++-posix is missing" "run scripts/setup.sh (it installs g++-mingw-w64-x86-64-posix)"

jobs="${CORVANEL_JOBS:-$(nproc 2>/dev/null || echo 2)}"
mkdir -p "$WIN"
work="$WIN/src"
rm -rf "$work"
mkdir -p "$work"

stamp_ok() { [ -f "$1/.corvanel-ok-$STAMP_VERSION" ]; }

# --- Headers -------------------------------------------------------------------
if ! stamp_ok "$WIN/include"; then
  rm -rf "$WIN/include.tmp"; mkdir -p "$WIN/include.tmp"
  for item in vulkan vk_video volk.h volk.c nlohmann; do
    [ -e "/usr/include/$item" ] || fail "/usr/include/$item is missing" "run scripts/setup.sh (libvulkan-dev, libvulkan-volk-dev, nlohmann-json3-dev)"
    cp -r "/usr/include/$item" "$WIN/include.tmp/"
  done
  touch "$WIN/include.tmp/.corvanel-ok-$STAMP_VERSION"
  rm -rf "$WIN/include"; mv "$WIN/include.tmp" "$WIN/include"
fi

# --- SDL 3 ---------------------------------------------------------------------
# Debian's source package strips the precompiled Direct3D shader headers, so the
# GPU API and the Direct3D renderers are off; Vulkan, WASAPI, XInput and HIDAPI stay.
current=$(find "$WIN" -maxdepth 1 -type d -name 'sdl3-*' | sort -V | tail -n 1)
if [ -z "$current" ] || ! stamp_ok "$current" || [ ! -f "$current/lib/cmake/SDL3/SDL3Config.cmake" ]; then
  ( cd "$work" && { apt-get source -qq -t "$SDL_SERIES_SUITE" libsdl3 >&2 || apt-get source -qq "libsdl3/$SDL_SERIES_SUITE" >&2; } ) \
    || fail "apt-get source libsdl3 ($SDL_SERIES_SUITE) failed" "run scripts/setup.sh first (it adds the deb-src entries), then 'apt-get update'"
  src=$(find "$work" -maxdepth 1 -type d -name 'libsdl3-*' | sort | tail -n 1)
  [ -n "$src" ] || fail "the SDL 3 source was not unpacked" "run the script again"
  ver=$(basename "$src" | sed 's/^libsdl3-//')
  prefix="$WIN/sdl3-$ver"
  rm -rf "$prefix"
  say "cross-building SDL $ver into $prefix"
  cmake -S "$src" -B "$src/build-win64" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
      -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF \
      -DSDL_STATIC=OFF -DSDL_SHARED=ON \
      -DSDL_GPU=OFF -DSDL_RENDER_D3D=OFF -DSDL_RENDER_D3D11=OFF -DSDL_RENDER_D3D12=OFF >/dev/null \
    && cmake --build "$src/build-win64" -j "$jobs" >/dev/null \
    && cmake --install "$src/build-win64" >/dev/null \
    || { rm -rf "$prefix"; fail "cross-building SDL 3 failed" "see the messages above; remove $WIN and run the script again"; }
  touch "$prefix/.corvanel-ok-$STAMP_VERSION"
  current="$prefix"
fi
ln -sfn "$(basename "$current")" "$WIN/sdl3"

# --- libmpeg2 ------------------------------------------------------------------
# The packaging tarball of mpeg2dec may be missing from the archive while the
# upstream tarball it lists is there: when 'apt-get source' stops half-way, the
# upstream tarball is used once its checksum matches the one in the signed
# source index.
if ! stamp_ok "$WIN/libmpeg2"; then
  ( cd "$work" && apt-get source -qq mpeg2dec >&2 ) || say "apt-get source mpeg2dec stopped half-way; using the upstream tarball"
  src=$(find "$work" -maxdepth 1 -type d -name 'mpeg2dec-*' | sort | tail -n 1)
  if [ -z "$src" ]; then
    tarball=$(find "$work" -maxdepth 1 -name 'mpeg2dec_*.orig.tar.*' | sort | tail -n 1)
    [ -n "$tarball" ] || fail "the mpeg2dec source could not be downloaded" "run 'apt-get update' and the script again"
    sum=$(sha256sum "$tarball" | cut -d' ' -f1)
    apt-cache showsrc mpeg2dec | awk '/^Checksums-Sha256:/{f=1;next} /^[^ ]/{f=0} f {print $1, $3}' \
      | grep -qx "$sum $(basename "$tarball")" \
      || fail "$(basename "$tarball") does not match the checksum in Debian's source index" "run 'apt-get update' and the script again"
    tar -xf "$tarball" -C "$work"
    src=$(find "$work" -maxdepth 1 -type d -name 'libmpeg2-*' -o -maxdepth 1 -type d -name 'mpeg2dec-*' | sort | tail -n 1)
    [ -n "$src" ] || fail "the mpeg2dec tarball did not unpack" "remove $work and run the script again"
  fi
  # The tarball's config.sub predates the x86_64-w64-mingw32 triplet.
  for f in config.sub config.guess; do
    [ -f "/usr/share/misc/$f" ] && [ -f "$src/.auto/$f" ] && cp "/usr/share/misc/$f" "$src/.auto/$f"
  done
  rm -rf "$WIN/libmpeg2"
  say "cross-building libmpeg2 into $WIN/libmpeg2"
  # mingw's GCC needs the inline keyword and the alignment given: configure's
  # own probes give duplicate inline definitions at link time and misaligned
  # tables that crash the SSE2 paths.
  ( cd "$src" && ./configure -q --host="$HOST" CC="$HOST-gcc-posix" --prefix="$WIN/libmpeg2" \
      --disable-shared --enable-static --disable-sdl --without-x \
      ac_cv_c_inline=__inline__ ac_cv_c_attribute_aligned=64 >/dev/null \
    && make -s -C libmpeg2 -j "$jobs" >/dev/null \
    && make -s -C libmpeg2 install >/dev/null \
    && make -s -C include install >/dev/null ) \
    || { rm -rf "$WIN/libmpeg2"; fail "cross-building libmpeg2 failed" "see the messages above; remove $WIN and run the script again"; }
  touch "$WIN/libmpeg2/.corvanel-ok-$STAMP_VERSION"
fi

# --- GoogleTest ------------------------------------------------------------------
if ! stamp_ok "$WIN/gtest"; then
  [ -f /usr/src/googletest/CMakeLists.txt ] || fail "/usr/src/googletest is missing" "run scripts/setup.sh (libgtest-dev)"
  rm -rf "$WIN/gtest"
  say "cross-building GoogleTest into $WIN/gtest"
  cmake -S /usr/src/googletest -B "$work/gtest-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_INSTALL_PREFIX="$WIN/gtest" -DCMAKE_INSTALL_LIBDIR=lib \
      -DBUILD_GMOCK=ON >/dev/null \
    && cmake --build "$work/gtest-build" -j "$jobs" >/dev/null \
    && cmake --install "$work/gtest-build" >/dev/null \
    || { rm -rf "$WIN/gtest"; fail "cross-building GoogleTest failed" "see the messages above; remove $WIN and run the script again"; }
  touch "$WIN/gtest/.corvanel-ok-$STAMP_VERSION"
fi

rm -rf "$work"
say "Windows dependencies ready in $WIN"
