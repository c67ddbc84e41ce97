"""Readers for the result files of pemarch, returning numpy arrays.

- `read_tl`: the transmission-loss file of run mode 1 (unit 2, text).
- `read_field`: the field file of run mode 1 (unit 3, unformatted records).
- `read_array_text`: the array pressures of run mode 2 (unit 3, text).
- `read_archive`, `read_fallback`: the results archive of run mode 3 and its
  fallback file.

Binary files are little-endian with single-precision reals; an unformatted record
is a 4-byte length L, L bytes of data and L again.  Every record is checked: a
length field that disagrees raises FileFormatError naming the file and the record.
A file whose last record is torn (a run interrupted while writing it, a copy cut
short) gives the whole records before it, with a TornRecordWarning naming the file
and the record; `strict=True` refuses such a file instead.

Every reader can return an xarray Dataset with coordinates and units
(`as_xarray=True`, or `to_xarray()` on what it returns); see `labelled`.
"""

from __future__ import annotations

import re
import typing
import warnings

import numpy as np

from .archive_files import Archive, Axis, Fallback, heading_cell, read_archive, read_fallback
from .case import Case
from .errors import FileFormatError, TornRecordWarning
from .filekind import expect_known
from .input_file import read_input
from .records import LENGTH, complex_samples, fixed_records, read_bytes, torn, transmission_loss


def _labelled(value, as_xarray: bool, case):
    """`value`, or its Dataset when `as_xarray` (the Dataset code is loaded only then)."""
    if not as_xarray:
        return value
    from .labelled import to_xarray

    return to_xarray(value, case=case)

# --- text files --------------------------------------------------------------------------


def _text_records(path, strict: bool = True) -> list[str]:
    """The records of a text file written by the program (lines ended by CR LF); a last
    line without its line end is torn."""
    with open(path, "rb") as f:
        data = f.read()
    if not data:
        return []
    lines = data.split(b"\n")
    if lines[-1] != b"":
        torn(path, strict, len(lines), "the record has no line end: the file is cut short",
              f"{len(lines) - 1} whole records")
    lines.pop()
    try:
        return [line.rstrip(b"\r").decode("ascii") for line in lines]
    except UnicodeDecodeError as error:
        bad = data[: error.start].count(b"\n") + 1
        raise FileFormatError(path, bad, "holds bytes that are not text") from None


def _real(path, record: int, token: str, what: str) -> float:
    try:
        return float(token)
    except ValueError:
        raise FileFormatError(path, record, f"cannot read {what} from '{token}'") from None


class TlCurve(typing.NamedTuple):
    """Transmission loss at the receiver, one entry per output range."""

    range_m: np.ndarray
    tl_db: np.ndarray

    def to_xarray(self, case=None):
        """A Dataset: `tl` (dB) on coordinate `range` (m); the case's values as attributes."""
        from .labelled import tl_dataset

        return tl_dataset(self, case)


def read_tl(path, *, strict=False, as_xarray=False, case=None) -> TlCurve:
    """Reads the transmission-loss file (unit 2): `ranges, tl = read_tl("fort.2")`.
    With `as_xarray` a Dataset (attributes from `case`, a Case or an input file)."""
    expect_known(path, "tl")
    records = _text_records(path, strict)
    values = np.empty((len(records), 2), dtype=np.float64)
    for n, text in enumerate(records, start=1):
        tokens = text.split()
        if len(tokens) != 2:
            raise FileFormatError(path, n, f"expected range and TL, found '{text.strip()}'")
        values[n - 1, 0] = _real(path, n, tokens[0], "a range")
        values[n - 1, 1] = _real(path, n, tokens[1], "a transmission loss")
    return _labelled(TlCurve(values[:, 0], values[:, 1]), as_xarray, case)


class ArrayHeading(typing.NamedTuple):
    """The array pressures of one heading (run mode 2)."""

    heading_deg: float
    range_end_m: float  # range of element 1
    source_depth_m: float
    n_elem: int
    range_m: np.ndarray  # range of each element record
    pressure: np.ndarray  # complex pressure of each element record


_COMPLEX = re.compile(r"\s*(\S+)\s+\(\s*([^,\s]+)\s*,\s*([^)\s]+)\s*\)\s*\Z")


def read_array_text(path, *, strict=False, as_xarray=False, case=None) -> list[ArrayHeading]:
    """Reads the text of run mode 2 (unit 3): per heading, a record of heading, range,
    source depth and element count, then one record of range and pressure per element
    (one even for a count of 0).  A file that ends inside the records of a heading
    gives the whole headings before it (strict: refused).  With `as_xarray` a Dataset
    on (heading, element)."""
    expect_known(path, "array")
    with warnings.catch_warnings(record=True) as torn_line:
        warnings.simplefilter("always", TornRecordWarning)
        records = _text_records(path, strict)
    headings = []
    n = 0
    while n < len(records):
        head = records[n].split()
        n += 1
        if len(head) != 4:
            raise FileFormatError(
                path, n, f"expected heading, range, source depth and element count, "
                f"found '{records[n - 1].strip()}'"
            )
        heading, range_end, depth = (_real(path, n, t, "a real") for t in head[:3])
        if not re.fullmatch(r"[+-]?\d+", head[3]):
            raise FileFormatError(path, n, f"cannot read an element count from '{head[3]}'")
        n_elem = int(head[3])
        count = max(1, n_elem)
        if n + count > len(records):
            torn(path, strict, len(records) + 1,
                  f"the file ends inside the {count} element records of the heading in record {n}",
                  f"{len(headings)} whole headings")
            return _labelled(headings, as_xarray, case)
        ranges = np.empty(count)
        pressure = np.empty(count, dtype=np.complex128)
        for k in range(count):
            n += 1
            match = _COMPLEX.match(records[n - 1])
            if not match:
                found = records[n - 1].strip()
                raise FileFormatError(
                    path, n, f"expected range and (real, imaginary), found '{found}'"
                )
            ranges[k] = _real(path, n, match.group(1), "a range")
            pressure[k] = complex(
                _real(path, n, match.group(2), "a real part"),
                _real(path, n, match.group(3), "an imaginary part"),
            )
        headings.append(ArrayHeading(heading, range_end, depth, n_elem, ranges, pressure))
    for warning in torn_line:  # a torn line that ended a heading: tell it as it was
        warnings.warn(warning.message, warning.category, stacklevel=2)
    return _labelled(headings, as_xarray, case)


