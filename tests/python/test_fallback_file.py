"""A fallback file of runs of different arrays: three runs without an archive append
records of 3, 4 and 3 elements to one ARYRESPs.res.  read_fallback walks it by each
record's own length fields and returns the records of one element count (the first
record's, unless n_elem is given) with one OtherRecordsWarning naming the others; they
are the records each run writes alone, and those that pemarch-archive dump-fallback
prints, with the same warning.  test_matlab.py holds the MATLAB reader to the same."""

import subprocess
import warnings

import numpy as np
import pytest

import pemarch_tools as pt
from conftest import REPO, run_in
from pemarch_tools.archive_files import OtherRecordsWarning

# Three records of 3 elements (50 Hz), one of 4, two of 3 (100 Hz).
MIXED_DECKS = ("run-50hz.txt", "run-4-elements.txt", "run-100hz.txt")


def make_mixed_fallback(directory, pemarch):
    """The fallback file of the three runs in `directory`, and each run's own file."""
    alone = []
    for k, deck in enumerate(MIXED_DECKS):
        text = (REPO / "tests" / "data" / "archive" / deck).read_text()
        run_in(directory / "mixed", pemarch, text)
        alone.append(run_in(directory / f"alone-{k}", pemarch, text) / "ARYRESPs.res")
    return directory / "mixed" / "ARYRESPs.res", alone


# (n_elem given, the runs whose records are read, the warning after the file's name)
SELECTIONS = [
    (None, [0, 2], "5 records of element count 3 read, 1 record of element count 4 skipped"),
    (3, [0, 2], "5 records of element count 3 read, 1 record of element count 4 skipped"),
    (4, [1], "1 record of element count 4 read, 5 records of element count 3 skipped"),
    (2, [], "0 records of element count 2 read, 6 records of element counts 3 and 4 skipped"),
]


@pytest.fixture(scope="module")
def mixed(tmp_path_factory, pemarch):
    return make_mixed_fallback(tmp_path_factory.mktemp("fallback"), pemarch)


def read_with_warnings(path, *args, **kwargs):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        records = pt.read_fallback(path, *args, **kwargs)
    return records, [(w.category, str(w.message)) for w in caught]


@pytest.mark.parametrize("n_elem, runs, said", SELECTIONS)
def test_the_records_of_one_count_are_read_and_the_others_named(mixed, n_elem, runs, said):
    path, alone = mixed
    records, told = read_with_warnings(path, n_elem)
    assert told == [(OtherRecordsWarning, f"{path}: {said}")]
    own = [pt.read_fallback(alone[k]) for k in runs]
    count = 3 if n_elem is None else n_elem
    assert records.pressure.shape == (sum(len(r.header) for r in own), count)
    for got, runs_own in ((records.header, [r.header for r in own]),
                          (records.pressure, [r.pressure for r in own])):
        np.testing.assert_array_equal(got.reshape(-1), np.concatenate([[], *runs_own], axis=None))


@pytest.mark.parametrize("n_elem, runs, said", SELECTIONS)
def test_the_archive_tool_selects_the_same_records(mixed, archive_tool, n_elem, runs, said):
    path, _ = mixed
    options = [] if n_elem is None else ["--elements", str(n_elem)]
    dump = subprocess.run([archive_tool, "dump-fallback", str(path), "--csv", *options],
                          capture_output=True, text=True, check=True)
    assert dump.stderr == f"pemarch-archive: {path}: {said}\n"
    records, _ = read_with_warnings(path, n_elem)
    rows = [line.split(",") for line in dump.stdout.splitlines()[1:]]
    count = records.pressure.shape[1]
    assert len(rows) == records.pressure.size
    # Each value printed as the shortest text that reads back as the same float.
    values = np.array([[float(v) for v in row[1:5] + row[6:8]] for row in rows],
                      np.float32).reshape(-1, 6)
    np.testing.assert_array_equal(values[:, :4], np.repeat(records.header[:, 1:5], count, 0))
    np.testing.assert_array_equal(values[:, 4] + 1j * values[:, 5], records.pressure.ravel())


def test_many_records_of_one_count_between_others(mixed):
    # Runs of records longer than the blocks the reader looks at them in.
    path, alone = mixed
    three, four = alone[0].read_bytes(), alone[1].read_bytes()
    long = path.parent / "long.res"
    long.write_bytes(three * 40 + four + three * 7 + four * 30)
    records, told = read_with_warnings(long, 4)
    assert told == [(OtherRecordsWarning, f"{long}: 31 records of element count 4 read, "
                                          "141 records of element count 3 skipped")]
    np.testing.assert_array_equal(records.pressure,
                                  np.tile(pt.read_fallback(alone[1]).pressure, (31, 1)))


def test_a_length_of_no_count_is_refused_and_a_torn_end_kept_apart(mixed):
    path, _ = mixed
    data = path.read_bytes()
    foreign = path.parent / "foreign.res"
    foreign.write_bytes(data + (4).to_bytes(4, "little") + b"abcd" + (4).to_bytes(4, "little"))
    with pytest.raises(pt.FileFormatError, match="record 7: length field 4 fits no element count"):
        pt.read_fallback(foreign)
    cut = path.parent / "cut.res"
    cut.write_bytes(data[:-1])
    records, told = read_with_warnings(cut)
    assert [category for category, _ in told] == [pt.TornRecordWarning, OtherRecordsWarning]
    assert told[0][1].startswith(f"{cut}: record 6 is torn")
    assert told[1][1] == (f"{cut}: 4 records of element count 3 read, 1 record of element "
                          "count 4 skipped")
    assert len(records.header) == 4
    with pytest.raises(pt.FileFormatError, match="record 6"):
        pt.read_fallback(cut, strict=True)
