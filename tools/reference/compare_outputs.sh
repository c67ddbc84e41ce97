#!/usr/bin/env bash
# Byte comparison of two programs' output files (every fort.* a run writes) on
# the wedge and flat decks of the studies and the examples, with and without
# the march's scheme options in both engines: for a change that must leave
# every result as it was.  Prints one line per run, "same" or "DIFFERENT",
# and exits 1 if any differs.
# Usage: tools/reference/compare_outputs.sh OLD/pemarch NEW/pemarch [jobs]
set -euo pipefail
old=$(realpath "${1:?usage: $0 old/pemarch new/pemarch [jobs]}")
new=$(realpath "${2:?usage: $0 old/pemarch new/pemarch [jobs]}")
jobs=${3:-4}
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/decks"
cp "$here/examples/wedge/input-150m.txt" "$work/decks/wedge-example-150m.txt"
cp "$here/examples/wedge/input-30m.txt" "$work/decks/wedge-example-30m.txt"
cp "$here/examples/pekeris/input.txt" "$work/decks/pekeris-example.txt"
cp "$here/tests/data/scheme/thermocline.txt" "$work/decks/thermocline.txt"
cp "$here/bench/cases/wedge-fine.txt" "$work/decks/wedge-fine.txt"
python3 - "$here/tools/reference" "$work/decks" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import decks
for dz in (0.5, 0.25, 0.1, 0.05):
    for z in (30.0, 150.0):
        open(f"{sys.argv[2]}/wedge-dz{dz}-{z:g}m.txt", "w").write(decks.deck(dz, 10 * dz, receiver=z))
open(f"{sys.argv[2]}/flat-dz0.25.txt", "w").write(decks.deck(0.25, 2.5, flat=True))
PY

options=("" "--seafloor exact --precision float" "--seafloor exact --precision double"
  "--rotation 45 --seafloor exact" "--rotation 30 --seafloor exact --precision float")
one() {  # one DECK OPTIONS: runs both programs, compares every file they write
  local deck=$1 opts=$2 dir
  dir=$work/runs/$(basename "$deck" .txt)${opts// /_}
  mkdir -p "$dir/old" "$dir/new"
  # shellcheck disable=SC2086
  (cd "$dir/old" && "$old" $opts "$deck" >console 2>&1) || true
  # shellcheck disable=SC2086
  (cd "$dir/new" && "$new" $opts "$deck" >console 2>&1) || true
  if diff -r -q "$dir/old" "$dir/new" >/dev/null; then verdict=same; else verdict=DIFFERENT; fi
  printf '%-10s %-28s %s (%s)\n' "$verdict" "$(basename "$deck")" "${opts:-default}" \
    "$(cd "$dir/new" && ls | tr '\n' ' ')"
}
export -f one
export old new work
for deck in "$work"/decks/*.txt; do
  for opts in "${options[@]}"; do printf '%s\0%s\0' "$deck" "$opts"; done
done | xargs -0 -n 2 -P "$jobs" bash -c 'one "$0" "$1"' | sort -k2 | tee "$work/verdicts"
! grep -q DIFFERENT "$work/verdicts"
