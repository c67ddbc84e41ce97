"""The MATLAB/Octave readers of matlab/, run under octave-cli on files of every kind that
the program writes: the values they give are those of the Python readers, bit for bit
for the binary files, a fallback file of several element counts included; their arrays are depth x range, as the .mat file of
pemarch-export holds them; a file of another kind is refused by name.  Skipped where
octave-cli is not installed (Debian's octave package; CI installs it)."""

import shutil
import subprocess

import numpy as np
import pytest
import scipy.io

import pemarch_tools as pt
from conftest import DATA, REPO, run_in, with_source_line
from pemarch_tools import export
from test_fallback_file import make_mixed_fallback

OCTAVE = shutil.which("octave-cli")
pytestmark = pytest.mark.skipif(OCTAVE is None, reason="octave-cli is not installed "
                                "(on Debian: apt-get install octave)")

SCRIPT = """
addpath('{matlab}');
[tl_range, tl_db] = pemarch_read_tl('{tl}');
field = pemarch_read_field('{field}', '{input}');
grid = struct('dr', 7.7, 'range_decim', 3, 'depth_step', 0.5, 'depth_decim', 4);
by_grid = pemarch_read_field('{field}', grid);
array = pemarch_read_array('{array}');
fallback = pemarch_read_fallback('{fallback}');
lastwarn('');
mixed = pemarch_read_fallback('{mixed}');
[mixed_said, mixed_id] = lastwarn();
lastwarn('');
mixed_4 = pemarch_read_fallback('{mixed}', 4);
mixed_4_said = lastwarn();
archive = pemarch_read_archive('{archive}');
short = pemarch_read_archive('{short}');
head = pemarch_read_input_head('{input}');
exported = load('{exported}');
same_layout = isequal(size(exported.tl), size(field.tl)) && ...
              isequal(exported.pressure, field.pressure);
try
  pemarch_read_field('{tl}', '{input}');
  wrong = '';
catch problem
  wrong = problem.message;
end
save('-v7', '{out}', 'tl_range', 'tl_db', 'field', 'by_grid', 'array', 'fallback', ...
     'mixed', 'mixed_said', 'mixed_id', 'mixed_4', 'mixed_4_said', ...
     'archive', 'short', 'head', 'same_layout', 'wrong');
"""


@pytest.fixture(scope="module")
def read_by_octave(tmp_path_factory, grid_run, pemarch, archive_tool):
    """Every kind of file, and what the MATLAB readers made of them."""
    work = tmp_path_factory.mktemp("octave")
    text = (DATA / "array.txt").read_text()
    mode2 = run_in(work / "mode2", pemarch, text)
    fallback = run_in(work / "fallback", pemarch, with_source_line(text, "50 20 25 3"))
    archive = work / "archive"
    archive.mkdir()
    subprocess.run([archive_tool, "create", str(archive / "ARYRESPd.res"), "--elements", "3",
                    "--range", "0.5", "0.5", "1", "--freq", "40", "60", "3", "--depth", "10",
                    "30", "3", "--headings", "360"], check=True)
    run_in(archive, pemarch, with_source_line(text, "60 10 25 3"))
    files = {"tl": grid_run / "fort.2", "field": grid_run / "fort.3",
             "input": grid_run / "fort.1", "array": mode2 / "fort.3",
             "fallback": fallback / "ARYRESPs.res", "archive": archive / "ARYRESPd.res",
             "exported": work / "field.mat", "out": work / "out.mat",
             "short": work / "short.res", "mixed": make_mixed_fallback(work, pemarch)[0],
             "matlab": REPO / "matlab"}
    # The archive cut after its first data record: the signature of create tells its
    # element count, which the length alone does not (3, or 16 for one record).
    files["short"].write_bytes(files["archive"].read_bytes()[:2 * (80 + 8 * 3)])
    assert export.main([str(files["input"]), str(files["field"]), "--mat",
                        str(files["exported"])]) == 0
    result = subprocess.run([OCTAVE, "--quiet", "--no-history", "--eval",
                             SCRIPT.format(**files)], capture_output=True, text=True,
                            timeout=120)
    assert result.returncode == 0, result.stdout + result.stderr
    return files, scipy.io.loadmat(files["out"], squeeze_me=True, struct_as_record=False)


