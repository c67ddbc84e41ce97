"""Finding the pemarch program and asking it about a case: `pemarch --check`, `--version`.

The program is looked for, in this order: the path given by the caller, the
environment variable PEMARCH_BINARY, `pemarch` on the PATH, `bin/pemarch` of the
prefix the toolkit is installed in, and `build/pemarch` of the checkout when the
toolkit is used from the source tree.

A program without an option does not refuse it: it ignores its arguments and reads
fort.1 in its working directory.  Every question is therefore asked in a fresh
empty directory, where such a program finds no fort.1 and ends with the "file not
found" diagnostic (status 29), which tells that the option is missing.
"""

from __future__ import annotations

import os
import pathlib
import re
import shutil
import subprocess
import tempfile
import warnings

from .errors import CaseError, CaseWarning, ProgramNotFoundError

PROGRAM_VARIABLE = "PEMARCH_BINARY"
_HERE = pathlib.Path(__file__).resolve()
_CHECKOUT_PROGRAM = _HERE.parents[2] / "build" / "pemarch"
# prefix/lib/python3.X/site-packages/pemarch_tools/program.py -> prefix/bin/pemarch
_PREFIX_PROGRAM = _HERE.parents[4] / "bin" / "pemarch" if len(_HERE.parents) > 4 else None
_FILE_NOT_FOUND = 29  # the program's status when unit 1 has no file
_UNIT_VARIABLES = ("FORT1", "FORT2", "FORT3")

# Which fields of a Case each record of the input file holds, for the messages.
RECORD_FIELDS = {
    1: "title",
    2: "freq, src_depth, rcv_depth, run_mode",
    3: "range_max, dr, range_decim",
    4: "depth_max, depth_step, depth_decim, depth_plot",
    5: "c_ref, np, n_stab, stab_range",
    6: "elem_offsets",
    7: "headings",
    8: "bathymetry",
}


def find_program(program=None, *, required: bool = True) -> str | None:
    """The path of the pemarch program to use (see the module's text); None when none is
    found and not `required`, else ProgramNotFoundError saying where it looked."""
    tried = []
    for candidate, how in ((program, "given"), (os.environ.get(PROGRAM_VARIABLE), PROGRAM_VARIABLE),
                           (shutil.which("pemarch"), "PATH"),
                           (_PREFIX_PROGRAM and str(_PREFIX_PROGRAM), "the install prefix"),
                           (str(_CHECKOUT_PROGRAM), "the checkout's build")):
        if not candidate:
            continue
        if os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            return os.path.abspath(candidate)
        if how in ("given", PROGRAM_VARIABLE):
            tried.append(f"{candidate} ({how})")
        if how == "given":
            break  # a program named by the caller is the one wanted, or none
    if required:
        where = "; ".join(tried) if tried else f"no {PROGRAM_VARIABLE}, no pemarch on the PATH"
        raise ProgramNotFoundError(f"pemarch program not found: {where}. Build it "
                                   f"(cmake --workflow --preset test), install it, or set "
                                   f"{PROGRAM_VARIABLE}")
    return None


def program_env(**extra) -> dict:
    """The environment for a run: without the FORTn variables, which would redirect
    the program's units away from its working directory."""
    env = {k: v for k, v in os.environ.items() if k not in _UNIT_VARIABLES}
    env.update(extra)
    return env


def _ask(program: str, args: list[str], files: dict[str, str] | None = None):
    """Runs the program with `args` in a fresh empty directory (plus `files`); the
    completed process, or None when the program lacks the option."""
    with tempfile.TemporaryDirectory(prefix="pemarch-ask-") as directory:
        for name, text in (files or {}).items():
            pathlib.Path(directory, name).write_text(text, encoding="ascii")
        result = subprocess.run([program, *args], cwd=directory, env=program_env(),
                                stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=120)
    if result.returncode == _FILE_NOT_FOUND and "fort.1" in result.stderr:
        return None
    return result


def program_version(program=None) -> str | None:
    """The release number that `pemarch --version` prints (e.g. "0.2.0"), or None for a
    program without --version."""
    result = _ask(find_program(program), ["--version"])
    if result is None:
        return None
    match = re.fullmatch(r"pemarch (\S+)( \(git [0-9a-f]+\))?\r?\n?", result.stdout)
    if result.returncode != 0 or not match:
        raise RuntimeError(f"pemarch --version: unexpected answer {result.stdout!r} "
                           f"(status {result.returncode})")
    return match.group(1)


class CheckReport:
    """What `pemarch --check` said about a case: its summary lines, warnings and errors
    (each without its `warning: ` or `error: ` tag) and the exit status."""

    def __init__(self, status: int, lines: list[str]):
        self.status = status
        self.summary = [l for l in lines if not l.startswith(("warning: ", "error: "))]
        self.warnings = [l[len("warning: "):] for l in lines if l.startswith("warning: ")]
        self.errors = [l[len("error: "):] for l in lines if l.startswith("error: ")]


_LACKS_CHECK = set()  # (path, modification time) of programs found without --check


def check_input(text: str, program=None) -> CheckReport | None:
    """`pemarch --check` on the input file `text`: its report, or None when the program
    lacks --check."""
    program = find_program(program)
    key = (program, os.stat(program).st_mtime_ns)
    if key in _LACKS_CHECK:
        return None
    result = _ask(program, ["--check", "case.in"], {"case.in": text})
    if result is None:
        _LACKS_CHECK.add(key)
        return None
    if result.returncode not in (0, 1, 3):
        raise RuntimeError(f"pemarch --check ended with status {result.returncode}: "
                           f"{(result.stderr or result.stdout).strip()}")
    lines = [line.rstrip("\r") for line in (result.stdout + result.stderr).splitlines()]
    return CheckReport(result.returncode, lines)


def _with_fields(message: str) -> str:
    """The program's message with the Case fields of the record it names."""
    match = re.match(r"record (\d+)", message)
    if match and int(match.group(1)) in RECORD_FIELDS:
        return f"{message} [Case fields: {RECORD_FIELDS[int(match.group(1))]}]"
    if message.startswith("block"):
        return f"{message} [Case field: blocks]"
    return message


def check_case(case, program=None) -> CheckReport | None:
    """The plausibility check of a case by the program, when it is found and has
    --check: each warning becomes a CaseWarning, a refusal a CaseError."""
    program = find_program(program, required=program is not None)
    if program is None:
        return None
    report = check_input(case.text(), program)
    if report is None:
        return None
    for message in report.warnings:
        warnings.warn(_with_fields(message), CaseWarning, stacklevel=4)
    if report.status == 3:
        errors = "; ".join(_with_fields(m) for m in report.errors) or "the run would be refused"
        raise CaseError(None, f"pemarch --check refuses the case: {errors}")
    return report
