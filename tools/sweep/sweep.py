#!/usr/bin/env python3
"""Parameter sweeps of pemarch on GNU parallel.

Takes a template input file and lists of frequencies, source depths and (optionally)
receiver depths, writes one run directory per combination with the template's
source line replaced, and runs them all with GNU parallel, here or on the machines
of an ssh login file.  Runs of mode 3 fill one shared results archive (one per
receiver depth), made beforehand with pemarch-archive.  See README.md here.
"""

from __future__ import annotations

import argparse
import itertools
import math
import os
import pathlib
import shlex
import shutil
import subprocess
import sys

try:
    import numpy as np
except ImportError:
    sys.exit(f"sweep: needs numpy, which {sys.executable} lacks (on Debian: apt-get install "
             "python3-numpy, and run the sweep with /usr/bin/python3)")

HERE = pathlib.Path(__file__).resolve().parent
REPO = HERE.parent.parent
sys.path.insert(0, str(REPO / "python"))

from pemarch_tools import FileFormatError, read_archive, read_input  # noqa: E402

ARCHIVE = "ARYRESPd.res"  # the name under which pemarch looks for the archive
FALLBACK = "ARYRESPs.res"
CONSOLE = "console.txt"  # what a run printed, on either stream
STATUS = "exit-status.txt"  # its exit status (128 + n after signal n)
MAX_ELEMENTS = 100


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


def centred_axis(values: list[float], name: str) -> tuple[float, float, int]:
    """Archive axis (first, last, count) whose cells are centred on evenly spaced values.

    A value falls into cell floor((v - first) / step) + 1.  The axis starts half a cell
    below the first value, so that the rounding of a stored value (a frequency is
    stored as the angular frequency / 2 pi, in single precision) cannot carry it
    across a cell edge.
    """
    ordered = sorted(values)
    if len(ordered) == 1:
        return ordered[0], ordered[0], 1
    step = (ordered[-1] - ordered[0]) / (len(ordered) - 1)
    for k, v in enumerate(ordered):
        if abs(v - (ordered[0] + k * step)) > 0.01 * step:
            raise SweepError(
                f"{name} must be evenly spaced for an archive (its cells have one width): "
                + " ".join(text_of(v) for v in ordered)
            )
    return ordered[0] - step / 2, ordered[-1] - step / 2, len(ordered)


def heading_cells(headings: np.ndarray) -> list[int]:
    """The archive's heading cell of each heading: one-degree cells from 0 degrees."""
    if len(headings) == 1:
        return [1]
    cells = [math.floor(h + 360 if h < 0 else h) + 1 for h in map(float, headings)]
    if any(not 1 <= c <= 360 for c in cells):
        raise SweepError("a heading lies outside -360..360 degrees: it has no archive cell")
    if len(set(cells)) != len(cells):
        raise SweepError(
            "two headings of the template fall into one one-degree cell of the archive"
        )
    return cells


def tool_path(given: str | None, variable: str, name: str, option: str) -> str:
    path = given or os.environ.get(variable) or str(REPO / "build" / name)
    if not os.access(path, os.X_OK):
        raise SweepError(f"{path} is not an executable: build it, or give {option}")
    return os.path.abspath(path)


def gnu_parallel() -> str:
    path = shutil.which("parallel")
    if path:
        version = subprocess.run([path, "--version"], capture_output=True, text=True,
                                 stdin=subprocess.DEVNULL)
        if version.stdout.startswith("GNU parallel"):
            return path
    raise SweepError("GNU parallel is needed (on Debian: apt-get install parallel)")


class Run:
    """One combination: its values and its directory."""

    def __init__(self, root: pathlib.Path, freq: float, src: float, rcv: float, many_rcv: bool):
        self.freq, self.src, self.rcv = freq, src, rcv
        name = f"f{text_of(freq)}_s{text_of(src)}" + (f"_r{text_of(rcv)}" if many_rcv else "")
        self.dir = root / "runs" / name


def source_line(run: Run, run_mode: int) -> str:
    line = f"{text_of(run.freq)} {text_of(run.src)} {text_of(run.rcv)} {run_mode}"
    if len(line) > 60:
        raise SweepError(f"the source line '{line}' is longer than the 60 characters read")
    return line


def make_input(template_lines: list[str], run: Run, run_mode: int) -> str:
    lines = list(template_lines)
    ending = "\r\n" if lines[1].endswith("\r\n") else "\n"
    lines[1] = source_line(run, run_mode) + ending
    return "".join(lines)


