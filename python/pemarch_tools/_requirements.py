"""The toolkit's one hard requirement, numpy, checked before anything else is imported,
so that a Python without it says which interpreter to use instead of a traceback deep
in a reader.

The Debian packages the toolkit needs are those marked "toolkit" in the checkout's
.ci/packages.txt, the one list of the project's packages; building or installing the
package copies their names into a generated `_packages.py`."""

import os
import pathlib
import sys

COMMANDS = ("pemarch-plot", "pemarch-export", "pemarch-sweep")
PACKAGE_LIST = pathlib.Path(__file__).resolve().parents[2] / ".ci" / "packages.txt"


def read_package_list(path=PACKAGE_LIST) -> list[tuple[str, str]]:
    """The (package, what needs it) lines of a package list."""
    entries = []
    for line in pathlib.Path(path).read_text(encoding="utf-8").splitlines():
        fields = line.split("#", 1)[0].split()
        if fields:
            entries.append((fields[0], fields[1] if len(fields) > 1 else ""))
    return entries


def toolkit_packages() -> tuple[str, ...]:
    """The Debian packages of the toolkit's Python modules."""
    try:
        from ._packages import toolkit
    except ImportError:
        try:
            toolkit = tuple(name for name, need in read_package_list() if need == "toolkit")
        except OSError:
            toolkit = ("python3-numpy",)
    return tuple(name for name in toolkit if name != "python3")


def missing_numpy_message() -> str:
    version = ".".join(map(str, sys.version_info[:3]))
    return (f"pemarch_tools needs numpy, which this Python lacks: {sys.executable} "
            f"(Python {version}). Use Debian's /usr/bin/python3 with its packages "
            f"(apt-get install {' '.join(toolkit_packages())}), or a virtual environment "
            "made from it with --system-site-packages.")


def require_numpy() -> None:
    """Returns when numpy imports; otherwise ends a command of the toolkit (a console
    script, or `python3 -m pemarch_tools.…`) with the message and status 1, and raises
    ImportError with it anywhere else."""
    try:
        import numpy  # noqa: F401
    except ImportError:
        message = missing_numpy_message()
        command = os.path.basename(sys.argv[0]) if sys.argv else ""
        if command in COMMANDS or command == "-m":
            print(message, file=sys.stderr)
            raise SystemExit(1) from None
        raise ImportError(message) from None
