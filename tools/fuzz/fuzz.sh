#!/usr/bin/env bash
# Fuzzing the program's input with AFL++ (Debian: apt-get install afl++).
#
#   tools/fuzz/fuzz.sh build                  the instrumented builds
#   tools/fuzz/fuzz.sh run [MINUTES] [JOBS]   JOBS instances (default 4) for MINUTES (default 60)
#   tools/fuzz/fuzz.sh status                 afl-whatsup of the running campaign
#   tools/fuzz/fuzz.sh replay FILE...         runs the plain build on each file, prints the exit status
#
# Everything goes to $PEMARCH_FUZZ_DIR (default build-fuzz/ in the checkout):
# plain/ (afl-clang-fast++, array indices checked) and asan/ (the same with
# AddressSanitizer and UndefinedBehaviorSanitizer), the seed corpus seeds/, the
# findings findings/ and one working directory per instance in work/.
# Instance 1 is the main one; instance 2 runs the sanitizer build; instance 3
# starts every run with a prepared results archive, so run mode 3 writes records
# into it; the others are plain secondaries.  See tools/fuzz/README.md.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
dir=${PEMARCH_FUZZ_DIR:-$repo/build-fuzz}

build() {
  for variant in plain asan; do
    local flags=()
    [[ $variant == asan ]] && flags=(-DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all")
    cmake -S "$here" -B "$dir/$variant" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_COMPILER=afl-clang-fast++ "${flags[@]}"
    cmake --build "$dir/$variant"
  done
}

# Seeds: the bundled examples with the range cut to 20 steps, so that each run
# takes milliseconds (the range line is record 3: maximum range, step, decimation).
seeds() {
  mkdir -p "$dir/seeds"
  for input in "$repo"/examples/*/input*.txt; do
    local name
    name=$(basename "$(dirname "$input")")-$(basename "$input")
    awk 'NR == 3 { $1 = 20 * $2 } { print }' "$input" >"$dir/seeds/$name"
  done
}

archive() {
  rm -f "$dir/ARYRESPd.res"
  "$dir/plain/pemarch-archive" create "$dir/ARYRESPd.res" --elements 6 --range 0 1 3 \
    --freq 100 150 2 --depth 30 30 1 --headings 360 >/dev/null
}

run() {
  local minutes=${1:-60} jobs=${2:-4}
  seeds
  archive
  mkdir -p "$dir/findings" "$dir/work"
  export AFL_SKIP_CPUFREQ=1 AFL_NO_UI=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1
  # Two threads in the array phase: its parallel path runs, and the instances
  # do not crowd each other's cores.
  export PEMARCH_THREADS=${PEMARCH_THREADS:-2}
  # Resume a campaign whose findings are there already.
  local input="$dir/seeds"
  [[ -d $dir/findings/f1/queue ]] && input=-
  for ((k = 1; k <= jobs; k++)); do
    local role=-S binary=$dir/plain/pemarch-fuzz memory=(-m none) env=()
    ((k == 1)) && role=-M
    ((k == 2)) && binary=$dir/asan/pemarch-fuzz
    ((k == 3)) && env=(PEMARCH_FUZZ_ARCHIVE="$dir/ARYRESPd.res")
    mkdir -p "$dir/work/f$k"
    (cd "$dir/work/f$k" &&
      env "${env[@]}" nohup afl-fuzz -i "$input" -o "$dir/findings" "$role" "f$k" \
        -x "$here/input.dict" -t 2000 "${memory[@]}" -V $((minutes * 60)) \
        -- "$binary" @@ >"$dir/work/f$k.log" 2>&1 &)
  done
  echo "fuzzing for $minutes minutes with $jobs instances; findings in $dir/findings"
}

status() { afl-whatsup -s "$dir/findings"; }

replay() {
  for file in "$@"; do
    local work status=0
    file=$(realpath "$file")
    work=$(mktemp -d)
    (cd "$work" && timeout 20 "$dir/plain/pemarch-fuzz" "$file" >stdout 2>stderr) || status=$?
    printf '%s: exit status %d\n' "$file" "$status"
    sed 's/^/  stderr: /' "$work/stderr" | head -5
    rm -rf "$work"
  done
}

command=${1:-}
shift || true
case $command in
  build) build "$@" ;;
  run) run "$@" ;;
  status) status ;;
  replay) replay "$@" ;;
  *)
    sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
