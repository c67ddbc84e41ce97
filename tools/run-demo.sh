#!/usr/bin/env bash
# Runs the program on a bundled example and shows its results.
# Usage: run-demo.sh PROGRAM EXAMPLE_DIR WORK_DIR
set -euo pipefail
program=$1 example=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
cp "$example/input.txt" "$work/fort.1"
cd "$work"
"$program"
echo "results in $work"
