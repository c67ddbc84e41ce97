"""pemarch-sweep: parameter sweeps of pemarch on GNU parallel or on a Slurm cluster.

Takes a template input file and lists of frequencies, source depths and (optionally)
receiver depths, writes one run directory per combination with the template's
source line replaced, checks every input with `pemarch --check` before any run
starts, and runs them all with GNU parallel (here or on the machines of an ssh login
file) or as one Slurm job array.  Runs of mode 3 fill one shared results archive (one
per receiver depth), made beforehand with pemarch-archive.  A sweep that did not
complete is finished with --resume.  See tools/sweep/README.md of the checkout.

This module carries a sweep out; its command line is read in `arguments`.
"""

from __future__ import annotations

import contextlib
import fcntl
import os
import pathlib
import subprocess
import sys
import warnings

from ..errors import FileFormatError, ProgramNotFoundError
from ..program import find_program
from .arguments import command_name, engine_options, parse_args
from .checks import assess, check_inputs
from .groups import WORK, Group, make_groups, prepare_group
from .engines import (
    SLURM_DIR, Progress, active_jobs, gnu_parallel, run_parallel, run_slurm,
    slurm_command, write_job_script,
)
from .plan import (
    ARCHIVE, CHECK, CONSOLE, FALLBACK, INPUT, LOCK, RUN_LIST, STATE, STATUS, TODO, Sweep,
    SweepError, digest, even_axis, executable, load_sweep, make_input, read_template,
    template_layout, text_of, value_list,
)


def new_sweep(args):
    """Reads the template and the values, refuses what cannot work, and makes the sweep's
    directory, its archives and its state file."""
    template = pathlib.Path(args.template).resolve()
    base, lines = read_template(template)
    mode = base.run_mode
    freqs = value_list(args.freq, "--freq")
    sources = value_list(args.source_depth, "--source-depth")
    receivers = value_list(args.receiver_depth or [str(base.rcv_depth)], "--receiver-depth")
    root = pathlib.Path(args.out).resolve()
    if root.exists() and any(root.iterdir()):
        raise SweepError(f"{root} exists and is not empty; give a new directory")
    sweep = Sweep(root, template, digest(template), mode, freqs, sources, receivers,
                  program_path(args.program, "pemarch", "PEMARCH_BINARY", "--program"))
    sweep.engine = engine_options(args, {})
    if mode == 3:
        sweep.archive_tool = program_path(args.archive_tool, "pemarch-archive",
                                          "PEMARCH_ARCHIVE_TOOL", "--archive-tool")
        sweep.layout = template_layout(template, base)
        even_axis(freqs, "--freq")  # refused up front: the archive needs even steps
        even_axis(sources, "--source-depth")
        across_machines = sweep.engine["engine"] == "slurm" or sweep.engine.get("sshloginfile")
        sweep.separate = args.archive == "separate" or (
            args.archive is None and bool(across_machines))
    for run in sweep.runs:
        make_input(lines, run, mode)  # refuses a source line that is too long, up front
    if not args.prepare_only:
        check_engine(sweep)

    root.mkdir(parents=True, exist_ok=True)
    if mode == 3:
        for rcv in receivers:
            sweep.archive(rcv).parent.mkdir(exist_ok=True)
            create_archive(sweep, sweep.archive(rcv))
    (root / RUN_LIST).write_text("".join(f"{run.dir}\n" for run in sweep.runs))
    sweep.save()
    return sweep, lines


def program_path(given: str | None, name: str, variable: str, option: str) -> str:
    """The program given with `option`, else the one the toolkit finds (see
    pemarch_tools.program.find_program)."""
    if given:
        return executable(given, option)
    try:
        return find_program(name=name, variable=variable)
    except ProgramNotFoundError as error:
        raise SweepError(f"{error} (or give {option})") from None


def create_archive(sweep: Sweep, path: pathlib.Path) -> None:
    """Makes an empty archive for the sweep with pemarch-archive: one cell for each
    frequency and each source depth, centred on its value, and one range cell (every
    run marches as far).

    The tool centres each cell on the value named (its edges lie half a cell lower), so
    that the rounding of a stored value (a frequency is stored as the angular
    frequency / 2 pi, in single precision) cannot carry it across an edge."""
    layout = sweep.layout
    command = [sweep.archive_tool, "create", str(path), "--elements", str(layout.n_elem),
               "--range", repr(layout.range_km), repr(layout.range_km), "1"]
    for option, values in (("--freq", sweep.freqs), ("--depth", sweep.sources)):
        first, last, count = even_axis(values, option)
        command += [option, repr(first), repr(last), str(count)]
    command += ["--headings", str(layout.n_heading_cells)]
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        raise SweepError(f"pemarch-archive create failed: {result.stderr.strip()}")


