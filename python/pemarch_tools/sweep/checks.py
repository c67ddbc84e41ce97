"""The checks of a sweep: `pemarch --check` on every input before any run starts; what
the runs left behind (which runs ended well, by the outcome of each as
`pemarch_tools.outcome` tells it, whether every record of mode 3 stands in its cell
with nothing overwritten); and the merge of the runs' own archives into the shared
one (with `pemarch-archive merge`)."""

from __future__ import annotations

import concurrent.futures
import os
import pathlib
import subprocess

import numpy as np

from ..archive_files import read_archive
from ..outcome import REPORT, Outcome, from_console, from_report
from ..program import CheckReport, check_input, program_env
from .groups import work_dir
from .plan import (ARCHIVE, CHECK, CONSOLE, FALLBACK, INPUT, STATUS, Run, Sweep, SweepError,
                   heading_cells, value_cells)


def check_inputs(sweep: Sweep, runs: list[Run]) -> dict[Run, CheckReport] | None:
    """`pemarch --check` on the input of every run, several at a time, where its archive
    is (run mode 3); what it said goes to the run's check.txt.  None
    when the program has no --check (asked first in an empty directory, since a program
    without the option would run the input instead)."""
    if check_input("title\n", sweep.program) is None:
        return None

    def check(run: Run) -> CheckReport:
        # Run mode 3 checks in the shared archive's directory: the archive the run will
        # write into has its layout, wherever the run's process runs.
        where = sweep.archive(run.rcv).parent if sweep.mode == 3 else run.dir
        result = subprocess.run([sweep.program, "--check", str(run.dir / INPUT)], cwd=where,
                                env=program_env(), stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=300)
        (run.dir / CHECK).write_text(result.stdout + result.stderr)
        lines = [line.rstrip("\r") for line in (result.stdout + result.stderr).splitlines()]
        return CheckReport(result.returncode, lines)

    with concurrent.futures.ThreadPoolExecutor(max_workers=min(32, os.cpu_count() or 1)) as pool:
        return dict(zip(runs, pool.map(check, runs)))


def ended_status(run: Run) -> str | None:
    """The run's exit status once it has ended, else None (the status file is written
    when the run ends; an empty one is still being written)."""
    try:
        status = (run.dir / STATUS).read_text().strip()
    except FileNotFoundError:
        return None
    return status or None


def run_outcome(run: Run) -> Outcome | None:
    """What the run came to, once it has ended: its exit status (a status of 128 + n is
    the signal n that ended it) and its messages, from its run report (else its
    console).  A run marched in a group (`groups`) has the group's report: its outcome
    is that of its own depth, so that a depth the group's process refused, or could not
    archive, fails its run alone."""
    status = ended_status(run)
    if status is None:
        return None
    console = run.dir / CONSOLE
    text = console.read_text(errors="replace") if console.exists() else ""
    code = int(status) if status.lstrip("-").isdigit() else -1
    report = run.dir / REPORT
    read = (from_report(code, report.read_text(errors="replace"), text if code != 0 else "")
            if report.exists() else None)
    if read is None:
        read = from_console(code, text, text if code != 0 else "")
    return read.for_depth(run.src) if work_dir(run) != run.dir else read


def check_refusal(run: Run) -> str | None:
    """The refusal that pemarch --check gave the run's input before the sweep, if any."""
    try:
        lines = (run.dir / CHECK).read_text(errors="replace").splitlines()
    except FileNotFoundError:
        return None
    errors = [line[len("error: "):] for line in lines if line.startswith("error: ")]
    return "; ".join(errors) if errors else None


def run_problem(run: Run, mode: int) -> str | None:
    """Why a run has no good result, or None: pemarch --check refused its input, it did
    not end, its exit status is not 0, it printed a refusal (a refused input, a heading
    outside the archive's cells), or (mode 3) it wrote a fallback file, which means it
    could not open the archive.  Warnings and notes are no failure."""
    outcome = run_outcome(run)
    if outcome is None:
        refusal = check_refusal(run)
        if refusal:
            return f"refused by pemarch --check: {refusal}"
        return "did not run to its end"
    if outcome.failed:
        return outcome.why()
    if mode == 3 and (work_dir(run) / FALLBACK).exists():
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
    """Separate archives: merges the archive of every process whose runs ended well (a
    run's own, or its group's) into the shared one and removes it.  When the tool
    refuses a batch, the archives are merged one by one, so that the runs of the one
    that cannot be merged get the problem."""
    owned: dict[pathlib.Path, dict[pathlib.Path, list[Run]]] = {}
    for run in runs:
        own = work_dir(run) / ARCHIVE
        if own.is_symlink() or not own.exists():
            continue
        owned.setdefault(sweep.archive(run.rcv), {}).setdefault(own, []).append(run)
    for target, archives in owned.items():
        # A group's archive is merged once a run of the group ended well: a depth
        # refused alone, or not archived, wrote nothing in the cells it failed, and
        # runs again on its own.
        ready = [own for own, its_runs in archives.items()
                 if not all(problems.get(run) for run in its_runs)]
        for first in range(0, len(ready), MERGE_BATCH):
            batch = ready[first:first + MERGE_BATCH]
            if merge_into(sweep, target, batch) is not None:
                for own in batch:
                    refusal = merge_into(sweep, target, [own])
                    if refusal is not None:
                        for run in archives[own]:
                            problems.setdefault(run, f"its archive cannot be merged: {refusal}")
            for own in batch:
                if not any(run in problems for run in archives[own]):
                    own.unlink()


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
