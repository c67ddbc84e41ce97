"""pemarch-export: result files to NetCDF, MATLAB and CSV.

    pemarch-export fort.1 fort.2 fort.3 --netcdf run.nc --mat run.mat
    pemarch-export ARYRESPd.res --csv archive.csv

Give one result file (or the transmission-loss and field files of one run mode 1
run) and, optionally, the run's input file, whose values become attributes and whose
environment becomes variables (a field file needs it for its ranges and depths).
Each kind of file is told from its first bytes.  The three formats hold the same
names: the coordinates (range, depth, heading, element, frequency, source_depth,
record) and the variables of `pemarch_tools.labelled`.

NetCDF: CF-1.8 attributes (units, long_name, axis, standard_name where CF has one),
no fill value on coordinates, the run's frequency and depths as scalar coordinates,
`history` with the toolkit's version and the command; complex pressure as `pressure_re`
and `pressure_im`, since NetCDF has no complex type.  MATLAB: every array in the order
in which MATLAB's ncread returns the NetCDF variable (depth x range for a field, as
pcolor wants it), the pressure complex, the units in a struct `units` and the run's
values in a struct `attributes`.  CSV: one table, a row per cell (per written record
of an archive).
"""

from __future__ import annotations

import argparse
import datetime
import os
import shlex
import sys
import warnings

import numpy as np

from ._release import release
from .errors import FileFormatError
from .filekind import DESCRIPTIONS, file_kind
from .input_file import read_input
from .results import read_archive, read_array_text, read_fallback, read_field, read_tl

PROG = "pemarch-export"
CONVENTIONS = "CF-1.8"
RESULT_KINDS = ("tl", "field", "array", "archive", "fallback")


def load(paths):
    """The xarray Dataset of the result file(s) among `paths`, with the input file's
    values; an archive on its whole grid, or on its written records (a Dataset on
    (record, element)) when the grid is too large for arrays over every cell."""
    return load_run(paths)[0]


def load_run(paths):
    """The Dataset of `load`, and the Case of the input file among `paths` (or None)."""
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
                                  f"{PROG} reads")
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
        return dataset, case
    kind, path = found.popitem()
    if kind == "archive":
        archive = read_archive(path)
        try:
            return archive.to_xarray(case), case
        except ValueError:  # a grid too large for arrays over every cell
            from .labelled import archive_records_dataset

            return archive_records_dataset(archive, case), case
    reader = {"tl": read_tl, "array": read_array_text, "fallback": read_fallback}[kind]
    return reader(path, as_xarray=True, case=case), case


def _with_environment(dataset, case):
    """The dataset with the input file's environment as variables."""
    if case is None:
        return dataset
    from .labelled import environment

    return dataset.merge(environment(case))


def _plain(dataset, split_complex: bool):
    """The dataset with flags as integers and, for NetCDF, complex variables split into
    real and imaginary parts."""
    out = dataset.copy()
    for name in list(out.data_vars):
        variable = out[name]
        if split_complex and np.iscomplexobj(variable.values):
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


def history(argv=None) -> str:
    """The `history` line: when, the toolkit's version and the command."""
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    command = " ".join(shlex.quote(a) for a in [PROG, *(sys.argv[1:] if argv is None else argv)])
    return f"{now} {PROG} {release()} (pemarch_tools): {command}"


def write_netcdf(dataset, path, case=None, argv=None) -> None:
    plain = _plain(_with_environment(dataset, case), split_complex=True)
    plain.attrs["Conventions"] = CONVENTIONS
    plain.attrs["history"] = history(argv)
    encoding = {name: {"_FillValue": None} for name in plain.coords}
    for name in plain.data_vars:
        if plain[name].dtype.kind != "f":
            encoding[name] = {"_FillValue": None}
    plain.to_netcdf(path, engine="netcdf4", encoding=encoding)


def matlab_order(values: np.ndarray) -> np.ndarray:
    """An array in the order of its dimensions as MATLAB's ncread returns a NetCDF
    variable: reversed (a (range, depth) variable is read as depth x range)."""
    return np.transpose(values)


def write_mat(dataset, path, case=None, argv=None) -> None:
    from scipy.io import savemat

    plain = _plain(_with_environment(dataset, case), split_complex=False)
    arrays = {name: matlab_order(np.asarray(plain[name].values))
              for name in [*plain.coords, *plain.data_vars]}
    arrays["units"] = {name: plain[name].attrs.get("units", "") for name in arrays}
    arrays["attributes"] = dict(plain.attrs, history=history(argv))
    savemat(path, arrays, long_field_names=True, do_compression=True, oned_as="column")


def write_csv(dataset, path, case=None, argv=None) -> None:
    plain = _plain(dataset, split_complex=True)
    groups = [set(plain[name].dims) for name in plain.data_vars]
    widest = max(groups, key=len)
    if not all(group <= widest for group in groups):
        raise ValueError("a CSV file holds one table: export the transmission-loss file and "
                         "the field file one at a time")
    frame = plain.to_dataframe().reset_index()
    if "written" in frame:
        frame = frame[frame["written"] == 1]
    frame.to_csv(path, index=False)


def check_output(path) -> None:
    """Refuses an output file whose directory is missing or cannot be written, before
    anything is read."""
    directory = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(directory):
        raise ValueError(f"cannot write {path}: the directory {directory} does not exist")
    if not os.access(directory, os.W_OK):
        raise ValueError(f"cannot write {path}: the directory {directory} is not writable")


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(
        prog=PROG,
        description="Writes pemarch result files as NetCDF, MATLAB or CSV files.",
        epilog="Give one result file (or fort.2 and fort.3 of one run mode 1 run) and, "
        "optionally, its input file; a field file needs it.")
    parser.add_argument("files", nargs="+", metavar="FILE")
    parser.add_argument("--netcdf", metavar="OUT.nc", help="NetCDF file with CF attributes")
    parser.add_argument("--mat", metavar="OUT.mat", help="MATLAB file (scipy.io.savemat)")
    parser.add_argument("--csv", metavar="OUT.csv", help="CSV table, a row per cell")
    parser.add_argument("-V", "--version", action="version", version=f"{PROG} {release()}")
    args = parser.parse_args(argv)
    if not (args.netcdf or args.mat or args.csv):
        parser.error("give at least one of --netcdf, --mat and --csv")
    def one_line(message, category, filename, lineno, file=None, line=None):
        print(f"{PROG}: warning: {message}", file=sys.stderr)

    warnings.showwarning = one_line  # a torn last record, say: one line, no source
    try:
        outputs = [(option, write) for option, write in (
            (args.netcdf, write_netcdf), (args.mat, write_mat), (args.csv, write_csv))
            if option]
        for option, _ in outputs:
            check_output(option)
        dataset, case = load_run(args.files)
        for option, write in outputs:
            write(dataset, option, case, argv)
    except (FileFormatError, OSError, ValueError) as error:
        print(f"{PROG}: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
