"""Files cut short or damaged: every reader raises FileFormatError whose message names
the file and the record at fault, starting from files that the programs wrote."""

import re
import struct
import subprocess

import numpy as np
import pytest

import pemarch_tools as pt
from pemarch_tools import export
from conftest import DATA, run_in, with_source_line

FIELD_RECORD = 8 * 19 + 8  # the field records of data/grid_receiver.txt, length fields included
FALLBACK_RECORD = 80 + 8 * 3 + 8  # the fallback records of data/array.txt


def set_int(data, at, value):
    return data[:at] + struct.pack("<i", value) + data[at + 4 :]


@pytest.fixture(scope="module")
def files(tmp_path_factory, grid_run, pemarch, archive_tool):
    """The files of every kind, as the programs write them."""
    text = (DATA / "array.txt").read_text()
    mode2 = run_in(tmp_path_factory.mktemp("mode2"), pemarch, text)
    mode3 = run_in(tmp_path_factory.mktemp("mode3"), pemarch,
                   with_source_line(text, "50 20 25 3"))
    archive = tmp_path_factory.mktemp("archive") / "ARYRESPd.res"
    subprocess.run([archive_tool, "create", str(archive), "--elements", "3", "--range", "1", "2",
                    "2", "--freq", "50", "50", "1", "--depth", "20", "20", "1", "--headings",
                    "1"], check=True)
    return {
        "input": (grid_run / "fort.1").read_bytes(),
        "tl": (grid_run / "fort.2").read_bytes(),
        "field": (grid_run / "fort.3").read_bytes(),
        "array": (mode2 / "fort.3").read_bytes(),
        "fallback": (mode3 / "ARYRESPs.res").read_bytes(),
        "archive": archive.read_bytes(),
    }


def input_line(data, number, text):
    lines = data.split(b"\n")
    lines[number - 1] = text.encode()
    return b"\n".join(lines)


READERS = {  # strict: a torn last record is refused too
    "input": lambda path: pt.read_input(path, check=False),
    "tl": lambda path: pt.read_tl(path, strict=True),
    "field": lambda path: pt.read_field_records(path, strict=True),
    "array": lambda path: pt.read_array_text(path, strict=True),
    "fallback": lambda path: pt.read_fallback(path, strict=True),
    "archive": pt.read_archive,
}

CASES = [
    # (file kind, damage, what the message says)
    ("field", lambda d: d[:6], r"record 1: cut short"),
    ("field", lambda d: set_int(d, 0, 8), r"record 1: length fields 8 and 4, expected 4"),
    ("field", lambda d: set_int(d, 12 + FIELD_RECORD, 100),
     r"record 3: length field 100, expected 152 \(19 complex samples\)"),
    ("field", lambda d: set_int(d, 12 + 3 * FIELD_RECORD - 4, 0),
     r"record 4: the closing length field 0 does not match the opening 152"),
    ("field", lambda d: d[: 12 + 5 * FIELD_RECORD + 50],
     r"record 7: cut short: the file ends after 46 of 156 bytes"),
    ("field", lambda d: d[: 12 + 2 * FIELD_RECORD + 2],
     r"record 4: the file ends inside the length"),
    ("tl", lambda d: input_line(d, 5, "   3O.80000       40.00000    \r"),
     r"record 5: cannot read a range from '3O.80000'"),
    ("tl", lambda d: d[:-30], r"record 130: the record has no line end"),
    ("tl", lambda d: d.replace(b"\r\n", b"\r\n\r\n", 1), r"record 2: expected range and TL"),
    ("array", lambda d: d.replace(b"(", b"[", 1), r"record 2: expected range and \(real, imagin"),
    ("array", lambda d: b"".join(d.splitlines(keepends=True)[:6]),
     r"record 7: the file ends inside the 3 element records of the heading in record 5"),
    ("array", lambda d: d.replace(b"               3\r", b"             3.0\r", 1),
     r"record 1: cannot read an element count from '3.0'"),
    ("fallback", lambda d: d[:-1], r"record 3: cut short"),
    ("fallback", lambda d: set_int(d, FALLBACK_RECORD, 97),
     r"record 2: length field 97 fits no element count"),
    ("fallback", lambda d: set_int(d, FALLBACK_RECORD, 96),  # 2 elements, but no record of them
     r"record 2: the closing length field -?\d+ does not match the opening 96"),
    ("fallback", lambda d: set_int(d, FALLBACK_RECORD - 4, 7),
     r"record 1: the closing length field 7 does not match"),
    ("archive", lambda d: d[:-10], r"record 3: cut short: 94 of 104 bytes \(records of 3 "
     r"elements\)"),
    ("archive", lambda d: (d[:80] + bytes(16) + d[96:])[:-10],
     r"302 bytes fit no element count for the 3 records"),
    ("archive", lambda d: struct.pack("<f", 0.0) + d[4:], r"record 1: no grid: the marker is 0"),
    ("archive", lambda d: d[:40], r"record 1: cut short: 40 bytes"),
    ("input", lambda d: input_line(d, 3, "1000.0 1O.0 3"),
     r"record 3 \(range line\), line 3: cannot read '1O.0' as a real"),
    ("input", lambda d: input_line(d, 4, "60.0 0.5 4.0 40.0"),
     r"record 4 \(depth line\), line 4: cannot read '4.0' as an integer"),
    ("input", lambda d: input_line(d, 2, "50.0 10.0"),
     r"record 2 \(source line\), line 2: needs frequency, source depth and receiver depth"),
    ("input", lambda d: input_line(d, 5, "1500.0 2 1 1e39"),
     r"record 5 \(rational line\), line 5: '1e39' lies beyond single precision"),
    ("input", lambda d: b"\n".join(d.split(b"\n")[:7]),
     r"record 8 \(bathymetry point 3\), line 8: the file ends before this record is complete"),
]


