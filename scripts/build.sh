#!/usr/bin/env bash
# Configures and builds into build/ (or the directory given as $BUILD_DIR).
# Extra arguments go to CMake, e.g. -DKORD_SANITIZE=ON. CMake's status lines
# stay visible (a skipped benchmark is reported there).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" "$@"
cmake --build "$build" -j "$(nproc)"
