"""The byte fixture of the results archive (tests/data/archive, its README says how it
was made), read with read_archive: the same cells, header entries and pressures that
the C++ test (tests/tools/archive_fixture_test.cpp) reads with pemarch-archive."""

import pathlib

import numpy as np

import pemarch_tools as pt

FIXTURE = pathlib.Path(__file__).resolve().parents[1] / "data" / "archive" / "ARYRESPd.res"

# Cells from 1 [heading, frequency, depth, range] of the written records, in record
# order (records 2, 3, 182, 363, 632), their heading, frequency, and pressures.
WRITTEN = [
    ((1, 1, 1, 1), 0, 50, [(0.002376769, -0.0035839905), (0.0036124045, -0.00083829486),
                           (0.0034390946, 0.0021661709)]),
    ((1, 2, 1, 1), 0, 100, [(-0.0001167775, -0.00068530533), (-0.0017257469, 0.0008047049),
                            (0.0024018926, 0.000093417766)]),
    ((91, 1, 1, 1), 90, 50, [(0.002376769, -0.0035839905), (0.0024441062, 0.0033982291),
                             (0.0037417077, 0.001007797)]),
    ((181, 2, 1, 1), 180, 100, [(-0.0001167775, -0.00068530533), (0.003171606, -0.00049272855),
                                (-0.004657967, 0.002925921)]),
    ((316, 1, 1, 1), -45, 50, [(0.002376769, -0.0035839905), (0.0014481191, 0.00346599),
                               (-0.00030973152, -0.0040346393)]),
]


def test_fixture_reads_as_stored():
    archive = pt.read_archive(FIXTURE)
    assert archive.n_elem == 3 and archive.pressure.shape == (360, 2, 1, 1, 3)
    assert archive.n_heading_cells == 360
    assert archive.freq_axis == pt.Axis(25.0, 75.0, 2)  # cells centred on 50 and 100 Hz
    assert archive.range_axis == pt.Axis(0.5, 0.5, 1)
    assert archive.grid[19] == 3  # entry 20: the element count
    np.testing.assert_array_equal(archive.written_cells, [cell for cell, *_ in WRITTEN])
    for cell, heading, freq, pressures in WRITTEN:
        index = tuple(c - 1 for c in cell)
        header = archive.header[index]
        assert list(header[[0, 1, 2, 3, 4, 19]]) == [1, heading, freq, 500, 20, 3]
        expected = np.array([complex(np.float32(re), np.float32(im)) for re, im in pressures],
                            np.complex64)
        np.testing.assert_array_equal(archive.pressure[index], expected)
    assert [archive.record_number(*cell) for cell, *_ in WRITTEN] == [2, 3, 182, 363, 632]
