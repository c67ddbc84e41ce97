"""Runs the Python tests for CTest; exit status 77 (skipped) when a package they need
is not installed, so that a machine without them still passes the other tests."""

import pathlib
import sys

try:
    import matplotlib  # noqa: F401
    import netCDF4  # noqa: F401
    import numpy  # noqa: F401
    import pytest
    import scipy  # noqa: F401
    import xarray  # noqa: F401
except ImportError as missing:
    print(f"skipped: {missing.name} is not installed for {sys.executable} (on Debian: "
          "apt-get install python3-numpy python3-scipy python3-matplotlib python3-xarray "
          "python3-netcdf4 python3-pytest)")
    sys.exit(77)

here = pathlib.Path(__file__).resolve().parent
sys.exit(pytest.main([str(here), "-q", "-p", "no:cacheprovider", *sys.argv[1:]]))
