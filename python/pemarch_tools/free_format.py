"""The free-format reader of input files: records read by the program's rules, the
record that each line belongs to, and the Case field each line holds.

Values are separated by blanks, tabs or commas and spread over lines as needed; `/`
ends a record early; an empty value between commas leaves the value unchanged (zero
before it is first set, as in the program; a profile point keeps the values of the
point before it); `r*value` repeats a value; whatever a line holds after a record's
last value is skipped.  Values are kept as the single-precision numbers the program
stores.  This module builds plain values only; `input_file` makes the Case.
"""

from __future__ import annotations

import math
import re

import numpy as np

from .errors import FileFormatError
from .limits import SOURCE_LINE_WIDTH

_INTEGER = re.compile(r"[+-]?\d+\Z")
_REAL = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([eEdDqQ][+-]?\d+)?\Z")
_REPEAT = re.compile(r"(\d+)\*(.*)\Z", re.S)
_SEPARATORS = " \t,/"

# The four profiles of an environment block, by the field of EnvironmentBlock.
PROFILES = {
    "water": "water sound speed (m/s), depths below the surface",
    "bottom_speed": "bottom sound speed (m/s), depths below the seafloor",
    "bottom_density": "bottom density (relative to water)",
    "bottom_attenuation": "bottom attenuation (dB per wavelength)",
}

def _single(value: float) -> float:
    """The value as the single-precision number that the program stores."""
    with np.errstate(over="ignore"):
        return float(np.float32(value))


class Reader:
    """Reads free-format records from the lines of one input file."""

    def __init__(self, path, text: str):
        self.path = str(path)
        self.lines = [line[:-1] if line.endswith("\r") else line for line in text.split("\n")]
        if self.lines and self.lines[-1] == "":
            self.lines.pop()  # the line end of the last line starts no record
        self.next_line = 0
        self.owners: dict[int, str] = {}  # line number: the record that read it

    def fail(self, what: str, line: int | None, message: str):
        where = what if line is None else f"{what}, line {line}"
        raise FileFormatError(self.path, where, message)

    def line(self, what: str) -> tuple[str, int]:
        """The next line whole, for a record read as text."""
        if self.next_line >= len(self.lines):
            self.fail(what, None, "the file ends before this record")
        self.next_line += 1
        self.owners.setdefault(self.next_line, what)
        return self.lines[self.next_line - 1], self.next_line

    def read(self, what: str, kinds: str, initial: list | None = None,
             end_ok: bool = False) -> list | None:
        """One record of items of `kinds` ('r' real, 'i' integer), as the program reads it.

        Items that the record leaves unset keep their `initial` values (zero, as in
        the program's fresh state, when not given).  The file ending before the items
        are complete is an error; with `end_ok`, the file ending before the first
        item gives None.
        """
        values = list(initial) if initial is not None else [0] * len(kinds)
        first_line = self.next_line + 1
        state = _Scan(self, what, kinds, values)
        while not state.done:
            if self.next_line >= len(self.lines):
                if end_ok and state.count == 0:
                    return None
                self.fail(what, first_line, "the file ends before this record is complete")
            text, number = self.line(what)
            state.scan(text, number)
        return values

    def at_end(self) -> bool:
        """Whether nothing but blank lines is left."""
        return all(not line.strip() for line in self.lines[self.next_line :])

    def read_text(self, what: str, text: str, number: int, kinds: str) -> tuple[list, int]:
        """Items read from one line of text that may end early: (values, items read).

        Reading stops at the first value that cannot be read or at the end of the text.
        """
        values = [0] * len(kinds)
        state = _Scan(self, what, kinds, values, stop_on_error=True)
        state.scan(text, number)
        return values, state.count


