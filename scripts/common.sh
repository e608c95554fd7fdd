# Shared by run.sh and test.sh: set-up, then configure and build one tree.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The tree corvanel_build configures and builds: test.sh's build/ (or
# CORVANEL_BUILD_DIR); run.sh sets its own.
BUILD="${CORVANEL_BUILD_DIR:-$ROOT/build}"
JOBS="${CORVANEL_JOBS:-$(nproc 2>/dev/null || echo 2)}"
# The dependency prefix the set-up fills; every tree is configured with it.
export CORVANEL_DEPS="${CORVANEL_DEPS:-/opt/corvanel-deps}"
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/corvanel-ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# Paths below the source root are hashed relative to it, and the working
# folder (part of the debug information) is left out of the hash. A clone in
# another folder still hits the cache for the files compiled on their own;
# the batched files and those using a precompiled header name the clone's
# folder, and a clone elsewhere compiles them again. The same folder (a CI
# workspace) hits for all of them.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
# The test programs share a precompiled header: the cache may serve files
# compiled with it (its definitions and time macros are the build's own).
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros}"
# A compile the cache has not seen is run once, not twice: without this the
# cache first runs the preprocessor over the file to look it up, which cost a
# cold build about a tenth of its time. The cache finds its entries from the
# dependency lists the compiler writes for ninja instead.
export CCACHE_DEPEND="${CCACHE_DEPEND:-1}"

corvanel_setup() { bash "$ROOT/scripts/setup.sh"; }

# corvanel_build [extra cmake arguments...]
# The tree is compiled with clang (CC/CXX choose another compiler for a new
# tree): it compiles the project's files in about two thirds of GCC's time.
# Optimised, with line tables (-g1) rather than full debug information: crash
# reports, sanitizer reports and debugger backtraces name functions, files
# and lines all the same, and compiles take about a third less time. Configure
# a tree of your own with -g for a debugger that shows variables.
CORVANEL_OPTIMISED_FLAGS=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
corvanel_build() {
  CC="${CC:-clang}" CXX="${CXX:-clang++}" cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "${CORVANEL_OPTIMISED_FLAGS[@]}" -DCORVANEL_DEPS="$CORVANEL_DEPS" "$@" >/dev/null
  cmake --build "$BUILD" -j "$JOBS"
}
