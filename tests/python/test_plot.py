"""The plot commands: each writes a PNG picture from the files of a run, and a file it
cannot read ends the command with status 1 and a message naming the file."""

import os
import subprocess
import sys

import pytest

from conftest import REPO

pytest.importorskip("matplotlib")
from pemarch_tools import plot  # noqa: E402

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def is_picture(path):
    data = path.read_bytes()
    return data.startswith(PNG_SIGNATURE) and len(data) > 10_000


@pytest.mark.parametrize("command, files, output", [("tl", ["fort.2"], "tl.png"),
                                                    ("field", ["fort.1", "fort.3"], "field.png")])
def test_plot_command_writes_a_png(tmp_path, grid_run, command, files, output):
    env = dict(os.environ, PYTHONPATH=str(REPO / "python"), PYTHONDONTWRITEBYTECODE="1")
    env.pop("DISPLAY", None)  # no display is needed
    result = subprocess.run(
        [sys.executable, "-m", "pemarch_tools.plot", command, *(str(grid_run / f) for f in files),
         "-o", output], cwd=tmp_path, env=env, capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert is_picture(tmp_path / output)


def test_tl_plot_of_several_files(tmp_path, grid_run):
    fort2 = str(grid_run / "fort.2")
    output = tmp_path / "tl.png"
    args = ["tl", fort2, fort2, "--label", "a", "--label", "b", "-o", str(output)]
    assert plot.main(args) == 0 and is_picture(output)


def test_plot_of_a_damaged_file_names_it(tmp_path, grid_run, capsys):
    damaged = tmp_path / "fort.3"
    damaged.write_bytes((grid_run / "fort.3").read_bytes()[:100])
    output = tmp_path / "field.png"
    assert plot.main(["field", str(grid_run / "fort.1"), str(damaged), "-o", str(output)]) == 1
    assert capsys.readouterr().err.startswith(f"pemarch_tools.plot: {damaged}: record 2: cut short")
    assert not output.exists()
