#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
export BUILD_DIR=${BUILD_DIR:-$root/build-test}
"$root/scripts/build.sh" -DKORD_SANITIZE=ON -DKORD_BENCH=OFF -DCMAKE_BUILD_TYPE=Sanitize
cd "$BUILD_DIR"
ctest --output-on-failure -j "$(nproc)"
