"""Running pemarch on a case from Python.

    results = run(case)                       # in a temporary directory, removed after
    results.tl.range_m, results.field.pressure          # run mode 1
    results.headings                                      # run mode 2
    results.archive or results.fallback                   # run mode 3
    results.to_xarray()

What the run came to is told by `pemarch_tools.outcome`: a run that the program
refused (a limit, a refused input, a root search that did not converge, an archive
it cannot use) or that ended with a non-zero status raises RunError with the
program's own words, and the Case field of the line it names; the warnings after
which the run went on become a MarchWarning (a rational step that amplifies, a field
that grows) or an ArchiveWarning (a value on the edge of its archive cell); notes
(the precision that `--precision auto` chose) are passed over.
"""

from __future__ import annotations

import dataclasses
import os
import pathlib
import subprocess
import tempfile
import warnings

from .case import Case
from .errors import ArchiveWarning, MarchWarning, OtherRecordsWarning, RunError
from .free_format import line_fields
from .input_file import read_input
from .outcome import REPORT, Outcome, from_console, from_report
from .program import find_program, program_env, with_fields
from .results import read_archive, read_array_text, read_fallback, read_field, read_tl

ARCHIVE = "ARYRESPd.res"  # the names under which the program looks for the archive
FALLBACK = "ARYRESPs.res"
# The Python warning of each warning of the program; the others are the march's.
_WARNINGS = {"archive_cell_edge": ArchiveWarning, "archive_passed_over": ArchiveWarning}
_MARCH_WARNING = MarchWarning


@dataclasses.dataclass
class Results:
    """The results of one run: those of its run mode are set, the others None.
    `workdir` is the directory it ran in, or None when that was a temporary one,
    removed once its files were read."""

    case: Case
    workdir: pathlib.Path | None
    tl: object = None  # TlCurve (run mode 1)
    field: object = None  # Field (run mode 1)
    headings: list | None = None  # ArrayHeading per heading (run mode 2)
    archive: object = None  # Archive, when the run found one in its directory (run mode 3)
    fallback: object = None  # Fallback: the records this run appended (run mode 3)
    outcome: Outcome | None = None  # the exit status and every message of the run

    def to_xarray(self):
        """The results as a Dataset; in run mode 1 the field, with the TL at the receiver
        as `receiver_tl` on its own coordinate `receiver_range`."""
        if self.case.run_mode == 1:
            dataset = self.field.to_xarray(self.case)
            tl = self.tl.to_xarray().rename(range="receiver_range", tl="receiver_tl")
            dataset["receiver_tl"] = tl["receiver_tl"]
            dataset["receiver_tl"].attrs["long_name"] = "transmission loss at the receiver"
            dataset["receiver_range"].attrs.update(tl["receiver_range"].attrs)
            return dataset
        if self.case.run_mode == 2:
            from .labelled import array_dataset

            return array_dataset(self.headings, self.case)
        found = self.archive if self.archive is not None else self.fallback
        if found is None:
            raise ValueError("the run wrote no archive record: the case has no headings")
        return found.to_xarray(self.case)


def _failure(outcome: Outcome, case: Case, workdir: pathlib.Path | None) -> RunError:
    """The RunError of a failed run: the program's words, with the Case field of the
    line that a refusal names."""
    where = f" in {workdir}" if workdir else ""
    console = "\n".join(m.text for m in outcome.messages)
    if outcome.refused:
        fields = line_fields(case.text())
        how, said = "stopped", " ".join(with_fields(m.text, fields) for m in outcome.refusals)
    else:
        how = (f"was ended by signal {-outcome.status}" if outcome.status < 0
               else f"ended with status {outcome.status}")
        said = (" ".join(line.strip() for line in outcome.stderr.splitlines() if line.strip())
                or " ".join(console.split()) or "no message")
    return RunError(f"pemarch {how}{where}: {said}", status=outcome.status, console=console,
                    stderr=outcome.stderr, workdir=workdir)


def run(case, threads=None, program=None, workdir=None, precision=None) -> Results:
    """Runs the program on `case` (a Case, or the path of an input file) and returns its
    results.

    `workdir`: the directory to run in (created if missing; the case is written there
    as fort.1, the files stay there, and an ARYRESPd.res there is the archive of run
    mode 3); by default a temporary directory, removed once the files are read.
    `threads`: the threads of the array phase (PEMARCH_THREADS; default the program's).
    `program`: the pemarch program (default: see `find_program`).
    `precision`: "float", "double" or "auto" (PEMARCH_PRECISION; default the
    program's, auto).
    """
    if not isinstance(case, Case):
        case = read_input(case, check=False)
    program = find_program(program)
    if threads is not None and (isinstance(threads, bool) or not isinstance(threads, int)
                                or threads < 1):
        raise ValueError(f"threads must be a whole number of at least 1, not {threads!r}")
    if precision not in (None, "float", "double", "auto"):
        raise ValueError(f"precision must be float, double or auto, not {precision!r}")
    settings = {}
    if threads is not None:
        settings["PEMARCH_THREADS"] = str(threads)
    if precision is not None:
        settings["PEMARCH_PRECISION"] = precision
    if workdir is not None:
        workdir = pathlib.Path(workdir).resolve()
        workdir.mkdir(parents=True, exist_ok=True)
        return _run_in(case, program, settings, workdir, kept=True)
    with tempfile.TemporaryDirectory(prefix="pemarch-run-") as scratch:
        return _run_in(case, program, settings, pathlib.Path(scratch), kept=False)


def _run_in(case: Case, program: str, settings: dict, workdir: pathlib.Path,
            kept: bool) -> Results:
    case.write(workdir / "fort.1")
    fallback = workdir / FALLBACK
    records_before = 0
    if case.run_mode == 3 and fallback.exists():
        # Only counted here: records of other arrays are named once, when the
        # run's own records are read after it.
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", OtherRecordsWarning)
            records_before = len(read_fallback(fallback, case.n_elem, strict=True).header)
    # The run report gives every message its kind (a program without it ignores
    # the variable, and the console is read instead).
    report = workdir / REPORT
    report.unlink(missing_ok=True)
    result = subprocess.run([program, *case.scheme_arguments()], cwd=workdir,
                            env=program_env(**settings, PEMARCH_REPORT=str(report)),
                            stdin=subprocess.DEVNULL, capture_output=True, text=True)
    outcome = (from_report(result.returncode, report.read_text(errors="replace"), result.stderr)
               if report.exists() else None)
    if outcome is None:
        outcome = from_console(result.returncode, result.stdout, result.stderr)
    if outcome.failed:
        raise _failure(outcome, case, workdir if kept else None)
    where = f" in {workdir}" if kept else ""
    for message in outcome.warnings:
        category = _WARNINGS.get(message.id, _MARCH_WARNING)
        warnings.warn(category(f"pemarch{where}: {message.text}"), stacklevel=3)

    results = Results(case, workdir if kept else None, outcome=outcome)
    if case.run_mode == 1:
        results.tl = read_tl(workdir / "fort.2", strict=True)
        results.field = read_field(workdir / "fort.3", input_file=case, strict=True)
    elif case.run_mode == 2:
        results.headings = read_array_text(workdir / "fort.3", strict=True)
    elif os.path.exists(workdir / ARCHIVE) and not any(
            m.id == "archive_passed_over" for m in outcome.warnings):
        results.archive = read_archive(workdir / ARCHIVE, case.n_elem)
    elif case.n_heading:
        appended = read_fallback(fallback, case.n_elem, strict=True)
        results.fallback = type(appended)(appended.header[records_before:],
                                          appended.pressure[records_before:])
    return results
