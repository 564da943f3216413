#!/usr/bin/env bash
# Installs what is missing, builds kord alone (not the tests or the
# benchmarks), and runs it on the bundled example in examples/kord/. The run
# writes its output files next to the drive file, in examples/kord/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build"
cmake --build "$build" -j "$(nproc)" --target kord
# Names in a drive file are relative to the current directory: run from the
# example's own directory.
cd "$root/examples/kord"
"$build/bin/kord" kord.drv
