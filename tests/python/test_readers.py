"""The readers against files that the built program writes: values read back agree with
the program's text output where both exist (TL at a receiver on a sampled grid point
against its field sample; run-mode-2 text against the archive and the fallback file of
the same run in mode 3), the ranges and depths given to field records, and the input
reader on the free-format forms the program accepts."""

import os
import subprocess
import time
import tracemalloc

import numpy as np
import pytest

import pemarch_tools as pt
from conftest import DATA, REPO, run_in, with_source_line


def test_field_sample_at_receiver_gives_the_tl_of_unit_2(grid_run):
    # Receiver at 19.5 m = grid point 40 = sample 10; a field record every third output.
    ranges, tl = pt.read_tl(grid_run / "fort.2")
    field = pt.read_field(grid_run / "fort.3", input_file=grid_run / "fort.1")

    assert len(ranges) == 130 and ranges[0] == 7.7 and ranges[-1] == 1001.001
    assert field.pressure.shape == (43, 19)  # outputs 3, 6, ..., 129; points 4, 8, ..., 76
    # Unit 2 holds 7 significant digits: enough to tell the single-precision sums of
    # dr from its multiples.
    np.testing.assert_allclose(field.range_m, ranges[2::3], rtol=5e-7, atol=0)
    assert field.depth_m[0] == 1.5 and field.depth_m[9] == 19.5
    np.testing.assert_allclose(pt.transmission_loss(field.pressure[:, 9]), tl[2::3], atol=5e-5)

    explicit = pt.read_field(grid_run / "fort.3", dr=7.7, range_decim=3, depth_step=0.5,
                             depth_decim=4)
    np.testing.assert_array_equal(explicit.range_m, field.range_m)
    np.testing.assert_array_equal(explicit.depth_m, field.depth_m)
    np.testing.assert_array_equal(explicit.pressure, field.pressure)
    assert field.pressure.dtype == np.complex64


