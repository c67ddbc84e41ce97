"""What a sweep's runs left behind: which runs ended well, whether every record of
mode 3 stands in its cell with nothing overwritten, and the merge of the runs' own
archives into the shared one (with `pemarch-archive merge`)."""

from __future__ import annotations

import os
import pathlib
import subprocess

import numpy as np

from pemarch_tools import read_archive
from sweep_plan import (ARCHIVE, CONSOLE, FALLBACK, STATUS, Run, Sweep, SweepError,
                        heading_cells, value_cells)


def ended_status(run: Run) -> str | None:
    """The run's exit status once it has ended, else None (the status file is written
    when the run ends; an empty one is still being written)."""
    try:
        status = (run.dir / STATUS).read_text().strip()
    except FileNotFoundError:
        return None
    return status or None


def run_problem(run: Run, mode: int) -> str | None:
    """Why a run has no good result, or None: it did not end, its exit status is not 0
    (a refusal, such as a refused input or a heading outside the archive's cells, exits
    3; warnings and notes leave 0), or (mode 3) it wrote a fallback file, which means it
    could not open the archive."""
    status = ended_status(run)
    if status is None:
        return "did not run to its end"
    console = run.dir / CONSOLE
    text = console.read_text(errors="replace").strip() if console.exists() else ""
    # A refusal (exit status 3) says why on the console.
    if status == "3" and text:
        return text
    if status != "0":
        return f"exit status {status}: {text}" if text else f"exit status {status}"
    if mode == 3 and (run.dir / FALLBACK).exists():
        return f"could not open the archive, wrote {FALLBACK}"
    return None


# Inputs of one `pemarch-archive merge`: each is open at once, so a sweep of
# thousands of runs is merged in batches.
MERGE_BATCH = 200


def merge_into(sweep: Sweep, target: pathlib.Path, sources: list[pathlib.Path]) -> str | None:
    """Merges `sources` into the shared archive `target` with `pemarch-archive merge`
    (written beside it, then put in its place): None when done, else the tool's refusal
    (nothing merged: other axes or element count, or a cell written differently)."""
    merged = target.with_name(target.name + ".merging")
    command = [sweep.archive_tool, "merge", str(merged), str(target), *map(str, sources),
               "--force"]
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        merged.unlink(missing_ok=True)
        return result.stderr.strip() or f"pemarch-archive merge: exit status {result.returncode}"
    os.replace(merged, target)
    return None


def merge_own_archives(sweep: Sweep, runs: list[Run], problems: dict) -> None:
    """Separate archives: merges the archive of every run that ended well into the shared
    one and removes it.  When the tool refuses a batch, its runs are merged one by one,
    so that the run whose archive cannot be merged gets the problem."""
    owned: dict[pathlib.Path, list[Run]] = {}
    for run in runs:
        own = run.dir / ARCHIVE
        if problems.get(run) or own.is_symlink() or not own.exists():
            continue
        owned.setdefault(sweep.archive(run.rcv), []).append(run)
    for target, target_runs in owned.items():
        for first in range(0, len(target_runs), MERGE_BATCH):
            batch = target_runs[first:first + MERGE_BATCH]
            if merge_into(sweep, target, [run.dir / ARCHIVE for run in batch]) is not None:
                for run in batch:
                    refusal = merge_into(sweep, target, [run.dir / ARCHIVE])
                    if refusal is not None:
                        problems[run] = f"its archive cannot be merged: {refusal}"
            for run in batch:
                if run not in problems:
                    (run.dir / ARCHIVE).unlink()


def archive_problems(sweep: Sweep, runs: list[Run], problems: dict) -> list[str]:
    """Checks the shared archives of mode 3 against the runs.

    Every run that ended well must have its record in its cell for every heading,
    holding its frequency, source depth and heading; a run whose records are not all
    there gets a problem.  A record written in a cell of no run of the sweep is a
    problem of the archive itself (returned): something else wrote into it."""
    layout = sweep.layout
    freq_cells, depth_cells = value_cells(sweep.freqs), value_cells(sweep.sources)
    head_cells = [c - 1 for c in heading_cells(layout.headings)]
    general = []
    for rcv in sweep.receivers:
        path = sweep.archive(rcv)
        archive = read_archive(path, layout.n_elem)
        expected = np.zeros_like(archive.written)
        for run in (r for r in runs if r.rcv == rcv):
            f, d = freq_cells[run.freq], depth_cells[run.src]
            expected[head_cells, f, d, 0] = True
            if problems.get(run):
                continue
            for heading, h in zip(layout.headings, head_cells):
                cell = (h, f, d, 0)
                if not (archive.written[cell]
                        and np.isclose(archive.frequency_hz[cell], run.freq, rtol=1e-5)
                        and archive.source_depth_m[cell] == np.float32(run.src)
                        and archive.heading_deg[cell] == np.float32(heading)):
                    number = archive.record_number(h + 1, f + 1, d + 1, 1)
                    problems[run] = (f"no record for heading {heading:g} in record {number} "
                                     f"of {path}")
                    break
        stray = np.argwhere(archive.written & ~expected) + 1
        if len(stray):
            numbers = ", ".join(str(archive.record_number(*map(int, c))) for c in stray[:5])
            more = f" and {len(stray) - 5} more" if len(stray) > 5 else ""
            general.append(f"{path}: {len(stray)} records written in cells of no run of "
                           f"the sweep: records {numbers}{more}")
    return general


def assess(sweep: Sweep) -> tuple[dict, list[str]]:
    """The problem of every run that has no good result (runs that ended well are not
    in it), and the problems of the archives themselves.  Separate archives of the runs
    that ended well are merged first."""
    runs = sweep.runs
    problems = {}
    for run in runs:
        problem = run_problem(run, sweep.mode)
        if problem:
            problems[run] = problem
    general = []
    if sweep.mode == 3:
        if sweep.separate:
            merge_own_archives(sweep, runs, problems)
        general = archive_problems(sweep, runs, problems)
    return problems, general
