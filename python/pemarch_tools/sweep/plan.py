"""The plan of a sweep: the values and the runs they make, each run's input, the
archive that the runs of mode 3 fill, and the state file from which --resume takes
the sweep up again."""

from __future__ import annotations

import dataclasses
import hashlib
import itertools
import json
import math
import os
import pathlib

import numpy as np

from ..archive_files import HEADING_CELLS, heading_cell
from ..input_file import read_input
from ..limits import SOURCE_LINE_WIDTH

ARCHIVE = "ARYRESPd.res"  # the name under which pemarch looks for the archive
FALLBACK = "ARYRESPs.res"
INPUT = "fort.1"
CONSOLE = "console.txt"  # what a run printed, on either stream
STATUS = "exit-status.txt"  # its exit status (128 + n after signal n), written when it ends
CHECK = "check.txt"  # what pemarch --check said of its input, before any run started
STATE = "sweep.json"  # what --resume needs
LOCK = "sweep.lock"  # held by the sweep.py working on the sweep
RUN_LIST = "runs.txt"  # every run directory, one a line
TODO = "todo.txt"  # the run directories that the engine runs this time


class SweepError(Exception):
    """A sweep that cannot be prepared or did not complete; the message says why."""


def single(value: float) -> float:
    return float(np.float32(value))


def text_of(value: float) -> str:
    """The shortest decimal text that reads back as the same single-precision value."""
    return np.format_float_positional(np.float32(value), unique=True, trim="-")


def value_list(texts: list[str], name: str) -> list[float]:
    """Values given one by one, or as FIRST:LAST:COUNT (COUNT values, evenly spaced)."""
    values = []
    for text in texts:
        parts = text.split(":")
        try:
            if len(parts) == 1:
                values.append(float(text))
            elif len(parts) == 3:
                first, last, count = float(parts[0]), float(parts[1]), int(parts[2])
                if count < 1:
                    raise ValueError
                step = (last - first) / (count - 1) if count > 1 else 0.0
                values.extend(first + k * step for k in range(count))
            else:
                raise ValueError
        except ValueError:
            raise SweepError(f"{name}: cannot read '{text}' (a value, or FIRST:LAST:COUNT)")
    singles = [single(v) for v in values]
    if not all(math.isfinite(v) for v in singles):
        raise SweepError(f"{name}: every value must be a finite single-precision number")
    if len(set(singles)) != len(singles):
        raise SweepError(f"{name}: a value is given twice (in single precision)")
    return singles


def even_axis(values: list[float], name: str) -> tuple[float, float, int]:
    """First, last and count of values that must be evenly spaced, since the cells of an
    archive axis all have one width."""
    ordered = sorted(values)
    if len(ordered) > 1:
        step = (ordered[-1] - ordered[0]) / (len(ordered) - 1)
        for k, v in enumerate(ordered):
            if abs(v - (ordered[0] + k * step)) > 0.01 * step:
                raise SweepError(
                    f"{name} must be evenly spaced for an archive (its cells have one width): "
                    + " ".join(text_of(v) for v in ordered)
                )
    return ordered[0], ordered[-1], len(ordered)


def value_cells(values: list[float]) -> dict[float, int]:
    """The archive cell (from 0) of each value: the sweep's archives have one cell per
    value, in increasing order (sweep.create_archive)."""
    return {v: k for k, v in enumerate(sorted(values))}


def heading_cells(headings: list[float]) -> list[int]:
    """The archive's heading cell (from 1) of each heading: a single cell for a single
    heading, else one-degree cells from 0 degrees, negative headings counted from 360."""
    if len(headings) == 1:
        return [1]
    cells = [heading_cell(h, HEADING_CELLS) for h in headings]
    if any(not 1 <= c <= HEADING_CELLS for c in cells):
        raise SweepError("a heading lies outside -360..360 degrees: it has no archive cell")
    if len(set(cells)) != len(cells):
        raise SweepError(
            "two headings of the template fall into one one-degree cell of the archive"
        )
    return cells


@dataclasses.dataclass(frozen=True)
class Run:
    """One combination of values, run in its own directory."""

    freq: float
    src: float
    rcv: float
    dir: pathlib.Path


