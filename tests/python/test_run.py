"""run() from Python: the results are those of the program run by hand on the same
input, in every run mode; a refusal and a fatal diagnostic come back as RunError with
the program's own words; the release number is that of the program."""

import pathlib
import subprocess
import tempfile
import warnings

import numpy as np
import pytest

import pemarch_tools as pt
from conftest import DATA, REPO, run_files


def test_run_mode_1_gives_the_programs_own_files(tmp_path, pemarch):
    by_hand = run_files(tmp_path / "by-hand", pemarch, DATA / "two_blocks.txt")
    results = pt.run(pt.read_input(DATA / "two_blocks.txt", check=False), program=pemarch,
                     workdir=tmp_path / "run")
    for name in ("fort.2", "fort.3"):
        assert (results.workdir / name).read_bytes() == by_hand[name]
    np.testing.assert_array_equal(results.tl.tl_db, pt.read_tl(results.workdir / "fort.2").tl_db)
    # Every other of 100 outputs; every 5th of the 69 grid points above 35 m.
    assert results.field.pressure.shape == (50, 13)
    dataset = results.to_xarray()
    np.testing.assert_array_equal(dataset["pressure"].values, results.field.pressure)
    assert dataset["receiver_tl"].sizes["receiver_range"] == 100
    assert dataset.attrs["frequency_hz"] == 40.0 and dataset["depth"].attrs["units"] == "m"


def test_array_modes_and_the_fallback_records_of_this_run(tmp_path, pemarch):
    case = pt.read_input(DATA / "array.txt", check=False)
    scratch = set(pathlib.Path(tempfile.gettempdir()).glob("pemarch-*"))
    text = pt.run(case, threads=2, program=pemarch)
    # A temporary directory, removed once its files were read.
    assert text.workdir is None
    assert set(pathlib.Path(tempfile.gettempdir()).glob("pemarch-*")) <= scratch
    assert [h.heading_deg for h in text.headings] == [0.0, 90.0, -45.0]

    mode3 = case.replace(run_mode=3, check=False)
    first = pt.run(mode3, program=pemarch, workdir=tmp_path / "m3")
    second = pt.run(mode3, threads=1, program=pemarch, workdir=tmp_path / "m3")
    assert len(pt.read_fallback(tmp_path / "m3" / "ARYRESPs.res").header) == 6
    assert len(second.fallback.header) == 3  # the records of this run only
    np.testing.assert_array_equal(second.fallback.pressure, first.fallback.pressure)
    np.testing.assert_allclose(first.fallback.pressure, [h.pressure for h in text.headings],
                               rtol=1e-7)


@pytest.mark.parametrize("changes, status, words", [
    (dict(np=7), 3, r"pemarch stopped in .*: Need to increase parameter mp to +7$"),
    (dict(c_ref=0.0), 73, r"pemarch ended with status 73 in .*: .*floating divide by zero"),
])
def test_refusal_and_diagnostic_are_raised_with_the_programs_words(tmp_path, pemarch, changes,
                                                                   status, words):
    case = pt.read_input(REPO / "examples" / "pekeris" / "input.txt", check=False)
    with pytest.raises(pt.RunError, match=words) as error:
        pt.run(case.replace(check=False, **changes), program=pemarch, workdir=tmp_path)
    assert error.value.status == status and error.value.workdir.is_dir()


def test_a_missing_program_is_named(tmp_path):
    with pytest.raises(pt.ProgramNotFoundError, match=r"pemarch program not found: .*/none"):
        pt.run(DATA / "array.txt", program=str(tmp_path / "none"))


def test_version_is_that_of_the_program(pemarch):
    # `pemarch --version` prints "pemarch 0.2.0 (git abc1234)" or "pemarch 0.2.0";
    # program_version refuses any other line.
    assert pt.__version__ == (REPO / "VERSION").read_text().split()[0]
    version = pt.program_version(pemarch)
    if version is None:
        pytest.skip(f"{pemarch} has no --version yet")
    assert version == pt.__version__


