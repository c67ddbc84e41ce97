"""Readers of the results archive of run mode 3 (ARYRESPd.res, fixed records, record 1
the grid of cells) and of its fallback file (ARYRESPs.res, appended unformatted
records)."""

from __future__ import annotations

import math
import typing

import numpy as np

from .errors import FileFormatError
from .limits import MAX_ELEMENTS
from .records import _HEADER_BYTES, _HEADER_REALS, _LENGTH, _complex, _fixed_records, _labelled, _read_bytes

class Axis(typing.NamedTuple):
    """One axis of the archive's cells: cell k holds values from first + (k - 1) step
    up to first + k step (first and last are the lower edges of the first and the last
    cell, as record 1 stores them)."""

    first: float
    last: float
    count: int

    @property
    def step(self) -> float:
        return (self.last - self.first) / (self.count - 1) if self.count > 1 else 0.0

    def cell(self, value: float) -> int:
        """The cell (from 1) that the program stores `value` in: floor((value - first) /
        step) + 1 in double precision, the step formed first; every value on an axis of one
        cell. A cell outside 1..count means the program archives nothing for the value."""
        if self.count == 1:
            return 1
        step = (float(self.last) - float(self.first)) / (self.count - 1)
        return math.floor((float(value) - float(self.first)) / step) + 1

    def centres(self) -> np.ndarray:
        """The middle of every cell: the values named to `pemarch-archive create`, which
        centres the cells on them by default; the one cell of a single-cell axis is its
        first value."""
        if self.count == 1:
            return np.array([float(self.first)])
        return float(self.first) + (np.arange(self.count, dtype=np.float64) + 0.5) * self.step


def heading_cell(heading_deg: float, n_heading_cells: int) -> int:
    """The heading cell (from 1) of a heading: one-degree cells from 0 degrees, negative
    headings counted from 360; an axis of one cell takes every heading."""
    if n_heading_cells == 1:
        return 1
    heading = float(heading_deg)
    if heading < 0.0:
        heading += 360.0
    return math.floor(heading) + 1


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
    the grid of cells.  Without `n_elem` the element count is entry 20 of record 1
    (written by `pemarch-archive create`), else it follows from the file length and the
    number of records that the grid needs.  Records beyond the end of a file shorter than
    its grid are read as not written.  With `as_xarray` a Dataset on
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

    recorded = _integer_part(grid[19])  # the element count create writes in entry 20
    if n_elem is not None and recorded and n_elem != recorded:
        raise FileFormatError(path, 1, f"made for {recorded} elements, not {n_elem}")
    if n_elem is None and recorded:
        n_elem = recorded
    if n_elem is None:
        record_bytes, rest = divmod(len(data), n_records)
        n_elem, odd = divmod(record_bytes - _HEADER_BYTES, 8)
        if rest or odd or not 0 <= n_elem <= MAX_ELEMENTS:
            raise FileFormatError(
                path, None, f"{len(data)} bytes fit no element count for the "
                f"{n_records} records of its grid: cut short, or not of this grid "
                "(give n_elem for an archive shorter than its grid)"
            )
    record_bytes = _HEADER_BYTES + 8 * n_elem
    full, rest = divmod(len(data), record_bytes)
    if rest:
        raise FileFormatError(
            path, full + 1, f"cut short: {rest} of {record_bytes} bytes "
            f"(records of {n_elem} elements)"
        )
    if full > n_records:
        raise FileFormatError(
            path, None, f"{full} records of {n_elem} elements, but its grid needs {n_records}"
        )
    if full < n_records:
        for other in range(MAX_ELEMENTS + 1):
            if other != n_elem and len(data) == n_records * (_HEADER_BYTES + 8 * other):
                raise FileFormatError(
                    path, None, f"{len(data)} bytes are the {n_records} records of its grid "
                    f"for {other} elements, not {n_elem}"
                )
        # A file shorter than its grid (made by a tool that writes record 1 alone, or
        # filled sparsely): the records beyond its end have not been written.
        data = np.concatenate([data, np.zeros((n_records - full) * record_bytes, np.uint8)])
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
