#!/usr/bin/env bash
# The sweep of hand edits over the examples: every text input of every
# example folder (examples/network made by its script first) and of the
# tests' fixture runs (the table in tests/sweep/sweep.cpp) edited one small
# edit at a time at seeded positions, each edit run through the folder's
# programs beside the unedited copy and sorted into same, named, documented,
# silent or fault.
#
#   bash scripts/edit-sweep.sh [options] [--out FILE]
#
# Options (those of sweep_edits_test): --seed N (1), --edits N (edits of
# each kind in each text file, 3), --sample N (only N of each file's edits),
# --per-run N (in place of the edits of each file, N edits of each kind on
# each command, in a file it reads drawn per command and kind), -j N (runs
# at a time, the number of cores), --example FOLDER (only that folder, or
# the fixture runs below it: tests for all of them; repeatable), --kinds
# KIND,... (blank-to-tab, tab-column-1, tab-after-last-word, comment-word,
# last-word-deleted, word-shifted, line-doubled, blank-line-after,
# comma-for-point, case-changed, nbsp-for-blank, middle-value-left-out),
# --time-limit S (60: the least time a run may take; 10 times the unedited
# run's time when more). The table goes to FILE (edit-sweep.txt in the build
# directory unless given). Builds the programs and the sweep in build/ (or
# $BUILD_DIR) first. Exits 1 when an edit is silent or a fault.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" > /dev/null
cmake --build "$build" -j "$(nproc)" --target sweep_edits_test > /dev/null
out=()
case " $* " in
  *" --out "*) ;;
  *) out=(--out "$build/edit-sweep.txt") ;;
esac
exec "$build/bin/sweep_edits_test" --full "$@" "${out[@]}"
