"""Cases from Python: a Case read from every bundled input file is written back as a
file that reads as the same Case and that the program runs to the same bytes as the
original; construction refuses fields of the wrong type or shape naming the field; the
plausibility warnings are those of `pemarch --check`."""

import subprocess
import warnings

import numpy as np
import pytest

import pemarch_tools as pt
from conftest import DATA, REPO, bundled_decks, run_files


@pytest.mark.parametrize("deck", bundled_decks(), ids=lambda p: str(p.relative_to(REPO)))
def test_every_bundled_deck_reads_back_equal(tmp_path, pemarch, deck):
    try:
        case = pt.read_input(deck, check=False)
    except pt.FileFormatError:
        if "tests/data" in str(deck):
            pytest.skip(f"{deck.name} is a deck that shows a reading fault")
        raise
    except pt.CaseError as error:
        # A deck that shows a refused input: the program refuses it too.
        assert "tests/data" in str(deck), error
        checked = subprocess.run([pemarch, "--check", str(deck)], capture_output=True, text=True)
        assert checked.returncode == 3, checked.stdout + checked.stderr
        return
    written = case.write(tmp_path / "fort.1")
    again = pt.read_input(written, check=False)
    assert again == case, again.differences(case)
    assert again.text() == written.read_text()


@pytest.mark.parametrize("deck", ["grid_receiver.txt", "array.txt", "two_blocks.txt"])
def test_program_runs_a_written_deck_as_the_original(tmp_path, pemarch, deck):
    original = run_files(tmp_path / "original", pemarch, DATA / deck)
    case = pt.read_input(DATA / deck, check=False)
    case.write(tmp_path / "case.txt")
    rewritten = run_files(tmp_path / "rewritten", pemarch, tmp_path / "case.txt")
    assert original.keys() == rewritten.keys() and original
    for name in original:
        assert rewritten[name] == original[name], name


def test_reader_takes_every_record(tmp_path):
    case = pt.read_input(DATA / "two_blocks.txt", check=False)
    assert (case.freq, case.src_depth, case.rcv_depth, case.run_mode) == (40, 15, 22.5, 1)
    np.testing.assert_array_equal(case.bathymetry, [[0, 30], [300, 25]])
    np.testing.assert_array_equal(case.bath_range, [0, 300, 1200])
    assert case.block_ranges == [0, 250] and case.blocks[1].next_range is None
    np.testing.assert_array_equal(case.blocks[0].water, [[0, 1520], [10, 1515], [20, 1495]])
    np.testing.assert_array_equal(case.blocks[1].water, [[0, 1500]])  # "0.0 2*1500.0"
    np.testing.assert_array_equal(case.blocks[1].bottom_attenuation,
                                  np.array([[0, 0.3], [15, 10]], np.float32))


def test_lists_written_compactly_only_when_the_program_gives_the_same_values():
    case = pt.read_input(DATA / "array.txt", check=False)
    lines = case.text().splitlines()
    assert lines[5] == "0 0.1 3"  # 0, 0.05, 0.1 km: first, last, count
    assert lines[6:10] == ["0 0 -3", "0", "90", "-45"]  # not evenly spaced: one per record


def case_changes(**changes):
    """The Pekeris example with some fields changed, as keyword arguments of Case."""
    base = pt.read_input(REPO / "examples" / "pekeris" / "input.txt", check=False)
    fields = {name: getattr(base, name) for name in (
        "title", "freq", "src_depth", "rcv_depth", "run_mode", "range_max", "dr", "range_decim",
        "depth_max", "depth_step", "depth_decim", "depth_plot", "c_ref", "np", "n_stab",
        "stab_range", "bathymetry", "blocks")}
    fields.update(changes)
    return fields


def block(**changes):
    fields = dict(water=[(0, 1500)], bottom_speed=[(0, 1650)], bottom_density=[(0, 1.7)],
                  bottom_attenuation=[(0, 0.3)])
    fields.update(changes)
    return pt.EnvironmentBlock(**fields)


