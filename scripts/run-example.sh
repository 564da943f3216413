#!/usr/bin/env bash
# Installs what is missing, builds every program into build/bin/ (not the
# tests or the benchmarks), and runs kord on the realistic network of
# examples/network/ and on the four-site example of examples/kord/. Each run
# writes its output files next to its drive file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build"
cmake --build "$build" -j "$(nproc)" --target programs
echo
echo "== The programs are in $build/bin/: put them on your PATH with"
echo "   export PATH=$build/bin:\$PATH"
# Names in a drive file are relative to the current directory: run from the
# example's own directory.
# The realistic network: its sub-files come from the script beside it (fixed
# seed, the same files every time); kord writes the report, the modified
# network, mapping, baseline and deformation files there; compare.py prints
# the recovered velocities beside the true ones.
cd "$root/examples/network"
echo
echo "== kord on the realistic network (examples/network/network.drv): progress and statistics"
python3 make_network.py
"$build/bin/kord" network.drv
echo
echo "== Recovered velocities beside the true ones (examples/network/compare.py)"
python3 compare.py
# The same network with each resolution mode ("resolu" r, a and p): r and a
# fill the report's reso column and print the constraint-reduced dimension,
# p adds the perturbation resolution of the filter to the statistics block.
echo
echo "== The network with each resolution mode (resolu r, a, p): constraint-reduced dimension and end of run"
for mode in r a p; do
  sed -e "s/^ resolu: .*/ resolu: $mode/" -e "s/kord\./kord_$mode./g" network.drv > "network_$mode.drv"
  echo "-- resolu: $mode (results in examples/network/kord_$mode.*)"
  "$build/bin/kord" "network_$mode.drv" | grep -E "constraint reduced dimension|Normal stop"
done
# The four-site example: every list kord reads, no real solution.
cd "$root/examples/kord"
echo
echo "== kord on the four-site example (examples/kord/kord.drv): progress and statistics"
"$build/bin/kord" kord.drv
echo
echo "== Results"
echo "   examples/network/: kord.out (report), kord.net, kord.map, kord.bas, kord.def, kord.snx, kord.str, kord.gam"
echo "   examples/network/: kord_r.*, kord_a.*, kord_p.* (the runs with each resolution mode)"
echo "   examples/kord/:    kord.out (report), kord.net, kord.map, kord.bas, kord.def, kord.scr, kord.snx, kord.str, kord.gam"
