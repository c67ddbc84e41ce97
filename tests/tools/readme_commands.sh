#!/usr/bin/env bash
# Runs the commands of the documentation exactly as written: every ```sh block of
# README.md, docs/*.md, python/README.md, matlab/README.md, examples/*/README.md and
# tools/*/README.md, in order, each in a fresh bash (with -e and pipefail) started in
# the checkout root.  A block just after the line
#   <!-- not run in tests: REASON -->
# is left out and listed with its reason.  Fails when a block fails, when the blocks
# leave a file in the checkout outside build/, or when README.md's table of packages
# is not the list of .ci/packages.txt.
#
# The blocks run with a python3 first on the PATH that lacks numpy, as a pyenv one
# may: the commands they show must not depend on which python3 a user has.  The pages
# of study scripts that need a python3 with numpy (tools/reference) get PYTHON_DIR's
# first instead.
#
# Usage: readme_commands.sh CHECKOUT [PYTHON_DIR]
#   PYTHON_DIR: where Debian's python3 with numpy and matplotlib is (/usr/bin).
set -uo pipefail
root=$(cd "$1" && pwd)
python_dir=${2:-/usr/bin}
export PYTHONDONTWRITEBYTECODE=1
cd "$root"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A python3 without numpy: Debian's without its site packages.
mkdir "$work/bare-python"
printf '#!/bin/sh\nexec %s/python3 -S "$@"\n' "$python_dir" > "$work/bare-python/python3"
chmod +x "$work/bare-python/python3"
with_numpy=(tools/reference/README.md)

# Everything in the checkout but build output, git's own files and caches.
snapshot() {
  find . \( -path ./.git -o -path './build*' -o -name __pycache__ -o -name .pytest_cache \) \
    -prune -o -print | sort
}
snapshot > "$work/before"

shopt -s nullglob
files=()
for file in README.md docs/*.md python/README.md matlab/README.md examples/*/README.md \
  tools/*/README.md; do
  files+=("$file")
done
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
  first=$work/bare-python
  [[ " ${with_numpy[*]} " == *" $file "* ]] && first=$python_dir
  if ! (cd "$root" && PATH="$first:$PATH" bash -e -o pipefail "$work/$n.sh") > "$work/$n.log" 2>&1; then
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

# README.md names every package of the one list, and no other, in its table.
listed=$(sed -e 's/#.*//' .ci/packages.txt | awk 'NF { print $1 }' | sort)
named=$(awk '/^## Packages/ { inside = 1; next } /^## / { inside = 0 } inside && /^\|/' README.md |
  grep -o '`[^`]*`' | tr -d '`' | grep -v '^\.ci/' | sort)
if [[ $listed != "$named" ]]; then
  failed=$((failed + 1))
  echo "FAILED: README.md's table of packages is not .ci/packages.txt:"
  diff <(echo "$listed") <(echo "$named") | sed 's/^/    /'
fi

echo "left out (${#left[@]}):"
for entry in "${left[@]}"; do echo "    $entry"; done
echo "readme commands: $ran blocks run, $failed failed"
((failed == 0))
