#!/usr/bin/env bash
# Runs the wedge for both receivers; results in wedge-30m/ and wedge-150m/.
# Usage: run.sh [PROGRAM]   (default: build/pemarch of this checkout)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=${1:-$here/../../build/pemarch}
for receiver in 30m 150m; do
  mkdir -p "wedge-$receiver"
  (cd "wedge-$receiver" && FORT1="$here/input-$receiver.txt" "$program")
  echo "receiver $receiver: $(wc -l < "wedge-$receiver/fort.2") ranges in wedge-$receiver/fort.2"
done