@dataclasses.dataclass
class Layout:
    """What the archive of a mode-3 sweep was made for; a resumed sweep must keep it."""

    n_elem: int
    headings: list[float]
    range_km: float

    @property
    def n_heading_cells(self) -> int:
        return 1 if len(self.headings) == 1 else HEADING_CELLS


@dataclasses.dataclass
class Sweep:
    """A sweep as its state file keeps it: the template, the values, the archive and
    the programs, and the engine options last used."""

    root: pathlib.Path
    template: pathlib.Path
    template_digest: str
    mode: int
    freqs: list[float]
    sources: list[float]
    receivers: list[float]
    program: str
    archive_tool: str | None = None
    separate: bool = False  # mode 3: every run writes its own copy, merged afterwards
    layout: Layout | None = None
    engine: dict = dataclasses.field(default_factory=dict)

    @property
    def runs(self) -> list[Run]:
        many = len(self.receivers) > 1
        runs = []
        for rcv, freq, src in itertools.product(self.receivers, self.freqs, self.sources):
            name = f"f{text_of(freq)}_s{text_of(src)}" + (f"_r{text_of(rcv)}" if many else "")
            runs.append(Run(freq, src, rcv, self.root / "runs" / name))
        return runs

    def archive(self, rcv: float) -> pathlib.Path:
        """The shared archive of the runs with receiver depth `rcv`: the archive has no
        receiver axis, so each receiver depth has its own."""
        if len(self.receivers) == 1:
            return self.root / ARCHIVE
        return self.root / f"rcv-{text_of(rcv)}" / ARCHIVE

    def save(self) -> None:
        data = dataclasses.asdict(self)
        data["root"] = str(self.root)
        data["template"] = str(self.template)
        text = json.dumps(data, indent=1)
        temporary = self.root / (STATE + ".new")
        temporary.write_text(text + "\n")
        temporary.replace(self.root / STATE)


def load_sweep(root: pathlib.Path) -> Sweep:
    path = root / STATE
    try:
        data = json.loads(path.read_text())
        data["root"] = root
        data["template"] = pathlib.Path(data["template"])
        if data.get("layout"):
            data["layout"] = Layout(**data["layout"])
        return Sweep(**data)
    except FileNotFoundError:
        raise SweepError(f"{root} holds no sweep ({STATE} is missing)") from None
    except (ValueError, TypeError, KeyError) as error:
        raise SweepError(f"{path} cannot be read: {error}") from None


def digest(path: pathlib.Path) -> str:
    return hashlib.sha256(path.read_bytes()).hexdigest()


def template_layout(template: pathlib.Path, base) -> Layout:
    """The archive layout that the template's runs of mode 3 need."""
    headings = [float(h) for h in base.headings]
    if not headings:
        raise SweepError(f"{template} lists no heading: its runs would archive nothing")
    heading_cells(headings)
    return Layout(len(base.elem_offsets), headings, single(base.range_max / 1000))


def source_line(run: Run, run_mode: int) -> str:
    line = f"{text_of(run.freq)} {text_of(run.src)} {text_of(run.rcv)} {run_mode}"
    if len(line) > SOURCE_LINE_WIDTH:
        raise SweepError(f"the source line '{line}' is longer than the {SOURCE_LINE_WIDTH} "
                         "characters read")
    return line


def make_input(template_lines: list[str], run: Run, run_mode: int) -> str:
    """The template with its source line (line 2) replaced by this run's."""
    lines = list(template_lines)
    ending = "\r\n" if lines[1].endswith("\r\n") else "\n"
    lines[1] = source_line(run, run_mode) + ending
    return "".join(lines)


def read_template(path: pathlib.Path):
    """The template's records, read as pemarch reads them, and its lines.  The template
    itself is not checked: the inputs made from it are, in their run directories."""
    base = read_input(path, check=False)
    with open(path, encoding="utf-8", newline="") as f:
        lines = f.readlines()
    return base, lines


def executable(path: str, option: str) -> str:
    if not os.access(path, os.X_OK):
        raise SweepError(f"{path} is not an executable: build it, or give {option}")
    return os.path.abspath(path)
