#!/usr/bin/env bash
# Runs each fuzz target of tests/fuzz for a given time (libFuzzer, clang, with
# AddressSanitizer and UndefinedBehaviorSanitizer).
#
#   bash scripts/fuzz.sh <seconds> [target ...]     (default: every target)
#
# The build goes to build-fuzz/. Each target starts from its committed seed
# corpus (tests/fuzz/corpus/<target>, left as it is) and keeps what it finds
# in build-fuzz/corpus/<target>; a failing input is written to
# build-fuzz/artifacts/<target>/. Copy such an input to
# tests/fuzz/reproducers/<target>/ once the fault is mended: the normal test
# build replays it from then on. One core per target; FUZZ_JOBS targets at a
# time (default 1).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: bash scripts/fuzz.sh <seconds> [target ...]" >&2
  exit 2
fi
seconds=$1
shift
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(layout_writer fixed_reader free_reader drive qobs netfile sinex
           net_records stacov glf bern_neq neq_walk nq0 hfile mapping velocity series kelvard galdrin
           morvel_lists morvel_readers morvel_solutions morvel_job)
fi

"$root/scripts/install-deps.sh"
if ! command -v clang++ > /dev/null; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo > /dev/null || { echo "clang is missing: install it as root (apt-get install clang)" >&2; exit 1; }
    SUDO=sudo
  fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq clang
fi

build=$root/build-fuzz
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DKORD_FUZZ=ON -DKORD_TESTS=OFF -DKORD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" -j "${FUZZ_BUILD_JOBS:-3}" --target "${targets[@]/#/fuzz_}"

# One target: its log, and a line with its executions or its failure.
fuzz_one() {
  local t=$1
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
  local log=$build/fuzz_$t.log
  # Inputs as long as the longest seed (8 kB at least, 64 kB at most).
  local max_len
  max_len=$(find "$root/tests/fuzz/corpus/$t" -type f -printf '%s\n' | sort -n | tail -n 1)
  max_len=$(( max_len < 8192 ? 8192 : (max_len > 65536 ? 65536 : max_len) ))
  if "$build/bin/fuzz_$t" -max_total_time="$seconds" -runs="${FUZZ_RUNS:--1}" -timeout=10 -rss_limit_mb=2048 -max_len=$max_len \
       -print_final_stats=1 -artifact_prefix="$build/artifacts/$t/" \
       "$build/corpus/$t" "$root/tests/fuzz/corpus/$t" > "$log" 2>&1; then
    echo "== $t: $(grep -m1 'stat::number_of_executed_units' "$log" | awk '{print $2}') executions, no failure"
  else
    echo "== $t: FAILED: see $log and $build/artifacts/$t/"
    return 1
  fi
}

# FUZZ_JOBS targets at a time (default 1), one core each; FUZZ_RUNS ends a
# target after that many executions (before its time is up).
jobs=${FUZZ_JOBS:-1}
status=0
running=0
for t in "${targets[@]}"; do
  fuzz_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