def create_archive(tool: str, path: pathlib.Path, n_elem: int, axes: dict) -> None:
    command = [tool, "create", str(path), "--elements", str(n_elem)]
    for option in ("range", "freq", "depth"):
        first, last, count = axes[option]
        command += [f"--{option}", repr(first), repr(last), str(count)]
    command += ["--headings", str(axes["headings"])]
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        raise SweepError(f"pemarch-archive create failed: {result.stderr.strip()}")


def merge_archive(source: pathlib.Path, target: pathlib.Path, owner: dict, name: str) -> None:
    """Copies the written records of a run's own archive into the shared one."""
    archive = read_archive(source)
    record_bytes = 80 + 8 * archive.n_elem
    written = np.flatnonzero(archive.written.reshape(-1))
    with open(source, "rb") as src, open(target, "r+b") as dst:
        for index in written:
            record = int(index) + 2  # data records follow record 1
            if record in owner:
                raise SweepError(f"{name} and {owner[record]} both wrote record {record}")
            owner[record] = name
            src.seek((record - 1) * record_bytes)
            dst.seek((record - 1) * record_bytes)
            dst.write(src.read(record_bytes))


def check_archive(path: pathlib.Path, runs: list[Run], n_elem: int, freq_cells: dict,
                  depth_cells: dict, headings, head_cells) -> list[str]:
    """Problems of a filled archive: every run must have its record in every heading's
    cell, and no other record may be written."""
    archive = read_archive(path, n_elem)
    problems = []
    for run in runs:
        for heading, h_cell in zip(map(float, headings), head_cells):
            cell = (h_cell - 1, freq_cells[run.freq], depth_cells[run.src], 0)
            header = archive.header[cell]
            if not (header[0] != 0 and np.isclose(header[2], run.freq, rtol=1e-5)
                    and header[4] == np.float32(run.src) and header[1] == np.float32(heading)):
                problems.append(f"{run.dir.name}: no record for heading {heading:g} in {path}")
    expected = len(runs) * len(head_cells)
    if archive.written.sum() != expected:
        problems.append(f"{path}: {archive.written.sum()} records written, expected {expected}")
    return problems


def run_problems(runs: list[Run], mode: int) -> list[str]:
    """Runs that failed: a non-zero exit status, a console message, or (mode 3) a
    fallback file, which means the archive could not be opened."""
    problems = []
    for run in runs:
        console = run.dir / CONSOLE
        text = console.read_text(errors="replace").strip() if console.exists() else ""
        status = run.dir / STATUS
        if not status.exists():
            problems.append(f"{run.dir.name}: did not run")
            continue
        exit_status = status.read_text().strip()
        if exit_status != "0":
            problems.append(f"{run.dir.name}: exit status {exit_status}: {text}")
        elif text:
            problems.append(f"{run.dir.name}: {text}")
        if mode == 3 and (run.dir / FALLBACK).exists():
            problems.append(f"{run.dir.name}: could not open the archive, wrote {FALLBACK}")
    return problems


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(
        description="Runs pemarch for every combination of frequency, source depth and "
        "receiver depth, with GNU parallel.",
        epilog="Values: a list (50 100 150) or FIRST:LAST:COUNT (50:150:3).",
    )
    parser.add_argument("template", help="input file whose source line (line 2) is replaced")
    parser.add_argument("--out", required=True, help="directory for the sweep (must be new)")
    parser.add_argument("--freq", nargs="+", required=True, help="frequencies (Hz)")
    parser.add_argument("--source-depth", nargs="+", required=True, help="source depths (m)")
    parser.add_argument("--receiver-depth", nargs="+",
                        help="receiver depths (m); default: the template's")
    parser.add_argument("-j", "--jobs", help="runs at a time on each machine (default: cores)")
    parser.add_argument("--sshloginfile", help="GNU parallel's list of machines to run on")
    parser.add_argument("--archive", choices=("shared", "separate"),
                        help="mode 3: every run writes into the shared archive (default "
                        "here), or into its own copy, merged at the end (default with "
                        "--sshloginfile, for network file systems)")
    parser.add_argument("--program", help="pemarch (default: $PEMARCH_BINARY or build/pemarch)")
    parser.add_argument("--archive-tool",
                        help="pemarch-archive (default: $PEMARCH_ARCHIVE_TOOL or "
                        "build/pemarch-archive)")
    parser.add_argument("--prepare-only", action="store_true",
                        help="write the run directories and the archive, run nothing")
    args = parser.parse_args(argv)
    try:
        return sweep(args)
    except (SweepError, FileFormatError, OSError) as error:
        print(f"sweep: {error}", file=sys.stderr)
        return 1


