"""The release number of the toolkit, which is that of the program: written once, in the
checkout's VERSION file.  Building or installing the package copies it into a generated
`_version.py`; used from the source tree, the toolkit reads the checkout's VERSION."""

import pathlib

CHECKOUT_VERSION = pathlib.Path(__file__).resolve().parents[2] / "VERSION"


def release() -> str:
    try:
        from ._version import version
    except ImportError:
        try:
            return CHECKOUT_VERSION.read_text(encoding="ascii").split()[0]
        except (OSError, IndexError):
            return "0+unknown"
    return version
