"""The commands of the README's Python section run as written, from the checkout root,
in order (install, a case written and run from Python, the exports, the plots), and
leave what they promise under build/."""

import os
import pathlib
import re
import subprocess

import pytest
import xarray as xr

from conftest import REPO

SECTION = "## Python toolkit"


def section_blocks():
    text = (REPO / "README.md").read_text()
    start = text.index(SECTION)
    end = text.find("\n## ", start + len(SECTION))
    section = text[start : end if end >= 0 else None]
    return [m.group(2) for m in re.finditer(r"(<!-- not run in tests[^>]*-->\s*)?```sh\n(.*?)```",
                                            section, re.S) if not m.group(1)]


def test_python_section_of_the_readme_runs_as_written():
    build = pathlib.Path(os.environ.get("PEMARCH_BUILD_DIR", REPO / "build")).resolve()
    if build != REPO / "build":
        pytest.skip("the README's commands use build/: they run in the default build only")
    env = {k: v for k, v in os.environ.items()
           if k not in ("PYTHONPATH", "FORT1", "FORT2", "FORT3")}
    blocks = section_blocks()
    assert len(blocks) == 4  # install, a case run from Python, export, plots
    for block in blocks:
        result = subprocess.run(["bash", "-euo", "pipefail", "-c", block], cwd=REPO, env=env,
                                capture_output=True, text=True, timeout=240,
                                stdin=subprocess.DEVNULL)
        assert result.returncode == 0, f"{block}\n{result.stdout}{result.stderr}"
    out = REPO / "build" / "py-run"
    for picture in ("env", "tl", "field", "depth", "array"):
        assert (out / f"{picture}.png").stat().st_size > 10_000, picture
    with xr.open_dataset(out / "pekeris.nc") as dataset:
        assert dataset["receiver_range"].values[-1] == 2000.0
    assert (out / "pekeris.mat").exists() and (out / "tl.csv").exists()
