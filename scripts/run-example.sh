#!/usr/bin/env bash
# Installs what is missing, builds, and runs kord on the bundled example.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
cd "$root/examples"
if [ -f kord.drv ]; then
  "$root/build/bin/kord" kord.drv
else
  "$root/build/bin/kord"
fi
