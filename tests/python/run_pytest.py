"""Runs the Python tests for CTest; exit status 77 (skipped) when a package they need
is not installed, so that a machine without them still passes the other tests.

The tests run with a temporary directory of their own (TMPDIR, and pytest's basetemp
inside it): what pytest keeps of its own is removed afterwards, and anything else left
there (a scratch run of the toolkit, say) fails the run, named."""

import os
import pathlib
import shutil
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "python"))
from pemarch_tools._requirements import read_package_list  # noqa: E402  (no numpy needed)

try:
    import matplotlib  # noqa: F401
    import netCDF4  # noqa: F401
    import numpy  # noqa: F401
    import pytest
    import scipy  # noqa: F401
    import xarray  # noqa: F401
except ImportError as missing:
    needed = [name for name, need in read_package_list() if need == "toolkit" or
              name == "python3-pytest"]
    print(f"skipped: {missing.name} is not installed for {sys.executable} (on Debian: "
          f"apt-get install {' '.join(needed)})")
    sys.exit(77)

here = pathlib.Path(__file__).resolve().parent
scratch = pathlib.Path(tempfile.mkdtemp(prefix="pemarch-tests-"))
os.environ["TMPDIR"] = str(scratch)
tempfile.tempdir = None  # taken from TMPDIR again
try:
    status = pytest.main([str(here), "-q", "-p", "no:cacheprovider",
                          f"--basetemp={scratch / 'pytest'}", *sys.argv[1:]])
    shutil.rmtree(scratch / "pytest", ignore_errors=True)
    left = sorted(p.name for p in scratch.iterdir())
    if left:
        print(f"FAILED: the tests left in the temporary directory: {', '.join(left)}")
        status = status or 1
finally:
    shutil.rmtree(scratch, ignore_errors=True)
sys.exit(status)
