#!/usr/bin/env bash
# Runs the wedge for both receivers; results in OUT_DIR/30m/ and OUT_DIR/150m/.
# Usage: run.sh [PROGRAM [OUT_DIR]]
#   PROGRAM  default: build/pemarch of this checkout, else pemarch on the PATH
#   OUT_DIR  default: build/wedge under the current directory
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=${1:-}
if [[ -z $program ]]; then
  program=$here/../../build/pemarch
  [[ -x $program ]] || program=pemarch
fi
# A path is taken from where the script was started; a bare name from the PATH.
[[ $program == */* ]] && program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
out=${2:-build/wedge}
for receiver in 30m 150m; do
  "$program" -C "$out/$receiver" "$here/input-$receiver.txt"
  echo "receiver $receiver: $(wc -l < "$out/$receiver/fort.2") ranges in $out/$receiver/fort.2"
done
