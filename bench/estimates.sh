#!/usr/bin/env bash
# The run-time estimate of --check against the run: for each deck and each
# set of options, the estimate's "run time" (and its march part), the
# rebuilds it counts, and the median wall time of N runs (to the microsecond,
# the process included).  With a second program (the program before a
# change), its estimate stands beside: the runs are of the first program.
# Usage:
#   bench/estimates.sh build/pemarch [runs] [other-pemarch]
# DECKS="a.txt b.txt" and OPTIONS="|--seafloor exact" (sets split at |) choose
# what is run; by default the wedge example with and without --seafloor exact.
set -euo pipefail
program=$(realpath "${1:?usage: $0 path/to/pemarch [runs] [other-pemarch]}")
runs=${2:-9}
other=${3:+$(realpath "$3")}
here=$(cd "$(dirname "$0")" && pwd)
decks=${DECKS:-$here/../examples/wedge/input-150m.txt}
IFS='|' read -r -a option_sets <<< "${OPTIONS:-|--seafloor exact}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# estimate PROGRAM DECK OPTIONS...: "seconds rebuilds" from the check's summary.
estimate() {
  local prog=$1 deck=$2
  shift 2
  "$prog" --check --precision float --threads 1 -C "$work/check" "$@" "$deck" |
    awk '/^  environment/ {for (i = 1; i <= NF; i++) if ($(i + 1) == "operator") r = $i}
         /^  run time/ {t = $4} END {print t, r}'
}

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

printf '%-28s %-18s %10s %9s %10s' deck options estimate rebuilds measured
[[ -n $other ]] && printf ' %16s %9s' "estimate before" rebuilds
printf '\n'
for deck in $decks; do
  for options in "${option_sets[@]}"; do
    read -r -a args <<< "$options"
    read -r seconds rebuilds < <(estimate "$program" "$deck" "${args[@]}")
    times=()
    for ((k = 0; k < runs; k++)); do
      rm -rf "$work/run" && mkdir -p "$work/run"
      start=$EPOCHREALTIME
      "$program" --precision float --threads 1 --no-progress -C "$work/run" "${args[@]}" "$deck" >/dev/null
      end=$EPOCHREALTIME
      times+=("$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.4f", b - a}')")
    done
    measured=$(printf '%s\n' "${times[@]}" | median)
    printf '%-28s %-18s %10s %9s %10s' "$(basename "$(dirname "$deck")")/$(basename "$deck")" \
      "${options:-(default)}" "$seconds" "$rebuilds" "$measured"
    if [[ -n $other ]]; then
      read -r before before_rebuilds < <(estimate "$other" "$deck" "${args[@]}")
      printf ' %16s %9s' "$before" "$before_rebuilds"
    fi
    printf '\n'
  done
done
