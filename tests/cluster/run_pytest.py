"""Runs the test files given (of tests/python) for CTest: exit status 77 (skipped) when
numpy or pytest is missing, or when every test skipped itself because the fixture it
needs (a Slurm cluster, an ssh server) cannot start here; the reasons are printed."""

import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "python"))
from pemarch_tools._requirements import read_package_list  # noqa: E402  (no numpy needed)

try:
    import numpy  # noqa: F401
    import pytest
except ImportError as missing:
    needed = [name for name, need in read_package_list() if need == "toolkit" or
              name == "python3-pytest"]
    print(f"skipped: {missing.name} is not installed for {sys.executable} "
          f"(on Debian: apt-get install {' '.join(needed)})")
    sys.exit(77)


class Outcomes:
    """Counts the tests that ran and those that skipped."""

    def __init__(self):
        self.ran = self.skipped = 0

    def pytest_runtest_logreport(self, report):
        if report.skipped:
            self.skipped += 1
        elif report.when == "call":
            self.ran += 1


tests = pathlib.Path(__file__).resolve().parents[1] / "python"
outcomes = Outcomes()
status = pytest.main([*(str(tests / name) for name in sys.argv[1:]), "-q", "-rs",
                      "-p", "no:cacheprovider"], plugins=[outcomes])
sys.exit(77 if status == 0 and outcomes.skipped and not outcomes.ran else status)