def test_march_warnings_and_the_precision_note_do_not_stop_the_results(tmp_path, pemarch):
    # The fine flat grid of tests/data/precision: in float the field grows and the
    # program warns (a MarchWarning, the results still read); auto runs it in
    # double and only notes so (nothing to warn of).
    deck = REPO / "tests" / "data" / "precision" / "flat-fine.txt"
    case = pt.read_input(deck, check=False)
    with pytest.warns(pt.MarchWarning, match=r"Warning: the field grew by .* dB"):
        grown = pt.run(case, program=pemarch, workdir=tmp_path / "float", precision="float")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        sound = pt.run(case, program=pemarch, workdir=tmp_path / "auto")
    assert len(grown.tl.tl_db) == len(sound.tl.tl_db) == 1000
    assert abs(grown.tl.tl_db[-1] - sound.tl.tl_db[-1]) > 10
    with pytest.raises(ValueError, match="precision must be float, double or auto"):
        pt.run(case, program=pemarch, precision="quad")


def test_a_value_on_a_cell_edge_is_a_warning_and_its_record_is_read(tmp_path, pemarch,
                                                                    archive_tool):
    # An archive laid with literal edges: the example's 100 Hz, 30 m and 5 km lie on
    # edges; the program notes it and archives in the cell its rule gives.
    workdir = tmp_path / "run"
    workdir.mkdir()
    subprocess.run([archive_tool, "create", str(workdir / "ARYRESPd.res"), "--elements", "6",
                    "--range", "1", "10", "10", "--freq", "50", "200", "4", "--depth", "10",
                    "50", "5", "--headings", "360", "--literal-edges"], check=True)
    case = pt.read_input(REPO / "examples" / "archive" / "input.txt", check=False)
    with pytest.warns(pt.ArchiveWarning, match=r"frequency 100 Hz between cells 1 and 2"):
        results = pt.run(case, program=pemarch, workdir=workdir)
    assert results.archive.written.sum() == case.n_heading
    assert results.archive.written[:, 1, 2, 4].sum() == case.n_heading  # cells 2, 3 and 5


def test_an_archive_that_cannot_be_written_is_a_warning_and_the_fallback_is_read(tmp_path,
                                                                                 pemarch):
    # An ARYRESPd.res that cannot be opened for writing (here a directory): the program
    # warns and appends to ARYRESPs.res, and run() reads those records.
    (tmp_path / "ARYRESPd.res").mkdir()
    case = pt.read_input(DATA / "array.txt", check=False).replace(run_mode=3, check=False)
    with pytest.warns(pt.ArchiveWarning, match=r"ARYRESPd.res exists but cannot be written"):
        results = pt.run(case, program=pemarch, workdir=tmp_path)
    assert results.archive is None and len(results.fallback.header) == case.n_heading


def test_the_cases_scheme_goes_to_the_programs_command_line(tmp_path, pemarch):
    # rotation and seafloor are no records of the file: run() gives them as
    # --rotation and --seafloor, and the files are those of the program so run.
    case = pt.read_input(DATA / "two_blocks.txt", check=False)
    schemed = case.replace(rotation=45, seafloor="exact", check=False)
    assert schemed.text() == case.text()
    (tmp_path / "by-hand").mkdir()
    (tmp_path / "by-hand" / "fort.1").write_text(case.text())
    subprocess.run([pemarch, "--rotation", "45", "--seafloor", "exact"], cwd=tmp_path / "by-hand",
                   check=True, capture_output=True)
    results = pt.run(schemed, program=pemarch, workdir=tmp_path / "run")
    assert (results.workdir / "fort.2").read_bytes() == (tmp_path / "by-hand" / "fort.2").read_bytes()
    plain = pt.run(case, program=pemarch, workdir=tmp_path / "plain")
    assert (plain.workdir / "fort.2").read_bytes() != (results.workdir / "fort.2").read_bytes()
    for field, value in (("rotation", 95), ("rotation", -1), ("seafloor", "stepped")):
        with pytest.raises(pt.CaseError, match=field):
            case.replace(**{field: value}, check=False)
