"""pemarch-export: result files to NetCDF, MATLAB and CSV.

    pemarch-export fort.1 fort.2 fort.3 --netcdf run.nc --mat run.mat
    pemarch-export ARYRESPd.res --csv archive.csv

Give one result file (or the transmission-loss and field files of one run mode 1
run) and, optionally, the run's input file, whose values become attributes (a
field file needs it for its ranges and depths).  Each kind of file is told from
its first bytes.  The three formats hold the same names: the coordinates (range,
depth, heading, element, frequency, source_depth, record) and the variables of
`pemarch_tools.labelled`, complex values split into `<name>_re` and `<name>_im`.
NetCDF files carry CF-style attributes (units, long_name, Conventions); the MATLAB
file holds the same arrays, with the units in a struct `units` and the run's
values in a struct `attributes`; the CSV file is one table, a row per cell (per
written record of an archive).
"""

from __future__ import annotations

import argparse
import sys

import numpy as np

from .errors import FileFormatError
from .filekind import DESCRIPTIONS, file_kind
from .input_file import read_input
from .results import read_archive, read_array_text, read_fallback, read_field, read_tl

CONVENTIONS = "CF-1.8"
RESULT_KINDS = ("tl", "field", "array", "archive", "fallback")


def load(paths):
    """The xarray Dataset of the result file(s) among `paths`, with the input file's
    values."""
    case, found = None, {}
    for path in paths:
        kind = file_kind(path)
        if kind == "input":
            if case is not None:
                raise ValueError(f"{path}: a second input file (the first was {case.path})")
            case = read_input(path, check=False)
        elif kind in RESULT_KINDS:
            if kind in found:
                raise ValueError(f"{path}: a second {DESCRIPTIONS[kind]} (the first was "
                                 f"{found[kind]}): export one run at a time")
            found[kind] = path
        else:
            raise FileFormatError(path, None, f"this is {DESCRIPTIONS[kind]}, not a file that "
                                  "pemarch-export reads")
    if not found:
        raise ValueError("no result file given (only an input file)")
    if len(found) > 1 and set(found) != {"tl", "field"}:
        raise ValueError("give one result file, or the fort.2 and fort.3 of one run mode 1 run")
    if "field" in found:
        if case is None:
            raise ValueError(f"{found['field']}: a field file needs the run's input file for "
                             "its ranges and depths: give it too")
        dataset = read_field(found["field"], input_file=case, as_xarray=True)
        if "tl" in found:
            tl = read_tl(found["tl"], as_xarray=True).rename(range="receiver_range",
                                                              tl="receiver_tl")
            dataset["receiver_tl"] = tl["receiver_tl"]
            dataset["receiver_tl"].attrs["long_name"] = "transmission loss at the receiver"
            dataset["receiver_range"].attrs.update(tl["receiver_range"].attrs)
        return dataset
    kind, path = found.popitem()
    reader = {"tl": read_tl, "array": read_array_text, "archive": read_archive,
              "fallback": read_fallback}[kind]
    return reader(path, as_xarray=True, case=case)


def _plain(dataset):
    """The dataset with complex variables split into real and imaginary parts and
    flags as integers, as NetCDF and MATLAB hold them."""
    out = dataset.copy()
    for name in list(out.data_vars):
        variable = out[name]
        if np.iscomplexobj(variable.values):
            for part, values in (("re", variable.real), ("im", variable.imag)):
                out[f"{name}_{part}"] = values  # float32 from the binary files
                out[f"{name}_{part}"].attrs = dict(
                    variable.attrs, long_name=f"{variable.attrs.get('long_name', name)}, "
                    f"{'real' if part == 're' else 'imaginary'} part")
            out = out.drop_vars(name)
        elif variable.dtype == bool:
            out[name] = variable.astype(np.int8)
            out[name].attrs = dict(variable.attrs, flag_values=np.array([0, 1], np.int8),
                                   flag_meanings="not_written written")
    return out


def write_netcdf(dataset, path) -> None:
    plain = _plain(dataset)
    plain.attrs["Conventions"] = CONVENTIONS
    plain.to_netcdf(path, engine="netcdf4")


def write_mat(dataset, path) -> None:
    from scipy.io import savemat

    plain = _plain(dataset)
    arrays = {name: plain[name].values for name in [*plain.coords, *plain.data_vars]}
    arrays["units"] = {name: plain[name].attrs.get("units", "") for name in arrays}
    arrays["attributes"] = dict(plain.attrs)
    savemat(path, arrays, long_field_names=True, do_compression=True, oned_as="column")


def write_csv(dataset, path) -> None:
    plain = _plain(dataset)
    groups = [set(plain[name].dims) for name in plain.data_vars]
    widest = max(groups, key=len)
    if not all(group <= widest for group in groups):
        raise ValueError("a CSV file holds one table: export the transmission-loss file and "
                         "the field file one at a time")
    frame = plain.to_dataframe().reset_index()
    if "written" in frame:
        frame = frame[frame["written"] == 1]
    frame.to_csv(path, index=False)


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(
        prog="pemarch-export",
        description="Writes pemarch result files as NetCDF, MATLAB or CSV files.",
        epilog="Give one result file (or fort.2 and fort.3 of one run mode 1 run) and, "
        "optionally, its input file; a field file needs it.")
    parser.add_argument("files", nargs="+", metavar="FILE")
    parser.add_argument("--netcdf", metavar="OUT.nc", help="NetCDF file with CF attributes")
    parser.add_argument("--mat", metavar="OUT.mat", help="MATLAB file (scipy.io.savemat)")
    parser.add_argument("--csv", metavar="OUT.csv", help="CSV table, a row per cell")
    args = parser.parse_args(argv)
    if not (args.netcdf or args.mat or args.csv):
        parser.error("give at least one of --netcdf, --mat and --csv")
    try:
        dataset = load(args.files)
        for option, write in ((args.netcdf, write_netcdf), (args.mat, write_mat),
                              (args.csv, write_csv)):
            if option:
                write(dataset, option)
    except (FileFormatError, OSError, ValueError) as error:
        print(f"pemarch-export: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
