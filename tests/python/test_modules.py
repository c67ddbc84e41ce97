"""The package's modules import one another without a circle, lazy imports inside
functions included: records, the byte primitives, import no reader, and the Dataset
code imports no reader, so each layer can be read and changed on its own."""

import ast
import pathlib

from conftest import REPO

PACKAGE = REPO / "python" / "pemarch_tools"


def imports_of(path: pathlib.Path) -> set[str]:
    """The package modules that a module imports, anywhere in it, named as in the graph
    below (those of the sweep's subpackage as "sweep.NAME")."""
    inside = path.parent.name == "sweep"
    found = set()
    for node in ast.walk(ast.parse(path.read_text())):
        if not isinstance(node, ast.ImportFrom) or node.level == 0:
            continue
        prefix = "sweep." if inside and node.level == 1 else ""
        if node.module:
            found.add(prefix + node.module.split(".")[0])
        else:
            found.update(prefix + alias.name for alias in node.names)
    return found


def test_no_module_imports_itself_through_others():
    graph = {p.stem: imports_of(p) for p in PACKAGE.glob("*.py")}
    graph.update({f"sweep.{p.stem}": imports_of(p) for p in PACKAGE.glob("sweep/*.py")})

    def reach(start, seen):
        for name in graph.get(start, ()):
            if name not in seen:
                seen.add(name)
                reach(name, seen)
        return seen

    circles = sorted(name for name in graph if name in reach(name, set()))
    assert circles == []
    assert imports_of(PACKAGE / "records.py") == {"errors"}
    assert not {"results", "archive_files"} & imports_of(PACKAGE / "labelled.py")
