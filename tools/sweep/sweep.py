#!/usr/bin/env python3
"""The sweep from a checkout: `pemarch-sweep` (python/pemarch_tools/sweep) run with the
checkout's toolkit, whatever python3 comes first on the PATH.  A Python without numpy
(a pyenv one, say) hands the sweep to Debian's /usr/bin/python3 when that one has it.
An installed toolkit has the console script pemarch-sweep instead; README.md here
says what the sweep does."""

import os
import pathlib
import subprocess
import sys

CHECKOUT = pathlib.Path(__file__).resolve().parents[2]
DEBIAN_PYTHON = "/usr/bin/python3"
HANDED_OVER = "PEMARCH_SWEEP_PYTHON"  # set once the sweep was handed to another Python

try:
    import numpy  # noqa: F401
except ImportError:
    if not os.environ.get(HANDED_OVER) and os.access(DEBIAN_PYTHON, os.X_OK) and subprocess.run(
            [DEBIAN_PYTHON, "-c", "import numpy"], capture_output=True).returncode == 0:
        os.environ[HANDED_OVER] = DEBIAN_PYTHON
        os.execv(DEBIAN_PYTHON, [DEBIAN_PYTHON, __file__, *sys.argv[1:]])

sys.path.insert(0, str(CHECKOUT / "python"))
from pemarch_tools.sweep import main  # noqa: E402  (without numpy: its own message)

sys.exit(main())