def read_field_records(path, *, strict=False) -> np.ndarray:
    """The field records of a run-mode-1 unit-3 file, without their ranges and depths:
    a complex64 array of (records, samples per record)."""
    expect_known(path, "field")
    data = read_bytes(path)
    if len(data) < 12:
        raise FileFormatError(path, 1, "cut short: the header record is 12 bytes")
    head = data[:12].view(LENGTH)
    if head[0] != 4 or head[2] != 4:
        raise FileFormatError(
            path, 1, f"length fields {head[0]} and {head[2]}, expected 4 (one integer, "
            "the number of samples per record)"
        )
    n_grid_out = int(head[1])
    if not 0 <= n_grid_out < 2**28:  # a record's length field holds 8 x the count
        raise FileFormatError(path, 1, f"a sample count of {n_grid_out} fits no record")
    body = fixed_records(path, data, 12, 8 * n_grid_out, 2, f"{n_grid_out} complex samples",
                          strict)
    return complex_samples(body).reshape(len(body), n_grid_out)


class Field(typing.NamedTuple):
    """The field records of run mode 1 on their ranges and depths."""

    range_m: np.ndarray  # (records,)
    depth_m: np.ndarray  # (samples,)
    pressure: np.ndarray  # complex64 (records, samples), the shallowest sample first

    @property
    def tl_db(self) -> np.ndarray:
        """TL in dB of every sample: -20 log10 |p|."""
        return transmission_loss(self.pressure)

    def to_xarray(self, case=None):
        """A Dataset: `pressure` and `tl` on (range, depth), in m; the case's values as
        attributes."""
        from .labelled import field_dataset

        return field_dataset(self, case)


def output_ranges(dr: float, count: int) -> np.ndarray:
    """The first `count` output ranges of run mode 1: dr, 2 dr, ..., each the previous
    plus dr rounded to single precision, as the program accumulates them."""
    steps = np.full(count, np.float32(dr), dtype=np.float32)
    return np.add.accumulate(steps, dtype=np.float32).astype(np.float64)


def read_field(path, *, dr=None, range_decim=None, depth_step=None, depth_decim=None,
               input_file=None, strict=False, as_xarray=False) -> Field:
    """Reads the unit-3 file of run mode 1 with the range and depth of every sample.

    Record k (k = 1, 2, ...) stands at output number k x range_decim, the outputs at
    dr, 2 dr, ... (accumulated in single precision); sample j at grid point
    j x depth_decim, depth (j x depth_decim - 1) x depth_step.  Give the four values,
    or the input file of the run (`input_file`, a path or a Case), from which any
    value not given is taken; its sample count must then match the file's.  With
    `as_xarray` a Dataset, with the input's values as attributes.
    """
    given = dict(dr=dr, range_decim=range_decim, depth_step=depth_step, depth_decim=depth_decim)
    run = None
    if input_file is not None:
        run = input_file if isinstance(input_file, Case) else read_input(input_file,
                                                                         check=False)
        from_input = [name for name, value in given.items() if value is None]
        for name in from_input:
            given[name] = getattr(run, name)
    missing = [name for name, value in given.items() if value is None]
    if missing:
        raise TypeError(f"read_field needs {', '.join(missing)} or the input file of the run")
    dr, range_decim = float(np.float32(given["dr"])), int(given["range_decim"])
    depth_step, depth_decim = float(np.float32(given["depth_step"])), int(given["depth_decim"])

    pressure = read_field_records(path, strict=strict)
    n_records, n_samples = pressure.shape
    if run is not None and {"depth_step", "depth_decim"} <= set(from_input):
        if run.n_grid_out != n_samples:
            raise FileFormatError(
                path, 1, f"{n_samples} samples per record, but the input {run.path} "
                f"gives {run.n_grid_out}: the files are not of one run"
            )
    if not dr > 0 or not depth_step > 0:
        raise ValueError(f"dr ({dr}) and depth_step ({depth_step}) must be positive")
    if n_records and range_decim < 1:
        raise ValueError(f"{path} holds field records, but range_decim is {range_decim}")
    if n_samples and depth_decim < 1:
        raise ValueError(f"{path} holds samples, but depth_decim is {depth_decim}")

    # Single-precision ranges, as a build with single-precision state accumulates them.
    ranges = np.zeros(0)
    if n_records:
        ranges = output_ranges(dr, n_records * range_decim)[range_decim - 1 :: range_decim]
    depths = (np.arange(1, n_samples + 1) * depth_decim - 1) * depth_step
    return _labelled(Field(ranges, depths, pressure), as_xarray, run)


__all__ = [
    "Archive", "ArrayHeading", "Axis", "Fallback", "Field", "TlCurve", "heading_cell", "output_ranges",
    "read_archive", "read_array_text", "read_fallback", "read_field", "read_field_records",
    "read_tl", "transmission_loss",
]