@pytest.mark.parametrize("changes, message", [
    (dict(np=4.0), r"^np: must be an integer, not 4.0"),
    (dict(freq="150"), r"^freq: must be a real number"),
    (dict(dr=1e39), r"^dr: 1e\+39 is not a finite single-precision number"),
    (dict(run_mode=4), r"^run_mode: must be one of \(1, 2, 3\)"),
    (dict(title="two\nlines"), r"^title: must be one line"),
    (dict(headings=[0, 90]), r"^headings: only run modes 2 and 3 have an array"),
    (dict(run_mode=2, elem_offsets=np.zeros(101)), r"^elem_offsets: 101 values, at most 100"),
    (dict(bathymetry=[0, 60]), r"^bathymetry: must be a list of \(value, value\) pairs"),
    (dict(bathymetry=[(0, 60), (-5, 70)]), r"^bathymetry\[1\]: -5 is negative"),
    (dict(blocks=[]), r"^blocks: needs a list of at least one EnvironmentBlock"),
    (dict(blocks=[block(water=[(0, 1500), (-1, 1500)])]), r"^blocks\[0\]\.water\[1\]: -1 is"),
    (dict(blocks=[block(bottom_density=[(0, float("nan"))])]),
     r"^blocks\[0\]\.bottom_density\[0\]: is not a finite"),
    (dict(blocks=[block(), block()]), r"^blocks\[0\]\.next_range: is needed"),
])
def test_fields_of_the_wrong_type_or_shape_are_named(changes, message):
    with pytest.raises(pt.CaseError, match=message):
        pt.Case(**case_changes(**changes), check=False)


def test_case_built_in_python_runs_like_the_example(tmp_path, pemarch):
    case = pt.Case(**case_changes(blocks=[block(bottom_attenuation=[(0, 0.3), (100, 0.3),
                                                                    (195, 20)])]), check=False)
    assert case == pt.read_input(REPO / "examples" / "pekeris" / "input.txt", check=False)
    assert isinstance(case.freq, float) and case.bathymetry.dtype == np.float32


def program_with_check(pemarch):
    if pt.program.check_input("t\n", pemarch) is None:
        pytest.skip(f"{pemarch} has no --check yet: the plausibility warnings come from it")
    return pemarch


def test_plausibility_warnings_come_from_the_program(pemarch):
    program = program_with_check(pemarch)
    # A receiver at 450 m on a 260 m grid: the program's warning, naming the record.
    with pytest.warns(pt.CaseWarning, match=r"record 2.*450.*\[Case field: freq, src_depth"):
        pt.Case(**case_changes(rcv_depth=450), program=program)
    with warnings.catch_warnings():
        warnings.simplefilter("error", pt.CaseWarning)
        pt.Case(**case_changes(), program=program)  # the example itself is clean
    with pytest.raises(pt.CaseError, match=r"pemarch --check refuses the case: .*"):
        pt.Case(**case_changes(np=7), program=program)


def test_the_hint_names_the_field_of_the_line_the_program_names(pemarch):
    # "record N" is line N of the input: in run mode 2 with headings one per record,
    # the water profile's second point stands on line 14.
    program = program_with_check(pemarch)
    case = pt.read_input(DATA / "array.txt", check=False)
    deep = case.blocks[0].water.tolist() + [[500.0, 1500.0]]
    with pytest.warns(pt.CaseWarning, match=r"^record 14 \(water sound speed profile, block "
                      r"1\): .*500 m.* \[Case field: blocks\[0\]\.water\[1\]\]$"):
        case.replace(blocks=[pt.EnvironmentBlock(**{**case.blocks[0].profiles(), "water": deep})],
                     program=program)


def test_a_case_that_cannot_be_checked_says_so(tmp_path, monkeypatch):
    # No program recorded, none on the PATH, none named: the case is built, with a warning.
    monkeypatch.setenv("PATH", str(tmp_path))
    monkeypatch.delenv("PEMARCH_BINARY", raising=False)
    monkeypatch.setattr(pt.program, "from_source_tree", lambda: False)
    monkeypatch.setattr(pt.program, "installed_program", lambda name="pemarch": None)
    with pytest.warns(pt.NotCheckedWarning, match=r"the case is not checked: no pemarch program "
                      r"found \(no install record, no pemarch on the PATH, no PEMARCH_BINARY\)"):
        pt.read_input(DATA / "array.txt")
    without_check = tmp_path / "pemarch"  # a program that ignores --check
    without_check.write_text("#!/bin/sh\necho 'pemarch: severe (29): file not found, unit 1, "
                             "file fort.1' >&2\nexit 29\n")
    without_check.chmod(0o755)
    with pytest.warns(pt.NotCheckedWarning, match=rf"{without_check} has no --check"):
        pt.read_input(DATA / "array.txt")