def test_text_files_read_as_in_python(read_by_octave):
    files, octave = read_by_octave
    curve = pt.read_tl(files["tl"])
    np.testing.assert_array_equal(octave["tl_range"], curve.range_m)
    np.testing.assert_array_equal(octave["tl_db"], curve.tl_db)
    headings = pt.read_array_text(files["array"])
    array = octave["array"]
    np.testing.assert_array_equal(array.heading_deg, [h.heading_deg for h in headings])
    np.testing.assert_array_equal(array.pressure, np.transpose([h.pressure for h in headings]))
    np.testing.assert_array_equal(array.range_m, np.transpose([h.range_m for h in headings]))
    head = octave["head"]
    case = pt.read_input(files["input"], check=False)
    for name in ("freq", "dr", "range_decim", "depth_step", "depth_decim", "depth_plot",
                 "c_ref", "np", "n_stab", "stab_range"):
        assert getattr(head, name) == getattr(case, name), name


def test_binary_files_read_bit_for_bit_as_in_python(read_by_octave):
    files, octave = read_by_octave
    field = pt.read_field(files["field"], input_file=files["input"])
    for read in (octave["field"], octave["by_grid"]):
        assert read.pressure.dtype == np.complex64
        np.testing.assert_array_equal(read.pressure, field.pressure.T)  # depth x range
        np.testing.assert_array_equal(read.range_m, field.range_m)
        np.testing.assert_array_equal(read.depth_m, field.depth_m)
    np.testing.assert_allclose(octave["field"].tl, field.tl_db.T, rtol=1e-12)
    fallback = pt.read_fallback(files["fallback"])
    np.testing.assert_array_equal(octave["fallback"].header, fallback.header.T)
    np.testing.assert_array_equal(octave["fallback"].pressure, fallback.pressure.T)
    archive = pt.read_archive(files["archive"])
    read = octave["archive"]
    np.testing.assert_array_equal(read.records, archive.records)
    np.testing.assert_array_equal(read.cells, archive.written_cells)
    np.testing.assert_array_equal(read.shape, archive.shape)
    np.testing.assert_array_equal(read.header, archive.record_header.T)
    np.testing.assert_array_equal(read.pressure, archive.record_pressure.T)
    assert octave["short"].n_elem == pt.read_archive(files["short"]).n_elem == 3


def test_a_fallback_of_several_element_counts_reads_as_in_python(read_by_octave):
    # The records of one count, the first record's or the one given, and the same
    # warning of those skipped.
    files, octave = read_by_octave
    for read, n_elem, said in ((octave["mixed"], None, octave["mixed_said"]),
                               (octave["mixed_4"], 4, octave["mixed_4_said"])):
        with pytest.warns(pt.OtherRecordsWarning) as caught:
            fallback = pt.read_fallback(files["mixed"], n_elem)
        assert said == str(caught[0].message)
        # loadmat squeezes the one record of 4 elements to a vector.
        np.testing.assert_array_equal(read.header, fallback.header.T.squeeze())
        np.testing.assert_array_equal(read.pressure, fallback.pressure.T.squeeze())
    assert octave["mixed_id"] == "pemarch:otherRecords"
    assert octave["mixed"].pressure.shape == (3, 5) and octave["mixed_4"].pressure.shape == (4,)


def test_the_exported_mat_file_has_the_readers_layout_and_other_kinds_are_named(read_by_octave):
    files, octave = read_by_octave
    assert octave["same_layout"]  # pemarch-export's .mat: depth x range, complex pressure
    assert octave["wrong"] == (f"{files['tl']}: this is a transmission-loss file (unit 2 of "
                               "run mode 1), not a field file (unit 3 of run mode 1)")
