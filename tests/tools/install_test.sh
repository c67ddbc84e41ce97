#!/usr/bin/env bash
# cmake --install into a scratch prefix puts the programs, the man page and the
# examples in place, and the installed program, run on an installed example,
# writes the files the built one writes, byte for byte.
# Usage: install_test.sh CMAKE BUILD_DIR BUILT_PEMARCH
set -euo pipefail
cmake=$1 build=$2 built=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" > "$prefix/install.log"
for file in bin/pemarch bin/pemarch-archive share/man/man1/pemarch.1 \
  share/pemarch/examples/pekeris/input.txt share/pemarch/examples/wedge/run.sh; do
  [[ -e $prefix/$file ]] || { echo "not installed: $file"; exit 1; }
done
[[ -x $prefix/share/pemarch/examples/wedge/run.sh ]] || { echo "run.sh lost its execute bit"; exit 1; }
grep -q "pemarch $("$prefix/bin/pemarch" --version | cut -d' ' -f2)" "$prefix/share/man/man1/pemarch.1" ||
  { echo "the man page does not carry the version"; exit 1; }

example=$prefix/share/pemarch/examples/wedge/input-30m.txt
"$prefix/bin/pemarch" -C "$prefix/installed" "$example"
"$built" -C "$prefix/built" "$example"
for file in fort.2 fort.3; do
  cmp "$prefix/installed/$file" "$prefix/built/$file"
done
# The installed wedge script finds the installed program on the PATH.
(cd "$prefix" && PATH="$prefix/bin:$PATH" share/pemarch/examples/wedge/run.sh "" out > /dev/null)
cmp "$prefix/out/30m/fort.2" "$prefix/built/fort.2"
echo "installed into $prefix: programs, man page, examples; the installed program's files match"
