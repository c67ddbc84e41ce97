"""Export of every kind of result file: the Dataset of each reader holds the file's
values on labelled coordinates, and pemarch-export writes them to NetCDF (read back
with xarray, CF attributes included), MATLAB (scipy.io.loadmat) and CSV with the same
names and the same single-precision values."""

import re
import subprocess

import netCDF4
import numpy as np
import pandas
import pytest
import scipy.io
import xarray as xr

import pemarch_tools as pt
from conftest import DATA, run_in, with_source_line
from pemarch_tools import export


@pytest.fixture(scope="module")
def files(tmp_path_factory, grid_run, pemarch, archive_tool):
    text = (DATA / "array.txt").read_text()
    mode2 = run_in(tmp_path_factory.mktemp("mode2"), pemarch, text)
    fallback = run_in(tmp_path_factory.mktemp("fallback"), pemarch,
                      with_source_line(text, "50 20 25 3"))
    archive = tmp_path_factory.mktemp("archive")
    subprocess.run([archive_tool, "create", str(archive / "ARYRESPd.res"), "--elements", "3",
                    "--range", "0.5", "0.5", "1", "--freq", "40", "60", "3", "--depth", "10",
                    "30", "3", "--headings", "360"], check=True)
    run_in(archive, pemarch, with_source_line(text, "60 10 25 3"))
    return {
        "tl": [grid_run / "fort.2"],
        "field": [grid_run / "fort.1", grid_run / "fort.3"],
        "array": [mode2 / "fort.3", mode2 / "fort.1"],
        "fallback": [fallback / "ARYRESPs.res"],
        "archive": [archive / "ARYRESPd.res"],
    }


def raw_pressure(kind, paths):
    """The complex pressures as the plain readers give them."""
    if kind == "field":
        return pt.read_field(paths[1], input_file=paths[0]).pressure
    if kind == "array":
        return np.array([h.pressure for h in pt.read_array_text(paths[0])])
    return {"fallback": pt.read_fallback, "archive": pt.read_archive}[kind](paths[0]).pressure


def test_datasets_label_the_files_values(files):
    field = export.load(files["field"])
    assert field["pressure"].dims == ("range", "depth")
    assert field["range"].attrs["units"] == "m" and field.attrs["frequency_hz"] == 50.0
    np.testing.assert_array_equal(field["pressure"].values, raw_pressure("field", files["field"]))

    array = export.load(files["array"])
    assert list(array["heading"].values) == [0, 90, -45] and list(array["element"]) == [1, 2, 3]
    assert array.attrs["source_depth_m"] == 20.0 and array["heading"].attrs["units"] == "degree"

    archive = export.load(files["archive"])
    # The written cell (60 Hz, 10 m) carries the values the run stored; the others the
    # values of record 1's axes.
    assert list(archive["frequency"].values) == [40, 50, 60]
    assert list(archive["source_depth"].values) == [10, 20, 30]
    written = archive["written"].sel(frequency=60, source_depth=10).squeeze("range")
    assert list(np.flatnonzero(written.values)) == [0, 90, 315]
    assert int(archive["written"].sum()) == 3 and np.isnan(archive["tl"]).sum() == (360 * 9 - 3) * 3
    cell = archive["pressure"].sel(heading=90, frequency=60, source_depth=10).squeeze()
    np.testing.assert_array_equal(cell.values, pt.read_archive(files["archive"][0]).pressure[
        90, 2, 0, 0])


@pytest.mark.parametrize("kind", ["tl", "field", "array", "fallback", "archive"])
def test_export_round_trips(tmp_path, files, kind):
    out = {f: tmp_path / f"out.{f}" for f in ("nc", "mat", "csv")}
    args = [*map(str, files[kind]), "--netcdf", str(out["nc"]), "--mat", str(out["mat"])]
    assert export.main(args) == 0
    assert export.main([*map(str, files[kind]), "--csv", str(out["csv"])]) == 0
    expected = export.load(files[kind])
    pressure = None if kind == "tl" else raw_pressure(kind, files[kind])

    with xr.open_dataset(out["nc"]) as nc:
        assert nc.attrs["Conventions"] == "CF-1.8"
        for name in [*nc.data_vars, *nc.coords]:
            attrs = nc[name].attrs  # a flag has its meanings instead of units
            assert "long_name" in attrs and ("units" in attrs or "flag_meanings" in attrs), name
        np.testing.assert_array_equal(nc["tl"].values, expected["tl"].values)
        for name in expected.coords:
            np.testing.assert_array_equal(nc[name].values, expected[name].values)
        if pressure is not None:
            assert nc["pressure_re"].dtype == pressure.real.dtype
            np.testing.assert_array_equal(nc["pressure_re"].values + 1j * nc["pressure_im"].values,
                                          pressure)

    # MATLAB holds every array as its ncread gives the NetCDF variable: axes reversed
    # (a field depth x range), the pressure complex.
    mat = scipy.io.loadmat(out["mat"], squeeze_me=True)
    np.testing.assert_array_equal(mat["tl"], np.transpose(expected["tl"].values).squeeze())
    for name in expected.coords:
        np.testing.assert_array_equal(mat[name], np.transpose(expected[name].values).squeeze())
    assert mat["units"]["tl"].item() == "dB"
    if pressure is not None:
        assert np.iscomplexobj(mat["pressure"])
        np.testing.assert_array_equal(mat["pressure"], np.transpose(pressure).squeeze())

    table = pandas.read_csv(out["csv"], float_precision="round_trip")
    if kind == "archive":
        written = expected["written"].values
        expected_tl = expected["tl"].values[written].reshape(-1)
        expected_p = pressure[written].reshape(-1)
    else:
        expected_tl = expected["tl"].values.reshape(-1)
        expected_p = None if pressure is None else pressure.reshape(-1)
    np.testing.assert_array_equal(table["tl"].values, expected_tl)
    if expected_p is not None:
        dtype = expected_p.real.dtype
        np.testing.assert_array_equal(table["pressure_re"].values.astype(dtype)
                                      + 1j * table["pressure_im"].values.astype(dtype),
                                      expected_p)