def resumed_sweep(args):
    """The sweep in --resume DIR with the options given now, its template read again;
    refused while a job of it is still queued or the archive's layout has changed."""
    root = pathlib.Path(args.resume).resolve()
    sweep = load_sweep(root)
    sweep.engine = engine_options(args, sweep.engine)
    if args.program:
        sweep.program = executable(args.program, "--program")
    if args.archive_tool:
        sweep.archive_tool = executable(args.archive_tool, "--archive-tool")
    jobs = active_jobs(sweep)
    if jobs:
        raise SweepError(f"job {', '.join(jobs)} of this sweep is still in the Slurm queue: "
                         f"wait for it to end (or scancel it) before --resume")
    if not sweep.template.exists():
        raise SweepError(f"the template {sweep.template} is gone: put it back to resume")
    base, lines = read_template(sweep.template)
    if base.run_mode != sweep.mode:
        raise SweepError(f"the template's run mode is now {base.run_mode}, the sweep's is "
                         f"{sweep.mode}: start a new sweep")
    if sweep.mode == 3:
        now = template_layout(sweep.template, base)
        if now != sweep.layout:
            raise SweepError(
                f"the template's elements, headings or maximum range changed since the "
                f"archive was made for them ({sweep.layout.n_elem} elements, headings "
                f"{' '.join(text_of(h) for h in sweep.layout.headings)}, "
                f"{text_of(sweep.layout.range_km)} km): start a new sweep")
    if digest(sweep.template) != sweep.template_digest:
        print(f"sweep: {sweep.template} has changed since the sweep began; the runs made "
              "again read the new one")
        sweep.template_digest = digest(sweep.template)
    if not args.prepare_only:
        check_engine(sweep)
    return sweep, lines


def check_engine(sweep: Sweep) -> None:
    if sweep.engine["engine"] == "slurm":
        slurm_command("sbatch")
        slurm_command("squeue")
    else:
        gnu_parallel()


def reset(sweep: Sweep, run, lines) -> None:
    """Makes the run ready to be checked and run (again): its input from the template,
    and no results or archive of an earlier attempt."""
    run.dir.mkdir(parents=True, exist_ok=True)
    for name in (STATUS, CONSOLE, FALLBACK, CHECK, WORK, ARCHIVE):
        (run.dir / name).unlink(missing_ok=True)
    (run.dir / INPUT).write_text(make_input(lines, run, sweep.mode), newline="")


def place_archive(sweep: Sweep, directory: pathlib.Path, rcv: float) -> None:
    """Run mode 3: the archive a process in `directory` writes into, a link to the
    shared archive or an empty archive of its own."""
    own = directory / ARCHIVE
    own.unlink(missing_ok=True)
    if sweep.separate:
        create_archive(sweep, own)
    else:
        own.symlink_to(os.path.relpath(sweep.archive(rcv), directory))


def prepare_units(sweep: Sweep, runs: list, lines) -> list[pathlib.Path]:
    """The directories the engine runs a process in: each group's, and those of the
    runs on their own (see `groups`)."""
    work = []
    for unit in make_groups(sweep, runs):
        if isinstance(unit, Group):
            prepare_group(sweep, unit, lines, lambda d, rcv: place_archive(sweep, d, rcv))
        elif sweep.mode == 3:
            place_archive(sweep, unit.dir, unit.rcv)
        work.append(unit.dir)
    return work


def carry_out(sweep: Sweep, lines, prepare_only: bool, resumed: bool,
              skip_refused: bool = False) -> int:
    """Checks and runs every run of the sweep that has no good result yet, then checks
    the results of them all."""
    runs = sweep.runs
    problems, _ = assess(sweep)
    todo = [run for run in runs if run in problems]
    if resumed:
        print(f"sweep: {len(runs) - len(todo)} of {len(runs)} runs have their results; "
              f"{len(todo)} to run")
    for run in todo:
        reset(sweep, run, lines)
    refused = precheck(sweep, todo)
    if refused and not skip_refused:
        print(f"sweep: {len(refused)} of {len(todo)} runs would be refused; nothing was run "
              f"(mend the template, or give --skip-refused to run the others)",
              file=sys.stderr)
        return 1
    todo = [run for run in todo if run not in refused]
    work = prepare_units(sweep, todo, lines)
    (sweep.root / TODO).write_text("".join(f"{directory}\n" for directory in work))
    slurm = sweep.engine["engine"] == "slurm"
    script = write_job_script(sweep, work, len(todo)) if slurm and todo else None
    sweep.save()
    if prepare_only:
        print(f"{len(todo)} run directories to run in {sweep.root / 'runs'} ({len(work)} "
              "processes); nothing run")
        if script:
            print(f"submit the job array with: sbatch {script}\nonce it has ended, "
                  f"{command_name()} --resume {sweep.root} checks the results and runs again "
                  "any that failed")
        return 1 if refused else 0

    if todo:
        progress = Progress(todo, sweep.mode)
        if slurm:
            run_slurm(sweep, script, progress)
        else:
            run_parallel(sweep, progress)
    problems, general = assess(sweep)
    return report(sweep, problems, general)


