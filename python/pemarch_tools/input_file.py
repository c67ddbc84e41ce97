"""Reads a pemarch input file into a Case: every record, the environment blocks included.

The input is a file of free-format records.  This reader follows the same rules as
the program: values separated by blanks, tabs or commas and spread over lines as
needed; `/` ends a record early; an empty value between commas leaves the value
unchanged (zero before it is first set, as in the program; a profile point keeps
the values of the point before it); `r*value` repeats a value; whatever a line
holds after a record's last value is skipped.  Values are kept as the
single-precision numbers the program stores.
"""

from __future__ import annotations

import math
import re

import numpy as np

from .case import _PROFILES, Case, EnvironmentBlock
from .errors import FileFormatError
from .limits import SOURCE_LINE_WIDTH

# The input of a run, as earlier versions of the toolkit named it.
RunInput = Case

_INTEGER = re.compile(r"[+-]?\d+\Z")
_REAL = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([eEdDqQ][+-]?\d+)?\Z")
_REPEAT = re.compile(r"(\d+)\*(.*)\Z", re.S)
_SEPARATORS = " \t,/"

def _single(value: float) -> float:
    """The value as the single-precision number that the program stores."""
    with np.errstate(over="ignore"):
        return float(np.float32(value))


class _Reader:
    """Reads free-format records from the lines of one input file."""

    def __init__(self, path, text: str):
        self.path = str(path)
        self.lines = [line[:-1] if line.endswith("\r") else line for line in text.split("\n")]
        if self.lines and self.lines[-1] == "":
            self.lines.pop()  # the line end of the last line starts no record
        self.next_line = 0

    def fail(self, what: str, line: int | None, message: str):
        where = what if line is None else f"{what}, line {line}"
        raise FileFormatError(self.path, where, message)

    def line(self, what: str) -> tuple[str, int]:
        """The next line whole, for a record read as text."""
        if self.next_line >= len(self.lines):
            self.fail(what, None, "the file ends before this record")
        self.next_line += 1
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


def _list(reader: _Reader, what: str, each: str) -> np.ndarray:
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


def _profile(reader: _Reader, what: str) -> np.ndarray:
    """One depth profile: (depth, value) records up to the first negative depth after
    the first point.  An item a record leaves unset keeps the previous point's value."""
    points = [reader.read(f"{what}, point 1", "rr")]
    while True:
        point = reader.read(f"{what}, point {len(points) + 1}", "rr", initial=points[-1])
        if point[0] < 0:
            return np.array(points, dtype=np.float32)
        points.append(point)


def _blocks(reader: _Reader) -> list[EnvironmentBlock]:
    """The environment blocks: four profiles and the range of the next block each, up
    to the end of the file or to a block whose range record is missing or empty."""
    blocks = []
    while True:
        k = len(blocks) + 1
        profiles = {field: _profile(reader, f"block {k} ({name.split(' (')[0]})")
                    for field, name in _PROFILES.items()}
        # The range record: the program sets it to 2 x range_max first, so a record
        # that leaves it unset, like the end of the file, ends the blocks it reads.
        record = reader.read(f"block {k} (range of the next block)", "r", initial=[None],
                             end_ok=True)
        next_range = record[0] if record is not None else None
        blocks.append(EnvironmentBlock(**profiles, next_range=next_range))
        if next_range is None or reader.at_end():
            return blocks


def read_input(path, *, check: bool = True, program=None) -> Case:
    """Reads the input file at `path` into a Case (records 1 to 8 and every environment
    block).

    Raises FileFormatError naming the file, the record and its line when a record cannot
    be read as the program would read it.  `check` and `program` are handed to the
    Case: the plausibility check of `pemarch --check`, when the program is found.
    """
    with open(path, encoding="utf-8", errors="replace") as f:
        reader = _Reader(path, f.read())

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

    return Case(
        path=str(path),
        title=title.rstrip(),
        freq=freq,
        src_depth=src_depth,
        rcv_depth=rcv_depth,
        run_mode=run_mode,
        range_max=range_max,
        dr=dr,
        range_decim=range_decim,
        depth_max=depth_max,
        depth_step=depth_step,
        depth_decim=depth_decim,
        depth_plot=depth_plot,
        c_ref=c_ref,
        np=n_terms,
        n_stab=n_stab,
        stab_range=stab_range,
        elem_offsets=offsets,
        headings=headings,
        bathymetry=np.array(bath, dtype=np.float32),
        blocks=blocks,
        check=check,
        program=program,
    )
