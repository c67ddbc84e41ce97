"""Helpers of the sweep tests: the sh blocks of tools/sweep/README.md, a scratch copy of
the checkout root in which they run as written, and the fixtures of tests/cluster
(a Slurm cluster, an ssh server) started for a test and stopped after it."""

import contextlib
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

import pytest

from conftest import REPO, clean_env

SWEEP = REPO / "tools" / "sweep" / "sweep.py"
README = REPO / "tools" / "sweep" / "README.md"
CLUSTER = REPO / "tests" / "cluster"
# Set by CI: a fixture that cannot start fails the test instead of skipping it.
REQUIRED = os.environ.get("PEMARCH_CLUSTER_TESTS") == "required"


def readme_block(*needles):
    """The one sh block of the sweep README that holds every text of `needles`."""
    blocks = re.findall(r"^```sh\n(.*?)^```", README.read_text(), flags=re.M | re.S)
    found = [b for b in blocks if all(n in b for n in needles)]
    assert len(found) == 1, f"{README}: {len(found)} sh blocks hold {needles}"
    return found[0]


def scratch_checkout(path, pemarch, archive_tool):
    """A folder that stands for the checkout root: tools/ and python/ link to this
    checkout, examples/ is a copy that a test may change, and build/ holds links to
    the programs and the outputs of the commands run there."""
    path = pathlib.Path(path)
    path.mkdir(parents=True, exist_ok=True)
    for name in ("tools", "python"):
        (path / name).symlink_to(REPO / name)
    shutil.copytree(REPO / "examples", path / "examples")
    (path / "build").mkdir()
    for program in (pemarch, archive_tool):
        (path / "build" / pathlib.Path(program).name).symlink_to(program)
    return path


def run_block(block, checkout, env=None, timeout=300):
    """Runs a README block with bash from `checkout`, as a user would from the root."""
    environment = clean_env()
    environment.update(env or {})
    # The sweep runs with the Python of the tests, which has numpy.
    environment["PATH"] = f"{pathlib.Path(sys.executable).parent}:{environment['PATH']}"
    return subprocess.run(["bash", "-e", "-c", block], cwd=checkout, env=environment,
                          capture_output=True, text=True, timeout=timeout)


def sweep(*arguments, env=None, timeout=300):
    environment = clean_env()
    environment.update(env or {})
    return subprocess.run([sys.executable, str(SWEEP), *map(str, arguments)],
                          env=environment, capture_output=True, text=True, timeout=timeout)


@contextlib.contextmanager
def fixture_daemons(script, what):
    """Starts tests/cluster/`script` in a new temporary folder and yields the folder;
    stops it afterwards, also when the test failed (and, through the fixture's
    watchdog, when this process is killed).  Skips, saying why, where it cannot start,
    unless PEMARCH_CLUSTER_TESTS=required."""
    folder = pathlib.Path(tempfile.mkdtemp(prefix=f"pemarch-{what.split()[0].lower()}-"))
    command = [str(CLUSTER / script), "start", str(folder), str(os.getpid())]
    started = subprocess.run(command, capture_output=True, text=True, timeout=120)
    try:
        if started.returncode != 0:
            reason = started.stderr.strip() or f"{what} did not start"
            if REQUIRED:
                pytest.fail(f"{reason} (PEMARCH_CLUSTER_TESTS=required)")
            pytest.skip(reason)
        yield folder
    finally:
        subprocess.run([str(CLUSTER / script), "stop", str(folder)], capture_output=True,
                       timeout=120)
        shutil.rmtree(folder, ignore_errors=True)


def progress_line(stderr):
    """The last progress line of a sweep."""
    lines = re.findall(r"^sweep: \d+/\d+ runs done.*$", stderr, flags=re.M)
    assert lines, f"no progress line in:\n{stderr}"
    return lines[-1]
