#!/usr/bin/env bash
# Prepares a results archive, fills it with one run of mode 3, and prints it.
# Usage: run.sh [BUILD_DIR [OUT_DIR]]
#   BUILD_DIR  holds pemarch and pemarch-archive; default: build/ of this
#              checkout, else the programs on the PATH
#   OUT_DIR    default: build/archive-run under the current directory
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-}
[[ -z $build && -x $here/../../build/pemarch ]] && build=$here/../../build
if [[ -n $build ]]; then
  build=$(cd "$build" && pwd)  # taken from where the script was started
  pemarch=$build/pemarch archive_tool=$build/pemarch-archive
else
  pemarch=pemarch archive_tool=pemarch-archive
fi
out=${2:-build/archive-run}
mkdir -p "$out"
rm -f "$out/ARYRESPd.res" "$out/ARYRESPs.res"
# Cells centred on the values named: ranges 1..10 km (1 km cells), 50..200 Hz
# (4 cells), source depths 10..50 m (5 cells); one-degree headings; six elements
# per record.
"$archive_tool" create "$out/ARYRESPd.res" --elements 6 --range 1 10 10 \
  --freq 50 200 4 --depth 10 50 5 --headings 360
"$pemarch" -C "$out" "$here/input.txt"
"$archive_tool" dump "$out/ARYRESPd.res" --elements 6