def precheck(sweep: Sweep, runs: list) -> dict:
    """`pemarch --check` on the input of every run, in its directory, before any run
    starts: prints each refusal with its reason and each warning, and returns the
    refused runs with their reasons."""
    if not runs:
        return {}
    reports = check_inputs(sweep, runs)
    if reports is None:
        print(f"sweep: warning: {sweep.program} has no --check: the inputs are not checked "
              "before the runs", file=sys.stderr)
        return {}
    refused = {}
    shown = 0
    for run in runs:
        report = reports[run]
        for message in report.warnings:
            if shown < MAX_WARNINGS_SHOWN:
                print(f"sweep: {run.dir.name}: warning: {message}", file=sys.stderr)
            shown += 1
        if report.status == 3:
            refused[run] = "; ".join(report.errors) or "pemarch --check refuses it"
            print(f"sweep: {run.dir.name}: refused by pemarch --check: {refused[run]}",
                  file=sys.stderr)
    if shown > MAX_WARNINGS_SHOWN:
        print(f"sweep: ... and {shown - MAX_WARNINGS_SHOWN} more warnings (each run's "
              f"{CHECK} holds its check)", file=sys.stderr)
    return refused


MAX_WARNINGS_SHOWN = 20


def report(sweep: Sweep, problems: dict, general: list[str]) -> int:
    runs = sweep.runs
    for run in runs:
        if run in problems:
            print(f"sweep: {run.dir.name}: {problems[run]}", file=sys.stderr)
    for problem in general:
        print(f"sweep: {problem}", file=sys.stderr)
    if problems or general:
        print(f"sweep: {len(problems)} of {len(runs)} runs without a good result; the runs "
              f"are in {sweep.root / 'runs'}", file=sys.stderr)
        if problems:
            where = (f", the task logs in {sweep.root / SLURM_DIR / 'logs'}"
                     if sweep.engine["engine"] == "slurm" else "")
            print(f"sweep: each run's {CONSOLE} and {STATUS} say what happened{where}; once "
                  f"the cause is mended, {command_name()} --resume {sweep.root} runs them "
                  "again", file=sys.stderr)
        return 1
    print(f"{len(runs)} runs in {sweep.root / 'runs'}")
    if sweep.mode == 3:
        per_archive = len(sweep.freqs) * len(sweep.sources) * len(sweep.layout.headings)
        for rcv in sweep.receivers:
            print(f"archive {sweep.archive(rcv)}: {per_archive} records"
                  f" (receiver at {text_of(rcv)} m)")
    return 0


@contextlib.contextmanager
def locked(root: pathlib.Path):
    """Holds the sweep's lock, so that two sweep.py never work on one sweep at once."""
    with open(root / LOCK, "w") as lock:
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            raise SweepError(f"another sweep is working on {root}") from None
        yield


def _one_line_warning(message, category, filename, lineno, file=None, line=None):
    """A warning as one line of the sweep's own (no Python source line)."""
    print(f"sweep: warning: {message}", file=file or sys.stderr)


def main(argv=None) -> int:
    args = parse_args(argv)
    warnings.showwarning = _one_line_warning
    root = None
    try:
        if args.resume:
            root = pathlib.Path(args.resume).resolve()
            if not (root / STATE).exists():
                raise SweepError(f"{root} holds no sweep: {STATE} is missing")
            with locked(root):
                sweep, lines = resumed_sweep(args)
                return carry_out(sweep, lines, args.prepare_only, resumed=True,
                                 skip_refused=args.skip_refused)
        sweep, lines = new_sweep(args)
        root = sweep.root
        with locked(root):
            return carry_out(sweep, lines, args.prepare_only, resumed=False,
                             skip_refused=args.skip_refused)
    except (SweepError, FileFormatError, OSError) as error:
        print(f"sweep: {error}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        if root:
            print(f"sweep: interrupted; {command_name()} --resume {root} finishes the sweep",
                  file=sys.stderr)
        return 130


if __name__ == "__main__":
    sys.exit(main())
