"""The toolkit's one hard requirement, numpy, checked before anything else is imported,
so that a Python without it says which interpreter to use instead of a traceback deep
in a reader."""

import os
import sys

COMMANDS = ("pemarch-plot", "pemarch-export")
DEBIAN_PACKAGES = ("python3-numpy python3-scipy python3-matplotlib python3-xarray "
                   "python3-netcdf4")


def missing_numpy_message() -> str:
    version = ".".join(map(str, sys.version_info[:3]))
    return (f"pemarch_tools needs numpy, which this Python lacks: {sys.executable} "
            f"(Python {version}). Use Debian's /usr/bin/python3 with its packages "
            f"(apt-get install {DEBIAN_PACKAGES}), or a virtual environment made from it "
            "with --system-site-packages.")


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