def sweep(args) -> int:
    template = pathlib.Path(args.template)
    base = read_input(template)
    with open(template, encoding="utf-8", newline="") as f:
        template_lines = f.readlines()
    mode = base.run_mode
    freqs = value_list(args.freq, "--freq")
    sources = value_list(args.source_depth, "--source-depth")
    receivers = value_list(args.receiver_depth or [str(base.rcv_depth)], "--receiver-depth")

    root = pathlib.Path(args.out).resolve()
    if root.exists() and any(root.iterdir()):
        raise SweepError(f"{root} exists and is not empty; give a new directory")
    program = tool_path(args.program, "PEMARCH_BINARY", "pemarch", "--program")
    parallel = None if args.prepare_only else gnu_parallel()
    separate = args.archive == "separate" or (args.archive is None and args.sshloginfile)

    runs = [Run(root, f, s, r, len(receivers) > 1)
            for r, f, s in itertools.product(receivers, freqs, sources)]

    archives = {}  # receiver depth -> shared archive
    if mode == 3:
        tool = tool_path(args.archive_tool, "PEMARCH_ARCHIVE_TOOL", "pemarch-archive",
                         "--archive-tool")
        n_elem = len(base.elem_offsets)
        if not len(base.headings):
            raise SweepError(f"{template} lists no heading: its runs would archive nothing")
        if n_elem > MAX_ELEMENTS:
            raise SweepError(f"{template} has {n_elem} elements, at most {MAX_ELEMENTS}")
        head_cells = heading_cells(base.headings)
        range_km = single(base.range_max / 1000)
        axes = {
            "range": (range_km, range_km, 1),  # one range: every run marches as far
            "freq": centred_axis(freqs, "--freq"),
            "depth": centred_axis(sources, "--source-depth"),
            "headings": 1 if len(head_cells) == 1 else 360,
        }
        freq_cells = {v: k for k, v in enumerate(sorted(freqs))}
        depth_cells = {v: k for k, v in enumerate(sorted(sources))}

    root.mkdir(parents=True, exist_ok=True)
    for rcv in receivers:
        if mode == 3:
            where = root if len(receivers) == 1 else root / f"rcv-{text_of(rcv)}"
            where.mkdir(exist_ok=True)
            archives[rcv] = where / ARCHIVE
            create_archive(tool, archives[rcv], n_elem, axes)
    for run in runs:
        run.dir.mkdir(parents=True)
        (run.dir / "fort.1").write_text(make_input(template_lines, run, mode), newline="")
        if mode == 3:
            if separate:
                create_archive(tool, run.dir / ARCHIVE, n_elem, axes)
            else:
                (run.dir / ARCHIVE).symlink_to(os.path.relpath(archives[run.rcv], run.dir))
    run_list = root / "runs.txt"
    run_list.write_text("".join(f"{run.dir}\n" for run in runs))
    if args.prepare_only:
        print(f"{len(runs)} run directories in {root / 'runs'}; nothing run")
        return 0

    # Each run in its own directory; FORT1..FORT3 must not redirect its units.
    job = (f"cd {{}} && unset FORT1 FORT2 FORT3 && "
           f"{{ {shlex.quote(program)} > {CONSOLE} 2>&1; echo $? > {STATUS}; }}")
    joblog = root / "joblog.txt"
    command = [parallel, "--will-cite", "--joblog", str(joblog), "--arg-file", str(run_list)]
    if args.jobs:
        command += ["-j", args.jobs]
    if args.sshloginfile:
        command += ["--sshloginfile", args.sshloginfile]
    subprocess.run(command + [job], stdin=subprocess.DEVNULL)

    problems = run_problems(runs, mode)
    if mode == 3 and not problems:
        if separate:
            owners = {rcv: {} for rcv in receivers}
            for run in runs:
                merge_archive(run.dir / ARCHIVE, archives[run.rcv], owners[run.rcv], run.dir.name)
            for run in runs:
                (run.dir / ARCHIVE).unlink()
        for rcv in receivers:
            mine = [run for run in runs if run.rcv == rcv]
            problems += check_archive(archives[rcv], mine, n_elem, freq_cells, depth_cells,
                                      base.headings, head_cells)
    for problem in problems:
        print(f"sweep: {problem}", file=sys.stderr)
    if problems:
        print(f"sweep: the runs are in {root / 'runs'}", file=sys.stderr)
        return 1
    print(f"{len(runs)} runs in {root / 'runs'}")
    for rcv, path in archives.items():
        print(f"archive {path}: {len(freqs) * len(sources) * len(base.headings)} records"
              f" (receiver at {text_of(rcv)} m)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