@pytest.mark.parametrize("example", ["pekeris/input.txt", "wedge/input-150m.txt"])
def test_field_of_the_examples_matches_their_input(tmp_path, pemarch, example):
    run = run_in(tmp_path, pemarch, (REPO / "examples" / example).read_text())
    run_input = pt.read_input(run / "fort.1")
    ranges, _ = pt.read_tl(run / "fort.2")
    field = pt.read_field(run / "fort.3", input_file=run_input)
    # The sample count that the reader works out from the input is the program's.
    assert field.pressure.shape == (len(ranges) // 10, run_input.n_grid_out)
    np.testing.assert_array_equal(field.range_m, ranges[9::10])
    assert np.all(np.isfinite(field.tl_db))


def test_array_text_agrees_with_archive_and_fallback(tmp_path, pemarch, archive_tool):
    text = (DATA / "array.txt").read_text()
    mode2 = run_in(tmp_path / "mode2", pemarch, text)
    mode3_text = with_source_line(text, "50.0 20.0 25.0 3")
    fallback_run = run_in(tmp_path / "fallback", pemarch, mode3_text)
    archive_dir = tmp_path / "archive"
    archive_dir.mkdir()
    subprocess.run([archive_tool, "create", str(archive_dir / "ARYRESPd.res"), "--elements", "3",
                    "--range", "0.5", "0.5", "1", "--freq", "40", "60", "3", "--depth", "10", "30",
                    "3", "--headings", "360"], check=True)
    run_in(archive_dir, pemarch, mode3_text)

    headings = pt.read_array_text(mode2 / "fort.3")
    fallback = pt.read_fallback(fallback_run / "ARYRESPs.res")
    archive = pt.read_archive(archive_dir / "ARYRESPd.res")

    assert [h.heading_deg for h in headings] == [0.0, 90.0, -45.0]
    assert archive.n_elem == 3 and archive.pressure.shape == (360, 3, 3, 1, 3)
    # Frequency cell 2 (50 Hz), depth cell 2 (20 m), heading cells 1, 91 and 316.
    cells = [(0, 1, 1, 0), (90, 1, 1, 0), (315, 1, 1, 0)]
    np.testing.assert_array_equal(archive.written_cells, np.array(cells) + 1)
    raw = (archive_dir / "ARYRESPd.res").read_bytes()
    for h, f, d, r in cells:
        at = (archive.record_number(h + 1, f + 1, d + 1, r + 1) - 1) * (80 + 8 * 3)
        assert raw[at : at + 8] == np.array([1.0, archive.heading_deg[h, f, d, r]], "<f4").tobytes()
    # The march ends at the 65th output, the sum of 65 steps of 7.7 m in single precision.
    range_end = pt.output_ranges(7.7, 65)[-1]
    assert range_end == np.float32(500.50030517578125)
    for k, heading in enumerate(headings):
        assert heading.n_elem == 3 and heading.range_end_m == pytest.approx(range_end, rel=5e-7)
        assert heading.source_depth_m == 20.0 and heading.range_m[0] == heading.range_end_m
        # Text holds 8 significant digits of the single-precision values.
        np.testing.assert_allclose(fallback.pressure[k], heading.pressure, rtol=1e-7)
        np.testing.assert_array_equal(archive.pressure[cells[k]], fallback.pressure[k])
        for entries in (fallback.header[k], archive.header[cells[k]]):
            assert list(entries[[0, 1, 2, 3, 4, 19]]) == [1.0, heading.heading_deg, 50.0,
                                                          range_end, 20.0, 3.0]


def test_unwritten_archive_cells_and_derived_element_count(tmp_path, archive_tool):
    path = tmp_path / "ARYRESPd.res"
    subprocess.run([archive_tool, "create", str(path), "--elements", "0", "--range", "1", "2",
                    "2", "--freq", "100", "100", "1", "--depth", "10", "10", "1", "--headings",
                    "1"], check=True)
    archive = pt.read_archive(path)
    assert archive.n_elem == 0 and archive.pressure.shape == (1, 1, 1, 2, 0)
    # create centres the cells on 1 and 2 km: the edges stored start half a cell lower.
    assert archive.range_axis == pt.Axis(0.5, 1.5, 2) and not archive.written.any()


def test_archive_shorter_than_its_grid_and_cells_of_stored_values(tmp_path, archive_tool):
    # An archive cut after its first data record reads with the rest unwritten.
    path = tmp_path / "ARYRESPd.res"
    subprocess.run([archive_tool, "create", str(path), "--elements", "2", "--range", "1", "2",
                    "2", "--freq", "60", "100", "9", "--depth", "10", "10", "1", "--headings",
                    "1"], check=True)
    record = 80 + 8 * 2
    with open(path, "r+b") as file:
        file.truncate(2 * record)
    # 192 bytes are two records of 2 elements, or one of 14: create's signature in
    # record 1 tells which.
    archive = pt.read_archive(path)
    assert archive.n_elem == 2 and archive.pressure.shape == (1, 9, 1, 2, 2)
    assert not archive.written.any()
    # Each frequency as a run stores it (the angular frequency over 2 pi, in single
    # precision: 85 Hz becomes 84.99999) falls in the cell centred on it.
    single_pi = np.float32(np.pi)
    for k, freq in enumerate(range(60, 101, 5)):
        stored = np.float32(np.float32(2.0 * float(single_pi) * freq) / np.float32(6.2831855))
        assert archive.freq_axis.cell(stored) == k + 1, (freq, stored)
    assert list(archive.freq_axis.centres()) == pytest.approx(list(range(60, 101, 5)))
    assert [pt.heading_cell(h, 360) for h in (0.0, 359.5, -90.0)] == [1, 360, 271]


SOURCE_AND_HEAD = "title\n{source}\n{head}\n1500 2 1 10\n"
BATHYMETRY = "0 30\n-1 0\n"
BLOCK = "0 1500\n-1 0\n0 1600\n-1 0\n0 1.5\n-1 0\n0 0.5\n-1 0\n"


@pytest.mark.parametrize(
    "source, head, expected",
    [
        # plain values with comments after them
        ("50 10 20   source", "1000 10 3  range\n60 0.5 4 40  depth",
         dict(freq=50, run_mode=1, dr=10, range_decim=3, depth_step=0.5, depth_plot=40)),
        # commas, a repeat count, values spread over lines, exponents with D
        ("50,10,20,1", "1000,\n10 3\n2*0.6D2\n4 40", dict(dr=10, depth_max=60, depth_step=60)),
        # a slash leaves the rest of the record unset (zero, as in the program)
        ("50 10 20", "1000 10 /\n60 0.5 4 40", dict(range_max=1000, range_decim=0)),
        # an empty value between commas leaves the value unchanged
        ("50 10 20", "1000,,3\n60 0.5 4 40", dict(dr=0, range_decim=3)),
        # a run mode beyond the 60 characters of the source line is not seen
        ("50 10 20" + " " * 60 + "2", "1000 10 3\n60 0.5 4 40", dict(run_mode=1)),
        # run mode 0 stands for 1; a fourth value that is no number ends the line
        ("50 10 20 0", "1000 10 3\n60 0.5 4 40", dict(run_mode=1)),
        ("50 10 20 x2", "1000 10 3\n60 0.5 4 40", dict(run_mode=1)),
    ],
)
def test_input_reader_free_format(tmp_path, source, head, expected):
    path = tmp_path / "in.txt"
    path.write_text(SOURCE_AND_HEAD.format(source=source, head=head) + BATHYMETRY + BLOCK)
    run = pt.read_input(path, check=False)
    for name, value in expected.items():
        assert getattr(run, name) == pytest.approx(value), name
    np.testing.assert_array_equal(run.bath_range, [0, 2 * run.range_max])
    np.testing.assert_array_equal(run.bath_depth, [30, 30])


def test_input_reader_lists(tmp_path):
    path = tmp_path / "in.txt"
    path.write_text("t\n50 10 20 3\n1000 10 1\n60 0.5 4 40\n1500 2 1 10\n"
                    "0 1 5\n0 0 -2\n10.5\n-20\n0 30\n500 40\n-5 0\n" + BLOCK)
    run = pt.read_input(path, check=False)
    np.testing.assert_allclose(run.elem_offsets, [0, 0.25, 0.5, 0.75, 1])
    np.testing.assert_array_equal(run.headings, [10.5, -20])
    np.testing.assert_array_equal(run.bath_range, [0, 500, 2000])
    np.testing.assert_array_equal(run.bath_depth, [30, 40, 40])


def record_1(axes, headings):
    """Record 1 of an archive: the marker, three axes (first, last, count) and the
    heading cells."""
    grid = np.zeros(20, np.float32)
    grid[0] = 1
    grid[1:10] = np.ravel(axes)
    grid[12] = headings
    return grid.tobytes()


def test_a_header_only_archive_with_huge_axes_reads_in_proportion_to_its_file(tmp_path):
    # Record 1 of 100 elements alone (880 bytes), its axes declaring 3.6e12 cells.
    path = tmp_path / "ARYRESPd.res"
    path.write_bytes(record_1([(1, 1000, 1000), (10, 10000, 10000), (1, 1000, 1000)], 360)
                     + bytes(800))
    tracemalloc.start()
    start = time.perf_counter()
    archive = pt.read_archive(path, 100)
    elapsed = time.perf_counter() - start
    peak = tracemalloc.get_traced_memory()[1]
    tracemalloc.stop()
    assert archive.shape == (360, 10000, 1000, 1000) and len(archive.records) == 0
    assert elapsed < 1.0 and peak < 2**20, (elapsed, peak)
    with pytest.raises(ValueError, match=r"3600000000000 cells .* its file holds 0 written "
                       r"records; use the per-record arrays"):
        archive.pressure
    # 880 bytes are one record of 100 elements, or two of 45, ...: the count is asked for.
    with pytest.raises(pt.FileFormatError, match=r"fit records of 0, 1, 12, 45, 100 elements"):
        pt.read_archive(path)


def test_a_sparse_archive_is_read_record_by_record(tmp_path):
    # 360 x 100 x 10 cells of 100 elements: 317 MB long, three records written (the rest
    # holes); the reader holds the three records and a bounded slab at a time.
    path = tmp_path / "ARYRESPd.res"
    record = 80 + 8 * 100
    cells = [(0, 0, 0, 0), (45, 99, 3, 0), (359, 99, 9, 0)]
    with open(path, "wb") as file:
        file.write(record_1([(5, 5, 1), (1, 100, 100), (1, 10, 10)], 360) + bytes(800))
        file.truncate((1 + 360 * 100 * 10) * record)
        for h, f, d, _ in cells:
            number = 2 + d + 10 * (f + 100 * h)
            header = np.zeros(20, np.float32)
            header[:5] = [1, h, f + 1, 5000, d + 1]
            pressure = np.full(100, complex(h, f), np.complex64)
            os.pwrite(file.fileno(), header.tobytes() + pressure.tobytes(),
                      (number - 1) * record)
    tracemalloc.start()
    archive = pt.read_archive(path)
    peak = tracemalloc.get_traced_memory()[1]
    tracemalloc.stop()
    assert archive.n_elem == 100 and peak < 32 * 2**20, peak
    np.testing.assert_array_equal(archive.cells, cells)
    np.testing.assert_array_equal(archive.record_pressure[:, 0], [0, 45 + 99j, 359 + 99j])
    assert archive.written.sum() == 3 and archive.written[45, 99, 3, 0]
    assert list(archive.records) == [archive.record_number(*c) for c in archive.written_cells]