class _Scan:
    """The state of one free-format read, carried from line to line."""

    def __init__(self, reader, what, kinds, values, stop_on_error=False):
        self.reader, self.what, self.kinds, self.values = reader, what, kinds, values
        self.stop_on_error = stop_on_error
        self.count = 0  # items consumed (values and null values)
        self.done = len(kinds) == 0
        self.after_value = False  # a comma right after a value only separates

    def take(self, token: str | None, line: int):
        """Fills the next item with `token`, or leaves it unchanged when None."""
        if token is not None:
            kind = self.kinds[self.count]
            value = self.convert(token, kind, line)
            if value is None:
                self.done = True
                return
            self.values[self.count] = value
        self.count += 1
        if self.count == len(self.kinds):
            self.done = True

    def convert(self, token: str, kind: str, line: int):
        if kind == "i":
            if _INTEGER.match(token) and -(2**31) <= int(token) < 2**31:
                return int(token)
            message = f"cannot read '{token}' as an integer (written without a decimal point)"
        else:
            if _REAL.match(token):
                value = _single(float(re.sub("[dDqQ]", "e", token)))
                if math.isfinite(value):
                    return value
                message = f"'{token}' lies beyond single precision"
            else:
                message = f"cannot read '{token}' as a real"
        if self.stop_on_error:
            return None
        self.reader.fail(self.what, line, message)

    def scan(self, text: str, line: int):
        """Reads items from one line; the rest of the line is skipped once they are done."""
        i, n = 0, len(text)
        while i < n and not self.done:
            c = text[i]
            if c in " \t":
                i += 1
            elif c == ",":
                if self.after_value:
                    self.after_value = False
                else:
                    self.take(None, line)  # nothing between two commas
                i += 1
            elif c == "/":
                self.done = True
            else:
                j = i
                while j < n and text[j] not in _SEPARATORS:
                    j += 1
                self.token(text[i:j], line)
                self.after_value = True
                i = j
        # A line end separates values like a blank.

    def token(self, token: str, line: int):
        repeat = _REPEAT.match(token)
        if not repeat:
            self.take(token, line)
            return
        times, value = int(repeat.group(1)), repeat.group(2)
        if times == 0:
            if self.stop_on_error:
                self.done = True
                return
            self.reader.fail(self.what, line, f"the repeat count of '{token}' is zero")
        for _ in range(times):
            if self.done:
                break
            self.take(value if value else None, line)


def _list(reader: Reader, what: str, each: str) -> np.ndarray:
    """A list of records 6 or 7: first, last, count; a negative count -n is followed by
    n records of one value each."""
    first, last, count = reader.read(what, "rri")
    if count < 0:
        return np.array(
            [reader.read(f"{each} {k + 1}", "r")[0] for k in range(-count)], dtype=np.float32
        )
    if count == 0:
        return np.zeros(0, dtype=np.float32)
    if count == 1:
        return np.array([first], dtype=np.float32)
    step = (last - first) / (count - 1)
    return (first + np.arange(count, dtype=np.float64) * step).astype(np.float32)


def _profile(reader: Reader, what: str) -> np.ndarray:
    """One depth profile: (depth, value) records up to the first negative depth after
    the first point.  An item a record leaves unset keeps the previous point's value."""
    points = [reader.read(f"{what}, point 1", "rr")]
    while True:
        point = reader.read(f"{what}, point {len(points) + 1}", "rr", initial=points[-1])
        if point[0] < 0:
            return np.array(points, dtype=np.float32)
        points.append(point)


def _blocks(reader: Reader) -> list[dict]:
    """The environment blocks: four profiles and the range of the next block each, up
    to the end of the file or to a block whose range record is missing or empty."""
    blocks = []
    while True:
        k = len(blocks) + 1
        profiles = {field: _profile(reader, f"block {k} ({name.split(' (')[0]})")
                    for field, name in PROFILES.items()}
        # The range record: the program sets it to 2 x range_max first, so a record
        # that leaves it unset, like the end of the file, ends the blocks it reads.
        record = reader.read(f"block {k} (range of the next block)", "r", initial=[None],
                             end_ok=True)
        next_range = record[0] if record is not None else None
        blocks.append(dict(profiles, next_range=next_range))
        if next_range is None or reader.at_end():
            return blocks


