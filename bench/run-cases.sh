#!/usr/bin/env bash
# Whole-run timings of the benchmark cases: wall time (median of N runs) and
# peak resident memory (largest of them) from /usr/bin/time -v (Debian package
# time), the array phase's speed-up on 2, 4, 6 and 8 threads, and a check that
# every thread count writes the same bytes.  With a second program (the
# program before a change, say), every run of the one is followed by a run of
# the other, so both see the same load, and the table shows both and their
# ratio.  Then the sweeps over source depth: one run of --source-depths
# against one run per depth, in processor seconds (user and system) on one
# thread, the files compared.  Usage:
#   bench/run-cases.sh build/pemarch [runs] [other-pemarch]
# ONLY=cases, ONLY=sweeps: one part alone; CPU=N: every run of the sweeps on
# processor N (taskset), as on a shared machine.
set -euo pipefail
program=$(realpath "${1:?usage: $0 path/to/pemarch [runs] [other-pemarch]}")
runs=${2:-3}
other=${3:+$(realpath "$3")}
here=$(cd "$(dirname "$0")" && pwd)
cases=$here/cases
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# once PROGRAM NAME INPUT THREADS: one run in $work/NAME; prints "seconds kilobytes".
# The wall time is taken around the process to the microsecond.
# The float engine, which every case took before --precision auto (auto runs
# range-independent.txt, E = 0.17, in double); programs before ignore it.
once() {
  local prog=$1 name=$2 input=$3 threads=$4
  rm -rf "${work:?}/$name" && mkdir -p "$work/$name"
  local start=$EPOCHREALTIME
  (cd "$work/$name" && PEMARCH_PRECISION=float PEMARCH_THREADS=$threads FORT1=$input \
    /usr/bin/time -v "$prog" >/dev/null 2>"$work/$name.time")
  local end=$EPOCHREALTIME
  awk -F': ' -v w="$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.4f", b - a}')" \
    '/Maximum resident set size/ {k = $2} END {print w, k}' "$work/$name.time"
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

only=${ONLY:-}
echo "machine: $(lscpu | awk -F': +' '/Model name/ {print $2}'), $(nproc) hardware threads; load: $(uptime | sed 's/.*load average: //')"
echo "program: $program${other:+; other: $other}; median of $runs runs"
show() {
  local label=$1 wall kb owall okb
  read -r wall kb owall okb <<<"$2"
  if [[ -n $other ]]; then
    printf '%-38s %9s %9s %7s %10s %10s\n' "$label" "$wall" "$owall" "$(ratio "$owall" "$wall")" "$kb" "$okb"
  else
    printf '%-38s %9s %10s\n' "$label" "$wall" "$kb"
  fi
}
if [[ $only != sweeps ]]; then
if [[ -n $other ]]; then
  printf '%-38s %9s %9s %7s %10s %10s\n' case "wall (s)" "other (s)" ratio "RSS (KB)" "other (KB)"
else
  printf '%-38s %9s %10s\n' case "wall (s)" "RSS (KB)"
fi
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
  for t in 2 4 6 8; do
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
fi

# ---- Sweeps over source depth: one run against one run per depth ----
[[ $only == cases ]] && exit 0
pin=()
[[ -n ${CPU:-} ]] && pin=(taskset -c "$CPU")
archive_tool=$(dirname "$program")/pemarch-archive

# depth_deck DECK DEPTH: the deck with the source depth of record 2 replaced.
depth_deck() { awk -v z="$2" 'NR == 2 {$2 = z} {print}' "$1"; }

# cpu_seconds DIR ARGS...: one run of the program in DIR on one thread;
# prints its user and system seconds.
cpu_seconds() {
  local dir=$1
  shift
  (cd "$dir" && PEMARCH_PRECISION=float PEMARCH_THREADS=1 \
    /usr/bin/time -f "%U %S" -o "$work/cpu.time" "${pin[@]}" "$program" "$@" >/dev/null)
  awk '{print $1 + $2}' "$work/cpu.time"
}

# sweep LABEL DECK DEPTHS [ARCHIVE-ARGS]: $runs times the depths one run each,
# then all in one run; prints the medians and their ratio, and checks that
# every depth's files are the same bytes both ways.
sweep() {
  local label=$1 deck=$2 depths=$3 archive_args=${4:-} r z
  : >"$work/sweep.apart" && : >"$work/sweep.together"
  for ((r = 0; r < runs; ++r)); do
    rm -rf "${work:?}/apart" "${work:?}/together" && mkdir -p "$work/apart" "$work/together"
    if [[ -n $archive_args ]]; then
      # shellcheck disable=SC2086
      "$archive_tool" create "$work/apart/ARYRESPd.res" $archive_args >/dev/null
      cp "$work/apart/ARYRESPd.res" "$work/together/ARYRESPd.res"
    fi
    local total=0
    for z in ${depths//,/ }; do
      mkdir -p "$work/apart/z$z"
      depth_deck "$deck" "$z" >"$work/apart/z$z.txt"
      if [[ -n $archive_args ]]; then
        total=$(awk -v t="$total" -v s="$(cpu_seconds "$work/apart" "z$z.txt")" 'BEGIN {print t + s}')
      else
        total=$(awk -v t="$total" -v s="$(cpu_seconds "$work/apart/z$z" "../z$z.txt")" 'BEGIN {print t + s}')
      fi
    done
    echo "$total" >>"$work/sweep.apart"
    cpu_seconds "$work/together" --source-depths "$depths" "$deck" >>"$work/sweep.together"
    if [[ -n $archive_args ]]; then
      cmp -s "$work/apart/ARYRESPd.res" "$work/together/ARYRESPd.res" ||
        { echo "$label: the archives differ" >&2; exit 1; }
    else
      for z in ${depths//,/ }; do
        for f in "$work/apart/z$z"/fort.*; do
          cmp -s "$f" "$work/together/z$z/$(basename "$f")" ||
            { echo "$label: depth $z, $(basename "$f") differs" >&2; exit 1; }
        done
      done
    fi
  done
  local apart together
  apart=$(median <"$work/sweep.apart")
  together=$(median <"$work/sweep.together")
  printf '%-52s %8s %8s %7s\n' "$label" "$apart" "$together" "$(ratio "$apart" "$together")"
}

echo "sweeps: processor seconds on one thread${CPU:+, processor $CPU}, median of $runs; files compared"
printf '%-52s %8s %8s %7s\n' sweep "apart" "together" ratio
sweep "array-360, run mode 3, 10 depths, one archive" "$cases/array-360-archive.txt" \
  10,15,20,25,30,35,40,45,50,55 \
  "--elements 100 --range 5 5 1 --freq 100 100 1 --depth 10 55 10 --headings 360"
sweep "range-independent, run mode 1, 8 depths" "$cases/range-independent.txt" \
  10,20,30,40,50,60,70,80
