#!/usr/bin/env bash
# Whole-run cost of the march's scheme options, side by side in one run: each
# case runs with and without its option, in turn, so that both see the same
# load; wall time, median of N runs, and their ratio.  The rotation against
# the default step on the same grid in double precision (the engine auto
# takes for a rotated step on these grids); the exact seafloor against the
# midpoint rule on the wedge, where the seafloor moves every step.
# Usage: bench/scheme-cases.sh build/pemarch [runs]
set -euo pipefail
program=$(realpath "${1:?usage: $0 path/to/pemarch [runs]}")
runs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# once INPUT OPTIONS...: the wall time of one run, in seconds.
once() {
  local input=$1
  shift
  rm -rf "${work:?}/run" && mkdir -p "$work/run"
  (cd "$work/run" && /usr/bin/time -f %e "$program" "$@" "$input" >/dev/null 2>"$work/time")
  tail -1 "$work/time"
}

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# pair LABEL INPUT "BASE OPTIONS" "OPTIONS": medians of both and the ratio.
pair() {
  local label=$1 input=$2 base=$3 with=$4 r
  : >"$work/base" && : >"$work/with"
  for ((r = 0; r < runs; ++r)); do
    # shellcheck disable=SC2086
    once "$input" $base >>"$work/base"
    # shellcheck disable=SC2086
    once "$input" $with >>"$work/with"
  done
  local b w
  b=$(median <"$work/base") && w=$(median <"$work/with")
  printf '%-58s %8s %8s %6s\n' "$label" "$b" "$w" "$(awk -v a="$w" -v b="$b" 'BEGIN {printf "%.2f", a / b}')"
}

echo "machine: $(lscpu | awk -F': +' '/Model name/ {print $2}'), $(nproc) hardware threads; load: $(uptime | sed 's/.*load average: //')"
echo "program: $program; median of $runs runs"
printf '%-58s %8s %8s %6s\n' case "base (s)" "with (s)" ratio
pair "range-independent, double: --rotation 45" "$here/cases/range-independent.txt" \
  "--precision double" "--precision double --rotation 45"
pair "wedge dz 0.1 dr 1, double: --rotation 45" "$here/cases/wedge-fine.txt" \
  "--precision double" "--precision double --rotation 45"
pair "wedge example (dz 0.5 dr 5), float: --seafloor exact" "$here/../examples/wedge/input-150m.txt" \
  "--precision float" "--precision float --seafloor exact"
pair "wedge dz 0.1 dr 1, double: --seafloor exact" "$here/cases/wedge-fine.txt" \
  "--precision double" "--precision double --seafloor exact"
pair "wedge dz 0.1 dr 1, double: --rotation 45 --seafloor exact" "$here/cases/wedge-fine.txt" \
  "--precision double" "--precision double --rotation 45 --seafloor exact"
