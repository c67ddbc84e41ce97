"""Sweeps on GNU parallel: 3 frequencies x 2 source depths of a run-mode-3 template fill
one archive, every cell written once, with the same records as the same runs made one at
a time; runs that write their own archives, merged afterwards, give the same file."""

import subprocess
import sys

import numpy as np
import pytest

import pemarch_tools as pt
from conftest import DATA, REPO, run_in, with_source_line

FREQS = [40.0, 50.0, 60.0]
SOURCES = [10.0, 20.0]
HEADING_CELLS = [0, 90, 315]  # headings 0, 90 and -45 degrees, zero-based cells


def sweep(tmp_path, pemarch, archive_tool, name, *options):
    template = tmp_path / "template.txt"
    template.write_text(with_source_line((DATA / "array.txt").read_text(), "50 20 25 3"))
    out = tmp_path / name
    result = subprocess.run(
        [sys.executable, str(REPO / "tools" / "sweep" / "sweep.py"), str(template), "--out",
         str(out), "--freq", "40:60:3", "--source-depth", *map(str, SOURCES), "-j", "3",
         "--program", pemarch, "--archive-tool", archive_tool, *options],
        capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stderr
    return out


@pytest.fixture(scope="module")
def shared(tmp_path_factory, pemarch, archive_tool):
    return sweep(tmp_path_factory.mktemp("sweep"), pemarch, archive_tool, "shared")


def test_sweep_fills_every_cell_once_as_single_runs_do(tmp_path, shared, pemarch):
    archive = pt.read_archive(shared / "ARYRESPd.res")
    assert archive.header.shape[:4] == (360, 3, 2, 1)
    # 18 records written into 18 distinct cells: no run wrote over another's record.
    assert archive.written.sum() == len(FREQS) * len(SOURCES) * len(HEADING_CELLS)
    assert archive.written[HEADING_CELLS].all()

    text = (DATA / "array.txt").read_text()
    for f, freq in enumerate(FREQS):
        for d, source in enumerate(SOURCES):
            single = run_in(tmp_path / f"{freq:g}-{source:g}", pemarch,
                            with_source_line(text, f"{freq} {source} 25 3"))
            fallback = pt.read_fallback(single / "ARYRESPs.res")
            for k, h in enumerate(HEADING_CELLS):
                cell = (h, f, d, 0)
                np.testing.assert_array_equal(archive.pressure[cell], fallback.pressure[k])
                np.testing.assert_array_equal(archive.header[cell][:5], fallback.header[k][:5])
                assert archive.frequency_hz[cell] == freq and archive.source_depth_m[cell] == source


def test_runs_with_their_own_archives_merge_into_the_same_file(tmp_path, shared, pemarch,
                                                              archive_tool):
    separate = sweep(tmp_path, pemarch, archive_tool, "separate", "--archive", "separate")
    assert (separate / "ARYRESPd.res").read_bytes() == (shared / "ARYRESPd.res").read_bytes()


def test_sweep_reports_a_run_that_fails(tmp_path, pemarch, archive_tool):
    template = tmp_path / "template.txt"
    template.write_text(with_source_line((DATA / "array.txt").read_text(), "50 20 25 3"))
    result = subprocess.run(
        [sys.executable, str(REPO / "tools" / "sweep" / "sweep.py"), str(template), "--out",
         str(tmp_path / "out"), "--freq", "50", "--source-depth", "20", "100", "--program",
         pemarch, "--archive-tool", archive_tool], capture_output=True, text=True, timeout=300)
    # A source at 100 m lies below the 80 m grid: that run refuses its input.
    assert result.returncode == 1
    assert "sweep: f50_s100: Source depth must be" in result.stderr
    assert "f50_s20" not in result.stderr
