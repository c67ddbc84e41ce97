"""Finding the pemarch program and asking it about a case: `pemarch --check`, `--version`.

The program is looked for, in this order: the path given by the caller; the program
the toolkit was installed with (recorded at install: the prefix's bin/pemarch for
`cmake --install`, the checkout's build/pemarch for a pip install from the checkout,
or $PEMARCH_BINARY when it was set then); `pemarch` on the PATH; the environment
variable PEMARCH_BINARY; and, for the toolkit used from the source tree, the
checkout's build/pemarch.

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

from .errors import CaseError, CaseWarning, NotCheckedWarning, ProgramNotFoundError

PROGRAM_VARIABLE = "PEMARCH_BINARY"
_HERE = pathlib.Path(__file__).resolve()
_CHECKOUT = _HERE.parents[2]
_FILE_NOT_FOUND = 29  # the program's status when unit 1 has no file
_UNIT_VARIABLES = ("FORT1", "FORT2", "FORT3")


def installed_program(name: str = "pemarch") -> str | None:
    """The program `name` recorded when the toolkit was installed (relative paths are
    taken from the package's folder), or None for a toolkit used from the source tree."""
    try:
        from ._install import programs
    except ImportError:
        return None
    path = programs.get(name)
    if not path:
        return None
    return str((_HERE.parent / path).resolve()) if not os.path.isabs(path) else path


def from_source_tree() -> bool:
    return (_CHECKOUT / "VERSION").exists() and (_CHECKOUT / "python" / "pemarch_tools").is_dir()


def program_candidates(name: str = "pemarch", variable: str = PROGRAM_VARIABLE):
    """Where `name` is looked for, in order: (path or None, how it was found)."""
    yield installed_program(name), "recorded at install"
    yield shutil.which(name), "PATH"
    yield os.environ.get(variable), variable
    if from_source_tree():
        yield str(_CHECKOUT / "build" / name), "the checkout's build"


def find_program(program=None, *, required: bool = True, name: str = "pemarch",
                 variable: str = PROGRAM_VARIABLE) -> str | None:
    """The path of the program to use (see the module's text); None when none is found
    and not `required`, else ProgramNotFoundError saying where it looked."""
    if program is not None:
        if os.path.isfile(program) and os.access(program, os.X_OK):
            return os.path.abspath(program)
        if required:
            raise ProgramNotFoundError(f"{name} program not found: {program} (given) is not an "
                                       "executable")
        return None
    tried = []
    for candidate, how in program_candidates(name, variable):
        if not candidate:
            continue
        if os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            return os.path.abspath(candidate)
        tried.append(f"{candidate} ({how})")
    if required:
        where = where_looked(tried, name, variable)
        raise ProgramNotFoundError(f"{name} program not found: {where}. "
                                   "Build it (cmake --workflow --preset test), install it, or "
                                   f"set {variable}")
    return None


def where_looked(tried: list[str], name: str = "pemarch", variable: str = PROGRAM_VARIABLE) -> str:
    none = f"no install record, no {name} on the PATH, no {variable}"
    return "; ".join(tried) if tried else none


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
_OPTIONS = {}  # (path, modification time): the usage text's words


def has_option(option: str, program=None) -> bool:
    """Whether the program's usage text (`--help`) offers `option`, e.g.
    "--source-depths"."""
    program = find_program(program)
    key = (program, os.stat(program).st_mtime_ns)
    if key not in _OPTIONS:
        result = _ask(program, ["--help"])
        _OPTIONS[key] = set(re.findall(r"--[a-z][a-z-]*", result.stdout)) if result else set()
    return option in _OPTIONS[key]



def check_input(text: str, program=None, arguments=()) -> CheckReport | None:
    """`pemarch --check` on the input file `text` (with the further `arguments`, the
    march's scheme): its report, or None when the program lacks --check."""
    program = find_program(program)
    key = (program, os.stat(program).st_mtime_ns)
    if key in _LACKS_CHECK:
        return None
    result = _ask(program, ["--check", *arguments, "case.in"], {"case.in": text})
    if result is None:
        _LACKS_CHECK.add(key)
        return None
    if result.returncode not in (0, 1, 3):
        raise RuntimeError(f"pemarch --check ended with status {result.returncode}: "
                           f"{(result.stderr or result.stdout).strip()}")
    lines = [line.rstrip("\r") for line in (result.stdout + result.stderr).splitlines()]
    return CheckReport(result.returncode, lines)


def with_fields(message: str, fields: dict[int, str]) -> str:
    """The program's message with the Case field of the line it names ("record N" is
    line N of the input file): `fields` maps lines to fields (input_file.line_fields)."""
    match = re.search(r"\brecord (\d+)\b", message)
    if match and int(match.group(1)) in fields:
        return f"{message} [Case field: {fields[int(match.group(1))]}]"
    return message


def check_case(case, program=None) -> CheckReport | None:
    """The plausibility check of a case by the program, when it is found and has
    --check: each warning becomes a CaseWarning, a refusal a CaseError.  A case that
    could not be checked (no program found, or one without --check) gives a
    NotCheckedWarning saying why."""
    from .free_format import line_fields

    found = find_program(program, required=program is not None)
    if found is None:
        tried = [f"{c} ({how})" for c, how in program_candidates() if c]
        warnings.warn(f"the case is not checked: no pemarch program found "
                      f"({where_looked(tried)}); check=False says it is not wanted",
                      NotCheckedWarning, stacklevel=4)
        return None
    text = case.text()
    report = check_input(text, found, case.scheme_arguments())
    if report is None:
        warnings.warn(f"the case is not checked: {found} has no --check", NotCheckedWarning,
                      stacklevel=4)
        return None
    fields = line_fields(text)
    for message in report.warnings:
        warnings.warn(with_fields(message, fields), CaseWarning, stacklevel=4)
    if report.status == 3:
        errors = "; ".join(with_fields(m, fields) for m in report.errors) or \
            "the run would be refused"
        raise CaseError(None, f"pemarch --check refuses the case: {errors}")
    return report