@pytest.mark.parametrize("kind, damage, message", CASES)
def test_damaged_file_is_refused_naming_file_and_record(tmp_path, files, kind, damage, message):
    path = tmp_path / f"{kind}.bin"
    path.write_bytes(damage(files[kind]))
    with pytest.raises(pt.FileFormatError, match=message) as error:
        READERS[kind](path)
    assert str(error.value).startswith(f"{path}: ") and "record record" not in str(error.value)


TORN = [
    # (file kind, cut, whole records (headings) kept, the torn record named)
    ("tl", lambda d: d[:-30], 129, "record 130 is torn"),
    ("field", lambda d: d[: 12 + 5 * FIELD_RECORD + 50], 5, "record 7 is torn"),
    ("field", lambda d: d[: 12 + 2 * FIELD_RECORD + 2], 2, "record 4 is torn"),
    ("array", lambda d: b"".join(d.splitlines(keepends=True)[:6]), 1, "record 7 is torn"),
    ("array", lambda d: d[:-5], 2, "record 12 is torn"),
    ("fallback", lambda d: d[:-1], 2, "record 3 is torn"),
]
WHOLE = {
    "tl": lambda path, **strict: pt.read_tl(path, **strict).tl_db,
    "field": lambda path, **strict: pt.read_field_records(path, **strict),
    "array": lambda path, **strict: [h.pressure for h in pt.read_array_text(path, **strict)],
    "fallback": lambda path, **strict: pt.read_fallback(path, **strict).pressure,
}


@pytest.mark.parametrize("kind, cut, kept, torn", TORN)
def test_torn_last_record_gives_the_whole_records_with_a_warning(tmp_path, files, kind, cut,
                                                                  kept, torn):
    whole = tmp_path / "whole"
    whole.write_bytes(files[kind])
    path = tmp_path / "torn"
    path.write_bytes(cut(files[kind]))
    with pytest.warns(pt.TornRecordWarning, match=f"^{path}: {torn}") as caught:
        records = WHOLE[kind](path)
    assert len(caught) == 1
    assert len(records) == kept
    np.testing.assert_array_equal(np.array(records), np.array(WHOLE[kind](whole)[:kept]))
    with pytest.raises(pt.FileFormatError):
        WHOLE[kind](path, strict=True)


def test_undamaged_files_read(tmp_path, files):
    # The fixtures themselves are sound, so each refusal above is the damage's.
    for kind, reader in READERS.items():
        path = tmp_path / kind
        path.write_bytes(files[kind])
        reader(path)


# Record 1 beyond its axes means nothing to the reader: other tools may hold anything
# in entry 20 (which pemarch-archive create sets to the element count) and after the
# header block.  The count comes from the signature of pemarch-archive create there,
# which a changed header voids, else from the file's length, or from the caller.
@pytest.mark.parametrize("entry_20", [3.0, 20.5, 2.0, 6.0, -7.0, float("nan"), 0.0])
def test_archive_of_another_tool_reads_whatever_record_1_holds_beyond_its_axes(
        tmp_path, files, entry_20):
    path = tmp_path / "ARYRESPd.res"
    data = files["archive"]
    path.write_bytes(data[:76] + struct.pack("<f", entry_20) + data[80:])
    assert pt.read_archive(path).n_elem == 3


def without_signature(data):
    return data[:80] + bytes(16) + data[96:]


@pytest.mark.parametrize("n_elem, damage, message", [
    (2, None, r"record 1: made for 3 elements \(its signature in record 1\), not 2"),
    (2, without_signature, r"312 bytes are the 3 records of its grid for 3 elements, not 2"),
    (29, without_signature, r"312 bytes are the 3 records of its grid for 3 elements, not 29"),
    (3, lambda d: d[:-10], r"record 3: cut short: 94 of 104 bytes \(records of 3 elements\)"),
])
def test_archive_of_another_element_count_is_refused(tmp_path, files, n_elem, damage, message):
    path = tmp_path / "ARYRESPd.res"
    path.write_bytes(damage(files["archive"]) if damage else files["archive"])
    with pytest.raises(pt.FileFormatError, match=message):
        pt.read_archive(path, n_elem)


def test_the_signature_of_create_gives_the_count_of_a_short_archive(tmp_path, files):
    # Two records of 3 elements, or one of 16: the signature tells; without it the
    # reader asks for the count.
    path = tmp_path / "ARYRESPd.res"
    path.write_bytes(files["archive"][:208])
    assert pt.read_archive(path).n_elem == 3
    path.write_bytes(without_signature(files["archive"])[:208])
    with pytest.raises(pt.FileFormatError, match=r"fit records of 3, 16 elements: give n_elem"):
        pt.read_archive(path)
    assert pt.read_archive(path, 3).n_elem == 3
