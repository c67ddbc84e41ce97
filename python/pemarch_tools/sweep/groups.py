"""Runs that differ only in source depth, marched by one process: the program's
`--source-depths` builds every operator once for all of them, and writes each depth's
results as its own run would, so that the archive is the same, byte for byte.

A group is the runs of one frequency and receiver depth, up to `depths_per_run` of
them (16 by default: two vector registers of fields); a run alone, or a program without
`--source-depths`, runs in its own directory as before.  A group runs in
DIR/groups/<name>/: its input (that of its first run), `depths.txt` (the depths as
the runs' inputs write them), `members.txt` (the run directories), and the archive
(run mode 3) or, for run modes 1 and 2, a link zZ to each run's directory, where the
program writes that depth's files.  When the process ends, each run's directory gets
the group's console and exit status, so that the checks and --resume see runs, not
groups; each run's `work-dir.txt` names its group.
"""

from __future__ import annotations

import dataclasses
import math
import os
import pathlib
import shutil

from ..program import has_option
from .plan import ARCHIVE, INPUT, Run, Sweep, make_input, text_of

GROUPS = "groups"
DEPTHS = "depths.txt"  # the --source-depths list of a group
MEMBERS = "members.txt"  # the run directories of a group, one a line
WORK = "work-dir.txt"  # in a run's directory: the group it ran in
DEPTHS_PER_RUN = 16  # two registers of eight single-precision fields


@dataclasses.dataclass(frozen=True)
class Group:
    """Runs of one frequency and receiver depth, marched by one process."""

    dir: pathlib.Path
    runs: tuple[Run, ...]


def depths_per_run(sweep: Sweep) -> int:
    """The most source depths one process marches: --depths-per-run, else 16 when the
    program has --source-depths, else 1."""
    given = sweep.engine.get("depths_per_run")
    if given:
        return int(given)
    return DEPTHS_PER_RUN if has_option("--source-depths", sweep.program) else 1


def make_groups(sweep: Sweep, runs: list[Run]) -> list[Run | Group]:
    """The units of work: the runs of each frequency and receiver depth in groups of at
    most depths_per_run, as evenly filled as the count allows; a group of one is its
    run."""
    size = depths_per_run(sweep)
    by_pair: dict[tuple[float, float], list[Run]] = {}
    for run in runs:
        by_pair.setdefault((run.rcv, run.freq), []).append(run)
    units: list[Run | Group] = []
    many_receivers = len(sweep.receivers) > 1
    for (rcv, freq), members in by_pair.items():
        count = math.ceil(len(members) / size)
        per = math.ceil(len(members) / count)
        for first in range(0, len(members), per):
            chunk = tuple(members[first:first + per])
            if len(chunk) == 1:
                units.append(chunk[0])
                continue
            name = (f"f{text_of(freq)}_s{text_of(chunk[0].src)}-{text_of(chunk[-1].src)}"
                    + (f"_r{text_of(rcv)}" if many_receivers else ""))
            units.append(Group(sweep.root / GROUPS / name, chunk))
    return units


def work_dir(run: Run) -> pathlib.Path:
    """Where the run's process ran: its group's directory, or its own."""
    try:
        return pathlib.Path((run.dir / WORK).read_text().strip())
    except FileNotFoundError:
        return run.dir


def prepare_group(sweep: Sweep, group: Group, lines, place_archive) -> None:
    """Lays out a group's directory afresh; `place_archive(directory, rcv)` puts the
    archive there as for a run of its own."""
    shutil.rmtree(group.dir, ignore_errors=True)
    group.dir.mkdir(parents=True)
    first = group.runs[0]
    (group.dir / INPUT).write_text(make_input(lines, first, sweep.mode), newline="")
    (group.dir / DEPTHS).write_text(",".join(text_of(run.src) for run in group.runs) + "\n")
    (group.dir / MEMBERS).write_text("".join(f"{run.dir}\n" for run in group.runs))
    for run in group.runs:
        (run.dir / WORK).write_text(f"{group.dir}\n")
        if sweep.mode != 3:  # the program writes depth Z's files into zZ
            (group.dir / f"z{text_of(run.src)}").symlink_to(os.path.relpath(run.dir, group.dir))
        (run.dir / ARCHIVE).unlink(missing_ok=True)
    if sweep.mode == 3:
        place_archive(group.dir, first.rcv)