def test_netcdf_carries_cf_attributes_the_run_and_its_environment(tmp_path, files):
    out = tmp_path / "field.nc"
    assert export.main([*map(str, files["field"]), "--netcdf", str(out)]) == 0
    with netCDF4.Dataset(out) as nc:
        for name in ("range", "depth", "frequency", "source_depth", "receiver_depth"):
            assert "_FillValue" not in nc[name].ncattrs(), name  # no fill on coordinates
        assert (nc["range"].axis, nc["depth"].axis, nc["depth"].standard_name) == ("X", "Z",
                                                                                  "depth")
        # The run's frequency and depths: scalar coordinates of the field variables.
        assert nc["frequency"].dimensions == () and float(nc["frequency"][...]) == 50.0
        assert set(nc["tl"].coordinates.split()) == {"frequency", "source_depth",
                                                     "receiver_depth"}
        assert nc["tl"].dimensions == ("range", "depth")
        assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ pemarch-export "
                            rf"{re.escape(pt.__version__)} \(pemarch_tools\): pemarch-export "
                            r".*fort\.1 .*fort\.3 --netcdf .*field\.nc", nc.history)
        # The environment of the input, as variables.
        assert nc["water_sound_speed"].standard_name == "speed_of_sound_in_sea_water"
        assert nc["water_sound_speed"].dimensions == ("block", "water_point")
        case = pt.read_input(files["field"][0], check=False)
        np.testing.assert_array_equal(nc["water_sound_speed"][0, :], case.blocks[0].water[:, 1])
        np.testing.assert_array_equal(nc["bathymetry_depth"][:], case.bathymetry[:, 1])


def test_tl_is_nan_where_the_pressure_is_zero():
    # A sample on the surface point holds no pressure: its TL has no value.
    field = pt.Field(np.array([10.0]), np.array([0.0, 1.0]), np.array([[0, 0.1]], np.complex64))
    np.testing.assert_allclose(field.to_xarray()["tl"].values, [[np.nan, 20.0]], rtol=1e-6)


def test_an_archive_exported_with_its_template_keeps_its_own_axes(tmp_path, files):
    # The template names one frequency and source depth; the archive holds three of each.
    template = files["array"][1]
    dataset = export.load([files["archive"][0], template])
    assert "frequency_hz" not in dataset.attrs and "source_depth_m" not in dataset.attrs
    assert list(dataset["frequency"].values) == [40, 50, 60]
    assert dataset.attrs["title"] == pt.read_input(template, check=False).title


def test_tl_and_field_files_export_together_and_errors_are_plain(tmp_path, files, capsys):
    out = tmp_path / "run.nc"
    assert export.main([*map(str, files["field"]), str(files["tl"][0]), "--netcdf",
                        str(out)]) == 0
    with xr.open_dataset(out) as nc:
        assert {"range", "depth", "receiver_range"} <= set(nc.dims)
        assert nc["receiver_tl"].dims == ("receiver_range",)
        np.testing.assert_array_equal(nc["receiver_tl"], pt.read_tl(files["tl"][0]).tl_db)
    for args, message in [
        ([files["field"][1]], "a field file needs the run's input file"),
        ([files["array"][0], files["fallback"][0]], "give one result file"),
        ([files["field"][0]], "no result file given"),
        ([files["tl"][0], "--netcdf", str(tmp_path / "missing" / "tl.nc")],
         f"cannot write {tmp_path / 'missing' / 'tl.nc'}: the directory "
         f"{tmp_path / 'missing'} does not exist"),
    ]:
        assert export.main([*map(str, args), "--csv", str(tmp_path / "x.csv")]) == 1
        assert message in capsys.readouterr().err


def test_an_archive_too_large_for_arrays_over_its_grid_exports_its_records(tmp_path, files,
                                                                          monkeypatch):
    # With room for no array over the grid, the archive is exported record by record:
    # the three written records with their cells and stored values.
    from pemarch_tools import archive_files

    monkeypatch.setattr(archive_files, "DENSE_LIMIT", 1000)
    out = tmp_path / "records.nc"
    assert export.main([str(files["archive"][0]), "--netcdf", str(out)]) == 0
    archive = pt.read_archive(files["archive"][0])
    with xr.open_dataset(out) as nc:
        assert nc["tl"].dims == ("record", "element")
        np.testing.assert_array_equal(nc["record"], archive.records)
        np.testing.assert_array_equal(nc["heading_cell"], archive.written_cells[:, 0])
        np.testing.assert_array_equal(nc["pressure_re"] + 1j * nc["pressure_im"],
                                      archive.record_pressure)
        assert nc.attrs["cells"] == "360 x 3 x 3 x 1"
