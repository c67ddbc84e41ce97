#!/usr/bin/env bash
# Runs the commands of the READMEs exactly as written: every ```sh block of
# README.md, examples/*/README.md and tools/*/README.md, in order, each in a
# fresh bash (with -e and pipefail) started in the checkout root.  A block
# just after the line
#   <!-- not run in tests: REASON -->
# is left out and listed with its reason.  Fails when a block fails, or when
# the blocks leave a file in the checkout outside build/.
#
# Usage: readme_commands.sh CHECKOUT [PYTHON_DIR]
#   PYTHON_DIR goes first on the PATH, so that `python3` in the blocks is the
#   one with numpy and matplotlib (Debian's, as for the Python tests).
set -uo pipefail
root=$(cd "$1" && pwd)
[[ $# -ge 2 && -n $2 ]] && export PATH="$2:$PATH"
export PYTHONDONTWRITEBYTECODE=1
cd "$root"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Everything in the checkout but build output, git's own files and caches.
snapshot() {
  find . \( -path ./.git -o -path './build*' -o -name __pycache__ -o -name .pytest_cache \) \
    -prune -o -print | sort
}
snapshot > "$work/before"

shopt -s nullglob
files=(README.md examples/*/README.md tools/*/README.md)
# One file per block, and a manifest: number, file, line, reason to leave it out.
awk -v dir="$work" '
  FNR == 1 { reason = ""; inside = 0 }
  !inside && /^```sh[ \t]*$/ {
    inside = 1; n++; out = dir "/" n ".sh"; printf "" > out
    printf "%d\t%s\t%d\t%s\n", n, FILENAME, FNR, reason > (dir "/manifest")
    reason = ""; next
  }
  inside && /^```[ \t]*$/ { inside = 0; close(out); next }
  inside { print > out; next }
  /^<!-- not run in tests:.*-->[ \t]*$/ {
    reason = $0
    sub(/^<!-- not run in tests:[ \t]*/, "", reason); sub(/[ \t]*-->[ \t]*$/, "", reason)
    next
  }
  /^[ \t]*$/ { next }
  { reason = "" }
' "${files[@]}"

ran=0 failed=0 left=()
while IFS=$'\t' read -r n file line reason; do
  if [[ -n $reason ]]; then
    left+=("$file:$line ($reason)")
    continue
  fi
  ran=$((ran + 1))
  if ! (cd "$root" && bash -e -o pipefail "$work/$n.sh") > "$work/$n.log" 2>&1; then
    failed=$((failed + 1))
    echo "FAILED: the block at $file:$line"
    sed 's/^/    | /' "$work/$n.sh"
    echo "  its output:"
    sed 's/^/    > /' "$work/$n.log"
  fi
done < <(cat "$work/manifest" 2>/dev/null)

snapshot > "$work/after"
strays=$(comm -13 "$work/before" "$work/after")
if [[ -n $strays ]]; then
  failed=$((failed + 1))
  echo "FAILED: the blocks left files in the checkout outside build/:"
  echo "$strays" | sed 's/^/    /'
fi

echo "left out (${#left[@]}):"
for entry in "${left[@]}"; do echo "    $entry"; done
echo "readme commands: $ran blocks run, $failed failed"
((failed == 0))
