#!/usr/bin/env bash
# Prepares a results archive, fills it with one run of mode 3, and prints it.
# Usage: run.sh [BUILD_DIR]   (default: build/ of this checkout); works in ./archive-run/
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
mkdir -p archive-run && cd archive-run
rm -f ARYRESPd.res ARYRESPs.res
# Cells centred on the values named: ranges 1..10 km (1 km cells), 50..200 Hz
# (4 cells), source depths 10..50 m (5 cells); one-degree headings; six elements
# per record.
"$build/pemarch-archive" create ARYRESPd.res --elements 6 --range 1 10 10 \
  --freq 50 200 4 --depth 10 50 5 --headings 360
FORT1="$here/input.txt" "$build/pemarch"
"$build/pemarch-archive" dump ARYRESPd.res --elements 6
