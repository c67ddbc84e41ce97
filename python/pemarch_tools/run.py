"""Running pemarch on a case from Python.

    results = run(case)                       # in a fresh directory
    results.tl.range_m, results.field.pressure          # run mode 1
    results.headings                                      # run mode 2
    results.archive or results.fallback                   # run mode 3
    results.to_xarray()

The program prints on its console when something is wrong (a limit, a refused
input, a root search that did not converge, an archive it cannot use), and ends
with a non-zero status after a fatal diagnostic: either raises RunError with the
program's own words.  The march's own warnings (a rational step that amplifies, a
field that grows), after which the run goes on, become a MarchWarning, a value on
the edge of its archive cell an ArchiveWarning, and the note
of the precision that `--precision auto` chose is passed over.
"""

from __future__ import annotations

import dataclasses
import os
import pathlib
import subprocess
import tempfile
import warnings

from .case import Case, real_text
from .errors import ArchiveWarning, MarchWarning, RunError
from .input_file import read_input
from .program import find_program, program_env
from .results import read_archive, read_array_text, read_fallback, read_field, read_tl

ARCHIVE = "ARYRESPd.res"  # the names under which the program looks for the archive
FALLBACK = "ARYRESPs.res"


@dataclasses.dataclass
class Results:
    """The results of one run: those of its run mode are set, the others None."""

    case: Case
    workdir: pathlib.Path
    tl: object = None  # TlCurve (run mode 1)
    field: object = None  # Field (run mode 1)
    headings: list | None = None  # ArrayHeading per heading (run mode 2)
    archive: object = None  # Archive, when the run found one in its directory (run mode 3)
    fallback: object = None  # Fallback: the records this run appended (run mode 3)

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


def _console(text: str) -> str:
    return " ".join(line.strip() for line in text.splitlines() if line.strip())


# Console records after which the run goes on and writes its results, by how
# they begin, and the warning each becomes (src/run/soundness.cpp: the two
# records of each march warning; src/output/archive.cpp: a value on a cell
# edge); and the note of the precision auto chose, passed over.
_PRECISION_NOTE = "Precision: "
_GOING_ON = ((("Warning: the rational step amplifies", "Use np 6 with 1 constraint",
               "Warning: the field grew by", "The march amplifies"), MarchWarning),
             (("Warning: on a cell edge within rounding",), ArchiveWarning))


def _console_records(text: str):
    """The console's records after which the run went on, by the warning they become,
    and every other record, without the precision note."""
    going_on = {kind: [] for _, kind in _GOING_ON}
    other = []
    for line in (line.strip() for line in text.splitlines()):
        if not line or line.startswith(_PRECISION_NOTE):
            continue
        kind = next((kind for starts, kind in _GOING_ON if line.startswith(starts)), None)
        (going_on[kind] if kind else other).append(line)
    return going_on, other


def run(case, threads=None, program=None, workdir=None, precision=None) -> Results:
    """Runs the program on `case` (a Case, or the path of an input file) and returns its
    results.

    `workdir`: the directory to run in (created if missing; the case is written there
    as fort.1, and an ARYRESPd.res there is the archive of run mode 3); by default a
    fresh directory under the system's temporary directory, kept for the files.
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
    if workdir is None:
        workdir = tempfile.mkdtemp(prefix="pemarch-run-")
    workdir = pathlib.Path(workdir).resolve()
    workdir.mkdir(parents=True, exist_ok=True)
    case.write(workdir / "fort.1")
    fallback = workdir / FALLBACK
    records_before = 0
    if case.run_mode == 3 and fallback.exists():
        records_before = len(read_fallback(fallback, case.n_elem, strict=True).header)

    if precision not in (None, "float", "double", "auto"):
        raise ValueError(f"precision must be float, double or auto, not {precision!r}")
    settings = {}
    if threads is not None:
        settings["PEMARCH_THREADS"] = str(threads)
    if precision is not None:
        settings["PEMARCH_PRECISION"] = precision
    env = program_env(**settings)
    scheme = []
    if case.rotation:
        scheme += ["--rotation", real_text(case.rotation)]
    if case.seafloor != "midpoint":
        scheme += ["--seafloor", case.seafloor]
    result = subprocess.run([program, *scheme], cwd=workdir, env=env, stdin=subprocess.DEVNULL,
                            capture_output=True, text=True)
    details = dict(status=result.returncode, console=result.stdout, stderr=result.stderr,
                   workdir=workdir)
    # A refusal (exit status 3) says why on the console.
    refused = result.returncode == 3 and result.stdout.strip()
    if result.returncode != 0 and not refused:
        how = (f"was ended by signal {-result.returncode}" if result.returncode < 0
               else f"ended with status {result.returncode}")
        said = _console(result.stderr) or _console(result.stdout) or "no message"
        raise RunError(f"pemarch {how} in {workdir}: {said}", **details)
    going_on, other = _console_records(result.stdout)
    if other:
        raise RunError(f"pemarch stopped in {workdir}: {_console(result.stdout)}", **details)
    for kind, said in going_on.items():
        if said:
            warnings.warn(kind(f"pemarch in {workdir}: {' '.join(said)}"), stacklevel=2)

    results = Results(case, workdir)
    if case.run_mode == 1:
        results.tl = read_tl(workdir / "fort.2", strict=True)
        results.field = read_field(workdir / "fort.3", input_file=case, strict=True)
    elif case.run_mode == 2:
        results.headings = read_array_text(workdir / "fort.3", strict=True)
    elif os.path.exists(workdir / ARCHIVE):
        results.archive = read_archive(workdir / ARCHIVE, case.n_elem)
    elif case.n_heading:
        appended = read_fallback(fallback, case.n_elem, strict=True)
        results.fallback = type(appended)(appended.header[records_before:],
                                          appended.pressure[records_before:])
    return results
