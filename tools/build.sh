#!/usr/bin/env bash
# Configures into build/ (or $REELWRIGHT_BUILD_DIR) and builds with every core.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${REELWRIGHT_BUILD_DIR:-$root/build}
launcher=()
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" "${launcher[@]}" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
