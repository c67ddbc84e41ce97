#!/usr/bin/env bash
# Runs the program on a bundled example and shows a summary of its results.
# Usage: run-demo.sh PROGRAM EXAMPLE_DIR WORK_DIR
set -euo pipefail
program=$1 example=$2 work=$3
tools=$(cd "$(dirname "$0")/../python" && pwd)
rm -rf "$work" && mkdir -p "$work"
cp "$example/input.txt" "$work/fort.1"
cd "$work"
# What the run will do, from the input check (it writes nothing).
"$program" --check fort.1 || true
echo
start=$(date +%s.%N)
"$program"
end=$(date +%s.%N)
printf 'run time %.2f s\n\n' "$(echo "$end - $start" | bc -l 2>/dev/null || echo 0)"

echo "transmission loss at the receiver (from fort.2):"
echo "   range (km)   TL (dB)"
# Records stand at multiples of dr; show every whole kilometre.
awk '{ r = $1 + 0; if (r >= 1000 && (r % 1000) < 1e-3) printf "   %8.1f   %8.2f\n", r / 1000, $2 }' fort.2
records=$(wc -l < fort.2)
bytes=$(stat -c %s fort.3)
echo
echo "fort.2: $records transmission-loss records"
echo "fort.3: $bytes bytes of field records (unformatted, single precision)"
echo "results in $work"

# Pictures, when a Python with numpy and matplotlib is at hand ($PEMARCH_PYTHON
# first; Debian's python3 before one earlier on the PATH that may lack them).
python=
for candidate in ${PEMARCH_PYTHON:-} /usr/bin/python3 python3; do
  if "$candidate" -c 'import numpy, matplotlib' 2>/dev/null; then
    python=$candidate
    break
  fi
done
echo
if [[ -n $python ]]; then
  PYTHONPATH=$tools${PYTHONPATH:+:$PYTHONPATH} "$python" -m pemarch_tools.plot tl fort.2 -o tl.png
  PYTHONPATH=$tools${PYTHONPATH:+:$PYTHONPATH} "$python" -m pemarch_tools.plot field fort.1 fort.3 \
    -o field.png
  echo "plots: $work/tl.png (TL against range), $work/field.png (TL over range and depth)"
else
  echo "plots: none (no python3 with numpy and matplotlib; on Debian: apt-get install python3-matplotlib)"
fi