def line_fields(text: str) -> dict[int, str]:
    """The Case field that each line of the input `text` holds ("dr", "headings[2]",
    "blocks[0].water[3]", ...), as far as the text can be read; a line that holds
    several values names them all ("range_max, dr, range_decim")."""
    reader = Reader("<input>", text)
    try:
        records(reader)
    except FileFormatError:
        pass
    return {line: case_field(what) for line, what in reader.owners.items()}


_RECORD_FIELDS = {
    "title": "title", "source line": "freq, src_depth, rcv_depth, run_mode",
    "range line": "range_max, dr, range_decim",
    "depth line": "depth_max, depth_step, depth_decim, depth_plot",
    "rational line": "c_ref, np, n_stab, stab_range", "element line": "elem_offsets",
    "heading line": "headings", "bathymetry": "bathymetry",
}
_PROFILE_NAMES = {name.split(" (")[0]: field for field, name in PROFILES.items()}


def case_field(what: str) -> str:
    """The Case field of a record as the reader names it ("record 3 (range line)",
    "heading 2", "block 1 (water sound speed), point 3", ...)."""
    match = re.fullmatch(r"record \d+ \(([a-z ]+?)(?: point (\d+))?\)", what)
    if match:
        name = _RECORD_FIELDS.get(match.group(1), match.group(1))
        return f"{name}[{int(match.group(2)) - 1}]" if match.group(2) else name
    match = re.fullmatch(r"(element offset|heading) (\d+)", what)
    if match:
        name = "elem_offsets" if match.group(1) == "element offset" else "headings"
        return f"{name}[{int(match.group(2)) - 1}]"
    match = re.fullmatch(r"block (\d+) \(([a-z ]+)\)(?:, point (\d+))?", what)
    if match:
        block = f"blocks[{int(match.group(1)) - 1}]"
        if match.group(2) == "range of the next block":
            return f"{block}.next_range"
        field = _PROFILE_NAMES.get(match.group(2), match.group(2))
        point = f"[{int(match.group(3)) - 1}]" if match.group(3) else ""
        return f"{block}.{field}{point}"
    return what


def records(reader: Reader) -> dict:
    """Every record of an input file, as the keyword arguments of its Case (the blocks
    as the keyword arguments of their EnvironmentBlocks)."""
    title, _ = reader.line("record 1 (title)")
    what = "record 2 (source line)"
    text, number = reader.line(what)
    (freq, src_depth, rcv_depth, run_mode), count = reader.read_text(
        what, text[:SOURCE_LINE_WIDTH], number, "rrri"
    )
    if count < 3:
        reader.fail(
            what,
            number,
            "needs frequency, source depth and receiver depth within its first "
            f"{SOURCE_LINE_WIDTH} characters",
        )
    if run_mode == 0:
        run_mode = 1

    range_max, dr, range_decim = reader.read("record 3 (range line)", "rri")
    depth_max, depth_step, depth_decim, depth_plot = reader.read("record 4 (depth line)", "rrir")
    c_ref, n_terms, n_stab, stab_range = reader.read("record 5 (rational line)", "riir")

    offsets = headings = np.zeros(0, dtype=np.float32)
    if run_mode >= 2:
        offsets = _list(reader, "record 6 (element line)", "element offset")
        headings = _list(reader, "record 7 (heading line)", "heading")

    bath = []
    while True:
        point = reader.read(f"record 8 (bathymetry point {len(bath) + 1})", "rr")
        if point[0] < 0:
            break
        bath.append(point)
    if not bath:
        reader.fail("record 8 (bathymetry)", None, "the bathymetry list holds no point")
    blocks = _blocks(reader)

    return dict(
        title=title.rstrip(), freq=freq, src_depth=src_depth, rcv_depth=rcv_depth,
        run_mode=run_mode, range_max=range_max, dr=dr, range_decim=range_decim,
        depth_max=depth_max, depth_step=depth_step, depth_decim=depth_decim,
        depth_plot=depth_plot, c_ref=c_ref, np=n_terms, n_stab=n_stab, stab_range=stab_range,
        elem_offsets=offsets, headings=headings, bathymetry=np.array(bath, dtype=np.float32),
        blocks=blocks,
    )
