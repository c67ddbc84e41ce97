#!/usr/bin/env bash
# Runs every deck of this folder with PROGRAM (one thread unless PEMARCH_THREADS
# says otherwise) and keeps what each
# run leaves in OUT/<case>/: its files (fort.1 aside), the console (console),
# the standard error stream (diagnostic) and the exit status (status).  The
# case "archive" starts from an archive whose record 1 defines one cell per
# axis but 360 one-degree heading cells; "fallback" runs the same deck without
# an archive.  Usage: tests/data/array/make-golden.sh PROGRAM OUT
set -euo pipefail
program=$(realpath "${1:?usage: $0 PROGRAM OUT}")
out=${2:?usage: $0 PROGRAM OUT}
here=$(cd "$(dirname "$0")" && pwd)
for case in full-circle half-circle mixed archive fallback march fault; do
  deck=$case
  [[ $case == fallback ]] && deck=archive
  work=$(mktemp -d)
  cp "$here/$deck.txt" "$work/fort.1"
  if [[ $case == archive ]]; then
    # Record 1: marker, range 1..1 km (1 cell), 100..100 Hz (1), 30..30 m (1),
    # headings 0..359 (360 cells); 5 elements, so records of 120 bytes.
    python3 - "$work/ARYRESPd.res" <<'PY'
import struct, sys
header = struct.pack('<20f', 1, 1, 1, 1, 100, 100, 1, 30, 30, 1, 0, 359, 360, *[0] * 7)
record = 80 + 8 * 5
with open(sys.argv[1], 'wb') as f:
    f.write(header + bytes(record - 80) + bytes(360 * record))
PY
  fi
  status=0
  (cd "$work" && PEMARCH_THREADS=${PEMARCH_THREADS:-1} "$program" >console 2>diagnostic) || status=$?
  echo "$status" >"$work/status"
  rm "$work/fort.1"
  rm -rf "${out:?}/$case" && mkdir -p "$out/$case"
  cp "$work"/* "$out/$case/"
  rm -rf "$work"
done
