#!/usr/bin/env bash
# Whole-run cost of the march's scheme options, side by side in one run: each
# case runs with and without its option, in turn, so that both see the same
# load; wall time, median of N samples, and their ratio.  The rotation against
# the default step on the same grid in double precision (the engine auto
# takes for a rotated step on these grids); the exact seafloor against the
# midpoint rule on the wedge, where the seafloor moves every step, in both
# engines.  A short case is run several times per sample (the count after
# its label), so that a sample is long enough to time.
#
# With a second program (the yardstick, e.g. a build of the commit before),
# its runs without and with the option are timed in the same turn too: the
# columns give its time without the option and both runs of the first
# program against it, then its time with the option, its own ratio, and the
# first program's run with the option against the yardstick's.
# Usage: bench/scheme-cases.sh build/pemarch [samples [path/to/yardstick/pemarch]]
set -euo pipefail
program=$(realpath "${1:?usage: $0 path/to/pemarch [samples [yardstick]]}")
runs=${2:-5}
yardstick=${3:+$(realpath "$3")}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# once PROGRAM REPEAT INPUT OPTIONS...: the wall time of REPEAT runs, in seconds.
once() {
  local prog=$1 repeat=$2 input=$3 i start
  shift 3
  rm -rf "${work:?}/run" && mkdir -p "$work/run"
  start=$EPOCHREALTIME
  for ((i = 0; i < repeat; ++i)); do
    (cd "$work/run" && "$prog" "$@" "$input" >/dev/null)
  done
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN {printf "%.3f\n", b - a}'
}

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

# pair LABEL REPEAT INPUT "BASE OPTIONS" "OPTIONS": medians and ratios.
pair() {
  local label=$1 repeat=$2 input=$3 base=$4 with=$5 r
  : >"$work/base" && : >"$work/with" && : >"$work/yard" && : >"$work/yard_with"
  for ((r = 0; r < runs; ++r)); do
    # shellcheck disable=SC2086
    once "$program" "$repeat" "$input" $base >>"$work/base"
    # shellcheck disable=SC2086
    once "$program" "$repeat" "$input" $with >>"$work/with"
    # shellcheck disable=SC2086
    if [ -n "$yardstick" ]; then
      # shellcheck disable=SC2086
      once "$yardstick" "$repeat" "$input" $base >>"$work/yard"
      # shellcheck disable=SC2086
      once "$yardstick" "$repeat" "$input" $with >>"$work/yard_with"
    fi
  done
  local b w y yw
  b=$(median <"$work/base") && w=$(median <"$work/with")
  if [ -n "$yardstick" ]; then
    y=$(median <"$work/yard") && yw=$(median <"$work/yard_with")
    printf '%-62s %8s %8s %6s %8s %6s %6s %8s %6s %6s\n' "$label" "$b" "$w" "$(ratio "$w" "$b")" \
      "$y" "$(ratio "$b" "$y")" "$(ratio "$w" "$y")" "$yw" "$(ratio "$yw" "$y")" "$(ratio "$w" "$yw")"
  else
    printf '%-62s %8s %8s %6s\n' "$label" "$b" "$w" "$(ratio "$w" "$b")"
  fi
}

echo "machine: $(lscpu | awk -F': +' '/Model name/ {print $2}'), $(nproc) hardware threads; load: $(uptime | sed 's/.*load average: //')"
echo "program: $program; yardstick: ${yardstick:-none}; median of $runs samples"
if [ -n "$yardstick" ]; then
  printf '%-62s %8s %8s %6s %8s %6s %6s %8s %6s %6s\n' case "base (s)" "with (s)" ratio "yard (s)" \
    "b/yard" "w/yard" "yw (s)" "yw/y" "w/yw"
else
  printf '%-62s %8s %8s %6s\n' case "base (s)" "with (s)" ratio
fi
wedge=$here/../examples/wedge/input-150m.txt
fine=$here/cases/wedge-fine.txt
pair "range-independent, double: --rotation 45" 1 "$here/cases/range-independent.txt" \
  "--precision double" "--precision double --rotation 45"
pair "wedge dz 0.1 dr 1, double: --rotation 45" 1 "$fine" \
  "--precision double" "--precision double --rotation 45"
pair "wedge example (dz 0.5 dr 5), float: --seafloor exact (x10)" 10 "$wedge" \
  "--precision float" "--precision float --seafloor exact"
pair "wedge example, double: --seafloor exact (x10)" 10 "$wedge" \
  "--precision double" "--precision double --seafloor exact"
pair "wedge example, double: --rotation 45 --seafloor exact (x10)" 10 "$wedge" \
  "--precision double" "--precision double --rotation 45 --seafloor exact"
pair "wedge dz 0.1 dr 1, float: --seafloor exact" 1 "$fine" \
  "--precision float" "--precision float --seafloor exact"
pair "wedge dz 0.1 dr 1, double: --seafloor exact" 1 "$fine" \
  "--precision double" "--precision double --seafloor exact"
pair "wedge dz 0.1 dr 1, double: --rotation 45 --seafloor exact" 1 "$fine" \
  "--precision double" "--precision double --rotation 45 --seafloor exact"
