#!/usr/bin/env bash
# Whole-run timings of the benchmark cases: wall time (best of N runs) and
# peak resident memory from /usr/bin/time -v, and the array phase's speed-up
# on 2, 4 and 8 threads, with a check that every thread count writes the same
# bytes.  Usage: bench/run-cases.sh build/pemarch [runs]
set -euo pipefail
program=$(realpath "${1:?usage: $0 path/to/pemarch [runs]}")
runs=${2:-3}
here=$(cd "$(dirname "$0")" && pwd)
cases=$here/cases
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run NAME INPUT THREADS: prints "seconds kilobytes" of the best of $runs runs
# and leaves the last run's files in $work/NAME.
run() {
  local name=$1 input=$2 threads=$3 best="" rss=0
  for ((r = 0; r < runs; ++r)); do
    rm -rf "${work:?}/$name" && mkdir -p "$work/$name"
    (cd "$work/$name" && PEMARCH_THREADS=$threads FORT1=$input \
      /usr/bin/time -v "$program" >/dev/null 2>"$work/$name.time")
    local wall kb
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0;
      for (i = 1; i <= n; ++i) s = s * 60 + t[i]; print s}' "$work/$name.time")
    kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/$name.time")
    if [[ -z $best ]] || awk -v a="$wall" -v b="$best" 'BEGIN {exit !(a < b)}'; then best=$wall; fi
    ((kb > rss)) && rss=$kb
  done
  echo "$best $rss"
}

echo "machine: $(lscpu | awk -F': +' '/Model name/ {print $2}'), $(nproc) hardware threads"
echo "program: $program; best of $runs runs"
printf '%-34s %10s %12s\n' case "wall (s)" "peak RSS (KB)"
for c in "range-independent:$cases/range-independent.txt" \
  "wedge (receiver at 30 m):$here/../examples/wedge/input-30m.txt" \
  "full grid, run mode 1:$cases/full-grid.txt"; do
  read -r wall kb < <(run case "${c#*:}" 1)
  printf '%-34s %10s %12s\n' "${c%%:*}" "$wall" "$kb"
done

read -r march _ < <(run march "$cases/array-march-only.txt" 1)
printf '%-34s %10s\n' "array case, main march alone" "$march"
read -r one kb < <(run threads-1 "$cases/array-360.txt" 1)
printf '%-34s %10s %12s\n' "array case, 1 thread" "$one" "$kb"
for t in 2 4 8 "$(nproc)"; do
  read -r wall kb < <(run "threads-$t" "$cases/array-360.txt" "$t")
  cmp -s "$work/threads-1/fort.3" "$work/threads-$t/fort.3" ||
    { echo "threads $t: unit 3 differs from the sequential run" >&2; exit 1; }
  speedup=$(awk -v a="$one" -v b="$wall" -v m="$march" 'BEGIN {printf "%.2f", (a - m) / (b - m)}')
  printf '%-34s %10s %12s   array phase x%s (%.2f per thread)\n' "array case, $t threads" "$wall" \
    "$kb" "$speedup" "$(awk -v s="$speedup" -v t="$t" 'BEGIN {print s / t}')"
done
for t in 1 4; do
  read -r wall kb < <(run "full-$t" "$cases/full-grid-array.txt" "$t")
  printf '%-34s %10s %12s\n' "full grid, run mode 2, $t thread(s)" "$wall" "$kb"
done
