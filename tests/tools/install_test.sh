#!/usr/bin/env bash
# cmake --install into a scratch prefix puts the programs, the man page, the
# documentation, the examples and the MATLAB readers in place; the man page
# describes the input and carries every environment variable and exit status of
# the usage text; the installed program, run on an installed example, writes the
# files the built one writes, byte for byte.
# Usage: install_test.sh CMAKE BUILD_DIR BUILT_PEMARCH
set -euo pipefail
cmake=$1 build=$2 built=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" > "$prefix/install.log"
for file in bin/pemarch bin/pemarch-archive bin/pemarch-sweep bin/pemarch-plot \
  bin/pemarch-export share/man/man1/pemarch.1 share/doc/pemarch/README.md \
  share/doc/pemarch/LICENSE share/doc/pemarch/CHANGELOG.md share/doc/pemarch/docs/input.md \
  share/doc/pemarch/docs/grid.md share/doc/pemarch/python/README.md \
  share/pemarch/matlab/pemarch_read_field.m share/pemarch/examples/pekeris/input.txt \
  share/pemarch/examples/wedge/run.sh; do
  [[ -e $prefix/$file ]] || { echo "not installed: $file"; exit 1; }
done
[[ -x $prefix/share/pemarch/examples/wedge/run.sh ]] || { echo "run.sh lost its execute bit"; exit 1; }
man=$prefix/share/man/man1/pemarch.1
grep -q "pemarch $("$prefix/bin/pemarch" --version | cut -d' ' -f2)" "$man" ||
  { echo "the man page does not carry the version"; exit 1; }
grep -q '^.SH "INPUT FILE"' "$man" || { echo "the man page does not describe the input"; exit 1; }
! grep -n '@[A-Z_]*@' "$man" || { echo "the man page has a placeholder left"; exit 1; }
# Every key of the usage text's tables of variables and exit statuses is in the man page.
"$prefix/bin/pemarch" --help | awk '/^(Environment|Exit status):$/ { inside = 1; next }
    inside && /^  [^ ]/ { key = substr($0, 3); sub(/  .*/, "", key); print key; next }
    inside && !/^  / { inside = 0 }' > "$prefix/keys"
[[ $(wc -l < "$prefix/keys") -ge 8 ]] || { echo "no tables in --help"; exit 1; }
while IFS= read -r key; do
  grep -qxF ".B ${key//-/\\-}" "$man" || { echo "the man page lacks $key of --help"; exit 1; }
done < "$prefix/keys"

example=$prefix/share/pemarch/examples/wedge/input-30m.txt
"$prefix/bin/pemarch" -C "$prefix/installed" "$example"
"$built" -C "$prefix/built" "$example"
for file in fort.2 fort.3; do
  cmp "$prefix/installed/$file" "$prefix/built/$file"
done
# The installed wedge script finds the installed program on the PATH.
(cd "$prefix" && PATH="$prefix/bin:$PATH" share/pemarch/examples/wedge/run.sh "" out > /dev/null)
cmp "$prefix/out/30m/fort.2" "$prefix/built/fort.2"
echo "installed into $prefix: programs, man page, docs, examples, MATLAB readers; the installed program's files match"
