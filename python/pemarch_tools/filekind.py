"""What kind of pemarch file a file is, told from its first bytes before any reader
parses it, so that a file given in the wrong place gets a plain answer ("this is the
text of run mode 2, not a field file") instead of a reader's complaint about a
length field.

Kinds: "input" (an input file), "tl" (unit 2 of run mode 1), "field" (unit 3 of run
mode 1), "array" (unit 3 of run mode 2), "archive" (the results archive),
"fallback" (the archive's fallback file); files that users may give in their place:
"netcdf" and "mat" (what pemarch-export writes), "picture" (what pemarch-plot
writes); "empty", or None (none of these).

Each reader asks first (`expect_known`): a file of another kind is refused with what
it is, before a byte of it is parsed; a file of no known kind is left to the reader,
whose checks name the record at fault.
"""

from __future__ import annotations

import re
import struct

from .errors import WrongFileError
from .limits import MAX_ELEMENTS

DESCRIPTIONS = {
    "input": "an input file",
    "tl": "a transmission-loss file (unit 2 of run mode 1)",
    "field": "a field file (unit 3 of run mode 1)",
    "array": "the array pressures of run mode 2 (unit 3, text)",
    "archive": "a results archive (ARYRESPd.res)",
    "fallback": "an archive fallback file (ARYRESPs.res)",
    "netcdf": "a NetCDF file (as pemarch-export writes them: read it with xarray, or "
              "ncread in MATLAB)",
    "mat": "a MATLAB file (as pemarch-export writes them: read it with load in MATLAB, or "
           "scipy.io.loadmat)",
    "picture": "a picture (PNG, PDF or SVG)",
    "empty": "an empty file",
    None: "no pemarch file",
}

_REAL = r"[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?"
_TL_RECORD = re.compile(rf"\s*{_REAL}\s+{_REAL}\s*\Z")
_HEADING_RECORD = re.compile(rf"\s*{_REAL}\s+{_REAL}\s+{_REAL}\s+[+-]?\d+\s*\Z")
_ELEMENT_RECORD = re.compile(rf"\s*{_REAL}\s+\(\s*{_REAL}\s*,\s*{_REAL}\s*\)\s*\Z")
_SOURCE_LINE = re.compile(rf"\s*(?:{_REAL}[\s,]+){{2}}{_REAL}(?:[\s,/]|\Z)")
_SAMPLE = 4096  # bytes looked at
_SIGNATURES = (  # the first bytes of files of other programs
    (b"CDF\x01", "netcdf"), (b"CDF\x02", "netcdf"), (b"CDF\x05", "netcdf"),
    (b"\x89HDF\r\n\x1a\n", "netcdf"),  # NetCDF-4 files are HDF5 files
    (b"MATLAB 5.0 MAT-file", "mat"), (b"MATLAB 7.3 MAT-file", "mat"),
    (b"\x89PNG\r\n\x1a\n", "picture"), (b"%PDF-", "picture"), (b"<?xml", "picture"),
    (b"<svg", "picture"),
)


def _is_text(data: bytes) -> bool:
    return b"\0" not in data and all(b in b"\t\r\n" or 32 <= b < 127 or b >= 128 for b in data)


def file_kind(path) -> str | None:
    """The kind of the file at `path` (see the module's text)."""
    with open(path, "rb") as f:
        data = f.read(_SAMPLE)
    if not data:
        return "empty"
    for signature, kind in _SIGNATURES:
        if data.startswith(signature):
            return kind
    if _is_text(data):
        lines = data.decode("ascii", "replace").split("\n")
        lines = [line.rstrip("\r") for line in lines[:-1]] or [lines[0]]
        crlf = data.split(b"\n")[0].endswith(b"\r")
        if crlf and all(_TL_RECORD.match(line) for line in lines[:3]):
            return "tl"
        if crlf and _HEADING_RECORD.match(lines[0]) and (
                len(lines) < 2 or _ELEMENT_RECORD.match(lines[1])):
            return "array"
        # The source line of an input file holds frequency, source and receiver depth
        # within its first 60 characters.
        if len(lines) >= 2 and _SOURCE_LINE.match(lines[1][:60]):
            return "input"
        return None
    if len(data) >= 12:
        first, second, third = struct.unpack("<iii", data[:12])
        if first == 4 and third == 4 and second >= 0:
            return "field"
        records, odd = divmod(first - 80, 8)
        if not odd and 0 <= records <= MAX_ELEMENTS and struct.unpack("<f", data[4:8])[0] in (0, 1):
            return "fallback"
    if len(data) >= 80 and int(struct.unpack("<f", data[:4])[0]) == 1:
        return "archive"
    return None


def expect_kind(path, wanted, command: str = "") -> str:
    """The kind of `path` when it is one of `wanted` (a kind or a tuple of kinds);
    otherwise WrongFileError saying what the file is and what was expected."""
    wanted = (wanted,) if isinstance(wanted, str) else tuple(wanted)
    kind = file_kind(path)
    if kind in wanted:
        return kind
    expected = " or ".join(DESCRIPTIONS[k] for k in wanted)
    hint = f" ({command})" if command else ""
    raise WrongFileError(path, kind, f"this is {DESCRIPTIONS[kind]}, not {expected}{hint}")


def expect_known(path, wanted) -> str | None:
    """The kind of `path`, unless it is a known kind other than `wanted` (a kind or a
    tuple of kinds): then WrongFileError saying what the file is.  An empty file, or one
    of no known kind, is left to the reader's own checks."""
    wanted = (wanted,) if isinstance(wanted, str) else tuple(wanted)
    kind = file_kind(path)
    if kind in wanted or kind in (None, "empty"):
        return kind
    expected = " or ".join(DESCRIPTIONS[k] for k in wanted)
    raise WrongFileError(path, kind, f"this is {DESCRIPTIONS[kind]}, not {expected}")
