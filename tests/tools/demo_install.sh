#!/usr/bin/env bash
# The newcomer's path, from a fresh copy of the checkout: the demo workflow, then
# cmake --install into build/install as docs/install.md says, then the installed
# program on an installed example and the installed toolkit's commands.  Run by
# .ci/run after the tests (it builds the programs once more, a minute on 2 cores).
# Usage: demo_install.sh CHECKOUT
set -euo pipefail
source=$(cd "$1" && pwd)
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
git -C "$source" ls-files -z | (cd "$source" && xargs -0 cp --parents -t "$copy")
cd "$copy"
cmake --workflow --preset demo > demo.log 2>&1 || { cat demo.log; exit 1; }
cmake --install build --prefix build/install > install.log
build/install/bin/pemarch --version
build/install/bin/pemarch -C build/installed-pekeris build/install/share/pemarch/examples/pekeris/input.txt
cmp build/installed-pekeris/fort.2 build/demo/fort.2
for command in pemarch-plot pemarch-export pemarch-sweep; do build/install/bin/$command --version; done
test -s build/install/share/man/man1/pemarch.1 && test -s build/install/share/doc/pemarch/docs/input.md
echo "demo workflow and install from a fresh copy: done"
