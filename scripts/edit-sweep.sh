#!/usr/bin/env bash
# The sweep of one-character edits over the examples: every text input of
# every example folder edited one character at a time at seeded positions,
# each edit run through the example's programs beside the unedited copy and
# sorted into same, named, documented, silent or fault.
#
#   bash scripts/edit-sweep.sh [options] [--out FILE]
#
# Options (those of sweep_edits_test): --seed N (1), --edits N (edits of
# each kind in each text file, 3), --sample N (only N of each file's edits),
# -j N (runs at a time, the number of cores), --example FOLDER (only that
# folder; repeatable), --kinds KIND,... (blank-to-tab, tab-column-1,
# tab-after-last-word, comment-word, last-word-deleted, word-shifted),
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
