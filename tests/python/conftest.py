"""Shared fixtures of the Python tests: the built programs, scratch runs of pemarch,
and the package on the import path."""

import os
import pathlib
import subprocess
import sys

import pytest

REPO = pathlib.Path(__file__).resolve().parents[2]
DATA = pathlib.Path(__file__).resolve().parent / "data"
sys.path.insert(0, str(REPO / "python"))


def _program(variable, name):
    path = os.environ.get(variable) or str(REPO / "build" / name)
    if not os.access(path, os.X_OK):
        pytest.fail(f"{path} is not an executable: build it, or set {variable}")
    return path


@pytest.fixture(scope="session")
def pemarch():
    return _program("PEMARCH_BINARY", "pemarch")


@pytest.fixture(scope="session")
def archive_tool():
    return _program("PEMARCH_ARCHIVE_TOOL", "pemarch-archive")


def clean_env():
    """The environment without FORT1..FORT3, which would redirect the program's units."""
    return {k: v for k, v in os.environ.items() if k not in ("FORT1", "FORT2", "FORT3")}


def run_in(directory, program, input_text):
    """Runs `program` in `directory` on the input `input_text` (as fort.1); it must end
    normally and print nothing."""
    directory = pathlib.Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    (directory / "fort.1").write_text(input_text)
    result = subprocess.run([program], cwd=directory, env=clean_env(), capture_output=True,
                            text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "", result.stdout
    return directory


def with_source_line(text, line):
    """The input `text` with its source line (line 2) replaced by `line`."""
    lines = text.splitlines(keepends=True)
    lines[1] = line + "\n"
    return "".join(lines)


@pytest.fixture(scope="session")
def grid_run(tmp_path_factory, pemarch):
    """A run of mode 1 on data/grid_receiver.txt: fort.1, fort.2 and fort.3."""
    return run_in(tmp_path_factory.mktemp("grid"), pemarch,
                  (DATA / "grid_receiver.txt").read_text())


def bundled_decks():
    """Every input file that the project ships: the examples, the benchmark cases and
    the test decks."""
    decks = [*REPO.glob("examples/*/input*.txt"), *REPO.glob("bench/cases/*.txt"),
             *DATA.glob("*.txt"), *(REPO / "tests" / "data").glob("**/*.txt")]
    return sorted(decks)


def run_files(directory, program, deck_path):
    """The files of a run of `program` on the input at `deck_path`, by name."""
    run_in(directory, program, pathlib.Path(deck_path).read_text())
    return {p.name: p.read_bytes() for p in pathlib.Path(directory).iterdir() if p.name != "fort.1"}
