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

import math
import re
import typing
import warnings

import numpy as np

from .case import Case
from .errors import FileFormatError, TornRecordWarning
from .input_file import read_input
from .limits import MAX_ELEMENTS

_LENGTH = np.dtype("<i4")
_HEADER_REALS = 20  # the block of 20 reals that opens every archive record
_HEADER_BYTES = 4 * _HEADER_REALS


def transmission_loss(pressure) -> np.ndarray:
    """TL in dB re 1 m of complex pressures: -20 log10 |p|; a zero pressure gives inf."""
    with np.errstate(divide="ignore"):
        return -20.0 * np.log10(np.abs(np.asarray(pressure, dtype=np.complex128)))


def _torn(path, strict: bool, record: int, detail: str, kept: str) -> None:
    """A torn last record: refused when `strict`, else a warning that it was dropped."""
    if strict:
        raise FileFormatError(path, record, detail)
    warnings.warn(f"{path}: record {record} is torn ({detail}): returning the {kept} "
                  "before it (strict=True refuses the file)", TornRecordWarning, stacklevel=3)


def _labelled(value, as_xarray: bool, case):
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
        _torn(path, strict, len(lines), "the record has no line end: the file is cut short",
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
            _torn(path, strict, len(records) + 1,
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


# --- unformatted records -----------------------------------------------------------------


def _fixed_records(path, data: np.ndarray, start: int, length: int, first: int,
                   what: str, strict: bool = True) -> np.ndarray:
    """The data of the unformatted records of `length` bytes from byte `start` to the
    end of `data`, as a (records, length) byte array.  `first` is the number of the
    first of them in the file.  A last record that the file cuts short is torn."""
    size = length + 8
    count, rest = divmod(len(data) - start, size)
    body = data[start : start + count * size].reshape(count, size)
    heads = body[:, :4].copy().view(_LENGTH)[:, 0]
    tails = body[:, size - 4 :].copy().view(_LENGTH)[:, 0]
    bad = np.flatnonzero((heads != length) | (tails != length))
    if rest:
        bad = np.append(bad, count)  # the record cut short at the end
    if bad.size:
        k = int(bad[0])
        number = first + k
        at = start + k * size
        kept = f"{k} whole records"
        if at + 4 > len(data):
            _torn(path, strict, number, "the file ends inside the length field", kept)
            return body[:, 4 : 4 + length]
        head = int(data[at : at + 4].view(_LENGTH)[0])
        if head != length:
            raise FileFormatError(
                path, number, f"length field {head}, expected {length} ({what})"
            )
        if at + size > len(data):
            held = max(0, len(data) - at - 4)
            _torn(path, strict, number,
                  f"cut short: the file ends after {held} of {length + 4} bytes", kept)
            return body[:, 4 : 4 + length]
        tail = int(data[at + size - 4 : at + size].view(_LENGTH)[0])
        raise FileFormatError(
            path, number, f"the closing length field {tail} does not match the opening {length}"
        )
    return body[:, 4 : 4 + length]


def _read_bytes(path) -> np.ndarray:
    return np.fromfile(path, dtype=np.uint8)


def _complex(data: np.ndarray) -> np.ndarray:
    """Bytes holding (real, imaginary) single-precision pairs, as complex64 rows."""
    return np.ascontiguousarray(data).view("<c8").astype(np.complex64)


def read_field_records(path, *, strict=False) -> np.ndarray:
    """The field records of a run-mode-1 unit-3 file, without their ranges and depths:
    a complex64 array of (records, samples per record)."""
    data = _read_bytes(path)
    if len(data) < 12:
        raise FileFormatError(path, 1, "cut short: the header record is 12 bytes")
    head = data[:12].view(_LENGTH)
    if head[0] != 4 or head[2] != 4:
        raise FileFormatError(
            path, 1, f"length fields {head[0]} and {head[2]}, expected 4 (one integer, "
            "the number of samples per record)"
        )
    n_grid_out = int(head[1])
    if not 0 <= n_grid_out < 2**28:  # a record's length field holds 8 x the count
        raise FileFormatError(path, 1, f"a sample count of {n_grid_out} fits no record")
    body = _fixed_records(path, data, 12, 8 * n_grid_out, 2, f"{n_grid_out} complex samples",
                          strict)
    return _complex(body).reshape(len(body), n_grid_out)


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


# --- results archive and fallback file ---------------------------------------------------


class Axis(typing.NamedTuple):
    """One axis of the archive's cells: cell k holds values from first + (k - 1) step."""

    first: float
    last: float
    count: int

    @property
    def step(self) -> float:
        return (self.last - self.first) / (self.count - 1) if self.count > 1 else 0.0


class Archive(typing.NamedTuple):
    """A results archive: record 1 and the data records of every cell.

    The cell arrays are indexed [heading, frequency, depth, range] (zero-based cells),
    the order of the records in the file; `written` is False for cells no run filled.
    """

    grid: np.ndarray  # the 20 reals of record 1
    range_axis: Axis  # km
    freq_axis: Axis  # Hz
    depth_axis: Axis  # m
    n_heading_cells: int  # 1, or 360 one-degree cells from 0 degrees
    n_elem: int
    header: np.ndarray  # float32 (headings, freqs, depths, ranges, 20)
    pressure: np.ndarray  # complex64 (headings, freqs, depths, ranges, n_elem)

    @property
    def written(self) -> np.ndarray:
        return self.header[..., 0] != 0

    @property
    def written_cells(self) -> np.ndarray:
        """Cell numbers (from 1) [heading, frequency, depth, range] of the written
        records, in the order of the records."""
        return np.argwhere(self.written) + 1

    @property
    def heading_deg(self) -> np.ndarray:
        return self.header[..., 1]

    @property
    def frequency_hz(self) -> np.ndarray:
        return self.header[..., 2]

    @property
    def range_m(self) -> np.ndarray:
        return self.header[..., 3]

    @property
    def source_depth_m(self) -> np.ndarray:
        return self.header[..., 4]

    def to_xarray(self, case=None):
        """A Dataset on (heading, frequency, source_depth, range, element); see `labelled`."""
        from .labelled import archive_dataset

        return archive_dataset(self, case)

    def record_number(self, heading_cell, freq_cell, depth_cell, range_cell) -> int:
        """The record (from 1) of a cell, cells counted from 1."""
        _, nf, nd, nr = self.header.shape[:4]
        cells_before = (depth_cell - 1) + nd * ((freq_cell - 1) + nf * (heading_cell - 1))
        return 1 + range_cell + nr * cells_before


def _integer_part(value) -> int:
    value = float(value)
    return math.trunc(value) if math.isfinite(value) and abs(value) < 2**31 else 0


def read_archive(path, n_elem=None, *, as_xarray=False, case=None) -> Archive:
    """Reads a results archive (ARYRESPd.res): records of 80 + 8 n_elem bytes, record 1
    the grid of cells.  Without `n_elem` the element count follows from the file length
    and the number of records that the grid needs.  With `as_xarray` a Dataset on
    (heading, frequency, source_depth, range, element)."""
    data = _read_bytes(path)
    if len(data) < _HEADER_BYTES:
        raise FileFormatError(
            path, 1, f"cut short: {len(data)} bytes, record 1 needs {_HEADER_BYTES}"
        )
    grid = data[:_HEADER_BYTES].view("<f4").astype(np.float32)
    if _integer_part(grid[0]) != 1:
        raise FileFormatError(path, 1, f"no grid: the marker is {grid[0]}, expected 1")
    axes = []
    for k, name in ((1, "range"), (4, "frequency"), (7, "source-depth")):
        axis = Axis(float(grid[k]), float(grid[k + 1]), _integer_part(grid[k + 2]))
        if axis.count < 1:
            raise FileFormatError(path, 1, f"the {name} axis has {axis.count} cells")
        axes.append(axis)
    n_heading = 1 if _integer_part(grid[12]) == 1 else 360
    cells = (n_heading, axes[1].count, axes[2].count, axes[0].count)
    n_records = 1 + math.prod(cells)

    if n_elem is None:
        record_bytes, rest = divmod(len(data), n_records)
        n_elem, odd = divmod(record_bytes - _HEADER_BYTES, 8)
        if rest or odd or not 0 <= n_elem <= MAX_ELEMENTS:
            raise FileFormatError(
                path, None, f"{len(data)} bytes fit no element count for the "
                f"{n_records} records of its grid: cut short, or not of this grid"
            )
    record_bytes = _HEADER_BYTES + 8 * n_elem
    full, rest = divmod(len(data), record_bytes)
    if rest:
        raise FileFormatError(
            path, full + 1, f"cut short: {rest} of {record_bytes} bytes "
            f"(records of {n_elem} elements)"
        )
    if full != n_records:
        raise FileFormatError(
            path, None, f"{full} records of {n_elem} elements, but its grid needs {n_records}"
        )
    body = data[record_bytes:].reshape(n_records - 1, record_bytes)
    header = np.ascontiguousarray(body[:, :_HEADER_BYTES]).view("<f4").astype(np.float32)
    pressure = _complex(body[:, _HEADER_BYTES:]).reshape(n_records - 1, n_elem)
    archive = Archive(
        grid, axes[0], axes[1], axes[2], n_heading, n_elem,
        header.reshape(cells + (_HEADER_REALS,)), pressure.reshape(cells + (n_elem,)),
    )
    return _labelled(archive, as_xarray, case)


class Fallback(typing.NamedTuple):
    """The records of a fallback file (ARYRESPs.res), in the order they were appended."""

    header: np.ndarray  # float32 (records, 20)
    pressure: np.ndarray  # complex64 (records, n_elem)

    @property
    def heading_deg(self) -> np.ndarray:
        return self.header[:, 1]

    @property
    def frequency_hz(self) -> np.ndarray:
        return self.header[:, 2]

    @property
    def range_m(self) -> np.ndarray:
        return self.header[:, 3]

    @property
    def source_depth_m(self) -> np.ndarray:
        return self.header[:, 4]

    def to_xarray(self, case=None):
        """A Dataset on (record, element); see `labelled`."""
        from .labelled import fallback_dataset

        return fallback_dataset(self, case)


def read_fallback(path, n_elem=None, *, strict=False, as_xarray=False, case=None) -> Fallback:
    """Reads a fallback file: unformatted records of 80 + 8 n_elem bytes each.  Without
    `n_elem` the first record's length gives it.  With `as_xarray` a Dataset on
    (record, element)."""
    data = _read_bytes(path)
    if n_elem is None:
        if len(data) == 0:
            raise FileFormatError(path, None, "empty: no record to take the element count from")
        if len(data) < 4:
            raise FileFormatError(path, 1, "the file ends inside the length field")
        length = int(data[:4].view(_LENGTH)[0])
        n_elem, odd = divmod(length - _HEADER_BYTES, 8)
        if odd or not 0 <= n_elem <= MAX_ELEMENTS:
            raise FileFormatError(path, 1, f"length field {length} fits no element count")
    body = _fixed_records(
        path, data, 0, _HEADER_BYTES + 8 * n_elem, 1, f"20 reals and {n_elem} complex pressures",
        strict,
    )
    header = np.ascontiguousarray(body[:, :_HEADER_BYTES]).view("<f4").astype(np.float32)
    pressure = _complex(body[:, _HEADER_BYTES:]).reshape(len(body), n_elem)
    return _labelled(Fallback(header.reshape(len(body), _HEADER_REALS), pressure), as_xarray,
                     case)


__all__ = [
    "Archive", "ArrayHeading", "Axis", "Fallback", "Field", "TlCurve", "output_ranges",
    "read_archive", "read_array_text", "read_fallback", "read_field", "read_field_records",
    "read_tl", "transmission_loss",
]
