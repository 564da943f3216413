#!/usr/bin/env bash
# Installs what is missing, builds kord alone (not the tests or the
# benchmarks), and runs it on the realistic network of examples/network/ and
# on the four-site example of examples/kord/. Each run writes its output files
# next to its drive file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build"
cmake --build "$build" -j "$(nproc)" --target kord
# Names in a drive file are relative to the current directory: run from the
# example's own directory.
# The realistic network: its sub-files come from the script beside it (fixed
# seed, the same files every time); kord writes the report, the modified
# network, mapping, baseline and deformation files there; compare.py prints
# the recovered velocities beside the true ones.
cd "$root/examples/network"
python3 make_network.py
"$build/bin/kord" network.drv
python3 compare.py
# The same network with each resolution mode ("resolu" r, a and p): r and a
# fill the report's reso column and print the constraint-reduced dimension,
# p adds the perturbation resolution of the filter to the statistics block.
for mode in r a p; do
  sed -e "s/^ resolu: .*/ resolu: $mode/" -e "s/kord\./kord_$mode./g" network.drv > "network_$mode.drv"
  "$build/bin/kord" "network_$mode.drv" | grep -E "constraint reduced dimension|Normal stop"
done
# The four-site example: every list kord reads, no real solution.
cd "$root/examples/kord"
"$build/bin/kord" kord.drv
