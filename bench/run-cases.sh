#!/usr/bin/env bash
# Whole-run timings of the benchmark cases: wall time (median of N runs) and
# peak resident memory (largest of them) from /usr/bin/time -v (Debian package
# time), the array phase's speed-up on 2, 4 and 8 threads, and a check that
# every thread count writes the same bytes.  With a second program (the
# program before a change, say), every run of the one is followed by a run of
# the other, so both see the same load, and the table shows both and their
# ratio.  Usage: bench/run-cases.sh build/pemarch [runs] [other-pemarch]
set -euo pipefail
program=$(realpath "${1:?usage: $0 path/to/pemarch [runs] [other-pemarch]}")
runs=${2:-3}
other=${3:+$(realpath "$3")}
here=$(cd "$(dirname "$0")" && pwd)
cases=$here/cases
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# once PROGRAM NAME INPUT THREADS: one run in $work/NAME; prints "seconds kilobytes".
# The float engine, which every case took before --precision auto (auto runs
# range-independent.txt, E = 0.17, in double); programs before ignore it.
once() {
  local prog=$1 name=$2 input=$3 threads=$4
  rm -rf "${work:?}/$name" && mkdir -p "$work/$name"
  (cd "$work/$name" && PEMARCH_PRECISION=float PEMARCH_THREADS=$threads FORT1=$input \
    /usr/bin/time -v "$prog" >/dev/null 2>"$work/$name.time")
  awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0;
      for (i = 1; i <= n; ++i) s = s * 60 + t[i]; w = s}
    /Maximum resident set size/ {k = $2} END {print w, k}' "$work/$name.time"
}

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# run NAME INPUT THREADS: $runs runs of the program (and of the other one, in
# turn); prints "median-seconds peak-kilobytes [other-median other-peak]" and
# leaves the program's last files in $work/NAME.
run() {
  local name=$1 input=$2 threads=$3 r
  : >"$work/$name.mine" && : >"$work/$name.other"
  for ((r = 0; r < runs; ++r)); do
    once "$program" "$name" "$input" "$threads" >>"$work/$name.mine"
    if [[ -n $other ]]; then
      mv "$work/$name" "$work/$name.keep"
      once "$other" "$name-other" "$input" "$threads" >>"$work/$name.other"
      rm -rf "${work:?}/$name" && mv "$work/$name.keep" "$work/$name"
    fi
  done
  local line
  line="$(cut -d' ' -f1 "$work/$name.mine" | median) $(cut -d' ' -f2 "$work/$name.mine" | sort -n | tail -1)"
  if [[ -n $other ]]; then
    line="$line $(cut -d' ' -f1 "$work/$name.other" | median) $(cut -d' ' -f2 "$work/$name.other" | sort -n | tail -1)"
  fi
  echo "$line"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

echo "machine: $(lscpu | awk -F': +' '/Model name/ {print $2}'), $(nproc) hardware threads; load: $(uptime | sed 's/.*load average: //')"
echo "program: $program${other:+; other: $other}; median of $runs runs"
if [[ -n $other ]]; then
  printf '%-38s %9s %9s %7s %10s %10s\n' case "wall (s)" "other (s)" ratio "RSS (KB)" "other (KB)"
else
  printf '%-38s %9s %10s\n' case "wall (s)" "RSS (KB)"
fi
show() {
  local label=$1 wall kb owall okb
  read -r wall kb owall okb <<<"$2"
  if [[ -n $other ]]; then
    printf '%-38s %9s %9s %7s %10s %10s\n' "$label" "$wall" "$owall" "$(ratio "$owall" "$wall")" "$kb" "$okb"
  else
    printf '%-38s %9s %10s\n' "$label" "$wall" "$kb"
  fi
}
for c in "range-independent:$cases/range-independent.txt" \
  "wedge (receiver at 30 m):$here/../examples/wedge/input-30m.txt" \
  "full grid, run mode 1:$cases/full-grid.txt" \
  "full grid, run mode 2, 1 thread:$cases/full-grid-array.txt"; do
  show "${c%%:*}" "$(run case "${c#*:}" 1)"
done

# The array cases: one thread, then the array phase's speed-up on more
# threads (run time less the main march alone), the files compared.
read -r march _ < <(run march "$cases/array-march-only.txt" 1)
echo "array cases' main march alone: $march s"
for c in array-360 array-half-circle; do
  one=$(run "$c-1" "$cases/$c.txt" 1)
  show "$c, 1 thread" "$one"
  for t in 2 4 8; do
    line=$(run "$c-$t" "$cases/$c.txt" "$t")
    cmp -s "$work/$c-1/fort.3" "$work/$c-$t/fort.3" ||
      { echo "$c, $t threads: unit 3 differs from the one-thread run" >&2; exit 1; }
    show "$c, $t threads" "$line"
    read -r wall _ <<<"$line"
    read -r wall1 _ <<<"$one"
    awk -v a="$wall1" -v b="$wall" -v m="$march" -v t="$t" 'BEGIN {s = (a - m) / (b - m);
      printf "%38s   array phase x%.2f, %.2f per thread\n", "", s, s / t}'
  done
done
line=$(run full-8 "$cases/full-grid-array.txt" 8)
show "full grid, run mode 2, 8 threads" "$line"
